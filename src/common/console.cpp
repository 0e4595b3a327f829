/*
 * Prints single lines for command-line tools and reads a password, with the prompt kept out of
 * standard output.
 */
#include "common/console.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace common {

void Say(const QString& text)
{
    std::fprintf(stdout, "%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

void Complain(const QString& text) { std::fprintf(stderr, "%s\n", text.toUtf8().constData()); }

QString ReadSecretLine(const char* prompt)
{
    const bool terminal = isatty(STDIN_FILENO);
    termios saved {};
    if (terminal) {
        std::fprintf(stderr, "%s", prompt);
        tcgetattr(STDIN_FILENO, &saved);
        // Only the copy loses its echo flag; saved goes back unchanged after the read.
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        // The user's Enter was not echoed either, so the cursor still stands behind the prompt.
        std::fprintf(stderr, "\n");
    }
    return QString::fromStdString(line);
}

} // namespace common
