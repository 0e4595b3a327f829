/*
 * Merges cards as raw content lines: CardOfRecord takes the freshly written vCard of a record,
 * cuts the server's card with rawLines and carries over the lines whose names ownProperties does
 * not list. Reading a record goes another way, through lists::ReadVCards; rawLines serves the UID
 * and the merge. The functions share no state. What ties them is the UID prefix, which RecordUid
 * writes and KoduOfUid reads back.
 */
#include "sync/cards.h"

#include "lists/vcard.h"

#include <QCryptographicHash>
#include <QSet>

namespace esitle {
namespace {

// The prefix goes out in UIDs, so after a change of it KoduOfUid would give 0 for those made
// before.
QString uidPrefix(lists::DirectoryKind kind)
{
    return kind == lists::DirectoryKind::Companies ? QStringLiteral("dalora-firma-") : QStringLiteral("dalora-kisi-");
}

// The properties the vCard export writes for a directory: on the server's card they give
// way to the record's; everything else there stays.
const QSet<QByteArray>& ownProperties(lists::DirectoryKind kind)
{
    // Has to match what lists::WriteVCards writes: a written property missing here would stand
    // twice on a merged card, and one listed but not written would be lost. Upper case, as
    // rawLines gives names.
    static const QSet<QByteArray> companies {"BEGIN", "END", "VERSION", "UID", "REV", "N",          "FN",
                                             "ORG",   "TEL", "EMAIL",   "URL", "ADR", "CATEGORIES", "X-ILGILI2"};
    static const QSet<QByteArray> persons {"BEGIN", "END",   "VERSION", "UID", "REV",        "N",         "FN",
                                           "TEL",   "EMAIL", "URL",     "ADR", "CATEGORIES", "X-TCKIMLIK"};
    return kind == lists::DirectoryKind::Companies ? companies : persons;
}

// A content line as the card has it: its physical lines (folding kept), its group and name.
struct RawLine {
    QByteArray text; // with its line breaks
    QByteArray group;
    QByteArray name;
};

std::vector<RawLine> rawLines(const QByteArray& card)
{
    std::vector<RawLine> out;
    qsizetype at = 0;
    while (at < card.size()) {
        qsizetype end = card.indexOf('\n', at);
        end = end < 0 ? card.size() : end + 1;
        QByteArray physical = card.mid(at, end - at);
        at = end;
        // From here on the line ends in CRLF, which unfoldedValue and the merged card rely on.
        if (!physical.endsWith('\n'))
            physical += "\r\n";
        else if (!physical.endsWith("\r\n"))
            physical.insert(physical.size() - 1, '\r');
        // Tested before the blank check, so a fold holding only blanks stays with its property.
        if ((physical.startsWith(' ') || physical.startsWith('\t')) && !out.empty()) {
            out.back().text += physical;
            continue;
        }
        if (physical.trimmed().isEmpty())
            continue;
        RawLine line;
        line.text = physical;
        qsizetype stop = 0;
        // In "item1.tel;type=cell:0" the name part stops at the semicolon: ITEM1.TEL, then group
        // ITEM1 and name TEL.
        while (stop < physical.size() && physical.at(stop) != ':' && physical.at(stop) != ';')
            ++stop;
        QByteArray name = physical.left(stop).trimmed().toUpper();
        const qsizetype dot = name.indexOf('.');
        if (dot >= 0) {
            line.group = name.left(dot);
            name = name.mid(dot + 1);
        }
        line.name = name;
        out.push_back(std::move(line));
    }
    return out;
}

QByteArray unfoldedValue(const RawLine& line)
{
    QByteArray text = line.text;
    // Unfolded before the colon is looked for, since a fold may fall anywhere in the line.
    text.replace("\r\n ", "").replace("\r\n\t", "");
    const qsizetype colon = text.indexOf(':');
    return colon < 0 ? QByteArray() : text.mid(colon + 1).trimmed();
}

QByteArray escapedText(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c == u'\\' || c == u',' || c == u';')
            out += u'\\';
        out += c;
    }
    return out.toUtf8();
}

} // namespace

QString RecordUid(lists::DirectoryKind kind, qint64 kodu) { return uidPrefix(kind) + QString::number(kodu); }

// "dalora-firma-42" gives 42 for Companies and 0 for Persons; trailing text, zero and negative
// numbers give 0 too.
qint64 KoduOfUid(lists::DirectoryKind kind, const QString& uid)
{
    const QString prefix = uidPrefix(kind);
    if (!uid.startsWith(prefix))
        return 0;
    bool ok = false;
    const qint64 kodu = uid.mid(prefix.size()).toLongLong(&ok);
    return ok && kodu > 0 ? kodu : 0;
}

QString UidOfCard(const QByteArray& card)
{
    for (const RawLine& line : rawLines(card)) {
        if (line.name == "UID") {
            QString uid = QString::fromUtf8(unfoldedValue(line));
            uid.replace(QStringLiteral("\\,"), QStringLiteral(",")).replace(QStringLiteral("\\;"), QStringLiteral(";"));
            return uid;
        }
    }
    return QString();
}

QByteArray CardOfRecord(const lists::ContactFields& record, lists::DirectoryKind kind, const QString& uid,
                        const QByteArray& serverCard)
{
    QByteArray card = lists::WriteVCards({record}, kind);
    // The server's UID wins over the caller's, so a card made by another client keeps its
    // identity.
    QString keptUid = serverCard.isEmpty() ? QString() : UidOfCard(serverCard);
    if (keptUid.isEmpty())
        keptUid = uid;
    // 13 is the length of the VERSION line with its CRLF, so the UID becomes the next line.
    const qsizetype afterVersion = card.indexOf("VERSION:3.0\r\n") + 13;
    card.insert(afterVersion, "UID:" + escapedText(keptUid) + "\r\n");
    if (serverCard.isEmpty())
        return card;
    const std::vector<RawLine> lines = rawLines(serverCard);
    // A group ties labels to a property ("item1.TEL", "item1.X-ABLABEL"): the labels of a
    // property the record replaces go with it.
    QSet<QByteArray> replacedGroups;
    // A pass of its own, because a label may stand before the property it belongs to.
    for (const RawLine& line : lines) {
        if (!line.group.isEmpty() && ownProperties(kind).contains(line.name))
            replacedGroups.insert(line.group);
    }
    QByteArray kept;
    for (const RawLine& line : lines) {
        if (!ownProperties(kind).contains(line.name) && !replacedGroups.contains(line.group))
            kept += line.text;
    }
    // Each kept line ends in CRLF, so END:VCARD still starts a line.
    card.insert(card.lastIndexOf("END:VCARD"), kept);
    return card;
}

CardRecord RecordOfCard(const QByteArray& card, lists::DirectoryKind kind)
{
    CardRecord out;
    lists::VCardReadResult read = lists::ReadVCards(card, kind);
    if (!read.ok()) {
        out.error = read.error;
        return out;
    }
    out.fields = read.contacts.front().fields;
    out.ok = true;
    return out;
}

QByteArray RecordDigest(const lists::ContactFields& record)
{
    // The separator keeps "ab", "c" apart from "a", "bc". Twelve bytes make 16 base64 characters
    // without padding.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& field : record) {
        hash.addData(field.toUtf8());
        hash.addData(QByteArrayView("\x1f", 1));
    }
    return hash.result().left(12).toBase64();
}

} // namespace esitle
