/*
 * Makes up Turkish company and person rows from fixed word lists and writes them into a firmalar
 * file. Each call that makes rows runs one seeded Gen, whose draws become rows of 17 texts in
 * record order, stored in upper case except for the e-mail. The fill functions pass those rows to
 * insertAll, which writes categories and rows in one transaction, and then rebuild the number keys
 * from what was stored. With the same build, the same arguments give the same rows; adding,
 * removing or moving a draw changes everything drawn after it.
 */
#include "datagen.h"

#include "store/connection.h"
#include "store/numberkey.h"
#include "store/schema.h"
#include "store/turkish.h"

#include <QRandomGenerator>

namespace datagen {
namespace {

// pick() draws an index bounded by the list's size, so adding or reordering entries changes the
// rows a seed gives. The names and the kNameA and kNameB words must stay single words, because the
// e-mail and domain texts are cut out by word position.
const QStringList kFirst
    = {"Ahmet",   "Mehmet", "Ayşe", "Fatma",  "Mustafa", "Zeynep", "Emine", "Ali",  "Hüseyin", "Hatice",
       "İbrahim", "Özlem",  "Şule", "Gökhan", "Çağlar",  "Ümit",   "Ilgaz", "Işıl", "Serkan",  "Elif",
       "Burak",   "Derya",  "Oğuz", "Gül",    "Kemal",   "Sevgi",  "Tuğba", "Yusuf"};
const QStringList kLast = {"Yılmaz",  "Kaya",   "Demir", "Şahin", "Çelik",   "Yıldız", "Yıldırım", "Öztürk", "Aydın",
                           "Özdemir", "Arslan", "Doğan", "Kılıç", "Aslan",   "Çetin",  "Kara",     "Koç",    "Kurt",
                           "Özkan",   "Şimşek", "Polat", "Güneş", "Erdoğan", "Işık",   "Bulut",    "Uçar",   "Ünal"};
const QStringList kNameA = {"Anadolu", "Ege",   "Marmara", "Boğaziçi", "Toros", "Kapadokya", "Karadeniz", "Yıldız",
                            "Güneş",   "Doğu",  "Akdeniz", "Çınar",    "Özgür", "İnci",      "Şafak",     "Ilıca",
                            "Göktürk", "Başak", "Umut",    "Kuzey",    "Lale",  "Çamlıca",   "Işıklar",   "Ekin"};
const QStringList kNameB = {"Gıda",    "Tekstil",  "İnşaat",      "Otomotiv", "Lojistik",  "Yazılım", "Mobilya",
                            "Kimya",   "Elektrik", "Matbaa",      "Turizm",   "Tarım",     "Makine",  "Plastik",
                            "Medikal", "Enerji",   "Danışmanlık", "Ambalaj",  "Kırtasiye", "Çelik"};
const QStringList kNameC = {"Ltd. Şti.", "A.Ş.", "San. ve Tic. A.Ş.", "Tic. Ltd. Şti.", "Kollektif Şti.", "Ltd."};
// Already in upper case: the rows pass through TurkishUpper while the category table gets these
// texts as they are, and the two must match.
const QStringList kCompanyCategories
    = {"GIDA",     "TEKSTİL", "İNŞAAT", "OTOMOTİV", "LOJİSTİK",    "BİLİŞİM",          "MOBİLYA",     "KİMYA",
       "ELEKTRİK", "MATBAA",  "TURİZM", "TARIM",    "ÇELİK DÖKÜM", "ŞİRKET ORTAKLARI", "ÖZEL MÜŞTERİ"};
const QStringList kPersonCategories = {"AİLE", "ARKADAŞ", "İŞ", "DOKTOR", "ÖĞRETMEN", "KOMŞU", "ÇALIŞAN"};
// Keeps a city's name, area code and districts together, so one draw gives a row whose telephone
// and address agree. The code has no leading zero, since phone() puts it in front.
struct City {
    const char* name;
    const char* code;
    QStringList districts;
};
const QList<City> kCities
    = {{"İstanbul", "212", {"Kadıköy", "Beşiktaş", "Şişli", "Üsküdar", "Bakırköy", "Ümraniye", "Ataşehir"}},
       {"Ankara", "312", {"Çankaya", "Keçiören", "Yenimahalle", "Etimesgut", "Sincan"}},
       {"İzmir", "232", {"Konak", "Karşıyaka", "Bornova", "Buca", "Çiğli"}},
       {"Bursa", "224", {"Osmangazi", "Nilüfer", "Yıldırım", "İnegöl"}},
       {"Antalya", "242", {"Muratpaşa", "Konyaaltı", "Kepez", "Alanya"}},
       {"Konya", "332", {"Selçuklu", "Meram", "Karatay"}},
       {"Gaziantep", "342", {"Şahinbey", "Şehitkamil"}},
       {"Eskişehir", "222", {"Odunpazarı", "Tepebaşı"}},
       {"Trabzon", "462", {"Ortahisar", "Akçaabat"}},
       {"Kayseri", "352", {"Melikgazi", "Kocasinan", "Talas"}}};
const QStringList kStreets = {"Atatürk Cad.", "İnönü Sok.", "Cumhuriyet Bulvarı",  "Gazi Mustafa Kemal Bulvarı",
                              "Çiçek Sok.",   "Gül Sok.",   "Şehit Öğretmen Cad.", "Ihlamur Yolu",
                              "Bağdat Cad."};

class Gen {
public:
    explicit Gen(quint32 seed) : m_rng(seed) { }
    // Gives 0 to bound - 1, so n(5) is 0 to 4; bound must be above zero.
    int n(int bound) { return int(m_rng.bounded(bound)); }
    // Returns a reference into the list, which must not be empty and must outlive the use of the
    // result.
    const QString& pick(const QStringList& list) { return list.at(n(int(list.size()))); }
    // Built as text and not as a number, so leading zeros survive and the length is exactly count.
    QString digits(int count)
    {
        QString s;
        for (int i = 0; i < count; ++i)
            s += QChar(u'0' + n(10));
        return s;
    }
    // Numbers as people type them: with or without blanks, sometimes with dashes.
    QString phone(const QString& area)
    {
        // Every form below holds the same 11 digits and differs only in punctuation. With area 212
        // and the parts 345, 67 and 89, case 0 gives "02123456789" and case 2 gives "(0212) 345
        // 6789".
        const QString a = digits(3), b = digits(2), c = digits(2);
        switch (n(5)) {
        case 0:
            return "0" + area + a + b + c;
        case 1:
            return "0" + area + " " + a + " " + b + " " + c;
        case 2:
            return "(0" + area + ") " + a + " " + b + c;
        case 3:
            return "0" + area + "-" + a + "-" + b + c;
        default:
            return "0 " + area + " " + a + b + c;
        }
    }
    QString mobile()
    {
        // 30 + n(25) runs from 30 to 54, so the prefix is 530 to 554. Seven more digits follow,
        // with blanks or without.
        const QString op = QStringLiteral("5") + QString::number(30 + n(25));
        return n(2) ? "0" + op + " " + digits(3) + " " + digits(2) + " " + digits(2) : "0" + op + digits(7);
    }
    // Keeps the value in about percent of 100 cases and otherwise gives an empty text. The caller
    // has already drawn the value by then, so changing a percentage does not shift the later
    // draws.
    QString maybe(const QString& value, int percent) { return n(100) < percent ? value : QString(); }

private:
    QRandomGenerator m_rng;
};

QString asciiSlug(QString s)
{
    // Both texts must have the same length and order, as letters are swapped by position.
    static const QString from = QStringLiteral("çğıöşüÇĞİÖŞÜ");
    static const QString to = QStringLiteral("cgiosuCGIOSU");
    for (int i = 0; i < from.size(); ++i)
        s.replace(from[i], to[i]);
    // Lowering comes after the swap, because toLower() would turn İ into an i followed by a
    // combining dot. "Çınar Gıda" ends up as "cinargida".
    s = s.toLower();
    s.remove(QLatin1Char(' '));
    s.remove(QLatin1Char('.'));
    return s;
}

void insertAll(const QString& path, const QString& table, const QString& categoryTable, const QStringList& categories,
               const QList<QStringList>& rows)
{
    store::Connection db = store::Connection::atPath(path);
    // One transaction for categories and rows: if a statement throws, COMMIT is not reached. It
    // also spares a commit for each row.
    db.execute(QStringLiteral("BEGIN"));
    for (const QString& c : categories)
        db.execute(QStringLiteral("insert into %1 (kategori) values (?)").arg(categoryTable), {c});
    const QStringList& cols = store::RecordColumns();
    // Table and column names cannot be bound as parameters, so they are put into the text; the
    // values get one question mark per column. Each row must therefore hold exactly as many texts
    // as RecordColumns(), in the same order.
    const QString sql = QStringLiteral("insert into %1 (%2) values (%3)")
                            .arg(table, cols.join(QStringLiteral(", ")),
                                 QStringList(cols.size(), QStringLiteral("?")).join(QStringLiteral(", ")));
    for (const QStringList& row : rows) {
        QVariantList params;
        for (const QString& v : row)
            params << v;
        db.execute(sql, params);
    }
    db.execute(QStringLiteral("COMMIT"));
}

// A company whose every field holds a text of its own.
QStringList fullCompany(Gen& g, int i)
{
    const City& city = kCities.at(g.n(int(kCities.size())));
    const QString area = QString::fromLatin1(city.code);
    // The running number goes into the name, domain, e-mail and web address, so these differ
    // between rows even when the same words are drawn.
    const QString number = QString::number(i + 1);
    const QString name
        = g.pick(kNameA) + " " + g.pick(kNameA) + " " + g.pick(kNameB) + " " + number + " " + g.pick(kNameC);
    const QString contact1 = g.pick(kFirst) + " " + g.pick(kFirst) + " " + g.pick(kLast) + " " + g.pick(kLast);
    const QString contact2 = g.pick(kFirst) + " " + g.pick(kLast) + " " + g.pick(kLast);
    // Takes the first three words of the name: "Ege Toros Gıda 7 Ltd." gives "egetorosgida7" and
    // an ending, which is ".com" for one draw in three.
    const QString domain = asciiSlug(name.section(QLatin1Char(' '), 0, 2)) + number + (g.n(3) ? ".com.tr" : ".com");
    QStringList r;
    // The order is the record's column order, and the e-mail must land at index 14, which
    // Companies() leaves out of the upper-casing. Its local part uses words 0 and 2 of contact1, a
    // first name and a surname.
    r << g.pick(kCompanyCategories) << name << contact1 << g.mobile() << g.phone(area) << g.phone(area) << contact2
      << g.mobile() << g.phone(area) << g.phone(area) << QStringLiteral("Türkiye") << QString::fromUtf8(city.name)
      << g.pick(city.districts) << QString::number(10000 + g.n(80000))
      << asciiSlug(contact1.section(QLatin1Char(' '), 0, 0)) + "." + asciiSlug(contact1.section(QLatin1Char(' '), 2, 2))
             + number + "@" + domain
      << "www." + domain + "/" + asciiSlug(g.pick(kNameB)) + "/" + number
      << g.pick(kNameA) + " Mah. " + g.pick(kStreets) + " No: " + QString::number(1 + g.n(400)) + " Kat "
             + QString::number(1 + g.n(20)) + " Daire " + QString::number(1 + g.n(80)) + " " + g.pick(kNameA)
             + " İş Merkezi " + number + "\n" + g.pick(city.districts) + " / " + QString::fromUtf8(city.name);
    return r;
}

} // namespace

QStringList CompanyCategories() { return kCompanyCategories; }
QStringList PersonCategories() { return kPersonCategories; }

QList<QStringList> Companies(int count, quint32 seed, bool full)
{
    Gen g(seed);
    QList<QStringList> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        if (full) {
            // The full rows take more draws than the plain ones, so the same seed gives unrelated
            // rows in the two modes.
            QStringList r = fullCompany(g, i);
            for (int c = 0; c < r.size(); ++c) {
                // In Turkish upper case an i becomes İ, which would spoil an e-mail address.
                if (c != 14)
                    r[c] = store::TurkishUpper(r[c]);
            }
            rows << r;
            continue;
        }
        const City& city = kCities.at(g.n(int(kCities.size())));
        const QString area = QString::fromLatin1(city.code);
        const QString name = g.pick(kNameA) + " " + g.pick(kNameB) + " " + g.pick(kNameC);
        const QString contact1 = g.pick(kFirst) + " " + g.pick(kLast);
        const QString domain = asciiSlug(name.section(QLatin1Char(' '), 0, 1)) + (g.n(3) ? ".com.tr" : ".com");
        QString email = g.maybe(asciiSlug(contact1.section(QLatin1Char(' '), 0, 0)) + "@" + domain, 85);
        QStringList r;
        r << g.pick(kCompanyCategories) << name << contact1 << g.mobile() << g.phone(area) << g.maybe(g.phone(area), 60)
          << g.maybe(g.pick(kFirst) + " " + g.pick(kLast), 50) << g.maybe(g.mobile(), 40) << g.maybe(g.phone(area), 50)
          << g.maybe(g.phone(area), 15) << QStringLiteral("Türkiye") << QString::fromUtf8(city.name)
          << g.pick(city.districts) << QString::number(10000 + g.n(80000)) << email << g.maybe("www." + domain, 70)
          << g.pick(kStreets) + " No: " + QString::number(1 + g.n(180)) + "\n" + g.pick(city.districts) + " / "
                 + QString::fromUtf8(city.name);
        for (int c = 0; c < r.size(); ++c) {
            // Stored the way the add window stores them: all but the e-mail in Turkish upper case.
            if (c != 14)
                r[c] = store::TurkishUpper(r[c]);
        }
        rows << r;
    }
    return rows;
}

