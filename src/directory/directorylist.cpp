#include "directory/directorylist.h"

#include "directory/categoryform.h"
#include "directory/recordform.h"
#include "directory/texts.h"
#include "lists/export.h"
#include "store/changes.h"
#include "store/connection.h"
#include "store/settings.h"
#include "ui/autofit.h"
#include "ui/dialogs.h"
#include "ui/doubleclick.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

namespace directory {
namespace {
OpenMessageFn g_openMessage;
}

void SetOpenMessage(OpenMessageFn fn)
{
    g_openMessage = std::move(fn);
}

void OpenMessage(QWidget* opener, const QString& recipient, const QString& subject)
{
    if (g_openMessage)
        g_openMessage(opener, recipient, subject);
}

void ReportFailure(QWidget* parent, const QString& text)
{
    ui::Message(parent, ui::Icon::Error, texts::ErrorTitle, text);
}

DirectoryList::DirectoryList(const DirectoryProfile& profile, QWidget* window)
    : QObject(window), m_profile(profile), m_window(window)
{
    m_model = new DirectoryListModel(profile.headers, this);
    m_view = new QTableView(window);
    m_view->setObjectName(QStringLiteral("ListView1"));
    m_view->setModel(m_model);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setWordWrap(false);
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
    if (profile.filterRefillsAtOnce)
        connect(m_categoryBox, &QComboBox::currentIndexChanged, this, &DirectoryList::DetayliAra);
    watchChanges();
}

void DirectoryList::DetayliAra()
{
    m_rowsChanged = false; // this refill shows them
    const bool all = m_categoryBox->currentIndex() == 0;
    const QString category = m_categoryBox->currentIndex() < 0 ? QString() : m_categoryBox->currentText();
    m_shownSearch = {m_searchBox->text(), all, category, true};
    std::vector<DirectoryRow> rows;
    try {
        rows = directory::DetayliAra(m_profile.table, m_searchBox->text(), all, category);
    } catch (const store::DbError& e) {
        m_model->setRows({});
        m_countLabel->setText(m_profile.countPrefix + QStringLiteral("0"));
        ReportFailure(m_window, e.text());
        return;
    }
    m_model->setRows(std::move(rows));
    ui::AutoFitColumns(m_view, DirectoryListModel::kKeyColumn);
    if (m_model->rowCount() > 0) {
        m_view->selectRow(0);
        m_view->setCurrentIndex(m_model->index(0, 0));
        m_view->scrollToTop();
    }
    m_countLabel->setText(m_profile.countPrefix + QString::number(m_model->rowCount()));
}

void DirectoryList::KATEGORIYukle()
{
    {
        const QSignalBlocker block(m_categoryBox);
        m_categoryBox->clear();
        m_categoryBox->addItem(texts::All);
        m_categoryBox->setCurrentIndex(-1);
        try {
            LoadCategories(m_profile.categoryTable, true,
                           [this](const CategoryEntry& c) { m_categoryBox->addItem(c.name); });
        } catch (const store::DbError& e) {
            if (!m_profile.filterLoadErrorsCaught)
                ReportFailure(m_window, e.text());
            // The chooser keeps what it has and nothing is selected.
            return;
        }
    }
    m_categoryBox->setCurrentIndex(0);
}

const DirectoryRow* DirectoryList::selectedRow() const
{
    if (m_model->rowCount() == 0)
        return nullptr;
    const QModelIndexList selected = m_view->selectionModel()->selectedRows();
    int row = selected.isEmpty() ? m_view->currentIndex().row() : selected.first().row();
    if (row < 0)
        row = 0;
    return &m_model->row(row);
}

void DirectoryList::addRecord()
{
    auto* form = new RecordForm(*this, RecordMode::Add, nullptr, m_window);
    form->showModal();
}

void DirectoryList::editRecord()
{
    openSelected(RecordMode::Edit, m_profile.editEmpty);
}

void DirectoryList::showDetails()
{
    openSelected(RecordMode::Details, m_profile.detailsEmpty);
}

void DirectoryList::openSelected(RecordMode mode, const QString& emptyMessage)
{
    const DirectoryRow* row = selectedRow();
    if (!row) {
        ui::Message(m_window, ui::Icon::Information, m_profile.noneTitle, emptyMessage);
        return;
    }
    auto* form = new RecordForm(*this, mode, row, m_window);
    form->showModal();
}

void DirectoryList::deleteRecord()
{
    const DirectoryRow* row = selectedRow();
    if (!row) {
        ui::Message(m_window, ui::Icon::Information, m_profile.noneTitle, m_profile.deleteEmpty);
        return;
    }
    // A copy: the list may be refilled while the question is open.
    const DirectoryRow shown = *row;
    if (!ui::AskYesNo(m_window, ui::Icon::Question, QString(), shown.cells[kNameColumn] + m_profile.deleteSuffix))
        return;
    WriteResult result;
    try {
        result = DeleteRecord(m_profile.table, shown.kodu, &shown.cells);
    } catch (const store::DbError& e) {
        ReportFailure(m_window, e.text());
        return;
    }
    reportDeleteOutcome(result.outcome);
    DetayliAra();
}

void DirectoryList::reportDeleteOutcome(WriteOutcome outcome)
{
    if (outcome == WriteOutcome::Gone)
        ui::Message(m_window, ui::Icon::Information, m_profile.noneTitle, m_profile.deleteGone);
    else if (outcome == WriteOutcome::Changed)
        ui::Message(m_window, ui::Icon::Warning, texts::Warning, m_profile.deleteChanged);
}

void DirectoryList::watchChanges()
{
    // Announcements come in bursts (a desk deleting several rows, a reconnect): one refill.
    m_changeTimer = new QTimer(this);
    m_changeTimer->setSingleShot(true);
    m_changeTimer->setInterval(250);
    connect(m_changeTimer, &QTimer::timeout, this, &DirectoryList::showChanges);
    connect(&store::Changes::instance(), &store::Changes::changed, this, [this](const QString& table) {
        if (table == m_profile.table)
            m_rowsChanged = true;
        else if (table == m_profile.categoryTable)
            m_categoriesChanged = true;
        else
            return;
        m_changeTimer->start();
    });
}

void DirectoryList::showChanges()
{
    if (m_categoriesChanged)
        reloadFilterKeepingChoice();
    if (m_rowsChanged)
        refillKeepingSelection();
}

void DirectoryList::refillKeepingSelection()
{
    m_rowsChanged = false;
    const QModelIndexList selected = m_view->selectionModel()->selectedRows();
    const qint64 kodu = selected.isEmpty() ? -1 : m_model->row(selected.first().row()).kodu;
    const int scroll = m_view->verticalScrollBar()->value();
    if (!m_shownSearch.made)
        return; // nothing listed yet
    // The search the list shows, not what is half typed in the box or chosen but not yet searched.
    std::vector<DirectoryRow> rows;
    try {
        rows = directory::DetayliAra(m_profile.table, m_shownSearch.text, m_shownSearch.all, m_shownSearch.category);
    } catch (const store::DbError&) {
        // The list keeps what it shows; the status line tells about a lost server.
        return;
    }
    m_model->setRows(std::move(rows));
    ui::AutoFitColumns(m_view, DirectoryListModel::kKeyColumn);
    m_countLabel->setText(m_profile.countPrefix + QString::number(m_model->rowCount()));
    int at = -1;
    for (int i = 0; i < m_model->rowCount() && at < 0; ++i)
        if (m_model->row(i).kodu == kodu)
            at = i;
    if (at < 0 && m_model->rowCount() > 0)
        at = 0; // the selected row is gone: a list always has a selected row
    if (at >= 0) {
        m_view->selectRow(at);
        m_view->setCurrentIndex(m_model->index(at, 0));
    }
    m_view->verticalScrollBar()->setValue(scroll);
}

void DirectoryList::reloadFilterKeepingChoice()
{
    m_categoriesChanged = false;
    const int index = m_categoryBox->currentIndex();
    const QString chosen = index < 0 ? QString() : m_categoryBox->currentText();
    QStringList names;
    try {
        LoadCategories(m_profile.categoryTable, true, [&names](const CategoryEntry& c) { names << c.name; });
    } catch (const store::DbError&) {
        return;
    }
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
    lists::ExportToSpreadsheet(m_window, m_model, 17, m_profile.exportFileName);
}

void DirectoryList::sortByHeader(int section)
{
    if (!m_profile.sortableColumns.contains(section + 1))
        return;
    m_model->reorder(lists::SortByColumn(m_sortState, section + 1, m_model->columnTexts(section)));
}

} // namespace directory
