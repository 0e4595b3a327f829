#include "mail/mailclient.h"

#include "common/appfolder.h"
#include "common/clock.h"
#include "mail/compose.h"
#include "mail/curlsetup.h"
#include "mail/logging.h"
#include "mail/texts.h"

#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace mail {
namespace {

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
    void operator()(curl_mime* m) const { curl_mime_free(m); }
    void operator()(curl_slist* s) const { curl_slist_free_all(s); }
};
template <typename T> using CurlPtr = std::unique_ptr<T, CurlDeleter>;

// An address that can stand inside <> on an SMTP command line.
bool usableAddress(const QString& address)
{
    for (QChar c : address) {
        if (c.unicode() < 0x21 || c == QLatin1Char('<') || c == QLatin1Char('>') || c.unicode() == 0x7f)
            return false;
    }
    return !address.isEmpty();
}

QByteArray angle(const QString& address) { return "<" + address.toUtf8() + ">"; }

bool asciiToken(const QString& name)
{
    for (QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e || c == QLatin1Char('"') || c == QLatin1Char('\\'))
            return false;
    }
    return true;
}

// A file name as header text: line breaks and other control characters, which a Linux
// file name may hold, would start header lines of their own.
QByteArray headerSafe(const QString& name)
{
    QByteArray out = name.toUtf8();
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '<' || c == '>')
            c = '_';
    }
    return out;
}

// A Content-Disposition value naming the file; RFC 2231 for names beyond plain ASCII, and
// RFC 2231 continuations on lines of their own for a name too long for one header line.
QByteArray disposition(const char* kind, const QString& name)
{
    const QByteArray start = QByteArray(kind) + ";";
    if (asciiToken(name)) {
        const QByteArray value = start + " filename=\"" + name.toLatin1() + "\"";
        if (value.size() + int(sizeof("Content-Disposition: ")) - 1 <= kMaxHeaderLine)
            return value;
    } else {
        const QByteArray value = start + " filename*=UTF-8''" + QUrl::toPercentEncoding(name);
        if (value.size() + int(sizeof("Content-Disposition: ")) - 1 <= kMaxHeaderLine)
            return value;
    }
    const QByteArray encoded = QUrl::toPercentEncoding(name);
    constexpr qsizetype kChunk = 56;
    QByteArray out = start;
    qsizetype at = 0;
    for (int n = 0; at < encoded.size(); ++n) {
        qsizetype len = std::min(kChunk, encoded.size() - at);
        // A %XX escape stays whole.
        if (at + len < encoded.size()) {
            if (encoded[at + len - 1] == '%')
                len -= 1;
            else if (len >= 2 && encoded[at + len - 2] == '%')
                len -= 2;
        }
        out += "\r\n filename*" + QByteArray::number(n) + "*=" + (n == 0 ? "UTF-8''" : "") + encoded.mid(at, len);
        at += len;
        if (at < encoded.size())
            out += ';';
    }
    return out;
}

// A value that cannot be folded inside (a media type, a message id) starts on a line of its
// own when it would carry the header line past kMaxHeaderLine.
QByteArray foldAfterColon(const QByteArray& name, const QByteArray& value)
{
    if (name.size() + 2 + value.size() <= kMaxHeaderLine)
        return value;
    return "\r\n " + value;
}

