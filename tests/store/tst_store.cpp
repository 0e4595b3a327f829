/*
 * Exercises the directory's storage through its public calls, on the desk's own SQLite file or, in
 * a server run, on a PostgreSQL database. The first tests are tables of inputs for pure text
 * helpers (upper-casing, passwords, placeholders); the later ones open a store::Connection in a
 * fresh folder, write rows and read them back. Tests that need the server skip themselves without
 * one, and a few skip on the server because they concern the desk's file. Two helpers near the end
 * run the separate mover program and collect a column, so that a whole move can be checked from
 * outside. Environment variables, settings and the server are shared by the process, so a test
 * that changes them has to mind what runs after it.
 */
#include "common/appfolder.h"
#include "common/clock.h"
#include "common/pgclient.h"
#include "common/secret.h"
#include "common/settings.h"
#include "store/bin.h"
#include "store/changelog.h"
#include "store/connection.h"
#include "store/engine.h"
#include "store/password.h"
#include "store/schema.h"
#include "store/serversettings.h"
#include "store/turkish.h"
#include "support/pgserver.h"
#include "support/testfolder.h"

#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QtTest>

// Qt Test calls the private slots in the order declared here. A slot whose name ends in _data
// fills a table first, and the slot without the suffix then runs once for each row, so a column
// name and type must agree between addColumn and QFETCH.
class StoreTest : public QObject {
    Q_OBJECT
private slots:
    void turkishUpper_data();
    void turkishUpper();
    void containsMatchesUpperCopy_data();
    void containsMatchesUpperCopy();
    void canonicalPassword_data();
    void canonicalPassword();
    void storedPassword_data();
    void storedPassword();
    void keyFilter_data();
    void keyFilter();
    void freshFilesHaveEveryTable();
    void changeLogKeepsTheNewestEntries();
    void olderFileGainsTheMailConsentOnce();
    void statementRunAgainAfterFailureAndSchemaChange();
    void brokenFileIsReportedAndKept_data();
    void brokenFileIsReportedAndKept();
    void parametersAreNeverSql();
    void turkishOrderInStatements();
    void nullReadsAsEmpty();
    void sealedSecret();
    void installedProgramKeepsDataInUserFolder();
    void placeholdersNumbered_data();
    void placeholdersNumbered();
    void turkishOrderEqualsProgramOrder();
    void turkishOrderOfManyTexts();
    void serverGainsLaterColumns();
    void desksStartingTogether();
    void changeStampFollowsWrites();
    void largeResultReadWhole();
    void statementsWhileReading();
    void transactionLandsWholeOrNot();
    void serverSchemaMatchesDesk();
    void serverConnectionReused();
    void serverPasswordNeverInClear();
    void serverRestartLosesNothing();
    void serverAddressForms_data();
    void serverAddressForms();
    void serverNeverStoresACutText();
    void markOfAnotherServerHistoryIsNotFollowed();
    void commitCutOnTheWayBackCountsOnce();
    void silentServerEndsTheWait();
    void resultOutlivesConnection();
    void failedReadLeavesConnectionUsable();
    void moveDeskOntoServer();
    void moveStoresPasswordSealed();
};

// The pairs that matter are i with İ and ı with I: "istanbul ılıca" must give "İSTANBUL ILICA",
// where the usual upper-casing would turn both letters into I.
void StoreTest::turkishUpper_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("upper");
    QTest::newRow("turkish letters") << "istanbul ılıca şöğüç"
                                     << "İSTANBUL ILICA ŞÖĞÜÇ";
    QTest::newRow("already upper") << "İZMİR"
                                   << "İZMİR";
    QTest::newRow("phone number") << "(0212) 555-12 34"
                                  << "(0212) 555-12 34";
    QTest::newRow("empty") << ""
                           << "";
    // Letters with a circumflex follow the general Unicode mapping, while the i of "çelik" in the
    // same text still takes its dot.
    QTest::newRow("general mapping") << "âêî çelik"
                                     << "ÂÊÎ ÇELİK";
    QTest::newRow("dotless capital kept") << "IŞIK"
                                          << "IŞIK";
    // Addresses get no exception: "gida.com" becomes "GİDA.COM", so an upper-cased address only
    // matches a search text put through the same function.
    QTest::newRow("e-mail") << "ali@gida.com"
                            << "ALİ@GİDA.COM";
}

void StoreTest::turkishUpper()
{
    QFETCH(QString, text);
    QFETCH(QString, upper);
    QCOMPARE(store::TurkishUpper(text), upper);
}

// Each row is judged against the slow way of searching, which builds an upper-cased copy of the
// whole haystack, so the table holds no expected result.
void StoreTest::containsMatchesUpperCopy_data()
{
    QTest::addColumn<QString>("haystack");
    QTest::addColumn<QString>("needle");
    QTest::newRow("dotted i finds İ") << "İSTANBUL"
                                      << "ist";
    QTest::newRow("lower haystack") << "ali@istanbul.com"
                                    << "ist";
    // The needle IST keeps its dotless I, and the haystack begins with İ, so both ways must say
    // no.
    QTest::newRow("dotless I finds nothing") << "İSTANBUL"
                                             << "IST";
    QTest::newRow("ı finds I") << "ILICA"
                               << "ılı";
    // The match lies at the very end: DA covers the last two letters of GIDA, so a loop that stops
    // one place early would miss it.
    QTest::newRow("end of text") << "GIDA"
                                 << "da";
    // A key of three letters against a text of two must end in false without reading past the
    // text.
    QTest::newRow("longer needle") << "AB"
                                   << "abc";
    // The emoji takes two UTF-16 units, so "istanbul" starts at unit 6 and not 5; the scan has to
    // stay in step across the pair.
    QTest::newRow("emoji haystack") << "ok 😀 istanbul"
                                    << "İST";
}

void StoreTest::containsMatchesUpperCopy()
{
    QFETCH(QString, haystack);
    QFETCH(QString, needle);
    // ContainsTurkishUpper is given a key that is upper-cased already and a haystack as it stands.
    // A key left in lower case would break that contract.
    const QString key = store::TurkishUpper(needle);
    QCOMPARE(store::ContainsTurkishUpper(haystack, key), store::TurkishUpper(haystack).contains(key));
}

// Different ways of typing one number must end in one text, because the stored password is
// compared in that form: 0580297, "580297," and "580297,0" all become 580297.
void StoreTest::canonicalPassword_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("canonical"); // "-" for none
    QTest::newRow("plain") << "580297"
                           << "580297";
    QTest::newRow("leading zero") << "0580297"
                                  << "580297";
    QTest::newRow("trailing comma") << "580297,"
                                    << "580297";
    QTest::newRow("comma zero") << "580297,0"
                                << "580297";
    // Zeros at the end of a fraction are dropped but its value stays: 12,500 gives 12,5. A
    // fraction that is all zeros goes together with its comma, as in the row above.
    QTest::newRow("fraction") << "12,500"
                              << "12,5";
    QTest::newRow("empty integer part") << ",5"
                                        << "0,5";
    // Dropping leading zeros must leave one digit, so 000 becomes 0 and not an empty text.
    QTest::newRow("zeros") << "000"
                           << "0";
    // A comma with no digit on either side is no number, unlike ",5", which gains a zero in front.
    QTest::newRow("lone comma") << ","
                                << "-";
    QTest::newRow("empty") << ""
                           << "-";
    QTest::newRow("letters") << "12a"
                             << "-";
}

void StoreTest::canonicalPassword()
{
    QFETCH(QString, typed);
    QFETCH(QString, canonical);
    const auto result = store::CanonicalPasswordText(typed);
    // The result is optional; the dash stands in for "none", so that one column can hold both
    // outcomes. No canonical text in the table is a lone dash.
    QCOMPARE(result.value_or(QStringLiteral("-")), canonical);
}

// A stored password may be a hash record or a plain number, and the same check must accept both
// kinds.
void StoreTest::storedPassword_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("matches");
    // Hashed once and shared by the four record rows, since Argon2 is slow by design.
    const QString record = store::HashPasswordRecord(QStringLiteral("580297"));
    QTest::newRow("record, same") << record << "580297" << true;
    QTest::newRow("record, leading zero") << record << "0580297" << true;
    QTest::newRow("record, comma zero") << record << "580297,0" << true;
    QTest::newRow("record, one digit more") << record << "5802971" << false;
    QTest::newRow("plain number") << "580297"
                                  << "580297," << true;
    // The stored side may also read as a real number with a point, 580297.0, and must still equal
    // the typed 580297.
    QTest::newRow("plain number as real") << "580297.0"
                                          << "580297" << true;
    QTest::newRow("plain, other") << "580297"
                                  << "580298" << false;
}

