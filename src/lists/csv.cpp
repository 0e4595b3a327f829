#include "lists/csv.h"

#include "lists/texts.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cstring>

namespace lists {
namespace {

// The apostrophes a field begins with, when a character a spreadsheet takes for the start
// of a formula (=, +, -, @, tab, carriage return) follows them; -1 otherwise.
qsizetype apostrophesBeforeFormula(QStringView field)
{
    qsizetype n = 0;
    while (n < field.size() && field[n] == u'\'')
        ++n;
    if (n == field.size())
        return -1;
    const QChar c = field[n];
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r' ? n : -1;
}

// Such a field goes out behind one more apostrophe, which spreadsheets read as "text
// follows"; reading drops exactly one, so every text comes back as written.
QString guarded(const QString& field) { return apostrophesBeforeFormula(field) >= 0 ? u'\'' + field : field; }

QString unguarded(const QString& field) { return apostrophesBeforeFormula(field) > 0 ? field.mid(1) : field; }

QString quoted(const QString& field)
{
    // A semicolon is quoted too, so that readers that guess the separator (ours among them)
    // see semicolons only inside quoted fields.
    const bool needsQuotes = field.contains(u',') || field.contains(u';') || field.contains(u'"')
                             || field.contains(u'\n') || field.contains(u'\r');
    if (!needsQuotes)
        return field;
    QString out = field;
    out.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + out + u'"';
}

// What walking a row met.
enum class Walk { Row, Blank, End, Unclosed, Long };

// The UTF-8 text of a file walked row by row (RFC 4180 with either line end): the cells of
// a row come out as views into the text, or into scratch where quotes were taken off.
class Walker {
public:
    Walker(std::string_view text, char separator) : m_text(text), m_separator(separator) { }

    qsizetype at() const { return m_at; }
    void seek(qsizetype at) { m_at = at; }
    int line() const { return m_line; }       // the line the walk is on, from 1
    int quoteLine() const { return m_quote; } // where the last quote opened

    // The row from here: cell(view) for each of its cells; then past its line end.
    template <class Cell> Walk row(Cell&& cell)
    {
        const qsizetype n = qsizetype(m_text.size());
        if (m_at >= n)
            return Walk::End;
        const char* t = m_text.data();
        int cells = 0;
        bool onlyEmpty = true;
        for (;;) {
            std::string_view field;
            if (t[m_at] == '"') {
                m_quote = m_line;
                m_scratch.clear();
                qsizetype i = m_at + 1;
                for (;;) {
                    const void* q = std::memchr(t + i, '"', size_t(n - i));
                    const qsizetype j = q ? static_cast<const char*>(q) - t : n;
                    for (const char* c = t + i; (c = static_cast<const char*>(std::memchr(c, '\n', size_t(t + j - c))));
                         ++c)
                        ++m_line;
                    m_scratch.append(t + i, size_t(j - i));
                    if (j == n) {
                        m_at = n;
                        return tooLong(m_scratch) ? Walk::Long : Walk::Unclosed;
                    }
                    if (j + 1 < n && t[j + 1] == '"') {
                        m_scratch += '"';
                        i = j + 2;
                        continue;
                    }
                    i = j + 1;
                    break;
                }
                // What follows the closing quote up to the cell's end belongs to the cell.
                const qsizetype e = cellEnd(i);
                m_scratch.append(t + i, size_t(e - i));
                m_at = e;
                field = m_scratch;
            } else {
                const qsizetype e = cellEnd(m_at);
                field = std::string_view(t + m_at, size_t(e - m_at));
                m_at = e;
            }
            if (tooLong(field))
                return Walk::Long;
            cell(field);
            ++cells;
            onlyEmpty = onlyEmpty && field.empty();
            if (m_at < n && t[m_at] == m_separator) {
                ++m_at;
                if (m_at == n) {
                    cell(std::string_view());
                    return Walk::Row;
                }
                continue;
            }
            if (m_at < n) {
                if (t[m_at] == '\r' && m_at + 1 < n && t[m_at + 1] == '\n')
                    ++m_at;
                ++m_at;
                ++m_line;
            }
            // A blank line is no row.
            return cells == 1 && onlyEmpty ? Walk::Blank : Walk::Row;
        }
    }

private:
    qsizetype cellEnd(qsizetype from) const
    {
        const qsizetype n = qsizetype(m_text.size());
        const char* t = m_text.data();
        while (from < n && t[from] != m_separator && t[from] != '\r' && t[from] != '\n')
            ++from;
        return from;
    }
    // Longer than kMaxCsvField characters (of UTF-16, as the field's string counts them).
    static bool tooLong(std::string_view field)
    {
        return qsizetype(field.size()) > kMaxCsvField
               && QString::fromUtf8(field.data(), qsizetype(field.size())).size() > kMaxCsvField;
    }

