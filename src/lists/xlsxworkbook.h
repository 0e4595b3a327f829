#pragma once
// A workbook in the .xlsx format, through libxlsxwriter: one sheet of text cells.
#include "lists/xlsworkbook.h"

namespace lists {

constexpr int kXlsxMaxRows = 1048576; // rows of one sheet, headers included
constexpr int kXlsxMaxColumns = 16384;

// rows[0] is written as a bold header row; every other cell as text (so "0212..." keeps
// its zero), columns as wide as their texts (within reason). The file replaces path only
// when it is complete. Over-long texts are cut between whole characters and counted.
XlsWriteResult WriteXlsxWorkbook(const QString& path, const QString& sheetName, const QVector<QStringList>& rows);

} // namespace lists
