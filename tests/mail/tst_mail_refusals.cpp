// Refusals of bulk mail and delivery failure reports, read from a real IMAP server (Dovecot)
// on loopback: replies and List-Unsubscribe messages that refuse, reports as Postfix and Exim
// write them, and ordinary mail of the same companies that must be left alone.
#include "common/secret.h"
#include "common/settings.h"
#include "imapfixture.h"
#include "mail/imapmailbox.h"
#include "mail/refusalcheck.h"
#include "mail/refusalwatcher.h"
#include "store/connection.h"
#include "store/schema.h"
#include "support/scripteddialogs.h"
#include "support/testfolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QWidget>

#include <memory>

using namespace testsupport;

namespace {

// A file that can't be opened gives empty bytes; initTestCase() treats that as a failure and names
// the file.
QByteArray fixture(const QString& name)
{
    QFile f(QStringLiteral(DALORA_SOURCE_DIR "/tests/mail/mailbox/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QStringList kMailbox {
    "ret-reply.eml", "ret-subject-html.eml", "list-unsubscribe.eml", "list-unsubscribe-english.eml", "dsn-postfix.eml",
    "dsn-exim.eml",  "dsn-delayed.eml",      "ordinary-reply.eml",   "ordinary-retina.eml",          "auto-reply.eml"};

// One row of the directory as it stands before a check; consentBefore shows whether a check
// changes, sets or leaves the consent.
struct Company {
    QString name;
    QString email;
    QString consentBefore;
};

// Who writes what: each company's address as the directory holds it.
const QList<Company> kCompanies {
    {"AKDENİZ GIDA", "Satis@Akdeniz-Gida.test", ""},                             // RET on the first line
    {"AKDENİZ ŞUBE", "xsatis@akdeniz-gida.test", ""},                            // only looks alike
    {"KARADENİZ NAKLİYAT", "muhasebe@karadeniz.test; bilgi@karadeniz.test", ""}, // RET in the subject
    {"EGE MERMER", "ege.mermer@ege.test", ""},                                   // List-Unsubscribe
    {"EGE SİPARİŞ", "siparis@ege.test", "İZİNLİ"},                               // an ordinary reply
    {"EGE YAVAŞ", "yavas@ege.test", ""},                                         // a delay, not a failure
    {"TRAKYA TEKSTİL", "info@trakya.test", "İZİNLİ"},                            // unsubscribe, consent withdrawn
    {"MARMARA LOJİSTİK", "bilgi@marmara.test", ""},                              // an absence notice
    {"MARMARA ESKİ", "yok@marmara.test", ""},                                    // Postfix report
    {"İÇ ANADOLU", "eski.adres@ic-anadolu.test", ""},                            // Exim report
};

// The delivery failure column isn't filled, so whatever states() finds there was written by a
// check.
void addCompanies()
{
    store::Connection db(store::kFirmalarFile);
    for (const Company& c : kCompanies)
        db.execute(QStringLiteral("insert into KAYITLAR (kategori, firma_adi, email, eposta_izni) values (?, ?, ?, ?)"),
                   {QStringLiteral("MÜŞTERİ"), c.name, c.email, c.consentBefore});
}

// name -> "consent|undeliverable"
QMap<QString, QString> states()
{
    QMap<QString, QString> out;
    store::Connection db(store::kFirmalarFile);
    // The failure column is cut at its first blank, which leaves the status code, as in "|5.1.1".
    // The map is keyed by company name, so the names in kCompanies must differ.
    for (auto rs = db.select(QStringLiteral("select firma_adi, eposta_izni, eposta_ulasmadi from KAYITLAR"));
         !rs.atEnd(); rs.next())
        out.insert(rs.textAt(0), rs.textAt(1) + QLatin1Char('|') + rs.textAt(2).section(QLatin1Char(' '), 0, 0));
    return out;
}

// Sorting makes the comparison independent of the order in which messages were read. It goes by
// character code, which is why İÇ ANADOLU comes after MARMARA ESKİ in the expected lists.
QStringList names(const QList<mail::MarkedCompany>& marked)
{
    QStringList out;
    for (const auto& m : marked)
        out << m.name;
    out.sort();
    return out;
}

} // namespace

// One IMAP server serves all the tests, while each test gets a new data folder. Messages delivered
// by one test are therefore still in the mailbox for the next, and counts there must allow for
// them.
class MailRefusalsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void marksWhatTheMailboxRefusesAndNothingElse();
    void failedCheckSaysWhyAndMarksNothing_data();
    void failedCheckSaysWhyAndMarksNothing();
    void loginCheckSendsNothing();
    void cronCommandListsWhatItMarked();
    void programReadsTheMailboxAtStartAndEveryHour();
    void largeMailboxIsReadInPieces();
    void endingProgramStopsASilentMailbox();

private:
    std::unique_ptr<ImapServer> m_server;
    std::unique_ptr<TestFolder> m_folder;
};

void MailRefusalsTest::initTestCase()
{
    m_server = std::make_unique<ImapServer>();
    QString error;
    QVERIFY2(m_server->start(&error), qPrintable(error));
    for (const QString& name : kMailbox) {
        // Checked before delivery, so that a missing sample stops the run here and not as a
        // puzzling count later on.
        const QByteArray raw = fixture(name);
        QVERIFY2(!raw.isEmpty(), qPrintable(name));
        QVERIFY(m_server->deliver(raw));
    }
}

void MailRefusalsTest::init()
{
    // The folder comes first, because the companies and the mail settings are written into it.
    // Being new, it also holds no record of messages already read, so the first check of each test
    // reads the whole mailbox.
    m_folder = std::make_unique<TestFolder>();
    addCompanies();
    ConfigureImap(*m_server, common::SealSecret(ImapServer::kPassword));
}

void MailRefusalsTest::cleanup() { m_folder.reset(); }

void MailRefusalsTest::marksWhatTheMailboxRefusesAndNothingElse()
{
    const mail::RefusalCheck check = mail::CheckRefusals();
    QVERIFY2(check.failure.isEmpty(), qPrintable(check.failure));
    QCOMPARE(check.messagesRead, int(kMailbox.size()));
    // AKDENİZ ŞUBE is absent although its address, xsatis@akdeniz-gida.test, ends with the
    // refusing one. Addresses must match whole, though without regard to capitals.
    QCOMPARE(names(check.refused),
             (QStringList {"AKDENİZ GIDA", "EGE MERMER", "KARADENİZ NAKLİYAT", "TRAKYA TEKSTİL"}));
    QCOMPARE(names(check.undeliverable), (QStringList {"MARMARA ESKİ", "İÇ ANADOLU"}));
    // One matching address is enough to mark a company that lists two, as KARADENİZ NAKLİYAT does.
    // A refusal replaces an earlier İZİNLİ, while a failed delivery leaves the consent column as
    // it was.
    const QMap<QString, QString> expected {
        {"AKDENİZ GIDA", "RET|"},   {"AKDENİZ ŞUBE", "|"},    {"KARADENİZ NAKLİYAT", "RET|"}, {"EGE MERMER", "RET|"},
        {"EGE SİPARİŞ", "İZİNLİ|"}, {"EGE YAVAŞ", "|"},       {"TRAKYA TEKSTİL", "RET|"},     {"MARMARA LOJİSTİK", "|"},
        {"MARMARA ESKİ", "|5.1.1"}, {"İÇ ANADOLU", "|5.0.0"},
    };
    QCOMPARE(states(), expected);
    const QString listed = mail::RefusalCheckLines(check).join('\n');
    // The list shows the address in small letters, although the directory holds it with capitals.
    QVERIFY2(listed.contains("AKDENİZ GIDA <satis@akdeniz-gida.test>"), qPrintable(listed));
    QVERIFY2(listed.contains("İÇ ANADOLU <eski.adres@ic-anadolu.test>"), qPrintable(listed));
    // The people who read the mailbox still see every message as new.
    for (const QString& flags : m_server->flags())
        QVERIFY2(!flags.contains("\\Seen"), qPrintable(flags));

    // The next look reads only what came since.
    const mail::RefusalCheck again = mail::CheckRefusals();
    // The messages weren't flagged as seen on the server, so what has been read must be remembered
    // on this side.
    QCOMPARE(again.messagesRead, 0);
    QVERIFY(again.refused.isEmpty());
    // "Ret." with its full stop and small letters counts as a refusal as well. This company had
    // given consent and survived the first check, so only the new message can mark it.
    QVERIFY(m_server->deliver("From: siparis@ege.test\r\nTo: ofis@ornek.test\r\nSubject: Re: Duyuru\r\n"
                              "Message-ID: <r-9@ege.test>\r\n\r\nRet.\r\n"));
    const mail::RefusalCheck later = mail::CheckRefusals();
    QCOMPARE(later.messagesRead, 1);
    QCOMPARE(names(later.refused), QStringList {"EGE SİPARİŞ"});
}

// An empty port or folder leaves the configured one in place, and "closed" stands for a port with
// no listener. The last column is only the beginning of the message, as details may follow it.
void MailRefusalsTest::failedCheckSaysWhyAndMarksNothing_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("says");
    QTest::newRow("wrong password") << "yanlis"
                                    << "" << true << ""
                                    << "Sunucu kullanıcı adını veya şifreyi kabul etmedi.";
    QTest::newRow("nobody listens") << ImapServer::kPassword << "closed" << true << ""
                                    << "Sunucuya bağlanılamadı.";
    QTest::newRow("untrusted certificate") << ImapServer::kPassword << "" << false << ""
                                           << "Sunucunun sertifikası doğrulanamadı.";
    QTest::newRow("no such folder") << ImapServer::kPassword << "" << true << "Yok"
                                    << "Sunucu IMAP klasörünü açmadı.";
}