void StoreTest::storedPassword()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, matches);
    // The optional is dereferenced without a test, so each typed text in the table must have a
    // canonical form; a row such as "12a" does not belong here.
    QCOMPARE(store::StoredPasswordMatches(stored, *store::CanonicalPasswordText(typed)), matches);
    // Only a hash record begins with a dollar sign, so the plain rows pass over the check that the
    // record names Argon2id.
    if (stored.startsWith(QLatin1Char('$')))
        QVERIFY(stored.startsWith(QStringLiteral("$argon2id$")));
}

// The filter judges one key against the text already in the field: digits pass, and a comma passes
// only while the field has none. After "12" a comma is taken, after "1,2" it is not.
void StoreTest::keyFilter_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("digit") << "12"
                           << "3" << true;
    QTest::newRow("first comma") << "12"
                                 << "," << true;
    QTest::newRow("second comma") << "1,2"
                                  << "," << false;
    QTest::newRow("letter") << ""
                            << "a" << false;
    QTest::newRow("blank") << ""
                           << " " << false;
    // A point is refused while typing, although a stored number may contain one; the typed decimal
    // mark is the comma.
    QTest::newRow("dot") << "1"
                         << "." << false;
}

void StoreTest::keyFilter()
{
    QFETCH(QString, current);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    // Only the first character of the typed text is used, so a row must not leave that column
    // empty.
    QCOMPARE(store::PasswordKeyAccepted(typed.at(0), current), accepted);
}

void StoreTest::freshFilesHaveEveryTable()
{
    // Declared before any connection in these tests, so it is destroyed after them and the files
    // are not taken away under an open connection.
    testsupport::TestFolder folder;
    store::Connection db(store::kFirmalarFile);
    // A select on a missing table throws, so reaching atEnd() shows both that the table exists and
    // that it starts empty.
    for (const char* table : {"KAYITLAR", "KISILER", "KATEGORI", "KKATEGORI", "ARAMALAR"})
        QVERIFY(db.select(QStringLiteral("select * from %1").arg(QLatin1String(table))).atEnd());
    // The mail settings belong to the desk, even when the directory is on a server.
    store::Connection desk = store::Connection::desk(store::kFirmalarFile);
    auto mail = desk.select(QStringLiteral("select * from MAIL_AYAR"));
    QVERIFY(!mail.atEnd());
    mail.next();
    QVERIFY(mail.atEnd()); // exactly one row
    // In Qt's permission flags 0x0077 covers the group and other bits together; no bit left means
    // only the owner can open the file.
    QCOMPARE(QFile::permissions(folder.file(store::kFirmalarFile)) & 0x0077, QFileDevice::Permissions());
    store::Connection parola(store::kParolaFile);
    auto rs = parola.select(QStringLiteral("select parola  from parola"));
    // The first row of a fresh password file must match this number, whichever of the two stored
    // forms it has.
    QVERIFY(store::StoredPasswordMatches(rs.textAt(0), QStringLiteral("580297")));
}

// Checks the log of changed rows that lets a reader fetch only what is new. The log is trimmed as
// it grows, so ChangedSince has two different answers: a list of keys, which may be empty, or no
// value, which tells the caller to read the whole table.
void StoreTest::changeLogKeepsTheNewestEntries()
{
    testsupport::TestFolder folder;
    if (folder.onServer())
        QSKIP("the desk's file only");
    {
        // A file of an earlier version gains the log at the next start.
        store::Connection db = store::Connection::desk(store::kFirmalarFile);
        // The triggers are attached to KAYITLAR, so dropping the log table does not take them
        // along, and each is dropped by name.
        db.executeScript("drop table DEGISIKLIKLER; drop trigger DEGISIKLIKLER_KAYITLAR_ekle;"
                         "drop trigger DEGISIKLIKLER_KAYITLAR_degistir; drop trigger DEGISIKLIKLER_KAYITLAR_sil;");
        // An entry of -1 means there is no log at all, while 0, a few lines on, means a log with
        // nothing in it yet.
        QCOMPARE(store::ChangeMarkNow(db).entry, qint64(-1));
    }
    store::EnsureDataFiles();
    store::Connection db = store::Connection::desk(store::kFirmalarFile);
    QCOMPARE(store::ChangeMarkNow(db).entry, qint64(0));
    // Three statements give 70002 entries: 70000 added companies, one person, and one update of
    // company 7. The recursive query counts from 1 to 70000 so that the log grows far past the
    // number it keeps.
    db.executeScript("with recursive n(i) as (select 1 union all select i + 1 from n where i < 70000)"
                     " insert into KAYITLAR (firma_adi) select 'F' || i from n;"
                     "insert into KISILER (firma_adi) values ('K'); update KAYITLAR set ulke = 'TR' where kodu = 7;");
    const qint64 newest = store::ChangeMarkNow(db).entry;
    // Builds a mark as an earlier reader would have kept it, with only the entry number set.
    const auto at = [](qint64 entry) {
        store::ChangeMark mark;
        mark.entry = entry;
        return mark;
    };
    QCOMPARE(newest, qint64(70002));
    const qint64 kept = db.select("select count(*) from DEGISIKLIKLER").int64At(0);
    // The count may run up to 1024 above the kept number, so old entries may go in batches rather
    // than one at every write.
    QVERIFY2(kept >= store::kChangeLogKept && kept <= store::kChangeLogKept + 1024, QByteArray::number(kept));
    // Behind the trim, or further behind than asked: the whole table is to be read.
    QVERIFY(!store::ChangedSince(db, "KAYITLAR", at(10), 1000000));
    // A mark 100 entries back with a limit of 99 is one too far, so no list is given.
    QVERIFY(!store::ChangedSince(db, "KAYITLAR", at(newest - 100), 99));
    // From mark 69998 the entries to follow are 69999 and 70000 (added companies), 70001 (the
    // person) and 70002 (the update of company 7).
    const auto changed = store::ChangedSince(db, "KAYITLAR", at(newest - 4), 100);
    QVERIFY(changed);
    QCOMPARE(changed->upTo.entry, newest);
    // Keys come back in ascending order, not in the order of the changes: 7 was changed last but
    // stands first. The person's entry is left out because another table was asked for.
    QCOMPARE(changed->keys, (std::vector<qint64> {7, 69999, 70000}));
    // Entries 70000 to 70002 are looked at and only one belongs to KISILER, so the answer is its
    // key 1.
    QCOMPARE(store::ChangedSince(db, "KISILER", at(newest - 3), 100)->keys, (std::vector<qint64> {1}));
    // Nothing newer gives a list that is present but empty, which must not be mistaken for the
    // missing value that asks for a full read.
    QCOMPARE(store::ChangedSince(db, "KAYITLAR", at(newest), 100)->keys, std::vector<qint64>());
    // A file put back to an earlier state.
    QVERIFY(!store::ChangedSince(db, "KAYITLAR", at(newest + 5), 100));
}

void StoreTest::olderFileGainsTheMailConsentOnce()
{
    testsupport::TestFolder folder;
    if (folder.onServer())
        QSKIP("the desk's file only; the server's tables gain columns by the same table list");
    {
        // A file of an earlier version: companies and the bin without the consent columns.
        store::Connection db = store::Connection::desk(store::kFirmalarFile);
        // The row is added while the columns are gone, so it shows later that an existing company
        // survives the change and reads as empty in the new columns.
        db.executeScript(
            "alter table KAYITLAR drop column eposta_izni; alter table KAYITLAR drop column eposta_ulasmadi;"
            "alter table SILINENLER drop column eposta_izni;"
            "insert into KAYITLAR (kategori, firma_adi, email) values ('A', 'ESKİ', 'a@b.test');");
    }
    store::EnsureDataFiles();
    store::EnsureDataFiles(); // a second start finds them there
    store::Connection db = store::Connection::desk(store::kFirmalarFile);
    auto rs = db.select("select firma_adi, eposta_izni, eposta_ulasmadi from KAYITLAR");
    QCOMPARE(rs.textAt(0), QString("ESKİ"));
    QCOMPARE(rs.textAt(1), QString());
    QCOMPARE(rs.textAt(2), QString());
    rs.close();
    // The bin lost only one of its two columns above, so a count of 2 shows that the missing one
    // came back beside the one that had stayed.
    QCOMPARE(db.select("select count(*) from pragma_table_info('SILINENLER') where name like 'eposta_%'").int64At(0),
             qint64(2));
}