QList<QStringList> Persons(int count, quint32 seed)
{
    // The seed is altered so that persons do not follow the same sequence as companies when a
    // caller passes one seed for both.
    Gen g(seed ^ 0x9e3779b9u);
    QList<QStringList> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        const City& city = kCities.at(g.n(int(kCities.size())));
        const QString area = QString::fromLatin1(city.code);
        const QString first = g.pick(kFirst), last = g.pick(kLast);
        QStringList r;
        // Field 3 is 11 digits with a first digit of 1 to 9, so it never starts with zero. The two
        // QString() entries hold the places of fields 9 and 15, which stay empty; dropping one
        // would shift the later fields into wrong columns.
        r << g.pick(kPersonCategories) << first << last << QString::number(1 + g.n(9)) + g.digits(10) << g.mobile()
          << g.maybe(g.phone(area), 60) << g.maybe(g.phone(area), 40) << g.maybe(g.phone(area), 20)
          << g.maybe(g.phone(area), 10) << QString() << QStringLiteral("Türkiye") << QString::fromUtf8(city.name)
          << g.pick(city.districts) << QString::number(10000 + g.n(80000))
          << g.maybe(asciiSlug(first) + "." + asciiSlug(last) + "@example.com.tr", 70) << QString()
          << g.pick(kStreets) + " No: " + QString::number(1 + g.n(180));
        for (int c = 0; c < r.size(); ++c) {
            if (c != 14)
                r[c] = store::TurkishUpper(r[c]);
        }
        rows << r;
    }
    return rows;
}

void FillCompanies(const QString& firmalarPath, int count, quint32 seed, bool full)
{
    insertAll(firmalarPath, QStringLiteral("KAYITLAR"), QStringLiteral("KATEGORI"), kCompanyCategories,
              Companies(count, seed, full));
    // Rows written past the record functions get their caller-ID keys here.
    store::Connection db = store::Connection::atPath(firmalarPath);
    // Runs on a second connection after insertAll has committed, so the keys are built from the
    // stored rows but are not part of that transaction.
    store::RebuildNumberKeys(db);
}

void FillPersons(const QString& firmalarPath, int count, quint32 seed)
{
    insertAll(firmalarPath, QStringLiteral("KISILER"), QStringLiteral("KKATEGORI"), kPersonCategories,
              Persons(count, seed));
    store::Connection db = store::Connection::atPath(firmalarPath);
    // The person keys have to be passed explicitly; the company fill calls the rebuild without
    // this argument.
    store::RebuildNumberKeys(db, store::PersonNumberKeys());
}

} // namespace datagen
