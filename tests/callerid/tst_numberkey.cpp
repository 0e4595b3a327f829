// Number keys: the key of each written form, checked against a phone number library,
// and the key table kept with every company write and built for an older file.
#include "callerid/identify.h"
#include "common/appfolder.h"
#include "common/clock.h"
#include "directory/records.h"
#include "fixtures.h"
#include "store/connection.h"
#include "store/numberkey.h"
#include "store/schema.h"
#include "support/testfolder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

namespace {

// cep1, is1, is2, cep2, faks1, faks2 at their record positions.
std::array<QString, 17> company(const QString& name, const QString& is1, const QString& faks1 = QString())
{
    // Positions not set here stay null strings, so a record built by this helper carries no other
    // number that could add keys to the expected lists.
    std::array<QString, 17> v;
    v[0] = QStringLiteral("GENEL");
    v[1] = name;
    v[4] = is1;
    v[8] = faks1;
    return v;
}

// Keeps the order and any repeats of the search result, so comparing with a one-name list also
// fails when a company is found twice.
QStringList names(const QList<callerid::CompanyNumbers>& found)
{
    QStringList out;
    for (const auto& c : found)
        out << c.firmaAdi;
    return out;
}

// The table name goes in through arg() because SQL cannot bind one; only kodu is bound. The rows
// come back sorted by key, and '~' sorts after the digits, which is why the run ends stand last in
// each expected list.
QStringList keyRows(qint64 kodu, const QString& table = QStringLiteral("NUMARA_ANAHTAR"))
{
    QStringList out;
    store::Connection db(store::kFirmalarFile);
    for (auto rs
         = db.select(QStringLiteral("select anahtar from %1 where kodu = ? order by anahtar").arg(table), {kodu});
         !rs.atEnd(); rs.next())
        out << rs.textAt(0);
    return out;
}

QStringList personKeys(qint64 kodu) { return keyRows(kodu, QStringLiteral("KISI_NUMARA_ANAHTAR")); }

// Searches the persons' key tables alone. FindCallers, used for companies in the tests below, is
// expected not to return a person.
QStringList personsFound(const QString& number)
{
    return names(callerid::FindCallersIn(store::PersonNumberKeys(), number));
}

// A person: name, surname, identity number (cep1), mobile (is1), work (ilgili2).
std::array<QString, 17> person(const QString& name, const QString& tc, const QString& mobile,
                               const QString& work = QString())
{
    // The identity number goes into position 3, the one a company uses for cep1, so a person's
    // record can show that this position is left out of the persons' keys. The fixed surname is
    // why searches expect "AYŞE YILMAZ".
    std::array<QString, 17> v;
    v[0] = QStringLiteral("GENEL");
    v[1] = name;
    v[2] = QStringLiteral("YILMAZ");
    v[3] = tc;
    v[4] = mobile;
    v[6] = work;
    return v;
}

// Reads the first column of the first row, so the statement has to yield one row, as select
// count(*) does even on an empty table.
qint64 count(const QString& sql)
{
    store::Connection db(store::kFirmalarFile);
    return db.select(sql).int64At(0);
}

} // namespace

// Qt Test runs the private slots in the order they are declared and feeds each X_data slot to the
// test X. Every test that touches the database opens its own TestFolder first and counts on kodu
// starting again from 1.
class NumberKeyTest : public QObject {
    Q_OBJECT
private slots:
    void keys_data();
    void keys();
    void agreesWithPhoneNumberLibrary();
    void callKey_data();
    void callKey();
    void keptWithEveryWrite();
    void builtOnceForAnOlderFile();
    void writtenAgainWithoutRunEnds();
    void earlierKeyTableUpgraded();
    void callsFoundWhileKeysAreWritten();
    void manyRowsWrittenElsewhereAtStart();
};

