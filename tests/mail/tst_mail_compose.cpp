// The pure composition rules: recipient splitting, file names, picture sources,
// plausible addresses, the address file reader and the windows-1254 body.
#include "mail/compose.h"
#include "mail/incoming.h"
#include "mail/mailjob.h"

#include <QDir>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

using namespace mail;

// Qt Test pairs the slots by name: each x_data() fills a table, and x() then runs once per row,
// fetching the columns by the names given there. A column renamed in one place must be renamed in
// the other, or the fetch fails at run time.
class ComposeTest : public QObject {
    Q_OBJECT

private slots:
    void splitRecipients_data();
    void splitRecipients();
    void fileNameOfPath_data();
    void fileNameOfPath();
    void imageSources_data();
    void imageSources();
    void rewriteKeepsSourcesWithoutFolder();
    void plausibleAddress_data();
    void plausibleAddress();
    void addressText_data();
    void addressText();
    void addressFileEncodings();
    void missingAddressFileGivesNothing();
    void htmlInWindows1254();
    void charsetDeclaration_data();
    void charsetDeclaration();
    void headerText_data();
    void headerText();
    void sendSummary_data();
    void sendSummary();
    void standardHtml_data();
    void standardHtml();
    void headerFolding_data();
    void headerFolding();
    void headerLinesStayShort_data();
    void headerLinesStayShort();
    void plainTextOfHtml_data();
    void plainTextOfHtml();
    void incomingMail_data();
    void incomingMail();
};

// The rows agree with a piece ending at one semicolon or at two in a row. So "a@x;;;b@y" gives
// "a@x" (two semicolons used up), an empty piece (the third) and "b@y"; a fourth semicolon goes
// with the third and changes nothing.
void ComposeTest::splitRecipients_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("pieces");
    QTest::newRow("one") << "a@x.com" << QStringList {"a@x.com"};
    QTest::newRow("two") << "a@x.com;b@y.com" << QStringList {"a@x.com", "b@y.com"};
    QTest::newRow("trailing separator adds nothing") << "a@x.com;" << QStringList {"a@x.com"};
    // Pieces come back untrimmed, so whoever uses them has to deal with the leading blank.
    QTest::newRow("blank after separator kept") << "a@x.com; b@y.com" << QStringList {"a@x.com", " b@y.com"};
    QTest::newRow("two separators") << "a@x;;b@y" << QStringList {"a@x", "b@y"};
    QTest::newRow("three separators leave an empty piece") << "a@x;;;b@y" << QStringList {"a@x", "", "b@y"};
    QTest::newRow("four separators") << "a@x;;;;b@y" << QStringList {"a@x", "", "b@y"};
    QTest::newRow("blanks only") << "   " << QStringList {"   "};
}

void ComposeTest::splitRecipients()
{
    QFETCH(QString, text);
    QFETCH(QStringList, pieces);
    QCOMPARE(SplitRecipients(text), pieces);
}

// The name is whatever follows the last separator, so a path that ends with one has an empty name
// and a path without one is returned whole.
void ComposeTest::fileNameOfPath_data()
{
    const QString s = QDir::separator();
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::newRow("several folders with blanks") << s + "home" + s + "Ali Veli" + s + "Yeni Klasör" + s + "resim 1.png"
                                                 << "resim 1.png";
    QTest::newRow("bare name") << "resim.png"
                               << "resim.png";
    QTest::newRow("ends with separator") << s + "tmp" + s << "";
    QTest::newRow("empty") << ""
                           << "";
    // This expectation holds only where QDir::separator() is a slash, as on Linux.
    QTest::newRow("backslash is no separator here") << "C:\\a\\b.png"
                                                    << "C:\\a\\b.png";
}

void ComposeTest::fileNameOfPath()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(FileNameOfPath(path), name);
}

