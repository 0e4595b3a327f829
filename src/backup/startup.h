#pragma once
class QApplication;

namespace backup {

// Before the application object exists: an automatic run from cron has no display,
// so it runs on the offscreen platform.
void PrepareEnvironment(int argc, char** argv);

// Turkish texts of Qt's own dialogs, the icon and the title of the program's messages.
void PrepareApplication();

// The start-up sequence and the event loop; returns the exit status.
int RunBackupProgram(QApplication& app);

} // namespace backup
