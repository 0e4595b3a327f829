// Sorting rows of the directory held in memory by the natural order of one column.
#include "directory/directorydata.h"

#include "directory/parallel.h"
#include "lists/naturalsort.h"

#include <algorithm>
#include <atomic>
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
        const size_t limit = size_t(std::max(1024, (end - begin) / 8));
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
    lists::NaturalSortWidths widths;
    for (const std::string_view v : values)
        addNaturalSortWidths(v, widths);
    std::vector<std::optional<lists::NaturalSortRowKey>> keys(values.size());
    for (size_t v = 0; v < values.size(); ++v)
        keys[v].emplace(
            lists::PrepareNaturalSortRow(QString::fromUtf8(values[v].data(), qsizetype(values[v].size())), widths));
    std::vector<int> byKey(values.size());
    for (size_t v = 0; v < values.size(); ++v)
        byKey[v] = int(v);
    std::sort(byKey.begin(), byKey.end(),
              [&](int a, int b) { return lists::CompareCellTexts(*keys[size_t(a)], *keys[size_t(b)]) < 0; });
    // Values with identical keys share a rank, so their rows keep their order among them.
    std::vector<int> rank(values.size());
    int ranks = 0;
    for (size_t k = 0; k < byKey.size(); ++k) {
        if (k > 0 && lists::CompareCellTexts(*keys[size_t(byKey[k - 1])], *keys[size_t(byKey[k])]) != 0)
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
    {
        std::vector<std::string_view> cells(static_cast<size_t>(n));
        ParallelRanges(n, 20000, [&](int begin, int end) {
            for (int i = begin; i < end; ++i)
                cells[size_t(i)] = storedCell(rows[size_t(i)], column);
        });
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
    // The key widths are shared by all texts of one sort; found on the stored bytes.
    std::mutex lock;
    lists::NaturalSortWidths widths;
    ParallelRanges(n, 20000, [&](int begin, int end) {
        lists::NaturalSortWidths mine;
        for (int i = begin; i < end; ++i)
            addNaturalSortWidths(storedCell(rows[size_t(i)], column), mine);
        const std::lock_guard<std::mutex> guard(lock);
        widths.extension = std::max(widths.extension, mine.extension);
        widths.digits = std::max(widths.digits, mine.digits);
    });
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
    // Freeing a million keys takes a while; it need not hold up the window.
    if (m_freeing.joinable())
        m_freeing.join();
    m_freeing = std::thread([spent = std::move(keys)]() mutable {
        spent.clear();
        spent.shrink_to_fit();
        ::malloc_trim(0);
    });
    return sorted;
}

} // namespace directory
