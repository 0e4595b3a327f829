// Pictures of the real windows of both programs on the data of DALORA_APPFOLDER, for the
// README and as the quick look after a change to a window.
//   dalora-screenshots OUTPUT_FOLDER
// Run it under an X server of the wanted size (scripts/screenshots does). There is no window
// manager there, so windows get their geometry from here and have no title bar. Besides the
// pictures it reports controls whose text does not fit or that reach outside their window.
#include "backup/mainwindow.h"
#include "backup/settings.h"
#include "callerid/calllog.h"
#include "callerid/incomingcalls.h"
#include "common/appfolder.h"
#include "common/clock.h"
#include "directory/directorylist.h"
#include "mail/bulkmailwindow.h"
#include "mail/editor/messageeditor.h"
#include "mail/mailwindows.h"
#include "persons/personwindow.h"
#include "shell/loginwindow.h"
#include "shell/mainwindow.h"
#include "shell/programflow.h"
#include "store/connection.h"
#include "store/schema.h"
#include "support/readability.h"
#include "support/scripteddialogs.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QTableView>
#include <QThread>
#include <QToolButton>
#include <algorithm>
#include <cstdio>

namespace {

void settle()
{
    // Layouts, the list fits and the X server all need a few rounds.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 400) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
}

QRect screenRect() { return QGuiApplication::primaryScreen()->geometry(); }

// Without a window manager a maximised window keeps its size: give it the screen.
void fillScreen(QWidget* window)
{
    window->setGeometry(screenRect());
    settle();
}

void centre(QWidget* window)
{
    QRect r = window->frameGeometry();
    r.moveCenter(screenRect().center());
    window->move(r.topLeft());
    settle();
}

int g_problems = 0;

void problem(const QString& shot, const QWidget* w, const QString& what)
{
    ++g_problems;
    std::fprintf(stderr, "%s: %s %s: %s\n", qPrintable(shot), w->metaObject()->className(),
                 qPrintable(w->objectName().isEmpty() ? w->accessibleName() : w->objectName()), qPrintable(what));
}

// Clipped captions, controls that reach outside their window or off the screen, and texts
// that hardly stand out from their background.
void check(const QString& shot, QWidget* window)
{
    for (const QString& unreadable : testsupport::UnreadableTexts(window)) {
        ++g_problems;
        std::fprintf(stderr, "%s: %s: okunmuyor (karşıtlık)\n", qPrintable(shot), qPrintable(unreadable));
    }
    if (!screenRect().contains(window->frameGeometry()))
        problem(shot, window, QStringLiteral("pencere ekrana sığmıyor"));
    const QRect inside = window->rect();
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->window() != window)
            continue;
        const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
        bool scrolled = false;
        for (QWidget* up = w->parentWidget(); up && up != window && !scrolled; up = up->parentWidget())
            scrolled = qobject_cast<QAbstractScrollArea*>(up) != nullptr;
        // What the screen's edge cuts cannot be reached with the mouse (parts of a list that
        // scrolls are reached by scrolling).
        const QRect global(w->mapToGlobal(QPoint(0, 0)), w->size());
        if (!screenRect().contains(global) && inside.intersects(r) && !scrolled)
            problem(shot, w, QStringLiteral("ekranın kenarında kesiliyor"));
        // A control wholly outside is kept out of view on purpose; one cut by the edge is not.
        if (!inside.contains(r) && inside.intersects(r) && !scrolled)
            problem(shot, w, QStringLiteral("pencerenin kenarında kesiliyor"));
        auto* tool = qobject_cast<QToolButton*>(w);
        const bool iconOnly = tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly;
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && !b->text().isEmpty() && !iconOnly) {
            if (b->width() < b->fontMetrics().horizontalAdvance(b->text().remove(QLatin1Char('&'))))
                problem(shot, w, QStringLiteral("yazı sığmıyor: ") + b->text());
        } else if (auto* l = qobject_cast<QLabel*>(w); l && !l->wordWrap() && !l->text().isEmpty()
                                                       && l->textFormat() != Qt::RichText && l->pixmap().isNull()) {
            if (l->width() < l->fontMetrics().horizontalAdvance(l->text()) && !l->text().contains(QLatin1Char('<')))
                problem(shot, w, QStringLiteral("yazı sığmıyor: ") + l->text());
        } else if (auto* c = qobject_cast<QComboBox*>(w); c && !c->currentText().isEmpty()) {
            if (c->width() < c->minimumSizeHint().width())
                problem(shot, w, QStringLiteral("seçim kutusu dar"));
        }
    }
}

// The 256 most frequent colours keep the committed pictures small while the window's own
// colours stay exact; only rare shades of smoothed text move to a neighbour.
QImage withPalette(const QImage& picture)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            ++counts[line[x]];
    }
    QList<QPair<int, QRgb>> ranked;
    ranked.reserve(counts.size());
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        ranked.append({it.value(), it.key()});
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second; // ties by colour: the same bytes each run
    });
    QList<QRgb> table;
    for (int i = 0; i < ranked.size() && i < 256; ++i)
        table << ranked[i].second;
    return rgb.convertToFormat(QImage::Format_Indexed8, table, Qt::ThresholdDither);
}

class Shooter {
public:
    explicit Shooter(QString folder) : m_folder(std::move(folder)) { QDir().mkpath(m_folder); }

    // The whole screen, so a dialog shows over its opener as the user sees it.
    void screen(const QString& name, QWidget* window)
    {
        settle();
        check(name, window);
        QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(0);
        // There is no window manager to draw borders: outline the windows that do not fill the
        // screen, so a dialog stands out from the window under it.
        QPainter painter(&picture);
        painter.setPen(QColor(60, 60, 60));
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->frameGeometry() != screenRect() && w->width() > 1)
                painter.drawRect(w->frameGeometry().adjusted(-1, -1, 0, 0));
        painter.end();
        save(name, picture);
    }
    // Only the window, for the windows that stand alone.
    void window(const QString& name, QWidget* window)
    {
        settle();
        check(name, window);
        save(name, window->grab());
    }

