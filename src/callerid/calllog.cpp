/*
 * Reads the call log table, puts it newest first, filters it and shows it in one shared window,
 * from which a caller's record can be opened or a number dialled. Rows go from ReadCallLog through
 * either the text search or the date range into m_filtered; showRows then applies the missed-only
 * tick and fills the model. An announced change of ARAMALAR makes the window read again, so code
 * here that alters the table announces it and leaves the refill to that. Showing the window
 * overwrites the stored moment of the last opening, so whoever needs the old moment must fetch it
 * first.
 */
#include "callerid/calllog.h"

#include "callerid/identify.h"
#include "callerid/incomingcalls.h"
#include "callerid/texts.h"
#include "common/appfolder.h"
#include "common/clock.h"
#include "common/dialogs.h"
#include "common/settings.h"
#include "directory/directorydata.h"
#include "directory/directorylist.h"
#include "directory/recordform.h"
#include "directory/records.h"
#include "directory/serverwrite.h"
#include "store/changes.h"
#include "store/connection.h"
#include "store/numberkey.h"
#include "store/turkish.h"
#include "ui/autofit.h"
#include "ui/fixeddialog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace callerid {
namespace {

// The window deletes itself when closed. The QPointer then turns null by itself, and the next
// ShowCallLog or RefreshCallLog builds a new window.
QPointer<CallLogWindow> g_window;
DirectoryListFinder g_findList;
const QString kLastOpenedKey = QStringLiteral("CallLog/LastOpened");

// An installed finder decides alone: its null is passed on and the windows are not searched.
// Without one, the first list under a top-level window whose profile names the table is taken.
// Null means that no such list exists, and openRow then does nothing.
directory::DirectoryList* listOf(const QString& table)
{
    if (g_findList)
        return g_findList(table);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        for (auto* list : top->findChildren<directory::DirectoryList*>()) {
            if (list->profile().table == table)
                return list;
        }
    }
    return nullptr;
}

// The moment the window is opened, for the main window's count of calls missed since.
void noteOpened()
{
    // ISO text holds whole seconds, the same fineness as the log's own times, and
    // CallLogLastOpened parses this very format.
    common::settings::SetValue(kLastOpenedKey, common::now().toString(Qt::ISODate));
    // No row has changed here, but a count of missed calls depends on the stored moment too, so
    // its listeners must count again. A loaded log window also hears this and reads the table
    // anew.
    store::Changes::instance().announce(QStringLiteral("ARAMALAR"));
}

// Digits at [from, from + count) of text, or -1.
int digitsAt(const QString& text, int from, int count)
{
    // There is no bounds check, so callers test the length of the text first. Only the characters
    // 0 to 9 pass: a sign or a blank gives -1, which a plain number conversion might let through.
    // With at most four digits asked for here, the value cannot overflow.
    int v = 0;
    for (int i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c - u'0');
    }
    return v;
}

std::optional<QDate> dayOf(const QString& t)
{
    // The length is tested first because the later tests and digitsAt index up to position 9.
    if (t.size() < 10 || t[2] != QLatin1Char('.') || t[5] != QLatin1Char('.'))
        return std::nullopt;
    const int d = digitsAt(t, 0, 2), m = digitsAt(t, 3, 2), y = digitsAt(t, 6, 4);
    if (d < 0 || m < 0 || y < 0 || !QDate::isValid(y, m, d))
        return std::nullopt;
    return QDate(y, m, d);
}

QFont boldFont(QWidget* w, qreal points)
{
    QFont f = w->font();
    f.setPointSizeF(points);
    f.setBold(true);
    return f;
}

// Two forms are needed: a read beside the window hands its error back as text, while a direct
// database call throws a DbError.
void reportDbError(QWidget* parent, const QString& text)
{
    common::Message(parent, common::Icon::Error, QString(), text);
}
void reportDbError(QWidget* parent, const store::DbError& e) { reportDbError(parent, e.text()); }

} // namespace

