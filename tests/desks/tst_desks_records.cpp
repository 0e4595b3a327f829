// Two programs on one directory: what a save or a delete does when the other one has
// deleted or changed the row in the meantime. The other program is the sqlite3 shell on
// the data file, or psql on the server.
#include "companies/companyprofile.h"
#include "directory/directorylist.h"
#include "directory/records.h"
#include "persons/personprofile.h"
#include "store/connection.h"
#include "store/schema.h"
#include "support/pgserver.h"
#include "support/scripteddialogs.h"
#include "support/testfolder.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QtTest>
#include <utility>

using directory::DirectoryList;
using Record = std::array<QString, 17>;

namespace {

// Fills the first three of the 17 columns, stored as kategori, firma_adi and ilgili1; the other
// fourteen stay null strings. Tests rely on those being empty when they look for differences.
Record record(const QString& category, const QString& name, const QString& contact)
{
    Record r;
    r[0] = category;
    r[1] = name;
    r[2] = contact;
    return r;
}

// Any text other than "person" means the company directory here, and the same holds in
// editFormName and tableOf, so the three helpers agree for a given test row.
const directory::DirectoryProfile& profileNamed(const QString& which)
{
    return which == QLatin1String("person") ? persons::PersonProfile() : companies::CompanyProfile();
}

QString editFormName(const QString& which)
{
    return which == QLatin1String("person") ? QStringLiteral("Form9") : QStringLiteral("Form4");
}

QString tableOf(const QString& which)
{
    return which == QLatin1String("person") ? QStringLiteral("KISILER") : QStringLiteral("KAYITLAR");
}

QString cell(const QString& table, const QString& column, qint64 kodu)
{
    store::Connection db(store::kFirmalarFile);
    auto rs = db.select(QStringLiteral("select %1 from %2 where kodu = ?").arg(column, table), {kodu});
    return rs.atEnd() ? QStringLiteral("<none>") : rs.textAt(0);
}

int rowCount(const QString& table)
{
    store::Connection db(store::kFirmalarFile);
    // A count without grouping yields one row even for an empty table, so the value is read
    // without an atEnd check.
    return db.select(QStringLiteral("select count(*) from %1").arg(table)).textAt(0).toInt();
}

} // namespace

// The usual course of a test: insert rows, let the list or form read them, write to the same row
// from outside, then press the button and compare message, table and list. The outside write has
// to come after the window has read the row, or the window would hold nothing outdated and the
// test would prove nothing.
class DesksRecordsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void editOfRowGone_data();
    void editOfRowGone();
    void editOfChangedRow_data();
    void editOfChangedRow();
    void overwriteMeetsAThirdChange();
    void editCheckComparesEveryColumn_data();
    void editCheckComparesEveryColumn();
    void unchangedRowWithAbsentValuesSaves();
    void deleteOfRowGoneOrChanged_data();
    void deleteOfRowGoneOrChanged();
    void categoryDeletedElsewhere();
    void walFileShowsOutsideWrites();
    void logCutByHandIsNoticed_data();
    void logCutByHandIsNoticed();

private:
    // Runs SQL as another program on the same data file would.
    void otherProgram(const QString& sql);
    DirectoryList* listFor(const QString& which);
    // Returns null if no form with the expected name exists under m_host afterwards.
    QDialog* openEdit(const QString& which);

    std::unique_ptr<testsupport::TestFolder> m_folder;
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
    std::unique_ptr<QWidget> m_host;
    // A child of m_host, which deletes it; the pointer holds from listFor until cleanup.
    DirectoryList* m_list = nullptr;
};

// Looks for the command line shell once, before the tests. A failure in initTestCase makes Qt Test
// leave out the test functions, so a missing program is reported once by name instead of as a
// failure in every test.
void DesksRecordsTest::initTestCase()
{
    const QString shell = testsupport::ServerEngine() ? QStringLiteral("psql") : QStringLiteral("sqlite3");
    if (QStandardPaths::findExecutable(shell).isEmpty())
        QFAIL(qPrintable(shell + " is missing (scripts/install-deps installs it)"));
}

// Qt Test calls this before each test function and again for each of its data rows. The new folder
// gives every run its own data, which is why tests can speak of the first inserted row as kodu 1.
void DesksRecordsTest::init()
{
    m_folder = std::make_unique<testsupport::TestFolder>();
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
    m_host = std::make_unique<QWidget>();
}

