#pragma once
#include "ui/fixeddialog.h"

class QLabel;
class QLineEdit;

namespace shell {

// A password box: digits, Backspace and one comma, at most fifteen characters, shown as
// stars, whole content selected on focus.
QLineEdit* MakePasswordBox(QWidget* parent, const QString& objectName);

// The login window Form13.
class LoginWindow : public ui::FixedDialog {
    Q_OBJECT
public:
    explicit LoginWindow(QWidget* parent = nullptr);

    // Reads the stored password and shows the factory-password hint while it is still in use.
    void Parola2_Al();
    void login();
    bool hintVisible() const;

signals:
    void accepted_();
    void cancelled();

protected:
    // Closed by the window system (it has no close box): the same as "VAZGEÇ -ESC-". The
    // window stays loaded, hidden, until the program ends.
    void closeEvent(QCloseEvent* event) override;

private:
    QLineEdit* m_password;
    QLabel* m_hint;
};

} // namespace shell
