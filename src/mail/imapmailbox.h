#pragma once
// The office's mailbox over IMAP (libcurl): the login check, and the messages that came
// since the last look, read without marking them as read. No widgets; may run on a worker.
#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace mail {

struct ImapAccount {
    QString server;
    int port = 993; // 993: TLS from the first byte; any other port: STARTTLS, required
    QString user;
    QString password;
    QString folder = QStringLiteral("INBOX");
    QString caFile;
    int timeoutSeconds = 120;
    // Set from another thread, it stops the reading within a second (the program ends).
    std::shared_ptr<std::atomic<bool>> stop;
};

struct ImapMessage {
    qint64 uid = 0;
    QByteArray raw;
};

class ImapMailbox {
public:
    explicit ImapMailbox(ImapAccount account);

    // Connects, secures the connection and logs in; false with the Turkish description.
    bool checkLogin(QString* description) const;

    // The messages of the folder whose UID is firstUid or later, oldest first, and the
    // folder's UIDVALIDITY (its UIDs count only together with it). Nothing, with the
    // description, when the folder cannot be read.
    struct Batch {
        qint64 uidValidity = 0;
        QList<ImapMessage> messages;
    };
    // each: when given, takes every message as it is read, and messages stays empty.
    std::optional<Batch> fetchFrom(qint64 firstUid, QString* description,
                                   const std::function<void(const ImapMessage&)>& each = {}) const;

private:
    ImapAccount m_account;
};

} // namespace mail
