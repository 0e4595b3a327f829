// The server engine: PostgreSQL over libpq, shared by every desk of an office.
#include "store/engine.h"
#include "store/serversettings.h"

#include "common/pgclient.h"
#include "store/connection.h"
#include "store/logging.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <atomic>
#include <cstdlib>
#include <libpq-fe.h>
#include <poll.h>

namespace store {
namespace {

// An idle connection receives nothing unless the server ended it (a restart, an
// administrator): its goodbye, or the end of the stream, is then waiting to be read.
bool hasWaitingInput(PGconn* conn)
{
    pollfd p {PQsocket(conn), POLLIN, 0};
    return p.fd < 0 || poll(&p, 1, 0) != 0;
}

// Opening a server connection costs a round trip and an authentication, far more than a
// statement: one connection is kept open and handed to each Connection in turn. A second
// Connection alive at the same time (another thread, a nested read) gets one of its own.
class Pool {
public:
    ~Pool() { pgclient::Close(m_idle); }

    PGconn* acquire(const QString& url, const QString& password)
    {
        PGconn* stale = nullptr;
        {
            QMutexLocker lock(&m_mutex);
            if (m_idle && m_url == url && m_password == password && PQstatus(m_idle) == CONNECTION_OK
                && !hasWaitingInput(m_idle)) {
                PGconn* conn = m_idle;
                m_idle = nullptr;
                return conn;
            }
            // Kept for another server (the settings changed) or broken: of no more use.
            stale = m_idle;
            m_idle = nullptr;
        }
        pgclient::Close(stale);
        qCDebug(lcServer).noquote() << "new connection to" << pgclient::Describe(url);
        QString error;
        PGconn* conn = pgclient::Open(url, password, &error, ServerTrust());
        if (!conn) {
            qCInfo(lcServer).noquote() << "cannot connect to" << pgclient::Describe(url) << error;
            throw DbError(
                QStringLiteral("VERİTABANI SUNUCUSUNA BAĞLANILAMADI: %1\n%2").arg(pgclient::Describe(url), error),
                DbError::Kind::Unreachable);
        }
        return conn;
    }

    void release(PGconn* conn, const QString& url, const QString& password)
    {
        if (PQstatus(conn) == CONNECTION_OK && PQtransactionStatus(conn) != PQTRANS_IDLE) {
            // A statement left a transaction open (an error between begin and commit):
            // the next user must start clean.
            if (PQtransactionStatus(conn) == PQTRANS_ACTIVE) {
                PQfinish(conn);
                return;
            }
            QString ignored; // a failure leaves the connection broken, and it is closed below
            pgclient::ExecScript(conn, QStringLiteral("ROLLBACK"), &ignored);
        }
        if (PQstatus(conn) != CONNECTION_OK) {
            PQfinish(conn);
            return;
        }
        QMutexLocker lock(&m_mutex);
        if (m_idle) {
            PQfinish(conn);
            return;
        }
        m_idle = conn;
        m_url = url;
        m_password = password;
    }

    void dropIdle()
    {
        PGconn* stale = nullptr;
        {
            QMutexLocker lock(&m_mutex);
            std::swap(stale, m_idle);
        }
        pgclient::Close(stale);
    }

private:
    QMutex m_mutex;
    PGconn* m_idle = nullptr;
    QString m_url;
    QString m_password;
};

Pool& pool()
{
    static Pool p;
    return p;
}

std::atomic<unsigned> g_cursorNumber {0};

// Rows fetched per round trip: few for the first batch (most reads are small), many after.
constexpr int kFirstBatch = 500;
constexpr int kBatch = 10000;

class PgEngine;

// A server-side cursor read in batches, so a million rows never sit in one result at once.
class PgCursor final : public Cursor {
public:
    PgCursor(PgEngine& engine, const QString& sql, const QVariantList& params);
    ~PgCursor() override { close(); }
    bool next() override;
    int columnCount() const override { return m_res ? PQnfields(m_res) : 0; }
    QString columnName(int index) const override { return QString::fromUtf8(PQfname(m_res, index)); }
    const char* utf8(int index, int* length) const override
    {
        *length = PQgetlength(m_res, m_row, index);
        return PQgetvalue(m_res, m_row, index);
    }
    qint64 int64(int index) const override
    {
        const char* v = PQgetvalue(m_res, m_row, index);
        // A truth value reads as 1 or 0, as SQLite gives it.
        if (PQftype(m_res, index) == 16)
            return v[0] == 't' ? 1 : 0;
        return std::strtoll(v, nullptr, 10);
    }
    QVariant value(int index) const override
    {
        if (PQgetisnull(m_res, m_row, index))
            return QVariant();
        const char* v = PQgetvalue(m_res, m_row, index);
        switch (PQftype(m_res, index)) {
        case 20:
        case 21:
        case 23:
            return QVariant(qlonglong(std::strtoll(v, nullptr, 10)));
        case 700:
        case 701:
            return QVariant(std::strtod(v, nullptr));
        case 16:
            return QVariant(v[0] == 't');
        default:
            return QVariant(QString::fromUtf8(v, PQgetlength(m_res, m_row, index)));
        }
    }
    void close() override;

private:
    void fetch(int count);

