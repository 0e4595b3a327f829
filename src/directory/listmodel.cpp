#include "directory/listmodel.h"

namespace directory {

DirectoryListModel::DirectoryListModel(const QStringList& headers, QObject* parent)
    : QAbstractTableModel(parent), m_headers(headers)
{
    m_headers << QString();
}

int DirectoryListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DirectoryListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 18;
}

const QString& DirectoryListModel::cellText(int row, int column) const
{
    const DirectoryRow& r = m_rows.at(row);
    if (column < kKeyColumn)
        return r.cells[column];
    m_keyText = QString::number(r.kodu);
    return m_keyText;
}

QVariant DirectoryListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return QVariant();
    const DirectoryRow& r = m_rows.at(index.row());
    if (index.column() == kKeyColumn)
        return QString::number(r.kodu);
    return r.cells[index.column()];
}

QVariant DirectoryListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_headers.size())
        return QVariant();
    return m_headers.at(section);
}

void DirectoryListModel::setRows(std::vector<DirectoryRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

QStringList DirectoryListModel::columnTexts(int column) const
{
    QStringList out;
    out.reserve(qsizetype(m_rows.size()));
    for (const DirectoryRow& r : m_rows)
        out << (column < kKeyColumn ? r.cells[column] : QString::number(r.kodu));
    return out;
}

void DirectoryListModel::reorder(const QVector<int>& order)
{
    if (order.size() != qsizetype(m_rows.size()))
        return;
    emit layoutAboutToBeChanged();
    std::vector<DirectoryRow> sorted;
    sorted.reserve(m_rows.size());
    std::vector<int> newPosition(m_rows.size());
    for (int i = 0; i < order.size(); ++i) {
        newPosition[order[i]] = i;
        sorted.push_back(std::move(m_rows[order[i]]));
    }
    m_rows = std::move(sorted);
    // The selected row stays selected where it went.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    for (const QModelIndex& i : from)
        to << index(newPosition[i.row()], i.column());
    changePersistentIndexList(from, to);
    emit layoutChanged();
}

} // namespace directory
