#include "store/changelog.h"

#include "store/connection.h"

namespace store {

namespace {

QString triggersOf(const QString& table)
{
    // An update logs the old key as well, in case a tool changed the key itself.
    return QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_%2_ekle AFTER INSERT ON %2 BEGIN\n"
                          "  INSERT INTO %1 (tablo, kodu) VALUES ('%2', new.kodu);\nEND;\n"
                          "CREATE TRIGGER IF NOT EXISTS %1_%2_degistir AFTER UPDATE ON %2 BEGIN\n"
                          "  INSERT INTO %1 (tablo, kodu) VALUES ('%2', new.kodu);\n"
                          "  INSERT INTO %1 (tablo, kodu) SELECT '%2', old.kodu WHERE old.kodu <> new.kodu;\nEND;\n"
                          "CREATE TRIGGER IF NOT EXISTS %1_%2_sil AFTER DELETE ON %2 BEGIN\n"
                          "  INSERT INTO %1 (tablo, kodu) VALUES ('%2', old.kodu);\nEND;\n")
        .arg(kChangeLogTable, table);
}

} // namespace

QString ChangeLogSchema()
{
    // AUTOINCREMENT: an entry's number is never given again, even after a trim.
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (sira INTEGER PRIMARY KEY AUTOINCREMENT,"
                          " tablo TEXT NOT NULL, kodu INTEGER NOT NULL);\n"
                          "CREATE TRIGGER IF NOT EXISTS %1_kirp AFTER INSERT ON %1 WHEN new.sira % 1024 = 0 BEGIN\n"
                          "  DELETE FROM %1 WHERE sira <= new.sira - %2;\nEND;\n")
               .arg(kChangeLogTable)
               .arg(kChangeLogKept)
           + triggersOf(QStringLiteral("KAYITLAR")) + triggersOf(QStringLiteral("KISILER"));
}

qint64 NewestChange(Connection& db)
{
    if (db.isServer())
        return -1;
    // Four triggers per table and the trim: a file missing any of them may have writes unlogged.
    auto rs = db.select(QStringLiteral("select (select count(*) from sqlite_master where type = 'table' and name = ?),"
                                       " (select count(*) from sqlite_master where type = 'trigger' and tbl_name in"
                                       " (?, 'KAYITLAR', 'KISILER') and substr(name, 1, length(?)) = ?),"
                                       " (select seq from sqlite_sequence where name = ?)"),
                        {kChangeLogTable, kChangeLogTable, kChangeLogTable, kChangeLogTable, kChangeLogTable});
    if (rs.int64At(0) == 0 || rs.int64At(1) < 7)
        return -1;
    return rs.int64At(2);
}

std::optional<ChangedRows> ChangedSince(Connection& db, const QString& table, qint64 after, qint64 limit)
{
    const qint64 newest = NewestChange(db);
    if (newest < 0 || newest < after || newest - after > limit)
        return std::nullopt;
    ChangedRows changed;
    changed.upTo = newest;
    if (newest == after)
        return changed;
    // Every entry since must still be there: numbers run without gaps but for trims.
    const qint64 oldest = db.select(QStringLiteral("select min(sira) from %1").arg(kChangeLogTable)).int64At(0);
    if (oldest == 0 || oldest > after + 1)
        return std::nullopt;
    for (auto rs = db.select(QStringLiteral("select distinct kodu from %1 where sira > ? and sira <= ? and tablo = ?"
                                            " order by kodu")
                                 .arg(kChangeLogTable),
                             {after, newest, table});
         !rs.atEnd(); rs.next())
        changed.keys.push_back(rs.int64At(0));
    return changed;
}

ReadSnapshot::ReadSnapshot(Connection& db) : m_db(db) { m_db.executeScript(QStringLiteral("BEGIN")); }

ReadSnapshot::~ReadSnapshot()
{
    try {
        m_db.executeScript(QStringLiteral("COMMIT"));
    } catch (const DbError&) {
        // Nothing was written; the connection ends with its read.
    }
}

} // namespace store
