// Exporting the company list to CSV and vCard files, as "DIŞA AKTAR" writes them from the
// list's model, beside Python's csv writer and vobject (not run above 20,000 cards:
// minutes a run) writing the same records in the same run; with the resident memory the
// write adds on top of the records already in memory.
//
//   bench_export [COMPANIES [RUNS]]
//
// The records come from the data folder in DALORA_APPFOLDER (bench/run-all's demo data),
// or are generated when it is not set. Prints readable lines and, for bench/run-all,
// "RESULT|what|companies|ours|peer|peer's" lines (medians of the runs).
#include "datagen.h"
#include "directory/records.h"
#include "lists/csv.h"
#include "lists/export.h"
#include "records.h"

#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kMostCardsForVobject = 20000;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The list as the windows show it: one row a record, seventeen columns.
class RecordModel : public QAbstractTableModel {
public:
    explicit RecordModel(const std::vector<lists::ContactFields>& rows) : m_rows(rows) { }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 17; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        return m_rows[size_t(index.row())][size_t(index.column())];
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        static const QStringList headers {"KATEGORİ", "FİRMA ADI",     "İLGİLİ KİŞİ-1", "CEP TEL-1",  "İŞ TEL-1",
                                          "İŞ TEL-2", "İLGİLİ KİŞİ-2", "CEP TEL-2",     "FAKS-1",     "FAKS-2",
                                          "ÜLKE",     "ŞEHİR",         "İLÇE",          "POSTA KODU", "E-MAIL",
                                          "WEB SİTE", "AÇIK ADRES"};
        return o == Qt::Horizontal && role == Qt::DisplayRole ? headers.value(section) : QVariant();
    }

private:
    const std::vector<lists::ContactFields>& m_rows;
};

int statusMb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QRegularExpressionMatch m = QRegularExpression(QLatin1String(field) + QStringLiteral(":\\s+(\\d+) kB"))
                                          .match(QString::fromLatin1(status.readAll()));
    return m.hasMatch() ? m.captured(1).toInt() / 1024 : 0;
}

// Lets the next VmHWM tell the peak from now on.
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Milliseconds Python spends in the statement after the setup (both given sys.argv[1], the
// rows as CSV, and sys.argv[2], the file to write), timed inside Python.
double pythonMs(const QString& setup, const QString& statement, const QString& rows, const QString& out)
{
    const QString script = QStringLiteral("import sys, time, csv, vobject\n%1\n"
                                          "t = time.perf_counter()\n%2\n"
                                          "print((time.perf_counter() - t) * 1000)\n")
                               .arg(setup, statement);
    QProcess p;
    p.start("/usr/bin/python3", {"-c", script, rows, out});
    p.waitForFinished(-1);
    if (p.exitCode() != 0)
        std::fprintf(stderr, "%s\n", p.readAllStandardError().constData());
    return p.readAllStandardOutput().trimmed().toDouble();
}

void result(const QString& what, int companies, double ours, const char* peer, double peerValue, const char* unit)
{
    std::printf("%-44s %8d records  ours %9.1f %s", qPrintable(what), companies, ours, unit);
    if (peerValue > 0)
        std::printf("   %s %9.1f %s   ours/peer %.2f", peer, peerValue, unit, ours / peerValue);
    std::printf("\n");
    std::printf("RESULT|%s|%d|%.1f|%s|%.1f\n", qPrintable(what), companies, ours, peer, peerValue);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = std::max(1, argc > 2 ? std::atoi(argv[2]) : 1);
    const std::vector<lists::ContactFields> records = bench::LoadRecords(count);
    const int n = int(records.size());
    RecordModel model(records);

    QTemporaryDir dir;
    const QString rows = dir.filePath("rows.csv");
    const QString ours = dir.filePath("ours");
    const QString theirs = dir.filePath("theirs");
    if (!lists::WriteListFile(rows, &model, lists::ExportFormat::Csv, lists::DirectoryKind::Companies).ok()) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(rows));
        return 1;
    }
    const QString readRows = QStringLiteral("rows = list(csv.reader(open(sys.argv[1], encoding='utf-8-sig', "
                                            "newline='')))");
    const QString csvWrite = QStringLiteral("with open(sys.argv[2], 'w', encoding='utf-8-sig', newline='') as f:\n"
                                            "    csv.writer(f).writerows(rows)");
    const QString cardsWrite = QStringLiteral(
        "with open(sys.argv[2], 'w', encoding='utf-8', newline='') as f:\n"
        "    for r in rows[1:]:\n"
        "        c = vobject.vCard()\n"
        "        c.add('n').value = vobject.vcard.Name(family=r[2])\n"
        "        c.add('fn').value = r[2] or r[1]\n"
        "        c.add('org').value = [r[1]]\n"
        "        for i, kind in ((3, 'CELL'), (4, 'WORK'), (5, 'WORK'), (7, 'CELL'), (8, 'FAX'), (9, 'FAX')):\n"
        "            if r[i]:\n"
        "                tel = c.add('tel'); tel.value = r[i]; tel.type_param = kind\n"
        "        if r[14]: c.add('email').value = r[14]\n"
        "        if r[15]: c.add('url').value = r[15]\n"
        "        c.add('adr').value = vobject.vcard.Address(street=r[16], city=r[12], region=r[11], "
        "code=r[13], country=r[10])\n"
        "        if r[0]: c.add('categories').value = [r[0]]\n"
        "        f.write(c.serialize())");

    std::vector<double> oursCsv, pythonCsv, oursVcf, vobjectVcf;
    int csvMb = 0, vcfMb = 0;
    for (int r = 0; r < runs; ++r) {
        for (const lists::ExportFormat format : {lists::ExportFormat::Csv, lists::ExportFormat::VCard}) {
            const int before = statusMb("VmRSS");
            resetPeak();
            QElapsedTimer t;
            t.start();
            const bool ok = lists::WriteListFile(ours, &model, format, lists::DirectoryKind::Companies).ok();
            const double ms = double(t.nsecsElapsed()) / 1e6;
            if (!ok) {
                std::fprintf(stderr, "export failed\n");
                return 1;
            }
            const int added = std::max(0, statusMb("VmHWM") - before);
            if (format == lists::ExportFormat::Csv) {
                oursCsv.push_back(ms);
                csvMb = std::max(csvMb, added);
                pythonCsv.push_back(pythonMs(readRows, csvWrite, rows, theirs));
            } else {
                oursVcf.push_back(ms);
                vcfMb = std::max(vcfMb, added);
                if (n <= kMostCardsForVobject)
                    vobjectVcf.push_back(pythonMs(readRows, cardsWrite, rows, theirs));
            }
        }
    }
    result(QStringLiteral("export: CSV file of the list"), n, median(oursCsv), "python3 csv writer", median(pythonCsv),
           "ms");
    result(QStringLiteral("export: vCard file of the list"), n, median(oursVcf), "python3-vobject", median(vobjectVcf),
           "ms");
    result(QStringLiteral("export: MB the CSV write adds"), n, csvMb, "-", 0, "MB");
    result(QStringLiteral("export: MB the vCard write adds"), n, vcfMb, "-", 0, "MB");
    return 0;
}
