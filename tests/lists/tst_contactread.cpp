// Reading vCard and CSV files as other programs write them, and planning what an import does.
#include "lists/csv.h"
#include "lists/csvcolumns.h"
#include "lists/importplan.h"
#include "lists/vcard.h"
#include "store/turkish.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QtTest>

using namespace lists::column;
using lists::ContactFields;
using lists::DirectoryKind;
using Table = QVector<QStringList>;
// Makes the enum known to Qt's meta-type system: addColumn<DirectoryKind> stores a kind with a
// data row through it, and QFETCH takes the kind out again. The macro specialises a template, so
// it stands at global scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(lists::DirectoryKind)

namespace {

// Fields given as (column, text) pairs; the others empty.
ContactFields fields(std::initializer_list<std::pair<int, QString>> given)
{
    // A column given twice keeps the later text. Columns not given stay empty strings, so a
    // comparison with the result also checks that nothing landed in them.
    ContactFields f;
    for (const auto& [c, text] : given)
        f[c] = text;
    return f;
}

// The position in the list is the column number. QCOMPARE on string lists reports the first index
// that differs, which names the wrong field directly.
QStringList asList(const ContactFields& f) { return QStringList(f.begin(), f.end()); }

// Runs the helper script with args, feeds input to its standard input and returns what it prints.
// A script that does not start, takes over two minutes or exits with an error gives a warning and
// an empty result. Callers that ignore the result notice a failure through the file that was not
// written.
QByteArray runPython(const QStringList& args, const QByteArray& input)
{
    QProcess python;
    python.start("/usr/bin/python3", QStringList {DALORA_SOURCE_DIR "/tests/lists/readcontacts.py"} + args);
    python.write(input);
    // Ends the script's input. A script that reads its input to the end would otherwise wait for
    // more while this side waits for it to finish, until the time runs out.
    python.closeWriteChannel();
    if (!python.waitForFinished(120000) || python.exitCode() != 0) {
        qWarning().noquote() << python.readAllStandardError();
        return {};
    }
    return python.readAllStandardOutput();
}

// A file that cannot be opened reads as empty bytes, just like an empty file, so it is up to the
// caller's checks on the content to fail.
QByteArray fileContent(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Serves the import plans as their stored form: Turkish upper case, where i becomes İ and ı
// becomes I ("yeni kategori" gives "YENİ KATEGORİ"). Email is copied unchanged, because an address
// with İ in it would be another address.
ContactFields upper(const ContactFields& f)
{
    ContactFields out;
    for (int c = 0; c < lists::kRecordFields; ++c)
        out[c] = c == Email ? f[c] : store::TurkishUpper(f[c]);
    return out;
}

} // namespace

// QtTest runs the private slots as tests, in the order declared here. A slot ending in _data runs
// before the test of the same name, and that test then runs once per row; the two names must match
// or the rows are not found. The class has no fields: a test builds its own input, so none depends
// on another having run.
class ContactReadTest : public QObject {
    Q_OBJECT
private slots:
    void csvColumnsByWhatTheHeaderHolds_data();
    void csvColumnsByWhatTheHeaderHolds();
    void rememberedChoicesOfAnEarlierVersion();
    void numberTypes_data();
    void numberTypes();
    void handMadeCards_data();
    void handMadeCards();
    void cardsWrittenByVobject();
    void extraNumbersAreReported();
    void foldsBetweenWholeCharacters();
    void cardsReadBackAsWritten_data();
    void cardsReadBackAsWritten();
    void badCardFiles_data();
    void badCardFiles();
    void csvQuirks_data();
    void csvQuirks();
    void csvWrittenByPython_data();
    void csvWrittenByPython();
    void csvCellsAreNeverFormulas();
    void badCsvFiles_data();
    void badCsvFiles();
    void duplicatesAndRules();
    void recordsTheFileHoldsTwice();
    void personsMatchByTheWholeName();
    void numberKeysFindTheSameLine_data();
    void numberKeysFindTheSameLine();
    void mappingGuessedAndRemembered();
    void otherProgramsHeadersMapped_data();
    void otherProgramsHeadersMapped();
    void consentTravelsWithTheContacts();
};

// The expected list covers the whole record, so a property that lands in a wrong field fails
// twice, there and where it is missing. In the first row a fold is undone by dropping the line end
// and one blank or tab: "111 2", then " 2 33", gives "111 22 33". The second part of ORG, "Satış",
// is in no expected field.
void ContactReadTest::handMadeCards_data()
{
    QTest::addColumn<QByteArray>("file");
    // The kind decides where a property goes. For a company FirmaAdi is the organisation and
    // Ilgili1 the contact person; for a person they are the given name and the surname. N lists
    // the surname first, so "=C7EL=DDK;Mehmet ..." puts "ÇELİK" in Ilgili1. A person's mobile
    // number goes to Is1 and the home number to Is2.
    QTest::addColumn<DirectoryKind>("kind");
    // In the quoted-printable row the "=" at the line end joins the two lines, so "Mehmet " and
    // "=D6zg=FCr" give "Mehmet Özgür". In the 4.0 row the "tel:" is dropped while the hyphens
    // stay, and Ilgili1 stays empty because FN only repeats ORG.
    QTest::addColumn<QStringList>("expected");

    // Folded lines (a blank and a tab), escaped separators, a group prefix, lower-case names.
    QTest::newRow("3.0, folded and escaped")
        << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Yılmaz;Ayşe;;;\r\nFN:Ayşe Yılmaz\r\n"
                      "ORG:Deniz\\, Kum\\; Güneş Ltd.;Satış\r\nitem1.TEL;TYPE=CELL,VOICE:+90 532 111 2\r\n 2 33\r\n"
                      "tel;type=WORK:0212 444 5\r\n\t5 66\r\nEMAIL;TYPE=INTERNET:ayse@deniz.com\r\n"
                      "ADR;TYPE=WORK:;;Bağdat Cad. 5\\nKat 3;Kadıköy;İstanbul;34710;Türkiye\r\n"
                      "CATEGORIES:Tedarikçi\r\nEND:VCARD\r\n")
        << DirectoryKind::Companies
        << asList(fields({{Kategori, "Tedarikçi"},
                          {FirmaAdi, "Deniz, Kum; Güneş Ltd."},
                          {Ilgili1, "Ayşe Yılmaz"},
                          {Cep1, "+90 532 111 22 33"},
                          {Is1, "0212 444 55 66"},
                          {Email, "ayse@deniz.com"},
                          {AcikAdres, "Bağdat Cad. 5\nKat 3"},
                          {Ilce, "Kadıköy"},
                          {Sehir, "İstanbul"},
                          {PostaKodu, "34710"},
                          {Ulke, "Türkiye"}}));
    // Quoted-printable with soft line breaks and a windows-1254 charset, bare 2.1 types.
    QTest::newRow("2.1, quoted-printable in windows-1254") << QByteArray(
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=WINDOWS-1254;ENCODING=QUOTED-PRINTABLE:=C7EL=DDK;Mehmet =\r\n"
        "=D6zg=FCr;;;\r\nTEL;CELL;PREF:05321234567\r\nTEL;HOME:02164445566\r\nTEL;WORK;FAX:02125550000\r\n"
        "ADR;HOME;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:;;=C3=87i=C3=A7ek Sk. 1;=C3=9Csk=C3=BCdar;;;\r\n"
        "END:VCARD\r\n") << DirectoryKind::Persons
                                                           << asList(fields({{FirmaAdi, "Mehmet Özgür"},
                                                                             {Ilgili1, "ÇELİK"},
                                                                             {Is1, "05321234567"},
                                                                             {Is2, "02164445566"},
                                                                             {Faks1, "02125550000"},
                                                                             {AcikAdres, "Çiçek Sk. 1"},
                                                                             {Ilce, "Üsküdar"}}));
    // 4.0: numbers as tel: addresses, quoted type lists, a byte order mark, LF line ends.
    QTest::newRow("4.0, tel: values and a BOM")
        << QByteArray("\xEF\xBB\xBF"
                      "BEGIN:VCARD\nVERSION:4.0\nFN:Öz Hırdavat\nORG:Öz Hırdavat\n"
                      "TEL;VALUE=uri;TYPE=\"work,voice\":tel:+90-312-555-0101\nTEL;TYPE=cell:tel:+90-505-000-0102\n"
                      "TEL;TYPE=\"fax,work\":tel:+90-312-555-0103\nURL:https://oz.example\nEND:VCARD\n")
        << DirectoryKind::Companies
        << asList(fields({{FirmaAdi, "Öz Hırdavat"},
                          {Cep1, "+90-505-000-0102"},
                          {Is1, "+90-312-555-0101"},
                          {Faks1, "+90-312-555-0103"},
                          {Web, "https://oz.example"}}));
    // An old export in the office's code page, with no CHARSET to say so.
    QTest::newRow("3.0 in windows-1254 bytes")
        << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nN:\xC7\xFDnar;\xDE\xFCkr\xFC;;;\r\nFN:x\r\nEND:VCARD\r\n")
        << DirectoryKind::Persons << asList(fields({{FirmaAdi, "Şükrü"}, {Ilgili1, "Çınar"}}));
    // A person card without N: the full name is split, its last word the surname.
    QTest::newRow("person without N") << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ali Rıza Şen\r\nEND:VCARD\r\n")
                                      << DirectoryKind::Persons
                                      << asList(fields({{FirmaAdi, "Ali Rıza"}, {Ilgili1, "Şen"}}));
}

