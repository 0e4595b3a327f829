// The shared base of both programs: the settings rule, the settings file written on first
// start, and the real dialogs behind the facade.
#include "common/appfolder.h"
#include "common/dialogs.h"
#include "common/settings.h"
#include "common/textclean.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

#include <functional>

namespace {

// Checks the settings rule, the text cleaning, the first settings file, the dialogs and the
// removable drive search against a real disk and real Qt windows. Around every test and data row,
// init and cleanup make and remove a fresh folder and point two environment variables at it, so no
// row sees what another wrote. Dialog calls block until their window closes, so a dialog test
// first queues its check with whenShown and then makes the call. The Turkish translator from
// initTestCase and the program title outlast a single test, as they belong to the whole process.
void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Gives an empty array when the file can't be opened as well as when it is empty, so a caller that
// needs the file must check for content.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs check on the modal window the facade opens, then lets the call return.
template <typename T> void whenShown(std::function<void(T*)> check)
{
    // The timer fires only once an event loop runs, which is the loop of the dialog opened
    // afterwards. So whenShown has to come before the blocking call.
    QTimer::singleShot(0, [check] {
        // The window may not be up yet when the timer fires, so this keeps processing events until
        // it is or the wait runs out.
        QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
        T* w = qobject_cast<T*>(QApplication::activeModalWidget());
        QVERIFY(w);
        // A failed QVERIFY or QCOMPARE inside check leaves only that lambda, not the test. The
        // callers therefore set a flag in it and verify the flag after the dialog call returns.
        check(w);
    });
}

} // namespace

class CommonTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void absentOrEmptyGivesDefault_data();
    void absentOrEmptyGivesDefault();
    void firstStartWritesSettingsFile();
    void unstorableCharacters_data();
    void unstorableCharacters();
    void questionDefaultsToNo();
    void choosersStartWhereTheUserWas();
    void removableDrives();

private:
    // Made anew by init and deleted by cleanup, which also removes the folder from disk. It is
    // null between tests.
    QTemporaryDir* m_folder = nullptr;
};

void CommonTest::initTestCase()
{
    // Installing a translator does not hand over its ownership, so qApp is made its parent and it
    // lives as long as the application. The chooser test needs it for the button text "İptal".
    auto* translator = new QTranslator(qApp);
    QVERIFY(translator->load(QStringLiteral("qtbase_tr"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    QApplication::installTranslator(translator);
}

void CommonTest::init()
{
    // Qt Test calls init before each data row too, so a row that writes no settings file really
    // starts without one.
    m_folder = new QTemporaryDir;
    qputenv("DALORA_APPFOLDER", m_folder->path().toUtf8());
    // The choosers remember their folder in the user's configuration: here, the test's.
    qputenv("XDG_CONFIG_HOME", m_folder->filePath(".config").toUtf8());
}

void CommonTest::cleanup()
{
    qunsetenv("DALORA_APPFOLDER");
    qunsetenv("XDG_CONFIG_HOME");
    delete m_folder;
    m_folder = nullptr;
}

void CommonTest::absentOrEmptyGivesDefault_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    // A null array stands for no file at all, which the test tells apart with isNull. The other
    // rows write their bytes as the whole file.
    QTest::newRow("no file") << QByteArray() << "LaunchToken"
                             << "7305194862";
    QTest::newRow("absent") << QByteArray("FIRMA=X\n") << "LaunchToken"
                            << "7305194862";
    QTest::newRow("empty") << QByteArray("LaunchToken=\n") << "LaunchToken"
                           << "7305194862";
    QTest::newRow("blanks") << QByteArray("LaunchToken=   \n") << "LaunchToken"
                            << "7305194862";
    QTest::newRow("empty quotes") << QByteArray("ArchivePassword=\"\"\n") << "ArchivePassword"
                                  << "5160937741";
    // A key under [General] is asked for by its bare name, just like one above any section header.
    // Keys of other sections carry the section, as in Mail/Port.
    QTest::newRow("set") << QByteArray("[General]\nLaunchToken=1112223334\n") << "LaunchToken"
                         << "1112223334";
    QTest::newRow("empty in a section") << QByteArray("[Mail]\nPort=\n") << "Mail/Port"
                                        << "587";
    QTest::newRow("set in a section") << QByteArray("[Mail]\nPort=2525\n") << "Mail/Port"
                                      << "2525";
    QTest::newRow("office name with a comma") << QByteArray("FIRMA=\"Yıldız Gıda, Ltd. Şti.\"\n") << "FIRMA"
                                              << "Yıldız Gıda, Ltd. Şti.";
    // Typed by hand, unquoted: every blank and comma stays as written.
    QTest::newRow("unquoted comma") << QByteArray("FIRMA=Yıldız Gıda, Ltd. Şti.\n") << "FIRMA"
                                    << "Yıldız Gıda, Ltd. Şti.";
    QTest::newRow("unquoted commas in a section")
        << QByteArray("FIRMA=X\n[Mail]\nPort=1\nCaFile=/etc/a, b ,,c.pem\n") << "Mail/CaFile"
        << "/etc/a, b ,,c.pem";
    // Only the quotes go: the blank before the second comma stays, though it stands outside them.
    QTest::newRow("comma beside quotes") << QByteArray("FIRMA=\"A, B\" , C\n") << "FIRMA"
                                         << "A, B , C";
    QTest::newRow("unknown key") << QByteArray() << "Yok/Boyle"
                                 << "";
}

void CommonTest::absentOrEmptyGivesDefault()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    if (!ini.isNull())
        writeFile(m_folder->filePath("dalora.ini"), ini);
    QCOMPARE(common::settings::Value(key), expected);
    // The backup program reads the file of the folder it is given, by the same rule.
    const QString fromFile = common::settings::ValueIn(m_folder->filePath("dalora.ini"), key, "yok");
    // ValueIn returns the fallback it was handed where the file has no usable value, and the
    // default is then looked up separately. For "Port=" it must give "yok", which becomes 587; an
    // empty string coming back would fail the row.
    QCOMPARE(fromFile == "yok" ? common::settings::DefaultValue(key) : fromFile, expected);
}

void CommonTest::unstorableCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<int>("removed");
    QTest::newRow("plain Turkish") << "ŞİŞLİ çarşı"
                                   << "ŞİŞLİ çarşı" << 0;
    QTest::newRow("tab and line ends stay") << "a\tb\r\nc"
                                            << "a\tb\r\nc" << 0;
    // Joined from parts because a plain C string literal would end at the zero character.
    QTest::newRow("U+0000 in the middle") << QString("ön") + QChar(0) + "son"
                                          << "önson" << 1;
    QTest::newRow("other controls") << QString(QChar(1)) + "a" + QChar(0x1F) + QChar(0x0B) << "a" << 3;
    QTest::newRow("noncharacters") << QString(QChar(0xFFFE)) + "x" + QChar(0xFFFF) << "x" << 2;
    // The building is one character made of two UTF-16 halves and must survive. The lone low half
    // after it and the lone high half at the end are each counted, giving 2.
    QTest::newRow("pair stays, halves go") << QStringLiteral("🏢") + QChar(0xDC00) + "y" + QChar(0xD800) << "🏢y" << 2;
}

