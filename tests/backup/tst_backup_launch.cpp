// The real yedekle executable: launch check, single instance, automatic mode.
#include "backup/backupfiles.h"
#include "fixtures.h"

#include <QLockFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

using namespace fixture;

// Runs the built yedekle program as a child process and judges it from outside, by exit code,
// output, archives and history. Each data row describes one launch and names the expected ending,
// and launch() prepares a throwaway program folder to match before starting the child. Environment
// variables point the child at that folder, so the setup must be complete before the start. The
// checks then branch on the expected ending, and the lock file is tried last, once the child has
// gone.
class BackupLaunchTest : public QObject {
    Q_OBJECT
private slots:
    void launch_data();
    void launch();
};

void BackupLaunchTest::launch_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("holdLock");
    QTest::addColumn<bool>("limitFileSize");
    QTest::addColumn<QString>("expect"); // silent, window, backup, fails, notarget

    const QString token = QStringLiteral("7305194862");
    QTest::newRow("no arguments") << QStringList {} << QByteArray() << false << false << "silent";
    QTest::newRow("word without token") << QStringList {"OtoYedekAl"} << QByteArray() << false << false << "silent";
    QTest::newRow("token inside a longer argument")
        << QStringList {"abc" + token + "xyz"} << QByteArray() << false << false << "window";
    QTest::newRow("lower-case word is no automatic mode")
        << QStringList {token, "otoyedekal"} << QByteArray() << false << false << "window";
    QTest::newRow("automatic") << QStringList {token, "OtoYedekAl"} << QByteArray() << false << false << "backup";
    // Same arguments as the automatic row; only the lock held by the test turns the backup into a
    // quiet exit with code 0.
    QTest::newRow("second instance") << QStringList {token, "OtoYedekAl"} << QByteArray() << true << false << "silent";
    // The word comes before the token here, so the order of arguments must not matter.
    QTest::newRow("token from the settings")
        << QStringList {"OtoYedekAl", "1112223334"} << QByteArray("[General]\nLaunchToken=1112223334\n") << false
        << false << "backup";
    // A token in the settings replaces the default instead of adding a second valid one.
    QTest::newRow("default token when the settings name another")
        << QStringList {token, "OtoYedekAl"} << QByteArray("[General]\nLaunchToken=1112223334\n") << false << false
        << "silent";
    QTest::newRow("automatic without a target")
        << QStringList {token, "OtoYedekAl"} << QByteArray() << false << false << "notarget";
    QTest::newRow("target disk full") << QStringList {token, "OtoYedekAl"} << QByteArray() << false << true << "fails";
}

void BackupLaunchTest::launch()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, ini);
    QFETCH(bool, holdLock);
    QFETCH(bool, limitFileSize);
    QFETCH(QString, expect);

    QTemporaryDir app, target, runtime;
    makeProgramFolder(app.path());
    if (limitFileSize)
        writeFile(app.path() + "/buyuk.bin", randomBytes(3 << 20, 11));
    if (!ini.isEmpty())
        writeFile(app.path() + "/dalora.ini", ini);
    // The target is saved for all other rows, even the silent ones, so that a missing target
    // cannot be why no archive appears.
    if (expect != "notarget")
        QVERIFY(backup::SaveBackupTarget(app.path(), target.path()));

    // Creating the object takes no lock; tryLock does, and the test then holds it until this
    // function returns, after the child has ended.
    QLockFile lock(app.path() + "/yedekle.lock");
    if (holdLock)
        QVERIFY(lock.tryLock(0));

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DALORA_APPFOLDER", app.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    p.setProcessEnvironment(env);
    // The modifier runs in the child between fork and exec, so the test's own writes stay
    // unlimited.
    if (limitFileSize) {
        // A disk that fills up: writes past 512 KB fail with EFBIG.
        p.setChildProcessModifier([] {
            // By default SIGXFSZ would kill the child at the limit. An ignored signal stays
            // ignored across exec, so the write returns an error that the program can handle.
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit {
                512 * 1024, 512 * 1024
            };
            setrlimit(RLIMIT_FSIZE, &limit);
        });
    }
    p.start(QStringLiteral(DALORA_APP_DIR "/yedekle"), args);
    QVERIFY(p.waitForStarted());

    auto findArchives = [&] {
        QStringList found;
        QDirIterator it(target.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    };

    if (expect == "window") {
        // Here a timeout is the success: the process must still be running after 1.5 seconds. It
        // is then killed, and the row ends before the exit code and lock checks.
        QVERIFY2(!p.waitForFinished(1500), "the main window should be open");
        p.kill();
        p.waitForFinished();
        QVERIFY(findArchives().isEmpty());
        return;
    }
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    const QByteArray out = p.readAllStandardOutput();
    const QByteArray err = p.readAllStandardError();
    // Standard output stays empty for every row that gets here; messages belong on standard error.
    QCOMPARE(out, QByteArray());
    if (expect == "silent") {
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(err, QByteArray());
        QVERIFY(findArchives().isEmpty());
        QVERIFY(!QFile::exists(app.path() + "/yedekleme.lst"));
    } else if (expect == "backup") {
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(err, QByteArray());
        const QStringList made = findArchives();
        QCOMPARE(made.size(), 1);
        QVERIFY(made[0].endsWith(".ksd"));
        QCOMPARE(backup::LoadBackupHistory(app.path())->size(), 1);
        QCOMPARE(backup::LoadBackupHistory(app.path())->first().path, made[0]);
        // The settings rows change only the launch token, so the archive must open with the
        // default password.
        const Run t = sevenZip({"t", "-p5160937741", made[0]});
        QVERIFY2(t.exitCode == 0, t.out.constData());
    } else if (expect == "notarget") {
        QVERIFY(p.exitCode() != 0);
        QCOMPARE(QString::fromLocal8Bit(err),
                 QString("yedekle: YEDEKLEME HEDEFİ GİRİLMEDİĞİNDEN OTOMATİK YEDEKLEME ÇALIŞMAYACAK\n"));
        QVERIFY(!QFile::exists(app.path() + "/yedekleme.lst"));
    } else {
        QVERIFY(p.exitCode() != 0);
        // One newline means the failure is reported once, on a single line.
        QCOMPARE(err.count('\n'), 1);
        QVERIFY2(err.startsWith("yedekle: YEDEK ALINAMADI."), err.constData());
        // Neither a partial archive nor libzip's temporary file nor the history line remains.
        QCOMPARE(findArchives(), QStringList());
        // Reading the size needs the history file to exist: it is there but holds no lines, unlike
        // the rows above where it was never created.
        QCOMPARE(backup::LoadBackupHistory(app.path())->size(), 0);
    }
    // The lock is released, whatever the way out.
    if (!holdLock) {
        QLockFile after(app.path() + "/yedekle.lock");
        QVERIFY(after.tryLock(0));
    }
}

QTEST_GUILESS_MAIN(BackupLaunchTest)
#include "tst_backup_launch.moc"
