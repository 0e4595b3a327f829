#include "lists/xlsworkbook.h"

#include "lists/compoundfile.h"

#include <QHash>
#include <QSaveFile>
#include <QTextBoundaryFinder>
#include <QtEndian>

#include <algorithm>
#include <deque>
#include <limits>
#include <vector>

namespace lists {
namespace {

constexpr int kMaxRecordData = 8224;
constexpr quint32 kNoString = std::numeric_limits<quint32>::max();
constexpr quint16 kCellXf = 15; // the first cell format after the 15 style formats

// Record types
constexpr quint16 BOF = 0x0809, EOF_ = 0x000A, INTERFACEHDR = 0x00E1, MMS = 0x00C1, INTERFACEEND = 0x00E2,
                  CODEPAGE = 0x0042, DSF = 0x0161, TABID = 0x013D, WINDOWPROTECT = 0x0019, PROTECT = 0x0012,
                  PASSWORD = 0x0013, WINDOW1 = 0x003D, BACKUP = 0x0040, HIDEOBJ = 0x008D, DATEMODE = 0x0022,
                  PRECISION = 0x000E, REFRESHALL = 0x01B7, BOOKBOOL = 0x00DA, FONT = 0x0031, XF = 0x00E0,
                  STYLE = 0x0293, BOUNDSHEET = 0x0085, SST = 0x00FC, CONTINUE = 0x003C, EXTSST = 0x00FF,
                  DIMENSIONS = 0x0200, ROW = 0x0208, LABELSST = 0x00FD, WINDOW2 = 0x023E;

class RecordWriter {
public:
    QByteArray bytes;

    void u8(quint8 v) { bytes.append(char(v)); }
    void u16(quint16 v)
    {
        char b[2];
        qToLittleEndian(v, b);
        bytes.append(b, 2);
    }
    void u32(quint32 v)
    {
        char b[4];
        qToLittleEndian(v, b);
        bytes.append(b, 4);
    }
    qsizetype pos() const { return bytes.size(); }

    void begin(quint16 type)
    {
        m_header = bytes.size();
        u16(type);
        u16(0);
    }
    void end() { qToLittleEndian(quint16(bytes.size() - m_header - 4), bytes.data() + m_header + 2); }
    qsizetype recordStart() const { return m_header; }
    int recordLength() const { return int(bytes.size() - m_header - 4); }

    void record16(quint16 type, quint16 value)
    {
        begin(type);
        u16(value);
        end();
    }

    // UTF-16 code units, one or two bytes each.
    void chars(const QChar* s, qsizetype n, bool wide)
    {
        if (wide) {
            for (qsizetype i = 0; i < n; ++i)
                u16(s[i].unicode());
        } else {
            const qsizetype at = bytes.size();
            bytes.resize(at + n);
            char* p = bytes.data() + at;
            for (qsizetype i = 0; i < n; ++i)
                p[i] = char(s[i].unicode());
        }
    }

private:
    qsizetype m_header = 0;
};

bool needsWideChars(const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() > 0xFF)
            return true;
    }
    return false;
}

// A short string as used in sheet and font names: 8-bit count, flags, characters.
void shortString(RecordWriter& w, const QString& text)
{
    const QString t = text.left(255);
    const bool wide = needsWideChars(t);
    w.u8(quint8(t.size()));
    w.u8(wide ? 1 : 0);
    w.chars(t.constData(), t.size(), wide);
}

void bof(RecordWriter& w, quint16 kind)
{
    w.begin(BOF);
    w.u16(0x0600); // BIFF8
    w.u16(kind);
    w.u16(0x0DBB); // build
    w.u16(0x07CC); // year
    w.u32(0);
    w.u32(0x00000006); // lowest version that can read all records
    w.end();
}

void font(RecordWriter& w)
{
    w.begin(FONT);
    w.u16(200);    // 10 pt in twips
    w.u16(0);      // no attributes
    w.u16(0x7FFF); // automatic colour
    w.u16(400);    // normal weight
    w.u16(0);      // no super/subscript
    w.u8(0);       // no underline
    w.u8(0);       // family
    w.u8(0xA2);    // Turkish character set
    w.u8(0);
    shortString(w, QStringLiteral("Arial"));
    w.end();
}

