#include "directory/directorydata.h"

#include "store/numberkey.h"

#include "common/appfolder.h"
#include "common/clock.h"
#include "directory/logging.h"
#include "directory/records.h"
#include "lists/naturalsort.h"
#include "store/changelog.h"
#include "store/connection.h"
#include "store/turkish.h"

#include <QCollator>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include <malloc.h>

namespace directory {

namespace {

constexpr int kColumns = DirectoryData::kColumns;

int threadCount()
{
    const unsigned n = std::thread::hardware_concurrency();
    return int(std::clamp(n, 1u, 8u));
}

// Merges the sorted ranges [a, b) and [b, c) of from into out at a, on several threads:
// the first range is cut into pieces and each piece's partner found in the second.
template <typename T, typename Less>
void parallelMerge(const std::vector<T>& from, std::vector<T>& out, int a, int b, int c, int pieces, Less less)
{
    if (pieces <= 1 || b - a < 4096) {
        std::merge(from.begin() + a, from.begin() + b, from.begin() + b, from.begin() + c, out.begin() + a, less);
        return;
    }
    std::vector<std::thread> threads;
    int leftBegin = a;
    int rightBegin = b;
    for (int p = 1; p <= pieces; ++p) {
        const int leftEnd = p == pieces ? b : a + int(qint64(b - a) * p / pieces);
        // Everything of the right range that goes before the piece's last element.
        const int rightEnd
            = p == pieces
                  ? c
                  : int(std::lower_bound(from.begin() + rightBegin, from.begin() + c, from[size_t(leftEnd)], less)
                        - from.begin());
        const int at = leftBegin + (rightBegin - b);
        threads.emplace_back([&, leftBegin, leftEnd, rightBegin, rightEnd, at] {
            std::merge(from.begin() + leftBegin, from.begin() + leftEnd, from.begin() + rightBegin,
                       from.begin() + rightEnd, out.begin() + at, less);
        });
        leftBegin = leftEnd;
        rightBegin = rightEnd;
    }
    for (std::thread& t : threads)
        t.join();
}

// Sorts values by less on several threads: parts sorted apart, then merged pairwise, each
// merge itself on several threads. less must be a strict total order.
template <typename T, typename Less> void parallelSort(std::vector<T>& values, Less less)
{
    const int n = int(values.size());
    const int threadsAvailable = threadCount();
    const int parts = std::min(threadsAvailable, std::max(1, n / 20000));
    if (parts <= 1) {
        std::sort(values.begin(), values.end(), less);
        return;
    }
    std::vector<int> bounds;
    for (int p = 0; p <= parts; ++p)
        bounds.push_back(int(qint64(n) * p / parts));
    {
        std::vector<std::thread> threads;
        for (int p = 0; p < parts; ++p)
            threads.emplace_back(
                [&, p] { std::sort(values.begin() + bounds[p], values.begin() + bounds[p + 1], less); });
        for (std::thread& t : threads)
            t.join();
    }
    std::vector<T> scratch(values.size());
    while (bounds.size() > 2) {
        std::vector<int> merged;
        const int merges = int(bounds.size() - 1) / 2;
        const int pieces = std::max(1, threadsAvailable / std::max(1, merges));
        std::vector<std::thread> threads;
        for (size_t p = 0; p + 1 < bounds.size(); p += 2) {
            merged.push_back(bounds[p]);
            if (p + 2 >= bounds.size()) {
                // An odd part out is copied as it is.
                std::copy(values.begin() + bounds[p], values.begin() + bounds[p + 1], scratch.begin() + bounds[p]);
                continue;
            }
            threads.emplace_back(
                [&, p] { parallelMerge(values, scratch, bounds[p], bounds[p + 1], bounds[p + 2], pieces, less); });
        }
        merged.push_back(bounds.back());
        for (std::thread& t : threads)
            t.join();
        values.swap(scratch);
        bounds = std::move(merged);
    }
}

// Turkish upper case of one stored cell, as UTF-8; plain ASCII without small letters,
// which most stored cells are, is copied as it is.
bool appendUpper(std::string& out, const char* p, int length)
{
    bool ascii = true;
    bool small = false;
    for (int i = 0; i < length; ++i) {
        const auto b = static_cast<unsigned char>(p[i]);
        if (b >= 0x80) {
            ascii = false;
            break;
        }
        small = small || (b >= 'a' && b <= 'z');
    }
    if (ascii && !small) {
        out.append(p, size_t(length));
        return true;
    }
    if (ascii) {
        for (int i = 0; i < length; ++i) {
            const char c = p[i];
            if (c == 'i')
                out.append("\xC4\xB0"); // İ
            else
                out.push_back(c >= 'a' && c <= 'z' ? char(c - 32) : c);
        }
        return false;
    }
    const QByteArray upper = store::TurkishUpper(QString::fromUtf8(p, length)).toUtf8();
    out.append(upper.constData(), size_t(upper.size()));
    return upper.size() == length && std::memcmp(upper.constData(), p, size_t(length)) == 0;
}

// A zero byte ends each cell of the upper-case text, so a zero inside a text is held
// there as \x01 (searches map theirs alike) and the exact text is kept apart.
bool appendUpperCell(std::string& out, const char* p, int length)
{
    const size_t start = out.size();
    bool same = appendUpper(out, p, length);
    for (size_t i = start; i < out.size(); ++i) {
        if (out[i] == '\0') {
            out[i] = '\x01';
            same = false;
        }
    }
    out.push_back('\0');
    return same;
}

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

void ParallelRanges(int count, int minimumPerThread, const std::function<void(int, int)>& body)
{
    const int parts = std::min(threadCount(), std::max(1, count / std::max(1, minimumPerThread)));
    if (parts <= 1) {
        body(0, count);
        return;
    }
    std::vector<std::thread> threads;
    for (int p = 0; p < parts; ++p) {
        const int begin = int(qint64(count) * p / parts);
        const int end = int(qint64(count) * (p + 1) / parts);
        threads.emplace_back([&body, begin, end] { body(begin, end); });
    }
    for (std::thread& t : threads)
        t.join();
}

DataVersion CurrentDataVersion() { return DataVersion {store::DirectoryChangeStamp()}; }

// The rows of one range of keys, read by one thread.
struct DirectoryData::Segment {
    std::string upper;                      // every cell in Turkish upper case, each followed by '\0'
    std::vector<std::uint32_t> rowStart;    // where each row starts in upper, and the end
    std::vector<std::uint32_t> storedCell;  // cells whose stored text differs from upper, ascending
    std::vector<std::uint32_t> storedStart; // where each starts in stored, and the end
    std::string stored;
    std::vector<std::uint8_t> nullCategory;
    std::vector<qint64> kodu;
    std::vector<std::uint16_t> widths;

