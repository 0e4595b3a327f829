/*
 * Sends WebDAV requests over one libcurl handle and turns multistatus answers into entries.
 * propfind goes through request, which collects status, body and ETag, and hands a 207 body to
 * ParseMultistatus with the request's URL as the base for relative hrefs. Failures leave as
 * SyncError, whose kind tells the caller what sort of failure it was. The handle and the choice of
 * Digest outlive a single request, so later ones can reuse the open connection and the login
 * scheme.
 */
#include "sync/webdav.h"

#include "sync/synclog.h"

#include <QXmlStreamReader>
#include <curl/curl.h>

#include <mutex>

namespace esitle {

SyncError::SyncError(const QString& text, Kind kind)
    : std::runtime_error(text.toStdString()), m_text(text), m_kind(kind)
{
}

namespace {

const QString kDav = QStringLiteral("DAV:");
const QString kCardDav = QStringLiteral("urn:ietf:params:xml:ns:carddav");

size_t collect(char* data, size_t size, size_t count, void* target)
{
    static_cast<QByteArray*>(target)->append(data, qsizetype(size * count));
    // Any other count makes libcurl end the transfer with a write error.
    return size * count;
}

struct Headers {
    QByteArray etag;
    bool offersDigest = false;
};

// libcurl passes one complete header line per call, status lines included. Names are matched on
// the lower-cased copy because their case carries no meaning, while the ETag is cut from the
// original, since its value is case-sensitive. A Digest login brings two answers in one transfer,
// and the reset keeps the first one's headers out of the second.
size_t collectHeader(char* data, size_t size, size_t count, void* target)
{
    auto* h = static_cast<Headers*>(target);
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    const QByteArray lower = line.toLower();
    if (lower.startsWith("etag:")) {
        h->etag = line.mid(5).trimmed();
    } else if (lower.startsWith("www-authenticate:") && lower.contains("digest")) {
        h->offersDigest = true;
    } else if (line.startsWith("HTTP/")) {
        *h = Headers(); // a new answer (after a redirect)
    }
    return size * count;
}

// Polled by libcurl during a transfer; 1 aborts it, and request then throws Unreachable, so a
// cancel reaches the caller as that kind.
int progressed(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const std::atomic<bool>*>(cancel)->load() ? 1 : 0;
}

QString pathOf(const QUrl& base, const QString& href) { return base.resolved(QUrl(href)).path(QUrl::FullyDecoded); }

// Gives 0 when the second word is absent or no number; for a propstat that is not 2xx, so its
// properties are dropped.
int statusOfLine(const QString& line)
{
    // "HTTP/1.1 404 Not Found"
    const QStringList parts = line.simplified().split(u' ');
    return parts.size() >= 2 ? parts.at(1).toInt() : 0;
}

} // namespace

Multistatus ParseMultistatus(const QByteArray& xml, const QUrl& base)
{
    Multistatus out;
    QXmlStreamReader r(xml);
    DavEntry entry;
    bool inResponse = false, inPropstat = false;
    int propstatStatus = 200;
    // They wait here until the propstat closes, since the status that decides whether they count
    // may come after them.
    DavEntry props; // the properties of the propstat being read
    bool sawRoot = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            const QStringView ns = r.namespaceUri();
            const QStringView name = r.name();
            if (!sawRoot) {
                // Another root, such as an HTML page, leaves sawRoot false and so ends in the
                // throw below.
                if (ns != kDav || name != u"multistatus")
                    break;
                sawRoot = true;
                continue;
            }
            if (ns == kDav && name == u"response") {
                entry = DavEntry();
                inResponse = true;
            } else if (ns == kDav && name == u"propstat") {
                inPropstat = true;
                propstatStatus = 200;
                props = DavEntry();
            } else if (ns == kDav && name == u"href" && inResponse && !inPropstat) {
                // An href inside a propstat belongs to a property's value and must not replace the
                // entry's own path. readElementText also consumes the end tag, so the end branch
                // below does not see these elements.
                entry.path = pathOf(base, r.readElementText().trimmed());
            } else if (ns == kDav && name == u"status" && inResponse) {
                const int status = statusOfLine(r.readElementText());
                if (inPropstat)
                    propstatStatus = status;
                else
                    entry.status = status;
            } else if (ns == kDav && name == u"getetag" && inPropstat) {
                props.etag = r.readElementText().trimmed().toUtf8();
            } else if (ns == kCardDav && name == u"address-data" && inPropstat) {
                props.card = r.readElementText().toUtf8();
            } else if (ns == kDav && name == u"sync-token") {
                // The place decides the meaning: in a propstat the token is a property of the
                // collection, outside any response it is the report's new token.
                const QString token = r.readElementText().trimmed();
                if (inPropstat) {
                    props.syncToken = token;
                    props.hasSyncToken = true;
                } else if (!inResponse) {
                    out.syncToken = token;
                }
            } else if (ns == kCardDav && name == u"addressbook" && inPropstat) {
                props.addressBook = true;
            }
        } else if (r.isEndElement()) {
            const QStringView ns = r.namespaceUri();
            const QStringView name = r.name();
            if (ns == kDav && name == u"propstat") {
                inPropstat = false;
                // Properties a server lacks come in a propstat of their own with status 404; 404 /
                // 100 is 4, so they are dropped, while 200 to 299 pass and are merged into the
                // entry.
                if (propstatStatus / 100 == 2) {
                    if (!props.etag.isEmpty())
                        entry.etag = props.etag;
                    if (!props.card.isEmpty())
                        entry.card = props.card;
                    if (props.hasSyncToken) {
                        entry.syncToken = props.syncToken;
                        entry.hasSyncToken = true;
                    }
                    entry.addressBook = entry.addressBook || props.addressBook;
                }
            } else if (ns == kDav && name == u"response") {
                inResponse = false;
                if (!entry.path.isEmpty())
                    out.entries.push_back(entry);
            }
        }
    }
    // XML that breaks off early sets hasError too, so a half-received list is refused whole
    // instead of passing for a shorter address book.
    if (!sawRoot || r.hasError())
        throw SyncError(QStringLiteral("Sunucunun yanıtı okunamadı (WebDAV çoklu durum bekleniyordu)."),
                        SyncError::Kind::Refused);
    return out;
}