namespace {

// One written form and the keys expected of it, in order. The same cases serve the direct test and
// the comparison with the library, so a new form is added in one place.
struct KeyCase {
    const char* name;
    QString written;
    QStringList keys;
    // Set it only for a form with a single expected key, since the comparison looks at the first
    // key alone.
    bool peer; // the library reads this form too
};

const QList<KeyCase>& keyCases()
{
    // Short parts after a slash replace the last digits of the number before: "0212 555 12 34 /
    // 35" gives 2125551234 and 2125551235. A long part is a number of its own, and what follows an
    // extension is no further line, so "x 12 / 13" adds nothing. Six digits are too few for a key.
    // A 444 number keeps its seven digits once the trunk 0 or the country code is taken off.
    static const QList<KeyCase> cases = {
        {"brackets and dash", "(0212) 555-1234", {"2125551234"}, true},
        {"dash and blanks", "0212-555 12 34", {"2125551234"}, true},
        {"country code with plus", "+90 212 555 12 34", {"2125551234"}, true},
        {"country code", "902125551234", {"2125551234"}, true},
        {"international prefix", "00902125551234", {"2125551234"}, true},
        {"national without 0", "2125551234", {"2125551234"}, true},
        {"mobile", "0 (532) 111 22 33", {"5321112233"}, true},
        {"444", "444 1 234", {"4441234"}, true},
        {"444 with trunk 0", "0444 1 234", {"4441234"}, true},
        {"444 with country code", "+90 444 12 34", {"4441234"}, true},
        {"0850", "0850 222 33 44", {"8502223344"}, true},
        {"x extension", "0212 555 12 34 x 5", {"2125551234"}, true},
        {"ext extension", "0212 555 12 34 ext. 7", {"2125551234"}, true},
        {"hash extension", "0212 555 12 34 #3", {"2125551234"}, true},
        {"words around", "0 212 555 12 34 EV", {"2125551234"}, true},
        {"DAHİLİ upper case", "0212 555 12 34 DAHİLİ 12", {"2125551234"}, false},
        {"dahili with colon", "(0212) 555 12 34 dahili: 1205", {"2125551234"}, false},
        {"second line", "0212 555 12 34 / 35", {"2125551234", "2125551235"}, false},
        {"three lines", "0216 444 55 66 / 67 / 68", {"2164445566", "2164445567", "2164445568"}, false},
        {"second number after slash", "0212 555 12 34 / 0532 111 22 33", {"2125551234", "5321112233"}, false},
        {"extension before slash", "0212 555 12 34 x 12 / 13", {"2125551234"}, false},
        {"fragment", "12 34 56", {}, false},
        {"no digits", "FAKS YOK", {}, false},
        {"empty", "", {}, false},
        {"foreign kept whole", "+49 30 1234567", {"49301234567"}, false},
    };
    return cases;
}

} // namespace

void NumberKeyTest::keys_data()
{
    QTest::addColumn<QString>("written");
    QTest::addColumn<QStringList>("keys");
    for (const KeyCase& c : keyCases())
        QTest::newRow(c.name) << c.written << c.keys;
}

void NumberKeyTest::keys()
{
    QFETCH(QString, written);
    QFETCH(QStringList, keys);
    // The lists are compared with their order: the number written first has to give the first key,
    // which the library comparison relies on.
    QCOMPARE(store::NumberKeys(written), keys);
    // The index holds every key of the field.
    const QStringList entries = store::NumberIndexEntries(written);
    // Only containment is checked, because the index also holds entries that are not keys, such as
    // the number with its trunk 0 and the marked run ends. For a form without keys the loop checks
    // nothing.
    for (const QString& k : keys)
        QVERIFY2(entries.contains(k), qPrintable(k));
}

// The key of each form the library can read is the national significant number it finds.
void NumberKeyTest::agreesWithPhoneNumberLibrary()
{
    // All the forms go to one run of the script as arguments, and it answers with a JSON object
    // that maps each form to its national number.
    QStringList forms;
    for (const KeyCase& c : keyCases()) {
        if (c.peer)
            forms << c.written;
    }
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList {QStringLiteral(DALORA_SOURCE_DIR "/tests/callerid/nationalnumber.py")} + forms);
    // This is false when the interpreter cannot be started as well as when it takes longer than 60
    // seconds, so the test needs python3 at this very path.
    QVERIFY(python.waitForFinished(60000));
    QCOMPARE(python.exitCode(), 0);
    const QJsonObject theirs = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    // Output that is not JSON parses to an empty object and fails here. The object has one entry
    // per form, so the forms marked for the library must also be distinct, or the sizes differ.
    QCOMPARE(theirs.size(), forms.size());
    for (const QString& form : forms) {
        // value(0) gives an empty string when there is no key, where indexing would be out of
        // range. The form is put before both sides so that a failure names the form it came from.
        const QString ours = form + QStringLiteral(" -> ") + store::NumberKeys(form).value(0);
        QCOMPARE(ours, form + QStringLiteral(" -> ") + theirs.value(form).toString());
    }
}

