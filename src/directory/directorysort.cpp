// Sorting rows of the directory held in memory by the natural order of one column.
#include "directory/directorydata.h"

#include "directory/parallel.h"
#include "lists/naturalsort.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <thread>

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

} // namespace

std::vector<int> DirectoryData::SortedByColumn(const std::vector<int>& rows, int column, bool descending) const
{
    const int n = int(rows.size());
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
