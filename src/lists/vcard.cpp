/*
 * Turns contact records into vCard 3.0 text and vCard files back into records. Writing has two
 * parallel paths, writeCard for QString fields and writeCardUtf8 for UTF-8 views, so a change in
 * the output of one belongs in the other too. Reading goes in stages: ReadVCards joins folded
 * lines, parseContentLine cuts each into name, parameters and raw value, takeProperty gathers the
 * decoded values in a CardData, and assign puts them into record fields when the card ends. Both
 * directions take the telephone columns from phoneSlots, which keeps a written card readable into
 * the same columns.
 */
#include "lists/vcard.h"

#include "lists/texts.h"
#include "lists/utf8text.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>

namespace lists {
namespace {

using namespace column;

// The telephone fields of each directory by kind, in the order several numbers fill them.
struct PhoneSlots {
    std::vector<int> cell, work, home, fax;
};

const PhoneSlots& phoneSlots(DirectoryKind kind)
{
    // A column's meaning depends on the directory: Cep1 is a cell number for companies but is in
    // no list for persons, where it holds the identity number. Companies have no home column,
    // which assign treats as a case of its own.
    static const PhoneSlots companies {{Cep1, Cep2}, {Is1, Is2}, {}, {Faks1, Faks2}};
    static const PhoneSlots persons {{Is1}, {Ilgili2, Cep2}, {Is2}, {Faks1, Faks2}};
    return kind == DirectoryKind::Companies ? companies : persons;
}

// Fields the standard properties have no place for, kept in properties of our own so that
// a card read back gives the same record.
const char* const kSecondContact = "X-ILGILI2";   // companies: the second contact person
const char* const kIdentityNumber = "X-TCKIMLIK"; // persons: the national identity number

// ---- writing

QByteArray escaped(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\\' || c == u',' || c == u';') {
            out += u'\\';
            out += c;
        } else if (c == u'\r') {
            out += QStringLiteral("\\n");
            // CR LF is one line break. Without this skip the LF would be escaped again and the
            // text would come back with two breaks.
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
        } else if (c == u'\n') {
            out += QStringLiteral("\\n");
        } else {
            out += c;
        }
    }
    return out.toUtf8();
}

// A content line folded at 75 octets: the break goes before a byte that begins a
// character, never inside one, and every continuation starts with a blank.
void appendFolded(QByteArray& out, const QByteArray& line)
{
    constexpr int kLimit = 75;
    qsizetype at = 0;
    int room = kLimit;
    // A line of 200 ASCII bytes goes out as pieces of 75, 74 and 51. The loop condition also keeps
    // cut below line.size(), so the byte looked at exists.
    while (line.size() - at > room) {
        qsizetype cut = at + room;
        // A UTF-8 character has at most three continuation bytes, so cut stays well past at and
        // each round takes something off the line.
        while (cut > at && (quint8(line.at(cut)) & 0xC0) == 0x80)
            --cut;
        out += line.mid(at, cut - at);
        out += "\r\n ";
        at = cut;
        // The blank that opens a continuation counts towards its 75 octets, which leaves 74 for
        // text.
        room = kLimit - 1;
    }
    out += line.mid(at);
    out += "\r\n";
}

void property(QByteArray& out, const QByteArray& nameAndParams, const QByteArray& value)
{
    appendFolded(out, nameAndParams + ':' + value);
}

// "AHMET ALİ YILMAZ": family name YILMAZ, given names AHMET ALİ.
std::pair<QString, QString> splitFullName(const QString& name)
{
    const QString t = name.trimmed();
    const qsizetype space = t.lastIndexOf(u' ');
    // One word alone counts as the given name: AHMET gives an empty family name, and the N value
    // becomes ;AHMET;;; with all its places kept.
    if (space < 0)
        return {QString(), t};
    return {t.mid(space + 1), t.left(space).trimmed()};
}

