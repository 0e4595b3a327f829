// Reading a directory table into memory: the rows in key ranges on several threads, each
// cell in Turkish upper case beside its stored text, and the name order.
#include "directory/directorydata.h"

#include "common/appfolder.h"
#include "directory/nameorder.h"
#include "directory/parallel.h"
#include "directory/records.h"
#include "directory/segment.h"
#include "store/changelog.h"
#include "store/connection.h"
#include "store/turkish.h"

#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include <malloc.h>

namespace directory {

namespace {

constexpr int kColumns = DirectoryData::kColumns;

// Turkish upper case of one stored cell, as UTF-8, the way store::TurkishUpper makes it of
// the cell's string, zeros held as \x01; true when it is the stored text itself.
bool appendUpperSlow(std::string& out, const char* p, int length)
{
    const QByteArray upper = store::TurkishUpper(QString::fromUtf8(p, length)).toUtf8();
    bool same = upper.size() == length && std::memcmp(upper.constData(), p, size_t(length)) == 0;
    const size_t start = out.size();
    out.append(upper.constData(), size_t(upper.size()));
    for (size_t i = start; i < out.size(); ++i) {
        if (out[i] == '\0') {
            out[i] = '\x01';
            same = false;
        }
    }
    return same;
}

// The upper case of every character of two UTF-8 bytes (U+0080 to U+07FF), which with ASCII
// is nearly every character a directory holds; taken from store::TurkishUpper once.
struct TwoByteUpper {
    std::array<char16_t, 0x800> upper {};
    TwoByteUpper()
    {
        for (char16_t c = 0x80; c < 0x800; ++c) {
            const QString up = store::TurkishUpper(QString(QChar(c)));
            upper[c] = up.size() == 1 ? up.at(0).unicode() : c;
        }
    }
};
const TwoByteUpper& twoByteUpper()
{
    static const TwoByteUpper table;
    return table;
}

void appendUtf8(std::string& out, char16_t c)
{
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

// Turkish upper case of one stored cell, as UTF-8, in one pass over its bytes, and the zero
// that ends each cell of the upper-case text (a zero inside a text is held there as \x01,
// searches map theirs alike, and the exact text is kept apart); true when it is the stored
// text itself. Text with characters beyond two bytes, or bytes that are not UTF-8, takes the
// way of the cell's string.
bool appendUpperCell(std::string& out, const char* p, int length)
{
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    const auto* end = s + length;
    const size_t start = out.size();
    const TwoByteUpper& table = twoByteUpper();
    bool same = true;
    const auto* q = s;
    while (q < end) {
        // Most stored text is upper case already: each run of it is copied at once.
        const auto* run = q;
        while (q < end) {
            const unsigned char b = *q;
            if (b < 0x80) {
                if (b == 0 || (b >= 'a' && b <= 'z'))
                    break;
                ++q;
            } else if (b >= 0xC2 && b <= 0xDF && end - q >= 2 && (q[1] & 0xC0) == 0x80
                       && table.upper[((b & 0x1Fu) << 6) | (q[1] & 0x3Fu)] == (((b & 0x1Fu) << 6) | (q[1] & 0x3Fu))) {
                q += 2;
            } else {
                break;
            }
        }
        out.append(reinterpret_cast<const char*>(run), size_t(q - run));
        if (q == end)
            break;
        const unsigned char b = *q;
        same = false;
        if (b < 0x80) {
            if (b == 'i')
                out.append("\xC4\xB0"); // İ
            else if (b == 0)
                out.push_back('\x01');
            else
                out.push_back(char(b - 32));
            ++q;
        } else if (b >= 0xC2 && b <= 0xDF && end - q >= 2 && (q[1] & 0xC0) == 0x80) {
            appendUtf8(out, table.upper[((b & 0x1Fu) << 6) | (q[1] & 0x3Fu)]);
            q += 2;
        } else {
            out.resize(start);
            same = appendUpperSlow(out, p, length);
            break;
        }
    }
    out.push_back('\0');
    return same;
}

} // namespace

DataVersion CurrentDataVersion() { return DataVersion {store::DirectoryChangeStamp()}; }

void DirectoryData::Segment::read(store::Connection& db, const QString& table, const QString& condition,
                                  const QVariantList& params, const ui::TextWidthEstimator* estimator,
                                  qint64 expectedRows, qint64 expectedBytes, const DirectoryData* held)
{
    if (expectedBytes > 0) {
        upper.reserve(size_t(expectedBytes));
        rowStart.reserve(size_t(expectedRows + 1));
        storedOfRow.reserve(size_t(expectedRows + 1));
        kodu.reserve(size_t(expectedRows));
        nullCategory.reserve(size_t(expectedRows));
    }
    const QString sql = QStringLiteral("select kodu, kategori is null, %1 from %2 where %3 order by kodu")
                            .arg(store::RecordColumns().join(QStringLiteral(", ")), table, condition);
    std::array<std::string_view, kColumns> heldCells;
    for (auto rs = db.select(sql, params); !rs.atEnd(); rs.next()) {
        if (held) {
            // Rewritten with the same texts (a column the list does not show, or nothing at
            // all): the row held stays as it is.
            const qint64 key = rs.int64At(0);
            const int row = held->rowOfKodu(key);
            int local = 0;
            if (row >= 0 && held->segmentOf(row, &local).nullCategory[size_t(local)] == (rs.int64At(1) != 0)) {
                held->storedRow(row, heldCells.data());
                bool same = true;
                for (int c = 0; c < kColumns && same; ++c) {
                    int length = 0;
                    const char* text = rs.utf8At(c + 2, &length);
                    same = heldCells[size_t(c)] == std::string_view(text, size_t(length));
                }
                if (same) {
                    unchanged.push_back(key);
                    continue;
                }
            }
        }
        const std::uint32_t cellBase = std::uint32_t(kodu.size()) * kColumns;
        rowStart.push_back(std::uint32_t(upper.size()));
        storedOfRow.push_back(std::uint32_t(storedCell.size()));
        kodu.push_back(rs.int64At(0));
        nullCategory.push_back(rs.int64At(1) != 0);
        for (int c = 0; c < kColumns; ++c) {
            int length = 0;
            const char* text = rs.utf8At(c + 2, &length);
            if (!appendUpperCell(upper, text, length)) {
                storedCell.push_back(cellBase + std::uint32_t(c));
                storedStart.push_back(std::uint32_t(stored.size()));
                stored.append(text, size_t(length));
            }
            if (estimator)
                widest[size_t(c)].add(std::string_view(text, size_t(length)), int(kodu.size()) - 1,
                                      estimator->sixteenthCeilingUtf8(length),
                                      [&] { return estimator->sixteenthBoundUtf8(text, length); });
        }
        if (upper.size() > 0xF0000000u || stored.size() > 0xF0000000u)
            throw store::DbError(QStringLiteral("FİRMA LİSTESİ BELLEĞE SIĞMAYACAK KADAR BÜYÜK."));
    }
}

void DirectoryData::Segment::finish()
{
    rowStart.push_back(std::uint32_t(upper.size()));
    storedStart.push_back(std::uint32_t(stored.size()));
    storedOfRow.push_back(std::uint32_t(storedCell.size()));
    // The upper-case text is not copied into a tighter buffer: what was reserved and never
    // written takes no memory, and the copy would hold it twice for a moment.
    for (auto* v : {&storedCell, &storedStart})
        v->shrink_to_fit();
    stored.shrink_to_fit();
}

std::shared_ptr<DirectoryData> DirectoryData::Read(const QString& table, const ui::TextWidthEstimator* widths)
{
    // Large buffers are mapped apart and unmapped when freed, so reading the table again
    // does not leave the last read's memory behind in the heap. The allocator would
    // otherwise raise this threshold after the first large free.
    static std::once_flag mapping;
    std::call_once(mapping, [] { ::mallopt(M_MMAP_THRESHOLD, 1 << 20); });
    auto data = std::make_shared<DirectoryData>();
    data->m_table = table;
    // Taken before the rows: a write in between makes the next check read again.
    data->m_version = CurrentDataVersion();
    qint64 low = 0;
    qint64 high = -1;
    {
        store::Connection db(store::kFirmalarFile);
        // Also before the rows: what is written after is in the log after this entry.
        data->m_changeMark = store::ChangeMarkNow(db);
        auto rs = db.select(QStringLiteral("select min(kodu), max(kodu) from %1").arg(table));
        if (!rs.atEnd() && !rs.textAt(0).isEmpty()) {
            low = rs.int64At(0);
            high = rs.int64At(1);
        }
    }
    const qint64 fileBytes = QFileInfo(common::DataFilePath(store::kFirmalarFile)).size();
    // Keys are mostly dense, so equal ranges of keys give the threads equal work.
    const qint64 span = high - low + 1;
    const int parts = span <= 0 ? 0 : int(std::min<qint64>(threadCount(), std::max<qint64>(1, span / 20000)));
    data->m_segments.resize(size_t(parts));
    for (auto& segment : data->m_segments)
        segment = std::make_unique<Segment>();
    runParts(parts, [&](int p) {
        const qint64 first = low + span * p / parts;
        const qint64 last = low + span * (p + 1) / parts - 1;
        store::Connection db(store::kFirmalarFile);
        Segment& segment = *data->m_segments[size_t(p)];
        segment.read(db, table, QStringLiteral("kodu >= ? and kodu <= ?"), {first, last}, widths, last - first + 1,
                     fileBytes / parts);
        segment.finish();
    });
    int rows = 0;
    for (const auto& s : data->m_segments) {
        data->m_segmentBase.push_back(rows);
        data->addWidest(*s, rows);
        rows += int(s->kodu.size());
    }
    data->m_keyOrderedRows = rows;
    data->m_gone.assign(size_t(rows), 0);
    if (widths)
        data->m_widthEstimator = *widths;

    // Name order, the Turkish way.
    {
        std::vector<std::string_view> names(static_cast<size_t>(rows));
        ParallelRanges(rows, 20000, [&](int begin, int end) {
            for (int r = begin; r < end; ++r)
                names[size_t(r)] = data->storedCell(r, kNameColumn);
        });
        data->m_nameOrder = TurkishNameOrder(names);
    }
    // The threads' scratch goes back to the system rather than staying with the process.
    ::malloc_trim(0);
    return data;
}

} // namespace directory
