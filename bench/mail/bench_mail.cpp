// Sends 1,000 messages, a message of its own to every recipient, to the loopback test
// server (aiosmtpd, STARTTLS and login) with our SMTP client, alternating with Python's
// smtplib sending as many over one connection to the same server, and prints the medians.
//   bench_mail [COMPANIES RUNS]   (COMPANIES is not used: the messages are the bench's own)
#include "mail/mailclient.h"
#include "mail/smtpfixture.h"

#include "harness/figures.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Starts one server for the whole program, then in each run times our client and the Python script
// against it, one after the other, with the same account and message count. Both times are
// collected in milliseconds, and the medians are printed after the last run. A run that fails on
// either side ends the program with 1 before the result line is printed.
constexpr int kMessages = 1000;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Without the argument 3 runs; text that is no number reads as 0 and becomes 1, and 20 becomes
    // 9.
    const int runs = std::clamp(argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 3, 1, 9);
    testsupport::SmtpServer server;
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "test server: %s\n", qPrintable(error));
        return 1;
    }
    std::vector<double> ours, theirs;
    for (int run = 0; run < runs; ++run) {
        // A new client for each run, so its recipients are just the ones added below.
        mail::MailClient client;
        client.setServer(QStringLiteral("127.0.0.1"));
        client.setPort(server.port());
        client.setUserName(testsupport::SmtpServer::kUser);
        client.setPassword(testsupport::SmtpServer::kPassword);
        client.setCaFile(server.caFile());
        client.setTimeoutSeconds(120);
        client.setFrom(testsupport::SmtpServer::kUser);
        client.setFromName(QString::fromUtf8("Örnek Şirket"));
        client.setSubject(QString::fromUtf8("Şubat ayı fiyat listemiz"));
        client.setBody(QString::fromUtf8("<p>Sayın yetkili, fiyat listemiz ektedir.</p>"));
        for (int i = 0; i < kMessages; ++i)
            client.addRecipient(QStringLiteral("alici%1@ornek.test").arg(i), QString());
        // Started after the set-up, so only sendEach() is timed.
        QElapsedTimer timer;
        timer.start();
        QString fatal;
        const QList<mail::MailClient::Outcome> outcomes = client.sendEach({}, &fatal);
        ours.push_back(double(timer.nsecsElapsed()) / 1e6);
        const auto sent = std::count_if(outcomes.begin(), outcomes.end(), [](const auto& o) { return o.sent; });
        // A time for fewer messages could not be compared with the peer's, so even 999 sent ends
        // the benchmark.
        if (sent != kMessages) {
            std::fprintf(stderr, "only %d of %d messages went out: %s\n", int(sent), kMessages, qPrintable(fatal));
            return 1;
        }
        // The peer then starts with the server's messages cleared, as our next run does after the
        // second call below.
        server.clearMessages();

        QProcess peer;
        peer.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral(DALORA_SOURCE_DIR "/bench/mail/smtplib_peer.py"), QString::number(server.port()),
                    server.caFile(), testsupport::SmtpServer::kUser, testsupport::SmtpServer::kPassword,
                    QString::number(kMessages)});
        if (!peer.waitForFinished(600000) || peer.exitCode() != 0) {
            std::fprintf(stderr, "smtplib peer failed: %s\n", peer.readAllStandardError().constData());
            return 1;
        }
        // The script reports its own time in seconds, so 2.5 becomes 2500 ms; the start of its
        // process is not timed here.
        theirs.push_back(peer.readAllStandardOutput().trimmed().toDouble() * 1000.0);
        server.clearMessages();
    }
    std::printf("RESULT|mail: 1,000 messages, one recipient each, to the loopback server, until the last is "
                "accepted|0|%.1f|python3 smtplib, one connection|%.1f\n",
                harness::Median(ours), harness::Median(theirs));
    return 0;
}
