#include "shell/mainwindow.h"

#include "callerid/callerpopup.h"
#include "callerid/calllog.h"
#include "callerid/incomingcalls.h"
#include "callerid/texts.h"
#include "common/dialogs.h"
#include "common/settings.h"
#include "companies/companyprofile.h"
#include "directory/directorylist.h"
#include "mail/mailwindows.h"
#include "mail/refusalwatcher.h"
#include "persons/personwindow.h"
#include "shell/texts.h"
#include "shell/toolswindow.h"
#include "store/changes.h"
#include "store/connection.h"
#include "store/serverlink.h"
#include "store/serverwait.h"
#include "sync/syncservice.h"
#include "ui/fixeddialog.h"
#include "ui/flowlayout.h"
#include "ui/keypreview.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

namespace shell {
namespace {

std::function<void()> g_endProgram = [] { QCoreApplication::exit(0); };

// Sizes of the layout in twips, as the window's rules give them; 15 twips make a pixel.
constexpr int twips(int t) { return t / 15; }

} // namespace

void MainWindow::SetEndProgram(std::function<void()> end) { g_endProgram = std::move(end); }

QPushButton* MainWindow::addButton(QWidget* parent, const char* name, const QString& caption, std::function<void()> run)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAccessibleName(caption);
    connect(b, &QPushButton::clicked, this, std::move(run));
    return b;
}

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(texts::ProgramTitle);
    auto* central = new QWidget(this);
    setCentralWidget(central);
    m_list = new directory::DirectoryList(companies::CompanyProfile(), this);
    m_list->view()->setParent(central);
    // Refusals of bulk mail are honoured soon: the mailbox is read at start and every hour.
    new mail::RefusalWatcher(this);

    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(6, 6, 6, 0);
    layout->setSpacing(0);
    layout->addWidget(m_list->view(), 1);

    // Upper bottom bar: export, bulk mail and the office's name. On a narrow screen the bars
    // wrap onto further rows and the list above gives way.
    auto* upper = new QWidget(central);
    upper->setObjectName(QStringLiteral("Picture2"));
    upper->setMinimumHeight(twips(885));
    auto* upperLayout = new ui::FlowLayout(upper);
    upperLayout->setLastToRight(true);
    auto* commands = new QWidget(upper);
    auto* commandRow = new QHBoxLayout(commands);
    commandRow->setContentsMargins(0, 0, 0, 0);
    commandRow->addWidget(addButton(commands, "Button10", texts::Export, [this] { m_list->exportList(); }));
    commandRow->addWidget(m_list->makeExportButton(commands));
    commandRow->addWidget(m_list->makeImportButton(commands));
    commandRow->addWidget(m_list->makePrintButton(commands));
    commandRow->addWidget(addButton(commands, "Command1", texts::BulkMail,
                                    [this] { mail::ShowBulkMail(m_list->view(), directory::kEmailColumn, this); }));
    upperLayout->addWidget(commands);
    auto* office = new QWidget(upper);
    auto* officeRow = new QHBoxLayout(office);
    officeRow->setContentsMargins(0, 0, 0, 0);
    m_missedCalls = addButton(office, "MissedCalls", QString(), [this] { callerid::ShowMissedCalls(this); });
    m_missedCalls->hide();
    officeRow->addWidget(m_missedCalls);
    m_deviceStatus = new QLabel(office);
    m_deviceStatus->setObjectName(QStringLiteral("LabelCallerId"));
    officeRow->addWidget(m_deviceStatus);
    auto* firma = new QLabel(office);
    firma->setObjectName(QStringLiteral("Label3"));
    QFont big = firma->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.8);
    firma->setFont(big);
    officeRow->addWidget(firma);
    upperLayout->addWidget(office);
    layout->addWidget(upper);

    // Lower bottom bar: two rows of commands on the left, the search on the right.
    auto* lower = new QWidget(central);
    lower->setObjectName(QStringLiteral("Picture1"));
    lower->setMinimumHeight(twips(1695));
    auto* lowerLayout = new ui::FlowLayout(lower);
    lowerLayout->setLastToRight(true);
    auto* buttons = new QWidget(lower);
    auto* rows = new QGridLayout(buttons);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->addWidget(addButton(buttons, "Button1", texts::AddCompany, [this] { m_list->addRecord(); }), 0, 0);
    rows->addWidget(addButton(buttons, "Button3", texts::DeleteCompany, [this] { m_list->deleteRecord(); }), 0, 1);
    rows->addWidget(addButton(buttons, "Button5", texts::EditCompany, [this] { m_list->editRecord(); }), 0, 2);
    rows->addWidget(addButton(buttons, "Button6", texts::CompanyCategories, [this] { m_list->showCategories(); }), 0,
                    3);
    rows->addWidget(addButton(buttons, "Button2", texts::Persons, [this] { persons::PersonWindow::ShowOrRaise(this); }),
                    1, 0);
    rows->addWidget(addButton(buttons, "Button4", texts::Tools, [this] { ShowTools(this); }), 1, 1);
    rows->addWidget(addButton(buttons, "Button7", texts::SafeExit, [this] { guvenliCikis(); }), 1, 2);
    lowerLayout->addWidget(buttons);
    auto* searchPanel = new QWidget(lower);
    auto* search = new QGridLayout(searchPanel);
    search->setContentsMargins(0, 0, 0, 0);
    common::SetTextColour(m_list->searchLabel(), Qt::red);
    common::SetTextColour(m_list->countLabel(), Qt::red);
    m_list->searchBox()->setMinimumWidth(300);
    for (QWidget* w : {static_cast<QWidget*>(m_list->searchLabel()), static_cast<QWidget*>(m_list->searchBox()),
                       static_cast<QWidget*>(m_list->searchButton()), static_cast<QWidget*>(m_list->countLabel()),
                       static_cast<QWidget*>(m_list->categoryBox())})
        w->setParent(searchPanel);
    search->addWidget(m_list->searchLabel(), 0, 0, 1, 2);
    search->addWidget(m_list->searchBox(), 1, 0);
    search->addWidget(m_list->searchButton(), 1, 1);
    search->addWidget(m_list->countLabel(), 2, 0, 1, 2);
    search->addWidget(m_list->categoryBox(), 3, 0, 1, 2);
    lowerLayout->addWidget(searchPanel);
    layout->addWidget(lower);

    m_popup = new callerid::CallerPopup(central);
    m_popup->hide();
    m_calls = new callerid::IncomingCalls(this, m_popup, this);
    m_deviceStatus->setText(QStringLiteral("☎"));
    const auto showStatus = [this](const QString& status) {
        m_deviceStatus->setToolTip(status);
        m_deviceStatus->setAccessibleName(status);
    };
    connect(m_calls, &callerid::IncomingCalls::deviceStatusChanged, m_deviceStatus, showStatus);
    connect(&store::ServerLink::instance(), &store::ServerLink::statusChanged, this,
            [this](const QString& text) { statusBar()->showMessage(text); });
    // The sync with the telephones tells its state in a corner of the status line of its own.
    auto* syncStatus = new QLabel(this);
    syncStatus->setObjectName(QStringLiteral("SyncStatus"));
    statusBar()->addPermanentWidget(syncStatus);
    connect(&esitle::SyncService::instance(), &esitle::SyncService::statusChanged, syncStatus,
            [syncStatus](const QString& s) {
                syncStatus->setText(s);
                syncStatus->setAccessibleName(s);
            });
    esitle::SyncService::instance().start();

    // A call log row opens its record in the company list or the person window.
    callerid::SetDirectoryListFinder([this](const QString& table) -> directory::DirectoryList* {
        if (table == QLatin1String("KISILER"))
            return persons::PersonWindow::ShowOrRaise(this)->list();
        return m_list;
    });
    connect(&store::Changes::instance(), &store::Changes::changed, this, [this](const QString& table) {
        if (table == QLatin1String("ARAMALAR"))
            updateMissedCalls();
    });

    ui::BindFunctionKeys(this, {{Qt::Key_F2, "Button1"},
                                {Qt::Key_F3, "Button3"},
                                {Qt::Key_F4, "Button5"},
                                {Qt::Key_F5, "Button6"},
                                {Qt::Key_F6, "Button2"},
                                {Qt::Key_F7, "Button4"},
                                {Qt::Key_F8, "ExportButton"},
                                {Qt::Key_F9, "ImportButton"},
                                {Qt::Key_F10, "Command1"}});

    // Window load: the caller-ID device first, then the bottom bar and the list.
    m_calls->start();
    showStatus(m_calls->deviceStatus());
    firma->setText(common::settings::Firma());
    // Loading the filter selects "TÜMÜ", which fills the list: the fill with nothing selected
    // before it is made only where the filter could not be loaded, as it is then what stays
    // shown, so a large directory is not searched twice before the window shows.
    m_list->KATEGORIYukle();
    if (m_list->categoryBox()->currentIndex() < 0)
        m_list->DetayliAra();
    updateMissedCalls();
    // Within the screen, also a small one, with room for the window's frame.
    const QSize room = screen() ? screen()->availableGeometry().size() - QSize(16, 40) : QSize(1024, 700);
    resize(QSize(1024, 700).boundedTo(room));
}

