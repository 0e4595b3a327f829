#pragma once
#include <QString>
#include <QStringList>

namespace store {

// The seventeen data columns of a company or person row, in record order.
const QStringList& RecordColumns();
inline constexpr int kRecordColumnCount = 17;

// A company's e-mail consent (KAYITLAR only): "İZİNLİ", "RET", or empty when not known; and
// why mail to its address came back, empty while it is not known to bounce.
inline const QString kConsentColumn = QStringLiteral("eposta_izni");
inline const QString kUndeliverableColumn = QStringLiteral("eposta_ulasmadi");
inline const QString kConsentGiven = QStringLiteral("İZİNLİ");
inline const QString kConsentRefused = QStringLiteral("RET");

// Makes sure both data files exist with every table: a missing file is created fresh
// (with the one MAIL_AYAR row and the default login password); an existing file that is
// not a readable database, or lacks a table, raises DbError and is left untouched. On a
// desk set up for a server, the server gains the directory tables it lacks.
void EnsureDataFiles();

// Creates one data file fresh at a path (used by EnsureDataFiles and the demo generator).
void CreateFirmalarFile(const QString& path);
void CreateParolaFile(const QString& path, const QString& defaultPassword);

class Connection;

// The tables that hold the directory (on the office server when one is set), in an order
// that can be filled one after another.
QStringList DirectoryTables();
// A table's columns as the program writes them, its key first when it has one.
QStringList TableColumns(const QString& table);
// True for a text column that is never absent (an empty box is empty text).
bool ColumnRequiresText(const QString& table, const QString& column);
// The column rows of a table are kept in order by: its key, or the order of writing.
QString OrderColumn(const QString& table);

// Creates on a server every directory table it lacks, in one transaction; a database made
// by an earlier version gains the columns added since. Tables it has keep their rows.
void CreateServerSchema(Connection& db);

} // namespace store
