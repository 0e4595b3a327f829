#include "common/pgclient.h"

#include "common/settings.h"

#include <QDeadlineTimer>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

#include <libpq-fe.h>
#include <vector>

namespace pgclient {

namespace {

QString known(const QString& value, const QStringList& allowed, const QString& fallback)
{
    const QString v = value.trimmed().toLower();
    return allowed.contains(v) ? v : fallback;
}

} // namespace

Trust TrustIn(const QString& iniPath)
{
    Trust t;
    t.caFile = common::settings::ValueIn(iniPath, QStringLiteral("Database/CaFile"), QString()).trimmed();
    t.sslMode = known(common::settings::ValueIn(iniPath, QStringLiteral("Database/SslMode"), t.sslMode),
                      {QStringLiteral("disable"), QStringLiteral("allow"), QStringLiteral("prefer"),
                       QStringLiteral("require"), QStringLiteral("verify-ca"), QStringLiteral("verify-full")},
                      t.sslMode);
    t.channelBinding
        = known(common::settings::ValueIn(iniPath, QStringLiteral("Database/ChannelBinding"), t.channelBinding),
                {QStringLiteral("disable"), QStringLiteral("prefer"), QStringLiteral("require")}, t.channelBinding);
    return t;
}

pg_conn* Open(const QString& url, const QString& password, QString* error, const Trust& trust)
{
    const QByteArray dbname = url.toUtf8();
    const QByteArray pass = password.toUtf8();
    const QByteArray caFile = QFile::encodeName(trust.caFile);
    const QByteArray sslMode = trust.sslMode.toUtf8();
    const QByteArray channelBinding = trust.channelBinding.toUtf8();
    // The address is expanded where it stands: keywords before it are defaults it may change,
    // keywords after it win over anything it says. A table locked by another desk is waited
    // for five seconds, as a desk's own file is, then the statement fails with a message
    // instead of hanging.
    std::vector<const char*> keys
        = {"dbname", "fallback_application_name", "connect_timeout", "options", "sslmode", "channel_binding"};
    std::vector<const char*> values
        = {dbname.constData(), "dalora", "5", "-c lock_timeout=5000", sslMode.constData(), channelBinding.constData()};
    // Verified against the system's CAs unless the address or the settings name the office's
    // (libpq's own default, a file in the home folder, is not where an office keeps it).
    if (trust.sslMode.startsWith(QLatin1String("verify"))) {
        keys.insert(keys.begin(), "sslrootcert");
        values.insert(values.begin(), "/etc/ssl/certs/ca-certificates.crt");
    }
    if (!caFile.isEmpty()) {
        keys.push_back("sslrootcert");
        values.push_back(caFile.constData());
    }
    if (!password.isEmpty()) {
        keys.push_back("password");
        values.push_back(pass.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 1);
    if (!conn) {
        *error = QStringLiteral("bellek yetmedi");
        return nullptr;
    }
    if (PQstatus(conn) != CONNECTION_OK) {
        *error = ErrorText(conn);
        PQfinish(conn);
        return nullptr;
    }
    // Text comes and goes as UTF-8 whatever the server's own default is.
    PQsetClientEncoding(conn, "UTF8");
    // Notices (a table that already exists, and such) are no failures and no business of the user.
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    return conn;
}

void Close(pg_conn* conn)
{
    if (conn)
        PQfinish(conn);
}

QString Describe(const QString& url)
{
    char* err = nullptr;
    PQconninfoOption* options = PQconninfoParse(url.toUtf8().constData(), &err);
    if (!options) {
        PQfreemem(err);
        return QStringLiteral("(geçersiz sunucu adresi)");
    }
    QString host, port, db;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val)
            continue;
        const QString key = QString::fromLatin1(o->keyword);
        if (key == QLatin1String("host") || (key == QLatin1String("hostaddr") && host.isEmpty()))
            host = QString::fromUtf8(o->val);
        else if (key == QLatin1String("port"))
            port = QString::fromUtf8(o->val);
        else if (key == QLatin1String("dbname"))
            db = QString::fromUtf8(o->val);
    }
    PQconninfoFree(options);
    QString text = host.isEmpty() ? QStringLiteral("localhost") : host;
    if (!port.isEmpty())
        text += QLatin1Char(':') + port;
    return text + QLatin1Char('/') + db;
}

