// Sending through the single and bulk message windows to a real SMTP server on loopback,
// with STARTTLS required, login, and the message read back by Python's email package.
#include "common/secret.h"
#include "common/settings.h"
#include "mail/bulkmailwindow.h"
#include "mail/editor/messageeditor.h"
#include "mail/mailclient.h"
#include "mail/mailmodule.h"
#include "mail/mailsend.h"
#include "mail/mailwindows.h"
#include "mail/sendcomposed.h"
#include "mail/singlemessagewindow.h"
#include "smtpfixture.h"
#include "store/connection.h"
#include "support/scripteddialogs.h"
#include "support/testfolder.h"
#include "windowfinder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMap>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <mutex>

using namespace testsupport;

namespace {

// Holds letters and an en dash outside ASCII, so the sender's display name has to be encoded in
// the From header and decoded again before it compares equal.
const QString kFirma = QString::fromUtf8("Örnek Şirket Ltd. Şti. – İğdır");
// The euro sign exists in windows-1254 and the omega does not, so this subject survives only if
// the header falls back to a Unicode charset.
const QString kSubject = QString::fromUtf8("Teklifimiz: ĞÜŞİÖÇ ğüşıöç € Ω");

// Keeps the order in which the server received the recipients and keeps duplicates. A missing
// "rcpt_tos" reads as an empty array and gives an empty list.
QStringList rcpt(const QJsonObject& envelope)
{
    QStringList out;
    for (const QJsonValue& v : envelope.value("rcpt_tos").toArray())
        out << v.toString();
    return out;
}

// Gives the digest as lower-case hex text. A file that cannot be opened gives an empty string and
// not the digest of zero bytes, so a missing file cannot pass for an empty one.
QString sha256(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
}

// Takes the first text/html part in the order of the parsed message. Without one it returns an
// empty object, whose "text" reads as an empty string, so the callers' contains() checks fail
// instead of crashing.
QJsonObject htmlPart(const QJsonObject& mail)
{
    for (const QJsonValue& v : mail.value("parts").toArray()) {
        if (v.toObject().value("content_type").toString() == "text/html")
            return v.toObject();
    }
    return {};
}

// A failed open marks the running test as failed but returns only from this helper; the caller
// carries on. The file is closed when the QFile goes out of scope, so the bytes are on disk once
// the call returns.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

namespace {

// A server that takes the connection and then stalls: silent from the start, or after
// its greeting (it reads what the client says and never answers).
class StallingServer : public QTcpServer {
public:
    // With greets false the client waits for the first line of the protocol; with true it gets
    // past the greeting and waits for the answer to its own first command.
    explicit StallingServer(bool greets) : m_greets(greets)
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting clients, so the queue is
            // emptied each time.
            while (QTcpSocket* socket = nextPendingConnection()) {
                if (m_greets)
                    socket->write("220 stall.test ESMTP\r\n");
                // Reading and dropping the input keeps the client's writes flowing, so it hangs on
                // the missing reply and not on a full buffer. The sockets are children of the
                // server, which lets tests count them with findChildren and frees them together
                // with it.
                connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
            }
        });
    }

private:
    bool m_greets;
};

} // namespace

// Each test drives real mail windows by their widgets' object names, lets the send run through the
// event loop, then compares what the scripted dialogs recorded with what the SMTP server received.
// The two servers live for the whole run, while the folder with its settings and the dialogs are
// made anew in init() and dropped in cleanup(). Message counts start at zero in m_server for each
// test, but connections are counted as differences. Tests that need another port, password or
// server call ConfigureMail again before they open a window.
class MailSendTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void singleWindowSendsTheWholeMessage();
    void bulkWindowSendsAMessageOfItsOwnToEveryRow();
    void bulkRunThatAllGoesOutSaysSo();
    void bulkCancelStopsAfterTheMessageInFlight();
    void bulkRunStopsAtALoginFailure();
    void bulkSecondCancelGivesUpAHangingMessage();
    void failedSendShowsOneMessage_data();
    void failedSendShowsOneMessage();
    void droppedConnectionWhileTheBusyWindowShows();
    void stalledServerIsBoundedByTheTimeOut_data();
    void stalledServerIsBoundedByTheTimeOut();
    void cancelStopsAStalledSend();
    void plainStoredPasswordIsUsedUnchanged();
    void diagnosticsNeverCarryTheLogin();
    void unreadableStoredPasswordSendsNothing();
    void settingsFailureComesBeforeMissingRecipient();
    void blankRecipientSendsNothing();
    void f2InSubjectBoxSends();
    void emptyPortTextMeansPort25();
    void bodyFormattedWithTheToolbarsArrivesFormatted();
    void indentsAndListLevelsReachTheReader();
    void longHeadersPassAStrictServer_data();
    void longHeadersPassAStrictServer();
    void messagesCarryWhatReceivingServersAsk();
    void bulkLeavesOutCompaniesThatRefusedOrBounce();
    void settingsCheckTheLoginAndSendNothing_data();
    void settingsCheckTheLoginAndSendNothing();

private:
    mail::SingleMessageWindow* openSingle(const QString& recipient, const QString& subject);
    mail::BulkMailWindow* openBulkWith(const QStringList& addresses);
    void clickSend(QWidget* window);
    void expectOneFailure(const QString& windowText, const QString& description);
    void waitForSend();

    // Started once and shared by the tests; init() empties its messages and points the mail
    // settings at it.
    SmtpServer m_server;
    SmtpServer m_strict; // refuses every line over 78 characters
    // Made anew for each test, so settings and database changes, even a dropped table, do not
    // reach the next one.
    std::unique_ptr<TestFolder> m_folder;
    // Stands in for the user: tests queue file names and yes/no answers in it before the click
    // that needs them, and read back the boxes that were shown.
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    QWidget m_opener;
    QTableView m_companies;
    // Column 0 holds the company name and column 1 the address; openBulkWith passes that 1 on to
    // the bulk window.
    QStandardItemModel m_companyModel {0, 2};
};

// Qt Test runs none of the test functions if this one fails, so a server that cannot start gives
// one clear error and not a failure in each test.
void MailSendTest::initTestCase()
{
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    // The 78 is the longest line this server accepts.
    QVERIFY2(m_strict.start(&error, 78), qPrintable(error));
}

// The folder comes first, because the settings written below belong to it. The default setup is a
// sealed password and the port of m_server; tests that need something else configure again.
void MailSendTest::init()
{
    m_folder = std::make_unique<TestFolder>();
    m_dialogs = std::make_unique<ScriptedDialogs>();
    common::settings::SetValue("FIRMA", kFirma);
    ConfigureMail(m_server, common::SealSecret(SmtpServer::kPassword));
    m_server.clearMessages();
}

// Undoes init() backwards: the windows close while the dialogs and the folder still exist, so
// whatever they do on closing still finds both.
void MailSendTest::cleanup()
{
    CloseMailWindows();
    m_dialogs.reset();
    m_folder.reset();
}

// Returns null when no window of that name and type is open; callers check this with QVERIFY
// before using it. The text of the recipient box is passed as typed, blanks and semicolons
// included.
mail::SingleMessageWindow* MailSendTest::openSingle(const QString& recipient, const QString& subject)
{
    mail::OpenSingleMessage(&m_opener, recipient, subject);
    auto* window = OpenWindow<mail::SingleMessageWindow>("fMainForm");
    return window;
}

// Works for both message windows, since both name their send button "Command1". It returns only
// after the send has ended; tests that act during the send click the button themselves.
void MailSendTest::clickSend(QWidget* window)
{
    QTest::mouseClick(window->findChild<QPushButton*>("Command1"), Qt::LeftButton);
    waitForSend();
}

// If the click started no send, the condition already holds and this returns at once. A time-out
// after 60 seconds marks the test as failed but returns only from this helper.
void MailSendTest::waitForSend()
{
    // The send runs on a worker; the window hears of its end through the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(!mail::MailSending(), 60000);
}

