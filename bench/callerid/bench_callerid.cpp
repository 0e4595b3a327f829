// An incoming call among 100,000 and 1,000,000 companies (and a tenth as many persons): from
// handleCall to the popup shown
// (look-up, logging, call log refresh, ring, popup), beside the scan every call used to make
// and the sqlite3 shell asked the same question, in the same run. The number forms: a national
// number as networks report it, one that belongs to nobody, and a seven-digit local number
// (which can sit anywhere inside a field, so it still reads the whole table), and a person's
// mobile number, looked up in both directories, beside a company's national number.
// With "COMPANIES RUNS" as arguments (bench/run-all), it uses the data folder named by
// DALORA_APPFOLDER instead, alternates its runs with the shell's and prints
// "RESULT|what|companies|ours ms|peer|peer ms" lines of medians.
#include "callerid/callerpopup.h"
#include "callerid/calllog.h"
#include "callerid/identify.h"
#include "callerid/incomingcalls.h"
#include "common/appfolder.h"
#include "common/clock.h"
#include "datagen.h"
#include "store/connection.h"
#include "store/numberkey.h"
#include "store/schema.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

struct Numbers {
    QString national, nobody, local, person;
};

// A person's stored mobile number (is1), as networks report it; empty without persons.
QString personNumber()
{
    store::Connection db(store::kFirmalarFile);
    const qint64 last = db.select(QStringLiteral("select coalesce(max(kodu), 0) from KISILER")).int64At(0);
    if (last == 0)
        return QString();
    auto rs = db.select(QStringLiteral("select is1 from KISILER where kodu >= ? order by kodu limit 1"),
                        {qint64(last * 0.73)});
    return rs.atEnd() ? QString() : rs.textAt(0).remove(QRegularExpression(QStringLiteral("[^0-9]")));
}

Numbers g_numbers;
callerid::CallerPopup* g_popup = nullptr;
callerid::IncomingCalls* g_calls = nullptr;

// The look-up as it was: every row read, blanks removed, the number searched in each field.
int currentScan(const QString& number)
{
    int found = 0;
    store::Connection db(store::kFirmalarFile);
    auto rs = db.select(QStringLiteral("select cep1, cep2, is1, is2, faks1, faks2, firma_adi from KAYITLAR"));
    for (; !rs.atEnd(); rs.next()) {
        for (int i = 0; i < 6; ++i) {
            if (rs.textAt(i).remove(QLatin1Char(' ')).contains(number)) {
                benchmark::DoNotOptimize(rs.textAt(6));
                ++found;
                break;
            }
        }
    }
    return found;
}

// The shell's scan with replace() and instr() on the six fields.
QString sqlite3Scan(const QString& number)
{
    QString where;
    for (const char* f : {"cep1", "cep2", "is1", "is2", "faks1", "faks2"}) {
        if (!where.isEmpty())
            where += QStringLiteral(" or ");
        where += QStringLiteral("instr(replace(%1, ' ', ''), '%2') > 0").arg(QLatin1String(f), number);
    }
    return QStringLiteral("select firma_adi, cep1, is1, is2, cep2, faks1, faks2 from KAYITLAR where %1;").arg(where);
}

// The shell through the same index: candidates by key or by a run that begins with the
// number, then their rows.
QString sqlite3Index(const QString& number)
{
    const QString key = store::CallNumberKey(number, QString());
    return QStringLiteral("select firma_adi, cep1, is1, is2, cep2, faks1, faks2 from KAYITLAR where kodu in"
                          " (select kodu from NUMARA_ANAHTAR where anahtar = '%1' or (anahtar >= '%2' and"
                          " anahtar < '%2:') union select kodu from NUMARA_BEKLEYEN);")
        .arg(key, number);
}

void askSqlite3(benchmark::State& state, const QString& query)
{
    const QString file = common::DataFilePath(store::kFirmalarFile);
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), file, query});
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            state.SkipWithError("sqlite3 failed");
            return;
        }
        benchmark::DoNotOptimize(p.readAllStandardOutput());
    }
}

