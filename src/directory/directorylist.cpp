#include "directory/directorylist.h"

#include "common/dialogs.h"
#include "common/settings.h"
#include "directory/categoryform.h"
#include "directory/recordform.h"
#include "directory/serverwrite.h"
#include "directory/texts.h"
#include "lists/export.h"
#include "lists/print.h"
#include "lists/texts.h"
#include "store/changes.h"
#include "store/connection.h"
#include "store/filewatch.h"
#include "store/numberkey.h"
#include "store/serverlink.h"
#include "store/serverwait.h"
#include "ui/autofit.h"
#include "ui/doubleclick.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace directory {
namespace {
OpenMessageFn g_openMessage;
DialNumberFn g_dialNumber;

// What an empty directory tells a first-time user to do, painted in the empty list.
const QString kEmptyDirectoryHint
    = QStringLiteral("Rehberde henüz kayıt yok.\nÖnce F5 ile bir kategori ekleyin, sonra F2 ile ilk kaydı girin.");

// The list view: paints a hint in its empty viewport when there is one.
class DirectoryView final : public QTableView {
public:
    using QTableView::QTableView;
    void setEmptyHint(const QString& hint)
    {
        if (hint == m_hint)
            return;
        m_hint = hint;
        setAccessibleDescription(hint);
        viewport()->update();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QTableView::paintEvent(event);
        if (m_hint.isEmpty() || (model() && model()->rowCount() > 0))
            return;
        QPainter painter(viewport());
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(viewport()->rect().adjusted(24, 24, -24, -24), Qt::AlignCenter | Qt::TextWordWrap, m_hint);
    }

private:
    QString m_hint;
};
// Tables whose keys span this many are read off the user-interface thread.
constexpr qint64 kReadInBackgroundFrom = 20000;
// Searches and sorts of this many rows show a busy cursor.
constexpr int kBusyFrom = 100000;
using store::kServerMomentMs;

bool onServer() { return store::ServerLink::instance().onServer(); }
} // namespace

void SetOpenMessage(OpenMessageFn fn) { g_openMessage = std::move(fn); }

void OpenMessage(QWidget* opener, const QString& recipient, const QString& subject)
{
    if (g_openMessage)
        g_openMessage(opener, recipient, subject);
}

void SetDialNumber(DialNumberFn fn) { g_dialNumber = std::move(fn); }

void DialNumber(QWidget* opener, const QString& number)
{
    if (g_dialNumber) {
        g_dialNumber(opener, number);
        return;
    }
    QString dialable = number.section(QLatin1Char('/'), 0, 0);
    dialable.remove(QRegularExpression(QStringLiteral("[^0-9+]")));
    if (!dialable.isEmpty())
        QDesktopServices::openUrl(QUrl(QStringLiteral("tel:") + dialable));
}

void ReportFailure(QWidget* parent, const QString& text)
{
    common::Message(parent, common::Icon::Error, texts::ErrorTitle, text);
}