// Only the date part has to be readable, so a row with a damaged time can still fall within a date
// range.
std::optional<QDate> CallDay(const QString& tarih) { return dayOf(tarih); }

// Packs the moment into one number whose size follows time, which the day-first text does not.
// "05.03.2024 14:07:09" becomes 20240305140709. Keys are for comparing only; the difference of two
// is not a span of seconds. After trimming, the text must be exactly 19 characters with real date
// and time values, otherwise there is no key.
std::optional<qint64> CallMomentKey(const QString& tarih)
{
    const QString t = tarih.trimmed();
    const auto day = dayOf(t);
    if (!day || t.size() != 19 || t[10] != QLatin1Char(' ') || t[13] != QLatin1Char(':') || t[16] != QLatin1Char(':'))
        return std::nullopt;
    const int h = digitsAt(t, 11, 2), mi = digitsAt(t, 14, 2), s = digitsAt(t, 17, 2);
    if (h < 0 || mi < 0 || s < 0 || !QTime::isValid(h, mi, s))
        return std::nullopt;
    const qint64 date = qint64(day->year()) * 10000 + day->month() * 100 + day->day();
    // The date part must already be 64 bits wide here: 20240305 times 1000000 is far beyond a
    // 32-bit integer.
    return date * 1000000 + h * 10000 + mi * 100 + s;
}

// Touches no widget and opens its own connection, which lets the window run it beside itself.
// Database errors are not caught here; they go to the caller.
QList<CallLogRow> ReadCallLog(bool missedOnly)
{
    struct Keyed {
        qint64 key;
        qsizetype order;
    };
    QList<CallLogRow> stored;
    {
        // The inner block ends the result set and the connection before the sorting starts, so the
        // database is not held for it.
        store::Connection db(store::kFirmalarFile);
        // The first columns must stand in the order of logcolumn, since the loop below copies them
        // by position. The four after them are read by the fixed positions 15 to 18, so a column
        // added to the list shifts those numbers as well.
        const QString columns = QStringLiteral(
            "select tarih, numara, durum, yon, firma_adi, cep1, is1, is2, cep2, faks1, faks2, sure, dahili, kaynak,"
            " hat, cevapsiz, firma_kodu, kisi_kodu, cagri from ARAMALAR");
        // The rowid order makes the position in the list stand for the order of storing, which the
        // sort below uses to settle ties.
        auto rs = missedOnly ? db.select(columns + QStringLiteral(" where cevapsiz <> 0 and yon <> ? order by rowid"),
                                         {callstate::Outgoing})
                             : db.select(columns + QStringLiteral(" order by rowid"));
        for (; !rs.atEnd(); rs.next()) {
            CallLogRow row;
            for (int i = 0; i < kCallLogColumns; ++i)
                row.cells[size_t(i)] = rs.textAt(i);
            row.missed = rs.int64At(15) != 0;
            row.firmaKodu = rs.int64At(16);
            row.kisiKodu = rs.int64At(17);
            row.cagri = rs.textAt(18);
            row.outgoing = row[logcolumn::Yon] == callstate::Outgoing;
            // Older rows know only the missed mark; a duration the source did not tell is blank.
            if (row.missed)
                row.cells[logcolumn::Durum] = texts::MissedMark;
            const qint64 seconds = rs.int64At(logcolumn::Sure);
            // Minutes are not split into hours: 125 seconds give "2:05" and 3725 give "62:05".
            // Zero or less leaves the cell blank.
            row.cells[logcolumn::Sure]
                = seconds > 0 ? QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'))
                              : QString();
            stored.append(std::move(row));
        }
    }
    // Rows whose time cannot be read are not dropped. They are set apart and follow the sorted
    // ones in the order they were stored.
    std::vector<Keyed> readable;
    std::vector<qsizetype> unreadable;
    readable.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        if (const auto key = CallMomentKey(stored[i][0]))
            readable.push_back({*key, i});
        else
            unreadable.push_back(i);
    }
    // Newest first, and within the same second the row stored later comes first: of positions 3
    // and 7 with equal keys, 7 is listed before 3. As no two entries compare equal, the result is
    // the same on every run although std::sort is not stable.
    std::sort(readable.begin(), readable.end(),
              [](const Keyed& a, const Keyed& b) { return a.key != b.key ? a.key > b.key : a.order > b.order; });
    QList<CallLogRow> ordered;
    ordered.reserve(stored.size());
    // Each position stands in exactly one of the two vectors, so no row is moved from twice.
    for (const Keyed& k : readable)
        ordered.append(std::move(stored[k.order]));
    for (qsizetype i : unreadable)
        ordered.append(std::move(stored[i]));
    return ordered;
}

