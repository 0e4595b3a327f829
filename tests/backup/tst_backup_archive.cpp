// The archive layer against real readers: 7z from Debian, SQLite, and damaged inputs.
#include "backup/archive.h"
#include "backup/archiver.h"
#include "fixtures.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>
#include <zip.h>
#include <zlib.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace backup;
using namespace fixture;

namespace {
// Seals the archives here unless a test passes its own password. Two of the wrong passwords below
// differ from it only in the last digit, so a near miss must fail too.
const QString Password = QStringLiteral("5160937741");

// Hands CompressFolder a callback in either case and drops the percentages when no list is given.
// The lambda keeps only the pointer, so the list has to live until the call returns.
ArchiveResult compress(const QString& source, const QString& archive, QList<int>* progress = nullptr,
                       const QStringList& excluded = {})
{
    return CompressFolder({source, archive, Password, excluded}, [progress](int p) {
        if (progress)
            progress->append(p);
    });
}

// Passes no progress callback and leaves the last field empty, which is where
// safetyCopyOfTheCurrentData gives the name of its copy. Tests that need either of them call
// RestoreArchive directly.
ArchiveResult restore(const QString& archive, const QString& dest, const QString& password = Password)
{
    return RestoreArchive({archive, dest, password, {QStringLiteral("yedekle.lock")}, {}}, {});
}

// Asks 7z for the technical listing, which puts each property on its own line, and picks out the
// names. The raw output goes to the caller on request, so that other properties, such as the
// method, can be counted.
QStringList listEntries(const QString& archive, QByteArray* raw = nullptr)
{
    const Run r = sevenZip({"l", "-slt", "-p" + Password, archive});
    if (raw)
        *raw = r.out;
    QStringList paths;
    bool pastHeader = false;
    for (const QByteArray& line : r.out.split('\n')) {
        // The part above the dashed line describes the archive itself and has a Path line as well,
        // so names count only after it. "Path = " is 7 characters long, hence the mid(7) below;
        // trimmed() also drops a carriage return.
        if (line.startsWith("----------"))
            pastHeader = true;
        else if (pastHeader && line.startsWith("Path = "))
            paths << QString::fromUtf8(line.mid(7)).trimmed();
    }
    // Sorted as the keys of the QMap from readTree are, so the two lists can be compared directly
    // whatever order the archive has.
    paths.sort();
    return paths;
}

// Creates the file if it is missing. The timeout lets a connection wait up to 10 seconds for
// another one's lock instead of failing at once with SQLITE_BUSY. The caller closes the handle.
sqlite3* openDb(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_busy_timeout(db, 10000);
    return db;
}

// Returns the first row of SQLite's own check, which is "ok" for a sound file, or an empty string
// if the check gives no row. rows keeps the caller's value when ARAMALAR cannot be counted, so
// callers start it at a number their test rejects.
QString integrity(const QString& path, qint64* rows)
{
    sqlite3* db = openDb(path);
    sqlite3_stmt* st = nullptr;
    QString result;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK
        && sqlite3_step(st) == SQLITE_ROW)
        result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    if (rows && sqlite3_prepare_v2(db, "SELECT count(*) FROM ARAMALAR", -1, &st, nullptr) == SQLITE_OK
        && sqlite3_step(st) == SQLITE_ROW)
        *rows = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return result;
}
// Adds entries to an archive, each sealed like ours unless plain is asked for; a name
// ending in '/' is a folder entry.
void addEntries(const QString& archive, const QList<QPair<QString, QByteArray>>& added, bool plain = false)
{
    int err = 0;
    // ZIP_CREATE lets the same helper start a new archive, as the tests of plain entries need, or
    // add to one that compress has made.
    zip_t* za = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE, &err);
    QVERIFY(za);
    for (const auto& [name, data] : added) {
        zip_int64_t idx;
        if (name.endsWith('/')) {
            idx = zip_dir_add(za, name.toUtf8().constData(), ZIP_FL_ENC_UTF_8);
        } else {
            // libzip frees the copy once the archive is written.
            void* copy = std::malloc(size_t(qMax<qsizetype>(data.size(), 1)));
            std::memcpy(copy, data.constData(), size_t(data.size()));
            // The source gets the true size, 0 for an empty entry, although the buffer has room
            // for at least one byte so that its pointer is not null. The final 1 hands the buffer
            // over to libzip.
            zip_source_t* src = zip_source_buffer(za, copy, zip_uint64_t(data.size()), 1);
            // ZIP_FL_OVERWRITE replaces an entry of the same name, where libzip would otherwise
            // refuse the addition.
            idx = zip_file_add(za, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            if (!plain)
                QCOMPARE(zip_file_set_encryption(za, zip_uint64_t(idx), ZIP_EM_AES_256, Password.toUtf8().constData()),
                         0);
        }
        QVERIFY(idx >= 0);
    }
    // libzip reads the sources, encrypts and writes only when the archive is closed, so an error
    // in any entry can still surface here.
    QCOMPARE(zip_close(za), 0);
}

// Names the staging folders a restore has left behind. They begin with a dot, so QDir::Hidden is
// needed to see them; the tests expect an empty list after success and after refusal alike.
QStringList stagingLeft(const QString& folder)
{
    return QDir(folder).entryList({".restore-*"}, QDir::AllEntries | QDir::Hidden);
}

} // namespace

// Takes real folders through compress and then through 7z, libzip, SQLite or our own restore. The
// refusal tests share one pattern: make the backup, change the folder, note it with readTree,
// restore, then check the error, the unchanged tree and that no staging is left. Each test makes
// its own temporary folders and the class has no fields, so no test depends on another. A slot
// ending in _data supplies the rows for the test of the same name.
class BackupArchiveTest : public QObject {
    Q_OBJECT
private slots:
    void sevenZipReadsBackup();
    void leavesOutArchiveLockAndStaging();
    void sameSecondAddsToArchive();
    void failedCompressionKeepsWhatWasThere();
    void databaseWrittenDuringBackupRestoresIntact();
    void restoreReplacesArchivedFilesOnly();
    void restoreRefusal_data();
    void restoreRefusal();
    void archiverReportsOnItsThread();
    void archiveIsOwnerOnly();
    void largeFilesReadBack_data();
    void largeFilesReadBack();
    void piecesOfEveryKindJoin();
    void restoreRefusesWhatDoesNotFit_data();
    void restoreRefusesWhatDoesNotFit();
    void restoreRefusesUnwritablePlace();
    void restoreStopsOnAFullDisk_data();
    void restoreStopsOnAFullDisk();
    void linkWhereAFileGoesIsReplacedNotFollowed();
    void restoreAcceptsOnlyAesEntries_data();
    void restoreAcceptsOnlyAesEntries();
    void failedPlacementPutsEverythingBack();
    void safetyCopyOfTheCurrentData();
    void sealedEntryChecks_data();
    void sealedEntryChecks();
    void restoresSevenZipArchives_data();
    void restoresSevenZipArchives();
};

