// Sorting rows of the directory held in memory by the natural order of one column.
#include "directory/directorydata.h"

#include "directory/nameorder.h"
#include "directory/parallel.h"
#include "lists/naturalsort.h"

#include <unicode/ucol.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include <malloc.h>

namespace directory {

namespace {

// Widens widths to hold the extension and the digit runs of one stored text, as
// lists::NaturalSortWidthsOf does for decoded texts.
void addNaturalSortWidths(std::string_view text, lists::NaturalSortWidths& widths)
{
    qsizetype dot = -1, backslash = -1, slash = -1;
    for (qsizetype i = qsizetype(text.size()) - 1; i >= 0 && backslash < 0; --i) {
        const char c = text[size_t(i)];
        if (c == '.' && dot < 0)
            dot = i;
        else if (c == '\\')
            backslash = i;
        else if (c == '/' && slash < 0)
            slash = i;
    }
    const qsizetype separator = backslash >= 0 ? backslash : slash;
    const bool extension = dot >= 0 && dot >= separator;
    const qsizetype nameLength = extension ? dot : qsizetype(text.size());
    if (extension) {
        const std::string_view ext = text.substr(size_t(dot + 1));
        int units = 0;
        bool ascii = true;
        for (char c : ext)
            ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        if (ascii) {
            units = int(ext.size());
        } else {
            // Counted in UTF-16 units as the key will be.
            const QString decoded = QString::fromUtf8(ext.data(), qsizetype(ext.size()));
            units = int(decoded.size());
        }
        widths.extension = std::max(widths.extension, units);
    }
    int run = 0;
    for (qsizetype i = 0; i < nameLength; ++i) {
        const char c = text[size_t(i)];
        run = c >= '0' && c <= '9' ? run + 1 : 0;
        widths.digits = std::max(widths.digits, run + 1);
    }
}

// The order of rows whose column holds few distinct values (categories, cities): one key
// per value, ranked once, then the rows counted into place in their original order. Empty
// when the values are too many to gain from it.
std::vector<int> orderByDistinctValues(const std::vector<std::string_view>& cells)
{
    const int n = int(cells.size());
    struct Part {
        int begin = 0;
        std::vector<std::string_view> values; // in the order first met
    };
    std::vector<int> id(static_cast<size_t>(n));
    std::vector<Part> parts;
    std::mutex lock;
    std::atomic<bool> many {false};
    ParallelRanges(n, 20000, [&](int begin, int end) {
        const size_t limit = size_t(std::max(1024, (end - begin) / 2));
        std::unordered_map<std::string_view, int> ids;
        Part part {begin, {}};
        for (int i = begin; i < end; ++i) {
            const auto [it, added] = ids.try_emplace(cells[size_t(i)], int(part.values.size()));
            if (added) {
                part.values.push_back(it->first);
                if (part.values.size() > limit || many.load(std::memory_order_relaxed)) {
                    many = true;
                    return;
                }
            }
            id[size_t(i)] = it->second;
        }
        const std::lock_guard<std::mutex> guard(lock);
        parts.push_back(std::move(part));
    });
    if (many)
        return {};
    std::sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) { return a.begin < b.begin; });
    // The values of all parts, and each part's ids in those.
    std::unordered_map<std::string_view, int> all;
    std::vector<std::string_view> values;
    std::vector<std::vector<int>> global(parts.size());
    for (size_t p = 0; p < parts.size(); ++p) {
        for (const std::string_view v : parts[p].values) {
            const auto [it, added] = all.try_emplace(v, int(values.size()));
            if (added)
                values.push_back(v);
            global[p].push_back(it->second);
        }
    }
    // Numbers only (postcodes) go by their short number keys, other values by natural keys.
    std::vector<std::string> numberKeys(values.size());
    bool numbers = true;
    for (size_t v = 0; v < values.size() && numbers; ++v)
        numbers = lists::AppendNumberSortKey(values[v], numberKeys[v]);
    std::vector<std::optional<lists::NaturalSortRowKey>> keys;
    if (!numbers) {
        numberKeys = {};
        lists::NaturalSortWidths widths;
        for (const std::string_view v : values)
            addNaturalSortWidths(v, widths);
        keys.resize(values.size());
        for (size_t v = 0; v < values.size(); ++v)
            keys[v].emplace(
                lists::PrepareNaturalSortRow(QString::fromUtf8(values[v].data(), qsizetype(values[v].size())), widths));
    }
    const auto compare = [&](int a, int b) {
        if (numbers)
            return numberKeys[size_t(a)].compare(numberKeys[size_t(b)]);
        return lists::CompareCellTexts(*keys[size_t(a)], *keys[size_t(b)]);
    };
    std::vector<int> byKey(values.size());
    for (size_t v = 0; v < values.size(); ++v)
        byKey[v] = int(v);
    std::sort(byKey.begin(), byKey.end(), [&](int a, int b) { return compare(a, b) < 0; });
    // Values with identical keys share a rank, so their rows keep their order among them.
    std::vector<int> rank(values.size());
    int ranks = 0;
    for (size_t k = 0; k < byKey.size(); ++k) {
        if (k > 0 && compare(byKey[k - 1], byKey[k]) != 0)
            ++ranks;
        rank[size_t(byKey[k])] = ranks;
    }
    ++ranks;
    std::vector<int> start(size_t(ranks) + 1, 0);
    size_t p = 0;
    for (int i = 0; i < n; ++i) {
        while (p + 1 < parts.size() && parts[p + 1].begin <= i)
            ++p;
        id[size_t(i)] = rank[size_t(global[p][size_t(id[size_t(i)])])];
        ++start[size_t(id[size_t(i)]) + 1];
    }
    for (int r = 0; r < ranks; ++r)
        start[size_t(r) + 1] += start[size_t(r)];
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        order[size_t(start[size_t(id[size_t(i)])]++)] = i;
    return order;
}

} // namespace