void ContactReadTest::handMadeCards()
{
    QFETCH(QByteArray, file);
    QFETCH(DirectoryKind, kind);
    QFETCH(QStringList, expected);
    const lists::VCardReadResult read = lists::ReadVCards(file, kind);
    QVERIFY2(read.ok(), qPrintable(read.error));
    // Comes before the indexing below: a failed QCOMPARE leaves the test function, so contacts[0]
    // is not touched when the list is empty.
    QCOMPARE(read.contacts.size(), size_t(1));
    QCOMPARE(asList(read.contacts[0].fields), expected);
}

// The cards go as JSON to the Python script, which writes them to a file in a temporary directory;
// ReadVCards then reads that file. This checks the reader against a writer that shares no code
// with WriteVCards.
void ContactReadTest::cardsWrittenByVobject()
{
    const QByteArray cards = R"([
        {"fn": "Gül Çiçekçilik", "org": "Gül Çiçekçilik", "family": "Işık", "given": "Ömer",
         "tel": [[["CELL"], "0 532 765 43 21"], [["WORK"], "0216 111 22 33"], [["FAX"], "0216 111 22 34"]],
         "email": ["omer@gul.com.tr"], "categories": ["Çiçekçi", "Müşteri"],
         "adr": {"street": "Moda Cad. 10, D:2", "city": "Kadıköy", "region": "İstanbul", "code": "34710", "country": "Türkiye"}},
        {"fn": "Şahin; Kardeşler \"Yapı\"", "org": "Şahin; Kardeşler \"Yapı\""}
    ])";
    QTemporaryDir dir;
    const QString path = dir.filePath("vobject.vcf");
    // The result is not looked at. If the script fails there is no file, fileContent gives empty
    // bytes and the checks below miss their two cards.
    runPython({"makevcf", path}, cards);
    const lists::VCardReadResult read = lists::ReadVCards(fileContent(path), DirectoryKind::Companies);
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(read.contacts.size(), size_t(2));
    // FN repeats the organisation here, so the contact person comes from the name parts: given
    // "Ömer" and family "Işık" give "Ömer Işık".
    QCOMPARE(asList(read.contacts[0].fields), asList(fields({{Kategori, "Çiçekçi"},
                                                             {FirmaAdi, "Gül Çiçekçilik"},
                                                             {Ilgili1, "Ömer Işık"},
                                                             {Cep1, "0 532 765 43 21"},
                                                             {Is1, "0216 111 22 33"},
                                                             {Faks1, "0216 111 22 34"},
                                                             {Email, "omer@gul.com.tr"},
                                                             {AcikAdres, "Moda Cad. 10, D:2"},
                                                             {Ilce, "Kadıköy"},
                                                             {Sehir, "İstanbul"},
                                                             {PostaKodu, "34710"},
                                                             {Ulke, "Türkiye"}})));
    // A record holds one category. The first goes into the field and the second is reported as the
    // field's label, a colon and the value.
    QCOMPARE(read.contacts[0].notImported, QStringList {"KATEGORİ: Müşteri"});
    // A bare semicolon would split ORG into units, so the name comes back whole only if the
    // escaped one is read as text.
    QCOMPARE(read.contacts[1].fields[FirmaAdi], QString("Şahin; Kardeşler \"Yapı\""));
}

// A card may hold more numbers than the record has fields for. The user must be told what was left
// out, so the surplus values have to turn up in notImported rather than vanish.
void ContactReadTest::extraNumbersAreReported()
{
    // Three mobiles and three faxes for two fields each: the first two in order, the rest told.
    const QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:X\r\nORG:X\r\n"
                            "TEL;TYPE=CELL:1111111\r\nTEL;TYPE=CELL:2222222\r\nTEL;TYPE=CELL:3333333\r\n"
                            "TEL;TYPE=FAX:4444444\r\nTEL;TYPE=FAX:5555555\r\nTEL;TYPE=FAX:6666666\r\n"
                            "TEL;TYPE=HOME:7777777\r\nTEL:8888888\r\nTEL;TYPE=WORK:9999999\r\n"
                            "EMAIL:a@x.tr\r\nEMAIL:b@x.tr\r\nEND:VCARD\r\n";
    const lists::VCardReadResult read = lists::ReadVCards(card, DirectoryKind::Companies);
    QVERIFY(read.ok());
    // at() throws on an empty list instead of reading past its end. The reference stays valid
    // because read lives until the end of the test.
    const lists::VCardContact& c = read.contacts.at(0);
    QCOMPARE(c.fields[Cep1], QString("1111111"));
    QCOMPARE(c.fields[Cep2], QString("2222222"));
    QCOMPARE(c.fields[Faks1], QString("4444444"));
    QCOMPARE(c.fields[Faks2], QString("5555555"));
    // The home number 7777777 comes first in the card but is left over: 8888888, which has no
    // type, counts as a work number, and together with 9999999 it takes both fields.
    QCOMPARE(c.fields[Is1], QString("8888888")); // work numbers first, then the home number
    QCOMPARE(c.fields[Is2], QString("9999999"));
    QCOMPARE(c.fields[Email], QString("a@x.tr"));
    // The order follows the kinds of field, not the card: the home number stands before the third
    // fax although the card has it later. The parentheses keep the preprocessor from taking the
    // commas of the list for separate macro arguments.
    QCOMPARE(c.notImported, (QStringList {"CEP TEL: 3333333", "İŞ TEL: 7777777", "FAKS: 6666666", "E-MAIL: b@x.tr"}));
}

