#include "ui/autofit.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QTableView>
#include <vector>

namespace ui {
namespace {

constexpr int kCellPadding = 12; // the style's text margins on both sides of a cell

// Widest of the given texts, measuring only those that could still beat the best:
// no text is wider than its length times the font's widest glyph.
template <typename TextAt>
int widestText(const QFontMetrics& fm, int rows, TextAt textAt, int best)
{
    std::vector<std::vector<int>> byLength;
    for (int r = 0; r < rows; ++r) {
        const int len = int(textAt(r).size());
        if (len >= int(byLength.size()))
            byLength.resize(len + 1);
        byLength[len].push_back(r);
    }
    const int maxGlyph = std::max(1, fm.maxWidth());
    for (int len = int(byLength.size()) - 1; len > 0; --len) {
        if (len * maxGlyph <= best)
            break;
        for (int r : byLength[len])
            best = std::max(best, fm.horizontalAdvance(textAt(r)));
    }
    return best;
}

} // namespace

void AutoFitColumns(QTableView* view, int hiddenColumn)
{
    QAbstractItemModel* model = view->model();
    if (!model)
        return;
    const QFontMetrics fm(view->font());
    const int columns = model->columnCount();
    const int rows = model->rowCount();
    const auto* source = dynamic_cast<const CellTextSource*>(model);
    for (int c = 0; c < columns; ++c) {
        if (c == hiddenColumn)
            continue;
        const QString header = model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        int best = header.isEmpty() ? 0 : fm.horizontalAdvance(header + QStringLiteral("  "));
        if (source) {
            best = widestText(fm, rows, [&](int r) -> const QString& { return source->cellText(r, c); }, best);
        } else {
            std::vector<QString> texts(rows);
            for (int r = 0; r < rows; ++r)
                texts[r] = model->data(model->index(r, c), Qt::DisplayRole).toString();
            best = widestText(fm, rows, [&](int r) -> const QString& { return texts[r]; }, best);
        }
        view->setColumnHidden(c, false);
        view->setColumnWidth(c, best + kCellPadding);
    }
    if (hiddenColumn >= 0 && hiddenColumn < columns)
        view->setColumnHidden(hiddenColumn, true);
}

} // namespace ui
