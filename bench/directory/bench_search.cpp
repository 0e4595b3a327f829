// The company list's refill on 100,000 companies, against the sqlite3 shell scanning
// the same file with a case-insensitive LIKE over the seventeen columns.
//   bench_search [companies=100000]
#include "datagen.h"
#include "directory/listmodel.h"
#include "directory/records.h"
#include "store/appfolder.h"
#include "store/connection.h"
#include "store/schema.h"
#include "ui/autofit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

template <typename F>
double medianMs(int runs, F f)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

QString likeQuery(const QString& text)
{
    QStringList terms;
    for (const QString& c : store::RecordColumns())
        terms << QStringLiteral("%1 LIKE '%%2%'").arg(c, text);
    return QStringLiteral("select count(*) from (select * from KAYITLAR where %1 order by firma_adi);")
        .arg(terms.join(QStringLiteral(" OR ")));
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir dir;
    qputenv("DALORA_APPFOLDER", dir.path().toUtf8());
    store::EnsureDataFiles();
    const QString path = store::DataFilePath(store::kFirmalarFile);
    datagen::FillCompanies(path, count, 7);

    QStringList headers;
    for (int i = 0; i < 17; ++i)
        headers << QStringLiteral("SÜTUN %1").arg(i + 1);
    directory::DirectoryListModel model(headers);
    QTableView view;
    view.setModel(&model);

    {
        QElapsedTimer t;
        t.start();
        auto rows = directory::DetayliAra(QStringLiteral("KAYITLAR"), QString(), true, QString());
        const double read = t.nsecsElapsed() / 1e6;
        t.restart();
        model.setRows(std::move(rows));
        const double set = t.nsecsElapsed() / 1e6;
        t.restart();
        ui::AutoFitColumns(&view, directory::DirectoryListModel::kKeyColumn);
        std::printf("split: read %.1f ms, model %.1f ms, fit %.1f ms\n", read, set, t.nsecsElapsed() / 1e6);
    }
    std::printf("%d companies\n%-22s %10s %10s %8s %8s\n", count, "search", "ours ms", "sqlite3 ms", "ratio",
                "rows");
    for (const QString& text : {QString(), QStringLiteral("ank")}) {
        int rows = 0;
        const double ours = medianMs(5, [&] {
            model.setRows(directory::DetayliAra(QStringLiteral("KAYITLAR"), text, true, QString()));
            ui::AutoFitColumns(&view, directory::DirectoryListModel::kKeyColumn);
            rows = model.rowCount();
        });
        QByteArray peerRows;
        const double peer = medianMs(5, [&] {
            QProcess shell;
            shell.start(QStringLiteral("sqlite3"), {path, likeQuery(text)});
            shell.waitForFinished(-1);
            peerRows = shell.readAllStandardOutput().trimmed();
        });
        std::printf("%-22s %10.1f %10.1f %8.2f %8d (sqlite3: %s)\n",
                    text.isEmpty() ? "empty" : qPrintable(QStringLiteral("\"%1\"").arg(text)), ours, peer,
                    ours / peer, rows, peerRows.constData());
    }
    return 0;
}
