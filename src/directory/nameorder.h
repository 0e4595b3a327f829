#pragma once
// The order of a directory's rows by name, the Turkish way, for a whole table at once.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

struct UCollator;

namespace directory {

struct IcuCollatorDeleter {
    void operator()(UCollator* c) const;
};
using IcuCollator = std::unique_ptr<UCollator, IcuCollatorDeleter>;
// The program's Turkish collation through ICU itself, set up as QCollator sets it up:
// case-sensitive as store::TurkishCollator, or not as lists::NaturalSortCollator. Null
// when ICU has no such collation.
IcuCollator TurkishIcuCollator(bool caseSensitive);
// A copy for another thread; null when it cannot be made.
IcuCollator CloneCollator(const IcuCollator& collator);
// store::TurkishCompare of two UTF-8 names: store::QuickTurkishOrder where it decides, else
// through a case-sensitive collator of TurkishIcuCollator (store's collator when it is null).
int TurkishNameCompare(const IcuCollator& collator, std::string_view a, std::string_view b);

// The eight bytes at p as one number, the first the highest: collation key prefixes compare
// as numbers.
inline std::uint64_t BigEndian64(const unsigned char* p)
{
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Positions 0..n-1 of names (UTF-8) in Turkish order (store::TurkishCompare), equal names
// by position. Spread over the processor's cores; a few bytes of collation key per name.
std::vector<int> TurkishNameOrder(const std::vector<std::string_view>& names);

} // namespace directory
