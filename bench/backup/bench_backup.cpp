// Backs up generated folders of mixed files (text, random bytes, an SQLite database) with our
// archive layer and with 7z (-tzip -mx=6 -mem=AES256), restores our archive with our layer and
// with `7z x`, and prints the median times of alternating runs, both archive sizes, ours / 7z
// and the resident memory peaks of our backup and of our restore of each folder.
//   bench_backup [companies, not used: the folders are the bench's own] [runs=3]
// BACKUP_SIZES="200 900" chooses the folders' sizes in MB; they are made under the system's
// temporary folder and removed at the end.
#include "backup/archive.h"
#include "common/settings.h"
#include "harness/memory.h"

#include "harness/figures.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Fixed table that textBlock draws from by index. Generation is seeded, so adding, removing or
// moving a word changes every folder and makes timings incomparable with earlier ones.
const char* const words[] = {"firma", "telefon", "İstanbul", "Ankara", "çağrı",    "müşteri", "adres",    "şehir",
                             "ilçe",  "posta",   "kodu",     "Gıda",   "Ltd.",     "Şti.",    "sanayi",   "ticaret",
                             "ÖZEL",  "yedek",   "numara",   "kayıt",  "Ümraniye", "Kadıköy", "Beşiktaş", "ilgili"};

// Returns exactly size bytes, counted in bytes and not letters: lines of ten random words and a
// number below 100,000,000.
QByteArray textBlock(QRandomGenerator& g, qint64 size)
{
    QByteArray b;
    b.reserve(size + 64);
    while (b.size() < size) {
        for (int w = 0; w < 10; ++w) {
            b += words[g.bounded(int(sizeof words / sizeof *words))];
            b += ' ';
        }
        b += QByteArray::number(g.bounded(100000000)) + "\r\n";
    }
    // The loop adds whole lines and so overshoots; a 12-byte field is one full line cut down to
    // its first 12 bytes.
    b.truncate(size);
    return b;
}

// Creates the parent folders first, since QFile::open makes none.
bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Fills one table inside a single transaction, opened by the BEGIN after CREATE TABLE; without it
// SQLite would commit each row separately, far more slowly. The result is that of the final
// COMMIT.
bool makeDatabase(const QString& path, qint64 bytes, QRandomGenerator& g)
{
    QFile::remove(path);
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK)
        return false;
    sqlite3_exec(db,
                 "CREATE TABLE KAYITLAR(kodu INTEGER PRIMARY KEY, kategori TEXT, firma_adi TEXT, "
                 "ilgili1 TEXT, is1 TEXT, acikadres TEXT); BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO KAYITLAR(kategori, firma_adi, ilgili1, is1, acikadres) VALUES(?,?,?,?,?)", -1,
                       &st, nullptr);
    // An estimate, not the file's real size: a row's fields hold 12 + 40 + 24 + 10 + 120 = 206
    // bytes and count as 210. A target of 62,914,560 bytes therefore takes 299,594 rows.
    qint64 written = 0;
    while (written < bytes) {
        // The braces evaluate left to right, so the draws from g keep a fixed order. The number
        // stays at ten digits and fits an int: at most 2,129,999,998.
        const QByteArray fields[5] = {textBlock(g, 12), textBlock(g, 40), textBlock(g, 24),
                                      QByteArray::number(2120000000 + g.bounded(9999999)), textBlock(g, 120)};
        // SQLite numbers parameters from 1. SQLITE_TRANSIENT makes it copy the bytes, because the
        // bindings outlive fields, which is destroyed at the end of each pass.
        for (int i = 0; i < 5; ++i)
            sqlite3_bind_text(st, i + 1, fields[i].constData(), int(fields[i].size()), SQLITE_TRANSIENT);
        sqlite3_step(st);
        // A stepped statement must be reset before it takes new bindings.
        sqlite3_reset(st);
        written += 210;
    }
    // Must come before sqlite3_close, which refuses to close a connection that still has a live
    // statement.
    sqlite3_finalize(st);
    const bool ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Adds up file sizes recursively, hidden entries included. NoDotAndDotDot keeps the recursion from
// re-entering the folder itself or its parent.
qint64 folderSize(const QString& root)
{
    qint64 total = 0;
    for (const QFileInfo& fi : QDir(root).entryInfoList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot))
        total += fi.isDir() ? folderSize(fi.filePath()) : fi.size();
    return total;
}

} // namespace