DirectoryList::DirectoryList(const DirectoryProfile& profile, QWidget* window)
    : QObject(window), m_profile(profile), m_window(window)
{
    m_model = new DirectoryListModel(profile.headers, this);
    m_view = new DirectoryView(window);
    m_view->setObjectName(QStringLiteral("ListView1"));
    m_view->setModel(m_model);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setWordWrap(false);
    // Tab moves on to the next control instead of walking the cells.
    m_view->setTabKeyNavigation(false);
    m_view->setTextElideMode(Qt::ElideNone);
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 6);
    m_view->horizontalHeader()->setHighlightSections(false);
    m_view->horizontalHeader()->setSectionsClickable(true);
    m_view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_view->setAccessibleName(profile.listName);
    m_view->setColumnHidden(DirectoryListModel::kKeyColumn, true);
    connect(m_view->horizontalHeader(), &QHeaderView::sectionClicked, this, &DirectoryList::sortByHeader);
    // A double click anywhere on the list, also on an empty one, asks for the details.
    ui::OnDoubleClickAnywhere(m_view, [this] { showDetails(); });

    m_searchLabel = new QLabel(profile.searchLabel, window);
    m_searchLabel->setObjectName(QStringLiteral("Label2"));
    m_searchBox = new QLineEdit(window);
    m_searchBox->setObjectName(QStringLiteral("Text1"));
    m_searchLabel->setBuddy(m_searchBox);
    m_searchBox->setAccessibleName(profile.searchLabel);
    m_searchButton = new QPushButton(texts::SearchButton, window);
    m_searchButton->setObjectName(QStringLiteral("Button8"));
    m_searchButton->setAccessibleName(texts::SearchButton);
    m_countLabel = new QLabel(profile.countPrefix + QStringLiteral("0"), window);
    m_countLabel->setObjectName(QStringLiteral("Label1"));
    m_categoryBox = new QComboBox(window);
    m_categoryBox->setObjectName(QStringLiteral("Combo1"));
    m_categoryBox->setEditable(false);
    m_categoryBox->setAccessibleName(profile.headers.value(0));
    connect(m_searchButton, &QPushButton::clicked, this, &DirectoryList::DetayliAra);
    // The button's caption promises Enter.
    connect(m_searchBox, &QLineEdit::returnPressed, this, &DirectoryList::DetayliAra);
    // The list follows each key typed. Keys that come while a search runs are all taken in
    // before the next one starts: a search of a text already typed past is never made.
    m_typingTimer = new QTimer(this);
    m_typingTimer->setSingleShot(true);
    m_typingTimer->setInterval(0);
    connect(m_searchBox, &QLineEdit::textEdited, m_typingTimer, qOverload<>(&QTimer::start));
    connect(m_typingTimer, &QTimer::timeout, this, &DirectoryList::DetayliAra);
    auto* find = new QShortcut(QKeySequence::Find, window);
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        m_searchBox->setFocus(Qt::ShortcutFocusReason);
        m_searchBox->selectAll();
    });

    if (profile.filterRefillsAtOnce)
        connect(m_categoryBox, &QComboBox::currentIndexChanged, this, &DirectoryList::DetayliAra);

    // "ARA" on the list: F12 and the context menu.
    auto* dial = new QAction(texts::DialKeyed, m_view);
    dial->setObjectName(QStringLiteral("DialAction"));
    dial->setShortcut(QKeySequence(Qt::Key_F12));
    dial->setShortcutContext(Qt::WidgetShortcut);
    connect(dial, &QAction::triggered, this, &DirectoryList::dialSelected);
    m_view->addAction(dial);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this, [this, dial](const QPoint& at) {
        const QModelIndex index = m_view->indexAt(at);
        if (index.isValid())
            m_view->selectRow(index.row());
        // Opened without a loop of its own, so the window (and a test) goes on meanwhile; its
        // first entry is what a double click opens, for the keyboard's Menu key.
        auto* menu = new QMenu(m_view);
        menu->setObjectName(QStringLiteral("ListMenu"));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QAction* details = menu->addAction(m_profile.details.caption);
        details->setObjectName(QStringLiteral("DetailsAction"));
        connect(details, &QAction::triggered, this, &DirectoryList::showDetails);
        menu->addAction(dial);
        menu->popup(m_view->viewport()->mapToGlobal(at));
    });
    watchChanges();
}

bool DirectoryList::selectRecord(qint64 kodu)
{
    if (!m_data)
        return false;
    const int row = m_data->rowOfKodu(kodu);
    const std::vector<int>& shown = m_model->shownRows();
    const auto it = std::find(shown.begin(), shown.end(), row);
    if (row < 0 || it == shown.end())
        return false;
    const int at = int(it - shown.begin());
    m_view->selectRow(at);
    m_view->setCurrentIndex(m_model->index(at, 0));
    m_view->scrollTo(m_model->index(at, 0), QAbstractItemView::PositionAtCenter);
    return true;
}

QList<QPair<QString, QString>> DirectoryList::dialNumbers(const DirectoryRow& row) const
{
    QList<QPair<QString, QString>> numbers;
    const store::NumberKeyTables* keys = store::NumberKeysOf(m_profile.table);
    if (!keys)
        return numbers;
    for (int c = 0; c < store::kRecordColumnCount; ++c) {
        const QString& column = store::RecordColumns().at(c);
        // Telephones only: a fax number is not called.
        if (!keys->numbers.contains(column) || column.startsWith(QLatin1String("faks")))
            continue;
        const QString number = row.cells[c].trimmed();
        if (!number.isEmpty())
            numbers.append({m_profile.headers.value(c), number});
    }
    return numbers;
}

