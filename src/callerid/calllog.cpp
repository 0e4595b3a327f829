#include "callerid/calllog.h"

#include "callerid/incomingcalls.h"
#include "callerid/texts.h"
#include "common/appfolder.h"
#include "common/clock.h"
#include "common/dialogs.h"
#include "store/changes.h"
#include "store/connection.h"
#include "store/turkish.h"
#include "ui/autofit.h"
#include "ui/fixeddialog.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace callerid {
namespace {

QPointer<CallLogWindow> g_window;

// Digits at [from, from + count) of text, or -1.
int digitsAt(const QString& text, int from, int count)
{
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

void reportDbError(QWidget* parent, const store::DbError& e)
{
    common::Message(parent, common::Icon::Error, QString(), e.text());
}

} // namespace

std::optional<QDate> CallDay(const QString& tarih) { return dayOf(tarih); }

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
    return date * 1000000 + h * 10000 + mi * 100 + s;
}

QList<CallLogRow> ReadCallLog()
{
    struct Keyed {
        qint64 key;
        qsizetype order;
    };
    QList<CallLogRow> stored;
    {
        store::Connection db(store::kFirmalarFile);
        auto rs = db.select(QStringLiteral(
            "select tarih, firma_adi, cep1, is1, is2, cep2, faks1, faks2, cevapsiz from ARAMALAR order by rowid"));
        for (; !rs.atEnd(); rs.next()) {
            CallLogRow row;
            for (int i = 0; i < kMissedColumn; ++i)
                row[i] = rs.textAt(i);
            row[kMissedColumn] = rs.int64At(kMissedColumn) != 0 ? texts::MissedMark : QString();
            stored.append(std::move(row));
        }
    }
    std::vector<Keyed> readable;
    std::vector<qsizetype> unreadable;
    readable.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        if (const auto key = CallMomentKey(stored[i][0]))
            readable.push_back({*key, i});
        else
            unreadable.push_back(i);
    }
    std::sort(readable.begin(), readable.end(),
              [](const Keyed& a, const Keyed& b) { return a.key != b.key ? a.key > b.key : a.order > b.order; });
    QList<CallLogRow> ordered;
    ordered.reserve(stored.size());
    for (const Keyed& k : readable)
        ordered.append(std::move(stored[k.order]));
    for (qsizetype i : unreadable)
        ordered.append(std::move(stored[i]));
    return ordered;
}

void CallLogModel::setRows(QList<CallLogRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int CallLogModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int CallLogModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kCallLogColumns; }

QVariant CallLogModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    return m_rows[index.row()][index.column()];
}

QVariant CallLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const QString headers[kCallLogColumns]
        = {texts::ColumnTarih, texts::ColumnFirma, texts::ColumnCep1,  texts::ColumnIs1,   texts::ColumnIs2,
           texts::ColumnCep2,  texts::ColumnFaks1, texts::ColumnFaks2, texts::ColumnMissed};
    return section >= 0 && section < kCallLogColumns ? headers[section] : QVariant();
}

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
    connect(m_missedOnly, &QCheckBox::toggled, this, &CallLogWindow::showRows);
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
    m_filtered = rows;
    showRows();
}

// The last filter's rows, narrowed to the missed calls when that is ticked.
void CallLogWindow::showRows()
{
    QList<CallLogRow> rows;
    for (const CallLogRow& row : m_filtered) {
        if (!m_missedOnly->isChecked() || !row[kMissedColumn].isEmpty())
            rows.append(row);
    }
    m_model->setRows(rows);
    ui::AutoFitColumns(m_list);
    m_count->setText(QString::number(m_model->rowCount()));
    if (m_model->rowCount() > 0)
        m_list->selectRow(0);
}

void CallLogWindow::DetayliAra()
{
    QList<CallLogRow> all;
    try {
        all = ReadCallLog();
    } catch (const store::DbError& e) {
        reportDbError(this, e);
        return;
    }
    const QString wanted = store::TurkishUpper(m_search->text());
    QList<CallLogRow> listed;
    for (CallLogRow& row : all) {
        for (int i = 1; i < kMissedColumn; ++i) {
            if (!row[i].isEmpty() && store::TurkishUpper(row[i]).contains(wanted)) {
                listed.append(std::move(row));
                break;
            }
        }
    }
    fillList(listed);
}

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
    QList<CallLogRow> all;
    try {
        all = ReadCallLog();
    } catch (const store::DbError& e) {
        reportDbError(this, e);
        return;
    }
    QList<CallLogRow> listed;
    for (CallLogRow& row : all) {
        const auto day = CallDay(row[0]);
        if (day && first <= *day && *day <= second)
            listed.append(std::move(row));
    }
    fillList(listed);
}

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

CallLogWindow* LoadedCallLog() { return g_window.data(); }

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
    if (w->isVisible() && w->windowModality() != wanted && modal) {
        // Modality takes effect only when a window is shown.
        w->hide();
    }
    if (!w->isVisible())
        w->setWindowModality(wanted);
    w->QDialog::show();
    w->raise();
    w->activateWindow();
}

} // namespace callerid
