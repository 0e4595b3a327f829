#pragma once
#include "ui/fixeddialog.h"

class QLineEdit;

namespace shell {

// The tools window Form12, modal over the main window.
void ShowTools(QWidget* parent);

class ToolsWindow : public ui::FixedDialog {
    Q_OBJECT
public:
    explicit ToolsWindow(QWidget* parent);
    // Starts the backup program beside this one with the launch token; tells the user when it cannot.
    void startBackup();
};

// The password window Form11.
class PasswordWindow : public ui::FixedDialog {
    Q_OBJECT
public:
    explicit PasswordWindow(QWidget* parent);
    void confirm();
    // Stores a fresh hash record of the canonical password text.
    static void SifreKaydet(const QString& canonical);

private:
    QLineEdit* m_first;
    QLineEdit* m_second;
};

} // namespace shell
