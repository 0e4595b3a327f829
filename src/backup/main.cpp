#include "startup.h"

#include <QApplication>

int main(int argc, char** argv)
{
    backup::prepareEnvironment(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("yedekle"));
    QGuiApplication::setDesktopFileName(QStringLiteral("dalora-yedekle"));
    return backup::runBackupProgram(app);
}
