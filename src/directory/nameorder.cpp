// The name order of a whole read: the distinct names are sorted, each once, and the rows
// placed by their name's rank. The first bytes of each name's collation key decide most
// comparisons with two integer compares; names whose first bytes tie are compared in full.
// ICU directly, set up as QCollator sets it up, because its keys can be had in part and
// kept in place; a key object per row cost a heap allocation each and more memory than the
// directory's cells.
#include "directory/nameorder.h"

#include "directory/directorydata.h"
#include "directory/parallel.h"
#include "store/turkish.h"

#include <QString>

#include <unicode/ucol.h>
#include <unicode/uiter.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace directory {

namespace {

struct Entry {
    std::uint64_t high = 0; // the key's first sixteen bytes, big-endian
    std::uint64_t low = 0;
    int row = 0;
};

} // namespace

void IcuCollatorDeleter::operator()(UCollator* c) const { ucol_close(c); }

IcuCollator TurkishIcuCollator(bool caseSensitive)
{
    UErrorCode status = U_ZERO_ERROR;
    IcuCollator c(ucol_open("tr_TR", &status));
    if (U_FAILURE(status))
        return nullptr;
    ucol_setAttribute(c.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    ucol_setAttribute(c.get(), UCOL_STRENGTH, caseSensitive ? UCOL_DEFAULT_STRENGTH : UCOL_SECONDARY, &status);
    ucol_setAttribute(c.get(), UCOL_NUMERIC_COLLATION, UCOL_OFF, &status);
    ucol_setAttribute(c.get(), UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    return U_FAILURE(status) ? nullptr : std::move(c);
}

IcuCollator CloneCollator(const IcuCollator& collator)
{
    if (!collator)
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    IcuCollator c(ucol_clone(collator.get(), &status));
    return U_FAILURE(status) ? nullptr : std::move(c);
}

namespace {

int exactOrder(std::string_view a, std::string_view b)
{
    if (a == b)
        return 0;
    return QString::fromUtf8(a.data(), qsizetype(a.size())).compare(QString::fromUtf8(b.data(), qsizetype(b.size())));
}

} // namespace

int TurkishNameCompare(const IcuCollator& collator, std::string_view a, std::string_view b)
{
    int quick = 0;
    if (store::QuickTurkishOrder(reinterpret_cast<const unsigned char*>(a.data()), qsizetype(a.size()),
                                 reinterpret_cast<const unsigned char*>(b.data()), qsizetype(b.size()), &quick))
        return quick;
    if (!collator)
        return store::TurkishCompare(QString::fromUtf8(a.data(), qsizetype(a.size())),
                                     QString::fromUtf8(b.data(), qsizetype(b.size())));
    UErrorCode s = U_ZERO_ERROR;
    const int o = ucol_strcollUTF8(collator.get(), a.data(), int32_t(a.size()), b.data(), int32_t(b.size()), &s);
    return o != 0 ? o : exactOrder(a, b);
}

namespace {

// Positions of names grouped by their bytes: group[i] numbers the distinct text of names[i],
// firsts[g] is the first position of group g. Directories repeat names (branches, chains),
// and a sort of the distinct texts compares each pair of them once.
void groupNames(const std::vector<std::string_view>& names, std::vector<std::uint32_t>& group, std::vector<int>& firsts)
{
    const size_t n = names.size();
    size_t tableSize = 64;
    while (tableSize < 2 * n)
        tableSize *= 2;
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t group = ~0u;
    };
    std::vector<Slot> table(tableSize);
    group.resize(n);
    const std::hash<std::string_view> hasher;
    for (size_t i = 0; i < n; ++i) {
        const std::string_view name = names[i];
        const size_t h = hasher(name);
        const auto tag = std::uint32_t(h >> 32);
        size_t at = h & (tableSize - 1);
        while (true) {
            Slot& s = table[at];
            if (s.group == ~0u) {
                s.hash = tag;
                s.group = std::uint32_t(firsts.size());
                firsts.push_back(int(i));
                group[i] = s.group;
                break;
            }
            if (s.hash == tag && names[size_t(firsts[s.group])] == name) {
                group[i] = s.group;
                break;
            }
            at = (at + 1) & (tableSize - 1);
        }
    }
}

} // namespace

std::vector<int> TurkishNameOrder(const std::vector<std::string_view>& names)
{
    const int n = int(names.size());
    std::vector<std::uint32_t> group;
    std::vector<int> firsts;
    groupNames(names, group, firsts);
    const int distinct = int(firsts.size());
    std::vector<Entry> entries(static_cast<size_t>(distinct));
    const IcuCollator shared = TurkishIcuCollator(true);
    ParallelRanges(distinct, 5000, [&](int begin, int end) {
        const IcuCollator own = CloneCollator(shared);
        for (int i = begin; i < end; ++i) {
            Entry& e = entries[size_t(i)];
            e.row = i;
            if (!own)
                continue;
            const std::string_view name = names[size_t(firsts[size_t(i)])];
            unsigned char key[16] = {};
            UCharIterator it;
            uiter_setUTF8(&it, name.data(), int32_t(name.size()));
            uint32_t state[2] = {0, 0};
            UErrorCode s = U_ZERO_ERROR;
            ucol_nextSortKeyPart(own.get(), &it, state, key, int32_t(sizeof key), &s);
            e.high = BigEndian64(key);
            e.low = BigEndian64(key + 8);
        }
    });
    // Ties of the first bytes are settled on the whole texts (TurkishNameCompare); the groups'
    // texts differ.
    const auto less = [&](const Entry& a, const Entry& b) {
        if (a.high != b.high)
            return a.high < b.high;
        if (a.low != b.low)
            return a.low < b.low;
        const std::string_view x = names[size_t(firsts[size_t(a.row)])];
        const std::string_view y = names[size_t(firsts[size_t(b.row)])];
        const int o = TurkishNameCompare(shared, x, y);
        return o != 0 ? o < 0 : a.row < b.row;
    };
    parallelSort(entries, less);
    // Every position goes after those of the groups before its own, equal names by position.
    std::vector<int> start(static_cast<size_t>(distinct) + 1, 0);
    {
        std::vector<int> rank(static_cast<size_t>(distinct));
        for (int r = 0; r < distinct; ++r)
            rank[size_t(entries[size_t(r)].row)] = r;
        for (int i = 0; i < n; ++i) {
            group[size_t(i)] = std::uint32_t(rank[group[size_t(i)]]);
            ++start[group[size_t(i)] + 1];
        }
    }
    entries = {};
    for (int r = 0; r < distinct; ++r)
        start[size_t(r) + 1] += start[size_t(r)];
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        order[size_t(start[group[size_t(i)]]++)] = i;
    return order;
}

} // namespace directory
