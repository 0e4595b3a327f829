#pragma once
#include "directory/records.h"
#include "ui/fixeddialog.h"

#include <QStringList>
#include <array>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace ui {
class KeyPreview;
}

namespace directory {

class DirectoryList;
enum class RecordMode { Add, Edit, Details };

// The longest text a field box of the record window holds, in characters.
inline constexpr int kFieldMaxLength = 1 << 20;

// The add, edit and details window of a directory record: seventeen labelled fields
// in two columns, Combo1 and Text2 to Text17.
class RecordForm : public ui::FixedDialog {
    Q_OBJECT
public:
    RecordForm(DirectoryList& list, RecordMode mode, const DirectoryRow* row, QWidget* parent);

    // Add: validate, ask and insert. Edit: validate and update.
    void save();

private:
    void loadCategories(const QString& stored);
    std::array<QString, 17> typedValues() const;
    bool handleKey(QKeyEvent* event);
    void clearTextBoxes();
    // The edit's write, which holds only while the row is still what the window showed.
    void saveEdit(const std::array<QString, 17>& stored);
    void showValues(const std::array<QString, 17>& values);
    QString changedFields(const std::array<QString, 17>& now) const;
    // Categories added or deleted meanwhile, here or at another desk; the choice stays.
    void refreshCategories();

    DirectoryList& m_list;
    RecordMode m_mode;
    qint64 m_kodu = 0;
    std::array<QString, 17> m_shown; // the row as the edit window showed it on opening
    QComboBox* m_chooser;
    std::array<QLineEdit*, 15> m_lines{}; // Text2 .. Text16
    QPlainTextEdit* m_address;            // Text17
    QPushButton* m_mainButton = nullptr;
    std::array<bool, 15> m_cut{}; // the stored text did not fit its box
    QStringList m_fieldLabels;
};

} // namespace directory
