#include "lists/csv.h"

#include "lists/texts.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>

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

struct Parsed {
    QVector<QStringList> rows;
    QVector<int> lines;  // the line each row begins on, from 1
    int unclosedAt = 0;  // line of a quote that never closes, 0 when none
    int longFieldAt = 0; // line of a field longer than kMaxCsvField, 0 when none
};

// RFC 4180 with either line end; maxRows stops early (0 reads all).
Parsed parse(const QString& text, QChar separator, int maxRows)
{
    Parsed p;
    QStringList row;
    QString field;
    bool inQuotes = false;
    bool fieldStarted = false;
    int line = 1;
    int rowLine = 1;
    int quoteLine = 0;
    const qsizetype n = text.size();
    auto endRow = [&] {
        row << field;
        field.clear();
        fieldStarted = false;
        // A blank line is no row.
        if (!(row.size() == 1 && row.first().isEmpty())) {
            row.squeeze();
            p.rows << row;
            p.lines << rowLine;
        }
        // The next row is as wide as this, most likely.
        const qsizetype width = row.size();
        row = QStringList();
        row.reserve(width);
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (inQuotes) {
            if (c == u'"') {
                if (i + 1 < n && text.at(i + 1) == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                // The run of text up to the next quote goes in at once.
                qsizetype j = i;
                while (j < n && text.at(j) != u'"') {
                    if (text.at(j) == u'\n')
                        ++line;
                    ++j;
                }
                if (field.size() + (j - i) > kMaxCsvField) {
                    p.longFieldAt = rowLine;
                    return p;
                }
                field += QStringView(text).mid(i, j - i);
                i = j - 1;
            }
            continue;
        }
        if (c == u'"' && !fieldStarted) {
            inQuotes = true;
            fieldStarted = true;
            quoteLine = line;
        } else if (c == separator) {
            row << field;
            field.clear();
            fieldStarted = false;
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            endRow();
            ++line;
            rowLine = line;
            if (maxRows > 0 && p.rows.size() >= maxRows)
                return p;
        } else {
            qsizetype j = i + 1;
            while (j < n) {
                const QChar d = text.at(j);
                if (d == separator || d == u'\r' || d == u'\n')
                    break;
                ++j;
            }
            if (field.size() + (j - i) > kMaxCsvField) {
                p.longFieldAt = rowLine;
                return p;
            }
            // Most fields are one run: made at their size, as a large file holds millions.
            if (field.isEmpty())
                field = QString(text.constData() + i, j - i);
            else
                field += QStringView(text).mid(i, j - i);
            fieldStarted = true;
            i = j - 1;
        }
    }
    if (inQuotes) {
        p.unclosedAt = quoteLine;
        return p;
    }
    if (fieldStarted || !field.isEmpty() || !row.isEmpty())
        endRow();
    return p;
}

QChar detectSeparator(const QString& text)
{
    const QChar candidates[] = {u',', u';', u'\t', u'|'};
    QChar best = u',';
    int bestScore = -1;
    for (QChar sep : candidates) {
        const Parsed p = parse(text, sep, 20);
        if (p.rows.isEmpty())
            continue;
        const int width = int(p.rows.first().size());
        if (width < 2)
            continue;
        int alike = 0;
        for (const QStringList& r : p.rows)
            alike += r.size() == width ? 1 : 0;
        // Rows split alike count most, then the number of fields.
        const int score = alike * 1000 + width;
        if (score > bestScore) {
            bestScore = score;
            best = sep;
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

CsvReadResult ReadCsv(const QByteArray& dataIn)
{
    CsvReadResult result;
    // A view: the file is not copied for the mark.
    QByteArrayView data = dataIn;
    bool bom = false;
    if (data.startsWith("\xEF\xBB\xBF")) {
        data = data.sliced(3);
        bom = true;
    }
    const qsizetype probe = std::min<qsizetype>(data.size(), 64 * 1024);
    for (qsizetype i = 0; i < probe; ++i) {
        const auto c = quint8(data.at(i));
        if (c == 0 || c < 0x09 || (c > 0x0D && c < 0x20)) {
            result.error = texts::NotText;
            return result;
        }
    }
    QString text;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text = utf8.decode(data);
    if (bom || !utf8.hasError()) {
        result.encoding = QStringLiteral("UTF-8");
    } else {
        QStringDecoder turkish("windows-1254");
        text = turkish.decode(data);
        result.encoding = QStringLiteral("windows-1254");
    }
    result.separator = detectSeparator(text);
    Parsed p = parse(text, result.separator, 0);
    if (p.longFieldAt > 0) {
        result.error = texts::LongCsvField.arg(p.longFieldAt).arg(kMaxCsvField);
        return result;
    }
    if (p.unclosedAt > 0) {
        result.error = texts::UnclosedQuote.arg(p.unclosedAt);
        return result;
    }
    if (p.rows.isEmpty()) {
        result.error = texts::EmptyCsv;
        return result;
    }
    const qsizetype width = p.rows.first().size();
    for (int r = 1; r < p.rows.size(); ++r) {
        if (p.rows[r].size() != width) {
            result.error = texts::RaggedCsv.arg(p.lines[r]).arg(p.rows[r].size()).arg(width);
            return result;
        }
    }
    for (QStringList& row : p.rows) {
        for (QString& field : row)
            field = unguarded(field);
    }
    result.rows = std::move(p.rows);
    return result;
}

} // namespace lists
