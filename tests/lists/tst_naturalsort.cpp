// Natural column order: the documented cases, one direction per list, and proof that
// keys built once per sort give the order of keys built anew for every compared pair.
#include "lists/naturalsort.h"

#include <QCollator>
#include <QLocale>
#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>

using lists::NaturalSortOrder;

namespace {

// Row numbers 0 to n - 1, the starting permutation for a sort that moves indexes and leaves the
// texts where they are.
QVector<int> identity(int n)
{
    QVector<int> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = i;
    return v;
}

// Takes its argument by value, so the caller's ascending order stays usable after the copy is
// turned round.
QVector<int> reversed(QVector<int> v)
{
    std::reverse(v.begin(), v.end());
    return v;
}

// The comparison exactly as described, for one pair at a time: both keys are built from
// the two texts compared, with the widths those two texts give.
namespace pairwise {

// name keeps any folder part in front of it; extension is stored without its dot and is empty when
// there is none.
struct Parts {
    QString name;
    QString extension;
};

// Splits at the last dot, unless that dot lies before the last separator. A slash counts as
// separator only when the text has no backslash: in A\B.E/D the backslash gives s = 2 and the dot
// is at 4, so the name is A\B and the extension E/D.
Parts parts(const QString& text)
{
    int s = text.lastIndexOf('\\') + 1; // positions from 1, 0 for none
    if (s == 0)
        s = text.lastIndexOf('/') + 1;
    const int dot = text.lastIndexOf('.') + 1;
    // A dot in front of the separator belongs to a folder name. In X.Y/Z the dot is at 2 and s is
    // 4, so the whole text is the name.
    if (dot == 0 || dot < s)
        return {text, QString()};
    // dot counts from 1, so dot - 1 characters precede it and index dot is the first one after it.
    // A trailing dot gives an empty extension, which makes ABC. and ABC split alike.
    return {text.left(dot - 1), text.mid(dot)};
}

QStringList digitRuns(const QString& name)
{
    QStringList runs;
    QString run;
    for (QChar c : name) {
        if (c >= '0' && c <= '9') {
            run += c;
        } else if (!run.isEmpty()) {
            runs << run;
            run.clear();
        }
    }
    // A run that reaches the end of the name has no following character to close it, so it is
    // stored here.
    if (!run.isEmpty())
        runs << run;
    return runs;
}

// Builds the text to collate: extension, blanks up to e + 1 characters, then the name with its
// digit runs zero-filled to w. Needs e and w at least as large as the longest extension and run in
// the texts compared. With e = 0 and w = 3, KAT 2 becomes " KAT 002" and KAT 10 becomes " KAT
// 010", so 2 sorts before 10.
QString key(const Parts& p, int e, int w)
{
    QString out = p.extension;
    // The padding makes names start at the same index in both keys, and a missing extension, being
    // all blanks, sorts first. Digits in the extension are copied unfilled, so they compare as
    // text.
    while (out.size() < e + 1)
        out += ' ';
    QString run;
    // Writes the pending run with its leading zeros and empties it, so the next run starts afresh.
    auto flush = [&] {
        out += QString(w - run.size(), '0') + run;
        run.clear();
    };
    for (QChar c : p.name) {
        if (c >= '0' && c <= '9') {
            run += c;
            continue;
        }
        if (!run.isEmpty())
            flush();
        out += c;
    }
    if (!run.isEmpty())
        flush();
    return out;
}

// Built on the first call and shared afterwards. Turkish rules make ç, ğ, ı, ö, ş and ü letters of
// their own; with case ignored, texts that differ only in case compare as 0 and less() has to
// break the tie.
const QCollator& collator()
{
    static const QCollator c = [] {
        QCollator x {QLocale(QLocale::Turkish, QLocale::Turkey)};
        x.setCaseSensitivity(Qt::CaseInsensitive);
        return x;
    }();
    return c;
}

// true when a goes before b
bool less(const QString& a, const QString& b)
{
    const Parts pa = parts(a);
    const Parts pb = parts(b);
    // Both widths come from this pair alone, whereas NaturalSortOrder gets the whole list. That
    // difference is what equalsPairwiseComparison puts to the test.
    const int e = std::max(pa.extension.size(), pb.extension.size());
    int longest = 0;
    for (const QString& r : digitRuns(pa.name) + digitRuns(pb.name))
        longest = std::max<int>(longest, r.size());
    const QString ka = key(pa, e, longest + 1);
    const QString kb = key(pb, e, longest + 1);
    const int c = collator().compare(ka, kb);
    if (c != 0)
        return c < 0;
    // The collator sees no difference, so the first differing code unit decides, the higher one
    // going first. For a01 and A1 the keys are " a001" and " A001"; a is 97 and A is 65, so a01
    // comes first.
    for (int i = 0; i < std::min(ka.size(), kb.size()); ++i) {
        if (ka[i] != kb[i])
            return ka[i].unicode() > kb[i].unicode();
    }
    return ka.size() < kb.size(); // identical keys: not less, so a stable sort keeps them
}

} // namespace pairwise

// Joins one to seven random pieces, or gives an empty text about once in 25 calls. Randomness
// comes only from rng, so the same seed repeats the same texts.
QString generatedText(QRandomGenerator& rng)
{
    // Neighbouring pieces can merge into longer runs, 00 and 7 into 007 for example. The dot is
    // listed twice to be drawn twice as often, which yields more extensions and dots inside folder
    // names.
    static const QStringList pieces
        = {"a", "A",   "b",   "c",     "C",    "ç",      "Ç",     "d",     "g",  "ğ",  "Ğ", "h",  "ı",
           "I", "i",   "İ",   "o",     "ö",    "Ö",      "s",     "S",     "ş",  "Ş",  "u", "ü",  "Ü",
           "z", "KAT", "kat", "Blok",  "NO",   "ANKARA", "İzmir", "IĞDIR", "0",  "00", "1", "2",  "7",
           "9", "10",  "007", "12345", "0001", ".",      ".",     "/",     "\\", " ",  "-", "x.y"};
    if (rng.bounded(25) == 0)
        return QString();
    QString text;
    const int n = 1 + int(rng.bounded(7));
    for (int i = 0; i < n; ++i)
        text += pieces.at(int(rng.bounded(pieces.size())));
    return text;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name without that ending. Names of such a pair must be changed together.
class NaturalSortTest : public QObject {
    Q_OBJECT
private slots:
    void ordersPair_data();
    void ordersPair();
    void equalKeysKeepTheirOrder_data();
    void equalKeysKeepTheirOrder();
    void keyOfTwoTexts();
    void directionIsOnePerListAndFlipsOnEveryClick();
    void equalsPairwiseComparison_data();
    void equalsPairwiseComparison();
    void numberKeysOrderAsTheRows_data();
    void numberKeysOrderAsTheRows();
    void numberKeysOnlyForNumbers();
};

// In every row, first must sort strictly before second. A pair with equal keys does not belong
// here, because ordersPair also feeds the two in swapped order and expects the result to swap too.
void NaturalSortTest::ordersPair_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("numbers by value") << "KAT 2"
                                      << "KAT 10";
    QTest::newRow("every number by value") << "BLOK 9 NO 3"
                                           << "BLOK 10 NO 1";
    QTest::newRow("prefix first") << "ANKARA"
                                  << "ANKARA MERKEZ";
    QTest::newRow("empty first") << ""
                                 << "A";
    QTest::newRow("empty before digit") << ""
                                        << "0";
    QTest::newRow("extension first") << "Y.A"
                                     << "X.B";
    QTest::newRow("no extension before extension") << "ŞUBE"
                                                   << "A.Ş";
    // The keys start with "10" and "9 ", so the character 1 against 9 decides and not the value.
    QTest::newRow("digits in extension are text") << "A.10"
                                                  << "A.9";
    QTest::newRow("dot before slash is no extension") << "X.Y/Z"
                                                      << "A.B";
    QTest::newRow("backslash wins over slash") << "Z.D"
                                               << "A\\B.E/D";
    QTest::newRow("case ignored") << "a"
                                  << "B";
    QTest::newRow("case ignored inside") << "ab"
                                         << "AC";
    QTest::newRow("lower case first on a tie") << "a01"
                                               << "A1";
    QTest::newRow("C before Ç") << "C"
                                << "Ç";
    QTest::newRow("Ç before D") << "ç"
                                << "D";
    // The second letters run the other way on purpose: were Ğ merely a G with an accent, ĞA would
    // come before GAZ. The rows for ı, O, Ş and U use the same trick.
    QTest::newRow("G before Ğ") << "GAZ"
                                << "ĞA";
    QTest::newRow("I before İ") << "I"
                                << "İ";
    QTest::newRow("ı is I") << "ıZ"
                            << "İA";
    QTest::newRow("O before Ö") << "OZ"
                                << "ÖA";
    QTest::newRow("S before Ş") << "S"
                                << "Ş";
    QTest::newRow("Ş before T") << "şz"
                                << "TA";
    QTest::newRow("U before Ü") << "UZ"
                                << "üA";
}

// The result lists input row numbers in display order, so {1, 0} shows the second input first.
// Swapping the inputs proves that the keys decide and not the initial positions.
void NaturalSortTest::ordersPair()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QCOMPARE(NaturalSortOrder({first, second}, false), QVector<int>({0, 1}));
    QCOMPARE(NaturalSortOrder({second, first}, false), QVector<int>({1, 0}));
    QCOMPARE(NaturalSortOrder({first, second}, true), QVector<int>({1, 0}));
    QCOMPARE(NaturalSortOrder({second, first}, true), QVector<int>({0, 1}));
}