// The rows describe a plain text search for src= in small letters, not an HTML parser: tags are
// not looked at, and repeated sources are listed as often as they occur.
void ComposeTest::imageSources_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("sources");
    QTest::newRow("none") << "<p>merhaba</p>" << QStringList {};
    QTest::newRow("one") << "<img src=\"/t/a.png\" />" << QStringList {"/t/a.png"};
    QTest::newRow("same twice") << "<img src=\"/t/a.png\"><img src=\"/t/a.png\">"
                                << QStringList {"/t/a.png", "/t/a.png"};
    QTest::newRow("capital SRC ignored") << "<img SRC=\"/t/a.png\"><img src=\"/t/b.png\">" << QStringList {"/t/b.png"};
    QTest::newRow("outside an image tag too") << "<script src=\"x.js\"></script>" << QStringList {"x.js"};
    // An unterminated value ends the search, but the sources found before it are kept.
    QTest::newRow("no closing quote stops") << "<img src=\"/t/a.png\"><img src=\"/t/b.png" << QStringList {"/t/a.png"};
    QTest::newRow("no quote after the first hit") << "<img src=/t/a.png><img src=/t/b.png>" << QStringList {};
    // The character after src= is skipped as if it were the opening quote. Here that is the slash,
    // so the value begins at "t/a.png" and runs up to the quote before x.
    QTest::newRow("unquoted value runs to the next quote")
        << "<img src=/t/a.png alt=\"x\">" << QStringList {"t/a.png alt="};
}

void ComposeTest::imageSources()
{
    QFETCH(QString, body);
    QFETCH(QStringList, sources);
    QCOMPARE(CollectImageSources(body), sources);
}

// Collecting and rewriting work as a pair: the list from the first call tells the second which
// sources to shorten to their file names.
void ComposeTest::rewriteKeepsSourcesWithoutFolder()
{
    const QString s = QDir::separator();
    const QString full = s + "t" + s + "a.png";
    const QString body = "<img src=\"" + full + "\"><img src=\"" + full + "\"><img src=\"b.png\"><img SRC=\"" + s + "t"
                         + s + "c.png\">";
    const QStringList sources = CollectImageSources(body);
    // The two copies of the full path and b.png are found. The source behind the capital SRC is
    // not, which is why its folder survives the rewrite below.
    QCOMPARE(sources.size(), 3);
    QCOMPARE(
        RewriteImageSources(body, sources),
        QString("<img src=\"a.png\"><img src=\"a.png\"><img src=\"b.png\"><img SRC=\"" + s + "t" + s + "c.png\">"));
    // A picture on the web keeps its address, as it has no file to travel with.
    const QString web = "<img src=\"https://ornek.com.tr/resim/logo.png\"><img src=\"data:image/png;base64,AA/B\">";
    // Both sources contain slashes, so a plain cut at the last one would leave "logo.png" and,
    // from "AA/B", just "B".
    QCOMPARE(RewriteImageSources(web, CollectImageSources(web)), web);
}

// The check asks only for an at sign and a dot, in either order. It is a coarse filter, and even
// ".@" passes.
void ComposeTest::plausibleAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("plausible");
    QTest::newRow("address") << "ali@veli.com" << true;
    QTest::newRow("dot before at") << ".@" << true;
    QTest::newRow("only at") << "ali@veli" << false;
    QTest::newRow("only dot") << "ali.veli" << false;
    QTest::newRow("empty") << "" << false;
}

void ComposeTest::plausibleAddress()
{
    QFETCH(QString, text);
    QFETCH(bool, plausible);
    QCOMPARE(IsPlausibleAddress(text), plausible);
}

