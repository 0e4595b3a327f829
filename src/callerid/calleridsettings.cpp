/*
 * Edits the caller-ID source, area code, extension and password and puts them to work without a
 * restart. The constructor builds the form, fills it from the stored settings and ties the source
 * box to showSecretKind(), so the password box follows the source typed. tryDevice() opens a
 * device from the unsaved text and passes its status to the label; save() checks the input, writes
 * the settings and restarts the IncomingCalls objects found under the top-level widgets. Both go
 * through secret(), which falls back to the stored password.
 */
#include "callerid/calleridsettings.h"

#include "callerid/calleriddevice.h"
#include "callerid/incomingcalls.h"
#include "callerid/sourcesettings.h"
#include "callerid/texts.h"
#include "common/dialogs.h"
#include "ui/formrows.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace callerid {
namespace {

// Case and surrounding blanks are ignored, so " AMI:host" counts as well.
bool isAmi(const QString& device) { return device.trimmed().startsWith(QLatin1String("ami:"), Qt::CaseInsensitive); }

// The password box holds the SIP extension's password when the source is a SIP address.
bool isSip(const QString& device)
{
    const QString d = device.trimmed();
    // The colon belongs to the prefix, so "sips:" needs a test of its own: "sips:desk" does not
    // start with "sip:".
    return d.startsWith(QLatin1String("sip:"), Qt::CaseInsensitive)
           || d.startsWith(QLatin1String("sips:"), Qt::CaseInsensitive);
}

} // namespace

CallerIdSettingsWindow::CallerIdSettingsWindow(QWidget* parent) : ui::FixedDialog(parent)
{
    setObjectName(QStringLiteral("Form16"));
    setWindowTitle(texts::SettingsCaption);
    // ShowCallerIdSettings() keeps no pointer to the window, so closing it has to free it.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    auto* grid = new QGridLayout;
    m_device = ui::AddLabelledBox(this, grid, 0, "Label1", texts::SettingsDevice, "Text1");
    m_device->setMaxLength(300);
    m_device->setMinimumWidth(360);
    m_device->setPlaceholderText(texts::SettingsDeviceHint);
    m_device->setToolTip(texts::SettingsDeviceHint);
    m_areaCode = ui::AddLabelledBox(this, grid, 1, "Label2", texts::SettingsAreaCode, "Text2");
    // The lower bound of zero lets the box stay empty; otherwise it takes up to four digits.
    m_areaCode->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), m_areaCode));
    m_extension = ui::AddLabelledBox(this, grid, 2, "Label3", texts::SettingsExtension, "Text3");
    m_extension->setMaxLength(40);
    m_secret = ui::AddLabelledBox(this, grid, 3, "Label4", texts::SettingsSecret, "Text4");
    m_secret->setEchoMode(QLineEdit::Password);
    m_secret->setMaxLength(200);
    layout->addLayout(grid);
    m_testStatus = new QLabel(this);
    m_testStatus->setObjectName(QStringLiteral("Label5"));
    m_testStatus->setWordWrap(true);
    m_testStatus->setMinimumHeight(40);
    layout->addWidget(m_testStatus);
    auto* buttons = new QHBoxLayout;
    connect(ui::AddNamedButton(this, buttons, "Button1", texts::SettingsTry), &QPushButton::clicked, this,
            &CallerIdSettingsWindow::tryDevice);
    connect(ui::AddNamedButton(this, buttons, "Button2", texts::SettingsSave), &QPushButton::clicked, this,
            &CallerIdSettingsWindow::save);
    connect(ui::AddNamedButton(this, buttons, "Button3", texts::SettingsClose), &QPushButton::clicked, this,
            &QWidget::close);
    layout->addLayout(buttons);

    m_device->setText(settings::Device());
    m_areaCode->setText(settings::AreaCode());
    m_extension->setText(settings::Extension());
    // Connected after the boxes are filled, then called once by hand: setting an empty source
    // would emit no textChanged, and the password label would keep its first text.
    connect(m_device, &QLineEdit::textChanged, this, &CallerIdSettingsWindow::showSecretKind);
    showSecretKind();
}

