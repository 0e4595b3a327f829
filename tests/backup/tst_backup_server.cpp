// The backup of a desk whose directory is on the office's database server: the server's
// rows travel in the archive beside the data folder, and come back in one transaction.
#include "backup/archive.h"
#include "backup/backupfiles.h"
#include "backup/serverdump.h"

#include "common/secret.h"
#include "store/changelog.h"
#include "store/connection.h"
#include "store/schema.h"
#include "support/pgserver.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace backup;

class BackupServerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void backupAndRestoreTheServer();
    void failedLoadChangesNothing_data();
    void failedLoadChangesNothing();
    void deadServerFailsTheBackup();
    void automaticBackupHoldsTheServer();

private:
    store::Connection server() { return store::Connection::server(m_pg->url(m_database), m_pg->password()); }
    QString rows();
    void writeIni(const QString& url);
    void writeFile(const QString& name, const QByteArray& data);
    QByteArray readFile(const QString& name);
    ArchiveResult backupNow();
    ArchiveResult restore(const QString& password = QStringLiteral("arsiv-parolasi"));

    testsupport::PgServer* m_pg = nullptr;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<QTemporaryDir> m_target;
    QString m_database;
};

void BackupServerTest::initTestCase()
{
    if (testsupport::PgServer::binDir().isEmpty())
        QSKIP("PostgreSQL server programs not found (scripts/install-deps installs postgresql-15)");
    m_pg = testsupport::PgServer::shared();
    QVERIFY2(m_pg, qPrintable(testsupport::PgServer::why()));
}

void BackupServerTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    m_target = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CONFIG_HOME", (m_folder->path() + "/.config").toUtf8());
    m_database = m_pg->createDatabase();
    writeIni(m_pg->url(m_database));
    writeFile("notlar.txt", "masanın kendi dosyası");
    store::Connection db = server();
    store::CreateServerSchema(db);
    for (const char* n : {"BİR GIDA", "SİLİNECEK", "ÜÇ\nSATIRLI 'TIRNAK'"})
        db.execute("insert into KAYITLAR (firma_adi, acikadres) values (?, ?)", {QString::fromUtf8(n), "ÇARŞI"});
    db.execute("delete from KAYITLAR where firma_adi = ?", {"SİLİNECEK"});
    db.execute("insert into KISILER (firma_adi) values (?)", {"AYŞE"});
    db.execute("insert into KATEGORI (kategori) values (?)", {"GIDA"});
    db.execute("insert into KKATEGORI (kategori) values (?)", {"AİLE"});
    db.execute("insert into ARAMALAR (firma_adi, tarih) values (?, ?)", {"BİR GIDA", "02.01.2026 10:00:00"});
    db.execute("insert into ARAMALAR (firma_adi, tarih) values (NULL, ?)", {"01.01.2026 09:00:00"});
}

void BackupServerTest::cleanup() { m_pg->dropDatabase(m_database); }

void BackupServerTest::writeIni(const QString& url)
{
    QSettings ini(m_folder->filePath("dalora.ini"), QSettings::IniFormat);
    ini.setValue("Database/Url", url);
    ini.setValue("Database/Password", common::SealSecret(m_pg->password()));
}

