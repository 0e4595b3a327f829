// The start after an outside bulk write: another program has put every company of the
// demo data into a fresh file (its triggers note them as waiting for their number keys).
// Ours: the opening of the data files (what the window waits for), then the keys written on
// their own thread until none wait. The peer: the sqlite3 shell filling the same key table
// from the same rows with one INSERT ... SELECT. While a file of the earlier version has its
// keys rebuilt, the call log takes a row every 200 ms: the longest a row waits for the file,
// and how many are refused. Then the size of the key table beside the rows it indexes, both
// as the file holds them.
//
//   bench_numberkeys [COMPANIES [RUNS]]
//
// The companies come from the data folder in DALORA_APPFOLDER (bench/run-all's demo data),
// which is only read; every run writes a copy in a folder of its own.
#include "store/connection.h"
#include "store/numberkey.h"
#include "store/schema.h"

#include "harness/figures.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

void result(const char* what, int companies, double ours, const char* peer, double peerFigure, const char* unit)
{
    std::printf("%-60s %8d  ours %9.1f %s", what, companies, ours, unit);
    if (peerFigure > 0)
        std::printf("   %s %9.1f %s   ours/peer %.2f", peer, peerFigure, unit, ours / peerFigure);
    std::printf("\n");
    harness::PrintResult(what, companies, ours, peer, peerFigure);
}

bool shell(const QString& file, const QString& sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), file, sql});
    p.waitForFinished(-1);
    if (p.exitCode() != 0)
        std::fprintf(stderr, "sqlite3: %s\n", p.readAllStandardError().constData());
    return p.exitCode() == 0;
}

// A fresh data file into which another program wrote every company of the source at once.
void bulkWritten(const QString& folder, const QString& source)
{
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/firmalar.mdb");
    store::CreateFirmalarFile(file);
    // The office's login file is there already.
    QFile::copy(QFileInfo(source).dir().filePath(QStringLiteral("parola.mdb")), folder + QStringLiteral("/parola.mdb"));
    const QString columns = QStringLiteral("kodu, ") + store::RecordColumns().join(QStringLiteral(", "));
    shell(file, QStringLiteral("ATTACH 'file:%1?mode=ro' AS s; INSERT INTO KAYITLAR (%2) SELECT %2 FROM s.KAYITLAR;")
                    .arg(source, columns));
}

// The closest the shell comes in one statement: each number field's digits (blanks,
// dashes, brackets, dots and plus signs taken out), its national form (a leading 90 of
// twelve digits or 0 of eleven dropped), every tail of ten digits or more and the last
// seven digits marked, seven digits at least. It knows nothing of extensions, a second
// number after a slash, or words in a field.
QString shellKeyStatement()
{
    QStringList columns;
    for (const QString& c : store::CompanyNumberKeys().numbers)
        columns << QStringLiteral("SELECT kodu, replace(replace(replace(replace(replace(replace(%1, ' ', ''), '-', ''),"
                                  " '(', ''), ')', ''), '.', ''), '+', '') AS d FROM KAYITLAR WHERE %1 <> ''")
                       .arg(c);
    return QStringLiteral(
               "WITH f(kodu, d) AS (%1),"
               " o(o) AS (VALUES (1), (2), (3), (4), (5), (6)),"
               " e(kodu, e) AS ("
               "  SELECT kodu, CASE WHEN length(d) = 12 AND d LIKE '90%' THEN substr(d, 3)"
               "   WHEN length(d) = 11 AND d LIKE '0%' THEN substr(d, 2) ELSE d END FROM f"
               "  UNION ALL SELECT kodu, substr(d, o) FROM f, o WHERE length(d) - o + 1 >= 10"
               "  UNION ALL SELECT kodu, '~' || substr(d, -7) FROM f WHERE length(d) >= 7)"
               " INSERT OR IGNORE INTO NUMARA_ANAHTAR (anahtar, kodu) SELECT e, kodu FROM e WHERE length(e) >= 7;")
        .arg(columns.join(QStringLiteral(" UNION ALL ")));
}

// The key table as the earlier version kept it: rows by company, a second index by key,
// no table of old numbers. Demo data made by the current version has the current form.
void toEarlierForm(const QString& file)
{
    store::Connection db = store::Connection::atPath(file);
    if (db.select(QStringLiteral("select name from pragma_table_info('NUMARA_ANAHTAR') where cid = 0")).textAt(0)
        != QLatin1String("anahtar"))
        return;
    shell(file,
          QStringLiteral("BEGIN; CREATE TABLE ONCEKI_BICIM (kodu INTEGER NOT NULL, anahtar TEXT NOT NULL,"
                         " PRIMARY KEY (kodu, anahtar)) WITHOUT ROWID;"
                         " INSERT INTO ONCEKI_BICIM SELECT kodu, anahtar FROM NUMARA_ANAHTAR ORDER BY kodu, anahtar;"
                         " DROP TABLE NUMARA_ANAHTAR; ALTER TABLE ONCEKI_BICIM RENAME TO NUMARA_ANAHTAR;"
                         " CREATE INDEX NUMARA_ANAHTAR_anahtar ON NUMARA_ANAHTAR (anahtar);"
                         " DROP TABLE IF EXISTS NUMARA_ESKI; COMMIT;"));
}

