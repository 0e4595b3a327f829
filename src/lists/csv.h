#pragma once
// Comma-separated files: written as UTF-8 with a byte order mark (so spreadsheet and mail
// programs take the Turkish letters as they are), read in the encodings offices have.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <string>
#include <string_view>
#include <vector>

namespace lists {

// The longest field read: past it the file is refused. Far above what the record window
// holds, so that a record a little too long is refused on its own, with its line.
constexpr qsizetype kMaxCsvField = 1 << 24;
// The largest file the import reads at all.
constexpr qint64 kMaxImportBytes = qint64(512) << 20;

// rows[0] is the header row. Fields are quoted when they hold a comma, a semicolon, a quote
// or a line break (RFC 4180), lines end in CRLF. A field a spreadsheet would take for a
// formula (it begins with =, +, -, @, a tab or a carriage return) is written behind an
// apostrophe, which ReadCsv drops again.
QByteArray WriteCsv(const QVector<QStringList>& rows);
// The same a row at a time, for files written in pieces: the mark first, then the rows.
inline constexpr char CsvByteOrderMark[] = "\xEF\xBB\xBF";
void AppendCsvRow(QByteArray& out, const QStringList& row);
// The same for a row of UTF-8 texts as AsQtUtf8 gives them: appended to out, byte for byte
// what AppendCsvRow writes for the strings of those texts.
void AppendCsvRowUtf8(std::string& out, const std::string_view* cells, int count);

struct CsvReadResult {
    QVector<QStringList> rows; // rows[0] the header row; every row as long as it
    QString encoding;          // "UTF-8" or "windows-1254"
    QChar separator;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// A file read once and held as its UTF-8 text (the file's own bytes when it is UTF-8),
// each row found again by where it begins: a large file is not held as a string per cell.
class CsvTable {
public:
    QString encoding; // "UTF-8" or "windows-1254"
    QChar separator;
    QString error;
    bool ok() const { return error.isEmpty(); }
    // The rows with the header row (row 0); each as ReadCsv gives it, made anew per call.
    qsizetype rowCount() const { return qsizetype(m_starts.size()); }
    QStringList row(qsizetype r) const;

private:
    friend CsvTable ReadCsvTable(const QByteArray& data);
    std::string_view text() const;
    QByteArray m_text;
    qsizetype m_from = 0; // past a byte order mark
    char m_separator = ',';
    int m_width = 0;
    std::vector<qsizetype> m_starts; // where each row begins in text()
};

// Detects the encoding (a UTF-8 byte order mark, valid UTF-8, else windows-1254) and the
// separator (comma, semicolon, tab or bar: the one that splits the first rows alike), then
// reads every row. A binary file, an unclosed quote or a row whose field count differs from
// the header's gives an error and no rows.
CsvReadResult ReadCsv(const QByteArray& data);
// The same checks, the rows left in the file's text.
CsvTable ReadCsvTable(const QByteArray& data);

} // namespace lists