// Runs one insert text over and over, around a refused row, a change of the table and a run of
// other statements, to show that a statement kept for reuse does not go stale.
void StoreTest::statementRunAgainAfterFailureAndSchemaChange()
{
    testsupport::TestFolder folder;
    store::Connection db = store::Connection::desk(store::kFirmalarFile);
    const QString insert = "insert into KATEGORI (kategori) values (?)";
    // The first run of this text; the later inserts reuse the same string, which lets a kept
    // statement be found again.
    db.execute(insert, {"BİR"});
    // A refused row fails its statement only; the same statement then runs as before.
    QVERIFY_THROWS_EXCEPTION(store::DbError, db.execute(insert, {QVariant()}));
    db.execute(insert, {"İKİ"});
    // A table changed since the statement was first run, and more statements than are kept.
    db.executeScript("alter table KATEGORI add column sira INTEGER NOT NULL DEFAULT 7");
    db.execute(insert, {"ÜÇ"});
    // The number is written into the text, not bound, so these are 12 different statements. The
    // last one leaves sira at 11.
    for (int i = 0; i < 12; ++i)
        db.execute(QString("update KATEGORI set sira = %1 where kategori = ?").arg(i), {"ÜÇ"});
    // execute returns the number of rows it changed, here the one added.
    QCOMPARE(db.execute(insert, {"DÖRT"}), 1);
    QStringList rows;
    for (auto rs = db.select("select kategori, sira from KATEGORI order by kodu"); !rs.atEnd(); rs.next())
        rows << rs.textAt(0) + ":" + rs.textAt(1);
    // Three rows carry the column's default of 7, BİR and İKİ although they were added before the
    // column existed. ÜÇ holds 11 from the loop, and the refused null left no row.
    QCOMPARE(rows, (QStringList {"BİR:7", "İKİ:7", "ÜÇ:11", "DÖRT:7"}));
}

void StoreTest::brokenFileIsReportedAndKept_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    // The line is 26 bytes in UTF-8, so 50 of them make 1300 bytes, well past the 100-byte header
    // that SQLite expects at the start of a file.
    QTest::newRow("not a database") << QByteArray("bu bir veritabanı değil\n").repeated(50)
                                    << "OKUNABİLİR BİR VERİTABANI DEĞİL";
    // Empty content is a signal to the test and not a file of zero bytes: it asks for a valid
    // database that holds an unrelated table.
    QTest::newRow("empty database lacks tables") << QByteArray() << "TABLOSU YOK";
}

// Start-up must refuse a file it cannot use, say why and where it is, and leave every byte as it
// was, since it may be the user's only copy.
void StoreTest::brokenFileIsReportedAndKept()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    qputenv("DALORA_APPFOLDER", dir.path().toUtf8());
    const QString path = dir.filePath(store::kFirmalarFile);
    if (content.isEmpty()) {
        // The connection is a temporary, so it is closed at the end of this statement and the file
        // is complete before its bytes are read below.
        store::Connection::atPath(path, true).executeScript(QStringLiteral("create table X (a);"));
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // Taken before start-up touches the file, to compare with the bytes afterwards.
    QFile before(path);
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    before.close();
    try {
        store::EnsureDataFiles();
        QFAIL("a broken file was accepted");
    } catch (const store::DbError& e) {
        // The reason must fit the kind of damage; the next check asks for the full path too, so
        // that the user can find the file.
        QVERIFY2(e.text().contains(expected), qPrintable(e.text()));
        QVERIFY(e.text().contains(path));
    }
    QFile after(path);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), bytes);
    qunsetenv("DALORA_APPFOLDER");
}

void StoreTest::parametersAreNeverSql()
{
    testsupport::TestFolder folder;
    store::Connection db(store::kFirmalarFile);
    // Pasted into the statement, this text would close the quote and the bracket, delete every row
    // and turn the rest into a comment. Bound as a parameter, it is only a strange category name.
    const QString evil = QStringLiteral("x'); delete from KATEGORI; --");
    db.execute(QStringLiteral("insert into KATEGORI (kategori) values (?)"), {QStringLiteral("GIDA")});
    db.execute(QStringLiteral("insert into KATEGORI (kategori) values (?)"), {evil});
    auto rs = db.select(QStringLiteral("select count(*) from KATEGORI where kategori = ?"), {evil});
    QCOMPARE(rs.textAt(0), QStringLiteral("1"));
    // Both rows are still there, so the delete inside the text never ran.
    QCOMPARE(db.select(QStringLiteral("select count(*) from KATEGORI")).textAt(0), QStringLiteral("2"));
}

void StoreTest::turkishOrderInStatements()
{
    testsupport::TestFolder folder;
    store::Connection db(store::kFirmalarFile);
    // Inserted out of order on purpose, with pairs that differ only by a Turkish letter (CAM and
    // ÇAY, SU and ŞEKER) or by a blank ("A 1" and "A1").
    const QStringList names = {"ŞEKER", "ZEYTİN", "ÇAY", "CAM", "İNCİR", "IHLAMUR", "SU", "ÖRME",
                               "OYA",   "ÜZÜM",   "UN",  "GÜL", "ĞAĞA",  "A 1",     "A1", "AB"};
    for (const QString& n : names)
        db.execute(QStringLiteral("insert into KATEGORI (kategori) values (?)"), {n});
    QStringList read;
    for (auto rs = db.select(QStringLiteral("select kategori from KATEGORI order by ") + db.turkishOrder("kategori"));
         !rs.atEnd(); rs.next())
        read << rs.textAt(0);
    const QStringList expected = {"A 1",   "A1",  "AB",   "CAM", "ÇAY",   "GÜL", "ĞAĞA", "IHLAMUR",
                                  "İNCİR", "OYA", "ÖRME", "SU",  "ŞEKER", "UN",  "ÜZÜM", "ZEYTİN"};
    QCOMPARE(read, expected);
    // The program's own comparison orders as the statement's collation does.
    QStringList sorted = names;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const QString& a, const QString& b) { return store::TurkishCompare(a, b) < 0; });
    QCOMPARE(sorted, expected);
}

void StoreTest::nullReadsAsEmpty()
{
    testsupport::TestFolder folder;
    store::Connection db(store::kFirmalarFile);
    db.execute(QStringLiteral("insert into ARAMALAR (firma_adi, tarih) values (?, NULL)"), {QStringLiteral("X")});
    auto rs = db.select(QStringLiteral("select * from ARAMALAR"));
    // An SQL NULL comes back as an empty text, so readers need no separate case for it.
    QCOMPARE(rs.text(QStringLiteral("tarih")), QString());
    // The column was written as firma_adi and is asked for in capitals: lookup by name does not
    // depend on case.
    QCOMPARE(rs.text(QStringLiteral("FIRMA_ADI")), QStringLiteral("X"));
}

// A sealed text can be opened only with the key file it was sealed with, and the prefix tells a
// sealed value from one kept as plain text.
void StoreTest::sealedSecret()
{
    testsupport::TestFolder folder;
    const QString sealed = common::SealSecret(QStringLiteral("gizli şifre"));
    QVERIFY(sealed.startsWith(common::kSealedPrefix));
    QVERIFY(!sealed.contains(QStringLiteral("gizli")));
    QCOMPARE(common::OpenSecret(sealed).value_or(QString()), QStringLiteral("gizli şifre"));
    // A text without the prefix is returned unchanged, so plain values kept from before sealing
    // still open.
    QCOMPARE(common::OpenSecret(QStringLiteral("eski düz şifre")).value_or(QString()),
             QStringLiteral("eski düz şifre"));
    // The same mask as for the data file: neither the group nor others may read the key.
    QCOMPARE(QFile::permissions(common::SecretKeyFilePath()) & 0x0077, QFileDevice::Permissions());
    // Another user's key: the value cannot be opened.
    QVERIFY(QFile::remove(common::SecretKeyFilePath()));
    // Failure is a missing value and not an empty text, so a caller can tell "cannot be opened"
    // from "no password".
    QVERIFY(!common::OpenSecret(sealed).has_value());
}