// Judges the backup by a reader that shares no code with our restore, so a mistake made alike in
// writing and reading cannot hide.
void BackupArchiveTest::sevenZipReadsBackup()
{
    QTemporaryDir src, out;
    makeProgramFolder(src.path());
    const QString archive = out.filePath("532010.1479.ksd");
    QList<int> progress;
    QVERIFY(compress(src.path(), archive, &progress).ok());
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last(), 100);
    // Progress may repeat a value but must not go back.
    QVERIFY(std::is_sorted(progress.begin(), progress.end()));

    QByteArray listing;
    const QStringList entries = listEntries(archive, &listing);
    QCOMPARE(entries, QStringList(readTree(src.path()).keys()));
    // 7z prints one method per entry, so equal counts mean that all seven files of the folder are
    // sealed with AES-256 and marked as deflated, the empty bos.txt and the random asd.wav
    // included.
    QCOMPARE(listing.count("Method = AES-256 Deflate"), entries.size());

    const QString x = out.filePath("x");
    const Run ok = sevenZip({"x", "-y", "-p" + Password, "-o" + x, archive});
    QVERIFY2(ok.exitCode == 0, ok.out.constData());
    QCOMPARE(readTree(x), readTree(src.path()));
    // readTree compares names and contents only, so the execute bit needs a check of its own.
    QVERIFY(QFileInfo(x + "/calistir").permissions() & QFile::ExeOwner);

    // The second value is an empty password, not a missing option: a bare -p keeps 7z from asking
    // for one.
    for (const QString& wrong : {QStringLiteral("-p5160937742"), QStringLiteral("-p")}) {
        const Run t = sevenZip({"t", wrong, archive});
        QVERIFY2(t.exitCode != 0, t.out.constData());
        const Run refused = sevenZip({"x", "-y", wrong, "-o" + out.filePath("refused"), archive});
        QVERIFY(refused.exitCode != 0);
        // value() gives an empty array both for a missing file and for one that 7z created but
        // left empty. Either will do, as long as no readable text came out.
        QCOMPARE(readTree(out.filePath("refused")).value("notlar.txt"), QByteArray());
    }
}

void BackupArchiveTest::leavesOutArchiveLockAndStaging()
{
    // A target inside the program folder: each backup holds the earlier archives, never itself.
    QTemporaryDir src;
    makeProgramFolder(src.path());
    writeFile(src.path() + "/yedekle.lock", "123\n");
    writeFile(src.path() + "/.restore-AbC123/yarim.txt", "half restored");
    const QString first = src.path() + "/hedef/01.12.2010/1122010.1053.ksd";
    const QString second = src.path() + "/hedef/01.12.2010/1122010.1054.ksd";
    // The folder has to exist first: compress does not make it, as the "gone" case of
    // failedCompressionKeepsWhatWasThere shows.
    QDir().mkpath(QFileInfo(first).path());
    // Only the lock file is named as excluded. The archive being written and the .restore- folder
    // are not, so CompressFolder has to leave those out by itself.
    QVERIFY(compress(src.path(), first, nullptr, {src.path() + "/yedekle.lock"}).ok());
    QVERIFY(compress(src.path(), second, nullptr, {src.path() + "/yedekle.lock"}).ok());
    const QStringList entries = listEntries(second);
    QVERIFY(entries.contains("hedef/01.12.2010/1122010.1053.ksd"));
    QVERIFY(!entries.contains("hedef/01.12.2010/1122010.1054.ksd"));
    QVERIFY(!entries.contains("yedekle.lock"));
    QVERIFY(!entries.contains(".restore-AbC123/yarim.txt"));
    // An empty listing would pass the three checks for absence above, so one ordinary file has to
    // be there.
    QVERIFY(entries.contains("notlar.txt"));
}

// A second backup to the same name updates the archive: changed files replace their entries, new
// ones are added, and entries whose file is gone stay.
void BackupArchiveTest::sameSecondAddsToArchive()
{
    QTemporaryDir src, out;
    makeProgramFolder(src.path());
    const QString archive = out.filePath("532010.1479.ksd");
    QVERIFY(compress(src.path(), archive).ok());
    writeFile(src.path() + "/notlar.txt", "changed");
    writeFile(src.path() + "/yeni.txt", "new file");
    QFile::remove(src.path() + "/bos.txt");
    QVERIFY(compress(src.path(), archive).ok());

    QStringList expected = readTree(src.path()).keys();
    // Deleted from the folder before the second backup, yet still in the archive from the first.
    // As the lists must match exactly, a second entry for the changed notlar.txt would fail here
    // too.
    expected << "bos.txt";
    expected.sort();
    QCOMPARE(listEntries(archive), expected);
    const Run x = sevenZip({"x", "-y", "-p" + Password, "-o" + out.filePath("x"), archive});
    QCOMPARE(x.exitCode, 0);
    QCOMPARE(readTree(out.filePath("x")).value("notlar.txt"), QByteArray("changed"));
}

void BackupArchiveTest::failedCompressionKeepsWhatWasThere()
{
    QTemporaryDir src, out;
    makeProgramFolder(src.path());

    // A file of the archive's name that is no archive is neither used nor touched.
    const QString taken = out.filePath("532010.1479.ksd");
    writeFile(taken, "not a zip at all");
    // The existing file is opened as an archive to add to, so one that is not a ZIP has to stop
    // the backup before anything is written over it.
    ArchiveResult r = compress(src.path(), taken);
    QCOMPARE(r.error, ArchiveError::ExistingNotArchive);
    QFile f(taken);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("not a zip at all"));

    // A target folder that is gone leaves nothing behind and says so.
    r = compress(src.path(), out.filePath("gone/1.ksd"));
    QCOMPARE(r.error, ArchiveError::Write);
    // The second argument is false for a failed backup; the restore tests pass true and look for
    // the wording about the program folder.
    QVERIFY(!DescribeFailure(r, false).isEmpty());

    // Root reads files whatever their permission bits say, so the unreadable file can only be
    // tried as an ordinary user.
    if (::geteuid() != 0) {
        writeFile(src.path() + "/kilitli.txt", "secret");
        QFile::setPermissions(src.path() + "/kilitli.txt", {});
        r = compress(src.path(), out.filePath("2.ksd"));
        QCOMPARE(r.error, ArchiveError::Unreadable);
        QVERIFY(r.detail.endsWith("kilitli.txt"));
        // One unreadable file fails the whole backup, and no partial archive may stay under the
        // final name, where it could pass for a complete one.
        QVERIFY(!QFile::exists(out.filePath("2.ksd")));
    }
}

