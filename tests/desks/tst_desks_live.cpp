// Desks that see each other's work: open lists, choosers and the call log follow announced
// writes; on a server, two desks (this test and a second program) hear each other, tell
// conflicting edits, survive a server restart and share calls.
#include "callerid/callerpopup.h"
#include "callerid/calllog.h"
#include "callerid/identify.h"
#include "callerid/incomingcalls.h"
#include "common/settings.h"
#include "companies/companyprofile.h"
#include "directory/directorylist.h"
#include "directory/records.h"
#include "shell/mainwindow.h"
#include "store/changes.h"
#include "store/connection.h"
#include "store/serverlink.h"
#include "support/pgserver.h"
#include "support/scripteddialogs.h"
#include "support/testfolder.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QtTest>
#include <csignal>
#include <functional>
#include <sys/types.h>

using directory::DirectoryList;

namespace {

std::array<QString, 17> company(const QString& category, const QString& name, const QString& phone = {})
{
    std::array<QString, 17> r;
    r[0] = category;
    r[1] = name;
    r[4] = phone;
    return r;
}

QStringList listedNames(const DirectoryList& list)
{
    QStringList out;
    for (int i = 0; i < list.model()->rowCount(); ++i)
        out << list.model()->row(i).cells[1];
    return out;
}

QString selectedName(const DirectoryList& list)
{
    const QModelIndexList rows = list.view()->selectionModel()->selectedRows();
    return rows.isEmpty() ? QString() : list.model()->row(rows.first().row()).cells[1];
}

int rowCount(const QString& table)
{
    store::Connection db(store::kFirmalarFile);
    return db.select(QStringLiteral("select count(*) from %1").arg(table)).textAt(0).toInt();
}

// Rows written behind this program's back, as another desk would, and then the word of it
// that the server line would pass on.
void writtenElsewhere(const QString& table, const QString& sql, const QVariantList& params = {})
{
    {
        store::Connection db(store::kFirmalarFile);
        db.execute(sql, params);
    }
    store::Changes::instance().announceElsewhere(table);
}

// psql on the test's server: a program that is no desk.
bool otherProgram(const QString& database, const QString& sql)
{
    testsupport::PgServer* server = testsupport::PgServer::shared();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"), server->password());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("psql"),
            {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
             QStringLiteral("-d"), server->url(database), QStringLiteral("-c"), sql});
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

// The second desk: its own program and data folder, on the test's server.
class Peer {
public:
    bool start(const QString& url, const QString& password)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DALORA_APPFOLDER"), m_folder.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_folder.path() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("DESK_PEER_URL"), url);
        env.insert(QStringLiteral("DESK_PEER_PASSWORD"), password);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine())
                m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
        });
        m_process.start(QStringLiteral(DESK_PEER), {});
        return waitFor(QStringLiteral("ready"), 15000);
    }
    ~Peer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    void send(const QString& command)
    {
        m_lines.clear();
        m_process.write(command.toUtf8() + '\n');
    }
    // Waits until a line starting with prefix was told; the whole line.
    bool waitFor(const QString& prefix, int ms)
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            if (!line(prefix).isNull())
                return true;
            QTest::qWait(20);
        }
        return false;
    }
    QString line(const QString& prefix) const
    {
        for (const QString& l : m_lines)
            if (l.startsWith(prefix))
                return l;
        return QString();
    }
    QStringList lines() const { return m_lines; }
    void clear() { m_lines.clear(); }

private:
    QTemporaryDir m_folder;
    QProcess m_process;
    QStringList m_lines;
};

} // namespace

class DesksLiveTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void listFollowsKeepingSelectionAndSearch();
    void listFollowsWhileOtherDesksKeepWriting();
    void choosersFollowCategories();
    void callLogFollows();

    void addOnOneDeskAppearsOnTheOther();
    void twoDesksEditingOneRecord();
    void serverRestartLosesNothing();
    void mainWindowStatusLineTellsOfTheServer();
    void silentServerCountsAsLost();
    void searchWhileTheServerIsStopped();
    void firstReadWhileTheServerIsStopped();
    void saveAndDeleteWhileTheServerIsStopped();
    void callWhileTheServerIsStopped_data();
    void callWhileTheServerIsStopped();
    void manyCallsAtOnceRefillTheLogOnce();
    void sharedCallsShownOnlyWhereWanted_data();
    void sharedCallsShownOnlyWhereWanted();

