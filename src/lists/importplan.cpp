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

namespace lists {
namespace {

using namespace column;

QString foldedHeader(const QString& text) { return store::TurkishUpper(text.simplified()); }

bool allEmpty(const ContactFields& f)
{
    for (const QString& s : f) {
        if (!s.trimmed().isEmpty())
            return false;
    }
    return true;
}

} // namespace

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

std::vector<ImportCandidate> CandidatesFromVCards(std::vector<VCardContact> cards)
{
    std::vector<ImportCandidate> out;
    out.reserve(cards.size());
    int number = 0;
    for (VCardContact& card : cards) {
        out.push_back({std::move(card.fields), std::move(card.notImported), texts::CardOrigin.arg(++number),
                       std::move(card.placed), std::move(card.left), card.consent});
    }
    return out;
}

namespace {

// Groups a web mail service gives every contact; they are no category of the office.
bool systemGroup(const QString& name)
{
    const QString n = name.toLower().remove(u' ');
    return n == QLatin1String("mycontacts") || n == QLatin1String("starred");
}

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
    const QString t = name.simplified();
    const qsizetype space = t.lastIndexOf(u' ');
    if (space < 0)
        return {t, QString()};
    return {t.left(space), t.mid(space + 1)};
}

} // namespace

std::vector<ImportCandidate> CandidatesFromCsv(const QVector<QStringList>& rows, const QVector<int>& mapping,
                                               DirectoryKind kind)
{
    std::vector<ImportCandidate> out;
    if (rows.isEmpty())
        return out;
    const QStringList& header = rows.first();
    out.reserve(size_t(rows.size() - 1));
    const std::vector<int>& numbers = NumberFields(kind);
    auto isNumber = [&numbers](int f) { return std::find(numbers.begin(), numbers.end(), f) != numbers.end(); };
    QVector<int> typeColumn(header.size(), -1);
    for (qsizetype col = 0; col < header.size() && col < mapping.size(); ++col) {
        if (mapping[col] == role::TypedNumber)
            typeColumn[col] = TypeColumnOf(header, int(col));
    }
    // The consent column is known by its header, whatever the mapping.
    qsizetype consentColumn = -1;
    for (qsizetype col = 0; col < header.size(); ++col) {
        if (store::TurkishUpper(header[col].trimmed()) == kConsentHeader)
            consentColumn = col;
    }
    for (qsizetype r = 1; r < rows.size(); ++r) {
        ImportCandidate c;
        const QStringList& row = rows[r];
        if (consentColumn >= 0 && consentColumn < row.size())
            c.consent = ConsentValue(row[consentColumn]);
        auto leave = [&c](const QString& source, const QString& value) {
            c.left.push_back({source, value, true});
            c.notImported << source + QStringLiteral(": ") + value;
        };
        // The field, else the next free one of its kind after it, else nowhere.
        auto place = [&](int field, const QString& value, const QString& source) {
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
            if (cell.trimmed().isEmpty() || role == role::TypeOf || col == consentColumn)
                continue;
            if (role::IsIfEmpty(role)) {
                later.push_back(col);
                continue;
            }
            if (role == role::TypedNumber) {
                const QString label = typeColumn[col] >= 0 ? row.value(typeColumn[col]) : QString();
                for (const QString& v : CellValues(cell))
                    place(FieldOfNumberType(kind, label), v, source);
                continue;
            }
            if (!role::IsField(role)) {
                leave(source, cell);
                continue;
            }
            const QStringList values = role == Kategori ? categoryValues(cell) : CellValues(cell);
            if (values.isEmpty())
                continue;
            if (isNumber(role)) {
                for (const QString& v : values)
                    place(role, v, source);
                continue;
            }
            // Two columns for one field join (given and family name, street lines).
            QString& field = c.fields[role];
            const bool single = role == Email || role == Web || role == Kategori;
            if (single && !field.isEmpty()) {
                for (const QString& v : values)
                    leave(source, v);
                continue;
            }
            field = field.isEmpty() ? values.first() : field + (role == AcikAdres ? u'\n' : u' ') + values.first();
            c.placed.push_back({source, role});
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
            const int field = mapping[col] - role::IfEmptyBase;
            const QString value = CellValues(row[col]).join(u' ');
            const QString& source = header.value(col);
            if (kind == DirectoryKind::Persons && field == FirmaAdi) {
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
                c.fields[field] = field == AcikAdres ? CellValues(row[col]).join(u'\n') : value;
                c.placed.push_back({source, field});
            }
        }
        // A contact of a mail program without a company: its person names the record, as a
        // card's does.
        if (kind == DirectoryKind::Companies && c.fields[FirmaAdi].isEmpty() && !c.fields[Ilgili1].isEmpty()) {
            c.fields[FirmaAdi] = c.fields[Ilgili1];
            QStringList sources;
            for (const Placement& p : c.placed) {
                if (p.field == Ilgili1 && !sources.contains(p.source))
                    sources << p.source;
            }
            for (const QString& source : sources)
                c.placed.push_back({source, FirmaAdi});
        }
        c.origin = texts::RowOrigin.arg(r + 1);
        out.push_back(std::move(c));
    }
    return out;
}