// Writes long names, walks the raw bytes line by line to check the folding, then reads everything
// back to see that the folds left no trace in the text.
void ContactReadTest::foldsBetweenWholeCharacters()
{
    // Names of two-, three- and four-byte characters after prefixes of every length, so that
    // the 75th octet falls inside a character at some point of each.
    std::vector<ContactFields> records;
    // The characters take 2, 3 and 4 bytes in UTF-8. They are held as QString because the last one
    // needs two UTF-16 units and does not fit in one QChar.
    for (const QString& unit : {QString("Ş"), QString("☎"), QString("🏢")}) {
        // Prefixes of 0 to 3 letters of one byte shift the characters by a byte at a time, which
        // covers the four possible offsets of a four-byte character. Ninety characters make at
        // least 180 bytes, so a name spreads over several lines.
        for (int prefix = 0; prefix < 4; ++prefix)
            records.push_back(fields({{FirmaAdi, QString(prefix, QChar(u'a')) + unit.repeated(90)}}));
    }
    const QByteArray written = lists::WriteVCards(records, DirectoryKind::Companies);
    // The loop below relies on this: with a line end after the last line, indexOf finds an end for
    // each line it starts on.
    QVERIFY(written.endsWith("\r\n"));
    for (qsizetype at = 0; at < written.size();) {
        const qsizetype end = written.indexOf("\r\n", at);
        QVERIFY(end >= 0);
        // The line without its CRLF but with the leading blank of a continuation, which counts
        // towards the 75 bytes checked below.
        const QByteArray line = written.mid(at, end - at);
        // Since the line was cut at a CRLF pair, a CR or LF still inside it would be a lone one.
        QVERIFY(!line.contains('\n') && !line.contains('\r'));
        at = end + 2;
        QVERIFY2(line.size() <= 75, line.constData());
        // Stateless makes a character cut off at the end of the line an error. With state, the
        // decoder would keep the partial bytes and wait for the next call, and the split would go
        // unnoticed.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // Decoding happens in the conversion to QString. With auto in its place nothing would have
        // been decoded yet when hasError is asked below.
        const QString decoded = utf8.decode(line);
        QVERIFY2(!utf8.hasError(), line.toHex().constData()); // every line whole UTF-8 on its own
    }
    const lists::VCardReadResult read = lists::ReadVCards(written, DirectoryKind::Companies);
    // The sizes must agree before the loop uses one index for both lists.
    QCOMPARE(read.contacts.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i)
        QCOMPARE(read.contacts[i].fields[FirmaAdi], records[i][FirmaAdi]);
}

// Both kinds are run because the same column holds different things in them: Cep1 is a mobile
// number for a company and an identity number for a person.
void ContactReadTest::cardsReadBackAsWritten_data()
{
    QTest::addColumn<DirectoryKind>("kind");
    QTest::newRow("companies") << DirectoryKind::Companies;
    QTest::newRow("persons") << DirectoryKind::Persons;
}

// Round trip of WriteVCards and ReadVCards: one record with a text in each field and one that is
// nearly empty must come back equal, with nothing reported as left over.
void ContactReadTest::cardsReadBackAsWritten()
{
    QFETCH(DirectoryKind, kind);
    std::vector<ContactFields> records;
    ContactFields full;
    // The number in the text differs from field to field, so two swapped fields cannot pass. The
    // separators, backslash and quote need escaping, and the growing prefix forces folds: at c =
    // 15 it is 75 letters Ş, or 150 bytes, twice what one line may hold.
    for (int c = 0; c < lists::kRecordFields; ++c)
        full[c] = QString(c * 5, QChar(u'Ş')) + QString("ALAN %1 ÇĞİÖŞÜ, ; \\ \" X").arg(c + 1);
    // Three words in one field: the contact person of a company, the surname of a person. Under
    // either kind they must return as one text in the same field.
    full[Ilgili1] = "AHMET ALİ YILMAZ";
    // A line break, a semicolon and a comma inside one part of the address must not be taken for
    // the end of the line or for the start of the next part.
    full[AcikAdres] = "SATIR 1\nSATIR 2; SON, 🏢";
    // Mixed case on purpose: writing and reading must not change the letters of an address.
    full[Email] = "Kisi@Ornek.com.tr";
    records.push_back(full);
    // The sparse record shows that empty fields stay empty and do not pull later values into their
    // place; the short number has to survive as plain text.
    records.push_back(fields({{Kategori, "GENEL"}, {FirmaAdi, "TEK"}, {Is1, "0212"}}));
    const QByteArray written = lists::WriteVCards(records, kind);
    const lists::VCardReadResult read = lists::ReadVCards(written, kind);
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(read.contacts.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        QCOMPARE(asList(read.contacts[i].fields), asList(records[i]));
        // A value that reached the file but found no field on the way back would show up here,
        // even if the fields themselves looked right.
        QCOMPARE(read.contacts[i].notImported, QStringList());
    }
}

void ContactReadTest::badCardFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("error");
    // The length is given because QByteArray would otherwise stop at the zero byte, leaving just
    // the harmless text "BEGIN:VCARD" and its line end.
    QTest::newRow("binary") << QByteArray("BEGIN:VCARD\r\n\x00\x01\x02PK\x03\x04", 18)
                            << "DOSYA METİN DEĞİL; BİR VCARD YA DA CSV DOSYASI SEÇİN.";
    QTest::newRow("truncated card") << QByteArray(
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\nEND:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nFN:B\r\nTEL:1")
                                    << "5. SATIRDA BAŞLAYAN KART YARIM KALMIŞ (END:VCARD YOK).";
    QTest::newRow("card inside a card") << QByteArray("BEGIN:VCARD\r\nFN:A\r\nBEGIN:VCARD\r\nFN:B\r\nEND:VCARD\r\n")
                                        << "3. SATIRDA ÖNCEKİ KART BİTMEDEN YENİ KART BAŞLIYOR.";
    // Lines outside a card are no error of their own; the file is refused because no card was
    // found in it.
    QTest::newRow("no card") << QByteArray("VERSION:3.0\r\n") << "DOSYADA HİÇ VCARD KARTI YOK.";
}

void ContactReadTest::badCardFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, error);
    const lists::VCardReadResult read = lists::ReadVCards(file, DirectoryKind::Companies);
    QCOMPARE(read.error, error);
    // A file is taken whole or not at all: cards read before the error are not handed out, so an
    // import cannot be started from half a file.
    QVERIFY(read.contacts.empty());
}

