/*
 * Turns dates and times into display texts and archive names by fixed patterns.
 */
#include "backup/naming.h"

namespace backup {

QString DateText(const QDate& date) { return date.toString(QStringLiteral("dd.MM.yyyy")); }

QString TimeText(const QTime& time) { return time.toString(QStringLiteral("HH:mm:ss")); }

QString DayFolderName(const QDate& date) { return DateText(date); }

QString ArchiveFileName(const QDateTime& when)
{
    const QDate d = when.date();
    const QTime t = when.time();
    // Each arg() fills the lowest marker left, so the order of the calls is the order within the
    // name.
    return QStringLiteral("%1%2%3.%4%5%6.ksd")
        .arg(d.day())
        .arg(d.month())
        .arg(d.year())
        .arg(t.hour())
        .arg(t.minute())
        .arg(t.second());
}

} // namespace backup
