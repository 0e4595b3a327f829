// The directory published to a real LDAP server (slapd on loopback), checked with ldapsearch.
#include "directory/records.h"
#include "store/connection.h"
#include "support/testfolder.h"
#include "sync/ldappublish.h"
#include "sync/peers.h"
#include "sync/webdav.h"

#include <QtTest>

using lists::DirectoryKind;

namespace {

// Both landline texts hold 0212 555 12 34, once with brackets and once with a "/ 35" tail, so each
// published company also tests that a dialled form reached twice is listed once.
directory::RecordTexts company(const QString& name)
{
    directory::RecordTexts r;
    r[0] = QStringLiteral("MÜŞTERİ");
    r[1] = name;
    r[2] = QStringLiteral("AHMET YILMAZ");
    r[3] = QStringLiteral("0532 111 22 33");
    r[4] = QStringLiteral("(0212) 555 12 34");
    r[5] = QStringLiteral("0212 555 12 34 / 35");
    r[8] = QStringLiteral("+90 212 555 12 40");
    r[11] = QStringLiteral("İSTANBUL");
    r[14] = QStringLiteral("bilgi@ornek.com.tr");
    return r;
}

// The table name is put into the SQL text because a placeholder cannot stand for one; the name is
// bound. With no matching row the result is 0.
qint64 keyOf(const QString& table, const QString& name)
{
    store::Connection db(store::kFirmalarFile);
    auto rs = db.select(QStringLiteral("select kodu from %1 where firma_adi = ?").arg(table), {name});
    return rs.atEnd() ? 0 : rs.int64At(0);
}

// The values of one attribute in ldapsearch's LDIF of one entry (base64 values decoded).
QStringList values(const QString& ldif, const QString& attribute)
{
    QStringList out;
    for (const QString& line : ldif.split(u'\n')) {
        // LDIF writes plain text after "cn: " and base64 after "cn:: ", which is how names such as
        // ÇAĞLAR arrive. The blank in the prefix keeps the two cases apart. Each value is expected
        // whole on one line.
        if (line.startsWith(attribute + QStringLiteral(": ")))
            out << line.mid(attribute.size() + 2);
        else if (line.startsWith(attribute + QStringLiteral(":: ")))
            out << QString::fromUtf8(QByteArray::fromBase64(line.mid(attribute.size() + 3).toLatin1()));
    }
    return out;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. The server is started once and
// keeps its entries from one test to the next, while the folder is new for each test, so a test
// that counts entries depends on what ran before it.
class TstLdap : public QObject {
    Q_OBJECT

private:
    testsupport::LdapServer m_server;
    std::unique_ptr<testsupport::TestFolder> m_folder;

    // An empty password stands for the server's own, so an empty one cannot be tried through this
    // helper.
    esitle::LdapOptions options(const QString& password = {}) const
    {
        return {m_server.url(),
                m_server.base(),
                m_server.bindDn(),
                password.isEmpty() ? m_server.password() : password,
                {}};
    }
    esitle::LdapReport publish()
    {
        try {
            store::Connection db(store::kFirmalarFile);
            return esitle::PublishToLdap(db, options());
        } catch (const esitle::SyncError& e) {
            // QFAIL contains a plain return, which does not compile in a function with a result,
            // so qFail is called directly. It marks the test failed but does not stop the caller,
            // which goes on with the empty report.
            QTest::qFail(qPrintable(e.text()), __FILE__, __LINE__);
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        QString why;
        // A failure here makes Qt Test skip the test functions, so none of them runs without a
        // server.
        QVERIFY2(m_server.start(&why), qPrintable(why));
    }
    void init() { m_folder = std::make_unique<testsupport::TestFolder>(); }
    // The old folder goes before init makes the next one; assigning over it would build the new
    // folder while the old still existed.
    void cleanup() { m_folder.reset(); }

    void nationalForms_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("forms");
        QTest::newRow("trunk and blanks") << "0212 555 12 34" << QStringList {"02125551234"};
        QTest::newRow("country code") << "+90 (532) 111-22-33" << QStringList {"05321112233"};
        QTest::newRow("bare ten digits") << "2125551234" << QStringList {"02125551234"};
        // The short tail replaces as many digits at the end of the number before it: 35 over
        // 02125551234 gives 02125551235.
        QTest::newRow("second line") << "0212 555 12 34 / 35" << QStringList {"02125551234", "02125551235"};
        QTest::newRow("extension dropped") << "0212 555 12 34 dahili 12" << QStringList {"02125551234"};
        // Seven digits get neither a trunk 0 nor an area code, unlike the ten-digit row above.
        QTest::newRow("444 number") << "444 0 123" << QStringList {"4440123"};
        QTest::newRow("local number") << "555 12 34" << QStringList {"5551234"};
        QTest::newRow("abroad") << "+49 30 1234567" << QStringList {"0049301234567"};
        QTest::newRow("not a number") << "yok" << QStringList {};
    }
    void nationalForms()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, forms);
        QCOMPARE(esitle::NationalForms(stored), forms);
    }

