#pragma once
// The directory's side of a sync: the records that differ from what a peer was last given,
// found through the change log since the last run (or, when the log cannot tell, by
// comparing every record).
#include "lists/contactfields.h"
#include "store/changelog.h"
#include "sync/syncstate.h"

#include <map>
#include <set>

namespace store {
class Recordset;
}

namespace esitle {

struct LocalChanges {
    std::map<qint64, lists::ContactFields> rows; // the rows read: every one when allRows
    bool allRows = false;
    std::set<qint64> changed; // new, edited or deleted since the peer last had them
    QString mark;             // where the log stands now, to store once the run is done
};

// peer's last mark is read from the value table ("<peer>/mark").
LocalChanges ReadLocalChanges(store::Connection& db, const QString& table, const QString& peer,
                              const std::unordered_map<qint64, RecordState>& states);

// The columns of a record in record order, for a select.
QString RecordColumnList();
lists::ContactFields RowFields(store::Recordset& rs, int first);

} // namespace esitle
