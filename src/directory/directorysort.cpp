// Sorting rows of the directory held in memory by the natural order of one column.
//
// The rows to sort come in name order, far from the order they are held in; a cell fetched
// row by row that way misses the processor's caches several times. So the cells are read
// in the order held, over contiguous parts on several threads, and each part makes what the
// sort needs (ids of distinct values, or sort keys) while the texts are at hand.
#include "directory/directorydata.h"

#include "common/cores.h"
#include "directory/nameorder.h"
#include "directory/parallel.h"
#include "directory/segment.h"
#include "lists/naturalsort.h"

#include <unicode/ucol.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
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

// The threads a sort uses: no more than the cores this process may run on, as more would
// only take turns on them (and each adds a part to merge).
int sortThreads() { return std::min(threadCount(), common::UsableCores()); }

// How many contiguous parts of at least minimum (but one) to cut count into, one a thread.
int partsOf(int count, int minimum) { return std::max(1, std::min(sortThreads(), count / std::max(1, minimum))); }

// Runs body(part, begin, end) over [0, count) cut into parts, each on a thread of its own.
void inParts(int count, int parts, const std::function<void(int, int, int)>& body)
{
    if (parts <= 1) {
        body(0, 0, count);
        return;
    }
    std::vector<std::thread> threads;
    for (int p = 0; p < parts; ++p)
        threads.emplace_back([&body, p, count, parts] {
            body(p, int(qint64(count) * p / parts), int(qint64(count) * (p + 1) / parts));
        });
    for (std::thread& t : threads)
        t.join();
}

// Walks the stored texts of the sorted column over held rows [begin, end) in the order held:
// walk(begin, end, take) calls take(i, text) for each row among those sorted (i its place
// in them) until take gives false.
using CellWalk = std::function<void(int, int, const std::function<bool(int, std::string_view)>&)>;

// Where each held row stands among rows, -1 for those not among them.
std::vector<int> placesOf(const std::vector<int>& rows, int heldRows)
{
    std::vector<int> at(static_cast<size_t>(heldRows), -1);
    for (size_t i = 0; i < rows.size(); ++i)
        at[size_t(rows[i])] = int(i);
    return at;
}

// Whether a column of n rows likely holds few enough distinct values to gain from ranking
// each value once, told from a sample of its texts at random places (the rows may stand in
// the order of this very column): the values met and those met once or twice give a bound
// of the whole, as species are counted from a catch. Texts gain when the values are fewer
// than half the rows, as a key per value costs far more than finding its value; numbers,
// whose keys cost little, only when they are far fewer.
bool fewDistinctValues(int n, const std::function<std::string_view(int)>& textAt)
{
    constexpr int kSample = 8192;
    if (n <= kSample)
        return true; // small enough for the counting itself to tell
    std::unordered_map<std::string_view, int> seen;
    seen.reserve(kSample);
    std::uint64_t random = 0x9E3779B97F4A7C15ull;
    bool numbers = true;
    std::string key;
    for (int s = 0; s < kSample; ++s) {
        random ^= random << 13;
        random ^= random >> 7;
        random ^= random << 17;
        const std::string_view text = textAt(int(random % std::uint64_t(n)));
        if (++seen[text] == 1 && numbers) {
            key.clear();
            numbers = lists::AppendNumberSortKey(text, key);
        }
    }
    double once = 0, twice = 0;
    for (const auto& entry : seen) {
        once += entry.second == 1 ? 1 : 0;
        twice += entry.second == 2 ? 1 : 0;
    }
    const double estimate = double(seen.size()) + (twice > 0 ? once * once / (2 * twice) : once * (once - 1) / 2);
    return estimate <= (numbers ? n / 8.0 : n / 2.0);
}