// Covers the whole path of one message: recipients split from one text, a picture used twice, a
// picture and an attachment that do not exist, an attachment chosen twice, and text beyond the
// HTML part's code page.
void MailSendTest::singleWindowSendsTheWholeMessage()
{
    const QString s = QDir::separator();
    // The blank and the Turkish letters in the folder name check that picture paths survive the
    // trip through the HTML's src attributes.
    const QString folder = m_folder->path() + s + QString::fromUtf8("Resim Klasörü");
    QVERIFY(QDir().mkpath(folder));
    const QString picture = folder + s + "logo.png";
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(picture));
    // This file is never written, so its tag cannot be turned into an embedded part.
    const QString gone = folder + s + "silindi.png";
    const QString offer = m_folder->path() + s + "teklif.pdf";
    writeFile(offer, "%PDF-1.4 teklif");
    const QString list = m_folder->path() + s + QString::fromUtf8("Fiyat Listesi Ğ.txt");
    writeFile(list, "fiyat");
    // Also never written: the window lists it, but it must not become a part of the message.
    const QString removed = m_folder->path() + s + "yok.doc";

    auto* window = openSingle(" a@x.com;;;b@y.com; c@z.com", kSubject);
    QVERIFY(window);
    window->editor()->setDocumentHtml(QString::fromUtf8("<p>Sayın yetkili, ĞÜŞİÖÇ ğüşıöç € Ω ✓</p>") + "<img src=\""
                                      + picture + "\" /><p>x</p><img src=\"" + picture + "\" /><img src=\"" + gone
                                      + "\" />");
    // One name is queued for each click on the attach button below, and they are taken in this
    // order.
    m_dialogs->files << offer << list << removed << offer;
    for (int i = 0; i < 4; ++i)
        QTest::mouseClick(window->findChild<QPushButton*>("Button1"), Qt::LeftButton);
    // The list shows all four choices, the missing file and the repeated one too; what can really
    // be sent is decided later.
    QCOMPARE(window->findChild<QTableView*>("ListView1")->model()->rowCount(), 4);

    clickSend(window);
    QCOMPARE(m_dialogs->shownTexts(), QStringList {QString::fromUtf8("MAİL BAŞARIYLA GÖNDERİLDİ")});
    QCOMPARE(m_dialogs->last().icon, common::Icon::Information);
    QCOMPARE(mail::MailSent(), qint16(1));
    QVERIFY(OpenWindow("fMainForm")); // the window stays open

    QCOMPARE(m_server.messageCount(), 1);
    const QJsonObject envelope = m_server.envelope(0);
    QCOMPARE(envelope.value("mail_from").toString(), SmtpServer::kUser);
    // The empty piece of ";;;" names nobody; the blanks around an address do not travel.
    QCOMPARE(rcpt(envelope), (QStringList {"a@x.com", "b@y.com", "c@z.com"}));

    const QJsonObject mail = m_server.parsed(0);
    // Defects are what Python's email parser notes about malformed MIME; none may turn up.
    QCOMPARE(mail.value("defects").toArray().size(), 0);
    QCOMPARE(mail.value("subject").toString(), kSubject);
    QCOMPARE(mail.value("from_name").toString(), kFirma);
    QCOMPARE(mail.value("from_addr").toString(), SmtpServer::kUser);
    QVERIFY(mail.value("has_date").toBool());
    // Each of the two tags for the same picture brings an image part of its own. Of the four
    // chosen files three arrive: the missing one is left out and teklif.pdf comes twice.
    QCOMPARE(
        mail.value("tree").toString(),
        QString("multipart/mixed(multipart/related(multipart/alternative(text/plain,text/html),image/png,image/png),"
                "application/pdf,text/plain,application/pdf)"));

    const QJsonArray parts = mail.value("parts").toArray();
    // The text-only reader's alternative holds every character, also those windows-1254 lacks.
    const QJsonObject plain = parts.at(0).toObject();
    QCOMPARE(plain.value("charset").toString(), QString("utf-8"));
    // The paragraph with the text and the one with "x" each give a line; the pictures leave
    // nothing in the plain text.
    QCOMPARE(plain.value("text").toString(), QString::fromUtf8("Sayın yetkili, ĞÜŞİÖÇ ğüşıöç € Ω ✓\r\nx\r\n"));
    const QJsonObject html = parts.at(1).toObject();
    QCOMPARE(html.value("charset").toString(), QString("windows-1254"));
    const QString text = html.value("text").toString();
    // The euro sign can be written in windows-1254 itself. Omega (U+03A9, decimal 937) and the
    // check mark (U+2713, decimal 10003) cannot, so they travel as numeric references.
    QVERIFY2(text.contains(QString::fromUtf8("Sayın yetkili, ĞÜŞİÖÇ ğüşıöç € &#937; &#10003;")), qPrintable(text));
    QCOMPARE(text.count("src=\"cid:logo.png\""), 2);
    QVERIFY(text.contains("<meta charset=\"windows-1254\" />"));
    // A picture that could not be embedded keeps only its file name, so no path of the sender's
    // disk goes out with the message, as the next check confirms.
    QVERIFY(text.contains("src=\"silindi.png\""));
    QVERIFY(!text.contains(folder));

    // The parts are listed as leaves of the tree: 0 and 1 are the texts, 2 and 3 the pictures, 4
    // to 6 the attachments.
    for (int i : {2, 3}) {
        const QJsonObject pic = parts.at(i).toObject();
        // Both picture parts carry the same Content-ID, matching the two identical cid: references
        // in the HTML.
        QCOMPARE(pic.value("content_id").toString(), QString("<logo.png>"));
        QCOMPARE(pic.value("disposition").toString(), QString("inline"));
        QCOMPARE(pic.value("sha256").toString(), sha256(picture));
    }
    const QStringList names {"teklif.pdf", QString::fromUtf8("Fiyat Listesi Ğ.txt"), "teklif.pdf"};
    for (int i = 0; i < 3; ++i) {
        // The attachments start at index 4, after two texts and two pictures. A picture that was
        // not embedded twice would shift them and fail here.
        const QJsonObject att = parts.at(4 + i).toObject();
        QCOMPARE(att.value("disposition").toString(), QString("attachment"));
        QCOMPARE(att.value("filename").toString(), names.at(i));
    }
    QCOMPARE(parts.at(4).toObject().value("sha256").toString(), sha256(offer));
}

// Leaves the bulk window ready to send: addresses loaded, subject and body filled in, and a "yes"
// queued for the question that comes before the run. A test that expects no question must clear
// that answer.
mail::BulkMailWindow* MailSendTest::openBulkWith(const QStringList& addresses)
{
    // The model is a member and outlives a test, so rows of an earlier call have to go first.
    m_companyModel.removeRows(0, m_companyModel.rowCount());
    // The model takes ownership of the items it is given.
    for (const QString& e : addresses)
        m_companyModel.appendRow({new QStandardItem("FİRMA"), new QStandardItem(e)});
    m_companies.setModel(&m_companyModel);
    mail::ShowBulkMail(&m_companies, 1, nullptr);
    auto* window = OpenWindow<mail::BulkMailWindow>("TopluMail");
    if (!window)
        return nullptr;
    // The addresses reach the window through this button, which takes them over from the table
    // view; without the click there is nobody to send to.
    QTest::mouseClick(window->findChild<QPushButton*>("Button7"), Qt::LeftButton); // Görünen Liste
    window->findChild<QLineEdit*>("Text2")->setText(kSubject);
    window->editor()->setDocumentHtml("<p>Duyuru</p>");
    m_dialogs->yesNo << true;
    return window;
}

