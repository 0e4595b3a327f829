/*
 * Keeps the small text files of the backup program: the target folder, the history of archives and
 * the restore marker. History lines are added by appending, but removed by rewriteHistory, which
 * passes the lines through the caller's filter and swaps in a new file. FormatHistoryLine and
 * ParseHistoryLine fix the line format that both ways share.
 */
#include "backup/backupfiles.h"

#include "common/appfolder.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>
#include <functional>

namespace backup {
namespace {

constexpr QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The history names every archive: another user has no business reading it.
bool openOwnerOnly(QFile& file, QIODevice::OpenMode mode)
{
    if (!file.open(mode, OwnerOnly))
        return false;
    // An older file keeps the mode it was made with unless it is narrowed here.
    file.setPermissions(OwnerOnly);
    return true;
}

// Accepts LF and CRLF line ends. Blank lines vanish here, so a rewrite also drops them from the
// file and ends each line with CRLF.
QStringList readLines(QFile& file)
{
    QStringList lines;
    const QString all = QString::fromUtf8(file.readAll());
    for (QString line : all.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

// Writes the kept lines to yedek.yedek and puts it in place of yedekleme.lst in one rename,
// so the history is never lost half-way.
bool rewriteHistory(const QString& appFolder, const std::function<QList<QString>(const QStringList&)>& filter)
{
    const QString listPath = common::JoinPath(appFolder, HistoryFileName);
    QFile list(listPath);
    // Without a history there is nothing to remove, which counts as success.
    if (!list.exists())
        return true;
    if (!list.open(QIODevice::ReadOnly))
        return false;
    const QStringList kept = filter(readLines(list));
    list.close();

    const QString tempPath = common::JoinPath(appFolder, HistoryTempFileName);
    QFile temp(tempPath);
    if (!openOwnerOnly(temp, QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (const QString& line : kept)
        temp.write(line.toUtf8() + "\r\n");
    // Written bytes may still sit in the buffer, so a full disk can show up only at the flush; it
    // must be checked before the old list is replaced.
    const bool written = temp.flush() && temp.error() == QFileDevice::NoError;
    temp.close();
    // On POSIX systems std::rename replaces an existing file, which QFile::rename refuses to do.
    // If it fails, the old list is still in place and only the temporary file goes.
    if (!written
        || std::rename(QFile::encodeName(tempPath).constData(), QFile::encodeName(listPath).constData()) != 0) {
        QFile::remove(tempPath);
        return false;
    }
    return true;
}

} // namespace

QString LoadBackupTarget(const QString& appFolder)
{
    QFile file(common::JoinPath(appFolder, TargetFileName));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString line = QString::fromUtf8(file.readLine());
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    // Quotes protect a comma in the path: "/mnt/a,b" gives /mnt/a,b, while the same text unquoted
    // gives /mnt/a. With no closing quote the rest of the line is taken.
    if (line.startsWith(QLatin1Char('"'))) {
        const int close = line.indexOf(QLatin1Char('"'), 1);
        return close < 0 ? line.mid(1) : line.mid(1, close - 1);
    }
    const int comma = line.indexOf(QLatin1Char(','));
    return (comma < 0 ? line : line.left(comma)).trimmed();
}

bool SaveBackupTarget(const QString& appFolder, const QString& target)
{
    // QSaveFile writes to a temporary file that replaces the target only in commit, so a failed
    // save leaves the former target readable.
    QSaveFile file(common::JoinPath(appFolder, TargetFileName));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(OwnerOnly);
    file.write("\"" + target.toUtf8() + "\"\r\n");
    return file.commit();
}

QByteArray FormatHistoryLine(const HistoryEntry& entry)
{
    return "\"" + entry.date.toUtf8() + "\",\"" + entry.time.toUtf8() + "\",\"" + entry.path.toUtf8() + "\"\r\n";
}

std::optional<HistoryEntry> ParseHistoryLine(const QString& line)
{
    // Date and time never hold a comma or quote; the path takes the rest of the line.
    const QString sep = QStringLiteral("\",\"");
    // The size check turns away a lone quote, which both starts and ends the line.
    if (!line.startsWith(QLatin1Char('"')) || !line.endsWith(QLatin1Char('"')) || line.size() < 2)
        return std::nullopt;
    // The search starts at 1 so that the opening quote is not taken for part of a separator.
    const int first = line.indexOf(sep, 1);
    if (first < 0)
        return std::nullopt;
    const int second = line.indexOf(sep, first + sep.size());
    if (second < 0)
        return std::nullopt;
    HistoryEntry e;
    // For "d","t","p" the separators stand at 2 and 6 and the size is 11: the date is 1 character
    // from 1, the time 1 from 5 and the path 1 from 9, without the closing quote.
    e.date = line.mid(1, first - 1);
    e.time = line.mid(first + sep.size(), second - first - sep.size());
    e.path = line.mid(second + sep.size(), line.size() - second - sep.size() - 1);
    return e;
}

bool AppendBackupHistory(const QString& appFolder, const HistoryEntry& entry)
{
    QFile file(common::JoinPath(appFolder, HistoryFileName));
    if (!openOwnerOnly(file, QIODevice::WriteOnly | QIODevice::Append))
        return false;
    file.write(FormatHistoryLine(entry));
    return file.flush() && file.error() == QFileDevice::NoError;
}

std::optional<QList<HistoryEntry>> LoadBackupHistory(const QString& appFolder)
{
    QFile file(common::JoinPath(appFolder, HistoryFileName));
    // A file that cannot be opened gives the same empty optional as a missing one; an empty list
    // means it was read but held no valid entry.
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QList<HistoryEntry> entries;
    for (const QString& line : readLines(file)) {
        if (auto e = ParseHistoryLine(line))
            entries << *e;
    }
    return entries;
}

bool DeleteHistoryPath(const QString& appFolder, const QString& archivePath)
{
    const QString upper = archivePath.toUpper();
    return rewriteHistory(appFolder, [&upper](const QStringList& lines) {
        QStringList kept;
        for (const QString& line : lines) {
            const auto e = ParseHistoryLine(line);
            // A line that does not parse is kept, since it cannot be told which archive it names.
            if (!e || e->path.toUpper() != upper)
                kept << line;
        }
        return kept;
    });
}

bool RemoveHistoryLine(const QString& appFolder, const HistoryEntry& entry)
{
    // readLines strips the line ends, so the CRLF must go before whole lines can be compared.
    const QString wanted = QString::fromUtf8(FormatHistoryLine(entry)).chopped(2);
    return rewriteHistory(appFolder, [&wanted](const QStringList& lines) {
        QStringList kept = lines;
        // Of two equal lines only the later one goes. When none matches, the lines are written
        // back as they were and the result is still true.
        const int at = kept.lastIndexOf(wanted);
        if (at >= 0)
            kept.removeAt(at);
        return kept;
    });
}

bool WriteRestoreMarker(const QString& appFolder)
{
    QFile file(common::JoinPath(appFolder, RestoreMarkerFileName));
    // Opening alone creates or empties the file; the destructor closes it.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

void NarrowOwnFiles(const QString& appFolder)
{
    for (const QString& name : {TargetFileName, HistoryFileName}) {
        const QString path = common::JoinPath(appFolder, name);
        // isFile follows links, and so would setPermissions, changing the file a link points to;
        // hence the second check.
        if (QFileInfo(path).isFile() && !QFileInfo(path).isSymLink())
            QFile::setPermissions(path, OwnerOnly);
    }
}

} // namespace backup