std::vector<int> DirectoryData::SortedByColumn(const std::vector<int>& rows, int column, bool descending) const
{
    const int n = int(rows.size());
    std::vector<std::string_view> cells(static_cast<size_t>(n));
    ParallelRanges(n, 20000, [&](int begin, int end) {
        for (int i = begin; i < end; ++i)
            cells[size_t(i)] = storedCell(rows[size_t(i)], column);
    });
    {
        std::vector<int> order = orderByDistinctValues(cells);
        if (!order.empty() || n == 0) {
            if (descending)
                std::reverse(order.begin(), order.end());
            std::vector<int> sorted(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i)
                sorted[size_t(i)] = rows[size_t(order[size_t(i)])];
            return sorted;
        }
    }
    {
        std::vector<int> sorted = sortedByNumberKeys(rows, cells, descending);
        if (!sorted.empty())
            return sorted;
    }
    // The key widths are shared by all texts of one sort; found on the stored bytes.
    std::mutex lock;
    lists::NaturalSortWidths widths;
    ParallelRanges(n, 20000, [&](int begin, int end) {
        lists::NaturalSortWidths mine;
        for (int i = begin; i < end; ++i)
            addNaturalSortWidths(cells[size_t(i)], mine);
        const std::lock_guard<std::mutex> guard(lock);
        widths.extension = std::max(widths.extension, mine.extension);
        widths.digits = std::max(widths.digits, mine.digits);
    });
    if (IcuCollator collator = TurkishIcuCollator(false))
        return sortedByCollationKeys(rows, cells, widths, collator, descending);
    std::vector<std::optional<lists::NaturalSortRowKey>> keys(static_cast<size_t>(n));
    ParallelRanges(n, 5000, [&](int begin, int end) {
        for (int i = begin; i < end; ++i)
            keys[size_t(i)].emplace(lists::PrepareNaturalSortRow(cellText(rows[size_t(i)], column), widths));
    });
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        order[size_t(i)] = i;
    parallelSort(order, [&](int a, int b) {
        const int o = lists::CompareCellTexts(*keys[size_t(a)], *keys[size_t(b)]);
        return o != 0 ? o < 0 : a < b;
    });
    if (descending)
        std::reverse(order.begin(), order.end());
    std::vector<int> sorted(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        sorted[size_t(i)] = rows[size_t(order[size_t(i)])];
    return sorted;
}

std::vector<int> DirectoryData::sortedByNumberKeys(const std::vector<int>& rows,
                                                   const std::vector<std::string_view>& cells, bool descending) const
{
    // Telephone numbers and postcodes share long runs of zeros in their natural keys; their
    // number keys are short, most of them whole in the sixteen bytes beside the row.
    struct Entry {
        std::uint64_t high = 0;
        std::uint64_t low = 0;
        const unsigned char* rest = nullptr; // the bytes after the first sixteen
        std::uint32_t length = 0;
        int i = 0;
    };
    const int n = int(rows.size());
    std::vector<Entry> entries(static_cast<size_t>(n));
    std::vector<std::unique_ptr<std::string>> buffers;
    std::mutex lock;
    std::atomic<bool> other {false};
    ParallelRanges(n, 20000, [&](int begin, int end) {
        auto buffer = std::make_unique<std::string>();
        std::vector<std::pair<int, size_t>> longer; // rows whose keys pass sixteen bytes
        std::string key;
        for (int i = begin; i < end; ++i) {
            key.clear();
            if (!lists::AppendNumberSortKey(cells[size_t(i)], key) || other.load(std::memory_order_relaxed)) {
                other = true;
                return;
            }
            unsigned char first[16] = {};
            std::memcpy(first, key.data(), std::min<size_t>(16, key.size()));
            Entry& e = entries[size_t(i)];
            e.high = BigEndian64(first);
            e.low = BigEndian64(first + 8);
            e.length = std::uint32_t(key.size());
            e.i = i;
            if (key.size() > 16) {
                longer.emplace_back(i, buffer->size());
                buffer->append(key, 16);
            }
        }
        const auto* base = reinterpret_cast<const unsigned char*>(buffer->data());
        for (const auto& [i, offset] : longer)
            entries[size_t(i)].rest = base + offset;
        const std::lock_guard<std::mutex> guard(lock);
        buffers.push_back(std::move(buffer));
    });
    if (other || n == 0)
        return {};
    parallelSort(entries, [](const Entry& a, const Entry& b) {
        if (a.high != b.high)
            return a.high < b.high;
        if (a.low != b.low)
            return a.low < b.low;
        int o = 0;
        if (a.rest && b.rest)
            o = std::memcmp(a.rest, b.rest, std::min(a.length, b.length) - 16);
        if (o == 0 && a.length != b.length)
            o = a.length < b.length ? -1 : 1;
        return o != 0 ? o < 0 : a.i < b.i;
    });
    if (descending)
        std::reverse(entries.begin(), entries.end());
    std::vector<int> sorted(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        sorted[size_t(i)] = rows[size_t(entries[size_t(i)].i)];
    return sorted;
}

std::vector<int> DirectoryData::sortedByCollationKeys(const std::vector<int>& rows,
                                                      const std::vector<std::string_view>& cells,
                                                      const lists::NaturalSortWidths& widths,
                                                      const IcuCollator& collator, bool descending) const
{
    // Each text's natural key as its collation key, all of them in a few flat buffers: the
    // first sixteen bytes beside the row decide most comparisons, the rest the others.
    struct Entry {
        std::uint64_t high = 0;
        std::uint64_t low = 0;
        const unsigned char* key = nullptr;
        std::uint32_t length = 0;
        int i = 0;
    };
    const int n = int(rows.size());
    std::vector<Entry> entries(static_cast<size_t>(n));
    std::vector<std::unique_ptr<std::string>> buffers;
    std::mutex lock;
    ParallelRanges(n, 5000, [&](int begin, int end) {
        const IcuCollator own = CloneCollator(collator);
        auto buffer = std::make_unique<std::string>();
        std::vector<std::uint8_t> scratch(256);
        std::vector<size_t> offsets(size_t(end - begin));
        for (int i = begin; i < end; ++i) {
            const std::string_view cell = cells[size_t(i)];
            const QString key = lists::NaturalSortKey(QString::fromUtf8(cell.data(), qsizetype(cell.size())), widths);
            const auto* units = reinterpret_cast<const UChar*>(key.utf16());
            int32_t length
                = ucol_getSortKey(own.get(), units, int32_t(key.size()), scratch.data(), int32_t(scratch.size()));
            if (length > int32_t(scratch.size())) {
                scratch.resize(size_t(length));
                length
                    = ucol_getSortKey(own.get(), units, int32_t(key.size()), scratch.data(), int32_t(scratch.size()));
            }
            // Without the key's closing zero.
            length = std::max(0, length - 1);
            offsets[size_t(i - begin)] = buffer->size();
            buffer->append(reinterpret_cast<const char*>(scratch.data()), size_t(length));
            unsigned char first[16] = {};
            std::memcpy(first, scratch.data(), std::min<size_t>(16, size_t(length)));
            Entry& e = entries[size_t(i)];
            e.high = BigEndian64(first);
            e.low = BigEndian64(first + 8);
            e.length = std::uint32_t(length);
            e.i = i;
        }
        const auto* base = reinterpret_cast<const unsigned char*>(buffer->data());
        for (int i = begin; i < end; ++i)
            entries[size_t(i)].key = base + offsets[size_t(i - begin)];
        const std::lock_guard<std::mutex> guard(lock);
        buffers.push_back(std::move(buffer));
    });
    // Keys equal but for letter case go by the exact texts, the higher code at the first
    // difference first, as lists::CompareCellTexts orders them.
    const auto exact = [&](int a, int b) {
        const std::string_view x = cells[size_t(a)];
        const std::string_view y = cells[size_t(b)];
        if (x == y)
            return 0;
        const QString p = lists::NaturalSortKey(QString::fromUtf8(x.data(), qsizetype(x.size())), widths);
        const QString q = lists::NaturalSortKey(QString::fromUtf8(y.data(), qsizetype(y.size())), widths);
        const qsizetype common = std::min(p.size(), q.size());
        for (qsizetype k = 0; k < common; ++k) {
            if (p[k] != q[k])
                return p[k].unicode() > q[k].unicode() ? -1 : 1;
        }
        return p.size() == q.size() ? 0 : p.size() < q.size() ? -1 : 1;
    };
    parallelSort(entries, [&](const Entry& a, const Entry& b) {
        if (a.high != b.high)
            return a.high < b.high;
        if (a.low != b.low)
            return a.low < b.low;
        int o = std::memcmp(a.key, b.key, std::min(a.length, b.length));
        if (o == 0 && a.length != b.length)
            o = a.length < b.length ? -1 : 1;
        if (o == 0)
            o = exact(a.i, b.i);
        return o != 0 ? o < 0 : a.i < b.i;
    });
    if (descending)
        std::reverse(entries.begin(), entries.end());
    std::vector<int> sorted(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        sorted[size_t(i)] = rows[size_t(entries[size_t(i)].i)];
    // Freeing the keys need not hold up the window.
    if (m_freeing.joinable())
        m_freeing.join();
    m_freeing = std::thread([spent = std::move(buffers), more = std::move(entries)]() mutable {
        spent.clear();
        more.clear();
        more.shrink_to_fit();
        ::malloc_trim(0);
    });
    return sorted;
}

} // namespace directory