QByteArray rfc2822Date()
{
    const QDateTime now = common::now();
    const int offset = now.offsetFromUtc() / 60;
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                             .arg(qAbs(offset) / 60, 2, 10, QLatin1Char('0'))
                             .arg(qAbs(offset) % 60, 2, 10, QLatin1Char('0'));
    return (QLocale::c().toString(now, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss ")) + zone).toLatin1();
}

QByteArray messageId(const QString& from)
{
    const qsizetype at = from.lastIndexOf(QLatin1Char('@'));
    QString domain = at >= 0 ? from.mid(at + 1) : QString();
    if (!usableAddress(domain))
        domain = QStringLiteral("dalora.local");
    const quint64 a = QRandomGenerator::system()->generate64();
    const quint64 b = QRandomGenerator::system()->generate64();
    return "<" + QByteArray::number(a, 16) + "." + QByteArray::number(b, 16) + "@" + domain.toUtf8() + ">";
}

// Keeps the server's last refusal for the error description. Only what the server
// sent is looked at; what we send (the login among it) is never kept.
int keepServerReply(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
    if (type == CURLINFO_HEADER_IN && size > 0)
        qCDebug(lcSmtp).noquote() << "server:" << QByteArray(data, qsizetype(size)).trimmed();
    // A refusal is followed by the goodbye of QUIT, so only refusals are kept.
    if (type == CURLINFO_HEADER_IN && size > 0 && (data[0] == '4' || data[0] == '5'))
        *static_cast<QByteArray*>(user) = QByteArray(data, qsizetype(size)).trimmed();
    return 0;
}

} // namespace

MailClient::MailClient()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

MailClient::~MailClient()
{
    if (m_curl)
        curl_easy_cleanup(static_cast<CURL*>(m_curl));
}

void MailClient::addRecipient(const QString& address, const QString& displayName)
{
    m_recipients.append({address, displayName});
}

void MailClient::addAttachment(const QString& path) { m_attachments << path; }

QList<MailClient::Part> MailClient::parts(QString* body) const
{
    QString html = m_body;
    QList<Part> out;
    for (const QString& path : m_attachments) {
        Part part {path, FileNameOfPath(path), false};
        const QString plainRef = QStringLiteral("src=\"%1\"").arg(part.name);
        const QString cidRef = QStringLiteral("src=\"cid:%1\"").arg(part.name);
        if (!part.name.isEmpty() && (html.contains(plainRef) || html.contains(cidRef))) {
            part.inlinePicture = true;
            html.replace(plainRef, cidRef);
        }
        out << part;
    }
    if (body)
        *body = html;
    return out;
}

bool MailClient::check(QString* description) const
{
    const auto fail = [&](const QString& text) {
        if (description)
            *description = text;
        return false;
    };
    if (m_server.trimmed().isEmpty())
        return fail(texts::kErrNoServer);
    if (m_port <= 0 || m_port > 65535)
        return fail(texts::kErrBadPort + m_portText);
    if (!usableAddress(m_from))
        return fail(texts::kErrBadAddress + m_from);
    return true;
}

bool MailClient::recipients(QList<Recipient>* out, QString* description) const
{
    for (const Recipient& r : m_recipients) {
        const QString address = r.address.trimmed();
        if (address.isEmpty())
            continue; // the empty piece of ";;;" names nobody
        if (!usableAddress(address)) {
            if (description)
                *description = texts::kErrBadAddress + address;
            return false;
        }
        out->append({address, r.displayName});
    }
    if (out->isEmpty()) {
        if (description)
            *description = texts::kErrNoRecipient;
        return false;
    }
    return true;
}

bool MailClient::send(QString* description)
{
    QList<Recipient> to;
    if (!check(description) || !recipients(&to, description))
        return false;
    Outcome outcome = transfer(to);
    if (!outcome.sent && description)
        *description = outcome.reason;
    return outcome.sent;
}

QList<MailClient::Outcome> MailClient::sendEach(const std::function<void(int, int)>& progress, QString* fatal)
{
    QList<Outcome> outcomes;
    QList<Recipient> all;
    QString description;
    if (!check(&description)) {
        if (fatal)
            *fatal = description;
        return outcomes;
    }
    for (const Recipient& r : m_recipients) {
        const QString address = r.address.trimmed();
        if (address.isEmpty())
            continue;
        if (!usableAddress(address)) {
            outcomes.append({r.address, false, true, texts::kErrBadAddress + r.address, QString()});
            continue;
        }
        all.append({address, r.displayName});
    }
    const int total = int(all.size() + outcomes.size());
    int done = int(outcomes.size());
    if (progress)
        progress(done, total);
    for (const Recipient& r : all) {
        if (m_stopRequested.load())
            break;
        Outcome outcome = transfer({r});
        outcome.address = r.address;
        outcomes.append(outcome);
        if (progress)
            progress(++done, total);
        if (!outcome.sent && !outcome.refused) {
            // The server or the connection failed, not this address: the rest would fail alike.
            if (fatal)
                *fatal = outcome.reason;
            break;
        }
    }
    return outcomes;
}

ServerAccess MailClient::access() const
{
    ServerAccess a;
    a.scheme = QStringLiteral("smtp");
    a.secureScheme = QStringLiteral("smtps");
    a.implicitTlsPort = 465;
    a.host = m_server;
    a.port = m_port;
    a.user = m_user;
    a.password = m_password;
    a.caFile = m_caFile;
    a.timeoutSeconds = m_timeoutSeconds;
    // Port 25 is also the relay port of servers without TLS, which serve a message without
    // a login.
    a.plainAllowed = m_port == 25 && m_user.isEmpty();
    return a;
}

bool MailClient::checkLogin(QString* description)
{
    const auto fail = [&](const QString& text) {
        if (description)
            *description = text;
        return false;
    };
    if (m_server.trimmed().isEmpty())
        return fail(texts::kErrNoServer);
    if (m_port <= 0 || m_port > 65535)
        return fail(texts::kErrBadPort + m_portText);
    CurlPtr<CURL> c(curl_easy_init());
    if (!c)
        return fail(texts::kErrOther);
    QByteArray lastReply;
    const QString accessError = ConfigureAccess(c.get(), access());
    if (!accessError.isEmpty())
        return fail(accessError);
    curl_easy_setopt(c.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c.get(), CURLOPT_DEBUGFUNCTION, keepServerReply);
    curl_easy_setopt(c.get(), CURLOPT_DEBUGDATA, &lastReply);
    curl_easy_setopt(c.get(), CURLOPT_VERBOSE, 1L);
    // The greeting, STARTTLS and the login, and no command that sends anything.
    curl_easy_setopt(c.get(), CURLOPT_CONNECT_ONLY, 1L);
    const CURLcode code = curl_easy_perform(c.get());
    if (code == CURLE_OK)
        return true;
    long reply = 0;
    curl_easy_getinfo(c.get(), CURLINFO_RESPONSE_CODE, &reply);
    return fail(DescribeFailure(code, reply, lastReply));
}

void MailClient::cancel()
{
    m_cancelRequested.store(true);
    m_stopRequested.store(true);
}

void MailClient::stopAfterCurrent() { m_stopRequested.store(true); }

namespace {

// Stops a transfer from another thread; curl asks at least once a second, also while
// the server says nothing.
int checkCancel(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

// What the handle must find alive until the transfer ends: the error text, the server's
// last refusal, the lists and the MIME tree the options point at. (curl copies the
// strings of the other options.)
struct TransferState {
    char errorBuffer[CURL_ERROR_SIZE] = {};
    QByteArray lastReply;
    CurlPtr<curl_slist> recipients;
    CurlPtr<curl_slist> headers;
    CurlPtr<curl_mime> mime;
    std::vector<CurlPtr<curl_slist>> partHeaders;
};

// The error text, the watch on the server's replies, the cancel check and the time limit.
void watchTransfer(CURL* c, TransferState& state, std::atomic<bool>* cancelRequested, int timeoutSeconds)
{
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, state.errorBuffer);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, keepServerReply);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &state.lastReply);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, checkCancel);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, cancelRequested);
    if (timeoutSeconds > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT, long(timeoutSeconds));
}