void NumberKeyTest::callKey_data()
{
    QTest::addColumn<QString>("reported");
    QTest::addColumn<QString>("areaCode");
    QTest::addColumn<QString>("key");

    // A seven-digit number stays as it is without an area code; it is not dropped.
    QTest::newRow("local, no area code set") << "5551234"
                                             << ""
                                             << "5551234";
    QTest::newRow("local gets the area code") << "5551234"
                                              << "212"
                                              << "2125551234";
    // The area code may be set with its trunk 0: "0212" and "5551234" still make 2125551234, not
    // 02125551234.
    QTest::newRow("area code written with 0") << "5551234"
                                              << "0212"
                                              << "2125551234";
    // A 444 number has seven digits like a local one but belongs to no area, so putting 212 before
    // it would give a key that no record holds.
    QTest::newRow("444 gets none") << "4441234"
                                   << "212"
                                   << "4441234";
    // The area code completes local numbers only. This one has its own, 312, and loses just the
    // trunk 0.
    QTest::newRow("national keeps its own") << "03125551234"
                                            << "212"
                                            << "3125551234";
    QTest::newRow("country code") << "902125551234"
                                  << "312"
                                  << "2125551234";
    // The digits are counted before the area code is added; otherwise 212 and 555123 would pass as
    // a nine-digit number.
    QTest::newRow("six digits are nothing") << "555123"
                                            << "212"
                                            << "";
    QTest::newRow("withheld") << "P"
                              << "212"
                              << "";
}

void NumberKeyTest::callKey()
{
    QFETCH(QString, reported);
    QFETCH(QString, areaCode);
    QFETCH(QString, key);
    QCOMPARE(store::CallNumberKey(reported, areaCode), key);
}