// Checks that each row gets its own message naming only its own recipient, and that one refused
// address does not end the run.
void MailSendTest::bulkWindowSendsAMessageOfItsOwnToEveryRow()
{
    // Six rows give five messages: the blank row is not counted, the repeated address is written
    // to twice. One of the five is refused, hence "4 / 5" in the summary.
    const QStringList addresses {"d@x.com", "d@x.com", "", "e@y.com", "reddet@x.com", "f@z.com"};
    auto* window = openBulkWith(addresses);
    QVERIFY(window);
    // The server's connection count runs on across tests, so only the difference belongs to this
    // one.
    const int connectionsBefore = m_server.connectionCount();
    clickSend(window);
    QCOMPARE(m_dialogs->shownTexts(),
             (QStringList {QString::fromUtf8("E-POSTAYI GÖNDERMEK İSTİYOR MUSUNUZ?"),
                           QString::fromUtf8("E-POSTA GÖNDERİMİ SIRASINDA HATALAR OLUŞTU. İNTERNETİNİZİ, E-POSTA "
                                             "ADRESLERİNİZİ VE E-POSTA AYARLARINIZI KONTROL EDİN!\n\n"
                                             "GÖNDERİLEN E-POSTA: 4 / 5\n"
                                             "SUNUCUNUN KABUL ETMEDİĞİ ADRESLER:\n"
                                             "reddet@x.com: 550 5.1.1 Mailbox unavailable")}));
    QCOMPARE(m_dialogs->last().icon, common::Icon::Error);
    QCOMPARE(mail::MailSent(), qint16(0)); // not every message went out

    const QStringList delivered {"d@x.com", "d@x.com", "e@y.com", "f@z.com"};
    QCOMPARE(m_server.messageCount(), int(delivered.size()));
    for (int i = 0; i < delivered.size(); ++i) {
        QCOMPARE(rcpt(m_server.envelope(i)), QStringList {delivered[i]});
        const QByteArray raw = m_server.raw(i);
        // The headers end at the first empty line. Only they are searched, because this is where a
        // To or Cc line would reveal the other recipients.
        const QByteArray head = raw.left(raw.indexOf("\r\n\r\n"));
        for (const QString other : {"d@x.com", "e@y.com", "reddet@x.com", "f@z.com"}) {
            if (other != delivered[i])
                QVERIFY2(!head.contains(other.toLatin1()), head.constData());
        }
        const QJsonObject mail = m_server.parsed(i);
        QCOMPARE(mail.value("to").toArray(), QJsonArray {delivered[i]});
        QCOMPARE(mail.value("from_name").toString(), kFirma);
        QCOMPARE(mail.value("from_addr").toString(), SmtpServer::kUser);
        QCOMPARE(mail.value("subject").toString(), kSubject);
    }
    // One connection carries the run; a refused address may cost the server's goodbye.
    QVERIFY2(m_server.connectionCount() - connectionsBefore <= 2,
             qPrintable(QString::number(m_server.connectionCount() - connectionsBefore)));
}

// The good counterpart of the test above: an information box, the full count, and MailSent() at 1,
// which it reaches only when each message went out.
void MailSendTest::bulkRunThatAllGoesOutSaysSo()
{
    auto* window = openBulkWith({"a@x.com", "b@y.com", "c@z.com"});
    QVERIFY(window);
    const int connectionsBefore = m_server.connectionCount();
    clickSend(window);
    QCOMPARE(m_dialogs->last().text, QString::fromUtf8("E-POSTA BAŞARIYLA GÖNDERİLDİ\n\nGÖNDERİLEN E-POSTA: 3 / 3"));
    QCOMPARE(m_dialogs->last().icon, common::Icon::Information);
    QCOMPARE(mail::MailSent(), qint16(1));
    QCOMPARE(m_server.messageCount(), 3);
    QCOMPARE(m_server.connectionCount() - connectionsBefore, 1); // the messages share one connection
}

// Expects a cancel to let the current message finish: of five addresses the first two are served
// and the other three never reach the server.
void MailSendTest::bulkCancelStopsAfterTheMessageInFlight()
{
    // The second address keeps the server busy for two seconds: the cancel comes while it
    // travels, and it still goes out.
    auto* window = openBulkWith({"a@x.com", "yavas@x.com", "b@y.com", "c@z.com", "d@w.com"});
    QVERIFY(window);
    // Clicked directly and not through clickSend, which would wait until the whole run is over and
    // leave no moment to cancel.
    QTest::mouseClick(window->findChild<QPushButton*>("Command1"), Qt::LeftButton);
    QTRY_VERIFY(OpenWindow("GonderimBekleniyor"));
    QWidget* busy = OpenWindow("GonderimBekleniyor");
    QVERIFY(busy->isModal());
    // The label counts finished messages, so "1 / 5" means the first is done and the slow second
    // one is on its way.
    QTRY_COMPARE(busy->findChild<QLabel*>("Label1")->text(), QString("1 / 5"));
    auto* cancel = busy->findChild<QPushButton*>("Button1");
    QCOMPARE(cancel->text(), QString::fromUtf8("İPTAL"));
    QTest::mouseClick(cancel, Qt::LeftButton);
    waitForSend();
    QVERIFY(!OpenWindow("GonderimBekleniyor"));
    QCOMPARE(m_server.messageCount(), 2);
    QCOMPARE(rcpt(m_server.envelope(1)), QStringList {"yavas@x.com"});
    QCOMPARE(m_dialogs->shownTexts().size(), 2); // the question and the summary, no error box
    QCOMPARE(m_dialogs->last().text,
             QString::fromUtf8("E-POSTA GÖNDERİMİ SIRASINDA HATALAR OLUŞTU. İNTERNETİNİZİ, E-POSTA "
                               "ADRESLERİNİZİ VE E-POSTA AYARLARINIZI KONTROL EDİN!\n\n"
                               "GÖNDERİLEN E-POSTA: 2 / 5\n"
                               "GÖNDERİM İPTAL EDİLDİ; KALAN ADRESLERE E-POSTA GÖNDERİLMEDİ."));
    QCOMPARE(mail::MailSent(), qint16(0));
}

// Separates a failure of the whole run from the refusal of a single address, which lets the run go
// on.
void MailSendTest::bulkRunStopsAtALoginFailure()
{
    // A refused login fails every message alike: the run stops at once and says that
    // nothing went out.
    ConfigureMail(m_server, common::SealSecret("yanlis"));
    auto* window = openBulkWith({"a@x.com", "b@y.com", "c@z.com"});
    QVERIFY(window);
    const int connectionsBefore = m_server.connectionCount();
    clickSend(window);
    // The question, then one message that says why, and how many went out.
    QCOMPARE(m_dialogs->shown.size(), 2);
    const QString text = m_dialogs->last().text;
    QVERIFY2(text.startsWith(QString::fromUtf8("E-POSTA GÖNDERİMİ SIRASINDA HATALAR OLUŞTU. İNTERNETİNİZİ, E-POSTA "
                                               "ADRESLERİNİZİ VE E-POSTA AYARLARINIZI KONTROL EDİN!\n\n"
                                               "Sunucu kullanıcı adını veya şifreyi kabul etmedi.")),
             qPrintable(text));
    // The count ends the text; between the reason and the count the server's own reply may appear,
    // so only the start and the end are compared.
    QVERIFY2(text.endsWith(QString::fromUtf8("\n\nGÖNDERİLEN E-POSTA: 0 / 3")), qPrintable(text));
    QVERIFY(!text.contains(SmtpServer::kPassword));
    QCOMPARE(m_server.messageCount(), 0);
    // One connection shows that the login was not tried again for the second and third address.
    QCOMPARE(m_server.connectionCount() - connectionsBefore, 1);
    QCOMPARE(mail::MailSent(), qint16(0));
}