void CallerIdSettingsWindow::showSecretKind()
{
    const bool sip = isSip(m_device->text());
    // Found by the object name given in the constructor; the two must stay equal, as the result is
    // used without a null check.
    auto* label = findChild<QLabel*>(QStringLiteral("Label4"));
    label->setText(sip ? texts::SettingsSipPassword : texts::SettingsSecret);
    m_secret->setAccessibleName(label->text());
    // A stored secret is never shown; an empty box keeps it.
    const bool stored = sip ? settings::HasSipPassword() : settings::HasAmiSecret();
    m_secret->setPlaceholderText(stored ? texts::SettingsSecretKept : QString());
}

QString CallerIdSettingsWindow::secret() const
{
    // The kind follows the source now in the box, not the stored one: after changing "ami:..." to
    // "sip:..." the stored SIP password is the fallback.
    if (!m_secret->text().isEmpty())
        return m_secret->text();
    return isSip(m_device->text()) ? settings::SipPassword() : settings::AmiSecret();
}

// Only an "ami:" source is held back for lack of a password; a SIP source without one passes.
bool CallerIdSettingsWindow::needsSecret() const { return isAmi(m_device->text()) && secret().isEmpty(); }

void CallerIdSettingsWindow::tryDevice()
{
    // The earlier trial goes first, so two trials never hold the same source; on the first run the
    // pointer is null and delete does nothing.
    delete m_trial;
    const QString device = m_device->text().trimmed();
    // A serial line opens once: the one the program listens on already says how it is.
    if (device.startsWith(QLatin1String("serial:"), Qt::CaseInsensitive) && device == settings::Device()) {
        // The first IncomingCalls found answers; when there is none, the line is opened as a trial
        // below.
        for (QWidget* w : QApplication::topLevelWidgets())
            for (IncomingCalls* calls : w->findChildren<IncomingCalls*>()) {
                m_testStatus->setText(calls->deviceStatus());
                return;
            }
    }
    m_trial = CallerIdDevice::CreateWith(device, secret(), m_extension->text().trimmed(), this);
    // Connected before start() so that a status change during the start reaches the label; the
    // explicit read afterwards covers a device that signalled nothing.
    connect(m_trial, &CallerIdDevice::statusChanged, m_testStatus, &QLabel::setText);
    m_trial->start();
    m_testStatus->setText(m_trial->status());
}

void CallerIdSettingsWindow::save()
{
    const QString device = m_device->text().trimmed();
    if (!device.isEmpty()) {
        // Created but never started: only its type matters, as a NoCallerIdDevice means the text
        // names no usable source. An empty source skips this check and is saved as it is.
        const std::unique_ptr<CallerIdDevice> probe(CallerIdDevice::CreateWith(device, QString(), QString()));
        if (qobject_cast<NoCallerIdDevice*>(probe.get())) {
            common::Message(this, common::Icon::Error, texts::WarningTitle, texts::BadDeviceSetting.arg(device));
            m_device->setFocus();
            return;
        }
    }
    // Both checks come before the first write, so a refused save leaves the settings and a running
    // trial untouched.
    if (needsSecret()) {
        common::Message(this, common::Icon::Error, texts::WarningTitle, texts::SettingsSecretNeeded);
        m_secret->setFocus();
        return;
    }
    // The trial must let go of the source before the restart below opens it for the running
    // program.
    delete m_trial;
    settings::SetDevice(device);
    settings::SetAreaCode(m_areaCode->text());
    settings::SetExtension(m_extension->text());
    // Same split as in secret(): a SIP source uses the SIP slot, anything else the AMI slot.
    if (!m_secret->text().isEmpty()) {
        if (isSip(device))
            settings::SetSipPassword(m_secret->text());
        else
            settings::SetAmiSecret(m_secret->text());
    }
    m_secret->clear();
    // The running program listens to the new source at once.
    for (QWidget* w : QApplication::topLevelWidgets())
        for (IncomingCalls* calls : w->findChildren<IncomingCalls*>())
            calls->restartDevice();
    common::Message(this, common::Icon::Information, texts::SettingsSavedTitle, texts::SettingsSaved);
    close();
}

void ShowCallerIdSettings(QWidget* parent)
{
    auto* window = new CallerIdSettingsWindow(parent);
    window->showModal();
}

} // namespace callerid
