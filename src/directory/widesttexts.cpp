/*
 * Collects the widest cells of a column in bounded memory: distinct texts with large bounds stay,
 * and a single floor covers the cells let go. A cell passes through add, which drops it under the
 * floor, notes its row on a text already kept, or passes a new text on to insert, which pushes out
 * the narrowest when full. A hash table finds a text and a heap finds the narrowest; both name
 * texts by index, so a reused index must be renewed in both. merge folds in another collection.
 */
#include "directory/widesttexts.h"

#include <algorithm>
#include <functional>

namespace directory {

namespace {
// Reversed on purpose: the std heap functions put the greatest in front, and this makes that the
// smallest bound.
bool narrower(const std::pair<int, size_t>& a, const std::pair<int, size_t>& b) { return a.first > b.first; }
} // namespace

WidestTexts::Text* WidestTexts::find(std::string_view text, size_t hash)
{
    if (m_last < m_texts.size() && m_texts[m_last].text == text)
        return &m_texts[m_last];
    // The probing ends because at most 256 of the 512 places are filled, so an empty one is always
    // met.
    for (size_t at = home(hash);; at = (at + 1) & (kPlaces - 1)) {
        const Place& p = m_byHash[at];
        if (p.text == kNone)
            return nullptr;
        if (p.hash == hash && m_texts[p.text].text == text) {
            m_last = p.text;
            return &m_texts[p.text];
        }
    }
}

void WidestTexts::forget(size_t text)
{
    // The search starts from the hash of the old text, so this has to run before insert overwrites
    // that text.
    size_t at = home(std::hash<std::string_view>()(m_texts[text].text));
    while (m_byHash[at].text != text)
        at = (at + 1) & (kPlaces - 1);
    // The places after it that it kept from their home move up, so no search stops early.
    for (size_t next = (at + 1) & (kPlaces - 1); m_byHash[next].text != kNone; next = (next + 1) & (kPlaces - 1)) {
        const size_t want = home(m_byHash[next].hash);
        // An entry stays only if its home lies after the gap and no further than its own place,
        // counted round the end. With the gap at 5, an entry at 6 moves if its home is 5 and stays
        // if it is 6; with the gap at 511, an entry at 0 whose home is 511 moves.
        const bool between = at <= next ? (want > at && want <= next) : (want > at || want <= next);
        if (!between) {
            m_byHash[at] = m_byHash[next];
            at = next;
        }
    }
    m_byHash[at] = Place();
}

void WidestTexts::insert(int bound, std::string_view text, size_t hash, const int* rows, size_t count)
{
    size_t at = m_texts.size();
    if (at < kTexts) {
        m_texts.emplace_back();
    } else {
        // The narrowest text goes; its cells are covered by the floor from now on.
        std::pop_heap(m_heap.begin(), m_heap.end(), narrower);
        at = m_heap.back().second;
        m_heap.pop_back();
        // The maximum matters after a merge, which can leave the floor above the narrowest text
        // kept.
        m_floor = std::max(m_floor, m_texts[at].bound);
        forget(at);
    }
    Text& t = m_texts[at];
    t.bound = bound;
    t.text.assign(text.data(), text.size());
    t.rows.assign(rows, rows + std::min(count, kRowsEach));
    m_heap.emplace_back(bound, at);
    std::push_heap(m_heap.begin(), m_heap.end(), narrower);
    size_t place = home(hash);
    while (m_byHash[place].text != kNone)
        place = (place + 1) & (kPlaces - 1);
    m_byHash[place] = Place {hash, at};
    m_last = at;
    // The sorted list points into m_texts, whose elements move when it grows.
    m_sortedValid = false;
}

void WidestTexts::add(int bound, std::string_view text, int row)
{
    // A cell no wider than the floor is covered by it; texts as wide as it are kept while
    // there is room, since one of them measured may show the floor too high.
    if (bound < m_floor || (bound == m_floor && m_texts.size() >= kTexts))
        return;
    if (m_last < m_texts.size() && m_texts[m_last].text == text) {
        if (m_texts[m_last].rows.size() < kRowsEach)
            m_texts[m_last].rows.push_back(row);
        return;
    }
    const size_t hash = std::hash<std::string_view>()(text);
    if (!addKnown(text, row, hash))
        addUnknown(bound, text, row, hash);
}

bool WidestTexts::addKnown(std::string_view text, int row, size_t hash)
{
    Text* known = find(text, hash);
    if (known && known->rows.size() < kRowsEach)
        known->rows.push_back(row);
    // True also when the row was not noted because the text has its 64 rows already.
    return known != nullptr;
}

void WidestTexts::addUnknown(int bound, std::string_view text, int row, size_t hash)
{
    // Needed here too, since the add with a ceiling tests only the ceiling: with floor 100, a
    // ceiling of 120 passes though the bound may be 90.
    if (bound < m_floor || (bound == m_floor && m_texts.size() >= kTexts))
        return;
    // When full, a text narrower than all those kept only raises the floor: floor 80, narrowest
    // 100 and bound 90 give floor 90.
    if (m_texts.size() >= kTexts && bound < m_heap.front().first) {
        m_floor = bound;
        return;
    }
    if (m_texts.size() >= kTexts && bound == m_heap.front().first) {
        // A tie with the narrowest kept: rather than one pushing out the other, the floor
        // covers it.
        m_floor = bound;
        return;
    }
    insert(bound, text, hash, &row, 1);
}

void WidestTexts::merge(const WidestTexts& other, int rowOffset)
{
    m_floor = std::max(m_floor, other.m_floor);
    for (const Text& t : other.m_texts) {
        if (t.bound < m_floor)
            continue;
        std::vector<int> rows(t.rows);
        // Rows become those of the joined table: row 5 with offset 1000 is 1005.
        for (int& r : rows)
            r += rowOffset;
        const size_t hash = std::hash<std::string_view>()(t.text);
        if (Text* known = find(t.text, hash)) {
            for (size_t i = 0; i < rows.size() && known->rows.size() < kRowsEach; ++i)
                known->rows.push_back(rows[i]);
            continue;
        }
        if (m_texts.size() >= kTexts && t.bound <= m_heap.front().first) {
            m_floor = std::max(m_floor, t.bound);
            continue;
        }
        insert(t.bound, t.text, hash, rows.data(), rows.size());
    }
    m_sortedValid = false;
}

const std::vector<const WidestTexts::Text*>& WidestTexts::widestFirst() const
{
    if (!m_sortedValid) {
        m_sorted.clear();
        for (const Text& t : m_texts)
            m_sorted.push_back(&t);
        std::stable_sort(m_sorted.begin(), m_sorted.end(),
                         [](const Text* a, const Text* b) { return a->bound > b->bound; });
        m_sortedValid = true;
    }
    return m_sorted;
}

} // namespace directory
