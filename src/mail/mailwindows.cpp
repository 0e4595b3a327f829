#include "mail/mailwindows.h"

#include "mail/bulkmailwindow.h"
#include "mail/settingswindow.h"
#include "mail/singlemessagewindow.h"

#include <QPointer>

namespace mail {
namespace {

QPointer<SingleMessageWindow> g_single;
QPointer<BulkMailWindow> g_bulk;

} // namespace

void OpenSingleMessage(QWidget* opener, const QString& recipient, const QString& subject)
{
    // The window exists once; closing it discards its message and attachments.
    if (!g_single) {
        g_single = new SingleMessageWindow(opener);
        g_single->setAttribute(Qt::WA_DeleteOnClose);
    }
    g_single->setRecipient(recipient);
    g_single->setSubject(subject);
    g_single->open();
    g_single->raise();
    g_single->activateWindow();
    // The user came to write to someone: the recipient box takes the keys first.
    g_single->focusRecipient();
}

void ShowMailSettings(QWidget* parent)
{
    auto* window = new MailSettingsWindow(parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->open();
}

void ShowBulkMail(QTableView* companyList, int emailColumn, QWidget* mainWindow)
{
    if (!g_bulk)
        g_bulk = new BulkMailWindow(companyList, emailColumn, mainWindow);
    g_bulk->showMaximized();
    g_bulk->raise();
    g_bulk->activateWindow();
}

} // namespace mail
