// Catching up with writes made elsewhere: only the rows the change log names are read again.
#include "directory/directorydata.h"

#include "directory/logging.h"
#include "directory/records.h"
#include "directory/segment.h"
#include "store/changelog.h"
#include "store/connection.h"
#include "store/turkish.h"

#include <algorithm>
#include <optional>

namespace directory {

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
    addWidest(*segment, first);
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

// The rows written since the copy was read, as the reading half of a catch-up found them.
struct DirectoryData::Changes {
    DataVersion now;
    std::vector<qint64> keys;
    std::unique_ptr<Segment> segment;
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
    // Past a twentieth of the table, or a quarter of it held for nothing, reading it all is
    // the quicker way and lets go of the rows replaced; past ten thousand rows, reading off
    // the window thread keeps the window responsive.
    const int rows = rowCount();
    const qint64 limit = std::clamp(rows / 20, 1000, 10000);
    store::Connection db(store::kFirmalarFile);
    changes->segment = std::make_unique<Segment>();
    std::optional<store::ChangedRows> changed;
    {
        store::ReadSnapshot snapshot(db);
        changed = store::ChangedSince(db, m_table, m_changeMark, limit);
        if (!changed || qint64(m_goneCount) + qint64(changed->keys.size()) > rows / 4 + 1000) {
            qCDebug(lcDirectory).noquote() << m_table << "changed too much or the log was trimmed: read in full";
            return nullptr;
        }
        // The keys are numbers the database gave, so they go into the statement as they are.
        constexpr size_t kKeysPerStatement = 500;
        for (size_t at = 0; at < changed->keys.size(); at += kKeysPerStatement) {
            QStringList keys;
            for (size_t k = at; k < std::min(changed->keys.size(), at + kKeysPerStatement); ++k)
                keys << QString::number(changed->keys[k]);
            changes->segment->read(db, m_table, QStringLiteral("kodu in (%1)").arg(keys.join(QLatin1Char(','))), {},
                                   m_widthEstimator ? &*m_widthEstimator : nullptr, 0, 0);
        }
        changes->segment->finish();
    }
    changes->keys = std::move(changed->keys);
    changes->upTo = changed->upTo;
    return changes;
}

void DirectoryData::TakeChanges(Changes& changes)
{
    if (!changes.segment || changes.now == m_version)
        return;
    qCDebug(lcDirectory).noquote() << m_table << "caught up with" << changes.keys.size() << "rows written elsewhere";
    replaceRows(changes.keys, std::move(changes.segment));
    m_changeMark = changes.upTo;
    m_version = changes.now;
}

} // namespace directory
