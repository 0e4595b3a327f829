#include "ui/autofit.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QTableView>
#include <algorithm>
#include <cmath>
#include <array>
#include <vector>

namespace ui {
namespace {

constexpr int kCellPadding = 12; // the style's text margins on both sides of a cell

// Advances of single characters, so a text's width can be estimated without shaping it.
class AdvanceTable {
public:
    explicit AdvanceTable(const QFont& font) : m_fm(font) { m_advance.fill(-1); }
    // Fractional advances, so the sum is the shaped width but for kerning, which narrows.
    int estimate(const QString& text)
    {
        qreal width = 0;
        for (QChar c : text) {
            const char16_t u = c.unicode();
            if (u < m_advance.size()) {
                qreal& a = m_advance[u];
                if (a < 0)
                    a = m_fm.horizontalAdvance(c);
                width += a;
            } else {
                width += m_fm.maxWidth();
            }
        }
        return int(std::ceil(width));
    }

private:
    QFontMetricsF m_fm;
    std::array<qreal, 0x600> m_advance;
};

// Widest of the given texts. Every text is estimated by its characters' advances, which
// shaping and kerning only narrow; texts are then measured exactly from the widest
// estimate down, until no estimate is left above the widest measured width.
template <typename TextAt>
int widestText(const QFontMetrics& fm, AdvanceTable& advances, int rows, TextAt textAt, int best)
{
    std::vector<std::pair<int, int>> estimates; // (estimate, row), only those above best
    for (int r = 0; r < rows; ++r) {
        const int e = advances.estimate(textAt(r));
        if (e > best)
            estimates.emplace_back(e, r);
    }
    // A heap hands out the widest estimates first; usually only a few are measured.
    std::make_heap(estimates.begin(), estimates.end());
    // One pixel of rounding between the estimate and the measured width.
    while (!estimates.empty() && estimates.front().first > best + 1) {
        best = std::max(best, fm.horizontalAdvance(textAt(estimates.front().second)));
        std::pop_heap(estimates.begin(), estimates.end());
        estimates.pop_back();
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
    AdvanceTable advances(view->font());
    for (int c = 0; c < columns; ++c) {
        if (c == hiddenColumn)
            continue;
        const QString header = model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        int best = header.isEmpty() ? 0 : fm.horizontalAdvance(header + QStringLiteral("  "));
        if (source) {
            best = widestText(fm, advances, rows, [&](int r) -> const QString& { return source->cellText(r, c); }, best);
        } else {
            std::vector<QString> texts(rows);
            for (int r = 0; r < rows; ++r)
                texts[r] = model->data(model->index(r, c), Qt::DisplayRole).toString();
            best = widestText(fm, advances, rows, [&](int r) -> const QString& { return texts[r]; }, best);
        }
        view->setColumnHidden(c, false);
        view->setColumnWidth(c, best + kCellPadding);
    }
    if (hiddenColumn >= 0 && hiddenColumn < columns)
        view->setColumnHidden(hiddenColumn, true);
}

} // namespace ui
