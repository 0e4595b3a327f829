// The backup of a desk whose directory is on the office's database server: the server's
// rows travel in the archive beside the data folder, and come back in one transaction.
#include "backup/archive.h"
#include "backup/backupfiles.h"
#include "backup/serverdump.h"

#include "common/secret.h"
#include "store/changelog.h"
#include "store/connection.h"
#include "store/schema.h"
#include "support/pgserver.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace backup;

// Backs up and restores a data folder together with its PostgreSQL database, and checks that a
// refused or failed run changes neither. Each test gets its own database and two temporary
// folders: one is the desk's data folder, whose dalora.ini tells the backup code which server to
// use, the other receives the archive. The tests follow one pattern: back up, change rows and
// files, restore, then compare the text from rows() and the file contents with what was recorded
// before. They connect straight to the database they created, so the comparison holds even when
// dalora.ini points elsewhere.
class BackupServerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void backupAndRestoreTheServer();
    void failedLoadChangesNothing_data();
    void failedLoadChangesNothing();
    void deadServerFailsTheBackup();
    void refusedArchiveChangesNothing_data();
    void refusedArchiveChangesNothing();
    void restoreKeepsTheDesksServer();
    void automaticBackupHoldsTheServer();

private:
    // Opens a new connection on each call, to the test's database and not to the one dalora.ini
    // names.
    store::Connection server() { return store::Connection::server(m_pg->url(m_database), m_pg->password()); }
    QString rows();
    void writeIni(const QString& url);
    void writeFile(const QString& name, const QByteArray& data);
    QByteArray readFile(const QString& name);
    ArchiveResult backupNow();
    ArchiveResult restore(const QString& password = QStringLiteral("arsiv-parolasi"),
                          const QString& safetyCopy = QString());
    void python(const QString& script, const QStringList& args);

    // Shared server, obtained once in initTestCase and never deleted by this class.
    testsupport::PgServer* m_pg = nullptr;
    // Replaced in init() for every test, which also deletes the previous test's folder from disk.
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<QTemporaryDir> m_target;
    QString m_database;
};

void BackupServerTest::initTestCase()
{
    // A skip in initTestCase skips all the tests of the class, so a machine without PostgreSQL
    // reports no failures.
    if (testsupport::PgServer::binDir().isEmpty())
        QSKIP("PostgreSQL server programs not found (scripts/install-deps installs postgresql-15)");
    m_pg = testsupport::PgServer::shared();
    QVERIFY2(m_pg, qPrintable(testsupport::PgServer::why()));
}

void BackupServerTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    m_target = std::make_unique<QTemporaryDir>();
    // Keeps per-user configuration inside the test's folder; the child process of the automatic
    // test inherits it too.
    qputenv("XDG_CONFIG_HOME", (m_folder->path() + "/.config").toUtf8());
    m_database = m_pg->createDatabase();
    writeIni(m_pg->url(m_database));
    writeFile("notlar.txt", "masanın kendi dosyası");
    store::Connection db = server();
    store::CreateServerSchema(db);
    // The three companies take keys 1, 2 and 3. The last name holds a line break and quotes, which
    // would break a dump that builds its text carelessly.
    for (const char* n : {"BİR GIDA", "SİLİNECEK", "ÜÇ\nSATIRLI 'TIRNAK'"})
        db.execute("insert into KAYITLAR (firma_adi, acikadres) values (?, ?)", {QString::fromUtf8(n), "ÇARŞI"});
    // Leaves a gap, keys 1 and 3, so a restore that numbered the rows anew would show up in
    // rows().
    db.execute("delete from KAYITLAR where firma_adi = ?", {"SİLİNECEK"});
    db.execute("insert into KISILER (firma_adi) values (?)", {"AYŞE"});
    db.execute("insert into KATEGORI (kategori) values (?)", {"GIDA"});
    db.execute("insert into KKATEGORI (kategori) values (?)", {"AİLE"});
    db.execute("insert into ARAMALAR (firma_adi, tarih) values (?, ?)", {"BİR GIDA", "02.01.2026 10:00:00"});
    // A null name, and a date earlier than that of the row written before it: a restore must
    // neither turn null into empty text nor sort the calls by date.
    db.execute("insert into ARAMALAR (firma_adi, tarih) values (NULL, ?)", {"01.01.2026 09:00:00"});
}

