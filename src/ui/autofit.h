#pragma once
#include "ui/textwidth.h"

#include <QString>

#include <array>
#include <functional>

class QFont;
class QFontMetrics;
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

// The style's text margins on both sides of a cell.
inline constexpr int kCellPadding = 12;

// The widest text of a column: estimates of every text, then exact measurements from the
// widest estimate down until no estimate is left above the widest measured width. best
// is the width to beat (the header's); measure(i) gives the exact width of text i.
int WidestByEstimates(int count, const std::function<int(int)>& estimate, const std::function<int(int)>& measure,
                      int best, int alwaysMeasure = -1);

// The width a column needs for its header alone: the header text plus two spaces.
int HeaderFitWidth(const QFontMetrics& fm, const QString& header);

// Fits every column to its header text plus two spaces and to its widest entry;
// a hidden key column (hiddenColumn) is set back to width zero afterwards.
void AutoFitColumns(QTableView* view, int hiddenColumn = -1);

} // namespace ui
