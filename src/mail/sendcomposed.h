#pragma once
// The sending sequence both message windows share.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace mail {

// The port the message windows send to: setting Mail/Port, "587" when absent.
QString MailPortText();

struct ComposedMessage {
    // The window's check and recipients, asked after the client is set up; nothing stops
    // the send (the window has shown its own message).
    std::function<std::optional<QStringList>()> recipients;
    QStringList attachments;
    QString subject;
    QString html;
    // The window's final message, given MailSent.
    std::function<void(qint16)> report;
};

// Reads the mail settings, collects the picture sources of the HTML into images (the
// window's own list), sends and reports. Returns MailSent; 0 after an early stop.
qint16 SendComposedMessage(QWidget* window, QStringList& images, const ComposedMessage& message);

} // namespace mail
