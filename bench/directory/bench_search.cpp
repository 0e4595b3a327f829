// The company list of the main window against the sqlite3 shell and sort -V, in the same
// run, alternating, medians:
//  - from the click on the login's OK until the company list is painted (the 2000 ms
//    splash included), through the program's own login, splash and main window;
//  - a click on "Ara-Enter" until the list is painted, against the shell running the same
//    search as a LIKE scan over the seventeen columns with ORDER BY and printing the rows;
//    once with the table in memory and once after a change of the data file (read again);
//  - the first search after another program wrote 1, 1,000 and 50,000 rows;
//  - a click on the "FİRMA ADI", "KATEGORİ" and "ŞEHİR" headers until painted, against
//    `sort -V` of that column; the list's own sort of columns whose headers do not sort
//    (numbers, e-mails, addresses) likewise;
//  - resident memory with the list shown, and its peak over all of the above;
//  - the searches again on a second data set whose every field holds a text of its own
//    (made once beside the demo data, in FOLDER-dolu).
//   bench_search [companies=100000] [runs=5]
// With DALORA_APPFOLDER set to a folder of demo data it uses that folder as it is.
// Prints "RESULT|what|companies|ours ms|peer|peer ms" lines for bench/run-all.
#include "common/appfolder.h"
#include "common/dialogs.h"
#include "companies/companyprofile.h"
#include "datagen.h"
#include "directory/directorylist.h"
#include "harness/companylist.h"
#include "harness/memory.h"
#include "shell/loginwindow.h"
#include "shell/programflow.h"
#include "shell/splashwindow.h"
#include "store/connection.h"
#include "store/password.h"
#include "store/schema.h"

#include "harness/figures.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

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

void result(const QByteArray& what, int companies, double ours, const char* peer, double peerMs)
{
    harness::PrintResult(what.constData(), companies, ours, peer, peerMs);
}

// Clicks "Ara-Enter" with the text typed and waits until the list is painted; a read off the
// user-interface thread is waited for.
double searchUntilPainted(directory::DirectoryList& list, const QString& text)
{
    QElapsedTimer t;
    t.start();
    list.searchBox()->setText(text);
    QSignalSpy filled(&list, &directory::DirectoryList::filled);
    list.searchButton()->click();
    while (filled.isEmpty())
        filled.wait(10000);
    list.view()->viewport()->repaint();
    return t.nsecsElapsed() / 1e6;
}

// Another program writes n rows of the companies (their texts stay as they were).
void writeRowsElsewhere(int n)
{
    store::Connection db(store::kFirmalarFile);
    db.execute(QStringLiteral("update KAYITLAR set ulke = ulke where kodu in "
                              "(select kodu from KAYITLAR order by kodu limit %1)")
                   .arg(n));
}

// The searches in memory and read again, against the shell.
void searches(directory::DirectoryList& list, int count, int runs, const QByteArray& suffix)
{
    const QString path = common::DataFilePath(store::kFirmalarFile);
    for (const QString& text : {QString(), QStringLiteral("ank"), QStringLiteral("a")}) {
        const QByteArray label = text.isEmpty() ? QByteArray("empty") : "\"" + text.toUtf8() + "\"";
        std::vector<double> memory, reread, peer;
        qint64 peerRows = 0;
        for (int i = 0; i < runs; ++i) {
            memory.push_back(searchUntilPainted(list, text));
            double ms = 0;
            peerRows = runPeer(QStringLiteral("sqlite3"), {path, harness::LikeSearchQuery(text)}, &ms);
            peer.push_back(ms);
            store::Connection db(store::kFirmalarFile);
            harness::TouchCompanies(db);
            reread.push_back(searchUntilPainted(list, text));
        }
        std::printf("search %s%s: %d rows (sqlite3 printed %lld), resident %ld MB\n", label.constData(),
                    suffix.constData(), list.model()->rowCount(), peerRows, long(harness::StatusMb("VmRSS")));
        result("search " + label + suffix + ", in memory", count, harness::Median(memory), "sqlite3",
               harness::Median(peer));
        result("search " + label + suffix + ", read again", count, harness::Median(reread), "sqlite3",
               harness::Median(peer));
    }
}

// Sorts of one column until painted (header is null: the list's own sort of a column whose
// header does not sort), against sort -V of the same texts.
void sortRow(directory::DirectoryList& list, int column, const QByteArray& what, bool byHeader, int count, int runs,
             const QTemporaryDir& dir)
{
    const QString texts = dir.filePath(QStringLiteral("column%1.txt").arg(column));
    {
        QFile f(texts);
        f.open(QIODevice::WriteOnly);
        for (int r = 0; r < list.model()->rowCount(); ++r)
            f.write(QString(list.model()->cellText(r, column)).replace(u'\n', u' ').toUtf8() + '\n');
    }
    std::vector<double> ours, peer;
    bool descending = false;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        if (byHeader) {
            list.sortByHeader(column);
        } else {
            descending = !descending;
            list.model()->sortByColumn(column, descending);
        }
        list.view()->viewport()->repaint();
        ours.push_back(t.nsecsElapsed() / 1e6);
        double ms = 0;
        runPeer(QStringLiteral("sort"), {QStringLiteral("-V"), texts}, &ms);
        peer.push_back(ms);
    }
    result(what, count, harness::Median(ours), "sort -V", harness::Median(peer));
}