// Ids of distinct texts, the first met first: an open table of hashes and ids beside a copy
// of each text, so that a look-up stays within a few small arrays rather than following
// pointers to texts all over the rows held.
class ValueIds {
public:
    int size() const { return int(m_hashes.size()); }
    std::string_view text(int id) const
    {
        return std::string_view(m_bytes.data() + m_starts[size_t(id)], m_starts[size_t(id) + 1] - m_starts[size_t(id)]);
    }
    // The id of text, a new one when it is new.
    int idOf(std::string_view text)
    {
        if ((m_hashes.size() + 1) * 2 > m_slots.size())
            grow();
        const std::uint64_t hash = std::hash<std::string_view>()(text);
        const size_t mask = m_slots.size() - 1;
        for (size_t s = size_t(hash) & mask;; s = (s + 1) & mask) {
            Slot& slot = m_slots[s];
            if (slot.id < 0) {
                slot = {std::uint32_t(hash >> 32), size()};
                m_hashes.push_back(hash);
                m_bytes.append(text);
                m_starts.push_back(std::uint32_t(m_bytes.size()));
                return slot.id;
            }
            if (slot.tag == std::uint32_t(hash >> 32) && this->text(slot.id) == text)
                return slot.id;
        }
    }

private:
    struct Slot {
        std::uint32_t tag = 0; // the hash's high half
        int id = -1;
    };
    void grow()
    {
        std::vector<Slot> table(std::max<size_t>(1024, m_slots.size() * 2));
        const size_t mask = table.size() - 1;
        for (int id = 0; id < size(); ++id) {
            size_t s = size_t(m_hashes[size_t(id)]) & mask;
            while (table[s].id >= 0)
                s = (s + 1) & mask;
            table[s] = {std::uint32_t(m_hashes[size_t(id)] >> 32), id};
        }
        m_slots.swap(table);
    }
    std::vector<Slot> m_slots;
    std::vector<std::uint64_t> m_hashes; // by id
    std::string m_bytes;                 // the texts, one after another
    std::vector<std::uint32_t> m_starts {0};
};

// The places (0..n-1) of the rows in the order of their texts when the column holds few
// distinct values (categories, cities): one key per value, ranked once, then the rows
// counted into place in their own order. Empty when the values are too many to gain from it.
std::vector<int> orderByDistinctValues(int heldRows, int n, const CellWalk& walk, const std::vector<int>& at)
{
    struct Part {
        int begin = 0, end = 0;
        ValueIds values;
        std::vector<int> global; // each value's id among all parts' values
    };
    std::vector<int> id(static_cast<size_t>(n));
    std::vector<Part> parts(static_cast<size_t>(partsOf(heldRows, 20000)));
    std::atomic<bool> many {false};
    inParts(heldRows, int(parts.size()), [&](int p, int begin, int end) {
        const int limit = std::max(1024, (end - begin) / 2);
        Part& part = parts[size_t(p)];
        part.begin = begin;
        part.end = end;
        walk(begin, end, [&](int i, std::string_view text) {
            id[size_t(i)] = part.values.idOf(text);
            if (part.values.size() > limit || many.load(std::memory_order_relaxed)) {
                many = true;
                return false;
            }
            return true;
        });
    });
    if (many)
        return {};
    // The values of all parts, and each part's ids in those.
    ValueIds all;
    for (Part& part : parts) {
        for (int v = 0; v < part.values.size(); ++v)
            part.global.push_back(all.idOf(part.values.text(v)));
    }
    std::vector<std::string_view> values(static_cast<size_t>(all.size()));
    for (int v = 0; v < all.size(); ++v)
        values[size_t(v)] = all.text(v);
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
        const int count = int(values.size());
        inParts(count, partsOf(count, 2000), [&](int, int begin, int end) {
            for (int v = begin; v < end; ++v)
                keys[size_t(v)].emplace(lists::PrepareNaturalSortRow(
                    QString::fromUtf8(values[size_t(v)].data(), qsizetype(values[size_t(v)].size())), widths));
        });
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
    // Each row's part is found from where it is held; its id there becomes its value's rank.
    inParts(int(parts.size()), int(parts.size()), [&](int, int first, int last) {
        for (int p = first; p < last; ++p) {
            const Part& part = parts[size_t(p)];
            for (int row = part.begin; row < part.end; ++row) {
                const int i = at[size_t(row)];
                if (i >= 0)
                    id[size_t(i)] = rank[size_t(part.global[size_t(id[size_t(i)])])];
            }
        }
    });
    std::vector<int> start(size_t(ranks) + 1, 0);
    for (int i = 0; i < n; ++i)
        ++start[size_t(id[size_t(i)]) + 1];
    for (int r = 0; r < ranks; ++r)
        start[size_t(r) + 1] += start[size_t(r)];
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        order[size_t(start[size_t(id[size_t(i)])]++)] = i;
    return order;
}

