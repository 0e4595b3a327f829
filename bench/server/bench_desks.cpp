// Many desks on one server: 10, 50 and 100 desk processes, each the program's own company
// list on a PostgreSQL server of the bench's own (loopback, TLS), listening for the other
// desks' writes and catching up with them as a desk does. Ten of them save an edit of a
// company once a second each; every desk notes when its list holds each write. Prints the
// time from a write to its showing on every other desk (median, 99th percentile), writes
// not shown, and the server's work per write (statements, rows, buffers, processor time),
// in all and per desk, so that one sees whether it grows with the desks.
//   bench_desks [companies=10000] [runs=1]      (companies 0: the default)
// DESKS="10 50 100" chooses the desk counts, DESKS_SECONDS (20) the time each count writes.
#include "common/appfolder.h"
#include "common/pgclient.h"
#include "common/settings.h"
#include "companies/companyprofile.h"
#include "datagen.h"
#include "directory/directorydata.h"
#include "directory/directorylist.h"
#include "directory/records.h"
#include "store/connection.h"
#include "store/move.h"
#include "store/schema.h"
#include "store/serverlink.h"
#include "store/serversettings.h"
#include "support/pgserver.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <libpq-fe.h>
#include <map>
#include <unistd.h>

namespace {

// Runs one program in two roles: main prepares the server and the data, then starts its own
// executable again with --desk for every desk, and runDesk is what those processes run. A desk
// prints ready once its list is filled, reads the start and end times from standard input, and
// leaves a log of W (written), S (seen) and F (failed) lines when it ends. main joins the W lines
// of one desk with the S lines of the others by desk and write number, which works because the
// times come from one shared clock. The server's work is the difference of two snapshots around
// the run.
qint64 nowNs()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t); // one clock for every process of the machine
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The text carries the writer and the number of the write, so a reader needs nothing but the cell:
// desk 3 and write 100004 give masa-3-100004. look() splits it at the hyphens and wants exactly
// three parts, so a change of form has to be made in both places.
QString writtenText(int desk, int seq) { return QStringLiteral("masa-%1-%2").arg(desk).arg(seq); }

// ---- one desk -------------------------------------------------------------------------

