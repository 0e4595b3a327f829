/*
 * Builds the mail settings form from the stored values, tests a login with them and saves them.
 * The login and the sealed SMTP password live in the MAIL_AYAR table, the rest in the program's
 * settings. m_changed ties the parts together: each text change adds the box to it, save writes
 * only the boxes in it, and checkLogin uses it to choose between a typed password and the stored
 * one. Both confirm and checkLogin go through validate first. The login test runs on a worker
 * thread that holds copies of the values and never touches the boxes.
 */
#include "mail/settingswindow.h"

#include "common/dialogs.h"
#include "common/panel.h"
#include "common/secret.h"
#include "common/settings.h"
#include "mail/imapmailbox.h"
#include "mail/mailclient.h"
#include "mail/mailconfig.h"
#include "mail/texts.h"
#include "store/connection.h"
#include "ui/fixeddialog.h"

#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <memory>

namespace mail {
namespace {

QLabel* redLabel(const QString& text, const QString& name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setStyleSheet(QStringLiteral("color: #FF0000;"));
    return label;
}

QLabel* heading(const QString& text, const QString& name, QWidget* parent, bool underline)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    QFont bold = label->font();
    bold.setBold(true);
    bold.setUnderline(underline);
    label->setFont(bold);
    return label;
}

// A port box's number, or 0 when it holds none of 1 to 65535.
int portOf(const QLineEdit* box)
{
    bool ok = false;
    const int port = box->text().trimmed().toInt(&ok);
    // 0 can stand for a refusal because it is not an accepted port itself: " 587 " gives 587,
    // while "abc", "0" and "70000" all give 0.
    return ok && port > 0 && port <= 65535 ? port : 0;
}

} // namespace

