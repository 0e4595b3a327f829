// Sorting 100,000 list texts by our natural order against GNU `sort -V` of the same texts,
// and exporting 60,000 rows of 17 columns to a workbook.
#include "common/dialogs.h"
#include "datagen.h"
#include "lists/export.h"
#include "lists/naturalsort.h"
#include "lists/xlsworkbook.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// Runs four benchmarks over generated companies, in two pairs. The sort pair takes its input from
// columnTexts, so both time the same texts; the workbook pair generates its rows with one count
// and one seed, so the full export and the bare writer start from the same cells. Each function
// prepares its data before its state loop, which keeps the preparation out of the measured time.
// main sets up Qt before the registered benchmarks run, and FixedFolderDialogs answers the
// export's folder question without a user.
constexpr int kSortRows = 100000;
constexpr int kExportRows = 60000;

// Column texts of generated companies: 1 is firma_adi, 16 acikadres (numbers and slashes).
QStringList columnTexts(int column)
{
    // Generated on the first call and kept. The library may call a benchmark function several
    // times while it settles the iteration count, and without the static each call would generate
    // all the companies again.
    static const QList<QStringList> companies = datagen::Companies(kSortRows, 2719);
    QStringList out;
    out.reserve(companies.size());
    // GNU sort takes each line as one record, so a text with a line break would count as two there
    // and as one for us. The copy is needed because replace() changes the string in place.
    for (const QStringList& row : companies)
        out << QString(row.at(column)).replace('\n', ' ');
    return out;
}

void BM_NaturalSortOrder(benchmark::State& state)
{
    const QStringList texts = columnTexts(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(lists::NaturalSortOrder(texts, false));
    state.SetItemsProcessed(state.iterations() * texts.size());
}
BENCHMARK(BM_NaturalSortOrder)->Arg(1)->Arg(16)->ArgName("column")->Unit(benchmark::kMillisecond);

// Both sorts in one run on the same texts; GNU sort reads and writes a file and starts a
// process, which is its usual way of working.
void BM_SortAgainstGnuSortV(benchmark::State& state)
{
    const QStringList texts = columnTexts(int(state.range(0)));
    QTemporaryDir dir;
    const QString in = dir.filePath("texts.txt");
    const QString out = dir.filePath("sorted.txt");
    {
        // The block ends f's life before sort starts, so the file is closed and its buffer written
        // out by then.
        QFile f(in);
        f.open(QIODevice::WriteOnly);
        f.write(texts.join('\n').toUtf8() + '\n');
    }
    // The fixed locale keeps the peer's work independent of the language settings of the machine.
    const QByteArray command = "LC_ALL=C.UTF-8 sort -V -o '" + out.toUtf8() + "' '" + in.toUtf8() + "'";
    double oursMs = 0;
    double sortMs = 0;
    // Each side has its own wall-clock sum, because the CPU time the library measures leaves out
    // the child process in which GNU sort works.
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        benchmark::DoNotOptimize(lists::NaturalSortOrder(texts, false));
        oursMs += double(t.nsecsElapsed()) / 1e6;
        t.restart();
        if (std::system(command.constData()) != 0) {
            state.SkipWithError("sort -V failed");
            return;
        }
        sortMs += double(t.nsecsElapsed()) / 1e6;
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = oursMs / n;
    state.counters["sort_V_ms"] = sortMs / n;
    // Below 1 ours is the faster: 50 ms against 200 ms gives 0.25.
    state.counters["ours_per_sort"] = oursMs / sortMs;
}
BENCHMARK(BM_SortAgainstGnuSortV)->Arg(1)->Arg(16)->ArgName("column")->Unit(benchmark::kMillisecond);

// The list model the directory windows show, reduced to what the export reads.
class RowsModel : public QAbstractTableModel {
public:
    explicit RowsModel(QList<QStringList> rows) : m_rows(std::move(rows)) { }
    int rowCount(const QModelIndex& = {}) const override { return int(m_rows.size()); }
    int columnCount(const QModelIndex& = {}) const override { return 17; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // The cell is indexed directly, so every row must hold as many cells as columnCount()
        // reports.
        return role == Qt::DisplayRole ? QVariant(m_rows[index.row()][index.column()]) : QVariant();
    }
    QVariant headerData(int section, Qt::Orientation, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(QString("SÜTUN %1").arg(section + 1)) : QVariant();
    }

private:
    QList<QStringList> m_rows;
};

// Answers the folder choice with a fixed folder; messages are dropped.
class FixedFolderDialogs final : public common::Dialogs {
public:
    // Registered for just the object's own lifetime: the destructor installs null, so the pointer
    // given here is not left behind.
    explicit FixedFolderDialogs(QString folder) : m_folder(std::move(folder)) { install(this); }
    ~FixedFolderDialogs() override { install(nullptr); }
    void message(QWidget*, common::Icon, const QString&, const QString&) override { }
    bool askYesNo(QWidget*, common::Icon, const QString&, const QString&) override { return false; }
    QString openFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString chooseFolder(QWidget*, const QString&, const QString&) override { return m_folder; }
    std::optional<QColor> chooseColor(QWidget*, const QColor&) override { return std::nullopt; }
    std::optional<QString> askText(QWidget*, const QString&, const QString&, const QString&) override
    {
        return std::nullopt;
    }

private:
    QString m_folder;
};

void BM_ExportToSpreadsheet(benchmark::State& state)
{
    RowsModel model(datagen::Companies(kExportRows, 580297));
    QTemporaryDir dir;
    FixedFolderDialogs dialogs(dir.path());
    for (auto _ : state) {
        if (!lists::ExportToSpreadsheet(nullptr, &model, 17, "ExcelDokum.xls")) {
            state.SkipWithError("export failed");
            return;
        }
    }
    // The rate counts the rows once per iteration: 10 iterations in 5 s give 60,000 * 10 / 5 =
    // 120,000 rows per second.
    state.counters["rows_per_second"]
        = benchmark::Counter(double(kExportRows), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file_MB"] = double(QFileInfo(dir.filePath("ExcelDokum.xls")).size()) / 1e6;
}
BENCHMARK(BM_ExportToSpreadsheet)->Unit(benchmark::kMillisecond);

void BM_WriteXlsWorkbook(benchmark::State& state)
{
    const QList<QStringList> rows = datagen::Companies(kExportRows, 580297);
    QTemporaryDir dir;
    const QString path = dir.filePath("ExcelDokum.xls");
    for (auto _ : state)
        benchmark::DoNotOptimize(lists::WriteXlsWorkbook(path, "Sayfa1", rows).ok());
    state.counters["rows_per_second"]
        = benchmark::Counter(double(kExportRows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WriteXlsWorkbook)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Has to precede QApplication, which picks its platform when constructed. A platform the
    // caller has set is kept; otherwise the run needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv); // the export shows a busy cursor
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