    // Every record is one entry; an edit, a delete and a new record change only theirs; a
    // second run with nothing changed writes nothing.
    void publishAndFollowChanges()
    {
        directory::AddCategory("KATEGORI", QStringLiteral("MÜŞTERİ"));
        directory::InsertRecord("KAYITLAR", company(QStringLiteral("ÇAĞLAR İNŞAAT")));
        directory::InsertRecord("KAYITLAR", company(QStringLiteral("GİDECEK")));
        directory::RecordTexts person;
        person[0] = QStringLiteral("AİLE");
        person[1] = QStringLiteral("AYŞE");
        person[2] = QStringLiteral("ÇELİK");
        person[3] = QStringLiteral("12345678901"); // the identity number: never published
        person[4] = QStringLiteral("0533 123 45 67");
        directory::InsertRecord("KISILER", person);

        esitle::LdapReport r = publish();
        QCOMPARE(r.added, 3);
        // This holds because no earlier test publishes to this server. A publishing test placed
        // before this one would break it.
        QVERIFY(r.baseMade);
        const qint64 caglar = keyOf("KAYITLAR", QStringLiteral("ÇAĞLAR İNŞAAT"));
        const qint64 gidecek = keyOf("KAYITLAR", QStringLiteral("GİDECEK"));
        QString ldif = m_server.search(QStringLiteral("(uid=dalora-firma-%1)").arg(caglar));
        QCOMPARE(values(ldif, "cn"), QStringList {"ÇAĞLAR İNŞAAT"});
        QCOMPARE(values(ldif, "o"), QStringList {"ÇAĞLAR İNŞAAT"});
        QCOMPARE(values(ldif, "objectClass").contains("inetOrgPerson"), true);
        // The second text yields 02125551234 again, but it is already in the list, so only
        // 02125551235 follows it. The outer parentheses keep the macro from splitting the list at
        // its commas.
        QCOMPARE(values(ldif, "telephoneNumber"),
                 (QStringList {"(0212) 555 12 34", "02125551234", "0212 555 12 34 / 35", "02125551235"}));
        QCOMPARE(values(ldif, "mobile"), QStringList {"0532 111 22 33"});
        QCOMPARE(values(ldif, "facsimileTelephoneNumber"), (QStringList {"+90 212 555 12 40", "02125551240"}));
        QCOMPARE(values(ldif, "mail"), QStringList {"bilgi@ornek.com.tr"});
        // The server matches numbers without their blanks: the stored form answers the dialled one.
        QVERIFY(values(m_server.search("(mobile=05321112233)"), "cn").contains("ÇAĞLAR İNŞAAT"));
        ldif = m_server.search(QStringLiteral("(mobile=05331234567)"));
        QCOMPARE(values(ldif, "cn"), QStringList {"AYŞE ÇELİK"});
        QCOMPARE(values(ldif, "sn"), QStringList {"ÇELİK"});
        // The whole LDIF is searched, not one attribute, so the number may not turn up under any
        // name. Digits are written in the clear there, so a plain text search finds them.
        QVERIFY(!ldif.contains("12345678901"));

        auto row = *directory::ReadRecord("KAYITLAR", caglar);
        row[3].clear(); // the mobile goes from the entry too
        row[4] = QStringLiteral("0216 400 00 00");
        directory::UpdateRecord("KAYITLAR", caglar, row);
        directory::DeleteRecord("KAYITLAR", gidecek);
        directory::InsertRecord("KAYITLAR", company(QStringLiteral("YENİ")));
        r = publish();
        // The person's entry is unchanged and counts nowhere: of three entries one is replaced,
        // one removed and one added.
        QCOMPARE(r.added, 1);
        QCOMPARE(r.replaced, 1);
        QCOMPARE(r.removed, 1);
        ldif = m_server.search(QStringLiteral("(uid=dalora-firma-%1)").arg(caglar));
        QVERIFY(values(ldif, "telephoneNumber").contains("0216 400 00 00"));
        // Only the bracketed spelling can be tested as gone. The second landline field still holds
        // 0212 555 12 34 / 35, so 02125551234 remains a rightful value.
        QVERIFY(!values(ldif, "telephoneNumber").contains("(0212) 555 12 34"));
        QCOMPARE(values(m_server.search("(telephoneNumber=02164000000)"), "cn"), QStringList {"ÇAĞLAR İNŞAAT"});
        QVERIFY(values(ldif, "mobile").isEmpty());
        QVERIFY(m_server.search(QStringLiteral("(uid=dalora-firma-%1)").arg(gidecek)).trimmed().isEmpty());
        QCOMPARE(values(m_server.search("(o=YENİ)"), "o"), QStringList {"YENİ"});

        r = publish();
        QCOMPARE(r.added + r.replaced + r.removed, 0);
    }

    // A wrong password and a server that is not there are told apart, neither as success.
    void refusedAndUnreachable()
    {
        store::Connection db(store::kFirmalarFile);
        try {
            esitle::PublishToLdap(db, options(QStringLiteral("yanlis")));
            QFAIL("a wrong password was taken");
        } catch (const esitle::SyncError& e) {
            QCOMPARE(e.kind(), esitle::SyncError::Kind::Login);
            QVERIFY(!e.text().contains("yanlis"));
        }
        esitle::LdapOptions gone = options();
        // Everything but the address stays as in a working publish, so the failure can come only
        // from the port, where nothing is expected to listen.
        gone.url = QStringLiteral("ldap://127.0.0.1:%1").arg(testsupport::FreeLoopbackPort());
        try {
            esitle::PublishToLdap(db, gone);
            QFAIL("a server that is not there was reached");
        } catch (const esitle::SyncError& e) {
            QCOMPARE(e.kind(), esitle::SyncError::Kind::Unreachable);
        }
    }
};

// The guiless main makes a QCoreApplication, so the test needs no display. The moc include after
// it is required because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TstLdap)
#include "tst_ldap.moc"
