#include "backup/snapshot.h"

#include <QFile>
#include <QThread>

#include <sqlite3.h>

namespace backup {

bool IsSqliteDatabase(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    static const QByteArray header("SQLite format 3\0", 16);
    return file.read(16) == header;
}

bool SnapshotDatabase(const QString& source, const QString& target, QString* error)
{
    sqlite3* src = nullptr;
    sqlite3* dst = nullptr;
    auto fail = [&](const char* what) {
        if (error)
            *error = QString::fromUtf8(what);
        if (src)
            sqlite3_close(src);
        if (dst)
            sqlite3_close(dst);
        return false;
    };
    // Read-write, so a hot journal left by a crashed writer is rolled back before copying;
    // read-only when that is all the file allows.
    const QByteArray sourceName = QFile::encodeName(source);
    if (sqlite3_open_v2(sourceName.constData(), &src, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(src);
        src = nullptr;
        if (sqlite3_open_v2(sourceName.constData(), &src, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            return fail(src ? sqlite3_errmsg(src) : "open");
    }
    sqlite3_busy_timeout(src, 5000);
    if (sqlite3_open_v2(QFile::encodeName(target).constData(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr)
        != SQLITE_OK)
        return fail(dst ? sqlite3_errmsg(dst) : "open");

    sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main");
    if (!b)
        return fail(sqlite3_errmsg(dst));
    // One step copies every page under one read lock: a consistent picture. A writer
    // holding its lock makes the step busy; wait for it, a while at most.
    int rc = SQLITE_OK;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        rc = sqlite3_backup_step(b, -1);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
            break;
        QThread::msleep(20);
    }
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE)
        return fail(sqlite3_errstr(rc));
    sqlite3_close(src);
    src = nullptr;
    if (sqlite3_close(dst) != SQLITE_OK) {
        dst = nullptr;
        return fail("close");
    }
    return true;
}

} // namespace backup