// Rows whose two texts give identical keys. With 7 and 007 the longest run is 3, the width is 4
// and both become 0007.
void NaturalSortTest::equalKeysKeepTheirOrder_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::newRow("trailing dot") << "ABC."
                                  << "ABC";
    QTest::newRow("leading zeros") << "7"
                                   << "007";
    QTest::newRow("zeros inside") << "KAT 02 NO 1"
                                  << "KAT 2 NO 001";
    QTest::newRow("same text") << "ŞİŞLİ"
                               << "ŞİŞLİ";
}

void NaturalSortTest::equalKeysKeepTheirOrder()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QCOMPARE(NaturalSortOrder({a, b}, false), QVector<int>({0, 1}));
    QCOMPARE(NaturalSortOrder({b, a}, false), QVector<int>({0, 1}));
    // Descending is the ascending order turned round as a whole, so tied rows swap as well.
    QCOMPARE(NaturalSortOrder({a, b}, true), QVector<int>({1, 0}));
}

// Pins the exact key text. The digits width is the longest run plus one, while the extension width
// leaves out the blank that separates it from the name.
void NaturalSortTest::keyOfTwoTexts()
{
    const QStringList numbers = {"KAT 2", "KAT 10"};
    QCOMPARE(lists::NaturalSortKey("KAT 2", lists::NaturalSortWidthsOf(numbers)), QString(" KAT 002"));
    // The last text has its dot before the last backslash, so it has no extension. BC sets the
    // extension width to 2, and D7 with its single digit sets the digits width to 2.
    const QStringList dots = {"Y.A", "X.BC", "C:\\A.B\\D7"};
    const lists::NaturalSortWidths widths = lists::NaturalSortWidthsOf(dots);
    QCOMPARE(widths.extension, 2);
    QCOMPARE(widths.digits, 2);
    QCOMPARE(lists::NaturalSortKey("Y.A", widths), QString("A  Y"));
    QCOMPARE(lists::NaturalSortKey("C:\\A.B\\D7", widths), QString("   C:\\A.B\\D07"));
}