// The format is that of a comma-separated file whose rows are flattened into one list: line ends
// and commas both separate items, and quotes protect what is between them.
void ComposeTest::addressText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("one per line") << "a@x.com\nb@y.com\n" << QStringList {"a@x.com", "b@y.com"};
    QTest::newRow("windows line ends") << "a@x.com\r\nb@y.com\r\n" << QStringList {"a@x.com", "b@y.com"};
    QTest::newRow("comma on a line") << "a@x.com,b@y.com\nc@z.com" << QStringList {"a@x.com", "b@y.com", "c@z.com"};
    QTest::newRow("blanks around dropped") << "  a@x.com ,\tb@y.com  " << QStringList {"a@x.com", "b@y.com"};
    // Blanks are dropped around bare items but kept inside quotes, so the second item is " b,c "
    // with its comma and both blanks.
    QTest::newRow("quotes removed, comma inside kept") << "\"a@x.com\",\" b,c \"" << QStringList {"a@x.com", " b,c "};
    // A line of nothing but blanks disappears, whereas the next row shows that an empty item
    // between two commas is kept as an empty string.
    QTest::newRow("blank lines give no row") << "a@x.com\n\n   \nb@y.com" << QStringList {"a@x.com", "b@y.com"};
    QTest::newRow("empty item between commas") << "a@x.com,,b@y.com" << QStringList {"a@x.com", "", "b@y.com"};
    // A comma is a separator even inside a decimal number, so "12,5" becomes two items. The date
    // is not reinterpreted.
    QTest::newRow("number and date as text") << "12,5\n01.02.2003" << QStringList {"12", "5", "01.02.2003"};
    QTest::newRow("empty file") << "" << QStringList {};
}

void ComposeTest::addressText()
{
    QFETCH(QString, text);
    QFETCH(QStringList, items);
    QCOMPARE(ParseAddressText(text), items);
}

// The same two addresses are written in both encodings and must read back alike, without the
// caller naming the encoding.
void ComposeTest::addressFileEncodings()
{
    QTemporaryDir dir;
    const QString utf8Path = dir.filePath("utf8.txt");
    const QString ansiPath = dir.filePath("ansi.txt");
    {
        // The block closes the file, which flushes it to disk before ReadAddressFile() opens it.
        QFile f(utf8Path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The three bytes in front are the UTF-8 byte order mark. It must not end up as part of
        // the first address.
        f.write("\xEF\xBB\xBF" + QString("şirket@örnek.com\nçağ@x.com").toUtf8());
    }
    {
        QFile f(ansiPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // No mark here. In windows-1254 the leading ş is the byte 0xFE, which can't occur in
        // UTF-8, so the content itself rules UTF-8 out.
        f.write(QStringEncoder("windows-1254").encode(QString("şirket@örnek.com\nçağ@x.com")));
    }
    const QStringList expected {"şirket@örnek.com", "çağ@x.com"};
    QCOMPARE(ReadAddressFile(utf8Path), expected);
    QCOMPARE(ReadAddressFile(ansiPath), expected);
}

// A missing file looks the same to the caller as an empty one: an empty list.
void ComposeTest::missingAddressFileGivesNothing()
{
    QVERIFY(ReadAddressFile(QDir::tempPath() + "/yok-boyle-bir-dosya.txt").isEmpty());
}

void ComposeTest::htmlInWindows1254()
{
    // The Turkish letters and the euro sign exist in windows-1254 and stay single bytes. The other
    // three don't and become decimal references: Ω is U+03A9, which is 937. The emoji is two
    // UTF-16 units in a QString but must give the one reference 128512, not one for each half.
    const QString html = QString::fromUtf8("<p>ĞÜŞİÖÇ ğüşıöç € Ω ✓ 😀</p>");
    const QByteArray bytes = EncodeHtmlWindows1254(html);
    QCOMPARE(QStringDecoder("windows-1254").decode(bytes),
             QString::fromUtf8("<p>ĞÜŞİÖÇ ğüşıöç € &#937; &#10003; &#128512;</p>"));
}

// Only the charset value inside a meta tag of the head changes; the spelling and closing of the
// tag stay as they were. The last two rows guard against replacing the same words in running text
// or in the body.
void ComposeTest::charsetDeclaration_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("declared");
    QTest::newRow("meta charset") << "<html><head><meta charset=\"utf-8\" /></head><body>x</body></html>"
                                  << "<html><head><meta charset=\"windows-1254\" /></head><body>x</body></html>";
    QTest::newRow("http-equiv")
        << "<head><META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"></head>"
        << "<head><META http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1254\"></head>";
    QTest::newRow("none") << "<p>charset=utf-8</p>"
                          << "<p>charset=utf-8</p>";
    QTest::newRow("only in the head") << "<head></head><body><meta charset=\"utf-8\"></body>"
                                      << "<head></head><body><meta charset=\"utf-8\"></body>";
}

void ComposeTest::charsetDeclaration()
{
    QFETCH(QString, html);
    QFETCH(QString, declared);
    QCOMPARE(DeclareWindows1254(html), declared);
}

// Text is sent plain where possible, else as a base64 encoded word, in windows-1254 if the code
// page has all its characters and in UTF-8 if not. Ş is the single byte 0xDE, hence "3g=="; Ω is
// CE A9 in UTF-8, hence "zqk=".
void ComposeTest::headerText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("phrase");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("plain") << "Hello" << false << QByteArray("Hello");
    QTest::newRow("turkish in windows-1254")
        << QString::fromUtf8("Ş") << false << QByteArray("=?windows-1254?B?3g==?=");
    QTest::newRow("beyond the code page in UTF-8") << QString::fromUtf8("Ω") << false << QByteArray("=?UTF-8?B?zqk=?=");
    // Sent plain, the line break would end the field and make the rest a Bcc header of its own.
    // Inside base64 it is only data.
    QTest::newRow("line break never plain")
        << "a\r\nBcc: x@y" << false << QByteArray("=?windows-1254?B?YQ0KQmNjOiB4QHk=?=");
    // With phrase set, the text stands beside an address, where a bare comma would separate two
    // recipients. A subject has no such syntax, so the next row leaves the same text alone.
    QTest::newRow("phrase with specials") << "A, B" << true << QByteArray("=?windows-1254?B?QSwgQg==?=");
    QTest::newRow("subject with specials stays plain") << "A, B" << false << QByteArray("A, B");
}