// Besides the rows, the encoding and separator the reader worked out are checked. In the CR row,
// x"y keeps its quote because the cell does not begin with one, and "q"r gives qr. The blank line
// makes no row, and the separator after z leaves an empty second cell.
void ContactReadTest::csvQuirks_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Table>("expected");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("separator");
    // Three files in different dress must give this one table. It has a comma and a line break
    // inside cells, doubled quotes, and a last row whose empty cells must still be counted.
    const Table turkish = {{"FİRMA ADI", "CEP TEL-1", "AÇIK ADRES"},
                           {"ÇAĞDAŞ, GIDA", "05321234567", "SATIR 1\nSATIR \"2\""},
                           {"IŞIK", "", ""}};
    // The lone LF inside the quotes stays part of the cell although the rows end in CRLF, and
    // """2""" at the end of the address is the doubled quotes followed by the closing one.
    QTest::newRow("UTF-8 with BOM, commas, CRLF") << QByteArray(
        "\xEF\xBB\xBF"
        "FİRMA ADI,CEP TEL-1,AÇIK ADRES\r\n\"ÇAĞDAŞ, GIDA\",05321234567,\"SATIR 1\nSATIR \"\"2\"\"\"\r\nIŞIK,,\r\n")
                                                  << turkish << "UTF-8"
                                                  << ",";
    // The literal is split after \xC7 and \xD0 because a hex escape takes in as many hex digits as
    // follow, and the next letters, A and D, are such digits. The comma in the company name is
    // unquoted here: with semicolons as separators it is plain text.
    QTest::newRow("semicolons, windows-1254, LF")
        << QByteArray("F\xDDRMA ADI;CEP TEL-1;A\xC7IK ADRES\n\xC7"
                      "A\xD0"
                      "DA\xDE, GIDA;05321234567;\"SATIR 1\nSATIR \"\"2\"\"\"\nI\xDEIK;;\n")
        << turkish << "windows-1254"
        << ";";
    // The file ends right after the last tab, so the reader must still close the row and add its
    // empty third cell.
    QTest::newRow("UTF-8 without BOM, tabs, no last line end") << QByteArray(
        "FİRMA ADI\tCEP TEL-1\tAÇIK ADRES\n\"ÇAĞDAŞ, GIDA\"\t05321234567\t\"SATIR 1\nSATIR \"\"2\"\"\"\nIŞIK\t\t")
                                                               << turkish << "UTF-8"
                                                               << "\t";
    // A quote inside a cell or after a quoted part belongs to the cell; a mark inside the file
    // is a character; a line may end in a lone CR, and a row in its separator.
    QTest::newRow("CR line ends, quotes inside cells, a blank line, a mark inside")
        << QByteArray("AD,NOT\rx\"y,\"q\"r\r\r\xEF\xBB\xBFz,\r")
        << Table {{"AD", "NOT"}, {"x\"y", "qr"}, {QString(QChar(0xFEFF)) + "z", ""}} << "UTF-8"
        << ",";
}

void ContactReadTest::csvQuirks()
{
    QFETCH(QByteArray, file);
    QFETCH(Table, expected);
    QFETCH(QString, encoding);
    QFETCH(QString, separator);
    const lists::CsvReadResult read = lists::ReadCsv(file);
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(read.rows, expected);
    QCOMPARE(read.encoding, encoding);
    QCOMPARE(QString(read.separator), separator);
}

// The encodings are Python's codec names. The first writes a byte order mark; the second,
// windows-1254, writes none, so the reader has to tell from the bytes.
void ContactReadTest::csvWrittenByPython_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("delimiter");
    QTest::newRow("utf-8-sig, comma") << "utf-8-sig"
                                      << ",";
    QTest::newRow("cp1254, semicolon") << "cp1254"
                                       << ";";
}

void ContactReadTest::csvWrittenByPython()
{
    QFETCH(QString, encoding);
    QFETCH(QString, delimiter);
    // Both delimiters appear inside cells, as do quotes and a line break, so the writer has to
    // quote whichever one is in use. The leading zeros show that numbers are kept as text.
    const Table rows = {{"KİŞİ ADI", "SOYADI", "CEP TEL-1", "E-MAIL"},
                        {"Şükrü", "Öğüt; \"Usta\"", "05051234567", "s@o.tr"},
                        {"İpek", "Çağ,\nIşıl", "00905321112233", ""}};
    // The script gets the table as an array of rows, each an array of strings, which spares the
    // test from quoting anything itself.
    QJsonArray json;
    for (const QStringList& r : rows)
        json.append(QJsonArray::fromStringList(r));
    QTemporaryDir dir;
    const QString path = dir.filePath("python.csv");
    // As with the cards, a failed script leaves no file and the comparison of the rows below
    // fails.
    runPython({"makecsv", path, encoding, delimiter}, QJsonDocument(json).toJson());
    const lists::CsvReadResult read = lists::ReadCsv(fileContent(path));
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(read.rows, rows);
    QCOMPARE(QString(read.separator), delimiter);
    // and what we write, Python reads: the same rows
    QCOMPARE(lists::ReadCsv(lists::WriteCsv(rows)).rows, rows);
}

// A spreadsheet runs a cell that starts with =, +, -, @, a tab or a CR as a formula, so WriteCsv
// puts an apostrophe before such text. Apostrophes already there are looked past: "'=x" becomes
// "''=x". Without that, "=x" and "'=x" would be written alike and ReadCsv could not tell which to
// give back.
void ContactReadTest::csvCellsAreNeverFormulas()
{
    const Table rows = {{"E-MAIL", "CEP TEL-1", "NOT"},
                        {"=HYPERLINK(\"http://x.example/?\"&A1;\"tıkla\")", "+90 532 111 22 33", "-1+2"},
                        {"@SUM(A1:A3)", "\tsekme", "\r\nsatır"},
                        {"'=zaten tırnaklı", "'düz", "a=b"},
                        {"''+iki", "", "="},
                        {"'", "''", "'a"}};
    QTemporaryDir dir;
    const QString path = dir.filePath("liste.csv");
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(lists::WriteCsv(rows));
    // Closing flushes what QFile still buffers. The script opens the file by its path and could
    // otherwise find it empty or cut short.
    out.close();
    // What a spreadsheet would find in each cell: nothing that starts a formula.
    const QJsonArray read = QJsonDocument::fromJson(runPython({"csv", path}, {})).object().value("rows").toArray();
    // A failed script prints nothing, which parses to an empty array, so it is caught here instead
    // of passing as a loop over empty cells.
    QCOMPARE(read.size(), rows.size());
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows[r].size(); ++c) {
            const QString cell = read[r].toArray()[c].toString();
            // isEmpty comes first because front() needs at least one character.
            QVERIFY2(cell.isEmpty() || !QString("=+-@\t\r").contains(cell.front()), qPrintable(cell));
            // Leading apostrophes are taken off before the first character is judged: "''+iki"
            // leaves "+iki", so its cell is expected as "'''+iki". Text of apostrophes alone
            // leaves nothing and needs no guard.
            const QString text = QString(rows[r][c]).remove(QRegularExpression("^'*"));
            const bool guarded = !text.isEmpty() && QString("=+-@\t\r").contains(text.front());
            QCOMPARE(cell, guarded ? "'" + rows[r][c] : cell);
        }
    }
    // An apostrophe before ordinary text is no guard and gets no second one: after it comes a "d",
    // which starts no formula.
    QCOMPARE(read[3].toArray()[1].toString(), QString("'düz"));
    // Our own reader gives every text back as it was.
    QCOMPARE(lists::ReadCsv(fileContent(path)).rows, rows);
}