// The widgets go first, because the list and forms work with the dialogs and the data folder; the
// folder goes last, when nothing on screen needs it any more.
void DesksRecordsTest::cleanup()
{
    m_host.reset();
    m_dialogs.reset();
    m_folder.reset();
}

// Runs the SQL in a separate process and waits for it, so the change is in place when the test
// goes on. The checks inside end only this helper: after a failure the calling test is marked as
// failed but still runs on.
void DesksRecordsTest::otherProgram(const QString& sql)
{
    QProcess p;
    if (m_folder->onServer()) {
        testsupport::PgServer* server = testsupport::PgServer::shared();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // psql takes the password from this variable, so it does not stop to prompt for one.
        env.insert(QStringLiteral("PGPASSWORD"), server->password());
        p.setProcessEnvironment(env);
        // -X keeps a personal psqlrc from altering the run, and ON_ERROR_STOP makes a failing
        // statement end psql with a nonzero exit code, which the check below depends on.
        p.start(QStringLiteral("psql"),
                {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                 QStringLiteral("-d"), server->url(m_folder->database()), QStringLiteral("-c"), sql});
    } else {
        p.start(QStringLiteral("sqlite3"), {m_folder->file(store::kFirmalarFile), sql});
    }
    // Also false when the program could not be started; otherwise it allows ten seconds.
    QVERIFY(p.waitForFinished(10000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
}

// Builds a list under m_host, loads its categories and then fills it. Afterwards the first row in
// list order is the selected one, and editRecord and deleteRecord act on it; tests pick names so
// that the row they mean comes first.
DirectoryList* DesksRecordsTest::listFor(const QString& which)
{
    m_list = new DirectoryList(profileNamed(which), m_host.get());
    m_list->KATEGORIYukle();
    m_list->DetayliAra(); // the person filter does not refill by itself
    return m_list;
}

// editRecord returns while the form is still open, so the test can write from outside, type into
// the form and press its button afterwards. The form is found by object name, at whatever depth
// under m_host.
QDialog* DesksRecordsTest::openEdit(const QString& which)
{
    listFor(which)->editRecord();
    return m_host->findChild<QDialog*>(editFormName(which));
}

void DesksRecordsTest::editOfRowGone_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("title");
    QTest::newRow("company") << "company"
                             << "BU FİRMA SİLİNMİŞ, ARTIK KAYITLI DEĞİL. DEĞİŞİKLİKLER KAYDEDİLMEDİ."
                             << "FİRMA YOK";
    QTest::newRow("person") << "person"
                            << "BU KİŞİ SİLİNMİŞ, ARTIK KAYITLI DEĞİL. DEĞİŞİKLİKLER KAYDEDİLMEDİ."
                            << "KİŞİ YOK";
}

// Saving a row that was deleted meanwhile must neither report success nor insert the row again.
// The second row, KALAN, shows that the save did not land on a neighbour and that the list was
// read anew.
void DesksRecordsTest::editOfRowGone()
{
    QFETCH(QString, which);
    QFETCH(QString, message);
    QFETCH(QString, title);
    const QString table = tableOf(which);
    directory::InsertRecord(table, record("BOYA", "GİDEN", "ALİ"));
    directory::InsertRecord(table, record("BOYA", "KALAN", "VELİ"));
    QDialog* form = openEdit(which);
    QVERIFY(form);
    // Makes sure the form was opened on the row that is about to be deleted; with KALAN in it, the
    // save would rightly succeed.
    QCOMPARE(form->findChild<QLineEdit*>("Text2")->text(), QString("GİDEN"));
    otherProgram(QStringLiteral("delete from %1 where firma_adi = 'GİDEN';").arg(table));
    form->findChild<QLineEdit*>("Text3")->setText("yeni");
    form->findChild<QPushButton*>("Button1")->click();

    QCOMPARE(m_dialogs->last().text, message);
    QCOMPARE(m_dialogs->last().title, title);
    QCOMPARE(m_dialogs->last().icon, common::Icon::Warning);
    // Searches every text shown, not just the last, so a success message followed by the warning
    // would fail too.
    QVERIFY(!m_dialogs->shownTexts().join("|").contains("GÜNCELLENDİ."));
    QVERIFY(!form->isVisible());
    QCOMPARE(rowCount(table), 1); // nothing brought back, the other row untouched
    QCOMPARE(m_list->model()->rowCount(), 1);
    QCOMPARE(m_list->model()->row(0).cells[1], QString("KALAN"));
    QCOMPARE(m_list->model()->row(0).cells[2], QString("VELİ"));
}

void DesksRecordsTest::editOfChangedRow_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<QString>("contactLine"); // the label of column 3 with the value the other program wrote
    const QString company = "BU FİRMANIN BİLGİLERİ SİZ DÜZENLERKEN BAŞKA BİR MASADA DEĞİŞTİRİLDİ. ŞİMDİKİ BİLGİLER:";
    const QString person = "BU KİŞİNİN BİLGİLERİ SİZ DÜZENLERKEN BAŞKA BİR MASADA DEĞİŞTİRİLDİ. ŞİMDİKİ BİLGİLER:";
    // The bool is the answer to the question: true writes the typed texts, false brings the stored
    // ones into the window. Both directories keep this value in ilgili1, but the label differs:
    // "İLGİLİ KİŞİ-1" for a company, "SOYADI" for a person.
    QTest::newRow("company, keep what was typed") << "company" << true << company << "İLGİLİ KİŞİ-1: MEHMET";
    QTest::newRow("company, take the current") << "company" << false << company << "İLGİLİ KİŞİ-1: MEHMET";
    QTest::newRow("person, keep what was typed") << "person" << true << person << "SOYADI: MEHMET";
    QTest::newRow("person, take the current") << "person" << false << person << "SOYADI: MEHMET";
}