    PgEngine& m_engine;
    std::shared_ptr<Engine> m_keep;
    QByteArray m_name;
    PGresult* m_res = nullptr;
    int m_row = -1;
    int m_rows = 0;
    bool m_last = false;
    bool m_ownTransaction = false;
    bool m_open = false;
};

class PgEngine final : public Engine {
public:
    PgEngine(const QString& url, const QString& password)
        : m_url(url), m_password(password), m_conn(pool().acquire(url, password))
    {
    }
    ~PgEngine() override { pool().release(m_conn, m_url, m_password); }

    [[noreturn]] void fail(const QString& why) const
    {
        qCDebug(lcServer).noquote() << pgclient::Describe(m_url) << "statement failed:" << why;
        if (PQstatus(m_conn) != CONNECTION_OK)
            throw DbError(
                QStringLiteral("VERİTABANI SUNUCUSU İLE BAĞLANTI KOPTU: %1\n%2").arg(pgclient::Describe(m_url), why),
                DbError::Kind::Lost);
        throw DbError(QStringLiteral("VERİTABANI HATASI: %1\n%2").arg(pgclient::Describe(m_url), why));
    }

    PGresult* run(const QString& sql, const QVariantList& params)
    {
        QString error;
        PGresult* res = pgclient::Exec(m_conn, sql, params, &error);
        if (!res)
            fail(error);
        return res;
    }

    int execute(const QString& sql, const QVariantList& params) override
    {
        PGresult* res = run(sql, params);
        const int changed = std::atoi(PQcmdTuples(res));
        PQclear(res);
        return changed;
    }

    std::unique_ptr<Cursor> select(const QString& sql, const QVariantList& params) override
    {
        return std::make_unique<PgCursor>(*this, sql, params);
    }

    void executeScript(const QString& sql) override
    {
        QString error;
        if (!pgclient::ExecScript(m_conn, sql, &error))
            fail(error);
    }