void writeCard(QByteArray& out, const ContactFields& f, DirectoryKind kind, const QString& consent)
{
    out += "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    if (kind == DirectoryKind::Companies) {
        const auto [family, given] = splitFullName(f[Ilgili1]);
        property(out, "N", escaped(family) + ';' + escaped(given) + ";;;");
        // FN is required in vCard 3.0, so it is written in any case, with the contact person
        // standing in when there is no company name. ORG is left out when empty.
        property(out, "FN", escaped(f[FirmaAdi].isEmpty() ? f[Ilgili1] : f[FirmaAdi]));
        if (!f[FirmaAdi].isEmpty())
            property(out, "ORG", escaped(f[FirmaAdi]));
        if (!f[Ilgili2].isEmpty())
            property(out, kSecondContact, escaped(f[Ilgili2]));
    } else {
        // For persons the columns hold other things than for companies: Ilgili1 is the family name
        // and FirmaAdi the given names. assign relies on the same arrangement when it reads the
        // card.
        property(out, "N", escaped(f[Ilgili1]) + ';' + escaped(f[FirmaAdi]) + ";;;");
        property(out, "FN", escaped((f[FirmaAdi] + u' ' + f[Ilgili1]).trimmed()));
        if (!f[Cep1].isEmpty())
            property(out, kIdentityNumber, escaped(f[Cep1]));
    }
    const PhoneSlots& phones = phoneSlots(kind);
    // Record order, each number with its kind.
    for (int c = 0; c < kRecordFields; ++c) {
        if (f[c].isEmpty())
            continue;
        auto in = [c](const std::vector<int>& v) { return std::find(v.begin(), v.end(), c) != v.end(); };
        const char* type = in(phones.cell)   ? "CELL"
                           : in(phones.work) ? "WORK"
                           : in(phones.home) ? "HOME"
                           : in(phones.fax)  ? (kind == DirectoryKind::Companies ? "WORK,FAX" : "FAX")
                                             : nullptr;
        // Columns in none of the four lists, such as Email, get no type here and are written by
        // the lines below, if at all.
        if (type)
            property(out, QByteArray("TEL;TYPE=") + type, escaped(f[c]));
    }
    if (!f[Email].isEmpty())
        property(out, "EMAIL;TYPE=INTERNET", escaped(f[Email]));
    if (!f[Web].isEmpty())
        property(out, "URL", escaped(f[Web]));
    // One filled part is enough for an address. ADR is positional: the post box and extended
    // address are left empty by the two leading semicolons, so street, district, city, postal code
    // and country stand at 2 to 6, where assign looks for them.
    if (!(f[AcikAdres].isEmpty() && f[Ilce].isEmpty() && f[Sehir].isEmpty() && f[PostaKodu].isEmpty()
          && f[Ulke].isEmpty())) {
        property(out, kind == DirectoryKind::Companies ? "ADR;TYPE=WORK" : "ADR;TYPE=HOME",
                 ";;" + escaped(f[AcikAdres]) + ';' + escaped(f[Ilce]) + ';' + escaped(f[Sehir]) + ';'
                     + escaped(f[PostaKodu]) + ';' + escaped(f[Ulke]));
    }
    if (!f[Kategori].isEmpty())
        property(out, "CATEGORIES", escaped(f[Kategori]));
    if (!consent.isEmpty())
        property(out, kConsentProperty, escaped(consent));
    out += "END:VCARD\r\n";
}

// The same card from UTF-8 texts, appended to a byte string without a string per field.
class CardWriter {
public:
    // line and scratch: room the writer reuses, kept by the caller from card to card.
    CardWriter(std::string& out, std::string& line, std::string& scratch) : m_out(out), m_line(line), m_scratch(scratch)
    {
    }

    // A content line: begin() with its name and parameters, the value's pieces, then end().
    void begin(std::string_view nameAndParams)
    {
        // end() measures and folds from this position, so one line must be finished before the
        // next begins, and only this line's text may be added in between.
        m_lineStart = m_out.size();
        m_out += nameAndParams;
        m_out += ':';
    }
    // For the separators between parts of a value, which must stay unescaped to keep their
    // meaning.
    void raw(std::string_view text) { m_out += text; }
    void escaped(std::string_view text)
    {
        // at is the start of the stretch not yet copied; plain stretches are appended whole. For
        // "a;b" the loop appends "a", then the backslash and semicolon, sets at to 2, and the last
        // append brings "b". Bytes can be compared singly because no byte of a multi-byte UTF-8
        // character equals an ASCII one.
        size_t at = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c != '\\' && c != ',' && c != ';' && c != '\r' && c != '\n')
                continue;
            m_out.append(text.data() + at, i - at);
            if (c == '\r' || c == '\n') {
                m_out += "\\n";
                if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                    ++i;
            } else {
                m_out += '\\';
                m_out += c;
            }
            // After CR LF, i already stands on the LF, so this passes both.
            at = i + 1;
        }
        m_out.append(text.data() + at, text.size() - at);
    }
    void end()
    {
        constexpr size_t kLimit = 75;
        // Most of the work is skipped for a line that fits: it stays where it was built. A longer
        // one is moved to m_line first, since m_out is cut back and written again from the same
        // place.
        if (m_out.size() - m_lineStart > kLimit) {
            m_line.assign(m_out, m_lineStart, std::string::npos);
            m_out.resize(m_lineStart);
            // As appendFolded: the break before a byte that begins a character.
            size_t at = 0;
            size_t room = kLimit;
            while (m_line.size() - at > room) {
                size_t cut = at + room;
                // This needs UTF-8 in the line: then cut goes back three bytes at most and stays
                // past at.
                while (cut > at && (static_cast<unsigned char>(m_line[cut]) & 0xC0) == 0x80)
                    --cut;
                m_out.append(m_line, at, cut - at);
                m_out += "\r\n ";
                at = cut;
                room = kLimit - 1;
            }
            m_out.append(m_line, at, std::string::npos);
            // The room is kept from card to card, but not what one huge text took.
            if (m_line.capacity() > (size_t(1) << 16))
                std::string().swap(m_line);
        }
        m_out += "\r\n";
    }
    void property(std::string_view nameAndParams, std::string_view value)
    {
        begin(nameAndParams);
        escaped(value);
        end();
    }
    std::string& scratch() { return m_scratch; }

