// One sync of everything set up in dalora.ini, as the program's timer and dalora-esitle run
// it: the office's lock between desks, the command's statuses, TLS that verifies the server.
#include "common/settings.h"
#include "directory/records.h"
#include "store/connection.h"
#include "support/testfolder.h"
#include "sync/peers.h"
#include "sync/syncrun.h"
#include "sync/syncstate.h"

#include <QProcess>
#include <QThread>
#include <QtTest>

class TstSyncRun : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testsupport::TestFolder> m_folder;

    static void setUp(const testsupport::CardServer& server, const QString& book)
    {
        common::settings::SetValue("CardDav/Companies", server.bookUrl(book).toString());
        common::settings::SetValue("CardDav/User", server.user());
        esitle::StoreSyncPassword("CardDav/Password", server.password());
    }
    static int command(QString* output)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(DALORA_APP_DIR "/dalora-esitle"), {});
        p.waitForFinished(120000);
        *output = QString::fromUtf8(p.readAll());
        return p.exitCode();
    }

private slots:
    void init() { m_folder = std::make_unique<testsupport::TestFolder>(); }
    void cleanup() { m_folder.reset(); }

    // One desk at a time holds the sync; the other takes over once the holder lets go or
    // stops renewing it.
    void oneDeskAtATime()
    {
        store::Connection db(store::kFirmalarFile);
        esitle::EnsureSyncTables(db);
        QString holder;
        QVERIFY(esitle::TakeSyncLock(db, "masa-1", 2));
        QVERIFY(esitle::TakeSyncLock(db, "masa-1", 2)); // renewed
        QVERIFY(!esitle::TakeSyncLock(db, "masa-2", 2, &holder));
        QCOMPARE(holder, QStringLiteral("masa-1"));
        esitle::ReleaseSyncLock(db, "masa-2"); // not its own: nothing happens
        QVERIFY(!esitle::TakeSyncLock(db, "masa-2", 2));
        esitle::ReleaseSyncLock(db, "masa-1");
        QVERIFY(esitle::TakeSyncLock(db, "masa-2", 2));
        QThread::sleep(4); // masa-2 stops without letting go
        QVERIFY(esitle::TakeSyncLock(db, "masa-1", 2, &holder));
        QCOMPARE(holder, QStringLiteral("masa-1"));
    }

    // The command syncs what dalora.ini names and says so; while another desk holds the sync
    // it leaves it alone; without settings, or with a server that is away, it fails with a
    // status of its own.
    void commandStatuses()
    {
        QString out;
        QCOMPARE(command(&out), 2);
        testsupport::CardServer server;
        QVERIFY(server.start());
        setUp(server, QStringLiteral("komut"));
        directory::AddCategory("KATEGORI", QStringLiteral("MÜŞTERİ"));
        directory::RecordTexts r;
        r[0] = QStringLiteral("MÜŞTERİ");
        r[1] = QStringLiteral("KOMUT LTD");
        directory::InsertRecord("KAYITLAR", r);

        const esitle::SyncOutcome held = esitle::RunSyncOnce(esitle::ReadSyncSettings(), true);
        QCOMPARE(int(held.state), int(esitle::SyncOutcome::State::Done));
        QVERIFY2(held.lines.value(0).contains("1 kart gönderildi"), qPrintable(held.lines.join('\n')));
        QCOMPARE(command(&out), 3);
        QVERIFY(out.contains("başka bir masada"));
        esitle::ReleaseSyncLockOfThisDesk();
        r[1] = QStringLiteral("KOMUT İKİ");
        directory::InsertRecord("KAYITLAR", r);
        QCOMPARE(command(&out), 0);
        QVERIFY2(out.contains("FİRMALAR: 1 kart gönderildi"), qPrintable(out));
        QVERIFY(!out.contains(server.password()));

        server.stop();
        QCOMPARE(command(&out), 1);
        QVERIFY(out.contains("Sunucuya ulaşılamadı"));
        // The lock went with the failed run: the program's next run may take it.
        store::Connection db(store::kFirmalarFile);
        QVERIFY(esitle::TakeSyncLock(db, "masa-3", 60));
    }

    // A password typed into dalora.ini in the clear is never used.
    void passwordInTheClearRefused()
    {
        common::settings::SetValue("CardDav/Companies", "http://127.0.0.1:1/ofis/x/");
        common::settings::SetValue("CardDav/Password", "acik-parola");
        const esitle::SyncOutcome out = esitle::RunSyncOnce(esitle::ReadSyncSettings(), false);
        QCOMPARE(int(out.state), int(esitle::SyncOutcome::State::Failed));
        QVERIFY(out.error.contains("açık yazılmış"));
        QVERIFY(!out.error.contains("acik-parola"));
    }

    // Over TLS the server's certificate is verified: a certificate of an unknown CA fails,
    // the same one with its CA given works.
    void tlsVerifiesTheServer()
    {
        testsupport::CardServer server(true);
        QString why;
        QVERIFY2(server.start(&why), qPrintable(why));
        setUp(server, QStringLiteral("tls"));
        esitle::SyncOutcome out = esitle::RunSyncOnce(esitle::ReadSyncSettings(), false);
        QCOMPARE(int(out.state), int(esitle::SyncOutcome::State::Failed));
        QVERIFY2(out.error.contains("certificate", Qt::CaseInsensitive), qPrintable(out.error));
        common::settings::SetValue("CardDav/CaFile", server.caFile());
        out = esitle::RunSyncOnce(esitle::ReadSyncSettings(), false);
        QCOMPARE(int(out.state), int(esitle::SyncOutcome::State::Done));
        QVERIFY(out.lines.value(0).contains("oluşturuldu"));
    }
};

QTEST_GUILESS_MAIN(TstSyncRun)
#include "tst_syncrun.moc"
