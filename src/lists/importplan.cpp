/*
 * Turns vCard contacts or CSV rows into candidates, and candidates into a plan that marks records
 * as new, duplicate or refused with a reason. For CSV, a mapping guessed from headers and
 * remembered choices decides which field a cell goes to. Planner applies the record rules, then
 * looks up number and name keys in indexes of the directory and of the file so far, so records
 * must be judged in file order. A plan holds whole records or, in compact form, a few indexes per
 * record; ItemOf rebuilds a record from those, its candidate and the same rules.
 */
#include "lists/importplan.h"

#include "common/textclean.h"
#include "lists/csvcolumns.h"
#include "lists/texts.h"
#include "store/numberkey.h"
#include "store/turkish.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <climits>
#include <unordered_map>

namespace lists {
namespace {

using namespace column;

// Both sides of a header comparison, and the keys of the remembered mapping, go through this fold,
// so " Work   Phone" and "WORK PHONE" match. Changing it would leave remembered keys that no
// longer match any header.
QString foldedHeader(const QString& text) { return store::TurkishUpper(text.simplified()); }

// Fields with nothing but white space count as empty, so a row of blanks is an empty record.
bool allEmpty(const ContactFields& f)
{
    for (const QString& s : f) {
        if (!s.trimmed().isEmpty())
            return false;
    }
    return true;
}

} // namespace

// Gives one of the two stored constants, or an empty text for anything it does not know. An
// unknown word is therefore no error: the record goes on as one whose consent was not given in the
// file.
QString ConsentValue(const QString& text)
{
    const QString t = store::TurkishUpper(text.trimmed());
    if (t == store::kConsentGiven || t == QLatin1String("IZINLI") || t == QLatin1String("EVET")
        || t == QLatin1String("YES"))
        return store::kConsentGiven;
    if (t == store::kConsentRefused || t == QLatin1String("HAYIR") || t == QLatin1String("NO"))
        return store::kConsentRefused;
    return QString();
}

// The cards are taken by value and emptied by moves, so a large file's texts are not copied.
// Numbering follows the cards' order and starts at 1, and an empty list gives an empty result. The
// consent is taken as the card has it, without going through ConsentValue.
std::vector<ImportCandidate> CandidatesFromVCards(std::vector<VCardContact> cards)
{
    std::vector<ImportCandidate> out;
    out.reserve(cards.size());
    int number = 0;
    for (VCardContact& card : cards) {
        // The values are matched to the members of ImportCandidate by position, so a change in
        // that struct's order must be followed here.
        out.push_back({std::move(card.fields), std::move(card.notImported), texts::CardOrigin.arg(++number),
                       std::move(card.placed), std::move(card.left), card.consent});
    }
    return out;
}

namespace {

// Groups a web mail service gives every contact; they are no category of the office.
bool systemGroup(const QString& name)
{
    // Case and spaces are dropped first, so "My Contacts", "myContacts" and "Starred" are all
    // recognised.
    const QString n = name.toLower().remove(u' ');
    return n == QLatin1String("mycontacts") || n == QLatin1String("starred");
}

// Splits further than CellValues does, at semicolons, and drops a leading star, blanks and system
// groups. A part "* BAYI; starred" gives only "BAYI". The result can be empty for a cell that is
// not, and at() then passes over the cell without a left-over.
QStringList categoryValues(const QString& cell)
{
    QStringList out;
    for (const QString& part : CellValues(cell)) {
        for (QString v : part.split(u';')) {
            v = v.trimmed();
            if (v.startsWith(u'*'))
                v = v.mid(1).trimmed();
            if (!v.isEmpty() && !systemGroup(v))
                out << v;
        }
    }
    return out;
}

// "AHMET ALİ YILMAZ": family name YILMAZ, given names AHMET ALİ.
std::pair<QString, QString> givenAndFamily(const QString& name)
{
    // Runs of white space become one blank here, so the cut at the last blank leaves neither half
    // with blanks at its ends.
    const QString t = name.simplified();
    const qsizetype space = t.lastIndexOf(u' ');
    // A single word is taken as the given name; the family name stays empty and the caller then
    // records no placement for it.
    if (space < 0)
        return {t, QString()};
    return {t.left(space), t.mid(space + 1)};
}

} // namespace

// Works out once per file what at() would otherwise search for on every row: the column naming the
// type of each typed number, and the consent column. The mapping runs parallel to the header, and
// at() reads m_typeColumn by the same column index, so the mapping must not be longer than the
// header.
CsvCandidates::CsvCandidates(const QStringList& header, const QVector<int>& mapping, DirectoryKind kind)
    : m_header(header), m_mapping(mapping), m_kind(kind), m_typeColumn(header.size(), -1)
{
    for (qsizetype col = 0; col < header.size() && col < mapping.size(); ++col) {
        if (mapping[col] == role::TypedNumber)
            m_typeColumn[col] = TypeColumnOf(header, int(col));
    }
    // The consent column is known by its header, whatever the mapping.
    for (qsizetype col = 0; col < header.size(); ++col) {
        // The search does not stop at the first match, so with two such headers the last column is
        // used.
        if (store::TurkishUpper(header[col].trimmed()) == kConsentHeader)
            m_consentColumn = col;
    }
}

// Builds a record in two passes over the row. The first fills fields from columns mapped to a
// field or a typed number; columns that only fill gaps are put aside for the second, so the result
// does not depend on whether they stand before or after the others. Each value that goes into a
// field is noted in placed, and values without room in left and notImported. The row may be
// shorter or longer than the mapping; only the common columns are read.
ImportCandidate CsvCandidates::at(const QStringList& row, qsizetype r) const
{
    const DirectoryKind kind = m_kind;
    const QStringList& header = m_header;
    const QVector<int>& mapping = m_mapping;
    const QVector<int>& typeColumn = m_typeColumn;
    const qsizetype consentColumn = m_consentColumn;
    const std::vector<int>& numbers = NumberFields(kind);
    auto isNumber = [&numbers](int f) { return std::find(numbers.begin(), numbers.end(), f) != numbers.end(); };
    ImportCandidate c;
    // A short row simply has no consent cell; its consent then stays as a fresh candidate has it.
    if (consentColumn >= 0 && consentColumn < row.size())
        c.consent = ConsentValue(row[consentColumn]);
    auto leave = [&c](const QString& source, const QString& value) {
        // The left-over is marked as text, which lets AddressWithLeftOvers add it to the address
        // later. The same value goes into notImported as a ready line, so the two lists must be
        // filled together.
        c.left.push_back({source, value, true});
        c.notImported << source + QStringLiteral(": ") + value;
    };
    // The field, else the next free one of its kind after it, else nowhere.
    auto place = [&](int field, const QString& value, const QString& source) {
        // The search starts at the wished field and never goes back to a free one before it. With
        // fields A, B, C of a kind, a wish for B and B filled, the value goes to C; with C filled
        // too it is left over, even if A is free.
        const std::vector<int>& kindFields = FieldsOfKind(kind, field);
        for (auto it = std::find(kindFields.begin(), kindFields.end(), field); it != kindFields.end(); ++it) {
            if (c.fields[*it].isEmpty()) {
                c.fields[*it] = value;
                c.placed.push_back({source, *it});
                return;
            }
        }
        leave(source, value);
    };
    std::vector<qsizetype> later;
    for (qsizetype col = 0; col < row.size() && col < mapping.size(); ++col) {
        const int role = mapping[col];
        const QString& cell = row[col];
        const QString& source = header.value(col);
        // The consent column is skipped whatever its mapping, since its value was read above;
        // otherwise it would also land in a field or among the left-overs. A column that only
        // names a number's type is used through typeColumn instead.
        if (cell.trimmed().isEmpty() || role == role::TypeOf || col == consentColumn)
            continue;
        if (role::IsIfEmpty(role)) {
            later.push_back(col);
            continue;
        }
        if (role == role::TypedNumber) {
            // The type is read from the same row, so each contact can label its number
            // differently. No type column, or a row too short to reach it, gives an empty label,
            // and FieldOfNumberType chooses the field from that.
            const QString label = typeColumn[col] >= 0 ? row.value(typeColumn[col]) : QString();
            for (const QString& v : CellValues(cell))
                place(FieldOfNumberType(kind, label), v, source);
            continue;
        }
        // A column mapped to no field keeps its whole cell as one left-over, unsplit.
        if (!role::IsField(role)) {
            leave(source, cell);
            continue;
        }
        const QStringList values = role == Kategori ? categoryValues(cell) : CellValues(cell);
        if (values.isEmpty())
            continue;
        // Numbers are never joined to what a field holds: each value gets a field of its own or is
        // left over. This covers both several numbers in a cell and several columns mapped to one
        // number field.
        if (isNumber(role)) {
            for (const QString& v : values)
                place(role, v, source);
            continue;
        }
        // Two columns for one field join (given and family name, street lines).
        QString& field = c.fields[role];
        // A joined text would be no valid value for these fields, so the first column with a value
        // keeps the field and later columns are left over.
        const bool single = role == Email || role == Web || role == Kategori;
        if (single && !field.isEmpty()) {
            for (const QString& v : values)
                leave(source, v);
            continue;
        }
        // Two columns mapped to one name field, "AHMET" and "CAN", give "AHMET CAN"; two address
        // columns give two lines. Only the first value of the cell is joined here, the rest is
        // dealt with below.
        field = field.isEmpty() ? values.first() : field + (role == AcikAdres ? u'\n' : u' ') + values.first();
        c.placed.push_back({source, role});
        // Further values of the same cell: an address takes them as more lines under the placement
        // already noted. A single-valued field, or one with no sibling field, leaves them over.
        // Otherwise place() looks for the next free field, since the field itself was filled just
        // above.
        for (qsizetype k = 1; k < values.size(); ++k) {
            if (role == AcikAdres) {
                field += u'\n' + values[k];
            } else if (single || FieldsOfKind(kind, role).size() < 2) {
                leave(source, values[k]);
            } else {
                place(role, values[k], source);
            }
        }
    }
    // Names given whole or a formatted address only fill what the parts left empty.
    for (qsizetype col : later) {
        // The role carries its target field as an offset from IfEmptyBase, so taking the base away
        // gives the field index.
        const int field = mapping[col] - role::IfEmptyBase;
        const QString value = CellValues(row[col]).join(u' ');
        const QString& source = header.value(col);
        if (kind == DirectoryKind::Persons && field == FirmaAdi) {
            // The whole name is used only if both name parts are empty. Filling just one of them
            // could mix a family name from one column with a given name cut from another.
            if (!c.fields[FirmaAdi].isEmpty() || !c.fields[Ilgili1].isEmpty())
                continue;
            const auto [given, family] = givenAndFamily(value);
            c.fields[FirmaAdi] = given;
            c.placed.push_back({source, FirmaAdi});
            if (!family.isEmpty()) {
                c.fields[Ilgili1] = family;
                c.placed.push_back({source, Ilgili1});
            }
        } else if (c.fields[field].isEmpty()) {
            // An address keeps its values on separate lines; other fields get them joined with
            // blanks. If the field is filled already, the value is passed over and appears neither
            // in placed nor in left.
            c.fields[field] = field == AcikAdres ? CellValues(row[col]).join(u'\n') : value;
            c.placed.push_back({source, field});
        }
    }
    // A contact of a mail program without a company: its person names the record, as a
    // card's does.
    if (kind == DirectoryKind::Companies && c.fields[FirmaAdi].isEmpty() && !c.fields[Ilgili1].isEmpty()) {
        c.fields[FirmaAdi] = c.fields[Ilgili1];
        // The sources are collected before anything is added, because push_back on c.placed during
        // a loop over it would invalidate the loop's iterators. Each source is taken once, even
        // when several of its values went into the field.
        QStringList sources;
        for (const Placement& p : c.placed) {
            if (p.field == Ilgili1 && !sources.contains(p.source))
                sources << p.source;
        }
        for (const QString& source : sources)
            c.placed.push_back({source, FirmaAdi});
    }
    // Rows are counted from 1 with the header as the first, so the first record, at index 1, is
    // shown as row 2.
    c.origin = texts::RowOrigin.arg(r + 1);
    return c;
}

// The first row is the header and gives no record. A file with nothing but a header gives an empty
// list, as does one without rows.
std::vector<ImportCandidate> CandidatesFromCsv(const QVector<QStringList>& rows, const QVector<int>& mapping,
                                               DirectoryKind kind)
{
    std::vector<ImportCandidate> out;
    if (rows.isEmpty())
        return out;
    const CsvCandidates make(rows.first(), mapping, kind);
    out.reserve(size_t(rows.size() - 1));
    for (qsizetype r = 1; r < rows.size(); ++r)
        out.push_back(make.at(rows[r], r));
    return out;
}

// Gives one entry per column: a field index, or -1 where nothing matched. A remembered choice
// comes before the names, including a remembered -1, so a column once set to no field is not
// guessed again. Text that is no JSON object counts as an empty memory.
QVector<int> GuessCsvMapping(const QStringList& header, const QVector<QStringList>& fieldNames,
                             const QString& remembered)
{
    const QJsonObject memory = QJsonDocument::fromJson(remembered.toUtf8()).object();
    // A name early in a field's list wins over the same name later in another's.
    QHash<QString, int> byName;
    qsizetype longest = 0;
    for (const QStringList& names : fieldNames)
        longest = std::max(longest, names.size());
    // The names are walked by rank, all fields' first names before any second one, and the first
    // to claim a key keeps it. If field 1 lists "Phone" second and field 3 lists it first, the
    // header goes to field 3, although field 1 has the lower index.
    for (qsizetype i = 0; i < longest; ++i) {
        for (int f = 0; f < fieldNames.size() && f < kRecordFields; ++f) {
            if (i < fieldNames[f].size()) {
                const QString key = foldedHeader(fieldNames[f][i]);
                if (!key.isEmpty() && !byName.contains(key))
                    byName.insert(key, f);
            }
        }
    }
    QVector<int> mapping;
    QSet<int> taken;
    for (const QString& h : header) {
        const QString key = foldedHeader(h);
        int field = -1;
        // Only guesses by name respect taken: a second column with a name of the same field gets
        // -1. Remembered choices may give one field to several columns, which at() joins or
        // spreads over the field's kind.
        if (memory.contains(key))
            field = memory.value(key).toInt(-1);
        else if (byName.contains(key) && !taken.contains(byName.value(key)))
            field = byName.value(key);
        // The memory is stored text and could hold an index beyond the fields; such a value
        // becomes -1 before it can be used as an index.
        if (field < -1 || field >= kRecordFields)
            field = -1;
        if (field >= 0)
            taken.insert(field);
        mapping << field;
    }
    return mapping;
}

// The order inside each list matters, as GuessCsvMapping ranks a name by its position. Fields
// without an entry keep an empty list and match nothing.
QVector<QStringList> CommonCsvHeaders(DirectoryKind kind)
{
    QVector<QStringList> names(kRecordFields);
    const QStringList category = {"Category", "Categories", "Group", "Group Membership", "Kategori", "Grup"};
    const QStringList email = {"E-mail",           "Email",   "E-mail Address", "Email Address", "Primary Email",
                               "E-mail 1 - Value", "E-posta", "E-posta Adresi"};
    const QStringList web
        = {"Web", "Website", "Web Page", "Web Site", "Web Address", "Website 1 - Value", "Web Sitesi"};
    const QStringList fax = {"Fax", "Business Fax", "Work Fax", "Faks"};
    names[Kategori] = category;
    names[Email] = email;
    names[Web] = web;
    names[Faks1] = fax;
    names[Faks2] = {"Home Fax", "Other Fax"};
    names[Ulke] = {"Country", "Country/Region", "Business Country/Region", "Work Country", "Ülke"};
    names[Sehir] = {"State", "Region", "Province", "Business State", "Work State", "İl", "Şehir"};
    names[Ilce] = {"City", "Locality", "Business City", "Work City", "İlçe"};
    names[PostaKodu] = {"Postal Code", "ZIP", "ZIP Code", "Business Postal Code", "Work ZipCode", "Posta Kodu"};
    names[AcikAdres] = {"Address", "Street", "Street Address", "Business Street", "Work Address", "Adres"};
    // The two kinds use the same field indexes for different things, so phone headers cannot be
    // shared: "Mobile" belongs to Cep1 for companies but to Is1 for persons, where Cep1 takes the
    // identity number.
    if (kind == DirectoryKind::Companies) {
        names[FirmaAdi] = {"Company", "Organization", "Organization Name", "Organization 1 - Name", "Firma", "Şirket"};
        names[Ilgili1] = {"Name", "Display Name", "Full Name", "Contact", "İlgili", "Ad Soyad", "Yetkili"};
        names[Cep1] = {"Mobile", "Mobile Phone", "Mobile Number", "Cell", "Cep", "Cep Telefonu"};
        names[Is1] = {"Phone", "Business Phone", "Work Phone", "Company Main Phone", "Telefon", "İş Telefonu"};
        names[Is2] = {"Business Phone 2", "Other Phone"};
        names[Ilgili2] = {"Assistant's Name", "Assistant"};
        names[Cep2] = {"Assistant's Phone"};
    } else {
        names[FirmaAdi] = {"First Name", "Given Name", "Ad", "Adı"};
        names[Ilgili1] = {"Last Name", "Family Name", "Surname", "Soyad"};
        names[Cep1] = {"TC Kimlik No", "Kimlik No"};
        names[Is1] = {"Mobile", "Mobile Phone", "Mobile Number", "Cell", "Cep", "Cep Telefonu", "Phone", "Telefon"};
        names[Is2] = {"Home Phone", "Home", "Ev", "Ev Telefonu"};
        names[Ilgili2] = {"Business Phone", "Work Phone", "İş Telefonu"};
        names[Cep2] = {"Business Phone 2", "Other Phone"};
    }
    return names;
}

// Adds to the old memory instead of replacing it, so headers of other files stay known. The
// header's own entries are overwritten, and of two columns with the same folded header the later
// one is kept. Blank headers are skipped, since they could not tell columns apart.
QString RememberCsvMapping(const QStringList& header, const QVector<int>& mapping, const QString& remembered)
{
    QJsonObject memory = QJsonDocument::fromJson(remembered.toUtf8()).object();
    for (qsizetype c = 0; c < header.size() && c < mapping.size(); ++c) {
        const QString key = foldedHeader(header[c]);
        if (!key.isEmpty())
            memory.insert(key, mapping[c]);
    }
    memory.insert(kCsvMemoryVersionKey, 2);
    return QString::fromUtf8(QJsonDocument(memory).toJson(QJsonDocument::Compact));
}

QStringList ImportNumberKeys(const QString& number)
{
    // The caller-ID number keys: 0212..., +90 212... and 0090 212... give the same key,
    // an extension is dropped, and texts too short to be a number give none.
    return store::NumberKeys(number);
}

// The name key for the duplicate check. For persons both parts are joined, and simplified()
// removes the lone blank left when both are empty, so a record without a name gives an empty key,
// which callers must not look up.
QString FoldedName(const ContactFields& f, DirectoryKind kind)
{
    const QString name = kind == DirectoryKind::Companies ? f[FirmaAdi] : f[FirmaAdi] + u' ' + f[Ilgili1];
    return store::TurkishUpper(name.simplified());
}

// The fields whose numbers identify a record, in the order the duplicate check tries them. For
// persons Cep1 is left out because it holds an identity number, and Ilgili2 is in because it holds
// a phone.
const std::vector<int>& NumberFields(DirectoryKind kind)
{
    static const std::vector<int> companies {Cep1, Is1, Is2, Cep2, Faks1, Faks2};
    static const std::vector<int> persons {Is1, Is2, Ilgili2, Cep2, Faks1, Faks2};
    return kind == DirectoryKind::Companies ? companies : persons;
}

std::array<int, kRecordFields> FieldLimits(int lineLimit)
{
    std::array<int, kRecordFields> limits;
    limits.fill(lineLimit);
    limits[AcikAdres] = INT_MAX; // the address box has no limit of its own
    return limits;
}

namespace {

// The counts of a plan, whether it holds whole records or compact ones.
template <typename Items> int countOf(const Items& items, ImportState state)
{
    int n = 0;
    for (const auto& i : items)
        n += i.state == state ? 1 : 0;
    return n;
}

template <typename Items> int countOf(const Items& items, ImportState state, DuplicateChoice choice)
{
    int n = 0;
    for (const auto& i : items)
        n += i.state == state && i.choice == choice ? 1 : 0;
    return n;
}

} // namespace

int ImportPlan::count(ImportState state) const { return countOf(items, state); }

int ImportPlan::count(ImportState state, DuplicateChoice choice) const { return countOf(items, state, choice); }

// A duplicate the user chose to add becomes a record of its own, so it counts as an insert; one
// with another choice does not.
int ImportPlan::toInsert() const
{
    return count(ImportState::New) + count(ImportState::Duplicate, DuplicateChoice::Add);
}

int ImportPlan::toUpdate() const { return count(ImportState::Duplicate, DuplicateChoice::Update); }

namespace {

// Keys of a duplicate check held as 64-bit hashes, each with the first record that has it:
// a million records' keys in a few bytes each, not a string apiece.
class KeyIndex {
public:
    // Every hash uses the same seed, so one taken for a lookup equals one taken when the key was
    // added. The index compares hashes only and never sees the texts.
    static quint64 hashOf(QStringView key)
    {
        const quint64 h = qHash(key, size_t(0x9E3779B97F4A7C15ULL));
        return h ? h : 1; // 0 marks a free slot
    }
    // Linear probing from the hash's slot. The loop has no bound of its own: it ends because add()
    // keeps at least a quarter of the slots free. Before the first add there are no slots, hence
    // the check for empty.
    int find(quint64 h) const
    {
        if (m_hashes.empty())
            return -1;
        const size_t mask = m_hashes.size() - 1;
        for (size_t at = h & mask;; at = (at + 1) & mask) {
            if (m_hashes[at] == h)
                return m_records[at];
            if (m_hashes[at] == 0)
                return -1;
        }
    }
    // Keeps the record a key has already.
    void add(quint64 h, int record)
    {
        // Grows before the table would be more than three quarters full: with 1024 slots and 768
        // keys, 4 * 769 exceeds 3 * 1024 and the size doubles. An index still empty grows here
        // too, so the mask below is never taken from size 0.
        if (4 * (m_used + 1) > 3 * m_hashes.size())
            grow();
        const size_t mask = m_hashes.size() - 1;
        for (size_t at = h & mask;; at = (at + 1) & mask) {
            if (m_hashes[at] == h)
                return;
            if (m_hashes[at] == 0) {
                m_hashes[at] = h;
                m_records[at] = record;
                ++m_used;
                return;
            }
        }
    }

private:
    void grow()
    {
        // The size starts at 1024 and only doubles, so it stays a power of two and size - 1 works
        // as a bit mask. The old arrays are swapped out and their keys added anew, since a key's
        // slot depends on the size; the new table has room enough that add() does not grow again
        // meanwhile.
        std::vector<quint64> hashes(std::max<size_t>(1024, 2 * m_hashes.size()), 0);
        std::vector<qint32> records(hashes.size());
        hashes.swap(m_hashes);
        records.swap(m_records);
        m_used = 0;
        for (size_t i = 0; i < hashes.size(); ++i) {
            if (hashes[i])
                add(hashes[i], records[i]);
        }
    }
    std::vector<quint64> m_hashes;
    std::vector<qint32> m_records;
    size_t m_used = 0;
};

// The add window's rules for one record: its stored form, and a refusal with its reason.
void applyRules(ImportItem& item, const ImportRules& rules)
{
    const ContactFields typed = [&] {
        // The category chosen for records without one is put into a copy, so the candidate still
        // shows that the file gave none. PlanImportCompact counts such records by that.
        ContactFields t = item.candidate.fields;
        if (t[Kategori].trimmed().isEmpty())
            t[Kategori] = rules.categoryForMissing;
        return t;
    }();
    // Tested on the candidate, not on the copy: the category filled in would make a blank row look
    // like a record. It returns before stored is set, and PlanImportCompact recognises empty
    // records by that null category.
    if (allEmpty(item.candidate.fields)) {
        item.state = ImportState::Refused;
        item.reason = texts::RefusedEmpty;
        return;
    }
    item.stored = rules.storedForm ? rules.storedForm(typed) : typed;
    item.cleaned = std::any_of(typed.begin(), typed.end(), [](const QString& f) { return common::HasUnstorable(f); });
    // A reference, not a copy: when the replacement category is written into item.stored below,
    // the checks after it see the new one.
    const ContactFields& s = item.stored;
    // A category the user would not have made: the one chosen instead, or none.
    const bool categoryRefused = rules.refusedCategories.contains(s[Kategori]);
    if (categoryRefused && !rules.categoryForRefused.isEmpty())
        item.stored[Kategori] = rules.categoryForRefused;
    // The checks run in a fixed order and a record gets only the first reason that applies:
    // category, then name, then length.
    if (categoryRefused && rules.categoryForRefused.isEmpty()) {
        item.state = ImportState::Refused;
        item.reason = texts::RefusedCategoryNotMade.arg(s[Kategori]);
    } else if (s[Kategori].isEmpty()) {
        item.state = ImportState::Refused;
        item.reason = texts::RefusedNoCategory;
    } else if (rules.nameRequired && s[FirmaAdi].isEmpty()) {
        item.state = ImportState::Refused;
        item.reason = texts::RefusedNoName;
    } else {
        for (int c = 0; c < kRecordFields; ++c) {
            // A text exactly as long as the limit passes. Lengths are counted in UTF-16 units, and
            // only the first field that is too long is named.
            if (s[c].size() > rules.fieldLimits[c]) {
                item.state = ImportState::Refused;
                item.reason = texts::RefusedTooLong.arg(c < rules.fieldLabels.size() ? rules.fieldLabels[c] : QString())
                                  .arg(s[c].size())
                                  .arg(rules.fieldLimits[c]);
                break;
            }
        }
    }
}

// The rules and the duplicate check, one record after the other in the file's order.
class Planner {
public:
    // Indexes the directory once, so that each record of the file is judged by a few lookups. The
    // rules are kept by reference and must outlive the planner. If several existing records share
    // a key, the index keeps the first, so a duplicate points to the lowest position.
    Planner(const std::vector<ExistingRecord>& existing, const ImportRules& rules) : m_rules(rules)
    {
        for (size_t i = 0; i < existing.size(); ++i) {
            for (int c : NumberFields(rules.kind)) {
                for (const QString& key : ImportNumberKeys(existing[i].fields[c]))
                    m_byNumber.add(KeyIndex::hashOf(key), int(i));
            }
            const QString name = FoldedName(existing[i].fields, rules.kind);
            if (!name.isEmpty())
                m_byName.add(KeyIndex::hashOf(name), int(i));
        }
        for (const QString& c : rules.categories)
            m_known.insert(store::TurkishUpper(c));
    }