// The calls build on each other through state: every sort flips the one direction flag, whichever
// column is asked for. The column is passed counting from 1 and stored counting from 0, hence 2
// becomes 1 and 12 becomes 11.
void NaturalSortTest::directionIsOnePerListAndFlipsOnEveryClick()
{
    const QStringList names = {"ALFA", "CEYLAN", "BETA"};
    const QStringList cities = {"İZMİR", "ANKARA", "ÇORUM"};
    lists::ListSortState state;
    QCOMPARE(lists::SortByColumn(state, 2, names), QVector<int>({1, 2, 0})); // first click: descending
    QVERIFY(state.descending);
    QCOMPARE(state.column, 1);
    QCOMPARE(lists::SortByColumn(state, 2, names), QVector<int>({0, 2, 1}));
    QVERIFY(!state.descending);
    QCOMPARE(lists::SortByColumn(state, 12, cities), QVector<int>({0, 2, 1})); // another column: the other direction
    QVERIFY(state.descending);
    QCOMPARE(state.column, 11);
}

// Fixed seeds, so a failing list can be produced again.
void NaturalSortTest::equalsPairwiseComparison_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::newRow("seed 1") << 1u;
    QTest::newRow("seed 2719") << 2719u;
    QTest::newRow("seed 580297") << 580297u;
}