private:
    // All three strings belong to the caller and must outlive the writer; m_line is overwritten by
    // each long line, and m_scratch is left to the user of the writer.
    std::string& m_out;
    std::string& m_line;
    std::string& m_scratch;
    size_t m_lineStart = 0;
};

// The TEL type of each record column, nullptr for a column that holds no number.
const std::array<const char*, kRecordFields>& telephoneTypes(DirectoryKind kind)
{
    // The same choice of type as in writeCard, with the TEL prefix already joined on. The two must
    // agree, or the two ways of writing give different cards.
    static const auto typesOf = [](DirectoryKind k) {
        std::array<const char*, kRecordFields> types {};
        const PhoneSlots& phones = phoneSlots(k);
        for (int c = 0; c < kRecordFields; ++c) {
            auto in = [c](const std::vector<int>& v) { return std::find(v.begin(), v.end(), c) != v.end(); };
            types[size_t(c)] = in(phones.cell)   ? "TEL;TYPE=CELL"
                               : in(phones.work) ? "TEL;TYPE=WORK"
                               : in(phones.home) ? "TEL;TYPE=HOME"
                               : in(phones.fax) ? (k == DirectoryKind::Companies ? "TEL;TYPE=WORK,FAX" : "TEL;TYPE=FAX")
                                                : nullptr;
        }
        return types;
    };
    // Each table is built once, on the first call, so that writing a card looks a column up by
    // index instead of searching the lists.
    static const std::array<const char*, kRecordFields> companies = typesOf(DirectoryKind::Companies);
    static const std::array<const char*, kRecordFields> persons = typesOf(DirectoryKind::Persons);
    return kind == DirectoryKind::Companies ? companies : persons;
}

void writeCardUtf8(std::string& out, const std::string_view* f, DirectoryKind kind, std::string_view consent)
{
    // One pair of buffers for each thread: their room is reused from card to card without locking
    // between threads.
    thread_local std::string line, scratch;
    CardWriter w(out, line, scratch);
    out += "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    if (kind == DirectoryKind::Companies) {
        // As splitFullName: the last word is the family name.
        const std::string_view name = TrimmedUtf8(f[Ilgili1]);
        const size_t space = name.rfind(' ');
        w.begin("N");
        // Without a blank the whole name goes to the second place, after an empty family name.
        // AHMET ALİ YILMAZ gives YILMAZ;AHMET ALİ;;; instead.
        if (space == std::string_view::npos) {
            w.raw(";");
            w.escaped(name);
        } else {
            w.escaped(name.substr(space + 1));
            w.raw(";");
            w.escaped(TrimmedUtf8(name.substr(0, space)));
        }
        w.raw(";;;");
        w.end();
        w.property("FN", f[FirmaAdi].empty() ? f[Ilgili1] : f[FirmaAdi]);
        if (!f[FirmaAdi].empty())
            w.property("ORG", f[FirmaAdi]);
        if (!f[Ilgili2].empty())
            w.property(kSecondContact, f[Ilgili2]);
    } else {
        w.begin("N");
        w.escaped(f[Ilgili1]);
        w.raw(";");
        w.escaped(f[FirmaAdi]);
        w.raw(";;;");
        w.end();
        std::string& full = w.scratch();
        full.assign(f[FirmaAdi]);
        full += ' ';
        full += f[Ilgili1];
        // Trimming removes the joining blank when one of the names is empty. The trimmed view
        // points into full, and property copies it into out before full may be released below.
        w.property("FN", TrimmedUtf8(full));
        if (full.capacity() > (size_t(1) << 16))
            std::string().swap(full);
        if (!f[Cep1].empty())
            w.property(kIdentityNumber, f[Cep1]);
    }
    // Record order, each number with its kind.
    const std::array<const char*, kRecordFields>& types = telephoneTypes(kind);
    for (int c = 0; c < kRecordFields; ++c) {
        if (types[size_t(c)] && !f[c].empty())
            w.property(types[size_t(c)], f[c]);
    }
    if (!f[Email].empty())
        w.property("EMAIL;TYPE=INTERNET", f[Email]);
    if (!f[Web].empty())
        w.property("URL", f[Web]);
    if (!(f[AcikAdres].empty() && f[Ilce].empty() && f[Sehir].empty() && f[PostaKodu].empty() && f[Ulke].empty())) {
        w.begin(kind == DirectoryKind::Companies ? "ADR;TYPE=WORK" : "ADR;TYPE=HOME");
        w.raw(";;");
        w.escaped(f[AcikAdres]);
        // The order is that of the ADR parts and must not be changed.
        for (const int c : {Ilce, Sehir, PostaKodu, Ulke}) {
            w.raw(";");
            w.escaped(f[c]);
        }
        w.end();
    }
    if (!f[Kategori].empty())
        w.property("CATEGORIES", f[Kategori]);
    if (!consent.empty())
        w.property(kConsentProperty, consent);
    out += "END:VCARD\r\n";
}