// The envelope (MAIL FROM, RCPT TO) and the message's headers, each folded to lines a
// strict server accepts.
void address(CURL* c, TransferState& state, const Mailbox& from, const QList<Mailbox>& to, const QString& subject,
             const QString& listUnsubscribe)
{
    const QByteArray envelopeFrom = angle(from.address);
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, envelopeFrom.constData());
    curl_slist* rcpt = nullptr;
    for (const Mailbox& r : to)
        rcpt = curl_slist_append(rcpt, angle(r.address).constData());
    state.recipients.reset(rcpt);
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, state.recipients.get());

    const QList<QByteArray> headerLines = {
        "Date: " + rfc2822Date(),
        AddressField("From", {from}),
        AddressField("To", to),
        HeaderField("Subject", subject),
        "Message-ID: " + messageId(from.address),
        "MIME-Version: 1.0",
    };
    QList<QByteArray> allHeaders = headerLines;
    // Bulk mail names where a refusal goes, so that mail programs offer it in one click.
    if (!listUnsubscribe.isEmpty() && usableAddress(listUnsubscribe))
        allHeaders << "List-Unsubscribe: "
                          + foldAfterColon("List-Unsubscribe", "<mailto:" + listUnsubscribe.toUtf8() + "?subject=RET>");
    // curl puts its long boundary behind the type; the fold keeps that line short.
    allHeaders << "Content-Type: multipart/mixed\r\n ";
    curl_slist* headers = nullptr;
    for (const QByteArray& h : allHeaders)
        headers = curl_slist_append(headers, h.constData());
    state.headers.reset(headers);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, state.headers.get());
}

