/*
 * Resolves where the data files live, an environment variable taking precedence over the
 * executable's folder, and supplies a clock that tests can fix.
 */
#include "store/appfolder.h"

#include <QCoreApplication>
#include <QDir>

namespace store {
namespace {
QDateTime g_fixedNow;
}

QString AppFolder()
{
    const QString overridden = qEnvironmentVariable("DALORA_APPFOLDER");
    if (!overridden.isEmpty())
        return QDir::toNativeSeparators(QDir::cleanPath(QDir(overridden).absolutePath()));
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
}

QString JoinPath(const QString& folder, const QString& name)
{
    const QChar sep = QDir::separator();
    if (folder.isEmpty())
        return name;
    // A root folder already ends in the separator.
    if (folder.endsWith(sep))
        return folder + name;
    return folder + sep + name;
}

QString DataFilePath(const QString& fileName)
{
    return JoinPath(AppFolder(), fileName);
}

QDateTime now()
{
    // An invalid time, the initial state, selects the real clock; setting one again releases a
    // fixed time.
    return g_fixedNow.isValid() ? g_fixedNow : QDateTime::currentDateTime();
}

void setNowForTests(const QDateTime& fixed)
{
    g_fixedNow = fixed;
}

} // namespace store