QByteArray NumberPlaceholders(const QString& sql)
{
    const QByteArray in = sql.toUtf8();
    QByteArray out;
    out.reserve(in.size() + 16);
    int number = 0;
    char quote = 0;
    for (const char c : in) {
        if (quote) {
            // A doubled quote inside quoted text closes and reopens it, which this handles too.
            if (c == quote)
                quote = 0;
            out += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            out += c;
        } else if (c == '?') {
            out += '$';
            out += QByteArray::number(++number);
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

const QString kCutText = QStringLiteral("metinde U+0000 karakteri var; sunucuya kısaltılmış yazılacağı için yazılmadı");

// A statement ready for libpq: placeholders numbered, values as text (null stays null).
struct Bound {
    QByteArray text;
    std::vector<QByteArray> values;
    std::vector<const char*> pointers;
    bool cut = false; // a value holds U+0000, where libpq's C string would end it

    Bound(const QString& sql, const QVariantList& params) : text(NumberPlaceholders(sql))
    {
        values.reserve(size_t(params.size()));
        for (const QVariant& v : params) {
            if (v.isNull()) {
                values.emplace_back();
                pointers.push_back(nullptr);
                continue;
            }
            values.push_back(v.typeId() == QMetaType::Bool ? QByteArray(v.toBool() ? "true" : "false")
                                                           : v.toString().toUtf8());
            cut = cut || values.back().contains('\0');
            pointers.push_back(values.back().constData());
        }
    }
};

bool succeeded(PGresult* res)
{
    const ExecStatusType status = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

std::atomic<int> g_waitLimitMs {20000};

QString waitText() { return QStringLiteral("sunucu %1 saniyedir yanıt vermiyor").arg((g_waitLimitMs + 999) / 1000); }

// Waits until a result can be read without blocking, at most the wait limit. A server that
// stays silent (stopped, or the network gone quiet with the connection still open) has its
// connection shut: every read of it then ends at once, and the connection counts as lost.
bool awaitResult(pg_conn* conn)
{
    QDeadlineTimer deadline(g_waitLimitMs.load());
    while (PQisBusy(conn)) {
        if (PQstatus(conn) != CONNECTION_OK)
            return true; // PQgetResult tells what went wrong
        pollfd p {PQsocket(conn), POLLIN, 0};
        const qint64 remaining = deadline.remainingTime();
        const int ready = remaining > 0 ? ::poll(&p, 1, int(remaining)) : 0;
        if (ready == 0 || (ready < 0 && errno != EINTR)) {
            ::shutdown(PQsocket(conn), SHUT_RDWR);
            PQconsumeInput(conn);
            return false;
        }
        if (ready > 0 && !PQconsumeInput(conn))
            return true;
    }
    return true;
}

// What the blocking calls of libpq do, each wait bounded: every result of what was sent,
// the last one kept (the first failure, when one failed).
PGresult* collect(pg_conn* conn, bool* timedOut)
{
    PGresult* kept = nullptr;
    for (;;) {
        if (!awaitResult(conn))
            *timedOut = true;
        PGresult* res = PQgetResult(conn);
        if (!res)
            break;
        if (kept && PQresultStatus(kept) == PGRES_FATAL_ERROR) {
            PQclear(res);
            continue;
        }
        PQclear(kept);
        kept = res;
        const ExecStatusType status = PQresultStatus(res);
        if (PQstatus(conn) != CONNECTION_OK || status == PGRES_COPY_IN || status == PGRES_COPY_OUT
            || status == PGRES_COPY_BOTH)
            break;
    }
    return kept;
}

} // namespace

void SetWaitLimit(int ms) { g_waitLimitMs = ms; }

pg_result* Exec(pg_conn* conn, const QString& sql, const QVariantList& params, QString* error)
{
    const Bound b(sql, params);
    // Sent, the text would end at that character: a shortened write is no write.
    if (b.cut) {
        *error = kCutText;
        return nullptr;
    }
    bool timedOut = false;
    PGresult* res = PQsendQueryParams(conn, b.text.constData(), int(b.pointers.size()), nullptr, b.pointers.data(),
                                      nullptr, nullptr, 0)
                        ? collect(conn, &timedOut)
                        : nullptr;
    if (succeeded(res) && !timedOut)
        return res;
    *error = timedOut ? waitText() : res ? QString::fromUtf8(PQresultErrorMessage(res)).trimmed() : ErrorText(conn);
    if (error->isEmpty())
        *error = ErrorText(conn);
    PQclear(res);
    return nullptr;
}

std::vector<pg_result*> ExecPipeline(pg_conn* conn, const std::vector<std::pair<QString, QVariantList>>& statements,
                                     QString* error)
{
    std::vector<PGresult*> results(statements.size(), nullptr);
    for (const auto& statement : statements) {
        if (Bound(statement.first, statement.second).cut) {
            *error = kCutText;
            return results;
        }
    }
    if (!PQenterPipelineMode(conn)) {
        *error = ErrorText(conn);
        return results;
    }
    bool sent = true;
    for (const auto& [sql, params] : statements) {
        const Bound b(sql, params);
        sent = sent
               && PQsendQueryParams(conn, b.text.constData(), int(b.pointers.size()), nullptr, b.pointers.data(),
                                    nullptr, nullptr, 0);
    }
    sent = sent && PQpipelineSync(conn);
    if (!sent) {
        *error = ErrorText(conn);
        // Whatever was sent is read off below, so the connection is left in order.
    }
    // Each statement's result is followed by a null; the sync's result ends the round trip.
    size_t index = 0;
    for (;;) {
        if (!awaitResult(conn) && error->isEmpty())
            *error = waitText();
        PGresult* res = PQgetResult(conn);
        if (!res) {
            // A broken connection, or (when the sync could not be sent) nothing more to come.
            if (PQstatus(conn) != CONNECTION_OK || ++index > statements.size())
                break;
            continue;
        }
        const ExecStatusType status = PQresultStatus(res);
        if (status == PGRES_PIPELINE_SYNC) {
            PQclear(res);
            break;
        }
        if (index < results.size() && succeeded(res)) {
            results[index] = res;
            continue;
        }
        if (status != PGRES_PIPELINE_ABORTED && error->isEmpty())
            *error = QString::fromUtf8(PQresultErrorMessage(res)).trimmed();
        PQclear(res);
    }
    if (error->isEmpty() && PQstatus(conn) != CONNECTION_OK)
        *error = ErrorText(conn);
    PQexitPipelineMode(conn);
    return results;
}

bool ExecScript(pg_conn* conn, const QString& sql, QString* error)
{
    bool timedOut = false;
    PGresult* res = PQsendQuery(conn, sql.toUtf8().constData()) ? collect(conn, &timedOut) : nullptr;
    const ExecStatusType status = res && !timedOut ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ok)
        *error = timedOut ? waitText() : res ? QString::fromUtf8(PQresultErrorMessage(res)).trimmed() : ErrorText(conn);
    PQclear(res);
    return ok;
}

QString ErrorText(pg_conn* conn) { return conn ? QString::fromUtf8(PQerrorMessage(conn)).trimmed() : QString(); }

} // namespace pgclient