// One file of the message, an attachment or a picture the HTML names by cid.
bool addFilePart(curl_mime* into, TransferState& state, const MailClient::Part& p, const QMimeDatabase& types)
{
    curl_mimepart* part = curl_mime_addpart(into);
    const QByteArray path = QFile::encodeName(p.path);
    if (curl_mime_filedata(part, path.constData()) != CURLE_OK)
        return false;
    curl_mime_type(part, foldAfterColon("Content-Type", types.mimeTypeForFile(p.path).name().toLatin1()).constData());
    curl_mime_encoder(part, "base64");
    curl_slist* list = nullptr;
    list = curl_slist_append(
        list, ("Content-Disposition: " + disposition(p.inlinePicture ? "inline" : "attachment", p.name)).constData());
    if (p.inlinePicture)
        list = curl_slist_append(
            list, ("Content-ID: " + foldAfterColon("Content-ID", "<" + headerSafe(p.name) + ">")).constData());
    state.partHeaders.emplace_back(list);
    curl_mime_headers(part, list, 0);
    return true;
}

// The body: a plain-text alternative beside the HTML, so that a text-only reader can read it
// and filters do not take it for HTML-only mail, with the pictures the HTML names beside
// both in a multipart/related; then the attachments. False with the path of a file that
// cannot be attached.
bool composeBody(CURL* c, TransferState& state, const QString& html, const QList<MailClient::Part>& all,
                 QString* unreadable)
{
    const QByteArray htmlBytes = EncodeHtmlWindows1254(DeclareWindows1254(html));
    const bool anyInline = std::any_of(all.begin(), all.end(), [](const auto& p) { return p.inlinePicture; });
    state.mime.reset(curl_mime_init(c));
    QMimeDatabase types;
    curl_mime* htmlHolder = state.mime.get();
    if (anyInline) {
        curl_mimepart* related = curl_mime_addpart(state.mime.get());
        curl_mime* sub = curl_mime_init(c);
        curl_mime_subparts(related, sub); // the part owns sub from here on
        curl_mime_type(related, "multipart/related; type=\"multipart/alternative\"\r\n ");
        htmlHolder = sub;
    }
    curl_mimepart* alternativePart = curl_mime_addpart(htmlHolder);
    curl_mime* alternative = curl_mime_init(c);
    curl_mime_subparts(alternativePart, alternative);
    curl_mime_type(alternativePart, "multipart/alternative\r\n ");
    // UTF-8, so that every character of the HTML, also one windows-1254 lacks, reads as itself.
    const QByteArray plainBytes = PlainTextOfHtml(html).toUtf8();
    curl_mimepart* plainPart = curl_mime_addpart(alternative);
    curl_mime_data(plainPart, plainBytes.constData(), size_t(plainBytes.size()));
    curl_mime_type(plainPart, "text/plain; charset=utf-8");
    curl_mime_encoder(plainPart, "quoted-printable");
    curl_mimepart* htmlPart = curl_mime_addpart(alternative);
    curl_mime_data(htmlPart, htmlBytes.constData(), size_t(htmlBytes.size()));
    curl_mime_type(htmlPart, "text/html; charset=windows-1254");
    curl_mime_encoder(htmlPart, "quoted-printable");
    for (const bool pictures : {true, false}) {
        for (const MailClient::Part& p : all) {
            if (p.inlinePicture == pictures
                && !addFilePart(pictures ? htmlHolder : state.mime.get(), state, p, types)) {
                *unreadable = p.path;
                return false;
            }
        }
    }
    curl_easy_setopt(c, CURLOPT_MIMEPOST, state.mime.get());
    return true;
}

} // namespace