// Counts distinct missed incoming calls, not rows, by collecting one identifying text per call in
// a set. An invalid moment in since sets no lower bound.
int MissedCalls(const QList<CallLogRow>& rows, const QDateTime& since)
{
    // Goes through the log's own text form so that both sides of the comparison are keys of whole
    // seconds.
    const std::optional<qint64> from
        = since.isValid() ? CallMomentKey(CallTimeText(since)) : std::optional<qint64>(std::nullopt);
    QSet<QString> calls;
    for (const CallLogRow& row : rows) {
        if (!row.missed || row.outgoing)
            continue;
        // A call of the very second the log was opened was seen there.
        const auto moment = CallMomentKey(row[logcolumn::Tarih]);
        // With a bound, a row of unreadable time is left out because it cannot be shown to be
        // later; without one it counts.
        if (from && (!moment || *moment <= *from))
            continue;
        // Rows of one call (one per company) count once; older rows by number and moment.
        calls.insert(row.cagri.isEmpty() ? row[logcolumn::Numara] + QLatin1Char('|') + row[logcolumn::Tarih]
                                         : row.cagri);
    }
    return int(calls.size());
}

QDateTime CallLogLastOpened()
{
    // A setting never written yields an empty text and so an invalid moment, which MissedCalls and
    // showRows take as no bound.
    return QDateTime::fromString(common::settings::Value(kLastOpenedKey, QString()), Qt::ISODate);
}

void SetDirectoryListFinder(DirectoryListFinder finder) { g_findList = std::move(finder); }

// The reset makes attached views drop their selection and any index they hold, so showRows selects
// a row again afterwards.
void CallLogModel::setRows(QList<CallLogRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// The table is flat: a valid parent is a cell, and cells have no children.
int CallLogModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int CallLogModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kCallLogColumns; }

QVariant CallLogModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const CallLogRow& row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return row[index.column()];
    case Qt::FontRole:
        // A missed call stands out by weight and a sign, in any theme, not by colour alone.
        if (row.missed) {
            // Only the weight is set on this otherwise default font, so the view fills in family
            // and size from its own.
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::DecorationRole:
        if (row.missed && index.column() == logcolumn::Durum)
            return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
        return {};
    case Qt::AccessibleDescriptionRole:
        return row.missed ? texts::MissedMark : QVariant();
    default:
        return {};
    }
}

QVariant CallLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The titles must keep the order of logcolumn, as a section number is also the index into a
    // row's cells.
    static const QString headers[kCallLogColumns] = {
        texts::ColumnTarih, texts::ColumnNumber,   texts::ColumnState,     texts::ColumnDirection, texts::ColumnFirma,
        texts::ColumnCep1,  texts::ColumnIs1,      texts::ColumnIs2,       texts::ColumnCep2,      texts::ColumnFaks1,
        texts::ColumnFaks2, texts::ColumnDuration, texts::ColumnExtension, texts::ColumnSource,    texts::ColumnLine};
    return section >= 0 && section < kCallLogColumns ? headers[section] : QVariant();
}