MailSettingsWindow::MailSettingsWindow(QWidget* parent)
    : PlainDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("Form44"));
    setWindowTitle(texts::kSettingsCaption);
    setModal(true);

    // What is stored now; a box shows it, so a look and "ONAYLA" change nothing.
    QString smtp;
    QString user;
    // When the read fails or the table has no row, m_storedPassword stays empty too, so the
    // password box opens without stars and validate asks for a password.
    try {
        store::Connection db = store::Connection::desk(store::kFirmalarFile);
        store::Recordset rs = db.select(QStringLiteral("select * from MAIL_AYAR"));
        if (!rs.atEnd()) {
            smtp = rs.text(QStringLiteral("smtp"));
            user = rs.text(QStringLiteral("kadi"));
            m_storedPassword = rs.text(QStringLiteral("sifre"));
        }
    } catch (const store::DbError&) {
        // The boxes start empty; saving reports what is wrong with the file.
    }
    m_storedImapPassword = common::settings::Value(QStringLiteral("Mail/ImapPassword"), QString());

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("Frame1"));
    // The panel is white whatever the desktop's theme, so its texts and boxes are too.
    common::UseLightPanel(frame);
    outer->addWidget(frame);

    auto* layout = new QVBoxLayout(frame);
    QLabel* title = heading(texts::kSettingsHeading, QStringLiteral("Label7"), frame, true);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    columns->addLayout(left, 1);
    columns->addSpacing(16);
    columns->addLayout(right, 1);
    layout->addLayout(columns);

    // The light red of the focused box comes with dark text, whatever the theme's text colour.
    const QString focusStyle = QStringLiteral("QLineEdit:focus { background-color: #FFC0C0; color: #000000; }");
    int labelNumber = 0;
    // Makes a label and its box, adds both to the column and returns the box. The label's number
    // is raised before use, so the counter holds the last number given: the first three boxes get
    // Label1 to Label3. The starting text is set before the signal is connected and so does not
    // count as a change.
    const auto addBox = [&](QVBoxLayout* into, const QString& labelText, const QString& boxName, const QString& start,
                            const QString& example) {
        QLabel* label = redLabel(labelText, QStringLiteral("Label%1").arg(++labelNumber), frame);
        auto* box = new QLineEdit(start, frame);
        box->setObjectName(boxName);
        box->setStyleSheet(focusStyle);
        box->setAccessibleName(labelText);
        box->setPlaceholderText(example);
        label->setBuddy(box);
        // Any change counts, also a text set without keys (by assistive technology or a
        // paste tool): isModified() would only see typing.
        connect(box, &QLineEdit::textChanged, this, [this, box] { m_changed.insert(box); });
        into->addWidget(label);
        into->addWidget(box);
        return box;
    };
    const auto masked = [](QLineEdit* box) {
        box->setEchoMode(QLineEdit::Password);
        // The style is put in front of the one addBox has already set, so the focus colours stay.
        // Character 42 is the asterisk, which makes the masked text match the stars.
        box->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; } ") + box->styleSheet());
    };
    // A stored password is never shown: nine stars stand for it while the box is untouched.
    const auto stars = [](const QString& sealed) { return sealed.isEmpty() ? QString() : texts::kPasswordPlaceholder; };

    m_server = addBox(left, texts::kSmtpLabel, QStringLiteral("Text1"), smtp, texts::kSmtpPlaceholder);
    m_user = addBox(left, texts::kUserLabel, QStringLiteral("Text2"), user, texts::kUserPlaceholder);
    m_password = addBox(left, texts::kPasswordLabel, QStringLiteral("Text3"), stars(m_storedPassword), QString());
    masked(m_password);
    // The next box raises the counter first, so the port gets Label5 and the CA file Label6.
    labelNumber = 4; // Label4 is the note below
    m_port = addBox(left, texts::kPortLabel, QStringLiteral("Text4"), MailPortText(), QStringLiteral("587"));
    auto* caRow = new QHBoxLayout;
    m_caFile = addBox(left, texts::kCaFileLabel, QStringLiteral("Text5"), common::settings::MailCaFile(),
                      texts::kCaFilePlaceholder);
    // addBox has put the box straight into the column; it is taken out again so that it can share
    // a row with the button. Its parent stays the frame, and the label above it keeps its place.
    left->removeWidget(m_caFile);
    caRow->addWidget(m_caFile, 1);
    auto* caButton = new QPushButton(QStringLiteral("..."), frame);
    caButton->setObjectName(QStringLiteral("Button4"));
    caButton->setAccessibleName(texts::kCaFileChoose);
    caButton->setToolTip(texts::kCaFileChoose);
    caButton->setAutoDefault(false);
    caRow->addWidget(caButton);
    left->addLayout(caRow);
    left->addStretch(1);

    // From here the labels run from Label8 for the IMAP server to Label13 for the refusal address.
    // The heading of this column has a fixed name outside that count.
    labelNumber = 7; // Label7 is the heading
    right->addWidget(heading(texts::kImapHeading, QStringLiteral("Label20"), frame, false));
    m_imapServer
        = addBox(right, texts::kImapServerLabel, QStringLiteral("Text6"),
                 common::settings::Value(QStringLiteral("Mail/ImapServer"), QString()), texts::kImapPlaceholder);
    m_imapPort = addBox(right, texts::kImapPortLabel, QStringLiteral("Text7"),
                        common::settings::Value(QStringLiteral("Mail/ImapPort")), QStringLiteral("993"));
    m_imapUser = addBox(right, texts::kImapUserLabel, QStringLiteral("Text8"),
                        common::settings::Value(QStringLiteral("Mail/ImapUser"), QString()), texts::kSameAsSmtp);
    m_imapPassword = addBox(right, texts::kImapPasswordLabel, QStringLiteral("Text9"), stars(m_storedImapPassword),
                            texts::kSameAsSmtp);
    masked(m_imapPassword);
    m_officeAddress = addBox(right, texts::kOfficeAddressLabel, QStringLiteral("Text10"),
                             common::settings::Value(QStringLiteral("Mail/OfficeAddress"), QString()),
                             texts::kOfficeAddressPlaceholder);
    m_refusalAddress
        = addBox(right, texts::kRefusalAddressLabel, QStringLiteral("Text11"),
                 common::settings::Value(QStringLiteral("Mail/RefusalAddress"), QString()), texts::kSameAsSender);
    right->addStretch(1);
    // From here on the set names the boxes edited in the open window. A box is not taken out again
    // when its old text comes back: typing a letter and deleting it still has the box saved.
    m_changed.clear();

    auto* buttons = new QHBoxLayout;
    auto* confirmButton = new QPushButton(texts::kConfirm, frame);
    confirmButton->setObjectName(QStringLiteral("Button1"));
    auto* cancelButton = new QPushButton(texts::kCancel, frame);
    cancelButton->setObjectName(QStringLiteral("Button2"));
    m_checkButton = new QPushButton(texts::kCheckLogin, frame);
    m_checkButton->setObjectName(QStringLiteral("Button3"));
    m_checkButton->setToolTip(texts::kCheckLoginTip);
    for (QPushButton* b : {confirmButton, cancelButton, m_checkButton}) {
        // In a dialog a push button is an automatic default, and Enter in a text box would press
        // it. With this off, saving takes a deliberate press of the button.
        b->setAutoDefault(false);
        b->setAccessibleName(b->text());
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);

    QLabel* note = redLabel(texts::kSettingsNote, QStringLiteral("Label4"), frame);
    note->setWordWrap(true);
    layout->addWidget(note);

    connect(confirmButton, &QPushButton::clicked, this, &MailSettingsWindow::confirm);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_checkButton, &QPushButton::clicked, this, &MailSettingsWindow::checkLogin);
    connect(caButton, &QPushButton::clicked, this, &MailSettingsWindow::chooseCaFile);

    // The width is fixed first because the note wraps: its height, and with it the height
    // adjustSize finds, depends on the width. Only then is the whole size frozen.
    setFixedWidth(640);
    adjustSize();
    setFixedSize(size());
    ui::CentreOnScreen(this);
}