// bench_desks --desk INDEX WRITER_KODU|0 KODU,KODU,... LOGFILE FIRST_SEQ
int runDesk(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The program's name, --desk and five values make seven. Leaving here prints no ready line,
    // which main takes as a desk that did not start.
    if (argc < 7)
        return 2;
    const int index = std::atoi(argv[2]);
    // 0 marks a desk that only reads: it schedules no writes and skips no writer in look().
    const qint64 ownKodu = std::atoll(argv[3]);
    std::vector<qint64> writers;
    for (const QString& k : QString::fromLatin1(argv[4]).split(u','))
        writers.push_back(k.toLongLong());
    const QString logPath = QString::fromLocal8Bit(argv[5]);
    // Each count of desks numbers its writes apart from those of the count before.
    const int firstSeq = std::atoi(argv[6]);

    store::ServerLink::instance(); // listens from here on
    QWidget window;
    directory::DirectoryList list(companies::CompanyProfile(), &window);
    bool ready = false;
    // Runs parallel to writers, one entry each. It starts at -1 so that even a write numbered 0
    // counts as new.
    std::vector<int> lastSeen(writers.size(), -1);
    QStringList log;
    const auto look = [&] {
        if (!ready)
            return;
        // Taken before the rows are searched, so the search adds nothing to the measured time.
        // Every write found in this fill gets the same moment.
        const qint64 at = nowNs();
        const auto& data = list.model()->dataSet();
        if (!data)
            return;
        for (size_t w = 0; w < writers.size(); ++w) {
            // A desk's own write says nothing about how long the others wait; main leaves out the
            // same pairs when it counts.
            if (writers[w] == ownKodu)
                continue;
            const int row = data->rowOfKodu(writers[w]);
            if (row < 0)
                continue;
            const QStringList parts = data->cellText(row, directory::kWebColumn).split(u'-');
            // A row not yet edited in this bench holds some other text in this column and is
            // passed over.
            if (parts.size() != 3 || parts[0] != QLatin1String("masa"))
                continue;
            const int seq = parts[2].toInt();
            // Only a higher number is logged, so a refill that brings nothing new adds no line. If
            // the list jumps from write 100002 to 100004, only 100004 is logged, and main lets it
            // stand for 100003 too.
            if (seq > lastSeen[w]) {
                lastSeen[w] = seq;
                log << QStringLiteral("S %1 %2 %3").arg(parts[1]).arg(seq).arg(at);
            }
        }
    };
    QObject::connect(&list, &directory::DirectoryList::filled, look);
    {
        bool filled = false;
        // Connected before the load is asked for, so a fill that ends inside the call is noticed
        // as well. The lambda refers to a local flag, which is why the connection is cut again
        // before the block ends.
        const auto once = QObject::connect(&list, &directory::DirectoryList::filled, [&] { filled = true; });
        list.KATEGORIYukle();
        while (!filled)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        QObject::disconnect(once);
    }
    // What the list holds now is where each writer's row stands before the run.
    ready = true;
    // This call raises lastSeen to the texts an earlier count of desks left in the rows; the S
    // lines it makes are then dropped, as they belong to no write of this run.
    look();
    log.clear();

    // The bench says when to start and to stop, on standard input.
    qint64 start = 0, end = 0;
    // Nothing is read until the event loop runs below; a line that comes earlier waits in the
    // pipe.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QTimer writeTimer;
    // One shot at a time: the next write is scheduled only when the last one has returned, so the
    // writes of one desk do not overlap.
    writeTimer.setSingleShot(true);
    int seq = firstSeq;
    directory::RecordTexts shown;
    // Spreads the writers over the second, each in its own tenth with a further shift inside it.
    // Desk 3 gets 300 ms plus 111 ms modulo 100 ms, so 311 ms; desk 9 gets 933 ms. With indexes 0
    // to 9 the phase stays below one second.
    const qint64 phase = qint64(index) * 1000000000 / 10 + qint64(index) * 37000000 % 100000000;
    const auto scheduleNext = [&] {
        // Counted from the common start and not from the last write, so delays do not add up: desk
        // 3's third write is due 2.311 s after the start however long the first two took. One that
        // is already late goes out at once.
        const qint64 due = start + phase + qint64(seq - firstSeq) * 1000000000;
        writeTimer.start(int(std::max<qint64>(0, (due - nowNs()) / 1000000)));
    };
    QObject::connect(&writeTimer, &QTimer::timeout, [&] {
        // Returning without scheduling ends this desk's writes; the event loop goes on, so later
        // fills are still noted.
        if (nowNs() >= end)
            return;
        // Every field but the web column keeps the text this desk last knew. The same record goes
        // along as shown, and the call can answer Changed when the row no longer matches.
        directory::RecordTexts values = shown;
        values[size_t(directory::kWebColumn)] = writtenText(index, seq);
        // Taken before the call, so the time to show includes the write itself.
        const qint64 at = nowNs();
        try {
            const directory::WriteResult r
                = directory::UpdateRecord(companies::CompanyProfile().table, ownKodu, values, &shown);
            if (r.outcome == directory::WriteOutcome::Done) {
                shown = directory::StoredForm(values);
                log << QStringLiteral("W %1 %2").arg(seq).arg(at);
            } else {
                // A failed write gets no W line, so main does not look for it on the other desks.
                // After Changed, the row as it now stands becomes the base of the next attempt.
                log << QStringLiteral("F %1").arg(seq);
                if (r.outcome == directory::WriteOutcome::Changed)
                    shown = r.current;
            }
        } catch (const store::DbError& e) {
            // simplified() turns line breaks in the message into spaces; main reads the log line
            // by line and would otherwise meet stray pieces of it.
            log << QStringLiteral("F %1 %2").arg(seq).arg(e.text().simplified());
        }
        // Counts on after a failure too. The due time is worked out from seq, so keeping the
        // number would make the next attempt due at once.
        ++seq;
        scheduleNext();
    });
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        // Zeroed and filled with at most 127 bytes, so that sscanf finds the end of the string.
        char line[128] = {};
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
        // One line is all that is expected. Left on, the notifier would fire again and again once
        // the other end of the pipe is closed.
        input.setEnabled(false);
        if (n <= 0
            || std::sscanf(line, "go %lld %lld", reinterpret_cast<long long*>(&start),
                           reinterpret_cast<long long*>(&end))
                   != 2) {
            QCoreApplication::exit(3);
            return;
        }
        // The record is read only now, so the first write starts from the row as it stands at the
        // start of the run.
        if (ownKodu > 0) {
            if (const auto current = directory::ReadRecord(companies::CompanyProfile().table, ownKodu))
                shown = *current;
            scheduleNext();
        }
        // Writes shown within two seconds of the last count as shown.
        QTimer::singleShot(int((end - nowNs()) / 1000000) + 2000, [] { QCoreApplication::exit(0); });
    });
    // Printed after the first fill and after the handlers are connected. Standard output is a pipe
    // here and is buffered, so without the flush main would go on waiting for this line.
    std::printf("ready\n");
    std::fflush(stdout);
    const int rc = app.exec();
    // The log is kept in memory and written once the loop has ended, so no file work falls into
    // the measured time. A desk that dies earlier leaves no log.
    QFile out(logPath);
    if (out.open(QIODevice::WriteOnly))
        out.write(log.join(u'\n').toUtf8() + '\n');
    return rc;
}