// Builds the controls, connects them and starts the first read near the end, once the fields that
// the search and showRows use exist. The date pickers get today's date before their signals are
// connected, so building the window does not start a date filter.
CallLogWindow::CallLogWindow(QWidget* parent)
    : ui::PlainDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                                  | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("Form15"));
    setWindowTitle(texts::CallLogCaption);
    setAttribute(Qt::WA_DeleteOnClose);

    m_model = new CallLogModel(this);
    m_list = new QTableView(this);
    m_list->setObjectName(QStringLiteral("ListView1"));
    m_list->setAccessibleName(texts::CallLogCaption);
    m_list->setModel(m_model);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->verticalHeader()->hide();
    m_list->setWordWrap(false);
    // Tab moves on to the next control; the arrows walk the rows.
    m_list->setTabKeyNavigation(false);

    auto* clear = new QPushButton(texts::ClearLogButton, this);
    clear->setObjectName(QStringLiteral("Button2"));
    clear->setAccessibleName(texts::ClearLogButton);
    auto* close = new QPushButton(texts::CallLogCloseButton, this);
    close->setObjectName(QStringLiteral("Button1"));
    close->setAccessibleName(texts::CallLogCloseButton);

    auto* rangeLabel = new QLabel(texts::RangeLabel, this);
    rangeLabel->setObjectName(QStringLiteral("Label3"));
    const QDate today = common::now().date();
    m_first = new QDateEdit(today, this);
    m_first->setObjectName(QStringLiteral("DTPicker1"));
    m_second = new QDateEdit(today, this);
    m_second->setObjectName(QStringLiteral("DTPicker2"));
    for (QDateEdit* picker : {m_first, m_second}) {
        picker->setCalendarPopup(true);
        picker->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    }
    m_first->setAccessibleName(texts::FirstDate);
    m_second->setAccessibleName(texts::SecondDate);
    rangeLabel->setBuddy(m_first);

    auto* countLabel = new QLabel(texts::CountLabel, this);
    countLabel->setObjectName(QStringLiteral("Label4"));
    countLabel->setFont(boldFont(countLabel, 12));
    m_count = new QLabel(texts::CountPlaceholder, this);
    m_count->setObjectName(QStringLiteral("Label5"));
    m_count->setFont(boldFont(m_count, 12));
    m_count->setAccessibleName(texts::CountLabel);

    auto* searchLabel = new QLabel(texts::SearchLabel, this);
    searchLabel->setObjectName(QStringLiteral("Label1"));
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("Text1"));
    m_search->setAccessibleName(texts::SearchLabel);
    searchLabel->setBuddy(m_search);
    m_missedOnly = new QCheckBox(texts::MissedOnly, this);
    m_missedOnly->setObjectName(QStringLiteral("Check1"));
    m_missedOnly->setAccessibleName(texts::MissedOnly);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("Picture1"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->addWidget(clear);
    barLayout->addWidget(close);
    barLayout->addStretch();
    auto* range = new QVBoxLayout;
    range->addWidget(rangeLabel);
    range->addWidget(m_first);
    range->addWidget(m_second);
    barLayout->addLayout(range);
    barLayout->addSpacing(24);
    barLayout->addWidget(countLabel);
    barLayout->addWidget(m_count);

    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("Picture2"));
    auto* bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->addWidget(searchLabel);
    bottomLayout->addWidget(m_search);
    bottomLayout->addWidget(m_missedOnly);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addWidget(bar);
    layout->addWidget(bottom);
    setFixedSize(900, 560);

    connect(clear, &QPushButton::clicked, this, &CallLogWindow::clearLog);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    connect(m_search, &QLineEdit::textChanged, this, &CallLogWindow::DetayliAra);
    // Runs for a tick made by the user. It filters the kept rows again without reading the
    // database. Unticking also forgets the moment set by showMissedSinceLastOpened, so a later
    // tick shows missed calls of any time.
    connect(m_missedOnly, &QCheckBox::toggled, this, [this](bool on) {
        if (!on)
            m_missedSince = QDateTime();
        m_missedOnly->setText(texts::MissedOnly);
        showRows();
    });
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        m_search->setFocus(Qt::ShortcutFocusReason);
        m_search->selectAll();
    });
    connect(m_first, &QDateEdit::dateChanged, this, &CallLogWindow::GunlukAramalar);
    connect(m_second, &QDateEdit::dateChanged, this, &CallLogWindow::GunlukAramalar);

    // Centred on the screen, as every window of its kind.
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // Enter or a double click opens the caller's record; F12 and the context menu call back.
    connect(m_list, &QAbstractItemView::activated, this, [this](const QModelIndex& index) { openRow(index.row()); });
    auto* dial = new QAction(texts::DialKeyed, m_list);
    dial->setObjectName(QStringLiteral("DialAction"));
    dial->setShortcut(QKeySequence(Qt::Key_F12));
    dial->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(dial, &QAction::triggered, this, &CallLogWindow::dialSelected);
    // The action is added to the window rather than the list, so F12 also works while the focus is
    // in the search box or another control.
    addAction(dial);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, [this, dial](const QPoint& at) {
        // dialSelected works on the selection, so the row under the pointer is selected before the
        // menu offers to dial. A click beside the rows leaves the earlier selection in place.
        const QModelIndex index = m_list->indexAt(at);
        if (index.isValid())
            m_list->selectRow(index.row());
        // Opened without a loop of its own, so the window goes on meanwhile.
        auto* menu = new QMenu(m_list);
        menu->setObjectName(QStringLiteral("ListMenu"));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addAction(dial);
        menu->popup(m_list->viewport()->mapToGlobal(at));
    });

    ui::NoDefaultButtons(this);
    DetayliAra();
    // Calls logged or cleared by this or another desk.
    connect(&store::Changes::instance(), &store::Changes::changed, this, [this](const QString& table) {
        if (table == QLatin1String("ARAMALAR"))
            DetayliAra();
    });
}

