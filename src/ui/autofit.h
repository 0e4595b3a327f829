#pragma once
#include <QString>

class QTableView;

namespace ui {

// A model that hands out its cell texts directly, so fitting 100,000 rows
// does not go through a QVariant per cell.
class CellTextSource {
public:
    virtual ~CellTextSource() = default;
    virtual int textRowCount() const = 0;
    virtual const QString& cellText(int row, int column) const = 0;
};

// Fits every column to its header text plus two spaces and to its widest entry;
// a hidden key column (hiddenColumn) is set back to width zero afterwards.
void AutoFitColumns(QTableView* view, int hiddenColumn = -1);

} // namespace ui