void MailRefusalsTest::failedCheckSaysWhyAndMarksNothing()
{
    QFETCH(QString, password);
    QFETCH(QString, port);
    QFETCH(bool, trusted);
    QFETCH(QString, folder);
    QFETCH(QString, says);
    ConfigureImap(*m_server, common::SealSecret(password));
    // Listening on port 0 lets the system choose a free port. The probe closes at the end of the
    // block, so a connection to that port is then refused.
    if (port == "closed") {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        common::settings::SetValue("Mail/ImapPort", QString::number(probe.serverPort()));
    }
    // Without the CaFile setting nothing vouches for the certificate made for the test.
    if (!trusted)
        common::settings::SetValue("Mail/CaFile", QString());
    if (!folder.isEmpty())
        common::settings::SetValue("Mail/ImapFolder", folder);
    const QMap<QString, QString> before = states();
    const mail::RefusalCheck check = mail::CheckRefusals();
    QVERIFY(check.configured);
    QVERIFY2(check.failure.startsWith(says), qPrintable(check.failure));
    // The message is meant for the user's eyes, so the password must not appear in it.
    QVERIFY2(!check.failure.contains(password), qPrintable(check.failure));
    QCOMPARE(states(), before);

    // Put right, the next look reads the whole mailbox.
    ConfigureImap(*m_server, common::SealSecret(ImapServer::kPassword));
    // The last row had set a folder that doesn't exist.
    common::settings::SetValue("Mail/ImapFolder", "INBOX");
    // A failed look must not count messages as read. The count may exceed the samples, because an
    // earlier test delivered one more.
    QVERIFY(mail::CheckRefusals().messagesRead >= int(kMailbox.size()));
}

