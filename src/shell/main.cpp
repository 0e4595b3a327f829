#include "callerid/incomingcalls.h"
#include "callerid/popupplacement.h"
#include "common/appfolder.h"
#include "common/clock.h"
#include "common/dialogs.h"
#include "shell/programflow.h"
#include "shell/texts.h"
#include "store/connection.h"
#include "store/numberkey.h"
#include "store/schema.h"

#include <QApplication>
#include <cstdio>
#include <cstring>

namespace {

bool hasDisplay()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && platform != "xcb" && platform != "wayland")
        return true;
    return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

} // namespace

int main(int argc, char** argv)
{
    // A telephone system announces a call to the running program.
    if (argc >= 2 && std::strcmp(argv[1], "--incoming-call") == 0) {
        QCoreApplication app(argc, argv);
        return callerid::DeliverIncomingCall(argc >= 3 ? QString::fromLocal8Bit(argv[2]) : QString());
    }
    if (!hasDisplay()) {
        std::fprintf(stderr, "%s\n", qPrintable(shell::texts::NoDisplay));
        return 1;
    }
    QApplication app(argc, argv);
    shell::PrepareApplication();
    callerid::CallInjectionServer instance;
    try {
        common::PrepareAppFolder();
        // One program per data folder, decided before the login: a second start brings the
        // running one forward and ends.
        if (const int code = instance.claimProgram(); code >= 0)
            return code;
        store::EnsureDataFiles();
    } catch (const store::DbError& e) {
        common::Message(nullptr, common::Icon::Error, shell::texts::ProgramTitle, e.text());
        return 1;
    }
    shell::ProgramFlow flow;
    QObject::connect(&instance, &callerid::CallInjectionServer::raiseRequested, [] { callerid::RaiseProgram(); });
    flow.start();
    const int code = app.exec();
    // Keys not yet written stay waiting for the next start.
    store::StopNumberKeyWriting();
    return code;
}
