#pragma once
#include "directory/records.h"
#include "ui/autofit.h"

#include <QAbstractTableModel>
#include <QStringList>

namespace directory {

// The directory list: seventeen data columns in record order and a hidden eighteenth
// that holds the row's key.
class DirectoryListModel final : public QAbstractTableModel, public ui::CellTextSource {
    Q_OBJECT
public:
    static constexpr int kKeyColumn = 17;

    explicit DirectoryListModel(const QStringList& headers, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    int textRowCount() const override { return int(m_rows.size()); }
    const QString& cellText(int row, int column) const override;

    void setRows(std::vector<DirectoryRow> rows);
    const DirectoryRow& row(int index) const { return m_rows.at(index); }
    // Texts of one list column (from 0) in the order shown.
    QStringList columnTexts(int column) const;
    // Reorders the rows: position i gets the row that stood at order[i].
    void reorder(const QVector<int>& order);

private:
    QStringList m_headers;
    std::vector<DirectoryRow> m_rows;
    mutable QString m_keyText;
};

} // namespace directory