void NaturalSortTest::equalsPairwiseComparison()
{
    QFETCH(quint32, seed);
    QRandomGenerator rng(seed);
    QStringList texts;
    for (int i = 0; i < 3000; ++i)
        texts << generatedText(rng);
    // Case variants and duplicates of earlier texts, so ties and case-only differences occur.
    for (int i = 0; i < 500; ++i) {
        // A copy is needed, since appending to texts may move the strings a reference would point
        // to. The range grows with the list, so variants can be picked again.
        const QString t = texts.at(int(rng.bounded(texts.size())));
        // toUpper and toLower do not follow Turkish rules: i becomes I, which the collator holds
        // to be a different letter. Such variants test neighbouring letters, while the others give
        // true case-only ties.
        texts << (rng.bounded(2) ? t.toUpper() : t.toLower()) << t;
    }

    // Stability matters, because the list holds duplicates and only one arrangement of tied rows
    // equals the result of NaturalSortOrder.
    QVector<int> expected = identity(texts.size());
    std::stable_sort(expected.begin(), expected.end(),
                     [&texts](int a, int b) { return pairwise::less(texts.at(a), texts.at(b)); });
    QCOMPARE(NaturalSortOrder(texts, false), expected);
    QCOMPARE(NaturalSortOrder(texts, true), reversed(expected));
}

// Each text here has to be accepted by AppendNumberSortKey, otherwise the test fails before
// comparing. The rows stick to digits, blanks, dashes, plus signs, brackets and slashes, or to
// nothing at all.
void NaturalSortTest::numberKeysOrderAsTheRows_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("leading zeros") << QStringList {"0",    "00",   "000", "7",      "007",   "0 7", "00 7", "70",
                                                   "07 0", "0212", "212", "0212 0", "02120", "1",   "01",   "10"};
    QTest::newRow("blanks and dashes") << QStringList {"0312 555 12 12",
                                                       "0312-555-12-12",
                                                       "0312 5551212",
                                                       "0312  555",
                                                       "0312 -555",
                                                       "0312- 555",
                                                       " 0312",
                                                       "0312 ",
                                                       "-0312",
                                                       "0312-",
                                                       "-",
                                                       " ",
                                                       "  ",
                                                       "--",
                                                       "- "};
    QTest::newRow("+90 and brackets") << QStringList {"+90 312 555 1212",
                                                      "+903125551212",
                                                      "90 312 555 1212",
                                                      "(0312) 555 1212",
                                                      "(312)5551212",
                                                      "+(90)",
                                                      "()",
                                                      "+",
                                                      "++90",
                                                      "0090 312",
                                                      "+90(312)",
                                                      "+ 90"};
    // The slash is a separator and not a dot, so these texts have no extension in the natural key;
    // 1/2, 01/2 and 1/02 tie there and must tie in the number keys.
    QTest::newRow("extensions") << QStringList {"0312 555 1212/23",
                                                "0312 555 1212 / 23",
                                                "0312 555 1212/3",
                                                "0312/555/1212",
                                                "/",
                                                "//",
                                                "1/2",
                                                "1/10",
                                                "01/2",
                                                "1/02"};
    // Values on both sides of one, two and four byte limits and of the signed 64-bit limit, where
    // a key that stores lengths or bytes could change order. Leading zeros may make a run longer
    // than nineteen digits as long as its value is not.
    QTest::newRow("empty and long runs") << QStringList {"",
                                                         "9999999999999999999",
                                                         "1000000000000000000",
                                                         "0000000000000000000000001",
                                                         "9223372036854775808",
                                                         "09223372036854775807",
                                                         "255",
                                                         "256",
                                                         "65535",
                                                         "65536",
                                                         "4294967296"};
    QStringList random;
    QRandomGenerator rng(4711);
    // Zero occurs four times among the nineteen characters, which makes leading zeros and runs of
    // equal value frequent.
    const QString alphabet = QStringLiteral("0123456789000 -()+/");
    for (int i = 0; i < 400; ++i) {
        QString t;
        // The length is drawn once, from 0 to 13, so empty texts occur too.
        for (int k = int(rng.bounded(14)); k > 0; --k)
            t += alphabet[int(rng.bounded(alphabet.size()))];
        random << t;
    }
    QTest::newRow("random digits and marks") << random;
}