// ---- reading

struct ContentLine {
    QByteArray group;
    QByteArray name;                                 // upper case
    QList<std::pair<QByteArray, QByteArray>> params; // names upper case; a bare 2.1 type has an empty name
    // The bytes as the file has them: quoted-printable, charset and backslash escapes are all
    // still to be undone, the first two by TextDecoder and the last by unescapeText or
    // splitEscaped.
    QByteArray rawValue;
    int line = 0;

    QList<QByteArray> types() const
    {
        // TYPE=WORK,FAX and the bare 2.1 form ;WORK;FAX both give WORK and FAX. Other bare
        // parameters, such as an encoding, land in the list too, so callers ask whether it
        // contains a type and not what stands first.
        QList<QByteArray> out;
        for (const auto& [n, v] : params) {
            if (n.isEmpty() || n == "TYPE") {
                for (const QByteArray& t : v.split(','))
                    out << t.trimmed().toUpper();
            }
        }
        return out;
    }
    QByteArray param(const QByteArray& wanted) const
    {
        // The first match counts, and an absent parameter gives an empty value. wanted must be in
        // upper case, as the stored names are.
        for (const auto& [n, v] : params) {
            if (n == wanted)
                return v;
        }
        return {};
    }
    bool quotedPrintable() const
    {
        // Both ENCODING=QUOTED-PRINTABLE and the bare 2.1 form are accepted, in either case of
        // letters.
        for (const auto& [n, v] : params) {
            if ((n == "ENCODING" && v.toUpper() == "QUOTED-PRINTABLE")
                || (n.isEmpty() && v.toUpper() == "QUOTED-PRINTABLE"))
                return true;
        }
        return false;
    }
};

QByteArray unquote(QByteArray v)
{
    // A lone quote both starts and ends the value, hence the test of the size.
    if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
        return v.mid(1, v.size() - 2);
    return v;
}

bool parseContentLine(const QByteArray& text, int lineNumber, ContentLine& out)
{
    // name and parameters end at the first colon outside double quotes
    qsizetype colon = -1;
    // A quoted parameter may hold a colon: in ADR;LABEL="a:b":;;c the value begins after the
    // second colon, not the first.
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '"')
            quoted = !quoted;
        else if (c == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon < 0)
        return false;
    const QByteArray head = text.left(colon);
    out.rawValue = text.mid(colon + 1);
    out.line = lineNumber;
    QList<QByteArray> parts;
    quoted = false;
    qsizetype start = 0;
    // The loop runs one step past the end so that the last part is taken as well. Even an empty
    // head gives one empty part, so takeFirst below has something to take.
    for (qsizetype i = 0; i <= head.size(); ++i) {
        if (i < head.size() && head.at(i) == '"')
            quoted = !quoted;
        if (i == head.size() || (head.at(i) == ';' && !quoted)) {
            parts << head.mid(start, i - start);
            start = i + 1;
        }
    }
    QByteArray name = parts.takeFirst().trimmed().toUpper();
    // item1.TEL gives the group ITEM1 and the name TEL, so a grouped property is handled like a
    // plain one.
    const qsizetype dot = name.indexOf('.');
    if (dot >= 0) {
        out.group = name.left(dot);
        name = name.mid(dot + 1);
    }
    out.name = name;
    for (const QByteArray& p : parts) {
        // Bare parameters keep their own case here; types() and quotedPrintable() raise them when
        // comparing.
        const qsizetype eq = p.indexOf('=');
        if (eq < 0)
            out.params.append({QByteArray(), p.trimmed()});
        else
            out.params.append({p.left(eq).trimmed().toUpper(), unquote(p.mid(eq + 1).trimmed())});
    }
    return true;
}

QByteArray decodeQuotedPrintable(const QByteArray& in)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        // Two characters must follow the "=". If they are not a hex number, the "=" is kept as it
        // stands and the text after it is read normally. =C5=9E gives the two bytes of Ş, which
        // only the charset decoding turns into one character.
        if (c == '=' && i + 2 < in.size()) {
            bool ok = false;
            const int v = in.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out += char(v);
                i += 2;
                continue;
            }
        }
        out += c;
    }
    return out;
}

class TextDecoder {
public:
    explicit TextDecoder(bool fileIsUtf8) : m_fileIsUtf8(fileIsUtf8) { }

    QString decode(const ContentLine& line) const
    {
        // Quoted-printable comes off first, because it hides bytes that are in the line's charset.
        QByteArray bytes = line.quotedPrintable() ? decodeQuotedPrintable(line.rawValue) : line.rawValue;
        QByteArray charset = line.param("CHARSET").toUpper();
        // A CHARSET on the line goes before what was found out about the file as a whole.
        if (charset.isEmpty())
            charset = m_fileIsUtf8 ? QByteArray("UTF-8") : QByteArray("windows-1254");
        QStringDecoder decoder(charset.constData());
        // A charset name that Qt does not know gives an invalid decoder; the text is then read as
        // UTF-8.
        if (!decoder.isValid())
            decoder = QStringDecoder(QStringDecoder::Utf8);
        return decoder.decode(bytes);
    }

private:
    bool m_fileIsUtf8;
};

