#pragma once
#include <QString>
#include <QStringList>

namespace backup {

inline const QString AutomaticWord = QStringLiteral("OtoYedekAl");

struct LaunchCheck {
    bool tokenPresent = false;
    bool automatic = false;
};

// The command line is the arguments after the program name, joined with blanks.
QString CommandLineText(const QStringList& argumentsWithoutProgram);
// Both tests are exact, case-sensitive containment; automatic mode needs the token too.
LaunchCheck CheckCommandLine(const QString& commandLine, const QString& launchToken);

} // namespace backup
