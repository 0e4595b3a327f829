#include "store/appfolder.h"
#include "store/connection.h"
#include "store/password.h"
#include "store/schema.h"
#include "store/secret.h"
#include "store/turkish.h"
#include "support/testfolder.h"

#include <QFile>
#include <QtTest>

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
    void brokenFileIsReportedAndKept_data();
    void brokenFileIsReportedAndKept();
    void parametersAreNeverSql();
    void turkishOrderInStatements();
    void nullReadsAsEmpty();
    void sealedSecret();
    void installedProgramKeepsDataInUserFolder();
};

void StoreTest::turkishUpper_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("upper");
    QTest::newRow("turkish letters") << "istanbul ılıca şöğüç" << "İSTANBUL ILICA ŞÖĞÜÇ";
    QTest::newRow("already upper") << "İZMİR" << "İZMİR";
    QTest::newRow("phone number") << "(0212) 555-12 34" << "(0212) 555-12 34";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("general mapping") << "âêî çelik" << "ÂÊÎ ÇELİK";
    QTest::newRow("dotless capital kept") << "IŞIK" << "IŞIK";
    QTest::newRow("e-mail") << "ali@gida.com" << "ALİ@GİDA.COM";
}

void StoreTest::turkishUpper()
{
    QFETCH(QString, text);
    QFETCH(QString, upper);
    QCOMPARE(store::TurkishUpper(text), upper);
}

void StoreTest::containsMatchesUpperCopy_data()
{
    QTest::addColumn<QString>("haystack");
    QTest::addColumn<QString>("needle");
    QTest::newRow("dotted i finds İ") << "İSTANBUL" << "ist";
    QTest::newRow("lower haystack") << "ali@istanbul.com" << "ist";
    QTest::newRow("dotless I finds nothing") << "İSTANBUL" << "IST";
    QTest::newRow("ı finds I") << "ILICA" << "ılı";
    QTest::newRow("end of text") << "GIDA" << "da";
    QTest::newRow("longer needle") << "AB" << "abc";
    QTest::newRow("emoji haystack") << "ok 😀 istanbul" << "İST";
}

void StoreTest::containsMatchesUpperCopy()
{
    QFETCH(QString, haystack);
    QFETCH(QString, needle);
    const QString key = store::TurkishUpper(needle);
    QCOMPARE(store::ContainsTurkishUpper(haystack, key), store::TurkishUpper(haystack).contains(key));
}

void StoreTest::canonicalPassword_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("canonical"); // "-" for none
    QTest::newRow("plain") << "580297" << "580297";
    QTest::newRow("leading zero") << "0580297" << "580297";
    QTest::newRow("trailing comma") << "580297," << "580297";
    QTest::newRow("comma zero") << "580297,0" << "580297";
    QTest::newRow("fraction") << "12,500" << "12,5";
    QTest::newRow("empty integer part") << ",5" << "0,5";
    QTest::newRow("zeros") << "000" << "0";
    QTest::newRow("lone comma") << "," << "-";
    QTest::newRow("empty") << "" << "-";
    QTest::newRow("letters") << "12a" << "-";
}

void StoreTest::canonicalPassword()
{
    QFETCH(QString, typed);
    QFETCH(QString, canonical);
    const auto result = store::CanonicalPasswordText(typed);
    QCOMPARE(result.value_or(QStringLiteral("-")), canonical);
}

void StoreTest::storedPassword_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("matches");
    const QString record = store::HashPasswordRecord(QStringLiteral("580297"));
    QTest::newRow("record, same") << record << "580297" << true;
    QTest::newRow("record, leading zero") << record << "0580297" << true;
    QTest::newRow("record, comma zero") << record << "580297,0" << true;
    QTest::newRow("record, one digit more") << record << "5802971" << false;
    QTest::newRow("plain number") << "580297" << "580297," << true;
    QTest::newRow("plain number as real") << "580297.0" << "580297" << true;
    QTest::newRow("plain, other") << "580297" << "580298" << false;
}

void StoreTest::storedPassword()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, matches);
    QCOMPARE(store::StoredPasswordMatches(stored, *store::CanonicalPasswordText(typed)), matches);
    if (stored.startsWith(QLatin1Char('$')))
        QVERIFY(stored.startsWith(QStringLiteral("$argon2id$")));
}

void StoreTest::keyFilter_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("digit") << "12" << "3" << true;
    QTest::newRow("first comma") << "12" << "," << true;
    QTest::newRow("second comma") << "1,2" << "," << false;
    QTest::newRow("letter") << "" << "a" << false;
    QTest::newRow("blank") << "" << " " << false;
    QTest::newRow("dot") << "1" << "." << false;
}

void StoreTest::keyFilter()
{
    QFETCH(QString, current);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QCOMPARE(store::PasswordKeyAccepted(typed.at(0), current), accepted);
}

void StoreTest::freshFilesHaveEveryTable()
{
    testsupport::TestFolder folder;
    store::Connection db(store::kFirmalarFile);
    for (const char* table : {"KAYITLAR", "KISILER", "KATEGORI", "KKATEGORI", "ARAMALAR"})
        QVERIFY(db.select(QStringLiteral("select * from %1").arg(QLatin1String(table))).atEnd());
    // The mail settings belong to the desk, even when the directory is on a server.
    store::Connection desk = store::Connection::desk(store::kFirmalarFile);
    auto mail = desk.select(QStringLiteral("select * from MAIL_AYAR"));
    QVERIFY(!mail.atEnd());
    mail.next();
    QVERIFY(mail.atEnd()); // exactly one row
    QCOMPARE(QFile::permissions(folder.file(store::kFirmalarFile)) & 0x0077, QFileDevice::Permissions());
    store::Connection parola(store::kParolaFile);
    auto rs = parola.select(QStringLiteral("select parola  from parola"));
    QVERIFY(store::StoredPasswordMatches(rs.textAt(0), QStringLiteral("580297")));
}

