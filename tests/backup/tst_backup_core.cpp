// Names, launch check, history and target files of the backup program.
#include "backup/backupfiles.h"
#include "backup/launch.h"
#include "backup/naming.h"
#include "backup/settings.h"
#include "common/appfolder.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace backup;

// Checks the backup program's helpers directly, without starting the executable. Table-driven
// tests feed fixed dates and argument lists to the naming and launch functions and compare exact
// text. The settings, target and history tests work on real files in a fresh temporary folder,
// which the tested functions receive as a path, so the tests share no state and can run in any
// order. Where the bytes on disk matter, the file is also read back raw, since a save and load
// pair could agree on a wrong format.
class BackupCoreTest : public QObject {
    Q_OBJECT
private slots:
    void names_data();
    void names();
    void sameNameDifferentDayFolder();
    void launchCheck_data();
    void launchCheck();
    void settingsDefaultsAndOverrides();
    void targetRoundTrip();
    void historyCycle();
    void historyMissingFile();
};

void BackupCoreTest::names_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("time");
    // The folder pads day and month, the archive name pads nothing: 5, 3, 2010 give "532010" and
    // 14, 7, 9 give "1479".
    QTest::newRow("5 March 14:07:09") << QDateTime(QDate(2010, 3, 5), QTime(14, 7, 9)) << "05.03.2010"
                                      << "532010.1479.ksd"
                                      << "14:07:09";
    // A zero hour, minute or second still writes one digit, so midnight is "000" and not an empty
    // part.
    QTest::newRow("midnight") << QDateTime(QDate(2011, 1, 1), QTime(0, 0, 0)) << "01.01.2011"
                              << "112011.000.ksd"
                              << "00:00:00";
    QTest::newRow("two-digit everything") << QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58)) << "31.12.2024"
                                          << "31122024.235958.ksd"
                                          << "23:59:58";
}

void BackupCoreTest::names()
{
    QFETCH(QDateTime, when);
    QFETCH(QString, folder);
    QFETCH(QString, file);
    QFETCH(QString, time);
    QCOMPARE(DayFolderName(when.date()), folder);
    QCOMPARE(ArchiveFileName(when), file);
    QCOMPARE(TimeText(when.time()), time);
    // JoinPath adds the slash only when the folder lacks one; both spellings must give the same
    // path.
    QCOMPARE(common::JoinPath("/hedef", folder), "/hedef/" + folder);
    QCOMPARE(common::JoinPath("/hedef/", folder), "/hedef/" + folder);
}

// Unpadded names are ambiguous: 11 February and 1 December 2010 both start "1122010". At the same
// time of day the whole names are equal, and only the padded day folder keeps the two archives
// apart.
void BackupCoreTest::sameNameDifferentDayFolder()
{
    const QDateTime feb(QDate(2010, 2, 11), QTime(10, 5, 3));
    const QDateTime dec(QDate(2010, 12, 1), QTime(10, 5, 3));
    QCOMPARE(ArchiveFileName(feb), ArchiveFileName(dec));
    QCOMPARE(ArchiveFileName(feb), QString("1122010.1053.ksd"));
    QCOMPARE(DayFolderName(feb.date()), QString("11.02.2010"));
    QCOMPARE(DayFolderName(dec.date()), QString("01.12.2010"));
}

void BackupCoreTest::launchCheck_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("starts");
    QTest::addColumn<bool>("automatic");
    QTest::newRow("token alone") << QStringList {"7305194862"} << true << false;
    // The token counts anywhere in the text, so surrounding letters do no harm.
    QTest::newRow("token inside longer argument") << QStringList {"x7305194862abc"} << true << false;
    QTest::newRow("token and word") << QStringList {"7305194862", "OtoYedekAl"} << true << true;
    QTest::newRow("word glued to token") << QStringList {"OtoYedekAl7305194862"} << true << true;
    QTest::newRow("lower-case word") << QStringList {"7305194862", "otoyedekal"} << true << false;
    // The word alone sets neither flag: automatic is reported only together with the token.
    QTest::newRow("word without token") << QStringList {"OtoYedekAl"} << false << false;
    // The two halves would form the token if joined directly, so CommandLineText has to keep
    // something between arguments.
    QTest::newRow("token split over arguments") << QStringList {"73051", "94862"} << false << false;
    QTest::newRow("nothing") << QStringList {} << false << false;
}

void BackupCoreTest::launchCheck()
{
    QFETCH(QStringList, args);
    QFETCH(bool, starts);
    QFETCH(bool, automatic);
    const LaunchCheck c = CheckCommandLine(CommandLineText(args), "7305194862");
    QCOMPARE(c.tokenPresent, starts);
    QCOMPARE(c.automatic, automatic);
    // Every string contains the empty string, so a plain search would accept any command line
    // here; an empty token must be refused explicitly.
    QVERIFY(!CheckCommandLine(QString(), QString()).tokenPresent);
}

