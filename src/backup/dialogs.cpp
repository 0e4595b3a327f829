/*
 * Sends the program's messages, questions and path choices to the installed Dialogs object, or to
 * real Qt dialogs built on first use. The installed object is held by plain pointer, so it must
 * stay alive until another one or nullptr is installed.
 */
#include "dialogs.h"

#include "texts.h"

#include <QFileDialog>

namespace backup {
namespace {
Dialogs* installed = nullptr;

QString titleOr(const QString& title)
{
    return title.isEmpty() ? texts::ProgramTitle : title;
}
}  // namespace

Dialogs& Dialogs::current()
{
    static QtDialogs real;
    return installed ? *installed : real;
}

void Dialogs::install(Dialogs* dialogs)
{
    installed = dialogs;
}

void QtDialogs::message(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)
{
    QMessageBox box(icon, titleOr(title), text, QMessageBox::Ok, parent);
    // exec blocks the caller but runs its own event loop, so queued calls are still delivered
    // while the box is open.
    box.exec();
}

QMessageBox::StandardButton QtDialogs::question(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                const QString& text)
{
    QMessageBox box(icon, titleOr(title), text, QMessageBox::Yes | QMessageBox::No, parent);
    // Closing the box or pressing Escape counts as No.
    return QMessageBox::StandardButton(box.exec());
}

QString QtDialogs::chooseFolder(QWidget* parent, const QString& title)
{
    return QFileDialog::getExistingDirectory(parent, title);
}

QString QtDialogs::chooseFile(QWidget* parent, const QString& title, const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, title, QString(), filter);
}

}  // namespace backup
