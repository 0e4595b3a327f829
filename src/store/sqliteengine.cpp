// The embedded engine: one SQLite file per connection.
#include "store/engine.h"

#include "store/connection.h"
#include "store/logging.h"
#include "store/turkish.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <sqlite3.h>
#include <sys/stat.h>
#include <vector>

namespace store {
namespace {

// Names are stored upper-cased, so most comparisons are settled on the bytes, without
// building strings for the collator.
int turkishCompare(void*, int lenA, const void* a, int lenB, const void* b)
{
    const auto* pa = static_cast<const unsigned char*>(a);
    const auto* pb = static_cast<const unsigned char*>(b);
    int order = 0;
    if (QuickTurkishOrder(pa, lenA, pb, lenB, &order))
        return order;
    return TurkishCompare(QString::fromUtf8(reinterpret_cast<const char*>(pa), lenA),
                          QString::fromUtf8(reinterpret_cast<const char*>(pb), lenB));
}

void bind(sqlite3_stmt* stmt, int index, const QVariant& v)
{
    if (v.isNull()) {
        sqlite3_bind_null(stmt, index);
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        sqlite3_bind_int64(stmt, index, v.toLongLong());
        return;
    case QMetaType::Double:
        sqlite3_bind_double(stmt, index, v.toDouble());
        return;
    default: {
        const QByteArray utf8 = v.toString().toUtf8();
        sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        return;
    }
    }
}

// Where a file lies: a file put in its place under the same name is another one.
QByteArray fileIdentity(const QString& path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QByteArray();
    return QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino));
}

class SqliteEngine;

class SqliteCursor final : public Cursor {
public:
    SqliteCursor(const SqliteEngine& engine, std::shared_ptr<const Engine> keep, sqlite3_stmt* stmt)
        : m_engine(engine), m_keep(std::move(keep)), m_stmt(stmt)
    {
    }
    ~SqliteCursor() override { close(); }
    bool next() override;
    int columnCount() const override { return sqlite3_column_count(m_stmt); }
    QString columnName(int index) const override { return QString::fromUtf8(sqlite3_column_name(m_stmt, index)); }
    const char* utf8(int index, int* length) const override
    {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index));
        if (!data) {
            *length = 0;
            return "";
        }
        *length = sqlite3_column_bytes(m_stmt, index);
        return data;
    }
    qint64 int64(int index) const override { return sqlite3_column_int64(m_stmt, index); }
    QVariant value(int index) const override
    {
        switch (sqlite3_column_type(m_stmt, index)) {
        case SQLITE_INTEGER:
            return QVariant(qlonglong(sqlite3_column_int64(m_stmt, index)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(m_stmt, index));
        case SQLITE_NULL:
            return QVariant();
        default: {
            int length = 0;
            const char* data = utf8(index, &length);
            return QVariant(QString::fromUtf8(data, length));
        }
        }
    }
    void close() override
    {
        if (m_stmt)
            sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }

private:
    const SqliteEngine& m_engine;
    std::shared_ptr<const Engine> m_keep;
    sqlite3_stmt* m_stmt;
};

