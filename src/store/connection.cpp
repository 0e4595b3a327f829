/*
 * Puts one interface over the desk's SQLite file and the office server: a Connection picks an
 * engine when it is built and passes statements on to it, and a Recordset walks the cursor the
 * engine returns. Writes to a server-held directory first pass checkWritable(), either when a
 * Transaction begins or, outside one, in execute() and rowWriter(). The connection's count of open
 * transactions tells these which case applies. Selects are not checked.
 */
#include "store/connection.h"

#include "common/appfolder.h"
#include "common/clock.h"
#include "store/engine.h"
#include "store/serverlink.h"
#include "store/serversettings.h"

#include <QCoreApplication>
#include <QThread>

namespace store {

DbError::DbError(const QString& text, Kind kind)
    : std::runtime_error(text.toStdString()), m_text(text), m_kind(kind) { }

Connection::Connection(std::shared_ptr<Engine> engine) : m_engine(std::move(engine)) { }

Connection::Connection(const QString& fileName)
{
    const QString url = fileName == kFirmalarFile ? ServerUrl() : QString();
    m_engine = url.isEmpty() ? OpenSqlite(common::DataFilePath(fileName), false) : OpenServer(url, ServerPassword());
    // Set by this constructor alone: connections from desk(), atPath() and server() write without
    // the check.
    m_guardsWrites = !url.isEmpty();
}

Connection Connection::desk(const QString& fileName)
{
    return Connection(OpenSqlite(common::DataFilePath(fileName), false));
}

Connection Connection::atPath(const QString& path, bool create) { return Connection(OpenSqlite(path, create)); }

Connection Connection::server(const QString& url, const QString& password)
{
    return Connection(OpenServer(url, password));
}

// Do not move a connection while a Transaction is open on it: the Transaction keeps a reference to
// the old object, whose engine has gone.
Connection::Connection(Connection&& other) noexcept
    : m_engine(std::move(other.m_engine)), m_guardsWrites(other.m_guardsWrites), m_transactions(other.m_transactions)
{
}
Connection::~Connection() = default;

void Connection::checkWritable()
{
    if (!m_guardsWrites)
        return;
    // The line and its timers belong to the user-interface thread: a writer on another thread
    // asks it once it is there, and does not make it in a thread that will end.
    const QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no such thread to wait for, and the caller uses
    // instance() directly. A null link skips the check.
    ServerLink* link
        = !app || QThread::currentThread() == app->thread() ? &ServerLink::instance() : ServerLink::existing();
    if (link)
        link->checkWritable();
}

int Connection::execute(const QString& sql, const QVariantList& params)
{
    // Inside a transaction the check was made as it began.
    if (m_transactions == 0)
        checkWritable();
    return m_engine->execute(sql, params);
}

Recordset Connection::select(const QString& sql, const QVariantList& params)
{
    return Recordset(m_engine->select(sql, params));
}

void Connection::executeScript(const QString& sql) { m_engine->executeScript(sql); }

QString Connection::turkishOrder(const QString& column) const
{
    return column + QLatin1Char(' ') + m_engine->turkishCollate();
}

bool Connection::isServer() const { return m_engine->isServer(); }

QByteArray Connection::changeStamp() { return m_engine->changeStamp(); }

void Connection::prepareLargeWrite() { m_engine->prepareLargeWrite(); }

std::unique_ptr<RowWriter> Connection::rowWriter(const QString& table, const QStringList& columns)
{
    if (m_transactions == 0)
        checkWritable();
    return m_engine->rowWriter(table, columns);
}

QByteArray DirectoryChangeStamp()
{
    if (ServerUrl().isEmpty())
        return SqliteFileStamp(common::DataFilePath(kFirmalarFile));
    try {
        // Opening the connection can throw as well as asking for the stamp, so both stand inside
        // the try.
        return Connection(kFirmalarFile).changeStamp();
    } catch (const DbError&) {
        return QByteArray(); // unknown: the read that follows reports the failure
    }
}

QString Connection::path() const { return m_engine->where(); }

Recordset::Recordset(std::unique_ptr<Cursor> cursor) : m_cursor(std::move(cursor))
{
    // The first step also tells the server engine's column names.
    step();
    m_columnCount = m_cursor->columnCount();
    // Lower-cased here and in columnIndex(), so names match in any case. When a result repeats a
    // name, the later column wins: for kodu, ad, kodu the name kodu finds index 2.
    for (int i = 0; i < m_columnCount; ++i)
        m_columns.insert(m_cursor->columnName(i).toLower(), i);
}

Recordset::Recordset(Recordset&& other) noexcept
    : m_cursor(std::move(other.m_cursor)), m_atEnd(other.m_atEnd), m_columnCount(other.m_columnCount),
      m_columns(std::move(other.m_columns))
{
    // The moved-from object has no cursor left; standing at its end keeps next() and the value
    // readers from touching it.
    other.m_atEnd = true;
}

Recordset::~Recordset() { close(); }

void Recordset::close()
{
    if (m_cursor)
        m_cursor->close();
    m_atEnd = true;
}

void Recordset::step()
{
    // Set before the cursor moves, so a step that throws leaves the result set ended rather than
    // on a stale row.
    m_atEnd = true;
    m_atEnd = !m_cursor->next();
}

void Recordset::next()
{
    if (!m_atEnd)
        step();
}

int Recordset::columnCount() const { return m_columnCount; }

int Recordset::columnIndex(const QString& name) const { return m_columns.value(name.toLower(), -1); }

QString Recordset::textAt(int index) const
{
    int length = 0;
    const char* data = utf8At(index, &length);
    return length ? QString::fromUtf8(data, length) : QString();
}

const char* Recordset::utf8At(int index, int* length) const
{
    *length = 0;
    if (m_atEnd || index < 0 || index >= m_columnCount)
        return "";
    return m_cursor->utf8(index, length);
}

qint64 Recordset::int64At(int index) const
{
    return m_atEnd || index < 0 || index >= m_columnCount ? 0 : m_cursor->int64(index);
}

// An unknown column gives index -1, which utf8At() answers with length 0, so a misspelt name reads
// as empty text, not as an error.
QString Recordset::text(const QString& column) const { return textAt(columnIndex(column)); }

QVariant Recordset::value(const QString& column) const
{
    const int i = columnIndex(column);
    if (m_atEnd || i < 0)
        return QVariant();
    return m_cursor->value(i);
}

Transaction::Transaction(Connection& db) : m_db(db)
{
    // Every write of the directory, records and call log alike, begins here or in execute().
    m_db.checkWritable();
    // The count rises only once begin() has succeeded: if the constructor throws, the destructor
    // never runs and nothing would lower it again.
    m_db.m_engine->begin();
    ++m_db.m_transactions;
}

Transaction::~Transaction()
{
    if (!m_open)
        return;
    --m_db.m_transactions;
    try {
        m_db.m_engine->rollback();
    } catch (const DbError&) {
        // Nothing more can be done; the connection is closed right after.
    }
}

void Transaction::commit()
{
    // When this throws, m_open is still true, so the destructor rolls back and lowers the count.
    m_db.m_engine->commit();
    m_open = false;
    --m_db.m_transactions;
}

} // namespace store
