#pragma once
// The little of libpq that both programs need: open a server connection with the password
// passed beside the address (never inside it), run a statement with every value bound.
// Links Qt Core and libpq only, so the backup program can use it without the directory's code.
#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <utility>
#include <vector>

struct pg_conn;
struct pg_result;

namespace pgclient {

// How far a desk trusts the server it is given. The defaults hold whatever the address says:
// the server's certificate is verified, its name included, and the password goes only into a
// SCRAM login bound to that TLS channel, never in clear nor to a server that only asks.
struct Trust {
    QString caFile;                                     // the CA of the server's certificate; empty: the
                                                        // address's sslrootcert, else the system's CAs
    QString sslMode = QStringLiteral("verify-full");    // an explicit setting may relax it
    QString channelBinding = QStringLiteral("require"); // "prefer": a login without it is taken
};
// The trust of dalora.ini at iniPath: Database/CaFile, Database/SslMode, Database/ChannelBinding
// (an unknown value keeps the default).
Trust TrustIn(const QString& iniPath);

// Opens a connection: url is a postgresql:// address or libpq's keyword form; password may be
// empty (then libpq's own sources apply: ~/.pgpass, PGPASSWORD). Returns null and sets *error.
pg_conn* Open(const QString& url, const QString& password, QString* error, const Trust& trust = Trust());
void Close(pg_conn* conn);

// The address without any password in it, fit for a message: "host:port/dbname".
QString Describe(const QString& url);

// Turns the ? placeholders of a statement into $1, $2 ... outside quoted text and names.
QByteArray NumberPlaceholders(const QString& sql);

// Sends statements in one round trip (libpq's pipeline): each with its values bound as text.
// Returns one result per statement, in order, null where the server did not run it (an
// earlier one failed); on failure *error holds the first message. The caller frees them.
std::vector<pg_result*> ExecPipeline(pg_conn* conn, const std::vector<std::pair<QString, QVariantList>>& statements,
                                     QString* error);

// The longest any call below waits for the server (20 s unless set): past it the
// connection is shut and the call fails with a message that the server does not answer.
void SetWaitLimit(int ms);

// Runs one statement with its values bound as text; the caller frees the result.
// On failure returns null and sets *error (the server's message, never a bound value).
pg_result* Exec(pg_conn* conn, const QString& sql, const QVariantList& params, QString* error);
// Runs statements without values (simple protocol); false and *error on failure.
bool ExecScript(pg_conn* conn, const QString& sql, QString* error);

QString ErrorText(pg_conn* conn);

} // namespace pgclient
