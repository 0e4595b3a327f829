#pragma once
#include "ui/fixeddialog.h"

class QLabel;
class QStandardItemModel;
class QTableView;

namespace directory {

// The window of deleted companies and persons: lists the bin and puts a record back.
void ShowDeletedRecords(QWidget* parent);

class BinWindow : public ui::FixedDialog {
    Q_OBJECT
public:
    explicit BinWindow(QWidget* parent);
    void reload();
    // Puts the selected record back into its directory.
    void restoreSelected();

private:
    QTableView* m_list;
    QStandardItemModel* m_model;
    QLabel* m_count;
};

} // namespace directory
