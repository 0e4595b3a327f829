/*
 * Shows deleted companies and persons together in one modal window and puts the selected one back.
 * The constructor builds the widgets and connects the buttons, F2 and the store's change signal,
 * then calls reload, which alone fills the model. Each row carries its source table and key in
 * hidden roles; restoreSelected reads them, asks RestoreRecord to do the work and reloads whatever
 * came of it.
 */
#include "directory/binwindow.h"

#include "common/dialogs.h"
#include "directory/directorylist.h"
#include "directory/records.h"
#include "directory/texts.h"
#include "store/changes.h"
#include "store/connection.h"
#include "ui/autofit.h"
#include "ui/keypreview.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace directory {
namespace {
// Both roles are set on the item in column 0 only. The table has to be kept here because the
// visible column shows a label in its place.
constexpr int kTableRole = Qt::UserRole + 1;
constexpr int kKeyRole = Qt::UserRole + 2;
} // namespace

void ShowDeletedRecords(QWidget* parent)
{
    auto* window = new BinWindow(parent);
    window->showModal();
}

BinWindow::BinWindow(QWidget* parent) : ui::FixedDialog(parent)
{
    setObjectName(QStringLiteral("Form16"));
    setWindowTitle(texts::BinCaption);
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(texts::BinNote, this);
    note->setObjectName(QStringLiteral("Label1"));
    note->setWordWrap(true);
    layout->addWidget(note);

    // The five columns must keep the order of the headers below and of the row built in reload;
    // restoreSelected also counts on the name being in column 2.
    m_model = new QStandardItemModel(0, 5, this);
    m_model->setHorizontalHeaderLabels({texts::BinHeaderDirectory, texts::BinHeaderKey, texts::BinHeaderName,
                                        texts::BinHeaderCategory, texts::BinHeaderDeleted});
    m_list = new QTableView(this);
    m_list->setObjectName(QStringLiteral("ListView1"));
    m_list->setAccessibleName(texts::BinListName);
    m_list->setModel(m_model);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the list for the buttons rather than moving from cell to cell.
    m_list->setTabKeyNavigation(false);
    m_list->verticalHeader()->hide();
    m_list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_list->horizontalHeader()->setStretchLastSection(true);
    // Room for a few rows at the smallest screens the program meets.
    m_list->setMinimumSize(560, 220);
    layout->addWidget(m_list, 1);

    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("Label2"));
    layout->addWidget(m_count);

    auto* buttons = new QHBoxLayout;
    auto* restore = new QPushButton(texts::BinRestore, this);
    restore->setObjectName(QStringLiteral("Button1"));
    auto* close = new QPushButton(texts::Close, this);
    close->setObjectName(QStringLiteral("Button7"));
    for (QPushButton* b : {restore, close}) {
        b->setAccessibleName(b->text());
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connect(restore, &QPushButton::clicked, this, &BinWindow::restoreSelected);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    new ui::KeyPreview(this, [this](QKeyEvent* e) {
        if (e->key() != Qt::Key_F2)
            return false;
        restoreSelected();
        return true;
    });
    // A record deleted meanwhile, here or at another desk, shows up at once.
    connect(&store::Changes::instance(), &store::Changes::changed, this, [this](const QString& table) {
        // The bin lists records of these two tables, so a change to another one needs no new read.
        if (table == QLatin1String("KAYITLAR") || table == QLatin1String("KISILER"))
            reload();
    });
    // Comes last because reload uses the model, the list and the count label.
    reload();
    m_list->setFocus();
}

void BinWindow::reload()
{
    // The rows go before the read, so when the read fails the list stays empty and the count below
    // shows 0 instead of old entries.
    m_model->removeRows(0, m_model->rowCount());
    try {
        for (const store::BinEntry& e : DeletedRecords()) {
            QList<QStandardItem*> row = {
                new QStandardItem(e.table == QLatin1String("KISILER") ? texts::BinPerson : texts::BinCompany),
                new QStandardItem(QString::number(e.kodu)), new QStandardItem(e.cells.value(kNameColumn)),
                new QStandardItem(e.cells.value(0)),
                new QStandardItem(QLocale(QLocale::Turkish).toString(e.deletedAt, QStringLiteral("dd.MM.yyyy HH:mm")))};
            // The model takes over the items with appendRow, and removeRows deletes them at the
            // next reload.
            row.first()->setData(e.table, kTableRole);
            row.first()->setData(e.kodu, kKeyRole);
            m_model->appendRow(row);
        }
    } catch (const store::DbError& e) {
        ReportFailure(this, e.text());
    }
    // Stands after the try block, so the count is right for a failed read too.
    m_count->setText(texts::BinCountPrefix + QString::number(m_model->rowCount()));
    m_count->setAccessibleName(m_count->text());
    ui::AutoFitColumns(m_list);
    // Selecting the first row lets F2 work at once; it also means that a reload moves the
    // selection back to the top.
    if (m_model->rowCount() > 0)
        m_list->selectRow(0);
}

void BinWindow::restoreSelected()
{
    const QModelIndexList selected = m_list->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        common::Message(this, common::Icon::Information, texts::BinNoneTitle, texts::BinRestoreEmpty);
        return;
    }
    const QStandardItem* first = m_model->item(selected.first().row());
    // The table, key and name are copied out before the restore. A change signal may run reload
    // while the call or its message is under way, and that deletes the items they came from.
    const QString table = first->data(kTableRole).toString();
    const qint64 kodu = first->data(kKeyRole).toLongLong();
    const QString name = m_model->item(selected.first().row(), 2)->text();
    try {
        // False means that the record was no longer there to restore; it is told as information,
        // while a database failure comes as an exception.
        if (RestoreRecord(table, kodu))
            common::Message(this, common::Icon::Information, texts::Updated, name + texts::BinRestored);
        else
            common::Message(this, common::Icon::Information, texts::BinNoneTitle, texts::BinGone);
    } catch (const store::DbError& e) {
        ReportFailure(this, e.text());
    }
    // Runs after success, after a record already gone and after a failure, so a stale row does not
    // stay in the list.
    reload();
}

} // namespace directory
