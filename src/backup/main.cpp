#include "backup/startup.h"

#include <QApplication>

#include <sys/stat.h>

int main(int argc, char** argv)
{
    // Archives, history and staged files are the user's alone, also while being written.
    ::umask(077);
    backup::PrepareEnvironment(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("yedekle"));
    QGuiApplication::setDesktopFileName(QStringLiteral("dalora-yedekle"));
    return backup::RunBackupProgram(app);
}
