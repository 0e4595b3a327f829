#include "backup/startup.h"

#include "backup/backupfiles.h"
#include "backup/launch.h"
#include "backup/mainwindow.h"
#include "backup/settings.h"
#include "backup/texts.h"
#include "common/appfolder.h"
#include "common/dialogs.h"
#include "common/keyboard.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLockFile>
#include <QTranslator>

#include <cstdio>
#include <cstring>

namespace backup {

namespace {
// An automatic run speaks only through its exit status and one line on failure.
void quietHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg)
        std::fprintf(stderr, "yedekle: %s\n", message.toLocal8Bit().constData());
}
} // namespace

void PrepareEnvironment(int argc, char** argv)
{
    bool automatic = false;
    for (int i = 1; i < argc; ++i)
        automatic = automatic || std::strstr(argv[i], "OtoYedekAl") != nullptr;
    if (automatic && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (automatic)
        qInstallMessageHandler(quietHandler);
}

namespace {

bool hasRealDisplay()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void printFailure(const QString& text)
{
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fprintf(stderr, "yedekle: %s\n", line.toLocal8Bit().constData());
}

} // namespace

void PrepareApplication()
{
    // Qt's own texts (choosers, buttons of message boxes) in Turkish.
    auto* translator = new QTranslator(qApp);
    if (translator->load(QStringLiteral("qtbase_tr"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
    QApplication::setWindowIcon(common::ProgramIcon());
    // Messages without a title of their own carry this program's title.
    common::Dialogs::setProgramTitle(texts::ProgramTitle);
    common::InstallKeyboardHelp();
}

int RunBackupProgram(QApplication& app)
{
    PrepareApplication();

    ProgramContext context;
    context.appFolder = common::AppFolder();
    context.settings = LoadSettings(context.appFolder);

    // One instance at a time; a lock whose owner has died is taken over, whatever its age.
    QLockFile lock(common::JoinPath(context.appFolder, LockFileName));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0))
        return 0;

    const LaunchCheck check = CheckCommandLine(CommandLineText(app.arguments().mid(1)), context.settings.launchToken);
    context.automatic = check.automatic;

    MainWindow window(context);
    if (!check.tokenPresent)
        return 0;

    int status = 0;
    QObject::connect(&window, &MainWindow::ended, &app, [&app, &status](int code) {
        status = code;
        // Queued: the end may come before the event loop runs.
        QMetaObject::invokeMethod(
            &app, [&app, code] { app.exit(code); }, Qt::QueuedConnection);
    });

    if (check.automatic) {
        if (window.backupTarget().isEmpty()) {
            if (hasRealDisplay())
                common::Message(nullptr, common::Icon::Information, QString(), texts::NoTargetAutomatic);
            printFailure(texts::NoTargetAutomatic);
            return 2;
        }
        window.startBackup();
    } else {
        window.show();
    }
    const int code = app.exec();
    if (check.automatic && code != 0)
        printFailure(window.lastFailure());
    return code != 0 ? code : status;
}

} // namespace backup
