#include "ui/autofit.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QTableView>
#include <algorithm>
#include <cmath>
#include <vector>

namespace ui {

TextWidthEstimator::TextWidthEstimator(const QFont& font)
{
    const QFontMetricsF fm(font);
    for (size_t u = 0; u < m_advance.size(); ++u)
        m_advance[u] = fm.horizontalAdvance(QChar(char16_t(u)));
    m_maxWidth = fm.maxWidth();
}

int TextWidthEstimator::estimate(const QString& text) const
{
    double width = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        width += u < m_advance.size() ? m_advance[u] : m_maxWidth;
    }
    return int(std::ceil(width));
}

int TextWidthEstimator::sixteenthBoundUtf8(const char* text, qsizetype length) const
{
    double width = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* end = p + length;
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            width += m_advance[b];
            ++p;
        } else if ((b & 0xE0) == 0xC0 && end - p >= 2) {
            const unsigned u = ((b & 0x1Fu) << 6) | (p[1] & 0x3Fu);
            width += u < m_advance.size() ? m_advance[u] : m_maxWidth;
            p += 2;
        } else if ((b & 0xF0) == 0xE0 && end - p >= 3) {
            width += m_maxWidth; // beyond the table: one UTF-16 unit
            p += 3;
        } else if ((b & 0xF8) == 0xF0 && end - p >= 4) {
            width += 2 * m_maxWidth; // a surrogate pair
            p += 4;
        } else {
            return 16 * estimate(QString::fromUtf8(text, length));
        }
    }
    return int(std::ceil(width * 16));
}

int WidestByEstimates(int count, const std::function<int(int)>& estimate, const std::function<int(int)>& measure,
                      int best, int alwaysMeasure)
{
    std::vector<std::pair<int, int>> estimates; // (estimate, index), only those above best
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
        view->setColumnHidden(c, false);
        view->setColumnWidth(c, best + kCellPadding);
    }
    if (hiddenColumn >= 0 && hiddenColumn < columns)
        view->setColumnHidden(hiddenColumn, true);
}

} // namespace ui