private:
    bool startPeer(Peer& peer);

    std::unique_ptr<testsupport::TestFolder> m_folder;
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
    std::unique_ptr<QWidget> m_host;
    DirectoryList* m_list = nullptr;
    QStringList m_status;
    QMetaObject::Connection m_statusWatch;
};

void DesksLiveTest::init()
{
    m_folder = std::make_unique<testsupport::TestFolder>();
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
    m_host = std::make_unique<QWidget>();
    m_status.clear();
    m_statusWatch = connect(&store::ServerLink::instance(), &store::ServerLink::statusChanged, this,
                            [this](const QString& text) { m_status << text; });
    // The line follows this test's folder (a fresh database on the server).
    store::ServerLink::instance().checkWritable();
    m_list = new DirectoryList(companies::CompanyProfile(), m_host.get());
}

void DesksLiveTest::cleanup()
{
    disconnect(m_statusWatch);
    m_host.reset();
    m_dialogs.reset();
    m_folder.reset();
}

bool DesksLiveTest::startPeer(Peer& peer)
{
    testsupport::PgServer* server = testsupport::PgServer::shared();
    return peer.start(server->url(m_folder->database()), server->password());
}

void DesksLiveTest::listFollowsKeepingSelectionAndSearch()
{
    for (const char* name : {"AKIN BOYA", "BAL GIDA", "CAN ARI", "DEMİR"})
        directory::InsertRecord("KAYITLAR", company("KÖŞE", QString::fromUtf8(name)));
    m_list->KATEGORIYukle();
    m_list->searchBox()->setText("a");
    m_list->DetayliAra();
    QCOMPARE(listedNames(*m_list), (QStringList {"AKIN BOYA", "BAL GIDA", "CAN ARI"}));
    m_list->view()->selectRow(1);

    writtenElsewhere("KAYITLAR", "insert into KAYITLAR (kategori, firma_adi) values ('KÖŞE', 'AAA ŞİRKET')");
    QTRY_COMPARE(listedNames(*m_list), (QStringList {"AAA ŞİRKET", "AKIN BOYA", "BAL GIDA", "CAN ARI"}));
    QCOMPARE(selectedName(*m_list), QString("BAL GIDA")); // the same row, now one lower
    QCOMPARE(m_list->searchBox()->text(), QString("a"));
    QCOMPARE(m_list->countLabel()->text(), QString("Bulunan Firma Sayısı: 4"));

    // The selected row deleted elsewhere: the first row is selected, as after any refill.
    writtenElsewhere("KAYITLAR", "delete from KAYITLAR where firma_adi = 'BAL GIDA'");
    QTRY_COMPARE(listedNames(*m_list), (QStringList {"AAA ŞİRKET", "AKIN BOYA", "CAN ARI"}));
    QCOMPARE(selectedName(*m_list), QString("AAA ŞİRKET"));

    // This desk's own delete refills by its own command, and selects the first row.
    m_list->view()->selectRow(2);
    m_dialogs->yesNo.enqueue(true);
    m_list->deleteRecord();
    QCOMPARE(listedNames(*m_list), (QStringList {"AAA ŞİRKET", "AKIN BOYA"}));
    QCOMPARE(selectedName(*m_list), QString("AAA ŞİRKET"));
    QCOMPARE(rowCount("KAYITLAR"), 3);
}

void DesksLiveTest::listFollowsWhileOtherDesksKeepWriting()
{
    directory::InsertRecord("KAYITLAR", company("KÖŞE", "AKIN BOYA"));
    m_list->KATEGORIYukle();
    writtenElsewhere("KAYITLAR", "insert into KAYITLAR (kategori, firma_adi) values ('KÖŞE', 'BAL GIDA')");
    // Several desks writing in turn: a notice comes every tenth of a second, never a pause.
    bool shown = false;
    for (int i = 0; i < 30 && !shown; ++i) {
        QTest::qWait(100);
        store::Changes::instance().announceElsewhere("KAYITLAR");
        shown = listedNames(*m_list).contains("BAL GIDA");
    }
    QVERIFY(shown);
}

