#pragma once
#include "directory/records.h"
#include "ui/fixeddialog.h"

#include <QStringList>
#include <array>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QUrl;
class QVBoxLayout;

namespace ui {
class KeyPreview;
}

namespace directory {

class DirectoryList;
enum class RecordMode { Add, Edit, Details };

// Field boxes of the record window: the category has a chooser (Combo1) and the address
// a box of several lines (Text17); the fields between have a line box each (Text2 ..).
inline constexpr int kLineBoxes = store::kRecordColumnCount - 2;
inline constexpr int kAddressColumn = store::kRecordColumnCount - 1;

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
    // The categories read (and a failure's text) into the chooser, stored chosen.
    void showCategories(const std::pair<QList<CategoryEntry>, QString>& read, const QString& stored);
    RecordTexts typedValues() const;
    bool handleKey(QKeyEvent* event);
    void clearTextBoxes();
    // The edit's write, which holds only while the row is still what the window showed.
    void saveEdit(const RecordTexts& stored);
    // What follows a save, once the write has ended.
    void added();
    void edited(const RecordTexts& stored, const WriteResult& result);
    void showValues(const RecordTexts& values);
    QString changedFields(const RecordTexts& now) const;
    // Companies: the e-mail consent chooser under the e-mail box, and what is stored.
    void addConsentChooser(QVBoxLayout* side, bool readOnly);
    void showMailState();
    QString chosenConsent() const;
    // Categories added or deleted meanwhile, here or at another desk; the choice stays.
    void refreshCategories();
    // Details: the look of read-only boxes, and buttons that open an e-mail address, a
    // web site or a telephone number with the desktop's program for it.
    void showReadOnly();
    QToolButton* openButton(int column, QLineEdit* box);
    QUrl addressOf(int column, const QString& text) const;

    DirectoryList& m_list;
    RecordMode m_mode;
    qint64 m_kodu = 0;
    RecordTexts m_shown; // the row as the edit window showed it on opening
    QComboBox* m_chooser;
    std::array<QLineEdit*, kLineBoxes> m_lines {}; // Text2 .. Text16
    QPlainTextEdit* m_address;                     // Text17
    QComboBox* m_consent = nullptr;                // Combo2: the e-mail consent of a company
    QLabel* m_undeliverable = nullptr;             // Label2: mail to the address came back
    bool m_consentRead = true;                     // the stored consent could be read
    QPushButton* m_mainButton = nullptr;
    std::array<bool, kLineBoxes> m_cut {}; // the stored text did not fit its box
    QStringList m_fieldLabels;
};

} // namespace directory
