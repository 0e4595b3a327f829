// Searching the directory held in memory, on several threads.
#include "directory/directorydata.h"

#include "directory/bytesearch.h"
#include "directory/parallel.h"
#include "directory/segment.h"
#include "store/numberkey.h"
#include "store/turkish.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace directory {

QString NumberSearchDigits(const QString& searchText)
{
    QString digits;
    for (const QChar c : searchText) {
        if (c >= u'0' && c <= u'9')
            digits += c;
        else if (!QStringView(u" ()-+./").contains(c))
            return QString();
    }
    // A few digits already find what they should by the text match.
    if (digits.size() < 3)
        return QString();
    const QString key = store::NumberKeys(searchText).value(0);
    return key.isEmpty() ? digits : key;
}

void DirectoryData::extendNumberKeys() const
{
    const int n = rowCount();
    const int from = int(m_numberKeys.size());
    if (from >= n)
        return;
    const store::NumberKeyTables* tables = store::NumberKeysOf(m_table);
    std::vector<int> columns;
    if (tables) {
        for (const QString& c : tables->numbers)
            columns.push_back(int(store::RecordColumns().indexOf(c)));
    }
    m_numberKeys.resize(size_t(n));
    ParallelRanges(n - from, 20000, [&](int begin, int end) {
        for (int r = from + begin; r < from + end; ++r) {
            std::string joined;
            for (const int c : columns) {
                const std::string_view cell = storedCell(r, c);
                if (cell.empty())
                    continue;
                for (const QString& key : store::NumberKeys(QString::fromUtf8(cell.data(), qsizetype(cell.size())))) {
                    joined += key.toStdString();
                    joined += '|';
                }
            }
            m_numberKeys[size_t(r)] = std::move(joined);
        }
    });
}

namespace {

// The rows of order that keep, in that order, tested on several threads.
template <typename Keep> std::vector<int> rowsWhere(const std::vector<int>& order, const Keep& keep)
{
    const int n = int(order.size());
    std::mutex partsLock;
    std::vector<std::pair<int, std::vector<int>>> parts;
    ParallelRanges(n, 20000, [&](int begin, int end) {
        std::vector<int> mine;
        for (int i = begin; i < end; ++i) {
            const int r = order[size_t(i)];
            if (keep(r))
                mine.push_back(r);
        }
        const std::lock_guard<std::mutex> lock(partsLock);
        parts.emplace_back(begin, std::move(mine));
    });
    std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int> rows;
    size_t total = 0;
    for (const auto& p : parts)
        total += p.second.size();
    rows.reserve(total);
    for (const auto& p : parts)
        rows.insert(rows.end(), p.second.begin(), p.second.end());
    return rows;
}

// The rows of order whose mark is set, in that order, picked on several threads.
std::vector<int> rowsMarked(const std::vector<int>& order, const std::vector<std::uint8_t>& marks)
{
    const int n = int(order.size());
    const int parts = std::min(threadCount(), std::max(1, n / 100000));
    std::vector<size_t> counts(size_t(parts) + 1, 0);
    const auto bound = [&](int p) { return int(qint64(n) * p / parts); };
    ParallelRanges(parts, 1, [&](int begin, int end) {
        for (int p = begin; p < end; ++p) {
            size_t c = 0;
            for (int i = bound(p); i < bound(p + 1); ++i)
                c += marks[size_t(order[size_t(i)])];
            counts[size_t(p) + 1] = c;
        }
    });
    for (int p = 0; p < parts; ++p)
        counts[size_t(p) + 1] += counts[size_t(p)];
    std::vector<int> rows(counts.back());
    ParallelRanges(parts, 1, [&](int begin, int end) {
        for (int p = begin; p < end; ++p) {
            int* out = rows.data() + counts[size_t(p)];
            for (int i = bound(p); i < bound(p + 1); ++i) {
                const int r = order[size_t(i)];
                if (marks[size_t(r)])
                    *out++ = r;
            }
        }
    });
    return rows;
}

} // namespace