void DesksLiveTest::choosersFollowCategories()
{
    directory::AddCategory("KATEGORI", "boya");
    directory::AddCategory("KATEGORI", "gıda");
    directory::InsertRecord("KAYITLAR", company("BOYA", "AKIN BOYA"));
    directory::InsertRecord("KAYITLAR", company("GIDA", "BAL GIDA"));
    m_list->KATEGORIYukle();
    m_list->categoryBox()->setCurrentText("BOYA");
    QCOMPARE(listedNames(*m_list), QStringList {"AKIN BOYA"});
    m_list->addRecord();
    auto* add = m_host->findChild<QDialog*>("Form2");
    QVERIFY(add);
    auto* chooser = add->findChild<QComboBox*>("Combo1");
    chooser->setCurrentText("GIDA");
    m_list->showCategories();
    auto* categories = m_host->findChild<QDialog*>("Form3");
    QVERIFY(categories);
    auto* categoryList = categories->findChild<QAbstractItemView*>("ListView1");

    writtenElsewhere("KATEGORI", "insert into KATEGORI (kategori) values ('ARI')");
    QTRY_COMPARE(chooser->count(), 3);
    QCOMPARE(chooser->itemText(0), QString("ARI"));
    QCOMPARE(chooser->currentText(), QString("GIDA"));
    QTRY_COMPARE(m_list->categoryBox()->count(), 4);
    QCOMPARE(m_list->categoryBox()->itemText(0), QString("TÜMÜ"));
    QCOMPARE(m_list->categoryBox()->itemText(1), QString("ARI"));
    QCOMPARE(m_list->categoryBox()->currentText(), QString("BOYA"));
    QCOMPARE(categoryList->model()->rowCount(), 3);

    // The chosen categories deleted elsewhere: every chooser keeps its choice, the list its filter.
    writtenElsewhere("KATEGORI", "delete from KATEGORI where kategori in ('BOYA', 'GIDA')");
    QTRY_COMPARE(categoryList->model()->rowCount(), 1);
    QTRY_COMPARE(m_list->categoryBox()->count(), 3);
    QCOMPARE(chooser->currentText(), QString("GIDA"));
    QCOMPARE(m_list->categoryBox()->currentText(), QString("BOYA"));
    QCOMPARE(listedNames(*m_list), QStringList {"AKIN BOYA"});
    QCOMPARE(categories->findChild<QLabel*>("Label1")->text(), QString("Kayıtlı Firma Kategori Sayısı: 1"));
}

void DesksLiveTest::callLogFollows()
{
    callerid::ShowCallLog(m_host.get(), false);
    callerid::CallLogWindow* log = callerid::LoadedCallLog();
    QVERIFY(log);
    auto* count = log->findChild<QLabel*>("Label5");
    QCOMPARE(count->text(), QString("0"));
    writtenElsewhere("ARAMALAR", "insert into ARAMALAR (firma_adi, cep1, is1, is2, cep2, faks1, faks2, tarih)"
                                 " values ('UZAK FİRMA', '', '', '', '', '', '', '21.12.2026 10:00:00')");
    QTRY_COMPARE(count->text(), QString("1"));
    log->close();
    delete log;
}

void DesksLiveTest::addOnOneDeskAppearsOnTheOther()
{
    if (!m_folder->onServer())
        QSKIP("two desks share a server; run with the server engine");
    directory::AddCategory("KATEGORI", "boya");
    directory::InsertRecord("KAYITLAR", company("BOYA", "BURADAN"));
    directory::InsertRecord("KAYITLAR", company("BOYA", "ZİYA"));
    m_list->KATEGORIYukle();
    m_list->view()->selectRow(1);
    Peer peer;
    QVERIFY(startPeer(peer));

    peer.send("add ORADAN");
    QVERIFY(peer.waitFor("ok", 5000));
    QTRY_COMPARE_WITH_TIMEOUT(listedNames(*m_list), (QStringList {"BURADAN", "ORADAN", "ZİYA"}), 3000);
    QCOMPARE(selectedName(*m_list), QString("ZİYA"));

    peer.clear();
    m_dialogs->yesNo.enqueue(true);
    m_list->addRecord();
    auto* add = m_host->findChild<QDialog*>("Form2");
    add->findChild<QComboBox*>("Combo1")->setCurrentIndex(0);
    add->findChild<QLineEdit*>("Text2")->setText("yeni burada");
    add->findChild<QPushButton*>("Button1")->click();
    QVERIFY2(peer.waitFor("changed KAYITLAR", 3000), qPrintable(peer.lines().join('\n')));
    peer.send("names");
    QVERIFY(peer.waitFor("names", 5000));
    QCOMPARE(peer.line("names"), QString("names BURADAN|ORADAN|YENİ BURADA|ZİYA"));
}