// Follows one file through insert, update, delete, an import's batch and a write made past the
// record functions. The steps build on each other: the kodu values and the numbers expected later
// depend on the earlier writes.
void NumberKeyTest::keptWithEveryWrite()
{
    testsupport::TestFolder folder;
    directory::InsertRecord(QStringLiteral("KAYITLAR"),
                            company(QStringLiteral("ALFA"), QStringLiteral("(0212) 555-1234")));
    directory::InsertRecord(
        QStringLiteral("KAYITLAR"),
        company(QStringLiteral("BETA"), QStringLiteral("0216 444 55 66"), QStringLiteral("444 1 234")));
    // Persons' keys are kept apart, from their telephone fields only: not the identity number.
    directory::InsertRecord(QStringLiteral("KISILER"),
                            person(QStringLiteral("AYŞE"), QStringLiteral("12345678901"),
                                   QStringLiteral("0212 999 88 77"), QStringLiteral("0216 333 22 11")));
    // Brackets and dashes do not end a run; each run of seven digits or more has its end marked.
    QCOMPARE(keyRows(1), (QStringList {"02125551234", "2125551234", "~5551234"}));
    // The first number gives its written form, its national key and the end ~4445566. The fax
    // number is itself a run of just seven digits, so it appears once plain and once marked.
    QCOMPARE(keyRows(2), (QStringList {"02164445566", "2164445566", "4441234", "~4441234", "~4445566"}));
    // No key row may belong to a company that does not exist. The person's kodu is 1 as well, so
    // keys put in the wrong table would show in keyRows(1) above, not here.
    QCOMPARE(count(QStringLiteral("select count(*) from NUMARA_ANAHTAR where kodu not in (1, 2)")), 0);
    // The record functions write the keys along with the record, so nothing is left waiting for
    // the next start.
    QCOMPARE(count(QStringLiteral("select count(*) from NUMARA_BEKLEYEN")), 0);
    QCOMPARE(names(callerid::FindCallers(QStringLiteral("02125551234"))), QStringList {"ALFA"});
    QCOMPARE(personKeys(1),
             (QStringList {"02129998877", "02163332211", "2129998877", "2163332211", "~3332211", "~9998877"}));
    QCOMPARE(personsFound(QStringLiteral("02163332211")), QStringList {"AYŞE YILMAZ"});
    // The identity number has eleven digits, enough to pass for a telephone number, so it is kept
    // out by its field and not by its length.
    QVERIFY(personsFound(QStringLiteral("12345678901")).isEmpty());
    QVERIFY(callerid::FindCallers(QStringLiteral("02129998877")).isEmpty());
    // The work number is left out here, so the update has to remove the keys of both old numbers,
    // not just replace those of the mobile.
    directory::UpdateRecord(QStringLiteral("KISILER"), 1,
                            person(QStringLiteral("AYŞE"), QString(), QStringLiteral("0532 444 33 22")));
    QCOMPARE(personKeys(1), (QStringList {"05324443322", "5324443322", "~4443322"}));
    QVERIFY(personsFound(QStringLiteral("02129998877")).isEmpty());
    directory::DeleteRecord(QStringLiteral("KISILER"), 1);
    QVERIFY(personKeys(1).isEmpty());

    // An edit moves the key with the number.
    directory::UpdateRecord(QStringLiteral("KAYITLAR"), 1,
                            company(QStringLiteral("ALFA"), QStringLiteral("0312 777 88 99")));
    QCOMPARE(keyRows(1), (QStringList {"03127778899", "3127778899", "~7778899"}));
    QVERIFY(callerid::FindCallers(QStringLiteral("02125551234")).isEmpty());
    // Asked with the country code though written with a trunk 0: both come down to 3127778899.
    QCOMPARE(names(callerid::FindCallers(QStringLiteral("903127778899"))), QStringList {"ALFA"});

    directory::DeleteRecord(QStringLiteral("KAYITLAR"), 2);
    QVERIFY(keyRows(2).isEmpty());
    QVERIFY(callerid::FindCallers(QStringLiteral("04441234")).isEmpty());

    // An import's batch writes the keys of what it adds and changes.
    directory::RecordBatch batch;
    // DELTA is expected at kodu 3 below although 2 has just been deleted: a code is not given out
    // again, so keys cannot pass to another company.
    batch.inserts.push_back(company(QStringLiteral("DELTA"), QStringLiteral("0 (242) 111 22 33")));
    // Only the last two digits change, from 99 to 90, so all three keys of ALFA have to be
    // replaced.
    batch.updates.push_back({1, company(QStringLiteral("ALFA"), QStringLiteral("0312 777 88 90"))});
    QVERIFY(directory::WriteRecordBatch(QStringLiteral("KAYITLAR"), QStringLiteral("KATEGORI"), batch, {}));
    QCOMPARE(keyRows(3), (QStringList {"02421112233", "2421112233", "~1112233"}));
    QCOMPARE(keyRows(1), (QStringList {"03127778890", "3127778890", "~7778890"}));
    QCOMPARE(count(QStringLiteral("select count(*) from NUMARA_BEKLEYEN")), 0);

    // A company written past the record functions is found all the same, and gets its keys
    // at the next start.
    fixtures::AddCompany({"GAMA", "", "0 (232) 444 00 11"});
    // This has to come before EnsureDataFiles: there are no keys for GAMA yet, so the search must
    // find it from the waiting row.
    QCOMPARE(names(callerid::FindCallers(QStringLiteral("2324440011"))), QStringList {"GAMA"});
    store::EnsureDataFiles();
    QCOMPARE(keyRows(4), (QStringList {"02324440011", "2324440011", "~4440011"}));
    QCOMPARE(count(QStringLiteral("select count(*) from NUMARA_BEKLEYEN")), 0);
}

