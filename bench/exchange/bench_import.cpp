// Importing a directory's worth of cards: reading them (ours against Python's vobject),
// reading the same records as CSV (ours against Python's csv module), planning the import
// against the records already there, and the one transaction that writes them (against the
// sqlite3 shell running the same inserts); then the whole CSV import as the user runs it,
// through the list's import command and its windows from the file choice to the message
// that it is done, against Python's csv module reading the file, checking duplicates and
// piping the inserts into the sqlite3 shell.
//
//   bench_import [COMPANIES [RUNS]]
//
// The records come from the data folder in DALORA_APPFOLDER (bench/run-all's demo data),
// or are generated when it is not set; the writes go to a fresh folder of their own, so
// the demo data stays as it was. Prints readable lines and, for bench/run-all,
// "RESULT|what|companies|ours ms|peer|peer ms" lines (medians of the runs).
#include "common/appfolder.h"
#include "common/clock.h"
#include "companies/companyprofile.h"
#include "datagen.h"
#include "directory/directorylist.h"
#include "directory/records.h"
#include "harness/memory.h"
#include "lists/csv.h"
#include "lists/importplan.h"
#include "lists/vcard.h"
#include "records.h"
#include "store/connection.h"
#include "store/numberkey.h"
#include "store/schema.h"
#include "support/scripteddialogs.h"

#include "harness/figures.h"
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>

namespace {

// vobject needs about 0.4 ms a card: above this many it is not run (minutes a run).
constexpr int kMostCardsForVobject = 100000;

// Milliseconds Python spends in the statement, timed inside Python (start-up and imports
// left out, as ours is timed inside the program); the file's path is sys.argv[1].
double pythonMs(const QString& statement, const QString& path)
{
    const QString script = QStringLiteral("import sys, time, csv, vobject\n"
                                          "t = time.perf_counter()\n%1\n"
                                          "print((time.perf_counter() - t) * 1000)\n")
                               .arg(statement);
    QProcess p;
    p.start("/usr/bin/python3", {"-c", script, path});
    p.waitForFinished(-1);
    if (p.exitCode() != 0)
        std::fprintf(stderr, "%s\n", p.readAllStandardError().constData());
    return p.readAllStandardOutput().trimmed().toDouble();
}

void result(const char* what, int companies, double ours, const char* peer, double peerMs, const char* unit = "ms")
{
    std::printf("%-34s %8d records  ours %9.1f %s", what, companies, ours, unit);
    if (peerMs > 0)
        std::printf("   %s %9.1f %s   ours/peer %.2f", peer, peerMs, unit, ours / peerMs);
    std::printf("\n");
    harness::PrintResult(what, companies, ours, peer, peerMs);
}

// The visible window of that name (the import's windows are shown, not run modally).
QDialog* openWindow(QWidget* host, const char* name)
{
    for (QDialog* d : host->findChildren<QDialog*>(QString::fromLatin1(name))) {
        if (d->isVisible())
            return d;
    }
    return nullptr;
}

// The company list's import command on the file, its column window confirmed as it guessed
// and its summary answered yes, until the message that the import is done.
double importThroughTheWindows(const QString& csv)
{
    testsupport::ScriptedDialogs dialogs;
    QWidget host;
    directory::DirectoryList list(companies::CompanyProfile(), &host);
    list.KATEGORIYukle();
    for (int i = 0; i < 4; ++i)
        dialogs.yesNo << true; // new categories, the summary
    dialogs.files << csv;
    auto done = [&] {
        for (const testsupport::ShownMessage& m : dialogs.shown) {
            if (!m.question)
                return true;
        }
        return false;
    };
    QElapsedTimer t;
    t.start();
    list.importContacts();
    bool mapped = false;
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Records the file holds twice are skipped, all at once, as the pipeline skips them.
        if (QDialog* twice = openWindow(&host, "ImportDuplicates")) {
            twice->findChild<QCheckBox*>(QStringLiteral("ImportForAll"))->setChecked(true);
            twice->findChild<QPushButton*>(QStringLiteral("ImportContinue"))->click();
        }
        if (QDialog* mapping = mapped ? nullptr : openWindow(&host, "ImportColumns")) {
            mapping->findChild<QPushButton*>(QStringLiteral("ImportContinue"))->click();
            mapped = true;
        }
    }
    const double ms = harness::MsSince(t);
    if (!dialogs.last().text.startsWith(QStringLiteral("İÇE AKTARMA TAMAMLANDI")))
        std::fprintf(stderr, "import: %s\n", qPrintable(dialogs.last().text));
    return ms;
}