// The first cancel waits for the message in flight, which against this server never ends by
// itself; a second click on the same button has to break it off.
void MailSendTest::bulkSecondCancelGivesUpAHangingMessage()
{
    StallingServer stall(true);
    QVERIFY(stall.listen(QHostAddress::LocalHost, 0));
    // The third argument replaces the port of m_server in the settings, so the client talks to the
    // stalling server with an otherwise normal setup.
    ConfigureMail(m_server, common::SealSecret(SmtpServer::kPassword), stall.serverPort());
    auto* window = openBulkWith({"a@x.com", "b@y.com"});
    QVERIFY(window);
    QTest::mouseClick(window->findChild<QPushButton*>("Command1"), Qt::LeftButton);
    QTRY_VERIFY(OpenWindow("GonderimBekleniyor"));
    QWidget* busy = OpenWindow("GonderimBekleniyor");
    QTRY_COMPARE(busy->findChild<QLabel*>("Label1")->text(), QString("0 / 2"));
    // An accepted socket is a child of the server, so finding one shows that the client is
    // connected.
    QTRY_VERIFY(stall.findChildren<QTcpSocket*>().size() == 1); // the first message hangs
    auto* cancel = busy->findChild<QPushButton*>("Button1");
    QTest::mouseClick(cancel, Qt::LeftButton); // after the message in flight: it hangs on
    // Gives the first cancel time to take effect, so the next two checks prove that it did not
    // break off the message by itself.
    QTest::qWait(300);
    QVERIFY(mail::MailSending());
    // The button must stay enabled after the first click, or the second one below would do
    // nothing.
    QVERIFY(cancel->isEnabled());
    QTest::mouseClick(cancel, Qt::LeftButton); // gives it up
    waitForSend();
    QCOMPARE(m_dialogs->shownTexts().size(), 2); // the question and the summary, no error box
    QCOMPARE(m_dialogs->last().text,
             QString::fromUtf8("E-POSTA GÖNDERİMİ SIRASINDA HATALAR OLUŞTU. İNTERNETİNİZİ, E-POSTA "
                               "ADRESLERİNİZİ VE E-POSTA AYARLARINIZI KONTROL EDİN!\n\n"
                               "GÖNDERİLEN E-POSTA: 0 / 2\n"
                               "GÖNDERİM İPTAL EDİLDİ; KALAN ADRESLERE E-POSTA GÖNDERİLMEDİ."));
    QCOMPARE(mail::MailSent(), qint16(0));
}

// Each row changes one thing from a working setup. An empty "serverSays" means that the box must
// not quote any server reply, not just that the reply is not checked.
void MailSendTest::failedSendShowsOneMessage_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("server"); // "running", "stopped", or "no STARTTLS"
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QString>("recipient");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("serverSays");
    const QString ok = SmtpServer::kPassword;
    // A refused login is answered with the reply code 535, which the box must quote after the
    // Turkish reason.
    QTest::newRow("wrong password") << "yanlis"
                                    << "running" << true << "a@x.com"
                                    << QString::fromUtf8("Sunucu kullanıcı adını veya şifreyi kabul etmedi.") << "535";
    QTest::newRow("stopped server") << ok << "stopped" << true << "a@x.com"
                                    << QString::fromUtf8("Sunucuya bağlanılamadı.") << "";
    QTest::newRow("untrusted certificate")
        << ok << "running" << false << "a@x.com" << QString::fromUtf8("Sunucunun sertifikası doğrulanamadı.") << "";
    QTest::newRow("no STARTTLS") << ok << "no STARTTLS" << true << "a@x.com"
                                 << QString::fromUtf8("Sunucu şifreli bağlantıyı (STARTTLS) sağlamadı.") << "";
    // The first address is acceptable, yet no message may arrive: in a single message one refused
    // recipient stops it for all of them.
    QTest::newRow("refused recipient") << ok << "running" << true << "a@x.com;reddet@x.com"
                                       << QString::fromUtf8("Sunucu iletiyi veya bir alıcıyı kabul etmedi.")
                                       << "550 5.1.1 Mailbox unavailable";
}

// One failure per row, and in each case one box, no message delivered, and the window left as the
// user filled it in.
void MailSendTest::failedSendShowsOneMessage()
{
    QFETCH(QString, password);
    QFETCH(QString, server);
    QFETCH(bool, trusted);
    QFETCH(QString, recipient);
    QFETCH(QString, description);
    QFETCH(QString, serverSays);
    // Zero leaves the settings at the port of m_server; the rows that need another server
    // overwrite it below.
    int port = 0;
    SmtpServer second;
    if (server != "running") {
        QString error;
        QVERIFY2(second.start(&error, 0, server == "no STARTTLS" ? SmtpServer::Plain : SmtpServer::StartTls),
                 qPrintable(error));
        // Read before the server is stopped: the "stopped" row needs a port where nothing listens
        // any more.
        port = second.port();
        if (server == "stopped")
            second.stop();
    }
    ConfigureMail(m_server, common::SealSecret(password), port);
    // Without the file of the test's own certificate authority the server's certificate cannot be
    // verified. This comes after ConfigureMail, so nothing written there can put the setting back.
    if (!trusted)
        common::settings::SetValue("Mail/CaFile", QString());

    auto* window = openSingle(recipient, "Konu");
    QVERIFY(window);
    clickSend(window);
    expectOneFailure(QString::fromUtf8("MAİL GÖNDERİMİ SIRASINDA HATALAR OLUŞTU. İNTERNETİNİZİ VE SUNUCU AYARLARINI "
                                       "KONTROL EDİN!"),
                     description);
    const QString error = m_dialogs->last().text;
    // Both sides must agree: with "535" expected, isEmpty() is false and the reply prefix must be
    // present; with nothing expected it must be absent.
    QVERIFY2(serverSays.isEmpty() == !error.contains(QString::fromUtf8("Sunucu yanıtı: ")), qPrintable(error));
    // For an empty "serverSays" this holds for any text; the check above covers that case.
    QVERIFY2(error.contains(serverSays), qPrintable(error));
    QVERIFY(!error.contains(SmtpServer::kPassword));
    QCOMPARE(m_dialogs->last().title, QString());
    QCOMPARE(mail::MailSent(), qint16(0));
    QCOMPARE(m_server.messageCount(), 0);
    // The recipient text is still in its box, so the user can correct and retry.
    QCOMPARE(window->findChild<QLineEdit*>("Text1")->text(), recipient);
}

// Shared by the failure tests. Its checks fail the running test but return only from here, so the
// caller's remaining checks still run.
void MailSendTest::expectOneFailure(const QString& windowText, const QString& description)
{
    // One box: the window's text, the reason in Turkish, and the server's own reply when it
    // gave one; nothing of the mail library's English.
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->last().icon, common::Icon::Error);
    const QString text = m_dialogs->last().text;
    const QString head = windowText + QStringLiteral("\n\n") + description;
    QVERIFY2(text.startsWith(head), qPrintable(text));
    // What follows the reason is either nothing or the server's reply behind its fixed prefix; any
    // other text would be a leak of the library's own wording.
    const QString rest = text.mid(head.size());
    QVERIFY2(rest.isEmpty() || rest.startsWith(QString::fromUtf8(" Sunucu yanıtı: ")), qPrintable(text));
}

