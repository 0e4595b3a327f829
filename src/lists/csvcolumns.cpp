/*
 * Turns the header texts of an imported table into one role per column, and gives the rows' reader
 * what it needs for typed numbers and cells with several values. A header text is folded to plain
 * capitals and matched as a numbered column or looked up in a fixed table, which yields a meaning.
 * That meaning becomes a field only after the whole header has been scanned, because neighbouring
 * columns and the directory's kind change the answer. GuessCsvColumns takes a remembered choice
 * first, then the directory's own field names, then the known meaning, and the general guess last.
 */
#include "lists/csvcolumns.h"

#include "lists/importplan.h"
#include "store/turkish.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

namespace lists {
namespace {

using namespace column;

// What a known header means, before the directory decides where it goes.
enum class Meaning {
    // roleOf lists these by hand and gives role::None to a value without a case. A new address
    // part must also go into isAddressPart, or its address set is not looked at.
    Given,
    GivenIfFamily, // "Ad": a given name only beside a family name column, else it may be the company
    Middle,
    Family,
    FullName,
    Company,
    TradeName, // "Ünvan": the company's name when no other column gives it
    Contact,
    SecondContact,
    Cell,
    Work,
    Home,
    Fax,
    TypedPhone,
    TypeLabel,
    Email,
    Web,
    Category,
    Identity,
    Street,
    District,
    Region,
    Postal,
    Country,
    FormattedAddress,
    Nothing, // known, but no field takes it (notes, birthday, title, ...)
};

// Address parts come in sets (the business, the home, an "Address 1" of a web mail export);
// only one set goes to the record's address fields.
enum AddressSet { Plain = 0, Business = 1, HomeSet = 2, Other = 3, Numbered = 10 };

// set is read only for address parts. Numbered columns carry Numbered + n whatever they mean;
// starting at 10 keeps them clear of the named sets, so "Address 1" is 11 and cannot be mistaken
// for Business, which is 1.
struct Known {
    Meaning meaning;
    int set = Plain;
};

// Upper case, Turkish letters as their plain Latin ones, punctuation as blanks: "E-mail 1 - Value"
// and "E MAIL 1 VALUE", "İş Tel" and "IS TEL" are one name.
QString folded(const QString& text)
{
    QString t = store::TurkishUpper(text);
    QString out;
    out.reserve(t.size());
    for (QChar c : t) {
        switch (c.unicode()) {
        case u'Ç':
            c = u'C';
            break;
        case u'Ğ':
            c = u'G';
            break;
        case u'İ':
        case u'Î':
            c = u'I';
            break;
        case u'Ö':
            c = u'O';
            break;
        case u'Ş':
            c = u'S';
            break;
        case u'Ü':
        case u'Û':
            c = u'U';
            break;
        case u'Â':
            c = u'A';
            break;
        default:
            break;
        }
        // Each punctuation mark becomes its own blank, so "E-mail 1 - Value" has three blanks in a
        // row after the 1.
        out += (c.isLetterOrNumber() ? c : QChar(u' '));
    }
    // Collapses those runs and trims the ends, giving "E MAIL 1 VALUE". The exact lookups and the
    // pattern in numbered() rely on single blanks. A header of punctuation alone becomes empty.
    return out.simplified();
}

// Names are folded on the way in exactly as headers are on lookup, so variants that differ only in
// accents, case or punctuation need one entry. Inserting replaces: if two lists fold to the same
// name, the later call decides its meaning.
void add(QHash<QString, Known>& table, Meaning m, std::initializer_list<const char*> names, int set = Plain)
{
    for (const char* n : names)
        table.insert(folded(QString::fromUtf8(n)), {m, set});
}

// Header names of the usual exports (web mail contact lists, desktop mail programs' address
// books, spreadsheet lists) in English and Turkish.
const QHash<QString, Known>& knownHeaders()
{
    // Built once, on the first call, since folding all these names for each header would be wasted
    // work.
    static const QHash<QString, Known> table = [] {
        QHash<QString, Known> t;
        using M = Meaning;
        add(t, M::Given, {"First Name", "Given Name", "First", "Forename", "İsim", "Adı (İsim)"});
        add(t, M::GivenIfFamily, {"Ad", "Adı"});
        add(t, M::Middle, {"Middle Name", "Additional Name", "Middle", "İkinci Ad", "Göbek Adı"});
        add(t, M::Family, {"Last Name", "Family Name", "Surname", "Last", "Soyad", "Soyadı", "Soyisim"});
        add(t, M::FullName,
            {"Name", "Display Name", "Full Name", "File As", "Ad Soyad", "Adı Soyadı", "Ad Soyadı", "İsim Soyisim",
             "Görünen Ad", "Tam Ad", "Farklı Kaydet"});
        add(t, M::Company,
            {"Company", "Company Name", "Organization", "Organisation", "Organization Name", "Firma", "Firma Adı",
             "Şirket", "Şirket Adı", "Kuruluş", "Kurum", "Kurum Adı"});
        add(t, M::TradeName, {"Ünvan", "Ünvanı", "Firma Ünvanı", "Ticari Ünvan", "Ticari Ünvanı"});
        add(t, M::Contact,
            {"Contact", "Contact Name", "Contact Person", "Yetkili", "Yetkili Kişi", "Yetkili Adı", "İlgili",
             "İlgili Kişi", "Sorumlu", "Muhatap"});
        add(t, M::SecondContact, {"Assistant's Name", "Yardımcının Adı", "Yetkili 2", "İlgili Kişi 2", "Asistan"});
        add(t, M::Cell,
            {"Mobile", "Mobile Phone", "Mobile Number", "Cell", "Cell Phone", "Car Phone", "Cep", "Cep Tel",
             "Cep Telefonu", "Cep Telefon", "Cep No", "Cep Telefonu Numarası", "GSM", "Mobil", "Mobil Telefon",
             "Araç Telefonu"});
        // Phones of no stated kind ("Phone", "Other") count as work numbers, the same choice
        // FieldOfNumberType makes for a label it does not recognise.
        add(t, M::Work,
            {"Phone",
             "Telephone",
             "Phone Number",
             "Work",
             "Work Phone",
             "Business Phone",
             "Business Phone 2",
             "Company Main Phone",
             "Primary Phone",
             "Primary",
             "Other Phone",
             "Other",
             "Callback",
             "Assistant's Phone",
             "Telefon",
             "Tel",
             "Tel No",
             "Telefon No",
             "Telefon Numarası",
             "Telefon 2",
             "Tel 2",
             "Sabit Telefon",
             "İş Tel",
             "İş Telefonu",
             "İş Telefonu 2",
             "Şirket Ana Telefonu",
             "Birincil Telefon",
             "Diğer Telefon",
             "Geri Arama",
             "Yardımcının Telefonu"});
        add(t, M::Home, {"Home", "Home Phone", "Home Phone 2", "Ev", "Ev Tel", "Ev Telefonu", "Ev Telefonu 2"});
        add(t, M::Fax,
            {"Fax", "Fax Number", "Business Fax", "Work Fax", "Home Fax", "Other Fax", "Faks", "Faks No",
             "Faks Numarası", "İş Faksı", "Ev Faksı", "Diğer Faks", "Belgegeçer"});
        add(t, M::Email,
            {"E-mail", "Email", "E-mail Address", "Email Address", "E-mail 2 Address", "E-mail 3 Address",
             "Primary Email", "Secondary Email", "Alternate Email 1", "Alternate Email 2", "E-posta", "E-posta Adresi",
             "E-posta 2 Adresi", "E-posta 3 Adresi", "Birincil E-posta", "İkincil E-posta", "Mail", "Mail Adresi",
             "E-mail Adresi"});
        add(t, M::TypeLabel,
            {"E-mail Type", "E-mail 2 Type", "E-mail 3 Type", "E-mail Display Name", "E-mail 2 Display Name",
             "E-mail 3 Display Name", "E-posta Türü", "E-posta 2 Türü", "E-posta 3 Türü", "E-posta Görünen Adı",
             "E-posta 2 Görünen Adı", "E-posta 3 Görünen Adı"});
        add(t, M::Web,
            {"Web", "Website", "Web Site", "Web Page", "Web Address", "Web Page 1", "Web Page 2", "Personal Web Page",
             "Personal Website", "Business Website", "URL", "Web Sitesi", "Web Adresi", "Web Sayfası", "Web Sayfası 1",
             "Web Sayfası 2", "Kişisel Web Sayfası", "İnternet Sitesi"});
        add(t, M::Category,
            {"Category", "Categories", "Group", "Groups", "Group Membership", "Labels", "Kategori", "Kategoriler",
             "Grup", "Gruplar", "Etiketler"});
        add(t, M::Identity, {"TC Kimlik No", "TC Kimlik", "T.C. Kimlik No", "Kimlik No", "TCKN"});

        add(t, M::Street, {"Address", "Street", "Street Address", "Adres", "Açık Adres", "Sokak", "Cadde"});
        add(t, M::District, {"City", "Locality", "İlçe", "Semt"});
        // "Şehir" is a Region here while "City" is a District: a Turkish list names the province
        // that way and puts the smaller place under "İlçe".
        add(t, M::Region, {"State", "Region", "Province", "İl", "Şehir"});
        add(t, M::Postal, {"ZIP", "ZIP Code", "Postal Code", "Postcode", "Posta Kodu", "PK"});
        add(t, M::Country, {"Country", "Country/Region", "Ülke"});

        add(t, M::Street,
            {"Business Street", "Business Street 2", "Business Street 3", "Business Address PO Box", "Work Address",
             "Work Address 2", "Work Street", "İş Adresi", "İş Adresi 2", "İş Adresi Sokak", "İş Adresi Sokak 2",
             "İş Adresi Sokak 3", "İş Adresi Posta Kutusu", "İş Sokak"},
            Business);
        add(t, M::District, {"Business City", "Work City", "İş İlçe", "İş Adresi İlçe"}, Business);
        add(t, M::Region,
            {"Business State", "Work State", "İş Şehri", "İş Şehir", "İş Adresi Şehir", "İş İli", "İş Adresi İl"},
            Business);
        add(t, M::Postal,
            {"Business Postal Code", "Work ZIP", "Work ZipCode", "Work Postal Code", "İş Posta Kodu",
             "İş Adresi Posta Kodu"},
            Business);
        add(t, M::Country,
            {"Business Country/Region", "Business Country", "Work Country", "İş Ülkesi", "İş Ülke/Bölge",
             "İş Adresi Ülke/Bölge"},
            Business);

        add(t, M::Street,
            {"Home Street", "Home Street 2", "Home Street 3", "Home Address PO Box", "Home Address", "Home Address 2",
             "Ev Adresi", "Ev Adresi 2", "Ev Adresi Sokak", "Ev Adresi Sokak 2", "Ev Adresi Sokak 3",
             "Ev Adresi Posta Kutusu", "Ev Sokak"},
            HomeSet);
        add(t, M::District, {"Home City", "Ev İlçe", "Ev Adresi İlçe"}, HomeSet);
        add(t, M::Region, {"Home State", "Ev Şehri", "Ev Şehir", "Ev Adresi Şehir", "Ev İli", "Ev Adresi İl"}, HomeSet);
        add(t, M::Postal, {"Home Postal Code", "Home ZIP", "Home ZipCode", "Ev Posta Kodu", "Ev Adresi Posta Kodu"},
            HomeSet);
        add(t, M::Country,
            {"Home Country/Region", "Home Country", "Ev Ülkesi", "Ev Ülke/Bölge", "Ev Adresi Ülke/Bölge"}, HomeSet);

        add(t, M::Street,
            {"Other Street", "Other Street 2", "Other Street 3", "Other Address PO Box", "Diğer Adres",
             "Diğer Adres Sokak"},
            Other);
        add(t, M::District, {"Other City", "Diğer İlçe"}, Other);
        add(t, M::Region, {"Other State", "Diğer Şehir", "Diğer İl"}, Other);
        add(t, M::Postal, {"Other Postal Code", "Diğer Posta Kodu"}, Other);
        add(t, M::Country, {"Other Country/Region", "Diğer Ülke/Bölge"}, Other);
        return t;
    }();
    return table;
}

// The numbered columns of a web mail export: "Phone 2 - Value", "Address 1 - City", ... and the
// same export in Turkish ("Telefon 2 - Değer", "Adres 1 - Şehir"); one export, so the same
// texts land in the same fields whichever language wrote the header.
bool numbered(const QString& name, Known& out)
{
    // Matches folded text only, hence the capitals, the plain letters and the single blanks. The
    // three captures are the kind of column, its number and the part it holds.
    static const QRegularExpression pattern(
        QStringLiteral("^(E MAIL|E POSTA|PHONE|TELEFON|ADDRESS|ADRES|ORGANIZATION|KURULUS|WEBSITE|WEB SITESI) "
                       "(\\d+) ([A-Z ]+)$"));
    const QRegularExpressionMatch m = pattern.match(name);
    // out is left untouched without a match, so known() can go on to the table.
    if (!m.hasMatch())
        return false;
    // Serves both the first and the third capture; a word not listed here, English ones included,
    // passes through as it is. SEHIR means CITY in this export and so ends as a District, unlike a
    // plain "Şehir" header, which knownHeaders() takes as a Region.
    static const QHash<QString, QString> english = {
        {QStringLiteral("E POSTA"), QStringLiteral("E MAIL")},
        {QStringLiteral("TELEFON"), QStringLiteral("PHONE")},
        {QStringLiteral("ADRES"), QStringLiteral("ADDRESS")},
        {QStringLiteral("KURULUS"), QStringLiteral("ORGANIZATION")},
        {QStringLiteral("WEB SITESI"), QStringLiteral("WEBSITE")},
        {QStringLiteral("TUR"), QStringLiteral("TYPE")},
        {QStringLiteral("ETIKET"), QStringLiteral("LABEL")},
        {QStringLiteral("DEGER"), QStringLiteral("VALUE")},
        {QStringLiteral("AD"), QStringLiteral("NAME")},
        {QStringLiteral("UNVAN"), QStringLiteral("TITLE")},
        {QStringLiteral("SOKAK"), QStringLiteral("STREET")},
        {QStringLiteral("GENISLETILMIS ADRES"), QStringLiteral("EXTENDED ADDRESS")},
        {QStringLiteral("POSTA KUTUSU"), QStringLiteral("PO BOX")},
        {QStringLiteral("SEHIR"), QStringLiteral("CITY")},
        {QStringLiteral("BOLGE"), QStringLiteral("REGION")},
        {QStringLiteral("POSTA KODU"), QStringLiteral("POSTAL CODE")},
        {QStringLiteral("ULKE"), QStringLiteral("COUNTRY")},
        {QStringLiteral("BICIMLENDIRILMIS"), QStringLiteral("FORMATTED")},
    };
    const QString what = english.value(m.captured(1), m.captured(1));
    const int n = m.captured(2).toInt();
    const QString part = english.value(m.captured(3), m.captured(3));
    // "Adres 1 - Şehir" arrives as "ADRES 1 SEHIR", becomes ADDRESS, 1 and CITY, and leaves as
    // District in set 11.
    out = {Meaning::Nothing, Numbered + n};
    // Tested before the kind, because a type or label column may belong to any of them and would
    // otherwise end as Nothing.
    if (part == QLatin1String("TYPE") || part == QLatin1String("LABEL")) {
        out.meaning = Meaning::TypeLabel;
    } else if (what == QLatin1String("E MAIL")) {
        out.meaning = part == QLatin1String("VALUE") ? Meaning::Email : Meaning::Nothing;
    } else if (what == QLatin1String("PHONE")) {
        out.meaning = part == QLatin1String("VALUE") ? Meaning::TypedPhone : Meaning::Nothing;
    } else if (what == QLatin1String("WEBSITE")) {
        out.meaning = part == QLatin1String("VALUE") ? Meaning::Web : Meaning::Nothing;
    } else if (what == QLatin1String("ORGANIZATION")) {
        // Only the name of the first organization is the company; departments, titles and further
        // organizations take no field.
        out.meaning = n == 1 && part == QLatin1String("NAME") ? Meaning::Company : Meaning::Nothing;
    } else {
        // The pattern leaves only ADDRESS for this branch. Street, extended address and post box
        // share one meaning, so they all go to the street field.
        static const QHash<QString, Meaning> parts = {
            {QStringLiteral("STREET"), Meaning::Street},   {QStringLiteral("EXTENDED ADDRESS"), Meaning::Street},
            {QStringLiteral("PO BOX"), Meaning::Street},   {QStringLiteral("CITY"), Meaning::District},
            {QStringLiteral("REGION"), Meaning::Region},   {QStringLiteral("POSTAL CODE"), Meaning::Postal},
            {QStringLiteral("COUNTRY"), Meaning::Country}, {QStringLiteral("FORMATTED"), Meaning::FormattedAddress},
        };
        out.meaning = parts.value(part, Meaning::Nothing);
    }
    // True even when the meaning is Nothing: the column is recognised, so GuessCsvColumns gives it
    // no field instead of asking the fallback guess.
    return true;
}

// When this returns false, out has not been written and must not be read.
bool known(const QString& header, Known& out)
{
    const QString name = folded(header);
    if (numbered(name, out))
        return true;
    const auto it = knownHeaders().constFind(name);
    if (it == knownHeaders().constEnd())
        return false;
    out = it.value();
    return true;
}

bool isAddressPart(Meaning m)
{
    return m == Meaning::Street || m == Meaning::District || m == Meaning::Region || m == Meaning::Postal
           || m == Meaning::Country || m == Meaning::FormattedAddress;
}

// Where a known header goes in this directory.
int roleOf(const Known& k, DirectoryKind kind, bool hasFamily, bool hasCompany, bool hasPersonName, int addressSet)
{
    // The same fields serve both kinds of directory with different contents. For persons FirmaAdi
    // takes the given name, Ilgili1 the family name, Is1 the mobile, Is2 the home number and
    // Ilgili2 the work number, which is why most cases below ask for the kind.
    const bool persons = kind == DirectoryKind::Persons;
    // Keeps parts of two addresses from mixing in one record, such as a home street with a
    // business city. An addressSet of -1 equals no set found in a header, so every address part is
    // then dropped.
    if (isAddressPart(k.meaning) && k.set != addressSet)
        return role::None;
    switch (k.meaning) {
    case Meaning::GivenIfFamily:
        // Alone, "Ad" is a person's whole name; in a companies directory it could be a person or a
        // firm, so it takes no field. Beside a family name it is handled as any given name.
        if (!hasFamily)
            return persons ? FirmaAdi : role::None;
        [[fallthrough]];
    case Meaning::Given:
    case Meaning::Middle:
        return persons ? FirmaAdi : Ilgili1; // given names and the family name join
    case Meaning::Family:
        return Ilgili1;
    case Meaning::FullName:
        // A full name often repeats what the given and family name columns say, so it is marked
        // IfEmpty rather than claiming the field outright.
        return role::IfEmpty(persons ? FirmaAdi : Ilgili1);
    case Meaning::Company:
        return persons ? role::None : FirmaAdi;
    case Meaning::TradeName:
        // Beside a person's name it is the person's title ("Bay"), not the company's.
        if (persons || hasPersonName)
            return role::None;
        // With "Firma" and "Ünvan" both present the second is only a stand-by for FirmaAdi; with
        // "Ünvan" alone it is the company's name.
        return hasCompany ? role::IfEmpty(FirmaAdi) : FirmaAdi;
    case Meaning::Contact:
        return persons ? role::None : Ilgili1;
    case Meaning::SecondContact:
        return persons ? role::None : Ilgili2;
    case Meaning::Cell:
        return persons ? Is1 : Cep1;
    case Meaning::Work:
        return persons ? Ilgili2 : Is1;
    case Meaning::Home:
        return persons ? Is2 : Is1;
    case Meaning::Fax:
        return Faks1;
    case Meaning::TypedPhone:
        // No field can be fixed for the column as a whole, since each row's label names the kind
        // of number. TypeColumnOf finds the label's column and FieldOfNumberType turns the label
        // into a field.
        return role::TypedNumber;
    case Meaning::TypeLabel:
        return role::TypeOf;
    case Meaning::Email:
        return Email;
    case Meaning::Web:
        return Web;
    case Meaning::Category:
        return Kategori;
    case Meaning::Identity:
        // For persons Cep1 holds the identity number, so phone numbers must stay out of it; that
        // is why Cell goes to Is1 there.
        return persons ? Cep1 : role::None;
    case Meaning::Street:
        return AcikAdres;
    case Meaning::District:
        return Ilce;
    case Meaning::Region:
        return Sehir;
    case Meaning::Postal:
        return PostaKodu;
    case Meaning::Country:
        return Ulke;
    case Meaning::FormattedAddress:
        // The whole address as one text, wanted only where the street column of the same set gives
        // nothing.
        return role::IfEmpty(AcikAdres);
    case Meaning::Nothing:
        break;
    }
    return role::None;
}

// Roles also come from remembered JSON and from the fallback guess, so any integer may turn up;
// callers replace a refused one with role::None.
bool validRole(int r)
{
    return r == role::None || r == role::TypeOf || r == role::TypedNumber || role::IsField(r) || role::IsIfEmpty(r);
}

} // namespace

QVector<int> GuessCsvColumns(const QStringList& header, const QVector<QStringList>& fieldNames,
                             const QVector<QStringList>& fallbackNames, const QString& remembered, DirectoryKind kind)
{
    // Maps a header's key to its role. Text that is empty or not a JSON object gives an empty
    // object, which simply means nothing is remembered.
    const QJsonObject memory = QJsonDocument::fromJson(remembered.toUtf8()).object();
    QHash<QString, int> own;
    for (int f = 0; f < fieldNames.size() && f < kRecordFields; ++f) {
        for (const QString& n : fieldNames[f]) {
            // Not folded(): accents and punctuation still count, as these names must match
            // exactly. The key built from each header below, for this table and for the memory,
            // has to be made the same way. If two fields share a name, the first field keeps it.
            const QString key = store::TurkishUpper(n.simplified());
            if (!key.isEmpty() && !own.contains(key))
                own.insert(key, f);
        }
    }
    // What the header as a whole holds decides a few names: "Ad" beside "Soyad", which
    // address set is the record's.
    QVector<Known> meanings(header.size(), Known {Meaning::Nothing, -1});
    QVector<bool> isKnown(header.size(), false);
    bool hasFamily = false, hasCompany = false, hasPersonName = false;
    QSet<int> sets;
    // A full pass before any role is given, because "Ad" in the first column may have its "Soyad"
    // several columns later.
    for (qsizetype c = 0; c < header.size(); ++c) {
        Known k;
        if (!known(header[c], k))
            continue;
        isKnown[c] = true;
        meanings[c] = k;
        hasFamily = hasFamily || k.meaning == Meaning::Family;
        hasCompany = hasCompany || k.meaning == Meaning::Company;
        // A lone "Ad" does not count as a person's name here, so it does not stop "Ünvan" from
        // being the company's.
        hasPersonName = hasPersonName || k.meaning == Meaning::Given || k.meaning == Meaning::Family;
        if (isAddressPart(k.meaning))
            sets.insert(k.set);
    }
    const bool persons = kind == DirectoryKind::Persons;
    int addressSet = -1;
    // The first set present wins: unmarked columns, then "Address 1" (11), then the one that suits
    // the directory. With both "Business City" and "Home City", companies take set 1 and persons
    // set 2. A header with nothing but "Address 2" columns (12) leaves addressSet at -1.
    for (int s : {int(Plain), int(Numbered) + 1, persons ? int(HomeSet) : int(Business),
                  persons ? int(Business) : int(HomeSet), int(Other)}) {
        if (sets.contains(s)) {
            addressSet = s;
            break;
        }
    }

    // Asked with an empty memory, so that remembered choices are applied only by the loop below,
    // under its own rules.
    const QVector<int> fallback = GuessCsvMapping(header, fallbackNames, QString());
    QVector<int> roles(header.size(), role::None);
    QVector<bool> decided(header.size(), false);
    // The user's and the program's own names first: they name their field exactly.
    for (qsizetype c = 0; c < header.size(); ++c) {
        const QString key = store::TurkishUpper(header[c].simplified());
        // In a memory without the version key, None for a known header does not count as the
        // user's choice. A "GSM" column stored as None is then decided by the names and meanings
        // below; with the version key present it stays None.
        const bool earlierDefault
            = !memory.contains(kCsvMemoryVersionKey) && isKnown[c] && memory.value(key).toInt(role::None) == role::None;
        if (memory.contains(key) && !earlierDefault)
            roles[c] = memory.value(key).toInt(role::None);
        else if (own.contains(key))
            roles[c] = own.value(key);
        else
            continue;
        // Set even if the role turns out invalid and is reset to None, so the next loop does not
        // guess at a column that has already been settled.
        decided[c] = true;
        if (!validRole(roles[c]))
            roles[c] = role::None;
    }
    // Numbers of a kind all name the kind's first field: each row fills its fields in order.
    for (qsizetype c = 0; c < header.size(); ++c) {
        if (decided[c])
            continue;
        // A known header never falls back, even when roleOf gives None: a "Home City" outside the
        // chosen address set must stay out, not be guessed back in from its name.
        int r = isKnown[c] ? roleOf(meanings[c], kind, hasFamily, hasCompany, hasPersonName, addressSet)
                           : fallback.value(c, role::None);
        if (!validRole(r))
            r = role::None;
        roles[c] = r;
    }
    return roles;
}

// Finds the column holding the type label for the value column c, or -1 if c is out of range, is
// not a value column or has no partner.
int TypeColumnOf(const QStringList& header, int c)
{
    if (c < 0 || c >= header.size())
        return -1;
    const QString name = folded(header[c]);
    QString stem;
    for (const char* value : {" VALUE", " DEGER"}) {
        // The + 1 keeps the blank before the cut word: "PHONE 2 VALUE" has 13 characters, 13 - 6 +
        // 1 = 8, and the stem is "PHONE 2 " with its blank, ready for "TYPE" to be joined on.
        if (name.endsWith(QLatin1String(value)))
            stem = name.left(name.size() - qsizetype(qstrlen(value)) + 1);
    }
    if (stem.isEmpty())
        return -1;
    // The label may stand anywhere in the header, before or after its value, and in either
    // language. The first match in column order is taken.
    for (qsizetype o = 0; o < header.size(); ++o) {
        const QString other = folded(header[o]);
        for (const char* type : {"TYPE", "LABEL", "TUR", "ETIKET"}) {
            if (other == stem + QLatin1String(type))
                return int(o);
        }
    }
    return -1;
}

const std::vector<int>& FieldsOfKind(DirectoryKind kind, int field)
{
    // Order inside a group is the order of filling. Companies asking for Is2 get Is1 and Is2;
    // persons get Is2 alone, because there Is1 is the mobile and Is2 the home number.
    static const std::vector<std::vector<int>> companies {{Cep1, Cep2}, {Is1, Is2}, {Faks1, Faks2}, {Ilgili1, Ilgili2}};
    static const std::vector<std::vector<int>> persons {{Is1}, {Ilgili2, Cep2}, {Is2}, {Faks1, Faks2}};
    static std::vector<std::vector<int>> single;
    if (single.empty()) {
        for (int f = 0; f < kRecordFields; ++f)
            single.push_back({f});
    }
    const auto& groups = kind == DirectoryKind::Companies ? companies : persons;
    for (const std::vector<int>& g : groups) {
        if (std::find(g.begin(), g.end(), field) != g.end())
            return g;
    }
    // A field in no group forms a list of its own, as Cep1 does for persons. The clamp keeps the
    // index in range, so -1 yields the list of field 0.
    return single[size_t(std::clamp(field, 0, kRecordFields - 1))];
}

int FieldOfNumberType(DirectoryKind kind, const QString& label)
{
    // Labels are compared by whole words, so a short one like "EV" is not found inside a longer
    // word. That is also why FAKSI is listed next to FAKS.
    const QStringList words = folded(label).split(u' ', Qt::SkipEmptyParts);
    auto has = [&words](std::initializer_list<const char*> any) {
        for (const char* w : any) {
            if (words.contains(QLatin1String(w)))
                return true;
        }
        return false;
    };
    const bool persons = kind == DirectoryKind::Persons;
    // The order of these tests decides labels with two hits: "Home Fax" is a fax and "Work Mobile"
    // a mobile, since fax is asked before mobile and mobile before home.
    if (has({"FAX", "FAKS", "FAKSI", "BELGEGECER"}))
        return Faks1;
    if (has({"MOBILE", "CELL", "CEP", "MOBIL", "GSM", "CAR"}))
        return persons ? Is1 : Cep1;
    if (has({"HOME", "EV"}))
        return persons ? Is2 : Is1;
    return persons ? Ilgili2 : Is1; // work, main, other or no label
}

QStringList CellValues(const QString& cell)
{
    QStringList out;
    // One value: the cell's own text, shared rather than copied.
    if (!cell.contains(QLatin1String(":::"))) {
        const QString t = cell.trimmed();
        if (!t.isEmpty())
            out << t;
        return out;
    }
    // Empty pieces are dropped, so "a ::: ::: b" gives two values, and a cell of separators alone
    // gives an empty list.
    for (const QString& v : cell.split(QStringLiteral(":::"))) {
        const QString t = v.trimmed();
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

} // namespace lists