void BackupCoreTest::settingsDefaultsAndOverrides()
{
    QTemporaryDir dir;
    BackupSettings s = LoadSettings(dir.path());
    QCOMPARE(s.archivePassword, QString("5160937741"));
    QCOMPARE(s.launchToken, QString("7305194862"));

    QFile ini(dir.filePath("dalora.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nArchivePassword=1112223334\nLaunchToken=\nFIRMA=X\n");
    ini.close();
    s = LoadSettings(dir.path());
    QCOMPARE(s.archivePassword, QString("1112223334"));
    QCOMPARE(s.launchToken, QString("7305194862")); // empty value: the default, never "any line passes"
}

void BackupCoreTest::targetRoundTrip()
{
    QTemporaryDir dir;
    // A missing target file reads as an empty path, the same answer as after an empty path is
    // saved below.
    QCOMPARE(LoadBackupTarget(dir.path()), QString());
    QVERIFY(SaveBackupTarget(dir.path(), "/media/flash disk/yedek"));
    QFile f(dir.filePath("yedekleme.dat"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The path is stored in quotes with a CRLF ending, and loading has to strip both; the space
    // checks that the path is not cut.
    QCOMPARE(f.readAll(), QByteArray("\"/media/flash disk/yedek\"\r\n"));
    QCOMPARE(LoadBackupTarget(dir.path()), QString("/media/flash disk/yedek"));
    QVERIFY(SaveBackupTarget(dir.path(), QString()));
    QCOMPARE(LoadBackupTarget(dir.path()), QString());
}

void BackupCoreTest::historyCycle()
{
    QTemporaryDir dir;
    const HistoryEntry a {"05.03.2010", "14:07:09", "/h/05.03.2010/532010.1479.ksd"};
    const HistoryEntry b {"05.03.2010", "15:00:00", "/h/05.03.2010/532010.1500.ksd"};
    // Differs from the first entry only in the letter case of its path. Appending keeps it as a
    // third line, but deletion by path must treat the two as one.
    const HistoryEntry aAgain {"05.03.2010", "14:07:09", "/H/05.03.2010/532010.1479.KSD"};
    QVERIFY(AppendBackupHistory(dir.path(), a));
    QVERIFY(AppendBackupHistory(dir.path(), b));
    QVERIFY(AppendBackupHistory(dir.path(), aAgain));

    QFile f(dir.filePath("yedekleme.lst"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().startsWith("\"05.03.2010\",\"14:07:09\",\"/h/05.03.2010/532010.1479.ksd\"\r\n\"05.03.2010\""));
    f.close();
    QCOMPARE(*LoadBackupHistory(dir.path()), (QList<HistoryEntry> {a, b, aAgain}));

    // Every line of the same path goes, compared upper-cased; the temporary file is gone after.
    QVERIFY(DeleteHistoryPath(dir.path(), a.path));
    QCOMPARE(*LoadBackupHistory(dir.path()), QList<HistoryEntry> {b});
    QVERIFY(!QFile::exists(dir.filePath("yedek.yedek")));

    // A failed backup drops only its own, last line, not an earlier one of the same name.
    QVERIFY(AppendBackupHistory(dir.path(), b));
    QVERIFY(RemoveHistoryLine(dir.path(), b));
    QCOMPARE(*LoadBackupHistory(dir.path()), QList<HistoryEntry> {b});

    // A path with commas and quotes survives the round trip.
    const HistoryEntry odd {"01.12.2010", "10:05:03", "/h/a,\"b\",c/1122010.1053.ksd"};
    // FormatHistoryLine ends with CRLF while ParseHistoryLine takes a bare line, hence the two
    // bytes cut off.
    QCOMPARE(*ParseHistoryLine(QString::fromUtf8(FormatHistoryLine(odd)).chopped(2)), odd);
}

void BackupCoreTest::historyMissingFile()
{
    QTemporaryDir dir;
    // No file gives an empty optional, which callers can tell from a history that holds no lines.
    QVERIFY(!LoadBackupHistory(dir.path()).has_value());
    // Deleting from a missing history succeeds, and must not create the list or leave the
    // temporary file.
    QVERIFY(DeleteHistoryPath(dir.path(), "/x.ksd"));
    QVERIFY(!QFile::exists(dir.filePath("yedekleme.lst")));
    QVERIFY(!QFile::exists(dir.filePath("yedek.yedek")));
}

QTEST_APPLESS_MAIN(BackupCoreTest)
#include "tst_backup_core.moc"