void MailSendTest::droppedConnectionWhileTheBusyWindowShows()
{
    // A server that takes the connection and says nothing; the test drops it while the
    // window waits, which also shows that the window goes on handling its events.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    ConfigureMail(m_server, common::SealSecret(SmtpServer::kPassword), silent.serverPort());
    // Set in the timer callback and checked after the send, because a failed check inside a
    // callback could not end the test function.
    bool busyShown = false;
    connect(&silent, &QTcpServer::newConnection, this, [&] {
        QTcpSocket* socket = silent.nextPendingConnection();
        // The 200 ms give the busy window time to appear. The flag is captured by reference, which
        // works because clickSend does not return until the send has ended, and that happens only
        // after this callback closes the socket.
        QTimer::singleShot(200, this, [&busyShown, socket] {
            QWidget* busy = OpenWindow("GonderimBekleniyor");
            busyShown = busy && busy->isModal();
            socket->close();
        });
    });
    auto* window = openSingle("a@x.com", "Konu");
    clickSend(window);
    QVERIFY(busyShown);
    QVERIFY(!OpenWindow("GonderimBekleniyor"));
    expectOneFailure(QString::fromUtf8("MAİL GÖNDERİMİ SIRASINDA HATALAR OLUŞTU. İNTERNETİNİZİ VE SUNUCU AYARLARINI "
                                       "KONTROL EDİN!"),
                     QString::fromUtf8("Sunucu ile bağlantı koptu."));
}

// The two rows stall the client at different points: before the greeting, and while it waits for
// the answer to its first command. Both must end in the same message.
void MailSendTest::stalledServerIsBoundedByTheTimeOut_data()
{
    QTest::addColumn<bool>("greets");
    QTest::newRow("silent from the start") << false;
    QTest::newRow("silent after the greeting") << true;
}

void MailSendTest::stalledServerIsBoundedByTheTimeOut()
{
    QFETCH(bool, greets);
    StallingServer stall(greets);
    QVERIFY(stall.listen(QHostAddress::LocalHost, 0));
    ConfigureMail(m_server, common::SealSecret(SmtpServer::kPassword), stall.serverPort());
    // One second, so the test ends soon; it is far below the 60 seconds that waitForSend allows.
    common::settings::SetValue("Mail/TimeoutSeconds", "1");
    auto* window = openSingle("a@x.com", "Konu");
    clickSend(window);
    expectOneFailure(QString::fromUtf8("MAİL GÖNDERİMİ SIRASINDA HATALAR OLUŞTU. İNTERNETİNİZİ VE SUNUCU AYARLARINI "
                                       "KONTROL EDİN!"),
                     QString::fromUtf8("Sunucu zamanında yanıt vermedi."));
    QCOMPARE(mail::MailSent(), qint16(0));
}

// A cancelled single message is reported as information and not as an error, and its window stays
// open with the text.
void MailSendTest::cancelStopsAStalledSend()
{
    // No time-out of ours: only the cancel ends the wait.
    StallingServer stall(true);
    QVERIFY(stall.listen(QHostAddress::LocalHost, 0));
    ConfigureMail(m_server, common::SealSecret(SmtpServer::kPassword), stall.serverPort());
    auto* window = openSingle("a@x.com", "Konu");
    QTest::mouseClick(window->findChild<QPushButton*>("Command1"), Qt::LeftButton);
    QTRY_VERIFY(OpenWindow("GonderimBekleniyor"));
    QWidget* busy = OpenWindow("GonderimBekleniyor");
    QVERIFY(busy->isModal());
    QVERIFY(!busy->findChild<QLabel*>("Label1")); // one message: no count
    busy->close();                                // the user cannot close it
    QVERIFY(OpenWindow("GonderimBekleniyor"));
    // Waiting for the connection makes sure that the cancel meets a running conversation and not a
    // send that has yet to begin.
    QTRY_VERIFY(stall.findChildren<QTcpSocket*>().size() == 1); // the client is connected and waits
    auto* cancel = busy->findChild<QPushButton*>("Button1");
    QCOMPARE(cancel->text(), QString::fromUtf8("İPTAL"));
    QTest::mouseClick(cancel, Qt::LeftButton);
    waitForSend();
    QVERIFY(!OpenWindow("GonderimBekleniyor"));
    QCOMPARE(m_dialogs->shownTexts(), QStringList {QString::fromUtf8("GÖNDERİM İPTAL EDİLDİ. E-POSTA GÖNDERİLMEDİ.")});
    QCOMPARE(m_dialogs->last().icon, common::Icon::Information);
    QCOMPARE(mail::MailSent(), qint16(0));
    QVERIFY(OpenWindow("fMainForm")); // the message stays for another try
}

// A stored password without the sealed prefix is taken as it stands. The login at the server
// succeeds only with the right one, so a delivered message proves it.
void MailSendTest::plainStoredPasswordIsUsedUnchanged()
{
    ConfigureMail(m_server, SmtpServer::kPassword);
    auto* window = openSingle("a@x.com", "Konu");
    clickSend(window);
    QCOMPARE(m_dialogs->shownTexts(), QStringList {QString::fromUtf8("MAİL BAŞARIYLA GÖNDERİLDİ")});
    QCOMPARE(m_server.messageCount(), 1);
}

namespace {
// Messages come from the send's worker thread as well as from the window's thread, so the list
// needs a lock.
std::mutex g_logLock;
QStringList g_log;
// A Qt message handler is a plain function pointer without room for captured state, which is why
// the log lives in globals. The category is put in front so the test can tell the mail lines from
// others.
void keepLog(QtMsgType, const QMessageLogContext& context, const QString& text)
{
    const std::lock_guard<std::mutex> lock(g_logLock);
    g_log << QString::fromUtf8(context.category) + QStringLiteral(": ") + text;
}
} // namespace

void MailSendTest::diagnosticsNeverCarryTheLogin()
{
    // Every category switched on, a good send and a refused login: the server's replies are
    // told, never the password nor the login line that carries it.
    QLoggingCategory::setFilterRules(QStringLiteral("dalora.*=true"));
    const QtMessageHandler previous = qInstallMessageHandler(keepLog);
    // A failed QVERIFY leaves the function early; the guard puts the handler and the filter rules
    // back on that way out too.
    const auto restore = qScopeGuard([previous] {
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
    });
    ConfigureMail(m_server, SmtpServer::kPassword);
    clickSend(openSingle("a@x.com", "Konu"));
    QCOMPARE(m_server.messageCount(), 1);
    // Both windows have the same object name, so the first must be gone before openSingle looks
    // for the second.
    CloseMailWindows();
    ConfigureMail(m_server, common::SealSecret(QStringLiteral("Yanlis-Parola-7")));
    clickSend(openSingle("a@x.com", "Konu"));

    // Held to the end of the test. Code added below must not log through Qt on this thread, since
    // keepLog would try to take the same lock again and std::mutex is not recursive.
    const std::lock_guard<std::mutex> lock(g_logLock);
    const QString all = g_log.join(u'\n');
    g_log.clear();
    // These two come first because the searches below prove nothing on an empty log: they show
    // that both a server reply and the failed login were recorded.
    QVERIFY2(all.contains(QStringLiteral("dalora.mail.smtp: server: 250")), qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("dalora.mail.smtp: sending failed")), qPrintable(all));
    for (const QString& password : {SmtpServer::kPassword, QStringLiteral("Yanlis-Parola-7")}) {
        // The login line of AUTH PLAIN is a zero byte, the user, another zero byte and the
        // password, sent as Base64. The first zero is built with a count, as a string literal
        // would end at it.
        const QByteArray plain = QByteArray(1, '\0') + SmtpServer::kUser.toUtf8() + '\0' + password.toUtf8();
        QVERIFY(!all.contains(password));
        QVERIFY(!all.contains(QString::fromLatin1(plain.toBase64())));
        // AUTH LOGIN sends the password alone in Base64, so that form is searched for as well.
        QVERIFY(!all.contains(QString::fromLatin1(password.toUtf8().toBase64())));
    }
}

// The prefix marks the value as sealed, but the rest cannot be opened. It must not be tried as a
// plain password: the user is told to enter it again and the server gets no message.
void MailSendTest::unreadableStoredPasswordSendsNothing()
{
    ConfigureMail(m_server, common::kSealedPrefix + "AAAAbozuk");
    auto* window = openSingle("a@x.com", "Konu");
    clickSend(window);
    QCOMPARE(m_dialogs->shownTexts(),
             QStringList {QString::fromUtf8("KAYITLI E-POSTA ŞİFRESİ BU KULLANICI HESABINDA AÇILAMADI. E-POSTA "
                                            "GÖNDERİLMEDİ.\nŞİFREYİ E-MAİL AYARLARI PENCERESİNDEN YENİDEN GİRİNİZ.")});
    QCOMPARE(m_server.messageCount(), 0);
}