void DirectoryList::dialSelected()
{
    const auto row = selectedRow();
    if (!row) {
        common::Message(m_window, common::Icon::Information, m_profile.noneTitle, texts::NothingToDial);
        return;
    }
    const auto numbers = dialNumbers(*row);
    if (numbers.isEmpty()) {
        common::Message(m_window, common::Icon::Information, m_profile.noneTitle, texts::NothingToDial);
        return;
    }
    if (numbers.size() == 1) {
        DialNumber(m_window, numbers.first().second);
        return;
    }
    auto* menu = new QMenu(m_view);
    menu->setObjectName(QStringLiteral("DialMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const auto& [label, number] : numbers) {
        QAction* a = menu->addAction(QStringLiteral("%1: %2").arg(label, number));
        connect(a, &QAction::triggered, this, [this, number] { DialNumber(m_window, number); });
    }
    const QRect cell = m_view->visualRect(m_view->currentIndex());
    menu->popup(m_view->viewport()->mapToGlobal(cell.isValid() ? cell.bottomLeft() : QPoint()));
}

// One read of the table off the user-interface thread. Its fields are touched on the
// user-interface thread only, but for data and error, which the reader fills before it
// posts its end there.
struct DirectoryList::ReadJob {
    QString table;
    QString fontKey;
    QPointer<DirectoryList> owner;
    bool done = false;
    std::shared_ptr<DirectoryData> data;
    std::vector<int> everyRow; // with firstFill: what a fill of no search text under "TÜMÜ" lists
    bool everyRowFound = false;
    QString error;
    std::thread thread;
    // A read from the server first measures the table, then reads it; the window waits for
    // either for a moment only. Written by the thread under lock before it tells.
    std::mutex lock;
    std::condition_variable told;
    bool measured = false, read = false;
    qint64 span = 0;

    // firstFill: the fill the window opens with (no search text, "TÜMÜ") is found beside the
    // read, so the window shows the list as soon as it opens.
    static std::shared_ptr<ReadJob> Start(const QString& table, const QFont& font, bool fromServer = false,
                                          bool firstFill = false)
    {
        auto job = std::make_shared<ReadJob>();
        job->table = table;
        job->fontKey = font.key();
        const ui::TextWidthEstimator widths(font);
        std::weak_ptr<ReadJob> weak = job;
        // A file's read is joined when it is dropped; a server's is not: a window closed
        // meanwhile must not wait for the server's time-out, so that thread keeps the job.
        std::shared_ptr<ReadJob> kept = fromServer ? job : nullptr;
        ReadJob* raw = job.get();
        job->thread = std::thread([raw, weak, kept, table, widths, fromServer, firstFill] {
            if (fromServer) {
                try {
                    store::Connection db(store::kFirmalarFile);
                    auto rs = db.select(QStringLiteral("select max(kodu) - min(kodu) from %1").arg(table));
                    raw->span = rs.atEnd() ? 0 : rs.int64At(0);
                } catch (const store::DbError& e) {
                    raw->error = e.text();
                }
                raw->tell([raw] { raw->measured = true; });
            }
            if (raw->error.isEmpty()) {
                try {
                    raw->data = DirectoryData::Read(table, &widths);
                    if (firstFill) {
                        raw->everyRow = raw->data->Search(QString(), true, QString());
                        raw->everyRowFound = true;
                    }
                } catch (const store::DbError& e) {
                    raw->error = e.text();
                }
            }
            raw->tell([raw] { raw->read = true; });
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [weak] {
                    const std::shared_ptr<ReadJob> finished = weak.lock();
                    if (!finished)
                        return;
                    finished->done = true;
                    if (finished->owner)
                        finished->owner->readDone(finished);
                },
                Qt::QueuedConnection);
        });
        if (fromServer)
            job->thread.detach();
        return job;
    }
    template <typename Change> void tell(const Change& change)
    {
        {
            const std::lock_guard<std::mutex> held(lock);
            change();
        }
        told.notify_all();
    }
    // Waits up to ms for the table to be read, or to be found large enough to be read on
    // while the window goes on; true when it was read (or failed).
    bool waitForSmallRead(int ms, qint64 largeFrom)
    {
        std::unique_lock<std::mutex> held(lock);
        told.wait_for(held, std::chrono::milliseconds(ms), [&] { return read || (measured && span >= largeFrom); });
        return read;
    }
    ~ReadJob()
    {
        if (thread.joinable())
            thread.join();
    }
};

// One catch-up's server part on a thread of its own, so that a silent server holds no
// window. Its fields but owner are written by the thread before done, then only read.
struct DirectoryList::CheckJob {
    std::shared_ptr<DirectoryData> data; // the copy it is for
    QPointer<DirectoryList> owner;
    std::shared_ptr<DirectoryData::Changes> changes; // null: the copy must be read anew
    bool failed = false;
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;

    bool waitFor(int ms)
    {
        std::unique_lock<std::mutex> held(lock);
        return ended.wait_for(held, std::chrono::milliseconds(ms), [this] { return done; });
    }