// Backs up a database three times while another thread keeps committing to it. Each restored copy
// must pass SQLite's check, which a file copied in the middle of a transaction could fail.
void BackupArchiveTest::databaseWrittenDuringBackupRestoresIntact()
{
    QTemporaryDir src, out;
    const QString dbPath = src.filePath("firmalar.mdb");
    sqlite3* db = openDb(dbPath);
    QCOMPARE(sqlite3_exec(db, "CREATE TABLE ARAMALAR(kodu INTEGER PRIMARY KEY, numara TEXT, veri BLOB)", nullptr,
                          nullptr, nullptr),
             SQLITE_OK);
    // 3000 rows of 1000 random bytes make a file of about 3 MB, which takes in several of the 1
    // MiB pieces and gives the writer time to commit during a backup.
    sqlite3_exec(db,
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<3000) "
                 "INSERT INTO ARAMALAR(numara, veri) SELECT '0212' || i, randomblob(1000) FROM n",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    writeFile(src.filePath("parola.mdb"), QByteArray());

    // Both are shared between the test and the writer thread without a lock, so they have to be
    // atomic.
    std::atomic<bool> stop {false};
    std::atomic<int> commits {0};
    std::thread writer([&] {
        sqlite3* w = openDb(dbPath);
        while (!stop) {
            // Takes the write lock at once instead of at the first insert. Each transaction then
            // adds 40 rows of 3000 bytes, about 120 KB, and rewrites about one row in seven, so
            // old and new pages all over the file change together.
            sqlite3_exec(w, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            for (int i = 0; i < 40; ++i)
                sqlite3_exec(w, "INSERT INTO ARAMALAR(numara, veri) VALUES('05321234567', randomblob(3000))", nullptr,
                             nullptr, nullptr);
            sqlite3_exec(w, "UPDATE ARAMALAR SET veri = randomblob(1200) WHERE kodu % 7 = abs(random()) % 7", nullptr,
                         nullptr, nullptr);
            // Only commits that succeeded count, so the waiting loop and the last check below rest
            // on changes that really reached the file.
            if (sqlite3_exec(w, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
                ++commits;
        }
        sqlite3_close(w);
    });
    // The first backup starts only when the writer has shown that it is at work; otherwise the
    // rounds could run against a quiet database.
    while (commits < 2)
        QThread::msleep(1);
    for (int round = 0; round < 3; ++round) {
        const QString archive = out.filePath(QString::number(round) + ".ksd");
        const ArchiveResult r = compress(src.path(), archive);
        QVERIFY2(r.ok(), qPrintable(r.detail));
        // A journal stored next to the database would belong to a transaction under way, and
        // SQLite could roll it back into the restored copy when that is first opened.
        QVERIFY(!listEntries(archive).contains("firmalar.mdb-journal"));
        const QString dest = out.filePath("geri" + QString::number(round));
        QDir().mkpath(dest);
        QVERIFY(restore(archive, dest).ok());
        qint64 rows = 0;
        QCOMPARE(integrity(dest + "/firmalar.mdb", &rows), QString("ok"));
        // The writer adds and updates rows but deletes none, so any consistent state holds at
        // least the 3000 rows from the start.
        QVERIFY(rows >= 3000);
    }
    stop = true;
    writer.join();
    // The writer has to have committed beyond the two it was waited for, or the backups met no
    // competing changes.
    QVERIFY(commits > 2);
}

void BackupArchiveTest::restoreReplacesArchivedFilesOnly()
{
    QTemporaryDir app, out;
    makeProgramFolder(app.path());
    const auto before = readTree(app.path());
    const QString archive = out.filePath("1.ksd");
    QVERIFY(compress(app.path(), archive).ok());

    // Four kinds of change since the backup: an edited file, a deleted one, a lost execute bit and
    // a file the archive does not know. The restore has to undo the first three and leave the last
    // alone.
    writeFile(app.path() + "/notlar.txt", "edited after the backup");
    QFile::remove(app.path() + "/alt/derin/çağrı şöğüİı.txt");
    QFile::setPermissions(app.path() + "/calistir", QFile::ReadOwner | QFile::WriteOwner);
    writeFile(app.path() + "/sonradan.txt", "not in the archive");

    QList<int> progress;
    const ArchiveResult r = RestoreArchive({archive, app.path(), Password, {}, {}}, [&](int p) { progress << p; });
    QVERIFY(r.ok());
    QCOMPARE(progress.last(), 100);
    auto after = readTree(app.path());
    // take() checks the extra file and removes it from the map, so that the rest can be compared
    // with the tree as it was at backup time.
    QCOMPARE(after.take("sonradan.txt"), QByteArray("not in the archive"));
    QCOMPARE(after, before);
    QVERIFY(QFileInfo(app.path() + "/calistir").permissions() & QFile::ExeOwner);
    QCOMPARE(QDir(app.path()).entryList({".restore-*"}, QDir::AllEntries | QDir::Hidden), QStringList());
}

// kind chooses how restoreRefusal spoils the archive or the password. The error travels as an int,
// so the test casts the result's error to int before comparing.
void BackupArchiveTest::restoreRefusal_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("error");
    QTest::newRow("wrong password") << "password" << int(ArchiveError::WrongPassword);
    QTest::newRow("damaged data") << "flip" << int(ArchiveError::Damaged);
    QTest::newRow("cut short") << "truncate" << int(ArchiveError::Damaged);
    QTest::newRow("not an archive") << "text" << int(ArchiveError::Damaged);
    QTest::newRow("entry outside the folder") << "escape" << int(ArchiveError::UnsafeEntry);
}

void BackupArchiveTest::restoreRefusal()
{
    QFETCH(QString, kind);
    QFETCH(int, error);
    QTemporaryDir app, out;
    makeProgramFolder(app.path());
    const QString archive = out.filePath("1.ksd");
    QVERIFY(compress(app.path(), archive).ok());
    // The folder is changed after the backup, so a restore that went ahead would show.
    writeFile(app.path() + "/notlar.txt", "current");
    writeFile(app.path() + "/asd.wav", "current sound");
    const auto before = readTree(app.path());

    QString password = Password;
    QFile f(archive);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray data = f.readAll();
    if (kind == "password") {
        password = "5160937740";
    } else if (kind == "flip") {
        // Inside the data of the big random entry, past the first few entries.
        const int at = data.size() / 2;
        // The 70000 random bytes of asd.wav hardly shrink, while the other files come to very
        // little, so the middle of the archive falls inside that entry wherever it is stored. XOR
        // with a value other than 0 is sure to change the byte.
        data[at] = char(data[at] ^ 0x5a);
        data[at + 1] = char(data[at + 1] ^ 0x33);
    } else if (kind == "truncate") {
        // The end record of a ZIP is at its tail and is 22 bytes long without a comment, so
        // cutting 300 bytes takes it away along with part of the file directory.
        data.truncate(data.size() - 300);
    } else if (kind == "text") {
        data = "PK but nothing else";
    }
    // Emptying the file first keeps the old tail from staying behind when the new data is shorter.
    // The "password" and "escape" kinds write the same bytes back.
    f.resize(0);
    f.write(data);
    f.close();
    if (kind == "escape") {
        int err = 0;
        zip_t* za = zip_open(QFile::encodeName(archive).constData(), 0, &err);
        QVERIFY(za);
        const char evil[] = "overwritten";
        // The 0 at the end leaves the buffer with the caller, so evil has to live until zip_close
        // has read it. The size leaves out the terminating zero byte.
        zip_source_t* s = zip_source_buffer(za, evil, sizeof evil - 1, 0);
        // The name leads one level above the program folder. The entry is not encrypted either,
        // yet the row expects UnsafeEntry, so the name has to be the reason that is reported.
        zip_file_add(za, "../kacak.txt", s, 0);
        QCOMPARE(zip_close(za), 0);
    }

    const ArchiveResult r = restore(archive, app.path(), password);
    QCOMPARE(int(r.error), error);
    QVERIFY(DescribeFailure(r, true).contains("HİÇBİR DOSYA DEĞİŞTİRİLMEDİ"));
    QCOMPARE(readTree(app.path()), before);
    // This is where the escaping entry would land; readTree looks only below the program folder
    // and would miss it.
    QVERIFY(!QFile::exists(QFileInfo(app.path()).path() + "/kacak.txt"));
    QCOMPARE(QDir(app.path()).entryList({".restore-*"}, QDir::AllEntries | QDir::Hidden), QStringList());
}

// Archiver works in the background and reports by signals, so the test has to run an event loop
// while it waits: wait() and QTRY_VERIFY_WITH_TIMEOUT both do.
void BackupArchiveTest::archiverReportsOnItsThread()
{
    QTemporaryDir src, out;
    makeProgramFolder(src.path());
    Archiver archiver;
    QList<int> seen;
    bool wrongThread = false;
    // The lambda changes local variables without a lock, which is sound only if it runs on the
    // test's own thread. Passing this as context ties it to that thread, and wrongThread records
    // any call from elsewhere.
    connect(&archiver, &Archiver::progress, this, [&](int p) {
        seen << p;
        wrongThread = wrongThread || QThread::currentThread() != thread();
    });
    QSignalSpy finished(&archiver, &Archiver::compressionFinished);
    const QString archive = out.filePath("1.ksd");
    QVERIFY(archiver.compress({src.path(), archive, Password, {}}));
    QVERIFY(archiver.isBusy());
    // A second job during the first is turned down with false, even for the same request.
    QVERIFY(!archiver.compress({src.path(), archive, Password, {}}));
    QVERIFY(finished.wait(20000));
    QVERIFY(finished.first().first().value<ArchiveResult>().ok());
    QVERIFY(!wrongThread);
    QCOMPARE(seen.last(), 100);

    // An extraction ends with 100; a failed one says why and sends no 100.
    seen.clear();
    QSignalSpy failed(&archiver, &Archiver::extractionFailed);
    const QString dest = out.filePath("dest");
    QDir().mkpath(dest);
    QVERIFY(archiver.extract({archive, dest, Password, {}, {}}));
    QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty() && seen.last() == 100, 20000);
    // Called straight after the 100 was seen, so by the time that value is delivered the archiver
    // must already accept a new job.
    QVERIFY(archiver.extract({archive, dest, "yanlis", {}, {}}));
    QVERIFY(failed.wait(20000));
    QCOMPARE(failed.first().first().value<ArchiveResult>().error, ArchiveError::WrongPassword);
    QVERIFY(!wrongThread);
}

void BackupArchiveTest::largeFilesReadBack_data()
{
    // Files are deflated in pieces of 1 MiB side by side; the joints must not show.
    // mixed: pieces of random bytes, which are stored, between pieces of text, which are deflated.
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("mixed");
    // The sizes sit around the joint: exactly 1048576 bytes, one more so that the last piece holds
    // a single byte, and 3158073 bytes, which are three full pieces and 12345 over.
    QTest::newRow("one piece exactly") << (1 << 20) << false;
    QTest::newRow("one byte past a piece") << (1 << 20) + 1 << false;
    QTest::newRow("several pieces") << 3 * (1 << 20) + 12345 << false;
    QTest::newRow("stored and deflated pieces") << 4 * (1 << 20) + 12345 << true;
}

void BackupArchiveTest::largeFilesReadBack()
{
    QFETCH(int, size);
    QFETCH(bool, mixed);
    QTemporaryDir src, out;
    // Repeating text with random stretches: matches reach across the joints.
    QByteArray data;
    // Seeded with the size, so a row has the same data on every run and a failure can be repeated.
    QRandomGenerator g(size);
    while (data.size() < size) {
        // size >> 20 is the number of the piece being filled: even ones become random, odd ones
        // text. The random part runs just to the next border, so if text ran 20 bytes into piece
        // 2, 1048556 random bytes complete it and the joints stay in step.
        if (mixed && (data.size() >> 20) % 2 == 0) {
            data += randomBytes((1 << 20) - int(data.size() % (1 << 20)), g.generate());
            continue;
        }
        data += "KAYITLAR firma_adi ilgili1 cep1 is1 İSTANBUL ÇANKAYA ";
        data += QByteArray::number(g.bounded(1000000));
        if (g.bounded(50) == 0)
            data += randomBytes(int(g.bounded(4000)), g.generate());
    }
    // The loop adds whole stretches and may overshoot; the cut brings the file to the exact size
    // of the row.
    data.truncate(size);
    writeFile(src.filePath("buyuk.bin"), data);
    writeFile(src.filePath("kucuk.txt"), "küçük");
    const QString archive = out.filePath("1.ksd");
    QVERIFY(compress(src.path(), archive).ok());
    // Shows that the text really was compressed. In the mixed file pieces 0 and 2 and the short
    // last one are random, about half of it, so it is allowed three quarters of its size; the
    // others have to come below half.
    QVERIFY(QFileInfo(archive).size() < (mixed ? size * 3 / 4 : size / 2));

    const Run t = sevenZip({"t", "-p" + Password, archive});
    QVERIFY2(t.exitCode == 0, t.out.constData());
    const Run x = sevenZip({"x", "-y", "-p" + Password, "-o" + out.filePath("x"), archive});
    QVERIFY2(x.exitCode == 0, x.out.constData());
    QCOMPARE(readTree(out.filePath("x")), readTree(src.path()));
    const QString dest = out.filePath("geri");
    QDir().mkpath(dest);
    QVERIFY(restore(archive, dest).ok());
    QCOMPARE(readTree(dest), readTree(src.path()));
}

// Every kind of piece the backup joins into one stream, side by side in the same files:
// stored (random bytes), all zeros, text, pieces that mix them, pieces cut one byte short or
// one byte long, files that end exactly where a piece does, empty and one-byte files, and a
// file too large for the restore to inflate whole. 7z tests and extracts the archive, libzip
// (the reader of earlier restores) reads every entry, and our restore brings back the folder.
void BackupArchiveTest::piecesOfEveryKindJoin()
{
    constexpr int Piece = 1 << 20;
    QTemporaryDir src, out;
    // A fixed seed gives the same files on every run.
    QRandomGenerator g(20261222);
    const auto text = [&g](int size) {
        QByteArray b;
        while (b.size() < size)
            b += "firma telefon adres Kadıköy " + QByteArray::number(g.bounded(100000)) + "\r\n";
        // The last line may be cut anywhere, even inside a letter of two bytes. Only the exact
        // length matters, since it decides where the next stretch starts.
        b.truncate(size);
        return b;
    };
    // One letter per stretch: r random, z zeros, t text; the sizes in bytes.
    const auto make = [&](const QList<QPair<char, int>>& stretches) {
        QByteArray b;
        for (const auto& [kind, size] : stretches)
            b += kind == 'r' ? randomBytes(size, g.generate()) : kind == 'z' ? QByteArray(size, '\0') : text(size);
        return b;
    };
    writeFile(src.filePath("bos.txt"), {});
    writeFile(src.filePath("bir.txt"), "x");
    writeFile(src.filePath("tam/metin.txt"), make({{'t', 2 * Piece}}));
    writeFile(src.filePath("tam/sifir.bin"), make({{'z', 3 * Piece}}));
    writeFile(src.filePath("tam/rastgele.bin"), make({{'r', 2 * Piece}}));
    // The second piece ends one byte before the border, 2097151 bytes in all. uzun.bin below does
    // the opposite: four full pieces and a fifth of one zero byte.
    writeFile(src.filePath("kisa.bin"), make({{'r', Piece}, {'t', Piece - 1}}));
    writeFile(src.filePath("uzun.bin"), make({{'t', Piece}, {'z', Piece}, {'r', Piece}, {'t', Piece}, {'z', 1}}));
    // Stretches of 700000 bytes do not line up with the pieces, so one piece holds different
    // kinds: the first has 700000 bytes of text and then 348576 random ones.
    writeFile(src.filePath("ortada.bin"),
              make({{'t', 700000}, {'r', 700000}, {'z', 700000}, {'t', 700000}, {'r', 100}, {'t', 70000}}));
    QList<QPair<char, int>> large;
    // Text, zeros and random bytes take turns over ten full pieces, so each kind follows another
    // across a joint. With the 12345 bytes of text at the end the file has 10498105 bytes.
    for (int i = 0; i < 10; ++i)
        large.append({"tzr"[i % 3], Piece});
    large.append({'t', 12345});
    writeFile(src.filePath("buyuk.bin"), make(large));
    const QMap<QString, QByteArray> tree = readTree(src.path());

    const QString archive = out.filePath("1.ksd");
    QVERIFY(compress(src.path(), archive).ok());
    const Run t = sevenZip({"t", "-p" + Password, archive});
    QVERIFY2(t.exitCode == 0, t.out.constData());
    const Run x = sevenZip({"x", "-y", "-p" + Password, "-o" + out.filePath("x"), archive});
    QVERIFY2(x.exitCode == 0, x.out.constData());
    QCOMPARE(readTree(out.filePath("x")), tree);

    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &err);
    QVERIFY(za);
    zip_set_default_password(za, Password.toUtf8().constData());
    // The same number as in the folder means no file is missing, and together with the comparison
    // by name below that nothing was added, such as an entry for a folder.
    QCOMPARE(zip_get_num_entries(za, 0), zip_int64_t(tree.size()));
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        const QString name = QString::fromUtf8(zip_get_name(za, zip_uint64_t(i), 0));
        zip_file_t* zf = zip_fopen_index(za, zip_uint64_t(i), 0);
        QVERIFY2(zf, qPrintable(name));
        QByteArray read, chunk(1 << 16, Qt::Uninitialized);
        zip_int64_t n;
        // zip_fread returns 0 at the end of an entry and -1 on an error, and both end the loop.
        // The check that n is 0 tells a complete entry from one that broke off.
        while ((n = zip_fread(zf, chunk.data(), zip_uint64_t(chunk.size()))) > 0)
            read.append(chunk.constData(), qsizetype(n));
        QCOMPARE(n, zip_int64_t(0));
        QCOMPARE(zip_fclose(zf), 0);
        // QVERIFY2 names the entry that differs, which a plain comparison of the contents would
        // not do.
        QVERIFY2(read == tree.value(name), qPrintable(name));
    }
    // Closes the archive without writing to it, as it was only read.
    zip_discard(za);

    const QString dest = out.filePath("geri");
    QDir().mkpath(dest);
    QVERIFY(restore(archive, dest).ok());
    QCOMPARE(readTree(dest), tree);
}