void BackupServerTest::writeFile(const QString& name, const QByteArray& data)
{
    QFile f(m_folder->filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

QByteArray BackupServerTest::readFile(const QString& name)
{
    QFile f(m_folder->filePath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every row of the directory, keys and absent values shown, in key or writing order.
QString BackupServerTest::rows()
{
    store::Connection db = server();
    QString all;
    for (const QString& table : store::DirectoryTables()) {
        const QStringList columns = store::TableColumns(table);
        QStringList shown;
        for (const QString& c : columns)
            shown << QStringLiteral("coalesce(%1::text, '<yok>')").arg(c);
        for (auto rs = db.select(QStringLiteral("select %1 from %2 order by %3")
                                     .arg(shown.join(" || '|' || "), table, store::OrderColumn(table)));
             !rs.atEnd(); rs.next())
            all += table + ": " + rs.textAt(0) + "\n";
    }
    return all;
}

ArchiveResult BackupServerTest::backupNow()
{
    CompressRequest request;
    request.sourceFolder = m_folder->path();
    request.archivePath = m_target->filePath("yedek.ksd");
    request.password = QStringLiteral("arsiv-parolasi");
    return CompressWithServerDump(request, {});
}

ArchiveResult BackupServerTest::restore(const QString& password)
{
    RestoreRequest request;
    request.archivePath = m_target->filePath("yedek.ksd");
    request.destinationFolder = m_folder->path();
    request.password = password;
    return RestoreWithServerDump(request, {});
}

void BackupServerTest::backupAndRestoreTheServer()
{
    const QString before = rows();
    QVERIFY2(before.contains("KAYITLAR: 3||ÜÇ\nSATIRLI"), qPrintable(before));
    const ArchiveResult made = backupNow();
    QVERIFY2(made.ok(), qPrintable(DescribeFailure(made, false)));
    QVERIFY(!QFile::exists(m_folder->filePath(ServerDumpEntry))); // not left in the data folder
    // 7z, a reader of our own archives, finds the dump in it.
    QProcess list;
    list.start("7z", {"l", "-parsiv-parolasi", m_target->filePath("yedek.ksd")});
    QVERIFY(list.waitForFinished(30000));
    QVERIFY2(list.readAllStandardOutput().contains(ServerDumpEntry.toUtf8()), "no dump entry");

    {
        // Use goes on after the backup: rows edited, deleted, added, the call log emptied.
        store::Connection db = server();
        db.execute("update KAYITLAR set firma_adi = 'DEĞİŞTİ' where kodu = 1");
        db.execute("delete from KISILER");
        db.execute("delete from ARAMALAR");
        db.execute("insert into KAYITLAR (firma_adi) values ('SONRADAN')");
    }
    writeFile("notlar.txt", "sonradan değişti");
    store::ChangeMark held; // where a desk's list stands before the restore
    {
        store::Connection db = server();
        held = store::ChangeMarkNow(db);
    }

    const ArchiveResult back = restore();
    QVERIFY2(back.ok(), qPrintable(DescribeFailure(back, true)));
    QCOMPARE(rows(), before);
    {
        // The log is not in the archive, and the restore leaves in it that the tables were
        // emptied: that desk reads them whole.
        store::Connection db = server();
        QVERIFY(!db.select("select 1 from DEGISIKLIKLER where kodu is null").atEnd());
        store::ReadSnapshot snapshot(db);
        QVERIFY(!store::ChangedSince(db, "KAYITLAR", held, 1000000));
    }
    QCOMPARE(readFile("notlar.txt"), QByteArray("masanın kendi dosyası"));
    QVERIFY(!QFile::exists(m_folder->filePath(ServerDumpEntry)));
    // New rows take keys after the restored ones.
    store::Connection db = server();
    db.execute("insert into KAYITLAR (firma_adi) values ('YENİ')");
    QCOMPARE(db.select("select kodu from KAYITLAR where firma_adi = 'YENİ'").int64At(0), 4);
}

void BackupServerTest::failedLoadChangesNothing_data()
{
    QTest::addColumn<QString>("breakage");
    QTest::addColumn<int>("error");
    QTest::newRow("server refuses a row") << "column" << int(ArchiveError::Server);
    QTest::newRow("wrong archive password") << "password" << int(ArchiveError::WrongPassword);
    QTest::newRow("server gone") << "server" << int(ArchiveError::Server);
}

void BackupServerTest::failedLoadChangesNothing()
{
    QFETCH(QString, breakage);
    QFETCH(int, error);
    QVERIFY(backupNow().ok());
    {
        store::Connection db = server();
        db.execute("update KAYITLAR set firma_adi = 'SONRAKİ' where kodu = 1");
        db.execute("insert into KATEGORI (kategori) values ('SONRAKİ')");
        if (breakage == "column") {
            // A later table wants a value the dump does not have: the last table loaded fails.
            db.executeScript("alter table KKATEGORI add column zorunlu text not null default 'x';"
                             "alter table KKATEGORI alter column zorunlu drop default;"
                             "insert into KKATEGORI (kategori, zorunlu) values ('K', 'z')");
        }
    }
    writeFile("notlar.txt", "sonradan değişti");
    const QString before = rows();
    if (breakage == "server")
        writeIni(m_pg->url(m_database + "_yok"));
    const ArchiveResult r
        = restore(breakage == "password" ? QStringLiteral("yanlis") : QStringLiteral("arsiv-parolasi"));
    QCOMPARE(int(r.error), error);
    if (r.error == ArchiveError::Server)
        QVERIFY2(DescribeFailure(r, true).contains("VERİTABANI SUNUCUSU: "), qPrintable(DescribeFailure(r, true)));
    QVERIFY(!DescribeFailure(r, true).contains(m_pg->password()));
    writeIni(m_pg->url(m_database));
    QCOMPARE(rows(), before);
    QCOMPARE(readFile("notlar.txt"), QByteArray("sonradan değişti"));
}

void BackupServerTest::deadServerFailsTheBackup()
{
    writeIni(m_pg->url(m_database + "_yok"));
    const ArchiveResult r = backupNow();
    QCOMPARE(r.error, ArchiveError::Server);
    QVERIFY(DescribeFailure(r, false).contains(m_database + "_yok"));
    QVERIFY(!QFile::exists(m_target->filePath("yedek.ksd")));
    QVERIFY(!QFile::exists(m_folder->filePath(ServerDumpEntry)));
}

void BackupServerTest::automaticBackupHoldsTheServer()
{
    // The unattended run (cron) of the real program takes the same way.
    QVERIFY(SaveBackupTarget(m_folder->path(), m_target->path()));
    const QString before = rows();
    QTemporaryDir runtime;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DALORA_APPFOLDER", m_folder->path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(DALORA_APP_DIR "/yedekle"), {"7305194862", "OtoYedekAl"});
    QVERIFY(p.waitForFinished(60000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    QStringList made;
    QDirIterator it(m_target->path(), {"*.ksd"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        made << it.next();
    QCOMPARE(made.size(), 1);
    QVERIFY(!QFile::exists(m_folder->filePath(ServerDumpEntry)));
    server().execute("delete from KAYITLAR");
    RestoreRequest request;
    request.archivePath = made.first();
    request.destinationFolder = m_folder->path();
    request.password = QStringLiteral("5160937741");
    const ArchiveResult back = RestoreWithServerDump(request, {});
    QVERIFY2(back.ok(), qPrintable(DescribeFailure(back, true)));
    QCOMPARE(rows(), before);
}

QTEST_GUILESS_MAIN(BackupServerTest)
#include "tst_backup_server.moc"
