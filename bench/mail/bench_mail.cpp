// Sends 1,000 messages, a message of its own to every recipient, to the loopback test
// server (aiosmtpd, STARTTLS and login) with our SMTP client, then the same number with
// Python's smtplib over the same server, and prints messages per second of both.
//   bench_mail [messages=1000]
#include "mail/mailclient.h"
#include "mail/smtpfixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000;
    if (count <= 0) {
        std::fprintf(stderr, "usage: bench_mail [messages]\n");
        return 2;
    }
    testsupport::SmtpServer server;
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "test server: %s\n", qPrintable(error));
        return 1;
    }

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
    for (int i = 0; i < count; ++i)
        client.addRecipient(QStringLiteral("alici%1@ornek.test").arg(i), QString());

    const int connectionsBefore = server.connectionCount(); // the server's own start-up probe
    QElapsedTimer timer;
    timer.start();
    QString fatal;
    const QList<mail::MailClient::Outcome> outcomes = client.sendEach({}, &fatal);
    const double ours = timer.nsecsElapsed() / 1e9;
    int sent = 0;
    for (const auto& o : outcomes)
        sent += o.sent ? 1 : 0;
    if (sent != count) {
        std::fprintf(stderr, "only %d of %d messages went out: %s\n", sent, count, qPrintable(fatal));
        return 1;
    }
    const int connections = server.connectionCount() - connectionsBefore;
    server.clearMessages();

    QProcess peer;
    peer.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral(DALORA_SOURCE_DIR "/bench/mail/smtplib_peer.py"), QString::number(server.port()),
                server.caFile(), testsupport::SmtpServer::kUser, testsupport::SmtpServer::kPassword,
                QString::number(count)});
    if (!peer.waitForFinished(600000) || peer.exitCode() != 0) {
        std::fprintf(stderr, "smtplib peer failed: %s\n", peer.readAllStandardError().constData());
        return 1;
    }
    const double theirs = peer.readAllStandardOutput().trimmed().toDouble();

    std::printf("%d messages, one recipient each, to the loopback test server\n", count);
    std::printf("  dalora MailClient::sendEach : %8.1f messages/s  (%.2f s, %d connection%s)\n", count / ours, ours,
                connections, connections == 1 ? "" : "s");
    std::printf("  python3 smtplib             : %8.1f messages/s  (%.2f s)\n", count / theirs, theirs);
    std::printf("  time, ours / smtplib        : %8.2f\n", ours / theirs);
    return 0;
}