// Three rules for the data folder, tried in turn: beside the program, in the user's data folder
// when the marker file lies beside the program, and the environment variable above both.
void StoreTest::installedProgramKeepsDataInUserFolder()
{
    QTemporaryDir home;
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString marker = common::JoinPath(programFolder, common::kInstalledMarker);
    const QString shippedRing = common::JoinPath(programFolder, "asd.wav");
    // The variable outranks the other two rules, so one left set would hide what is tested here.
    qunsetenv("DALORA_APPFOLDER");
    QCOMPARE(common::AppFolder(), programFolder); // a portable build
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    // The marker counts by being there; opening it for writing creates it empty, and the temporary
    // closes it at once.
    QFile(marker).open(QIODevice::WriteOnly);
    // A sound file shipped beside the program; it must turn up in the user's folder as well, which
    // is checked below with the two databases.
    QFile ring(shippedRing);
    QVERIFY(ring.open(QIODevice::WriteOnly));
    ring.write("RIFF");
    ring.close();
    const QString data = home.path() + "/dalora";
    QCOMPARE(common::AppFolder(), data);
    common::PrepareAppFolder();
    store::EnsureDataFiles();
    for (const char* name : {"firmalar.mdb", "parola.mdb", "asd.wav"})
        QVERIFY2(QFile::exists(data + "/" + name), name);
    // The override still wins.
    qputenv("DALORA_APPFOLDER", home.path().toUtf8());
    QCOMPARE(common::AppFolder(), home.path());
    qunsetenv("DALORA_APPFOLDER");
    // The marker lies in the test program's own folder and would outlast this run, so a later run
    // would start as an installed program and fail its first check.
    QFile::remove(marker);
    QFile::remove(shippedRing);
    qunsetenv("XDG_DATA_HOME");
}

// The program writes its statements with question marks, while PostgreSQL wants $1, $2 and so on.
// Only marks outside quotes may be counted, or the numbers would no longer fit the bound values.
void StoreTest::placeholdersNumbered_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QByteArray>("numbered");
    QTest::newRow("plain") << "select a from T where b = ? and c = ?"
                           << QByteArray("select a from T where b = $1 and c = $2");
    QTest::newRow("quoted text kept") << "select '?' || ? from T" << QByteArray("select '?' || $1 from T");
    // A doubled quote inside a text does not end it, so the first mark is still text and the
    // second one becomes $1.
    QTest::newRow("doubled quote") << "select 'it''s ?', ? from T" << QByteArray("select 'it''s ?', $1 from T");
    QTest::newRow("quoted name") << "select \"a?\" from T where x = ?"
                                 << QByteArray("select \"a?\" from T where x = $1");
    // The result is compared as UTF-8 bytes, where ş and ğ take two bytes each; they must come
    // through whole.
    QTest::newRow("turkish text") << "update T set ş = ? where ğ = ?" << QByteArray("update T set ş = $1 where ğ = $2");
    QTest::newRow("none") << "delete from ARAMALAR" << QByteArray("delete from ARAMALAR");
}

void StoreTest::placeholdersNumbered()
{
    QFETCH(QString, sql);
    QFETCH(QByteArray, numbered);
    QCOMPARE(pgclient::NumberPlaceholders(sql), numbered);
}

// The program sorts lists itself and also lets the engine sort. If the two orders differed, a row
// would sit in a different place depending on which one had sorted it.
void StoreTest::turkishOrderEqualsProgramOrder()
{
    // Names as an office types them: mixed case, digits, marks, blanks, letters of every kind.
    testsupport::TestFolder folder;
    store::Connection db(store::kFirmalarFile);
    const QStringList names = {"çiçek pazarı", "Çiçek",      "CİCİ",      "cici",      "ışık",     "Işık",
                               "İŞ BANKASI",   "is bankası", "2. EL OTO", "10 NUMARA", "1 NUMARA", "A.Ş. MERKEZ",
                               "A-Z TİCARET",  "AZ TİCARET", "öz gıda",   "OZ GIDA",   "ÖZ",       "şişli",
                               "SİS",          "Ünlü",       "UNLU",      "ğ",         "Zeytin",   "zeytİn",
                               "(KAPALI)",     "",           "  BOŞLUK",  "Æ",         "É",        "e"};
    for (const QString& n : names)
        db.execute(QStringLiteral("insert into KAYITLAR (firma_adi) values (?)"), {n});
    QStringList read;
    for (auto rs = db.select(QStringLiteral("select firma_adi from KAYITLAR order by ") + db.turkishOrder("firma_adi"));
         !rs.atEnd(); rs.next())
        read << rs.textAt(0);
    QStringList sorted = names;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const QString& a, const QString& b) { return store::TurkishCompare(a, b) < 0; });
    QCOMPARE(read, sorted);
}

void StoreTest::turkishOrderOfManyTexts()
{
    // Random short texts over the letters where orders differ (dotted and dotless i, the
    // cedilla and breve letters), marks and digits: the engine's order and the program's agree.
    testsupport::TestFolder folder;
    store::Connection db(store::kFirmalarFile);
    const QString alphabet = QStringLiteral("aAbBcCçÇgGğĞhHıIiİoOöÖsSşŞuUüÜzZ -.'0129");
    // The fixed seed gives the same texts on every run, so a disagreement can be repeated.
    QRandomGenerator random(19);
    QStringList texts;
    for (int i = 0; i < 3000; ++i) {
        QString t;
        // bounded(7) gives 0 to 6, so texts have 1 to 7 characters and none is empty.
        const int length = 1 + int(random.bounded(7));
        for (int k = 0; k < length; ++k)
            t += alphabet.at(int(random.bounded(alphabet.size())));
        texts << t;
    }
    texts.removeDuplicates();
    {
        // One transaction for the thousands of inserts spares a commit for each row.
        store::Transaction tx(db);
        for (const QString& t : texts)
            db.execute(QStringLiteral("insert into KATEGORI (kategori) values (?)"), {t});
        tx.commit();
    }
    QStringList read;
    for (auto rs = db.select(QStringLiteral("select kategori from KATEGORI order by ") + db.turkishOrder("kategori"));
         !rs.atEnd(); rs.next())
        read << rs.textAt(0);
    QStringList sorted = texts;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const QString& a, const QString& b) { return store::TurkishCompare(a, b) < 0; });
    // Walks the rows one by one, instead of comparing the lists whole, so that a failure shows the
    // first row in disagreement with both texts.
    for (int i = 0; i < sorted.size(); ++i) {
        if (read.at(i) != sorted.at(i))
            QFAIL(qPrintable(
                QStringLiteral("row %1: engine \"%2\", program \"%3\"").arg(i).arg(read.at(i), sorted.at(i))));
    }
    QCOMPARE(read.size(), sorted.size());
}

void StoreTest::serverGainsLaterColumns()
{
    if (!testsupport::ServerEngine())
        QSKIP("needs the server run");
    // A database made by an earlier version lacks a column: the next start adds it, rows kept.
    testsupport::TestFolder folder;
    store::Connection db(store::kFirmalarFile);
    db.execute("insert into ARAMALAR (firma_adi, tarih) values (?, ?)", {"ESKİ", "01.01.2026 10:00:00"});
    // Puts the table back to the shape of an earlier version after a row was written, so the row's
    // survival is tested along with the column.
    db.executeScript("alter table ARAMALAR drop column faks2");
    store::EnsureDataFiles();
    auto rs = db.select("select firma_adi, faks2 from ARAMALAR");
    QCOMPARE(rs.textAt(0), QString("ESKİ"));
    QCOMPARE(rs.textAt(1), QString());
}

void StoreTest::desksStartingTogether()
{
    if (!testsupport::ServerEngine())
        QSKIP("needs the server run");
    // Several desks meet an empty server at the same moment: each finds or makes the tables.
    testsupport::PgServer* pg = testsupport::PgServer::shared();
    // A new database with nothing in it: the point is that the tables are missing when all four
    // threads arrive.
    const QString database = pg->createDatabase();
    QStringList failures;
    QMutex mutex;
    // QThread cannot be copied or moved, so the vector holds pointers to them.
    std::vector<std::unique_ptr<QThread>> desks;
    for (int i = 0; i < 4; ++i) {
        // The thread works with this function's locals by reference, so it must have ended before
        // they go out of scope; the waits below see to that.
        desks.emplace_back(QThread::create([&] {
            try {
                // Each thread opens its own connection, as separate desks would.
                store::Connection db = store::Connection::server(pg->url(database), pg->password());
                store::CreateServerSchema(db);
            } catch (const store::DbError& e) {
                // The list is shared by four threads, so adding to it needs the lock. Catching the
                // error matters as well, since an exception leaving a thread ends the whole
                // process.
                QMutexLocker lock(&mutex);
                failures << e.text();
            }
        }));
        desks.back()->start();
    }
    // After the waits no thread is running, so the list may be read without the lock.
    for (auto& d : desks)
        d->wait();
    QCOMPARE(failures, QStringList());
    store::Connection db = store::Connection::server(pg->url(database), pg->password());
    // A missing table would throw here, and a count of 0 shows that the race left no stray rows.
    for (const QString& table : store::DirectoryTables())
        QCOMPARE(db.select(QStringLiteral("select count(*) from %1").arg(table)).int64At(0), 0);
    pg->dropDatabase(database);
}

