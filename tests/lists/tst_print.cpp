// "YAZDIR" in both directory windows: the shown list in a preview, saved as PDF and read back
// with pdftotext page by page.
#include "common/clock.h"
#include "directory/directorylist.h"
#include "directory/records.h"
#include "persons/personwindow.h"
#include "shell/mainwindow.h"
#include "support/scripteddialogs.h"
#include "support/testfolder.h"

#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs a command line tool to its end and returns its standard output as UTF-8. A tool that does
// not start, runs past 60 seconds or ends with a non-zero code has its error output logged and
// gives an empty string, so the text checks in the callers fail.
QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning().noquote() << program << p.readAllStandardError();
        return QString();
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Searches the top-level widgets by object name. A hidden dialog of that name is passed over, so
// nullptr also means that the dialog was closed. The caller does not own the result.
QDialog* visibleWindow(const char* name)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* d = qobject_cast<QDialog*>(w);
        if (d && d->isVisible() && d->objectName() == QLatin1String(name))
            return d;
    }
    return nullptr;
}

} // namespace

class PrintTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void shownListPrintedPageByPage_data();
    void shownListPrintedPageByPage();
    void pdfReplacesAFileOnlyOnAYes();

private:
    std::unique_ptr<testsupport::TestFolder> m_folder;
    // Tests queue answers in files and yesNo before a click, then read back the messages that were
    // shown.
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
    std::unique_ptr<shell::MainWindow> m_main;
};

void PrintTest::init()
{
    m_folder = std::make_unique<testsupport::TestFolder>();
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
    // The fixed moment makes the page head predictable: the print must show it as "05.03.2026
    // 14:30".
    common::setNowForTests(QDateTime(QDate(2026, 3, 5), QTime(14, 30)));
    // These two categories are the ones the inserted rows carry in field 0, GENEL for companies
    // and AİLE for persons.
    directory::AddCategory("KATEGORI", "GENEL");
    directory::AddCategory("KKATEGORI", "AİLE");
    shell::MainWindow::SetEndProgram([] {});
    m_main = std::make_unique<shell::MainWindow>();
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
}

// Runs after each data row, also when a check has left the test early, so the preview may still be
// open here. The main window goes before the scripted dialogs and the folder, which were set up
// before it.
void PrintTest::cleanup()
{
    if (QDialog* preview = visibleWindow("PrintPreview"))
        preview->close();
    m_main.reset();
    m_dialogs.reset();
    m_folder.reset();
    common::setNowForTests(QDateTime());
}

void PrintTest::shownListPrintedPageByPage_data()
{
    // The column name must match the QFETCH in the test. Each row gets its own init and cleanup,
    // so the two lists never share records.
    QTest::addColumn<bool>("persons");
    QTest::newRow("company list") << false;
    QTest::newRow("person list") << true;
}

