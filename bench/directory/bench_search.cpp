// The company list of the main window against the sqlite3 shell, in the same run,
// alternating, medians:
//  - a click on "Ara-Enter" until the list is painted, against the shell running the same
//    search as a LIKE scan over the seventeen columns with ORDER BY and printing the rows;
//    once with the table in memory and once after a change of the data file (read again);
//  - a click on the "FİRMA ADI" and on the "KATEGORİ" header until painted, against
//    `sort -V` of that column;
//  - resident memory with the list shown.
//   bench_search [companies=100000] [runs=5]
// With DALORA_APPFOLDER set to a folder of demo data it uses that folder as it is.
// Prints "RESULT|what|companies|ours ms|peer|peer ms" lines for bench/run-all.
#include "common/appfolder.h"
#include "common/clock.h"
#include "companies/companyprofile.h"
#include "datagen.h"
#include "directory/directorylist.h"
#include "harness/companylist.h"
#include "store/connection.h"
#include "store/schema.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QString likeQuery(const QString& text)
{
    QStringList terms;
    for (const QString& c : store::RecordColumns())
        terms << QStringLiteral("%1 LIKE '%%2%'").arg(c, text);
    return QStringLiteral("select kodu, %1 from KAYITLAR where %2 order by firma_adi;")
        .arg(store::RecordColumns().join(QStringLiteral(", ")), terms.join(QStringLiteral(" OR ")));
}

// Runs a program to its end, reading everything it prints; returns the lines printed.
qint64 runPeer(const QString& program, const QStringList& args, double* ms)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(program, args);
    qint64 lines = 0;
    while (p.state() != QProcess::NotRunning || p.bytesAvailable() > 0) {
        p.waitForReadyRead(100);
        lines += p.readAllStandardOutput().count('\n');
    }
    *ms = t.nsecsElapsed() / 1e6;
    return lines;
}

long residentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

void result(const char* what, int companies, double ours, const char* peer, double peerMs)
{
    std::printf("RESULT|%s|%d|%.1f|%s|%.1f\n", what, companies, ours, peer, peerMs);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = std::max(5, argc > 2 ? std::atoi(argv[2]) : 5);
    QTemporaryDir dir;
    const bool fresh = qEnvironmentVariableIsEmpty("DALORA_APPFOLDER");
    if (fresh)
        qputenv("DALORA_APPFOLDER", dir.path().toUtf8());
    // As the program starts: a folder of an earlier version gains what later ones add.
    store::EnsureDataFiles();
    if (fresh)
        datagen::FillCompanies(common::DataFilePath(store::kFirmalarFile), count, 7);
    const QString path = common::DataFilePath(store::kFirmalarFile);

    // Start-up: the list is read while the 2000 ms splash shows, as the program does.
    const long before = residentKb();
    directory::PreloadDirectory(QStringLiteral("KAYITLAR"));
    {
        QElapsedTimer splash;
        splash.start();
        while (splash.elapsed() < 2000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    QElapsedTimer startTimer;
    startTimer.start();
    harness::CompanyListWindow window;
    directory::DirectoryList& list = window.list();
    // From the click until painted.
    auto searchUntilPainted = [&](const QString& text) {
        QElapsedTimer t;
        t.start();
        window.search(text);
        return t.nsecsElapsed() / 1e6;
    };
    auto touchFile = [] {
        store::Connection db(store::kFirmalarFile);
        harness::TouchCompanies(db);
    };
    window.openLikeTheMainWindow();
    const double start = startTimer.nsecsElapsed() / 1e6;
    std::printf("first fill %.1f ms, %d rows, resident %ld MB (before %ld MB)\n", start, list.model()->rowCount(),
                residentKb() / 1024, before / 1024);
    std::printf("RESULT|start-up after the splash|%d|%.1f|limit|2000\n", count, start);

    for (const QString& text : {QString(), QStringLiteral("ank"), QStringLiteral("a")}) {
        const QByteArray label = text.isEmpty() ? QByteArray("empty") : "\"" + text.toUtf8() + "\"";
        std::vector<double> memory, reread, peer;
        qint64 peerRows = 0;
        for (int i = 0; i < runs; ++i) {
            memory.push_back(searchUntilPainted(text));
            double ms = 0;
            peerRows = runPeer(QStringLiteral("sqlite3"), {path, likeQuery(text)}, &ms);
            peer.push_back(ms);
            touchFile();
            reread.push_back(searchUntilPainted(text));
        }
        std::printf("search %s: %d rows (sqlite3 printed %lld), resident %ld MB\n", label.constData(),
                    list.model()->rowCount(), peerRows, residentKb() / 1024);
        result(QByteArray("search " + label + ", in memory").constData(), count, median(memory), "sqlite3",
               median(peer));
        result(QByteArray("search " + label + ", read again").constData(), count, median(reread), "sqlite3",
               median(peer));
    }

    // Header clicks on FİRMA ADI (distinct texts) and KATEGORİ (a dozen values) against
    // sort -V (its own threads) of the same texts.
    list.searchBox()->clear();
    searchUntilPainted(QString());
    QTemporaryDir sortDir;
    const struct {
        int column;
        const char* what;
    } sorts[] = {{1, "sort by FİRMA ADI"}, {0, "sort by KATEGORİ"}};
    for (const auto& s : sorts) {
        const QString texts = sortDir.filePath(QStringLiteral("column%1.txt").arg(s.column));
        {
            QFile f(texts);
            f.open(QIODevice::WriteOnly);
            for (int r = 0; r < list.model()->rowCount(); ++r)
                f.write(QString(list.model()->cellText(r, s.column)).replace(u'\n', u' ').toUtf8() + '\n');
        }
        std::vector<double> ours, peer;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer t;
            t.start();
            list.sortByHeader(s.column);
            list.view()->viewport()->repaint();
            ours.push_back(t.nsecsElapsed() / 1e6);
            double ms = 0;
            runPeer(QStringLiteral("sort"), {QStringLiteral("-V"), texts}, &ms);
            peer.push_back(ms);
        }
        result(s.what, count, median(ours), "sort -V", median(peer));
    }
    std::printf("resident with the list shown: %ld MB\n", residentKb() / 1024);
    std::printf("RESULT|resident MB|%d|%ld|limit|600\n", count, residentKb() / 1024);
    return 0;
}
