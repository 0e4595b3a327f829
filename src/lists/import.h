#pragma once
// Import of a vCard or CSV file into a directory: file choice, column mapping, duplicates,
// summary, and one transaction with a progress bar. The directory is reached through the
// functions of an ImportTarget, so this layer knows no table.
#include "lists/importplan.h"

#include <QObject>
#include <functional>
#include <memory>

class QBoxLayout;
class QProgressDialog;
class QPushButton;
class QWidget;

namespace lists {

class CandidateSource;
class CsvTable;

// The records a write takes, made one at a time in their order (insertAt for 0 .. inserts - 1,
// then updateAt), so that a large import is never held whole.
struct ImportFeed {
    size_t inserts = 0;
    size_t updates = 0;
    std::function<void(size_t i, ContactFields& values, QString& consent)> insertAt;
    std::function<void(size_t i, qint64& kodu, ContactFields& values, QString& consent)> updateAt;
};

struct ImportTarget {
    DirectoryKind kind = DirectoryKind::Companies;
    QVector<QStringList> fieldNames;    // per field: list header and window labels, for the mapping
    QVector<QStringList> fallbackNames; // per field: other programs' names the known exports do not cover
    QStringList fieldLabels;            // the add window's labels, for reasons and the mapping window
    bool nameRequired = true;
    std::array<int, kRecordFields> fieldLimits = FieldLimits(INT_MAX); // what the record window's boxes hold
    QString currentCategory;                                           // the list's category filter; empty for all
    QString mappingSettingKey;                                         // where the CSV mapping is remembered
    std::function<std::vector<ExistingRecord>()> loadExisting;
    std::function<QStringList()> loadCategories;
    std::function<ContactFields(const ContactFields&)> storedForm;
    // Writes everything in one transaction; false when progress asked to stop (rolled back).
    // Throws a std::exception with a text for the user on failure (rolled back too).
    // A consent is that of its insert or update (an empty text: not given).
    std::function<bool(const QStringList& newCategories, const ImportFeed& records,
                       const std::function<bool(int, int)>& progress)>
        write;
    std::function<void(bool categoriesMade)> refresh; // the list after a write
};

// One import, from the file choice to the last message; deletes itself when done.
class ImportSession : public QObject {
    Q_OBJECT
public:
    ImportSession(QWidget* parent, ImportTarget target);
    // Asks for the file and goes on through the windows.
    void start();

signals:
    void finished(bool written);

private:
    void readFile(const QString& path);
    void openMapping(CsvTable table);
    void plan(std::shared_ptr<CandidateSource> source);
    ImportItem itemAt(size_t i) const;
    void askDuplicates(size_t from);
    void summarise();
    void write();
    void end(bool written);
    bool cancelRequested(QProgressDialog* progress, int done, int total);
    // The row of "continue" and "cancel" under a step's window; cancel ends the import. Gives
    // the continue button, whose click the step connects.
    QPushButton* addContinueCancel(QWidget* window, QBoxLayout* layout);

    QWidget* m_parent;
    ImportTarget m_target;
    std::vector<ExistingRecord> m_existing;
    std::shared_ptr<CandidateSource> m_source; // the file's records, made anew when needed
    ImportRules m_rules;                       // those the plan was made with
    CompactPlan m_plan;
    QStringList m_newCategories;
    bool m_intoAddress = false; // what has no field goes into the address field
};

} // namespace lists
