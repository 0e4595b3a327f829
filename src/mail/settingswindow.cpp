#include "mail/settingswindow.h"

#include "common/dialogs.h"
#include "common/panel.h"
#include "common/secret.h"
#include "mail/texts.h"
#include "store/connection.h"
#include "ui/fixeddialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace mail {
namespace {

QLabel* redLabel(const QString& text, const QString& name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setStyleSheet(QStringLiteral("color: #FF0000;"));
    return label;
}

} // namespace

MailSettingsWindow::MailSettingsWindow(QWidget* parent)
    : PlainDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("Form44"));
    setWindowTitle(texts::kSettingsCaption);
    setModal(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("Frame1"));
    // The panel is white whatever the desktop's theme, so its texts and boxes are too.
    common::UseLightPanel(frame);
    outer->addWidget(frame);

    auto* layout = new QVBoxLayout(frame);
    auto* heading = new QLabel(texts::kSettingsHeading, frame);
    heading->setObjectName(QStringLiteral("Label7"));
    QFont bold = heading->font();
    bold.setBold(true);
    bold.setUnderline(true);
    heading->setFont(bold);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);

    // The light red of the focused box comes with dark text, whatever the theme's text colour.
    const QString focusStyle = QStringLiteral("QLineEdit:focus { background-color: #FFC0C0; color: #000000; }");
    const auto addBox
        = [&](const QString& labelText, const QString& labelName, const QString& boxName, const QString& start) {
              QLabel* label = redLabel(labelText, labelName, frame);
              auto* box = new QLineEdit(start, frame);
              box->setObjectName(boxName);
              box->setStyleSheet(focusStyle);
              box->setAccessibleName(labelText);
              label->setBuddy(box);
              // Any change counts, also a text set without keys (by assistive technology or a
              // paste tool): isModified() would only see typing.
              connect(box, &QLineEdit::textChanged, this, [this, box] { m_changed.insert(box); });
              layout->addWidget(label);
              layout->addWidget(box);
              return box;
          };
    m_server = addBox(texts::kSmtpLabel, QStringLiteral("Label1"), QStringLiteral("Text1"), texts::kSmtpPlaceholder);
    m_user = addBox(texts::kUserLabel, QStringLiteral("Label2"), QStringLiteral("Text2"), texts::kUserPlaceholder);
    m_password
        = addBox(texts::kPasswordLabel, QStringLiteral("Label3"), QStringLiteral("Text3"), texts::kPasswordPlaceholder);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setStyleSheet(QStringLiteral("lineedit-password-character: 42")); // shown as "*"

    auto* buttons = new QHBoxLayout;
    auto* confirmButton = new QPushButton(texts::kConfirm, frame);
    confirmButton->setObjectName(QStringLiteral("Button1"));
    confirmButton->setAutoDefault(false);
    auto* cancelButton = new QPushButton(texts::kCancel, frame);
    cancelButton->setObjectName(QStringLiteral("Button2"));
    cancelButton->setAutoDefault(false);
    buttons->addWidget(confirmButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);

    QLabel* note = redLabel(texts::kSettingsNote, QStringLiteral("Label4"), frame);
    note->setWordWrap(true);
    layout->addWidget(note);

    connect(confirmButton, &QPushButton::clicked, this, &MailSettingsWindow::confirm);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    setFixedWidth(360);
    adjustSize();
    setFixedSize(size());
    ui::CentreOnScreen(this);
}

void MailSettingsWindow::confirm()
{
    const struct {
        QLineEdit* box;
        const QString& message;
    } checks[] = {{m_server, texts::kEnterSmtp}, {m_user, texts::kEnterUser}, {m_password, texts::kEnterPassword}};
    for (const auto& check : checks) {
        if (check.box->text().isEmpty()) {
            common::Message(this, common::Icon::Error, texts::kWarningTitle, check.message);
            check.box->setFocus();
            return;
        }
    }
    if (!save())
        return;
    common::Message(this, common::Icon::Information, texts::kSavedTitle, texts::kSaved);
    accept();
}

bool MailSettingsWindow::save()
{
    // A box still holding its untouched example text keeps the stored value, so a
    // confirmation without changes does not replace real settings by the examples.
    QStringList assignments;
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
        if (sealed.isEmpty()) {
            common::Message(this, common::Icon::Error, QString(), texts::kSealFailed);
            return false;
        }
        values << sealed;
    }
    if (assignments.isEmpty())
        return true;
    try {
        store::Connection db = store::Connection::desk(store::kFirmalarFile);
        db.execute(QStringLiteral("update MAIL_AYAR set ") + assignments.join(QStringLiteral(", ")), values);
    } catch (const store::DbError& e) {
        common::Message(this, common::Icon::Error, QString(), e.text());
        return false;
    }
    return true;
}

} // namespace mail
