// The company list as it follows the user and other programs, without a click:
//  - search as you type: "ankara" typed into the search box at one key per 150 ms, the keys
//    arriving as a keyboard's do, queued while the window is busy. For each key, how many
//    keys typed before it the painted list has not yet taken in (at most one is the goal),
//    and the time from the last key until its list is painted, beside the sqlite3 shell's
//    same search;
//  - a desk on its own file: another program (the sqlite3 shell) renames a company, and the
//    list, its search box holding the new name, shows the row without a click; from the
//    shell's end until the list is painted, median and the slowest run, against 1 s.
//   bench_live [companies=100000] [runs=5]
// DALORA_APPFOLDER names a folder of demo data; the company renamed gets its name back.
// Prints "RESULT|what|companies|ours|peer|peer's" lines for bench/run-all.
#include "common/appfolder.h"
#include "datagen.h"
#include "directory/directorylist.h"
#include "harness/companylist.h"
#include "store/connection.h"
#include "store/schema.h"

#include "harness/figures.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QInputDevice>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

double runShell(const QStringList& args)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(QStringLiteral("sqlite3"), args);
    while (p.state() != QProcess::NotRunning || p.bytesAvailable() > 0) {
        p.waitForReadyRead(100);
        p.readAllStandardOutput();
    }
    if (p.exitCode() != 0)
        std::fprintf(stderr, "sqlite3: %s\n", p.readAllStandardError().constData());
    return t.nsecsElapsed() / 1e6;
}

void processFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Typed {
    int mostBehind = 0;   // keys typed before one that the painted list had not taken in
    double lastKeyMs = 0; // the last key until the list of the whole word is painted
};

// Types the word a key per interval from another thread, as a keyboard's keys come in
// whatever the window is doing, and notes each list painted with the text it searched.
Typed typeWord(directory::DirectoryList& list, const QString& word, int intervalMs)
{
    QLineEdit* box = list.searchBox();
    box->setFocus();
    // Key events name their device, made on first use: made here, on the window's thread.
    QInputDevice::primaryKeyboard();
    struct Painted {
        double ms;
        QString text;
    };
    std::vector<Painted> painted;
    QElapsedTimer clock;
    auto connection = QObject::connect(&list, &directory::DirectoryList::filled, &list, [&] {
        list.view()->viewport()->repaint();
        painted.push_back({clock.nsecsElapsed() / 1e6, box->text()});
    });
    clock.start();
    std::thread keyboard([&] {
        const auto start = std::chrono::steady_clock::now();
        for (qsizetype k = 0; k < word.size(); ++k) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(k * intervalMs));
            const QString key(word[k]);
            QCoreApplication::postEvent(box, new QKeyEvent(QEvent::KeyPress, 0, Qt::NoModifier, key));
            QCoreApplication::postEvent(box, new QKeyEvent(QEvent::KeyRelease, 0, Qt::NoModifier, key));
        }
    });
    while (painted.empty() || painted.back().text != word) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (clock.elapsed() > 120000)
            break;
    }
    keyboard.join();
    QObject::disconnect(connection);
    // The painted text's length when each key came (and one interval after the last).
    Typed out;
    for (qsizetype k = 1; k <= word.size(); ++k) {
        const double at = double(k * intervalMs);
        qsizetype shown = 0;
        for (const Painted& p : painted) {
            if (p.ms <= at && word.startsWith(p.text))
                shown = p.text.size();
        }
        out.mostBehind = std::max(out.mostBehind, int(k - shown));
    }
    if (!painted.empty() && painted.back().text == word)
        out.lastKeyMs = painted.back().ms - double((word.size() - 1) * intervalMs);
    std::printf("typed \"%s\":", qPrintable(word));
    for (const Painted& p : painted)
        std::printf(" %s@%.0f", qPrintable(p.text), p.ms);
    std::printf("\n");
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = std::max(3, argc > 2 ? std::atoi(argv[2]) : 5);
    QTemporaryDir dir;
    const bool fresh = qEnvironmentVariableIsEmpty("DALORA_APPFOLDER");
    if (fresh)
        qputenv("DALORA_APPFOLDER", dir.path().toUtf8());
    store::EnsureDataFiles();
    const QString file = common::DataFilePath(store::kFirmalarFile);
    if (fresh)
        datagen::FillCompanies(file, count, 7);

    harness::CompanyListWindow window;
    window.openLikeTheMainWindow();
    directory::DirectoryList& list = window.list();

    const QString word = QStringLiteral("ankara");
    constexpr int kInterval = 150;
    int mostBehind = 0;
    std::vector<double> lastKey, peer;
    for (int r = 0; r < runs; ++r) {
        window.search(QString());
        processFor(300);
        const Typed typed = typeWord(list, word, kInterval);
        mostBehind = std::max(mostBehind, typed.mostBehind);
        lastKey.push_back(typed.lastKeyMs);
        peer.push_back(runShell({QStringLiteral("-readonly"), file, harness::LikeSearchQuery(word)}));
    }
    harness::PrintResult(
        "search as you type \"ankara\", a key each 150 ms: keys the painted list is behind at most (keys)", count,
        mostBehind, "limit", 1);
    harness::PrintResult("search as you type \"ankara\": the last key until its list is painted", count,
                         harness::Median(lastKey), "sqlite3", harness::Median(peer));

    // Another program renames a company; the list, searching for the new name, shows it.
    qint64 kodu = 0;
    QString name;
    {
        store::Connection db(store::kFirmalarFile);
        auto rs = db.select(QStringLiteral("select kodu, firma_adi from KAYITLAR order by kodu limit 1 offset ?"),
                            {qint64(count / 2)});
        kodu = rs.int64At(0);
        name = rs.textAt(1);
    }
    std::vector<double> shown;
    for (int r = 0; r < runs; ++r) {
        const QString renamed = QStringLiteral("ZZ CANLI %1").arg(r);
        window.search(renamed);
        processFor(1500);
        QSignalSpy filled(&list, &directory::DirectoryList::filled);
        runShell({file, QStringLiteral("update KAYITLAR set firma_adi = '%1' where kodu = %2").arg(renamed).arg(kodu)});
        QElapsedTimer t;
        t.start();
        while (list.model()->rowCount() != 1 && t.elapsed() < 30000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        list.view()->viewport()->repaint();
        shown.push_back(t.nsecsElapsed() / 1e6);
        if (list.model()->rowCount() != 1)
            std::fprintf(stderr, "the renamed company was not shown within 30 s\n");
    }
    runShell({file, QStringLiteral("update KAYITLAR set firma_adi = '%1' where kodu = %2")
                        .arg(QString(name).replace(u'\'', QStringLiteral("''")))
                        .arg(kodu)});
    harness::PrintResult("a desk on its own file: another program's write shown without a click, median", count,
                         harness::Median(shown), "limit", 1000);
    harness::PrintResult("a desk on its own file: another program's write shown without a click, slowest", count,
                         *std::max_element(shown.begin(), shown.end()), "limit", 1000);
    return 0;
}