void MailSettingsWindow::chooseCaFile()
{
    const QString path
        = common::Dialogs::get().openFile(this, texts::kCaFileChoose, m_caFile->text(), texts::kCaFileFilter);
    // An empty path leaves the box as it was. A chosen file that differs from the text raises
    // textChanged, so it is saved like a typed one.
    if (!path.isEmpty())
        m_caFile->setText(path);
}

// Stops at the first box that does not fit, shows one message and puts the focus there. It reads
// the boxes only and writes nothing, so both saving and the login check can call it.
bool MailSettingsWindow::validate()
{
    const auto refuse = [&](QLineEdit* box, const QString& message) {
        common::Message(this, common::Icon::Error, texts::kWarningTitle, message);
        box->setFocus();
        return false;
    };
    if (m_server->text().isEmpty())
        return refuse(m_server, texts::kEnterSmtp);
    if (m_user->text().isEmpty())
        return refuse(m_user, texts::kEnterUser);
    // An untouched box with a stored password holds the stars and passes; this catches a box that
    // was cleared or that never had a password.
    if (m_password->text().isEmpty())
        return refuse(m_password, texts::kEnterPassword);
    if (!portOf(m_port))
        return refuse(m_port, texts::kBadPort);
    const QString ca = m_caFile->text().trimmed();
    // The CA file is optional, but a path that is given must name a readable file and not a
    // folder.
    if (!ca.isEmpty() && !(QFileInfo(ca).isFile() && QFileInfo(ca).isReadable()))
        return refuse(m_caFile, texts::kBadCaFile.arg(ca));
    // The IMAP port matters only when a server is named: with the server box empty, even "abc" in
    // the port box passes.
    if (!m_imapServer->text().trimmed().isEmpty() && !portOf(m_imapPort))
        return refuse(m_imapPort, texts::kBadPort);
    return true;
}

void MailSettingsWindow::confirm()
{
    // save runs only on valid boxes. When either step fails it has shown its own message, and the
    // window stays open with the entries as typed.
    if (!validate() || !save())
        return;
    common::Message(this, common::Icon::Information, texts::kSavedTitle, texts::kSaved);
    accept();
}