void CommonTest::unstorableCharacters()
{
    QFETCH(QString, text);
    QFETCH(QString, kept);
    QFETCH(int, removed);
    // Starts at a count no text can have, so that a row expecting 0 also proves the function wrote
    // the number.
    int gone = -1;
    QCOMPARE(common::WithoutUnstorable(text, &gone), kept);
    QCOMPARE(gone, removed);
    QCOMPARE(common::HasUnstorable(text), removed > 0);
}

void CommonTest::firstStartWritesSettingsFile()
{
    const QString ini = m_folder->filePath("dalora.ini");
    common::PrepareAppFolder();
    const QByteArray text = readFile(ini);
    QVERIFY(!text.isEmpty());
    const QList<QByteArray> lines = text.split('\n');

    // Each key on its own line under its section, with its comment on the line above.
    const QList<QPair<QByteArray, QByteArray>> expected {{"FIRMA=DALORA OFİS", "General"},
                                                         {";DefaultLoginPassword=", "General"},
                                                         {";ArchivePassword=", "General"},
                                                         {";LaunchToken=", "General"},
                                                         {"Device=", "CallerId"},
                                                         {"AreaCode=", "CallerId"},
                                                         {"Extension=", "CallerId"},
                                                         {";AmiSecret=", "CallerId"},
                                                         {"CaFile=", "Mail"},
                                                         {"Port=587", "Mail"},
                                                         {"TimeoutSeconds=120", "Mail"}};
    for (const auto& [line, section] : expected) {
        // The whole line must match, so ";LaunchToken=" also proves that nothing follows the
        // equals sign. The index must be above 0 because the line before it is read next.
        const int at = lines.indexOf(line);
        QVERIFY2(at > 0, line.constData());
        // A comment has a blank after its semicolon and a switched-off key has none, so a key such
        // as ";ArchivePassword=" can't pass as the comment of the line below it.
        QVERIFY2(lines[at - 1].startsWith("; ") && lines[at - 1].size() > 10, line.constData());
        // Walks up to the nearest section header, which is the section an INI reader would put the
        // key in.
        int header = at;
        while (header >= 0 && !lines[header].startsWith('['))
            --header;
        QVERIFY(header >= 0);
        QCOMPARE(lines[header], "[" + section + "]");
    }
    // Neither a password nor the launch token is written out.
    for (const QByteArray secret : {"5160937741", "7305194862", "580297"})
        QVERIFY2(!text.contains(secret), secret.constData());

    // The file is one QSettings reads, and it changes nothing of what the programs read.
    QSettings read(ini, QSettings::IniFormat);
    QCOMPARE(read.status(), QSettings::NoError);
    QCOMPARE(read.value("FIRMA").toString(), QString("DALORA OFİS"));
    QCOMPARE(read.value("Mail/Port").toString(), QString("587"));
    // A line that begins with a semicolon is a comment to QSettings, so the key counts as absent
    // and its default applies.
    QVERIFY(!read.contains("ArchivePassword"));
    for (const auto& known : common::settings::KnownSettings())
        QCOMPARE(common::settings::Value(known.key), known.defaultValue);

    // A file that is there is never written over.
    writeFile(ini, "FIRMA=Kendi Adımız\n");
    common::PrepareAppFolder();
    QCOMPARE(readFile(ini), QByteArray("FIRMA=Kendi Adımız\n"));
}

