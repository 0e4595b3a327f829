/*
 * Parses a raw message into headers and an untouched body, then reads a verdict from them.
 * ClassifyIncoming looks for a delivery report first, then for the mark of an automatic answer,
 * and only then for a refusal word in the subject or the first line of the text. Multipart bodies
 * are split when parts() is called, and parts and the recipient blocks of a report go through the
 * same parser as the whole message. Transfer encoding and charset are undone last, so the
 * splitting works on raw bytes.
 */
#include "mail/incoming.h"

#include "mail/compose.h"
#include "mail/consent.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace mail {
namespace {

// Headers end at the first empty line; a line that starts with a blank continues the one before.
MimeEntity parseEntity(const QByteArray& raw)
{
    MimeEntity e;
    qsizetype at = 0;
    QByteArray name;
    QByteArray value;
    // Stores the header gathered so far. An empty name means none is pending, so a call before the
    // first header adds nothing. The lower-casing here is what lets header() compare names
    // exactly.
    const auto flush = [&] {
        if (!name.isEmpty())
            e.headers.append({name.trimmed().toLower(), value.trimmed()});
        name.clear();
        value.clear();
    };
    while (at < raw.size()) {
        qsizetype end = raw.indexOf('\n', at);
        if (end < 0)
            end = raw.size();
        QByteArray line = raw.mid(at, end - at);
        if (line.endsWith('\r'))
            line.chop(1);
        at = end + 1;
        if (line.isEmpty()) {
            flush();
            // at lies one past the end when the last line is a lone '\r' without '\n'; the clamp
            // then gives an empty body.
            e.body = raw.mid(std::min(at, raw.size()));
            return e;
        }
        // However deep the indent, the pieces are joined by one blank: "a", then a tab and "b",
        // becomes "a b". A line of blanks alone also lands here and does not end the headers.
        if ((line[0] == ' ' || line[0] == '\t') && !name.isEmpty()) {
            value += ' ' + line.trimmed();
            continue;
        }
        flush();
        const qsizetype colon = line.indexOf(':');
        // A line without a colon, or with nothing before it, leaves name empty and is dropped at
        // the next flush.
        if (colon > 0) {
            name = line.left(colon);
            value = line.mid(colon + 1);
        }
    }
    // Without an empty line the text is all headers: the last one still counts and the body stays
    // empty.
    flush();
    return e;
}

// With header set it reads the Q encoding of encoded words, where '_' stands for a blank; in a
// body '_' is itself.
QByteArray decodeQuotedPrintable(const QByteArray& in, bool header)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (header && c == '_') {
            out += ' ';
            continue;
        }
        if (c != '=') {
            out += c;
            continue;
        }
        const QByteArray next = in.mid(i + 1, 2);
        bool ok = false;
        // "=3D" gives 61, the '=' sign, and both digits are skipped. With fewer than two
        // characters left nothing is read as hex, so "=4" at the end stays "=4".
        const int v = next.size() == 2 ? next.toInt(&ok, 16) : 0;
        if (ok) {
            out += char(v);
            i += 2;
        } else if (next.startsWith("\r\n")) {
            i += 2; // a soft line break
        } else if (next.startsWith('\n') || next.isEmpty()) {
            i += 1;
        } else {
            out += c;
        }
    }
    return out;
}

QString decodeCharset(const QByteArray& bytes, const QByteArray& charset)
{
    const QByteArray name = charset.isEmpty() ? QByteArray("utf-8") : charset;
    // Which charsets Qt knows depends on its build. For one it lacks, UTF-8 still reads the ASCII
    // letters of an ASCII-based charset, and the refusal words need no others.
    QStringDecoder decoder(name.constData());
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8);
    return decoder.decode(bytes);
}

// The first word of a text, its case and the dot of the Turkish I left aside.
QString firstWord(const QString& text)
{
    static const QRegularExpression kWord(QStringLiteral("[\\p{L}\\p{N}]+"));
    const QRegularExpressionMatch m = kWord.match(text);
    QString word = m.hasMatch() ? m.captured(0) : QString();
    // Must come before toLower(), which turns U+0130 into an i plus a combining dot; "unsubscribe"
    // in Turkish capitals would then not match.
    word.replace(QChar(0x0130), QLatin1Char('i')).replace(QChar(0x0131), QLatin1Char('i'));
    return word.toLower();
}