    static std::shared_ptr<CheckJob> Start(const std::shared_ptr<DirectoryData>& data)
    {
        auto job = std::make_shared<CheckJob>();
        job->data = data;
        // Not joined: a window closed meanwhile must not wait for the server's time-out.
        std::thread([job] {
            try {
                job->changes = job->data->ReadChanges(CurrentDataVersion());
            } catch (const store::DbError&) {
                job->failed = true;
            }
            {
                const std::lock_guard<std::mutex> held(job->lock);
                job->done = true;
            }
            job->ended.notify_all();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [job] {
                    if (job->owner)
                        job->owner->checkDone(job);
                },
                Qt::QueuedConnection);
        }).detach();
        return job;
    }
};

namespace {
// A read begun before the window that shows it exists (while the splash shows).
// The filter's category names, or the failure's text. On a server desk they are asked off
// the window thread (store::AskServer): false when they did not come within a moment, and
// later gets them when they come.
struct CategoryNames {
    QStringList names;
    QString error;
};
bool categoryNames(const QString& categoryTable, QObject* context, CategoryNames& now,
                   std::function<void(const CategoryNames&)> later)
{
    std::function<CategoryNames()> load = [categoryTable] {
        CategoryNames got;
        try {
            LoadCategories(categoryTable, true, [&got](const CategoryEntry& c) { got.names << c.name; });
        } catch (const store::DbError& e) {
            got.error = e.text();
        }
        return got;
    };
    if (!onServer()) {
        now = load();
        return true;
    }
    return store::AskServer(std::move(load), now, context, std::move(later));
}

std::shared_ptr<DirectoryList::ReadJob>& preloaded()
{
    static std::shared_ptr<DirectoryList::ReadJob> job;
    return job;
}
QFont listFont() { return QApplication::font("QTableView"); }
} // namespace

void PreloadDirectory(const QString& table)
{
    if (!preloaded())
        preloaded() = DirectoryList::ReadJob::Start(table, listFont(), false, true);
}

void DiscardPreloadedDirectory() { preloaded().reset(); }

bool PreloadedDirectoryReady() { return preloaded() && preloaded()->done; }

DirectoryList::~DirectoryList()
{
    if (m_reading)
        QGuiApplication::restoreOverrideCursor();
}

void DirectoryList::DetayliAra()
{
    m_typingTimer->stop();
    fill(false);
}

void DirectoryList::refresh()
{
    // Whoever wrote, the database's change log tells which rows must be read again.
    fill(true);
}

void DirectoryList::fill(bool keepSelection, bool afterRead)
{
    if (m_reading) {
        // The read under way fills the list with what the boxes hold when it ends.
        m_keepSelectionAfterRead = m_keepSelectionAfterRead || keepSelection;
        return;
    }
    if (!afterRead) {
        // The row to select again, by its key, before the list is emptied or read again.
        const std::optional<DirectoryRow> selected = keepSelection ? selectedRow() : std::nullopt;
        m_keptKodu = selected ? selected->kodu : -1;
    }
    // Data just read serve the fill they were read for, even where the version cannot be told.
    if (!m_data || (!afterRead && !catchUp())) {
        startRead(keepSelection);
        if (m_reading)
            return;
    }
    const qint64 keep = keepSelection ? m_keptKodu : -1;
    if (!m_data) {
        m_model->clear();
        m_countLabel->setText(m_profile.countPrefix + QStringLiteral("0"));
        emit filled();
        return;
    }
    const bool all = m_categoryBox->currentIndex() == 0;
    const QString category = m_categoryBox->currentIndex() < 0 ? QString() : m_categoryBox->currentText();
    // A search of a large directory takes longer than a blink.
    const bool busy = m_data->rowCount() > kBusyFrom;
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    std::vector<int> found;
    if (m_everyRowOf == m_data.get() && m_everyRowVersion == m_data->version() && all && m_searchBox->text().isEmpty())
        found = std::move(m_everyRow);
    else
        found = m_data->Search(m_searchBox->text(), all, category);
    takeEveryRow(nullptr);
    m_model->setRows(m_data, std::move(found));
    m_model->fitColumns(m_view);
    if (busy)
        QGuiApplication::restoreOverrideCursor();
    if (m_model->rowCount() > 0) {
        int at = 0;
        if (keep >= 0) {
            const std::vector<int>& shown = m_model->shownRows();
            const int row = m_data->rowOfKodu(keep);
            const auto it = std::find(shown.begin(), shown.end(), row);
            at = row >= 0 && it != shown.end() ? int(it - shown.begin()) : 0;
        }
        m_view->selectRow(at);
        m_view->setCurrentIndex(m_model->index(at, 0));
        if (at == 0)
            m_view->scrollToTop();
        else
            m_view->scrollTo(m_model->index(at, 0));
    }
    m_countLabel->setText(m_profile.countPrefix + QString::number(m_model->rowCount()));
    static_cast<DirectoryView*>(m_view)->setEmptyHint(m_data->rowCount() == 0 ? kEmptyDirectoryHint : QString());
    emit filled();
}

