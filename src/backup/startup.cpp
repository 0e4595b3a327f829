#include "startup.h"

#include "backupfiles.h"
#include "dialogs.h"
#include "launch.h"
#include "mainwindow.h"
#include "naming.h"
#include "settings.h"
#include "texts.h"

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
}  // namespace

void prepareEnvironment(int argc, char** argv)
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

}  // namespace

int runBackupProgram(QApplication& app)
{
    QTranslator qtTranslator;
    if (qtTranslator.load(QStringLiteral("qtbase_tr"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtTranslator);

    ProgramContext context;
    context.appFolder = appFolder();
    context.settings = loadSettings(context.appFolder);

    // One instance at a time; a lock whose owner has died is taken over, whatever its age.
    QLockFile lock(joinPath(context.appFolder, LockFileName));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0))
        return 0;

    const LaunchCheck check =
        checkCommandLine(commandLineText(app.arguments().mid(1)), context.settings.launchToken);
    context.automatic = check.automatic;

    MainWindow window(context);
    if (!check.tokenPresent)
        return 0;

    int status = 0;
    QObject::connect(&window, &MainWindow::ended, &app, [&app, &status](int code) {
        status = code;
        // Queued: the end may come before the event loop runs.
        QMetaObject::invokeMethod(&app, [&app, code] { app.exit(code); }, Qt::QueuedConnection);
    });

    if (check.automatic) {
        if (window.backupTarget().isEmpty()) {
            if (hasRealDisplay())
                Dialogs::current().message(nullptr, QMessageBox::Information, QString(), texts::NoTargetAutomatic);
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

}  // namespace backup