// The whole first word must match: "RET, thanks" refuses, "Return" and "Please RET" do not.
bool refusalWord(const QString& text)
{
    const QString word = firstWord(text);
    return word == QLatin1String("ret") || word == QLatin1String("unsubscribe");
}

// A reply's subject without the marks mail programs put in front ("Re:", "Ynt:", "Fwd:", "[..]").
QString bareSubject(QString subject)
{
    static const QRegularExpression kPrefix(
        QStringLiteral(
            "^\\s*(?:(?:re|ynt|yanıt|cvp|fw|fwd|ilt|aw|sv|tr|wg)\\s*(?:\\[\\d+\\])?\\s*:|\\[[^\\]]*\\])\\s*"),
        QRegularExpression::CaseInsensitiveOption);
    for (;;) {
        // One mark goes per turn: "[List] Re: Ynt: RET" takes three to become "RET". A match holds
        // at least a ':' or a pair of brackets, so the subject shrinks and the loop ends.
        const QRegularExpressionMatch m = kPrefix.match(subject);
        if (!m.hasMatch() || m.capturedLength() == 0)
            return subject.trimmed();
        subject = subject.mid(m.capturedLength());
    }
}

// The reader's own text: the first text part (plain preferred), attachments and forwarded
// messages left aside.
bool readerText(const MimeEntity& e, QString* out)
{
    const QByteArray type = e.mediaType();
    if (type.startsWith("multipart/")) {
        const QList<MimeEntity> parts = e.parts();
        // A direct text/plain part wins wherever it stands in the list. Only without one does the
        // second loop go in order, into nested multiparts and HTML.
        for (const MimeEntity& p : parts) {
            if (p.mediaType() == "text/plain" && !p.header("content-disposition").toLower().startsWith("attachment")) {
                *out = p.text();
                return true;
            }
        }
        for (const MimeEntity& p : parts) {
            if (!p.header("content-disposition").toLower().startsWith("attachment") && readerText(p, out))
                return true;
        }
        return false;
    }
    if (type == "text/plain") {
        *out = e.text();
        return true;
    }
    if (type == "text/html") {
        *out = PlainTextOfHtml(e.text());
        return true;
    }
    // Other types, message/rfc822 among them, give no text and leave out untouched; this keeps
    // forwarded messages aside.
    return false;
}

// The first line the sender wrote: not empty, not quoted.
QString firstOwnLine(const QString& text)
{
    // The first line that is not blank decides. When it is quoted the result is empty, and the
    // lines below it are not searched.
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (!t.isEmpty())
            return t.startsWith(QLatin1Char('>')) ? QString() : t;
    }
    return QString();
}

QString addressOf(const QByteArray& header)
{
    const QString text = DecodeHeader(header);
    static const QRegularExpression kAngle(QStringLiteral("<([^<>@\\s]+@[^<>\\s]+)>"));
    const QRegularExpressionMatch m = kAngle.match(text);
    if (m.hasMatch())
        return m.captured(1).toLower();
    const QStringList plain = AddressesOf(text);
    return plain.isEmpty() ? QString() : plain.first();
}