    // item.candidate is the i-th of the file.
    void judge(ImportItem& item, int i)
    {
        // A refused record stops here: it enters no index, so a later record with the same number
        // is not a duplicate of it, and its category is not listed as missing.
        applyRules(item, m_rules);
        if (item.state == ImportState::Refused)
            return;
        const ContactFields& s = item.stored;
        m_keys.clear();
        for (int c : NumberFields(m_rules.kind)) {
            for (const QString& key : ImportNumberKeys(s[c]))
                m_keys.push_back(KeyIndex::hashOf(key));
        }
        const QString name = FoldedName(s, m_rules.kind);
        const quint64 nameKey = name.isEmpty() ? 0 : KeyIndex::hashOf(name);
        // The first record found by a number, else by the name.
        auto find = [&](const KeyIndex& numbers, const KeyIndex& names) {
            // Every number is tried before the name, so a record with the phone of one entry and
            // the name of another is a duplicate of the one with the phone.
            for (const quint64 key : m_keys) {
                const int at = numbers.find(key);
                if (at >= 0)
                    return at;
            }
            return nameKey ? names.find(nameKey) : -1;
        };
        // The directory comes before the file: earlier is looked for only if no existing record
        // matches.
        item.existing = find(m_byNumber, m_byName);
        if (item.existing < 0)
            item.earlier = find(m_fileByNumber, m_fileByName); // the file names it twice
        if (item.existing >= 0 || item.earlier >= 0) {
            item.state = ImportState::Duplicate;
        } else {
            // Only new records add their keys, so earlier always points to a record that is itself
            // new. With record 0 new and record 1 its duplicate, a later copy also points to 0,
            // not to 1.
            for (const quint64 key : m_keys)
                m_fileByNumber.add(key, i);
            if (nameKey)
                m_fileByName.add(nameKey, i);
        }
        // Known categories are held in Turkish upper case but looked up as stored, so the stored
        // form must be in that case too; otherwise an existing category would count as missing.
        // Each missing one is listed once, in the order of first use.
        if (!m_known.contains(s[Kategori]) && !m_missingSet.contains(s[Kategori])) {
            m_missingSet.insert(s[Kategori]);
            missing << s[Kategori];
        }
    }