// Starts a timer when the splash hides.
class SplashEnd : public QObject {
public:
    explicit SplashEnd(QElapsedTimer* timer) : m_timer(timer) { }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && !m_timer->isValid())
            m_timer->start();
        return QObject::eventFilter(watched, event);
    }

private:
    QElapsedTimer* m_timer;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    shell::PrepareApplication();
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = std::max(5, argc > 2 ? std::atoi(argv[2]) : 5);
    QTemporaryDir dir;
    const bool fresh = qEnvironmentVariableIsEmpty("DALORA_APPFOLDER");
    if (fresh)
        qputenv("DALORA_APPFOLDER", dir.path().toUtf8());
    const QString demoFolder = common::AppFolder();
    // As the program starts: a folder of an earlier version gains what later ones add.
    store::EnsureDataFiles();
    if (fresh)
        datagen::FillCompanies(common::DataFilePath(store::kFirmalarFile), count, 7);
    QTemporaryDir sortDir;

    {
        // The program as it starts: login, splash (the table is read meanwhile), main window.
        auto flow = std::make_unique<shell::ProgramFlow>();
        flow->start();
        QApplication::processEvents();
        // The splash hides just before the main window is made.
        QElapsedTimer splashEnd;
        SplashEnd watch(&splashEnd);
        flow->splash()->installEventFilter(&watch);
        flow->login()
            ->findChild<QLineEdit*>(QStringLiteral("xpText1"))
            ->setText(store::EffectiveDefaultLoginPassword());
        QElapsedTimer login;
        login.start();
        flow->login()->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
        while (!flow->mainWindow() || flow->mainWindow()->companies()->isReading()
               || flow->mainWindow()->companies()->model()->rowCount() == 0)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        flow->mainWindow()->repaint();
        const double toPainted = login.nsecsElapsed() / 1e6;
        const double afterSplash = splashEnd.nsecsElapsed() / 1e6;
        directory::DirectoryList& list = *flow->mainWindow()->companies();
        std::printf("login OK to painted %.1f ms, after the splash %.1f ms, %d rows, resident %ld MB\n", toPainted,
                    afterSplash, list.model()->rowCount(), long(harness::StatusMb("VmRSS")));
        result("login OK to the list painted", count, toPainted, "limit", 2300);
        result("start-up after the splash", count, afterSplash, "limit", 300);

        searches(list, count, runs, QByteArray());

        // The first search after another program wrote rows: a few are read again, many
        // make a whole read.
        for (const int written : {1, 1000, 50000}) {
            if (written >= count)
                continue;
            std::vector<double> ours, peer;
            for (int i = 0; i < runs; ++i) {
                writeRowsElsewhere(written);
                ours.push_back(searchUntilPainted(list, QStringLiteral("ank")));
                double ms = 0;
                runPeer(QStringLiteral("sqlite3"),
                        {common::DataFilePath(store::kFirmalarFile), harness::LikeSearchQuery("ank")}, &ms);
                peer.push_back(ms);
            }
            result(QByteArray("search \"ank\" after another program wrote ") + QByteArray::number(written) + " rows",
                   count, harness::Median(ours), "sqlite3", harness::Median(peer));
        }

        // Header clicks: distinct names, a dozen categories, ten cities.
        searchUntilPainted(list, QString());
        sortRow(list, 1, "sort by FİRMA ADI", true, count, runs, sortDir);
        sortRow(list, 0, "sort by KATEGORİ", true, count, runs, sortDir);
        sortRow(list, 11, "sort by ŞEHİR", true, count, runs, sortDir);
        std::printf("resident with the list shown: %ld MB\n", long(harness::StatusMb("VmRSS")));
        result("resident MB", count, harness::StatusMb("VmRSS"), "limit", 600);
        result("peak resident MB (start-up, searches, reads, header sorts)", count, harness::StatusMb("VmHWM"), "limit",
               450);
        // Columns whose headers do not sort, by the list's own sort: numbers, e-mails, addresses.
        sortRow(list, 4, "list sort by İŞ TEL-1 (its header does not sort)", false, count, runs, sortDir);
        sortRow(list, 13, "list sort by POSTA KODU (its header does not sort)", false, count, runs, sortDir);
        sortRow(list, 14, "list sort by E-MAIL (its header does not sort)", false, count, runs, sortDir);
        sortRow(list, 16, "list sort by AÇIK ADRES (its header does not sort)", false, count, runs, sortDir);
        result("peak resident MB (and the list sorts)", count, harness::StatusMb("VmHWM"), "limit", 450);
    }

    // The second data set: every field filled with a text of its own.
    const QString fullFolder = QDir::cleanPath(demoFolder) + QStringLiteral("-dolu");
    if (!QFileInfo::exists(QDir(fullFolder).filePath(store::kFirmalarFile))) {
        std::printf("making %d companies with every field filled in %s ...\n", count, qPrintable(fullFolder));
        std::fflush(stdout);
        QDir(fullFolder).removeRecursively();
        QDir().mkpath(fullFolder);
        qputenv("DALORA_APPFOLDER", fullFolder.toUtf8());
        store::EnsureDataFiles();
        datagen::FillCompanies(common::DataFilePath(store::kFirmalarFile), count, 7, true);
    }
    qputenv("DALORA_APPFOLDER", fullFolder.toUtf8());
    store::EnsureDataFiles();
    {
        harness::CompanyListWindow window;
        window.openLikeTheMainWindow();
        searches(window.list(), count, runs, QByteArrayLiteral(" (every field filled)"));
    }
    return 0;
}