DavClient::DavClient(DavLogin login) : m_login(std::move(login))
{
    static std::once_flag once;
    // Global set-up has to come before the first handle, and call_once keeps clients made on
    // several threads from racing in it.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    m_curl = curl_easy_init();
}

DavClient::~DavClient() { curl_easy_cleanup(static_cast<CURL*>(m_curl)); }

DavAnswer DavClient::request(const QByteArray& method, const QUrl& url, const QByteArray& body,
                             const QList<QByteArray>& headers)
{
    CURL* c = static_cast<CURL*>(m_curl);
    // Drops the previous request's options, some of which point to locals now gone, but keeps live
    // connections.
    curl_easy_reset(c);
    DavAnswer answer;
    const QByteArray address = url.toEncoded();
    const QByteArray user = m_login.user.toUtf8();
    const QByteArray password = m_login.password.toUtf8();
    const QByteArray caFile = m_login.caFile.toUtf8();
    char errors[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, address.constData());
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
    if (!user.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
        // Basic goes with the first request (no extra round trip per card); a server that
        // asks for Digest gets Digest from then on.
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, m_digest ? long(CURLAUTH_DIGEST) : long(CURLAUTH_BASIC));
    }
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, m_login.timeoutSeconds);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errors);
    if (m_login.cancel) {
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &progressed);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(m_login.cancel));
        // Progress callbacks are off by default; without this line cancel would not be looked at.
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &collectHeader);
    Headers received;
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &received);
    // POSTFIELDS alone would send a POST, but the custom method name still goes out in its place.
    // libcurl does not copy these bytes, so body must live until the transfer ends; the explicit
    // size lets it contain zero bytes.
    if (!body.isEmpty()) {
        // The body is in memory, so it can be sent again after a login round trip.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.constData());
    } else if (method == "GET") {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    curl_slist* list = nullptr;
    for (const QByteArray& h : headers)
        list = curl_slist_append(list, h.constData());
    list = curl_slist_append(list, "Expect:"); // no 100-continue round trip per card
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
    const CURLcode rc = curl_easy_perform(c);
    curl_slist_free_all(list);
    // The handle outlives the local errors array, so it must not keep the pointer.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    if (rc != CURLE_OK) {
        const QString why = errors[0] ? QString::fromUtf8(errors) : QString::fromUtf8(curl_easy_strerror(rc));
        qCWarning(lcSync) << "request failed:" << method << url.toDisplayString(QUrl::RemoveUserInfo) << why;
        if (rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CACERT_BADFILE)
            throw SyncError(QStringLiteral("Sunucunun sertifikası doğrulanamadı (%1): %2")
                                .arg(url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemovePath), why),
                            SyncError::Kind::Refused);
        throw SyncError(QStringLiteral("Sunucuya ulaşılamadı (%1): %2")
                            .arg(url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemovePath), why),
                        SyncError::Kind::Unreachable);
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
    answer.etag = received.etag;
    // m_digest is set before the repeat, so this happens at most once per client: a Basic attempt
    // answered 401 with a Digest offer is sent again with Digest, and a second 401 throws Login.
    // Other statuses, 403 and 404 among them, are returned for the caller to judge.
    if (answer.status == 401 && received.offersDigest && !m_digest && !user.isEmpty()) {
        m_digest = true;
        return request(method, url, body, headers);
    }
    if (answer.status == 401)
        throw SyncError(QStringLiteral("Sunucu kullanıcı adını ya da parolayı kabul etmedi."), SyncError::Kind::Login);
    return answer;
}

Multistatus DavClient::propfind(const QUrl& url, int depth, const QByteArray& body, bool* notFound)
{
    if (notFound)
        *notFound = false;
    const DavAnswer a
        = request("PROPFIND", url, body,
                  {QByteArray("Depth: ") + QByteArray::number(depth), "Content-Type: application/xml; charset=utf-8"});
    // A caller that passes no notFound gets a 404 as an exception through Refused.
    if (a.status == 404 && notFound) {
        *notFound = true;
        return {};
    }
    if (a.status != 207)
        Refused(QStringLiteral("Adres defteri okunamadı"), a);
    return ParseMultistatus(a.body, url);
}

// A 403 becomes kind Login, as the account lacks the right; a 500, say, becomes Refused with the
// number in its text.
void Refused(const QString& what, const DavAnswer& answer)
{
    if (answer.status == 403)
        throw SyncError(QStringLiteral("%1: sunucu bu kullanıcıya izin vermedi (HTTP 403).").arg(what),
                        SyncError::Kind::Login);
    throw SyncError(QStringLiteral("%1: sunucu HTTP %2 yanıtını verdi.").arg(what).arg(answer.status),
                    SyncError::Kind::Refused);
}

} // namespace esitle