QString unescapeText(const QString& v)
{
    QString out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        const QChar c = v.at(i);
        // A backslash pair stands for its second character, except that n and N mean a line break.
        // A backslash at the very end has no partner and is kept.
        if (c == u'\\' && i + 1 < v.size()) {
            const QChar n = v.at(++i);
            if (n == u'n' || n == u'N')
                out += u'\n';
            else
                out += n;
        } else {
            out += c;
        }
    }
    return out;
}

// Splits at separators that are not escaped, then unescapes each part.
QStringList splitEscaped(const QString& v, QChar separator)
{
    QStringList parts;
    QString current;
    for (qsizetype i = 0; i < v.size(); ++i) {
        const QChar c = v.at(i);
        // The pair is copied whole, backslash included, so that an escaped separator does not
        // split and the escape is undone just once, in unescapeText. With a semicolon as
        // separator, a\;b;c gives "a;b" and "c". An empty value gives one empty part.
        if (c == u'\\' && i + 1 < v.size()) {
            current += c;
            current += v.at(++i);
        } else if (c == separator) {
            parts << unescapeText(current);
            current.clear();
        } else {
            current += c;
        }
    }
    parts << unescapeText(current);
    return parts;
}

// A place past the end reads as empty, so N and ADR values with fewer parts than usual need no
// check by the caller.
QString part(const QStringList& parts, int i) { return i < parts.size() ? parts.at(i).trimmed() : QString(); }

QString joinNonEmpty(const QStringList& words)
{
    QStringList kept;
    for (const QString& w : words) {
        if (!w.trimmed().isEmpty())
            kept << w.trimmed();
    }
    return kept.join(u' ');
}

// What one card gives, before the fields are assigned.
struct CardData {
    QString fn, org, secondContact, identity, category, consent;
    QStringList n; // family, given, additional, prefixes, suffixes
    // The parts of the first ADR only; further addresses go to addresses, each joined into one
    // text.
    QStringList adr;
    QStringList cells, works, homes, faxes, emails, webs, addresses, categories, orgs;
    std::vector<LeftOver> others; // properties no field takes: notes, title, birthday, photo
};

