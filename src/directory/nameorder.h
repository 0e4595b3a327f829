#pragma once
// The order of a directory's rows by name, the Turkish way, for a whole table at once.
#include <string_view>
#include <vector>

namespace directory {

// Positions 0..n-1 of names (UTF-8) in Turkish order (store::TurkishCompare), equal names
// by position. Spread over the processor's cores; a few bytes of collation key per name.
std::vector<int> TurkishNameOrder(const std::vector<std::string_view>& names);

} // namespace directory
