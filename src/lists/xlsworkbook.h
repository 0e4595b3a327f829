#pragma once
// A workbook in the .xls (BIFF8) format with one sheet of text cells.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

namespace lists {

constexpr int kXlsMaxRows = 65536;      // rows of one sheet, headers included
constexpr int kXlsMaxColumns = 256;
constexpr int kXlsMaxCellText = 32767;  // longer texts are cut to this many characters

// The "Workbook" stream: globals, a shared string table and one sheet named sheetName
// in which rows[r][c] is the text of row r, column c. Every cell is a text cell (so
// "0212..." keeps its zero); an empty text leaves its cell empty. Texts are kept as
// UTF-16, so every Turkish letter comes back exactly.
// Rows beyond kXlsMaxRows and columns beyond kXlsMaxColumns are not written; callers
// check the limits first (WriteXlsWorkbook refuses them).
QByteArray BuildWorkbookStream(const QString& sheetName, const QVector<QStringList>& rows);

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
    QString systemText; // the system's own wording of a failure, for the message
    bool ok() const { return status == XlsWriteStatus::Written; }
};

// Writes the workbook to path. The file is replaced only when the new one is complete:
// on any failure an earlier file of that name is left as it was.
XlsWriteResult WriteXlsWorkbook(const QString& path, const QString& sheetName, const QVector<QStringList>& rows);

} // namespace lists
