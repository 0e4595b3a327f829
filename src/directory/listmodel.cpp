#include "directory/listmodel.h"

#include "ui/autofit.h"

#include <QFontMetrics>
#include <QTableView>

#include <algorithm>
#include <mutex>
#include <string_view>
#include <unordered_set>

namespace directory {
namespace {

// Whether a cell of that bound (sixteenths of a pixel) can measure wider than width pixels:
// kerning only narrows, and the measured width is the rounded shaped width.
bool mayBeWider(int bound, int width) { return bound >= 16 * width + 8; }

// Lists of at most this many rows are fitted by looking at every row.
constexpr int kScanEveryRowUpTo = 2048;

} // namespace

DirectoryListModel::DirectoryListModel(const QStringList& headers, QObject* parent)
    : QAbstractTableModel(parent), m_headers(headers)
{
    m_headers << QString();
}

int DirectoryListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int DirectoryListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kKeyColumn + 1; }

QString DirectoryListModel::cellText(int row, int column) const
{
    const int r = m_rows.at(size_t(row));
    if (column == kKeyColumn)
        return QString::number(m_data->kodu(r));
    return m_data->cellText(r, column);
}

qint64 DirectoryListModel::koduAt(int row) const { return m_data->kodu(m_rows.at(size_t(row))); }

void DirectoryListModel::utf8Row(int row, std::string_view* fields) const
{
    m_data->storedRow(m_rows.at(size_t(row)), fields);
}

void DirectoryListModel::prefetchUtf8Row(int row, bool texts) const { m_data->prefetchRow(m_rows[size_t(row)], texts); }

DirectoryRow DirectoryListModel::row(int index) const
{
    DirectoryRow out;
    const int r = m_rows.at(size_t(index));
    for (int c = 0; c < kKeyColumn; ++c)
        out.cells[size_t(c)] = m_data->cellText(r, c);
    out.kodu = m_data->kodu(r);
    return out;
}

QVariant DirectoryListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return QVariant();
    return cellText(index.row(), index.column());
}

QVariant DirectoryListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_headers.size())
        return QVariant();
    return m_headers.at(section);
}

void DirectoryListModel::setRows(std::shared_ptr<const DirectoryData> data, std::vector<int> rows)
{
    beginResetModel();
    if (data != m_data) {
        for (auto& measured : m_measured)
            measured.clear();
    }
    m_data = std::move(data);
    m_rows = std::move(rows);
    endResetModel();
}

void DirectoryListModel::clear() { setRows(nullptr, {}); }

void DirectoryListModel::sortByColumn(int column, bool descending)
{
    if (!m_data || column < 0 || column >= kKeyColumn)
        return;
    reorder(m_data->SortedByColumn(m_rows, column, descending));
}

void DirectoryListModel::reorder(std::vector<int> rows)
{
    if (rows.size() != m_rows.size())
        return;
    emit layoutAboutToBeChanged();
    // Where each row went, for the selection to follow it.
    const QModelIndexList from = persistentIndexList();
    std::vector<int> oldPosition;
    QModelIndexList to;
    if (!from.isEmpty()) {
        std::vector<int> newPosition(size_t(m_data->rowCount()), -1);
        for (size_t i = 0; i < rows.size(); ++i)
            newPosition[size_t(rows[i])] = int(i);
        for (const QModelIndex& i : from)
            to << index(newPosition[size_t(m_rows[size_t(i.row())])], i.column());
    }
    m_rows = std::move(rows);
    changePersistentIndexList(from, to);
    emit layoutChanged();
}