void DesksRecordsTest::editOfChangedRow()
{
    QFETCH(QString, which);
    QFETCH(bool, overwrite);
    QFETCH(QString, firstLine);
    QFETCH(QString, contactLine);
    const QString table = tableOf(which);
    directory::InsertRecord(table, record("BOYA", "ORTAK", "ALİ"));
    QDialog* form = openEdit(which);
    QVERIFY(form);
    const qint64 kodu = m_list->selectedRow()->kodu;
    // Two columns are written but only one differs: ilgili1 goes from ALİ to MEHMET, while web was
    // empty already and is set to ''. The question must therefore list the contact alone.
    otherProgram(QStringLiteral("update %1 set ilgili1 = 'MEHMET', web = '' where kodu = %2;").arg(table).arg(kodu));
    form->findChild<QLineEdit*>("Text5")->setText("0212 555 11 22");

    // The answer is queued before the click, because the question is asked and answered while
    // click() is still running.
    m_dialogs->yesNo.enqueue(overwrite);
    form->findChild<QPushButton*>("Button1")->click();
    // value(0) yields a default entry if no message was shown, where an index past the end would
    // stop the program.
    const testsupport::ShownMessage question = m_dialogs->shown.value(0);
    QVERIFY(question.question);
    const QStringList lines = question.text.split('\n');
    QCOMPARE(lines.value(0), firstLine);
    // Only what differs from what the window showed, as it is now.
    QCOMPARE(lines.value(2), contactLine);
    QCOMPARE(lines.value(3), QString());
    QCOMPARE(lines.value(4), QString("SİZİN YAZDIKLARINIZ KAYDEDİLSİN Mİ?"));
    QCOMPARE(lines.value(5), QString("(HAYIR: ŞİMDİKİ BİLGİLER PENCEREYE GETİRİLİR.)"));

    if (overwrite) {
        QCOMPARE(m_dialogs->last().text.endsWith("BİLGİLERİ GÜNCELLENDİ."), true);
        QVERIFY(!form->isVisible());
        // Keeping one's own texts writes the whole form, not just the field that was typed in: the
        // contact still read ALİ there, so MEHMET is replaced along with the new phone number.
        QCOMPARE(cell(table, "ilgili1", kodu), QString("ALİ"));
        QCOMPARE(cell(table, "is1", kodu), QString("0212 555 11 22"));
        return;
    }
    // Nothing written; the window now shows the row as it is, and a second save stores that.
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(cell(table, "ilgili1", kodu), QString("MEHMET"));
    QCOMPARE(cell(table, "is1", kodu), QString(""));
    // Combo1 holds column 0 and the text fields follow the column order, TextN showing column N-1:
    // Text2 is firma_adi, Text3 ilgili1, Text5 is1, Text6 is2. The phone number typed into Text5
    // is gone, since the reload replaces the typed texts as well.
    QCOMPARE(form->findChild<QLineEdit*>("Text3")->text(), QString("MEHMET"));
    QCOMPARE(form->findChild<QLineEdit*>("Text5")->text(), QString(""));
    QCOMPARE(form->findChild<QLineEdit*>("Text2")->text(), QString("ORTAK"));
    QCOMPARE(form->findChild<QComboBox*>("Combo1")->currentText(), QString("BOYA"));
    // No answer is queued for this save. It goes through without a question because the form now
    // compares against the reloaded row; measured against the first reading, MEHMET would count as
    // a foreign change again.
    form->findChild<QLineEdit*>("Text6")->setText("0216 444 00 00");
    form->findChild<QPushButton*>("Button1")->click();
    QCOMPARE(m_dialogs->last().title, QString("GÜNCELLENDİ"));
    QCOMPARE(cell(table, "ilgili1", kodu), QString("MEHMET"));
    QCOMPARE(cell(table, "is2", kodu), QString("0216 444 00 00"));
}