void ComposeTest::headerText()
{
    QFETCH(QString, text);
    QFETCH(bool, phrase);
    QFETCH(QByteArray, encoded);
    QCOMPARE(EncodeHeaderText(text, phrase), encoded);
}

void ComposeTest::headerFolding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("short stays on one line") << "Teklif" << QByteArray("Subject: Teklif");
    // The first line has 73 characters, and " three" would bring it to 79, one over the limit of
    // 78. The blank at the fold moves to the start of the next line, so unfolding restores the
    // text exactly.
    QTest::newRow("plain folds at a blank")
        << "Price list for February and the opening hours of our branches in three cities"
        << QByteArray("Subject: Price list for February and the opening hours of our branches in\r\n"
                      " three cities");
    QTest::newRow("runs of blanks are kept") << "a  b" << QByteArray("Subject: a  b");
    // 9 characters of "Subject: " leave room for a 69-character word: 36 bytes of text.
    QTest::newRow("encoded words sized to their line")
        << QString(48, QChar(0x015E)) // Ş
        << QByteArray("Subject: =?windows-1254?B?3t7e3t7e3t7e3t7e3t7e3t7e3t7e3t7e3t7e3t7e3t7e3t7e?=\r\n"
                      " =?windows-1254?B?3t7e3t7e3t7e3t7e?=");
}

void ComposeTest::headerFolding()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, field);
    QCOMPARE(HeaderField("Subject", text), field);
}

// These texts are checked for line length alone, not against exact output, so they are chosen to
// strain the folding in different ways.
void ComposeTest::headerLinesStayShort_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("turkish")
        << QString::fromUtf8("Şubat ayı fiyat listemiz ve İğdır şubemizin çalışma saatleri ").repeated(4);
    QTest::newRow("utf-8") << QString::fromUtf8("Ω✓😀").repeated(40);
    // Without a blank there is no place to fold 200 letters, so they fit only when split into
    // several encoded words, although each letter could be sent plain.
    QTest::newRow("one long word") << QString(200, QLatin1Char('x'));
    QTest::newRow("plain") << QStringLiteral("word ").repeated(60);
}