// The stamp answers the question "has anything changed?" without reading a table. It must stay the
// same over reads and move with every commit, whichever connection made it.
void StoreTest::changeStampFollowsWrites()
{
    testsupport::TestFolder folder;
    store::Connection db(store::kFirmalarFile);
    db.execute("insert into KATEGORI (kategori) values ('A')");
    const QByteArray quiet = db.changeStamp();
    QVERIFY(!quiet.isEmpty());
    // The free function, which is not handed this connection, must arrive at the same stamp, or
    // comparing stamps from the two would report changes that never happened.
    QCOMPARE(store::DirectoryChangeStamp(), quiet);
    // Reads, here and at another desk (or program), change nothing.
    store::Connection other = db.isServer() ? store::Connection::server(store::ServerUrl(), store::ServerPassword())
                                            : store::Connection(store::kFirmalarFile);
    // Reads to the end, so that a finished read is what the stamp is tested against.
    for (auto rs = other.select("select * from KATEGORI"); !rs.atEnd(); rs.next()) { }
    QCOMPARE(db.changeStamp(), quiet);
    // Another desk's write, and a write under way whose end comes after the stamp was taken:
    // what a reader sees changes when it commits, and so does the stamp.
    other.execute("insert into KATEGORI (kategori) values ('B')");
    const QByteArray afterWrite = db.changeStamp();
    QVERIFY(afterWrite != quiet);
    {
        store::Transaction tx(other);
        other.execute("insert into KATEGORI (kategori) values ('C')");
        // Taken while row C is written but not committed, so a reader at this moment does not see
        // it. If the stamp stayed the same after the commit, that reader would never learn of the
        // row.
        const QByteArray underWay = db.changeStamp();
        tx.commit();
        QVERIFY(db.changeStamp() != underWay);
    }
}

void StoreTest::largeResultReadWhole()
{
    // More rows than one batch of the server's cursor, and an odd count to end mid-batch.
    testsupport::TestFolder folder;
    store::Connection db(store::kFirmalarFile);
    const int count = 23457;
    // The count is bound as a parameter, and the query yields 1 up to 23457 because it stops
    // adding once i reaches the count.
    db.execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                              "INSERT INTO KATEGORI (kategori) SELECT 'K' || i FROM n"),
               {count});
    int read = 0;
    qint64 last = 0;
    // Gathers the verdict of every row, so that the loop runs to the end and the count is checked
    // before the content.
    bool ordered = true;
    for (auto rs = db.select(QStringLiteral("select kodu, kategori from KATEGORI order by kodu")); !rs.atEnd();
         rs.next()) {
        ++read;
        // Keys must rise and the text must fit the position: the third row has to read K3. A row
        // skipped or repeated between two batches would show here.
        ordered = ordered && rs.int64At(0) > last && rs.textAt(1) == QStringLiteral("K%1").arg(read);
        last = rs.int64At(0);
    }
    QCOMPARE(read, count);
    QVERIFY(ordered);
    // A result without rows still knows its columns, and reading a value from it gives an empty
    // text instead of failing.
    auto empty = db.select(QStringLiteral("select kodu, kategori from KATEGORI where kodu < 0"));
    QVERIFY(empty.atEnd());
    QCOMPARE(empty.columnIndex("kategori"), 1);
    QCOMPARE(empty.textAt(1), QString());
}

void StoreTest::statementsWhileReading()
{
    // Copying rows with one connection: statements run while a result set is open.
    testsupport::TestFolder folder;
    store::Connection db(store::kFirmalarFile);
    for (const char* n : {"A", "B", "C"})
        db.execute(QStringLiteral("insert into KATEGORI (kategori) values (?)"), {QString::fromLatin1(n)});
    // The insert runs on the connection that is still handing out rows, and it must neither end
    // the reading nor disturb its place.
    for (auto rs = db.select(QStringLiteral("select kategori from KATEGORI order by kodu")); !rs.atEnd(); rs.next())
        db.execute(QStringLiteral("insert into KKATEGORI (kategori) values (?)"), {rs.textAt(0)});
    QStringList copied;
    for (auto rs = db.select(QStringLiteral("select kategori from KKATEGORI order by kodu")); !rs.atEnd(); rs.next())
        copied << rs.textAt(0);
    QCOMPARE(copied, (QStringList {"A", "B", "C"}));
    // A later connection sees them: nothing was left in an open transaction.
    store::Connection other(store::kFirmalarFile);
    // Three rows seen from another connection show that the inserts made during the read were
    // committed.
    QCOMPARE(other.select(QStringLiteral("select count(*) from KKATEGORI")).int64At(0), 3);
}

void StoreTest::transactionLandsWholeOrNot()
{
    testsupport::TestFolder folder;
    {
        store::Connection db(store::kFirmalarFile);
        // Declared after the connection and so destroyed before it: the rollback still has a
        // connection to run on.
        store::Transaction tx(db);
        db.execute(QStringLiteral("insert into KATEGORI (kategori) values (?)"), {QStringLiteral("YARIM")});
        try {
            // The failing statement throws but does not end the transaction by itself; leaving the
            // block without a commit does.
            db.execute(QStringLiteral("insert into YOK_BOYLE_TABLO (a) values (?)"), {1});
            QFAIL("a statement on a missing table succeeded");
        } catch (const store::DbError&) {
        }
    } // rolled back here
    {
        store::Connection db(store::kFirmalarFile);
        // A new connection finds nothing of YARIM, although its own insert had succeeded before
        // the failure.
        QCOMPARE(db.select(QStringLiteral("select count(*) from KATEGORI")).int64At(0), 0);
        store::Transaction tx(db);
        db.execute(QStringLiteral("insert into KATEGORI (kategori) values (?)"), {QStringLiteral("TAM")});
        db.execute(QStringLiteral("insert into KATEGORI (kategori) values (?)"), {QStringLiteral("TAM")});
        tx.commit();
    }
    store::Connection db(store::kFirmalarFile);
    QCOMPARE(db.select(QStringLiteral("select count(*) from KATEGORI where kategori = ?"), {"TAM"}).int64At(0), 2);
}

// The desk and the server create the same tables in two dialects. Every column is boiled down to
// one text, such as "name not null", in table order, so any difference in name, order, null rule
// or key shows in one comparison.
void StoreTest::serverSchemaMatchesDesk()
{
    if (!testsupport::ServerEngine())
        QSKIP("needs the server run");
    testsupport::TestFolder folder;
    store::Connection server(store::kFirmalarFile);
    store::Connection desk = store::Connection::desk(store::kFirmalarFile);
    for (const QString& table : store::DirectoryTables()) {
        QStringList onDesk, onServer;
        // The column name notnull is also an SQLite keyword, hence the quotes around it.
        for (auto rs = desk.select(
                 QStringLiteral("select name, \"notnull\", pk from pragma_table_info(?) order by cid"), {table});
             !rs.atEnd(); rs.next())
            onDesk << rs.textAt(0) + (rs.int64At(1) ? " not null" : "") + (rs.int64At(2) ? " key" : "");
        // PostgreSQL folds unquoted names to lower case, so the table name is lowered before the
        // lookup. The server's rowid column is left out because SQLite has its rowid built in and
        // does not list it.
        for (auto rs = server.select(
                 QStringLiteral(
                     "select c.column_name, c.is_nullable, c.is_identity, "
                     "exists (select 1 from information_schema.key_column_usage k where k.table_name = c.table_name "
                     "and k.column_name = c.column_name) from information_schema.columns c "
                     "where c.table_name = lower(?) and c.column_name <> 'rowid' order by c.ordinal_position"),
                 {table});
             !rs.atEnd(); rs.next()) {
            // A boolean reaches this point as the text t or f.
            const bool key = rs.textAt(3) == "t";
            QCOMPARE(rs.textAt(2), QString(key ? "YES" : "NO")); // keys are the server's counters
            // SQLite reports a key column as nullable; the server's key never is.
            onServer << rs.textAt(0) + (rs.textAt(1) == "NO" && !key ? " not null" : "") + (key ? " key" : "");
        }
        QCOMPARE(onServer, onDesk);
    }
    // The mail settings stay on the desk.
    QVERIFY(server.select("select 1 from information_schema.tables where table_name = 'mail_ayar'").atEnd());
    // A second start finds everything in place and changes nothing.
    server.execute("insert into KATEGORI (kategori) values ('KALIR')");
    store::EnsureDataFiles();
    QCOMPARE(server.select("select kategori from KATEGORI").textAt(0), QString("KALIR"));
}

