// Search and list refill with the directory on a PostgreSQL server (a server of the bench's
// own, on loopback), against the same on the desk's SQLite file and against psql running
// the equivalent query and printing its rows, in one run.
//   bench_server [companies=100000] [runs=5]
#include "common/appfolder.h"
#include "common/clock.h"
#include "common/pgclient.h"
#include "common/settings.h"
#include "companies/companyprofile.h"
#include "datagen.h"
#include "directory/directorylist.h"
#include "harness/companylist.h"
#include "harness/memory.h"
#include "store/connection.h"
#include "store/move.h"
#include "store/schema.h"
#include "store/serversettings.h"
#include "support/pgserver.h"

#include "harness/figures.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <libpq-fe.h>
#include <malloc.h>

namespace {

// Puts one directory both into a local SQLite file and onto a server, then times the same work on
// each side. It first compares two ways of reading every row, then the search of two list windows
// beside psql, and last a series of small selects. One setting, Database/Url, decides which side
// the program's own code uses, so each timed piece sets it through useServer first. Figures are
// gathered by ms() in each run, and the medians are printed.
template <typename F> double ms(F f)
{
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e6;
}

// What the list asks, as one statement: any column containing the text, in Turkish order.
QString psqlQuery(const QString& text)
{
    QString sql
        = QStringLiteral("select kodu, %1 from kayitlar").arg(store::RecordColumns().join(QStringLiteral(", ")));
    // An empty text leaves out the condition, so the query returns every row as the list does for
    // an empty search.
    if (!text.isEmpty()) {
        QStringList terms;
        // The first percent sign stays as it is and %2 after it takes the text: for ank and a
        // column firma_adi the term reads upper(firma_adi) like '%ANK%'. Both sides are in
        // capitals, so case makes no difference.
        for (const QString& c : store::RecordColumns())
            terms << QStringLiteral("upper(%1) like '%%2%'").arg(c, text.toUpper());
        sql += QStringLiteral(" where ") + terms.join(QStringLiteral(" or "));
    }
    return sql + QStringLiteral(" order by firma_adi collate turkce");
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    // At least one run, so that the medians have a value to work on.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    testsupport::PgServer* server = testsupport::PgServer::shared();
    if (!server) {
        std::printf("no PostgreSQL server: %s\n", qPrintable(testsupport::PgServer::why()));
        return 1;
    }
    // A data folder given (bench/run-all's demo data) lends its file; the settings that
    // point at the server are written only into a folder of this run's own.
    const QString given = qEnvironmentVariable("DALORA_APPFOLDER");
    // The folder given from outside was read above, before the variable is pointed at this one. In
    // the other order the demo file would be looked for in the new, empty folder.
    QTemporaryDir dir;
    qputenv("DALORA_APPFOLDER", dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/.config")).toUtf8());
    const QString path = common::DataFilePath(store::kFirmalarFile);
    // If no folder is given or the copy fails, the companies are generated instead, so the bench
    // also runs by itself.
    if (!given.isEmpty() && QFile::copy(common::JoinPath(given, store::kFirmalarFile), path)) {
        store::EnsureDataFiles();
    } else {
        store::EnsureDataFiles();
        datagen::FillCompanies(path, count, 7);
    }

    const QString database = server->createDatabase();
    const QString url = server->url(database);
    store::SetServerPassword(server->password());
    std::fflush(stdout);
    {
        // Both connections live only in this block and are closed before the reading tests begin.
        store::Connection desk = store::Connection::atPath(path);
        store::Connection target = store::Connection::server(url, server->password());
        const double moved = ms([&] { store::MoveToServer(desk, target); });
        // Left out of the time of the move. It gives the planner statistics on the new rows, which
        // both the list's queries and psql's then use.
        target.executeScript(QStringLiteral("VACUUM ANALYZE"));
        std::printf("moved %d companies onto the server in %.0f ms\n", count, moved);
    }
    // Reading every row: the cursor in batches against one result holding all of them.
    {
        store::Connection db = store::Connection::server(url, server->password());
        const QString sql
            = QStringLiteral("select kodu, %1 from KAYITLAR").arg(store::RecordColumns().join(QStringLiteral(", ")));
        // Hands freed memory back to the system. Pages kept from the move would otherwise be
        // filled again without the resident size growing, and the growth would look too small.
        malloc_trim(0);
        const double base = harness::StatusMb("VmRSS");
        double peak = base;
        qint64 bytes = 0;
        const double cursorMs = ms([&] {
            int row = 0;
            for (auto rs = db.select(sql); !rs.atEnd(); rs.next()) {
                // The number and 17 record columns, 18 in all, the same range as the loop over the
                // whole result below.
                for (int c = 0; c < 18; ++c) {
                    int length = 0;
                    rs.utf8At(c, &length);
                    bytes += length;
                }
                // Sampled every 5000 rows, 20 times for 100,000, because each reading falls into
                // the measured time. The growth is that of the highest sample, not of the end.
                if (++row % 5000 == 0)
                    peak = std::max(peak, harness::StatusMb("VmRSS"));
            }
        });
        const double cursorGrowth = peak - base;
        QString error;
        pg_conn* c = pgclient::Open(url, server->password(), &error);
        // The base is taken after the connection is open, so its own memory is not counted as part
        // of the result.
        malloc_trim(0);
        const double before = harness::StatusMb("VmRSS");
        double wholeGrowth = 0;
        qint64 wholeBytes = 0;
        const double wholeMs = ms([&] {
            PGresult* res = pgclient::Exec(c, sql, {}, &error);
            // Read while the result is held and before its rows are visited: at this point all of
            // them are in memory at once.
            wholeGrowth = harness::StatusMb("VmRSS") - before;
            for (int r = 0; r < PQntuples(res); ++r)
                for (int col = 0; col < 18; ++col)
                    wholeBytes += PQgetlength(res, r, col);
            PQclear(res);
        });
        pgclient::Close(c);
        std::printf("reading %d rows (%lld bytes): our cursor %.0f ms, +%.0f MB resident; "
                    "one whole result %.0f ms, +%.0f MB\n",
                    count, static_cast<long long>(bytes), cursorMs, cursorGrowth, wholeMs, wholeGrowth);
        // Both ways ran the same query, so equal byte counts show that neither skipped or cut a
        // field.
        if (bytes != wholeBytes)
            std::printf("  the two reads differ: %lld bytes\n", static_cast<long long>(wholeBytes));
    }
    // An empty address puts the program back on the desk's own file.
    auto useServer = [&](bool on) { common::settings::SetValue(QStringLiteral("Database/Url"), on ? url : QString()); };

    // The company window's list, as the program shows it: one on a desk's own file, one on a
    // desk of the server.
    harness::CompanyListWindow onFile;
    harness::CompanyListWindow onServer;
    // Each window is opened with the setting already on its own side, since opening loads the
    // list.
    useServer(false);
    onFile.openLikeTheMainWindow();
    useServer(true);
    onServer.openLikeTheMainWindow();
    auto refill = [&](harness::CompanyListWindow& window, const QString& text) {
        // Set before every search, as the two windows share the one setting: the window passed in
        // decides the side.
        useServer(&window == &onServer);
        window.search(text);
        return window.list().model()->rowCount();
    };
    // Another desk's write, on the file or on the server: the next refill reads it.
    auto touch = [&](bool onTheServer) {
        // Writes through a connection of its own and not through the window, as another desk
        // would. It is called outside ms(), so the write is not part of the refill's time.
        store::Connection db
            = onTheServer ? store::Connection::server(url, store::ServerPassword()) : store::Connection::atPath(path);
        harness::TouchCompanies(db);
    };

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // psql takes the password from this variable, so it neither asks for it nor has it among its
    // arguments.
    env.insert(QStringLiteral("PGPASSWORD"), server->password());
    std::printf("%d companies, median of %d alternating runs\n", count, runs);
    std::printf("%-10s %10s %10s %10s %12s %12s %8s %8s\n", "search", "sqlite ms", "server ms", "psql ms",
                "server/sqlite", "server/psql", "rows", "psql rows");
    for (const QString& text : {QString(), QStringLiteral("ank")}) {
        std::vector<double> sqlite, ours, peer, sqliteKept, oursKept;
        int rows = 0, peerRows = 0;
        for (int r = 0; r < runs; ++r) {
            // File, server and psql take turns within each run, so a slow spell of the machine
            // falls on all of them and not on one alone.
            touch(false);
            sqlite.push_back(ms([&] { refill(onFile, text); }));
            touch(true);
            ours.push_back(ms([&] { rows = refill(onServer, text); }));
            // Nothing written since: the list searches what it holds, after asking the server.
            oursKept.push_back(ms([&] { refill(onServer, text); }));
            // The last write to the file was before this run's first refill, so this one is
            // answered from the rows already held.
            sqliteKept.push_back(ms([&] { refill(onFile, text); }));
            useServer(true);
            peer.push_back(ms([&] {
                QProcess psql;
                psql.setProcessEnvironment(env);
                psql.start(QStringLiteral("psql"),
                           {QStringLiteral("-X"), QStringLiteral("-A"), QStringLiteral("-t"), QStringLiteral("-q"),
                            QStringLiteral("-0"), QStringLiteral("-d"), url, QStringLiteral("-c"), psqlQuery(text)});
                // Waits without a limit. The time taken includes starting psql, connecting and
                // collecting its whole output, while the lists measure a window that is already
                // open.
                psql.waitForFinished(-1);
                // Rows end in a zero byte: an address may span lines.
                peerRows = int(psql.readAllStandardOutput().count('\0'));
            }));
        }
        const double s = harness::Median(sqlite), o = harness::Median(ours), p = harness::Median(peer);
        const QByteArray label = text.isEmpty() ? QByteArray("empty") : "\"" + text.toUtf8() + "\"";
        // The ratios are server over SQLite and server over psql: 2.00 means the server's list
        // took twice as long.
        std::printf("%-10s %10.1f %10.1f %10.1f %12.2f %12.2f %8d %8d\n", label.constData(), s, o, p, o / s, o / p,
                    rows, peerRows);
        std::printf("RESULT|search %s on the server, read again|%d|%.1f|same on SQLite|%.1f\n", label.constData(),
                    count, o, s);
        std::printf("RESULT|search %s on the server, read again|%d|%.1f|psql|%.1f\n", label.constData(), count, o, p);
        std::printf("%-10s %10.1f %10.1f %10s %12.2f   (nothing written since: searched in memory)\n", "",
                    harness::Median(sqliteKept), harness::Median(oursKept), "",
                    harness::Median(oursKept) / harness::Median(sqliteKept));
        std::printf("RESULT|search %s on the server, in memory|%d|%.1f|same on SQLite|%.1f\n", label.constData(), count,
                    harness::Median(oursKept), harness::Median(sqliteKept));
    }

    // One small statement, as identification and the choosers run them: our kept connection
    // against a fresh libpq connection for each.
    {
        // A single select is too short to time well, so each figure covers 500 of them.
        const int n = 500;
        std::vector<double> desk, pooled, fresh;
        for (int r = 0; r < runs; ++r) {
            // store::Connection is given only the file's name here, so the setting decides whether
            // it works on the file or the server.
            useServer(false);
            desk.push_back(ms([&] {
                for (int i = 0; i < n; ++i)
                    store::Connection(store::kFirmalarFile).select(QStringLiteral("select count(*) from KATEGORI"));
            }));
            useServer(true);
            pooled.push_back(ms([&] {
                for (int i = 0; i < n; ++i)
                    store::Connection(store::kFirmalarFile).select(QStringLiteral("select count(*) from KATEGORI"));
            }));
            fresh.push_back(ms([&] {
                for (int i = 0; i < n; ++i) {
                    QString error;
                    // Each round pays for connecting, signing in and closing again, which the kept
                    // connection avoids.
                    pg_conn* c = pgclient::Open(url, server->password(), &error);
                    PQclear(pgclient::Exec(c, QStringLiteral("select count(*) from KATEGORI"), {}, &error));
                    pgclient::Close(c);
                }
            }));
        }
        std::printf("\n%d small selects: sqlite %.1f ms, server with the kept connection %.1f ms, "
                    "a new libpq connection each %.1f ms (ratio %.2f)\n",
                    n, harness::Median(desk), harness::Median(pooled), harness::Median(fresh),
                    harness::Median(pooled) / harness::Median(fresh));
    }

    // The two windows are still alive here, so the setting turns away from the database before it
    // is dropped.
    useServer(false);
    server->dropDatabase(database);
    return 0;
}