// The recipients a delivery-status body reports as failed for good.
QList<IncomingVerdict::Failed> failedRecipients(const QByteArray& status)
{
    QList<IncomingVerdict::Failed> failed;
    // Groups of fields separated by empty lines: the message's own, then one per recipient.
    QByteArray text = status;
    text.replace("\r\n", "\n");
    const QList<QByteArray> lines = text.split('\n');
    QByteArray block;
    // Reads one block as headers and adds its recipient if the action is "failed". Other actions,
    // such as "delayed", and blocks without one add nothing.
    const auto take = [&] {
        const MimeEntity fields = parseEntity(block + "\n\n");
        // Cleared before the early returns below, so that the next block starts empty on every way
        // out.
        block.clear();
        const QByteArray action = fields.header("action").trimmed().toLower();
        QByteArray recipient = fields.header("final-recipient");
        if (recipient.isEmpty())
            recipient = fields.header("original-recipient");
        if (action != "failed" || recipient.isEmpty())
            return;
        const qsizetype semi = recipient.indexOf(';');
        const QString address = QString::fromUtf8(semi >= 0 ? recipient.mid(semi + 1) : recipient).trimmed();
        const QStringList addresses = AddressesOf(address);
        if (addresses.isEmpty())
            return;
        // Text after the code is cut off: "5.1.1 (no such user)" becomes "5.1.1".
        QByteArray code = fields.header("status").trimmed();
        const qsizetype blank = code.indexOf(' ');
        if (blank > 0)
            code = code.left(blank);
        failed.append({addresses.first(), QString::fromLatin1(code)});
    };
    for (const QByteArray& raw : lines) {
        if (raw.trimmed().isEmpty()) {
            if (!block.trimmed().isEmpty())
                take();
            block.clear();
        } else {
            block += raw + '\n';
        }
    }
    // The last block may have no empty line after it to close it.
    if (!block.trimmed().isEmpty())
        take();
    return failed;
}

// The pointer leads into the caller's list, which must outlive it. The order of the parts decides,
// not that of types.
const MimeEntity* findPart(const QList<MimeEntity>& parts, const QList<QByteArray>& types)
{
    for (const MimeEntity& p : parts) {
        if (types.contains(p.mediaType()))
            return &p;
    }
    return nullptr;
}

} // namespace

// name must be given in lower case. Of a repeated header the first counts, and a missing one looks
// the same as an empty one.
QByteArray MimeEntity::header(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first == name)
            return h.second;
    }
    return QByteArray();
}

// An entity without a Content-Type counts as plain text, the MIME default. Parameters are cut off,
// so callers can compare the result directly.
QByteArray MimeEntity::mediaType() const
{
    const QByteArray value = header("content-type");
    if (value.isEmpty())
        return "text/plain";
    const qsizetype semi = value.indexOf(';');
    return (semi >= 0 ? value.left(semi) : value).trimmed().toLower();
}

QByteArray MimeEntity::parameter(const QByteArray& name) const
{
    const QByteArray value = header("content-type");
    static const QRegularExpression kParam(
        QStringLiteral(";\\s*([A-Za-z0-9_.*-]+)\\s*=\\s*(?:\"((?:[^\"\\\\]|\\\\.)*)\"|([^;\\s]+))"));
    // A value is either quoted (group 2) or bare (group 3); the other group is empty, so joining
    // them gives the one present. Its case is kept, because boundaries are case-sensitive.
    for (auto it = kParam.globalMatch(QString::fromLatin1(value)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(1).toLatin1().toLower() == name)
            return (m.captured(2) + m.captured(3)).toLatin1();
    }
    return QByteArray();
}

QByteArray MimeEntity::decodedBody() const
{
    const QByteArray encoding = header("content-transfer-encoding").trimmed().toLower();
    if (encoding == "base64")
        return QByteArray::fromBase64(body, QByteArray::Base64Encoding);
    if (encoding == "quoted-printable")
        return decodeQuotedPrintable(body, false);
    // Other encodings, such as 7bit and 8bit, leave the bytes as they are.
    return body;
}

QString MimeEntity::text() const { return decodeCharset(decodedBody(), parameter("charset")); }

