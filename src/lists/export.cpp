/*
 * Turns a list model into a workbook, vCard or CSV file and tells the user how it went.
 * ExportToSpreadsheet asks for a folder and writes the .xls workbook; ExportList asks for a file
 * through ChooseExportPath, then either collects the texts for an .xlsx workbook or hands the
 * model to WriteListFile. WriteListFile formats a model that is also Utf8Rows block by block on
 * worker threads and reads another one cell by cell on the calling thread. Both exports end in
 * report, which turns the XlsWriteResult into a message and the returned bool.
 */
#include "lists/export.h"

#include "common/appfolder.h"
#include "common/clock.h"
#include "common/cores.h"
#include "common/dialogs.h"
#include "common/settings.h"
#include "lists/busycursor.h"
#include "lists/csv.h"
#include "lists/logging.h"
#include "lists/texts.h"
#include "lists/utf8text.h"
#include "lists/vcard.h"
#include "lists/xlsworkbook.h"
#include "lists/xlsxworkbook.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lists {
namespace {

// Meant for a result that is not ok: the default answers whatever status is not named here, a
// successful one included, with the general write error.
QString failureReason(const XlsWriteResult& result)
{
    switch (result.status) {
    case XlsWriteStatus::CannotCreate:
        return texts::CannotCreate;
    case XlsWriteStatus::DiskFull:
        return texts::DiskFull;
    default:
        return texts::WriteError;
    }
}

// The folder of the last export in the other formats, where the chooser starts.
const QString kLastFolderKey = QStringLiteral("Export/LastFolder");

QString lastExportFolder() { return common::settings::Value(kLastFolderKey, QString()); }

void rememberExportFolder(const QString& folder) { common::settings::SetValue(kLastFolderKey, folder); }

// The name last given to an export of each directory, offered again with the format's suffix.
QString lastNameKey(DirectoryKind kind)
{
    return kind == DirectoryKind::Persons ? QStringLiteral("Export/LastPersonName")
                                          : QStringLiteral("Export/LastCompanyName");
}

// The suffix comes without its dot, because WithSuffix and ChooseExportPath put the dot in
// themselves.
QString suffixOf(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Xlsx:
        return QStringLiteral("xlsx");
    case ExportFormat::VCard:
        return QStringLiteral("vcf");
    case ExportFormat::Csv:
        return QStringLiteral("csv");
    }
    return QString();
}

QString filterOf(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Xlsx:
        return texts::XlsxFilter;
    case ExportFormat::VCard:
        return texts::VCardFilter;
    case ExportFormat::Csv:
        return texts::CsvFilter;
    }
    return QString();
}

// The outcome of a write, told the same way for every format.
bool report(QWidget* parent, const QString& path, const XlsWriteResult& result)
{
    common::Dialogs& dialogs = common::Dialogs::get();
    if (!result.ok())
        qCInfo(lcLists).noquote() << "export to" << path << "failed:" << failureReason(result) << result.systemText;
    else
        qCInfo(lcLists).noquote() << "exported" << path << "cells shortened:" << result.shortenedCells;
    if (!result.ok()) {
        QString text = texts::WriteFailed + u'\r' + texts::Target + path + u'\r' + failureReason(result);
        if (!result.systemText.isEmpty())
            text += QStringLiteral(" (") + result.systemText + u')';
        text += u'\r' + texts::EarlierFileKept;
        dialogs.message(parent, common::Icon::Error, QString(), text);
        return false;
    }
    if (result.shortenedCells > 0 || result.cleanedCells > 0) {
        // The file is written, but not all of the list is in it: the user must know.
        QString text = texts::Completed + u'\r' + texts::Target + path;
        if (result.shortenedCells > 0)
            text += u'\r' + texts::CellsShortened.arg(result.shortenedCells).arg(kXlsMaxCellText);
        if (result.cleanedCells > 0)
            text += u'\r' + texts::CellsCleaned.arg(result.cleanedCells);
        dialogs.message(parent, common::Icon::Warning, QString(), text);
        // A list with shortened or cleaned cells still counts as written, so the caller gets true;
        // what differs from full success is the icon and the text.
        return true;
    }
    dialogs.message(parent, common::Icon::Information, QString(), texts::Completed + u'\r' + texts::Target + path);
    return true;
}