// Works in an order that keeps failures from leaving half a change: both passwords are sealed
// first, then the table is updated, and the settings are written last. A password that cannot be
// sealed stops it before anything is stored, and a database error stops it before the settings are
// touched.
bool MailSettingsWindow::save()
{
    // Only what was changed is written: a password box untouched keeps the stored password.
    QStringList assignments;
    // The values must follow the order of the question marks in assignments. With user and
    // password changed, the statement sets "kadi = ?, sifre = ?" and the list holds the user name
    // and then the sealed password.
    QVariantList values;
    if (m_changed.contains(m_server)) {
        assignments << QStringLiteral("smtp = ?");
        values << m_server->text();
    }
    if (m_changed.contains(m_user)) {
        assignments << QStringLiteral("kadi = ?");
        values << m_user->text();
    }
    if (m_changed.contains(m_password)) {
        assignments << QStringLiteral("sifre = ?");
        const QString sealed = common::SealSecret(m_password->text());
        // An empty result can only mean that sealing failed, since validate has already refused an
        // empty password.
        if (sealed.isEmpty()) {
            common::Message(this, common::Icon::Error, QString(), texts::kSealFailed);
            return false;
        }
        values << sealed;
    }
    // Stays empty when the IMAP password box was cleared. That is a valid choice, not a failure:
    // the empty value is stored below and the SMTP password is used for the mailbox again.
    QString imapSealed;
    if (m_changed.contains(m_imapPassword) && !m_imapPassword->text().isEmpty()) {
        imapSealed = common::SealSecret(m_imapPassword->text());
        if (imapSealed.isEmpty()) {
            common::Message(this, common::Icon::Error, QString(), texts::kSealFailed);
            return false;
        }
    }
    // Without a changed server, user or password there is nothing to set, and the database is not
    // opened at all.
    if (!assignments.isEmpty()) {
        try {
            store::Connection db = store::Connection::desk(store::kFirmalarFile);
            db.execute(QStringLiteral("update MAIL_AYAR set ") + assignments.join(QStringLiteral(", ")), values);
        } catch (const store::DbError& e) {
            common::Message(this, common::Icon::Error, QString(), e.text());
            return false;
        }
    }
    const struct {
        QLineEdit* box;
        const char* key;
    } keys[] = {{m_port, "Mail/Port"},
                {m_caFile, "Mail/CaFile"},
                {m_imapServer, "Mail/ImapServer"},
                {m_imapPort, "Mail/ImapPort"},
                {m_imapUser, "Mail/ImapUser"},
                {m_officeAddress, "Mail/OfficeAddress"},
                {m_refusalAddress, "Mail/RefusalAddress"}};
    // These are stored as trimmed plain text, and a cleared box is stored as an empty value. A new
    // box of this kind needs a row in the table above, or its changes are not saved.
    for (const auto& k : keys) {
        if (m_changed.contains(k.box))
            common::settings::SetValue(QString::fromLatin1(k.key), k.box->text().trimmed());
    }
    // Kept out of the loop because the sealed text has to be stored, not what the box shows.
    if (m_changed.contains(m_imapPassword))
        common::settings::SetValue(QStringLiteral("Mail/ImapPassword"), imapSealed);
    return true;
}