    std::string_view m_text;
    char m_separator;
    qsizetype m_at = 0;
    int m_line = 1;
    int m_quote = 0;
    std::string m_scratch;
};

// A cell's text as the whole file's decoding gives it: a byte order mark inside the file is
// a character of its cell.
QString cellText(std::string_view bytes)
{
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return QChar(0xFEFF) + cellText(bytes.substr(3));
    return unguarded(QString::fromUtf8(bytes.data(), qsizetype(bytes.size())));
}

QChar detectSeparator(std::string_view text)
{
    const char candidates[] = {',', ';', '\t', '|'};
    QChar best = u',';
    int bestScore = -1;
    for (char sep : candidates) {
        Walker walk(text, sep);
        std::vector<int> widths;
        while (widths.size() < 20) {
            int cells = 0;
            const Walk w = walk.row([&cells](std::string_view) { ++cells; });
            if (w == Walk::Row)
                widths.push_back(cells);
            else if (w != Walk::Blank)
                break;
        }
        if (widths.empty())
            continue;
        const int width = widths.front();
        if (width < 2)
            continue;
        int alike = 0;
        for (int w : widths)
            alike += w == width ? 1 : 0;
        // Rows split alike count most, then the number of fields.
        const int score = alike * 1000 + width;
        if (score > bestScore) {
            bestScore = score;
            best = QChar::fromLatin1(sep);
        }
    }
    return best;
}

} // namespace

void AppendCsvRow(QByteArray& out, const QStringList& row)
{
    for (qsizetype c = 0; c < row.size(); ++c) {
        if (c > 0)
            out += ',';
        const QString& field = row.at(c);
        const QChar* p = field.constData();
        const qsizetype n = field.size();
        bool needsQuotes = false;
        bool plain = true; // no surrogate: encoded here, without a copy
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t u = p[i].unicode();
            // A semicolon is quoted too, so that readers that guess the separator (ours
            // among them) see semicolons only inside quoted fields.
            if (u == u',' || u == u';' || u == u'"' || u == u'\n' || u == u'\r')
                needsQuotes = true;
            else if (u >= 0xD800 && u <= 0xDFFF)
                plain = false;
        }
        if (!plain) {
            // Rare: Qt's encoder, and its treatment of a lone surrogate.
            out += quoted(guarded(field)).toUtf8();
            continue;
        }
        if (needsQuotes)
            out += '"';
        // Such a field goes out behind one more apostrophe, which spreadsheets read as
        // "text follows"; reading drops exactly one, so every text comes back as written.
        if (apostrophesBeforeFormula(field) >= 0)
            out += '\'';
        const qsizetype at = out.size();
        out.resize(at + 3 * n + (needsQuotes ? n + 1 : 0));
        char* o = out.data() + at;
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t u = p[i].unicode();
            if (u < 0x80) {
                *o++ = char(u);
                if (u == u'"')
                    *o++ = '"';
            } else if (u < 0x800) {
                *o++ = char(0xC0 | (u >> 6));
                *o++ = char(0x80 | (u & 0x3F));
            } else {
                *o++ = char(0xE0 | (u >> 12));
                *o++ = char(0x80 | ((u >> 6) & 0x3F));
                *o++ = char(0x80 | (u & 0x3F));
            }
        }
        if (needsQuotes)
            *o++ = '"';
        out.resize(o - out.constData());
    }
    out += "\r\n";
}

