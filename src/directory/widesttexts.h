#pragma once
// The texts of one column with the widest width bounds, kept as a table is read, so a list
// is fitted to its widest cell without looking at every row.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace directory {

// The distinct texts of a column with the widest bounds, each with some of its rows. Every
// cell added either has one of these texts or a bound no greater than floor().
class WidestTexts {
public:
    static constexpr size_t kTexts = 256;   // distinct texts kept
    static constexpr size_t kRowsEach = 64; // rows kept of each, to tell whether it is shown

    struct Text {
        int bound = 0;
        std::string text;
        std::vector<int> rows;
    };

    void add(int bound, std::string_view text, int row);
    // Takes the texts of other, whose rows are numbered from rowOffset here.
    void merge(const WidestTexts& other, int rowOffset);
    // The texts, widest bound first.
    const std::vector<const Text*>& widestFirst() const;
    int floor() const { return m_floor; }

private:
    Text* find(std::string_view text, size_t hash);
    void insert(int bound, std::string_view text, size_t hash, const int* rows, size_t count);

    std::vector<Text> m_texts;
    std::vector<std::pair<int, size_t>> m_heap; // (bound, text), the narrowest on top
    std::unordered_multimap<size_t, size_t> m_byHash;
    size_t m_last = 0; // the text last added to, met again at once in columns of few values
    int m_floor = 0;
    mutable std::vector<const Text*> m_sorted;
    mutable bool m_sortedValid = false;
};

} // namespace directory
