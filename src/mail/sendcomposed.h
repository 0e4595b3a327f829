#pragma once
// The sending sequence both message windows share.
#include "mail/mailconfig.h"
#include "mail/mailjob.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace mail {

struct ComposedMessage {
    // The window's check and recipients, asked after the client is set up; nothing stops
    // the send (the window has shown its own message).
    std::function<std::optional<QStringList>()> recipients;
    QStringList attachments;
    QString subject;
    QString html;
    // One message naming every recipient, or a message of its own for each.
    SendMode mode = SendMode::OneMessage;
    // Bulk mail: a footer naming the office and how to refuse, and a List-Unsubscribe header.
    bool refusalFooter = false;
    // The window's final message, once the send has ended.
    std::function<void(const SendResult&)> report;
};

// Reads the mail settings, collects the picture sources of the HTML into images (the
// window's own list) and starts the send; report runs when it has ended. false after an
// early stop (a message has been shown), when nothing was started.
bool SendComposedMessage(QWidget* window, QStringList& images, const ComposedMessage& message);

} // namespace mail