bool DirectoryList::catchUp()
{
    // Whoever wrote, this program or another, the rows written are read again, not all.
    if (!onServer()) {
        try {
            return m_data->CatchUp(CurrentDataVersion());
        } catch (const store::DbError&) {
            return false; // the read of the whole table reports what is wrong
        }
    }
    // A server not answering yet, or lost, leaves the list as the desk holds it; its answer,
    // or the line's return, refills it.
    store::ServerLink& link = store::ServerLink::instance();
    if (m_checking || !link.connected())
        return true;
    const std::shared_ptr<CheckJob> job = CheckJob::Start(m_data);
    if (!job->waitFor(kServerMomentMs)) {
        job->owner = this;
        m_checking = job;
        link.noteNoAnswer();
        return true;
    }
    if (job->failed || !job->changes)
        return false;
    m_data->TakeChanges(*job->changes);
    return true;
}

void DirectoryList::checkDone(const std::shared_ptr<CheckJob>& job)
{
    if (job != m_checking)
        return;
    m_checking.reset();
    if (job->failed)
        return; // the line tells of a lost server; the next search asks again
    store::ServerLink::instance().noteAnswered();
    if (job->data != m_data)
        return;
    if (job->changes)
        m_data->TakeChanges(*job->changes);
    // What was written meanwhile, or a copy that must be read anew.
    refresh();
}

void DirectoryList::startRead(bool keepSelection)
{
    // The old read goes before the new one is made, so the list is never held twice.
    m_model->clear();
    m_data.reset();
    takeEveryRow(nullptr);
    // A read begun at start-up for this table serves the first fill.
    if (std::shared_ptr<ReadJob> early = preloaded(); early && early->table == m_profile.table) {
        preloaded().reset();
        if (early->fontKey == m_view->font().key() && (!early->done || early->error.isEmpty())) {
            if (!early->done) {
                early->owner = this;
                m_reading = early;
                m_keepSelectionAfterRead = keepSelection;
                QGuiApplication::setOverrideCursor(Qt::BusyCursor);
                return;
            }
            // Read before this list listened for writes: what was written since is caught up.
            m_data = std::move(early->data);
            takeEveryRow(early.get());
            if (catchUp())
                return;
            m_data.reset();
            takeEveryRow(nullptr);
        }
    }
    if (onServer()) {
        // The server is asked off the window thread, a small table waited for a moment: a
        // server that does not answer by then leaves the list empty, the line says so, and
        // its answer fills the list.
        std::shared_ptr<ReadJob> job = ReadJob::Start(m_profile.table, m_view->font(), true);
        if (job->waitForSmallRead(kServerMomentMs, kReadInBackgroundFrom)) {
            if (!job->error.isEmpty()) {
                m_countLabel->setText(m_profile.countPrefix + QStringLiteral("0"));
                ReportFailure(m_window, job->error);
                return;
            }
            m_data = std::move(job->data);
            return;
        }
        {
            const std::lock_guard<std::mutex> held(job->lock);
            if (!job->measured)
                store::ServerLink::instance().noteNoAnswer();
        }
        m_reading = job;
        m_reading->owner = this;
        m_keepSelectionAfterRead = keepSelection;
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        return;
    }
    qint64 span = 0;
    try {
        store::Connection db(store::kFirmalarFile);
        auto rs = db.select(QStringLiteral("select max(kodu) - min(kodu) from %1").arg(m_profile.table));
        span = rs.atEnd() ? 0 : rs.int64At(0);
    } catch (const store::DbError& e) {
        m_countLabel->setText(m_profile.countPrefix + QStringLiteral("0"));
        ReportFailure(m_window, e.text());
        return;
    }
    if (span < kReadInBackgroundFrom) {
        // A small table reads in less than a blink.
        const ui::TextWidthEstimator widths(m_view->font());
        try {
            m_data = DirectoryData::Read(m_profile.table, &widths);
        } catch (const store::DbError& e) {
            m_countLabel->setText(m_profile.countPrefix + QStringLiteral("0"));
            ReportFailure(m_window, e.text());
        }
        return;
    }
    m_reading = ReadJob::Start(m_profile.table, m_view->font());
    m_reading->owner = this;
    m_keepSelectionAfterRead = keepSelection;
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
}