int benchFolder(qint64 megabytes, const QString& work, int runs);

// A run count that is not a number reads as 0 and is raised to 1; 10 is lowered to 3.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Each run of the large folder takes 7z more than a minute.
    const int runs = std::clamp(args.size() > 2 ? args[2].toInt() : 3, 1, 3);
    const QStringList sizes
        = qEnvironmentVariable("BACKUP_SIZES", QStringLiteral("200 900")).split(u' ', Qt::SkipEmptyParts);
    for (const QString& size : sizes) {
        // Declared inside the loop, so one size's source, archives and restored files are deleted
        // before the next size needs the disk.
        const QTemporaryDir work(QDir::tempPath() + QStringLiteral("/dalora-bench-backup-XXXXXX"));
        // A size that is not a positive number, or the first failing folder, ends the whole bench
        // with 1.
        if (!work.isValid() || size.toLongLong() <= 0 || benchFolder(size.toLongLong(), work.path(), runs) != 0)
            return 1;
    }
    return 0;
}

// Generates the folder, times the backups, then restores the archive left by the last backup run.
// Returns 1 at the first failure, before any RESULT line is printed.
int benchFolder(qint64 megabytes, const QString& work, int runs)
{
    const QString source = work + "/app";
    const qint64 total = megabytes << 20;

    // The fixed seed repeats the same contents in every execution for a given size.
    QRandomGenerator g(20100305);
    std::printf("generating %lld MB in %s\n", static_cast<long long>(megabytes), qPrintable(source));
    // About 30% text, 40% random bytes, 30% database.
    const qint64 textBytes = total * 3 / 10, randomBytes = total * 4 / 10, dbBytes = total - textBytes - randomBytes;
    // Whole 256 KB files until the share is reached: at 200 MB, 240 files, 30 in each of eight
    // folders. The qint64 product keeps large sizes from overflowing an int.
    for (int i = 0; qint64(i) * (256 << 10) < textBytes; ++i)
        writeFile(QStringLiteral("%1/belgeler/%2/not%3.txt").arg(source).arg(i % 8).arg(i), textBlock(g, 256 << 10));
    for (int i = 0; qint64(i) * (4 << 20) < randomBytes; ++i) {
        QByteArray b(4 << 20, Qt::Uninitialized);
        // fillRange counts 32-bit values, hence the division by 4; it overwrites the whole
        // uninitialised buffer.
        g.fillRange(reinterpret_cast<quint32*>(b.data()), b.size() / 4);
        writeFile(QStringLiteral("%1/resim/r%2.bin").arg(source).arg(i), b);
    }
    // Comes after the text files because SQLite does not create the folder, which writeFile has
    // made by now.
    if (!makeDatabase(source + "/firmalar.mdb", dbBytes, g)) {
        std::fprintf(stderr, "could not write the database\n");
        return 1;
    }
    std::printf("folder: %.1f MB\n", folderSize(source) / 1048576.0);

    const QString password = common::settings::DefaultValue(QStringLiteral("ArchivePassword"));
    const QString ours = work + "/ours.ksd";
    const QString theirs = work + "/7z.zip";
    // Alternating runs, each writing a fresh archive; medians of the times.
    std::vector<double> ourTimes, theirTimes;
    // Leaves the memory used for generating out of the backup's peak. 7z runs as its own process,
    // so its memory is not in this figure.
    harness::ResetPeak();
    for (int run = 0; run < runs; ++run) {
        QFile::remove(ours);
        QElapsedTimer t;
        t.start();
        const backup::ArchiveResult r = backup::CompressFolder({source, ours, password, {}}, {});
        ourTimes.push_back(t.nsecsElapsed() / 1e9);
        if (!r.ok()) {
            std::fprintf(stderr, "our backup failed: %s\n", qPrintable(backup::DescribeFailure(r, false)));
            return 1;
        }

        // `7z a` would update an existing archive instead of writing a new one.
        QFile::remove(theirs);
        QProcess sevenZip;
        sevenZip.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The clock starts before the process does, so 7z's start-up is part of its time.
        t.restart();
        sevenZip.start("7z",
                       {"a", "-tzip", "-mx=6", "-mem=AES256", "-p" + password, "-bd", "-bso0", theirs, source + "/."});
        // With its input closed, 7z cannot sit waiting for an answer, which matters because the
        // wait below has no time limit.
        sevenZip.closeWriteChannel();
        if (!sevenZip.waitForFinished(-1) || sevenZip.exitCode() != 0) {
            std::fprintf(stderr, "7z failed\n");
            return 1;
        }
        theirTimes.push_back(t.nsecsElapsed() / 1e9);
    }
    // Restoring our archive: into a fresh folder each run, against `7z x` of the same file.
    const int backupPeak = int(harness::StatusMb("VmHWM"));
    harness::ResetPeak();
    std::vector<double> ourRestores, theirRestores;
    const QString restored = work + "/restored";
    for (int run = 0; run < runs; ++run) {
        QDir(restored).removeRecursively();
        QDir().mkpath(restored);
        QElapsedTimer t;
        t.start();
        const backup::ArchiveResult r = backup::RestoreArchive({ours, restored, password, {}, {}}, {});
        ourRestores.push_back(t.nsecsElapsed() / 1e9);
        if (!r.ok()) {
            std::fprintf(stderr, "our restore failed: %s\n", qPrintable(backup::DescribeFailure(r, true)));
            return 1;
        }
        // Clears our restored files outside the timed part, so 7z also writes into an empty
        // folder.
        QDir(restored).removeRecursively();
        QDir().mkpath(restored);
        QProcess sevenZip;
        sevenZip.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        t.restart();
        // Reads our archive, not 7z's own, so both restores unpack the same bytes, and an archive
        // 7z cannot extract fails the bench.
        sevenZip.start("7z", {"x", "-p" + password, "-bd", "-bso0", "-y", "-o" + restored, ours});
        sevenZip.closeWriteChannel();
        if (!sevenZip.waitForFinished(-1) || sevenZip.exitCode() != 0) {
            std::fprintf(stderr, "7z x failed\n");
            return 1;
        }
        theirRestores.push_back(t.nsecsElapsed() / 1e9);
    }
    QDir(restored).removeRecursively();
    const double oursSeconds = harness::Median(ourTimes), theirSeconds = harness::Median(theirTimes);
    const double ourSize = QFileInfo(ours).size() / 1048576.0, theirSize = QFileInfo(theirs).size() / 1048576.0;
    std::printf("medians of %d alternating runs\n", runs);
    std::printf("ours: %.2f s, %.1f MB archive\n", oursSeconds, ourSize);
    std::printf("7z:   %.2f s, %.1f MB archive\n", theirSeconds, theirSize);
    // Ratios below 1 mean ours is faster or smaller.
    std::printf("ours / 7z: time %.2f, archive size %.3f\n", oursSeconds / theirSeconds, ourSize / theirSize);
    const double ourRestore = harness::Median(ourRestores), theirRestore = harness::Median(theirRestores);
    std::printf("restore ours: %.2f s, 7z x: %.2f s, ours / 7z x: %.2f\n", ourRestore, theirRestore,
                ourRestore / theirRestore);
    const int restorePeak = int(harness::StatusMb("VmHWM"));
    std::printf("resident peak (VmHWM): backup %d MB, restore %d MB\n", backupPeak, restorePeak);
    // The RESULT lines give times in milliseconds, so 2.5 s prints as 2500. The memory lines have
    // no peer and carry "-" and 0 instead.
    std::printf("RESULT|backup of a %lld MB folder|0|%.0f|7z a -tzip -mx=6 -mem=AES256|%.0f\n",
                static_cast<long long>(megabytes), oursSeconds * 1000, theirSeconds * 1000);
    std::printf("RESULT|restore of the backup of a %lld MB folder|0|%.0f|7z x|%.0f\n",
                static_cast<long long>(megabytes), ourRestore * 1000, theirRestore * 1000);
    std::printf("RESULT|backup of a %lld MB folder: resident MB at the peak|0|%d|-|0\n",
                static_cast<long long>(megabytes), backupPeak);
    std::printf("RESULT|restore of the backup of a %lld MB folder: resident MB at the peak|0|%d|-|0\n",
                static_cast<long long>(megabytes), restorePeak);
    // Piped output is buffered; flushing hands over these results before the next folder's long
    // run.
    std::fflush(stdout);
    return 0;
}
