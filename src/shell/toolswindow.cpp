/*
 * Offers the less frequent commands of the program in one column of buttons, and the window that
 * changes the login password. ToolsWindow builds its buttons from a table, and each opens another
 * window, starts the backup program or closes the dialog. PasswordWindow takes the new password
 * twice, brings both entries to one canonical form, compares them and stores only a hash in the
 * password file. Failures are reported in a message box and leave the password window open for
 * another try.
 */
#include "shell/toolswindow.h"

#include "callerid/calleridsettings.h"
#include "callerid/incomingcalls.h"
#include "callerid/texts.h"
#include "common/appfolder.h"
#include "common/clock.h"
#include "common/dialogs.h"
#include "common/settings.h"
#include "directory/binwindow.h"
#include "directory/texts.h"
#include "mail/mailwindows.h"
#include "shell/loginwindow.h"
#include "shell/texts.h"
#include "store/connection.h"
#include "store/password.h"
#include "sync/syncwindow.h"
#include "sync/texts.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

namespace shell {

void ShowTools(QWidget* parent)
{
    auto* tools = new ToolsWindow(parent);
    tools->showModal();
}

ToolsWindow::ToolsWindow(QWidget* parent) : ui::FixedDialog(parent)
{
    setObjectName(QStringLiteral("Form12"));
    setWindowTitle(texts::ToolsCaption);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 20, 30, 20);
    struct Entry {
        const char* name;
        QString caption;
        std::function<void()> run;
    };
    // The order here is the order on screen, from top to bottom; the object names do not follow
    // it. A new command needs only a new row, with an object name not yet used in this window.
    const QList<Entry> entries = {
        {"Button1", texts::ChangePassword, [this] { (new PasswordWindow(this))->showModal(); }},
        {"Button3", texts::Backup, [this] { startBackup(); }},
        {"Button6", texts::MailSettings, [this] { mail::ShowMailSettings(this); }},
        {"Button8", texts::CallLog, [this] { callerid::ShowCallLog(this, true); }},
        {"Button9", callerid::texts::SettingsCaption, [this] { callerid::ShowCallerIdSettings(this); }},
        {"Button10", directory::texts::BinCaption, [this] { directory::ShowDeletedRecords(this); }},
        {"Button11", esitle::texts::Caption, [this] { esitle::ShowSyncWindow(this); }},
        {"Button7", texts::Close, [this] { close(); }},
    };
    for (const Entry& e : entries) {
        auto* b = new QPushButton(e.caption, this);
        b->setObjectName(QString::fromLatin1(e.name));
        b->setAccessibleName(e.caption);
        b->setMinimumWidth(260);
        // The connection keeps its own copy of the function, so it outlives the local table. With
        // this window as context, it is dropped when the window is destroyed.
        connect(b, &QPushButton::clicked, this, e.run);
        layout->addWidget(b);
    }
}

// Looks for the program first, so that a missing file and a failed start give different messages.
// The backup runs detached: it gets the launch token as its single argument, goes on if this
// program ends, and its result is not reported back here.
void ToolsWindow::startBackup()
{
    // The backup program lives beside this one, even when the data folder is elsewhere.
    const QString program = common::JoinPath(QCoreApplication::applicationDirPath(), QStringLiteral("yedekle"));
    if (!QFileInfo::exists(program)) {
        common::Message(this, common::Icon::Information, QString(), texts::BackupMissing);
        return;
    }
    if (!QProcess::startDetached(program, {common::settings::LaunchToken()}))
        common::Message(this, common::Icon::Error, QString(), texts::BackupNotStarted);
}

PasswordWindow::PasswordWindow(QWidget* parent) : ui::FixedDialog(parent)
{
    setObjectName(QStringLiteral("Form11"));
    setWindowTitle(texts::PasswordCaption);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    auto* first = new QLabel(texts::PasswordLabel, this);
    first->setObjectName(QStringLiteral("Label2"));
    m_first = MakePasswordBox(this, QStringLiteral("xpText1"));
    m_first->setAccessibleName(texts::PasswordLabel);
    first->setBuddy(m_first);
    auto* second = new QLabel(texts::PasswordAgainLabel, this);
    second->setObjectName(QStringLiteral("Label3"));
    m_second = MakePasswordBox(this, QStringLiteral("xpText2"));
    m_second->setAccessibleName(texts::PasswordAgainLabel);
    second->setBuddy(m_second);
    // Adding order is also the order on screen: each label directly above the box it names.
    for (QWidget* w : {static_cast<QWidget*>(first), static_cast<QWidget*>(m_first), static_cast<QWidget*>(second),
                       static_cast<QWidget*>(m_second)})
        layout->addWidget(w);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(texts::Confirm, this);
    ok->setObjectName(QStringLiteral("Button1"));
    auto* cancel = new QPushButton(texts::CancelButton, this);
    cancel->setObjectName(QStringLiteral("Button2"));
    for (QPushButton* b : {ok, cancel}) {
        // Runs after both captions are set, as the accessible name is taken from the button's
        // text.
        b->setAccessibleName(b->text());
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    auto* note = new QLabel(texts::PasswordNote, this);
    note->setObjectName(QStringLiteral("Label4"));
    note->setStyleSheet(QStringLiteral("color: red"));
    note->setWordWrap(true);
    layout->addWidget(note);
    connect(ok, &QPushButton::clicked, this, &PasswordWindow::confirm);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    m_first->setFocus();
}

// Expects text already passed through CanonicalPasswordText, as confirm does; the hash is made
// from exactly this form. The update has no where clause, so it sets every row of the table. A
// result of 0 means there was no row to change and is raised as an error, since otherwise confirm
// would announce a change that was never stored. Database errors pass on to the caller.
void PasswordWindow::SifreKaydet(const QString& canonical)
{
    store::Connection db(store::kParolaFile);
    if (db.execute(QStringLiteral("update parola set parola = ?"), {store::HashPasswordRecord(canonical)}) == 0)
        throw store::DbError(texts::NoPasswordRow);
}

// Checks the first box, then the second, then that they agree, and stops at the first failure with
// nothing written. A refused box gets the focus back, so the user can correct it at once.
void PasswordWindow::confirm()
{
    const auto first = store::CanonicalPasswordText(m_first->text());
    if (!first) {
        common::Message(this, common::Icon::Error, texts::Warning, texts::PasswordsOnlyDigits);
        m_first->setFocus();
        return;
    }
    const auto second = store::CanonicalPasswordText(m_second->text());
    if (!second) {
        common::Message(this, common::Icon::Error, texts::Warning, texts::PasswordsOnlyDigits);
        m_second->setFocus();
        return;
    }
    // The canonical forms are compared, not the raw box contents, so what is compared is also what
    // gets hashed. Both entries stay in their boxes after a mismatch.
    if (*first != *second) {
        common::Message(this, common::Icon::Error, texts::Warning, texts::PasswordsDiffer);
        return;
    }
    // Success is announced and the window closed only once the write has gone through; on a
    // DbError the entries remain and confirm can be pressed again.
    try {
        SifreKaydet(*first);
    } catch (const store::DbError& e) {
        common::Message(this, common::Icon::Error, texts::Warning, e.text());
        return;
    }
    common::Message(this, common::Icon::Information, texts::Done, texts::PasswordChanged);
    close();
}

} // namespace shell
