// The name order of a whole read: the first bytes of each name's collation key decide most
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
    if (!collator)
        return store::TurkishCompare(QString::fromUtf8(a.data(), qsizetype(a.size())),
                                     QString::fromUtf8(b.data(), qsizetype(b.size())));
    UErrorCode s = U_ZERO_ERROR;
    const int o = ucol_strcollUTF8(collator.get(), a.data(), int32_t(a.size()), b.data(), int32_t(b.size()), &s);
    return o != 0 ? o : exactOrder(a, b);
}

std::vector<int> TurkishNameOrder(const std::vector<std::string_view>& names)
{
    const int n = int(names.size());
    std::vector<Entry> entries(static_cast<size_t>(n));
    const IcuCollator shared = TurkishIcuCollator(true);
    ParallelRanges(n, 5000, [&](int begin, int end) {
        const IcuCollator own = CloneCollator(shared);
        for (int i = begin; i < end; ++i) {
            Entry& e = entries[size_t(i)];
            e.row = i;
            if (!own)
                continue;
            unsigned char key[16] = {};
            UCharIterator it;
            uiter_setUTF8(&it, names[size_t(i)].data(), int32_t(names[size_t(i)].size()));
            uint32_t state[2] = {0, 0};
            UErrorCode s = U_ZERO_ERROR;
            ucol_nextSortKeyPart(own.get(), &it, state, key, int32_t(sizeof key), &s);
            e.high = BigEndian64(key);
            e.low = BigEndian64(key + 8);
        }
    });
    // Ties of the first bytes are settled by the quick order of the texts where it can, else
    // by the collator on the whole texts, then by the exact texts and the position.
    const auto less = [&](const Entry& a, const Entry& b) {
        if (a.high != b.high)
            return a.high < b.high;
        if (a.low != b.low)
            return a.low < b.low;
        const std::string_view x = names[size_t(a.row)];
        const std::string_view y = names[size_t(b.row)];
        int o = 0;
        if (!store::QuickTurkishOrder(reinterpret_cast<const unsigned char*>(x.data()), qsizetype(x.size()),
                                      reinterpret_cast<const unsigned char*>(y.data()), qsizetype(y.size()), &o)) {
            o = TurkishNameCompare(shared, x, y);
        }
        return o != 0 ? o < 0 : a.row < b.row;
    };
    parallelSort(entries, less);
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        order[size_t(i)] = entries[size_t(i)].row;
    return order;
}

} // namespace directory
