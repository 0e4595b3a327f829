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

void ParallelRanges(int count, int minimumPerThread, const std::function<void(int, int)>& body)
{
    const int parts = std::min(threadCount(), std::max(1, count / std::max(1, minimumPerThread)));
    if (parts <= 1) {
        body(0, count);
        return;
    }
    std::vector<std::thread> threads;
    for (int p = 0; p < parts; ++p) {
        const int begin = int(qint64(count) * p / parts);
        const int end = int(qint64(count) * (p + 1) / parts);
        threads.emplace_back([&body, begin, end] { body(begin, end); });
    }
    for (std::thread& t : threads)
        t.join();
}

DirectoryData::~DirectoryData()
{
    if (m_freeing.joinable())
        m_freeing.join();
}

const DirectoryData::Segment& DirectoryData::segmentOf(int row, int* local) const
{
    const auto it = std::upper_bound(m_segmentBase.begin(), m_segmentBase.end(), row) - 1;
    const size_t s = size_t(it - m_segmentBase.begin());
    *local = row - *it;
    return *m_segments[s];
}

int DirectoryData::rowCount() const
{
    return m_segmentBase.empty() ? 0 : m_segmentBase.back() + int(m_segments.back()->kodu.size());
}

qint64 DirectoryData::kodu(int row) const
{
    int local = 0;
    return segmentOf(row, &local).kodu[size_t(local)];
}

std::uint16_t DirectoryData::widthBound(int row, int column) const
{
    int local = 0;
    return segmentOf(row, &local).widths[size_t(local) * kColumns + size_t(column)];
}

std::string_view DirectoryData::upperRow(int row) const
{
    int local = 0;
    const Segment& s = segmentOf(row, &local);
    const std::uint32_t begin = s.rowStart[size_t(local)];
    return std::string_view(s.upper.data() + begin, s.rowStart[size_t(local) + 1] - begin);
}

std::string_view DirectoryData::upperCell(int row, int column) const
{
    const std::string_view all = upperRow(row);
    size_t begin = 0;
    for (int c = 0; c < column; ++c)
        begin = all.find('\0', begin) + 1;
    return all.substr(begin, all.find('\0', begin) - begin);
}

std::string_view DirectoryData::storedCell(int row, int column) const
{
    int local = 0;
    const Segment& s = segmentOf(row, &local);
    const std::uint32_t cell = std::uint32_t(local) * kColumns + std::uint32_t(column);
    const auto it = std::lower_bound(s.storedCell.begin(), s.storedCell.end(), cell);
    if (it != s.storedCell.end() && *it == cell) {
        const size_t i = size_t(it - s.storedCell.begin());
        return std::string_view(s.stored.data() + s.storedStart[i], s.storedStart[i + 1] - s.storedStart[i]);
    }
    return upperCell(row, column);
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
    // The cells whose stored text is not their upper case. They are spread about evenly over
    // the segment's cells: the search starts where the row's share puts it and widens from
    // there, so that a row read out of order touches a few cache lines, not the whole way down.
    const std::vector<std::uint32_t>& v = s.storedCell;
    const size_t n = v.size();
    const std::uint32_t first = std::uint32_t(local) * kColumns;
    const size_t cellsInSegment = s.kodu.size() * size_t(kColumns);
    const size_t guess = std::min(n, size_t(std::uint64_t(first) * n / std::max<size_t>(cellsInSegment, 1)));
    size_t lo = guess, hi = guess; // v[hi..] >= first, v[..lo) < first
    for (size_t step = 1; hi < n && v[hi] < first; step *= 2) {
        lo = hi + 1;
        hi = std::min(n, hi + step);
    }
    for (size_t step = 1; lo > 0 && v[lo - 1] >= first; step *= 2) {
        hi = lo - 1;
        lo = lo > step ? lo - step : 0;
    }
    for (size_t i = size_t(std::lower_bound(v.begin() + qsizetype(lo), v.begin() + qsizetype(hi), first) - v.begin());
         i < n && v[i] < first + kColumns; ++i) {
        cells[v[i] - first]
            = std::string_view(s.stored.data() + s.storedStart[i], s.storedStart[i + 1] - s.storedStart[i]);
    }
}

void DirectoryData::prefetchRow(int row, bool texts) const
{
    int local = 0;
    const Segment& s = segmentOf(row, &local);
    if (!texts) {
        __builtin_prefetch(&s.rowStart[size_t(local)]);
        const size_t cellsInSegment = s.kodu.size() * size_t(kColumns);
        if (!s.storedCell.empty()) {
            const size_t guess = size_t(std::uint64_t(local) * kColumns * s.storedCell.size() / cellsInSegment);
            __builtin_prefetch(&s.storedCell[std::min(guess, s.storedCell.size() - 1)]);
            __builtin_prefetch(&s.storedStart[std::min(guess, s.storedCell.size() - 1)]);
        }
        return;
    }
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

bool DirectoryData::categoryIs(int row, std::string_view category) const
{
    int local = 0;
    if (segmentOf(row, &local).nullCategory[size_t(local)])
        return false;
    return storedCell(row, 0) == category;
}

int DirectoryData::rowOfKodu(qint64 key) const
{
    if (const auto later = m_laterRows.find(key); later != m_laterRows.end())
        return later->second;
    // The rows read at once are held in the order of their keys.
    int low = 0;
    int high = m_keyOrderedRows;
    while (low < high) {
        const int mid = (low + high) / 2;
        if (kodu(mid) < key)
            low = mid + 1;
        else
            high = mid;
    }
    return low < m_keyOrderedRows && kodu(low) == key && !m_gone[size_t(low)] ? low : -1;
}

} // namespace directory