void DirectoryListModel::fitColumns(QTableView* view) const
{
    const QFont font = view->font();
    const QFontMetrics fm(font);
    const int fontKey = int(qHash(font.key()));
    if (fontKey != m_measuredFontKey) {
        for (auto& measured : m_measured)
            measured.clear();
        m_measuredFontKey = fontKey;
    }
    constexpr int columns = kKeyColumn;
    const int n = m_data ? int(m_rows.size()) : 0;
    std::array<int, columns> best {};
    for (int c = 0; c < columns; ++c)
        best[size_t(c)] = ui::HeaderFitWidth(fm, m_headers.value(c));
    auto measured = [&](int column, const QString& text) {
        auto it = m_measured[size_t(column)].constFind(text);
        if (it == m_measured[size_t(column)].constEnd())
            it = m_measured[size_t(column)].insert(text, fm.horizontalAdvance(text));
        return it.value();
    };

    // The read keeps each column's widest cells at hand: those shown are measured from the
    // widest down. Only where cells left out of that list could still be wider are the shown
    // rows looked at one by one, and only in those columns.
    std::array<bool, columns> scan {};   // the shown rows are looked at
    std::array<bool, columns> widest {}; // ... first for the cell of the widest bound
    // The shown rows in the order they are held, when there are many: their texts are then
    // read from memory in one sweep rather than all over it.
    std::vector<int> byPlace;
    if (n <= kScanEveryRowUpTo) {
        scan.fill(n > 0);
        widest = scan;
    } else {
        std::vector<std::uint8_t> shown(size_t(m_data->rowCount()), 0);
        for (const int r : m_rows)
            shown[size_t(r)] = 1;
        for (int c = 0; c < columns; ++c) {
            const WidestTexts& kept = m_data->widestTexts(c);
            bool found = false;
            // The bound of the widest text kept none of whose rows kept is shown: rows not
            // kept may show it.
            int unsure = 0;
            for (const WidestTexts::Text* t : kept.widestFirst()) {
                if (!mayBeWider(t->bound, best[size_t(c)]))
                    break;
                if (std::any_of(t->rows.begin(), t->rows.end(), [&](int r) { return shown[size_t(r)] != 0; })) {
                    best[size_t(c)] = std::max(best[size_t(c)], measured(c, QString::fromStdString(t->text)));
                    found = true;
                } else {
                    unsure = std::max(unsure, t->bound);
                }
            }
            scan[size_t(c)] = mayBeWider(std::max(kept.floor(), unsure), best[size_t(c)]);
            widest[size_t(c)] = scan[size_t(c)] && !found;
        }
        if (std::find(scan.begin(), scan.end(), true) != scan.end()) {
            byPlace.reserve(size_t(n));
            for (int r = 0; r < int(shown.size()); ++r) {
                if (shown[size_t(r)])
                    byPlace.push_back(r);
            }
        }
    }
    const std::vector<int>& visited = byPlace.empty() ? m_rows : byPlace;
    // Each row's place, and then its texts, asked for a few rows ahead of their turn.
    const auto ahead = [&](int i, int end) {
        if (i + 16 < end)
            m_data->prefetchRow(visited[size_t(i + 16)], false);
        if (i + 8 < end)
            m_data->prefetchRow(visited[size_t(i + 8)], true);
    };
    using Bounds = std::array<int, columns>;
    using Texts = std::array<std::string_view, columns>;
    std::mutex lock;
    if (std::find(widest.begin(), widest.end(), true) != widest.end()) {
        // The cell of the widest bound of each column, measured first, so that few are left
        // whose bound passes it.
        Bounds top {};
        std::array<int, columns> topRow;
        topRow.fill(-1);
        ParallelRanges(n, 20000, [&](int begin, int end) {
            Bounds mine {};
            std::array<int, columns> mineRow;
            mineRow.fill(-1);
            Bounds bounds {};
            Texts texts;
            for (int i = begin; i < end; ++i) {
                ahead(i, end);
                const int r = visited[size_t(i)];
                m_data->widthBounds(r, widest, bounds, texts);
                for (int c = 0; c < columns; ++c) {
                    if (widest[size_t(c)] && bounds[size_t(c)] > mine[size_t(c)]) {
                        mine[size_t(c)] = bounds[size_t(c)];
                        mineRow[size_t(c)] = r;
                    }
                }
            }
            const std::lock_guard<std::mutex> guard(lock);
            for (int c = 0; c < columns; ++c) {
                if (mine[size_t(c)] > top[size_t(c)]) {
                    top[size_t(c)] = mine[size_t(c)];
                    topRow[size_t(c)] = mineRow[size_t(c)];
                }
            }
        });
        for (int c = 0; c < columns; ++c) {
            if (topRow[size_t(c)] >= 0 && mayBeWider(top[size_t(c)], best[size_t(c)]))
                best[size_t(c)] = std::max(best[size_t(c)], measured(c, m_data->cellText(topRow[size_t(c)], c)));
        }
    }
    if (std::find(scan.begin(), scan.end(), true) != scan.end()) {
        // Only cells whose bound passes the widest measured so far can be wider: their
        // distinct texts are measured, each once, on several threads when there are many.
        std::array<std::unordered_set<std::string_view>, columns> candidates;
        ParallelRanges(n, 20000, [&](int begin, int end) {
            std::array<std::unordered_set<std::string_view>, columns> mine;
            Bounds bounds {};
            Texts texts;
            for (int i = begin; i < end; ++i) {
                ahead(i, end);
                m_data->widthBounds(visited[size_t(i)], scan, bounds, texts);
                for (int c = 0; c < columns; ++c) {
                    if (scan[size_t(c)] && mayBeWider(bounds[size_t(c)], best[size_t(c)]))
                        mine[size_t(c)].insert(texts[size_t(c)]);
                }
            }
            const std::lock_guard<std::mutex> guard(lock);
            for (int c = 0; c < columns; ++c)
                candidates[size_t(c)].insert(mine[size_t(c)].begin(), mine[size_t(c)].end());
        });
        for (int c = 0; c < columns; ++c) {
            QHash<QString, int>& cache = m_measured[size_t(c)];
            QStringList unknown;
            for (const std::string_view v : candidates[size_t(c)]) {
                const QString text = QString::fromUtf8(v.data(), qsizetype(v.size()));
                const auto it = cache.constFind(text);
                if (it != cache.constEnd())
                    best[size_t(c)] = std::max(best[size_t(c)], it.value());
                else
                    unknown << text;
            }
            std::vector<int> widths(size_t(unknown.size()));
            if (unknown.size() < 256) {
                for (qsizetype i = 0; i < unknown.size(); ++i)
                    widths[size_t(i)] = fm.horizontalAdvance(unknown[i]);
            } else {
                // Font metrics may be used on other threads, each with its own.
                ParallelRanges(int(unknown.size()), 256, [&](int begin, int end) {
                    const QFontMetrics own(font);
                    for (int i = begin; i < end; ++i)
                        widths[size_t(i)] = own.horizontalAdvance(unknown[i]);
                });
            }
            for (qsizetype i = 0; i < unknown.size(); ++i) {
                cache.insert(unknown[i], widths[size_t(i)]);
                best[size_t(c)] = std::max(best[size_t(c)], widths[size_t(i)]);
            }
        }
    }
    for (int c = 0; c < columns; ++c) {
        view->setColumnHidden(c, false);
        view->setColumnWidth(c, best[size_t(c)] + ui::kCellPadding);
    }
    view->setColumnHidden(kKeyColumn, true);
}

} // namespace directory
