#pragma once
#include <QDateTime>
#include <QString>

namespace backup {

// Turkish short date, e.g. 05.03.2010.
QString DateText(const QDate& date);
// Turkish long time, e.g. 14:07:09.
QString TimeText(const QTime& time);
QString DayFolderName(const QDate& date);
// d M yyyy "." H m s ".ksd", no leading zeros: 14:07:09 on 5 March 2010 -> 532010.1479.ksd
QString ArchiveFileName(const QDateTime& when);

} // namespace backup