// The account is filled in by hand with the password unsealed, so the login can be tried before
// any settings are saved.
void MailRefusalsTest::loginCheckSendsNothing()
{
    mail::ImapAccount account;
    account.server = "127.0.0.1";
    account.port = m_server->port();
    account.user = ImapServer::kUser;
    account.password = ImapServer::kPassword;
    account.caFile = m_server->caFile();
    QString why;
    QVERIFY2(mail::ImapMailbox(account).checkLogin(&why), qPrintable(why));
    account.password = "yanlis";
    QVERIFY(!mail::ImapMailbox(account).checkLogin(&why));
    QVERIFY2(why.startsWith(QString::fromUtf8("Sunucu kullanıcı adını veya şifreyi kabul etmedi.")), qPrintable(why));
}

void MailRefusalsTest::cronCommandListsWhatItMarked()
{
    // Runs the real command as a process of its own and returns its exit code. Both output streams
    // are joined, so the checks below don't depend on which one a message went to.
    const auto run = [](QString* out) {
        QProcess p;
        p.start(QStringLiteral(DALORA_APP_DIR "/dalora-ret"), QStringList());
        p.waitForFinished(120000);
        *out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitCode();
    };
    QString out;
    QCOMPARE(run(&out), 0);
    QVERIFY2(out.contains(" yeni ileti okundu."), qPrintable(out));
    QVERIFY2(out.contains("TRAKYA TEKSTİL <info@trakya.test>"), qPrintable(out));
    QVERIFY2(out.contains("MARMARA ESKİ <yok@marmara.test>"), qPrintable(out));
    // Read from this process, this shows that the command wrote to the database of the test
    // folder.
    QCOMPARE(states().value("EGE MERMER"), QString("RET|"));

    // The exit codes are told apart: 0 after a completed check, 1 when the mailbox could not be
    // read, 2 when no server is set.
    ConfigureImap(*m_server, common::SealSecret("yanlis"));
    QCOMPARE(run(&out), 1);
    QVERIFY2(out.contains(QString::fromUtf8("Sunucu kullanıcı adını veya şifreyi kabul etmedi.")), qPrintable(out));
    common::settings::SetValue("Mail/ImapServer", "");
    QCOMPARE(run(&out), 2);
}