void PrintTest::shownListPrintedPageByPage()
{
    QFETCH(bool, persons);
    const QString table = persons ? "KISILER" : "KAYITLAR";
    // Enough rows for several pages, a long address that must wrap, and rows the search hides.
    for (int i = 1; i <= 130; ++i) {
        std::array<QString, 17> r;
        r[0] = persons ? "AİLE" : "GENEL";
        r[1] = QString("ŞAHİN%1").arg(i, 3, 10, QChar('0'));
        // Padding to three digits, as in ŞAHİN007, makes text order equal to number order and lets
        // the pattern further down match exactly three digits.
        r[2] = "IŞIK";
        r[3] = QString("0532%1").arg(1000000 + i);
        // Row 7 alone gets an address: 12 times 18 characters plus "SON", 219 in all. The closing
        // word shows whether the end of the text reached the paper.
        r[16] = i == 7 ? QString("BÜYÜKDERE CADDESİ ").repeated(12) + "SON" : QString();
        directory::InsertRecord(table, r);
    }
    for (const QString other : {"GİZLİ BİR", "GİZLİ İKİ"}) {
        std::array<QString, 17> r;
        r[0] = persons ? "AİLE" : "GENEL";
        r[1] = other;
        directory::InsertRecord(table, r);
    }
    QWidget* window = m_main.get();
    directory::DirectoryList* list = m_main->companies();
    if (persons) {
        auto* personWindow = persons::PersonWindow::ShowOrRaise(m_main.get());
        QVERIFY(QTest::qWaitForWindowExposed(personWindow));
        window = personWindow;
        list = personWindow->list();
    }
    // The lower case search text has to find the upper case names, with the Turkish i and İ
    // treated as one letter. Of the 132 rows, 130 match and the two GİZLİ rows drop out.
    list->searchBox()->setText("şahin");
    list->DetayliAra();
    QTRY_COMPARE(list->model()->rowCount(), 130);
    // The user sorts the list: the print follows the order shown.
    list->sortByHeader(1);
    // Taken from the model after the sort, this is the order that the names read from the PDF must
    // repeat.
    QStringList shown;
    for (int r = 0; r < list->model()->rowCount(); ++r)
        shown << list->model()->data(list->model()->index(r, 1), Qt::DisplayRole).toString();
    // The rows went in from 001 to 130, so 130 in first place proves that the sort turned the
    // order round.
    QCOMPARE(shown.first(), QString("ŞAHİN130"));

    auto* print = window->findChild<QPushButton*>("PrintButton");
    QVERIFY(print);
    QCOMPARE(print->text(), QString("YAZDIR"));
    print->click();
    // Looked up straight after the click, without waiting, so the click handler must return while
    // the preview is still open.
    QDialog* preview = visibleWindow("PrintPreview");
    QVERIFY(preview);
    auto* pages = preview->findChild<QPrintPreviewWidget*>("PrintPreviewPages");
    QVERIFY(pages);
    pages->updatePreview();
    QTRY_VERIFY(pages->pageCount() > 1);

    QTemporaryDir dir;
    const QString pdf = dir.filePath(persons ? "kisiler.pdf" : "firmalar.pdf");
    // The scripted answer has no extension, while the message checked below names the path with
    // ".pdf".
    m_dialogs->files << dir.filePath(persons ? "kisiler" : "firmalar");
    preview->findChild<QPushButton*>("PrintPdf")->click();
    QCOMPARE(m_dialogs->saveDialogStartPaths.last(), QString(persons ? "KisiListesi.pdf" : "FirmaListesi.pdf"));
    QCOMPARE(m_dialogs->last().text, "PDF DOSYASI KAYDEDİLDİ\rHEDEF:" + pdf);

    const QString info = run("pdfinfo", {pdf});
    const QRegularExpressionMatch count = QRegularExpression("Pages:\\s+(\\d+)").match(info);
    QVERIFY2(count.hasMatch(), qPrintable(info));
    const int pageCount = count.captured(1).toInt();
    // The saved file and the preview must agree on the number of pages.
    QCOMPARE(pageCount, pages->pageCount());
    const QRegularExpressionMatch size = QRegularExpression("Page size:\\s+([\\d.]+) x ([\\d.]+)").match(info);
    QVERIFY(size.hasMatch());
    QVERIFY2(size.captured(1).toDouble() > size.captured(2).toDouble(), "landscape");

    // Every page: the office, the list, the date, the count and its number; then its rows.
    QStringList printed;
    QString all;
    for (int page = 1; page <= pageCount; ++page) {
        // The same number for -f and -l limits the output to one page, and the final "-" sends the
        // text to standard output.
        const QString text = run("pdftotext", {"-f", QString::number(page), "-l", QString::number(page), pdf, "-"});
        for (const QString& head :
             {QString("DALORA OFİS"), QString(persons ? "KİŞİ LİSTESİ" : "FİRMA LİSTESİ"), QString("130 KAYIT"),
              QString("05.03.2026 14:30"), QString("SAYFA %1 / %2").arg(page).arg(pageCount)})
            QVERIFY2(text.contains(head), qPrintable(QString("page %1 lacks %2").arg(page).arg(head)));
        const QRegularExpression name("ŞAHİN\\d{3}");
        for (auto it = name.globalMatch(text); it.hasNext();)
            printed << it.next().captured(0);
        all += text;
    }
    // Comparing whole lists also catches a name that is missing, printed twice or moved at a page
    // break.
    QCOMPARE(printed, shown); // each row once, in the order shown, across the pages
    QVERIFY(!all.contains("GİZLİ"));
    QVERIFY(all.contains("SON")); // the long address wrapped, not cut
    // The phone number of row 7: "0532" followed by 1000000 + 7.
    QVERIFY(all.contains("05321000007"));
}

void PrintTest::pdfReplacesAFileOnlyOnAYes()
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath("liste.pdf");
    QFile earlier(pdf);
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier");
    earlier.close();
    m_main->findChild<QPushButton*>("PrintButton")->click();
    QDialog* preview = visibleWindow("PrintPreview");
    QVERIFY(preview);
    // The refusal comes first, while the file still holds "earlier"; the second pass then writes
    // the PDF that is read after the loop.
    for (const bool replace : {false, true}) {
        m_dialogs->clear();
        m_dialogs->files << pdf;
        m_dialogs->yesNo << replace;
        preview->findChild<QPushButton*>("PrintPdf")->click();
        // Clearing the script at the start of each pass makes first() the question of this pass,
        // ahead of any message about the saved file.
        QCOMPARE(m_dialogs->shown.first().text, pdf + "\rBU DOSYA ZATEN VAR. ÜZERİNE YAZILSIN MI?");
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll().startsWith("%PDF"), replace);
    }
    // An empty list still prints its head.
    QVERIFY(run("pdftotext", {pdf, "-"}).contains("0 KAYIT"));
    preview->findChild<QPushButton*>("PrintClose")->click();
    QVERIFY(!visibleWindow("PrintPreview"));
}

QTEST_MAIN(PrintTest)
#include "tst_print.moc"
