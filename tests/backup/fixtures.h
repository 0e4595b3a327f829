#pragma once
// Small program folders and real readers (7z) for the backup tests.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

namespace fixture {

inline void writeFile(const QString& path, const QByteArray& data, QFile::Permissions perms = {})
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(data);
    f.close();
    if (perms)
        f.setPermissions(perms);
}

inline QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator g(seed);
    for (int i = 0; i < size; ++i)
        b[i] = char(g.bounded(256));
    return b;
}

// A program folder: text, random bytes, hidden file and folder, a sub-folder, a Turkish name
// and an executable.
inline void makeProgramFolder(const QString& root)
{
    writeFile(root + "/notlar.txt", "Merhaba DALORA\r\nikinci satır\r\n");
    writeFile(root + "/asd.wav", randomBytes(70000, 7));
    writeFile(root + "/.gizli", "saklı dosya");
    writeFile(root + "/.ayarlar/ic.txt", "gizli klasörde");
    writeFile(root + "/alt/derin/çağrı şöğüİı.txt", QByteArray(20000, 'x'));
    writeFile(root + "/bos.txt", QByteArray());
    writeFile(root + "/calistir", "#!/bin/sh\necho ok\n",
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
}

// Relative path -> contents of every file below root, minus the names given.
inline QMap<QString, QByteArray> readTree(const QString& root, const QStringList& skip = {})
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = base.relativeFilePath(path);
        if (skip.contains(rel))
            continue;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            tree.insert(rel, f.readAll());
    }
    return tree;
}

struct Run {
    int exitCode = -1;
    QByteArray out;
};

// Runs 7z with stdin closed, so a missing password can never wait for typing.
inline Run sevenZip(const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("7z", args);
    p.closeWriteChannel();
    Run r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAll();
    return r;
}

} // namespace fixture