MailClient::Outcome MailClient::transfer(const QList<Recipient>& to)
{
    Outcome outcome;
    const auto fail = [&](const QString& text, bool refused) {
        outcome.sent = false;
        outcome.refused = refused;
        outcome.reason = text;
        return outcome;
    };
    if (m_cancelRequested.load())
        return fail(texts::kErrCancelled, false);

    // The handle lives as long as the client, so that the next message of a run goes
    // over the same connection; reset drops the options but keeps the connection.
    if (!m_curl)
        m_curl = curl_easy_init();
    if (!m_curl)
        return fail(texts::kErrOther, false);
    CURL* c = static_cast<CURL*>(m_curl);
    curl_easy_reset(c);
    TransferState state;
    // On every way out, nothing of this message may stay reachable from the handle: the
    // connection lives on, and closing it later (QUIT) must not write to these buffers.
    // Declared after the state, so it runs before the state goes.
    struct Detach {
        CURL* c;
        ~Detach()
        {
            curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
            curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, nullptr);
            curl_easy_setopt(c, CURLOPT_DEBUGDATA, nullptr);
            curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
            curl_easy_setopt(c, CURLOPT_MIMEPOST, nullptr);
            curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
            curl_easy_setopt(c, CURLOPT_MAIL_RCPT, nullptr);
        }
    } detach {c};
    watchTransfer(c, state, &m_cancelRequested, m_timeoutSeconds);
    QString failure = ConfigureAccess(c, access());
    if (!failure.isEmpty())
        return fail(failure, false);
    QList<Mailbox> toList;
    for (const Recipient& r : to)
        toList.append({r.displayName, r.address});
    address(c, state, {m_fromName, m_from}, toList, m_subject, m_listUnsubscribe);
    QString html;
    const QList<Part> all = parts(&html);
    if (!composeBody(c, state, html, all, &failure))
        return fail(texts::kErrAttachment + failure, false);

    const CURLcode code = curl_easy_perform(c);
    long reply = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply);
    if (code == CURLE_OK) {
        qCDebug(lcSmtp) << "message accepted for" << to.size() << "recipient(s)";
        outcome.sent = true;
        return outcome;
    }
    qCInfo(lcSmtp).noquote() << "sending failed:" << curl_easy_strerror(code) << "reply" << reply << state.errorBuffer;
    if (code == CURLE_ABORTED_BY_CALLBACK)
        return fail(texts::kErrCancelled, false);
    // A command the server refused after the login is about this message or address;
    // the connection and the login were fine.
    const bool refused = (code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR) && reply >= 400;
    outcome.serverReply = QString::fromUtf8(state.lastReply.left(300));
    return fail(DescribeFailure(code, reply, state.lastReply), refused);
}

} // namespace mail
