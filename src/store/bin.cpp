/*
 * Keeps deleted directory rows in one extra table, from which they can be listed, put back, or
 * carried to another database. The schema, the copy into the bin and the way back all build their
 * column lists from the same helpers, so a column added there reaches them together. CopyToBin()
 * and MoveOutOfBin() each run several statements that depend on one another, and rely on the
 * caller's transaction to make them one step. Expiry has no timer here: old entries go when
 * EmptyOldBinEntries() runs, which listing the bin does first.
 */
#include "store/bin.h"

#include "store/connection.h"

namespace store {
namespace {

// Only the two directory tables have a bin; the name also becomes part of statements.
void checkTable(const QString& table)
{
    if (table != QLatin1String("KAYITLAR") && table != QLatin1String("KISILER"))
        throw DbError(QStringLiteral("SİLİNEN KAYITLAR YALNIZCA FİRMA VE KİŞİ REHBERİNDE TUTULUR: %1").arg(table));
}

QString columnList() { return RecordColumns().join(QStringLiteral(", ")); }

// A company keeps its e-mail consent in the bin too: a company that refused mail must not come
// back willing.
const QStringList& mailColumns()
{
    static const QStringList columns {kConsentColumn, kUndeliverableColumn};
    return columns;
}

QString rowColumns(const QString& table)
{
    // Only companies carry the consent columns; a person's entry leaves them out of the insert,
    // and they take their default of empty text.
    return table == QLatin1String("KAYITLAR")
               ? columnList() + QStringLiteral(", ") + mailColumns().join(QStringLiteral(", "))
               : columnList();
}

QString createBin(const QString& keyType)
{
    // The key type is the one difference between the two engines' bins: INTEGER in a desk's file,
    // bigint on a server.
    QStringList columns = {QStringLiteral("tablo TEXT NOT NULL"), QStringLiteral("kodu %1 NOT NULL").arg(keyType),
                           QStringLiteral("silinme TEXT NOT NULL")};
    for (const QString& c : RecordColumns() + mailColumns())
        columns << c + QStringLiteral(" TEXT NOT NULL DEFAULT ''");
    // Both halves are needed: company 5 and person 5 can wait in the bin at the same time.
    columns << QStringLiteral("PRIMARY KEY (tablo, kodu)");
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2);\n"
                          "CREATE INDEX IF NOT EXISTS %1_silinme ON %1 (silinme);\n")
        .arg(kBinTable, columns.join(QStringLiteral(", ")));
}

// Stored as ISO text: both engines order it as time, and it reads the same everywhere.
QString stamp(const QDateTime& t) { return t.toString(Qt::ISODate); }

} // namespace

QString BinSchema() { return createBin(QStringLiteral("INTEGER")); }

QString ServerBinSql() { return createBin(QStringLiteral("bigint")); }

QString ServerBinUpgradeSql(const QSet<QString>& present)
{
    // Only a bin made before companies kept their e-mail consent is altered: altering locks it.
    QString sql;
    for (const QString& c : mailColumns()) {
        // The lookup is exact, so the names in present must have the table part in lower case.
        if (!present.contains(kBinTable.toLower() + QLatin1Char('.') + c))
            sql += QStringLiteral("ALTER TABLE %1 ADD COLUMN IF NOT EXISTS %2 TEXT NOT NULL DEFAULT '';\n")
                       .arg(kBinTable, c);
    }
    return sql;
}

