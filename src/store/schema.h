#pragma once
#include <QString>
#include <QStringList>

namespace store {

// The seventeen data columns of a company or person row, in record order.
const QStringList& RecordColumns();
inline constexpr int kRecordColumnCount = 17;

// Makes sure both data files exist with every table: a missing file is created fresh
// (with the one MAIL_AYAR row and the default login password); an existing file that is
// not a readable database, or lacks a table, raises DbError and is left untouched.
void EnsureDataFiles();

// Creates one data file fresh at a path (used by EnsureDataFiles and the demo generator).
void CreateFirmalarFile(const QString& path);
void CreateParolaFile(const QString& path, const QString& defaultPassword);

} // namespace store