void DesksLiveTest::twoDesksEditingOneRecord()
{
    if (!m_folder->onServer())
        QSKIP("two desks share a server; run with the server engine");
    directory::InsertRecord("KAYITLAR", company("BOYA", "ORTAK"));
    m_list->KATEGORIYukle();
    Peer peer;
    QVERIFY(startPeer(peer));
    m_list->editRecord();
    auto* edit = m_host->findChild<QDialog*>("Form4");
    QVERIFY(edit);
    edit->findChild<QLineEdit*>("Text3")->setText("ALİ");

    peer.send("edit ORTAK MEHMET");
    QVERIFY(peer.waitFor("ok", 5000));
    m_dialogs->yesNo.enqueue(false);
    edit->findChild<QPushButton*>("Button1")->click();
    QCOMPARE(m_dialogs->shown.size(), 1);
    QVERIFY(m_dialogs->last().question);
    QVERIFY(m_dialogs->last().text.startsWith(
        "BU FİRMANIN BİLGİLERİ SİZ DÜZENLERKEN BAŞKA BİR MASADA DEĞİŞTİRİLDİ. ŞİMDİKİ BİLGİLER:\n\n"
        "İLGİLİ KİŞİ-1: MEHMET\n\n"));
    QCOMPARE(edit->findChild<QLineEdit*>("Text3")->text(), QString("MEHMET"));
    QTRY_COMPARE(m_list->model()->row(0).cells[2], QString("MEHMET")); // the list heard it too

    // The other desk edits again, after this one took its values: this save is refused again.
    peer.send("edit ORTAK VELİ");
    QVERIFY(peer.waitFor("ok", 5000));
    m_dialogs->yesNo.enqueue(true);
    edit->findChild<QPushButton*>("Button1")->click();
    QVERIFY(m_dialogs->shown[1].text.contains("\nİLGİLİ KİŞİ-1: VELİ\n"));
    QCOMPARE(m_dialogs->last().text, QString("FİRMA BİLGİLERİ GÜNCELLENDİ."));
    store::Connection db(store::kFirmalarFile);
    QCOMPARE(db.select("select ilgili1 from KAYITLAR").textAt(0), QString("MEHMET"));
}

void DesksLiveTest::serverRestartLosesNothing()
{
    if (!m_folder->onServer())
        QSKIP("a server restart needs the server engine");
    directory::AddCategory("KATEGORI", "boya");
    directory::InsertRecord("KAYITLAR", company("BOYA", "ÖNCE"));
    m_list->KATEGORIYukle();
    Peer peer;
    QVERIFY(startPeer(peer));
    peer.clear();

    QVERIFY(testsupport::PgServer::shared()->restart());
    QTRY_VERIFY_WITH_TIMEOUT(!m_status.isEmpty(), 5000);
    QVERIFY2(m_status.first().startsWith("VERİTABANI SUNUCUSU İLE BAĞLANTI YOK"), qPrintable(m_status.first()));
    QVERIFY(m_host->findChild<QTableView*>("ListView1")); // the windows stay

    // A save before the line is back is refused whole, and what was typed stays.
    QVERIFY(!store::ServerLink::instance().connected()); // it waits a moment before connecting again
    m_list->addRecord();
    auto* add = m_host->findChild<QDialog*>("Form2");
    add->findChild<QComboBox*>("Combo1")->setCurrentIndex(0);
    add->findChild<QLineEdit*>("Text2")->setText("arada");
    m_dialogs->yesNo.enqueue(true);
    add->findChild<QPushButton*>("Button1")->click();
    QVERIFY(m_dialogs->last().text.startsWith("VERİTABANI SUNUCUSU İLE BAĞLANTI YOK"));
    QCOMPARE(m_dialogs->last().icon, common::Icon::Error);
    QCOMPARE(add->findChild<QLineEdit*>("Text2")->text(), QString("arada"));
    add->close();
    // Another program writes while this desk is not listening: it is shown once the desk is back.
    QVERIFY(otherProgram(m_folder->database(),
                         "insert into KAYITLAR (kategori, firma_adi) values ('BOYA', 'ARADA YAZILAN')"));
    QVERIFY(!store::ServerLink::instance().connected());

    QTRY_VERIFY_WITH_TIMEOUT(store::ServerLink::instance().connected(), 15000);
    QTRY_COMPARE(m_status.last(), QString("SUNUCU BAĞLANTISI YENİDEN KURULDU (127.0.0.1:%1/%2).")
                                      .arg(testsupport::PgServer::shared()->port())
                                      .arg(m_folder->database()));
    QVERIFY2(peer.waitFor("status SUNUCU BAĞLANTISI YENİDEN KURULDU", 15000), qPrintable(peer.lines().join('\n')));

    QTRY_COMPARE_WITH_TIMEOUT(listedNames(*m_list), (QStringList {"ARADA YAZILAN", "ÖNCE"}), 3000);

    // Both desks write and hear each other again; nothing written before is missing.
    directory::InsertRecord("KAYITLAR", company("BOYA", "SONRA BURADA"));
    peer.clear();
    peer.send("add SONRA");
    QVERIFY(peer.waitFor("ok", 5000));
    QTRY_COMPARE_WITH_TIMEOUT(listedNames(*m_list), (QStringList {"ARADA YAZILAN", "ÖNCE", "SONRA", "SONRA BURADA"}),
                              3000);
    QCOMPARE(rowCount("KATEGORI"), 1);
}