void BackupArchiveTest::archiveIsOwnerOnly()
{
    QTemporaryDir src, out;
    makeProgramFolder(src.path());
    // With 022 a new file would normally be readable for everyone, so narrow permissions must come
    // from the backup and not from a strict setting of the machine.
    const mode_t previous = ::umask(022);
    const QString archive = out.filePath("1.ksd");
    const bool made = compress(src.path(), archive).ok();
    // Adding to an archive that someone made readable narrows it again.
    QFile::setPermissions(archive, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    const bool added = compress(src.path(), archive).ok();
    ::umask(previous);
    // Checked only after the umask has been put back: a failing QVERIFY leaves the function at
    // once, and the changed umask would stay for the tests that follow.
    QVERIFY(made && added);
    // Qt keeps a hex digit each for owner, user, group and others. The mask 0x0777 leaves out the
    // owner's, and the expected 0x0600 means read and write for the user and nothing for the rest.
    QCOMPARE(QFileInfo(archive).permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser);
    QCOMPARE(int(QFileInfo(archive).permissions() & (QFile::ReadOther | QFile::ReadGroup)), 0);
}

// In the first three rows the archive disagrees with what is on disk, in the fourth with itself,
// and in the last two a link stands where the archive has a folder.
void BackupArchiveTest::restoreRefusesWhatDoesNotFit_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("error");
    QTest::newRow("folder entry where a file is") << "folder on file" << int(ArchiveError::Clash);
    QTest::newRow("file entry where a folder is") << "file on folder" << int(ArchiveError::Clash);
    QTest::newRow("file where a folder of the way is") << "file on the way" << int(ArchiveError::Clash);
    QTest::newRow("entry both a file and a folder") << "both" << int(ArchiveError::Clash);
    QTest::newRow("link to a folder outside") << "link" << int(ArchiveError::Link);
    QTest::newRow("link as a folder entry") << "link folder" << int(ArchiveError::Link);
}