void xf(RecordWriter& w, bool style, quint8 usedAttributes)
{
    w.begin(XF);
    w.u16(0);                       // font
    w.u16(0);                       // number format: General
    w.u16(style ? 0xFFF5 : 0x0001); // locked; style formats have no parent
    w.u8(0x20);                     // bottom aligned
    w.u8(0);
    w.u8(0);
    w.u8(usedAttributes);
    w.u32(0); // no borders
    w.u32(0);
    w.u16(0x20C0); // pattern colours: automatic
    w.end();
}

// The shared string table, split into CONTINUE records at the record size limit.
// A string whose characters do not fit goes on in the next CONTINUE record, which then
// starts with the string's option byte again; a string's header is never split.
struct SstPosition {
    quint32 streamPos;
    quint16 recordOffset;
};

void sharedStrings(RecordWriter& w, const std::vector<const QString*>& strings, quint32 total,
                   std::vector<SstPosition>& buckets, int bucketSize)
{
    w.begin(SST);
    w.u32(total);
    w.u32(quint32(strings.size()));
    for (size_t i = 0; i < strings.size(); ++i) {
        const QString& s = *strings[i];
        const bool wide = needsWideChars(s);
        const int charSize = wide ? 2 : 1;
        // The header and the first whole character (two units for one outside the basic
        // plane) open the string in the same record.
        const int firstUnits = wide && s.size() > 1 && s.at(0).isHighSurrogate() ? 2 : 1;
        if (kMaxRecordData - w.recordLength() < 3 + charSize * firstUnits) {
            w.end();
            w.begin(CONTINUE);
        }
        if (i % size_t(bucketSize) == 0)
            buckets.push_back({quint32(w.pos()), quint16(w.pos() - w.recordStart())});
        w.u16(quint16(s.size()));
        w.u8(wide ? 1 : 0);
        qsizetype done = 0;
        while (done < s.size()) {
            const qsizetype room = (kMaxRecordData - w.recordLength()) / charSize;
            if (room == 0) {
                w.end();
                w.begin(CONTINUE);
                w.u8(wide ? 1 : 0);
                continue;
            }
            qsizetype n = std::min(room, s.size() - done);
            // Readers decode each record's part on its own: a surrogate pair split between
            // two records is a broken character, so the cut goes before the pair.
            if (wide && done + n < s.size() && s.at(done + n - 1).isHighSurrogate() && s.at(done + n).isLowSurrogate())
                --n;
            if (n == 0) {
                w.end();
                w.begin(CONTINUE);
                w.u8(wide ? 1 : 0);
                continue;
            }
            w.chars(s.constData() + done, n, wide);
            done += n;
        }
    }
    w.end();
}

} // namespace

QString CutCellText(const QString& text)
{
    if (text.size() <= kXlsMaxCellText)
        return text;
    // The cut goes where a reader sees a character end: never inside a surrogate pair, nor
    // inside a character built of several (a flag, an emoji with its skin tone, a letter
    // with a combining accent).
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(kXlsMaxCellText);
    if (!graphemes.isAtBoundary())
        graphemes.toPreviousBoundary();
    qsizetype n = graphemes.position();
    if (n <= 0) { // a single character longer than a cell: at least keep whole code points
        n = kXlsMaxCellText;
        if (text.at(n - 1).isHighSurrogate() && text.at(n).isLowSurrogate())
            --n;
    }
    return text.left(n);
}

