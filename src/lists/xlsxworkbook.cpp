/*
 * Writes rows of text cells to an .xlsx file with one sheet through libxlsxwriter. Size limits are
 * checked before anything touches the disk, then column widths are measured over all rows, because
 * the rows themselves are streamed out in order. Each non-empty cell is cleaned, cut to length and
 * stored as text, with row 0 in bold. The target path changes only in the last step, a rename, so
 * an earlier return leaves an existing file as it was.
 */
#include "lists/xlsxworkbook.h"
#include "common/textclean.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace lists {
namespace {

// Width of a column in characters: the longest line of its texts, plus room for the filter.
double widthOf(const QVector<QStringList>& rows, int column)
{
    constexpr int kWidest = 60;
    qsizetype widest = 0;
    for (const QStringList& row : rows) {
        if (column >= row.size())
            continue;
        const QString& text = row.at(column);
        qsizetype start = 0;
        // With <= an empty text still counts as one line of length 0; start then becomes size + 1
        // and ends the loop.
        while (start <= text.size()) {
            qsizetype end = text.indexOf(u'\n', start);
            if (end < 0)
                end = text.size();
            widest = std::max(widest, end - start);
            start = end + 1;
            if (widest >= kWidest)
                return kWidest;
        }
    }
    // "ab\ncdefgh" has lines of 2 and 6, so the column gets 6 + 2 = 8; a column of empty texts
    // gets the minimum of 6.
    return double(std::max<qsizetype>(widest + 2, 6));
}

} // namespace

XlsWriteResult WriteXlsxWorkbook(const QString& path, const QString& sheetName, const QVector<QStringList>& rows)
{
    if (rows.size() > kXlsxMaxRows)
        return {XlsWriteStatus::TooManyRows, {}};
    int columns = 0;
    for (const QStringList& row : rows) {
        if (row.size() > kXlsxMaxColumns)
            return {XlsWriteStatus::TooManyColumns, {}};
        columns = std::max(columns, int(row.size()));
    }

    // The library writes the file itself: it writes a temporary file beside the target,
    // which is renamed over the target only when it is complete.
    const QFileInfo target(path);
    // It has to be in the target's own folder, since a rename cannot cross file systems.
    QTemporaryFile temporary(
        target.absoluteDir().filePath(QStringLiteral(".") + target.fileName() + QStringLiteral(".XXXXXX")));
    temporary.setAutoRemove(true);
    if (!temporary.open())
        return {XlsWriteStatus::CannotCreate, temporary.errorString()};
    const QByteArray temporaryName = QFile::encodeName(temporary.fileName());
    // Closing keeps the file on disk for the library to reopen by name; until auto-removal is
    // switched off, every return deletes it.
    temporary.close();

    lxw_workbook_options options {};
    // In this mode a finished row cannot be revisited, so the loop below must go in ascending row
    // order.
    options.constant_memory = LXW_TRUE; // rows go to disk as they are written
    lxw_workbook* workbook = workbook_new_opt(temporaryName.constData(), &options);
    if (!workbook)
        return {XlsWriteStatus::CannotCreate, QString()};
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, sheetName.left(31).toUtf8().constData());
    lxw_format* text = workbook_add_format(workbook);
    format_set_num_format(text, "@");
    lxw_format* header = workbook_add_format(workbook);
    format_set_num_format(header, "@");
    format_set_bold(header);
    // The column format also covers cells left empty, so digits typed there later stay text.
    for (int c = 0; c < columns; ++c)
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), widthOf(rows, c), text);

    XlsWriteResult result;
    lxw_error failure = LXW_NO_ERROR;
    for (int r = 0; r < rows.size() && failure == LXW_NO_ERROR; ++r) {
        const QStringList& row = rows.at(r);
        for (int c = 0; c < row.size(); ++c) {
            const QString& cell = row.at(c);
            if (cell.isEmpty())
                continue;
            int removed = 0;
            // Cleaning comes before cutting, so removed characters take no room and do not count
            // as shortening; one cell can raise both counters.
            const QString clean = common::WithoutUnstorable(cell, &removed);
            if (removed)
                ++result.cleanedCells;
            const QString kept = CutCellText(clean);
            if (kept.size() != clean.size())
                ++result.shortenedCells;
            failure = worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), kept.toUtf8().constData(),
                                             r == 0 ? header : text);
            if (failure != LXW_NO_ERROR)
                break;
        }
    }
    // Called even after a failed write, because it also frees the workbook; the first error is the
    // one kept.
    const lxw_error closed = workbook_close(workbook);
    if (failure == LXW_NO_ERROR)
        failure = closed;
    if (failure != LXW_NO_ERROR) {
        // Saved at once, before later calls can change errno.
        const int systemError = errno;
        QString reason = QString::fromUtf8(lxw_strerror(failure));
        if (systemError != 0)
            reason += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(systemError));
        return {systemError == ENOSPC || systemError == EFBIG ? XlsWriteStatus::DiskFull : XlsWriteStatus::WriteFailed,
                reason};
    }
    // Other programs and users the export is meant for may read it, as they may the .xls.
    QFile::setPermissions(temporary.fileName(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    if (std::rename(temporaryName.constData(), QFile::encodeName(path).constData()) != 0) {
        const int systemError = errno;
        return {XlsWriteStatus::CannotCreate, QString::fromLocal8Bit(std::strerror(systemError))};
    }
    temporary.setAutoRemove(false); // renamed: nothing left to remove
    return result;
}

} // namespace lists
