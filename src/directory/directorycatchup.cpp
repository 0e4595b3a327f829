// Catching up with writes made elsewhere: only the rows the change log names are read again.
#include "directory/directorydata.h"

#include "directory/logging.h"
#include "directory/nameorder.h"
#include "directory/parallel.h"
#include "directory/records.h"
#include "directory/segment.h"
#include "store/changelog.h"
#include "store/connection.h"
#include "store/turkish.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <thread>

namespace directory {

void DirectoryData::replaceRows(const std::vector<qint64>& keys, std::vector<std::unique_ptr<Segment>> segments)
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
    for (std::unique_ptr<Segment>& segment : segments) {
        const int at = rowCount();
        if (segment->kodu.empty())
            continue;
        m_segmentBase.push_back(at);
        addWidest(*segment, at);
        m_segments.push_back(std::move(segment));
    }
    const int added = rowCount() - first;
    if (added == 0)
        return;
    m_gone.resize(size_t(first + added), 0);
    std::vector<std::string_view> names(static_cast<size_t>(added));
    for (int r = first; r < first + added; ++r) {
        m_laterRows[kodu(r)] = r;
        names[size_t(r - first)] = storedCell(r, kNameColumn);
    }
    // The new rows in order as a read orders them (rows of one name by key), each then
    // placed by a binary search: a merge would compare every row.
    // (The segments hold their rows by key.)
    std::vector<int> fresh = TurkishNameOrder(names);
    for (int& r : fresh)
        r += first;
    const IcuCollator collator = TurkishIcuCollator(true);
    const auto less = [&](int x, int y) {
        const std::string_view p = storedCell(x, kNameColumn);
        const std::string_view q = storedCell(y, kNameColumn);
        const int o = TurkishNameCompare(collator, p, q);
        return o != 0 ? o < 0 : kodu(x) < kodu(y);
    };
    // Where each goes, found on several threads (the collator only compares there).
    std::vector<size_t> places(fresh.size());
    ParallelRanges(int(fresh.size()), 2000, [&](int begin, int end) {
        for (int j = begin; j < end; ++j)
            places[size_t(j)] = size_t(std::lower_bound(m_nameOrder.begin(), m_nameOrder.end(), fresh[size_t(j)], less)
                                       - m_nameOrder.begin());
    });
    std::vector<int> order;
    order.reserve(m_nameOrder.size() + fresh.size());
    size_t from = 0;
    for (size_t j = 0; j < fresh.size(); ++j) {
        order.insert(order.end(), m_nameOrder.begin() + qsizetype(from), m_nameOrder.begin() + qsizetype(places[j]));
        order.push_back(fresh[j]);
        from = places[j];
    }
    order.insert(order.end(), m_nameOrder.begin() + qsizetype(from), m_nameOrder.end());
    m_nameOrder = std::move(order);
}

// The rows written since the copy was read, as the reading half of a catch-up found them.
struct DirectoryData::Changes {
    DataVersion now;
    std::vector<qint64> keys;
    std::vector<std::unique_ptr<Segment>> segments;
    store::ChangeMark upTo;
};

bool DirectoryData::CatchUp(const DataVersion& now)
{
    const std::shared_ptr<Changes> changes = ReadChanges(now);
    if (!changes)
        return false;
    TakeChanges(*changes);
    return true;
}

