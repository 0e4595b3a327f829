#pragma once
// Writes of other programs to this desk's own data file, heard without a click: a cheap
// timer looks at the file's and its write-ahead log's modification times and sizes, and
// only when they moved reads where the change log stands; tables other programs wrote are
// announced as another desk's writes are on a server, so the lists catch up through the
// log. A desk on a server hears its notices instead.
#include <QObject>
#include <QString>

#include <sys/types.h>

class QTimer;

namespace store {

class FileWriteWatch final : public QObject {
    Q_OBJECT
public:
    // Starts watching, once per program; on the user-interface thread.
    static void start();
    // How often the file is looked at, in milliseconds.
    static constexpr int kIntervalMs = 300;

private:
    FileWriteWatch();
    void check();
    // This program's own write to table: taken as read, other tables still announced.
    void ownWrite(const QString& table);
    bool fileMoved();
    void catchUp(const QString& ownTable);

    QTimer* m_timer = nullptr;
    struct Stamp {
        qint64 mtimeNs = -1, size = -1, walMtimeNs = -1, walSize = -1;
        ino_t inode = 0;
        bool operator==(const Stamp& o) const
        {
            return mtimeNs == o.mtimeNs && size == o.size && walMtimeNs == o.walMtimeNs && walSize == o.walSize
                   && inode == o.inode;
        }
    } m_stamp;
    qint64 m_entry = -1; // the newest change log entry seen, -1 before the first look
    bool m_announcing = false;
};

} // namespace store