// Formats the rows a block at a time on worker threads and writes the blocks in order from
// this thread. Only a few blocks wait at any time, so the memory stays the same whatever the
// rows.
bool writeInOrder(QIODevice& out, int rows, const std::function<void(int, int, std::string&)>& format)
{
    constexpr int kBlockRows = 2048;
    // Rounds up, so a last partial block counts: 5000 rows give 7047 / 2048 = 3 blocks, the third
    // covering rows 4096 up to but not including 5000. No rows give no blocks.
    const int blocks = (rows + kBlockRows - 1) / kBlockRows;
    const auto rowsOf = [rows](int block, int* begin, int* end) {
        *begin = block * kBlockRows;
        *end = std::min(rows, *begin + kBlockRows);
    };
    const auto written = [&out](const std::string& block) {
        return out.write(block.data(), qint64(block.size())) == qint64(block.size());
    };
    // No more threads than blocks, and eight at most. An empty list gives 0 here and takes the
    // plain loop below, which then writes nothing and succeeds.
    const int workers = std::min({common::UsableCores(), blocks, 8});
    if (workers <= 1) {
        std::string block;
        for (int b = 0; b < blocks; ++b) {
            int begin = 0, end = 0;
            rowsOf(b, &begin, &end);
            block.clear();
            format(begin, end, block);
            if (!written(block))
                return false;
        }
        return true;
    }
    // The window bounds how far formatting may run ahead of writing. With 4 workers it is 8:
    // blocks 0 to 7 can be formatted at once, but block 8 shares slot 0 and has to wait until
    // block 0 is in the file.
    const int window = 2 * workers;
    std::vector<std::string> pieces(static_cast<size_t>(window));
    // A slot's flag is 1 from the moment its block is formatted until this thread has written it.
    // The flags, next, writtenUpTo and stop are touched under the mutex alone once the threads
    // run.
    std::vector<char> ready(size_t(window), 0);
    std::mutex mutex;
    std::condition_variable formatted, taken;
    int next = 0;        // the next block to format
    int writtenUpTo = 0; // blocks before it are in the file
    bool stop = false;
    // Each worker takes the next block number under the lock and formats it outside the lock, so
    // format has to bear being called from several threads at once.
    const auto work = [&] {
        for (;;) {
            int b = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                // A slot is free once the block that had it is in the file.
                taken.wait(lock, [&] { return stop || next >= blocks || next < writtenUpTo + window; });
                if (stop || next >= blocks)
                    return;
                b = next++;
            }
            // The string needs no lock: until its flag is set the slot belongs to this worker,
            // since no two blocks inside the window have the same b % window.
            std::string& block = pieces[size_t(b % window)];
            int begin = 0, end = 0;
            rowsOf(b, &begin, &end);
            block.clear();
            format(begin, end, block);
            {
                const std::lock_guard<std::mutex> lock(mutex);
                ready[size_t(b % window)] = 1;
            }
            // Waking one thread is enough, as the writing thread is the sole waiter on this
            // condition.
            formatted.notify_one();
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < workers; ++i)
        threads.emplace_back(work);
    bool ok = true;
    for (int b = 0; b < blocks && ok; ++b) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Waits for block b itself, not for whichever is ready first; this is what keeps the
            // rows in the list's order although the blocks finish in any order.
            formatted.wait(lock, [&] { return ready[size_t(b % window)] != 0; });
        }
        // Written without holding the lock, so the workers go on formatting meanwhile. The slot
        // cannot be reused yet, because writtenUpTo still stands at b.
        ok = written(pieces[size_t(b % window)]);
        {
            const std::lock_guard<std::mutex> lock(mutex);
            // The flag is cleared in the same locked step that frees the slot. Cleared afterwards,
            // it could wipe out the mark of block b + window, and this thread would then wait for
            // a block that is already done.
            ready[size_t(b % window)] = 0;
            writtenUpTo = b + 1;
            stop = !ok;
        }
        // Several workers may be waiting for a slot, and after a failed write each of them must
        // wake to see stop and return.
        taken.notify_all();
    }
    // Joined after a failure too: the workers use this function's locals by reference, and
    // destroying a std::thread that was not joined ends the program.
    for (std::thread& t : threads)
        t.join();
    return ok;
}

