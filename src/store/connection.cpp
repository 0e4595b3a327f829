#include "store/connection.h"

#include "store/appfolder.h"
#include "store/turkish.h"

#include <QFileInfo>
#include <sqlite3.h>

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

} // namespace

DbError::DbError(const QString& text)
    : std::runtime_error(text.toStdString()), m_text(text)
{
}

Connection::Connection(const QString& fileName)
    : Connection(DataFilePath(fileName), false, 0)
{
}

Connection Connection::atPath(const QString& path, bool create)
{
    return Connection(path, create, 0);
}

Connection::Connection(const QString& path, bool create, int)
    : m_path(path)
{
    if (!create && !QFileInfo::exists(path))
        throw DbError(QStringLiteral("VERİTABANI DOSYASI BULUNAMADI: %1").arg(path));
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags, nullptr) != SQLITE_OK) {
        const QString why = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
        sqlite3_close(m_db);
        m_db = nullptr;
        throw DbError(QStringLiteral("VERİTABANI AÇILAMADI: %1 (%2)").arg(path, why));
    }
    // The backup program may read the file while we write it.
    sqlite3_busy_timeout(m_db, 5000);
    sqlite3_create_collation(m_db, kTurkishCollation, SQLITE_UTF8, nullptr, &turkishCompare);
}

Connection::Connection(Connection&& other) noexcept
    : m_db(other.m_db), m_path(other.m_path)
{
    other.m_db = nullptr;
}

Connection::~Connection()
{
    if (m_db)
        sqlite3_close_v2(m_db);
}

void Connection::fail(const QString& what) const
{
    throw DbError(QStringLiteral("VERİTABANI HATASI: %1\n%2 (%3)")
                      .arg(m_path, QString::fromUtf8(sqlite3_errmsg(m_db)), what));
}

sqlite3_stmt* Connection::prepare(const QString& sql, const QVariantList& params)
{
    sqlite3_stmt* stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &stmt, nullptr) != SQLITE_OK)
        fail(QStringLiteral("hazırlama"));
    for (int i = 0; i < params.size(); ++i)
        bind(stmt, i + 1, params.at(i));
    return stmt;
}

int Connection::execute(const QString& sql, const QVariantList& params)
{
    sqlite3_stmt* stmt = prepare(sql, params);
    const int rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        fail(QStringLiteral("yazma"));
    return sqlite3_changes(m_db);
}

void Connection::executeScript(const QString& sql)
{
    char* err = nullptr;
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        const QString why = QString::fromUtf8(err ? err : "");
        sqlite3_free(err);
        throw DbError(QStringLiteral("VERİTABANI HATASI: %1\n%2").arg(m_path, why));
    }
}

Recordset Connection::select(const QString& sql, const QVariantList& params)
{
    return Recordset(*this, prepare(sql, params));
}

Recordset::Recordset(const Connection& connection, sqlite3_stmt* stmt)
    : m_connection(&connection), m_stmt(stmt)
{
    const int n = sqlite3_column_count(stmt);
    for (int i = 0; i < n; ++i)
        m_columns.insert(QString::fromUtf8(sqlite3_column_name(stmt, i)).toLower(), i);
    try {
        step();
    } catch (...) {
        // The destructor does not run for an object that was never made.
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        throw;
    }
}

Recordset::Recordset(Recordset&& other) noexcept
    : m_connection(other.m_connection), m_stmt(other.m_stmt), m_atEnd(other.m_atEnd),
      m_columns(std::move(other.m_columns))
{
    other.m_stmt = nullptr;
    other.m_atEnd = true;
}

Recordset::~Recordset()
{
    close();
}

void Recordset::close()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    m_atEnd = true;
}

void Recordset::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        m_atEnd = false;
        return;
    }
    m_atEnd = true;
    if (rc != SQLITE_DONE)
        m_connection->fail(QStringLiteral("okuma"));
}

void Recordset::next()
{
    if (!m_atEnd)
        step();
}

int Recordset::columnCount() const
{
    return m_columns.size();
}

int Recordset::columnIndex(const QString& name) const
{
    return m_columns.value(name.toLower(), -1);
}

QString Recordset::textAt(int index) const
{
    if (m_atEnd || index < 0)
        return QString();
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index));
    if (!data)
        return QString();
    return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, index));
}

const char* Recordset::utf8At(int index, int* length) const
{
    *length = 0;
    if (m_atEnd || index < 0)
        return "";
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index));
    if (!data)
        return "";
    *length = sqlite3_column_bytes(m_stmt, index);
    return data;
}

qint64 Recordset::int64At(int index) const
{
    return m_atEnd || index < 0 ? 0 : sqlite3_column_int64(m_stmt, index);
}

QString Recordset::text(const QString& column) const
{
    return textAt(columnIndex(column));
}

QVariant Recordset::value(const QString& column) const
{
    const int i = columnIndex(column);
    if (m_atEnd || i < 0)
        return QVariant();
    switch (sqlite3_column_type(m_stmt, i)) {
    case SQLITE_INTEGER: return QVariant(qlonglong(sqlite3_column_int64(m_stmt, i)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(m_stmt, i));
    case SQLITE_NULL: return QVariant();
    default: return QVariant(textAt(i));
    }
}

Transaction::Transaction(Connection& db)
    : m_db(db)
{
    // Takes the write lock at once, so a busy database is met here and not half-way through.
    m_db.executeScript(QStringLiteral("BEGIN IMMEDIATE"));
}

Transaction::~Transaction()
{
    if (!m_open)
        return;
    try {
        m_db.executeScript(QStringLiteral("ROLLBACK"));
    } catch (const DbError&) {
        // Nothing more can be done; the connection is closed right after.
    }
}

void Transaction::commit()
{
    m_db.executeScript(QStringLiteral("COMMIT"));
    m_open = false;
}

} // namespace store