void CallLogWindow::fillList(const QList<CallLogRow>& rows)
{
    // Kept apart from the shown rows so that the missed-only tick can be set and taken off without
    // a new read.
    m_filtered = rows;
    showRows();
}

// The last filter's rows, narrowed to the missed calls when that is ticked.
void CallLogWindow::showRows()
{
    QList<CallLogRow> rows;
    const std::optional<qint64> from
        = m_missedSince.isValid() ? CallMomentKey(CallTimeText(m_missedSince)) : std::optional<qint64>(std::nullopt);
    for (const CallLogRow& row : m_filtered) {
        if (m_missedOnly->isChecked()) {
            if (!row.missed || row.outgoing)
                continue;
            // The same rule as in MissedCalls: a call of the bounding second or earlier is left
            // out, and so is one of unreadable time once a bound is set.
            const auto moment = CallMomentKey(row[logcolumn::Tarih]);
            if (from && (!moment || *moment <= *from))
                continue;
        }
        rows.append(row);
    }
    m_model->setRows(rows);
    ui::AutoFitColumns(m_list);
    // This is the number of listed rows, so a call logged under two companies adds two here,
    // though MissedCalls counts it once.
    m_count->setText(QString::number(m_model->rowCount()));
    // Filling the model cleared the selection; with the first row selected, dialling has a target
    // at once.
    if (m_model->rowCount() > 0)
        m_list->selectRow(0);
}

// Serves as the search and as the general refresh, and reads the whole table each time. The search
// text is taken in searchIn when the rows arrive, so letters typed during the read already count.
void CallLogWindow::DetayliAra()
{
    // On a server desk the log is read beside the window (a server that does not answer
    // leaves this window waiting, not the program).
    directory::RunBesideWindow<QList<CallLogRow>>(
        this, [] { return ReadCallLog(); },
        [this](const directory::Written<QList<CallLogRow>>& read) {
            if (!read.error.isEmpty()) {
                reportDbError(this, read.error);
                return;
            }
            searchIn(read.result);
        });
}