void StoreTest::brokenFileIsReportedAndKept_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    QTest::newRow("not a database") << QByteArray("bu bir veritabanı değil\n").repeated(50)
                                    << "OKUNABİLİR BİR VERİTABANI DEĞİL";
    QTest::newRow("empty database lacks tables") << QByteArray() << "TABLOSU YOK";
}

void StoreTest::brokenFileIsReportedAndKept()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    qputenv("DALORA_APPFOLDER", dir.path().toUtf8());
    const QString path = dir.filePath(store::kFirmalarFile);
    if (content.isEmpty()) {
        store::Connection::atPath(path, true).executeScript(QStringLiteral("create table X (a);"));
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QFile before(path);
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    before.close();
    try {
        store::EnsureDataFiles();
        QFAIL("a broken file was accepted");
    } catch (const store::DbError& e) {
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
    const QString evil = QStringLiteral("x'); delete from KATEGORI; --");
    db.execute(QStringLiteral("insert into KATEGORI (kategori) values (?)"), {QStringLiteral("GIDA")});
    db.execute(QStringLiteral("insert into KATEGORI (kategori) values (?)"), {evil});
    auto rs = db.select(QStringLiteral("select count(*) from KATEGORI where kategori = ?"), {evil});
    QCOMPARE(rs.textAt(0), QStringLiteral("1"));
    QCOMPARE(db.select(QStringLiteral("select count(*) from KATEGORI")).textAt(0), QStringLiteral("2"));
}

void StoreTest::turkishOrderInStatements()
{
    testsupport::TestFolder folder;
    store::Connection db(store::kFirmalarFile);
    const QStringList names = {"ŞEKER", "ZEYTİN", "ÇAY", "CAM", "İNCİR", "IHLAMUR", "SU", "ÖRME", "OYA", "ÜZÜM", "UN",
                               "GÜL", "ĞAĞA", "A 1", "A1", "AB"};
    for (const QString& n : names)
        db.execute(QStringLiteral("insert into KATEGORI (kategori) values (?)"), {n});
    QStringList read;
    for (auto rs = db.select(QStringLiteral("select kategori from KATEGORI order by kategori collate TURKCE"));
         !rs.atEnd(); rs.next())
        read << rs.textAt(0);
    const QStringList expected = {"A 1", "A1", "AB", "CAM", "ÇAY", "GÜL", "ĞAĞA", "IHLAMUR", "İNCİR", "OYA", "ÖRME",
                                  "SU", "ŞEKER", "UN", "ÜZÜM", "ZEYTİN"};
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
    QCOMPARE(rs.text(QStringLiteral("tarih")), QString());
    QCOMPARE(rs.text(QStringLiteral("FIRMA_ADI")), QStringLiteral("X"));
}

void StoreTest::sealedSecret()
{
    testsupport::TestFolder folder;
    const QString sealed = store::SealSecret(QStringLiteral("gizli şifre"));
    QVERIFY(sealed.startsWith(store::kSealedPrefix));
    QVERIFY(!sealed.contains(QStringLiteral("gizli")));
    QCOMPARE(store::OpenSecret(sealed).value_or(QString()), QStringLiteral("gizli şifre"));
    QCOMPARE(store::OpenSecret(QStringLiteral("eski düz şifre")).value_or(QString()), QStringLiteral("eski düz şifre"));
    QCOMPARE(QFile::permissions(store::SecretKeyFilePath()) & 0x0077, QFileDevice::Permissions());
    // Another user's key: the value cannot be opened.
    QVERIFY(QFile::remove(store::SecretKeyFilePath()));
    QVERIFY(!store::OpenSecret(sealed).has_value());
}

void StoreTest::installedProgramKeepsDataInUserFolder()
{
    QTemporaryDir home;
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString marker = store::JoinPath(programFolder, store::kInstalledMarker);
    const QString shippedRing = store::JoinPath(programFolder, "asd.wav");
    qunsetenv("DALORA_APPFOLDER");
    QCOMPARE(store::AppFolder(), programFolder); // a portable build
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QFile(marker).open(QIODevice::WriteOnly);
    QFile ring(shippedRing);
    QVERIFY(ring.open(QIODevice::WriteOnly));
    ring.write("RIFF");
    ring.close();
    const QString data = home.path() + "/dalora";
    QCOMPARE(store::AppFolder(), data);
    store::PrepareAppFolder();
    store::EnsureDataFiles();
    for (const char* name : {"firmalar.mdb", "parola.mdb", "asd.wav"})
        QVERIFY2(QFile::exists(data + "/" + name), name);
    // The override still wins.
    qputenv("DALORA_APPFOLDER", home.path().toUtf8());
    QCOMPARE(store::AppFolder(), home.path());
    qunsetenv("DALORA_APPFOLDER");
    QFile::remove(marker);
    QFile::remove(shippedRing);
    qunsetenv("XDG_DATA_HOME");
}

QTEST_GUILESS_MAIN(StoreTest)
#include "tst_store.moc"
