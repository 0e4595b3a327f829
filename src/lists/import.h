#pragma once
// Import of a vCard or CSV file into a directory: file choice, column mapping, duplicates,
// summary, and one transaction with a progress bar. The directory is reached through the
// functions of an ImportTarget, so this layer knows no table.
#include "lists/importplan.h"

#include <QObject>
#include <functional>

class QBoxLayout;
class QProgressDialog;
class QPushButton;
class QWidget;

namespace lists {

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
    // The consents are those of inserts and updates, in their order (empty texts: not given).
    // The records are handed over, so that they are not held twice while they are written.
    std::function<bool(const QStringList& newCategories, std::vector<ContactFields> inserts,
                       std::vector<std::pair<qint64, ContactFields>> updates, const QStringList& insertConsents,
                       const QStringList& updateConsents, const std::function<bool(int, int)>& progress)>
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
    void openMapping(QVector<QStringList> fileRows, const QString& encoding, QChar separator);
    void plan(std::vector<ImportCandidate> candidates);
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
    ImportPlan m_plan;
    QStringList m_newCategories;
    bool m_intoAddress = false; // what has no field goes into the address field
};

} // namespace lists