void assign(const CardData& d, DirectoryKind kind, VCardContact& c)
{
    ContactFields& f = c.fields;
    // Notes which property filled a field. It looks at the field itself, so it must be called
    // after the value is set; an empty field is not noted.
    auto placed = [&c](const char* source, int field) {
        if (!c.fields[field].isEmpty())
            c.placed.push_back({QString::fromLatin1(source), field});
    };
    // Each value that finds no field is recorded twice, as data in left and as a readable line in
    // notImported.
    auto leave = [&c](const QString& what, const QString& value, bool text = true) {
        c.left.push_back({what, value, text});
        c.notImported << what + QStringLiteral(": ") + value;
    };
    const QString family = part(d.n, 0);
    const QString given = joinNonEmpty({part(d.n, 1), part(d.n, 2)});
    if (kind == DirectoryKind::Companies) {
        const QString person = joinNonEmpty({part(d.n, 3), given, family, part(d.n, 4)});
        // The company name comes from ORG, else FN, else the person in N. The source named on the
        // next line repeats these conditions and must change with them.
        f[FirmaAdi] = !d.org.isEmpty() ? d.org : !d.fn.isEmpty() ? d.fn : person;
        placed(!d.org.isEmpty() ? "ORG" : !d.fn.isEmpty() ? "FN" : "N", FirmaAdi);
        // Without a name in N, FN is taken as the contact person if ORG gave the company name and
        // FN says something else. A company written without a contact person has FN equal to ORG,
        // so the field stays empty when read back.
        f[Ilgili1] = !person.isEmpty() ? person : (!d.org.isEmpty() && d.fn != d.org ? d.fn : QString());
        placed(!person.isEmpty() ? "N" : "FN", Ilgili1);
        f[Ilgili2] = d.secondContact;
        placed(kSecondContact, Ilgili2);
    } else {
        if (!family.isEmpty() || !given.isEmpty()) {
            f[FirmaAdi] = given;
            f[Ilgili1] = family;
            placed("N", FirmaAdi);
            placed("N", Ilgili1);
        } else {
            // Without family or given names in N, the last word of FN, or of ORG if there is no
            // FN, becomes the family name.
            const auto [fam, giv] = splitFullName(d.fn.isEmpty() ? d.org : d.fn);
            f[FirmaAdi] = giv;
            f[Ilgili1] = fam;
            placed(d.fn.isEmpty() ? "ORG" : "FN", FirmaAdi);
            placed(d.fn.isEmpty() ? "ORG" : "FN", Ilgili1);
        }
        f[Cep1] = d.identity;
        placed(kIdentityNumber, Cep1);
        if (!d.org.isEmpty())
            leave(texts::LeftOrganisation, d.org);
    }
    const PhoneSlots& phones = phoneSlots(kind);
    // Numbers fill the columns in list order and the rest go to overflow. Three cell numbers for a
    // company fill Cep1 and Cep2, and the third is reported as left over.
    auto fill
        = [&](const QStringList& numbers, const std::vector<int>& into, QStringList& overflow, const char* source) {
              size_t used = 0;
              for (const QString& number : numbers) {
                  if (used < into.size()) {
                      f[into[used]] = number;
                      placed(source, into[used++]);
                  } else {
                      overflow << number;
                  }
              }
          };
    QStringList leftCell, leftWork, leftHome, leftFax;
    fill(d.cells, phones.cell, leftCell, "TEL;CELL");
    // A directory without a home number field takes home numbers as work numbers.
    if (phones.home.empty()) {
        // Work numbers go first, so home numbers get only the columns these leave free. One work
        // and two home numbers fill Is1 and Is2, and the second home number is reported with the
        // work numbers left over.
        fill(d.works, phones.work, leftWork, "TEL;WORK");
        std::vector<int> freeWork;
        for (int w : phones.work) {
            // An empty field here means an unused one, since takeProperty drops empty numbers.
            if (f[w].isEmpty())
                freeWork.push_back(w);
        }
        fill(d.homes, freeWork, leftWork, "TEL;HOME");
    } else {
        fill(d.homes, phones.home, leftHome, "TEL;HOME");
        fill(d.works, phones.work, leftWork, "TEL;WORK");
    }
    fill(d.faxes, phones.fax, leftFax, "TEL;FAX");
    auto report = [&](const QString& what, const QStringList& values) {
        for (const QString& v : values)
            leave(what, v);
    };
    report(texts::LeftCell, leftCell);
    report(texts::LeftWork, leftWork);
    report(texts::LeftHome, leftHome);
    report(texts::LeftFax, leftFax);
    auto first = [&](const QStringList& values, int field, const QString& what, const char* source) {
        if (values.isEmpty())
            return;
        // The field holds one value; the others are reported, not joined to it.
        f[field] = values.first();
        placed(source, field);
        report(what, values.mid(1));
    };
    first(d.emails, Email, texts::LeftEmail, "EMAIL");
    first(d.webs, Web, texts::LeftWeb, "URL");
    first(d.categories, Kategori, texts::LeftCategory, "CATEGORIES");
    if (!d.adr.isEmpty()) {
        f[AcikAdres] = part(d.adr, 2);
        // The extended address and post box belong to the street lines.
        const QString extra = joinNonEmpty({part(d.adr, 0), part(d.adr, 1)});
        // The street stays first and the extra parts follow on a line of their own; they take the
        // field alone when there is no street.
        if (!extra.isEmpty())
            f[AcikAdres] = f[AcikAdres].isEmpty() ? extra : f[AcikAdres] + u'\n' + extra;
        f[Ilce] = part(d.adr, 3);
        f[Sehir] = part(d.adr, 4);
        f[PostaKodu] = part(d.adr, 5);
        f[Ulke] = part(d.adr, 6);
        for (int field : {AcikAdres, Ilce, Sehir, PostaKodu, Ulke})
            placed("ADR", field);
    }
    report(texts::LeftAddress, d.addresses);
    for (const LeftOver& other : d.others)
        leave(other.source, other.value, other.text);
    // Consent is taken over for companies only.
    if (kind == DirectoryKind::Companies)
        c.consent = ConsentValue(d.consent);
}

// Properties about the card itself, or repeating what another property gives.
bool ignoredProperty(const QByteArray& name)
{
    // Names here must be in upper case, as parseContentLine delivers them. A listed property is
    // dropped without being reported as left over.
    static const QList<QByteArray> names
        = {"VERSION",      "PRODID",      "REV",   "UID",    "KIND",    "SOURCE",     "NAME",   "PROFILE",
           "CLIENTPIDMAP", "SORT-STRING", "LABEL", "MAILER", "X-ABUID", "X-ABSHOWAS", "X-ABADR"};
    return names.contains(name);
}

// How the summary names a property that no field takes.
QString propertyLabel(const QByteArray& name)
{
    if (name == "NOTE")
        return texts::LeftNote;
    if (name == "TITLE" || name == "ROLE")
        return texts::LeftTitle;
    if (name == "BDAY")
        return texts::LeftBirthday;
    if (name == "PHOTO" || name == "LOGO")
        return texts::LeftPhoto;
    if (name == "NICKNAME")
        return texts::LeftNickname;
    return QString::fromLatin1(name);
}