// The scripted dialogs, with something done by another program just before a question is answered.
class ChangingDialogs final : public common::Dialogs {
public:
    // Takes the place of the scripted dialogs for as long as it lives and puts them back at the
    // end. As a local variable in a test it is gone before cleanup deletes the object m_inner
    // refers to.
    explicit ChangingDialogs(testsupport::ScriptedDialogs& inner) : m_inner(inner) { common::Dialogs::install(this); }
    ~ChangingDialogs() override { common::Dialogs::install(&m_inner); }
    // Runs at the next question and then no more; left empty, questions pass straight through.
    std::function<void()> beforeAnswer;

    void message(QWidget* p, common::Icon i, const QString& t, const QString& x) override
    {
        m_inner.message(p, i, t, x);
    }
    bool askYesNo(QWidget* p, common::Icon i, const QString& t, const QString& x) override
    {
        // The hook is taken out before it runs, so it fires once: the first question finds the
        // function, the second finds beforeAnswer empty. Since it runs before the inner dialog
        // answers, its write falls between the form's comparison and the user's yes.
        if (auto hook = std::exchange(beforeAnswer, nullptr))
            hook();
        return m_inner.askYesNo(p, i, t, x);
    }
    QString openFile(QWidget* p, const QString& t, const QString& s, const QString& f) override
    {
        return m_inner.openFile(p, t, s, f);
    }
    QString chooseFolder(QWidget* p, const QString& t, const QString& s) override
    {
        return m_inner.chooseFolder(p, t, s);
    }
    std::optional<QColor> chooseColor(QWidget* p, const QColor& c) override { return m_inner.chooseColor(p, c); }
    std::optional<QString> askText(QWidget* p, const QString& t, const QString& l, const QString& i) override
    {
        return m_inner.askText(p, t, l, i);
    }

private:
    testsupport::ScriptedDialogs& m_inner;
};

// The user says "keep mine" while a third program changes the row once more: that change
// is shown too instead of being overwritten unseen.
void DesksRecordsTest::overwriteMeetsAThirdChange()
{
    // The calls still end up in m_dialogs, so its queue of answers and its record of shown
    // messages work as in the other tests.
    ChangingDialogs changing(*m_dialogs);
    directory::InsertRecord("KAYITLAR", record("BOYA", "ORTAK", "ALİ"));
    QDialog* form = openEdit("company");
    const qint64 kodu = m_list->selectedRow()->kodu;
    otherProgram(QStringLiteral("update KAYITLAR set ilgili1 = 'MEHMET' where kodu = %1;").arg(kodu));
    // Runs inside the click below, when the form has already compared the row and found MEHMET but
    // has not yet written anything.
    changing.beforeAnswer
        = [&] { otherProgram(QStringLiteral("update KAYITLAR set ilgili2 = 'AYŞE' where kodu = %1;").arg(kodu)); };
    // Yes to the first question, about MEHMET, and no to the second, about AYŞE.
    m_dialogs->yesNo << true << false;
    form->findChild<QPushButton*>("Button1")->click();
    // Two questions and nothing else: a third entry would mean that a save was reported although
    // the last answer was no.
    QCOMPARE(m_dialogs->shown.size(), 2);
    QVERIFY(m_dialogs->shown[1].question);
    // The line breaks on both sides make this match a whole line, label and value.
    QVERIFY(m_dialogs->shown[1].text.contains("\nİLGİLİ KİŞİ-2: AYŞE\n"));
    QVERIFY(!m_dialogs->shown[1].text.contains("MEHMET")); // already shown the first time
    QCOMPARE(cell("KAYITLAR", "ilgili2", kodu), QString("AYŞE"));
    QCOMPARE(cell("KAYITLAR", "ilgili1", kodu), QString("MEHMET"));
    QCOMPARE(form->findChild<QLineEdit*>("Text7")->text(), QString("AYŞE"));
    // MEHMET appears although the user first chose to overwrite it: the final no loads the
    // complete current row, and the first yes never led to a write.
    QCOMPARE(form->findChild<QLineEdit*>("Text3")->text(), QString("MEHMET"));
}

