#include "store/changelog.h"

#include "store/connection.h"

namespace store {

namespace {

const QStringList& loggedTables()
{
    static const QStringList tables {QStringLiteral("KAYITLAR"), QStringLiteral("KISILER")};
    return tables;
}

QString fileTriggersOf(const QString& table)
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

// The newest entry of a desk's file, -1 when the log or one of its triggers is missing
// (writes may then go unlogged).
qint64 newestEntry(Connection& db)
{
    auto rs = db.select(QStringLiteral("select (select count(*) from sqlite_master where type = 'table' and name = ?),"
                                       " (select count(*) from sqlite_master where type = 'trigger' and tbl_name in"
                                       " (?, 'KAYITLAR', 'KISILER') and substr(name, 1, length(?)) = ?),"
                                       " (select seq from sqlite_sequence where name = ?)"),
                        {kChangeLogTable, kChangeLogTable, kChangeLogTable, kChangeLogTable, kChangeLogTable});
    if (rs.int64At(0) == 0 || rs.int64At(1) < 3 * loggedTables().size() + 1)
        return -1;
    return rs.int64At(2);
}

std::optional<ChangedRows> changedInFile(Connection& db, const QString& table, qint64 after, qint64 limit)
{
    const qint64 newest = newestEntry(db);
    if (after < 0 || newest < after || newest - after > limit)
        return std::nullopt;
    ChangedRows changed;
    changed.upTo.entry = newest;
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

std::optional<ChangedRows> changedOnServer(Connection& db, const QString& table, const QByteArray& after, qint64 limit)
{
    if (after.isEmpty())
        return std::nullopt;
    const QString since = QString::fromLatin1(after);
    // Both triggers in place, and nothing trimmed that the reader had not seen.
    ChangedRows changed;
    {
        auto rs = db.select(
            QStringLiteral("SELECT (SELECT count(*) FROM pg_trigger WHERE tgrelid = to_regclass(?) AND tgname IN"
                           " ('dalora_satir', 'dalora_bosalt') AND NOT tgisinternal AND tgenabled <> 'D') = 2,"
                           " COALESCE((SELECT kadar < pg_snapshot_xmin(?::pg_snapshot) FROM DEGISIKLIK_KIRPMA"
                           " WHERE kadar IS NOT NULL), true), pg_current_snapshot()::text"),
            {table.toLower(), since});
        if (rs.textAt(0) != QLatin1String("t") || rs.textAt(1) != QLatin1String("t"))
            return std::nullopt;
        changed.upTo.snapshot = rs.textAt(2).toLatin1();
    }
    // The transactions committed since the reader's snapshot: not seen by it, seen now.
    for (auto keys = db.select(QStringLiteral("SELECT kodu FROM %1 WHERE tablo = ? AND xid >= "
                                              "pg_snapshot_xmin(?::pg_snapshot) AND NOT pg_visible_in_snapshot(xid,"
                                              " ?::pg_snapshot) GROUP BY kodu ORDER BY kodu NULLS FIRST LIMIT ?")
                                   .arg(kChangeLogTable),
                               {table, since, since, limit + 1});
         !keys.atEnd(); keys.next()) {
        if (keys.textAt(0).isEmpty())
            return std::nullopt; // the table emptied at once
        changed.keys.push_back(keys.int64At(0));
    }
    if (qint64(changed.keys.size()) > limit)
        return std::nullopt;
    return changed;
}

} // namespace

QString ChangeLogSchema()
{
    // AUTOINCREMENT: an entry's number is never given again, even after a trim.
    QString sql = QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (sira INTEGER PRIMARY KEY AUTOINCREMENT,"
                                 " tablo TEXT NOT NULL, kodu INTEGER NOT NULL);\n"
                                 "CREATE TRIGGER IF NOT EXISTS %1_kirp AFTER INSERT ON %1 WHEN new.sira % 1024 = 0"
                                 " BEGIN\n  DELETE FROM %1 WHERE sira <= new.sira - %2;\nEND;\n")
                      .arg(kChangeLogTable)
                      .arg(kChangeLogKept);
    for (const QString& table : loggedTables())
        sql += fileTriggersOf(table);
    return sql;
}

QString ServerChangeLogSql()
{
    // An entry holds its transaction's id: a reader's snapshot tells which it has seen,
    // whatever order the desks' transactions commit in. Entries older than a day go, and the
    // newest transaction among them is noted, so a reader that had not seen it reads all.
    QString sql
        = QStringLiteral(
              "CREATE TABLE IF NOT EXISTS %1 (xid xid8 NOT NULL, tablo text NOT NULL, kodu bigint,"
              " zaman timestamptz NOT NULL DEFAULT now());\n"
              "CREATE INDEX IF NOT EXISTS %1_xid ON %1 (xid);\n"
              "CREATE TABLE IF NOT EXISTS DEGISIKLIK_KIRPMA (tek boolean PRIMARY KEY DEFAULT true"
              " CHECK (tek), kadar xid8);\n"
              "INSERT INTO DEGISIKLIK_KIRPMA (tek) VALUES (true) ON CONFLICT DO NOTHING;\n"
              "CREATE OR REPLACE FUNCTION dalora_degisiklik_kirp() RETURNS void LANGUAGE plpgsql AS $f$\n"
              "DECLARE newest xid8;\n"
              "BEGIN\n"
              "  WITH gone AS (DELETE FROM %1 WHERE zaman < now() - interval '1 day' RETURNING xid)\n"
              "  SELECT xid INTO newest FROM gone ORDER BY xid DESC LIMIT 1;\n"
              "  IF newest IS NOT NULL THEN\n"
              "    UPDATE DEGISIKLIK_KIRPMA SET kadar = newest WHERE kadar IS NULL OR kadar < newest;\n"
              "  END IF;\n"
              "END $f$;\n"
              "CREATE OR REPLACE FUNCTION dalora_satir_degisti() RETURNS trigger LANGUAGE plpgsql AS $f$\n"
              "BEGIN\n"
              "  IF TG_OP = 'TRUNCATE' THEN\n"
              "    INSERT INTO %1 (xid, tablo, kodu) VALUES (pg_current_xact_id(), upper(TG_TABLE_NAME), NULL);\n"
              "    RETURN NULL;\n"
              "  END IF;\n"
              "  IF TG_OP <> 'INSERT' THEN\n"
              "    INSERT INTO %1 (xid, tablo, kodu) VALUES (pg_current_xact_id(), upper(TG_TABLE_NAME),"
              " OLD.kodu);\n"
              "  END IF;\n"
              "  IF TG_OP = 'INSERT' OR (TG_OP = 'UPDATE' AND NEW.kodu <> OLD.kodu) THEN\n"
              "    INSERT INTO %1 (xid, tablo, kodu) VALUES (pg_current_xact_id(), upper(TG_TABLE_NAME),"
              " NEW.kodu);\n"
              "  END IF;\n"
              "  IF random() < 0.0002 THEN\n"
              "    PERFORM dalora_degisiklik_kirp();\n"
              "  END IF;\n"
              "  RETURN NULL;\n"
              "END $f$;\n")
              .arg(kChangeLogTable);
    for (const QString& table : loggedTables())
        sql += QStringLiteral("CREATE OR REPLACE TRIGGER dalora_satir AFTER INSERT OR UPDATE OR DELETE ON %1"
                              " FOR EACH ROW EXECUTE FUNCTION dalora_satir_degisti();\n"
                              "CREATE OR REPLACE TRIGGER dalora_bosalt AFTER TRUNCATE ON %1"
                              " FOR EACH STATEMENT EXECUTE FUNCTION dalora_satir_degisti();\n")
                   .arg(table);
    return sql;
}

ChangeMark ChangeMarkNow(Connection& db)
{
    ChangeMark mark;
    if (db.isServer())
        mark.snapshot = db.select(QStringLiteral("SELECT pg_current_snapshot()::text")).textAt(0).toLatin1();
    else
        mark.entry = newestEntry(db);
    return mark;
}

std::optional<ChangedRows> ChangedSince(Connection& db, const QString& table, const ChangeMark& after, qint64 limit)
{
    return db.isServer() ? changedOnServer(db, table, after.snapshot, limit)
                         : changedInFile(db, table, after.entry, limit);
}

ReadSnapshot::ReadSnapshot(Connection& db) : m_db(db)
{
    m_db.executeScript(db.isServer() ? QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")
                                     : QStringLiteral("BEGIN"));
}

ReadSnapshot::~ReadSnapshot()
{
    try {
        m_db.executeScript(QStringLiteral("COMMIT"));
    } catch (const DbError&) {
        // Nothing was written; the connection ends with its read.
    }
}

} // namespace store