void takeProperty(const ContentLine& l, const TextDecoder& decoder, CardData& d)
{
    const QString value = decoder.decode(l);
    const QByteArray& name = l.name;
    // A second FN, N or ORG in a card replaces the first, while telephone numbers, e-mails, web
    // pages, addresses and categories are collected.
    if (name == "FN") {
        d.fn = unescapeText(value).trimmed();
    } else if (name == "N") {
        d.n = splitEscaped(value, u';');
    } else if (name == "ORG") {
        // Only the first part of ORG is used, the name of the organisation; units may follow it.
        d.org = part(splitEscaped(value, u';'), 0);
    } else if (name == kSecondContact) {
        d.secondContact = unescapeText(value);
    } else if (name == kConsentProperty) {
        d.consent = unescapeText(value);
    } else if (name == kIdentityNumber) {
        d.identity = unescapeText(value);
    } else if (name == "TEL") {
        QString number = unescapeText(value).trimmed();
        // The number may be given as a tel: URI, whose four-character scheme is cut off.
        if (number.startsWith(QStringLiteral("tel:"), Qt::CaseInsensitive))
            number = number.mid(4);
        if (number.isEmpty())
            return;
        const QList<QByteArray> types = l.types();
        // Types come combined, so the order of the tests matters: WORK,FAX must be a fax and
        // HOME,CELL a cell number. A number with none of these types counts as work.
        if (types.contains("FAX"))
            d.faxes << number;
        else if (types.contains("CELL"))
            d.cells << number;
        else if (types.contains("HOME"))
            d.homes << number;
        else
            d.works << number;
    } else if (name == "EMAIL") {
        const QString v = unescapeText(value).trimmed();
        if (!v.isEmpty())
            d.emails << v;
    } else if (name == "URL") {
        const QString v = unescapeText(value).trimmed();
        if (!v.isEmpty())
            d.webs << v;
    } else if (name == "ADR") {
        const QStringList parts = splitEscaped(value, u';');
        if (d.adr.isEmpty())
            d.adr = parts;
        else
            d.addresses << joinNonEmpty(parts);
    } else if (name == "CATEGORIES") {
        // Commas separate categories. A comma inside one is escaped by the writer and so does not
        // split it here.
        for (const QString& c : splitEscaped(value, u',')) {
            if (!c.trimmed().isEmpty())
                d.categories << c.trimmed();
        }
    } else if (!ignoredProperty(name) && !name.startsWith("X-ABLABEL")) {
        // For pictures, sounds and keys only the fact that there was one is kept, with an empty
        // value; the raw bytes serve just to tell whether the property was empty.
        const bool binary = name == "PHOTO" || name == "LOGO" || name == "SOUND" || name == "KEY";
        const QString text = binary ? QString() : unescapeText(value).trimmed();
        if (binary ? !l.rawValue.trimmed().isEmpty() : !text.isEmpty())
            d.others.push_back({propertyLabel(name), binary ? QString() : text, !binary});
    }
}

bool hasBinaryBytes(const QByteArray& data)
{
    // Only the first 64 KiB are looked at, which bounds the cost for large files. Tab to CR and
    // 0x1A are allowed among the control bytes; a zero byte, as in UTF-16 text with Latin letters,
    // is refused.
    const qsizetype n = std::min<qsizetype>(data.size(), 64 * 1024);
    for (qsizetype i = 0; i < n; ++i) {
        const auto c = quint8(data.at(i));
        if (c == 0 || (c < 0x09) || (c > 0x0D && c < 0x20 && c != 0x1A))
            return true;
    }
    return false;
}

// With the mark left on, the first line would not be recognised as BEGIN:VCARD.
QByteArray withoutBom(const QByteArray& data) { return data.startsWith("\xEF\xBB\xBF") ? data.mid(3) : data; }

} // namespace

QByteArray WriteVCards(const std::vector<ContactFields>& records, DirectoryKind kind, const QStringList& consents)
{
    QByteArray out;
    out.reserve(qsizetype(records.size()) * 300);
    // consents may be shorter than records: value() gives an empty text past its end, and that
    // card gets no consent line.
    for (size_t i = 0; i < records.size(); ++i)
        writeCard(out, records[i], kind, consents.value(qsizetype(i)));
    return out;
}

void AppendVCard(QByteArray& out, const ContactFields& record, DirectoryKind kind, const QString& consent)
{
    writeCard(out, record, kind, consent);
}

// fields must point to kRecordFields views, indexed by column. The texts must be well-formed
// UTF-8, such as AsQtUtf8 gives, because trimming names and folding lines rest on it.
void AppendVCardUtf8(std::string& out, const std::string_view* fields, DirectoryKind kind, std::string_view consent)
{
    writeCardUtf8(out, fields, kind, consent);
}

bool LooksLikeVCards(const QByteArray& data)
{
    // A view: a large file is not copied to look at its beginning.
    QByteArrayView text = data;
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);
    qsizetype i = 0;
    while (i < text.size() && (text.at(i) == '\r' || text.at(i) == '\n' || text.at(i) == ' ' || text.at(i) == '\t'))
        ++i;
    // BEGIN:VCARD has 11 characters; the smaller of the two lengths keeps first() within short
    // data. Only these few bytes are copied for the comparison, which ignores case.
    return text.sliced(i).first(std::min<qsizetype>(11, text.size() - i)).toByteArray().toUpper() == "BEGIN:VCARD";
}