class SqliteEngine final : public Engine {
public:
    SqliteEngine(const QString& path, bool create) : m_path(path)
    {
        if (!create && !QFileInfo::exists(path))
            throw DbError(QStringLiteral("VERİTABANI DOSYASI BULUNAMADI: %1").arg(path));
        // A connection is used by one thread at a time, so SQLite need not lock it for every
        // cell read: a large read takes a lock pair per cell otherwise.
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags, nullptr) != SQLITE_OK) {
            const QString why = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
            sqlite3_close(m_db);
            m_db = nullptr;
            qCDebug(lcStore).noquote() << "cannot open" << path << why;
            throw DbError(QStringLiteral("VERİTABANI AÇILAMADI: %1 (%2)").arg(path, why));
        }
        // The backup program may read the file while we write it.
        sqlite3_busy_timeout(m_db, 5000);
        sqlite3_create_collation(m_db, kTurkishCollation, SQLITE_UTF8, nullptr, &turkishCompare);
    }
    ~SqliteEngine() override
    {
        for (const Kept& k : m_kept)
            sqlite3_finalize(k.stmt);
        if (m_db)
            sqlite3_close_v2(m_db);
    }

    static DbError::Kind kindOf(int rc)
    {
        const int primary = rc & 0xff;
        return primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? DbError::Kind::Busy : DbError::Kind::Statement;
    }
    [[noreturn]] void fail(const QString& what) const
    {
        failWith(QString::fromUtf8(sqlite3_errmsg(m_db)), what, sqlite3_errcode(m_db));
    }
    [[noreturn]] void failWith(const QString& why, const QString& what, int rc) const
    {
        qCDebug(lcStore).noquote() << m_path << what << "refused:" << why;
        throw DbError(QStringLiteral("VERİTABANI HATASI: %1\n%2 (%3)").arg(m_path, why, what), kindOf(rc));
    }

    sqlite3_stmt* prepare(const QString& sql, const QVariantList& params)
    {
        sqlite3_stmt* stmt = nullptr;
        const QByteArray utf8 = sql.toUtf8();
        if (sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &stmt, nullptr) != SQLITE_OK)
            fail(QStringLiteral("hazırlama"));
        for (int i = 0; i < params.size(); ++i)
            bind(stmt, i + 1, params.at(i));
        return stmt;
    }

    int execute(const QString& sql, const QVariantList& params) override
    {
        sqlite3_stmt* stmt = kept(sql);
        for (int i = 0; i < params.size(); ++i)
            bind(stmt, i + 1, params.at(i));
        const int rc = sqlite3_step(stmt);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
            const QString why = QString::fromUtf8(sqlite3_errmsg(m_db));
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
            failWith(why, QStringLiteral("yazma"), rc);
        }
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        return sqlite3_changes(m_db);
    }

    std::unique_ptr<Cursor> select(const QString& sql, const QVariantList& params) override
    {
        return std::make_unique<SqliteCursor>(*this, shared_from_this(), prepare(sql, params));
    }

    void executeScript(const QString& sql) override
    {
        char* err = nullptr;
        if (const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err); rc != SQLITE_OK) {
            const QString why = QString::fromUtf8(err ? err : "");
            sqlite3_free(err);
            qCDebug(lcStore).noquote() << m_path << "script refused:" << why;
            throw DbError(QStringLiteral("VERİTABANI HATASI: %1\n%2").arg(m_path, why), kindOf(rc));
        }
    }

    // Takes the write lock at once, so a busy database is met here and not half-way through.
    void begin() override { executeScript(QStringLiteral("BEGIN IMMEDIATE")); }
    void commit() override { executeScript(QStringLiteral("COMMIT")); }
    void rollback() override { executeScript(QStringLiteral("ROLLBACK")); }
    QString turkishCollate() const override { return QStringLiteral("collate ") + QLatin1String(kTurkishCollation); }
    bool isServer() const override { return false; }
    QByteArray changeStamp() override { return SqliteFileStamp(m_path); }
    void prepareLargeWrite() override
    {
        // 128 MB of page cache and sorting threads (index builds); they end with the connection.
        executeScript(QStringLiteral("PRAGMA cache_size = -131072; PRAGMA threads = 4;"));
    }
    std::unique_ptr<RowWriter> rowWriter(const QString& table, const QStringList& columns) override;
    ChangeMark changeMark() override
    {
        ChangeMark mark;
        mark.entry = newestEntry();
        mark.lineage = lineage();
        return mark;
    }
    std::optional<ChangedRows> changedSince(const QString& table, const ChangeMark& after, qint64 limit) override;
    void beginReadSnapshot() override { executeScript(QStringLiteral("BEGIN")); }
    QString where() const override { return m_path; }

private:
    // The file and the shape of its tables: entries numbered in another are not these.
    QByteArray lineage()
    {
        const QByteArray identity = fileIdentity(m_path);
        if (identity.isEmpty())
            return QByteArray();
        auto rs = select(QStringLiteral("PRAGMA schema_version"), {});
        return identity + ':' + QByteArray::number(rs->next() ? rs->int64(0) : -1);
    }

    // The newest entry of the log, -1 when the log or one of its triggers is missing
    // (writes may then go unlogged).
    qint64 newestEntry()
    {
        auto rs = select(QStringLiteral("select (select count(*) from sqlite_master where type = 'table' and name = ?),"
                                        " (select count(*) from sqlite_master where type = 'trigger' and tbl_name in"
                                        " (?, 'KAYITLAR', 'KISILER') and substr(name, 1, length(?)) = ?),"
                                        " (select seq from sqlite_sequence where name = ?)"),
                         {kChangeLogTable, kChangeLogTable, kChangeLogTable, kChangeLogTable, kChangeLogTable});
        if (!rs->next() || rs->int64(0) == 0 || rs->int64(1) < 3 * ChangeLoggedTables().size() + 1)
            return -1;
        return rs->int64(2);
    }

    // A statement run again and again (a batch of inserts) is compiled once: compiling a
    // write compiles the table's triggers with it.
    sqlite3_stmt* kept(const QString& sql)
    {
        for (size_t i = 0; i < m_kept.size(); ++i) {
            if (m_kept[i].sql == sql) {
                std::rotate(m_kept.begin(), m_kept.begin() + std::ptrdiff_t(i), m_kept.begin() + std::ptrdiff_t(i) + 1);
                return m_kept.front().stmt;
            }
        }
        sqlite3_stmt* stmt = prepare(sql, {});
        if (m_kept.size() == kKept) {
            sqlite3_finalize(m_kept.back().stmt);
            m_kept.pop_back();
        }
        m_kept.insert(m_kept.begin(), Kept {sql, stmt});
        return stmt;
    }

    struct Kept {
        QString sql;
        sqlite3_stmt* stmt;
    };
    static constexpr size_t kKept = 8; // the most recently run, newest first

    sqlite3* m_db = nullptr;
    QString m_path;
    std::vector<Kept> m_kept;
};

bool SqliteCursor::next()
{
    if (!m_stmt)
        return false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        m_engine.fail(QStringLiteral("okuma"));
    return false;
}