void ComposeTest::headerLinesStayShort()
{
    QFETCH(QString, text);
    // The same text is tried as a subject and as a display name, where the address has to fit on a
    // line as well.
    for (const QByteArray& field : {HeaderField("Subject", text), AddressField("From", {{text, "a@b.test"}})}) {
        for (const QByteArray& line : field.split('\n')) {
            // The split at the line feed leaves a carriage return at the end of folded lines; it
            // doesn't count towards the 78 characters.
            QVERIFY2(line.chopped(line.endsWith('\r') ? 1 : 0).size() <= 78, line.constData());
            // A continuation line must begin with a blank, or a mail program would take it for a
            // new header field.
            QVERIFY2(line.startsWith(' ') || line.startsWith("Subject:") || line.startsWith("From:"), line.constData());
        }
    }
}

// Qt's own -qt- properties mean nothing to other mail programs, so indents are turned into margins
// of 40 pixels a level and the rest are removed. Blanks left behind by a removed property are part
// of the expected text.
void ComposeTest::standardHtml_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("standard");
    QTest::newRow("paragraph indent becomes a margin")
        << "<p style=\" margin-left:0px; -qt-block-indent:2; text-indent:0px;\">a</p>"
        << "<p style=\" margin-left:80px; text-indent:0px;\">a</p>";
    // The indent is added to the margin already there: 10 + 1 * 40 = 50.
    QTest::newRow("a margin of its own is kept and added to")
        << "<p style=\"margin-left:10px; -qt-block-indent:1;\">a</p>"
        << "<p style=\"margin-left:50px;\">a</p>";
    QTest::newRow("no margin yet") << "<p style=\"-qt-block-indent:1; color:#ff0000;\">a</p>"
                                   << "<p style=\" color:#ff0000; margin-left:40px;\">a</p>";
    // A list element indents its items by one level by itself, so only the levels beyond its
    // nesting depth become a margin: (3 - 1) * 40 = 80.
    QTest::newRow("a list deeper than none") << "<ul style=\"margin-left: 0px; -qt-list-indent: 3;\"><li>a</li></ul>"
                                             << "<ul style=\"margin-left:80px;\"><li>a</li></ul>";
    // Here the indent equals the nesting depth both times, 1 - 1 and 2 - 2, so no margin is
    // written and an empty style remains.
    QTest::newRow("a nested list is already a level deeper")
        << "<ul style=\"-qt-list-indent: 1;\"><li>a<ul style=\"-qt-list-indent: 2;\"><li>b</li></ul></li></ul>"
        << "<ul style=\"\"><li>a<ul style=\"\"><li>b</li></ul></li></ul>";
    QTest::newRow("other engine properties go")
        << "<p style=\"-qt-paragraph-type:empty; -qt-user-state:3; margin-top:0px;\"><br /></p>"
        << "<p style=\" margin-top:0px;\"><br /></p>";
    // The property name in running text must survive, so a replacement across the whole document
    // would fail here.
    QTest::newRow("text is left alone") << "<p>a -qt-block-indent:2; b &lt;ul&gt;</p>"
                                        << "<p>a -qt-block-indent:2; b &lt;ul&gt;</p>";
}

void ComposeTest::standardHtml()
{
    QFETCH(QString, html);
    QFETCH(QString, standard);
    QCOMPARE(StandardHtml(html), standard);
}

