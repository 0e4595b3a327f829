#pragma once
class QApplication;

namespace backup {

// Before the application object exists: an automatic run from cron has no display,
// so it runs on the offscreen platform.
void prepareEnvironment(int argc, char** argv);

// The start-up sequence and the event loop; returns the exit status.
int runBackupProgram(QApplication& app);

}  // namespace backup
