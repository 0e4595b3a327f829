#pragma once
// The few WebDAV and CardDAV requests an address book sync needs, over libcurl, with the
// server's multistatus answers read by QXmlStreamReader. One client keeps its connection
// open between requests; it is used by one thread at a time.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace esitle {

// The server could not be reached, refused the login or answered what no sync can go on
// with; the text is fit to show the user and never holds the password.
class SyncError : public std::runtime_error {
public:
    enum class Kind { Unreachable, Login, Refused };
    SyncError(const QString& text, Kind kind);
    QString text() const { return m_text; }
    Kind kind() const { return m_kind; }

private:
    QString m_text;
    Kind m_kind;
};

struct DavAnswer {
    long status = 0;
    QByteArray body;
    QByteArray etag; // the ETag header, when the server sent one
};

// One response element of a multistatus answer.
struct DavEntry {
    QString path;      // the href's path, decoded, to compare with others
    int status = 200;  // the response's own status (404 for a member a sync report names as gone)
    QByteArray etag;   // getetag of its 200 properties, quotes kept
    QByteArray card;   // address-data, when asked for
    QString syncToken; // sync-token, when asked for on a collection
    bool addressBook = false;
    bool hasSyncToken = false;
};

struct Multistatus {
    std::vector<DavEntry> entries;
    QString syncToken; // the report's new token (sync-collection)
};
// Throws SyncError(Refused) for an answer that is not a multistatus document.
Multistatus ParseMultistatus(const QByteArray& xml, const QUrl& base);

struct DavLogin {
    QString user;
    QString password;
    QString caFile; // extra CA certificates; the system's are always trusted
    long timeoutSeconds = 60;
    const std::atomic<bool>* cancel = nullptr; // when it turns true, a request under way ends
};

class DavClient {
public:
    explicit DavClient(DavLogin login);
    DavClient(const DavClient&) = delete;
    DavClient& operator=(const DavClient&) = delete;
    ~DavClient();

    // One request; headers are whole lines ("If-Match: ..."). Throws SyncError(Unreachable)
    // when no answer came, SyncError(Login) for 401 and 403 on the login.
    DavAnswer request(const QByteArray& method, const QUrl& url, const QByteArray& body = {},
                      const QList<QByteArray>& headers = {});

    // PROPFIND with depth 0 or 1 for the given properties body; the multistatus read.
    // A 404 gives no entries and notFound.
    Multistatus propfind(const QUrl& url, int depth, const QByteArray& body, bool* notFound = nullptr);

private:
    DavLogin m_login;
    void* m_curl = nullptr;
    bool m_digest = false;
};

// Throws SyncError(Refused) naming what was asked and the status the server gave.
[[noreturn]] void Refused(const QString& what, const DavAnswer& answer);

} // namespace esitle