// Each row gives the number of refused addresses out of a fixed total of 30; sendSummary() builds
// the matching result from it.
void ComposeTest::sendSummary_data()
{
    QTest::addColumn<int>("refused");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QString>("summary");
    QTest::newRow("all out") << 0 << false << QString::fromUtf8("GÖNDERİLEN E-POSTA: 30 / 30");
    QTest::newRow("cancelled") << 0 << true
                               << QString::fromUtf8("GÖNDERİLEN E-POSTA: 30 / 30\n"
                                                    "GÖNDERİM İPTAL EDİLDİ; KALAN ADRESLERE E-POSTA GÖNDERİLMEDİ.");
    QTest::newRow("two refused") << 2 << false
                                 << QString::fromUtf8("GÖNDERİLEN E-POSTA: 28 / 30\n"
                                                      "SUNUCUNUN KABUL ETMEDİĞİ ADRESLER:\n"
                                                      "r0@x.test: 550 hayır\n"
                                                      "r1@x.test: Geçersiz e-posta adresi: r1@x.test");
    // With 25 refused, 30 - 25 = 5 were delivered. The first 20 refusals are listed and the other
    // 25 - 20 = 5 only counted in the last line.
    QString many = QString::fromUtf8("GÖNDERİLEN E-POSTA: 5 / 30\nSUNUCUNUN KABUL ETMEDİĞİ ADRESLER:");
    // arg() replaces both %1 marks in the odd lines, so one number is enough. Odd and even must
    // alternate as in sendSummary() below.
    for (int i = 0; i < 20; ++i)
        many += i % 2 ? QString::fromUtf8("\nr%1@x.test: Geçersiz e-posta adresi: r%1@x.test").arg(i)
                      : QStringLiteral("\nr%1@x.test: 550 hayır").arg(i);
    many += QStringLiteral("\n... VE 5 ADRES DAHA");
    QTest::newRow("a long list is cut") << 25 << false << many;
}

void ComposeTest::sendSummary()
{
    QFETCH(int, refused);
    QFETCH(bool, cancelled);
    QFETCH(QString, summary);
    mail::SendResult result;
    result.total = 30;
    result.delivered = 30 - refused;
    result.cancelled = cancelled;
    for (int i = 0; i < refused; ++i) {
        mail::MailClient::Outcome o;
        o.address = QStringLiteral("r%1@x.test").arg(i);
        o.refused = true;
        // The server's own words where it sent some, else why the address never left.
        if (i % 2)
            o.reason = QString::fromUtf8("Geçersiz e-posta adresi: ") + o.address;
        else {
            // This text is in none of the expected summaries, so a server reply must take
            // precedence over the reason when both are set.
            o.reason = QStringLiteral("long description");
            o.serverReply = QString::fromUtf8("550 hayır");
        }
        result.refused << o;
    }
    QCOMPARE(mail::SendSummary(result), summary);
}

// Every expected text ends its lines with CRLF, including the last one, and has no blank line
// between blocks.
void ComposeTest::plainTextOfHtml_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("text");
    QTest::newRow("head and style left out")
        << "<html><head><title>T</title><style>p{color:red}</style></head><body><p>Merhaba</p></body></html>"
        << "Merhaba\r\n";
    // Blanks and line feeds in the source shrink to a single blank and vanish at the start of a
    // paragraph; only br and the end of a block break the line.
    QTest::newRow("blanks collapse, line breaks stay") << "<p>  iki   \n  kelime<br/>alt satır</p><p>son</p>"
                                                       << "iki kelime\r\nalt satır\r\nson\r\n";
    QTest::newRow("references decoded") << "<p>&lt;b&gt; &amp; &quot;x&quot; &#351;&#x131; &#128512; &euro;&nbsp;5</p>"
                                        << QString::fromUtf8("<b> & \"x\" şı 😀 € 5\r\n");
    // Neither a name that isn't known nor a lone ampersand may swallow the text after it.
    QTest::newRow("unknown reference kept") << "<p>a &bilinmez; b & c</p>"
                                            << "a &bilinmez; b & c\r\n";
    // The nested item gets a line of its own but no deeper indent, and the empty item leaves no
    // stray dash.
    QTest::newRow("nested list items marked") << "<ul><li>bir<ul><li>iki</li></ul></li><li></li><li>üç</li></ul>"
                                              << QString::fromUtf8("- bir\r\n- iki\r\n- üç\r\n");
    // The address is left out when the text already shows it, as for the mailto link here.
    QTest::newRow("link address behind its text")
        << "<p><a href=\"https://ornek.test/k\">Katalog</a> ve <a href=\"mailto:a@b.test\">a@b.test</a></p>"
        << "Katalog <https://ornek.test/k> ve a@b.test\r\n";
    // The comment contains a tag of its own, so it has to be skipped up to its closing mark and
    // not just up to the next bracket.
    QTest::newRow("picture by its alt text, comment dropped")
        << "<p>Logo: <img src=\"cid:l.png\" alt=\"Ofis\"><!-- <p>gizli</p> --></p>"
        << "Logo: Ofis\r\n";
    QTest::newRow("pre keeps its lines") << "<pre>a  b\nc</pre>"
                                         << "a  b\r\nc\r\n";
    QTest::newRow("table cells apart")
        << "<table><tr><td>Ad</td><td>Fiyat</td></tr><tr><td>Çay</td><td>5</td></tr></table>"
        << QString::fromUtf8("Ad Fiyat\r\nÇay 5\r\n");
}