VCardReadResult ReadVCards(const QByteArray& dataIn, DirectoryKind kind, const std::function<bool(int)>& progress)
{
    VCardReadResult result;
    const QByteArray data = withoutBom(dataIn);
    if (hasBinaryBytes(data)) {
        result.error = texts::NotText;
        return result;
    }
    // Cards without a CHARSET are UTF-8; older files in the office's own code page are
    // read as windows-1254 when they are not valid UTF-8.
    QStringDecoder probe(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Without state, a character cut off at the end of the data counts as an error too, instead of
    // waiting for more bytes.
    const QString probed = probe.decode(data); // the decoder works when its result is taken
    // The finding holds for the whole file: one malformed sequence anywhere makes every line
    // without a CHARSET windows-1254.
    const TextDecoder decoder(!probe.hasError());

    // Physical lines, with unfolding: a line that begins with a blank goes on the one before;
    // a quoted-printable value that ends in "=" goes on in the next line.
    struct Logical {
        QByteArray text;
        // The number of the first physical line, so that messages point to where a folded line
        // begins.
        int line;
    };
    std::vector<Logical> lines;
    int lineNumber = 0;
    qsizetype at = 0;
    bool softBreak = false;
    while (at < data.size()) {
        qsizetype end = data.indexOf('\n', at);
        // A last line without a line feed runs to the end of the data; at then passes the size and
        // ends the loop.
        if (end < 0)
            end = data.size();
        QByteArray line = data.mid(at, end - at);
        if (line.endsWith('\r'))
            line.chop(1);
        at = end + 1;
        ++lineNumber;
        // Tested before folding, because blanks at the start of such a line belong to the value
        // and must not be cut.
        if (softBreak && !lines.empty()) {
            lines.back().text += line;
        } else if (!line.isEmpty() && (line.at(0) == ' ' || line.at(0) == '\t') && !lines.empty()) {
            // Just one blank is removed, the one folding put in; a second one is text. This comes
            // before the test for empty lines, as a line of blanks alone may still carry on the
            // one before.
            lines.back().text += line.mid(1);
        } else if (line.trimmed().isEmpty()) {
            softBreak = false;
            continue;
        } else {
            lines.push_back({line, lineNumber});
        }
        Logical& last = lines.back();
        const qsizetype colon = last.text.indexOf(':');
        // Worked out anew after each joined line, since a value may go on over several. The part
        // before the colon must name the encoding, because base64 values can end in "=" as well.
        softBreak
            = last.text.endsWith('=') && colon >= 0 && last.text.left(colon).toUpper().contains("QUOTED-PRINTABLE");
        if (softBreak)
            last.text.chop(1);
    }

    bool inCard = false;
    CardData card;
    VCardContact contact;
    const size_t total = lines.size();
    for (size_t i = 0; i < total; ++i) {
        if (progress && i % 4096 == 0 && !progress(int(i * 1000 / std::max<size_t>(total, 1)))) {
            result.contacts.clear();
            result.stopped = true;
            return result;
        }
        // A fresh one for each line: parseContentLine appends to params and sets group only when
        // there is one, so a reused object would carry over old values.
        ContentLine l;
        if (!parseContentLine(lines[i].text, lines[i].line, l))
            continue; // a line without a value: other programs skip it too
        if (l.name == "BEGIN" && l.rawValue.trimmed().toUpper() == "VCARD") {
            // A card that begins inside another rejects the whole file, with the line of the
            // second BEGIN in the message.
            if (inCard) {
                result.contacts.clear();
                result.error = texts::CardInsideCard.arg(l.line);
                return result;
            }
            inCard = true;
            card = CardData();
            // The last contact was moved into the result, so a new one is needed here, not just
            // cleared fields.
            contact = VCardContact();
            contact.line = l.line;
        } else if (l.name == "END" && l.rawValue.trimmed().toUpper() == "VCARD") {
            if (!inCard)
                continue;
            // Fields are assigned only now because properties come in any order, and the choice
            // between ORG, FN and N, or the columns left for home numbers, depends on the complete
            // card.
            assign(card, kind, contact);
            result.contacts.push_back(std::move(contact));
            inCard = false;
        } else if (inCard) {
            // Lines outside a card are passed over.
            takeProperty(l, decoder, card);
        }
    }
    // The data ended before END:VCARD. The cards already read are dropped too, and the message
    // names the line where the open card began.
    if (inCard) {
        result.contacts.clear();
        result.error = texts::TruncatedCard.arg(contact.line);
        return result;
    }
    if (result.contacts.empty())
        result.error = texts::NoCards;
    if (progress)
        (void)progress(1000);
    return result;
}

} // namespace lists
