#pragma once
#include <QDateTime>
#include <QString>

namespace backup {

// Joins with the platform's separator.
QString joinPath(const QString& folder, const QString& name);
// Turkish short date, e.g. 05.03.2010.
QString dateText(const QDate& date);
// Turkish long time, e.g. 14:07:09.
QString timeText(const QTime& time);
QString dayFolderName(const QDate& date);
// d M yyyy "." H m s ".ksd", no leading zeros: 14:07:09 on 5 March 2010 -> 532010.1479.ksd
QString archiveFileName(const QDateTime& when);

}  // namespace backup
