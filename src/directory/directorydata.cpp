// The directory held in memory: its rows and cells, found by row or by key. Reading,
// searching, sorting and catching up each have a file of their own beside this one.
#include "directory/directorydata.h"

#include "directory/parallel.h"
#include "directory/segment.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace directory {

namespace {
constexpr int kColumns = DirectoryData::kColumns;
} // namespace

// Returns only once every part has run. With several parts, body runs on several threads at once,
// so the calls may share only what they read or elements that no other part touches.
void ParallelRanges(int count, int minimumPerThread, const std::function<void(int, int)>& body)
{
    // With a minimum of 2000, a count of 5000 gives at most two parts, while 1999 gives one, which
    // runs on the calling thread. A count of zero still calls body once, with an empty range.
    const int parts = std::min(threadCount(), std::max(1, count / std::max(1, minimumPerThread)));
    if (parts <= 1) {
        body(0, count);
        return;
    }
    std::vector<std::thread> threads;
    for (int p = 0; p < parts; ++p) {
        // Each part begins where the one before ends: a count of 10 in three parts gives 0-3, 3-6
        // and 6-10. The product is 64-bit because count times parts can exceed an int.
        const int begin = int(qint64(count) * p / parts);
        const int end = int(qint64(count) * (p + 1) / parts);
        threads.emplace_back([&body, begin, end] { body(begin, end); });
    }
    for (std::thread& t : threads)
        t.join();
}

DirectoryData::~DirectoryData()
{
    // Destroying a std::thread that is still joinable ends the program.
    if (m_freeing.joinable())
        m_freeing.join();
}

const DirectoryData::Segment& DirectoryData::segmentOf(int row, int* local) const
{
    // The last base not above row marks its segment: with bases 0, 100 and 250, row 120 is local
    // row 20 of the second. The row must lie in [0, rowCount()), as nothing here checks it.
    const auto it = std::upper_bound(m_segmentBase.begin(), m_segmentBase.end(), row) - 1;
    const size_t s = size_t(it - m_segmentBase.begin());
    *local = row - *it;
    return *m_segments[s];
}

int DirectoryData::rowCount() const
{
    // Rows marked gone still count, so a row number keeps its meaning after a catch-up.
    return m_segmentBase.empty() ? 0 : m_segmentBase.back() + int(m_segments.back()->kodu.size());
}

qint64 DirectoryData::kodu(int row) const
{
    int local = 0;
    return segmentOf(row, &local).kodu[size_t(local)];
}

// Entries of bounds and texts for columns not wanted are left as the caller had them.
void DirectoryData::widthBounds(int row, const std::array<bool, kColumns>& wanted, std::array<int, kColumns>& bounds,
                                std::array<std::string_view, kColumns>& texts) const
{
    int local = 0;
    const Segment& s = segmentOf(row, &local);
    const std::uint32_t firstCell = std::uint32_t(local) * kColumns;
    auto stored = s.storedCell.begin() + s.storedOfRow[size_t(local)];
    const char* p = s.upper.data() + s.rowStart[size_t(local)];
    // The cells after the last one wanted are not walked.
    int columns = kColumns;
    while (columns > 0 && !wanted[size_t(columns - 1)])
        --columns;
    for (int c = 0; c < columns; ++c) {
        const size_t length = std::strlen(p);
        std::string_view text(p, length);
        // Once the row's own entries are used up, stored points at a later row's cell or the end,
        // so nothing more matches.
        if (stored != s.storedCell.end() && *stored == firstCell + std::uint32_t(c)) {
            const size_t i = size_t(stored - s.storedCell.begin());
            text = std::string_view(s.stored.data() + s.storedStart[i], s.storedStart[i + 1] - s.storedStart[i]);
            ++stored;
        }
        if (wanted[size_t(c)]) {
            texts[size_t(c)] = text;
            bounds[size_t(c)]
                = m_widthEstimator ? m_widthEstimator->sixteenthBoundUtf8(text.data(), qsizetype(text.size())) : 0;
        }
        // The step uses the length of the upper-case text even where the stored text was taken,
        // since p walks the upper-case buffer.
        p += length + 1;
    }
}

void DirectoryData::addWidest(Segment& segment, int base)
{
    for (int c = 0; c < kColumns; ++c) {
        m_widest[size_t(c)].merge(segment.widest[size_t(c)], base);
        segment.widest[size_t(c)] = WidestTexts();
    }
}

std::string_view DirectoryData::storedCell(int row, int column) const
{
    int local = 0;
    return segmentOf(row, &local).text(local, column);
}

void DirectoryData::storedRow(int row, std::string_view* cells) const
{
    int local = 0;
    const Segment& s = segmentOf(row, &local);
    const char* at = s.upper.data() + s.rowStart[size_t(local)];
    for (int c = 0; c < kColumns; ++c) {
        const size_t length = std::strlen(at);
        cells[c] = std::string_view(at, length);
        at += length + 1;
    }
    // The cells whose stored text is not their upper case, among the row's own entries.
    const std::uint32_t first = std::uint32_t(local) * kColumns;
    // A row's entries end where the next row's begin, so a row without any gives an empty loop.
    for (std::uint32_t i = s.storedOfRow[size_t(local)]; i < s.storedOfRow[size_t(local) + 1]; ++i)
        cells[s.storedCell[i] - first]
            = std::string_view(s.stored.data() + s.storedStart[i], s.storedStart[i + 1] - s.storedStart[i]);
}

void DirectoryData::prefetchRow(int row, bool texts) const
{
    int local = 0;
    const Segment& s = segmentOf(row, &local);
    if (!texts) {
        __builtin_prefetch(&s.rowStart[size_t(local)]);
        __builtin_prefetch(&s.storedOfRow[size_t(local)]);
        return;
    }
    // Reading rowStart here would itself wait on memory had the call with texts false not fetched
    // it earlier.
    const char* at = s.upper.data() + s.rowStart[size_t(local)];
    __builtin_prefetch(at);
    __builtin_prefetch(at + 64);
    __builtin_prefetch(at + 128);
}

QString DirectoryData::cellText(int row, int column) const
{
    const std::string_view v = storedCell(row, column);
    return QString::fromUtf8(v.data(), qsizetype(v.size()));
}

// A null category equals none, not even an empty one, as with = in SQL.
bool DirectoryData::categoryIs(int row, std::string_view category) const
{
    int local = 0;
    if (segmentOf(row, &local).nullCategory[size_t(local)])
        return false;
    return storedCell(row, 0) == category;
}

int DirectoryData::rowOfKodu(qint64 key) const
{
    // A row read again is found here first; its key leaves this map when the row is marked gone,
    // so m_gone needs no check.
    if (const auto later = m_laterRows.find(key); later != m_laterRows.end())
        return later->second;
    // The rows read at once are held in the order of their keys.
    int low = 0;
    // Rows marked gone keep their place and key, so the order the search relies on holds. For key
    // 5 among 3, 5, 9, high drops to 1, then low rises to 1.
    int high = m_keyOrderedRows;
    while (low < high) {
        const int mid = (low + high) / 2;
        if (kodu(mid) < key)
            low = mid + 1;
        else
            high = mid;
    }
    // A key above all those held leaves low at m_keyOrderedRows, so the bound is tested before the
    // row is read.
    return low < m_keyOrderedRows && kodu(low) == key && !m_gone[size_t(low)] ? low : -1;
}

} // namespace directory