    // Adds the rows of table that meet condition, by key; finish() ends the segment.
    // expectedRows and expectedBytes size the buffers when known, so they are not copied
    // again and again as they grow.
    void read(store::Connection& db, const QString& table, const QString& condition, const QVariantList& params,
              const ui::TextWidthEstimator* estimator, qint64 expectedRows, qint64 expectedBytes)
    {
        if (expectedBytes > 0) {
            upper.reserve(size_t(expectedBytes));
            rowStart.reserve(size_t(expectedRows + 1));
            kodu.reserve(size_t(expectedRows));
            nullCategory.reserve(size_t(expectedRows));
            widths.reserve(size_t(expectedRows) * kColumns);
        }
        const QString sql = QStringLiteral("select kodu, kategori is null, %1 from %2 where %3 order by kodu")
                                .arg(store::RecordColumns().join(QStringLiteral(", ")), table, condition);
        for (auto rs = db.select(sql, params); !rs.atEnd(); rs.next()) {
            const std::uint32_t cellBase = std::uint32_t(kodu.size()) * kColumns;
            rowStart.push_back(std::uint32_t(upper.size()));
            kodu.push_back(rs.int64At(0));
            nullCategory.push_back(rs.int64At(1) != 0);
            for (int c = 0; c < kColumns; ++c) {
                int length = 0;
                const char* text = rs.utf8At(c + 2, &length);
                if (!appendUpperCell(upper, text, length)) {
                    storedCell.push_back(cellBase + std::uint32_t(c));
                    storedStart.push_back(std::uint32_t(stored.size()));
                    stored.append(text, size_t(length));
                }
                widths.push_back(
                    estimator ? std::uint16_t(std::min<int>(estimator->sixteenthBoundUtf8(text, length), kWideCell))
                              : 0);
            }
            if (upper.size() > 0xF0000000u || stored.size() > 0xF0000000u)
                throw store::DbError(QStringLiteral("FİRMA LİSTESİ BELLEĞE SIĞMAYACAK KADAR BÜYÜK."));
        }
    }

