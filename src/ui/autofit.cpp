/*
 * Sets each visible table column to the width of its header or its widest cell, whichever is
 * larger. Exact font measurement is the costly step, so AutoFitColumns gives WidestByEstimates a
 * cheap estimate for every row and an exact measure that is called for the few likely winners.
 */
#include "ui/autofit.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QTableView>
#include <algorithm>
#include <cmath>
#include <vector>

namespace ui {

int WidestByEstimates(int count, const std::function<int(int)>& estimate, const std::function<int(int)>& measure,
                      int best, int alwaysMeasure)
{
    std::vector<std::pair<int, int>> estimates; // (estimate, index), only those above best
    // With best 40 and estimates 90, 70 and 30, the 30 is dropped here; if 90 measures 88, then 70
    // is not above 89 and 88 is returned after one measurement.
    for (int i = 0; i < count; ++i) {
        const int e = estimate(i);
        if (e > best)
            estimates.emplace_back(e, i);
    }
    // A heap hands out the widest estimates first; usually only a few are measured.
    std::make_heap(estimates.begin(), estimates.end());
    // One pixel of rounding between the estimate and the measured width.
    while (!estimates.empty() && (estimates.front().first > best + 1 || estimates.front().first == alwaysMeasure)) {
        best = std::max(best, measure(estimates.front().second));
        std::pop_heap(estimates.begin(), estimates.end());
        estimates.pop_back();
    }
    return best;
}

int HeaderFitWidth(const QFontMetrics& fm, const QString& header)
{
    return header.isEmpty() ? 0 : fm.horizontalAdvance(header + QStringLiteral("  "));
}

void AutoFitColumns(QTableView* view, int hiddenColumn)
{
    QAbstractItemModel* model = view->model();
    if (!model)
        return;
    const QFontMetrics fm(view->font());
    const int columns = model->columnCount();
    const int rows = model->rowCount();
    // Null for a model that does not offer its texts directly; the column is then copied into
    // texts once, so that estimating and measuring do not query the model again.
    const auto* source = dynamic_cast<const CellTextSource*>(model);
    const TextWidthEstimator advances(view->font());
    for (int c = 0; c < columns; ++c) {
        if (c == hiddenColumn)
            continue;
        const QString header = model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        int best = HeaderFitWidth(fm, header);
        std::vector<QString> texts;
        if (!source) {
            texts.resize(size_t(rows));
            for (int r = 0; r < rows; ++r)
                texts[size_t(r)] = model->data(model->index(r, c), Qt::DisplayRole).toString();
        }
        auto textAt = [&](int r) -> const QString& { return source ? source->cellText(r, c) : texts[size_t(r)]; };
        best = WidestByEstimates(
            rows, [&](int r) { return advances.estimate(textAt(r)); },
            [&](int r) { return fm.horizontalAdvance(textAt(r)); }, best);
        // Shows a column that an earlier call hid as the key column, in case hiddenColumn has
        // changed.
        view->setColumnHidden(c, false);
        view->setColumnWidth(c, best + kCellPadding);
    }
    if (hiddenColumn >= 0 && hiddenColumn < columns)
        view->setColumnHidden(hiddenColumn, true);
}

} // namespace ui