// ---- the bench ------------------------------------------------------------------------

// Processor time of the server and all its sessions, those ended included, in ms.
double serverCpuMs(qint64 postmaster)
{
    // Milliseconds in one clock tick: 10 with 100 ticks a second.
    const double tick = 1000.0 / double(sysconf(_SC_CLK_TCK));
    double total = 0;
    // Fields after the name: state ppid ... utime(12) stime(13) cutime(14) cstime(15).
    testsupport::ForEachProcessStat([&](qint64 pid, const QList<QByteArray>& f) {
        // The list counts from zero, so field 12 of the comment above is f[11], and the parent's
        // id is f[1].
        if (f.size() < 15)
            return;
        // The postmaster's child times hold the sessions that have ended and been waited for; live
        // sessions are its direct children and add their own times. A session passes from one sum
        // to the other when it ends, so it is neither lost nor counted twice.
        if (pid == postmaster)
            total += (f[11].toDouble() + f[12].toDouble() + f[13].toDouble() + f[14].toDouble()) * tick;
        else if (f[1].toLongLong() == postmaster)
            total += (f[11].toDouble() + f[12].toDouble()) * tick;
    });
    return total;
}

struct StatementWork {
    double calls = 0, rows = 0, buffers = 0, execMs = 0;
};

// Sums over all statements the server has recorded, leaving out those that name
// pg_stat_statements, so the bench's own reset and queries do not count. Right after a reset the
// sums can be null, which libpq gives as empty text and atof reads as 0.
StatementWork statementWork(pg_conn* c)
{
    QString error;
    PGresult* res
        = pgclient::Exec(c,
                         QStringLiteral("SELECT sum(calls), sum(rows), sum(shared_blks_hit + shared_blks_read),"
                                        " sum(total_exec_time) FROM pg_stat_statements"
                                        " WHERE query NOT ILIKE '%pg_stat_statements%'"),
                         {}, &error);
    StatementWork w;
    if (res && PQntuples(res) == 1) {
        w.calls = std::atof(PQgetvalue(res, 0, 0));
        w.rows = std::atof(PQgetvalue(res, 0, 1));
        w.buffers = std::atof(PQgetvalue(res, 0, 2));
        w.execMs = std::atof(PQgetvalue(res, 0, 3));
    }
    PQclear(res);
    return w;
}