void DesksRecordsTest::editCheckComparesEveryColumn_data()
{
    QTest::addColumn<int>("column");
    // One data row for each record column, named after it, so a failure names the column that was
    // not compared.
    for (int c = 0; c < store::kRecordColumnCount; ++c)
        QTest::newRow(qPrintable(store::RecordColumns().at(c))) << c;
}

void DesksRecordsTest::editCheckComparesEveryColumn()
{
    // Whichever column another desk changed, the first and the last among them, a save
    // of what the window showed before does not overwrite it unseen.
    QFETCH(int, column);
    directory::RecordTexts shown;
    // Every column gets a text of its own, "ESKİ 0", "ESKİ 1" and so on, so two columns mixed up
    // in the comparison would not pass as equal.
    for (int c = 0; c < store::kRecordColumnCount; ++c)
        shown[size_t(c)] = QStringLiteral("ESKİ %1").arg(c);
    directory::InsertRecord("KAYITLAR", shown);
    const QString name = store::RecordColumns().at(column);
    qint64 kodu = 0;
    {
        // The row just inserted has the highest kodu. The braces close this connection before
        // UpdateRecord does its work.
        store::Connection other(store::kFirmalarFile);
        kodu = other.select("select max(kodu) from KAYITLAR").int64At(0);
        other.execute(QStringLiteral("update KAYITLAR set %1 = 'BAŞKA MASA' where kodu = ?").arg(name), {kodu});
    }
    directory::RecordTexts typed = shown;
    // The typed change goes into a different column from the foreign one: normally column 1, but
    // column 2 when column 1 is the one under test. The conflict is then found only if columns the
    // user did not touch are compared too.
    typed[column == 1 ? 2 : 1] = QStringLiteral("YAZILAN");
    // The last argument is the row as the window first showed it, which the stored row is measured
    // against; typed holds what would be written. On a conflict, current brings back the stored
    // row, and the cell check below proves that nothing was written.
    const directory::WriteResult result = directory::UpdateRecord("KAYITLAR", kodu, typed, &shown);
    QCOMPARE(int(result.outcome), int(directory::WriteOutcome::Changed));
    QCOMPARE(result.current[size_t(column)], QString("BAŞKA MASA"));
    QCOMPARE(cell("KAYITLAR", name, kodu), QString("BAŞKA MASA"));
}

void DesksRecordsTest::unchangedRowWithAbsentValuesSaves()
{
    // A row of an older file, whose table allowed absent values, is listed with empty
    // texts; saving it is not taken for a change made elsewhere.
    if (m_folder->onServer()) {
        // On the server the columns keep their types, so only the ban on absent values is lifted,
        // for the two columns that receive NULL.
        otherProgram("alter table KAYITLAR alter column kategori drop not null, alter column web drop not null;"
                     " insert into KAYITLAR (kategori, firma_adi, web) values (NULL, 'ESKİ', NULL);");
    } else {
        // Without column types a number stays a number.
        store::Connection db(store::kFirmalarFile);
        db.executeScript("drop table KAYITLAR; create table KAYITLAR (kodu integer primary key, kategori, firma_adi,"
                         " ilgili1, cep1, is1, is2, ilgili2, cep2, faks1, faks2, ulke, sehir, ilce, postakodu, email,"
                         " web, acikadres);");
        // Columns declared without a type convert nothing in SQLite, so 34000 is stored as an
        // integer while the form holds text. The comparison must treat the two as equal, just as
        // it must NULL and an empty text.
        db.execute("insert into KAYITLAR (kategori, firma_adi, postakodu) values (NULL, ?, 34000)", {"ESKİ"});
    }
    QDialog* form = openEdit("company");
    QVERIFY(form);
    form->findChild<QLineEdit*>("Text3")->setText("ALİ");
    form->findChild<QPushButton*>("Button1")->click();
    // Exactly one message: a question about a foreign change would add a second entry to this
    // list.
    QCOMPARE(m_dialogs->shownTexts(), QStringList {"FİRMA BİLGİLERİ GÜNCELLENDİ."});
    QCOMPARE(cell("KAYITLAR", "ilgili1", 1), QString("ALİ"));
}

