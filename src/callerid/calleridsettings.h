#pragma once
// The caller-ID settings window Form16, reached from the tools window: the source, the
// office's area code, the desk's extension and the telephone system's secret (or the SIP
// extension's password); a test button
// opens the source as typed and shows what it says.
#include "ui/fixeddialog.h"

#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;

namespace callerid {

class CallerIdDevice;

class CallerIdSettingsWindow final : public ui::FixedDialog {
    Q_OBJECT
public:
    explicit CallerIdSettingsWindow(QWidget* parent = nullptr);

private:
    void tryDevice();
    void save();
    // Names the password box after the source typed: the telephone system's or the SIP one.
    void showSecretKind();
    // The secret typed, else the one stored.
    QString secret() const;
    bool needsSecret() const;

    QLineEdit* m_device;
    QLineEdit* m_areaCode;
    QLineEdit* m_extension;
    QLineEdit* m_secret;
    QLabel* m_testStatus;
    QPointer<CallerIdDevice> m_trial;
};

// Opens the window modal over parent.
void ShowCallerIdSettings(QWidget* parent);

} // namespace callerid