// The file of a list that hands out its texts as UTF-8: the same bytes as the strings give.
bool writeUtf8Rows(QIODevice& out, const QAbstractItemModel& model, const Utf8Rows& source, ExportFormat format,
                   DirectoryKind kind, const ConsentOfRow& consentOf)
{
    const bool withConsent = bool(consentOf);
    if (format == ExportFormat::Csv) {
        // The byte order mark and the header are written here, before any block starts, so they
        // come first in the file. Cards have no such header.
        QByteArray header(CsvByteOrderMark);
        QStringList row;
        for (int c = 0; c < kRecordFields; ++c)
            row << model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        // The CSV carries the consent as a last column.
        if (withConsent)
            row << kConsentHeader;
        AppendCsvRow(header, row);
        if (out.write(header) != header.size())
            return false;
    }
    // Runs on the worker threads, so each call keeps its own cells and scratch; what the calls
    // share is source and consentOf, which are asked from several threads.
    return writeInOrder(out, model.rowCount(), [&](int begin, int end, std::string& block) {
        std::array<std::string_view, kRecordFields + 1> cells;
        // Room for AsQtUtf8 to put a cell's bytes in, and the owner of the consent's bytes. The
        // views in cells may point into it, so it has to outlive the append of the row.
        std::array<QByteArray, kRecordFields + 1> scratch;
        // The rows are read out of their order in memory: each is asked for ahead of its turn,
        // so that the waits for memory overlap.
        constexpr int kFarAhead = 16, kNearAhead = 4;
        // At row 100 this asks for the place of row 116 and the texts of row 104; the texts of row
        // 116 follow at row 112, twelve rows after its place. Neither hint goes past the end of
        // the block.
        for (int r = begin; r < end; ++r) {
            if (r + kFarAhead < end)
                source.prefetchUtf8Row(r + kFarAhead, false);
            if (r + kNearAhead < end)
                source.prefetchUtf8Row(r + kNearAhead, true);
            source.utf8Row(r, cells.data());
            for (int c = 0; c < kRecordFields; ++c)
                cells[size_t(c)] = AsQtUtf8(cells[size_t(c)], scratch[size_t(c)]);
            std::string_view consent;
            const QString given = withConsent ? consentOf(r) : QString();
            if (!given.isEmpty()) {
                // The consent arrives as a QString, so its UTF-8 bytes are kept in scratch; a view
                // of the temporary that toUtf8 returns would dangle.
                scratch[kRecordFields] = given.toUtf8();
                consent = std::string_view(scratch[kRecordFields].constData(), size_t(scratch[kRecordFields].size()));
            }
            if (format == ExportFormat::Csv) {
                // Set for each row, even when empty: cells outlives the row, and the consent of
                // the row before would otherwise stay in the last column.
                cells[kRecordFields] = consent;
                AppendCsvRowUtf8(block, cells.data(), kRecordFields + (withConsent ? 1 : 0));
            } else {
                AppendVCardUtf8(block, cells.data(), kind, consent);
            }
        }
    });
}

} // namespace

// Model row r lands at index r + 1, below the headers, so a model without rows still gives one
// row. All texts are held in memory at once, unlike the piecewise writing in WriteListFile.
QVector<QStringList> CollectListTexts(const QAbstractItemModel& model, int columns)
{
    const int rows = model.rowCount();
    QVector<QStringList> out;
    out.reserve(rows + 1);
    QStringList header;
    header.reserve(columns);
    for (int c = 0; c < columns; ++c)
        header << model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    out << header;
    for (int r = 0; r < rows; ++r) {
        QStringList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row << model.data(model.index(r, c), Qt::DisplayRole).toString();
        out << row;
    }
    return out;
}

