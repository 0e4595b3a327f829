// bench_sync COMPANIES RUNS: the demo companies as cards of a Radicale address book on
// loopback; our first sync into an empty directory and the round trip of one edited record,
// beside vdirsyncer syncing the same book into a folder and sending one edited card back.
// Prints "RESULT|what|companies|ours ms|peer|peer ms" lines (medians of the runs).
#include "common/appfolder.h"
#include "lists/contactfields.h"
#include "store/connection.h"
#include "store/schema.h"
#include "sync/carddav.h"
#include "sync/cards.h"
#include "sync/peers.h"

#include "harness/figures.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Measures a first sync and the sending of one change for two clients that share one address book.
// The demo companies are turned into cards and put on a local server; then in each run our own
// sync works first and vdirsyncer second, each in a new temporary folder. Edits stay in the shared
// book from run to run, so each run writes a text of its own. Failed steps are reported on
// standard error, and the medians of both clients are printed at the end.
bool writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// Times the whole process from its start to its end, as a user of the command would wait for it. A
// failure is reported, but the time is still returned and goes into the median.
double runVdirsyncer(const QString& config)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("/usr/bin/vdirsyncer"),
            {QStringLiteral("-v"), QStringLiteral("WARNING"), QStringLiteral("-c"), config, QStringLiteral("sync")});
    p.waitForFinished(-1);
    if (p.exitCode() != 0)
        std::fprintf(stderr, "vdirsyncer failed\n");
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
    // Past this many cards the server alone takes longer than a run: Radicale needed more
    // than twenty minutes to list a book of 100,000 cards once, before either client.
    if (n > 10000)
        return 0;
    // Kept between one and three: asking for 5 runs gives 3.
    const int runs = std::clamp(argc > 2 ? std::atoi(argv[2]) : 3, 1, 3);

    // The demo companies, as cards of one address book.
    QList<QPair<QString, QByteArray>> cards;
    {
        // Read before the runs begin, because each run points DALORA_APPFOLDER at an empty folder
        // of its own and the demo file would no longer be found.
        store::Connection demo = store::Connection::atPath(common::DataFilePath(store::kFirmalarFile));
        for (auto rs
             = demo.select(QStringLiteral("select kodu, %1 from KAYITLAR").arg(store::RecordColumns().join(u',')));
             !rs.atEnd(); rs.next()) {
            lists::ContactFields f;
            // Column 0 of the query is the company's number, so the record's fields start at
            // column 1.
            for (int c = 0; c < lists::kRecordFields; ++c)
                f[c] = rs.textAt(c + 1);
            // Made from the company's number and used both as the card's file name and inside the
            // card, so the two agree.
            const QString uid = esitle::RecordUid(lists::DirectoryKind::Companies, rs.int64At(0));
            cards.append({uid + QStringLiteral(".vcf"), esitle::CardOfRecord(f, lists::DirectoryKind::Companies, uid)});
        }
    }
    testsupport::CardServer server;
    QString why;
    // The book is filled only if the server started; either failure ends the bench before anything
    // is timed.
    if (!server.start(&why) || !server.seedBook(QStringLiteral("bench"), cards)) {
        std::fprintf(stderr, "radicale: %s\n", qPrintable(why));
        return 1;
    }
    const QUrl book = server.bookUrl(QStringLiteral("bench"));
    esitle::DavLogin login {server.user(), server.password(), {}, 3600};
    {
        // The server reads a new book once into its cache; neither client pays for that.
        esitle::DavClient warm(login);
        // Asks for the tag of each card in the book, which makes the server read them all. The
        // answer itself is not used.
        warm.propfind(book, 1,
                      "<?xml version=\"1.0\"?><D:propfind xmlns:D=\"DAV:\"><D:prop><D:getetag/></D:prop></D:propfind>");
    }

    std::vector<double> oursFirst, oursChange, peerFirst, peerChange;
    for (int r = 0; r < runs; ++r) {
        {
            QTemporaryDir dir;
            // Set before the data files are made and opened by name, so that they lie in this
            // run's empty folder.
            qputenv("DALORA_APPFOLDER", dir.path().toUtf8());
            store::EnsureDataFiles();
            store::Connection db(store::kFirmalarFile);
            esitle::DavClient client(login);
            const esitle::BookOptions options {book, lists::DirectoryKind::Companies, QStringLiteral("TELEFON"), true};
            QElapsedTimer t;
            t.start();
            const esitle::BookReport first = esitle::SyncAddressBook(client, db, options);
            oursFirst.push_back(double(t.nsecsElapsed()) / 1e6);
            // A count other than the number asked for is only reported; the time measured stays
            // among the results.
            if (first.received != n)
                std::fprintf(stderr, "ours: %d of %d cards taken\n", first.received, n);
            const qint64 kodu = db.select(QStringLiteral("select min(kodu) from KAYITLAR")).int64At(0);
            // The number ends in the run's own number, 0212 999 0 and then 0212 999 1. The book
            // keeps the edit of the run before, so the same text again would be no change.
            db.execute(QStringLiteral("update KAYITLAR set is1 = ? where kodu = ?"),
                       {QStringLiteral("0212 999 %1").arg(r), kodu});
            t.start();
            // Works on the same database as the first sync, so the one edited record is all there
            // is to send. The edit was made before the timer was started again.
            const esitle::BookReport change = esitle::SyncAddressBook(client, db, options);
            oursChange.push_back(double(t.nsecsElapsed()) / 1e6);
            if (change.sent != 1)
                std::fprintf(stderr, "ours: the change was not sent\n");
        }
        {
            QTemporaryDir dir;
            QDir().mkpath(dir.filePath(QStringLiteral("local")));
            const QString config = dir.filePath(QStringLiteral("config"));
            // The status folder lies in the temporary folder too, so vdirsyncer starts each run
            // without knowing any card. All four values are put in by one arg() call, so a percent
            // sign inside an address or password is not taken for a place to fill.
            writeFile(config, QStringLiteral(
                                  "[general]\nstatus_path = \"%1/status/\"\n"
                                  "[pair office]\na = \"local\"\nb = \"server\"\ncollections = null\n"
                                  "conflict_resolution = \"a wins\"\n"
                                  "[storage local]\ntype = \"filesystem\"\npath = \"%1/local/\"\nfileext = \".vcf\"\n"
                                  "[storage server]\ntype = \"carddav\"\nurl = \"%2\"\nusername = \"%3\"\n"
                                  "password = \"%4\"\n")
                                  .arg(dir.path(), book.toString(), server.user(), server.password())
                                  .toUtf8());
            // vdirsyncer wants a pair discovered before its first sync. It is done outside the
            // timed call, so only the sync itself is compared.
            QProcess::execute(QStringLiteral("/usr/bin/vdirsyncer"),
                              {QStringLiteral("-v"), QStringLiteral("ERROR"), QStringLiteral("-c"), config,
                               QStringLiteral("discover"), QStringLiteral("office")});
            peerFirst.push_back(runVdirsyncer(config));
            // One card edited in the folder, as a desktop address book would.
            QDir local(dir.filePath(QStringLiteral("local")));
            // Sorted by name, so the choice does not depend on the order in which the file system
            // lists the cards.
            const QString one
                = local.filePath(local.entryList({QStringLiteral("*.vcf")}, QDir::Files, QDir::Name).value(0));
            QFile f(one);
            f.open(QIODevice::ReadOnly);
            QByteArray card = f.readAll();
            f.close();
            // The note goes in just before the card's last line, with the line ending that cards
            // use. The run's number makes its text differ from the note of an earlier run.
            card.replace("END:VCARD", QStringLiteral("NOTE:değişti %1\r\nEND:VCARD").arg(r).toUtf8());
            writeFile(one, card);
            peerChange.push_back(runVdirsyncer(config));
        }
    }
    // The third field is the number of companies asked for; our median stands before the peer's,
    // both in milliseconds.
    std::printf("RESULT|sync: first sync of an address book|%d|%.1f|vdirsyncer|%.1f\n", n, harness::Median(oursFirst),
                harness::Median(peerFirst));
    std::printf("RESULT|sync: one change's round trip|%d|%.1f|vdirsyncer|%.1f\n", n, harness::Median(oursChange),
                harness::Median(peerChange));
    return 0;
}