void BackupServerTest::cleanup() { m_pg->dropDatabase(m_database); }

void BackupServerTest::writeIni(const QString& url)
{
    // Changes only the two database keys and leaves other settings in the file alone. The file is
    // written when the object goes out of scope, so it is complete on return.
    QSettings ini(m_folder->filePath("dalora.ini"), QSettings::IniFormat);
    ini.setValue("Database/Url", url);
    ini.setValue("Database/Password", common::SealSecret(m_pg->password()));
}

void BackupServerTest::writeFile(const QString& name, const QByteArray& data)
{
    QFile f(m_folder->filePath(name));
    // QVERIFY in a helper returns from the helper only; the failure is recorded but the calling
    // test runs on.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

QByteArray BackupServerTest::readFile(const QString& name)
{
    QFile f(m_folder->filePath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every row of the directory, keys and absent values shown, in key or writing order.
QString BackupServerTest::rows()
{
    store::Connection db = server();
    QString all;
    for (const QString& table : store::DirectoryTables()) {
        const QStringList columns = store::TableColumns(table);
        QStringList shown;
        // In SQL, joining text with a null gives null, so one absent value would blank the whole
        // row. The marker prevents that and keeps null distinct from empty text.
        for (const QString& c : columns)
            shown << QStringLiteral("coalesce(%1::text, '<yok>')").arg(c);
        for (auto rs = db.select(QStringLiteral("select %1 from %2 order by %3")
                                     .arg(shown.join(" || '|' || "), table, store::OrderColumn(table)));
             !rs.atEnd(); rs.next())
            all += table + ": " + rs.textAt(0) + "\n";
    }
    return all;
}

ArchiveResult BackupServerTest::backupNow()
{
    CompressRequest request;
    request.sourceFolder = m_folder->path();
    // The archive lies outside the source folder, so it cannot take itself in. The name is fixed
    // because restore() looks for the same one.
    request.archivePath = m_target->filePath("yedek.ksd");
    request.password = QStringLiteral("arsiv-parolasi");
    return CompressWithServerDump(request, {});
}

ArchiveResult BackupServerTest::restore(const QString& password, const QString& safetyCopy)
{
    RestoreRequest request;
    request.archivePath = m_target->filePath("yedek.ksd");
    request.destinationFolder = m_folder->path();
    request.password = password;
    request.safetyCopyFolder = safetyCopy;
    return RestoreWithServerDump(request, {});
}

void BackupServerTest::python(const QString& script, const QStringList& args)
{
    QProcess p;
    // With -c, sys.argv[0] is "-c" itself, so the passed arguments start at sys.argv[1].
    p.start("python3", QStringList {"-c", script} + args);
    QVERIFY(p.waitForFinished(30000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
}

void BackupServerTest::backupAndRestoreTheServer()
{
    const QString before = rows();
    // Guards the comparison itself: key 3 follows the gap, and nothing between the two bars means
    // the second column is empty text, not null.
    QVERIFY2(before.contains("KAYITLAR: 3||ÜÇ\nSATIRLI"), qPrintable(before));
    const ArchiveResult made = backupNow();
    QVERIFY2(made.ok(), qPrintable(DescribeFailure(made, false)));
    QVERIFY(!QFile::exists(m_folder->filePath(ServerDumpEntry))); // not left in the data folder
    // 7z, a reader of our own archives, finds the dump in it.
    QProcess list;
    list.start("7z", {"l", "-parsiv-parolasi", m_target->filePath("yedek.ksd")});
    QVERIFY(list.waitForFinished(30000));
    QVERIFY2(list.readAllStandardOutput().contains(ServerDumpEntry.toUtf8()), "no dump entry");

    {
        // Use goes on after the backup: rows edited, deleted, added, the call log emptied.
        store::Connection db = server();
        db.execute("update KAYITLAR set firma_adi = 'DEĞİŞTİ' where kodu = 1");
        db.execute("delete from KISILER");
        db.execute("delete from ARAMALAR");
        db.execute("insert into KAYITLAR (firma_adi) values ('SONRADAN')");
    }
    writeFile("notlar.txt", "sonradan değişti");
    // Taken after the edits above, so what ChangedSince later reports can come only from the
    // restore.
    store::ChangeMark held; // where a desk's list stands before the restore
    {
        store::Connection db = server();
        held = store::ChangeMarkNow(db);
    }

    const ArchiveResult back = restore();
    QVERIFY2(back.ok(), qPrintable(DescribeFailure(back, true)));
    QCOMPARE(rows(), before);
    {
        // The log is not in the archive, and the restore leaves in it that the tables were
        // emptied: that desk reads them whole.
        store::Connection db = server();
        QVERIFY(!db.select("select 1 from DEGISIKLIKLER where kodu is null").atEnd());
        store::ReadSnapshot snapshot(db);
        // No list of changes can be given from the held mark, because a restore replaces whole
        // tables.
        QVERIFY(!store::ChangedSince(db, "KAYITLAR", held, 1000000));
    }
    QCOMPARE(readFile("notlar.txt"), QByteArray("masanın kendi dosyası"));
    QVERIFY(!QFile::exists(m_folder->filePath(ServerDumpEntry)));
    // New rows take keys after the restored ones.
    store::Connection db = server();
    db.execute("insert into KAYITLAR (firma_adi) values ('YENİ')");
    // The added company took key 4 before the restore. The highest restored key is 3, so the
    // counter must have been set back: 3 + 1 = 4, where a counter left running would give 5.
    QCOMPARE(db.select("select kodu from KAYITLAR where firma_adi = 'YENİ'").int64At(0), 4);
}

void BackupServerTest::failedLoadChangesNothing_data()
{
    QTest::addColumn<QString>("breakage");
    QTest::addColumn<int>("error");
    QTest::newRow("server refuses a row") << "column" << int(ArchiveError::Server);
    QTest::newRow("wrong archive password") << "password" << int(ArchiveError::WrongPassword);
    // The server itself still runs; the settings name a database that was never created.
    QTest::newRow("server gone") << "server" << int(ArchiveError::Server);
}

void BackupServerTest::failedLoadChangesNothing()
{
    QFETCH(QString, breakage);
    QFETCH(int, error);
    QVERIFY(backupNow().ok());
    {
        store::Connection db = server();
        db.execute("update KAYITLAR set firma_adi = 'SONRAKİ' where kodu = 1");
        db.execute("insert into KATEGORI (kategori) values ('SONRAKİ')");
        if (breakage == "column") {
            // A later table wants a value the dump does not have: the last table loaded fails.
            db.executeScript("alter table KKATEGORI add column zorunlu text not null default 'x';"
                             "alter table KKATEGORI alter column zorunlu drop default;"
                             "insert into KKATEGORI (kategori, zorunlu) values ('K', 'z')");
        }
    }
    writeFile("notlar.txt", "sonradan değişti");
    // Recorded after the edits: a failed restore must leave the present state, not the archived
    // one.
    const QString before = rows();
    if (breakage == "server")
        writeIni(m_pg->url(m_database + "_yok"));
    const ArchiveResult r
        = restore(breakage == "password" ? QStringLiteral("yanlis") : QStringLiteral("arsiv-parolasi"));
    QCOMPARE(int(r.error), error);
    if (r.error == ArchiveError::Server)
        QVERIFY2(DescribeFailure(r, true).contains("VERİTABANI SUNUCUSU: "), qPrintable(DescribeFailure(r, true)));
    // Checked for every kind of failure, since the message is shown to the user and a connection
    // error could carry the password.
    QVERIFY(!DescribeFailure(r, true).contains(m_pg->password()));
    writeIni(m_pg->url(m_database));
    QCOMPARE(rows(), before);
    // The files must stay as they are even when it is the server that fails.
    QCOMPARE(readFile("notlar.txt"), QByteArray("sonradan değişti"));
}

void BackupServerTest::deadServerFailsTheBackup()
{
    writeIni(m_pg->url(m_database + "_yok"));
    const ArchiveResult r = backupNow();
    QCOMPARE(r.error, ArchiveError::Server);
    // The message has to name the database, so the user can see which address is wrong.
    QVERIFY(DescribeFailure(r, false).contains(m_database + "_yok"));
    // No archive may remain: one without the server's rows would look like a complete backup.
    QVERIFY(!QFile::exists(m_target->filePath("yedek.ksd")));
    QVERIFY(!QFile::exists(m_folder->filePath(ServerDumpEntry)));
}

void BackupServerTest::automaticBackupHoldsTheServer()
{
    // The unattended run (cron) of the real program takes the same way.
    QVERIFY(SaveBackupTarget(m_folder->path(), m_target->path()));
    const QString before = rows();
    QTemporaryDir runtime;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DALORA_APPFOLDER", m_folder->path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(DALORA_APP_DIR "/yedekle"), {"7305194862", "OtoYedekAl"});
    QVERIFY(p.waitForFinished(60000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    QStringList made;
    // Searches subfolders because the program does not have to put the archive directly in the
    // target.
    QDirIterator it(m_target->path(), {"*.ksd"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        made << it.next();
    QCOMPARE(made.size(), 1);
    QVERIFY(!QFile::exists(m_folder->filePath(ServerDumpEntry)));
    // With the companies gone, equal rows at the end can come only from the archive.
    server().execute("delete from KAYITLAR");
    RestoreRequest request;
    request.archivePath = made.first();
    request.destinationFolder = m_folder->path();
    // The program's default archive password, as dalora.ini sets none. The restore() helper uses
    // another password and a fixed archive name, so the request is built by hand.
    request.password = QStringLiteral("5160937741");
    const ArchiveResult back = RestoreWithServerDump(request, {});
    QVERIFY2(back.ok(), qPrintable(DescribeFailure(back, true)));
    QCOMPARE(rows(), before);
}

void BackupServerTest::refusedArchiveChangesNothing_data()
{
    QTest::addColumn<QString>("breakage");
    QTest::addColumn<int>("error");
    QTest::newRow("plain zip with an edited dump") << "plain" << int(ArchiveError::NotEncrypted);
    QTest::newRow("one damaged entry") << "damaged" << int(ArchiveError::Damaged);
    QTest::newRow("a folder where a file goes") << "folder" << int(ArchiveError::Clash);
}

// Whatever is wrong with the archive is found before the server or a file changes.
void BackupServerTest::refusedArchiveChangesNothing()
{
    QFETCH(QString, breakage);
    QFETCH(int, error);
    QByteArray sound(256 * 1024, Qt::Uninitialized);
    // Fixed contents, equal on every run: the bytes go 0, 138, 25 and so on, repeating after 251.
    for (qsizetype i = 0; i < sound.size(); ++i)
        sound[i] = char((i * 7919) % 251);
    writeFile("asd.wav", sound);
    QVERIFY(backupNow().ok());
    const QString archive = m_target->filePath("yedek.ksd");
    if (breakage == "plain") {
        // The dump taken out, cut to one company and zipped again without a password.
        QTemporaryDir work;
        const QString dump = work.filePath(ServerDumpEntry);
        QString why;
        QVERIFY2(DumpServer(ServerAccessOf(m_folder->path()), dump, &why), qPrintable(why));
        // The dump is an SQLite file, so it can be edited with ordinary SQL. Mode 'w' replaces the
        // encrypted archive with a plain one holding two believable entries, which leaves the
        // missing encryption as the reason to refuse it.
        python("import sqlite3, sys, zipfile\n"
               "db = sqlite3.connect(sys.argv[2]); db.execute('delete from kayitlar where kodu > 1');"
               " db.commit(); db.close()\n"
               "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
               "    z.write(sys.argv[2], sys.argv[3]); z.writestr('notlar.txt', 'arşivden')\n",
               {archive, dump, ServerDumpEntry});
    } else if (breakage == "damaged") {
        // One byte in the middle of the sound's sealed data.
        python("import struct, sys, zipfile\n"
               "info = zipfile.ZipFile(sys.argv[1]).getinfo('asd.wav')\n"
               "data = bytearray(open(sys.argv[1], 'rb').read())\n"
               "o = info.header_offset\n"
               "n, e = struct.unpack('<HH', data[o + 26:o + 30])\n"
               "data[o + 30 + n + e + info.compress_size // 2] ^= 0x55\n"
               "open(sys.argv[1], 'wb').write(data)\n",
               {archive});
    } else {
        // The archive holds asd.wav as a file, which cannot be written over a folder of that name.
        QVERIFY(QFile::remove(m_folder->filePath("asd.wav")));
        QVERIFY(QDir(m_folder->path()).mkdir("asd.wav"));
    }
    {
        store::Connection db = server();
        // A row the archive does not know: had the server been loaded before the refusal, it would
        // be gone.
        db.execute("insert into KAYITLAR (firma_adi) values ('YEDEKTEN SONRA')");
    }
    writeFile("notlar.txt", "sonradan değişti");
    const QString before = rows();
    const ArchiveResult r = restore(QStringLiteral("arsiv-parolasi"), SafetyCopyName(QDateTime::currentDateTime()));
    QCOMPARE(int(r.error), error);
    QCOMPARE(rows(), before);
    QCOMPARE(readFile("notlar.txt"), QByteArray("sonradan değişti"));
}

// The archive brings the settings of its day, but this desk's way to its server stays: a
// server that moved since is the one restored into, and the one the desk goes on using.
void BackupServerTest::restoreKeepsTheDesksServer()
{
    {
        // The block ends the object's life and so writes the file before the backup reads it.
        QSettings ini(m_folder->filePath("dalora.ini"), QSettings::IniFormat);
        ini.setValue("FIRMA", "ESKİ AD");
    }
    QVERIFY(backupNow().ok());
    const QString moved = m_pg->createDatabase();
    // cleanup() drops only the test's own database, so this one needs a guard. Locals are
    // destroyed in reverse order, so the target connection below closes before the drop.
    auto dropMoved = qScopeGuard([&] { m_pg->dropDatabase(moved); });
    {
        QSettings ini(m_folder->filePath("dalora.ini"), QSettings::IniFormat);
        ini.setValue("FIRMA", "YENİ AD");
        ini.setValue("Database/Url", m_pg->url(moved));
    }
    // Takes the text from the group's heading to the end of the file, to show later that the
    // restore kept it byte for byte.
    const QByteArray deskDatabase = readFile("dalora.ini").mid(readFile("dalora.ini").indexOf("[Database]"));
    store::Connection target = store::Connection::server(m_pg->url(moved), m_pg->password());
    store::CreateServerSchema(target);
    // Each database gets its own marker row, so the checks can tell which one the restore wrote
    // to.
    target.execute("insert into KAYITLAR (firma_adi) values ('YENİ SUNUCUDA')");
    server().execute("insert into KAYITLAR (firma_adi) values ('ESKİ SUNUCUDA KALIR')");
    const QString oldServer = rows();

    const QString copyName = SafetyCopyName(QDateTime::currentDateTime());
    const ArchiveResult r = restore(QStringLiteral("arsiv-parolasi"), copyName);
    QVERIFY2(r.ok(), qPrintable(DescribeFailure(r, true)));
    QSettings ini(m_folder->filePath("dalora.ini"), QSettings::IniFormat);
    QCOMPARE(ini.value("FIRMA").toString(), QString("ESKİ AD"));
    QCOMPARE(ini.value("Database/Url").toString(), m_pg->url(moved));
    QVERIFY(readFile("dalora.ini").endsWith(deskDatabase));
    QCOMPARE(common::OpenSecret(ini.value("Database/Password").toString()), m_pg->password());
    QCOMPARE(rows(), oldServer); // the old one untouched
    QStringList names;
    for (auto rs = target.select("select firma_adi from KAYITLAR order by kodu"); !rs.atEnd(); rs.next())
        names << rs.textAt(0);
    // Just the archived companies: the marker row is gone, so the restore replaced the contents
    // and did not merge.
    QCOMPARE(names, QStringList({"BİR GIDA", "ÜÇ\nSATIRLI 'TIRNAK'"}));
    // What the server held before is kept beside the copy of the files.
    const QString kept = QDir(m_folder->filePath(SafetyCopyFolderName)).filePath(copyName + "/" + ServerDumpEntry);
    QVERIFY(QFile::exists(kept));
    // Neither the group nor others may read the kept dump, as it holds the whole directory; the
    // masked bits must be empty.
    QCOMPARE(QFileInfo(kept).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());
    QString why;
    ServerAccess movedServer;
    movedServer.url = m_pg->url(moved);
    movedServer.password = m_pg->password();
    // Loading the kept dump shows it is usable: the marker row the restore removed is back, first
    // in the table.
    QVERIFY2(LoadServer(movedServer, kept, &why), qPrintable(why));
    QCOMPARE(target.select("select firma_adi from KAYITLAR").textAt(0), QString("YENİ SUNUCUDA"));
}

QTEST_GUILESS_MAIN(BackupServerTest)
#include "tst_backup_server.moc"