void ComposeTest::plainTextOfHtml()
{
    QFETCH(QString, html);
    QFETCH(QString, text);
    QCOMPARE(mail::PlainTextOfHtml(html), text);
}

void ComposeTest::incomingMail_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("sender");
    const int ordinary = int(mail::IncomingKind::Ordinary);
    const int refusal = int(mail::IncomingKind::Refusal);
    // The base64 text UkVU decodes to RET, so the subject has to be decoded before it is compared.
    QTest::newRow("encoded subject") << QByteArray("From: A <A@X.test>\r\nSubject: =?UTF-8?B?UkVU?=\r\n\r\nx\r\n")
                                     << refusal << "a@x.test";
    // Reply and forward marks and a list tag in brackets are all stripped, in whatever order they
    // pile up, and "ret" in small letters counts too.
    QTest::newRow("prefixes of several programs")
        << QByteArray("From: a@x.test\r\nSubject: Re: YNT: [Duyuru] Fwd: ret\r\n\r\n\r\n") << refusal << "a@x.test";
    // The quoted line is the sender's copy of the mail being answered, not an answer, so it must
    // not count.
    QTest::newRow("quoted RET only") << QByteArray("From: a@x.test\r\nSubject: Re: Duyuru\r\n\r\n> RET\r\nTamam.\r\n")
                                     << ordinary << "a@x.test";
    QTest::newRow("RET in an attachment only")
        << QByteArray("From: a@x.test\r\nSubject: Dosya\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                      "Content-Type: text/plain\r\n\r\nEkte.\r\n--b\r\nContent-Type: text/plain\r\n"
                      "Content-Disposition: attachment; filename=ret.txt\r\n\r\nRET\r\n--b--\r\n")
        << ordinary << "a@x.test";
    // =52 is the letter R, and the equals sign at the end joins the line to the empty one after
    // it. The first line thus reads RET only after decoding.
    QTest::newRow("quoted-printable first line") << QByteArray(
        "From: a@x.test\r\nSubject: Re: x\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n=52ET=\r\n\r\n")
                                                 << refusal << "a@x.test";
    // With no address there is nobody to mark, so even a clear RET counts as ordinary.
    QTest::newRow("no sender") << QByteArray("Subject: RET\r\n\r\nRET\r\n") << ordinary << "";
}

void ComposeTest::incomingMail()
{
    QFETCH(QByteArray, raw);
    QFETCH(int, kind);
    QFETCH(QString, sender);
    const mail::IncomingVerdict v = mail::ClassifyIncoming(raw);
    QCOMPARE(int(v.kind), kind);
    QCOMPARE(v.sender, sender);
}

// This main creates a QCoreApplication only, so the tests run without a display and can't use
// widgets.
QTEST_GUILESS_MAIN(ComposeTest)
#include "tst_mail_compose.moc"