double tableMB(const QString& file, const QString& table)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), file,
                                        QStringLiteral("select sum(pgsize) from dbstat where name in"
                                                       " (select name from sqlite_master where tbl_name = '%1')")
                                            .arg(table)});
    p.waitForFinished(-1);
    return p.readAllStandardOutput().trimmed().toDouble() / 1e6;
}

qint64 waitingRows(const QString& file)
{
    store::Connection db = store::Connection::atPath(file);
    return db.select(QStringLiteral("select count(*) from NUMARA_BEKLEYEN")).int64At(0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = std::max(1, argc > 2 ? std::atoi(argv[2]) : 1);
    const QString source = qEnvironmentVariable("DALORA_APPFOLDER") + QStringLiteral("/firmalar.mdb");
    if (!QFile::exists(source)) {
        std::fprintf(stderr, "no demo data in DALORA_APPFOLDER\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString ours = dir.filePath(QStringLiteral("ours"));
    const QString peer = dir.filePath(QStringLiteral("peer"));
    qputenv("DALORA_APPFOLDER", ours.toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral(".config")).toUtf8());

    std::vector<double> openMs, keysMs, shellMs, upgradeOpenMs, upgradeKeysMs;
    double logWaitMs = 0;
    int refusedRows = 0;
    double keysMB = 0;
    double earlierMB = 0;
    double rowsMB = 0;
    int companies = 0;
    for (int r = 0; r < runs; ++r) {
        QDir(ours).removeRecursively();
        bulkWritten(ours, source);
        companies = int(waitingRows(ours + QStringLiteral("/firmalar.mdb")));
        if (companies != count)
            std::fprintf(stderr, "%d companies written of %d\n", companies, count);
        QElapsedTimer t;
        t.start();
        store::EnsureDataFiles();
        openMs.push_back(harness::MsSince(t));
        store::WaitForNumberKeys();
        keysMs.push_back(harness::MsSince(t));
        if (const qint64 left = waitingRows(ours + QStringLiteral("/firmalar.mdb")))
            std::fprintf(stderr, "%lld rows still waiting\n", static_cast<long long>(left));
        keysMB = tableMB(ours + QStringLiteral("/firmalar.mdb"), QStringLiteral("NUMARA_ANAHTAR"));
        rowsMB = tableMB(ours + QStringLiteral("/firmalar.mdb"), QStringLiteral("KAYITLAR"));

        // A copy of the demo file with its key table in the earlier version's form: rebuilt.
        QDir(ours).removeRecursively();
        QDir().mkpath(ours);
        QFile::copy(source, ours + QStringLiteral("/firmalar.mdb"));
        QFile::copy(QFileInfo(source).dir().filePath(QStringLiteral("parola.mdb")),
                    ours + QStringLiteral("/parola.mdb"));
        toEarlierForm(ours + QStringLiteral("/firmalar.mdb"));
        earlierMB = tableMB(ours + QStringLiteral("/firmalar.mdb"), QStringLiteral("NUMARA_ANAHTAR"));
        t.restart();
        store::EnsureDataFiles();
        upgradeOpenMs.push_back(harness::MsSince(t));
        // Meanwhile the call log takes a row every 200 ms, as calls come in: how long each
        // waits for the file, and whether one is refused after the busy wait.
        std::atomic_bool keysIn {false};
        std::thread calls([&] {
            store::Connection db(store::kFirmalarFile);
            while (!keysIn) {
                QElapsedTimer w;
                w.start();
                try {
                    db.execute(QStringLiteral("insert into ARAMALAR (firma_adi, tarih) values ('DENEME', '')"));
                } catch (const store::DbError&) {
                    ++refusedRows;
                }
                logWaitMs = std::max(logWaitMs, harness::MsSince(w));
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
        store::WaitForNumberKeys();
        upgradeKeysMs.push_back(harness::MsSince(t));
        keysIn = true;
        calls.join();

        QDir(peer).removeRecursively();
        bulkWritten(peer, source);
        t.restart();
        shell(peer + QStringLiteral("/firmalar.mdb"), shellKeyStatement());
        shellMs.push_back(harness::MsSince(t));
    }
    const char* shellPeer = "sqlite3 one INSERT..SELECT (digits by replace, tails by substr)";
    result("start after outside bulk write: data files open, window may show", companies, harness::Median(openMs),
           shellPeer, harness::Median(shellMs), "ms");
    result("start after outside bulk write: number keys all written", companies, harness::Median(keysMs), shellPeer,
           harness::Median(shellMs), "ms");
    result("first start of a file of the earlier version: data files open", companies, harness::Median(upgradeOpenMs),
           shellPeer, harness::Median(shellMs), "ms");
    result("first start of a file of the earlier version: its key table rebuilt", companies,
           harness::Median(upgradeKeysMs), shellPeer, harness::Median(shellMs), "ms");
    result("first start of a file of the earlier version: longest wait of a call log row meanwhile", companies,
           logWaitMs, "limit", 5000, "ms");
    result("first start of a file of the earlier version: call log rows refused meanwhile (writes)", companies,
           refusedRows, "limit", 0, "");
    result("number-key table size beside the rows it indexes, MB", companies, keysMB, "KAYITLAR rows", rowsMB, "MB");
    std::printf("earlier form: %.1f MB keys for %.1f MB rows\n", earlierMB, rowsMB);
    return 0;
}