void MailSettingsWindow::checkLogin()
{
    // One check at a time; it tests what is in the boxes and does not save it, so a login can be
    // tried before it is confirmed.
    if (m_checking || !validate())
        return;
    // The values as they stand in the boxes; a password box untouched stands for the stored one.
    const auto password = [this](QLineEdit* box, const QString& sealed, bool* ok) {
        *ok = true;
        // The typed text counts when the box was changed or nothing is stored; otherwise the box
        // shows only stars and the stored password has to be opened. ok turns false only when that
        // opening fails, which tells it apart from a password that is empty. Passwords are not
        // trimmed.
        if (m_changed.contains(box) || sealed.isEmpty())
            return box->text();
        const std::optional<QString> opened = common::OpenSecret(sealed);
        *ok = opened.has_value();
        return opened.value_or(QString());
    };
    bool smtpOk = false;
    auto client = std::make_shared<MailClient>();
    client->setServer(m_server->text());
    client->setPort(portOf(m_port));
    client->setPortText(m_port->text());
    client->setUserName(m_user->text());
    client->setPassword(password(m_password, m_storedPassword, &smtpOk));
    client->setCaFile(m_caFile->text().trimmed());
    client->setTimeoutSeconds(MailTimeoutSeconds());
    if (!smtpOk) {
        common::Message(this, common::Icon::Error, QString(), texts::kSecretUnreadable);
        return;
    }
    // Left without a value when no IMAP server is entered; the worker then tests the SMTP login
    // alone.
    std::optional<ImapAccount> imap;
    if (!m_imapServer->text().trimmed().isEmpty()) {
        ImapAccount a;
        a.server = m_imapServer->text().trimmed();
        a.port = portOf(m_imapPort);
        // An empty user or password falls back to the SMTP one, as it does when the mailbox is
        // read for refusals.
        a.user = m_imapUser->text().trimmed().isEmpty() ? m_user->text() : m_imapUser->text().trimmed();
        bool imapOk = false;
        // The client must have its password by now, because an empty box borrows it. In that case
        // imapOk is never set, so the test below looks at the text of the box as well.
        a.password = m_imapPassword->text().isEmpty() ? client->password()
                                                      : password(m_imapPassword, m_storedImapPassword, &imapOk);
        if (!m_imapPassword->text().isEmpty() && !imapOk) {
            common::Message(this, common::Icon::Error, QString(), texts::kImapSecretUnreadable);
            return;
        }
        a.caFile = m_caFile->text().trimmed();
        a.timeoutSeconds = MailTimeoutSeconds();
        imap = a;
    }

    // The checks talk to servers that may be slow: off the window's thread.
    struct Outcome {
        bool smtp = false;
        QString smtpWhy;
        bool imap = false;
        QString imapWhy;
    };
    // Shared by the worker, which fills it, and the finished handler, which reads it only after
    // the worker has ended; so it needs no lock. The shared pointer keeps it alive if the window
    // goes first.
    auto outcome = std::make_shared<Outcome>();
    m_checking = true;
    m_checkButton->setEnabled(false);
    setCursor(Qt::BusyCursor);
    QThread* worker = QThread::create([client, imap, outcome] {
        outcome->smtp = client->checkLogin(&outcome->smtpWhy);
        if (imap)
            outcome->imap = ImapMailbox(*imap).checkLogin(&outcome->imapWhy);
    });
    // The thread has no parent and deletes itself, so it can outlive the window.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    const bool withImap = imap.has_value();
    // Naming the window as context runs this on its thread, where boxes and messages may be used,
    // and drops the call if the window has been destroyed meanwhile.
    connect(worker, &QThread::finished, this, [this, outcome, withImap] {
        m_checking = false;
        m_checkButton->setEnabled(true);
        unsetCursor();
        QStringList lines;
        lines << (outcome->smtp ? texts::kSmtpLoginOk : texts::kSmtpLoginFailed + outcome->smtpWhy);
        if (withImap)
            lines << (outcome->imap ? texts::kImapLoginOk : texts::kImapLoginFailed + outcome->imapWhy);
        lines << texts::kNothingSent;
        // The mailbox counts only if it was tested. SMTP accepted and IMAP refused gives the error
        // icon with three lines: the success, the failure with its reason, and the note that
        // nothing was sent.
        const bool ok = outcome->smtp && (!withImap || outcome->imap);
        common::Message(this, ok ? common::Icon::Information : common::Icon::Error, texts::kCheckTitle,
                        lines.join(QLatin1Char('\n')));
    });
    worker->start();
}

} // namespace mail
