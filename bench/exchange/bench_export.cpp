// Exporting the company list to CSV and vCard files as the user waits for it: from the list
// window's "CSV" or "vCard" command (the chooser answered at once) until its completion
// message, through the window's own code, with every company in the list. Beside it, in the
// same run and alternating, Python writing the same rows: csv.writer for the CSV file, and for
// the cards plain string formatting of the same vCard text (escaping and folding as ours);
// vobject's serializer too where it can run (up to 20,000 cards: minutes a run above). With
// the resident memory the export adds on top of the list already in memory.
//
//   bench_export [COMPANIES [RUNS]]
//
// The companies come from the data folder in DALORA_APPFOLDER (bench/run-all's demo data),
// or are generated into a temporary one when it is not set. Prints readable lines and, for
// bench/run-all, "RESULT|what|companies|ours|peer|peer's" lines (medians of the runs).
#include "common/appfolder.h"
#include "datagen.h"
#include "directory/directorylist.h"
#include "harness/companylist.h"
#include "harness/memory.h"
#include "lists/export.h"
#include "store/schema.h"
#include "support/scripteddialogs.h"

#include "harness/figures.h"
#include <QApplication>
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

// The rows of our CSV file as the peers start from them: the cells as the list shows them
// (the formula guard taken off again), the consent last.
const char* const kReadRows = R"(
rows = list(csv.reader(open(sys.argv[1], encoding='utf-8-sig', newline='')))
def unguard(s):
    n = len(s) - len(s.lstrip("'"))
    return s[1:] if n > 0 and n < len(s) and s[n] in '=+-@\t\r' else s
rows = [[unguard(c) for c in r] for r in rows]
)";

const char* const kCsvWrite = R"(
with open(sys.argv[2], 'w', encoding='utf-8-sig', newline='') as f:
    csv.writer(f).writerows(rows)
)";

// The same cards as ours, byte for byte on ordinary data, with Python's string methods.
const char* const kCardsFormat = R"(
def esc(s):
    return (s.replace('\\', '\\\\').replace(',', '\\,').replace(';', '\\;')
             .replace('\r\n', '\\n').replace('\r', '\\n').replace('\n', '\\n'))
def prop(out, head, value):
    line = (head + ':' + value).encode()
    if len(line) <= 75:
        out.append(line + b'\r\n')
        return
    at, room, parts = 0, 75, []
    while len(line) - at > room:
        cut = at + room
        while cut > at and (line[cut] & 0xC0) == 0x80:
            cut -= 1
        parts.append(line[at:cut])
        at, room = cut, 74
    parts.append(line[at:])
    out.append(b'\r\n '.join(parts) + b'\r\n')
kinds = ((3, 'CELL'), (4, 'WORK'), (5, 'WORK'), (7, 'CELL'), (8, 'WORK,FAX'), (9, 'WORK,FAX'))
with open(sys.argv[2], 'wb') as f:
    out = []
    for r in rows[1:]:
        out.append(b'BEGIN:VCARD\r\nVERSION:3.0\r\n')
        name = r[2].strip()
        sp = name.rfind(' ')
        family, given = (name[sp + 1:], name[:sp].strip()) if sp >= 0 else ('', name)
        prop(out, 'N', esc(family) + ';' + esc(given) + ';;;')
        prop(out, 'FN', esc(r[1] or r[2]))
        if r[1]: prop(out, 'ORG', esc(r[1]))
        if r[6]: prop(out, 'X-ILGILI2', esc(r[6]))
        for i, kind in kinds:
            if r[i]: prop(out, 'TEL;TYPE=' + kind, esc(r[i]))
        if r[14]: prop(out, 'EMAIL;TYPE=INTERNET', esc(r[14]))
        if r[15]: prop(out, 'URL', esc(r[15]))
        if r[16] or r[12] or r[11] or r[13] or r[10]:
            prop(out, 'ADR;TYPE=WORK', ';;' + ';'.join(esc(r[i]) for i in (16, 12, 11, 13, 10)))
        if r[0]: prop(out, 'CATEGORIES', esc(r[0]))
        if len(r) > 17 and r[17]: prop(out, 'X-EPOSTA-IZNI', esc(r[17]))
        out.append(b'END:VCARD\r\n')
        if len(out) > 8192:
            f.write(b''.join(out))
            out.clear()
    f.write(b''.join(out))
)";

const char* const kCardsVobject = R"(
with open(sys.argv[2], 'w', encoding='utf-8', newline='') as f:
    for r in rows[1:]:
        c = vobject.vCard()
        c.add('n').value = vobject.vcard.Name(family=r[2])
        c.add('fn').value = r[2] or r[1]
        c.add('org').value = [r[1]]
        for i, kind in ((3, 'CELL'), (4, 'WORK'), (5, 'WORK'), (7, 'CELL'), (8, 'FAX'), (9, 'FAX')):
            if r[i]:
                tel = c.add('tel'); tel.value = r[i]; tel.type_param = kind
        if r[14]: c.add('email').value = r[14]
        if r[15]: c.add('url').value = r[15]
        c.add('adr').value = vobject.vcard.Address(street=r[16], city=r[12], region=r[11], code=r[13], country=r[10])
        if r[0]: c.add('categories').value = [r[0]]
        f.write(c.serialize())
)";