void DirectoryList::readDone(const std::shared_ptr<ReadJob>& job)
{
    if (job != m_reading)
        return;
    m_reading.reset();
    QGuiApplication::restoreOverrideCursor();
    if (onServer() && job->error.isEmpty())
        store::ServerLink::instance().noteAnswered();
    if (!job->error.isEmpty()) {
        m_countLabel->setText(m_profile.countPrefix + QStringLiteral("0"));
        ReportFailure(m_window, job->error);
        emit filled();
        return;
    }
    m_data = std::move(job->data);
    takeEveryRow(job.get());
    fill(m_keepSelectionAfterRead, true);
}

void DirectoryList::takeEveryRow(ReadJob* job)
{
    m_everyRowOf = job && job->everyRowFound && m_data ? m_data.get() : nullptr;
    m_everyRowVersion = m_everyRowOf ? m_data->version() : DataVersion();
    m_everyRow = m_everyRowOf ? std::move(job->everyRow) : std::vector<int>();
}

void DirectoryList::KATEGORIYukle()
{
    CategoryNames got;
    // A server that answers late: the filter shows "TÜMÜ" meanwhile and its names then.
    const bool now = categoryNames(m_profile.categoryTable, this, got, [this](const CategoryNames& later) {
        if (!later.error.isEmpty())
            return;
        store::ServerLink::instance().noteAnswered();
        setFilterKeepingChoice(later.names);
    });
    {
        const QSignalBlocker block(m_categoryBox);
        m_categoryBox->clear();
        m_categoryBox->addItem(texts::All);
        m_categoryBox->setCurrentIndex(-1);
        if (!got.error.isEmpty()) {
            if (!m_profile.filterLoadErrorsCaught)
                ReportFailure(m_window, got.error);
            // The chooser keeps what it has and nothing is selected.
            return;
        }
        if (now)
            m_categoryBox->addItems(got.names);
    }
    m_categoryBox->setCurrentIndex(0);
}

std::optional<DirectoryRow> DirectoryList::selectedRow() const
{
    if (m_model->rowCount() == 0)
        return std::nullopt;
    const QModelIndexList selected = m_view->selectionModel()->selectedRows();
    int row = selected.isEmpty() ? m_view->currentIndex().row() : selected.first().row();
    if (row < 0)
        row = 0;
    return m_model->row(row);
}

void DirectoryList::addRecord()
{
    auto* form = new RecordForm(*this, RecordMode::Add, nullptr, m_window);
    form->showModal();
}

void DirectoryList::editRecord() { openSelected(RecordMode::Edit, m_profile.editEmpty); }

void DirectoryList::showDetails() { openSelected(RecordMode::Details, m_profile.detailsEmpty); }

void DirectoryList::openSelected(RecordMode mode, const QString& emptyMessage)
{
    const std::optional<DirectoryRow> row = selectedRow();
    if (!row) {
        common::Message(m_window, common::Icon::Information, m_profile.noneTitle, emptyMessage);
        return;
    }
    auto* form = new RecordForm(*this, mode, &*row, m_window);
    form->showModal();
}

void DirectoryList::deleteRecord()
{
    const std::optional<DirectoryRow> row = selectedRow();
    if (!row) {
        common::Message(m_window, common::Icon::Information, m_profile.noneTitle, m_profile.deleteEmpty);
        return;
    }
    if (!common::AskYesNo(m_window, common::Icon::Question, QString(),
                          row->cells[kNameColumn] + m_profile.deleteSuffix))
        return;
    RunBesideWindow<WriteResult>(
        m_view,
        // Only while the row is still what the list showed.
        [table = m_profile.table, shown = *row] { return DeleteRecord(table, shown.kodu, &shown.cells); },
        [this](const Written<WriteResult>& written) {
            if (!written.error.isEmpty()) {
                ReportFailure(m_window, written.error);
                return;
            }
            reportDeleteOutcome(written.result.outcome);
            if (written.result.outcome == WriteOutcome::Done)
                DetayliAra();
            else
                refresh(); // the list still shows the row as it was: read it again where it changed
        });
}

void DirectoryList::reportDeleteOutcome(WriteOutcome outcome)
{
    if (outcome == WriteOutcome::Gone)
        common::Message(m_window, common::Icon::Information, m_profile.noneTitle, m_profile.deleteGone);
    else if (outcome == WriteOutcome::Changed)
        common::Message(m_window, common::Icon::Warning, texts::Warning, m_profile.deleteChanged);
}