void ours(benchmark::State& state, const QString& number)
{
    int calls = 0;
    for (auto _ : state) {
        g_popup->hide();
        g_calls->handleCall(number);
        // The answer may come after handleCall returned (a long scan): the popup is the end.
        while (!g_popup->isVisible() || g_calls->pendingCalls() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (++calls % 50 == 0) {
            // A growing call log would be measured too.
            state.PauseTiming();
            store::Connection(store::kFirmalarFile).execute(QStringLiteral("delete from ARAMALAR"));
            state.ResumeTiming();
        }
    }
}

void currentRule(benchmark::State& state, const QString& number)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(currentScan(number));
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

void runSize(int companies, int argc, char** argv)
{
    QTemporaryDir dir;
    qputenv("DALORA_APPFOLDER", dir.path().toUtf8());
    store::EnsureDataFiles();
    const QString file = common::DataFilePath(store::kFirmalarFile);
    std::fprintf(stderr, "generating %d companies...\n", companies);
    datagen::FillCompanies(file, companies, 20260321);
    std::fprintf(stderr, "generating %d persons...\n", companies / 10);
    datagen::FillPersons(file, companies / 10, 20260322);
    {
        // The file as an older version left it: no key table.
        store::Connection db = store::Connection::atPath(file);
        db.executeScript(QStringLiteral("DROP TABLE NUMARA_ANAHTAR; VACUUM;"));
        QElapsedTimer t;
        t.start();
        store::EnsureNumberKeys(db);
        std::printf("%d companies: key table built at start of an older file in %.2f s\n", companies,
                    t.elapsed() / 1000.0);
    }
    QFile::copy(QStringLiteral(DALORA_SOURCE_DIR "/src/callerid/asd.wav"),
                common::DataFilePath(QStringLiteral("asd.wav")));
    {
        // A stored mobile number, reported as networks do: its digits with the leading 0.
        store::Connection db(store::kFirmalarFile);
        auto rs = db.select(QStringLiteral("select cep1 from KAYITLAR where kodu = ?"), {qint64(companies * 0.73)});
        const QString digits = rs.textAt(0).remove(QRegularExpression(QStringLiteral("[^0-9]")));
        g_numbers = {digits, QStringLiteral("08509998877"), digits.right(7), QString()};
    }
    g_numbers.person = personNumber();
    std::fprintf(stderr, "national %s: %lld companies; local %s: %lld; person %s: %lld persons\n",
                 qPrintable(g_numbers.national), qlonglong(callerid::FindCallers(g_numbers.national).size()),
                 qPrintable(g_numbers.local), qlonglong(callerid::FindCallers(g_numbers.local).size()),
                 qPrintable(g_numbers.person),
                 qlonglong(callerid::FindCallersIn(store::PersonNumberKeys(), g_numbers.person).size()));

    QWidget mainWindow;
    mainWindow.resize(1024, 768);
    g_popup = new callerid::CallerPopup(&mainWindow);
    callerid::IncomingCalls calls(&mainWindow, g_popup);
    g_calls = &calls;

    const QString n = QString::number(companies);
    const struct {
        const char* kind;
        QString number;
    } kinds[] = {{"national", g_numbers.national},
                 {"nobody", g_numbers.nobody},
                 {"local", g_numbers.local},
                 {"person", g_numbers.person}};
    for (const auto& k : kinds) {
        const std::string suffix = std::string("/") + k.kind + "/" + n.toStdString();
        const QString number = k.number;
        benchmark::RegisterBenchmark(("ours" + suffix).c_str(), [number](benchmark::State& s) {
            ours(s, number);
        })->Unit(benchmark::kMillisecond);
        // A person's number is the call to compare with a company's national one.
        if (QLatin1String(k.kind) == QLatin1String("person"))
            continue;
        benchmark::RegisterBenchmark(("current scan" + suffix).c_str(), [number](benchmark::State& s) {
            currentRule(s, number);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("sqlite3 scan" + suffix).c_str(), [number](benchmark::State& s) {
            askSqlite3(s, sqlite3Scan(number));
        })->Unit(benchmark::kMillisecond);
        if (number.size() >= 10)
            benchmark::RegisterBenchmark(("sqlite3 index" + suffix).c_str(), [number](benchmark::State& s) {
                askSqlite3(s, sqlite3Index(number));
            })->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    Collecting reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::ClearRegisteredBenchmarks();
    for (const auto& k : kinds) {
        const std::string suffix = std::string("/") + k.kind + "/" + n.toStdString();
        auto get = [&](const char* who) {
            const auto it = reporter.ms.find(who + suffix);
            return it == reporter.ms.end() ? -1.0 : it->second;
        };
        std::printf("%s call, %d companies, call to popup: ours %.2f ms | current scan %.2f ms | sqlite3 shell scan "
                    "%.2f ms | sqlite3 shell index %.2f ms\n",
                    k.kind, companies, get("ours"), get("current scan"), get("sqlite3 scan"), get("sqlite3 index"));
    }
    std::printf("person's number, %d companies and %d persons, call to popup: ours %.2f ms | a company's national "
                "number %.2f ms\n",
                companies, companies / 10, reporter.ms["ours/person/" + n.toStdString()],
                reporter.ms["ours/national/" + n.toStdString()]);
    g_calls = nullptr;
    g_popup = nullptr;
    delete callerid::LoadedCallLog();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One call to the popup shown, in milliseconds.
double oneCall(const QString& number)
{
    QElapsedTimer t;
    t.start();
    g_popup->hide();
    g_calls->handleCall(number);
    while (!g_popup->isVisible() || g_calls->pendingCalls() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return t.nsecsElapsed() / 1e6;
}

double oneShell(const QString& query)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(QStringLiteral("sqlite3"),
            {QStringLiteral("-readonly"), common::DataFilePath(store::kFirmalarFile), query});
    p.waitForFinished(120000);
    return t.nsecsElapsed() / 1e6;
}

int runAllMode(int companies, int runs)
{
    store::EnsureDataFiles();
    {
        store::Connection db(store::kFirmalarFile);
        const qint64 last = db.select(QStringLiteral("select max(kodu) from KAYITLAR")).int64At(0);
        auto rs = db.select(QStringLiteral("select cep1 from KAYITLAR where kodu = ?"), {qint64(last * 0.73)});
        const QString digits = rs.textAt(0).remove(QRegularExpression(QStringLiteral("[^0-9]")));
        g_numbers = {digits, QStringLiteral("08509998877"), digits.right(7), personNumber()};
    }
    QWidget mainWindow;
    g_popup = new callerid::CallerPopup(&mainWindow);
    callerid::IncomingCalls calls(&mainWindow, g_popup);
    g_calls = &calls;
    const struct {
        const char* what;
        QString number;
    } kinds[] = {{"incoming call to popup, national number", g_numbers.national},
                 {"incoming call to popup, number of nobody", g_numbers.nobody},
                 {"incoming call to popup, seven-digit local number", g_numbers.local},
                 {"incoming call to popup, a person's number", g_numbers.person}};
    for (const auto& k : kinds) {
        if (k.number.isEmpty())
            continue;
        std::vector<double> ours, shell;
        for (int i = 0; i < runs; ++i) {
            ours.push_back(oneCall(k.number));
            shell.push_back(oneShell(sqlite3Scan(k.number)));
        }
        std::printf("RESULT|%s|%d|%.1f|sqlite3|%.1f\n", k.what, companies, median(ours), median(shell));
    }
    store::Connection(store::kFirmalarFile).execute(QStringLiteral("delete from ARAMALAR"));
    g_calls = nullptr;
    g_popup = nullptr;
    delete callerid::LoadedCallLog();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The offscreen platform says at every call that it cannot raise a window.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (!text.contains(QLatin1String("does not support raise")))
            std::fprintf(stderr, "%s%s\n", type == QtWarningMsg ? "warning: " : "", qPrintable(text));
    });
    if (argc > 1 && std::atoi(argv[1]) > 0 && !qEnvironmentVariableIsEmpty("DALORA_APPFOLDER"))
        return runAllMode(std::atoi(argv[1]), std::max(5, argc > 2 ? std::atoi(argv[2]) : 5));
    // DALORA_BENCH_SIZES=100000 keeps a run short.
    QList<int> sizes = {100000, 1000000};
    if (const QByteArray env = qgetenv("DALORA_BENCH_SIZES"); !env.isEmpty()) {
        sizes.clear();
        for (const QByteArray& s : env.split(','))
            sizes << s.toInt();
    }
    for (const int n : sizes)
        runSize(n, argc, argv);
    benchmark::Shutdown();
    return 0;
}
