#include "mail/imapmailbox.h"

#include "mail/curlsetup.h"
#include "mail/texts.h"

#include <QRegularExpression>
#include <QUrl>

#include <memory>
#include <mutex>

namespace mail {
namespace {

struct CurlCleanup {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using Curl = std::unique_ptr<CURL, CurlCleanup>;

size_t collect(char* data, size_t size, size_t count, void* user)
{
    static_cast<QByteArray*>(user)->append(data, qsizetype(size * count));
    return size * count;
}

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// curl asks at least once a second, also while the server says nothing.
int stopAsked(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

// What the server last refused ("A005 NO ..."), and which of our commands it answered, for
// the description. Of what we send only the command's name is looked at: the login's data
// is never kept.
struct Dialogue {
    QByteArray refusal;
    QByteArray lastCommand;
    QByteArray refusedCommand;
};

int watchDialogue(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
    auto* d = static_cast<Dialogue*>(user);
    const QByteArray line = QByteArray(data, qsizetype(std::min<size_t>(size, 400))).trimmed();
    if (type == CURLINFO_HEADER_OUT) {
        const QList<QByteArray> words = line.split(' ');
        d->lastCommand = words.size() > 1 ? words.at(1).toUpper() : QByteArray();
    } else if (type == CURLINFO_HEADER_IN) {
        static const QRegularExpression kRefusal(QStringLiteral("^[A-Z]\\d+ (NO|BAD) "));
        if (kRefusal.match(QString::fromUtf8(line)).hasMatch()) {
            d->refusal = line;
            d->refusedCommand = d->lastCommand;
        }
    }
    return 0;
}

Curl prepared(const ImapAccount& account, const QString& path, QString* error)
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    Curl c(curl_easy_init());
    if (!c) {
        *error = texts::kErrOther;
        return nullptr;
    }
    ServerAccess access;
    access.scheme = QStringLiteral("imap");
    access.secureScheme = QStringLiteral("imaps");
    access.implicitTlsPort = 993;
    access.host = account.server;
    access.port = account.port;
    access.path = path;
    access.user = account.user;
    access.password = account.password;
    access.caFile = account.caFile;
    access.timeoutSeconds = account.timeoutSeconds;
    *error = ConfigureAccess(c.get(), access);
    if (!error->isEmpty())
        return nullptr;
    curl_easy_setopt(c.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, discard);
    if (account.stop) {
        curl_easy_setopt(c.get(), CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c.get(), CURLOPT_XFERINFOFUNCTION, stopAsked);
        curl_easy_setopt(c.get(), CURLOPT_XFERINFODATA, account.stop.get());
    }
    return c;
}

QString failure(CURLcode code, const Dialogue& d)
{
    QString text = DescribeFailure(code, 0, QByteArray());
    if (d.refusedCommand == "SELECT" || d.refusedCommand == "EXAMINE")
        text = texts::kErrImapFolder;
    if (!d.refusal.isEmpty())
        text += QLatin1Char(' ') + texts::kErrServerReply + QString::fromUtf8(d.refusal);
    return text;
}

bool checkAccount(const ImapAccount& account, QString* description)
{
    if (account.server.trimmed().isEmpty()) {
        *description = texts::kErrNoImapServer;
        return false;
    }
    if (account.port <= 0 || account.port > 65535) {
        *description = texts::kErrBadPort + QString::number(account.port);
        return false;
    }
    return true;
}

} // namespace

ImapMailbox::ImapMailbox(ImapAccount account) : m_account(std::move(account)) { }

bool ImapMailbox::checkLogin(QString* description) const
{
    if (!checkAccount(m_account, description))
        return false;
    QString error;
    Curl c = prepared(m_account, QString(), &error);
    if (!c) {
        *description = error;
        return false;
    }
    Dialogue dialogue;
    curl_easy_setopt(c.get(), CURLOPT_DEBUGFUNCTION, watchDialogue);
    curl_easy_setopt(c.get(), CURLOPT_DEBUGDATA, &dialogue);
    curl_easy_setopt(c.get(), CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c.get(), CURLOPT_CONNECT_ONLY, 1L);
    const CURLcode code = curl_easy_perform(c.get());
    if (code == CURLE_OK)
        return true;
    *description = failure(code, dialogue);
    return false;
}

std::optional<ImapMailbox::Batch> ImapMailbox::fetchFrom(qint64 firstUid, QString* description,
                                                         const std::function<void(const ImapMessage&)>& each) const
{
    // A mailbox of years is read a hundred messages at a time, each message up to its first
    // 64 KiB, where replies and reports say what they are (attachments may be cut).
    constexpr qint64 kChunk = 100;
    constexpr int kMostBytes = 64 * 1024;
    if (!checkAccount(m_account, description))
        return std::nullopt;
    QString error;
    Curl c = prepared(m_account, QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(m_account.folder)),
                      &error);
    if (!c) {
        *description = error;
        return std::nullopt;
    }
    QByteArray answer;
    curl_easy_setopt(c.get(), CURLOPT_HEADERFUNCTION, collect);
    curl_easy_setopt(c.get(), CURLOPT_HEADERDATA, &answer);
    Dialogue dialogue;
    curl_easy_setopt(c.get(), CURLOPT_DEBUGFUNCTION, watchDialogue);
    curl_easy_setopt(c.get(), CURLOPT_DEBUGDATA, &dialogue);
    curl_easy_setopt(c.get(), CURLOPT_VERBOSE, 1L);
    // curl cuts an answer line longer than its buffer; a message's line stays within this one.
    curl_easy_setopt(c.get(), CURLOPT_BUFFERSIZE, long(kMostBytes * 2));