// The short keys of numbers compare as the rows the natural keys make of them, equal
// where the rows tie; mixed in with other texts, they still sort on their own correctly.
void NaturalSortTest::numberKeysOrderAsTheRows()
{
    QFETCH(QStringList, texts);
    // The second column adds an extension and a run of four digits, which can change the widths
    // and so the row keys. Number keys are built without widths and must agree with the rows in
    // both cases.
    for (const QStringList& column : {texts, texts + QStringList {"A.B", "KAT 2", "ışık 0312"}}) {
        const lists::NaturalSortWidths widths = lists::NaturalSortWidthsOf(column);
        std::vector<lists::NaturalSortRowKey> rows;
        std::vector<std::string> keys;
        for (const QString& text : texts) {
            rows.push_back(lists::PrepareNaturalSortRow(text, widths));
            std::string key;
            if (!lists::AppendNumberSortKey(text.toStdString(), key))
                QFAIL(qPrintable("no number key for \"" + text + "\""));
            keys.push_back(key);
        }
        // All ordered pairs, each text with itself included, so a comparison that is not the
        // mirror image of its reverse shows up as well.
        for (int a = 0; a < texts.size(); ++a) {
            for (int b = 0; b < texts.size(); ++b) {
                const int byRows = lists::CompareCellTexts(rows[size_t(a)], rows[size_t(b)]);
                // std::string compares bytes as unsigned values, does not stop at a zero byte and
                // puts a shorter prefix first; the number keys must be ordered under exactly these
                // rules.
                const int byKeys = keys[size_t(a)].compare(keys[size_t(b)]);
                // compare() promises only a sign, so it is reduced to -1, 0 or 1, the values
                // expected from CompareCellTexts.
                if (byRows != (byKeys < 0 ? -1 : byKeys > 0 ? 1 : 0))
                    QFAIL(qPrintable(QString("\"%1\" against \"%2\": rows %3, keys %4")
                                         .arg(texts[a], texts[b])
                                         .arg(byRows)
                                         .arg(byKeys)));
            }
        }
    }
}

// One foreign character is enough for refusal: a letter, dot, comma, tab or #. So is a run of
// twenty significant digits, although nineteen are accepted above.
void NaturalSortTest::numberKeysOnlyForNumbers()
{
    for (const char* text :
         {"0312 ABC", "212.5", "0312\t555", "ı", "#12", "12345678901234567890", "1,5", "+90 312 x"}) {
        // The key starts filled because the function appends; a refused text must leave what is
        // already there untouched, with no half-written part behind it.
        std::string key = "kept";
        QVERIFY2(!lists::AppendNumberSortKey(text, key), text);
        QCOMPARE(key, std::string("kept"));
    }
}

// Starts the tests with a core application only, so no display is needed. The moc include after it
// has to stay, because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(NaturalSortTest)
#include "tst_naturalsort.moc"
