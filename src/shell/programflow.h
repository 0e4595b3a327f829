#pragma once
// Start, run and stop: login, then the splash, then the main window. The login and
// splash windows stay loaded, hidden, until the end.
#include <QObject>
#include <QPointer>

#include "shell/mainwindow.h"

namespace shell {

class LoginWindow;
class SplashWindow;

class ProgramFlow : public QObject {
    Q_OBJECT
public:
    ProgramFlow();
    ~ProgramFlow() override;
    void start();

    LoginWindow* login() const { return m_login; }
    SplashWindow* splash() const { return m_splash; }
    MainWindow* mainWindow() const { return m_main; }

signals:
    void mainWindowShown();

private:
    LoginWindow* m_login;
    SplashWindow* m_splash;
    QPointer<MainWindow> m_main;
};

// Sets up what both the program and its tests need: titles, Turkish texts of Qt's dialogs.
void PrepareApplication();

} // namespace shell
