#pragma once
// What the SMTP and the IMAP client share over libcurl: how a server is reached (TLS
// required before a login, the certificate verified, an extra CA file, time bounds) and the
// Turkish description of a failure. Only the mail library's own sources include this.
#include <QByteArray>
#include <QString>

#include <curl/curl.h>

namespace mail {

struct ServerAccess {
    QString scheme;          // "smtp" / "imap"
    QString secureScheme;    // "smtps" / "imaps": TLS from the first byte
    int implicitTlsPort = 0; // 465 / 993
    QString host;
    int port = 0;
    QString path; // after the port: "/INBOX" for a mailbox
    QString user;
    QString password;
    QString caFile;
    int timeoutSeconds = 0;
    bool plainAllowed = false; // a relay without TLS and without a login
};

// Sets URL, TLS, certificate checks, login and time bounds on c. Empty, or why it cannot.
QString ConfigureAccess(CURL* c, const ServerAccess& access);

// One Turkish sentence for a failed transfer: what went wrong, and the server's refusal when
// it sent one; never the library's English text, never the password.
QString DescribeFailure(CURLcode code, long reply, const QByteArray& lastReply);

} // namespace mail