    static const QRegularExpression kValidity(QStringLiteral("\\[UIDVALIDITY (\\d+)\\]"));
    static const QRegularExpression kNext(QStringLiteral("\\[UIDNEXT (\\d+)\\]"));
    // "* n FETCH (UID u BODY[]<0> {size}\r\n" + size bytes + ")\r\n"; the order of UID and
    // BODY[] is the server's choice.
    static const QRegularExpression kFetch(QStringLiteral("\\* \\d+ FETCH \\(([^\\r\\n{]*)\\{(\\d+)\\}\\r\\n"));
    static const QRegularExpression kUid(QStringLiteral("UID (\\d+)"));
    const auto perform = [&](const QByteArray& command) {
        answer.clear();
        curl_easy_setopt(c.get(), CURLOPT_CUSTOMREQUEST, command.constData());
        const CURLcode code = curl_easy_perform(c.get());
        if (code != CURLE_OK)
            *description = failure(code, dialogue);
        return code == CURLE_OK;
    };
    // The folder's state comes with its selection, which curl makes before the first command.
    if (!perform("NOOP"))
        return std::nullopt;
    Batch batch;
    const QString selection = QString::fromLatin1(answer);
    const QRegularExpressionMatch v = kValidity.match(selection);
    if (v.hasMatch())
        batch.uidValidity = v.captured(1).toLongLong();
    const QRegularExpressionMatch n = kNext.match(selection);
    // Without the folder's next UID, one answer takes everything from firstUid on.
    const qint64 uidNext = n.hasMatch() ? n.captured(1).toLongLong() : 0;

    for (qint64 from = std::max<qint64>(1, firstUid); uidNext == 0 || from < uidNext; from += kChunk) {
        // BODY.PEEK leaves the messages unread for the people who read this mailbox. A custom
        // command's answer, the message texts among it, reaches the header callback exactly
        // as the server sent it; the literals are cut out below by their announced sizes.
        const QByteArray range
            = QByteArray::number(from) + ':' + (uidNext > 0 ? QByteArray::number(from + kChunk - 1) : QByteArray("*"));
        if (!perform("UID FETCH " + range + " (UID BODY.PEEK[]<0." + QByteArray::number(kMostBytes) + ">)"))
            return std::nullopt;
        const QString latin = QString::fromLatin1(answer);
        qsizetype at = 0;
        while (true) {
            const QRegularExpressionMatch m = kFetch.match(latin, at);
            if (!m.hasMatch())
                break;
            const qsizetype size = m.captured(2).toLongLong();
            const qsizetype start = m.capturedEnd();
            ImapMessage message;
            static const QRegularExpression kNextFetch(QStringLiteral("\\r\\n\\* \\d+ FETCH \\("));
            // A whole literal is followed by the rest of its answer: ")" or the next item.
            const bool whole
                = start + size < answer.size() && (answer.at(start + size) == ')' || answer.at(start + size) == ' ');
            if (!whole) {
                const QRegularExpressionMatch following = kNextFetch.match(latin, start);
                // A message whose text did not come whole: it is passed over (its UID still
                // counts as read), and the next one is read as usual.
                at = following.hasMatch() ? following.capturedStart() + 2 : answer.size();
            } else {
                message.raw = answer.mid(start, size);
                at = start + size;
            }
            // The UID may also come after the literal.
            const qsizetype lineEnd = answer.indexOf('\n', at);
            const QString around
                = m.captured(1) + (whole ? latin.mid(at, (lineEnd < 0 ? answer.size() : lineEnd) - at) : QString());
            const QRegularExpressionMatch u = kUid.match(around);
            message.uid = u.hasMatch() ? u.captured(1).toLongLong() : 0;
            // "n:*" also answers with the newest message when none is newer than n.
            if (message.uid < from)
                continue;
            if (each)
                each(message);
            else
                batch.messages.append(message);
        }
        if (uidNext == 0)
            break;
    }
    return batch;
}

} // namespace mail
