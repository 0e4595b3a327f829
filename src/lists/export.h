#pragma once
// Writes a list, as shown, into an .xls workbook in a folder the user chooses.
#include <QString>
#include <QStringList>
#include <QVector>

class QAbstractItemModel;
class QWidget;

namespace lists {

// Row 0: the horizontal headers of columns 0..columns-1; then every model row's
// display texts of those columns, in the model's row order.
QVector<QStringList> CollectListTexts(const QAbstractItemModel& model, int columns);

// Asks for the folder, writes fileName there (sheet "Sayfa1", headers in row 1) and
// tells the user how it went. Returns true when the file was written.
bool ExportToSpreadsheet(QWidget* parent, const QAbstractItemModel* model, int columns, const QString& fileName);

} // namespace lists