XlsWriteResult WriteListFile(const QString& path, const QAbstractItemModel* model, ExportFormat format,
                             DirectoryKind kind, const ConsentOfRow& consentOf)
{
    // The cast of a null model gives null, so the branch that dereferences model is reached with a
    // real one. A null model goes on below and gives a CSV of just the byte order mark, or an
    // empty card file.
    if (const auto* source = dynamic_cast<const Utf8Rows*>(model)) {
        return WriteWholeFile(
            path, [&](QIODevice& out) { return writeUtf8Rows(out, *model, *source, format, kind, consentOf); });
    }
    return WriteWholeFile(path, [&](QIODevice& out) {
        // Written in pieces of about a megabyte: the memory stays the same whatever the rows.
        constexpr qsizetype Piece = qsizetype(1) << 20;
        QByteArray buffer;
        // The buffer is flushed between rows, after a row has taken it past the mark; the extra
        // quarter leaves room for that last row without a new allocation in the usual case.
        buffer.reserve(Piece + (Piece >> 2));
        const auto flush = [&] {
            const bool ok = out.write(buffer) == buffer.size();
            // resize(0) keeps the reserved memory for the next piece, where QByteArray::clear
            // would give it back.
            buffer.resize(0);
            return ok;
        };
        const int rows = model ? model->rowCount() : 0;
        QStringList row;
        ContactFields card;
        if (format == ExportFormat::Csv)
            buffer += CsvByteOrderMark;
        if (format == ExportFormat::Csv && model) {
            for (int c = 0; c < kRecordFields; ++c)
                row << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
            // The CSV carries the consent as a last column.
            if (consentOf)
                row << kConsentHeader;
            AppendCsvRow(buffer, row);
        }
        row.resize(kRecordFields + (consentOf ? 1 : 0));
        for (int r = 0; r < rows; ++r) {
            if (format == ExportFormat::Csv) {
                for (int c = 0; c < kRecordFields; ++c)
                    row[c] = model->data(model->index(r, c), Qt::DisplayRole).toString();
                if (consentOf)
                    row[kRecordFields] = consentOf(r);
                AppendCsvRow(buffer, row);
            } else {
                for (int c = 0; c < kRecordFields; ++c)
                    card[size_t(c)] = model->data(model->index(r, c), Qt::DisplayRole).toString();
                AppendVCard(buffer, card, kind, consentOf ? consentOf(r) : QString());
            }
            if (buffer.size() >= Piece && !flush())
                return false;
        }
        // Writes what is left since the last full piece; for a short list that is the whole file,
        // header included.
        return flush();
    });
}

bool ExportToSpreadsheet(QWidget* parent, const QAbstractItemModel* model, int columns, const QString& fileName)
{
    common::Dialogs& dialogs = common::Dialogs::get();
    // The header takes a sheet row too, so a list of exactly kXlsMaxRows records is already one
    // too many.
    const int rows = model ? model->rowCount() + 1 : 1;
    // Told before the folder question: a sheet cannot hold the list whatever folder is chosen.
    if (rows > kXlsMaxRows) {
        dialogs.message(parent, common::Icon::Warning, QString(), texts::TooManyRows.arg(rows).arg(kXlsMaxRows));
        return false;
    }
    if (columns > kXlsMaxColumns) {
        dialogs.message(parent, common::Icon::Warning, QString(),
                        texts::TooManyColumns.arg(columns).arg(kXlsMaxColumns));
        return false;
    }

    const QString folder = dialogs.chooseFolder(parent, texts::ChooseFolderTitle, QString());
    if (folder.isEmpty()) {
        dialogs.message(parent, common::Icon::Information, QString(), texts::Cancelled);
        return false;
    }
    const QString path = common::JoinPath(QDir::toNativeSeparators(folder), fileName);

    XlsWriteResult result;
    {
        // The inner scope ends before report, so the busy cursor is gone when the message appears.
        BusyCursor busy;
        const QVector<QStringList> table = model ? CollectListTexts(*model, columns) : QVector<QStringList> {};
        result = WriteXlsWorkbook(path, texts::SheetName, table);
    }
    return report(parent, path, result);
}