// Two things are wrong at once, no settings table and no recipient, and only the settings failure
// may be shown.
void MailSendTest::settingsFailureComesBeforeMissingRecipient()
{
    // The temporary connection closes at the end of this statement, before the window reads the
    // settings. The table is back for the next test because the folder is made anew.
    store::Connection(store::kFirmalarFile).execute("drop table MAIL_AYAR");
    auto* window = openSingle("", "Konu");
    clickSend(window);
    QCOMPARE(m_dialogs->shown.size(), 1);
    QVERIFY(m_dialogs->last().text != QString::fromUtf8("MAİL ADRESİ GİRİLMEMİŞ!"));
    QCOMPARE(m_dialogs->last().icon, common::Icon::Error);
}

void MailSendTest::blankRecipientSendsNothing()
{
    auto* window = openSingle("   ", "");
    // The focus starts in the subject box, so finding it in the recipient box afterwards shows
    // that the window moved it there.
    window->findChild<QLineEdit*>("Text2")->setFocus();
    clickSend(window);
    QCOMPARE(m_dialogs->shownTexts(), QStringList {QString::fromUtf8("MAİL ADRESİ GİRİLMEMİŞ!")});
    QCOMPARE(m_dialogs->last().icon, common::Icon::Error);
    QCOMPARE(m_dialogs->last().title, QString());
    QCOMPARE(window->focusWidget(), window->findChild<QLineEdit*>("Text1"));
    QCOMPARE(m_server.messageCount(), 0);
}

// The key is sent to the subject box and not to the window, so this also covers the shortcut
// reaching the window from a child that has the focus.
void MailSendTest::f2InSubjectBoxSends()
{
    auto* window = openSingle("a@x.com", "");
    QLineEdit* subject = window->findChild<QLineEdit*>("Text2");
    subject->setFocus();
    QTest::keyClick(subject, Qt::Key_F2);
    waitForSend();
    QCOMPARE(m_dialogs->shownTexts(), QStringList {QString::fromUtf8("MAİL BAŞARIYLA GÖNDERİLDİ")});
    QCOMPARE(m_server.messageCount(), 1);
    QCOMPARE(m_server.parsed(0).value("subject").toString(), QString()); // an empty subject is sent as such
}

// Two defaults that are easily mixed up: an empty port text given to MailSetup means 25, while a
// missing port setting makes the windows use 587.
void MailSendTest::emptyPortTextMeansPort25()
{
    // Setting up the client sends nothing; MailSent() reads 0 afterwards.
    mail::MailSetup("mail.ornek.test", "", "u", "p");
    QCOMPARE(mail::CurrentMailClient()->port(), 25);
    QCOMPARE(mail::MailSent(), qint16(0));
    mail::MailSetup("mail.ornek.test", "587", "u", "p");
    QCOMPARE(mail::CurrentMailClient()->port(), 587);
    TestFolder fresh; // no Mail/Port setting: the windows send to 587
    QCOMPARE(mail::MailPortText(), QString("587"));
}

// Follows formatting from the toolbar buttons through the editor's HTML to the part that the
// reader gets.
void MailSendTest::bodyFormattedWithTheToolbarsArrivesFormatted()
{
    auto* window = openSingle("a@x.com", kSubject);
    QVERIFY(window);
    auto* area = qobject_cast<QTextEdit*>(window->editor()->editingArea());
    QVERIFY(area);
    area->setPlainText(QString::fromUtf8("Kalın ve ortalı satır"));
    area->selectAll();
    // The names are the object names of the tool buttons. The text is selected once, so the
    // selection has to survive each click for all three formats to apply.
    for (const char* key : {"Bold", "Center", "Underline"}) {
        auto* button = window->findChild<QToolButton*>(QString::fromLatin1(key));
        QVERIFY2(button, key);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    clickSend(window);
    QCOMPARE(m_dialogs->shownTexts(), QStringList {QString::fromUtf8("MAİL BAŞARIYLA GÖNDERİLDİ")});
    const QString html = htmlPart(m_server.parsed(0)).value("text").toString();
    QVERIFY2(html.contains("font-weight:700"), qPrintable(html));
    QVERIFY2(html.contains("text-decoration: underline"), qPrintable(html));
    QVERIFY2(html.contains("align=\"center\""), qPrintable(html));
    QVERIFY(html.contains(QString::fromUtf8("Kalın ve ortalı satır")));
}

// Checks where a reader would place each line, and not how the HTML is written, since a list level
// and a margin can give the same distance.
void MailSendTest::indentsAndListLevelsReachTheReader()
{
    auto* window = openSingle("a@x.com", "Konu");
    QVERIFY(window);
    auto* area = qobject_cast<QTextEdit*>(window->editor()->editingArea());
    // Gives blocks 0 to 4, which selectLines below addresses by number.
    area->setPlainText(QString::fromUtf8("girinti\nderin\nbir\niki\nüç"));
    // Selects from the start of the first block to the start of the last. Paragraph formats apply
    // to each block the selection touches, so the last one is included; for equal numbers it is
    // just a cursor in that block.
    const auto selectLines = [area](int first, int last) {
        QTextCursor c(area->document()->findBlockByNumber(first));
        c.setPosition(area->document()->findBlockByNumber(last).position(), QTextCursor::KeepAnchor);
        area->setTextCursor(c);
    };
    // A missing button fails the test, but the macro returns only from this lambda, and the
    // presses after it still run.
    const auto press = [window](const char* key) {
        auto* button = window->findChild<QToolButton*>(QString::fromLatin1(key));
        QVERIFY2(button, key);
        QTest::mouseClick(button, Qt::LeftButton);
    };
    selectLines(0, 0);
    press("Indent"); // İçe Girinti, twice
    press("Indent");
    selectLines(1, 1);
    press("Numbers");
    press("Indent"); // a list that starts two levels deep, with no list around it
    selectLines(2, 4);
    press("Bullets");
    selectLines(3, 3);
    press("Indent"); // "iki" one level deeper, under "bir"
    clickSend(window);
    QCOMPARE(m_dialogs->shownTexts(), QStringList {QString::fromUtf8("MAİL BAŞARIYLA GÖNDERİLDİ")});

    const QJsonObject html = htmlPart(m_server.parsed(0));
    // Qt's own "-qt-" style properties mean nothing to mail readers, so an indent left in that
    // form would be lost.
    QVERIFY2(!html.value("text").toString().contains("-qt-"), qPrintable(html.value("text").toString()));
    // Where a reader puts each text: lists around it (40 px each by default) and margins.
    QMap<QString, QPair<int, int>> placed;
    for (const QJsonValue& v : html.value("placement").toArray()) {
        const QJsonObject o = v.toObject();
        // Keyed by the text, so the lines of the sample must differ from each other.
        placed.insert(o.value("text").toString(), {o.value("lists").toInt(), o.value("margin").toInt()});
    }
    // Two presses of "Indent" outside a list: 2 x 40 px as a margin and no list.
    QCOMPARE(placed.value("girinti"), qMakePair(0, 80));
    QCOMPARE(placed.value("bir"), qMakePair(1, 0));
    QCOMPARE(placed.value("iki"), qMakePair(2, 0)); // nested in the list of "bir"
    QCOMPARE(placed.value(QString::fromUtf8("üç")), qMakePair(1, 0));
    // Two levels deep without an outer list: one list gives 40 px and a margin supplies the other
    // 40.
    QCOMPARE(placed.value("derin"), qMakePair(1, 40));
}

// Each row puts a long value into one header field, chosen so that a different way of breaking the
// line is needed.
void MailSendTest::longHeadersPassAStrictServer_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("firma");
    QTest::addColumn<QString>("attachment"); // a file name, or empty for none
    const QString turkish = QString::fromUtf8(
        "Şubat ayı fiyat listemiz ve İğdır, Çorum, Ödemiş şubelerimizin yeni çalışma saatleri hakkında "
        "önemli duyuru: ĞÜŞİÖÇ ğüşıöç");
    const QString plain = QStringLiteral(
        "Price list for February and the new opening hours of our branches in three cities, "
        "with the holiday schedule and the delivery terms for all orders placed before the end of the month");
    QTest::newRow("long turkish subject") << turkish << kFirma << QString();
    QTest::newRow("long plain subject") << plain << kFirma << QString();
    // With no blank to fold at, a word of 120 letters has to be split by encoding, though it is
    // plain ASCII.
    QTest::newRow("one word longer than a line") << QString(120, QLatin1Char('x')) << kFirma << QString();
    QTest::newRow("long turkish sender name")
        << QStringLiteral("Konu")
        << QString::fromUtf8("Örnek Şirket Gıda Tekstil İnşaat Otomotiv Sanayi ve Dış Ticaret Limited Şirketi – İğdır")
        << QString();
    // The four characters repeated 30 times make 120, none of them a letter of windows-1254, and
    // the blank at the very end has to survive too.
    QTest::newRow("beyond the code page") << QString::fromUtf8("Ω ✓ ").repeated(30) << kFirma << QString();
    QTest::newRow("long file names")
        << QStringLiteral("Konu") << kFirma
        << QString::fromUtf8("Şubat ayı fiyat listesi ve çalışma saatleri – İğdır şubesi için güncel.pdf");
    // 8 x 11 + 4 = 92 characters without a blank: too long for one line, so the file name
    // parameter itself must be broken up.
    QTest::newRow("long plain file name")
        << QStringLiteral("Konu") << kFirma << QStringLiteral("price-list-").repeated(8) + QStringLiteral(".txt");
    // Office documents have media types too long for one line with their field name.
    QTest::newRow("word document") << QStringLiteral("Konu") << kFirma << QStringLiteral("teklif.docx");
}