void ContactReadTest::badCsvFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("error");
    QTest::newRow("rows of different lengths")
        << QByteArray("AD;TEL;E-MAIL\r\nA;1;a@x\r\nB;2\r\nC;3;c@x\r\n")
        << "CSV DOSYASININ 3. SATIRINDA 2 ALAN VAR, BAŞLIK SATIRINDA 3. SATIRLARI AYNI SAYIDA ALANLA YENİDEN KAYDEDİN.";
    QTest::newRow("a quote that never closes")
        << QByteArray("AD,TEL\r\nA,1\r\n\"B,2\r\nC,3\r\n") << "CSV DOSYASININ 3. SATIRINDA AÇILAN TIRNAK KAPANMIYOR.";
    // The length is needed for the same reason as in the binary card file: the data holds zero
    // bytes, at which the constructor would stop.
    QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR", 16)
                            << "DOSYA METİN DEĞİL; BİR VCARD YA DA CSV DOSYASI SEÇİN.";
    // Blank lines are not rows, so a file made of them has no header.
    QTest::newRow("empty") << QByteArray("\r\n\r\n") << "CSV DOSYASINDA BAŞLIK SATIRI YOK.";
    // One character over the limit, the smallest field that must be refused.
    const QByteArray longField(lists::kMaxCsvField + 1, 'x');
    const QString tooLong = QString("CSV DOSYASININ 2. SATIRINDA %1 KARAKTERDEN UZUN BİR ALAN VAR; DOSYA OKUNMADI.")
                                .arg(lists::kMaxCsvField);
    QTest::newRow("a field past the limit") << "AD,TEL\r\n" + longField + ",1\r\n" << tooLong;
    QTest::newRow("a quoted field past the limit") << "AD,TEL\r\n\"" + longField + "\",1\r\n" << tooLong;
    // Here no single run of text is too long: the halves fit, and the doubled quote between them
    // stands for one character. With a limit of 10 that would be 5 + 1 + 5 = 11, so the count has
    // to carry on across the quote.
    QTest::newRow("a field past the limit, in pieces")
        << "AD,TEL\r\n\"" + QByteArray(lists::kMaxCsvField / 2, 'x') + "\"\"" + QByteArray(lists::kMaxCsvField / 2, 'y')
               + "\",1\r\n"
        << tooLong;
}

void ContactReadTest::badCsvFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, error);
    const lists::CsvReadResult read = lists::ReadCsv(file);
    QCOMPARE(read.error, error);
    QVERIFY(read.rows.isEmpty());
}

// Plans one import with a candidate per rule, checks the state and reason given to each, then
// refuses the missing categories, and at last plans again with a category for the records that had
// none.
void ContactReadTest::duplicatesAndRules()
{
    const std::vector<lists::ExistingRecord> existing = {
        {10, fields({{Kategori, "GENEL"}, {FirmaAdi, "ÇAĞDAŞ GIDA"}, {Cep1, "0532 123 45 67"}})},
        {11, fields({{Kategori, "GENEL"}, {FirmaAdi, "IŞIK TEKSTİL"}, {Is1, "212"}})},
    };
    std::vector<lists::ImportCandidate> incoming;
    // The number in the label is taken before the record is added, so the first one is "1. KART".
    // The candidates are later checked by position: the order of the add calls is the order of the
    // expected states.
    auto add = [&](const ContactFields& f) {
        incoming.push_back({f, {}, QString("%1. KART").arg(incoming.size() + 1)});
    };
    // The number stands in Is2 here and in Cep1 in the directory: numbers are compared across
    // fields, and the different name does not matter.
    add(fields({{Kategori, "genel"}, {FirmaAdi, "Başka Ad"}, {Is2, "+90 (532) 123-45-67"}})); // same number
    // Upper case alone would not match, as the name has two blanks where the directory has one;
    // blanks are evened out as well.
    add(fields({{Kategori, "genel"}, {FirmaAdi, "ışık  tekstil"}}));                          // same name, folded
    add(fields({{Kategori, "genel"}, {FirmaAdi, "Yeni"}, {Is1, "212"}})); // a short number is no key
    // An unknown category does not refuse the record at first. The record is planned as new and
    // its category listed in missingCategories, for the caller to create or to refuse.
    add(fields({{Kategori, "yeni kategori"}, {FirmaAdi, "Kategorisi Yok"}}));
    add(fields({{FirmaAdi, "Kategorisiz"}}));
    add(fields({{Kategori, "genel"}, {Ilgili1, "Adsız"}}));
    // One character over the limit of 32767 set below.
    add(fields({{Kategori, "genel"}, {FirmaAdi, QString(32768, QChar(u'x'))}}));
    // Lacks both category and name, yet gets the reason for an empty record, which tells the user
    // more than the first missing field would.
    add(fields({}));
    lists::ImportRules rules;
    rules.kind = DirectoryKind::Companies;
    rules.storedForm = upper;
    // Labels by column number, 2 + 15 = 17 in all; the reasons checked below are built from them,
    // as in "FİRMA ADI YOK".
    rules.fieldLabels = QStringList {"KATEGORİ", "FİRMA ADI"} + QStringList(15, "ALAN");
    rules.categories = {"GENEL"};
    rules.fieldLimits = lists::FieldLimits(32767);
    // Not const: RefuseMissingCategories changes the plan in place, and a second plan is assigned
    // to it further down.
    lists::ImportPlan plan = lists::PlanImport(incoming, existing, rules);

    using S = lists::ImportState;
    const QVector<S> states
        = {S::Duplicate, S::Duplicate, S::New, S::New, S::Refused, S::Refused, S::Refused, S::Refused};
    QVector<S> got;
    QStringList reasons;
    for (const lists::ImportItem& i : plan.items) {
        got << i.state;
        reasons << i.reason;
    }
    QCOMPARE(got, states);
    // An index into the list of existing records, not the id: record 10 is at index 0.
    QCOMPARE(plan.items[0].existing, 0);
    QCOMPARE(plan.items[1].existing, 1);
    QCOMPARE(plan.items[0].stored[FirmaAdi], QString("BAŞKA AD"));
    QCOMPARE(reasons.mid(4), (QStringList {"KATEGORİ YOK", "FİRMA ADI YOK",
                                           "FİRMA ADI ÇOK UZUN (32768 KARAKTER, EN ÇOK 32767)", "BOŞ KAYIT"}));
    // The category is listed in its stored form, in upper case with İ, not as the file had it.
    QCOMPARE(plan.missingCategories, QStringList {"YENİ KATEGORİ"});

    // For when the categories are not to be created: items that needed one go from new to refused,
    // with the category named in the reason.
    lists::RefuseMissingCategories(plan);
    QCOMPARE(plan.items[3].state, S::Refused);
    QCOMPARE(plan.items[3].reason, QString("KATEGORİ OLUŞTURULMADI: YENİ KATEGORİ"));

    // A category given to the records without one.
    rules.categoryForMissing = "genel";
    // The same candidates again, under the changed rules. Item 4 was refused for want of a
    // category; now it gets "genel", which passes through the stored form and so matches "GENEL".
    plan = lists::PlanImport(incoming, existing, rules);
    QCOMPARE(plan.items[4].state, S::New);
    QCOMPARE(plan.items[4].stored[Kategori], QString("GENEL"));
}

