#pragma once
// What each column of a contacts CSV file gives a directory record. The exports of the common
// web mail services and desktop mail programs (in English and Turkish) and the usual Turkish
// headers are known by name, so such a file maps itself; typed telephone columns, several values
// in one cell and names in parts are sorted out row by row. No widgets.
#include "lists/contactfields.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace lists {

// A column's role: a field 0..16, or one of these.
namespace role {
inline constexpr int None = -1;         // no field: its texts are listed as left out
inline constexpr int TypeOf = -2;       // names the kind of the value beside it; no data of its own
inline constexpr int TypedNumber = 100; // a telephone number whose kind its TypeOf column names
inline constexpr int IfEmptyBase = 200; // IfEmptyBase + f: field f, when the other columns left it empty
inline constexpr int IfEmpty(int field) { return IfEmptyBase + field; }
inline constexpr bool IsField(int r) { return r >= 0 && r < kRecordFields; }
inline constexpr bool IsIfEmpty(int r) { return r >= IfEmptyBase && r < IfEmptyBase + kRecordFields; }
} // namespace role

// The roles of a file's columns: the one remembered for a header, else the program's own names
// (fieldNames: per field its list header and window labels), else a known export's or a common
// Turkish header's, else the other programs' names of fallbackNames, else none.
QVector<int> GuessCsvColumns(const QStringList& header, const QVector<QStringList>& fieldNames,
                             const QVector<QStringList>& fallbackNames, const QString& remembered, DirectoryKind kind);

// The column that names the kind of typed column c ("Phone 1 - Type" beside "Phone 1 - Value"), or -1.
int TypeColumnOf(const QStringList& header, int c);

// The telephone fields that take a number of the kind field belongs to, in the order they fill
// (a second mobile number goes to CEP TEL-2); for any other field, the field alone.
const std::vector<int>& FieldsOfKind(DirectoryKind kind, int field);

// The number field a typed number's label sends it to first ("Mobile", "İş", "Work Fax", ...).
int FieldOfNumberType(DirectoryKind kind, const QString& label);

// The values of one cell: several are separated by ":::" (as a web mail export writes them).
QStringList CellValues(const QString& cell);

} // namespace lists