// Keeps the rows in which a company name, a company number or the calling number contains the
// text. Empty text is contained in every non-empty cell, so it lists any row with one of these
// filled.
void CallLogWindow::searchIn(QList<CallLogRow> all)
{
    const QString wanted = store::TurkishUpper(m_search->text());
    // The calling number is found by its digits, however either is written.
    const QString digits = directory::NumberSearchDigits(m_search->text());
    QList<CallLogRow> listed;
    for (CallLogRow& row : all) {
        bool match = false;
        for (int i = logcolumn::FirmaAdi; i <= logcolumn::Faks2 && !match; ++i)
            match = !row[i].isEmpty() && store::TurkishUpper(row[i]).contains(wanted);
        const QString& number = row[logcolumn::Numara];
        if (!match && !number.isEmpty()) {
            match = store::TurkishUpper(number).contains(wanted);
            // An empty digit text would be contained in any number, and a search for a name would
            // then list nearly the whole log.
            if (!match && !digits.isEmpty()) {
                QString numberDigits = store::NumberKeys(number).value(0);
                // When NumberKeys yields nothing, the number as written is used and stripped to
                // its digits: "12-34" is compared as "1234".
                if (numberDigits.isEmpty())
                    numberDigits = number;
                numberDigits.remove(QRegularExpression(QStringLiteral("[^0-9]")));
                match = numberDigits.contains(digits);
            }
        }
        if (match)
            listed.append(std::move(row));
    }
    fillList(listed);
}

// Shows the calls from the first to the second day, both included. The range and the text search
// do not narrow each other: each starts from the whole log, and the one whose result arrives last
// fills the list.
void CallLogWindow::GunlukAramalar()
{
    const QDate first = m_first->date();
    if (m_second->date() < first) {
        common::Message(this, common::Icon::Information, texts::WarningTitle, texts::RangeRefused);
        // Back to today without a second run: a first date after today would only refuse again.
        const QSignalBlocker block(m_second);
        m_second->setDate(common::now().date());
        return;
    }
    const QDate second = m_second->date();
    // The two dates are copied into the handler, so moving a picker during the read does not
    // change the range of this run.
    directory::RunBesideWindow<QList<CallLogRow>>(
        this, [] { return ReadCallLog(); },
        [this, first, second](const directory::Written<QList<CallLogRow>>& read) {
            if (!read.error.isEmpty()) {
                reportDbError(this, read.error);
                return;
            }
            QList<CallLogRow> listed;
            for (const CallLogRow& row : read.result) {
                const auto day = CallDay(row[0]);
                // A row without a readable date belongs to no range and is left out.
                if (day && first <= *day && *day <= second)
                    listed.append(row);
            }
            fillList(listed);
        });
}

// The delete carries no condition: it empties the whole table, including rows that the current
// filter hides. The test before it looks only at the rows shown.
void CallLogWindow::clearLog()
{
    if (m_model->rowCount() == 0) {
        common::Message(this, common::Icon::Information, texts::NothingToClearTitle, texts::NothingToClear);
        return;
    }
    if (!common::AskYesNo(this, common::Icon::Question, QString(), texts::AskClear))
        return;
    try {
        store::Connection db(store::kFirmalarFile);
        db.execute(QStringLiteral("delete from ARAMALAR"));
    } catch (const store::DbError& e) {
        reportDbError(this, e);
        return;
    }
    store::Changes::instance().announce(QStringLiteral("ARAMALAR")); // refills this list too
}

void CallLogWindow::showMissedSinceLastOpened(const QDateTime& since)
{
    m_missedSince = since;
    {
        // The tick is set silently, as its handler would put the plain label back and show the old
        // rows before the new read.
        const QSignalBlocker block(m_missedOnly);
        m_missedOnly->setChecked(true);
    }
    m_missedOnly->setText(since.isValid() ? texts::MissedSinceOnly : texts::MissedOnly);
    // Clearing a non-empty box emits textChanged, which starts the read. An empty box would emit
    // nothing, so the read is started directly; either way there is one.
    if (!m_search->text().isEmpty())
        m_search->clear(); // runs the text search
    else
        DetayliAra();
}