    void finish()
    {
        rowStart.push_back(std::uint32_t(upper.size()));
        storedStart.push_back(std::uint32_t(stored.size()));
        if (upper.capacity() > upper.size() + upper.size() / 8)
            upper.shrink_to_fit();
        for (auto* v : {&storedCell, &storedStart})
            v->shrink_to_fit();
        stored.shrink_to_fit();
    }
};

std::shared_ptr<DirectoryData> DirectoryData::Read(const QString& table, const ui::TextWidthEstimator* widths)
{
    // Large buffers are mapped apart and unmapped when freed, so reading the table again
    // does not leave the last read's memory behind in the heap. The allocator would
    // otherwise raise this threshold after the first large free.
    static std::once_flag mapping;
    std::call_once(mapping, [] { ::mallopt(M_MMAP_THRESHOLD, 1 << 20); });
    auto data = std::make_shared<DirectoryData>();
    data->m_table = table;
    // Taken before the rows: a write in between makes the next check read again.
    data->m_version = CurrentDataVersion();
    qint64 low = 0;
    qint64 high = -1;
    {
        store::Connection db(store::kFirmalarFile);
        // Also before the rows: what is written after is in the log after this entry.
        data->m_changeMark = store::ChangeMarkNow(db);
        auto rs = db.select(QStringLiteral("select min(kodu), max(kodu) from %1").arg(table));
        if (!rs.atEnd() && !rs.textAt(0).isEmpty()) {
            low = rs.int64At(0);
            high = rs.int64At(1);
        }
    }
    const qint64 fileBytes = QFileInfo(common::DataFilePath(store::kFirmalarFile)).size();
    // Keys are mostly dense, so equal ranges of keys give the threads equal work.
    const qint64 span = high - low + 1;
    const int parts = span <= 0 ? 0 : int(std::min<qint64>(threadCount(), std::max<qint64>(1, span / 20000)));
    data->m_segments.resize(size_t(parts));
    std::vector<std::thread> threads;
    std::vector<std::optional<store::DbError>> errors(static_cast<size_t>(parts));
    for (int p = 0; p < parts; ++p) {
        data->m_segments[size_t(p)] = std::make_unique<Segment>();
        const qint64 first = low + span * p / parts;
        const qint64 last = low + span * (p + 1) / parts - 1;
        threads.emplace_back([&, p, first, last] {
            try {
                store::Connection db(store::kFirmalarFile);
                Segment& segment = *data->m_segments[size_t(p)];
                segment.read(db, table, QStringLiteral("kodu >= ? and kodu <= ?"), {first, last}, widths,
                             last - first + 1, fileBytes / parts);
                segment.finish();
            } catch (const store::DbError& e) {
                errors[size_t(p)] = e;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (const auto& e : errors) {
        if (e)
            throw *e;
    }
    int rows = 0;
    for (const auto& s : data->m_segments) {
        data->m_segmentBase.push_back(rows);
        rows += int(s->kodu.size());
    }
    data->m_keyOrderedRows = rows;
    data->m_gone.assign(size_t(rows), 0);
    if (widths)
        data->m_widthEstimator = *widths;

    // Name order, with collation keys built once per row, in parallel.
    std::vector<std::optional<QCollatorSortKey>> keys(static_cast<size_t>(rows));
    std::vector<std::string_view> names(static_cast<size_t>(rows));
    ParallelRanges(rows, 5000, [&](int begin, int end) {
        const QCollator& collator = store::TurkishCollator();
        for (int r = begin; r < end; ++r) {
            names[size_t(r)] = data->storedCell(r, kNameColumn);
            keys[size_t(r)].emplace(collator.sortKey(data->cellText(r, kNameColumn)));
        }
    });
    std::vector<int> order(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r)
        order[size_t(r)] = r;
    parallelSort(order, [&](int a, int b) {
        const std::string_view x = names[size_t(a)];
        const std::string_view y = names[size_t(b)];
        int o = 0;
        if (!store::QuickTurkishOrder(reinterpret_cast<const unsigned char*>(x.data()), qsizetype(x.size()),
                                      reinterpret_cast<const unsigned char*>(y.data()), qsizetype(y.size()), &o)) {
            o = keys[size_t(a)]->compare(*keys[size_t(b)]);
            if (o == 0)
                o = QString::fromUtf8(x.data(), qsizetype(x.size()))
                        .compare(QString::fromUtf8(y.data(), qsizetype(y.size())));
        }
        // Rows are read by key, so equal names keep the order of their keys.
        return o != 0 ? o < 0 : a < b;
    });
    data->m_nameOrder = std::move(order);
    keys.clear();
    keys.shrink_to_fit();
    // The threads' scratch goes back to the system rather than staying with the process.
    ::malloc_trim(0);
    return data;
}

DirectoryData::~DirectoryData()
{
    if (m_freeing.joinable())
        m_freeing.join();
}

const DirectoryData::Segment& DirectoryData::segmentOf(int row, int* local) const
{
    const auto it = std::upper_bound(m_segmentBase.begin(), m_segmentBase.end(), row) - 1;
    const size_t s = size_t(it - m_segmentBase.begin());
    *local = row - *it;
    return *m_segments[s];
}

int DirectoryData::rowCount() const
{
    return m_segmentBase.empty() ? 0 : m_segmentBase.back() + int(m_segments.back()->kodu.size());
}

qint64 DirectoryData::kodu(int row) const
{
    int local = 0;
    return segmentOf(row, &local).kodu[size_t(local)];
}

std::uint16_t DirectoryData::widthBound(int row, int column) const
{
    int local = 0;
    return segmentOf(row, &local).widths[size_t(local) * kColumns + size_t(column)];
}

std::string_view DirectoryData::upperRow(int row) const
{
    int local = 0;
    const Segment& s = segmentOf(row, &local);
    const std::uint32_t begin = s.rowStart[size_t(local)];
    return std::string_view(s.upper.data() + begin, s.rowStart[size_t(local) + 1] - begin);
}

std::string_view DirectoryData::upperCell(int row, int column) const
{
    const std::string_view all = upperRow(row);
    size_t begin = 0;
    for (int c = 0; c < column; ++c)
        begin = all.find('\0', begin) + 1;
    return all.substr(begin, all.find('\0', begin) - begin);
}

std::string_view DirectoryData::storedCell(int row, int column) const
{
    int local = 0;
    const Segment& s = segmentOf(row, &local);
    const std::uint32_t cell = std::uint32_t(local) * kColumns + std::uint32_t(column);
    const auto it = std::lower_bound(s.storedCell.begin(), s.storedCell.end(), cell);
    if (it != s.storedCell.end() && *it == cell) {
        const size_t i = size_t(it - s.storedCell.begin());
        return std::string_view(s.stored.data() + s.storedStart[i], s.storedStart[i + 1] - s.storedStart[i]);
    }
    return upperCell(row, column);
}

QString DirectoryData::cellText(int row, int column) const
{
    const std::string_view v = storedCell(row, column);
    return QString::fromUtf8(v.data(), qsizetype(v.size()));
}

bool DirectoryData::categoryIs(int row, std::string_view category) const
{
    int local = 0;
    if (segmentOf(row, &local).nullCategory[size_t(local)])
        return false;
    return storedCell(row, 0) == category;
}

int DirectoryData::rowOfKodu(qint64 key) const
{
    if (const auto later = m_laterRows.find(key); later != m_laterRows.end())
        return later->second;
    // The rows read at once are held in the order of their keys.
    int low = 0;
    int high = m_keyOrderedRows;
    while (low < high) {
        const int mid = (low + high) / 2;
        if (kodu(mid) < key)
            low = mid + 1;
        else
            high = mid;
    }
    return low < m_keyOrderedRows && kodu(low) == key && !m_gone[size_t(low)] ? low : -1;
}

bool DirectoryData::nameLess(int a, int b) const
{
    const int o = store::TurkishCompare(cellText(a, kNameColumn), cellText(b, kNameColumn));
    return o != 0 ? o < 0 : kodu(a) < kodu(b);
}

void DirectoryData::replaceRows(const std::vector<qint64>& keys, std::unique_ptr<Segment> segment)
{
    bool dropped = false;
    for (const qint64 key : keys) {
        const int row = rowOfKodu(key);
        if (row < 0)
            continue;
        m_gone[size_t(row)] = 1;
        m_laterRows.erase(key);
        ++m_goneCount;
        dropped = true;
    }
    if (dropped)
        m_nameOrder.erase(
            std::remove_if(m_nameOrder.begin(), m_nameOrder.end(), [this](int r) { return m_gone[size_t(r)] != 0; }),
            m_nameOrder.end());
    const int first = rowCount();
    const int added = int(segment->kodu.size());
    if (added == 0)
        return;
    m_segmentBase.push_back(first);
    m_segments.push_back(std::move(segment));
    m_gone.resize(size_t(first + added), 0);
    std::vector<int> fresh;
    for (int r = first; r < first + added; ++r) {
        m_laterRows[kodu(r)] = r;
        fresh.push_back(r);
    }
    // The new rows in order, each placed by a binary search: a merge would compare every row.
    const auto less = [this](int x, int y) { return nameLess(x, y); };
    std::sort(fresh.begin(), fresh.end(), less);
    std::vector<int> order;
    order.reserve(m_nameOrder.size() + fresh.size());
    auto from = m_nameOrder.begin();
    for (const int r : fresh) {
        const auto at = std::lower_bound(from, m_nameOrder.end(), r, less);
        order.insert(order.end(), from, at);
        order.push_back(r);
        from = at;
    }
    order.insert(order.end(), from, m_nameOrder.end());
    m_nameOrder = std::move(order);
}

bool DirectoryData::CatchUp(const DataVersion& now)
{
    if (now == m_version)
        return true;
    // A state that cannot be told may hold anything. (A file replaced, or its tables
    // changed, the change log tells apart.)
    if (!now.known() || !m_version.known()) {
        qCDebug(lcDirectory).noquote() << m_table << "being written: read in full";
        return false;
    }
    // Past a twentieth of the table, or a quarter of it held for nothing, reading it all is
    // the quicker way and lets go of the rows replaced; past ten thousand rows, reading off
    // the window thread keeps the window responsive.
    const int rows = rowCount();
    const qint64 limit = std::clamp(rows / 20, 1000, 10000);
    store::Connection db(store::kFirmalarFile);
    auto segment = std::make_unique<Segment>();
    std::optional<store::ChangedRows> changed;
    {
        store::ReadSnapshot snapshot(db);
        changed = store::ChangedSince(db, m_table, m_changeMark, limit);
        if (!changed || qint64(m_goneCount) + qint64(changed->keys.size()) > rows / 4 + 1000) {
            qCDebug(lcDirectory).noquote() << m_table << "changed too much or the log was trimmed: read in full";
            return false;
        }
        // The keys are numbers the database gave, so they go into the statement as they are.
        constexpr size_t kKeysPerStatement = 500;
        for (size_t at = 0; at < changed->keys.size(); at += kKeysPerStatement) {
            QStringList keys;
            for (size_t k = at; k < std::min(changed->keys.size(), at + kKeysPerStatement); ++k)
                keys << QString::number(changed->keys[k]);
            segment->read(db, m_table, QStringLiteral("kodu in (%1)").arg(keys.join(QLatin1Char(','))), {},
                          m_widthEstimator ? &*m_widthEstimator : nullptr, 0, 0);
        }
        segment->finish();
    }
    qCDebug(lcDirectory).noquote() << m_table << "caught up with" << changed->keys.size() << "rows written elsewhere";
    replaceRows(changed->keys, std::move(segment));
    m_changeMark = changed->upTo;
    m_version = now;
    return true;
}

QString NumberSearchDigits(const QString& searchText)
{
    QString digits;
    for (const QChar c : searchText) {
        if (c >= u'0' && c <= u'9')
            digits += c;
        else if (!QStringView(u" ()-+./").contains(c))
            return QString();
    }
    // A few digits already find what they should by the text match.
    if (digits.size() < 3)
        return QString();
    const QString key = store::NumberKeys(searchText).value(0);
    return key.isEmpty() ? digits : key;
}

void DirectoryData::extendNumberKeys() const
{
    const int n = rowCount();
    const int from = int(m_numberKeys.size());
    if (from >= n)
        return;
    const store::NumberKeyTables* tables = store::NumberKeysOf(m_table);
    std::vector<int> columns;
    if (tables) {
        for (const QString& c : tables->numbers)
            columns.push_back(int(store::RecordColumns().indexOf(c)));
    }
    m_numberKeys.resize(size_t(n));
    ParallelRanges(n - from, 20000, [&](int begin, int end) {
        for (int r = from + begin; r < from + end; ++r) {
            std::string joined;
            for (const int c : columns) {
                const std::string_view cell = storedCell(r, c);
                if (cell.empty())
                    continue;
                for (const QString& key : store::NumberKeys(QString::fromUtf8(cell.data(), qsizetype(cell.size())))) {
                    joined += key.toStdString();
                    joined += '|';
                }
            }
            m_numberKeys[size_t(r)] = std::move(joined);
        }
    });
}

std::vector<int> DirectoryData::Search(const QString& searchText, bool allCategories, const QString& category) const
{
    // "555 12 34" also finds "(0212) 555-1234": the digits within the rows' number keys.
    const std::string numberDigits = NumberSearchDigits(searchText).toStdString();
    if (!numberDigits.empty())
        extendNumberKeys();
    QByteArray keyBytes = store::TurkishUpper(searchText).toUtf8();
    keyBytes.replace('\0', '\x01'); // as zeros inside the texts are held
    const std::string_view key(keyBytes.constData(), size_t(keyBytes.size()));
    const QByteArray categoryBytes = category.toUtf8();
    const std::string_view wanted(categoryBytes.constData(), size_t(categoryBytes.size()));
    const int n = int(m_nameOrder.size());
    std::mutex partsLock;
    std::vector<std::pair<int, std::vector<int>>> parts;
    ParallelRanges(n, 20000, [&](int begin, int end) {
        std::vector<int> mine;
        for (int i = begin; i < end; ++i) {
            const int r = m_nameOrder[size_t(i)];
            if (!allCategories && !categoryIs(r, wanted))
                continue;
            bool match = false;
            if (key.empty()) {
                // A row of nothing at all is not listed.
                const std::string_view all = upperRow(r);
                match = std::any_of(all.begin(), all.end(), [](char c) { return c != '\0'; });
            } else {
                // The key holds no zero byte, so a match never spans the end of a cell.
                match = upperRow(r).find(key) != std::string_view::npos;
                if (!match && !numberDigits.empty())
                    match = m_numberKeys[size_t(r)].find(numberDigits) != std::string::npos;
            }
            if (match)
                mine.push_back(r);
        }
        const std::lock_guard<std::mutex> lock(partsLock);
        parts.emplace_back(begin, std::move(mine));
    });
    std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int> rows;
    size_t total = 0;
    for (const auto& p : parts)
        total += p.second.size();
    rows.reserve(total);
    for (const auto& p : parts)
        rows.insert(rows.end(), p.second.begin(), p.second.end());
    return rows;
}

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