void DesksRecordsTest::deleteOfRowGoneOrChanged_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("other"); // what the other program does to row 1
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("leftInTable"); // names, in kodu order
    // In each statement %1 stands for the table name, which the test puts in. "A GİDECEK" sorts
    // before KALAN, so the row selected in the list is also the one with kodu 1 that these
    // statements touch.
    QTest::newRow("company gone") << "company"
                                  << "delete from %1 where kodu = 1;"
                                  << "BU FİRMA ZATEN SİLİNMİŞ."
                                  << "FİRMA YOK"
                                  << "KALAN";
    QTest::newRow("company changed")
        << "company"
        << "update %1 set cep1 = '0555' where kodu = 1;"
        << "BU FİRMANIN BİLGİLERİ BAŞKA BİR MASADA DEĞİŞTİRİLDİ; FİRMA SİLİNMEDİ. LİSTE YENİLENDİ, ŞİMDİKİ BİLGİLERE "
           "BAKIP YENİDEN DENEYİNİZ."
        << "UYARI"
        << "A GİDECEK,KALAN";
    QTest::newRow("person gone") << "person"
                                 << "delete from %1 where kodu = 1;"
                                 << "BU KİŞİ ZATEN SİLİNMİŞ."
                                 << "KİŞİ YOK"
                                 << "KALAN";
    QTest::newRow("person changed")
        << "person"
        << "update %1 set kategori = 'AİLE' where kodu = 1;"
        << "BU KİŞİNİN BİLGİLERİ BAŞKA BİR MASADA DEĞİŞTİRİLDİ; KİŞİ SİLİNMEDİ. LİSTE YENİLENDİ, ŞİMDİKİ BİLGİLERE "
           "BAKIP YENİDEN DENEYİNİZ."
        << "UYARI"
        << "A GİDECEK,KALAN";
}

void DesksRecordsTest::deleteOfRowGoneOrChanged()
{
    QFETCH(QString, which);
    QFETCH(QString, other);
    QFETCH(QString, message);
    QFETCH(QString, title);
    QFETCH(QString, leftInTable);
    const QString table = tableOf(which);
    directory::InsertRecord(table, record("BOYA", "A GİDECEK", ""));
    directory::InsertRecord(table, record("BOYA", "KALAN", ""));
    listFor(which);
    // The outside statements name kodu 1, so the case holds only if that row is the selected one.
    QCOMPARE(m_list->selectedRow()->kodu, 1);
    otherProgram(other.arg(table));
    // The user agrees to the deletion, so it must be the state of the row, not the answer, that
    // keeps a changed row from being removed.
    m_dialogs->yesNo.enqueue(true);
    m_list->deleteRecord();
    QCOMPARE(m_dialogs->last().text, message);
    QCOMPARE(m_dialogs->last().title, title);
    QStringList left;
    store::Connection db(store::kFirmalarFile);
    // Reads the table itself, in kodu order, to compare with leftInTable; the list is then checked
    // against this result, as it must have been refreshed after the warning.
    for (auto rs = db.select(QStringLiteral("select firma_adi from %1 order by kodu").arg(table)); !rs.atEnd();
         rs.next())
        left << rs.textAt(0);
    QCOMPARE(left.join(','), leftInTable);
    QCOMPARE(m_list->model()->rowCount(), int(left.size())); // the list shows it as it is
}

void DesksRecordsTest::categoryDeletedElsewhere()
{
    // Categories are stored in capitals, which is why the outside delete names BOYA. The capital
    // of the dotless ı is I, so "gıda" becomes GIDA.
    directory::AddCategory("KATEGORI", "boya");
    directory::AddCategory("KATEGORI", "gıda");
    listFor("company")->showCategories();
    auto* form = m_host->findChild<QDialog*>("Form3");
    QVERIFY(form);
    otherProgram("delete from KATEGORI where kategori = 'BOYA';");
    m_dialogs->yesNo.enqueue(true);
    QTest::keyClick(form, Qt::Key_F3); // BOYA is selected first
    QCOMPARE(m_dialogs->last().text, QString("BU KATEGORİ ZATEN SİLİNMİŞ."));
    QCOMPARE(m_dialogs->last().title, QString("KATEGORİ YOK"));
    auto* list = form->findChild<QAbstractItemView*>("ListView1");
    // The window must drop the vanished category after the message, leaving GIDA as its one entry.
    QCOMPARE(list->model()->rowCount(), 1);
    QCOMPARE(list->model()->index(0, 0).data().toString(), QString("GIDA"));
}