void UpgradeBin(Connection& db)
{
    QStringList present;
    for (auto rs = db.select(QStringLiteral("select name from pragma_table_info('%1')").arg(kBinTable)); !rs.atEnd();
         rs.next())
        present << rs.textAt(0).toLower();
    for (const QString& c : mailColumns()) {
        if (!present.contains(c))
            db.executeScript(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT NOT NULL DEFAULT ''").arg(kBinTable, c));
    }
}

void CopyToBin(Connection& db, const QString& table, qint64 kodu, const QDateTime& deletedAt)
{
    checkTable(table);
    // The primary key would refuse a second entry for the same row.
    db.execute(QStringLiteral("delete from %1 where tablo = ? and kodu = ?").arg(kBinTable), {table, kodu});
    QStringList texts;
    // The bin's columns are NOT NULL, so a NULL in the directory row has to become empty text or
    // the insert fails.
    for (const QString& c : rowColumns(table).split(QStringLiteral(", ")))
        texts << QStringLiteral("coalesce(%1, '')").arg(c);
    // The values bind in the order tablo, silinme, then the key of the where clause. When table
    // has no row with that key, the select is empty and nothing is inserted.
    db.execute(QStringLiteral("insert into %1 (tablo, kodu, silinme, %2) select ?, kodu, ?, %3 from %4 where kodu = ?")
                   .arg(kBinTable, rowColumns(table), texts.join(QStringLiteral(", ")), table),
               {table, stamp(deletedAt), kodu});
}

void EmptyOldBinEntries(Connection& db, const QDateTime& now)
{
    // Stamps compare as text, and the comparison is strict: with now at 31 March 10:00:00 the
    // limit is 1 March 10:00:00, and an entry stamped exactly then stays.
    db.execute(QStringLiteral("delete from %1 where silinme < ?").arg(kBinTable), {stamp(now.addDays(-kBinDays))});
}

std::vector<BinEntry> BinEntries(Connection& db, const QDateTime& now)
{
    // Clearing first keeps expired entries out of the list; it also makes listing a write.
    EmptyOldBinEntries(db, now);
    std::vector<BinEntry> entries;
    auto rs = db.select(QStringLiteral("select tablo, kodu, silinme, %1 from %2 order by silinme desc, tablo, kodu")
                            .arg(columnList(), kBinTable));
    for (; !rs.atEnd(); rs.next()) {
        BinEntry e;
        e.table = rs.textAt(0);
        e.kodu = rs.int64At(1);
        e.deletedAt = QDateTime::fromString(rs.textAt(2), Qt::ISODate);
        // Cells start after tablo, kodu and silinme, so record column 0 is result column 3. The
        // consent columns are not selected and never appear in an entry.
        for (int c = 0; c < kRecordColumnCount; ++c)
            e.cells << rs.textAt(3 + c);
        entries.push_back(std::move(e));
    }
    return entries;
}

int CopyBin(Connection& source, Connection& target)
{
    try {
        // The condition matches no row; the statement only makes the engine look up the table, and
        // throws when it is missing.
        source.select(QStringLiteral("select 1 from %1 where 1 = 0").arg(kBinTable));
    } catch (const DbError&) {
        return 0; // no bin in this file yet
    }
    // A bin of an earlier version has no consent columns: those take their defaults.
    bool withMail = true;
    try {
        source.select(
            QStringLiteral("select %1 from %2 where 1 = 0").arg(mailColumns().join(QStringLiteral(", ")), kBinTable));
    } catch (const DbError&) {
        withMail = false;
    }
    const QString columns = QStringLiteral("tablo, kodu, silinme, ") + columnList()
                            + (withMail ? QStringLiteral(", ") + mailColumns().join(QStringLiteral(", ")) : QString());
    // Has to equal the number of names in columns, because it sizes both the placeholders and the
    // values read from each row.
    const int count = 3 + kRecordColumnCount + (withMail ? int(mailColumns().size()) : 0);
    const QString marks = QStringList(count, QStringLiteral("?")).join(QStringLiteral(", "));
    int copied = 0;
    for (auto rs = source.select(QStringLiteral("select %1 from %2 order by silinme").arg(columns, kBinTable));
         !rs.atEnd(); rs.next()) {
        QVariantList values;
        // Column 1 is kodu, the one integer column; the others are text in both schemas.
        for (int c = 0; c < count; ++c)
            values << (c == 1 ? QVariant(rs.int64At(c)) : QVariant(rs.textAt(c)));
        target.execute(QStringLiteral("insert into %1 (%2) values (%3)").arg(kBinTable, columns, marks), values);
        ++copied;
    }
    return copied;
}

bool MoveOutOfBin(Connection& db, const QString& table, qint64 kodu)
{
    checkTable(table);
    if (db.select(QStringLiteral("select 1 from %1 where tablo = ? and kodu = ?").arg(kBinTable), {table, kodu})
            .atEnd())
        return false;
    // Checked before anything is written, so a key in use again leaves both the directory row and
    // the bin entry as they were.
    if (!db.select(QStringLiteral("select 1 from %1 where kodu = ?").arg(table), {kodu}).atEnd())
        throw DbError(QStringLiteral("%1 NUMARALI KAYIT ZATEN REHBERDE VAR; GERİ ALINMADI.").arg(kodu));
    // The same column list stands on both sides, so each value returns to the column it came from.
    // The entry can be deleted only afterwards, since this insert reads it.
    db.execute(QStringLiteral("insert into %1 (kodu, %2) select kodu, %2 from %3 where tablo = ? and kodu = ?")
                   .arg(table, rowColumns(table), kBinTable),
               {table, kodu});
    db.execute(QStringLiteral("delete from %1 where tablo = ? and kodu = ?").arg(kBinTable), {table, kodu});
    return true;
}

} // namespace store
