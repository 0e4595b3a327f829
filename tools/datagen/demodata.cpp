// Fills a fresh program folder with demo data: dalora-demodata [--tam-dolu] FOLDER [COMPANIES] [PERSONS]
// With --tam-dolu every field of every company is filled with a text of its own.
#include "datagen.h"

#include "common/appfolder.h"
#include "common/clock.h"
#include "store/connection.h"
#include "store/schema.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    const bool full = args.removeAll(QStringLiteral("--tam-dolu")) > 0;
    if (args.size() < 2) {
        std::fprintf(stderr, "kullanım: dalora-demodata [--tam-dolu] KLASÖR [FİRMA SAYISI] [KİŞİ SAYISI]\n");
        return 2;
    }
    QDir().mkpath(args.at(1));
    qputenv("DALORA_APPFOLDER", args.at(1).toUtf8());
    const int companies = args.size() > 2 ? args.at(2).toInt() : 300;
    const int persons = args.size() > 3 ? args.at(3).toInt() : 150;
    try {
        store::EnsureDataFiles();
        const QString path = common::DataFilePath(store::kFirmalarFile);
        datagen::FillCompanies(path, companies, 2026, full);
        datagen::FillPersons(path, persons, 2026);
    } catch (const store::DbError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.text()));
        return 1;
    }
    return 0;
}