void DirectoryList::watchChanges()
{
    // Another program writing this desk's own file is heard like another desk.
    store::FileWriteWatch::start();
    // Announcements come in bursts (a desk deleting several rows, a reconnect): one refill
    // for those of a quarter second. The wait is not begun again by each one, or desks that
    // write in turn, a few a second, would keep every other list from ever refilling.
    m_changeTimer = new QTimer(this);
    m_changeTimer->setSingleShot(true);
    m_changeTimer->setInterval(250);
    connect(m_changeTimer, &QTimer::timeout, this, &DirectoryList::showChanges);
    // What another desk wrote refills the list at once; this program's own writes refill it
    // as they are made.
    connect(&store::Changes::instance(), &store::Changes::changedElsewhere, this, [this](const QString& table) {
        if (table != m_profile.table)
            return;
        m_rowsChanged = true;
        if (!m_changeTimer->isActive())
            m_changeTimer->start();
    });
    connect(&store::Changes::instance(), &store::Changes::changed, this, [this](const QString& table) {
        if (table != m_profile.categoryTable)
            return;
        m_categoriesChanged = true;
        if (!m_changeTimer->isActive())
            m_changeTimer->start();
    });
}

void DirectoryList::showChanges()
{
    if (m_categoriesChanged)
        reloadFilterKeepingChoice();
    if (m_rowsChanged)
        refresh();
    m_rowsChanged = false;
}

void DirectoryList::reloadFilterKeepingChoice()
{
    m_categoriesChanged = false;
    CategoryNames got;
    const bool now = categoryNames(m_profile.categoryTable, this, got, [this](const CategoryNames& later) {
        if (later.error.isEmpty())
            setFilterKeepingChoice(later.names);
    });
    // A failure leaves the filter as it is.
    if (now && got.error.isEmpty())
        setFilterKeepingChoice(got.names);
}

void DirectoryList::setFilterKeepingChoice(const QStringList& names)
{
    const int index = m_categoryBox->currentIndex();
    const QString chosen = index < 0 ? QString() : m_categoryBox->currentText();
    // The list stays filtered as it was, also when its category was just deleted.
    const QSignalBlocker block(m_categoryBox);
    m_categoryBox->clear();
    m_categoryBox->addItem(texts::All);
    m_categoryBox->addItems(names);
    int at = index <= 0 ? index : m_categoryBox->findText(chosen, Qt::MatchExactly);
    if (at < 0 && index > 0) {
        m_categoryBox->addItem(chosen);
        at = m_categoryBox->count() - 1;
    }
    m_categoryBox->setCurrentIndex(at);
}

void DirectoryList::showCategories()
{
    auto* form = new CategoryForm(m_profile, m_window);
    form->showModal();
}

void DirectoryList::exportList()
{
    lists::ExportToSpreadsheet(m_window, m_model, store::kRecordColumnCount, m_profile.exportFileName);
}

void DirectoryList::exportListAs(lists::ExportFormat format)
{
    // Only the companies whose consent is known are held, looked up by row as the file is written.
    QHash<qint64, QString> known;
    lists::ConsentOfRow consentOf;
    if (m_profile.mailConsent) {
        try {
            known = ReadKnownConsents();
        } catch (const store::DbError& e) {
            ReportFailure(m_window, e.text());
            return;
        }
        consentOf = [this, &known](int row) { return known.isEmpty() ? QString() : known.value(m_model->koduAt(row)); };
    }
    lists::ExportList(m_window, m_model, m_profile.exportFileName, format, importTarget().kind, consentOf);
}