void CallLogWindow::openRow(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const CallLogRow& call = m_model->rowAt(row);
    // A row can carry both codes, and the person then wins over the company. The same choice picks
    // the list to use, so code and table always belong together.
    const bool person = call.kisiKodu > 0;
    const qint64 kodu = person ? call.kisiKodu : call.firmaKodu;
    directory::DirectoryList* list = listOf(person ? QStringLiteral("KISILER") : QStringLiteral("KAYITLAR"));
    if (!list)
        return;
    // Reached only for the company list, since a person is chosen only with a code above zero. An
    // unknown caller is therefore added as a company.
    if (kodu <= 0) {
        // An unidentified number: the add window with the number in İŞ TEL-1.
        directory::DirectoryRow preset;
        preset.cells[4] = call[logcolumn::Numara];
        auto* form = new directory::RecordForm(*list, directory::RecordMode::Add, &preset, this);
        form->showModal();
        return;
    }
    std::optional<directory::RecordTexts> record;
    try {
        // The details are read afresh by code because the log holds only a few texts copied from
        // the record. The record may have been deleted since the call, which gives the message
        // below.
        record = directory::ReadRecord(list->profile().table, kodu);
    } catch (const store::DbError& e) {
        reportDbError(this, e);
        return;
    }
    if (!record) {
        common::Message(this, common::Icon::Information, list->profile().noneTitle, texts::RecordGone);
        return;
    }
    directory::DirectoryRow shownRow;
    shownRow.cells = *record;
    shownRow.kodu = kodu;
    auto* form = new directory::RecordForm(*list, directory::RecordMode::Details, &shownRow, this);
    form->showModal();
}

void CallLogWindow::dialSelected()
{
    const QModelIndexList rows = m_list->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        common::Message(this, common::Icon::Information, texts::WarningTitle, texts::NothingToDial);
        return;
    }
    const CallLogRow& call = m_model->rowAt(rows.first().row());
    QString number = call[logcolumn::Numara];
    // Older rows keep the company's numbers only.
    for (int c = logcolumn::Is1; number.isEmpty() && c <= logcolumn::Cep2; ++c)
        number = call[c];
    if (number.isEmpty())
        number = call[logcolumn::Cep1];
    DialNumber(this, number);
}

// Null before the first load and after a close. A window returned here may still be hidden, as
// RefreshCallLog creates it without showing it.
CallLogWindow* LoadedCallLog() { return g_window.data(); }

void ShowMissedCalls(QWidget* parent)
{
    // Must come before ShowCallLog, which stores the present moment as the last opening; read
    // afterwards, it would leave out the very calls to be shown.
    const QDateTime since = CallLogLastOpened();
    ShowCallLog(parent, false);
    if (g_window)
        g_window->showMissedSinceLastOpened(since);
}

void RefreshCallLog(QWidget* parent)
{
    if (g_window) {
        g_window->DetayliAra();
        return;
    }
    // Loading runs the text search once; the window stays hidden until it is asked for.
    g_window = new CallLogWindow(parent ? parent->window() : nullptr);
}

void ShowCallLog(QWidget* parent, bool modal)
{
    if (!g_window)
        g_window = new CallLogWindow(parent ? parent->window() : nullptr);
    CallLogWindow* w = g_window;
    const Qt::WindowModality wanted = modal ? Qt::ApplicationModal : Qt::NonModal;
    // Only a change from non-modal to modal hides the window first. A visible modal window asked
    // for as non-modal stays modal until it is next shown.
    if (w->isVisible() && w->windowModality() != wanted && modal) {
        // Modality takes effect only when a window is shown.
        w->hide();
    }
    if (!w->isVisible())
        w->setWindowModality(wanted);
    // Noted on each request, even when the window is already open, so the count of missed calls
    // starts anew from here.
    noteOpened();
    w->QDialog::show();
    w->raise();
    w->activateWindow();
}

} // namespace callerid