void StoreTest::serverConnectionReused()
{
    if (!testsupport::ServerEngine())
        QSKIP("needs the server run");
    testsupport::TestFolder folder;
    qint64 first = 0;
    {
        store::Connection db(store::kFirmalarFile);
        // The number of the server process that serves a connection tells connections apart: the
        // same number later means the same connection.
        first = db.select("select pg_backend_pid()").int64At(0);
    }
    store::Connection again(store::kFirmalarFile);
    // The first connection went out of scope in the block above, yet its process is still there:
    // it was kept and handed out again instead of a new login.
    QCOMPARE(again.select("select pg_backend_pid()").int64At(0), first);
    // One alive beside it gets a connection of its own, and both work.
    store::Connection beside(store::kFirmalarFile);
    QVERIFY(beside.select("select pg_backend_pid()").int64At(0) != first);
    beside.execute("insert into KATEGORI (kategori) values (?)", {"YAN"});
    QCOMPARE(again.select("select count(*) from KATEGORI").int64At(0), 1);
}

void StoreTest::serverPasswordNeverInClear()
{
    if (!testsupport::ServerEngine())
        QSKIP("needs the server run");
    testsupport::TestFolder folder;
    const QString password = testsupport::PgServer::shared()->password();
    // Reads the settings file as raw bytes and not through the settings calls, so that what really
    // lies on disk is tested.
    QFile ini(common::SettingsFilePath());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray content = ini.readAll();
    QVERIFY(!content.contains(password.toUtf8()));
    QVERIFY(content.contains(common::kSealedPrefix.toUtf8()));
    store::Connection db(store::kFirmalarFile);
    QVERIFY(!db.path().contains(password));

    // A wrong password is refused with a message that names the server, never a password.
    store::SetServerPassword(QStringLiteral("yanlis-parola-123"));
    try {
        store::Connection wrong(store::kFirmalarFile);
        QFAIL("a wrong password was accepted");
    } catch (const store::DbError& e) {
        QVERIFY2(e.text().contains("BAĞLANILAMADI"), qPrintable(e.text()));
        QVERIFY(!e.text().contains("yanlis-parola-123"));
    }
    // One written into the file by hand, in the clear, is not used.
    common::settings::SetValue("Database/Password", password);
    // The value was written through the plain settings call, which does not seal it as
    // SetServerPassword does. Though it is the right password, it must be refused, so that nobody
    // keeps one in the clear.
    try {
        store::Connection plain(store::kFirmalarFile);
        QFAIL("a password in the clear was used");
    } catch (const store::DbError& e) {
        QVERIFY2(e.text().contains("açık yazılmış"), qPrintable(e.text()));
        QVERIFY(!e.text().contains(password));
    }
    // Stores the right password sealed again, to show that the refusals above do not block a later
    // connection.
    store::SetServerPassword(password);
    store::Connection good(store::kFirmalarFile);
    QCOMPARE(good.select("select 1").int64At(0), 1);
}

void StoreTest::serverRestartLosesNothing()
{
    if (!testsupport::ServerEngine())
        QSKIP("needs the server run");
    testsupport::TestFolder folder;
    // A temporary connection writes the row and is released at the end of the statement, so one is
    // left waiting for reuse.
    store::Connection(store::kFirmalarFile).execute("insert into KATEGORI (kategori) values (?)", {"ÖNCE"});
    // Held in an optional so that it can be let go at a chosen moment, after its failure and
    // before the next connection is asked for.
    std::optional<store::Connection> held;
    held.emplace(store::kFirmalarFile);
    QVERIFY(testsupport::PgServer::shared()->restart());
    // A connection in use across the restart reports the break as such.
    try {
        held->execute("insert into KATEGORI (kategori) values (?)", {"KOPUK"});
        QFAIL("a statement on a broken connection succeeded");
    } catch (const store::DbError& e) {
        // Lost tells the caller that a working connection broke, which differs from Unreachable,
        // where none was made.
        QCOMPARE(e.kind(), store::DbError::Kind::Lost);
        QVERIFY2(e.text().contains("BAĞLANTI KOPTU"), qPrintable(e.text()));
    }
    held.reset();
    // The connection kept from before is found dead and replaced, unseen by the caller.
    store::Connection db(store::kFirmalarFile);
    db.execute("insert into KATEGORI (kategori) values (?)", {"SONRA"});
    QStringList names;
    for (auto rs = db.select("select kategori from KATEGORI order by kodu"); !rs.atEnd(); rs.next())
        names << rs.textAt(0);
    // KOPUK is absent: the write reported as failed did not land, and the statement was not
    // quietly run a second time.
    QCOMPARE(names, (QStringList {"ÖNCE", "SONRA"}));
}

// An address may come as a URL or as keywords, and the CA from the address or from a setting. The
// failure column is empty for rows that must connect; otherwise it holds a part of the expected
// message.
void StoreTest::serverAddressForms_data()
{
    QTest::addColumn<QString>("url");     // %1 port, %2 database, %3 the server's CA file
    QTest::addColumn<bool>("caSetting");  // the CA named by Database/CaFile
    QTest::addColumn<QString>("failure"); // empty when it connects
    QTest::newRow("address") << "postgresql://dalora@127.0.0.1:%1/%2?sslrootcert=%3" << false << "";
    QTest::newRow("keywords") << "host=127.0.0.1 port=%1 dbname=%2 user=dalora sslrootcert=%3" << false << "";
    QTest::newRow("CA as a setting") << "postgresql://dalora@127.0.0.1:%1/%2" << true << "";
    // What the address says of TLS gives way to the settings: verified, whatever it asks.
    QTest::newRow("address asking for no TLS")
        << "postgresql://dalora@127.0.0.1:%1/%2?sslmode=disable&sslrootcert=%3" << false << "";
    // The address asks for TLS without verification, but the certificate is still checked, and
    // without a CA to check it against the connection fails.
    QTest::newRow("unknown CA") << "postgresql://dalora@127.0.0.1:%1/%2?sslmode=require" << false
                                << "certificate verify failed";
    QTest::newRow("keywords, unknown CA")
        << "host=127.0.0.1 port=%1 dbname=%2 user=dalora sslmode=verify-full" << false << "certificate verify failed";
    // The TLS part is in order here; the name with _yok added is a database that does not exist,
    // so this failure comes from the server itself.
    QTest::newRow("no such database") << "postgresql://dalora@127.0.0.1:%1/%2_yok?sslrootcert=%3" << false
                                      << "BAĞLANILAMADI";
}

void StoreTest::serverAddressForms()
{
    if (!testsupport::ServerEngine())
        QSKIP("needs the server run");
    QFETCH(QString, url);
    QFETCH(bool, caSetting);
    QFETCH(QString, failure);
    testsupport::TestFolder folder;
    testsupport::PgServer* pg = testsupport::PgServer::shared();
    // The first arg fills %1 with the port; the second takes two values and fills %2 and %3 in one
    // pass, so a percent sign in the first of them is not taken for a place to fill.
    common::settings::SetValue("Database/Url", url.arg(pg->port()).arg(folder.database(), pg->caFile()));
    if (caSetting)
        common::settings::SetValue("Database/CaFile", pg->caFile());
    try {
        store::Connection db(store::kFirmalarFile);
        QVERIFY2(failure.isEmpty(), "connected although it should not");
        QCOMPARE(db.select("select current_database()").textAt(0), folder.database());
        QVERIFY(db.path().contains(folder.database()));
        // Asks the server about this very connection, so even the row with sslmode=disable has to
        // prove that it is encrypted.
        QCOMPARE(db.select("select ssl::text from pg_stat_ssl where pid = pg_backend_pid()").textAt(0),
                 QString("true"));
    } catch (const store::DbError& e) {
        QVERIFY2(!failure.isEmpty() && e.text().contains(failure), qPrintable(e.text()));
        QVERIFY(e.text().contains("VERİTABANI SUNUCUSUNA BAĞLANILAMADI"));
        // Every row that fails does so before a connection exists, whatever the cause, so the kind
        // is the same for all.
        QCOMPARE(e.kind(), store::DbError::Kind::Unreachable);
    }
}