void CommonTest::questionDefaultsToNo()
{
    common::Dialogs::setProgramTitle("YEDEKLEME ÜNİTESİ");
    bool checked = false;
    whenShown<QMessageBox>([&checked](QMessageBox* box) {
        // The call below passes an empty title, so the box must show the program title instead.
        QCOMPARE(box->windowTitle(), QString("YEDEKLEME ÜNİTESİ"));
        QCOMPARE(box->text(), QString("SEÇİLİ YEDEK GERİ YÜKLENSİN Mİ?"));
        QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
        checked = true;
        // Enter takes the default answer.
        QTest::keyClick(box, Qt::Key_Return);
    });
    const bool yes = common::AskYesNo(nullptr, common::Icon::Question, QString(), "SEÇİLİ YEDEK GERİ YÜKLENSİN Mİ?");
    QVERIFY(checked);
    QVERIFY(!yes);
    // The title is shared by all dialogs of the process, so it is set again for the tests that
    // follow.
    common::Dialogs::setProgramTitle("DALORA");
}

void CommonTest::choosersStartWhereTheUserWas()
{
    QTemporaryDir chosen;
    writeFile(chosen.filePath("eski.ksd"), "x");
    bool checked = false;
    whenShown<QFileDialog>([&](QFileDialog* d) {
        // Nothing chosen yet: the home folder, in Qt's own Turkish chooser.
        QCOMPARE(QDir(d->directory()).canonicalPath(), QDir(QDir::homePath()).canonicalPath());
        QVERIFY(d->testOption(QFileDialog::DontUseNativeDialog));
        QVERIFY(d->sidebarUrls().contains(QUrl::fromLocalFile(QDir::homePath())));
        QCOMPARE(d->windowTitle(), QString("Nereye Yedek Alınsın?"));
        auto* buttons = d->findChild<QDialogButtonBox*>();
        QVERIFY(buttons);
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QString("İptal"));
        d->setDirectory(chosen.path());
        d->selectFile(chosen.path());
        // QFileDialog declares accept as protected, while QDialog has it public and virtual.
        // Calling through the base class still runs the file dialog's own version.
        static_cast<QDialog*>(d)->accept();
        checked = true;
    });
    const QString folder = common::Dialogs::get().chooseFolder(nullptr, "Nereye Yedek Alınsın?", QString());
    QVERIFY(checked);
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link.
    QCOMPARE(QDir(folder).canonicalPath(), QDir(chosen.path()).canonicalPath());

    // The next chooser opens where the last one ended.
    checked = false;
    whenShown<QFileDialog>([&](QFileDialog* d) {
        QCOMPARE(QDir(d->directory()).canonicalPath(), QDir(chosen.path()).canonicalPath());
        checked = true;
        d->reject();
    });
    // A cancelled chooser gives an empty path.
    QCOMPARE(common::Dialogs::get().openFile(nullptr, QString(), QString(), "Yedek Dosyası (*.ksd)"), QString());
    QVERIFY(checked);

    // ... also in the next run of a program, unless that folder has gone since.
    QSettings remembered(m_folder->filePath(".config/dalora/son-klasor.ini"), QSettings::IniFormat);
    QCOMPARE(QDir(remembered.value("Klasor").toString()).canonicalPath(), QDir(chosen.path()).canonicalPath());
    remembered.setValue("Klasor", m_folder->filePath("gitti"));
    // Writes the value out now; left alone, QSettings would save it later, from the event loop or
    // on destruction.
    remembered.sync();
    QCOMPARE(common::ChooserStartFolder(), QDir::homePath());
}

void CommonTest::removableDrives()
{
    QTemporaryDir media, run;
    QDir().mkpath(media.filePath("FLASH DİSK"));
    QDir().mkpath(media.filePath("HARİCİ"));
    writeFile(media.filePath("not-a-drive.txt"), "x");
    QDir().mkpath(run.filePath("USB"));
    // Folders come sorted within a root and the roots keep the order given. The text file and the
    // root that does not exist add nothing.
    QCOMPARE(common::RemovableDriveFolders({media.path(), run.path(), m_folder->filePath("yok")}),
             (QStringList {media.filePath("FLASH DİSK"), media.filePath("HARİCİ"), run.filePath("USB")}));
    const QStringList roots = common::RemovableDriveRoots();
    // Checked first, since a failure here returns before the two elements are indexed.
    QCOMPARE(roots.size(), 2);
    QVERIFY(roots[0].startsWith("/media/"));
    QVERIFY(roots[1].startsWith("/run/media/"));
}

// Creates a QApplication, which the message box and the choosers need.
QTEST_MAIN(CommonTest)
#include "tst_common.moc"