lists::ImportTarget DirectoryList::importTarget()
{
    lists::ImportTarget t;
    t.kind
        = m_profile.table == QLatin1String("KISILER") ? lists::DirectoryKind::Persons : lists::DirectoryKind::Companies;
    const QVector<QStringList> common = lists::CommonCsvHeaders(t.kind);
    for (int f = 0; f < store::kRecordColumnCount; ++f) {
        // The program's own names first: they decide where another program's name is the same.
        t.fieldNames << QStringList {m_profile.headers.value(f), m_profile.add.labels.value(f),
                                     m_profile.edit.labels.value(f)};
        t.fallbackNames << common.value(f);
    }
    t.fieldLabels = m_profile.add.labels;
    t.nameRequired = !m_profile.emptyNameMessage.isEmpty();
    t.fieldLimits = lists::FieldLimits(kFieldMaxLength); // the add window's boxes
    t.currentCategory = m_categoryBox->currentIndex() > 0 ? m_categoryBox->currentText() : QString();
    t.mappingSettingKey = t.kind == lists::DirectoryKind::Persons ? QStringLiteral("Import/PersonCsvColumns")
                                                                  : QStringLiteral("Import/CompanyCsvColumns");
    const QString table = m_profile.table;
    const QString categoryTable = m_profile.categoryTable;
    t.loadExisting = [table] {
        std::vector<lists::ExistingRecord> out;
        for (DirectoryRow& row : directory::DetayliAra(table, QString(), true, QString()))
            out.push_back({row.kodu, std::move(row.cells)});
        return out;
    };
    t.loadCategories = [categoryTable] {
        QStringList names;
        LoadCategories(categoryTable, false, [&names](const CategoryEntry& c) { names << c.name; });
        return names;
    };
    // The add window's stored form: Turkish upper case but for the e-mail.
    t.storedForm = [](const lists::ContactFields& typed) { return StoredForm(typed); };
    t.write = [table, categoryTable](const QStringList& newCategories, const lists::ImportFeed& records,
                                     const std::function<bool(int, int)>& progress) {
        const RecordFeed feed {records.inserts, records.updates, records.insertAt, records.updateAt};
        return WriteRecordFeed(table, categoryTable, newCategories, feed, progress);
    };
    QPointer<DirectoryList> self(this);
    t.refresh = [self](bool categoriesMade) {
        if (!self)
            return;
        if (categoriesMade) {
            // The filter learns the new categories and keeps the one the user had chosen.
            const QString chosen
                = self->m_categoryBox->currentIndex() > 0 ? self->m_categoryBox->currentText() : QString();
            self->KATEGORIYukle();
            const int again = chosen.isEmpty() ? -1 : self->m_categoryBox->findText(chosen);
            if (again > 0) {
                const QSignalBlocker block(self->m_categoryBox);
                self->m_categoryBox->setCurrentIndex(again);
            }
        }
        self->DetayliAra();
    };
    return t;
}

void DirectoryList::importContacts()
{
    auto* session = new lists::ImportSession(m_window, importTarget());
    session->start();
}

QPushButton* DirectoryList::makeExportButton(QWidget* parent)
{
    auto* button = new QPushButton(lists::texts::ExportOtherCaption, parent);
    button->setObjectName(QStringLiteral("ExportButton"));
    button->setAccessibleName(lists::texts::ExportOtherCaption);
    auto* menu = new QMenu(button);
    menu->setObjectName(QStringLiteral("ExportMenu"));
    const struct {
        const char* name;
        QString caption;
        lists::ExportFormat format;
    } entries[] = {
        {"ExportXlsx", lists::texts::ExportXlsxCaption, lists::ExportFormat::Xlsx},
        {"ExportVCard", lists::texts::ExportVCardCaption, lists::ExportFormat::VCard},
        {"ExportCsv", lists::texts::ExportCsvCaption, lists::ExportFormat::Csv},
    };
    for (const auto& e : entries) {
        QAction* action = menu->addAction(e.caption);
        action->setObjectName(QLatin1String(e.name));
        const lists::ExportFormat format = e.format;
        connect(action, &QAction::triggered, this, [this, format] { exportListAs(format); });
    }
    button->setMenu(menu);
    return button;
}

QPushButton* DirectoryList::makeImportButton(QWidget* parent)
{
    auto* button = new QPushButton(lists::texts::ImportCaption, parent);
    button->setObjectName(QStringLiteral("ImportButton"));
    button->setAccessibleName(lists::texts::ImportCaption);
    connect(button, &QPushButton::clicked, this, &DirectoryList::importContacts);
    return button;
}

void DirectoryList::printList()
{
    const bool persons = m_profile.table == QLatin1String("KISILER");
    lists::PrintList(m_window, m_view, persons ? lists::texts::PersonListTitle : lists::texts::CompanyListTitle,
                     persons ? QStringLiteral("KisiListesi.pdf") : QStringLiteral("FirmaListesi.pdf"));
}

QPushButton* DirectoryList::makePrintButton(QWidget* parent)
{
    auto* button = new QPushButton(lists::texts::PrintButton, parent);
    button->setObjectName(QStringLiteral("PrintButton"));
    button->setAccessibleName(lists::texts::PrintButton);
    connect(button, &QPushButton::clicked, this, &DirectoryList::printList);
    return button;
}

void DirectoryList::sortByHeader(int section)
{
    if (!m_profile.sortableColumns.contains(section + 1))
        return;
    m_sortState.descending = !m_sortState.descending;
    m_sortState.column = section;
    const bool busy = m_model->rowCount() > kBusyFrom;
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    m_model->sortByColumn(section, m_sortState.descending);
    if (busy)
        QGuiApplication::restoreOverrideCursor();
}

} // namespace directory
