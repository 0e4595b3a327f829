#pragma once
// Turkish number keys: one canonical digit string per telephone number, however it was
// written, so that a call is found by equal keys through an index instead of a scan.
#include <QString>
#include <QStringList>

#include <atomic>
#include <string_view>

namespace store {

class Connection;

// The table that holds, for every company, the keys of its six number fields and the
// digit runs the blank-removed containment rule can meet (see NumberIndexEntries).
inline const QString kNumberKeyTable = QStringLiteral("NUMARA_ANAHTAR");
// Companies whose keys are not written yet (filled by the database when a company is
// written past the record functions); a look-up checks them by the full rule.
inline const QString kPendingKeyTable = QStringLiteral("NUMARA_BEKLEYEN");

// Where the keys of one directory live: its table and number columns, the key table and
// the table of rows whose keys are still to be written (with the prefix of its triggers).
struct NumberKeyTables {
    QString records;     // KAYITLAR or KISILER
    QStringList numbers; // the telephone and fax columns of a row
    QString keys;        // kodu, anahtar
    QString pending;     // kodu
    QString old;         // kodu and the number fields a row had before a change (desk files)
};
// In the pending table: every row waits, as while the whole index is built.
inline constexpr qint64 kEveryRowPending = -1;
// The companies: the six telephone and fax fields.
const NumberKeyTables& CompanyNumberKeys();
// The persons: the same columns hold other meanings there (cep1 is the identity number),
// so their five telephone fields and the second fax.
const NumberKeyTables& PersonNumberKeys();
// The key tables of a directory table, or nullptr for a table without numbers.
const NumberKeyTables* NumberKeysOf(const QString& recordTable);

// Shortest digit string that is ever matched: a fragment shorter than this finds nothing.
inline constexpr int kShortestNumber = 7;

// The keys of one stored field: an extension ("dahili", "ext", "x", "#" and what follows)
// is dropped, a second line written "0212 555 12 34 / 35" gives both numbers, only the
// digits are kept, and a leading "00", a leading "90" before ten digits and a leading "0"
// before ten digits are stripped (likewise before a 444 number). Keys shorter than seven
// digits are left out.
QStringList NumberKeys(const QString& field);

// The key of a number reported by a caller-ID source; a seven-digit number that is not a
// 444 number gets areaCode in front (its own leading 0 ignored). Empty when the number has
// fewer than seven digits.
QString CallNumberKey(const QString& reported, const QString& areaCode);

// Number of ASCII digits in a text.
int DigitCount(const QString& text);

// True when number occurs in field once the field's blanks are taken out, on UTF-8 bytes
// (containment of the bytes is containment of the characters). An empty number matches
// nothing.
bool ContainsWithoutBlanks(std::string_view field, std::string_view number);

// What the index holds for one field: its keys, every tail of at least ten digits of each
// run of digits (blanks, dashes, brackets, dots and plus signs between them do not end a
// run) and, after kRunEndMark, the last seven digits of each run of seven or more. A
// reported number that occurs in the field once blanks are removed then has its digits at
// the head of one of those entries.
QStringList NumberIndexEntries(const QString& field);
inline const QChar kRunEndMark = u'~'; // sorts after every digit

// The heads of the entries among which every field holding the reported number (blanks
// removed) is found: the number's digits, and for a number shorter than ten digits the
// marked run ends it can reach into. Empty when the number has fewer than seven digits or
// other signs than those a run goes across; such a number needs a read of every field.
QStringList NumberEntryPrefixes(const QString& reported);

// True when the table holds keys written by an earlier version, without the run ends.
bool NumberKeysOutdated(Connection& db, const NumberKeyTables& tables = CompanyNumberKeys());

// Replaces the index rows of one company (the six number fields, any order). Runs inside
// the caller's transaction. Throws DbError.
void WriteNumberKeys(Connection& db, qint64 kodu, const QStringList& numberFields,
                     const NumberKeyTables& tables = CompanyNumberKeys());
void DeleteNumberKeys(Connection& db, qint64 kodu, const NumberKeyTables& tables = CompanyNumberKeys());

// Writes the keys of every pending company (rows written in bulk, in the caller's
// transaction); on a desk's file, nothing while the whole index is being built (the build
// takes them). Throws DbError.
void WritePendingNumberKeys(Connection& db, const NumberKeyTables& tables = CompanyNumberKeys());

// The statements that create the empty tables and their indexes of both directories (fresh
// files).
QString NumberKeySchema();
// The same for a server, where the triggers are the server's own.
QString ServerNumberKeySchema(const NumberKeyTables& tables);

// Brings a desk file's key tables to the current form, quickly: a file from an earlier
// version, or one made before it had keys, gets empty tables with every row waiting.
// Returns how many rows wait for their keys. Throws DbError.
qint64 PrepareNumberKeys(Connection& db, const NumberKeyTables& tables = CompanyNumberKeys());
// Writes the keys of every waiting row, the text work on every core and the rows in parts
// committed apart; stops early (leaving them waiting) when stop is set. Returns true when
// nothing waits any more. Throws DbError.
bool CompleteNumberKeys(Connection& db, const NumberKeyTables& tables, const std::atomic_bool* stop = nullptr);
// Both at once, for tools and the benchmarks. Returns true when it built the whole table.
bool EnsureNumberKeys(Connection& db, const NumberKeyTables& tables = CompanyNumberKeys());
// Builds the table afresh from its directory, for tools that fill it directly.
void RebuildNumberKeys(Connection& db, const NumberKeyTables& tables = CompanyNumberKeys());

// Fewer rows waiting than this have their keys written at once, before the window shows or
// with the batch that wrote them; more are left to the thread below.
inline constexpr qint64 kKeysWrittenAtOnce = 5000;
// Completes the keys of both directories on a thread and a connection of their own, so the
// windows need not wait; look-ups check the waiting rows by the full rule meanwhile.
void StartNumberKeyWriting();
// Started again while it runs, it goes over the tables once more when done.
// Waits until that thread is done (tests, benchmarks).
void WaitForNumberKeys();
// Asks it to stop at its next step and waits; what it did not write stays waiting.
void StopNumberKeyWriting();

} // namespace store