void BackupArchiveTest::restoreRefusesWhatDoesNotFit()
{
    QFETCH(QString, kind);
    QFETCH(int, error);
    QTemporaryDir app, out, outside;
    makeProgramFolder(app.path());
    writeFile(app.path() + "/firmalar.mdb", "companies of the backup");
    writeFile(app.path() + "/parola.mdb", "password of the backup");
    const QString archive = out.filePath("1.ksd");
    QVERIFY(compress(app.path(), archive).ok());
    // The entries that do not fit sort after the databases, which a restore that went
    // ahead entry by entry would already have replaced.
    if (kind == "folder on file") {
        addEntries(archive, {{"sub/note.txt/", {}}});
        writeFile(app.path() + "/sub/note.txt", "a file of today");
    } else if (kind == "file on folder") {
        addEntries(archive, {{"sub", "a file in the archive"}});
        writeFile(app.path() + "/sub/note.txt", "a file of today");
    } else if (kind == "file on the way") {
        // The archive needs sub as a folder while the disk has a file of that name, so the clash
        // is with a parent of the entry and not with the entry's own path.
        addEntries(archive, {{"sub/note.txt", "a file in the archive"}});
        writeFile(app.path() + "/sub", "a file where the archive needs a folder");
    } else if (kind == "both") {
        addEntries(archive, {{"sub", "file"}, {"sub/note.txt", "file below it"}});
    } else if (kind == "link") {
        // docs becomes a link to a folder elsewhere, so writing docs/evil.txt by its plain path
        // would put the file there. The next kind has only the folder entry, with nothing to write
        // below it, and must be refused all the same.
        addEntries(archive, {{"docs/evil.txt", "written outside"}});
        QVERIFY(QFile::link(outside.path(), app.path() + "/docs"));
    } else if (kind == "link folder") {
        addEntries(archive, {{"docs/", {}}});
        QVERIFY(QFile::link(outside.path(), app.path() + "/docs"));
    }
    // Written after the backup, so the databases on disk differ from those in the archive and a
    // restore that replaced even one of them would show in the comparison.
    writeFile(app.path() + "/firmalar.mdb", "companies of today");
    writeFile(app.path() + "/parola.mdb", "password of today");
    const auto before = readTree(app.path());

    const ArchiveResult r = restore(archive, app.path());
    QCOMPARE(int(r.error), error);
    QVERIFY(DescribeFailure(r, true).startsWith(
        "YEDEK GERİ YÜKLENEMEDİ. PROGRAM KLASÖRÜNDE HİÇBİR DOSYA DEĞİŞTİRİLMEDİ.\n"));
    QCOMPARE(readTree(app.path()), before);
    // readTree does not go through the link, so the folder it points to is checked on its own,
    // hidden names included.
    QVERIFY(QDir(outside.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    QCOMPARE(stagingLeft(app.path()), QStringList());
}

// Both sizes are above the limit of 512 KB that the test sets, but they take the two different
// ways a restore can unpack an entry.
void BackupArchiveTest::restoreStopsOnAFullDisk_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("inflated whole") << (1 << 20);
    QTest::newRow("inflated as a stream") << (9 << 20);
}

void BackupArchiveTest::restoreStopsOnAFullDisk()
{
    QFETCH(int, size);
    QTemporaryDir app, out;
    makeProgramFolder(app.path());
    writeFile(app.path() + "/resim.bin", randomBytes(size, 5));
    const QString archive = out.filePath("1.ksd");
    QVERIFY(compress(app.path(), archive).ok());
    writeFile(app.path() + "/resim.bin", "today");
    const auto before = readTree(app.path());
    // A disk that fills up: writes past 512 KB fail with EFBIG.
    std::signal(SIGXFSZ, SIG_IGN);
    // The limit holds for each file by itself and not for their sum: the other files fit, with
    // 70000 bytes at the most, and only resim.bin goes past it. The signal is ignored above
    // because its default action would end the process before the write could fail.
    struct rlimit old { };
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit limit = old;
    // Only the soft limit is lowered. The hard one stays, so a process without special rights can
    // raise the soft one again afterwards.
    limit.rlim_cur = 512 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const ArchiveResult r = restore(archive, app.path());
    // Lifted before the result is checked, so that a failed check cannot leave the limit in force
    // for the rest of the program.
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, SIG_DFL);
    QCOMPARE(r.error, ArchiveError::Staging);
    // The detail names the program folder, where the staging runs out of room, and not the entry
    // that happened to be written.
    QCOMPARE(r.detail, QDir::toNativeSeparators(app.path()));
    QCOMPARE(readTree(app.path()), before);
    QCOMPARE(stagingLeft(app.path()), QStringList());
}