// Another program may switch the desk's file to write-ahead logging: its commits then leave
// the file's header as it was, and the list must catch up all the same.
void DesksRecordsTest::walFileShowsOutsideWrites()
{
    if (m_folder->onServer())
        QSKIP("the desk's own file");
    directory::InsertRecord("KAYITLAR", record("GENEL", "İLK", ""));
    // The journal mode is recorded in the data file, so connections opened later use write-ahead
    // logging as well.
    otherProgram("PRAGMA journal_mode=WAL;");
    DirectoryList* list = listFor("company");
    const auto names = [&] {
        QStringList out;
        for (int i = 0; i < list->model()->rowCount(); ++i)
            out << list->model()->row(i).cells[1];
        // Sorted here and in expected by the same plain string order, so the comparison does not
        // depend on how the list arranges its rows.
        out.sort();
        return out;
    };
    QCOMPARE(names(), QStringList {"İLK"});
    QStringList expected {"İLK"};
    // Several rounds, because catching up must work again after an earlier catch-up. After round 2
    // the names are "DEĞİŞTİ 2", "YENİ 1" and "YENİ 2".
    for (int round = 1; round <= 3; ++round) {
        otherProgram(QStringLiteral("update KAYITLAR set firma_adi = 'DEĞİŞTİ %1' where kodu = 1;"
                                    "insert into KAYITLAR (kategori, firma_adi) values ('GENEL', 'YENİ %1');")
                         .arg(round));
        // Slot 0 stays the renamed row after each sort, since "DEĞİŞTİ" comes before "YENİ".
        expected[0] = QStringLiteral("DEĞİŞTİ %1").arg(round);
        expected << QStringLiteral("YENİ %1").arg(round);
        expected.sort();
        list->DetayliAra();
        QCOMPARE(names(), expected);
    }
}

void DesksRecordsTest::logCutByHandIsNoticed_data()
{
    QTest::addColumn<QString>("cut");
    QTest::newRow("entries deleted") << "delete from DEGISIKLIKLER;";
    // The delete matches no row; it is the truncate that empties the log. In PostgreSQL a truncate
    // does not fire row-level delete triggers, which makes this a separate case from deleting the
    // entries.
    QTest::newRow("log emptied") << "delete from DEGISIKLIKLER where 1 = 0; truncate DEGISIKLIKLER;";
}

// Someone cuts the change log by hand right after a write: the desk cannot tell what the
// cut entries said, so it reads the table whole instead of missing the write for good.
void DesksRecordsTest::logCutByHandIsNoticed()
{
    QFETCH(QString, cut);
    if (cut.contains("truncate") && !m_folder->onServer())
        QSKIP("a desk's file has no truncate");
    directory::InsertRecord("KAYITLAR", record("GENEL", "ÖNCE", ""));
    directory::InsertRecord("KAYITLAR", record("GENEL", "GİDECEK", ""));
    DirectoryList* list = listFor("company");
    QCOMPARE(list->model()->rowCount(), 2);
    // One transaction makes the three writes and the cut visible together, so the list has no
    // chance to read the log entries in between. Two rows become two other rows: ÖNCE is renamed,
    // GİDECEK goes and YENİ comes, so the row count alone would not give the change away.
    otherProgram("begin; update KAYITLAR set firma_adi = 'SONRA' where firma_adi = 'ÖNCE';"
                 "delete from KAYITLAR where firma_adi = 'GİDECEK';"
                 "insert into KAYITLAR (kategori, firma_adi) values ('GENEL', 'YENİ');"
                 + cut + " commit;");
    list->DetayliAra();
    QStringList names;
    for (int i = 0; i < list->model()->rowCount(); ++i)
        names << list->model()->row(i).cells[1];
    names.sort();
    // The extra parentheses keep the comma inside the braces from being read as another macro
    // argument.
    QCOMPARE(names, (QStringList {"SONRA", "YENİ"}));
}

// Provides main with an application object. The moc file is included below because the class with
// Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(DesksRecordsTest)
#include "tst_desks_records.moc"