namespace {

// Every cell as an index into the shared strings, equal texts stored once; texts over a
// cell's limit are cut (shortened counts them).
struct CellTable {
    int rowCount = 0;
    int columnCount = 0;
    std::vector<const QString*> strings;
    std::vector<quint32> cells;    // row by row, kNoString where a cell is empty
    std::deque<QString> longTexts; // cut copies of over-long texts; a deque keeps their addresses
    quint32 total = 0;
    int shortened = 0;
    int firstRow = 0, lastRow = -1, firstColumn = 0, lastColumn = -1; // the used range
};

void collectCells(const QVector<QStringList>& rowsIn, CellTable& t)
{
    t.rowCount = int(std::min<qsizetype>(rowsIn.size(), kXlsMaxRows));
    for (int r = 0; r < t.rowCount; ++r)
        t.columnCount = std::max(t.columnCount, int(std::min<qsizetype>(rowsIn[r].size(), kXlsMaxColumns)));
    QHash<QString, quint32> index;
    t.cells.assign(size_t(t.rowCount) * size_t(t.columnCount), kNoString);
    t.firstRow = t.rowCount;
    t.firstColumn = t.columnCount;
    for (int r = 0; r < t.rowCount; ++r) {
        const QStringList& row = rowsIn[r];
        const int n = std::min<int>(row.size(), t.columnCount);
        for (int c = 0; c < n; ++c) {
            const QString* text = &row[c];
            if (text->isEmpty())
                continue;
            if (text->size() > kXlsMaxCellText) {
                t.longTexts.push_back(CutCellText(*text));
                text = &t.longTexts.back();
                ++t.shortened;
            }
            auto it = index.constFind(*text);
            quint32 isst;
            if (it == index.constEnd()) {
                isst = quint32(t.strings.size());
                index.insert(*text, isst);
                t.strings.push_back(text);
            } else {
                isst = it.value();
            }
            t.cells[size_t(r) * size_t(t.columnCount) + size_t(c)] = isst;
            ++t.total;
            t.firstRow = std::min(t.firstRow, r);
            t.lastRow = r;
            t.firstColumn = std::min(t.firstColumn, c);
            t.lastColumn = std::max(t.lastColumn, c);
        }
    }
}

// The workbook globals: formats, the one sheet's entry and the shared strings. Gives where
// the sheet's offset is to be written once the sheet's place is known.
qsizetype workbookGlobals(RecordWriter& w, const QString& sheetName, const CellTable& t)
{
    bof(w, 0x0005);
    w.record16(INTERFACEHDR, 1200);
    w.record16(MMS, 0);
    w.begin(INTERFACEEND);
    w.end();
    w.record16(CODEPAGE, 1200); // UTF-16
    w.record16(DSF, 0);
    w.record16(TABID, 1);
    w.record16(WINDOWPROTECT, 0);
    w.record16(PROTECT, 0);
    w.record16(PASSWORD, 0);
    w.begin(WINDOW1);
    w.u16(360);
    w.u16(270);
    w.u16(14940);
    w.u16(9150);
    w.u16(0x0038); // show scroll bars and sheet tabs
    w.u16(0);      // active sheet
    w.u16(0);      // first visible tab
    w.u16(1);      // selected sheets
    w.u16(600);    // tab bar width ratio
    w.end();
    w.record16(BACKUP, 0);
    w.record16(HIDEOBJ, 0);
    w.record16(DATEMODE, 0);
    w.record16(PRECISION, 1);
    w.record16(REFRESHALL, 0);
    w.record16(BOOKBOOL, 0);
    for (int i = 0; i < 4; ++i) // readers expect four fonts; index 4 is never used
        font(w);
    for (int i = 0; i < 15; ++i)
        xf(w, true, i == 0 ? 0x00 : 0xF4);
    xf(w, false, 0x00);
    w.begin(STYLE);
    w.u16(0x8000); // built-in style of format 0
    w.u8(0);       // "Normal"
    w.u8(0xFF);
    w.end();
    w.begin(BOUNDSHEET);
    const qsizetype sheetOffsetAt = w.pos();
    w.u32(0); // patched below
    w.u8(0);  // visible
    w.u8(0);  // worksheet
    shortString(w, sheetName.left(31));
    w.end();

    const int bucketSize = std::max(8, int(t.strings.size() / 128) + 1);
    std::vector<SstPosition> buckets;
    sharedStrings(w, t.strings, t.total, buckets, bucketSize);
    w.begin(EXTSST);
    w.u16(quint16(bucketSize));
    for (const SstPosition& b : buckets) {
        w.u32(b.streamPos);
        w.u16(b.recordOffset);
        w.u16(0);
    }
    w.end();
    w.begin(EOF_);
    w.end();

    return sheetOffsetAt;
}

// The worksheet: its size, the rows in blocks of 32 with their cells, its window.
void worksheet(RecordWriter& w, const CellTable& t)
{
    bof(w, 0x0010);
    w.begin(DIMENSIONS);
    w.u32(quint32(t.total ? t.firstRow : 0));
    w.u32(quint32(t.lastRow + 1));
    w.u16(quint16(t.total ? t.firstColumn : 0));
    w.u16(quint16(t.lastColumn + 1));
    w.u16(0);
    w.end();
    // Rows in blocks of 32: the row records of a block, then its cells.
    for (int block = 0; block < t.rowCount; block += 32) {
        const int blockEnd = std::min(t.rowCount, block + 32);
        for (int r = block; r < blockEnd; ++r) {
            const quint32* row = t.cells.data() + size_t(r) * size_t(t.columnCount);
            int first = -1;
            int last = -1;
            for (int c = 0; c < t.columnCount; ++c) {
                if (row[c] != kNoString) {
                    if (first < 0)
                        first = c;
                    last = c;
                }
            }
            if (first < 0)
                continue;
            w.begin(ROW);
            w.u16(quint16(r));
            w.u16(quint16(first));
            w.u16(quint16(last + 1));
            w.u16(0x00FF); // default height
            w.u16(0);
            w.u16(0);
            w.u16(0x0100);
            w.u16(kCellXf);
            w.end();
        }
        for (int r = block; r < blockEnd; ++r) {
            const quint32* row = t.cells.data() + size_t(r) * size_t(t.columnCount);
            for (int c = 0; c < t.columnCount; ++c) {
                if (row[c] == kNoString)
                    continue;
                w.begin(LABELSST);
                w.u16(quint16(r));
                w.u16(quint16(c));
                w.u16(kCellXf);
                w.u32(row[c]);
                w.end();
            }
        }
    }
    w.begin(WINDOW2);
    w.u16(0x06B6); // grid, headers, zeros, outline symbols; sheet selected and shown
    w.u16(0);
    w.u16(0);
    w.u16(0x40); // automatic grid colour
    for (int i = 0; i < 5; ++i)
        w.u16(0);
    w.end();
    w.begin(EOF_);
    w.end();
}

} // namespace