private:
    void save(const QString& name, const QPixmap& picture)
    {
        const QString path = QDir(m_folder).filePath(name + QStringLiteral(".png"));
        const QImage small = withPalette(picture.toImage());
        if (!small.save(path, "PNG", 9)) {
            std::fprintf(stderr, "kaydedilemedi: %s\n", qPrintable(path));
            ++g_problems;
            return;
        }
        std::printf("%s\n", qPrintable(path));
    }
    QString m_folder;
};

// Telephone numbers of demo companies as a caller-ID device reports them: digits only.
QStringList demoNumbers(int count)
{
    store::Connection db(store::kFirmalarFile);
    auto rs = db.select(QStringLiteral("select is1 from KAYITLAR where is1 <> '' order by kodu limit ?"), {count});
    QStringList numbers;
    for (; !rs.atEnd(); rs.next())
        numbers << rs.textAt(0).remove(QRegularExpression(QStringLiteral("[^0-9]")));
    return numbers;
}

QWidget* topLevel(const char* name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(name) && w->isVisible())
            return w;
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool dark = args.removeAll(QStringLiteral("--dark")) > 0;
    if (args.isEmpty()) {
        std::fprintf(stderr, "kullanım: dalora-screenshots [--dark] ÇIKTI_KLASÖRÜ\n");
        return 2;
    }
    shell::PrepareApplication();
    // The windows under a dark desktop theme, to see that every text stays readable.
    if (dark)
        QApplication::setPalette(testsupport::DarkPalette());
    testsupport::ScriptedDialogs dialogs; // no message box may wait for a click
    try {
        common::PrepareAppFolder();
        store::EnsureDataFiles();
    } catch (const store::DbError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.text()));
        return 1;
    }
    Shooter shoot(args.first());
    // One fixed day, so the pictures change only when a window does.
    common::setNowForTests(QDateTime(QDate(2026, 2, 3), QTime(9, 0)));

    // A plain desktop behind the windows.
    QWidget desktop(nullptr, Qt::FramelessWindowHint);
    desktop.setStyleSheet(QStringLiteral("background: #3a6ea5;"));
    desktop.setGeometry(screenRect());
    desktop.show();
    settle();

    {
        shell::LoginWindow login;
        login.show();
        centre(&login);
        shoot.window(QStringLiteral("giris"), &login);
    }

    shell::MainWindow::SetEndProgram([] {});
    auto* main = new shell::MainWindow;
    main->show();
    fillScreen(main);
    shoot.screen(QStringLiteral("ana-pencere"), main);

    // A few calls for the call log; the popup shows the last.
    const QStringList numbers = demoNumbers(6);
    if (numbers.isEmpty()) {
        std::fprintf(stderr, "demo verisinde telefon numarası yok\n");
        return 1;
    }
    QDateTime moment(QDate(2026, 2, 3), QTime(9, 12));
    for (const QString& number : numbers) {
        common::setNowForTests(moment);
        main->incomingCalls()->handleCall(number);
        moment = moment.addSecs(47 * 60 + 13);
    }
    fillScreen(main);
    shoot.screen(QStringLiteral("arayan-firma"), main);
    if (auto* close = main->findChild<QAbstractButton*>(QStringLiteral("Button11")))
        close->click();

    callerid::ShowCallLog(main, false);
    if (QWidget* log = topLevel("Form15")) {
        centre(log);
        shoot.screen(QStringLiteral("cagri-kaydi"), log);
        log->hide();
    }

    persons::PersonWindow* persons = persons::PersonWindow::ShowOrRaise(main);
    fillScreen(persons);
    shoot.screen(QStringLiteral("kisi-rehberi"), persons);
    persons->hide();

    mail::ShowBulkMail(main->companies()->view(), directory::kEmailColumn, main);
    if (auto* bulk = qobject_cast<mail::BulkMailWindow*>(topLevel("TopluMail"))) {
        fillScreen(bulk);
        bulk->GecerliMailiOlanlar();
        if (auto* subject = bulk->findChild<QLineEdit*>(QStringLiteral("Text2")))
            subject->setText(QStringLiteral("Yeni yıl kampanyası"));
        bulk->editor()->setDocumentHtml(QStringLiteral(
            "<p><b>Değerli müşterimiz,</b></p><p>Şubat ayı boyunca tüm ürünlerde %20 indirim: çağrı merkezimiz "
            "İstanbul, İzmir ve Çanakkale'de hizmetinizde.</p><p>Saygılarımızla,<br>DALORA OFİS</p>"));
        shoot.screen(QStringLiteral("toplu-posta"), bulk);
        bulk->hide();
    }

    main->companies()->editRecord();
    if (auto* edit = main->findChild<QWidget*>(QStringLiteral("Form4")); edit && edit->isVisible()) {
        centre(edit);
        shoot.screen(QStringLiteral("firma-duzenle"), edit);
        edit->close();
    }

    {
        backup::ProgramContext context;
        context.appFolder = common::AppFolder();
        context.settings = backup::LoadSettings(context.appFolder);
        backup::MainWindow backupWindow(context);
        backupWindow.show();
        centre(&backupWindow);
        shoot.window(QStringLiteral("yedekleme"), &backupWindow);
    }

    delete main;
    if (g_problems)
        std::fprintf(stderr, "%d yerleşim sorunu bulundu\n", g_problems);
    return g_problems ? 3 : 0;
}
