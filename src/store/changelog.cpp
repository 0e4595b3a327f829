#include "store/changelog.h"

#include "store/connection.h"
#include "store/engine.h"

namespace store {

const QStringList& ChangeLoggedTables()
{
    static const QStringList tables {QStringLiteral("KAYITLAR"), QStringLiteral("KISILER")};
    return tables;
}

namespace {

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
    for (const QString& table : ChangeLoggedTables())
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
    // Entries deleted by any hand, not only by the trim above, note how far the log was cut;
    // the log emptied at once counts as cut up to the transaction that emptied it.
    sql += QStringLiteral(
               "CREATE OR REPLACE FUNCTION dalora_degisiklik_silindi() RETURNS trigger LANGUAGE plpgsql AS $f$\n"
               "DECLARE newest xid8;\n"
               "BEGIN\n"
               "  IF TG_OP = 'TRUNCATE' THEN\n"
               "    newest := pg_current_xact_id();\n"
               "  ELSE\n"
               "    SELECT xid INTO newest FROM gone ORDER BY xid DESC LIMIT 1;\n"
               "  END IF;\n"
               "  IF newest IS NOT NULL THEN\n"
               "    UPDATE DEGISIKLIK_KIRPMA SET kadar = newest WHERE kadar IS NULL OR kadar < newest;\n"
               "  END IF;\n"
               "  RETURN NULL;\n"
               "END $f$;\n"
               "CREATE OR REPLACE TRIGGER dalora_kirpildi AFTER DELETE ON %1 REFERENCING OLD TABLE AS gone"
               " FOR EACH STATEMENT EXECUTE FUNCTION dalora_degisiklik_silindi();\n"
               "CREATE OR REPLACE TRIGGER dalora_bosaltildi AFTER TRUNCATE ON %1"
               " FOR EACH STATEMENT EXECUTE FUNCTION dalora_degisiklik_silindi();\n")
               .arg(kChangeLogTable);
    for (const QString& table : ChangeLoggedTables())
        sql += QStringLiteral("CREATE OR REPLACE TRIGGER dalora_satir AFTER INSERT OR UPDATE OR DELETE ON %1"
                              " FOR EACH ROW EXECUTE FUNCTION dalora_satir_degisti();\n"
                              "CREATE OR REPLACE TRIGGER dalora_bosalt AFTER TRUNCATE ON %1"
                              " FOR EACH STATEMENT EXECUTE FUNCTION dalora_satir_degisti();\n")
                   .arg(table);
    return sql;
}

ChangeMark ChangeMarkNow(Connection& db) { return db.engine().changeMark(); }

std::optional<ChangedRows> ChangedSince(Connection& db, const QString& table, const ChangeMark& after, qint64 limit)
{
    return db.engine().changedSince(table, after, limit);
}

ReadSnapshot::ReadSnapshot(Connection& db) : m_db(db) { m_db.engine().beginReadSnapshot(); }

ReadSnapshot::~ReadSnapshot()
{
    try {
        m_db.engine().commit();
    } catch (const DbError&) {
        // Nothing was written; the connection ends with its read.
    }
}

} // namespace store