// Milliseconds Python spends writing (sys.argv[2]) from the rows of our CSV file
// (sys.argv[1]), timed inside Python after the rows are read.
double pythonMs(const char* write, const QString& rows, const QString& out)
{
    const QString script = QStringLiteral("import sys, time, csv, vobject\n%1\n"
                                          "t = time.perf_counter()\n%2\n"
                                          "print((time.perf_counter() - t) * 1000)\n")
                               .arg(QString::fromUtf8(kReadRows), QString::fromUtf8(write));
    QProcess p;
    p.start("/usr/bin/python3", {"-c", script, rows, out});
    p.waitForFinished(-1);
    if (p.exitCode() != 0)
        std::fprintf(stderr, "%s\n", p.readAllStandardError().constData());
    return p.readAllStandardOutput().trimmed().toDouble();
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void result(const QString& what, int companies, double ours, const char* peer, double peerValue, const char* unit)
{
    std::printf("%-52s %8d records  ours %9.1f %s", qPrintable(what), companies, ours, unit);
    if (peerValue > 0)
        std::printf("   %s %9.1f %s   ours/peer %.2f", peer, peerValue, unit, ours / peerValue);
    std::printf("\n");
    harness::PrintResult(qPrintable(what), companies, ours, peer, peerValue);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = std::max(1, argc > 2 ? std::atoi(argv[2]) : 1);
    QTemporaryDir dir, dataDir;
    const bool fresh = qEnvironmentVariableIsEmpty("DALORA_APPFOLDER");
    if (fresh)
        qputenv("DALORA_APPFOLDER", dataDir.path().toUtf8());
    store::EnsureDataFiles();
    if (fresh)
        datagen::FillCompanies(common::DataFilePath(store::kFirmalarFile), count, 7);

    testsupport::ScriptedDialogs dialogs;
    harness::CompanyListWindow window;
    window.openLikeTheMainWindow();
    directory::DirectoryList& list = window.list();
    const int n = list.model()->rowCount();

    // The command until its completion message; false when the export did not complete.
    auto exportTo = [&](const QString& path, lists::ExportFormat format, double* ms) {
        QFile::remove(path);
        dialogs.files << path;
        QElapsedTimer t;
        t.start();
        list.exportListAs(format);
        *ms = double(t.nsecsElapsed()) / 1e6;
        return !dialogs.shown.isEmpty() && dialogs.last().text.startsWith(QStringLiteral("AKTARIM İŞLEMİ TAMAMLANDI"));
    };

    const QString rows = dir.filePath("rows.csv");
    const QString oursCsvFile = dir.filePath("ours.csv");
    const QString oursVcfFile = dir.filePath("ours.vcf");
    const QString theirs = dir.filePath("theirs");
    double ms = 0;
    if (!exportTo(rows, lists::ExportFormat::Csv, &ms)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(rows));
        return 1;
    }

    std::vector<double> oursCsv, pythonCsv, oursVcf, pythonVcf, vobjectVcf;
    int csvMb = 0, vcfMb = 0;
    bool sameCards = false;
    for (int r = 0; r < runs; ++r) {
        for (const lists::ExportFormat format : {lists::ExportFormat::Csv, lists::ExportFormat::VCard}) {
            const int before = int(harness::StatusMb("VmRSS"));
            harness::ResetPeak();
            if (!exportTo(format == lists::ExportFormat::Csv ? oursCsvFile : oursVcfFile, format, &ms)) {
                std::fprintf(stderr, "export failed: %s\n", qPrintable(dialogs.last().text));
                return 1;
            }
            const int added = std::max(0, int(harness::StatusMb("VmHWM")) - before);
            if (format == lists::ExportFormat::Csv) {
                oursCsv.push_back(ms);
                csvMb = std::max(csvMb, added);
                pythonCsv.push_back(pythonMs(kCsvWrite, rows, theirs));
            } else {
                oursVcf.push_back(ms);
                vcfMb = std::max(vcfMb, added);
                pythonVcf.push_back(pythonMs(kCardsFormat, rows, theirs));
                if (r == 0)
                    sameCards = contents(oursVcfFile) == contents(theirs);
                if (n <= kMostCardsForVobject)
                    vobjectVcf.push_back(pythonMs(kCardsVobject, rows, theirs));
            }
        }
    }
    std::printf("Python's cards are ours byte for byte: %s\n", sameCards ? "yes" : "no");
    result(QStringLiteral("export: CSV file of the list, command to message"), n, harness::Median(oursCsv),
           "python3 csv writer", harness::Median(pythonCsv), "ms");
    result(QStringLiteral("export: vCard file of the list, command to message"), n, harness::Median(oursVcf),
           "python3 formatting the same cards", harness::Median(pythonVcf), "ms");
    if (!vobjectVcf.empty())
        result(QStringLiteral("export: vCard file of the list, command to message"), n, harness::Median(oursVcf),
               "python3-vobject serializer", harness::Median(vobjectVcf), "ms");
    result(QStringLiteral("export: MB the CSV export adds"), n, csvMb, "-", 0, "MB");
    result(QStringLiteral("export: MB the vCard export adds"), n, vcfMb, "-", 0, "MB");
    return 0;
}