QVector<int> GuessCsvMapping(const QStringList& header, const QVector<QStringList>& fieldNames,
                             const QString& remembered)
{
    const QJsonObject memory = QJsonDocument::fromJson(remembered.toUtf8()).object();
    // A name early in a field's list wins over the same name later in another's.
    QHash<QString, int> byName;
    qsizetype longest = 0;
    for (const QStringList& names : fieldNames)
        longest = std::max(longest, names.size());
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
        if (memory.contains(key))
            field = memory.value(key).toInt(-1);
        else if (byName.contains(key) && !taken.contains(byName.value(key)))
            field = byName.value(key);
        if (field < -1 || field >= kRecordFields)
            field = -1;
        if (field >= 0)
            taken.insert(field);
        mapping << field;
    }
    return mapping;
}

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

QString FoldedName(const ContactFields& f, DirectoryKind kind)
{
    const QString name = kind == DirectoryKind::Companies ? f[FirmaAdi] : f[FirmaAdi] + u' ' + f[Ilgili1];
    return store::TurkishUpper(name.simplified());
}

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

int ImportPlan::count(ImportState state) const
{
    int n = 0;
    for (const ImportItem& i : items)
        n += i.state == state ? 1 : 0;
    return n;
}

int ImportPlan::count(ImportState state, DuplicateChoice choice) const
{
    int n = 0;
    for (const ImportItem& i : items)
        n += i.state == state && i.choice == choice ? 1 : 0;
    return n;
}

int ImportPlan::toInsert() const
{
    return count(ImportState::New) + count(ImportState::Duplicate, DuplicateChoice::Add);
}

int ImportPlan::toUpdate() const { return count(ImportState::Duplicate, DuplicateChoice::Update); }

ImportPlan PlanImport(std::vector<ImportCandidate> candidates, const std::vector<ExistingRecord>& existing,
                      const ImportRules& rules)
{
    QHash<QString, int> byNumber;
    QHash<QString, int> byName;
    for (size_t i = 0; i < existing.size(); ++i) {
        for (int c : NumberFields(rules.kind)) {
            for (const QString& key : ImportNumberKeys(existing[i].fields[c])) {
                if (!byNumber.contains(key))
                    byNumber.insert(key, int(i));
            }
        }
        const QString name = FoldedName(existing[i].fields, rules.kind);
        if (!name.isEmpty() && !byName.contains(name))
            byName.insert(name, int(i));
    }
    // New records of the file so far, to find a record the file holds twice.
    QHash<QString, int> fileByNumber;
    QHash<QString, int> fileByName;
    QSet<QString> known;
    for (const QString& c : rules.categories)
        known.insert(store::TurkishUpper(c));
    QStringList missing;
    QSet<QString> missingSet;

    ImportPlan plan;
    // The candidates move into the items first and go, so that a large file's records are
    // not held twice while they are planned.
    plan.items.resize(candidates.size());
    for (size_t i = 0; i < candidates.size(); ++i)
        plan.items[i].candidate = std::move(candidates[i]);
    std::vector<ImportCandidate>().swap(candidates);
    for (size_t i = 0; i < plan.items.size(); ++i) {
        ImportItem& item = plan.items[i];
        const ContactFields typed = [&] {
            ContactFields t = item.candidate.fields;
            if (t[Kategori].trimmed().isEmpty())
                t[Kategori] = rules.categoryForMissing;
            return t;
        }();
        if (allEmpty(item.candidate.fields)) {
            item.state = ImportState::Refused;
            item.reason = texts::RefusedEmpty;
            continue;
        }
        item.stored = rules.storedForm ? rules.storedForm(typed) : typed;
        item.cleaned
            = std::any_of(typed.begin(), typed.end(), [](const QString& f) { return common::HasUnstorable(f); });
        const ContactFields& s = item.stored;
        // A category the user would not have made: the one chosen instead, or none.
        const bool categoryRefused = rules.refusedCategories.contains(s[Kategori]);
        if (categoryRefused && !rules.categoryForRefused.isEmpty())
            item.stored[Kategori] = rules.categoryForRefused;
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
                if (s[c].size() > rules.fieldLimits[c]) {
                    item.state = ImportState::Refused;
                    item.reason
                        = texts::RefusedTooLong.arg(c < rules.fieldLabels.size() ? rules.fieldLabels[c] : QString())
                              .arg(s[c].size())
                              .arg(rules.fieldLimits[c]);
                    break;
                }
            }
        }
        if (item.state != ImportState::Refused) {
            QStringList numberKeys;
            for (int c : NumberFields(rules.kind))
                numberKeys += ImportNumberKeys(s[c]);
            const QString name = FoldedName(s, rules.kind);
            // The first record found by a number, else by the name.
            auto find = [&](const QHash<QString, int>& numbers, const QHash<QString, int>& names) {
                for (const QString& key : numberKeys) {
                    const int at = numbers.value(key, -1);
                    if (at >= 0)
                        return at;
                }
                return name.isEmpty() ? -1 : names.value(name, -1);
            };
            item.existing = find(byNumber, byName);
            if (item.existing < 0)
                item.earlier = find(fileByNumber, fileByName); // the file names it twice
            if (item.existing >= 0 || item.earlier >= 0) {
                item.state = ImportState::Duplicate;
            } else {
                const int at = int(i);
                for (const QString& key : numberKeys)
                    fileByNumber.insert(key, at);
                if (!name.isEmpty())
                    fileByName.insert(name, at);
            }
            if (!known.contains(s[Kategori]) && !missingSet.contains(s[Kategori])) {
                missingSet.insert(s[Kategori]);
                missing << s[Kategori];
            }
        }
    }
    plan.missingCategories = missing;
    return plan;
}

