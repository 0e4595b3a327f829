#include "directory/records.h"

#include "common/clock.h"
#include "common/textclean.h"
#include "directory/directorydata.h"
#include "directory/texts.h"
#include "store/bin.h"
#include "store/changes.h"
#include "store/connection.h"
#include "store/numberkey.h"
#include "store/schema.h"
#include "store/turkish.h"

#include <QHash>

#include <algorithm>

namespace directory {
namespace {

QString columnList() { return store::RecordColumns().join(QStringLiteral(", ")); }

// A record's caller-ID keys follow its row inside the write's transaction; kodu 0 is the
// row just added (the transaction holds the write lock, so the newest is ours).
void keepNumberKeys(store::Connection& db, const QString& table, qint64 kodu)
{
    const store::NumberKeyTables* keys = store::NumberKeysOf(table);
    if (!keys)
        return;
    if (kodu == 0)
        kodu = db.select(QStringLiteral("select max(kodu) from %1").arg(keys->records)).int64At(0);
    auto rs = db.select(
        QStringLiteral("select %1 from %2 where kodu = ?").arg(keys->numbers.join(QStringLiteral(", ")), keys->records),
        {kodu});
    if (rs.atEnd()) {
        rs.close();
        store::DeleteNumberKeys(db, kodu, *keys);
        return;
    }
    QStringList fields;
    for (int i = 0; i < keys->numbers.size(); ++i)
        fields << rs.textAt(i);
    rs.close();
    store::WriteNumberKeys(db, kodu, fields, *keys);
}

std::optional<RecordTexts> readRow(store::Connection& db, const QString& table, qint64 kodu)
{
    auto rs = db.select(QStringLiteral("select %1 from %2 where kodu = ?").arg(columnList(), table), {kodu});
    if (rs.atEnd())
        return std::nullopt;
    RecordTexts row;
    for (int c = 0; c < store::kRecordColumnCount; ++c)
        row[c] = rs.textAt(c);
    return row;
}

// Runs an update or delete of the row kodu (head is the statement up to its condition).
// With shown, the condition also asks for every column to hold what the user saw, read
// as text the way the lists read it (an absent value as empty text), so a row changed
// meanwhile is left alone. The statement and the look at what stopped it run in one
// transaction, so the answer is about the row as it was when the write was refused.
WriteResult writeOneRow(const QString& table, qint64 kodu, const QString& head, QVariantList params,
                        const RecordTexts* shown, bool toBin = false)
{
    QString sql = head + QStringLiteral(" where kodu = ?");
    params << kodu;
    if (shown) {
        for (int c = 0; c < store::kRecordColumnCount; ++c) {
            sql += QStringLiteral(" and cast(coalesce(%1, '') as text) = ?").arg(store::RecordColumns().at(c));
            params << (*shown)[c];
        }
    }
    store::Connection db(store::kFirmalarFile);
    store::Transaction tx(db);
    WriteResult result;
    // A deleted row goes to the bin first; it stays there only when the delete lands.
    if (toBin)
        store::CopyToBin(db, table, kodu, common::now());
    if (db.execute(sql, params) > 0) {
        keepNumberKeys(db, table, kodu);
        tx.commit();
        store::Changes::instance().announce(table);
        return result;
    }
    // Nothing was written; the transaction is rolled back on the way out.
    const auto current = readRow(db, table, kodu);
    result.outcome = current ? WriteOutcome::Changed : WriteOutcome::Gone;
    if (current)
        result.current = *current;
    return result;
}

} // namespace

std::vector<DirectoryRow> DetayliAra(const QString& table, const QString& searchText, bool allCategories,
                                     const QString& category)
{
    const auto data = DirectoryData::Read(table, nullptr);
    std::vector<DirectoryRow> rows;
    for (int r : data->Search(searchText, allCategories, category)) {
        DirectoryRow row;
        for (int c = 0; c < store::kRecordColumnCount; ++c)
            row.cells[size_t(c)] = data->cellText(r, c);
        row.kodu = data->kodu(r);
        rows.push_back(std::move(row));
    }
    return rows;
}

void LoadCategories(const QString& categoryTable, bool ordered, const std::function<void(const CategoryEntry&)>& add)
{
    store::Connection db(store::kFirmalarFile);
    QString sql = QStringLiteral("select kodu, kategori from %1").arg(categoryTable);
    if (ordered)
        sql += QStringLiteral(" order by %1 asc").arg(db.turkishOrder(QStringLiteral("kategori")));
    for (auto rs = db.select(sql); !rs.atEnd(); rs.next())
        add({rs.textAt(1), rs.int64At(0)});
}

void AddCategory(const QString& categoryTable, const QString& typedName)
{
    store::Connection db(store::kFirmalarFile);
    db.execute(QStringLiteral("insert into %1 (kategori) values (?)").arg(categoryTable),
               {store::TurkishUpper(typedName)});
    store::Changes::instance().announce(categoryTable);
}

bool DeleteCategory(const QString& categoryTable, qint64 kodu)
{
    store::Connection db(store::kFirmalarFile);
    const bool deleted = db.execute(QStringLiteral("delete from %1 where kodu = ?").arg(categoryTable), {kodu}) > 0;
    if (deleted)
        store::Changes::instance().announce(categoryTable);
    return deleted;
}

RecordTexts StoredForm(const RecordTexts& typed)
{
    RecordTexts out;
    for (int c = 0; c < store::kRecordColumnCount; ++c) {
        // Addresses open as typed: a capital dotted İ would name another host.
        const bool asTyped = c == kEmailColumn || c == kWebColumn;
        // What a workbook or the server cannot hold goes on every engine alike.
        const QString clean = common::WithoutUnstorable(typed[c]);
        out[c] = asTyped ? clean : store::TurkishUpper(clean);
    }
    return out;
}

std::optional<MailState> ReadMailState(const QString& table, qint64 kodu)
{
    if (table != QLatin1String("KAYITLAR"))
        return std::nullopt;
    store::Connection db(store::kFirmalarFile);
    auto rs = db.select(QStringLiteral("select %1, %2 from KAYITLAR where kodu = ?")
                            .arg(store::kConsentColumn, store::kUndeliverableColumn),
                        {kodu});
    if (rs.atEnd())
        return std::nullopt;
    return MailState {rs.textAt(0), rs.textAt(1)};
}

QHash<qint64, QString> ReadKnownConsents()
{
    QHash<qint64, QString> byKey;
    store::Connection db(store::kFirmalarFile);
    for (auto rs = db.select(QStringLiteral("select kodu, %1 from KAYITLAR where %1 <> ''").arg(store::kConsentColumn));
         !rs.atEnd(); rs.next())
        byKey.insert(rs.int64At(0), rs.textAt(1));
    return byKey;
}

void InsertRecord(const QString& table, const RecordTexts& values, const QString* consent)
{
    QVariantList params;
    for (const QString& v : values)
        params << v;
    store::Connection db(store::kFirmalarFile);
    store::Transaction transaction(db);
    db.execute(QStringLiteral("insert into %1 (%2) values (%3)")
                   .arg(table, columnList(),
                        QStringList(store::kRecordColumnCount, QStringLiteral("?")).join(QStringLiteral(", "))),
               params);
    keepNumberKeys(db, table, 0);
    if (consent && table == QLatin1String("KAYITLAR"))
        db.execute(QStringLiteral("update KAYITLAR set %1 = ? where kodu = (select max(kodu) from KAYITLAR)")
                       .arg(store::kConsentColumn),
                   {*consent});
    transaction.commit();
    store::Changes::instance().announce(table);
}

WriteResult UpdateRecord(const QString& table, qint64 kodu, const RecordTexts& values, const RecordTexts* shown,
                         const QString* consent)
{
    QStringList sets;
    QVariantList params;
    if (consent && table == QLatin1String("KAYITLAR")) {
        // Set before the e-mail column, so the comparison sees the address as it was.
        sets << store::kConsentColumn + QStringLiteral(" = ?")
             << QStringLiteral("%1 = case when email = ? then %1 else '' end").arg(store::kUndeliverableColumn);
        params << *consent << values[kEmailColumn];
    }
    for (int c = 0; c < store::kRecordColumnCount; ++c) {
        sets << store::RecordColumns().at(c) + QStringLiteral(" = ?");
        params << values[c];
    }
    return writeOneRow(table, kodu, QStringLiteral("update %1 set %2").arg(table, sets.join(QStringLiteral(", "))),
                       params, shown);
}

bool WriteRecordBatch(const QString& table, const QString& categoryTable, const RecordBatch& batch,
                      const std::function<bool(int done, int total)>& progress)
{
    RecordFeed feed;
    feed.inserts = batch.inserts.size();
    feed.updates = batch.updates.size();
    feed.insertAt = [&batch](size_t i, RecordTexts& values, QString& consent) {
        values = batch.inserts[i];
        consent = batch.insertConsents.value(qsizetype(i));
    };
    feed.updateAt = [&batch](size_t i, qint64& kodu, RecordTexts& values, QString& consent) {
        kodu = batch.updates[i].first;
        values = batch.updates[i].second;
        consent = batch.updateConsents.value(qsizetype(i));
    };
    return WriteRecordFeed(table, categoryTable, batch.newCategories, feed, progress);
}

bool WriteRecordFeed(const QString& table, const QString& categoryTable, const QStringList& newCategories,
                     const RecordFeed& feed, const std::function<bool(int done, int total)>& progress)
{
    const int total = int(size_t(newCategories.size()) + feed.inserts + feed.updates);
    int done = 0;
    // Asked every few hundred rows: often enough for a live bar, rarely enough to cost nothing.
    auto goOn = [&] { return !progress || (done % 256 != 0 && done != total) || progress(done, total); };
    store::Connection db(store::kFirmalarFile);
    if (total > 1000)
        db.prepareLargeWrite();
    store::Transaction transaction(db);
    if (!goOn())
        return false;
    for (const QString& name : newCategories) {
        db.execute(QStringLiteral("insert into %1 (kategori) values (?)").arg(categoryTable),
                   {store::TurkishUpper(name)});
        ++done;
        if (!goOn())
            return false;
    }
    const QString insert
        = QStringLiteral("insert into %1 (%2) values (%3)")
              .arg(table, columnList(),
                   QStringList(store::kRecordColumnCount, QStringLiteral("?")).join(QStringLiteral(", ")));
    const bool consents = table == QLatin1String("KAYITLAR");
    const QString setConsent = QStringLiteral("update KAYITLAR set %1 = ? where kodu = ?").arg(store::kConsentColumn);
    const QString lastKey = QStringLiteral("select max(kodu) from KAYITLAR");
    QVariantList params;
    RecordTexts values;
    QString consent;
    for (size_t i = 0; i < feed.inserts; ++i) {
        consent.clear();
        feed.insertAt(i, values, consent);
        params.clear();
        for (const QString& v : values)
            params << v;
        db.execute(insert, params);
        if (consents && !consent.isEmpty())
            db.execute(setConsent, {consent, db.select(lastKey).int64At(0)});
        ++done;
        if (!goOn())
            return false;
    }
    QStringList sets;
    for (int c = 0; c < store::kRecordColumnCount; ++c)
        sets << store::RecordColumns().at(c) + QStringLiteral(" = ?");
    const QString update
        = QStringLiteral("update %1 set %2 where kodu = ?").arg(table, sets.join(QStringLiteral(", ")));
    for (size_t i = 0; i < feed.updates; ++i) {
        qint64 kodu = 0;
        consent.clear();
        feed.updateAt(i, kodu, values, consent);
        params.clear();
        for (const QString& v : values)
            params << v;
        params << kodu;
        // A record gone since the plan was made: nothing of the batch is written.
        if (db.execute(update, params) == 0)
            throw store::DbError(texts::BatchRecordGone);
        if (consents && !consent.isEmpty())
            db.execute(setConsent, {consent, kodu});
        ++done;
        if (!goOn())
            return false;
    }
    // A large batch leaves its number keys to the writer beside the windows (calls find its
    // records meanwhile by the full rule); a small one writes them with its rows.
    const store::NumberKeyTables* keys = store::NumberKeysOf(table);
    const bool keysBeside = qint64(feed.inserts + feed.updates) >= store::kKeysWrittenAtOnce;
    if (keys && !keysBeside)
        store::WritePendingNumberKeys(db, *keys);
    transaction.commit();
    if (keys && keysBeside)
        store::StartNumberKeyWriting();
    // One commit, one word: an open list takes a word of another table for a commit that
    // left its own rows alone.
    if (feed.inserts + feed.updates > 0)
        store::Changes::instance().announce(table);
    else if (!newCategories.empty())
        store::Changes::instance().announce(categoryTable);
    return true;
}

WriteResult DeleteRecord(const QString& table, qint64 kodu, const RecordTexts* shown)
{
    return writeOneRow(table, kodu, QStringLiteral("delete from %1").arg(table), {}, shown, true);
}

std::vector<store::BinEntry> DeletedRecords()
{
    store::Connection db(store::kFirmalarFile);
    return store::BinEntries(db, common::now());
}

bool RestoreRecord(const QString& table, qint64 kodu)
{
    store::Connection db(store::kFirmalarFile);
    store::Transaction tx(db);
    if (!store::MoveOutOfBin(db, table, kodu))
        return false;
    keepNumberKeys(db, table, kodu);
    tx.commit();
    // No list wrote it: every open list takes it in as it takes another desk's write.
    store::Changes::instance().announceElsewhere(table);
    return true;
}

std::optional<RecordTexts> ReadRecord(const QString& table, qint64 kodu)
{
    store::Connection db(store::kFirmalarFile);
    return readRow(db, table, kodu);
}

} // namespace directory