void DesksLiveTest::mainWindowStatusLineTellsOfTheServer()
{
    if (!m_folder->onServer())
        QSKIP("a server restart needs the server engine");
    directory::InsertRecord("KAYITLAR", company("BOYA", "LİSTEDE"));
    shell::MainWindow::SetEndProgram([] {});
    shell::MainWindow main;
    main.show();
    QTRY_COMPARE(listedNames(*main.companies()), QStringList {"LİSTEDE"});
    QVERIFY(testsupport::PgServer::shared()->restart());
    QTRY_VERIFY_WITH_TIMEOUT(
        main.statusBar()->currentMessage().startsWith(
            QString("VERİTABANI SUNUCUSU İLE BAĞLANTI YOK (127.0.0.1:%1/%2): YENİDEN BAĞLANILIYOR.")
                .arg(testsupport::PgServer::shared()->port())
                .arg(m_folder->database())),
        5000);
    QCOMPARE(listedNames(*main.companies()), QStringList {"LİSTEDE"}); // the list stays as it was
    QTRY_VERIFY_WITH_TIMEOUT(main.statusBar()->currentMessage().startsWith("SUNUCU BAĞLANTISI YENİDEN KURULDU"), 15000);
    QCOMPARE(listedNames(*main.companies()), QStringList {"LİSTEDE"});
}

void DesksLiveTest::silentServerCountsAsLost()
{
    if (!m_folder->onServer())
        QSKIP("needs the server engine");
    // The server process that serves this desk's line stops answering, its connection left
    // open, as a machine gone to sleep or a pulled cable would look.
    qint64 pid = 0;
    {
        store::Connection db(store::kFirmalarFile);
        auto rs = db.select("select pid from pg_stat_activity where application_name = ?"
                            " and (query like 'LISTEN%' or query = 'SELECT 1')",
                            {store::ServerLink::deskName()});
        QVERIFY(!rs.atEnd());
        pid = rs.int64At(0);
    }
    QVERIFY(::kill(pid_t(pid), SIGSTOP) == 0);
    auto resume = qScopeGuard([pid] { ::kill(pid_t(pid), SIGCONT); });
    QTRY_VERIFY_WITH_TIMEOUT(!store::ServerLink::instance().connected(), 20000);
    const QStringList lost = m_status.filter("VERİTABANI SUNUCUSU İLE BAĞLANTI YOK");
    QCOMPARE(lost.size(), 1);
    QVERIFY(lost.first().endsWith("BU ARADA KAYIT YAPILAMAZ."));
    // Meanwhile no write begins, though the server would take it: records and the call log
    // alike are refused with the same message.
    for (const auto& write : std::initializer_list<std::function<void()>> {
             [] { directory::InsertRecord("KAYITLAR", company("BOYA", "ARADA")); },
             [] {
                 callerid::AramaKaydet({{"ARAYAN", "05321112233", "", "", "", "", ""}});
             },
         }) {
        try {
            write();
            QFAIL("a write went through while the server counted as lost");
        } catch (const store::DbError& e) {
            QVERIFY2(e.text().startsWith("VERİTABANI SUNUCUSU İLE BAĞLANTI YOK"), qPrintable(e.text()));
        }
    }
    QCOMPARE(rowCount("KAYITLAR"), 0);
    QCOMPARE(rowCount("ARAMALAR"), 0);
    // The server itself still answers: the desk is back on a new line.
    QTRY_VERIFY_WITH_TIMEOUT(store::ServerLink::instance().connected(), 15000);
    directory::InsertRecord("KAYITLAR", company("BOYA", "YİNE"));
    QCOMPARE(rowCount("KAYITLAR"), 1);
}

