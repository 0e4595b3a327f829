// Importing 100,000 cards: reading (ours against vobject), planning against the records
// already there, and the one transaction that writes them; then the same as CSV (ours
// against Python's csv module). Prints records per second of each, side by side.
#include "datagen.h"
#include "directory/records.h"
#include "lists/csv.h"
#include "lists/importplan.h"
#include "lists/vcard.h"
#include "store/schema.h"
#include "store/turkish.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kCards = 100000;

double seconds(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

// Seconds Python needs for the script, less its own start-up (an empty run).
double pythonSeconds(const QString& script, const QString& path)
{
    auto run = [&](const QString& code) {
        QElapsedTimer t;
        t.start();
        QProcess p;
        p.start("/usr/bin/python3", {"-c", code, path});
        p.waitForFinished(-1);
        if (p.exitCode() != 0)
            std::fprintf(stderr, "%s\n", p.readAllStandardError().constData());
        return seconds(t);
    };
    const double empty = run(QStringLiteral("import sys, csv, vobject"));
    return run(script) - empty;
}

void line(const char* what, int records, double ours, const char* peer, double theirs)
{
    std::printf("%-28s %8d records  ours %8.3f s (%9.0f/s)", what, records, ours, records / ours);
    if (peer)
        std::printf("   %s %8.3f s (%9.0f/s)   ours/peer time %.2f", peer, theirs, records / theirs, ours / theirs);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("DALORA_APPFOLDER", dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/.config").toUtf8());
    store::EnsureDataFiles();

    std::vector<lists::ContactFields> records;
    QVector<QStringList> table;
    for (const QStringList& row : datagen::Companies(kCards, 17)) {
        lists::ContactFields f;
        for (int c = 0; c < lists::kRecordFields; ++c)
            f[c] = row.value(c);
        records.push_back(f);
        table << row;
    }
    table.prepend(QStringList{"KATEGORİ", "FİRMA ADI", "İLGİLİ KİŞİ-1", "CEP TEL-1", "İŞ TEL-1", "İŞ TEL-2",
                              "İLGİLİ KİŞİ-2", "CEP TEL-2", "FAKS-1", "FAKS-2", "ÜLKE", "ŞEHİR", "İLÇE",
                              "POSTA KODU", "E-MAIL", "WEB SİTE", "AÇIK ADRES"});
    const QString vcf = dir.filePath("cards.vcf");
    const QString csv = dir.filePath("rows.csv");
    {
        QFile f(vcf);
        f.open(QIODevice::WriteOnly);
        f.write(lists::WriteVCards(records, lists::DirectoryKind::Companies));
        QFile g(csv);
        g.open(QIODevice::WriteOnly);
        g.write(lists::WriteCsv(table));
    }
    QFile f(vcf);
    f.open(QIODevice::ReadOnly);
    const QByteArray vcfData = f.readAll();
    QFile g(csv);
    g.open(QIODevice::ReadOnly);
    const QByteArray csvData = g.readAll();

    QElapsedTimer t;
    t.start();
    int reported = 0;
    lists::VCardReadResult read = lists::ReadVCards(vcfData, lists::DirectoryKind::Companies, [&](int) { return ++reported > 0; });
    const double readVcf = seconds(t);
    const double vobjectRead = pythonSeconds(
        QStringLiteral("import sys, vobject\n"
                       "n = sum(1 for _ in vobject.readComponents(open(sys.argv[1], encoding='utf-8').read()))\n"),
        vcf);
    line("read vCard", int(read.contacts.size()), readVcf, "vobject", vobjectRead);

    t.restart();
    const lists::CsvReadResult rows = lists::ReadCsv(csvData);
    const double readCsv = seconds(t);
    const double pythonCsv = pythonSeconds(
        QStringLiteral("import sys, csv\nn = sum(1 for _ in csv.reader(open(sys.argv[1], encoding='utf-8-sig', newline='')))\n"),
        csv);
    line("read CSV", int(rows.rows.size() - 1), readCsv, "python csv", pythonCsv);

    // Planning against a directory that holds the same records: every one a duplicate.
    std::vector<lists::ExistingRecord> existing;
    for (size_t i = 0; i < records.size(); ++i)
        existing.push_back({qint64(i + 1), records[i]});
    lists::ImportRules rules;
    rules.storedForm = [](const lists::ContactFields& typed) { return directory::StoredForm(typed, false); };
    rules.categories = datagen::CompanyCategories();
    t.restart();
    const lists::ImportPlan plan = lists::PlanImport(lists::CandidatesFromVCards(read.contacts), existing, rules);
    line("plan (all duplicates)", int(plan.items.size()), seconds(t), nullptr, 0);

    const lists::ImportPlan fresh = lists::PlanImport(lists::CandidatesFromVCards(std::move(read.contacts)), {}, rules);
    directory::RecordBatch batch;
    batch.newCategories = fresh.missingCategories;
    for (const lists::ImportItem& item : fresh.items)
        batch.inserts.push_back(item.stored);
    int steps = 0;
    t.restart();
    directory::WriteRecordBatch("KAYITLAR", "KATEGORI", batch, [&](int, int) {
        ++steps;
        return true;
    });
    line("write, one transaction", int(batch.inserts.size()), seconds(t), nullptr, 0);
    std::printf("progress reports: %d while reading, %d while writing\n", reported, steps);
    return 0;
}