std::shared_ptr<DirectoryData::Changes> DirectoryData::ReadChanges(const DataVersion& now) const
{
    auto changes = std::make_shared<Changes>();
    changes->now = now;
    if (now == m_version)
        return changes;
    // A state that cannot be told may hold anything. (A file replaced, or its tables
    // changed, the change log tells apart.)
    if (!now.known() || !m_version.known()) {
        qCDebug(lcDirectory).noquote() << m_table << "being written: read in full";
        return nullptr;
    }
    // Rows written again are read again and compared with those held: only those whose texts
    // differ take the place of the held ones. Past half the table, or an eighth of it held
    // for nothing, reading it all is the quicker way and lets go of the rows replaced.
    const int rows = rowCount();
    const qint64 limit = std::clamp(rows / 2, 1000, 500000);
    const qint64 heldForNothing = rows / 8 + 1000;
    store::Connection db(store::kFirmalarFile);
    std::optional<store::ChangedRows> changed;
    {
        store::ReadSnapshot snapshot(db);
        changed = store::ChangedSince(db, m_table, m_changeMark, limit);
        if (!changed || qint64(m_goneCount) > heldForNothing) {
            qCDebug(lcDirectory).noquote() << m_table << "changed too much or the log was trimmed: read in full";
            return nullptr;
        }
        std::sort(changed->keys.begin(), changed->keys.end());
        // The keys are numbers the database gave, so they go into the statement as they are.
        // Runs of consecutive keys (a bulk write) are read as ranges, the others by lists;
        // in the order of the keys, as a segment holds its rows.
        const auto readKeys = [this](store::Connection& on, const std::vector<qint64>& all, size_t begin, size_t end,
                                     Segment& segment) {
            constexpr size_t kKeysPerStatement = 500;
            constexpr size_t kRangeFrom = 16;
            const ui::TextWidthEstimator* widths = m_widthEstimator ? &*m_widthEstimator : nullptr;
            QStringList listed;
            const auto readListed = [&] {
                if (!listed.isEmpty())
                    segment.read(on, m_table, QStringLiteral("kodu in (%1)").arg(listed.join(QLatin1Char(','))), {},
                                 widths, 0, 0, this);
                listed.clear();
            };
            for (size_t at = begin; at < end;) {
                size_t past = at + 1;
                while (past < end && all[past] == all[past - 1] + 1)
                    ++past;
                if (past - at >= kRangeFrom) {
                    readListed();
                    segment.read(on, m_table, QStringLiteral("kodu >= ? and kodu <= ?"), {all[at], all[past - 1]},
                                 widths, 0, 0, this);
                } else {
                    for (size_t k = at; k < past; ++k) {
                        listed << QString::number(all[k]);
                        if (size_t(listed.size()) == kKeysPerStatement)
                            readListed();
                    }
                }
                at = past;
            }
            readListed();
            segment.finish();
        };
        const std::vector<qint64>& keys = changed->keys;
        const int parts = int(std::min<size_t>(size_t(threadCount()), std::max<size_t>(1, keys.size() / 1000)));
        changes->segments.resize(size_t(parts));
        for (auto& segment : changes->segments)
            segment = std::make_unique<Segment>();
        if (parts == 1) {
            readKeys(db, keys, 0, keys.size(), *changes->segments.front());
        } else {
            // Many rows are read on several connections. A row written again meanwhile may be
            // read as it is now, which is no harm: the log names it again for the next time.
            runParts(parts, [&](int p) {
                store::Connection own(store::kFirmalarFile);
                readKeys(own, keys, keys.size() * size_t(p) / size_t(parts),
                         keys.size() * size_t(p + 1) / size_t(parts), *changes->segments[size_t(p)]);
            });
        }
    }
    // The rows held as they were are not replaced.
    std::vector<qint64> same;
    for (const auto& segment : changes->segments)
        same.insert(same.end(), segment->unchanged.begin(), segment->unchanged.end());
    if (!same.empty()) {
        std::sort(same.begin(), same.end());
        std::vector<qint64> differ;
        differ.reserve(changed->keys.size() - same.size());
        std::set_difference(changed->keys.begin(), changed->keys.end(), same.begin(), same.end(),
                            std::back_inserter(differ));
        changed->keys = std::move(differ);
    }
    if (qint64(m_goneCount) + qint64(changed->keys.size()) > heldForNothing) {
        qCDebug(lcDirectory).noquote() << m_table << "changed too much: read in full";
        return nullptr;
    }
    qCDebug(lcDirectory).noquote() << m_table << "rows written elsewhere:" << same.size() << "as held,"
                                   << changed->keys.size() << "changed";
    changes->keys = std::move(changed->keys);
    changes->upTo = changed->upTo;
    return changes;
}

void DirectoryData::TakeChanges(Changes& changes)
{
    if (changes.segments.empty() || changes.now == m_version)
        return;
    qCDebug(lcDirectory).noquote() << m_table << "caught up with" << changes.keys.size() << "rows written elsewhere";
    replaceRows(changes.keys, std::move(changes.segments));
    m_changeMark = changes.upTo;
    m_version = changes.now;
}

} // namespace directory
