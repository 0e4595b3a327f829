#pragma once
// Every message box and file or folder choice of the backup program goes through here,
// so tests can answer them without a real dialog.

#include <QMessageBox>
#include <QString>

class QWidget;

namespace backup {

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // An empty title gives the program's title.
    virtual void message(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) = 0;
    virtual QMessageBox::StandardButton question(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                 const QString& text) = 0;
    // Empty text on cancel.
    virtual QString chooseFolder(QWidget* parent, const QString& title) = 0;
    virtual QString chooseFile(QWidget* parent, const QString& title, const QString& filter) = 0;

    static Dialogs& current();
    // Takes no ownership; nullptr restores the real dialogs.
    static void install(Dialogs* dialogs);
};

// The real Qt dialogs.
class QtDialogs : public Dialogs {
public:
    void message(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) override;
    QMessageBox::StandardButton question(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                         const QString& text) override;
    QString chooseFolder(QWidget* parent, const QString& title) override;
    QString chooseFile(QWidget* parent, const QString& title, const QString& filter) override;
};

}  // namespace backup