QByteArray BuildWorkbookStream(const QString& sheetName, const QVector<QStringList>& rowsIn, int* shortenedCells)
{
    CellTable table;
    collectCells(rowsIn, table);
    RecordWriter w;
    w.bytes.reserve(qsizetype(table.total) * 14 + qsizetype(table.strings.size()) * 24 + 4096);
    const qsizetype sheetOffsetAt = workbookGlobals(w, sheetName, table);
    qToLittleEndian(quint32(w.pos()), w.bytes.data() + sheetOffsetAt);
    worksheet(w, table);
    if (shortenedCells)
        *shortenedCells = table.shortened;
    return w.bytes;
}

XlsWriteResult WriteWholeFile(const QString& path, const std::function<bool(QIODevice&)>& write)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {XlsWriteStatus::CannotCreate, file.errorString()};
    const bool written = write(file);
    if (!written || !file.commit()) {
        const XlsWriteResult failed {file.error() == QFileDevice::ResourceError ? XlsWriteStatus::DiskFull
                                                                                : XlsWriteStatus::WriteFailed,
                                     file.errorString()};
        if (!written)
            file.cancelWriting();
        return failed;
    }
    return {};
}

XlsWriteResult WriteXlsWorkbook(const QString& path, const QString& sheetName, const QVector<QStringList>& rows)
{
    if (rows.size() > kXlsMaxRows)
        return {XlsWriteStatus::TooManyRows, {}};
    for (const QStringList& row : rows) {
        if (row.size() > kXlsMaxColumns)
            return {XlsWriteStatus::TooManyColumns, {}};
    }
    int shortened = 0;
    const QByteArray stream = BuildWorkbookStream(sheetName, rows, &shortened);

    XlsWriteResult done = WriteWholeFile(
        path, [&stream](QIODevice& out) { return WriteCompoundFile(out, QStringLiteral("Workbook"), stream); });
    if (done.ok())
        done.shortenedCells = shortened;
    return done;
}

} // namespace lists
