/*
 * Works out which records of a table differ from what a peer was last given. ReadLocalChanges
 * gathers candidate keys from the change log since the stored mark, or from the whole table, then
 * strikes out those whose row still matches the caller's states. The new mark is handed back
 * unstored, so a run that breaks off before saving it starts again from the old one.
 */
#include "sync/localchanges.h"

#include "store/connection.h"
#include "store/schema.h"
#include "sync/cards.h"

#include <optional>

namespace esitle {
namespace {

// Entry 4182 becomes "e:4182", a non-empty snapshot "s:" and its bytes; markOf needs the prefix to
// know which of the two to fill.
QString markText(const store::ChangeMark& mark)
{
    return mark.snapshot.isEmpty() ? QStringLiteral("e:%1").arg(mark.entry)
                                   : QStringLiteral("s:") + QString::fromLatin1(mark.snapshot);
}

std::optional<store::ChangeMark> markOf(const QString& text)
{
    store::ChangeMark mark;
    if (text.startsWith(QLatin1String("e:")))
        mark.entry = text.mid(2).toLongLong();
    else if (text.startsWith(QLatin1String("s:")))
        mark.snapshot = text.mid(2).toLatin1();
    else
        return std::nullopt;
    return mark;
}

// Past this many changed keys one read of the whole table is quicker.
constexpr qint64 kMostKeys = 20000;

} // namespace

QString RecordColumnList() { return store::RecordColumns().join(QStringLiteral(", ")); }

lists::ContactFields RowFields(store::Recordset& rs, int first)
{
    lists::ContactFields f;
    for (int c = 0; c < lists::kRecordFields; ++c)
        f[c] = rs.textAt(first + c);
    return f;
}

LocalChanges ReadLocalChanges(store::Connection& db, const QString& table, const QString& peer,
                              const std::unordered_map<qint64, RecordState>& states)
{
    LocalChanges out;
    std::optional<store::ChangedRows> changed;
    store::ReadSnapshot snapshot(db);
    const auto mark = markOf(StoredValue(db, peer + QStringLiteral("/mark")));
    // Without a readable mark or without states there is nothing to measure from, and the whole
    // table is read.
    if (mark && !states.empty())
        changed = store::ChangedSince(db, table, *mark, kMostKeys);
    if (changed) {
        out.mark = markText(changed->upTo);
        for (qint64 kodu : changed->keys) {
            auto rs
                = db.select(QStringLiteral("select %1 from %2 where kodu = ?").arg(RecordColumnList(), table), {kodu});
            // A key without a row was deleted: it goes into changed but not into rows.
            if (!rs.atEnd())
                out.rows[kodu] = RowFields(rs, 0);
            out.changed.insert(kodu);
        }
    } else {
        out.mark = markText(store::ChangeMarkNow(db));
        for (auto rs = db.select(QStringLiteral("select kodu, %1 from %2").arg(RecordColumnList(), table)); !rs.atEnd();
             rs.next()) {
            const qint64 kodu = rs.int64At(0);
            out.rows[kodu] = RowFields(rs, 1);
            out.changed.insert(kodu);
        }
        out.allRows = true;
        // Deleted records have no row to be read, so their keys come from the states.
        for (const auto& [kodu, s] : states)
            out.changed.insert(kodu);
    }
    // A key the log names is changed only when its row differs from what the peer was given.
    for (auto it = out.changed.begin(); it != out.changed.end();) {
        const auto row = out.rows.find(*it);
        const auto st = states.find(*it);
        // A row without a state is new and a state without a row is deleted; both stay. Neither of
        // the two, or equal digests, means nothing to send, as with a record edited and then
        // changed back.
        const bool same
            = (row == out.rows.end() && st == states.end())
              || (row != out.rows.end() && st != states.end() && RecordDigest(row->second) == st->second.digest);
        it = same ? out.changed.erase(it) : std::next(it);
    }
    return out;
}

} // namespace esitle