void NumberKeyTest::builtOnceForAnOlderFile()
{
    testsupport::TestFolder folder;
    {
        // A file as earlier versions made it: no key table, a call log without the new columns.
        store::Connection db(store::kFirmalarFile);
        // The triggers go together with the tables they write to. In SQLite a trigger left behind
        // that names a missing table would make the inserts that fire it fail.
        db.executeScript(QStringLiteral(
            "DROP TRIGGER NUMARA_BEKLEYEN_ekle; DROP TRIGGER NUMARA_BEKLEYEN_degistir; DROP TRIGGER "
            "NUMARA_BEKLEYEN_sil;"
            "DROP TABLE NUMARA_ANAHTAR; DROP TABLE NUMARA_BEKLEYEN; DROP TABLE ARAMALAR;"
            "DROP TRIGGER KISI_NUMARA_BEKLEYEN_ekle; DROP TRIGGER KISI_NUMARA_BEKLEYEN_degistir;"
            " DROP TRIGGER KISI_NUMARA_BEKLEYEN_sil; DROP TABLE KISI_NUMARA_ANAHTAR; DROP TABLE KISI_NUMARA_BEKLEYEN;"
            "CREATE TABLE ARAMALAR (firma_adi TEXT, cep1 TEXT, is1 TEXT, is2 TEXT, cep2 TEXT, faks1 TEXT,"
            " faks2 TEXT, tarih TEXT);"
            "INSERT INTO ARAMALAR (firma_adi, tarih) VALUES ('ESKİ', '01.01.2020 10:00:00');"));
    }
    // With the triggers gone, nothing notes these rows as waiting. The start has to build their
    // keys because the table itself is missing.
    fixtures::AddCompany({"ALFA", "0532 111 22 33", "0212 555 12 34 / 35"});
    fixtures::AddCompany({"BETA", "", "", "", "", "+90 (216) 444 55 66"});
    {
        store::Connection db(store::kFirmalarFile);
        db.execute(QStringLiteral("insert into KISILER (kategori, firma_adi, is1) values ('GENEL', 'CAN', ?)"),
                   {QStringLiteral("0505 123 45 67")});
    }

    store::EnsureDataFiles();
    // The persons' table is built at the same start as the companies' one, from a row that was
    // also written without any trigger.
    QCOMPARE(personKeys(1), (QStringList {"05051234567", "5051234567", "~1234567"}));
    QCOMPARE(personsFound(QStringLiteral("05051234567")), QStringList {"CAN"});
    // The call log gains every column once; an older row keeps its values.
    QCOMPARE(count(QStringLiteral("select count(*) from ARAMALAR where numara = '' and durum = '' and yon = ''"
                                  " and sure = 0 and cagri = '' and firma_kodu = 0 and kisi_kodu = 0")),
             1);
    // The second line adds only its national key, 2125551235. The "35" is a run of two digits, so
    // it has neither a form with 0 nor a marked end; ~5551234 comes from the full number before
    // the slash.
    QCOMPARE(keyRows(1), (QStringList {"02125551234", "05321112233", "2125551234", "2125551235", "5321112233",
                                       "~1112233", "~5551234"}));
    // Written with +90, the number is held in three forms, with the country code, with a trunk 0
    // and national, besides its end.
    QCOMPARE(keyRows(2), (QStringList {"02164445566", "2164445566", "902164445566", "~4445566"}));
    QCOMPARE(names(callerid::FindCallers(QStringLiteral("02125551235"))), QStringList {"ALFA"});
    QCOMPARE(count(QStringLiteral("select count(*) from ARAMALAR where numara = '' and cevapsiz = 0")), 1);

    // Once built, a later start leaves it as it is.
    store::Connection(store::kFirmalarFile).execute(QStringLiteral("delete from NUMARA_ANAHTAR where kodu = 2"));
    store::EnsureDataFiles();
    QVERIFY(keyRows(2).isEmpty());
    // Companies added afterwards by any writer get their keys.
    fixtures::AddCompany({"GAMA", "0505 000 11 22"});
    QCOMPARE(names(callerid::FindCallers(QStringLiteral("05050001122"))), QStringList {"GAMA"});
}