void DesksLiveTest::searchWhileTheServerIsStopped()
{
    if (!m_folder->onServer())
        QSKIP("needs the server engine");
    directory::AddCategory("KATEGORI", "köşe");
    directory::AddCategory("KATEGORI", "boya");
    for (const char* name : {"AKIN BOYA", "BAL GIDA"})
        directory::InsertRecord("KAYITLAR", company("KÖŞE", QString::fromUtf8(name)));
    directory::InsertRecord("KAYITLAR", company("BOYA", "CAN ARI"));
    m_list->KATEGORIYukle();
    m_list->DetayliAra();
    QCOMPARE(listedNames(*m_list), (QStringList {"AKIN BOYA", "BAL GIDA", "CAN ARI"}));

    testsupport::PgServer* server = testsupport::PgServer::shared();
    QVERIFY(server->pause(true));
    auto resume = qScopeGuard([server] { server->pause(false); });
    // A search, a category chosen, the search box emptied: each answers from what the desk
    // holds, well before any wait for the server would end.
    QElapsedTimer took;
    took.start();
    m_list->searchBox()->setText("bal");
    m_list->DetayliAra();
    QVERIFY2(took.elapsed() < 8000, qPrintable(QString::number(took.elapsed())));
    QCOMPARE(listedNames(*m_list), (QStringList {"BAL GIDA"}));
    QCOMPARE(m_list->countLabel()->text(), QString("Bulunan Firma Sayısı: 1"));
    const QStringList silent = m_status.filter("VERİTABANI SUNUCUSU YANIT VERMİYOR");
    QCOMPARE(silent.size(), 1);
    took.restart();
    m_list->searchBox()->clear();
    m_list->categoryBox()->setCurrentText("KÖŞE"); // the filter refills at once
    QCOMPARE(listedNames(*m_list), (QStringList {"AKIN BOYA", "BAL GIDA"}));
    m_list->categoryBox()->setCurrentIndex(0);
    QCOMPARE(listedNames(*m_list), (QStringList {"AKIN BOYA", "BAL GIDA", "CAN ARI"}));
    QVERIFY2(took.elapsed() < 8000, qPrintable(QString::number(took.elapsed())));

    // The server back: the status line clears and the list follows writes again.
    resume.dismiss();
    QVERIFY(server->pause(false));
    QTRY_VERIFY_WITH_TIMEOUT(!m_status.isEmpty() && m_status.last().isEmpty(), 30000);
    QVERIFY(store::ServerLink::instance().connected());
    writtenElsewhere("KAYITLAR", "insert into KAYITLAR (kategori, firma_adi) values ('KÖŞE', 'AAA ŞİRKET')");
    QTRY_COMPARE_WITH_TIMEOUT(listedNames(*m_list), (QStringList {"AAA ŞİRKET", "AKIN BOYA", "BAL GIDA", "CAN ARI"}),
                              10000);
}

void DesksLiveTest::firstReadWhileTheServerIsStopped()
{
    if (!m_folder->onServer())
        QSKIP("needs the server engine");
    directory::AddCategory("KATEGORI", "köşe");
    for (const char* name : {"AKIN BOYA", "BAL GIDA"})
        directory::InsertRecord("KAYITLAR", company("KÖŞE", QString::fromUtf8(name)));
    testsupport::PgServer* server = testsupport::PgServer::shared();
    QVERIFY(server->pause(true));
    auto resume = qScopeGuard([server] { server->pause(false); });
    // Nothing held yet: the filter and the first read wait a moment each, not the server's
    // time-out; the list stays empty meanwhile and the line says why.
    QElapsedTimer took;
    took.start();
    m_list->KATEGORIYukle();
    m_list->DetayliAra();
    QVERIFY2(took.elapsed() < 8000, qPrintable(QString::number(took.elapsed())));
    QVERIFY(m_list->isReading());
    QCOMPARE(m_list->model()->rowCount(), 0);
    QCOMPARE(m_list->categoryBox()->count(), 1);
    QCOMPARE(m_list->categoryBox()->currentText(), QString("TÜMÜ"));
    QVERIFY(!m_status.filter("VERİTABANI SUNUCUSU YANIT VERMİYOR").isEmpty());

    // The server back: the list fills and the filter gets its names, "TÜMÜ" still chosen.
    resume.dismiss();
    QVERIFY(server->pause(false));
    QTRY_COMPARE_WITH_TIMEOUT(listedNames(*m_list), (QStringList {"AKIN BOYA", "BAL GIDA"}), 30000);
    QTRY_COMPARE(m_list->categoryBox()->count(), 2);
    QCOMPARE(m_list->categoryBox()->itemText(1), QString("KÖŞE"));
    QCOMPARE(m_list->categoryBox()->currentIndex(), 0);
    QTRY_VERIFY(!m_status.isEmpty() && m_status.last().isEmpty());
}