    void begin() override { executeScript(QStringLiteral("BEGIN")); }
    void commit() override
    {
        // The transaction's number is known before COMMIT goes: when the connection is cut
        // with it, a new one asks the server whether it landed, rather than a second save
        // writing the rows again.
        QByteArray xid;
        if (PQtransactionStatus(m_conn) == PQTRANS_INTRANS) {
            PGresult* res = run(QStringLiteral("SELECT pg_current_xact_id_if_assigned()::text"), {});
            if (!PQgetisnull(res, 0, 0))
                xid = QByteArray(PQgetvalue(res, 0, 0));
            PQclear(res);
        }
        QString error;
        if (pgclient::ExecScript(m_conn, QStringLiteral("COMMIT"), &error))
            return;
        if (PQstatus(m_conn) == CONNECTION_OK || xid.isEmpty())
            fail(error);
        const QString outcome = commitOutcome(xid);
        qCInfo(lcServer).noquote() << pgclient::Describe(m_url) << "connection cut at commit; transaction" << outcome;
        if (outcome == QLatin1String("committed"))
            return;
        if (outcome == QLatin1String("aborted"))
            fail(error);
        throw DbError(QStringLiteral("VERİTABANI SUNUCUSU İLE BAĞLANTI KOPTU: %1\n"
                                     "KAYDIN SUNUCUYA ULAŞIP ULAŞMADIĞI ANLAŞILAMADI; YENİDEN KAYDETMEDEN ÖNCE "
                                     "LİSTEYİ YENİLEYİN.\n%2")
                          .arg(pgclient::Describe(m_url), error),
                      DbError::Kind::Lost);
    }
    // What became of a transaction whose COMMIT went with a cut connection: "committed",
    // "aborted", or empty when the server cannot say in a few seconds.
    QString commitOutcome(const QByteArray& xid) const
    {
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            QString error;
            PGconn* conn = pgclient::Open(m_url, m_password, &error, ServerTrust());
            if (conn) {
                PGresult* res = pgclient::Exec(conn, QStringLiteral("SELECT pg_xact_status(?::xid8)"),
                                               {QString::fromLatin1(xid)}, &error);
                const QString status
                    = res && !PQgetisnull(res, 0, 0) ? QString::fromUtf8(PQgetvalue(res, 0, 0)) : QString();
                PQclear(res);
                pgclient::Close(conn);
                if (status == QLatin1String("committed") || status == QLatin1String("aborted"))
                    return status;
            }
            QThread::msleep(200); // still in progress, or the server not back yet
        }
        return QString();
    }
    void rollback() override { executeScript(QStringLiteral("ROLLBACK")); }
    // ICU's Turkish rules, the program's own ordering, as the schema creates them.
    QString turkishCollate() const override { return QStringLiteral("collate turkce"); }
    bool isServer() const override { return true; }
    // The server's current snapshot: the transactions ended so far and those under way. A
    // writing transaction that ends changes it, so an equal stamp means nothing a reader
    // can see was written since. Reads take no transaction number and change nothing.
    QByteArray changeStamp() override
    {
        PGresult* res = run(QStringLiteral("SELECT pg_current_snapshot()::text"), {});
        const QByteArray stamp(PQgetvalue(res, 0, 0), PQgetlength(res, 0, 0));
        PQclear(res);
        return stamp;
    }
    // A server has no cache of its own to tune per connection.
    void prepareLargeWrite() override { }
    std::unique_ptr<RowWriter> rowWriter(const QString& table, const QStringList& columns) override;
    ChangeMark changeMark() override
    {
        ChangeMark mark;
        mark.snapshot = changeStamp();
        return mark;
    }
    std::optional<ChangedRows> changedSince(const QString& table, const ChangeMark& after, qint64 limit) override;
    void beginReadSnapshot() override
    {
        executeScript(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
    }
    QString where() const override { return pgclient::Describe(m_url); }

    PGconn* conn() const { return m_conn; }

private:
    QString m_url;
    QString m_password;
    PGconn* m_conn;
};

PgCursor::PgCursor(PgEngine& engine, const QString& sql, const QVariantList& params)
    : m_engine(engine), m_keep(engine.shared_from_this()), m_name("dalora_c" + QByteArray::number(++g_cursorNumber))
{
    const QString declare = QStringLiteral("DECLARE %1 NO SCROLL CURSOR FOR ").arg(QString::fromLatin1(m_name)) + sql;
    const QString first = QStringLiteral("FETCH %1 FROM %2").arg(kFirstBatch).arg(QString::fromLatin1(m_name));
    if (PQtransactionStatus(engine.conn()) != PQTRANS_IDLE) {
        // Inside the caller's transaction the cursor lives in it.
        PQclear(engine.run(declare, params));
        m_open = true;
        return;
    }
    // A read outside a transaction gets its own, ended with the read. Beginning, declaring
    // and the first batch go in one round trip: most reads end with that batch.
    m_ownTransaction = true;
    QString error;
    std::vector<PGresult*> results = pgclient::ExecPipeline(
        engine.conn(), {{QStringLiteral("BEGIN"), {}}, {declare, params}, {first, {}}}, &error);
    PQclear(results[0]);
    PQclear(results[1]);
    m_res = results[2];
    if (!m_res) {
        close();
        m_engine.fail(error);
    }
    m_open = true;
    m_rows = PQntuples(m_res);
    m_row = -1;
    m_last = m_rows < kFirstBatch;
}

void PgCursor::fetch(int count)
{
    PQclear(m_res);
    m_res = nullptr;
    m_res = m_engine.run(QStringLiteral("FETCH %1 FROM %2").arg(count).arg(QString::fromLatin1(m_name)), {});
    m_rows = PQntuples(m_res);
    m_row = 0;
    m_last = m_rows < count;
}

bool PgCursor::next()
{
    if (!m_open)
        return false;
    if (!m_res) {
        fetch(kFirstBatch);
        return m_rows > 0;
    }
    if (++m_row < m_rows)
        return true;
    if (m_last)
        return false;
    fetch(kBatch);
    return m_rows > 0;
}

void PgCursor::close()
{
    PQclear(m_res);
    m_res = nullptr;
    m_rows = 0;
    PGconn* conn = m_engine.conn();
    if (m_ownTransaction) {
        // Ending the transaction closes the cursor with it.
        m_ownTransaction = false;
        const bool failed = PQtransactionStatus(conn) == PQTRANS_INERROR;
        QString ignored; // a read only: nothing is lost when it fails
        pgclient::ExecScript(conn, failed ? QStringLiteral("ROLLBACK") : QStringLiteral("COMMIT"), &ignored);
    } else if (m_open && PQtransactionStatus(conn) == PQTRANS_INTRANS) {
        QString ignored;
        pgclient::ExecScript(conn, QStringLiteral("CLOSE ") + QString::fromLatin1(m_name), &ignored);
    }
    m_open = false;
}

// Rows go in batches of many a statement: each statement is a round trip to the server.
class PgRowWriter final : public RowWriter {
public:
    PgRowWriter(PgEngine& engine, std::shared_ptr<Engine> keep, const QString& table, const QStringList& columns)
        : m_engine(engine), m_keep(std::move(keep)), m_columns(int(columns.size())),
          m_head(QStringLiteral("insert into %1 (%2) values ").arg(table, columns.join(QStringLiteral(", ")))),
          m_row(QLatin1Char('(') + QStringList(m_columns, QStringLiteral("?")).join(QStringLiteral(", "))
                + QLatin1Char(')'))
    {
    }
    void add(const QVariantList& row) override
    {
        m_batch += row;
        if (m_batch.size() >= kBatchRows * m_columns)
            finish();
    }
    void finish() override
    {
        if (m_batch.isEmpty())
            return;
        const int rows = int(m_batch.size()) / m_columns;
        m_engine.execute(m_head + QStringList(rows, m_row).join(QStringLiteral(", ")), m_batch);
        m_batch.clear();
    }

private:
    static constexpr int kBatchRows = 500;
    PgEngine& m_engine;
    std::shared_ptr<Engine> m_keep;
    int m_columns;
    QString m_head;
    QString m_row;
    QVariantList m_batch;
};

std::unique_ptr<RowWriter> PgEngine::rowWriter(const QString& table, const QStringList& columns)
{
    return std::make_unique<PgRowWriter>(*this, shared_from_this(), table, columns);
}

std::optional<ChangedRows> PgEngine::changedSince(const QString& table, const ChangeMark& after, qint64 limit)
{
    if (after.snapshot.isEmpty())
        return std::nullopt;
    const QString since = QString::fromLatin1(after.snapshot);
    const auto text = [](Cursor& c, int index) {
        int length = 0;
        const char* data = c.utf8(index, &length);
        return QString::fromUtf8(data, length);
    };
    // Both triggers in place, nothing trimmed that the reader had not seen, and the server's
    // transactions not behind the reader's: a server rebuilt from a dump on a new cluster
    // counts them from lower, and its log means nothing to a mark of the old one.
    ChangedRows changed;
    {
        auto rs = select(
            QStringLiteral("SELECT (SELECT count(*) FROM pg_trigger WHERE tgrelid = to_regclass(?) AND tgname IN"
                           " ('dalora_satir', 'dalora_bosalt') AND NOT tgisinternal AND tgenabled <> 'D') = 2,"
                           " COALESCE((SELECT kadar < pg_snapshot_xmin(?::pg_snapshot) FROM DEGISIKLIK_KIRPMA"
                           " WHERE kadar IS NOT NULL), true), pg_current_snapshot()::text,"
                           " pg_snapshot_xmax(pg_current_snapshot()) >= pg_snapshot_xmax(?::pg_snapshot)"),
            {table.toLower(), since, since});
        if (!rs->next() || text(*rs, 0) != QLatin1String("t") || text(*rs, 1) != QLatin1String("t")
            || text(*rs, 3) != QLatin1String("t"))
            return std::nullopt;
        changed.upTo.snapshot = text(*rs, 2).toLatin1();
    }
    // The transactions committed since the reader's snapshot: not seen by it, seen now.
    auto keys = select(QStringLiteral("SELECT kodu FROM %1 WHERE tablo = ? AND xid >= "
                                      "pg_snapshot_xmin(?::pg_snapshot) AND NOT pg_visible_in_snapshot(xid,"
                                      " ?::pg_snapshot) GROUP BY kodu ORDER BY kodu NULLS FIRST LIMIT ?")
                           .arg(kChangeLogTable),
                       {table, since, since, limit + 1});
    while (keys->next()) {
        if (text(*keys, 0).isEmpty())
            return std::nullopt; // the table emptied at once
        changed.keys.push_back(keys->int64(0));
    }
    if (qint64(changed.keys.size()) > limit)
        return std::nullopt;
    return changed;
}

} // namespace

std::shared_ptr<Engine> OpenServer(const QString& url, const QString& password)
{
    return std::make_shared<PgEngine>(url, password);
}

void DropIdleServerConnection() { pool().dropIdle(); }

} // namespace store