// A row's sort key: its first sixteen bytes as two numbers, which decide most comparisons;
// the bytes past them, if any, apart.
struct KeyEntry {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    std::uint32_t length = 0; // of the whole key
    int i = 0;                // the row's place among those sorted
};

// The sort keys of rows, made over parts of the rows held, each part's entries apart.
struct RowKeys {
    std::vector<std::vector<KeyEntry>> parts;
    std::vector<std::string> longer;        // by part: the bytes past sixteen of its keys
    std::vector<const unsigned char*> rest; // by place: where those of its key are; empty when none
};

// Makes the keys of the rows walked: makeKey(text, key) of each (made by newMaker() once per
// thread) appends its key to key, or gives false when the text has none; then the whole
// result is false.
template <typename NewMaker>
bool makeRowKeys(int heldRows, int n, const CellWalk& walk, const std::vector<int>& at, const NewMaker& newMaker,
                 RowKeys& keys)
{
    const int parts = partsOf(heldRows, 20000);
    keys.parts.resize(size_t(parts));
    keys.longer.resize(size_t(parts));
    std::vector<std::vector<std::pair<int, size_t>>> longerOf(static_cast<size_t>(parts));
    std::atomic<bool> failed {false};
    inParts(heldRows, parts, [&](int p, int begin, int end) {
        auto makeKey = newMaker();
        std::vector<KeyEntry>& entries = keys.parts[size_t(p)];
        entries.reserve(size_t(std::count_if(at.begin() + begin, at.begin() + end, [](int i) { return i >= 0; })));
        std::string& longer = keys.longer[size_t(p)];
        std::string key;
        walk(begin, end, [&](int i, std::string_view text) {
            key.clear();
            if (!makeKey(text, key) || failed.load(std::memory_order_relaxed)) {
                failed = true;
                return false;
            }
            unsigned char first[16] = {};
            std::memcpy(first, key.data(), std::min<size_t>(16, key.size()));
            entries.push_back({BigEndian64(first), BigEndian64(first + 8), std::uint32_t(key.size()), i});
            if (key.size() > 16) {
                longerOf[size_t(p)].emplace_back(i, longer.size());
                longer.append(key, 16);
            }
            return true;
        });
    });
    if (failed)
        return false;
    bool anyLonger = false;
    for (const auto& l : longerOf)
        anyLonger = anyLonger || !l.empty();
    if (anyLonger) {
        keys.rest.assign(size_t(n), nullptr);
        for (size_t p = 0; p < longerOf.size(); ++p) {
            const auto* base = reinterpret_cast<const unsigned char*>(keys.longer[p].data());
            for (const auto& [i, offset] : longerOf[p])
                keys.rest[size_t(i)] = base + offset;
        }
    }
    return true;
}

// -1, 0 or 1 as the whole keys of a and b compare, byte by byte.
inline int compareKeys(const KeyEntry& a, const KeyEntry& b, const RowKeys& keys)
{
    if (a.high != b.high)
        return a.high < b.high ? -1 : 1;
    if (a.low != b.low)
        return a.low < b.low ? -1 : 1;
    if (a.length > 16 && b.length > 16) {
        const int o = std::memcmp(keys.rest[size_t(a.i)], keys.rest[size_t(b.i)], std::min(a.length, b.length) - 16);
        if (o != 0)
            return o < 0 ? -1 : 1;
    }
    return a.length == b.length ? 0 : a.length < b.length ? -1 : 1;
}

