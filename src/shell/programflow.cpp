#include "shell/programflow.h"

#include "common/dialogs.h"
#include "common/keyboard.h"
#include "directory/directorylist.h"
#include "mail/mailwindows.h"
#include "shell/loginwindow.h"
#include "shell/mainwindow.h"
#include "shell/splashwindow.h"
#include "shell/texts.h"
#include "store/password.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

namespace shell {

void PrepareApplication()
{
    QApplication::setApplicationName(QStringLiteral("dalora"));
    QApplication::setApplicationDisplayName(texts::ProgramTitle);
    // The desktop entry and the window icon of every window, the person directory's included.
    QGuiApplication::setDesktopFileName(QStringLiteral("dalora"));
    QApplication::setWindowIcon(common::ProgramIcon());
    common::Dialogs::setProgramTitle(texts::ProgramTitle);
    common::InstallKeyboardHelp();
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    // Yes, No, OK and the file choosers in Turkish.
    auto* translator = new QTranslator(qApp);
    if (translator->load(QLocale(QLocale::Turkish, QLocale::Turkey), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
    directory::SetOpenMessage([](QWidget* opener, const QString& recipient, const QString& subject) {
        mail::OpenSingleMessage(opener, recipient, subject);
    });
}

ProgramFlow::ProgramFlow() : m_login(new LoginWindow), m_splash(new SplashWindow)
{
    connect(m_login, &LoginWindow::cancelled, qApp, [] { QCoreApplication::exit(0); });
    connect(m_login, &LoginWindow::accepted_, m_splash, &QWidget::show);
    connect(m_splash, &SplashWindow::finished, this, [this] {
        m_main = new MainWindow;
        m_main->setAttribute(Qt::WA_DeleteOnClose, false);
        m_main->showMaximized();
        emit mainWindowShown();
    });
}

ProgramFlow::~ProgramFlow()
{
    directory::DiscardPreloadedDirectory();
    delete m_main;
    delete m_splash;
    delete m_login;
}

void ProgramFlow::start()
{
    m_login->show();
    // The company list is read while the password is typed and the splash shows, ready when
    // the main window opens; nothing of it is shown before the login.
    directory::PreloadDirectory(QStringLiteral("KAYITLAR"));
    if (store::DefaultLoginPasswordRefused())
        common::Message(m_login, common::Icon::Warning, texts::Warning, texts::BadDefaultPassword);
}

} // namespace shell