// A duplicate may repeat a record of the directory or an earlier one of the file. The plan tells
// them apart by two indexes, existing and earlier, with -1 for no match.
void ContactReadTest::recordsTheFileHoldsTwice()
{
    const std::vector<lists::ExistingRecord> existing
        = {{7, fields({{Kategori, "GENEL"}, {FirmaAdi, "VAR OLAN"}, {Cep1, "05329999999"}})}};
    std::vector<lists::ImportCandidate> incoming;
    auto add = [&](const ContactFields& f) {
        incoming.push_back({f, {}, QString("%1. KART").arg(incoming.size() + 1)});
    };
    add(fields({{Kategori, "GENEL"}, {FirmaAdi, "A"}, {Cep1, "0532 111 11 11"}}));
    add(fields({{Kategori, "GENEL"}, {FirmaAdi, "Bir İsim"}}));
    add(fields({{Kategori, "GENEL"}, {FirmaAdi, "A başka"}, {Is1, "+90 532 1111111"}})); // the first again, by number
    add(fields({{Kategori, "GENEL"}, {FirmaAdi, "BİR  isim"}}));                         // the second, by name
    // Matches twice: by name the first card, by number the directory's record. The directory wins,
    // so existing is 0 and earlier stays -1.
    add(fields({{Kategori, "GENEL"}, {FirmaAdi, "A"}, {Cep2, "05329999999"}}));          // the directory's record first
    lists::ImportRules rules;
    rules.storedForm = upper;
    rules.categories = {"GENEL"};
    const lists::ImportPlan plan = lists::PlanImport(incoming, existing, rules);
    using S = lists::ImportState;
    QVector<S> states;
    QVector<int> earlier, existingIndex;
    for (const lists::ImportItem& i : plan.items) {
        states << i.state;
        earlier << i.earlier;
        existingIndex << i.existing;
    }
    QCOMPARE(states, (QVector<S> {S::New, S::New, S::Duplicate, S::Duplicate, S::Duplicate}));
    // Positions in the file's own list: the third card repeats card 0 and the fourth repeats card
    // 1.
    QCOMPARE(earlier, (QVector<int> {-1, -1, 0, 1, -1}));
    QCOMPARE(existingIndex, (QVector<int> {-1, -1, -1, -1, 0}));
}

void ContactReadTest::personsMatchByTheWholeName()
{
    // A person is the first name and the surname together: one of them alike is another person.
    const std::vector<lists::ExistingRecord> existing
        = {{3, fields({{Kategori, "GENEL"}, {FirmaAdi, "AHMET"}, {Ilgili1, "YILMAZ"}})}};
    std::vector<lists::ImportCandidate> incoming;
    // For a person FirmaAdi holds the first name and Ilgili1 the surname, which is why a match on
    // FirmaAdi alone, enough for a company, would be wrong here.
    auto add = [&](const QString& first, const QString& last) {
        incoming.push_back({fields({{Kategori, "GENEL"}, {FirmaAdi, first}, {Ilgili1, last}}),
                            {},
                            QString("%1. KART").arg(incoming.size() + 1)});
    };
    add("Ahmet", "Kaya");    // the same first name only
    add("Mehmet", "Yılmaz"); // the same surname only
    add("ahmet", "yılmaz");  // the person of the directory
    add("Mehmet", "Öz");
    add("Mehmet", "Ak"); // the same first name as the card before
    add("MEHMET", "ÖZ"); // the card before that again
    lists::ImportRules rules;
    rules.kind = DirectoryKind::Persons;
    rules.storedForm = upper;
    rules.categories = {"GENEL"};
    const lists::ImportPlan plan = lists::PlanImport(incoming, existing, rules);
    using S = lists::ImportState;
    QVector<S> states;
    QVector<int> earlier, existingIndex;
    for (const lists::ImportItem& i : plan.items) {
        states << i.state;
        earlier << i.earlier;
        existingIndex << i.existing;
    }
    QCOMPARE(states, (QVector<S> {S::New, S::New, S::Duplicate, S::New, S::New, S::Duplicate}));
    QCOMPARE(existingIndex, (QVector<int> {-1, -1, 0, -1, -1, -1}));
    // The last card points to item 3, "Mehmet Öz", and not to items 1 or 4, which share just the
    // first name.
    QCOMPARE(earlier, (QVector<int> {-1, -1, -1, -1, -1, 3}));
}

void ContactReadTest::numberKeysFindTheSameLine_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("incoming");
    QTest::addColumn<bool>("duplicate");
    // The two share the ten digits 2125551234 once the leading 0, the +90 and the punctuation are
    // set aside.
    QTest::newRow("country code and blanks") << "0212 555 12 34"
                                             << "+90 (212) 555-1234" << true;
    QTest::newRow("international prefix") << "02125551234"
                                          << "0090 212 555 12 34" << true;
    // The digits after "dahili" must not be joined to the number, or 56 would make it a different
    // line.
    QTest::newRow("an extension is not the number") << "0212 555 12 34 dahili 56"
                                                    << "02125551234" << true;
    // "/ 35" is short for a second line that differs in its last digits: 0212 555 12 34 and 0212
    // 555 12 35, and the incoming number is the second.
    QTest::newRow("the second line of a field") << "0212 555 12 34 / 35"
                                                << "0212 555 12 35" << true;
    QTest::newRow("another line") << "0212 555 12 34"
                                  << "0212 555 12 36" << false;
    // Equal texts, yet no duplicate: so few digits could belong to unrelated records.
    QTest::newRow("too short to tell") << "444"
                                       << "444" << false;
}

void ContactReadTest::numberKeysFindTheSameLine()
{
    QFETCH(QString, stored);
    QFETCH(QString, incoming);
    QFETCH(bool, duplicate);
    // The names BİR and İKİ differ, so a duplicate can come from the numbers alone. One is stored
    // in Is1 and the other arrives in Faks2, so fax fields take part in the comparison too.
    const std::vector<lists::ExistingRecord> existing
        = {{1, fields({{Kategori, "GENEL"}, {FirmaAdi, "BİR"}, {Is1, stored}})}};
    std::vector<lists::ImportCandidate> candidates
        = {{fields({{Kategori, "GENEL"}, {FirmaAdi, "İKİ"}, {Faks2, incoming}}), {}, "1. KART"}};
    lists::ImportRules rules;
    rules.categories = {"GENEL"};
    const lists::ImportPlan plan = lists::PlanImport(candidates, existing, rules);
    QCOMPARE(plan.items.at(0).state == lists::ImportState::Duplicate, duplicate);
}