// Keys an earlier version wrote (no run ends) are written again at the next start, so
// that a seven-digit number is found through them.
void NumberKeyTest::writtenAgainWithoutRunEnds()
{
    testsupport::TestFolder folder;
    directory::InsertRecord(QStringLiteral("KAYITLAR"),
                            company(QStringLiteral("ALFA"), QStringLiteral("0212 555 12 34")));
    // Keys made of digits sort below '~', so this removes exactly the marked ends and leaves the
    // other keys in place.
    store::Connection(store::kFirmalarFile).execute(QStringLiteral("delete from NUMARA_ANAHTAR where anahtar >= '~'"));
    store::EnsureDataFiles();
    QCOMPARE(keyRows(1), (QStringList {"02125551234", "2125551234", "~5551234"}));
    // The area code 216 makes the call 2165551234, which is not ALFA's key 2125551234. The match
    // can only come from the last seven digits, that is from ~5551234.
    QCOMPARE(names(callerid::FindCallers(QStringLiteral("5551234"), QStringLiteral("216"))), QStringList {"ALFA"});
    // A file without any number has nothing to write again.
    store::Connection(store::kFirmalarFile).execute(QStringLiteral("delete from KAYITLAR"));
    store::Connection db(store::kFirmalarFile);
    // A table without run ends is the sign of older keys, but an empty file has none either.
    // Taking it for outdated would have it written again at each start.
    QVERIFY(!store::NumberKeysOutdated(db));
}

// A file whose key table has the earlier form (rows by company, a second index by key) gets
// the current one at the next start, and rows changed or deleted afterwards by another
// program lose exactly their old keys.
void NumberKeyTest::earlierKeyTableUpgraded()
{
    testsupport::TestFolder folder;
    {
        store::Connection db(store::kFirmalarFile);
        // The insert and update triggers are dropped before the companies go in, so neither row is
        // noted as waiting, and the keys are put in by hand as the earlier form held them. The
        // delete trigger is made again in its earlier form, so the start has to replace it too.
        db.executeScript(QStringLiteral(
            "DROP TRIGGER NUMARA_BEKLEYEN_ekle; DROP TRIGGER NUMARA_BEKLEYEN_degistir; DROP TRIGGER "
            "NUMARA_BEKLEYEN_sil;"
            " DROP TABLE NUMARA_ANAHTAR; DROP TABLE NUMARA_ESKI;"
            " CREATE TABLE NUMARA_ANAHTAR (kodu INTEGER NOT NULL, anahtar TEXT NOT NULL,"
            " PRIMARY KEY (kodu, anahtar)) WITHOUT ROWID;"
            " CREATE INDEX NUMARA_ANAHTAR_anahtar ON NUMARA_ANAHTAR (anahtar);"
            " CREATE TRIGGER NUMARA_BEKLEYEN_sil AFTER DELETE ON KAYITLAR BEGIN"
            " DELETE FROM NUMARA_ANAHTAR WHERE kodu = old.kodu; DELETE FROM NUMARA_BEKLEYEN WHERE kodu = old.kodu; END;"
            " INSERT INTO KAYITLAR (kodu, kategori, firma_adi, is1, cep1) VALUES"
            " (1, 'GENEL', 'ALFA', '0212 555 12 34', ''), (2, 'GENEL', 'BETA', '', '0532 111 22 33');"
            " INSERT INTO NUMARA_ANAHTAR VALUES (1, '02125551234'), (1, '2125551234'), (1, '~5551234'),"
            " (2, '05321112233'), (2, '5321112233'), (2, '~1112233');"));
    }
    store::EnsureDataFiles();
    // The keys may still be being written beside the start, so the table is read only after this
    // wait.
    store::WaitForNumberKeys();
    {
        store::Connection db(store::kFirmalarFile);
        // Column 0 of the earlier table was kodu; in the current one the key comes first, so rows
        // are ordered by key and a call is looked up without a second index.
        QCOMPARE(
            db.select(QStringLiteral("select name from pragma_table_info('NUMARA_ANAHTAR') where cid = 0")).textAt(0),
            QStringLiteral("anahtar"));
        // The pattern matches the table and also the earlier index NUMARA_ANAHTAR_anahtar, so a
        // count of 1 means that the index is gone.
        QCOMPARE(db.select(QStringLiteral("select count(*) from sqlite_master where name like 'NUMARA_ANAHTAR%'"))
                     .int64At(0),
                 qint64(1));
    }
    QCOMPARE(keyRows(1), (QStringList {"02125551234", "2125551234", "~5551234"}));
    QCOMPARE(keyRows(2), (QStringList {"05321112233", "5321112233", "~1112233"}));
    QCOMPARE(count(QStringLiteral("select count(*) from NUMARA_BEKLEYEN")), 0);
    QCOMPARE(names(callerid::FindCallers(QStringLiteral("5551234"), QStringLiteral("212"))), QStringList {"ALFA"});

    // Another program changes one and deletes the other: found as they are now at once, and
    // the next start leaves no key of what they were.
    {
        store::Connection db(store::kFirmalarFile);
        db.execute(QStringLiteral("update KAYITLAR set is1 = '0312 444 55 66' where kodu = 1"));
        db.execute(QStringLiteral("delete from KAYITLAR where kodu = 2"));
    }
    // These searches come before the next start on purpose. The keys of the old numbers may still
    // be in the table, and a match through them must not be reported.
    QVERIFY(callerid::FindCallers(QStringLiteral("02125551234")).isEmpty());
    QCOMPARE(names(callerid::FindCallers(QStringLiteral("03124445566"))), QStringList {"ALFA"});
    QVERIFY(callerid::FindCallers(QStringLiteral("05321112233")).isEmpty());
    store::EnsureDataFiles();
    QCOMPARE(keyRows(1), (QStringList {"03124445566", "3124445566", "~4445566"}));
    QVERIFY(keyRows(2).isEmpty());
    // The script above dropped this table, so the query also shows that the start made it again,
    // and that it keeps nothing once the old keys are removed.
    QCOMPARE(count(QStringLiteral("select count(*) from NUMARA_ESKI")), 0);
}