bool IsWritten(const ImportItem& item)
{
    return item.state == ImportState::New
           || (item.state == ImportState::Duplicate && item.choice != DuplicateChoice::Skip);
}

bool ImportOverview::anyTextLeft() const
{
    for (const Left& l : left) {
        if (l.text)
            return true;
    }
    return false;
}

ImportOverview OverviewOf(const ImportPlan& plan)
{
    ImportOverview o;
    QHash<QString, int> placedAt;
    QHash<QString, int> leftAt;
    for (const ImportItem& item : plan.items) {
        if (!IsWritten(item))
            continue;
        // Each record counts once per source and field.
        QSet<QString> seen;
        for (const Placement& p : item.candidate.placed) {
            if (seen.contains(p.source + QChar(0) + QString::number(p.field)))
                continue;
            seen.insert(p.source + QChar(0) + QString::number(p.field));
            int at = placedAt.value(p.source, -1);
            if (at < 0) {
                at = int(o.placed.size());
                placedAt.insert(p.source, at);
                o.placed.push_back({p.source, {}});
            }
            auto& fields = o.placed[at].fields;
            auto it = std::find_if(fields.begin(), fields.end(), [&p](const auto& f) { return f.first == p.field; });
            if (it == fields.end())
                fields.push_back({p.field, 1});
            else
                ++it->second;
        }
        QSet<QString> seenLeft;
        for (const LeftOver& l : item.candidate.left) {
            if (seenLeft.contains(l.source))
                continue;
            seenLeft.insert(l.source);
            int at = leftAt.value(l.source, -1);
            if (at < 0) {
                at = int(o.left.size());
                leftAt.insert(l.source, at);
                o.left.push_back({l.source, 0, l.text});
            }
            ++o.left[at].records;
        }
    }
    return o;
}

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

CategoryNeeds CategoryNeedsOf(const std::vector<ImportCandidate>& candidates, const QStringList& categories,
                              const std::function<ContactFields(const ContactFields&)>& storedForm)
{
    CategoryNeeds needs;
    QSet<QString> known;
    for (const QString& c : categories)
        known.insert(store::TurkishUpper(c));
    QSet<QString> missing;
    for (const ImportCandidate& c : candidates) {
        if (allEmpty(c.fields))
            continue;
        if (c.fields[Kategori].trimmed().isEmpty()) {
            ++needs.without;
            continue;
        }
        ContactFields only;
        only[Kategori] = c.fields[Kategori];
        const QString name = storedForm ? storedForm(only)[Kategori] : only[Kategori];
        if (!name.isEmpty() && !known.contains(name) && !missing.contains(name)) {
            missing.insert(name);
            needs.missing << name;
        }
    }
    return needs;
}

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
