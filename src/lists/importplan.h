#pragma once
// What an import of contacts would do, worked out before anything is written: the add
// window's rules for every record, the duplicates of records already in the directory,
// and the categories that do not exist yet. No widgets, no database.
#include "lists/contactfields.h"
#include "lists/vcard.h"

#include <QHash>
#include <QStringList>
#include <QVector>
#include <array>
#include <climits>
#include <functional>
#include <vector>

namespace lists {

// One record the file offers.
struct ImportCandidate {
    ContactFields fields;
    QStringList notImported; // what the file holds that no field takes
    QString origin;          // where in the file: "12. KART", "7. SATIR"
    std::vector<Placement> placed {};
    std::vector<LeftOver> left {};
    QString consent = QString(); // the company's e-mail consent the file gives, stored form
};

std::vector<ImportCandidate> CandidatesFromVCards(std::vector<VCardContact> cards);
// rows[0] is the header row; mapping[c] is the role of file column c (a record field, or one of
// csvcolumns.h). Columns of one field join; several values of a cell ("a ::: b") and a number
// whose field is taken go to the next free field of their kind; the rest is left over.
std::vector<ImportCandidate> CandidatesFromCsv(const QVector<QStringList>& rows, const QVector<int>& mapping,
                                               DirectoryKind kind = DirectoryKind::Companies);

// The same a row at a time: r is the row's index in the file, the header row being 0.
class CsvCandidates {
public:
    CsvCandidates(const QStringList& header, const QVector<int>& mapping, DirectoryKind kind);
    ImportCandidate at(const QStringList& row, qsizetype r) const;

private:
    QStringList m_header;
    QVector<int> m_mapping;
    DirectoryKind m_kind;
    QVector<int> m_typeColumn;
    qsizetype m_consentColumn = -1;
};

// The field of each file column: the one remembered for a column of that header, else the
// one whose list header or label the header names (Turkish case folded), else none.
// fieldNames[f] are the names of field f: its list header and window label.
QVector<int> GuessCsvMapping(const QStringList& header, const QVector<QStringList>& fieldNames,
                             const QString& remembered);
// Column names other programs give each field in their CSV exports (mail programs, phone
// and spreadsheet address books, in English and Turkish), to add to fieldNames.
QVector<QStringList> CommonCsvHeaders(DirectoryKind kind);
// The mapping as a setting text, merged into what was remembered before. It carries this key:
// a memory without it comes from a version that knew no contact exports, whose "not
// imported" was no choice of the user's.
inline const QString kCsvMemoryVersionKey = QStringLiteral("#SÜRÜM");
QString RememberCsvMapping(const QStringList& header, const QVector<int>& mapping, const QString& remembered);

// The keys two numbers share when they are the same line: the caller-ID number keys of the
// field (a field may hold two numbers); none for texts too short to be a number.
QStringList ImportNumberKeys(const QString& number);
// The name of a record folded the Turkish way, for telling duplicates.
QString FoldedName(const ContactFields& fields, DirectoryKind kind);
// The telephone and fax fields of a directory.
const std::vector<int>& NumberFields(DirectoryKind kind);

// The longest text each field takes: lineLimit for every one-line field, no limit for the
// address, as the record window's boxes hold them.
std::array<int, kRecordFields> FieldLimits(int lineLimit);

struct ExistingRecord {
    qint64 kodu = 0;
    ContactFields fields;
};

enum class ImportState { New, Duplicate, Refused };
enum class DuplicateChoice { Skip, Update, Add };

struct ImportItem {
    ImportCandidate candidate;
    ContactFields stored; // the fields as the add window would store them
    ImportState state = ImportState::New;
    QString reason;    // why it was refused
    int existing = -1; // the duplicate's index in the existing records, or
    int earlier = -1;  // the item of a new record earlier in the file that this one repeats
    DuplicateChoice choice = DuplicateChoice::Skip;
    bool cleaned = false; // characters no record holds left a field (see common/textclean.h)
};

struct ImportRules {
    DirectoryKind kind = DirectoryKind::Companies;
    std::function<ContactFields(const ContactFields&)> storedForm;     // the add window's stored form
    bool nameRequired = true;                                          // a company needs a name
    QStringList fieldLabels;                                           // the add window's labels, for reasons
    std::array<int, kRecordFields> fieldLimits = FieldLimits(INT_MAX); // the longest text of each field
    QStringList categories;                                            // categories that exist
    QString categoryForMissing; // given to records without one; empty refuses them
    // Given to records whose own category the user would not have made; empty refuses them.
    QString categoryForRefused;
    QStringList refusedCategories; // in Turkish upper case
};

struct ImportPlan {
    std::vector<ImportItem> items;
    QStringList missingCategories; // named by records but not there yet, in Turkish upper case

