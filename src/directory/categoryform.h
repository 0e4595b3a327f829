#pragma once
#include "directory/profile.h"
#include "ui/fixeddialog.h"

class QLabel;
class QLineEdit;
class QStandardItemModel;
class QTableView;

namespace directory {

// The category window of a directory: add and delete categories.
class CategoryForm : public ui::FixedDialog {
    Q_OBJECT
public:
    CategoryForm(const DirectoryProfile& profile, QWidget* parent);

    void KATEGORIYukle();
    void addCategory();
    void deleteCategory();

private:
    // Categories written meanwhile, here or at another desk.
    void reloadKeepingSelection();

    const DirectoryProfile& m_profile;
    QLineEdit* m_name;
    QTableView* m_list;
    QStandardItemModel* m_model;
    QLabel* m_count;
};

} // namespace directory
