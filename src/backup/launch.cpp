/*
 * Flattens the arguments into one text and searches it by containment, so a word also counts
 * inside a longer argument.
 */
#include "backup/launch.h"

namespace backup {

QString CommandLineText(const QStringList& argumentsWithoutProgram)
{
    return argumentsWithoutProgram.join(QLatin1Char(' '));
}

LaunchCheck CheckCommandLine(const QString& commandLine, const QString& launchToken)
{
    LaunchCheck check;
    // Every text contains an empty one, so an empty token counts as absent.
    check.tokenPresent = !launchToken.isEmpty() && commandLine.contains(launchToken, Qt::CaseSensitive);
    check.automatic = check.tokenPresent && commandLine.contains(AutomaticWord, Qt::CaseSensitive);
    return check;
}

} // namespace backup
