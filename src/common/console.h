#pragma once
// What the command-line tools say on their terminal, and the password they read from it.
#include <QString>

namespace common {

// One line to standard output, flushed, so a cron log keeps the order of what was done.
void Say(const QString& text);
// One line to standard error.
void Complain(const QString& text);
// One line from standard input; on a terminal the prompt goes to standard error and what is
// typed is not echoed.
QString ReadSecretLine(const char* prompt);

} // namespace common