void MailRefusalsTest::programReadsTheMailboxAtStartAndEveryHour()
{
    // Records the message boxes in the order shown, so the test can count them and read their
    // text.
    ScriptedDialogs dialogs;
    QWidget window;
    auto* watcher = new mail::RefusalWatcher(&window);
    QSignalSpy checked(watcher, &mail::RefusalWatcher::checked);
    QCOMPARE(watcher->intervalMs(), 60 * 60 * 1000);
    // Nothing has called checkNow() yet, so this first check must have been started by the watcher
    // itself.
    QTRY_COMPARE_WITH_TIMEOUT(checked.size(), 1, 60000);
    QCOMPARE(dialogs.shown.size(), 1);
    QCOMPARE(dialogs.last().title, QString("RET YANITLARI"));
    QCOMPARE(dialogs.last().icon, common::Icon::Information);
    QVERIFY2(dialogs.last().text.contains("KARADENİZ NAKLİYAT <bilgi@karadeniz.test>"),
             qPrintable(dialogs.last().text));
    QVERIFY2(dialogs.last().text.contains("İÇ ANADOLU <eski.adres@ic-anadolu.test>"), qPrintable(dialogs.last().text));
    QCOMPARE(states().value("EGE MERMER"), QString("RET|"));

    // Nothing new, nothing said; a mailbox that cannot be read is no box every hour either.
    watcher->checkNow();
    QTRY_COMPARE_WITH_TIMEOUT(checked.size(), 2, 60000);
    ConfigureImap(*m_server, common::SealSecret("yanlis"));
    watcher->checkNow();
    QTRY_COMPARE_WITH_TIMEOUT(checked.size(), 3, 60000);
    // The third check did run and fail, and the signal carries the reason; the line below shows
    // that it opened no box.
    QVERIFY(!checked.last().first().value<mail::RefusalCheck>().failure.isEmpty());
    QCOMPARE(dialogs.shown.size(), 1);
}

void MailRefusalsTest::largeMailboxIsReadInPieces()
{
    // More than one piece of a hundred, and a message larger than the part read of it.
    for (int i = 0; i < 230; ++i)
        QVERIFY(m_server->deliver(
            QStringLiteral("From: musteri%1@x.test\r\nSubject: Sipariş %1\r\n\r\nMerhaba\r\n").arg(i).toUtf8()));
    // The body is 400 KiB, but the refusal is in the subject, so reading only the beginning of the
    // message is enough to find it.
    QVERIFY(m_server->deliver("From: info@trakya.test\r\nSubject: RET\r\n\r\n" + QByteArray(400 * 1024, 'x')));
    const mail::RefusalCheck check = mail::CheckRefusals();
    QVERIFY2(check.failure.isEmpty(), qPrintable(check.failure));
    // delivered() also counts the messages of earlier tests, which this test's new folder has not
    // read yet. With the 230 added here they need at least three pieces, so this fails if reading
    // stops after the first.
    QCOMPARE(check.messagesRead, m_server->delivered());
    QVERIFY(names(check.refused).contains("TRAKYA TEKSTİL"));
    QCOMPARE(mail::CheckRefusals().messagesRead, 0);
}

void MailRefusalsTest::endingProgramStopsASilentMailbox()
{
    // A server that takes the connection and never answers, and no time-out to speak of:
    // the program's end must not wait for it.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    common::settings::SetValue("Mail/ImapPort", QString::number(silent.serverPort()));
    // An hour against the 30 seconds allowed at the end: a shutdown that waited for the time-out
    // could not pass.
    common::settings::SetValue("Mail/TimeoutSeconds", "3600");
    auto window = std::make_unique<QWidget>();
    auto* watcher = new mail::RefusalWatcher(window.get());
    // Both waits are needed, so that the window goes away while the check is really in the middle
    // of a connection and not before it has begun.
    QTRY_VERIFY(watcher->checking());
    QTRY_VERIFY(silent.hasPendingConnections());
    QElapsedTimer ending;
    ending.start();
    // The window is the watcher's parent and deletes it, so the time measured includes stopping
    // the running check.
    window.reset(); // the watcher with it
    QVERIFY2(ending.elapsed() < 30000, qPrintable(QString::number(ending.elapsed())));
}

// Unlike a guiless main, this one creates the QApplication that the QWidget windows above need.
QTEST_MAIN(MailRefusalsTest)
#include "tst_mail_refusals.moc"
