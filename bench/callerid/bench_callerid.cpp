// An incoming call among 100,000 companies: from handleCall to the popup shown (lookup,
// logging, call log refresh, ring, popup), and the same question put to the sqlite3 shell
// with replace() and instr() on the six number fields, in the same run.
#include "callerid/callerpopup.h"
#include "callerid/identify.h"
#include "callerid/incomingcalls.h"
#include "store/appfolder.h"
#include "store/connection.h"
#include "store/schema.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>

namespace {

constexpr int kCompanies = 100000;

QString g_identified;   // occurs in one or two companies
QString g_unidentified; // occurs in none
QWidget* g_mainWindow = nullptr;
callerid::CallerPopup* g_popup = nullptr;
callerid::IncomingCalls* g_calls = nullptr;

QString digits(QRandomGenerator& rng, int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += QChar(u'0' + rng.bounded(10));
    return s;
}

// A number as people type it: "0212 555 12 34", sometimes without blanks, often empty.
QString phone(QRandomGenerator& rng, const char* area, int emptyPercent)
{
    if (int(rng.bounded(100)) < emptyPercent)
        return QString();
    const QString d = digits(rng, 7);
    if (rng.bounded(4) == 0)
        return QLatin1String(area) + d;
    return QStringLiteral("%1 %2 %3 %4").arg(QLatin1String(area), d.left(3), d.mid(3, 2), d.mid(5, 2));
}

void fillCompanies(const QString& path)
{
    QRandomGenerator rng(20260321);
    static const char* const cities[] = {"İSTANBUL", "ANKARA", "İZMİR", "BURSA", "ANTALYA", "KONYA"};
    store::Connection db = store::Connection::atPath(path);
    db.execute(QStringLiteral("begin"));
    for (int i = 0; i < kCompanies; ++i) {
        const QString city = QString::fromUtf8(cities[rng.bounded(6)]);
        db.execute(QStringLiteral("insert into KAYITLAR (kategori, firma_adi, ilgili1, cep1, is1, is2, ilgili2, cep2,"
                                  " faks1, faks2, ulke, sehir, ilce, postakodu, email, web, acikadres)"
                                  " values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                   {QStringLiteral("TEDARİKÇİ"), QStringLiteral("FİRMA %1 TİCARET LTD ŞTİ").arg(i),
                    QStringLiteral("AHMET YILMAZ"), phone(rng, "0532", 10), phone(rng, "0212", 5),
                    phone(rng, "0216", 50), QStringLiteral("AYŞE KAYA"), phone(rng, "0505", 70),
                    phone(rng, "0212", 40), phone(rng, "0216", 85), QStringLiteral("TÜRKİYE"), city,
                    QStringLiteral("MERKEZ"), QStringLiteral("34000"), QStringLiteral("info%1@ornek.com.tr").arg(i),
                    QStringLiteral("www.ornek%1.com.tr").arg(i),
                    QStringLiteral("ATATÜRK CAD. NO:%1 %2").arg(i % 300).arg(city)});
    }
    db.execute(QStringLiteral("commit"));
}

QString sqlite3Query(const QString& number)
{
    QString where;
    for (const char* f : {"cep1", "cep2", "is1", "is2", "faks1", "faks2"}) {
        if (!where.isEmpty())
            where += QStringLiteral(" or ");
        where += QStringLiteral("instr(replace(%1, ' ', ''), '%2') > 0").arg(QLatin1String(f), number);
    }
    return QStringLiteral("select firma_adi, cep1, is1, is2, cep2, faks1, faks2 from KAYITLAR where ") + where
        + QStringLiteral(";");
}

void askSqlite3(benchmark::State& state, const QString& number)
{
    const QString file = store::DataFilePath(store::kFirmalarFile);
    const QString query = sqlite3Query(number);
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), file, query});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            state.SkipWithError("sqlite3 failed");
            return;
        }
        benchmark::DoNotOptimize(p.readAllStandardOutput());
    }
}

void ours(benchmark::State& state, const QString& number)
{
    for (auto _ : state) {
        g_popup->hide();
        g_calls->handleCall(number);
        if (!g_popup->isVisible()) {
            state.SkipWithError("popup not shown");
            return;
        }
    }
}

void BM_Ours_Identified(benchmark::State& s) { ours(s, g_identified); }
void BM_Sqlite3_Identified(benchmark::State& s) { askSqlite3(s, g_identified); }
void BM_Ours_Unidentified(benchmark::State& s) { ours(s, g_unidentified); }
void BM_Sqlite3_Unidentified(benchmark::State& s) { askSqlite3(s, g_unidentified); }
void BM_ScanIdentified(benchmark::State& s)
{
    for (auto _ : s)
        benchmark::DoNotOptimize(callerid::FindCallers(g_identified));
}
void BM_ScanUnidentified(benchmark::State& s)
{
    for (auto _ : s)
        benchmark::DoNotOptimize(callerid::FindCallers(g_unidentified));
}

class Collecting : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            ms[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("DALORA_APPFOLDER", dir.path().toUtf8());
    store::EnsureDataFiles();
    std::fprintf(stderr, "generating %d companies...\n", kCompanies);
    fillCompanies(store::DataFilePath(store::kFirmalarFile));
    QFile::copy(QStringLiteral(DALORA_SOURCE_DIR "/src/callerid/asd.wav"), store::DataFilePath(QStringLiteral("asd.wav")));

    // A number stored with blanks, received without them: its last seven digits.
    {
        store::Connection db(store::kFirmalarFile);
        auto rs = db.select(QStringLiteral("select is1 from KAYITLAR where kodu = 73421"));
        g_identified = rs.textAt(0).remove(QLatin1Char(' ')).right(7);
    }
    g_unidentified = QStringLiteral("08509998877");
    std::fprintf(stderr, "identified number %s: %lld companies\n", qPrintable(g_identified),
                 qlonglong(callerid::FindCallers(g_identified).size()));

    QWidget mainWindow;
    mainWindow.resize(1024, 768);
    g_mainWindow = &mainWindow;
    g_popup = new callerid::CallerPopup(&mainWindow);
    callerid::IncomingCalls calls(&mainWindow, g_popup);
    g_calls = &calls;

    benchmark::RegisterBenchmark("ours/identified", BM_Ours_Identified)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("sqlite3/identified", BM_Sqlite3_Identified)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/unidentified", BM_Ours_Unidentified)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("sqlite3/unidentified", BM_Sqlite3_Unidentified)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("scan only/identified", BM_ScanIdentified)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("scan only/unidentified", BM_ScanUnidentified)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    Collecting reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* kind : {"identified", "unidentified"}) {
        const auto o = reporter.ms.find(std::string("ours/") + kind);
        const auto q = reporter.ms.find(std::string("sqlite3/") + kind);
        if (o != reporter.ms.end() && q != reporter.ms.end() && q->second > 0)
            std::printf("%s call, %d companies: ours %.2f ms / sqlite3 %.2f ms = %.2f\n", kind, kCompanies,
                        o->second, q->second, o->second / q->second);
    }
    benchmark::Shutdown();
    return 0;
}