void StoreTest::serverNeverStoresACutText()
{
    if (!testsupport::ServerEngine())
        QSKIP("needs the server run");
    testsupport::TestFolder folder;
    store::Connection db(store::kFirmalarFile);
    try {
        // PostgreSQL cannot keep U+0000 in a text, and a C string ends there, so a careless write
        // would store ÖNCE and report success. Refusing the row is the only outcome that loses
        // nothing unseen.
        db.execute("insert into KATEGORI (kategori) values (?)", {QString("ÖNCE") + QChar(0) + "SONRA"});
        QFAIL("a text with U+0000 was written");
    } catch (const store::DbError& e) {
        QVERIFY2(e.text().contains("U+0000"), qPrintable(e.text()));
    }
    QCOMPARE(db.select("select count(*) from KATEGORI").int64At(0), 0);
}

// A desk that read a server whose transactions had gone further (the server since rebuilt
// from a dump on a new cluster, which counts them from lower) reads the tables whole.
void StoreTest::markOfAnotherServerHistoryIsNotFollowed()
{
    if (!testsupport::ServerEngine())
        QSKIP("needs the server run");
    testsupport::TestFolder folder;
    store::Connection db(store::kFirmalarFile);
    const store::ChangeMark now = store::ChangeMarkNow(db);
    {
        // The snapshot lives in its own block, so it has ended before the transaction count is
        // read and before the second one starts.
        store::ReadSnapshot snapshot(db);
        QVERIFY(store::ChangedSince(db, "KAYITLAR", now, 100));
    }
    const qint64 xmax = db.select("select pg_snapshot_xmax(pg_current_snapshot())::text::bigint").int64At(0);
    store::ChangeMark ahead = now;
    // A snapshot is written as xmin:xmax: followed by the transactions still running, none here.
    // With an xmax of 800 the mark would read 5000800:5000800: and lie far ahead of anything this
    // server has counted.
    ahead.snapshot = QByteArray::number(xmax + 5000000) + ':' + QByteArray::number(xmax + 5000000) + ':';
    store::ReadSnapshot snapshot(db);
    QVERIFY(!store::ChangedSince(db, "KAYITLAR", ahead, 100));
}

// The connection is cut once the server has the COMMIT, before its answer comes back: the
// write landed, so it is reported done and a second save has no reason to happen.
void StoreTest::commitCutOnTheWayBackCountsOnce()
{
    if (!testsupport::ServerEngine())
        QSKIP("needs the server run");
    testsupport::TestFolder folder;
    testsupport::PgServer* pg = testsupport::PgServer::shared();
    QProcess proxy;
    // The proxy stands between the program and the server and is told the server's port; it opens
    // one of its own and prints it.
    proxy.start("python3", {DALORA_SOURCE_DIR "/tests/store/cutproxy.py", QString::number(pg->port())});
    // A failed check returns from the middle of the test, so the proxy is stopped by a guard that
    // runs on every way out.
    auto stop = qScopeGuard([&] {
        proxy.kill();
        proxy.waitForFinished(5000);
    });
    while (!proxy.canReadLine())
        QVERIFY(proxy.waitForReadyRead(30000));
    // Skips the first five characters of the proxy's line and reads the rest as its port. A line
    // that does not fit gives 0, which the next check refuses.
    const int port = proxy.readLine().trimmed().mid(5).toInt();
    QVERIFY(port > 0);
    // The proxy reads the protocol, so this connection goes without TLS, by the explicit settings.
    common::settings::SetValue("Database/Url",
                               QString("postgresql://dalora@127.0.0.1:%1/%2").arg(port).arg(folder.database()));
    common::settings::SetValue("Database/SslMode", "disable");
    // Channel binding ties the login to the TLS session, so it has to be switched off along with
    // TLS.
    common::settings::SetValue("Database/ChannelBinding", "disable");
    // A connection kept from earlier would lead straight to the server; without it the next one
    // has to be made through the proxy.
    store::DropIdleServerConnection();
    {
        store::Connection db(store::kFirmalarFile);
        store::Transaction transaction(db);
        db.execute("insert into KATEGORI (kategori) values (?)", {"BİR KEZ"});
        transaction.commit(); // throws when it cannot tell the write landed
    }
    QVERIFY(proxy.waitForReadyRead(10000) || proxy.canReadLine());
    // The proxy's own word that it did cut the line. Without this check the test would also pass
    // if the commit had simply gone through undisturbed.
    QCOMPARE(proxy.readLine().trimmed(), QByteArray("cut"));
    store::Connection db(store::kFirmalarFile);
    // Exactly one row: 0 would mean that the commit was reported but lost, and 2 that it was sent
    // twice.
    QCOMPARE(db.select("select count(*) from KATEGORI where kategori = ?", {"BİR KEZ"}).int64At(0), 1);
}

// A server that stops answering (stopped, or the network silent) ends the wait with a
// message after the wait limit, rather than holding the desk for good.
void StoreTest::silentServerEndsTheWait()
{
    if (!testsupport::ServerEngine())
        QSKIP("needs the server run");
    testsupport::TestFolder folder;
    testsupport::PgServer* pg = testsupport::PgServer::shared();
    QProcess proxy;
    proxy.start("python3", {DALORA_SOURCE_DIR "/tests/store/cutproxy.py", QString::number(pg->port()), "hang"});
    auto stop = qScopeGuard([&] {
        // The wait limit holds for the whole process, so it is put back for the tests that follow,
        // even when this one fails.
        pgclient::SetWaitLimit(20000);
        proxy.kill();
        proxy.waitForFinished(5000);
    });
    while (!proxy.canReadLine())
        QVERIFY(proxy.waitForReadyRead(30000));
    const int port = proxy.readLine().trimmed().mid(5).toInt();
    common::settings::SetValue(
        "Database/Url",
        QString("postgresql://dalora@127.0.0.1:%1/%2?sslrootcert=%3").arg(port).arg(folder.database(), pg->caFile()));
    store::DropIdleServerConnection();
    // Shortened so that the test need not sit through the usual wait.
    pgclient::SetWaitLimit(1500);
    store::Connection db(store::kFirmalarFile);
    // One good answer through the proxy first, so that the later silence is met by a connection
    // known to work.
    QCOMPARE(db.select("select count(*) from KATEGORI").int64At(0), 0);
    // Tells the proxy to fall silent, then waits for its reply line, so the query is not sent
    // while the proxy still passes data on.
    proxy.write("hang\n");
    while (!proxy.canReadLine())
        QVERIFY(proxy.waitForReadyRead(10000));
    QElapsedTimer waited;
    waited.start();
    try {
        db.select("select count(*) from KATEGORI");
        QFAIL("a silent server answered");
    } catch (const store::DbError& e) {
        QVERIFY2(e.text().contains("yanıt vermiyor"), qPrintable(e.text()));
        QCOMPARE(e.kind(), store::DbError::Kind::Lost);
    }
    // The bound lies well above the 1500 set here, to allow for a slow machine, and well below the
    // usual 20000, so ending in time shows that the shorter limit was the one in force.
    QVERIFY2(waited.elapsed() < 8000, qPrintable(QString::number(waited.elapsed())));
}

// A result may be handed on after the connection it came from has gone out of scope, so it must
// itself keep what it needs to read the remaining rows.
void StoreTest::resultOutlivesConnection()
{
    testsupport::TestFolder folder;
    // Declared outside the block and filled inside it, so that the result lives on when the
    // connection's own object is gone.
    std::optional<store::Recordset> kept;
    {
        store::Connection db(store::kFirmalarFile);
        for (const char* n : {"A", "B"})
            db.execute("insert into KATEGORI (kategori) values (?)", {QString::fromLatin1(n)});
        kept.emplace(db.select("select kategori from KATEGORI order by kodu"));
    }
    QCOMPARE(kept->textAt(0), QString("A"));
    kept->next();
    QCOMPARE(kept->textAt(0), QString("B"));
    kept->next();
    QVERIFY(kept->atEnd());
}

void StoreTest::failedReadLeavesConnectionUsable()
{
    testsupport::TestFolder folder;
    store::Connection db(store::kFirmalarFile);
    // The second round lets the same read fail after a write has succeeded, so a failure is tested
    // on a fresh connection and on a used one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            db.select("select kategori from YOK_BOYLE where kategori = ?", {"x"});
            QFAIL("a read of a missing table succeeded");
        } catch (const store::DbError& e) {
            QVERIFY2(e.text().contains("VERİTABANI HATASI"), qPrintable(e.text()));
        }
        db.execute("insert into KATEGORI (kategori) values (?)", {"SONRA"});
        // One row is added per round, so the count is 1 and then 2: each write after a failed read
        // has landed.
        QCOMPARE(db.select("select count(*) from KATEGORI").int64At(0), attempt + 1);
    }
    // Nothing was left half-open for the next user of the connection.
    store::Connection next(store::kFirmalarFile);
    QCOMPARE(next.select("select count(*) from KATEGORI").int64At(0), 2);
}

