// Both ways between the directory and a real CardDAV server (Radicale on loopback), with a
// second client of its own (plain WebDAV and vobject, as a telephone) writing and checking
// the cards.
#include "directory/records.h"
#include "store/connection.h"
#include "support/testfolder.h"
#include "sync/carddav.h"
#include "sync/cards.h"
#include "sync/peers.h"
#include "sync/syncstate.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryFile>
#include <QtTest>

using esitle::BookReport;
using lists::DirectoryKind;

namespace {

// A company record with the columns these tests look at: 0 category, 1 name, 2 contact, 4
// telephone, 11 city, 14 e-mail. Column 3, which takes a mobile number, stays empty.
directory::RecordTexts company(const QString& name, const QString& phone, const QString& category = "MÜŞTERİ")
{
    directory::RecordTexts r;
    r[0] = category;
    r[1] = name;
    r[2] = QStringLiteral("AHMET YILMAZ");
    r[4] = phone;
    r[11] = QStringLiteral("İSTANBUL");
    r[14] = QStringLiteral("bilgi@ornek.com.tr");
    return r;
}

// The table name is put into the text because SQL cannot bind one; the company name is bound.
// Returns 0 when no record has that name, so tests check the key before they use it.
qint64 keyOf(const QString& table, const QString& name)
{
    store::Connection db(store::kFirmalarFile);
    auto rs = db.select(QStringLiteral("select kodu from %1 where firma_adi = ?").arg(table), {name});
    return rs.atEnd() ? 0 : rs.int64At(0);
}

} // namespace

// One CardDAV server serves the whole program, while each test function gets a new directory and
// names an address book of its own. A test changes the directory through the directory functions
// and the server through phone(), lets sync() bring the two together, and then checks the report
// and both sides. Books stay on the server between tests, so two tests must not use the same book
// name.
class TstCardDav : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testsupport::CardServer> m_server;
    std::unique_ptr<testsupport::TestFolder> m_folder;
    // Set through newBook() before the first sync or phone call of a test, since both use it.
    QUrl m_book;

    // Opens a new client and a new connection for each run, so nothing carries over between runs
    // except what the database and the server hold. An empty password stands for the right one.
    // Errors are thrown to the caller, for tests that expect them.
    BookReport rawSync(DirectoryKind kind = DirectoryKind::Companies, bool tokens = true, QString password = {})
    {
        // The server reads a large book slowly the first time it is asked.
        esitle::DavClient client({m_server->user(), password.isEmpty() ? m_server->password() : password, {}, 600});
        store::Connection db(store::kFirmalarFile);
        // TELEFON is the category given to cards that arrive without one.
        return esitle::SyncAddressBook(client, db, {m_book, kind, QStringLiteral("TELEFON"), tokens});
    }
    // For runs that must succeed: an error becomes a test failure with its message. qFail is
    // called directly because the QFAIL macro returns without a value, which a function with a
    // result cannot do. It does not leave the calling test, which goes on with an empty report.
    BookReport sync(DirectoryKind kind = DirectoryKind::Companies, bool tokens = true)
    {
        try {
            return rawSync(kind, tokens);
        } catch (const esitle::SyncError& e) {
            QTest::qFail(qPrintable(e.text()), __FILE__, __LINE__);
        } catch (const store::DbError& e) {
            QTest::qFail(qPrintable(e.text()), __FILE__, __LINE__);
        }
        return {};
    }
    // The second client; its output lines.
    QStringList phone(const QStringList& args)
    {
        // The script receives the book's address, the user and the password, then the command with
        // its arguments, so each command acts on the current book.
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"),
                QStringList {QStringLiteral(DALORA_SOURCE_DIR "/tests/sync/cardclient.py"), m_book.toString(),
                             m_server->user(), m_server->password()}
                    + args);
        p.waitForFinished(120000);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // A failing client only warns here, and the caller gets whatever was printed; the failure
        // shows in the test's own comparisons.
        if (p.exitCode() != 0)
            qWarning("cardclient: %s", qPrintable(err));
        // Empty lines are dropped, so a command that prints nothing gives an empty list and not a
        // list of one empty line.
        return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }
    // Every card on the server by UID, as vobject reads it.
    QHash<QString, QJsonObject> phoneCards()
    {
        QHash<QString, QJsonObject> out;
        for (const QString& line : phone({QStringLiteral("list")})) {
            // Each output line is one JSON object whose props maps a property name to the list of
            // its values.
            const QJsonObject props = QJsonDocument::fromJson(line.toUtf8()).object().value("props").toObject();
            // Cards with the same UID would overwrite each other, so a duplicate on the server
            // shows as a count that is too low.
            out.insert(props.value("UID").toArray().first().toString(), props);
        }
        return out;
    }
    // Stores the card under the given file name in the current book. A successful put prints
    // nothing, hence the expected size of 0. The checks in here leave this helper, not the test
    // that called it.
    void phonePut(const QString& name, const QByteArray& card)
    {
        QTemporaryFile f;
        QVERIFY(f.open());
        f.write(card);
        // The script opens the file by name in another process, so the buffered text has to reach
        // the disk first. The file is removed when this function ends, after the script has
        // finished.
        f.flush();
        QCOMPARE(phone({QStringLiteral("put"), name, f.fileName()}).size(), 0);
    }
    // The first value of a property. A value made of parts gives its first part, so an ORG held as
    // a list yields the company name, while a plain VERSION yields its text. A missing property
    // reads as an empty string.
    static QString prop(const QJsonObject& card, const char* prop)
    {
        const QJsonValue v = card.value(QLatin1String(prop)).toArray().first();
        return v.isArray() ? v.toArray().first().toString() : v.toString();
    }
    // Only sets the address. The book itself comes into being through seedBook() or the first
    // sync.
    void newBook(const QString& name) { m_book = m_server->bookUrl(name); }