QList<MimeEntity> MimeEntity::parts() const
{
    QList<MimeEntity> out;
    const QByteArray boundary = parameter("boundary");
    if (boundary.isEmpty())
        return out;
    const QByteArray delimiter = "--" + boundary;
    QByteArray text = body;
    if (!text.startsWith(delimiter))
        text.prepend('\n');
    const QByteArray separator = "\n" + delimiter;
    qsizetype at = text.indexOf(separator);
    while (at >= 0) {
        qsizetype start = at + separator.size();
        if (text.mid(start, 2) == "--")
            break; // the closing delimiter
        const qsizetype lineEnd = text.indexOf('\n', start);
        if (lineEnd < 0)
            break;
        start = lineEnd + 1;
        // Without a further delimiter the part runs to the end of the text, and at becomes -1,
        // which ends the loop.
        const qsizetype next = text.indexOf(separator, start);
        QByteArray part = text.mid(start, (next < 0 ? text.size() : next) - start);
        // The line break before a delimiter belongs to the delimiter: the separator took its '\n',
        // this takes its '\r'.
        if (part.endsWith('\r'))
            part.chop(1);
        out.append(parseEntity(part));
        at = next;
    }
    return out;
}

MimeEntity ParseMime(const QByteArray& raw) { return parseEntity(raw); }

QString DecodeHeader(const QByteArray& value)
{
    // Charset, encoding letter and data: "=?UTF-8?B?UkVU?=" decodes to "RET".
    static const QRegularExpression kWord(QStringLiteral("=\\?([^?]+)\\?([bBqQ])\\?([^?]*)\\?="));
    const QString text = QString::fromUtf8(value);
    QString out;
    qsizetype at = 0;
    // Stays true from the first encoded word on, so blanks ahead of that word are kept.
    bool lastWasWord = false;
    for (auto it = kWord.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString between = text.mid(at, m.capturedStart() - at);
        // Blanks between two encoded words are not part of the text.
        if (!(lastWasWord && between.trimmed().isEmpty()))
            out += between;
        QByteArray charset = m.captured(1).toLatin1();
        const qsizetype star = charset.indexOf('*'); // RFC 2231 language
        if (star >= 0)
            charset = charset.left(star);
        const QByteArray data = m.captured(3).toLatin1();
        const QByteArray bytes = m.captured(2).compare(QLatin1String("b"), Qt::CaseInsensitive) == 0
                                     ? QByteArray::fromBase64(data)
                                     : decodeQuotedPrintable(data, true);
        out += decodeCharset(bytes, charset);
        at = m.capturedEnd();
        lastWasWord = true;
    }
    out += text.mid(at);
    return out;
}

IncomingVerdict ClassifyIncoming(const QByteArray& raw)
{
    IncomingVerdict verdict;
    const MimeEntity message = parseEntity(raw);
    verdict.sender = addressOf(message.header("from"));

    // A delivery failure report: its recipients that failed for good, nothing else. Its
    // quoted message (our own, with the footer naming "RET") is never read as a refusal.
    if (message.mediaType() == "multipart/report") {
        const QList<MimeEntity> parts = message.parts();
        // A multipart/report without a status part, such as a read receipt, goes on as an ordinary
        // message. This check stands before the Auto-Submitted one because failure reports often
        // carry that header too.
        if (const MimeEntity* status = findPart(parts, {"message/delivery-status", "message/global-delivery-status"})) {
            verdict.kind = IncomingKind::DeliveryFailure;
            // The list may be empty, for instance when the report only tells of a delay; the kind
            // is still DeliveryFailure.
            verdict.failed = failedRecipients(status->decodedBody());
            return verdict;
        }
    }
    // Machines answer for people now and then (absence notices, ticket systems): such an
    // answer refuses nothing.
    const QByteArray autoSubmitted = message.header("auto-submitted").trimmed().toLower();
    if (!autoSubmitted.isEmpty() && autoSubmitted != "no")
        return verdict;
    if (verdict.sender.isEmpty())
        return verdict;

    // Decoded before the marks are cut, since a "Re:" may itself sit inside an encoded word.
    const QString subject = bareSubject(DecodeHeader(message.header("subject")));
    QString body;
    // The result can be ignored: without readable text body stays empty, and an empty text has no
    // refusal word.
    readerText(message, &body);
    // Either place is enough. The List-Unsubscribe link that mailclient.cpp writes puts RET in the
    // subject, so such a message needs no text.
    if (refusalWord(subject) || refusalWord(firstOwnLine(body)))
        verdict.kind = IncomingKind::Refusal;
    return verdict;
}

} // namespace mail