// While the whole index is being built (every row waiting, the table partly written or
// empty), a call is found by the full rule, in both directories; a build stopped half-way
// leaves every row waiting, and the next one completes it.
void NumberKeyTest::callsFoundWhileKeysAreWritten()
{
    testsupport::TestFolder folder;
    directory::InsertRecord(QStringLiteral("KAYITLAR"),
                            company(QStringLiteral("ALFA"), QStringLiteral("(0212) 555-12-34 / 35")));
    directory::InsertRecord(QStringLiteral("KISILER"), person(QStringLiteral("CAN"), QStringLiteral("12345678901"),
                                                              QStringLiteral("0505 123 45 67")));
    // Three searches that need different rules: a second line after a slash, a local number
    // completed by the area code, and a person's number with the country code. Each gives one
    // joined string, empty when nothing is found, so a lost or doubled match changes the list.
    auto found = [] {
        return QStringList {names(callerid::FindCallers(QStringLiteral("02125551235"))).join(u','),
                            names(callerid::FindCallers(QStringLiteral("5551234"), QStringLiteral("0212"))).join(u','),
                            personsFound(QStringLiteral("+90 505 123 45 67")).join(u',')};
    };
    const QStringList expected {"ALFA", "ALFA", "CAN YILMAZ"};
    // The same answers with the index complete, as the measure for the later stages.
    QCOMPARE(found(), expected);
    {
        store::Connection db(store::kFirmalarFile);
        // Brings both directories to the state of a build that has not begun: no keys at all, and
        // a single row with kEveryRowPending that stands for all the records instead of one row
        // for each.
        for (const store::NumberKeyTables* t : {&store::CompanyNumberKeys(), &store::PersonNumberKeys()}) {
            db.execute(QStringLiteral("delete from %1").arg(t->keys));
            db.execute(QStringLiteral("insert into %1 (kodu) values (?)").arg(t->pending), {store::kEveryRowPending});
        }
    }
    QCOMPARE(found(), expected);

    store::Connection db(store::kFirmalarFile);
    // Set before the call, so the build is told to stop from the beginning and has to report that
    // it did not finish.
    const std::atomic_bool stop {true};
    QVERIFY(!store::CompleteNumberKeys(db, store::CompanyNumberKeys(), &stop));
    // The marker for all rows is kodu -1. It may go only when every key is written; without it the
    // records still lacking keys would no longer be found.
    QCOMPARE(count(QStringLiteral("select count(*) from NUMARA_BEKLEYEN where kodu = -1")), 1);
    QCOMPARE(found(), expected);
    // A record saved meanwhile by the program waits with the rest.
    directory::InsertRecord(QStringLiteral("KAYITLAR"),
                            company(QStringLiteral("BETA"), QStringLiteral("0216 333 44 55")));
    QCOMPARE(names(callerid::FindCallers(QStringLiteral("02163334455"))), QStringList {"BETA"});

    // Without a stop flag the build runs to its end and returns true. Each directory has its own
    // tables and is completed by its own call.
    for (const store::NumberKeyTables* t : {&store::CompanyNumberKeys(), &store::PersonNumberKeys()})
        QVERIFY(store::CompleteNumberKeys(db, *t));
    QCOMPARE(found(), expected);
    QCOMPARE(names(callerid::FindCallers(QStringLiteral("02163334455"))), QStringList {"BETA"});
    QCOMPARE(keyRows(1), (QStringList {"02125551234", "2125551234", "2125551235", "~5551234"}));
    // BETA was saved while the marker stood, and still ends up with its keys once the build is
    // complete.
    QCOMPARE(keyRows(2), (QStringList {"02163334455", "2163334455", "~3334455"}));
    QCOMPARE(personKeys(1), (QStringList {"05051234567", "5051234567", "~1234567"}));
    QCOMPARE(count(QStringLiteral("select count(*) from NUMARA_BEKLEYEN")), 0);
    QCOMPARE(count(QStringLiteral("select count(*) from KISI_NUMARA_BEKLEYEN")), 0);
}