void DesksLiveTest::saveAndDeleteWhileTheServerIsStopped()
{
    if (!m_folder->onServer())
        QSKIP("needs the server engine");
    directory::AddCategory("KATEGORI", "boya");
    directory::InsertRecord("KAYITLAR", company("BOYA", "AKIN BOYA"));
    m_list->KATEGORIYukle();
    m_list->DetayliAra();
    m_list->addRecord();
    auto* add = m_host->findChild<QDialog*>("Form2");
    QVERIFY(add);
    add->findChild<QComboBox*>("Combo1")->setCurrentText("BOYA");
    auto* name = add->findChild<QLineEdit*>("Text2");
    name->setText("bal gıda");
    testsupport::PgServer* server = testsupport::PgServer::shared();

    // The save waits a moment, then the form waits disabled while the window goes on; the
    // write lands once the server answers, and the form goes on as after any save.
    QVERIFY(server->pause(true));
    auto resume = qScopeGuard([server] { server->pause(false); });
    QElapsedTimer took;
    took.start();
    m_dialogs->yesNo.enqueue(true);
    add->findChild<QPushButton*>("Button1")->click();
    QVERIFY2(took.elapsed() < 8000, qPrintable(QString::number(took.elapsed())));
    QVERIFY(!add->isEnabled());
    QVERIFY(server->pause(false));
    QTRY_VERIFY_WITH_TIMEOUT(add->isEnabled(), 30000);
    QCOMPARE(name->text(), QString());
    QTRY_COMPARE(listedNames(*m_list), (QStringList {"AKIN BOYA", "BAL GIDA"}));
    QCOMPARE(rowCount("KAYITLAR"), 2);
    add->close();

    // A delete likewise: the list waits disabled, then shows the row gone.
    m_list->view()->selectRow(0);
    QVERIFY(server->pause(true));
    took.restart();
    m_dialogs->yesNo.enqueue(true);
    m_list->deleteRecord();
    QVERIFY2(took.elapsed() < 8000, qPrintable(QString::number(took.elapsed())));
    QVERIFY(!m_list->view()->isEnabled());
    resume.dismiss();
    QVERIFY(server->pause(false));
    QTRY_VERIFY_WITH_TIMEOUT(m_list->view()->isEnabled(), 30000);
    QTRY_COMPARE(listedNames(*m_list), (QStringList {"BAL GIDA"}));
    QCOMPARE(rowCount("KAYITLAR"), 1);
}

void DesksLiveTest::callWhileTheServerIsStopped_data()
{
    QTest::addColumn<bool>("listHeld");
    QTest::newRow("list read before") << true;
    QTest::newRow("nothing read yet") << false;
}

void DesksLiveTest::callWhileTheServerIsStopped()
{
    QFETCH(bool, listHeld);
    if (!m_folder->onServer())
        QSKIP("needs the server engine");
    directory::InsertRecord("KAYITLAR", company("BOYA", "AKIN BOYA", "0212 555"));
    if (listHeld)
        m_list->DetayliAra();
    auto* popup = new callerid::CallerPopup(m_host.get());
    popup->hide();
    auto* calls = new callerid::IncomingCalls(m_host.get(), popup, m_host.get());
    calls->start();
    testsupport::PgServer* server = testsupport::PgServer::shared();
    QVERIFY(server->pause(true));
    auto resume = qScopeGuard([server] { server->pause(false); });
    // The call pops up with its number long before any wait for the server ends, named from
    // the list the desk holds where it holds one, and waits to be logged; the window is not
    // held meanwhile.
    QElapsedTimer took;
    took.start();
    calls->handleCall("0212 555");
    QVERIFY2(took.elapsed() < 8000, qPrintable(QString::number(took.elapsed())));
    QTRY_VERIFY_WITH_TIMEOUT(popup->isVisibleTo(m_host.get()), 8000);
    QVERIFY2(took.elapsed() < 10000, qPrintable(QString::number(took.elapsed())));
    auto* names = popup->findChild<QPlainTextEdit*>("Text2");
    if (listHeld) {
        QCOMPARE(names->toPlainText(), QString("AKIN BOYA"));
    } else {
        QCOMPARE(popup->findChild<QLabel*>("Label12")->text(), QString("ARAYAN NUMARA - REHBER OKUNAMADI"));
        QCOMPARE(popup->findChild<QLineEdit*>("Text3")->text(), QString("0212 555"));
    }
    QCOMPARE(calls->pendingCalls(), 1);
    // The server back: the caller is named and the call is in the log, once.
    resume.dismiss();
    QVERIFY(server->pause(false));
    QTRY_COMPARE_WITH_TIMEOUT(calls->pendingCalls(), 0, 40000);
    QTRY_COMPARE(names->toPlainText(), QString("AKIN BOYA"));
    QCOMPARE(rowCount("ARAMALAR"), 1);
}

