// What a desk sends to a server it has not verified: its password must not reach a server
// that presents a certificate of its own making, nor one that asks for it in clear.
#include "common/pgclient.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Connects through pgclient to a script posing as the database server and compares what the script
// says it received with what the caller is told. One certificate and one script process, both made
// in initTestCase, serve all the rows. Each attempt yields one line from the script, and the row
// has to read it, or the next row would take it for its own. The settings test uses only the
// shared folder and checks how the trust values are read from a file.
class ServerTrustTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void impostorGetsNoPassword_data();
    void impostorGetsNoPassword();
    void trustFromSettings();

private:
    QTemporaryDir m_dir;
    QProcess m_impostor;
    int m_port = 0;
};

void ServerTrustTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A certificate for 127.0.0.1 that no CA signed.
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                              "-keyout", m_dir.filePath("key.pem"), "-out", m_dir.filePath("cert.pem"), "-days", "2",
                              "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    QVERIFY(openssl.waitForFinished(60000));
    QVERIFY2(openssl.exitCode() == 0, openssl.readAll().constData());
    m_impostor.start("python3", {DALORA_SOURCE_DIR "/tests/common/impostorpg.py", m_dir.filePath("cert.pem"),
                                 m_dir.filePath("key.pem")});
    // Data may arrive in parts, so one wait is not enough: the loop goes on until a whole line is
    // there.
    while (!m_impostor.canReadLine())
        QVERIFY(m_impostor.waitForReadyRead(30000));
    const QByteArray line = m_impostor.readLine().trimmed();
    QVERIFY2(line.startsWith("port "), line.constData());
    // Skips the five characters of "port ", so "port 41234" gives 41234.
    m_port = line.mid(5).toInt();
}

void ServerTrustTest::cleanupTestCase()
{
    m_impostor.kill();
    // Waits for the end of the process, since a QProcess must not be destroyed while its program
    // still runs.
    m_impostor.waitForFinished(5000);
}

void ServerTrustTest::impostorGetsNoPassword_data()
{
    QTest::addColumn<QString>("url"); // %1 the impostor's port
    QTest::addColumn<QString>("sslMode");
    QTest::addColumn<QString>("channelBinding");
    QTest::addColumn<bool>("trustItsCertificate");
    QTest::addColumn<QString>("why"); // in the message; empty when the password goes
    const QString plain = "postgresql://dalora@127.0.0.1:%1/dalora";
    QTest::newRow("defaults") << plain << ""
                              << "" << false << "certificate verify failed";
    // What the address says about TLS must not lower the trust settings: here and in the next row
    // the certificate is still checked, even with sslmode=disable.
    QTest::newRow("address asks for TLS only") << plain + "?sslmode=require"
                                               << ""
                                               << "" << false << "certificate verify failed";
    QTest::newRow("address asks for no TLS") << "host=127.0.0.1 port=%1 dbname=d user=u sslmode=disable"
                                             << ""
                                             << "" << false << "certificate verify failed";
    // With "require" the connection is encrypted but the signer is not checked, so the attempt
    // gets past the certificate and is stopped by channel binding.
    QTest::newRow("verification relaxed") << plain << "require"
                                          << "" << false << "channel binding";
    QTest::newRow("its certificate trusted") << plain << ""
                                             << "" << true << "channel binding";
    // Only both explicit settings together let the password go to such a server.
    QTest::newRow("everything relaxed") << plain << "require"
                                        << "prefer" << false << "";
}

void ServerTrustTest::impostorGetsNoPassword()
{
    QFETCH(QString, url);
    QFETCH(QString, sslMode);
    QFETCH(QString, channelBinding);
    QFETCH(bool, trustItsCertificate);
    QFETCH(QString, why);
    pgclient::Trust trust;
    // Empty columns leave the values a new Trust starts with, so the first row tests those
    // defaults.
    if (!sslMode.isEmpty())
        trust.sslMode = sslMode;
    if (!channelBinding.isEmpty())
        trust.channelBinding = channelBinding;
    if (trustItsCertificate)
        trust.caFile = m_dir.filePath("cert.pem");
    QString error;
    pg_conn* conn = pgclient::Open(url.arg(m_port), "gizli-parola", &error, trust);
    pgclient::Close(conn);
    // Holds for every row: even where the password is sent, no connection comes of it.
    QVERIFY(!conn);
    while (!m_impostor.canReadLine())
        QVERIFY(m_impostor.waitForReadyRead(10000));
    const QByteArray outcome = m_impostor.readLine().trimmed();
    if (why.isEmpty()) {
        QCOMPARE(outcome, QByteArray("password gizli-parola"));
        return;
    }
    QCOMPARE(outcome, QByteArray("refused"));
    QVERIFY2(error.contains(why), qPrintable(error));
    // The error text is meant to be shown, so the password must not appear in it.
    QVERIFY(!error.contains("gizli-parola"));
}

void ServerTrustTest::trustFromSettings()
{
    const QString ini = m_dir.filePath("dalora.ini");
    const auto read = [&](const QByteArray& text) {
        QFile f(ini);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text);
        // Closing writes out the buffered text before TrustIn opens the file.
        f.close();
        return pgclient::TrustIn(ini);
    };
    pgclient::Trust t = read("");
    QCOMPARE(t.sslMode, QString("verify-full"));
    QCOMPARE(t.channelBinding, QString("require"));
    QVERIFY(t.caFile.isEmpty());
    t = read("[Database]\nCaFile=/etc/ofis/ca.pem\nSslMode=Require\nChannelBinding=prefer\n");
    QCOMPARE(t.caFile, QString("/etc/ofis/ca.pem"));
    // The mode is read whatever its case and comes back in lower case: "Require" gives "require".
    QCOMPARE(t.sslMode, QString("require"));
    QCOMPARE(t.channelBinding, QString("prefer"));
    // A value the programs do not know keeps the safe one.
    t = read("[Database]\nSslMode=sometimes\nChannelBinding=no\n");
    QCOMPARE(t.sslMode, QString("verify-full"));
    // The file before this one said "prefer", so this also shows that each reading starts from the
    // defaults.
    QCOMPARE(t.channelBinding, QString("require"));
}

// Creates a QCoreApplication only, so this test runs without a display.
QTEST_GUILESS_MAIN(ServerTrustTest)
#include "tst_servertrust.moc"
