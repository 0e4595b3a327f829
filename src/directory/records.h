#pragma once
// Reading and writing directory records; no widgets.
#include "store/bin.h"
#include "store/schema.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace directory {

// The texts of a record's columns, in record order, kategori .. acikadres.
using RecordTexts = std::array<QString, store::kRecordColumnCount>;

struct DirectoryRow {
    RecordTexts cells;
    qint64 kodu = 0;
};

// The list's refill: every row of table meeting the category condition (all rows when
// allCategories, else kategori equal to category), ordered by name the Turkish way,
// whose Turkish upper case of some data column contains the Turkish upper case of
// searchText. Throws store::DbError.
std::vector<DirectoryRow> DetayliAra(const QString& table, const QString& searchText, bool allCategories,
                                     const QString& category);

// Category names of a category table: sorted the Turkish way, or in the order read.
struct CategoryEntry {
    QString name;
    qint64 kodu = 0;
};
// Hands out each category as it is read, so a loader that stops at an error keeps the
// entries read before it.
void LoadCategories(const QString& categoryTable, bool ordered, const std::function<void(const CategoryEntry&)>& add);
void AddCategory(const QString& categoryTable, const QString& typedName);
// False when the category was no longer there.
bool DeleteCategory(const QString& categoryTable, qint64 kodu);

// The stored form of typed fields: every field in Turkish upper case, except the e-mail
// and the web site, kept as typed.
RecordTexts StoredForm(const RecordTexts& typed);
// A company's e-mail consent ("İZİNLİ", "RET", or empty: not known) and why mail to it came
// back (empty while it is not known to), kept beside its record in KAYITLAR.
struct MailState {
    QString consent;
    QString undeliverable;
};
// Nothing when the row is gone or the table keeps no such state. Throws store::DbError.
std::optional<MailState> ReadMailState(const QString& table, qint64 kodu);

// The companies whose e-mail consent is known, by kodu, with it. Throws store::DbError.
QHash<qint64, QString> ReadKnownConsents();

// consent: also the company's e-mail consent (KAYITLAR only).
void InsertRecord(const QString& table, const RecordTexts& values, const QString* consent = nullptr);

// What became of a write aimed at one row: done, the row is no longer there, or the row no
// longer holds what the user saw (then current holds what it holds now).
enum class WriteOutcome { Done, Gone, Changed };
struct WriteResult {
    WriteOutcome outcome = WriteOutcome::Done;
    RecordTexts current;
};
// Updates or deletes the row kodu. With shown, only while the row still holds exactly
// those values (another desk or program may have changed it since it was listed); nothing
// is written otherwise. Throws store::DbError.
// consent: also the company's e-mail consent; a changed e-mail address forgets that mail to the
// old one came back.
WriteResult UpdateRecord(const QString& table, qint64 kodu, const RecordTexts& values,
                         const RecordTexts* shown = nullptr, const QString* consent = nullptr);
// A deleted row waits in the bin (store/bin.h) and can be put back with RestoreRecord.
WriteResult DeleteRecord(const QString& table, qint64 kodu, const RecordTexts* shown = nullptr);
// What the bin holds now, newest first. Throws store::DbError.
std::vector<store::BinEntry> DeletedRecords();
// Puts a deleted row back under its own key. False when the bin no longer holds it.
// Throws store::DbError.
bool RestoreRecord(const QString& table, qint64 kodu);
// The row kodu as stored now, or nothing when it is gone. Throws store::DbError.
std::optional<RecordTexts> ReadRecord(const QString& table, qint64 kodu);

// Records written together, as an import does: new categories, inserts and updates by kodu.
struct RecordBatch {
    QStringList newCategories; // typed names; stored in Turkish upper case as the category window does
    std::vector<RecordTexts> inserts;
    std::vector<std::pair<qint64, RecordTexts>> updates;
    // The e-mail consent of each insert and update, in their order (KAYITLAR only); empty,
    // or an empty text: the consent is not touched.
    QStringList insertConsents;
    QStringList updateConsents;
};
// Writes the whole batch in one transaction. progress(done, total) is asked now and then;
// when it answers false everything is rolled back and the result is false. Throws store::DbError
// (after the rollback) when the database refuses a statement.
bool WriteRecordBatch(const QString& table, const QString& categoryTable, const RecordBatch& batch,
                      const std::function<bool(int done, int total)>& progress);

// The same with the records made one at a time as the transaction takes them (insertAt for
// 0 .. inserts - 1, then updateAt), so that a large import is never held whole.
struct RecordFeed {
    size_t inserts = 0;
    size_t updates = 0;
    std::function<void(size_t i, RecordTexts& values, QString& consent)> insertAt;
    std::function<void(size_t i, qint64& kodu, RecordTexts& values, QString& consent)> updateAt;
};
bool WriteRecordFeed(const QString& table, const QString& categoryTable, const QStringList& newCategories,
                     const RecordFeed& feed, const std::function<bool(int done, int total)>& progress);

inline constexpr int kEmailColumn = 14; // record order, from 0
inline constexpr int kWebColumn = 15;
inline constexpr int kNameColumn = 1;

} // namespace directory