private slots:
    // If the server cannot start, Qt Test runs none of the test functions.
    void initTestCase()
    {
        m_server = std::make_unique<testsupport::CardServer>();
        QString why;
        QVERIFY2(m_server->start(&why), qPrintable(why));
    }
    // Runs before each test function and each data row. The sync state is kept in the directory's
    // database, so a new folder also starts without a token or earlier conflicts.
    void init() { m_folder = std::make_unique<testsupport::TestFolder>(); }
    // Needed before the next init(): assigning a new folder over an old one would build the new
    // one first, and the old one's destructor would then reset the folder variable that the new
    // one had just set.
    void cleanup() { m_folder.reset(); }

    // The record's card over the card the server holds: the record's properties replace
    // theirs, everything else stays as it was, folding and all.
    void cardOverServerCard_data()
    {
        // The kind travels as an int, which Qt Test can store without registering the enum as a
        // type.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("server");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QStringList>("gone");
        const int companies = int(DirectoryKind::Companies), persons = int(DirectoryKind::Persons);
        // The fold, a line break followed by a space, is part of the expected text, so unfolding
        // and folding again at another place would fail this row.
        QTest::newRow("folded property kept whole")
            << companies << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:x\r\nNOTE:uzun bir\r\n  not\r\nEND:VCARD\r\n")
            << QStringList {"NOTE:uzun bir\r\n  not\r\n", "ORG:ESKİ AD\r\n"} << QStringList {"FN:x"};
        // The prefix item1 ties the label to the number. The record replaces TEL, and a label left
        // alone would name nothing; item2 belongs to a property the record does not have and
        // stays.
        QTest::newRow("a replaced number's label goes with it")
            << companies
            << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nitem1.TEL:1\r\nitem1.X-ABLABEL:Santral\r\n"
                          "item2.X-ABRELATEDNAMES:Can\r\nEND:VCARD\r\n")
            << QStringList {"item2.X-ABRELATEDNAMES:Can\r\n"} << QStringList {"item1.", "TEL:1"};
        // The card on the server is already known by its UID, so the UID passed in by the caller
        // must not appear.
        QTest::newRow("the server's UID stays")
            << companies << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:telefon-9\r\nEND:VCARD\r\n")
            << QStringList {"UID:telefon-9\r\n"} << QStringList {"dalora-firma-"};
        // Input with bare line feeds is read as well, and the kept property comes out with CRLF
        // like the rest.
        QTest::newRow("bare line feeds") << companies
                                         << QByteArray("BEGIN:VCARD\nVERSION:3.0\nBDAY:1980-02-29\nEND:VCARD\n")
                                         << QStringList {"BDAY:1980-02-29\r\n"} << QStringList {};
        // A person's record has no organisation, so ORG is not its to replace. X-TCKIMLIK does
        // belong to the record, whose number is empty here, and so the server's value goes.
        QTest::newRow("a person's organisation stays")
            << persons << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nORG:Şirket\r\nX-TCKIMLIK:1\r\nEND:VCARD\r\n")
            << QStringList {"ORG:Şirket\r\n"} << QStringList {"X-TCKIMLIK:1\r\n"};
    }
    void cardOverServerCard()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, server);
        QFETCH(QStringList, kept);
        QFETCH(QStringList, gone);
        // The same fields serve both kinds, since the rows are about what happens to the server's
        // properties.
        const lists::ContactFields record = company(QStringLiteral("ESKİ AD"), QStringLiteral("0212 000 00 00"));
        const QByteArray card
            = esitle::CardOfRecord(record, DirectoryKind(kind), QStringLiteral("dalora-firma-1"), server);
        for (const QString& k : kept)
            QVERIFY2(card.contains(k.toUtf8()), card.constData());
        for (const QString& g : gone)
            QVERIFY2(!card.contains(g.toUtf8()), card.constData());
        // The result must be one well-formed card: a single frame, a single UID whichever side it
        // came from, and readable again by the import side.
        QVERIFY(card.startsWith("BEGIN:VCARD\r\nVERSION:3.0\r\n"));
        QVERIFY(card.endsWith("END:VCARD\r\n"));
        QCOMPARE(card.count("UID:"), 1);
        QCOMPARE(card.count("BEGIN:VCARD"), 1);
        QVERIFY(esitle::RecordOfCard(card, DirectoryKind(kind)).ok);
    }

    // A first sync from a full address book: every card becomes a record by the rules of an
    // import; an edit then goes back to its card alone.
    void firstSyncOfManyCards()
    {
        // Also checks that one later edit is sent alone, not with the other cards.
        newBook(QStringLiteral("dolu"));
        constexpr int kCount = 10000;
        QList<QPair<QString, QByteArray>> cards;
        // Card 7 is kart-7.vcf with UID kart-7, organisation "bayi 7 iç ticaret" and number 0212
        // 600 10007; the checks below follow this one.
        for (int i = 0; i < kCount; ++i)
            cards.append(
                {QStringLiteral("kart-%1.vcf").arg(i),
                 QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:kart-%1\r\nFN:bayi %1\r\nORG:bayi %1 iç ticaret\r\n"
                                "TEL;TYPE=WORK:0212 600 %2\r\nCATEGORIES:bayi\r\nEND:VCARD\r\n")
                     .arg(i)
                     .arg(10000 + i)
                     .toUtf8()});
        // Seeding must come before the sync, which then finds the book and does not make it.
        QVERIFY(m_server->seedBook(QStringLiteral("dolu"), cards));
        QElapsedTimer t;
        t.start();
        const BookReport first = sync();
        qInfo("first sync of %d cards: %lld ms", kCount, t.elapsed());
        QVERIFY(!first.made);
        QCOMPARE(first.received, kCount);
        QCOMPARE(first.sent, 0);
        store::Connection db(store::kFirmalarFile);
        QCOMPARE(db.select("select count(*) from KAYITLAR").int64At(0), qint64(kCount));
        // All the cards name the category in lower case; it must be stored once, in upper case by
        // the Turkish rule that turns i into İ.
        QCOMPARE(db.select("select count(*) from KATEGORI where kategori = 'BAYİ'").int64At(0), qint64(1));
        // Counts records and not keys, so it shows that each imported company can be found by a
        // number.
        QCOMPARE(db.select("select count(distinct kodu) from NUMARA_ANAHTAR").int64At(0), qint64(kCount));
        const qint64 kodu = keyOf("KAYITLAR", QStringLiteral("BAYİ 7 İÇ TİCARET"));
        QVERIFY(kodu);
        auto row = *directory::ReadRecord("KAYITLAR", kodu);
        QCOMPARE(row[4], QStringLiteral("0212 600 10007"));
        row[4] = QStringLiteral("0212 600 99999");
        // Updating through the directory functions is the change the next sync has to notice.
        directory::UpdateRecord("KAYITLAR", kodu, row);
        const BookReport again = sync();
        QCOMPARE(again.sent, 1);
        QCOMPARE(again.received, 0);
        // Asks for the card by its file name, because an edit has to go back to the address the
        // card came from. With no output, value(0) is an empty string and the comparison fails
        // without a crash.
        const QJsonObject card = QJsonDocument::fromJson(phone({"get", "kart-7.vcf"}).value(0).toUtf8())
                                     .object()
                                     .value("props")
                                     .toObject();
        QCOMPARE(card.value("TEL").toArray().first().toObject().value("number").toString(),
                 QStringLiteral("0212 600 99999"));
        // The edited card keeps the UID it was seeded with and does not take one made from the
        // record's key.
        QCOMPARE(prop(card, "UID"), QStringLiteral("kart-7"));
    }

    // The first sync of a directory makes the address book and sends every record once; a
    // second finds nothing to do.
    void firstSyncOfManyRecords()
    {
        newBook(QStringLiteral("ilk"));
        // The server takes new cards ever slower as the book grows; this many show the way.
        constexpr int kCount = 1000;
        directory::RecordBatch batch;
        // Given in lower case while the records hold MÜŞTERİ; the cards are expected to carry the
        // upper-case form.
        batch.newCategories << QStringLiteral("müşteri");
        // Record 7 becomes FİRMA 7 with the number 0212 555 7, the one examined below.
        for (int i = 0; i < kCount; ++i)
            batch.inserts.push_back(company(QStringLiteral("FİRMA %1").arg(i), QStringLiteral("0212 555 %1").arg(i)));
        QVERIFY(directory::WriteRecordBatch("KAYITLAR", "KATEGORI", batch, {}));
        const BookReport first = sync();
        QVERIFY(first.made);
        QCOMPARE(first.sent, kCount);
        QCOMPARE(first.received, 0);
        const BookReport again = sync();
        // The sum of the counts is 0 only if each of them is, so one comparison covers all kinds
        // of work.
        QCOMPARE(again.sent + again.received + again.deletedHere + again.deletedThere + again.conflicts, 0);

        const auto cards = phoneCards();
        QCOMPARE(cards.size(), kCount);
        const qint64 kodu = keyOf("KAYITLAR", QStringLiteral("FİRMA 7"));
        // A card made from a record gets the UID dalora-firma- and the record's key. The key comes
        // from the database and need not match the number in the name.
        const QJsonObject card = cards.value(QStringLiteral("dalora-firma-%1").arg(kodu));
        QCOMPARE(prop(card, "ORG"), QStringLiteral("FİRMA 7"));
        QCOMPARE(prop(card, "CATEGORIES"), QStringLiteral("MÜŞTERİ"));
        QCOMPARE(card.value("TEL").toArray().first().toObject().value("number").toString(),
                 QStringLiteral("0212 555 7"));
        QCOMPARE(prop(card, "VERSION"), QStringLiteral("3.0"));
    }

    // An edit, a new card and a delete on each side; with the sync token and by ETags alone.
    void editsAndDeletesBothWays_data()
    {
        QTest::addColumn<bool>("tokens");
        QTest::newRow("sync token") << true;
        QTest::newRow("etags") << false;
    }
    void editsAndDeletesBothWays()
    {
        QFETCH(bool, tokens);
        // Both rows run against the same server, so each needs its own book or the second would
        // meet the first one's cards.
        newBook(tokens ? QStringLiteral("jeton") : QStringLiteral("etag"));
        directory::AddCategory("KATEGORI", QStringLiteral("MÜŞTERİ"));
        for (const char* name : {"ALFA", "BETA", "GAMA", "DELTA"})
            directory::InsertRecord("KAYITLAR",
                                    company(QString::fromUtf8(name), QStringLiteral("0216 444 00 0%1").arg(name[0])));
        QCOMPARE(sync(DirectoryKind::Companies, tokens).sent, 4);
        // Looked up before any change: GAMA is about to be deleted and BETA to get another name,
        // after which neither could be found by name.
        const qint64 alfa = keyOf("KAYITLAR", "ALFA"), beta = keyOf("KAYITLAR", "BETA"),
                     gama = keyOf("KAYITLAR", "GAMA"), delta = keyOf("KAYITLAR", "DELTA");

        // Here: ALFA edited, GAMA deleted. There: BETA's name and city edited, DELTA deleted,
        // a new card without a category.
        auto alfaRow = *directory::ReadRecord("KAYITLAR", alfa);
        alfaRow[4] = QStringLiteral("0216 444 99 99");
        directory::UpdateRecord("KAYITLAR", alfa, alfaRow);
        directory::DeleteRecord("KAYITLAR", gama);
        // Edits and deletes address a card by its UID, which for these four was made from the
        // record's key at the first sync.
        phone({"edit", QStringLiteral("dalora-firma-%1").arg(beta), "ORG", "Beta İnşaat"});
        phone({"delete", QStringLiteral("dalora-firma-%1").arg(delta)});
        phonePut("yeni.vcf",
                 "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:telefon-1\r\nFN:Zeytin Iş\r\nN:Kaya;Ali;;;\r\n"
                 "ORG:zeytin iş\r\nTEL;TYPE=CELL:+90 532 111 22 33\r\nEMAIL:Ali@Zeytin.Test\r\nEND:VCARD\r\n");

        // Sent is ALFA, deleted there GAMA, received BETA and the new card, deleted here DELTA. No
        // record changed on both sides, so there are no conflicts.
        const BookReport r = sync(DirectoryKind::Companies, tokens);
        QCOMPARE(r.sent, 1);
        QCOMPARE(r.deletedThere, 1);
        QCOMPARE(r.received, 2);
        QCOMPARE(r.deletedHere, 1);
        QCOMPARE(r.conflicts, 0);

        // The directory: Turkish upper case as the record window stores, the e-mail as
        // typed, the missing category made.
        QCOMPARE((*directory::ReadRecord("KAYITLAR", beta))[1], QStringLiteral("BETA İNŞAAT"));
        QVERIFY(!directory::ReadRecord("KAYITLAR", delta));
        // The card said "zeytin iş"; finding it under ZEYTİN İŞ already shows the Turkish
        // upper-casing.
        const qint64 zeytin = keyOf("KAYITLAR", QStringLiteral("ZEYTİN İŞ"));
        QVERIFY(zeytin);
        const auto z = *directory::ReadRecord("KAYITLAR", zeytin);
        QCOMPARE(z[0], QStringLiteral("TELEFON"));
        // N lists the family name first, Kaya;Ali, while the contact column holds the first name
        // first.
        QCOMPARE(z[2], QStringLiteral("ALİ KAYA"));
        // A number of type CELL goes to the mobile column, 3, and not to column 4.
        QCOMPARE(z[3], QStringLiteral("+90 532 111 22 33"));
        QCOMPARE(z[14], QStringLiteral("Ali@Zeytin.Test"));
        {
            // The block closes this connection before the next sync. The search key of +90 532 111
            // 22 33 is 5321112233, without the spaces and the country code.
            store::Connection db(store::kFirmalarFile);
            QVERIFY(!db.select("select 1 from KATEGORI where kategori = 'TELEFON'").atEnd());
            // The caller ID finds the new company by its number.
            QVERIFY(
                !db.select("select 1 from NUMARA_ANAHTAR where kodu = ? and anahtar = '5321112233'", {zeytin}).atEnd());
        }

        // The server: ALFA's new number, GAMA gone, the telephone's card kept under its UID.
        const auto cards = phoneCards();
        // ALFA, BETA and the new card are left.
        QCOMPARE(cards.size(), 3);
        QVERIFY(!cards.contains(QStringLiteral("dalora-firma-%1").arg(gama)));
        QCOMPARE(cards.value(QStringLiteral("dalora-firma-%1").arg(alfa))
                     .value("TEL")
                     .toArray()
                     .first()
                     .toObject()
                     .value("number")
                     .toString(),
                 QStringLiteral("0216 444 99 99"));
        QVERIFY(cards.contains(QStringLiteral("telefon-1")));

        // A further run must find nothing to do; changes just received must not be taken for local
        // edits and sent back.
        const BookReport quiet = sync(DirectoryKind::Companies, tokens);
        QCOMPARE(quiet.sent + quiet.received + quiet.deletedHere + quiet.deletedThere, 0);
    }

    // Both sides change one record: the directory's version is on both sides, the
    // telephone's kept for the user. Deleted here and changed there: the deletion stands.
    void bothSidesChangeOneRecord()
    {
        newBook(QStringLiteral("catisma"));
        directory::AddCategory("KATEGORI", QStringLiteral("MÜŞTERİ"));
        directory::InsertRecord("KAYITLAR", company("KAPPA", "0312 111 11 11"));
        directory::InsertRecord("KAYITLAR", company("LAMBDA", "0312 222 22 22"));
        QCOMPARE(sync().sent, 2);
        // Read while both names still exist, because KAPPA is renamed and LAMBDA deleted next.
        const qint64 kappa = keyOf("KAYITLAR", "KAPPA"), lambda = keyOf("KAYITLAR", "LAMBDA");
        auto row = *directory::ReadRecord("KAYITLAR", kappa);
        row[1] = QStringLiteral("KAPPA REHBER");
        directory::UpdateRecord("KAYITLAR", kappa, row);
        directory::DeleteRecord("KAYITLAR", lambda);
        phone({"edit", QStringLiteral("dalora-firma-%1").arg(kappa), "ORG", "Kappa Telefon"});
        phone({"edit", QStringLiteral("dalora-firma-%1").arg(lambda), "ORG", "Lambda Telefon"});

        const BookReport r = sync();
        // One conflict is KAPPA, edited on both sides; the other is LAMBDA, deleted here and
        // edited there.
        QCOMPARE(r.conflicts, 2);
        QCOMPARE((*directory::ReadRecord("KAYITLAR", kappa))[1], QStringLiteral("KAPPA REHBER"));
        QVERIFY(!directory::ReadRecord("KAYITLAR", lambda));
        const auto cards = phoneCards();
        QCOMPARE(prop(cards.value(QStringLiteral("dalora-firma-%1").arg(kappa)), "ORG"),
                 QStringLiteral("KAPPA REHBER"));
        QVERIFY(!cards.contains(QStringLiteral("dalora-firma-%1").arg(lambda)));

        store::Connection db(store::kFirmalarFile);
        // The losing cards are stored in the directory's database with the telephone's wording, so
        // the user can still recover the edit.
        const auto conflicts = esitle::LoadConflicts(db);
        QCOMPARE(conflicts.size(), size_t(2));
        // Joined into one text because the order in which the conflicts are listed does not
        // matter.
        QStringList kept;
        for (const auto& c : conflicts)
            kept << QString::fromUtf8(c.card);
        QVERIFY(kept.join("\n").contains("ORG:Kappa Telefon"));
        QVERIFY(kept.join("\n").contains("ORG:Lambda Telefon"));
        // A settled conflict must not be reported a second time.
        const BookReport quiet = sync();
        QCOMPARE(quiet.sent + quiet.received + quiet.conflicts, 0);

        // An edit the directory cannot take (a company without a name): the record goes back.
        phone({"edit", QStringLiteral("dalora-firma-%1").arg(kappa), "ORG", ""});
        // ORG, FN and N are all emptied, so that no property is left from which a company name
        // could be taken.
        phone({"edit", QStringLiteral("dalora-firma-%1").arg(kappa), "FN", ""});
        phone({"edit", QStringLiteral("dalora-firma-%1").arg(kappa), "N", ";"});
        const BookReport refused = sync();
        // The edit is counted as refused and the record as sent, since the server's card has to be
        // put right again.
        QCOMPARE(refused.refused, 1);
        QCOMPARE(refused.sent, 1);
        QCOMPARE((*directory::ReadRecord("KAYITLAR", kappa))[1], QStringLiteral("KAPPA REHBER"));
        QCOMPARE(prop(phoneCards().value(QStringLiteral("dalora-firma-%1").arg(kappa)), "ORG"),
                 QStringLiteral("KAPPA REHBER"));
    }

    // A card another client wrote with properties this program does not know keeps them
    // when the directory changes it.
    void unknownPropertiesStayOnTheServer()
    {
        newBook(QStringLiteral("bilinmeyen"));
        // With an empty directory this run only makes the book, which must exist before the other
        // client can put a card into it.
        QVERIFY(sync().made);
        phonePut("dis.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:dis-istemci-7\r\nFN:Omega Ltd\r\nN:Demir;Can;;;\r\n"
                            "ORG:Omega Ltd\r\nCATEGORIES:TEDARİKÇİ\r\nitem1.TEL:0232 333 44 55\r\n"
                            "item1.X-ABLABEL:Santral\r\nNOTE:Perşembe günleri kapalı\r\nBDAY:1980-02-29\r\n"
                            "X-TELEFON-RENK:mavi\r\nEND:VCARD\r\n");
        QCOMPARE(sync().received, 1);
        const qint64 omega = keyOf("KAYITLAR", "OMEGA LTD");
        QVERIFY(omega);
        auto row = *directory::ReadRecord("KAYITLAR", omega);
        // A number without a type lands in column 4, the company's telephone.
        QCOMPARE(row[4], QStringLiteral("0232 333 44 55"));
        row[4] = QStringLiteral("0232 333 44 66");
        directory::UpdateRecord("KAYITLAR", omega, row);
        QCOMPARE(sync().sent, 1);

        const QJsonObject card = phoneCards().value("dis-istemci-7");
        QCOMPARE(prop(card, "NOTE"), QStringLiteral("Perşembe günleri kapalı"));
        QCOMPARE(prop(card, "BDAY"), QStringLiteral("1980-02-29"));
        QCOMPARE(prop(card, "X-TELEFON-RENK"), QStringLiteral("mavi"));
        // One number in all: the edit replaced the old one and did not add a second.
        QCOMPARE(card.value("TEL").toArray().size(), 1);
        QCOMPARE(card.value("TEL").toArray().first().toObject().value("number").toString(),
                 QStringLiteral("0232 333 44 66"));
        QVERIFY(!card.contains("X-ABLABEL")); // the label went with the number it named
    }

    // A server that goes away: the run fails with a message, nothing is lost, and the next
    // run after the restart delivers what changed meanwhile. A wrong password is told apart.
    void lostServerAndWrongPassword()
    {
        newBook(QStringLiteral("kesinti"));
        directory::AddCategory("KATEGORI", QStringLiteral("MÜŞTERİ"));
        directory::InsertRecord("KAYITLAR", company("SIGMA", "0224 100 00 00"));
        QCOMPARE(sync().sent, 1);
        // Only the process ends. The book stays in the server's folder and is there again after
        // the restart.
        m_server->stop();
        directory::InsertRecord("KAYITLAR", company("TAU", "0224 200 00 00"));
        try {
            // rawSync and not sync, which would turn the expected error into a failure. If nothing
            // is thrown, QFAIL ends the test here.
            rawSync();
            QFAIL("a sync without the server succeeded");
        } catch (const esitle::SyncError& e) {
            QCOMPARE(e.kind(), esitle::SyncError::Kind::Unreachable);
        }
        // The server comes back on the same port, so m_book still points to the book.
        QVERIFY(m_server->start());
        try {
            rawSync(DirectoryKind::Companies, true, QStringLiteral("yanlis"));
            QFAIL("a wrong password was taken");
        } catch (const esitle::SyncError& e) {
            QCOMPARE(e.kind(), esitle::SyncError::Kind::Login);
            // The message is shown to users, so it must not repeat the password that was tried.
            QVERIFY(!e.text().contains("yanlis"));
        }
        // Only TAU is sent. SIGMA was delivered before the stop, and the two failed runs must not
        // have marked TAU as done.
        QCOMPARE(sync().sent, 1);
        QCOMPARE(phoneCards().size(), 2);
    }

    // A sync token the server no longer knows: every card is listed again, and what both
    // sides already agree on is neither sent nor taken twice; a card deleted meanwhile goes.
    void forgottenSyncToken()
    {
        newBook(QStringLiteral("unutulan"));
        directory::AddCategory("KATEGORI", QStringLiteral("MÜŞTERİ"));
        directory::InsertRecord("KAYITLAR", company("PSI", "0232 100 00 00"));
        directory::InsertRecord("KAYITLAR", company("OMİKRON", "0232 200 00 00"));
        QCOMPARE(sync().sent, 2);
        const qint64 omikron = keyOf("KAYITLAR", QStringLiteral("OMİKRON"));
        // Deleted on the server before the token is spoiled, so the sync cannot learn of it from a
        // list of changes.
        phone({"delete", QStringLiteral("dalora-firma-%1").arg(omikron)});
        {
            store::Connection db(store::kFirmalarFile);
            // Replaces the stored token with one the server never gave out. The block closes the
            // connection before the sync opens its own.
            esitle::StoreValue(db, "carddav/KAYITLAR/token", "http://radicale.org/ns/sync/unutuldu");
        }
        const BookReport r = sync();
        // PSI is listed again by the server but is the same on both sides, so it counts neither as
        // received nor as sent.
        QCOMPARE(r.sent + r.received + r.conflicts, 0);
        // In a full listing a deletion shows only as a missing card: OMİKRON was known from the
        // first sync and is no longer there.
        QCOMPARE(r.deletedHere, 1);
        QVERIFY(!directory::ReadRecord("KAYITLAR", omikron));
        QCOMPARE(phoneCards().size(), 1);
    }

    // Persons go to their own address book, their first and family names as N.
    void personsBook()
    {
        newBook(QStringLiteral("kisiler"));
        // Persons have their own tables, KKATEGORI for categories and KISILER for records, and
        // their own column order: 1 is the first name, 2 the family name, 4 the mobile number.
        directory::AddCategory("KKATEGORI", QStringLiteral("AİLE"));
        directory::RecordTexts p;
        p[0] = QStringLiteral("AİLE");
        p[1] = QStringLiteral("AYŞE");
        p[2] = QStringLiteral("ÇELİK");
        p[3] = QStringLiteral("12345678901");
        p[4] = QStringLiteral("0533 123 45 67");
        directory::InsertRecord("KISILER", p);
        QCOMPARE(sync(DirectoryKind::Persons).sent, 1);
        const QJsonObject card = phoneCards().values().first();
        // N puts the family name before the first name, the reverse of the record's columns.
        QCOMPARE(card.value("N").toArray().first().toArray().at(0).toString(), QStringLiteral("ÇELİK"));
        QCOMPARE(card.value("N").toArray().first().toArray().at(1).toString(), QStringLiteral("AYŞE"));
        // For a person, column 4 is sent as a mobile number, whereas a company keeps its telephone
        // there.
        QCOMPARE(card.value("TEL").toArray().first().toObject().value("type").toString(), QStringLiteral("CELL"));
    }
};

// Runs with a core application and no GUI, so the tests need no display.
QTEST_GUILESS_MAIN(TstCardDav)
#include "tst_carddav.moc"
