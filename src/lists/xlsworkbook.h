#pragma once
// A workbook in the .xls (BIFF8) format with one sheet of text cells.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class QIODevice;

namespace lists {

constexpr int kXlsMaxRows = 65536; // rows of one sheet, headers included
constexpr int kXlsMaxColumns = 256;
constexpr int kXlsMaxCellText = 32767; // UTF-16 units a cell holds; longer texts are cut

// text cut to what a cell holds, between whole characters as the reader sees them (a pair
// of surrogates, a flag, a letter with its accent stay together, so the cut may be shorter).
QString CutCellText(const QString& text);

// The "Workbook" stream: globals, a shared string table and one sheet named sheetName
// in which rows[r][c] is the text of row r, column c. Every cell is a text cell (so
// "0212..." keeps its zero); an empty text leaves its cell empty. Texts are kept as
// UTF-16, so every Turkish letter comes back exactly.
// Rows beyond kXlsMaxRows and columns beyond kXlsMaxColumns are not written; callers
// check the limits first (WriteXlsWorkbook refuses them).
// shortenedCells, when given, receives how many cells were cut to kXlsMaxCellText.
QByteArray BuildWorkbookStream(const QString& sheetName, const QVector<QStringList>& rows,
                               int* shortenedCells = nullptr);

enum class XlsWriteStatus {
    Written,
    TooManyRows,
    TooManyColumns,
    CannotCreate, // the file could not be created in its folder (read-only, missing, a folder in the way)
    DiskFull,
    WriteFailed,
};

struct XlsWriteResult {
    XlsWriteStatus status = XlsWriteStatus::Written;
    QString systemText;     // the system's own wording of a failure, for the message
    int shortenedCells = 0; // cells whose text was longer than a cell holds, cut
    int cleanedCells = 0;   // cells that held characters a workbook cannot, left out
    bool ok() const { return status == XlsWriteStatus::Written; }
};

// Writes a file through write (false when it could not write everything) so that path is
// replaced only by a complete file; on any failure an earlier file of that name stays as it was.
XlsWriteResult WriteWholeFile(const QString& path, const std::function<bool(QIODevice&)>& write);

// Writes the workbook to path. The file is replaced only when the new one is complete:
// on any failure an earlier file of that name is left as it was.
XlsWriteResult WriteXlsWorkbook(const QString& path, const QString& sheetName, const QVector<QStringList>& rows);

} // namespace lists