    int count(ImportState state) const;
    int count(ImportState state, DuplicateChoice choice) const;
    // Records that will be inserted: the new ones and the duplicates to add anyway.
    int toInsert() const;
    int toUpdate() const;
};

// The plan of importing candidates into a directory of existing records.
ImportPlan PlanImport(std::vector<ImportCandidate> candidates, const std::vector<ExistingRecord>& existing,
                      const ImportRules& rules);
// Where the records to be written get their texts: per source (a column or a property) the
// fields it fills with the records that get it, and per source what no field takes.
struct ImportOverview {
    struct Source {
        QString source;
        QVector<std::pair<int, int>> fields; // field, records
    };
    struct Left {
        QString source;
        int records = 0;
        bool text = true;
    };
    QVector<Source> placed;
    QVector<Left> left;
    bool anyTextLeft() const;
};
// The left-over texts of a record, one "SOURCE: value" a line, after what its address holds.
QString AddressWithLeftOvers(const QString& address, const std::vector<LeftOver>& left);

// Refuses every record whose category is one of missingCategories (the user would not have them made).
void RefuseMissingCategories(ImportPlan& plan);

// The categories the candidates name that do not exist (Turkish upper case, first seen first),
// and how many candidates have none, found as a plan is made.
struct CategoryNeeds {
    QStringList missing;
    int without = 0;
};

// A plan that holds what it decided and no texts, for files of a million records: each
// record is made again from the file when it is shown or written (ItemOf).
struct PlannedRecord {
    ImportState state = ImportState::New;
    DuplicateChoice choice = DuplicateChoice::Skip;
    bool cleaned = false;
    int existing = -1;
    int earlier = -1;
    int shape = -1;    // where its texts go: CompactPlan::shapes
    int category = -1; // its stored category: CompactPlan::categoryNames
};

// Where a record's texts go, each source and field once: records alike share one.
struct ImportShape {
    std::vector<Placement> placed;
    std::vector<std::pair<QString, bool>> left; // source, whether it is text
};

struct CompactPlan {
    std::vector<PlannedRecord> items;
    std::vector<std::pair<size_t, QString>> reasons; // of the refused records, by item
    QStringList missingCategories;
    QStringList categoryNames;
    std::vector<ImportShape> shapes;

    int count(ImportState state) const;
    int count(ImportState state, DuplicateChoice choice) const;
    int toInsert() const;
    int toUpdate() const;
    QString reason(size_t item) const;
};

// PlanImport of count candidates made one at a time by candidateAt(0 .. count - 1), in order.
// needs, when given, gets the categories they name and how many have none (for rules that
// refuse no category), so that no other pass over the file is needed for the category questions.
CompactPlan PlanImportCompact(size_t count, const std::function<ImportCandidate(size_t)>& candidateAt,
                              const std::vector<ExistingRecord>& existing, const ImportRules& rules,
                              CategoryNeeds* needs = nullptr);
// The item i in full, as PlanImport would have made it, from its candidate made again and the
// rules the plan was made with.
ImportItem ItemOf(const CompactPlan& plan, size_t i, ImportCandidate candidate, const ImportRules& rules);
// True for the items that the write inserts or updates.
bool IsWritten(const PlannedRecord& item);
ImportOverview OverviewOf(const CompactPlan& plan);
void RefuseMissingCategories(CompactPlan& plan);

} // namespace lists