// One statement compiled once, bound and stepped per row: compiling per row or per batch
// would dominate the writing of many rows.
class SqliteRowWriter final : public RowWriter {
public:
    SqliteRowWriter(SqliteEngine& engine, std::shared_ptr<Engine> keep, sqlite3_stmt* stmt, sqlite3* db)
        : m_engine(engine), m_keep(std::move(keep)), m_stmt(stmt), m_db(db)
    {
    }
    ~SqliteRowWriter() override { sqlite3_finalize(m_stmt); }
    void add(const QVariantList& row) override
    {
        for (int i = 0; i < row.size(); ++i)
            bind(m_stmt, i + 1, row.at(i));
        const int rc = sqlite3_step(m_stmt);
        if (rc != SQLITE_DONE) {
            const QString why = QString::fromUtf8(sqlite3_errmsg(m_db));
            sqlite3_reset(m_stmt);
            m_engine.failWith(why, QStringLiteral("yazma"), rc);
        }
        sqlite3_reset(m_stmt);
    }
    void finish() override { }

private:
    SqliteEngine& m_engine;
    std::shared_ptr<Engine> m_keep;
    sqlite3_stmt* m_stmt;
    sqlite3* m_db;
};

std::unique_ptr<RowWriter> SqliteEngine::rowWriter(const QString& table, const QStringList& columns)
{
    const QString sql = QStringLiteral("insert into %1 (%2) values (%3)")
                            .arg(table, columns.join(QStringLiteral(", ")),
                                 QStringList(int(columns.size()), QStringLiteral("?")).join(QStringLiteral(", ")));
    return std::make_unique<SqliteRowWriter>(*this, shared_from_this(), prepare(sql, {}), m_db);
}

std::optional<ChangedRows> SqliteEngine::changedSince(const QString& table, const ChangeMark& after, qint64 limit)
{
    if (!after.lineage.isEmpty() && after.lineage != lineage())
        return std::nullopt;
    const qint64 newest = newestEntry();
    if (after.entry < 0 || newest < after.entry || newest - after.entry > limit)
        return std::nullopt;
    ChangedRows changed;
    changed.upTo.entry = newest;
    changed.upTo.lineage = lineage();
    if (newest == after.entry)
        return changed;
    // Every entry since must still be there: numbers run without gaps but for trims.
    {
        auto rs = select(QStringLiteral("select min(sira) from %1").arg(kChangeLogTable), {});
        const qint64 oldest = rs->next() ? rs->int64(0) : 0;
        if (oldest == 0 || oldest > after.entry + 1)
            return std::nullopt;
    }
    // Read along the log and put in order here: a bulk write's tens of thousands of entries
    // are not sorted in a temporary tree of the database's.
    auto rs
        = select(QStringLiteral("select kodu from %1 where sira > ? and sira <= ? and tablo = ?").arg(kChangeLogTable),
                 {after.entry, newest, table});
    while (rs->next())
        changed.keys.push_back(rs->int64(0));
    std::sort(changed.keys.begin(), changed.keys.end());
    changed.keys.erase(std::unique(changed.keys.begin(), changed.keys.end()), changed.keys.end());
    return changed;
}

} // namespace

QByteArray SqliteFileStamp(const QString& path)
{
    // The header counts every committed change of the file, and apart every change of its
    // tables and triggers; with the file's place and size they tell its state.
    const QByteArray identity = fileIdentity(path);
    QFile file(path);
    if (identity.isEmpty() || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray header = file.read(44);
    if (header.size() < 44)
        return QByteArray();
    // A journal beside the file means a write may be under way; the state is not settled.
    if (QFile::exists(path + QStringLiteral("-journal")))
        return QByteArray();
    const QByteArray stamp = identity + ':' + QByteArray::number(file.size()) + ':' + header.mid(24, 4).toHex() + ':'
                             + header.mid(40, 4).toHex();
    // Write-ahead logging (set by any program, and kept by the file) leaves the header as it
    // was: commits go to the log beside it, and a checkpoint later writes them into the file.
    // Both show in the times and sizes, and the log's header changes each time it starts over.
    if (header.at(18) != 2 && !QFile::exists(path + QStringLiteral("-wal")))
        return stamp;
    const auto changed = [](const QString& p) -> QByteArray {
        struct stat st { };
        if (::stat(QFile::encodeName(p).constData(), &st) != 0)
            return QByteArrayLiteral("-");
        return QByteArray::number(qint64(st.st_size)) + '@' + QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.'
               + QByteArray::number(qint64(st.st_mtim.tv_nsec));
    };
    QFile wal(path + QStringLiteral("-wal"));
    const QByteArray walHeader = wal.open(QIODevice::ReadOnly) ? wal.read(32).toHex() : QByteArray();
    return stamp + ":wal:" + changed(path) + ':' + changed(wal.fileName()) + ':' + walHeader;
}

std::shared_ptr<Engine> OpenSqlite(const QString& path, bool create)
{
    return std::make_shared<SqliteEngine>(path, create);
}

} // namespace store