// Thousands of companies written by another program: the start does not write their keys
// before the window but beside it, and every one is then in the index.
void NumberKeyTest::manyRowsWrittenElsewhereAtStart()
{
    testsupport::TestFolder folder;
    // Keep this in the thousands: with few rows, as in the tests above, the start would not leave
    // the writing to run beside it, and the wait below would have nothing to wait for.
    constexpr int kRows = 6000;
    {
        store::Connection db(store::kFirmalarFile);
        // One transaction for all the rows; otherwise SQLite would commit each of the 6000 inserts
        // on its own, which is far slower.
        store::Transaction tx(db);
        // The numbers run from 5000000 to 5005999, each with seven digits and each different, so a
        // search finds one company: row 4321 has 0212 5004321.
        for (int i = 0; i < kRows; ++i)
            db.execute(QStringLiteral("insert into KAYITLAR (kategori, firma_adi, is1) values ('GENEL', ?, ?)"),
                       {QStringLiteral("FİRMA %1").arg(i), QStringLiteral("0212 %1").arg(5000000 + i)});
        tx.commit();
    }
    store::EnsureDataFiles();
    // Asked before the wait, when the keys may be only partly written; the answer must not depend
    // on how far the writing has come.
    QCOMPARE(names(callerid::FindCallers(QStringLiteral("02125004321"))), QStringList {"FİRMA 4321"});
    store::WaitForNumberKeys();
    QCOMPARE(count(QStringLiteral("select count(*) from NUMARA_BEKLEYEN")), 0);
    // Each company has several key rows, so distinct codes are counted. Any company skipped by the
    // writing lowers the number.
    QCOMPARE(count(QStringLiteral("select count(distinct kodu) from NUMARA_ANAHTAR")), kRows);
    QCOMPARE(names(callerid::FindCallers(QStringLiteral("02125004321"))), QStringList {"FİRMA 4321"});
}

// Supplies main() and runs the slots. The class is declared in a .cpp file with Q_OBJECT, so its
// moc output has to be included here, after the class, or the program does not link.
QTEST_MAIN(NumberKeyTest)
#include "tst_numberkey.moc"
