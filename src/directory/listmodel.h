#pragma once
#include "directory/directorydata.h"
#include "directory/records.h"
#include "lists/export.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

class QTableView;

namespace directory {

// The directory list: seventeen data columns in record order and a hidden eighteenth
// that holds the row's key. It shows rows of one in-memory read of the table by their
// numbers; strings are built only for the cells asked for, and an export reads the bytes.
class DirectoryListModel final : public QAbstractTableModel, public lists::Utf8Rows {
    Q_OBJECT
public:
    static constexpr int kKeyColumn = store::kRecordColumnCount;

    explicit DirectoryListModel(const QStringList& headers, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Shows the given rows of a read, in that order.
    void setRows(std::shared_ptr<const DirectoryData> data, std::vector<int> rows);
    // Shows nothing and lets go of the read.
    void clear();
    const std::shared_ptr<const DirectoryData>& dataSet() const { return m_data; }
    const std::vector<int>& shownRows() const { return m_rows; }

    // The shown row at a position, and the text of one of its cells (list column from 0,
    // the key column included), in the order shown.
    DirectoryRow row(int index) const;
    QString cellText(int row, int column) const;
    qint64 koduAt(int row) const;
    void utf8Row(int row, std::string_view* fields) const override;
    void prefetchUtf8Row(int row, bool texts) const override;

    // Sorts the shown rows by one list column (from 0) in natural order; the selected row
    // stays selected where it went.
    void sortByColumn(int column, bool descending);
    // Fits every data column to its header text plus two spaces and to its widest cell;
    // the key column stays hidden.
    void fitColumns(QTableView* view) const;

private:
    void reorder(std::vector<int> rows);

    QStringList m_headers;
    std::shared_ptr<const DirectoryData> m_data;
    std::vector<int> m_rows;
    // Exact widths of texts already measured, per column, for the read shown.
    mutable std::array<QHash<QString, int>, store::kRecordColumnCount> m_measured;
    mutable int m_measuredFontKey = 0;
};

} // namespace directory
