#pragma once
// The texts of one column with the widest width bounds, kept as a table is read, so a list
// is fitted to its widest cell without looking at every row.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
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
    // The same, with the bound worked out only where it is needed: not where ceiling, a bound
    // of the bound, is below the floor, nor for a text already kept while they are few.
    template <typename Bound> void add(std::string_view text, int row, int ceiling, const Bound& bound)
    {
        if (ceiling < m_floor || (ceiling == m_floor && m_texts.size() >= kTexts))
            return;
        if (m_last < m_texts.size() && m_texts[m_last].text == text) {
            if (m_texts[m_last].rows.size() < kRowsEach)
                m_texts[m_last].rows.push_back(row);
            return;
        }
        if (m_texts.size() >= kTexts) {
            // Many texts: most cells are left to the floor by their bound.
            add(bound(), text, row);
            return;
        }
        // Few texts (a column of few values): most cells have one of them.
        const size_t hash = std::hash<std::string_view>()(text);
        if (!addKnown(text, row, hash))
            addUnknown(bound(), text, row, hash);
    }
    // Takes the texts of other, whose rows are numbered from rowOffset here.
    void merge(const WidestTexts& other, int rowOffset);
    // The texts, widest bound first.
    const std::vector<const Text*>& widestFirst() const;
    int floor() const { return m_floor; }

private:
    Text* find(std::string_view text, size_t hash);
    void insert(int bound, std::string_view text, size_t hash, const int* rows, size_t count);
    void forget(size_t text);
    // A text kept has a bound no lower than the floor: its cells are taken whatever the floor.
    bool addKnown(std::string_view text, int row, size_t hash);
    void addUnknown(int bound, std::string_view text, int row, size_t hash);

    // The texts by hash, open addressing with twice as many places as texts: every cell of
    // a column is looked up here while the texts are few.
    struct Place {
        size_t hash = 0;
        size_t text = kNone;
    };
    static constexpr size_t kNone = ~size_t(0);
    static constexpr size_t kPlaces = 2 * kTexts;
    static size_t home(size_t hash) { return hash & (kPlaces - 1); }

    std::vector<Text> m_texts;
    std::vector<std::pair<int, size_t>> m_heap; // (bound, text), the narrowest on top
    std::vector<Place> m_byHash = std::vector<Place>(kPlaces);
    size_t m_last = 0; // the text last added to, met again at once in columns of few values
    int m_floor = 0;
    mutable std::vector<const Text*> m_sorted;
    mutable bool m_sortedValid = false;
};

} // namespace directory