// Python's csv module reading the file, a set of name and numbers for the duplicates, and
// the inserts piped into the sqlite3 shell in one transaction, timed as one pipeline.
double pythonPipelineMs(const QString& csv, const QString& file)
{
    const QString script
        = QStringLiteral(
              "import sys, csv\n"
              "cols = '%1'\n"
              "q = lambda v: \"'\" + v.replace(\"'\", \"''\") + \"'\"\n"
              "seen = set()\n"
              "out = sys.stdout\n"
              "out.write('BEGIN;\\n')\n"
              "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
              "    rows = csv.reader(f)\n"
              "    next(rows)\n"
              "    for r in rows:\n"
              "        key = (r[1].upper(),) + tuple(''.join(c for c in r[i] if c.isdigit()) for i in (3, 4, 5, 7, 8, "
              "9))\n"
              "        if key in seen:\n"
              "            continue\n"
              "        seen.add(key)\n"
              "        out.write('INSERT INTO KAYITLAR (' + cols + ') VALUES (' + ', '.join(map(q, r)) + ');\\n')\n"
              "out.write('COMMIT;\\n')\n")
              .arg(store::RecordColumns().join(QStringLiteral(", ")));
    QElapsedTimer t;
    t.start();
    QProcess shell;
    shell.start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("python3 -c \"$0\" \"$1\" | sqlite3 -bail \"$2\""), script, csv, file});
    shell.waitForFinished(-1);
    const double ms = harness::MsSince(t);
    if (shell.exitCode() != 0)
        std::fprintf(stderr, "pipeline: %s\n", shell.readAllStandardError().constData());
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = std::max(1, argc > 2 ? std::atoi(argv[2]) : 1);
    std::vector<lists::ContactFields> records = bench::LoadRecords(count);
    const int n = int(records.size());

    QTemporaryDir dir;
    QVector<QStringList> table;
    table << QStringList {"KATEGORİ",      "FİRMA ADI",  "İLGİLİ KİŞİ-1", "CEP TEL-1", "İŞ TEL-1",  "İŞ TEL-2",
                          "İLGİLİ KİŞİ-2", "CEP TEL-2",  "FAKS-1",        "FAKS-2",    "ÜLKE",      "ŞEHİR",
                          "İLÇE",          "POSTA KODU", "E-MAIL",        "WEB SİTE",  "AÇIK ADRES"};
    for (const lists::ContactFields& f : records)
        table << QStringList(f.begin(), f.end());
    const QByteArray vcfData = lists::WriteVCards(records, lists::DirectoryKind::Companies);
    QByteArray csvData = lists::WriteCsv(table);
    const QString vcf = dir.filePath("cards.vcf");
    const QString csv = dir.filePath("rows.csv");
    {
        QFile f(vcf);
        f.open(QIODevice::WriteOnly);
        f.write(vcfData);
        QFile g(csv);
        g.open(QIODevice::WriteOnly);
        g.write(csvData);
    }

    // Reading, ours and the peer's in turn.
    std::vector<double> oursVcf, vobjectVcf, oursCsv, pythonCsv;
    lists::VCardReadResult read;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        int reported = 0;
        read = lists::ReadVCards(vcfData, lists::DirectoryKind::Companies, [&](int) { return ++reported > 0; });
        oursVcf.push_back(harness::MsSince(t));
        if (n <= kMostCardsForVobject) {
            vobjectVcf.push_back(pythonMs(QStringLiteral("n = sum(1 for _ in vobject.readComponents("
                                                         "open(sys.argv[1], encoding='utf-8').read()))"),
                                          vcf));
        }
        t.restart();
        const lists::CsvReadResult rows = lists::ReadCsv(csvData);
        oursCsv.push_back(harness::MsSince(t));
        if (int(rows.rows.size()) != n + 1)
            std::fprintf(stderr, "CSV: %d rows read of %d\n", int(rows.rows.size()) - 1, n);
        pythonCsv.push_back(pythonMs(QStringLiteral("n = sum(1 for _ in csv.reader("
                                                    "open(sys.argv[1], encoding='utf-8-sig', newline='')))"),
                                     csv));
    }
    if (int(read.contacts.size()) != n)
        std::fprintf(stderr, "vCard: %d cards read of %d\n", int(read.contacts.size()), n);
    result("import: read vCards", n, harness::Median(oursVcf), "python3-vobject", harness::Median(vobjectVcf));
    result("import: read CSV", n, harness::Median(oursCsv), "python3 csv module", harness::Median(pythonCsv));

    // Planning against a directory that holds the same records: every one a duplicate.
    std::vector<lists::ExistingRecord> existing;
    existing.reserve(records.size());
    for (size_t i = 0; i < records.size(); ++i)
        existing.push_back({qint64(i + 1), records[i]});
    lists::ImportRules rules;
    rules.storedForm = [](const lists::ContactFields& typed) { return directory::StoredForm(typed); };
    rules.categories = datagen::CompanyCategories();
    std::vector<double> planMs;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        const lists::ImportPlan plan = lists::PlanImport(lists::CandidatesFromVCards(read.contacts), existing, rules);
        planMs.push_back(harness::MsSince(t));
        if (plan.count(lists::ImportState::Duplicate) != n)
            std::fprintf(stderr, "plan: %d duplicates of %d\n", plan.count(lists::ImportState::Duplicate), n);
    }
    result("import: duplicates found", n, harness::Median(planMs), "-", 0);

    // The write, into a fresh folder each run.
    lists::ImportPlan fresh = lists::PlanImport(lists::CandidatesFromVCards(std::move(read.contacts)), {}, rules);
    directory::RecordBatch batch;
    batch.newCategories = fresh.missingCategories;
    for (const lists::ImportItem& item : fresh.items)
        batch.inserts.push_back(item.stored);
    // The peer: the sqlite3 shell running the same inserts in one transaction on a fresh data
    // file, whose triggers note them as ours are noted. It writes no number keys and no categories.
    const QString script = dir.filePath("inserts.sql");
    {
        const QByteArray into
            = "INSERT INTO KAYITLAR (" + store::RecordColumns().join(QStringLiteral(", ")).toUtf8() + ") VALUES (";
        QByteArray sql = "BEGIN;\n";
        for (const directory::RecordTexts& values : batch.inserts) {
            sql += into;
            for (size_t c = 0; c < values.size(); ++c) {
                sql += c ? ", '" : "'";
                sql += QString(values[c]).replace(QLatin1Char('\''), QStringLiteral("''")).toUtf8() + '\'';
            }
            sql += ");\n";
        }
        sql += "COMMIT;\n";
        QFile f(script);
        f.open(QIODevice::WriteOnly);
        f.write(sql);
    }
    std::vector<double> writeMs, shellMs;
    for (int r = 0; r < runs; ++r) {
        QTemporaryDir target;
        qputenv("DALORA_APPFOLDER", target.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (target.path() + "/.config").toUtf8());
        store::EnsureDataFiles();
        QElapsedTimer t;
        t.start();
        directory::WriteRecordBatch("KAYITLAR", "KATEGORI", batch, [](int, int) { return true; });
        writeMs.push_back(harness::MsSince(t));
        store::WaitForNumberKeys(); // written beside, before the folder goes

        const QString peerFile = target.filePath(QStringLiteral("peer.mdb"));
        store::CreateFirmalarFile(peerFile);
        t.restart();
        QProcess shell;
        shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), peerFile, ".read " + script});
        shell.waitForFinished(-1);
        shellMs.push_back(harness::MsSince(t));
        if (shell.exitCode() != 0)
            std::fprintf(stderr, "sqlite3: %s\n", shell.readAllStandardError().constData());
    }
    result("import: write in one transaction", int(batch.inserts.size()), harness::Median(writeMs), "sqlite3",
           harness::Median(shellMs));

    // What the steps above hold goes before the whole import, so that the memory it takes is
    // its own: only the file is left.
    std::vector<lists::ContactFields>().swap(records);
    std::vector<lists::ExistingRecord>().swap(existing);
    lists::ImportPlan().items.swap(fresh.items);
    batch = {};
    table = {};
    read = {};
    const qint64 fileMb = csvData.size() >> 20;
    csvData = QByteArray();

    // The whole CSV import into an empty directory, as the user waits for it.
    std::vector<double> importMs, keysMs, pipelineMs;
    int importMb = 0;
    for (int r = 0; r < runs; ++r) {
        QTemporaryDir target;
        qputenv("DALORA_APPFOLDER", target.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (target.path() + "/.config").toUtf8());
        store::EnsureDataFiles();
        malloc_trim(0);
        const int before = int(harness::StatusMb("VmRSS"));
        harness::ResetPeak();
        importMs.push_back(importThroughTheWindows(csv));
        importMb = std::max(importMb, int(harness::StatusMb("VmHWM")) - before);
        // The number keys of what came in are written beside the windows afterwards.
        QElapsedTimer t;
        t.start();
        store::WaitForNumberKeys();
        keysMs.push_back(importMs.back() + harness::MsSince(t));
        if (const qint64 left = store::Connection(store::kFirmalarFile)
                                    .select(QStringLiteral("select count(*) from NUMARA_BEKLEYEN"))
                                    .int64At(0))
            std::fprintf(stderr, "import: %lld records still wait for their keys\n", static_cast<long long>(left));

        const QString peerFile = target.filePath(QStringLiteral("peer.mdb"));
        store::CreateFirmalarFile(peerFile);
        pipelineMs.push_back(pythonPipelineMs(csv, peerFile));
    }
    const char* pipeline = "python3 csv + duplicate set + sqlite3 inserts";
    result("import: CSV end to end, command to done message", n, harness::Median(importMs), pipeline,
           harness::Median(pipelineMs));
    result("import: CSV end to end, until its number keys are written", n, harness::Median(keysMs), pipeline,
           harness::Median(pipelineMs));
    // What the import adds to the resident memory at its peak, against what an office PC
    // can give it beside everything else: 256 MB and half a MB a thousand records (756 MB
    // for a million; the file itself is about a quarter MB a thousand).
    std::printf("(the CSV file: %lld MB)\n", static_cast<long long>(fileMb));
    result("import: CSV end to end, resident MB at the peak", n, importMb, "limit", double(256 + n / 2000), "MB");
    return 0;
}