// The places of the rows in the order of their keys: each part sorted on a thread of its
// own, then all parts merged at once straight into the places, the merge itself cut where
// the largest part's quantiles fall in every part. less must be a strict total order.
template <typename Less> std::vector<int> orderByKeys(RowKeys& keys, int n, const Less& less)
{
    auto& parts = keys.parts;
    inParts(int(parts.size()), int(parts.size()), [&](int, int first, int last) {
        for (int p = first; p < last; ++p)
            std::sort(parts[size_t(p)].begin(), parts[size_t(p)].end(), less);
    });
    std::vector<int> order(static_cast<size_t>(n));
    const size_t k = parts.size();
    size_t largest = 0;
    for (size_t p = 1; p < k; ++p)
        largest = parts[p].size() > parts[largest].size() ? p : largest;
    const int pieces = k == 1 ? 1 : std::max(1, std::min(sortThreads(), n / 20000));
    // cut[piece][part]: where each piece begins in each part.
    std::vector<std::vector<size_t>> cut(size_t(pieces) + 1, std::vector<size_t>(k));
    for (size_t p = 0; p < k; ++p)
        cut[size_t(pieces)][p] = parts[p].size();
    for (int piece = 1; piece < pieces; ++piece) {
        const KeyEntry& splitter = parts[largest][parts[largest].size() * size_t(piece) / size_t(pieces)];
        for (size_t p = 0; p < k; ++p)
            cut[size_t(piece)][p]
                = size_t(std::lower_bound(parts[p].begin(), parts[p].end(), splitter, less) - parts[p].begin());
    }
    inParts(pieces, pieces, [&](int, int first, int last) {
        for (int piece = first; piece < last; ++piece) {
            std::vector<const KeyEntry*> next(k), end(k);
            size_t out = 0;
            for (size_t p = 0; p < k; ++p) {
                next[p] = parts[p].data() + cut[size_t(piece)][p];
                end[p] = parts[p].data() + cut[size_t(piece) + 1][p];
                out += cut[size_t(piece)][p];
            }
            for (;;) {
                size_t best = k;
                for (size_t p = 0; p < k; ++p) {
                    if (next[p] != end[p] && (best == k || less(*next[p], *next[best])))
                        best = p;
                }
                if (best == k)
                    break;
                order[out++] = next[best]->i;
                ++next[best];
            }
        }
    });
    return order;
}

// Keys equal but for letter case go by the exact texts, the higher code at the first
// difference first, as lists::CompareCellTexts orders them.
int exactOrder(std::string_view x, std::string_view y, const lists::NaturalSortWidths& widths)
{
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
}

// The places of a column of numbers only (telephone numbers, postcodes) in order: their
// number keys are short, most of them whole in the sixteen bytes beside the row. Empty
// when some text has none.
std::vector<int> orderByNumberKeys(int heldRows, int n, const CellWalk& walk, const std::vector<int>& at, RowKeys& keys)
{
    const auto newMaker
        = [] { return [](std::string_view text, std::string& key) { return lists::AppendNumberSortKey(text, key); }; };
    if (!makeRowKeys(heldRows, n, walk, at, newMaker, keys)) {
        keys = RowKeys();
        return {};
    }
    return orderByKeys(keys, n, [&](const KeyEntry& a, const KeyEntry& b) {
        const int o = compareKeys(a, b, keys);
        return o != 0 ? o < 0 : a.i < b.i;
    });
}