    QStringList missing;

private:
    const ImportRules& m_rules;
    KeyIndex m_byNumber;
    KeyIndex m_byName;
    // New records of the file so far, to find a record the file holds twice.
    KeyIndex m_fileByNumber;
    KeyIndex m_fileByName;
    QSet<QString> m_known;
    QSet<QString> m_missingSet;
    // A member only so that its memory is used again for the next record; judge() clears it first.
    std::vector<quint64> m_keys;
};

} // namespace

ImportPlan PlanImport(std::vector<ImportCandidate> candidates, const std::vector<ExistingRecord>& existing,
                      const ImportRules& rules)
{
    Planner planner(existing, rules);
    ImportPlan plan;
    // The candidates move into the items first and go, so that a large file's records are
    // not held twice while they are planned.
    plan.items.resize(candidates.size());
    for (size_t i = 0; i < candidates.size(); ++i)
        plan.items[i].candidate = std::move(candidates[i]);
    // The swap with an empty vector gives the memory back, which clear() need not do.
    std::vector<ImportCandidate>().swap(candidates);
    for (size_t i = 0; i < plan.items.size(); ++i)
        planner.judge(plan.items[i], int(i));
    plan.missingCategories = planner.missing;
    return plan;
}

int CompactPlan::count(ImportState state) const { return countOf(items, state); }

int CompactPlan::count(ImportState state, DuplicateChoice choice) const { return countOf(items, state, choice); }

int CompactPlan::toInsert() const
{
    return count(ImportState::New) + count(ImportState::Duplicate, DuplicateChoice::Add);
}

int CompactPlan::toUpdate() const { return count(ImportState::Duplicate, DuplicateChoice::Update); }

// A binary search, which needs the reasons sorted by item index. PlanImportCompact adds them in
// rising order and RefuseMissingCategories merges its own in place. An item without a reason gives
// an empty text.
QString CompactPlan::reason(size_t item) const
{
    const auto it = std::lower_bound(reasons.begin(), reasons.end(), item,
                                     [](const std::pair<size_t, QString>& r, size_t i) { return r.first < i; });
    return it != reasons.end() && it->first == item ? it->second : QString();
}

// Asks for each candidate once, in rising order, and drops it after judging, so only one whole
// record is held at a time. What stays is a small entry per record, with category names and shapes
// shared through indexes. needs may be null; then nothing is gathered for it.
CompactPlan PlanImportCompact(size_t count, const std::function<ImportCandidate(size_t)>& candidateAt,
                              const std::vector<ExistingRecord>& existing, const ImportRules& rules,
                              CategoryNeeds* needs)
{
    Planner planner(existing, rules);
    CompactPlan plan;
    plan.items.resize(count);
    QHash<QString, int> categoryAt;
    // Records whose texts go the same ways share one shape.
    std::unordered_multimap<quint64, int> shapeAt;
    QSet<QString> known;
    QSet<QString> needed;
    if (needs) {
        for (const QString& c : rules.categories)
            known.insert(store::TurkishUpper(c));
    }
    for (size_t i = 0; i < count; ++i) {
        ImportItem item;
        item.candidate = candidateAt(i);
        planner.judge(item, int(i));
        PlannedRecord& r = plan.items[i];
        r.state = item.state;
        r.cleaned = item.cleaned;
        r.existing = item.existing;
        r.earlier = item.earlier;
        if (item.state == ImportState::Refused)
            plan.reasons.emplace_back(i, item.reason);
        // A blank row has no stored form and asks for no category, so it must not count among the
        // records without one.
        const bool empty = item.stored[Kategori].isNull() && allEmpty(item.candidate.fields);
        if (!empty) {
            const QString& category = item.stored[Kategori];
            // Equal names share one index into categoryNames. Refused records get theirs as well,
            // if they have a category.
            if (!category.isEmpty()) {
                auto it = categoryAt.find(category);
                if (it == categoryAt.end()) {
                    it = categoryAt.insert(category, int(plan.categoryNames.size()));
                    plan.categoryNames << category;
                }
                r.category = it.value();
            }
            if (needs) {
                // A record without a category of its own is counted; the others by their stored one.
                if (item.candidate.fields[Kategori].trimmed().isEmpty()) {
                    // Counted by what the file gave, before a category was filled in by the rules.
                    // Unlike the planner's list, needs also covers records refused for other
                    // reasons, such as a missing name.
                    ++needs->without;
                } else if (!category.isEmpty() && !known.contains(category) && !needed.contains(category)) {
                    needed.insert(category);
                    needs->missing << category;
                }
            }
        }
        // Each record counts once per source and field, and once per source of what no
        // field takes.
        ImportShape shape;
        quint64 h = 0x84222325CBF29CE4ULL;
        auto mix = [&h](quint64 v) { h = (h ^ v) * 0x100000001B3ULL; };
        for (const Placement& p : item.candidate.placed) {
            // Two address columns with the same header leave two equal placements, but the record
            // counts once for them.
            const bool seen = std::any_of(shape.placed.begin(), shape.placed.end(), [&p](const Placement& q) {
                return q.field == p.field && q.source == p.source;
            });
            if (!seen) {
                shape.placed.push_back({p.source, p.field});
                mix(qHash(p.source));
                mix(quint64(p.field));
            }
        }
        // Marks the end of the placements in the hash, so that entries of the two lists do not
        // simply run into each other.
        mix(~0ULL);
        for (const LeftOver& l : item.candidate.left) {
            const bool seen = std::any_of(shape.left.begin(), shape.left.end(),
                                          [&l](const std::pair<QString, bool>& q) { return q.first == l.source; });
            if (!seen) {
                shape.left.emplace_back(l.source, l.text);
                mix(qHash(l.source));
                mix(quint64(l.text));
            }
        }
        int found = -1;
        for (auto [it, last] = shapeAt.equal_range(h); it != last && found < 0; ++it) {
            const ImportShape& other = plan.shapes[size_t(it->second)];
            // The hash only narrows the search; this full comparison decides. Order counts, so the
            // same placements in another order make a second shape.
            const bool same = other.left == shape.left
                              && std::equal(other.placed.begin(), other.placed.end(), shape.placed.begin(),
                                            shape.placed.end(), [](const Placement& a, const Placement& b) {
                                                return a.field == b.field && a.source == b.source;
                                            });
            if (same)
                found = it->second;
        }
        if (found < 0) {
            found = int(plan.shapes.size());
            shapeAt.emplace(h, found);
            plan.shapes.push_back(std::move(shape));
        }
        r.shape = found;
    }
    plan.missingCategories = planner.missing;
    return plan;
}

// Rebuilds the i-th record for display or writing. The candidate must be the i-th of the same file
// and the rules those of the plan, or stored would not fit the judgement. applyRules is run for
// the stored form; state, reason and duplicate links then come from the plan, which may have been
// changed since, by the user's choice or by RefuseMissingCategories.
ImportItem ItemOf(const CompactPlan& plan, size_t i, ImportCandidate candidate, const ImportRules& rules)
{
    ImportItem item;
    item.candidate = std::move(candidate);
    applyRules(item, rules);
    const PlannedRecord& r = plan.items[i];
    item.state = r.state;
    item.choice = r.choice;
    item.existing = r.existing;
    item.earlier = r.earlier;
    item.cleaned = r.cleaned;
    item.reason = r.state == ImportState::Refused ? plan.reason(i) : QString();
    return item;
}

// New records are written, and duplicates unless their choice is Skip; refused ones are not.
bool IsWritten(const PlannedRecord& item)
{
    return item.state == ImportState::New
           || (item.state == ImportState::Duplicate && item.choice != DuplicateChoice::Skip);
}

namespace {

// Where one source's field stands in an overview, (source, field) indexes; added uncounted
// at its first use.
std::pair<int, int> placeIn(ImportOverview& o, QHash<QString, int>& placedAt, const QString& source, int field)
{
    // Returns positions, not references, because both lists still grow while the caller keeps the
    // result.
    int at = placedAt.value(source, -1);
    if (at < 0) {
        at = int(o.placed.size());
        placedAt.insert(source, at);
        o.placed.push_back({source, {}});
    }
    auto& fields = o.placed[at].fields;
    auto it = std::find_if(fields.begin(), fields.end(), [field](const auto& f) { return f.first == field; });
    if (it == fields.end()) {
        fields.push_back({field, 0});
        // Taken again after push_back, which may have moved the elements and made the old iterator
        // invalid.
        it = fields.end() - 1;
    }
    return {at, int(it - fields.begin())};
}

} // namespace

// Counts, for each source, how many written records put it into which field or left it over. Names
// are looked up only once per shape; each record then just raises the counters at the remembered
// positions, which keeps large files quick. Sources seen only in records that are not written do
// not appear.
ImportOverview OverviewOf(const CompactPlan& plan)
{
    ImportOverview o;
    QHash<QString, int> placedAt;
    QHash<QString, int> leftAt;
    // Per shape, where its sources stand in the overview: found when it is first met.
    std::vector<std::vector<std::pair<int, int>>> placedOf(plan.shapes.size());
    std::vector<std::vector<int>> leftOf(plan.shapes.size());
    std::vector<bool> met(plan.shapes.size(), false);
    for (const PlannedRecord& item : plan.items) {
        if (!IsWritten(item) || item.shape < 0)
            continue;
        const auto s = size_t(item.shape);
        if (!met[s]) {
            met[s] = true;
            for (const Placement& p : plan.shapes[s].placed)
                placedOf[s].push_back(placeIn(o, placedAt, p.source, p.field));
            for (const auto& [source, text] : plan.shapes[s].left) {
                int at = leftAt.value(source, -1);
                if (at < 0) {
                    at = int(o.left.size());
                    leftAt.insert(source, at);
                    o.left.push_back({source, 0, text});
                }
                leftOf[s].push_back(at);
            }
        }
        // A shape lists each source and field once, so a record raises each counter by one at
        // most.
        for (const auto& [at, field] : placedOf[s])
            ++o.placed[at].fields[field].second;
        for (const int at : leftOf[s])
            ++o.left[at].records;
    }
    return o;
}

// Used when the user will not have the missing categories made. Records with one of them become
// refused, while those refused before keep their first reason. The list is emptied at the end, so
// a second call changes nothing.
void RefuseMissingCategories(CompactPlan& plan)
{
    const QSet<QString> missing(plan.missingCategories.begin(), plan.missingCategories.end());
    std::vector<std::pair<size_t, QString>> reasons;
    size_t next = 0;
    for (size_t i = 0; i < plan.items.size(); ++i) {
        PlannedRecord& item = plan.items[i];
        // Merges old and new reasons by index, as reason() needs them sorted. With old ones at 2
        // and 7 and record 5 refused now, the result is 2, 5, 7. No old reason is lost, since each
        // belongs to an item this loop reaches.
        while (next < plan.reasons.size() && plan.reasons[next].first <= i)
            reasons.push_back(std::move(plan.reasons[next++]));
        if (item.state == ImportState::Refused || item.category < 0)
            continue;
        const QString& category = plan.categoryNames[item.category];
        if (missing.contains(category)) {
            item.state = ImportState::Refused;
            reasons.emplace_back(i, texts::RefusedCategoryNotMade.arg(category));
        }
    }
    plan.reasons.swap(reasons);
    plan.missingCategories.clear();
}

// Tells whether AddressWithLeftOvers could add anything, as it takes only left-overs marked as
// text.
bool ImportOverview::anyTextLeft() const
{
    for (const Left& l : left) {
        if (l.text)
            return true;
    }
    return false;
}

// An address "ATATURK CAD. 5" with a left-over "VIP" from column Note gives two lines, the second
// "Note: VIP". An empty address adds no blank line at the top, and left-overs that are not text
// are skipped.
QString AddressWithLeftOvers(const QString& address, const std::vector<LeftOver>& left)
{
    QStringList lines;
    if (!address.isEmpty())
        lines << address;
    for (const LeftOver& l : left) {
        if (l.text)
            lines << l.source + QStringLiteral(": ") + l.value;
    }
    return lines.join(u'\n');
}

// The same step for a plan with whole records: the reason sits in the item itself, so nothing has
// to be merged. It compares the stored category, the form in which the planner listed the missing
// ones.
void RefuseMissingCategories(ImportPlan& plan)
{
    const QSet<QString> missing(plan.missingCategories.begin(), plan.missingCategories.end());
    for (ImportItem& item : plan.items) {
        if (item.state != ImportState::Refused && missing.contains(item.stored[column::Kategori])) {
            item.state = ImportState::Refused;
            item.reason = texts::RefusedCategoryNotMade.arg(item.stored[column::Kategori]);
        }
    }
    plan.missingCategories.clear();
}

} // namespace lists