// Delivery alone already shows that no line passed 78 characters, in the part headers too, because
// the server refuses longer ones. The checks after it look at the main headers and at the decoded
// values.
void MailSendTest::longHeadersPassAStrictServer()
{
    QFETCH(QString, subject);
    QFETCH(QString, firma);
    QFETCH(QString, attachment);
    common::settings::SetValue("FIRMA", firma);
    ConfigureMail(m_strict, common::SealSecret(SmtpServer::kPassword));
    // init() empties only m_server, so messages of earlier rows have to be cleared here.
    m_strict.clearMessages();
    auto* window = openSingle("a@x.com", subject);
    QVERIFY(window);
    window->editor()->setDocumentHtml("<p>Duyuru</p>");
    if (!attachment.isEmpty()) {
        const QString path = m_folder->path() + QDir::separator() + attachment;
        writeFile(path, "ek");
        m_dialogs->files << path;
        QTest::mouseClick(window->findChild<QPushButton*>("Button1"), Qt::LeftButton);
    }
    clickSend(window);
    QCOMPARE(m_dialogs->shownTexts().join("|"), QString::fromUtf8("MAİL BAŞARIYLA GÖNDERİLDİ"));
    QCOMPARE(m_strict.messageCount(), 1);

    const QByteArray raw = m_strict.raw(0);
    const QByteArray head = raw.left(raw.indexOf("\r\n\r\n"));
    // Matches one encoded word: charset, encoding B or Q, and the encoded text between question
    // marks. RFC 2047 allows at most 75 characters for it, delimiters included.
    static const QRegularExpression encodedWord(QStringLiteral("=\\?[^?]+\\?[BQ]\\?[^?]*\\?="));
    for (const QByteArray& line : head.split('\n')) {
        // The limit of 78 does not count the line end, so the carriage return left by the split is
        // removed first.
        const QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
        QVERIFY2(text.size() <= 78, text.constData());
        for (const auto& m : encodedWord.globalMatch(QString::fromLatin1(text)))
            QVERIFY2(m.capturedLength() <= 75, text.constData());
    }
    const QJsonObject mail = m_strict.parsed(0);
    QCOMPARE(mail.value("defects").toArray().size(), 0);
    // Folding and encoding must be undone without loss: an added or swallowed blank at a break
    // would show up here.
    QCOMPARE(mail.value("subject").toString(), subject);
    QCOMPARE(mail.value("from_name").toString(), firma);
    // The body texts come first in the message, so the single attachment is the last part.
    if (!attachment.isEmpty())
        QCOMPARE(mail.value("parts").toArray().last().toObject().value("filename").toString(), attachment);
}

// Sends the same body once as a single message and once in bulk. Both need a faithful plain text
// and clean headers; only the bulk one gets the way to unsubscribe and the footer.
void MailSendTest::messagesCarryWhatReceivingServersAsk()
{
    common::settings::SetValue("Mail/OfficeAddress", QString::fromUtf8("Atatürk Cad. No: 5, Kadıköy / İstanbul"));
    common::settings::SetValue("Mail/RefusalAddress", "ret@ornek.test");
    // Mixes a style sheet, entities, a hard line break, a list, a link and a no-break space, which
    // a plain text made by just stripping tags would get wrong.
    const QString html = QString::fromUtf8(
        "<html><head><style>p { color: red; }</style></head><body><h1>Kış kampanyası</h1>"
        "<p>Sayın yetkili,<br />fiyatlarımız &amp; koşullarımız:</p><ul><li>Çay &lt;1 kg&gt;</li><li>Şeker</li></ul>"
        "<p><a href=\"https://ornek.test/katalog\">Katalog</a> ve <b>İndirim</b> 5&nbsp;€</p></body></html>");
    // Returns an empty string when all is well, else a message naming the first missing text,
    // which the callers hand to QVERIFY2.
    const auto plainSaysWhatHtmlSays = [](const QJsonObject& mail) {
        QString plain;
        for (const QJsonValue& v : mail.value("parts").toArray()) {
            if (v.toObject().value("content_type").toString() == "text/plain")
                plain = v.toObject().value("text").toString();
        }
        // Every text of the HTML, in its order, as a reader shows it.
        qsizetype at = 0;
        for (const QJsonValue& v : htmlPart(mail).value("placement").toArray()) {
            // The HTML's no-break space is compared as an ordinary blank, the form in which the
            // plain text is expected to hold it.
            const QString text = v.toObject().value("text").toString().replace(QChar(0x00A0), ' ');
            // Searching from the end of the previous find enforces the order and keeps a repeated
            // text from matching the same place twice.
            const qsizetype found = plain.indexOf(text, at);
            if (found < 0)
                return QStringLiteral("missing \"%1\" in:\n%2").arg(text, plain);
            at = found + text.size();
        }
        return QString();
    };

    auto* single = openSingle("a@x.com", kSubject);
    QVERIFY(single);
    single->editor()->setDocumentHtml(html);
    const QString sentHtml = single->editor()->documentHtml();
    clickSend(single);
    QCOMPARE(m_dialogs->shownTexts(), QStringList {QString::fromUtf8("MAİL BAŞARIYLA GÖNDERİLDİ")});
    QJsonObject mail = m_server.parsed(0);
    QCOMPARE(mail.value("defects").toArray().size(), 0);
    // Without pictures there is no multipart/related level; the outer multipart/mixed is there
    // even with no attachment.
    QCOMPARE(mail.value("tree").toString(), QString("multipart/mixed(multipart/alternative(text/plain,text/html))"));
    QCOMPARE(mail.value("mime_version").toString(), QString("1.0"));
    QVERIFY(mail.value("date_parses").toBool());
    // Two groups of lower-case hex digits and a domain in angle brackets, so nothing else, such as
    // the name of the sending computer, can appear in the identifier.
    QVERIFY2(QRegularExpression("^<[0-9a-f]+\\.[0-9a-f]+@ornek\\.test>$")
                 .match(mail.value("message_id").toString())
                 .hasMatch(),
             qPrintable(mail.value("message_id").toString()));
    QCOMPARE(mail.value("list_unsubscribe").toString(), QString()); // only bulk mail offers one
    QString missing = plainSaysWhatHtmlSays(mail);
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    // The refusal keyword belongs to the bulk footer and must not turn up in a single message.
    QVERIFY(!htmlPart(mail).value("text").toString().contains("RET"));
    CloseMailWindows();

    // The boxes and messages of the first half are dropped, so that the counts and index 0 below
    // refer to the bulk message.
    m_dialogs->shown.clear();
    m_server.clearMessages();
    auto* bulk = openBulkWith({"b@y.com"});
    QVERIFY(bulk);
    // Replaces the short body that openBulkWith put in.
    bulk->editor()->setDocumentHtml(html);
    clickSend(bulk);
    QCOMPARE(m_server.messageCount(), 1);
    mail = m_server.parsed(0);
    QCOMPARE(mail.value("defects").toArray().size(), 0);
    QCOMPARE(mail.value("list_unsubscribe").toString(), QString("<mailto:ret@ornek.test?subject=RET>"));
    missing = plainSaysWhatHtmlSays(mail);
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    // The footer names the office, its address and how to refuse, in both parts.
    const QString footer = htmlPart(mail).value("text").toString();
    // The name is compared in its escaped form, as it stands in HTML source; the quotes around the
    // keyword below are escaped likewise.
    QVERIFY2(footer.contains(kFirma.toHtmlEscaped()), qPrintable(footer));
    QVERIFY2(footer.contains(QString::fromUtf8("Atatürk Cad. No: 5, Kadıköy / İstanbul")), qPrintable(footer));
    QVERIFY2(footer.contains("mailto:ret@ornek.test?subject=RET"), qPrintable(footer));
    QVERIFY2(footer.contains("&quot;RET&quot;"), qPrintable(footer));
    Q_UNUSED(sentHtml);
}