void DesksLiveTest::manyCallsAtOnceRefillTheLogOnce()
{
    if (!m_folder->onServer())
        QSKIP("needs the server engine");
    Peer peer;
    QVERIFY(startPeer(peer));
    int announced = 0;
    auto watch = connect(&store::Changes::instance(), &store::Changes::changed, this,
                         [&announced](const QString& table) { announced += table == QLatin1String("ARAMALAR"); });
    auto done = qScopeGuard([watch] { disconnect(watch); });
    peer.send("oldcall ESKİ 400");
    QVERIFY(peer.waitFor("ok", 10000));
    QTRY_VERIFY_WITH_TIMEOUT(announced > 0, 3000);
    QTest::qWait(500); // the rest of the notices, were they told one by one
    QVERIFY2(announced < 10, qPrintable(QString::number(announced))); // not once per row
    QCOMPARE(rowCount("ARAMALAR"), 400);
}

void DesksLiveTest::sharedCallsShownOnlyWhereWanted_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("command"); // of the other desk
    QTest::addColumn<bool>("shown");
    QTest::newRow("shared calls on") << "1"
                                     << "call ARAYAN" << true;
    QTest::newRow("off by default") << ""
                                    << "call ARAYAN" << false;
    QTest::newRow("an old call is history") << "1"
                                            << "oldcall ARAYAN" << false;
    // The other desk's clock does not decide: a call is as old as it is.
    QTest::newRow("a desk's clock 11 minutes ahead") << "1"
                                                     << "livecall ARAYAN 660" << true;
    QTest::newRow("a desk on another time zone") << "1"
                                                 << "livecall ARAYAN -10800" << true;
    QTest::newRow("a name too long for a notice") << "1"
                                                  << "call " + QString(100000, QChar(u'Ş')) << true;
}

void DesksLiveTest::sharedCallsShownOnlyWhereWanted()
{
    QFETCH(QString, setting);
    QFETCH(QString, command);
    QFETCH(bool, shown);
    if (!m_folder->onServer())
        QSKIP("calls reach other desks through the server");
    if (!setting.isEmpty())
        common::settings::SetValue("CallerId/SharedCalls", setting);
    const QString name = command.section(' ', 1, 1);
    directory::InsertRecord("KAYITLAR", company("BOYA", name, "0212 555"));
    auto* popup = new callerid::CallerPopup(m_host.get());
    popup->hide();
    auto* calls = new callerid::IncomingCalls(m_host.get(), popup, m_host.get());
    calls->start();
    Peer peer;
    QVERIFY(startPeer(peer));
    peer.send(command);
    QVERIFY(peer.waitFor("ok", 5000));

    if (shown) {
        QTRY_VERIFY_WITH_TIMEOUT(popup->isVisibleTo(m_host.get()), 3000);
        QCOMPARE(popup->findChild<QLabel*>("Label12")->text(), QString("TANIMLI NUMARA ARIYOR"));
        QCOMPARE(popup->findChild<QPlainTextEdit*>("Text2")->toPlainText(), name.left(250));
        QCOMPARE(popup->findChild<QLineEdit*>("xpText2")->text(), QString("0212 555"));
    } else {
        QTest::qWait(1500); // time enough for the word of the call to arrive
        QVERIFY(!popup->isVisibleTo(m_host.get()));
    }
    QCOMPARE(rowCount("ARAMALAR"), 1); // logged once, by the desk that had the call
    {
        store::Connection db(store::kFirmalarFile);
        QCOMPARE(db.select("select firma_adi from ARAMALAR").textAt(0), name); // and whole
    }
    QVERIFY(peer.line("shared").isNull()); // the logging desk does not show its own call twice
}

QTEST_MAIN(DesksLiveTest)
#include "tst_desks_live.moc"