std::vector<int> DirectoryData::Search(const QString& searchText, bool allCategories, const QString& category) const
{
    // "555 12 34" also finds "(0212) 555-1234": the digits within the rows' number keys.
    const std::string numberDigits = NumberSearchDigits(searchText).toStdString();
    if (!numberDigits.empty())
        extendNumberKeys();
    QByteArray keyBytes = store::TurkishUpper(searchText).toUtf8();
    keyBytes.replace('\0', '\x01'); // as zeros inside the texts are held
    const std::string_view key(keyBytes.constData(), size_t(keyBytes.size()));
    const QByteArray categoryBytes = category.toUtf8();
    const std::string_view wanted(categoryBytes.constData(), size_t(categoryBytes.size()));
    // The rows are tested in the order they are held, each thread a range of rows, whose
    // texts follow one another in memory; the name order then picks those found.
    const int n = rowCount();
    if (n == 0)
        return {};
    std::vector<std::uint8_t> found(size_t(n), 0);
    ParallelRanges(n, 20000, [&](int begin, int end) {
        size_t s
            = size_t(std::upper_bound(m_segmentBase.begin(), m_segmentBase.end(), begin) - m_segmentBase.begin()) - 1;
        for (; s < m_segments.size() && m_segmentBase[s] < end; ++s) {
            const Segment& segment = *m_segments[s];
            const int base = m_segmentBase[s];
            const int from = std::max(begin, base) - base;
            const int to = std::min(end, base + int(segment.kodu.size())) - base;
            std::uint8_t* mark = found.data() + base;
            const std::uint32_t* start = segment.rowStart.data();
            if (key.empty()) {
                // A row of nothing at all, only the cells' ends, is not listed.
                for (int r = from; r < to; ++r)
                    mark[r] = start[r + 1] - start[r] > std::uint32_t(kColumns);
            } else if (from < to) {
                // The key holds no zero byte, so a match never spans the end of a cell, nor of
                // a row; after one the search goes on at the next row.
                const std::string_view text(segment.upper.data() + start[from], start[to] - start[from]);
                int r = from;
                ForEachMatch(text, key, [&](size_t at) {
                    const std::uint32_t offset = start[from] + std::uint32_t(at);
                    while (start[r + 1] <= offset)
                        ++r;
                    mark[r] = 1;
                    return size_t(start[r + 1] - start[from]);
                });
            }
            for (int r = from; r < to && (!numberDigits.empty() || !allCategories); ++r) {
                if (!mark[r] && !numberDigits.empty()
                    && m_numberKeys[size_t(base + r)].find(numberDigits) != std::string::npos)
                    mark[r] = 1;
                if (mark[r] && !allCategories && !categoryIs(base + r, wanted))
                    mark[r] = 0;
            }
        }
    });
    return rowsMarked(m_nameOrder, found);
}

std::vector<int> DirectoryData::RowsOfNumber(const QString& number, const QString& key) const
{
    const store::NumberKeyTables* tables = store::NumberKeysOf(m_table);
    if (!tables || number.isEmpty())
        return {};
    extendNumberKeys();
    std::vector<int> columns;
    for (const QString& c : tables->numbers)
        columns.push_back(int(store::RecordColumns().indexOf(c)));
    const std::string reported = number.toStdString();
    const std::string keyed = key.isEmpty() ? std::string() : key.toStdString() + '|';
    return rowsWhere(m_nameOrder, [&](int r) {
        for (const int c : columns) {
            if (store::ContainsWithoutBlanks(storedCell(r, c), reported))
                return true;
        }
        if (keyed.empty())
            return false;
        // The joined keys, each ended by '|': an equal key starts the text or follows a '|'.
        const std::string& keys = m_numberKeys[size_t(r)];
        for (size_t at = keys.find(keyed); at != std::string::npos; at = keys.find(keyed, at + 1)) {
            if (at == 0 || keys[at - 1] == '|')
                return true;
        }
        return false;
    });
}

} // namespace directory
