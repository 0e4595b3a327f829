#pragma once
// One directory window's list and commands: the list with its search box, category
// filter and count, and add, edit, delete, details, categories, sort and export.
#include "directory/listmodel.h"
#include "directory/profile.h"
#include "directory/recordform.h"
#include "lists/export.h"
#include "lists/import.h"
#include "lists/naturalsort.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;
class QWidget;

namespace directory {

// How a directory opens the single message window; the shell wires it to the mail windows.
using OpenMessageFn = std::function<void(QWidget* opener, const QString& recipient, const QString& subject)>;
void SetOpenMessage(OpenMessageFn fn);
void OpenMessage(QWidget* opener, const QString& recipient, const QString& subject);

// How a directory calls a number ("ARA"); the shell wires it to the caller-ID side, which
// dials through the telephone system where it can. Without it the desktop's tel: handler.
using DialNumberFn = std::function<void(QWidget* opener, const QString& number)>;
void SetDialNumber(DialNumberFn fn);
void DialNumber(QWidget* opener, const QString& number);

// Begins reading a directory table off the user-interface thread before its window
// opens (while the login and the splash show); the first list of that table takes the read
// over.
void PreloadDirectory(const QString& table);
// Drops a read begun that way (the program ends without opening the list).
void DiscardPreloadedDirectory();
// Whether a read begun that way has ended, waiting for a list to take it.
bool PreloadedDirectoryReady();

class DirectoryList : public QObject {
    Q_OBJECT
public:
    DirectoryList(const DirectoryProfile& profile, QWidget* window);
    ~DirectoryList() override;

    const DirectoryProfile& profile() const { return m_profile; }
    QWidget* window() const { return m_window; }
    DirectoryListModel* model() const { return m_model; }

    // The widgets, named as the windows' controls, for the window to place.
    QTableView* view() const { return m_view; }                  // ListView1
    QLabel* searchLabel() const { return m_searchLabel; }        // Label2
    QLineEdit* searchBox() const { return m_searchBox; }         // Text1
    QPushButton* searchButton() const { return m_searchButton; } // Button8
    QLabel* countLabel() const { return m_countLabel; }          // Label1
    QComboBox* categoryBox() const { return m_categoryBox; }     // Combo1

    // Refills the list with the current search text and category; reports a failure.
    // When the directory changed since the last read, only the rows written are read again;
    // a whole read (the first, a replaced file, many rows written) runs off the
    // user-interface thread under a busy cursor when it is large.
    void DetayliAra();
    // True while the table is being read; the list fills when the read is done.
    bool isReading() const { return bool(m_reading); }
    // The table as last read, or null before the first read; the user-interface thread only.
    std::shared_ptr<const DirectoryData> heldData() const { return m_data; }
    // Fills the category filter and selects "TÜMÜ".
    void KATEGORIYukle();
    // The selected row, or nothing on an empty list.
    std::optional<DirectoryRow> selectedRow() const;

    // Selects and shows the record kodu where the list shows it; false when it does not.
    bool selectRecord(qint64 kodu);
    // The telephone numbers of a row worth calling, as "label: number" pairs in field order.
    QList<QPair<QString, QString>> dialNumbers(const DirectoryRow& row) const;
    // "ARA -F12-": calls the selected record's number; several numbers are offered in a
    // small menu at the selected row.
    void dialSelected();

    void addRecord();
    void editRecord();
    void deleteRecord();
    void showDetails();
    void showCategories();
    void exportList();
    // The shown list as .xlsx, vCard or CSV.
    void exportListAs(lists::ExportFormat format);
    // Asks for a vCard or CSV file and imports it into this directory.
    void importContacts();
    // What an import into this directory reads and writes.
    lists::ImportTarget importTarget();
    // "DIŞA AKTAR -F8-" with its menu of formats and "İÇE AKTAR -F9-", for the window to
    // place beside its .xls export button; the window binds F8 and F9 to them.
    QPushButton* makeExportButton(QWidget* parent);
    QPushButton* makeImportButton(QWidget* parent);
    // "YAZDIR": the shown list printed or saved as PDF, after a preview.
    void printList();
    QPushButton* makePrintButton(QWidget* parent);
    void sortByHeader(int section);

public slots:
    // Refills with the current search text and category, reading the table again, and
    // keeps the selected row (by its key) where it is still listed.
    void refresh();

public:
    struct ReadJob;
    struct CheckJob;

signals:
    // The list was filled (after a read off the user-interface thread, too).
    void filled();

private:
    void openSelected(RecordMode mode, const QString& emptyMessage);
    // Brings the table in memory up to the file; false when it must be read anew. On a
    // server desk the server is asked off the window thread, waited for a moment only: a
    // server that does not answer by then leaves the list as the desk holds it, and its
    // answer refills the list when it comes.
    bool catchUp();
    void checkDone(const std::shared_ptr<CheckJob>& job);
    void fill(bool keepSelection, bool afterRead = false);
    void startRead(bool keepSelection);
    void readDone(const std::shared_ptr<ReadJob>& job);
    // Keeps the rows a read found for the first fill (none: lets go of them).
    void takeEveryRow(ReadJob* job);
    // Writes of this and of other desks: the list and the filter follow them, keeping the
    // selected row, the search text and the category choice.
    void watchChanges();
    void showChanges();
    void reloadFilterKeepingChoice();
    void setFilterKeepingChoice(const QStringList& names);
    void reportDeleteOutcome(WriteOutcome outcome);

    const DirectoryProfile& m_profile;
    QWidget* m_window;
    DirectoryListModel* m_model;
    QTableView* m_view;
    QLabel* m_searchLabel;
    QLineEdit* m_searchBox;
    QPushButton* m_searchButton;
    QLabel* m_countLabel;
    QComboBox* m_categoryBox;
    lists::ListSortState m_sortState;
    std::shared_ptr<DirectoryData> m_data; // the table as last read
    std::shared_ptr<ReadJob> m_reading;
    // The rows of a fill of no search text under "TÜMÜ", found beside the read of this state.
    std::vector<int> m_everyRow;
    const DirectoryData* m_everyRowOf = nullptr;
    DataVersion m_everyRowVersion;
    std::shared_ptr<CheckJob> m_checking; // a catch-up whose server has not answered yet
    bool m_keepSelectionAfterRead = false;
    qint64 m_keptKodu = -1;
    QTimer* m_changeTimer = nullptr;
    QTimer* m_typingTimer = nullptr; // the search of the text typed, once the keys waiting are in
    bool m_rowsChanged = false;
    bool m_categoriesChanged = false;
};

// Reports a database failure to the user; the program goes on.
void ReportFailure(QWidget* parent, const QString& text);

} // namespace directory