void BackupArchiveTest::restoreRefusesUnwritablePlace()
{
    QTemporaryDir app, out;
    makeProgramFolder(app.path());
    const QString archive = out.filePath("1.ksd");
    QVERIFY(compress(app.path(), archive).ok());
    writeFile(app.path() + "/notlar.txt", "today");
    // A folder its user cannot write; root is stopped only by the immutable attribute.
    const QString locked = app.path() + "/alt/derin";
    const bool root = ::geteuid() == 0;
    // Returns whether the change took effect, so the caller can skip the test where chattr is not
    // available or the file system does not know the attribute.
    auto lock = [&](bool on) {
        if (root)
            return QProcess::execute("chattr", {on ? "+i" : "-i", locked}) == 0;
        return QFile::setPermissions(locked, on ? QFile::ReadOwner | QFile::ExeOwner
                                                : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    if (!lock(true))
        QSKIP("this file system cannot make a folder unwritable for root");
    const auto before = readTree(app.path());
    const ArchiveResult r = restore(archive, app.path());
    // Unlocked before the other checks: a failing one leaves the function, and a folder still
    // locked could not be removed with the temporary directory.
    QVERIFY(lock(false));
    QCOMPARE(r.error, ArchiveError::NotWritable);
    QVERIFY(r.detail.endsWith("derin"));
    QCOMPARE(readTree(app.path()), before);
    QCOMPARE(stagingLeft(app.path()), QStringList());
}

// A link in the place of the file itself may be replaced, unlike a link in place of a folder on
// the way, which restoreRefusesWhatDoesNotFit expects to be refused.
void BackupArchiveTest::linkWhereAFileGoesIsReplacedNotFollowed()
{
    QTemporaryDir app, out, outside;
    makeProgramFolder(app.path());
    const QString archive = out.filePath("1.ksd");
    QVERIFY(compress(app.path(), archive).ok());
    writeFile(outside.filePath("baska.txt"), "someone else's file");
    // The name has to be free first, because QFile::link does not replace an existing file.
    QVERIFY(QFile::remove(app.path() + "/notlar.txt"));
    QVERIFY(QFile::link(outside.filePath("baska.txt"), app.path() + "/notlar.txt"));

    QVERIFY(restore(archive, app.path()).ok());
    QVERIFY(!QFileInfo(app.path() + "/notlar.txt").isSymLink());
    QCOMPARE(readTree(app.path()).value("notlar.txt"), QByteArray("Merhaba DALORA\r\nikinci satır\r\n"));
    // Writing through the link would have changed this file while notlar.txt still read as
    // expected, so the target is compared as well.
    QCOMPARE(readTree(outside.path()), (QMap<QString, QByteArray> {{"baska.txt", "someone else's file"}}));
}

// All four kinds end in the same error and message, whether an entry has no encryption, has a kind
// other than AES, or the archive holds no file that could prove the password.
void BackupArchiveTest::restoreAcceptsOnlyAesEntries_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("error");
    QTest::newRow("plain ZIP named .ksd") << "plain" << int(ArchiveError::NotEncrypted);
    QTest::newRow("one plain entry among sealed ones") << "one plain" << int(ArchiveError::NotEncrypted);
    QTest::newRow("old ZIP encryption by 7z") << "zipcrypto" << int(ArchiveError::NotEncrypted);
    QTest::newRow("only folder entries") << "folders" << int(ArchiveError::NotEncrypted);
}

void BackupArchiveTest::restoreAcceptsOnlyAesEntries()
{
    QFETCH(QString, kind);
    QFETCH(int, error);
    QTemporaryDir app, out, made;
    makeProgramFolder(made.path());
    const QString archive = out.filePath("1.ksd");
    if (kind == "plain") {
        addEntries(archive, {{"notlar.txt", "from a plain archive"}, {"alt/x.txt", "x"}}, true);
    } else if (kind == "one plain") {
        QVERIFY(compress(made.path(), archive).ok());
        // A single unsealed entry is added to a proper backup, so finding one sealed entry is not
        // enough: each file has to be judged.
        addEntries(archive, {{"zz.txt", "plain"}}, true);
    } else if (kind == "folders") {
        addEntries(archive, {{"alt/", {}}, {"alt/derin/", {}}}, true);
    } else {
        const Run a = sevenZip({"a", "-tzip", "-p" + Password, "-mem=ZipCrypto", archive, made.path() + "/."});
        QVERIFY2(a.exitCode == 0, a.out.constData());
    }
    // The program folder is made only now, with one file changed, so a restore that went ahead
    // would show in notlar.txt.
    makeProgramFolder(app.path());
    writeFile(app.path() + "/notlar.txt", "today");
    const auto before = readTree(app.path());

    const ArchiveResult r = restore(archive, app.path());
    QCOMPARE(int(r.error), error);
    QVERIFY(DescribeFailure(r, true).contains("AES İLE ŞİFRELENMEMİŞ"));
    QCOMPARE(readTree(app.path()), before);
    QCOMPARE(stagingLeft(app.path()), QStringList());
}

// Makes the restore fail while files are being moved into place, when some have already been
// replaced, and checks that the folder is as it was before the start.
void BackupArchiveTest::failedPlacementPutsEverythingBack()
{
    QTemporaryDir app, out;
    makeProgramFolder(app.path());
    writeFile(app.path() + "/firmalar.mdb", "companies of the backup");
    writeFile(app.path() + "/zz/son.txt", "the last entry");
    const QString archive = out.filePath("1.ksd");
    QVERIFY(compress(app.path(), archive).ok());
    // Without zz on disk the restore has to create the folder, which the file of that name later
    // prevents.
    QVERIFY(QDir(app.path() + "/zz").removeRecursively());
    writeFile(app.path() + "/firmalar.mdb", "companies of today");
    writeFile(app.path() + "/firmalar.mdb-journal", "journal of today");
    writeFile(app.path() + "/notlar.txt", "notes of today");
    // The archive has asd.wav and the folder no longer does, so the way back must also remove
    // files that the restore has added, not only return those it replaced. The journal written
    // above has to be there again as well.
    QFile::remove(app.path() + "/asd.wav");
    auto expected = readTree(app.path());

    // Once every entry has been checked and read, something takes the place the last
    // one needs: every file replaced before it must come back.
    bool blocked = false;
    const ArchiveResult r = RestoreArchive({archive, app.path(), Password, {}, {}}, [&](int p) {
        // The flag lets the callback act once, although several values from 90 up may arrive.
        if (p >= 90 && !blocked) {
            blocked = true;
            writeFile(app.path() + "/zz", "in the way");
        }
    });
    QVERIFY(blocked);
    QCOMPARE(r.error, ArchiveError::Move);
    QVERIFY(r.detail.endsWith("son.txt"));
    QVERIFY(DescribeFailure(r, true).startsWith(
        "YEDEK GERİ YÜKLENEMEDİ. PROGRAM KLASÖRÜNDE HİÇBİR DOSYA DEĞİŞTİRİLMEDİ.\n"));
    // The blocking file came from the test and not from the restore, so it belongs to the state
    // that is expected afterwards.
    expected.insert("zz", "in the way");
    QCOMPARE(readTree(app.path()), expected);
    QCOMPARE(stagingLeft(app.path()), QStringList());
}

// Before it replaces anything, a restore given a name copies the current data into a folder of
// that name, and it keeps only the newest few of such copies.
void BackupArchiveTest::safetyCopyOfTheCurrentData()
{
    QTemporaryDir app, out;
    makeProgramFolder(app.path());
    sqlite3* db = openDb(app.path() + "/firmalar.mdb");
    QCOMPARE(
        sqlite3_exec(db, "CREATE TABLE ARAMALAR(kodu INTEGER PRIMARY KEY, numara TEXT)", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
    writeFile(app.path() + "/yedekleme.lst", "\"01.01.2010\",\"10:00:00\",\"/h/a.ksd\"\r\n");
    const QString archive = out.filePath("1.ksd");
    QVERIFY(compress(app.path(), archive).ok());

    // Today's data differs from the archive's; six older copies are there already.
    db = openDb(app.path() + "/firmalar.mdb");
    sqlite3_exec(db, "INSERT INTO ARAMALAR(numara) VALUES('02121234567')", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    writeFile(app.path() + "/dalora.ini", "FIRMA=Bugün\n");
    const QString root = app.path() + "/geri-yukleme-oncesi";
    const QStringList older {"2010-01-01_10.00.00", "2010-01-02_10.00.00", "2010-01-03_10.00.00",
                             "2010-01-04_10.00.00", "2010-01-05_10.00.00", "2010-01-06_10.00.00"};
    for (const QString& name : older)
        writeFile(root + "/" + name + "/firmalar.mdb", "older");

    // Year first and two digits for each smaller part, so sorting by name is sorting by time,
    // which decides what counts as oldest.
    const QString name = SafetyCopyName(QDateTime(QDate(2010, 3, 5), QTime(14, 7, 9)));
    QCOMPARE(name, QString("2010-03-05_14.07.09"));
    const ArchiveResult r = RestoreArchive({archive, app.path(), Password, {}, name}, {});
    QVERIFY(r.ok());

    // Six older copies and the new one make seven, of which five stay: those of 1 and 2 January
    // are removed.
    QCOMPARE(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
             (QStringList {"2010-01-03_10.00.00", "2010-01-04_10.00.00", "2010-01-05_10.00.00", "2010-01-06_10.00.00",
                           name}));
    const QString copy = root + "/" + name;
    qint64 rows = -1;
    QCOMPARE(integrity(copy + "/firmalar.mdb", &rows), QString("ok"));
    // One row means that the copy was taken from today's database. The archive's has none, which
    // the count of 0 in the restored program folder confirms below.
    QCOMPARE(rows, 1);
    QCOMPARE(readTree(copy).value("dalora.ini"), QByteArray("FIRMA=Bugün\n"));
    QVERIFY(readTree(copy).contains("yedekleme.lst"));
    // Only the data: neither the ring sound nor the notes are copied.
    QVERIFY(!readTree(copy).contains("asd.wav"));
    QVERIFY(!readTree(copy).contains("notlar.txt"));
    // The expected value is 0x0700 within the mask: full access for the user, none for group and
    // others, since the copies hold the same data as the program folder.
    QCOMPARE(QFileInfo(copy).permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    rows = -1;
    integrity(app.path() + "/firmalar.mdb", &rows);
    QCOMPARE(rows, 0);

    // The copies are no part of the next backup.
    const QString next = out.filePath("2.ksd");
    QVERIFY(compress(app.path(), next).ok());
    for (const QString& entry : listEntries(next))
        QVERIFY2(!entry.startsWith("geri-yukleme-oncesi"), qPrintable(entry));
}

// Data that deflate keeps as it is, so a changed byte still inflates and only the entry's
// code or checksum can tell. A small entry is inflated whole, a large one as a stream.
void BackupArchiveTest::sealedEntryChecks_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("size");
    // The two sizes choose the way of unpacking: 300000 bytes are inflated whole, 9 MiB as a
    // stream. Each way has its own checks to get right, so most kinds are tried with both.
    constexpr int Small = 300000, Large = 9 << 20;
    QTest::newRow("a byte of the data") << "data" << int(ArchiveError::Damaged) << Small;
    QTest::newRow("a byte of the code") << "code" << int(ArchiveError::Damaged) << Small;
    QTest::newRow("a wrong checksum") << "wrong crc" << int(ArchiveError::Damaged) << Small;
    QTest::newRow("no checksum, as AE-2 leaves it") << "no crc" << int(ArchiveError::None) << Small;
    QTest::newRow("a size a byte short") << "size -1" << int(ArchiveError::Damaged) << Small;
    QTest::newRow("a size a byte long") << "size +1" << int(ArchiveError::Damaged) << Small;
    QTest::newRow("streamed: a byte of the data") << "data" << int(ArchiveError::Damaged) << Large;
    QTest::newRow("streamed: a byte of the code") << "code" << int(ArchiveError::Damaged) << Large;
    QTest::newRow("streamed: a wrong checksum") << "wrong crc" << int(ArchiveError::Damaged) << Large;
    QTest::newRow("streamed: a size a byte short") << "size -1" << int(ArchiveError::Damaged) << Large;
}

// Changes single bytes of a finished archive at their places in the ZIP headers. With one file in
// the folder there is one entry, and its local header begins at offset 0, so fixed offsets will
// do.
void BackupArchiveTest::sealedEntryChecks()
{
    QFETCH(QString, kind);
    QFETCH(int, error);
    QFETCH(int, size);
    QTemporaryDir src, out, dest;
    const QByteArray content = randomBytes(size, 31);
    writeFile(src.filePath("resim.bin"), content);
    const QString archive = out.filePath("1.ksd");
    QVERIFY(compress(src.path(), archive).ok());
    writeFile(dest.filePath("resim.bin"), "today");
    const auto before = readTree(dest.path());

    QFile f(archive);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray data = f.readAll();
    f.close();
    // One entry: its data ends where the central directory begins.
    // Byte by byte: the compiler cannot tell that the file is never empty here.
    const auto u32 = [&](qsizetype at) {
        quint32 v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | quint8(data.at(at + i));
        return v;
    };
    // Searched from the end, because the sealed data is as good as random and could contain the
    // same four bytes earlier on.
    const qsizetype eocd = data.lastIndexOf(QByteArray("PK\x05\x06", 4));
    QVERIFY(eocd > 0);
    // The end record holds the offset of the central directory 16 bytes in.
    const qsizetype central = qsizetype(u32(eocd + 16));
    QCOMPARE(u32(central), quint32(0x02014b50));
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(content.constData()), uInt(content.size())));
    // Confirms that the local header has the real checksum at offset 14, which the kinds that
    // change it rely on.
    QCOMPARE(u32(14), crc);
    if (kind == "data" || kind == "code") {
        // An AES entry ends with a code of 10 bytes. Three bytes before the directory is inside
        // that code, and 100 bytes before it is still in the encrypted data.
        const qsizetype at = central - (kind == "data" ? 100 : 3);
        data[at] = char(data[at] ^ 0x10);
    } else if (kind.startsWith("size")) {
        // The stated size in both headers, the data left as it is.
        const quint32 stated = quint32(content.size() + (kind == "size +1" ? 1 : -1));
        QCOMPARE(u32(22), quint32(content.size()));
        // The unpacked size is at offset 22 of the local header and at offset 24 of the central
        // entry. Both are changed alike, so the error cannot be found by comparing the headers and
        // has to come from the data.
        qToLittleEndian(stated, data.data() + 22);
        qToLittleEndian(stated, data.data() + central + 24);
    } else {
        // The checksum in both headers: changed, or left out as an AE-2 entry does.
        const quint32 stated = kind == "wrong crc" ? crc ^ 1 : 0;
        qToLittleEndian(stated, data.data() + 14);
        qToLittleEndian(stated, data.data() + central + 16);
    }
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
    f.close();

    const ArchiveResult r = restore(archive, dest.path());
    QCOMPARE(int(r.error), error);
    // Success has to replace today's file with the exact content; a refusal has to leave it and
    // clear the staging away.
    if (r.ok()) {
        QCOMPARE(readTree(dest.path()).value("resim.bin"), content);
    } else {
        QCOMPARE(readTree(dest.path()), before);
        QCOMPARE(stagingLeft(dest.path()), QStringList());
    }
}

// What 7z seals with AES (of each strength, stored or deflated) restores as it was.
void BackupArchiveTest::restoresSevenZipArchives_data()
{
    // The options set the key length and the level, with -mx=0 for stored data. The password is a
    // column because one row needs its own.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("password");
    QTest::newRow("AES-256, deflated") << QStringList {"-mem=AES256", "-mx=6"} << Password;
    QTest::newRow("AES-128, stored") << QStringList {"-mem=AES128", "-mx=0"} << Password;
    QTest::newRow("AES-192, deflated") << QStringList {"-mem=AES192", "-mx=9"} << Password;
    // Longer than a SHA-1 block: the key derivation hashes it first.
    QTest::newRow("AES-256, long password") << QStringList {"-mem=AES256", "-mx=1"} << QString(80, u'7');
}

void BackupArchiveTest::restoresSevenZipArchives()
{
    QFETCH(QStringList, options);
    QFETCH(QString, password);
    QTemporaryDir src, out, dest;
    makeProgramFolder(src.path());
    writeFile(src.filePath("bos.txt"), QByteArray());
    // 3 MiB of random bytes followed by 1 MiB of one letter put data that hardly shrinks and data
    // that shrinks to very little into one entry.
    writeFile(src.filePath("alt/derin/buyuk.bin"), randomBytes(3 << 20, 7) + QByteArray(1 << 20, 'a'));
    const QString archive = out.filePath("7z.zip");
    // The ending "/." makes 7z store the names relative to the folder, so that the restored tree
    // matches without an extra level on top.
    const Run a
        = sevenZip(QStringList {"a", "-tzip", "-p" + password} + options + QStringList {archive, src.path() + "/."});
    QVERIFY2(a.exitCode == 0, a.out.constData());
    QVERIFY(restore(archive, dest.path(), password).ok());
    QCOMPARE(readTree(dest.path()), readTree(src.path()));
    // Tried for each key length, since a wrong password has to be told from damaged data in all of
    // them.
    QCOMPARE(restore(archive, dest.path(), "yanlis").error, ArchiveError::WrongPassword);
}

// Runs the tests with an event loop but without a graphical display; the signals of Archiver need
// the loop.
QTEST_GUILESS_MAIN(BackupArchiveTest)
#include "tst_backup_archive.moc"
