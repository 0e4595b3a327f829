#pragma once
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

// Upper bounds of text widths from single characters' advances: the sum of fractional
// advances is the shaped width but for kerning, which only narrows. Built on the
// user-interface thread; estimating is plain arithmetic that any thread may do.
class TextWidthEstimator {
public:
    explicit TextWidthEstimator(const QFont& font);
    int estimate(const QString& text) const;
    // The unkerned width of UTF-8 text in sixteenths of a pixel, rounded up: a text whose bound
    // is below 16 * w + 8 is no wider than w pixels when measured.
    int sixteenthBoundUtf8(const char* text, qsizetype length) const;

private:
    std::array<double, 0x600> m_advance {};
    double m_maxWidth = 0;
};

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