void ContactReadTest::mappingGuessedAndRemembered()
{
    // Indexed by field number; an inner list holds the headers accepted for that field.
    const QVector<QStringList> names = {{"KATEGORİ"}, {"FİRMA ADI"}, {"İLGİLİ KİŞİ-1"}, {"CEP TEL-1"}};
    const QStringList header = {"Firma adı", "Telefon", "kategori", "Notlar"};
    // The result has one entry per column of the file, a field number or -1 for not imported.
    // "Firma adı" finds "FİRMA ADI" across the case; "Telefon" is not among the names given and
    // stays -1.
    const QVector<int> guessed = lists::GuessCsvMapping(header, names, QString());
    QCOMPARE(guessed, (QVector<int> {FirmaAdi, -1, Kategori, -1}));

    // The user maps "Telefon" to CEP TEL-1 and drops "kategori": remembered for that header.
    const QString memory = lists::RememberCsvMapping(header, {FirmaAdi, Cep1, -1, -1}, QString());
    // The memory goes by header text, not position, and beats the names: "KATEGORİ" would match
    // field 0, but the remembered -1 holds. A header not seen before, like "x", is guessed afresh.
    QCOMPARE(lists::GuessCsvMapping({"TELEFON", "KATEGORİ", "x"}, names, memory), (QVector<int> {Cep1, -1, -1}));
    // New choices are added to the memory passed in: afterwards "telefon" is still known along
    // with "x".
    const QString more = lists::RememberCsvMapping({"x"}, {Ilgili1}, memory);
    QCOMPARE(lists::GuessCsvMapping({"telefon", "X"}, names, more), (QVector<int> {Cep1, Ilgili1}));
}

// In the persons rows the constants carry other contents than their names suggest: Is1 is the
// mobile number, Is2 the home number and Ilgili2 the first work number, following the labels in
// the test below.
void ContactReadTest::otherProgramsHeadersMapped_data()
{
    QTest::addColumn<DirectoryKind>("kind");
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<QVector<int>>("expected");
    QTest::newRow("a mail program's address book, persons")
        << DirectoryKind::Persons
        << QStringList {"First Name", "Last Name",     "Display Name", "Primary Email", "Work Phone", "Home Phone",
                        "Fax Number", "Mobile Number", "Work City",    "Work ZipCode",  "Notes"}
        << QVector<int> {FirmaAdi, Ilgili1, -1, Email, Ilgili2, Is2, -1, Is1, Ilce, PostaKodu, -1};
    // "Name" goes to the contact person here, as the organisation column already supplies the
    // company.
    QTest::newRow("a phone's export, companies")
        << DirectoryKind::Companies
        << QStringList {"Name",   "Organization 1 - Name", "Group Membership", "E-mail 1 - Value", "Phone",
                        "Mobile", "Business Fax",          "Website 1 - Value"}
        << QVector<int> {Ilgili1, FirmaAdi, Kategori, Email, Is1, Cep1, Faks1, Web};
    QTest::newRow("the program's own headers come first")
        << DirectoryKind::Persons << QStringList {"kişi adı", "SOYADI", "CEP TEL-1", "İş Tel-1", "Ev Tel"}
        << QVector<int> {FirmaAdi, Ilgili1, Is1, Ilgili2, Is2};
}

void ContactReadTest::otherProgramsHeadersMapped()
{
    QFETCH(DirectoryKind, kind);
    QFETCH(QStringList, header);
    QFETCH(QVector<int>, expected);
    // Labels in the order of the field numbers, 17 for each kind. The loop below reads one per
    // field, so a new field needs a label in both lists.
    const bool persons = kind == DirectoryKind::Persons;
    // The list headers and add window labels of the directory, then the other programs' names.
    const QStringList own
        = persons ? QStringList {"KATEGORİ", "KİŞİ ADI",   "SOYADI", "TC KİMLİK", "CEP TEL-1", "EV TEL",
                                 "İŞ TEL-1", "İŞ TEL-2",   "FAKS-1", "FAKS-2",    "ÜLKE",      "ŞEHİR",
                                 "İLÇE",     "POSTA KODU", "E-MAIL", "WEB SİTE",  "AÇIK ADRES"}
                  : QStringList {"KATEGORİ",      "FİRMA ADI",  "İLGİLİ KİŞİ-1", "CEP TEL-1", "İŞ TEL-1",  "İŞ TEL-2",
                                 "İLGİLİ KİŞİ-2", "CEP TEL-2",  "FAKS-1",        "FAKS-2",    "ÜLKE",      "ŞEHİR",
                                 "İLÇE",          "POSTA KODU", "E-MAIL",        "WEB SİTE",  "AÇIK ADRES"};
    // One list of headers per field. The directory's own label goes to the front of each, ahead of
    // the other programs' names.
    QVector<QStringList> names = lists::CommonCsvHeaders(kind);
    for (int f = 0; f < lists::kRecordFields; ++f)
        names[f].prepend(own[f]);
    QCOMPARE(lists::GuessCsvMapping(header, names, QString()), expected);
}

// Follows the e-mail consent through a card file and then through a CSV file; in both it travels
// beside the fields, in a member of its own.
void ContactReadTest::consentTravelsWithTheContacts()
{
    const std::vector<ContactFields> records {fields({{FirmaAdi, "A"}}), fields({{FirmaAdi, "B"}}),
                                              fields({{FirmaAdi, "C"}})};
    // The consents run parallel to the records. The empty one for "B" writes no line, which is why
    // the count below is 2 and not 3.
    const QByteArray written = lists::WriteVCards(records, DirectoryKind::Companies, {"RET", "", "İZİNLİ"});
    QCOMPARE(written.count("X-EPOSTA-IZNI:"), 2);
    const lists::VCardReadResult read = lists::ReadVCards(written, DirectoryKind::Companies);
    QVERIFY(read.ok());
    QStringList consents;
    for (const auto& c : read.contacts)
        consents << c.consent;
    QCOMPARE(consents, (QStringList {"RET", "", "İZİNLİ"}));
    // A person's card keeps no consent.
    QCOMPARE(lists::ReadVCards(written, DirectoryKind::Persons).contacts.front().consent, QString());

    // A CSV column headed like the export's is the consent, whatever the mapping says; values
    // as people write them are taken, others are not known.
    const QVector<QStringList> rows {
        {"Firma", "e-posta izni"}, {"A", "ret"}, {"B", "İzinli"}, {"C", "belki"}, {"D", ""}};
    // The mapping {1, -1} sends the first column to FirmaAdi and marks the second as not imported,
    // yet its consent is read. The header row yields no candidate, so five rows give four values,
    // and "belki" becomes empty.
    QStringList fromCsv;
    for (const auto& c : lists::CandidatesFromCsv(rows, {1, -1}))
        fromCsv << c.consent;
    QCOMPARE(fromCsv, (QStringList {"RET", "İZİNLİ", "", ""}));
}

