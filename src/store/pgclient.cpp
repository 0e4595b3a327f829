/*
 * Thin layer over libpq that opens and closes connections, runs statements and turns failures into
 * text. Statements with parameters arrive with ? marks and a list of values; Exec renumbers the
 * marks and sends the values apart from the SQL, while ExecScript sends its SQL as it stands.
 * Failure shows as a null or false return with the reason written to *error, so callers must pass
 * a real string there. Nothing is kept between calls: an opened connection and a returned result
 * belong to the caller, who must free them.
 */
#include "store/pgclient.h"

#include <libpq-fe.h>
#include <vector>

namespace pgclient {

pg_conn* Open(const QString& url, const QString& password, QString* error)
{
    // Both byte arrays must live until PQconnectdbParams returns, since the lists below hold bare
    // pointers into them.
    const QByteArray dbname = url.toUtf8();
    const QByteArray pass = password.toUtf8();
    // The address is expanded first; the keywords after it win over anything it says.
    std::vector<const char*> keys = {"dbname", "fallback_application_name", "connect_timeout"};
    std::vector<const char*> values = {dbname.constData(), "dalora", "5"};
    // With an empty password the keyword is left out, so one in the address or in PGPASSWORD still
    // counts.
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
    // A failed attempt still gives an object, and the message lives in it: the text is copied out
    // before PQfinish frees both.
    if (PQstatus(conn) != CONNECTION_OK) {
        *error = ErrorText(conn);
        PQfinish(conn);
        return nullptr;
    }
    // Text comes and goes as UTF-8 whatever the server's own default is.
    PQsetClientEncoding(conn, "UTF8");
    // Notices (a table that already exists, and such) are no failures and no business of the user.
    PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
    return conn;
}

void Close(pg_conn* conn)
{
    if (conn)
        PQfinish(conn);
}

// Picks out host, port and database alone, so a user name or password never reaches logs or
// messages: "host=srv port=5433 dbname=rehber user=ada" gives "srv:5433/rehber".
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
        // PQconninfoParse fills in no defaults: an option the address does not name has a null
        // value.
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

// Turns each ? outside quotes into $1, $2 and so on, in list order: "a = ? and b = '?' and c = ?"
// becomes "a = $1 and b = '?' and c = $2".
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

pg_result* Exec(pg_conn* conn, const QString& sql, const QVariantList& params, QString* error)
{
    const QByteArray text = NumberPlaceholders(sql);
    std::vector<QByteArray> values;
    std::vector<const char*> pointers;
    values.reserve(size_t(params.size()));
    for (const QVariant& v : params) {
        // A null pointer is SQL NULL; empty text keeps a valid pointer and arrives as ''.
        if (v.isNull()) {
            values.emplace_back();
            pointers.push_back(nullptr);
            continue;
        }
        values.push_back(v.typeId() == QMetaType::Bool ? QByteArray(v.toBool() ? "true" : "false")
                                                       : v.toString().toUtf8());
        pointers.push_back(values.back().constData());
    }
    // No types are given, so the server infers them from the statement; the last 0 asks for text
    // results.
    PGresult* res = PQexecParams(conn, text.constData(), int(pointers.size()), nullptr, pointers.data(), nullptr,
                                 nullptr, 0);
    const ExecStatusType status = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return res;
    *error = res ? QString::fromUtf8(PQresultErrorMessage(res)).trimmed() : ErrorText(conn);
    if (error->isEmpty())
        *error = ErrorText(conn);
    PQclear(res);
    return nullptr;
}

// Unlike Exec, this takes several commands separated by semicolons. Without a BEGIN or COMMIT of
// their own they run as one transaction, so an error undoes them all.
bool ExecScript(pg_conn* conn, const QString& sql, QString* error)
{
    PGresult* res = PQexec(conn, sql.toUtf8().constData());
    const ExecStatusType status = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ok)
        *error = res ? QString::fromUtf8(PQresultErrorMessage(res)).trimmed() : ErrorText(conn);
    PQclear(res);
    return ok;
}

QString ErrorText(pg_conn* conn)
{
    return conn ? QString::fromUtf8(PQerrorMessage(conn)).trimmed() : QString();
}

} // namespace pgclient