// Addresses are checked against the company records: those marked as refusing or as undeliverable
// are skipped and counted apart, and addresses without a record are written to.
void MailSendTest::bulkLeavesOutCompaniesThatRefusedOrBounce()
{
    {
        // The inner block closes this connection before the window reads the same database.
        store::Connection db(store::kFirmalarFile);
        const QString insert = "insert into KAYITLAR (kategori, firma_adi, email, eposta_izni, eposta_ulasmadi) values "
                               "('A', ?, ?, ?, ?)";
        // One record with two addresses in mixed case: the refusal must cover both of them, and
        // the rows below spell them in another case.
        db.execute(insert, {"RET DİYEN", "Ret@X.com; ikinci@x.com", "RET", ""});
        db.execute(insert, {"ULAŞMAYAN", "yok@x.com", "", "5.1.1 (21.12.2026)"});
        db.execute(insert, {"İZİNLİ", "izin@x.com", QString::fromUtf8("İZİNLİ"), ""});
    }
    auto* window = openBulkWith({"ret@x.com", "izin@x.com", "IKINCI@x.com", "yok@x.com", "yeni@x.com"});
    QVERIFY(window);
    clickSend(window);
    QCOMPARE(m_server.messageCount(), 2);
    QCOMPARE(rcpt(m_server.envelope(0)), QStringList {"izin@x.com"});
    QCOMPARE(rcpt(m_server.envelope(1)), QStringList {"yeni@x.com"});
    QCOMPARE(m_dialogs->last().text, QString::fromUtf8("E-POSTA BAŞARIYLA GÖNDERİLDİ\n\nGÖNDERİLEN E-POSTA: 2 / 2\n"
                                                       "E-POSTA ALMAK İSTEMEDİĞİ (RET) İÇİN ATLANAN ADRES: 2\n"
                                                       "E-POSTASI ULAŞMADIĞI İÇİN ATLANAN ADRES: 1"));

    // Nobody left to write to: nothing is asked, nothing is sent.
    CloseMailWindows();
    m_dialogs->shown.clear();
    window = openBulkWith({"ret@x.com", "yok@x.com"});
    QVERIFY(window);
    // Removes the "yes" queued by openBulkWith, since no question may come up here.
    m_dialogs->yesNo.clear();
    // Called directly to see its result: false says that no run was started.
    QVERIFY(!window->send());
    QCOMPARE(m_dialogs->shownTexts(),
             QStringList {QString::fromUtf8("LİSTEDEKİ ADRESLERİN HİÇBİRİNE E-POSTA GÖNDERİLEMEZ.\n"
                                            "E-POSTA ALMAK İSTEMEDİĞİ (RET) İÇİN ATLANAN ADRES: 1\n"
                                            "E-POSTASI ULAŞMADIĞI İÇİN ATLANAN ADRES: 1")});
    // Still the two messages of the first run.
    QCOMPARE(m_server.messageCount(), 2);
}

// The expected text is only a beginning, because the server's reply may follow the reason.
void MailSendTest::settingsCheckTheLoginAndSendNothing_data()
{
    QTest::addColumn<QString>("typedPassword"); // empty: the stored one, untouched
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("says");
    QTest::newRow("stored password") << "" << true
                                     << QString::fromUtf8("SMTP: BAĞLANTI VE OTURUM AÇMA BAŞARILI.\n"
                                                          "HİÇBİR E-POSTA GÖNDERİLMEDİ.");
    QTest::newRow("typed wrong password")
        << "yanlis" << false
        << QString::fromUtf8("SMTP: OTURUM AÇILAMADI. Sunucu kullanıcı adını veya şifreyi kabul etmedi.");
}

// The check button must log in with what the window shows, send no message and store nothing.
void MailSendTest::settingsCheckTheLoginAndSendNothing()
{
    QFETCH(QString, typedPassword);
    QFETCH(bool, ok);
    QFETCH(QString, says);
    mail::ShowMailSettings(&m_opener);
    auto* window = OpenWindow<QDialog>("Form44");
    QVERIFY(window);
    // Left alone, the box makes the check use the stored password.
    if (!typedPassword.isEmpty())
        window->findChild<QLineEdit*>("Text3")->setText(typedPassword);
    const int connectionsBefore = m_server.connectionCount();
    QTest::mouseClick(window->findChild<QPushButton*>("Button3"), Qt::LeftButton);
    // The check answers later through the event loop, so the test waits for the box itself to be
    // shown.
    QTRY_COMPARE_WITH_TIMEOUT(m_dialogs->shown.size(), 1, 60000);
    QVERIFY2(m_dialogs->last().text.startsWith(says), qPrintable(m_dialogs->last().text));
    QVERIFY(!m_dialogs->last().text.contains(SmtpServer::kPassword));
    QCOMPARE(m_dialogs->last().icon, ok ? common::Icon::Information : common::Icon::Error);
    QCOMPARE(m_server.connectionCount() - connectionsBefore, 1);
    QCOMPARE(m_server.messageCount(), 0);
    QVERIFY(window->isVisible()); // nothing was stored, the window stays
    // Reads the table afresh: a wrong password that was only typed must not have replaced the
    // stored one. A secret that cannot be opened becomes an empty string and fails the comparison.
    QCOMPARE(common::OpenSecret(store::Connection(store::kFirmalarFile).select("select sifre from MAIL_AYAR").textAt(0))
                 .value_or(QString()),
             SmtpServer::kPassword);
}

// With Qt Widgets in use this creates a QApplication, which the windows need. The include below it
// brings in moc's output, required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(MailSendTest)
#include "tst_mail_send.moc"
