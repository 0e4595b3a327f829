#pragma once
// The pure logic of composing a message: no widgets, no network.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace mail {

// Most picture sources taken from one message body.
constexpr int kMaxImageSources = 500;

// The part of path after its last platform separator; the whole path without one;
// empty text when path ends with the separator.
QString FileNameOfPath(const QString& path);

// Recipient text of the single message window: append ";", turn ";;" into ";" in one
// left-to-right pass, split at ";" and drop the last piece. Pieces are kept as typed.
QStringList SplitRecipients(const QString& text);

// Every text after an exact "src=" up to the next double quote, starting five characters
// after the hit; at most kMaxImageSources. A hit with no later quote ends the search.
QStringList CollectImageSources(const QString& body);
// Each collected source, wherever it occurs in body, replaced by its bare file name.
// A source that names a picture by its address (https://…, data:, cid:), not a file.
bool IsWebAddress(const QString& source);
QString RewriteImageSources(QString body, const QStringList& sources);

// A text holding at least one "@" and one ".".
bool IsPlausibleAddress(const QString& text);

// Delimited text input: an item ends at a comma or a line end, blanks around it are
// dropped, an item in double quotes is taken without them; a blank line gives no item.
QStringList ParseAddressText(const QString& text);
// The items of a text file (UTF-8, or windows-1254 when it is not valid UTF-8);
// nothing when the file cannot be read.
QStringList ReadAddressFile(const QString& path);

// Rich-text HTML in the standard form mail readers show: Qt's own -qt- style properties
// are dropped, a paragraph indent becomes a left margin of indentWidth pixels a level,
// and a list whose level is deeper than the list around it (or than none) gets the margin
// of the levels it skips; lists inside list items stay nested as they are.
QString StandardHtml(const QString& html, int indentWidth = 40);

// The HTML's own charset declaration (a meta tag) made to say windows-1254, so that it
// agrees with the part's Content-Type; HTML without one is returned unchanged.
QString DeclareWindows1254(const QString& html);
// HTML text in windows-1254; a character the code page cannot hold becomes &#N;.
QByteArray EncodeHtmlWindows1254(const QString& html);
// Longest header line written where a blank allows a fold, and longest encoded word.
constexpr int kMaxHeaderLine = 78;
constexpr int kMaxEncodedWord = 75;

// A header text as RFC 2047 encoded words (windows-1254, or UTF-8 when that cannot
// hold it), folded between words; plain ASCII is returned as it is. A phrase (a display
// name) is encoded also when it holds one of the address specials.
QByteArray EncodeHeaderText(const QString& text, bool phrase = false);
// "Name: text" folded with CRLF and a blank so that no line passes kMaxHeaderLine: plain
// text at its blanks, other text as encoded words sized to their lines.
QByteArray HeaderField(const QByteArray& name, const QString& text);

// The plain-text alternative of an HTML body, as a text-only reader should see it: the
// texts in their order, a line per paragraph, list item and line break, list items marked,
// a link's address behind its text, character references decoded; the head, styles and
// scripts left out.
QString PlainTextOfHtml(const QString& html);

// The footer of a bulk message: who sends it (the office's name and address) and how to
// refuse further messages (a "RET" reply to refusalAddress), put before the end of the body.
QString WithRefusalFooter(const QString& html, const QString& officeName, const QString& officeAddress,
                          const QString& refusalAddress);

struct Mailbox {
    QString displayName; // may be empty
    QString address;
};
// "Name: phrase <address>, ..." folded like HeaderField.
QByteArray AddressField(const QByteArray& name, const QList<Mailbox>& boxes);

} // namespace mail