void MainWindow::updateMissedCalls()
{
    // -1: not read; the count waits for the next change, the call log itself reports the failure.
    std::function<int()> count = [since = callerid::CallLogLastOpened()] {
        try {
            return callerid::MissedCalls(callerid::ReadCallLog(true), since);
        } catch (const store::DbError&) {
            return -1;
        }
    };
    int missed = -1;
    if (store::ServerLink::instance().onServer()) {
        // A server that does not answer holds no window: the count follows its answer.
        if (!store::AskServer(std::move(count), missed, this, [this](const int& later) { showMissedCalls(later); }))
            return;
    } else {
        missed = count();
    }
    showMissedCalls(missed);
}

void MainWindow::showMissedCalls(int missed)
{
    if (missed < 0)
        return;
    const QString text = callerid::texts::MissedCount.arg(missed);
    m_missedCalls->setText(text);
    m_missedCalls->setAccessibleName(text);
    m_missedCalls->setVisible(missed > 0);
}

void MainWindow::guvenliCikis()
{
    if (!common::AskYesNo(this, common::Icon::Question, texts::ExitTitle, texts::ExitQuestion))
        return;
    m_ending = true;
    g_endProgram();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_ending) {
        event->accept();
        return;
    }
    event->ignore();
    common::Message(this, common::Icon::Information, texts::Warning, texts::UseSafeExit);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    placePopup();
}

void MainWindow::placePopup()
{
    // The popup keeps its place relative to the bottom of the list; a size that would
    // become negative is not applied. While it floats above another window it stays there.
    if (!m_popup || m_popup->isWindow())
        return;
    const int top = m_list->view()->geometry().bottom() - twips(6200);
    if (top < 0)
        return;
    m_popup->move(std::max(8, m_popup->x()), top);
}

} // namespace shell