void AppendCsvRowUtf8(std::string& out, const std::string_view* cells, int count)
{
    // The bytes that make a field quoted (see quoted()).
    static constexpr auto special = [] {
        std::array<bool, 256> t {};
        for (const unsigned char c : {',', ';', '"', '\n', '\r'})
            t[c] = true;
        return t;
    }();
    for (int c = 0; c < count; ++c) {
        if (c > 0)
            out += ',';
        const std::string_view field = cells[c];
        bool needsQuotes = false;
        bool hasQuote = false;
        for (const char ch : field) {
            if (special[static_cast<unsigned char>(ch)]) {
                needsQuotes = true;
                hasQuote = hasQuote || ch == '"';
            }
        }
        if (needsQuotes)
            out += '"';
        const size_t apostrophes = field.find_first_not_of('\'');
        if (apostrophes != std::string_view::npos) {
            const char first = field[apostrophes];
            if (first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' || first == '\r')
                out += '\'';
        }
        if (!hasQuote) {
            out += field;
        } else {
            size_t at = 0;
            for (size_t q = field.find('"'); q != std::string_view::npos; q = field.find('"', at)) {
                out.append(field.data() + at, q + 1 - at);
                out += '"';
                at = q + 1;
            }
            out.append(field.data() + at, field.size() - at);
        }
        if (needsQuotes)
            out += '"';
    }
    out += "\r\n";
}

QByteArray WriteCsv(const QVector<QStringList>& rows)
{
    QByteArray out(CsvByteOrderMark);
    for (const QStringList& row : rows)
        AppendCsvRow(out, row);
    return out;
}

CsvTable ReadCsvTable(const QByteArray& data)
{
    CsvTable table;
    qsizetype from = 0;
    bool bom = false;
    if (data.startsWith("\xEF\xBB\xBF")) {
        from = 3;
        bom = true;
    }
    const qsizetype probe = std::min<qsizetype>(data.size() - from, 64 * 1024);
    for (qsizetype i = from; i < from + probe; ++i) {
        const auto c = quint8(data.at(i));
        if (c == 0 || c < 0x09 || (c > 0x0D && c < 0x20)) {
            table.error = texts::NotText;
            return table;
        }
    }
    // Held as UTF-8: the file itself when it is UTF-8 (nearly always), else its text made so.
    const QByteArrayView body = QByteArrayView(data).sliced(from);
    if (body.isValidUtf8()) {
        table.encoding = QStringLiteral("UTF-8");
        table.m_text = data;
        // A second mark goes as the decoder takes a first one.
        if (bom && body.startsWith("\xEF\xBB\xBF"))
            from += 3;
        table.m_from = from;
    } else if (bom) {
        table.encoding = QStringLiteral("UTF-8");
        table.m_text = QString::fromUtf8(body).toUtf8();
    } else {
        QStringDecoder turkish("windows-1254");
        table.encoding = QStringLiteral("windows-1254");
        table.m_text = QString(turkish.decode(body)).toUtf8();
    }
    const std::string_view text = table.text();
    const QChar separator = detectSeparator(text);
    table.separator = separator;
    table.m_separator = char(separator.unicode());
    Walker walk(text, table.m_separator);
    int width = -1;
    int raggedLine = 0, raggedCells = 0;
    for (;;) {
        const qsizetype start = walk.at();
        const int line = walk.line();
        int cells = 0;
        const Walk w = walk.row([&cells](std::string_view) { ++cells; });
        if (w == Walk::Long) {
            table.error = texts::LongCsvField.arg(line).arg(kMaxCsvField);
            return table;
        }
        if (w == Walk::Unclosed) {
            table.error = texts::UnclosedQuote.arg(walk.quoteLine());
            return table;
        }
        if (w == Walk::End)
            break;
        if (w == Walk::Blank)
            continue;
        if (width < 0)
            width = cells;
        else if (cells != width && raggedLine == 0) {
            raggedLine = line;
            raggedCells = cells;
        }
        table.m_starts.push_back(start);
    }
    if (table.m_starts.empty()) {
        table.error = texts::EmptyCsv;
        return table;
    }
    if (raggedLine > 0) {
        table.error = texts::RaggedCsv.arg(raggedLine).arg(raggedCells).arg(width);
        table.m_starts.clear();
        return table;
    }
    table.m_width = width;
    return table;
}

std::string_view CsvTable::text() const
{
    return std::string_view(m_text.constData() + m_from, size_t(m_text.size() - m_from));
}

QStringList CsvTable::row(qsizetype r) const
{
    QStringList cells;
    cells.reserve(m_width);
    Walker walk(text(), m_separator);
    walk.seek(m_starts[size_t(r)]);
    walk.row([&cells](std::string_view cell) { cells << cellText(cell); });
    return cells;
}

CsvReadResult ReadCsv(const QByteArray& data)
{
    const CsvTable table = ReadCsvTable(data);
    CsvReadResult result;
    result.encoding = table.encoding;
    result.separator = table.separator;
    result.error = table.error;
    if (!table.ok())
        return result;
    result.rows.reserve(table.rowCount());
    for (qsizetype r = 0; r < table.rowCount(); ++r)
        result.rows << table.row(r);
    return result;
}

} // namespace lists