// The expected values mix field numbers with roles for columns that are no plain field. What a
// header means depends on its neighbours and on the kind, so the rows come in pairs that change
// one of these.
void ContactReadTest::csvColumnsByWhatTheHeaderHolds_data()
{
    namespace role = lists::role;
    QTest::addColumn<DirectoryKind>("kind");
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<QVector<int>>("expected");
    const auto companies = DirectoryKind::Companies;
    const auto persons = DirectoryKind::Persons;
    // Two columns may share a field: given name and surname both belong to the contact person.
    QTest::newRow("Ad beside Soyad is a given name")
        << companies << QStringList {"Ad", "Soyad", "Firma"} << QVector<int> {Ilgili1, Ilgili1, FirmaAdi};
    QTest::newRow("Ad alone may be the company's")
        << companies << QStringList {"Ad", "Telefon"} << QVector<int> {role::None, Is1};
    QTest::newRow("Ünvan names the company")
        << companies << QStringList {"ünvan", "Yetkili Kişi"} << QVector<int> {FirmaAdi, Ilgili1};
    // The second column for the company's name gets a value that still carries the field but
    // differs from the plain field number, so it does not compete with the first.
    QTest::newRow("Ünvan beside a company column")
        << companies << QStringList {"Firma", "Ünvan"} << QVector<int> {FirmaAdi, role::IfEmpty(FirmaAdi)};
    QTest::newRow("beside a person's name it is the person's title")
        << companies << QStringList {"Unvan", "Ad", "Soyadı", "Şirket"}
        << QVector<int> {role::None, Ilgili1, Ilgili1, FirmaAdi};
    // For a person Cep1 is the identity number and Is1 the mobile, so "TC Kimlik No" and "Cep"
    // land there.
    QTest::newRow("persons: identity and numbers; no company field")
        << persons << QStringList {"Adı", "Soyadı", "TC Kimlik No", "Cep", "Ev Tel", "İş Tel", "Firma"}
        << QVector<int> {FirmaAdi, Ilgili1, Cep1, Is1, Is2, Ilgili2, role::None};
    QTest::newRow("the business address for a company")
        << companies << QStringList {"Home City", "Business City", "Business Street"}
        << QVector<int> {role::None, Ilce, AcikAdres};
    // The same header as in the row before with the kind changed, and the choice turns round.
    QTest::newRow("the home address for a person")
        << persons << QStringList {"Home City", "Business City", "Business Street"}
        << QVector<int> {Ilce, role::None, role::None};
    // A typed number has no fixed field: its column is marked, and the type column beside it
    // decides for each record. An e-mail goes straight to its field whatever its label says.
    QTest::newRow("typed values, their types, a second address")
        << companies
        << QStringList {"Phone 1 - Type", "Phone 1 - Value", "E-mail 1 - Label", "E-mail 1 - Value", "Address 2 - City"}
        << QVector<int> {role::TypeOf, role::TypedNumber, role::TypeOf, Email, role::None};
    // "Ad" after "Kuruluş 1" is the company's name, while "Unvan" there is a person's title and is
    // left out.
    QTest::newRow("the same export in Turkish")
        << companies << QStringList {"Telefon 1 - Tür", "Telefon 1 - Değer", "E-posta 1 - Değer", "Adres 1 - Şehir",
                                     "Adres 1 - Bölge", "Kuruluş 1 - Ad",    "Kuruluş 1 - Unvan"}
        << QVector<int> {role::TypeOf, role::TypedNumber, Email, Ilce, Sehir, FirmaAdi, role::None};
}

void ContactReadTest::csvColumnsByWhatTheHeaderHolds()
{
    QFETCH(DirectoryKind, kind);
    QFETCH(QStringList, header);
    QFETCH(QVector<int>, expected);
    // The memory is passed empty, so no earlier choice can hide what the guess itself makes of the
    // header.
    const QVector<int> roles = lists::GuessCsvColumns(header, {}, lists::CommonCsvHeaders(kind), QString(), kind);
    QCOMPARE(roles, expected);
    // A typed value finds the column that names its type.
    for (int c = 0; c < header.size(); ++c) {
        // In these rows the type stands directly to the left of its value: for "Phone 1 - Value"
        // in column 1 the answer is 0.
        if (roles[c] == lists::role::TypedNumber)
            QCOMPARE(lists::TypeColumnOf(header, c), c - 1);
    }
}

void ContactReadTest::rememberedChoicesOfAnEarlierVersion()
{
    // An earlier version knew no typed columns and remembered them as not imported: that was no
    // choice of the user's. A field the user chose is kept, and so is any choice remembered since.
    const QStringList header = {"Phone 1 - Type", "Phone 1 - Value", "Notlar"};
    // Headers are kept in upper case, with the field number as the value; 3 is Cep1.
    const QString earlier = R"({"PHONE 1 - TYPE": -1, "PHONE 1 - VALUE": -1, "NOTLAR": 3})";
    const auto kind = DirectoryKind::Companies;
    // No names are passed, so Cep1 for "Notlar" can come from nowhere but the memory, while both
    // -1 entries give way to the typed roles.
    QCOMPARE(lists::GuessCsvColumns(header, {}, {}, earlier, kind),
             (QVector<int> {lists::role::TypeOf, lists::role::TypedNumber, Cep1}));
    // The same -1 is now a choice made by the user and must hold, so the memory has to record more
    // than the number to tell the two apart.
    const QString now = lists::RememberCsvMapping(header, {-1, -1, 3}, earlier);
    QCOMPARE(lists::GuessCsvColumns(header, {}, {}, now, kind), (QVector<int> {-1, -1, Cep1}));
}

// The label is the text of a type column; the two numbers are the fields the value goes to in a
// company's and in a person's record.
void ContactReadTest::numberTypes_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("company");
    QTest::addColumn<int>("person");
    QTest::newRow("mobile") << "Mobile" << Cep1 << Is1;
    QTest::newRow("Turkish mobile") << "Cep" << Cep1 << Is1;
    // Fax outweighs work, and the leading star that marks the preferred number is ignored.
    QTest::newRow("a fax of work, marked first") << "* Work Fax" << Faks1 << Faks1;
    QTest::newRow("Turkish fax") << "İş Faksı" << Faks1 << Faks1;
    // A company has no field for a home number, so it is treated as a work number; a person has
    // one, Is2.
    QTest::newRow("home") << "Home" << Is1 << Is2;
    QTest::newRow("Turkish home") << "Ev" << Is1 << Is2;
    // Without a label a number counts as a work number, the same as in a card whose TEL has no
    // type.
    QTest::newRow("no label") << "" << Is1 << Ilgili2;
    QTest::newRow("main") << "Main" << Is1 << Ilgili2;
}

void ContactReadTest::numberTypes()
{
    QFETCH(QString, label);
    QFETCH(int, company);
    QFETCH(int, person);
    QCOMPARE(lists::FieldOfNumberType(DirectoryKind::Companies, label), company);
    QCOMPARE(lists::FieldOfNumberType(DirectoryKind::Persons, label), person);
}

// Supplies main with an application object and runs the class. The moc file is included after it
// because a class with Q_OBJECT defined in a source file needs its generated code compiled where
// the class is visible.
QTEST_MAIN(ContactReadTest)
#include "tst_contactread.moc"