// Sorts the caller's vector in place, and main relies on that for the largest value. The index is
// rounded down and kept inside the vector: with 10 values, 0.5 gives index 5 and 0.99 gives index
// 9, the largest.
double percentile(std::vector<double>& v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

} // namespace

int main(int argc, char** argv)
{
    // Decided before any application object is made, since a process can hold only one and runDesk
    // makes its own. The desks inherit the environment set below, the offscreen platform included.
    if (argc > 1 && std::string(argv[1]) == "--desk")
        return runDesk(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    const int asked = argc > 1 ? std::atoi(argv[1]) : 0;
    const int count = asked > 0 ? asked : 10000;
    // Unset, zero or negative gives 20 seconds; a smaller number than 5 is raised to 5.
    const int seconds = std::max(
        5, qEnvironmentVariableIntValue("DESKS_SECONDS") > 0 ? qEnvironmentVariableIntValue("DESKS_SECONDS") : 20);
    std::vector<int> deskCounts;
    // At least two desks, as a single one has no other desk to show its writes.
    for (const QString& d : qEnvironmentVariable("DESKS", QStringLiteral("10 50 100")).split(u' ', Qt::SkipEmptyParts))
        deskCounts.push_back(std::max(2, d.toInt()));
    // One server serves all the counts, so its connection limit follows the largest: 2 * 100 + 40
    // = 240 with the default counts.
    const int most = *std::max_element(deskCounts.begin(), deskCounts.end());
    // The phase in runDesk divides the second into ten parts, so a change here needs one there.
    constexpr int kWriters = 10;

    // Two connections a desk (its line and its kept one), a few spare.
    testsupport::PgServer::setOptions({QStringLiteral("max_connections=%1").arg(2 * most + 40),
                                       QStringLiteral("shared_buffers=128MB"),
                                       QStringLiteral("shared_preload_libraries=pg_stat_statements"),
                                       QStringLiteral("pg_stat_statements.track=all")});
    // The options come before this call because PostgreSQL takes max_connections and preloaded
    // libraries only when it starts.
    testsupport::PgServer* server = testsupport::PgServer::shared();
    if (!server) {
        std::printf("no PostgreSQL server: %s\n", qPrintable(testsupport::PgServer::why()));
        return 1;
    }
    // The desks share one data folder of this run's own that names the server; the demo
    // data given by bench/run-all are not used: each desk process holds the directory.
    QTemporaryDir dir;
    qputenv("DALORA_APPFOLDER", dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/.config")).toUtf8());
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8()); // private to this run, as the desks' toolkit wants
    const QString path = common::DataFilePath(store::kFirmalarFile);
    store::EnsureDataFiles();
    datagen::FillCompanies(path, count, 7);
    const QString database = server->createDatabase();
    const QString url = server->url(database);
    {
        store::Connection desk = store::Connection::atPath(path);
        store::Connection target = store::Connection::server(url, server->password());
        store::MoveToServer(desk, target);
        // Gives the planner statistics on the freshly loaded rows, so the first count does not run
        // on worse plans than the later ones.
        target.executeScript(QStringLiteral("VACUUM ANALYZE"));
        // Preloading the library only collects the figures; the view that statementWork reads
        // exists once the extension is created in this database.
        target.executeScript(QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_stat_statements"));
    }
    common::settings::SetValue(QStringLiteral("Database/Url"), url);
    store::SetServerPassword(server->password());
    std::vector<qint64> writerKodus;
    {
        store::Connection db = store::Connection::server(url, server->password());
        // The lowest numbers, one row for each writing desk, so no two desks edit the same record.
        // With fewer than ten companies there are fewer writers.
        for (auto rs = db.select(QStringLiteral("select kodu from KAYITLAR order by kodu limit %1").arg(kWriters));
             !rs.atEnd(); rs.next())
            writerKodus.push_back(rs.int64At(0));
    }
    QStringList koduTexts;
    for (const qint64 k : writerKodus)
        koduTexts << QString::number(k);
    QString error;
    pg_conn* stats = pgclient::Open(url, server->password(), &error);
    if (!stats) {
        std::printf("no statistics connection: %s\n", qPrintable(error));
        return 1;
    }

    std::printf("%d companies on one server; %d desks write once a second each, for %d s at each count\n", count,
                kWriters, seconds);
    std::printf("%6s %9s %9s %9s %8s %7s | per write: %8s %8s %9s %9s | per write and desk: %7s %7s %8s %8s\n", "desks",
                "p50 ms", "p99 ms", "max ms", "shown", "missed", "stmts", "rows", "buffers", "cpu ms", "stmts", "rows",
                "buffers", "cpu ms");
    struct PerDesk {
        double rows = 0, buffers = 0, cpuMs = 0;
    };
    // Ordered by the number of desks, so its first entry is the smallest count in whatever order
    // DESKS names them. A count named twice keeps its last figures.
    std::map<int, PerDesk> work;
    // Gives each count its own range of write numbers: the first starts at 100000, the second at
    // 200000. A text left in a row by an earlier count is thus lower than any new one.
    int round = 0;
    for (const int desks : deskCounts) {
        ++round;
        std::vector<std::unique_ptr<QProcess>> procs;
        QStringList logs;
        for (int i = 0; i < desks; ++i) {
            auto p = std::make_unique<QProcess>();
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            const QString log = dir.filePath(QStringLiteral("masa%1.log").arg(i));
            // The names are used again for each count; a desk that dies must not leave the log of
            // the count before to be read as its own.
            QFile::remove(log);
            logs << log;
            const qint64 own = i < int(writerKodus.size()) ? writerKodus[size_t(i)] : 0;
            p->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--desk"), QString::number(i), QString::number(own), koduTexts.join(u','), log,
                      QString::number(round * 100000)});
            procs.push_back(std::move(p));
        }
        bool allReady = true;
        for (auto& p : procs) {
            // Ends also when the process is gone; the line read is then empty and the count is
            // given up.
            while (!p->canReadLine() && p->state() != QProcess::NotRunning)
                p->waitForReadyRead(1000);
            allReady = p->readLine().startsWith("ready") && allReady;
        }
        if (!allReady) {
            std::printf("%d desks: a desk did not start\n", desks);
            for (auto& p : procs)
                p->kill();
            continue;
        }
        PQclear(pgclient::Exec(stats, QStringLiteral("SELECT pg_stat_statements_reset()"), {}, &error));
        const StatementWork before = statementWork(stats);
        // Read after the statement figures here and before them at the end, so the statistics
        // queries stay out of the processor time.
        const double cpuBefore = serverCpuMs(server->processId());
        // Half a second ahead, so that the line can reach every desk before the first write is
        // due.
        const qint64 start = nowNs() + 500000000;
        const qint64 end = start + qint64(seconds) * 1000000000;
        const QByteArray go = "go " + QByteArray::number(start) + ' ' + QByteArray::number(end) + '\n';
        for (auto& p : procs)
            p->write(go);
        // No event loop runs in this process, so waiting is what pushes the queued line into each
        // pipe.
        for (auto& p : procs)
            p->waitForBytesWritten(1000);
        // The desks end two seconds after the last write.
        for (auto& p : procs)
            p->waitForFinished(1000 * (seconds + 60));
        const double cpuMs = serverCpuMs(server->processId()) - cpuBefore;
        const StatementWork after = statementWork(stats);

        std::map<std::pair<int, int>, qint64> written; // (desk, seq) -> when
        // One list for each reading desk: the writer, the number of the write and when it was
        // seen.
        std::vector<std::vector<std::tuple<int, int, qint64>>> seen(static_cast<size_t>(desks));
        int failed = 0;
        for (int i = 0; i < desks; ++i) {
            // A desk without a log has seen nothing, so every write of the others counts as missed
            // on it.
            QFile f(logs[i]);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& line : f.readAll().split('\n')) {
                const QList<QByteArray> w = line.split(' ');
                if (w.size() >= 3 && w[0] == "W")
                    written[{i, w[1].toInt()}] = w[2].toLongLong();
                else if (w.size() >= 4 && w[0] == "S")
                    seen[size_t(i)].emplace_back(w[1].toInt(), w[2].toInt(), w[3].toLongLong());
                else if (w.size() >= 2 && w[0] == "F")
                    ++failed;
            }
        }
        // A write shows once a desk's list holds it or a later write of the same desk.
        std::vector<double> latencies;
        int missed = 0;
        // Each write is paired with every desk but its own. Ten desks writing 20 times each make
        // 200 writes and 200 * 9 = 1800 pairs.
        for (int r = 0; r < desks; ++r) {
            for (const auto& [key, at] : written) {
                if (key.first == r)
                    continue;
                qint64 shownAt = 0;
                for (const auto& [desk, seq, when] : seen[size_t(r)]) {
                    // Takes the earliest sighting of this write or a later one. If a desk logged
                    // 100002 and then 100004, write 100003 counts as shown at the moment of
                    // 100004.
                    if (desk == key.first && seq >= key.second && (shownAt == 0 || when < shownAt))
                        shownAt = when;
                }
                if (shownAt == 0)
                    ++missed;
                else
                    latencies.push_back(double(shownAt - at) / 1e6);
            }
        }
        // At least one, so the divisions below hold when no write succeeded.
        const double writes = std::max<double>(1, double(written.size()));
        const double calls = after.calls - before.calls, rows = after.rows - before.rows,
                     buffers = after.buffers - before.buffers;
        // The order matters: percentile has sorted the latencies by the time back() is read, which
        // makes the last one the longest.
        const double p50 = percentile(latencies, 0.5), p99 = percentile(latencies, 0.99),
                     worst = latencies.empty() ? 0 : latencies.back();
        std::printf("%6d %9.0f %9.0f %9.0f %8zu %7d | %19.1f %8.1f %9.1f %9.2f | %26.2f %7.2f %8.2f %8.3f\n", desks,
                    p50, p99, worst, latencies.size(), missed, calls / writes, rows / writes, buffers / writes,
                    cpuMs / writes, calls / writes / desks, rows / writes / desks, buffers / writes / desks,
                    cpuMs / writes / desks);
        if (failed)
            std::printf("       %d writes failed\n", failed);
        std::fflush(stdout);
        work[desks] = {rows / writes / desks, buffers / writes / desks, cpuMs / writes / desks};
        std::printf("RESULT|%d desks: a write shown on every other desk, median|%d|%.0f|limit|1000\n", desks, count,
                    p50);
        std::printf("RESULT|%d desks: a write shown on every other desk, 99th percentile|%d|%.0f|limit|1000\n", desks,
                    count, p99);
        if (missed)
            std::printf("RESULT|%d desks: writes never shown on a desk|%d|%d|limit|0\n", desks, count, missed);
    }
    // The server's work for one write and one desk, against the same with the fewest desks.
    if (work.size() > 1) {
        const auto& [fewest, base] = *work.begin();
        for (auto it = std::next(work.begin()); it != work.end(); ++it) {
            std::printf("RESULT|%d desks: server processor µs per write and desk|%d|%.0f|same at %d desks|%.0f\n",
                        it->first, count, it->second.cpuMs * 1000, fewest, base.cpuMs * 1000);
            std::printf("RESULT|%d desks: server buffers read per write and desk|%d|%.1f|same at %d desks|%.1f\n",
                        it->first, count, it->second.buffers, fewest, base.buffers);
        }
    }
    // Closed before the drop, since PostgreSQL refuses to drop a database that still has sessions.
    pgclient::Close(stats);
    server->dropDatabase(database);
    return 0;
}
