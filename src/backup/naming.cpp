#include "naming.h"

#include <QDir>

namespace backup {

QString joinPath(const QString& folder, const QString& name)
{
    if (folder.endsWith(QDir::separator()))
        return folder + name;
    return folder + QDir::separator() + name;
}

QString dateText(const QDate& date)
{
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

QString timeText(const QTime& time)
{
    return time.toString(QStringLiteral("HH:mm:ss"));
}

QString dayFolderName(const QDate& date)
{
    return dateText(date);
}

QString archiveFileName(const QDateTime& when)
{
    const QDate d = when.date();
    const QTime t = when.time();
    return QStringLiteral("%1%2%3.%4%5%6.ksd")
        .arg(d.day()).arg(d.month()).arg(d.year())
        .arg(t.hour()).arg(t.minute()).arg(t.second());
}

}  // namespace backup
