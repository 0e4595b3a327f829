#include "directory/listmodel.h"

#include "ui/autofit.h"

#include <QFontMetrics>
#include <QSet>
#include <QTableView>

#include <algorithm>
#include <mutex>

namespace directory {
namespace {

// Whether a cell of that bound (sixteenths of a pixel) can measure wider than width pixels:
// kerning only narrows, and the measured width is the rounded shaped width.
bool mayBeWider(int bound, int width) { return bound == DirectoryData::kWideCell || bound >= 16 * width + 8; }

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

    // The widest bound of each column, then the exact width of that cell; row by row,
    // the rows shared among the threads.
    struct Widest {
        std::array<int, columns> bound {};
        std::array<int, columns> row {};
    };
    std::mutex lock;
    Widest widest;
    widest.row.fill(-1);
    ParallelRanges(n, 20000, [&](int begin, int end) {
        Widest mine;
        mine.row.fill(-1);
        for (int i = begin; i < end; ++i) {
            const int r = m_rows[size_t(i)];
            for (int c = 0; c < columns; ++c) {
                const int bound = m_data->widthBound(r, c);
                if (bound > mine.bound[size_t(c)]) {
                    mine.bound[size_t(c)] = bound;
                    mine.row[size_t(c)] = i;
                }
            }
        }
        const std::lock_guard<std::mutex> guard(lock);
        for (int c = 0; c < columns; ++c) {
            if (mine.bound[size_t(c)] > widest.bound[size_t(c)]) {
                widest.bound[size_t(c)] = mine.bound[size_t(c)];
                widest.row[size_t(c)] = mine.row[size_t(c)];
            }
        }
    });
    auto measured = [&](int column, const QString& text) {
        auto it = m_measured[size_t(column)].constFind(text);
        if (it == m_measured[size_t(column)].constEnd())
            it = m_measured[size_t(column)].insert(text, fm.horizontalAdvance(text));
        return it.value();
    };
    for (int c = 0; c < columns; ++c) {
        if (widest.row[size_t(c)] >= 0 && mayBeWider(widest.bound[size_t(c)], best[size_t(c)]))
            best[size_t(c)] = std::max(best[size_t(c)], measured(c, cellText(widest.row[size_t(c)], c)));
    }

    // Only cells whose bound passes the widest measured so far can be wider: those are
    // measured, each distinct text once, on several threads when there are many.
    std::array<std::vector<int>, columns> candidates;
    ParallelRanges(n, 20000, [&](int begin, int end) {
        std::array<std::vector<int>, columns> mine;
        for (int i = begin; i < end; ++i) {
            const int r = m_rows[size_t(i)];
            for (int c = 0; c < columns; ++c) {
                if (mayBeWider(m_data->widthBound(r, c), best[size_t(c)]))
                    mine[size_t(c)].push_back(i);
            }
        }
        const std::lock_guard<std::mutex> guard(lock);
        for (int c = 0; c < columns; ++c)
            candidates[size_t(c)].insert(candidates[size_t(c)].end(), mine[size_t(c)].begin(), mine[size_t(c)].end());
    });
    for (int c = 0; c < columns; ++c) {
        QHash<QString, int>& cache = m_measured[size_t(c)];
        QStringList unknown;
        QSet<QString> seen;
        for (int i : candidates[size_t(c)]) {
            const QString text = cellText(i, c);
            const auto it = cache.constFind(text);
            if (it != cache.constEnd())
                best[size_t(c)] = std::max(best[size_t(c)], it.value());
            else if (!seen.contains(text)) {
                seen.insert(text);
                unknown << text;
            }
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
        view->setColumnHidden(c, false);
        view->setColumnWidth(c, best[size_t(c)] + ui::kCellPadding);
    }
    view->setColumnHidden(kKeyColumn, true);
}

} // namespace directory