// The places of any column in order: each text's natural key as its collation key.
std::vector<int> orderByCollationKeys(int heldRows, int n, const CellWalk& walk, const std::vector<int>& at,
                                      RowKeys& keys)
{
    // The key widths are shared by all texts of one sort; found on the stored bytes.
    std::vector<std::string_view> texts(static_cast<size_t>(n));
    std::mutex lock;
    lists::NaturalSortWidths widths;
    inParts(heldRows, partsOf(heldRows, 20000), [&](int, int begin, int end) {
        lists::NaturalSortWidths mine;
        walk(begin, end, [&](int i, std::string_view text) {
            texts[size_t(i)] = text;
            addNaturalSortWidths(text, mine);
            return true;
        });
        const std::lock_guard<std::mutex> guard(lock);
        widths.extension = std::max(widths.extension, mine.extension);
        widths.digits = std::max(widths.digits, mine.digits);
    });
    const IcuCollator collator = TurkishIcuCollator(false);
    if (!collator) {
        std::vector<std::optional<lists::NaturalSortRowKey>> rowKeys(static_cast<size_t>(n));
        inParts(n, partsOf(n, 5000), [&](int, int begin, int end) {
            for (int i = begin; i < end; ++i)
                rowKeys[size_t(i)].emplace(lists::PrepareNaturalSortRow(
                    QString::fromUtf8(texts[size_t(i)].data(), qsizetype(texts[size_t(i)].size())), widths));
        });
        std::vector<int> order(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            order[size_t(i)] = i;
        parallelSort(order, [&](int a, int b) {
            const int o = lists::CompareCellTexts(*rowKeys[size_t(a)], *rowKeys[size_t(b)]);
            return o != 0 ? o < 0 : a < b;
        });
        return order;
    }
    const auto newMaker = [&] {
        return [own = CloneCollator(collator), scratch = std::vector<std::uint8_t>(256),
                &widths](std::string_view text, std::string& key) mutable {
            const QString natural
                = lists::NaturalSortKey(QString::fromUtf8(text.data(), qsizetype(text.size())), widths);
            const auto* units = reinterpret_cast<const UChar*>(natural.utf16());
            int32_t length
                = ucol_getSortKey(own.get(), units, int32_t(natural.size()), scratch.data(), int32_t(scratch.size()));
            if (length > int32_t(scratch.size())) {
                scratch.resize(size_t(length));
                length = ucol_getSortKey(own.get(), units, int32_t(natural.size()), scratch.data(),
                                         int32_t(scratch.size()));
            }
            // Without the key's closing zero.
            key.append(reinterpret_cast<const char*>(scratch.data()), size_t(std::max(0, length - 1)));
            return true;
        };
    };
    makeRowKeys(heldRows, n, walk, at, newMaker, keys);
    return orderByKeys(keys, n, [&](const KeyEntry& a, const KeyEntry& b) {
        int o = compareKeys(a, b, keys);
        if (o == 0)
            o = exactOrder(texts[size_t(a.i)], texts[size_t(b.i)], widths);
        return o != 0 ? o < 0 : a.i < b.i;
    });
}

} // namespace

void DirectoryData::walkColumn(int column, int begin, int end, const std::vector<int>& at,
                               const std::function<bool(int, std::string_view)>& take) const
{
    int local = 0;
    for (int row = begin; row < end;) {
        const Segment& s = segmentOf(row, &local);
        const int last = std::min(end, row + int(s.kodu.size()) - local);
        for (; row < last; ++row, ++local) {
            const int i = at[size_t(row)];
            if (i < 0)
                continue;
            const std::string_view text = s.text(local, column);
            if (!take(i, text))
                return;
        }
    }
}

std::vector<int> DirectoryData::SortedByColumn(const std::vector<int>& rows, int column, bool descending) const
{
    const int n = int(rows.size());
    if (n == 0)
        return {};
    const int held = rowCount();
    std::vector<int> at = placesOf(rows, held);
    const CellWalk walk = [&](int begin, int end, const std::function<bool(int, std::string_view)>& take) {
        walkColumn(column, begin, end, at, take);
    };
    std::vector<int> order;
    RowKeys keys;
    if (fewDistinctValues(n, [&](int i) { return storedCell(rows[size_t(i)], column); }))
        order = orderByDistinctValues(held, n, walk, at);
    if (order.empty())
        order = orderByNumberKeys(held, n, walk, at, keys);
    if (order.empty())
        order = orderByCollationKeys(held, n, walk, at, keys);
    // The places become the rows in place.
    for (int& i : order)
        i = rows[size_t(i)];
    if (descending)
        std::reverse(order.begin(), order.end());
    // Freeing the keys need not hold up the window; what the sort took goes back to the system
    // then, rather than staying with the allocator's arenas.
    if (m_freeing.joinable())
        m_freeing.join();
    m_freeing = std::thread([spent = std::move(keys), places = std::move(at)]() mutable {
        spent = RowKeys();
        places = {};
        ::malloc_trim(0);
    });
    return order;
}

} // namespace directory
