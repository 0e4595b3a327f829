#include "mail/mailmodule.h"

#include "mail/mailclient.h"
#include "mail/texts.h"
#include "store/settings.h"
#include "ui/dialogs.h"
#include "ui/fixeddialog.h"

#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <QVBoxLayout>

#include <memory>

namespace mail {
namespace {

std::unique_ptr<MailClient> g_client;
qint16 g_mailSent = 0;

// Shown while the worker talks to the server; it cannot be closed by the user.
class BusyWindow : public ui::PlainDialog {
public:
    explicit BusyWindow(QWidget* parent)
        : ui::PlainDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    {
        setObjectName(QStringLiteral("GonderimBekleniyor"));
        setWindowTitle(texts::kSendingTitle);
        setWindowModality(Qt::ApplicationModal);
        auto* layout = new QVBoxLayout(this);
        auto* label = new QLabel(texts::kSending, this);
        layout->addWidget(label);
        auto* bar = new QProgressBar(this);
        bar->setRange(0, 0);
        bar->setAccessibleName(texts::kSending);
        layout->addWidget(bar);
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (m_mayClose)
            event->accept();
        else
            event->ignore();
    }

public:
    void finish()
    {
        m_mayClose = true;
        close();
    }

private:
    bool m_mayClose = false;
};

} // namespace

void MailSetup(const QString& server, const QString& portText, const QString& userName, const QString& password)
{
    g_client.reset();
    g_client = std::make_unique<MailClient>();
    const QString text = portText.isEmpty() ? QStringLiteral("25") : portText;
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    g_client->setServer(server);
    g_client->setUserName(userName);
    g_client->setPassword(password);
    g_client->setPortText(text);
    g_client->setPort(ok ? port : -1);
    g_client->setCaFile(store::settings::MailCaFile());
    g_mailSent = 0;
}

void MailAddRecipient(const QString& address, const QString& displayName)
{
    if (g_client)
        g_client->addRecipient(address, displayName);
}

void MailAddAttachment(const QString& path)
{
    if (g_client)
        g_client->addAttachment(path);
}

void MailSend(const QString& fromAddress, const QString& fromName, const QString& subject,
              const QString& htmlBody, QWidget* parent)
{
    g_mailSent = 0;
    if (!g_client)
        MailSetup(QString(), QString(), QString(), QString());
    MailClient* client = g_client.get();
    client->setFrom(fromAddress);
    client->setFromName(fromName);
    client->setSubject(subject);
    client->setBody(htmlBody);

    bool sent = false;
    QString description;
    {
        BusyWindow busy(parent);
        QEventLoop loop;
        QThread* worker = QThread::create([client, &sent, &description] { sent = client->send(&description); });
        QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
        busy.show();
        worker->start();
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        worker->wait();
        delete worker;
        busy.finish();
    }
    if (!sent) {
        ui::Message(parent, ui::Icon::Error, QString(), texts::kSendErrorPrefix + description);
        return;
    }
    g_mailSent = 1;
}

qint16 MailSent()
{
    return g_mailSent;
}

MailClient* CurrentMailClient()
{
    return g_client.get();
}

} // namespace mail
