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

QString createBin(const QString& keyType)
{
    QStringList columns = {QStringLiteral("tablo TEXT NOT NULL"), QStringLiteral("kodu %1 NOT NULL").arg(keyType),
                           QStringLiteral("silinme TEXT NOT NULL")};
    for (const QString& c : RecordColumns())
        columns << c + QStringLiteral(" TEXT NOT NULL DEFAULT ''");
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

void CopyToBin(Connection& db, const QString& table, qint64 kodu, const QDateTime& deletedAt)
{
    checkTable(table);
    db.execute(QStringLiteral("delete from %1 where tablo = ? and kodu = ?").arg(kBinTable), {table, kodu});
    QStringList texts;
    for (const QString& c : RecordColumns())
        texts << QStringLiteral("coalesce(%1, '')").arg(c);
    db.execute(QStringLiteral("insert into %1 (tablo, kodu, silinme, %2) select ?, kodu, ?, %3 from %4 where kodu = ?")
                   .arg(kBinTable, columnList(), texts.join(QStringLiteral(", ")), table),
               {table, stamp(deletedAt), kodu});
}

void EmptyOldBinEntries(Connection& db, const QDateTime& now)
{
    db.execute(QStringLiteral("delete from %1 where silinme < ?").arg(kBinTable), {stamp(now.addDays(-kBinDays))});
}

std::vector<BinEntry> BinEntries(Connection& db, const QDateTime& now)
{
    EmptyOldBinEntries(db, now);
    std::vector<BinEntry> entries;
    auto rs = db.select(QStringLiteral("select tablo, kodu, silinme, %1 from %2 order by silinme desc, tablo, kodu")
                            .arg(columnList(), kBinTable));
    for (; !rs.atEnd(); rs.next()) {
        BinEntry e;
        e.table = rs.textAt(0);
        e.kodu = rs.int64At(1);
        e.deletedAt = QDateTime::fromString(rs.textAt(2), Qt::ISODate);
        for (int c = 0; c < kRecordColumnCount; ++c)
            e.cells << rs.textAt(3 + c);
        entries.push_back(std::move(e));
    }
    return entries;
}

int CopyBin(Connection& source, Connection& target)
{
    try {
        source.select(QStringLiteral("select 1 from %1 where 1 = 0").arg(kBinTable));
    } catch (const DbError&) {
        return 0; // no bin in this file yet
    }
    const QString columns = QStringLiteral("tablo, kodu, silinme, ") + columnList();
    const QString marks = QStringList(3 + kRecordColumnCount, QStringLiteral("?")).join(QStringLiteral(", "));
    int copied = 0;
    for (auto rs = source.select(QStringLiteral("select %1 from %2 order by silinme").arg(columns, kBinTable));
         !rs.atEnd(); rs.next()) {
        QVariantList values;
        for (int c = 0; c < 3 + kRecordColumnCount; ++c)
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
    if (!db.select(QStringLiteral("select 1 from %1 where kodu = ?").arg(table), {kodu}).atEnd())
        throw DbError(QStringLiteral("%1 NUMARALI KAYIT ZATEN REHBERDE VAR; GERİ ALINMADI.").arg(kodu));
    db.execute(QStringLiteral("insert into %1 (kodu, %2) select kodu, %2 from %3 where tablo = ? and kodu = ?")
                   .arg(table, columnList(), kBinTable),
               {table, kodu});
    db.execute(QStringLiteral("delete from %1 where tablo = ? and kodu = ?").arg(kBinTable), {table, kodu});
    return true;
}

} // namespace store