QString ExportFileName(const QString& xlsFileName, ExportFormat format)
{
    // Drops just the last suffix: "liste.2.xls" keeps "liste.2" as its base.
    const QString base = QFileInfo(xlsFileName).completeBaseName();
    switch (format) {
    case ExportFormat::Xlsx:
        return base + QStringLiteral(".xlsx");
    case ExportFormat::VCard:
        return base + QStringLiteral(".vcf");
    case ExportFormat::Csv:
        return base + QStringLiteral(".csv");
    }
    return base;
}

QString WithSuffix(const QString& path, const QString& suffix)
{
    // The comparison ignores case, so "LISTE.CSV" stays as it is. Another suffix is kept and added
    // to, not replaced: "liste.v2" becomes "liste.v2.csv".
    if (QFileInfo(path).suffix().compare(suffix, Qt::CaseInsensitive) == 0)
        return path;
    return path + u'.' + suffix;
}

QString ChooseExportPath(QWidget* parent, const QString& xlsFileName, ExportFormat format, DirectoryKind kind)
{
    common::Dialogs& dialogs = common::Dialogs::get();
    // The name is remembered without a suffix, so the one given to a CSV export is offered for a
    // vCard as well.
    const QString base = common::settings::Value(lastNameKey(kind), QFileInfo(xlsFileName).completeBaseName());
    const QString name = base + u'.' + suffixOf(format);
    const QString folder = lastExportFolder();
    const QString offered = folder.isEmpty() ? name : common::JoinPath(folder, name);
    QString path = dialogs.saveFile(parent, texts::ChooseFolderTitle, offered, filterOf(format));
    if (path.isEmpty()) {
        dialogs.message(parent, common::Icon::Information, QString(), texts::Cancelled);
        return QString();
    }
    // The suffix is settled before the checks below, so that they look at the file that will
    // really be written: for a typed "liste" that is "liste.csv".
    path = QDir::toNativeSeparators(WithSuffix(path, suffixOf(format)));
    const QFileInfo target(path);
    if (target.isDir()) {
        dialogs.message(parent, common::Icon::Error, QString(), texts::TargetIsFolder.arg(path));
        return QString();
    }
    if (target.exists() && !dialogs.askYesNo(parent, common::Icon::Question, QString(), texts::ReplaceFile.arg(path))) {
        dialogs.message(parent, common::Icon::Information, QString(), texts::Cancelled);
        return QString();
    }
    return path;
}

bool ExportList(QWidget* parent, const QAbstractItemModel* model, const QString& xlsFileName, ExportFormat format,
                DirectoryKind kind, const ConsentOfRow& consentOf)
{
    common::Dialogs& dialogs = common::Dialogs::get();
    const int rows = model ? model->rowCount() + 1 : 1;
    if (format == ExportFormat::Xlsx && rows > kXlsxMaxRows) {
        dialogs.message(parent, common::Icon::Warning, QString(), texts::TooManyRows.arg(rows).arg(kXlsxMaxRows));
        return false;
    }
    const QString path = ChooseExportPath(parent, xlsFileName, format, kind);
    if (path.isEmpty())
        return false;
    const QString nativeFolder = QDir::toNativeSeparators(QFileInfo(path).absolutePath());

    XlsWriteResult result;
    {
        BusyCursor busy;
        if (format == ExportFormat::Xlsx) {
            const QVector<QStringList> table
                = model ? CollectListTexts(*model, kRecordFields) : QVector<QStringList> {};
            // The sheets and the CSV carry the consent as a last column.
            QVector<QStringList> withConsent = table;
            if (consentOf && !withConsent.isEmpty()) {
                withConsent[0] << kConsentHeader;
                // Row 0 of the table is the header, so table row r is model row r - 1 when its
                // consent is asked for.
                for (qsizetype r = 1; r < withConsent.size(); ++r)
                    withConsent[r] << consentOf(int(r - 1));
            }
            result = WriteXlsxWorkbook(path, texts::SheetName, withConsent);
        } else {
            result = WriteListFile(path, model, format, kind, consentOf);
        }
    }
    // Remembered once the folder held the file: a folder that failed is no place to start next time.
    if (result.ok()) {
        rememberExportFolder(nativeFolder);
        common::settings::SetValue(lastNameKey(kind), QFileInfo(path).completeBaseName());
    }
    return report(parent, path, result);
}

} // namespace lists
