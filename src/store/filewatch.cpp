#include "store/filewatch.h"

#include "common/appfolder.h"
#include "store/changelog.h"
#include "store/changes.h"
#include "store/connection.h"
#include "store/logging.h"

#include <QFile>
#include <QTimer>

#include <sys/stat.h>

namespace store {

namespace {

bool statOf(const QString& path, qint64* mtimeNs, qint64* size, ino_t* inode)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        *mtimeNs = -1;
        *size = -1;
        return false;
    }
    *mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    *size = qint64(st.st_size);
    if (inode)
        *inode = st.st_ino;
    return true;
}

} // namespace

void FileWriteWatch::start()
{
    static FileWriteWatch* watch = nullptr;
    if (!watch)
        watch = new FileWriteWatch();
}

FileWriteWatch::FileWriteWatch() : QObject(&Changes::instance())
{
    m_timer = new QTimer(this);
    m_timer->setInterval(kIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &FileWriteWatch::check);
    // Own writes may be announced from worker threads: the slot runs here all the same.
    connect(&Changes::instance(), &Changes::changed, this, &FileWriteWatch::ownWrite);
    m_timer->start();
    check();
}

bool FileWriteWatch::fileMoved()
{
    const QString path = common::DataFilePath(kFirmalarFile);
    Stamp now;
    statOf(path, &now.mtimeNs, &now.size, &now.inode);
    statOf(path + QStringLiteral("-wal"), &now.walMtimeNs, &now.walSize, nullptr);
    if (now == m_stamp)
        return false;
    m_stamp = now;
    return true;
}

void FileWriteWatch::check()
{
    if (fileMoved())
        catchUp(QString());
}

void FileWriteWatch::ownWrite(const QString& table)
{
    if (m_entry < 0 || m_announcing)
        return;
    catchUp(table);
    fileMoved(); // the stamp of the file as this write left it
}

void FileWriteWatch::catchUp(const QString& ownTable)
{
    QStringList tables;
    try {
        Connection db(kFirmalarFile);
        if (db.isServer()) {
            // The server's notices tell; nothing to look at here.
            m_timer->stop();
            disconnect(&Changes::instance(), nullptr, this, nullptr);
            return;
        }
        const qint64 newest
            = db.select(QStringLiteral("select coalesce(max(sira), 0) from %1").arg(kChangeLogTable)).int64At(0);
        if (m_entry < 0 || newest == m_entry) {
            m_entry = newest;
            return;
        }
        if (newest < m_entry) {
            // The file was put back or replaced: every logged table may differ.
            tables = ChangeLoggedTables();
        } else {
            for (auto rs = db.select(
                     QStringLiteral("select distinct tablo from %1 where sira > ?").arg(kChangeLogTable), {m_entry});
                 !rs.atEnd(); rs.next())
                tables << rs.textAt(0);
        }
        m_entry = newest;
    } catch (const DbError& e) {
        // Busy or gone for a moment: the next look tries again.
        qCDebug(lcStore, "değişiklik günlüğü okunamadı: %s", qPrintable(e.text()));
        m_stamp = Stamp();
        return;
    }
    m_announcing = true;
    for (const QString& table : tables) {
        if (table.compare(ownTable, Qt::CaseInsensitive) != 0)
            Changes::instance().announceElsewhere(table.toUpper());
    }
    m_announcing = false;
}

} // namespace store