namespace {

// The outcome of one run of the mover. The code stays -1 when the program did not finish, so a
// check for any real exit code fails then.
struct Run {
    int code = -1;
    QString out;
    QString err;
};

// Runs the mover as a separate program, as a user would, and waits for it to end. Its output is
// read as UTF-8 because the messages are Turkish.
Run runMover(const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    p.start(QStringLiteral(DALORA_APP_DIR "/dalora-tasi"), args);
    p.write(input);
    // Closing the input lets a program that reads to the end see that end, instead of waiting
    // until the time runs out.
    p.closeWriteChannel();
    Run r;
    // After 60 seconds, or when the program could not be started, the untouched result goes back
    // with its code of -1.
    if (!p.waitForFinished(60000))
        return r;
    r.code = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Gathers the first column of every row as text, which lets a whole result be compared in one
// line. An SQL NULL appears as an empty text.
QStringList column(store::Connection& db, const QString& sql)
{
    QStringList values;
    for (auto rs = db.select(sql); !rs.atEnd(); rs.next())
        values << rs.textAt(0);
    return values;
}

} // namespace

// Fills a desk file with the awkward cases, runs the mover and compares the server row by row. A
// second run then has to be refused, because copying onto existing rows would mix two directories.
void StoreTest::moveDeskOntoServer()
{
    if (!testsupport::ServerEngine())
        QSKIP("needs the server run");
    testsupport::TestFolder folder;
    {
        // The desk's own file as years of use left it: gaps in the keys, an absent text.
        store::Connection desk = store::Connection::desk(store::kFirmalarFile);
        // The companies get keys 1, 2 and 3. All share one number, which the server later finds
        // under 2125551234, without blanks or the leading zero, for companies 1 and 3 only.
        for (const char* n : {"BİR", "SİLİNECEK", "ÜÇ"})
            desk.execute("insert into KAYITLAR (firma_adi, is1) values (?, ?)",
                         {QString::fromUtf8(n), "0212 555 12 34"});
        // Deleted as the program deletes: into the bin first.
        store::CopyToBin(desk, "KAYITLAR", 2, QDateTime(QDate(2026, 1, 5), QTime(8, 30)));
        // The copy into the bin has to come first, because it reads the row by its key 2; the
        // delete then leaves the gap between 1 and 3.
        desk.execute("delete from KAYITLAR where firma_adi = ?", {"SİLİNECEK"});
        desk.execute("insert into KISILER (firma_adi, ilgili1) values (?, ?)", {"AYŞE", "ÇELİK"});
        desk.execute("insert into KATEGORI (kategori) values (?)", {"GIDA"});
        desk.execute("insert into KKATEGORI (kategori) values (?)", {"AİLE"});
        desk.execute("insert into KKATEGORI (kategori) values (?)", {"İŞ"});
        // The dates are out of order on purpose: a move that sorted calls by date, instead of
        // keeping the order of writing, would be noticed.
        for (const char* t : {"02.01.2026 10:00:00", "01.01.2026 09:00:00", "03.01.2026 11:00:00"})
            desk.execute("insert into ARAMALAR (firma_adi, tarih) values (?, ?)", {"BİR", QString::fromLatin1(t)});
        desk.execute("insert into ARAMALAR (firma_adi, tarih) values (NULL, ?)", {"04.01.2026 12:00:00"});
        // A call log of an earlier version, without the missed mark.
        desk.executeScript("alter table ARAMALAR drop column cevapsiz");
    }
    // The block above has closed the desk's connection, so the mover is not competing with this
    // program for the file.
    const Run moved = runMover({});
    QVERIFY2(moved.code == 0, qPrintable(moved.err));
    for (const char* line :
         {"KAYITLAR  : 2 satır kopyalandı", "KISILER   : 1 satır kopyalandı", "KATEGORI  : 1 satır kopyalandı",
          "KKATEGORI : 2 satır kopyalandı", "ARAMALAR  : 4 satır kopyalandı", "SILINENLER: 1 satır kopyalandı"})
        QVERIFY2(moved.out.contains(QString::fromUtf8(line)), qPrintable(moved.out));
    QVERIFY(!moved.out.contains(testsupport::PgServer::shared()->password()));

    store::Connection server(store::kFirmalarFile);
    // Keys are carried over as they were, gap included; giving out new ones would make ÜÇ number
    // 2.
    QCOMPARE(column(server, "select kodu || ' ' || firma_adi from KAYITLAR order by kodu"),
             (QStringList {"1 BİR", "3 ÜÇ"}));
    QCOMPARE(column(server, "select kodu || ' ' || kategori from KKATEGORI order by kodu"),
             (QStringList {"1 AİLE", "2 İŞ"}));
    // The call log keeps the order it was written in, and its absent name.
    QCOMPARE(column(server, "select coalesce(firma_adi, '-') || ' ' || tarih from ARAMALAR order by rowid"),
             (QStringList {"BİR 02.01.2026 10:00:00", "BİR 01.01.2026 09:00:00", "BİR 03.01.2026 11:00:00",
                           "- 04.01.2026 12:00:00"}));
    // The desk's call log had no such column, so the value has to be supplied. If it were null in
    // every row, the sum would be null too and read as an empty text, not as 0.
    QCOMPARE(column(server, "select sum(cevapsiz) from ARAMALAR"), QStringList {"0"});
    // The moved companies are found by their numbers at once.
    QCOMPARE(
        column(server, "select string_agg(distinct kodu::text, ' ') from NUMARA_ANAHTAR where anahtar = '2125551234'"),
        QStringList {"1 3"});
    QCOMPARE(column(server, "select count(*) from NUMARA_BEKLEYEN"), QStringList {"0"});
    // The bin moved along: the deleted company can be put back on the server.
    QCOMPARE(column(server, "select tablo || ' ' || kodu || ' ' || firma_adi || ' ' || silinme from SILINENLER"),
             QStringList {"KAYITLAR 2 SİLİNECEK 2026-01-05T08:30:00"});
    // A company added later on the server takes a key after the moved ones.
    server.execute("insert into KAYITLAR (firma_adi) values (?)", {"YENİ"});
    // Rows copied with their own keys do not move a PostgreSQL counter forward. Unless the move
    // sets it past 3, this insert would be given a key that is already taken.
    QCOMPARE(column(server, "select kodu from KAYITLAR where firma_adi = 'YENİ'"), QStringList {"4"});

    // A second move finds the server in use: refused, nothing added.
    const Run again = runMover({});
    QCOMPARE(again.code, 1);
    QVERIFY2(again.err.contains("SUNUCUDAKİ VERİTABANI BOŞ DEĞİL; TAŞIMA YAPILMADI."), qPrintable(again.err));
    // The message counts what is there now: the two moved companies and the one added since.
    QVERIFY2(again.err.contains("KAYITLAR: 3 satır"), qPrintable(again.err));
    QCOMPARE(column(server, "select count(*) from ARAMALAR"), QStringList {"4"});
    QCOMPARE(column(server, "select count(*) from KAYITLAR"), QStringList {"3"});
}

void StoreTest::moveStoresPasswordSealed()
{
    if (!testsupport::ServerEngine())
        QSKIP("needs the server run");
    testsupport::TestFolder folder;
    const QString password = testsupport::PgServer::shared()->password();
    store::SetServerPassword(QString());
    // The password goes in through standard input, ended by a newline, and not as an argument,
    // where a list of running programs would show it.
    const Run stored = runMover({"--parola"}, password.toUtf8() + "\n");
    QVERIFY2(stored.code == 0, qPrintable(stored.err));
    QFile ini(common::SettingsFilePath());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QVERIFY(!ini.readAll().contains(password.toUtf8()));
    // The mover wrote the setting from another process, so this shows that this process can open
    // what was sealed there.
    QCOMPARE(store::ServerPassword(), password);
    // Without an address there is nothing to move to.
    common::settings::SetValue("Database/Url", QString());
    const Run nowhere = runMover({});
    // Code 2 marks a missing address, apart from the 1 given when a server was reached but already
    // held rows.
    QCOMPARE(nowhere.code, 2);
    QVERIFY2(nowhere.err.contains("[Database] Url yok"), qPrintable(nowhere.err));
}

// Starts the tests with a QCoreApplication, so no display is needed, while applicationDirPath()
// and the processes still have their application object. The include after it brings in the moc
// output, needed because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(StoreTest)
#include "tst_store.moc"
