/*
 * Runs the window that lists, adds and deletes the categories of one directory, with the table and
 * texts taken from the profile. Database work goes through RunBesideWindow in two steps: the first
 * function reads or writes using copies and leaves the widgets alone, the second shows the outcome
 * in the window. Unless the write failed, adding and deleting end in KATEGORIYukle, which refills
 * the list; a change signal for the same table leads there too. Each item carries its category's
 * key, and deletion goes by that key.
 */
#include "directory/categoryform.h"

#include "common/dialogs.h"
#include "directory/directorylist.h"
#include "directory/records.h"
#include "directory/serverwrite.h"
#include "directory/texts.h"
#include "store/changes.h"
#include "store/connection.h"
#include "ui/autofit.h"
#include "ui/keypreview.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace directory {
namespace {
// Holds the category's key on its item; the visible text is only the name.
constexpr int kKeyRole = Qt::UserRole + 1;
}

CategoryForm::CategoryForm(const DirectoryProfile& profile, QWidget* parent)
    : ui::FixedDialog(parent), m_profile(profile)
{
    const CategoryWindowTexts& t = profile.categories;
    setObjectName(t.objectName);
    setWindowTitle(t.caption);
    auto* layout = new QVBoxLayout(this);

    auto* title = new QLabel(t.title, this);
    title->setObjectName(QStringLiteral("Label7"));
    QFont f = title->font();
    f.setBold(true);
    f.setUnderline(true);
    title->setFont(f);
    layout->addWidget(title);

    auto* label = new QLabel(t.label, this);
    label->setObjectName(QStringLiteral("Label2"));
    label->setStyleSheet(QStringLiteral("color: red"));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("Text1"));
    m_name->setAccessibleName(t.label);
    label->setBuddy(m_name);
    layout->addWidget(label);
    layout->addWidget(m_name);

    m_model = new QStandardItemModel(0, 1, this);
    m_model->setHorizontalHeaderLabels({texts::CategoryListHeader});
    m_list = new QTableView(this);
    m_list->setObjectName(QStringLiteral("ListView1"));
    m_list->setAccessibleName(texts::CategoryListHeader);
    m_list->setModel(m_model);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->verticalHeader()->hide();
    m_list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_list->setMinimumSize(360, 260);
    layout->addWidget(m_list);

    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("Label1"));
    m_count->setStyleSheet(QStringLiteral("color: red"));
    layout->addWidget(m_count);

    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(texts::CategoryAdd, this);
    add->setObjectName(QStringLiteral("Button1"));
    auto* remove = new QPushButton(texts::CategoryDelete, this);
    remove->setObjectName(QStringLiteral("Button2"));
    auto* close = new QPushButton(texts::Close, this);
    close->setObjectName(QStringLiteral("Button7"));
    for (QPushButton* b : {add, remove, close}) {
        b->setAccessibleName(b->text());
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connect(add, &QPushButton::clicked, this, &CategoryForm::addCategory);
    // Enter adds what was typed, so the next name starts in an empty box.
    connect(m_name, &QLineEdit::returnPressed, this, &CategoryForm::addCategory);
    connect(remove, &QPushButton::clicked, this, &CategoryForm::deleteCategory);
    connect(close, &QPushButton::clicked, this, &QWidget::close);

    // F2 and F3 call the same methods as the two buttons, so the checks and messages are the same
    // by key and by mouse.
    new ui::KeyPreview(this, [this](QKeyEvent* e) {
        if (e->key() == Qt::Key_F2) {
            addCategory();
            return true;
        }
        if (e->key() == Qt::Key_F3) {
            deleteCategory();
            return true;
        }
        return false;
    });
    // The first fill has to wait until the model, the list and the count label exist, as it writes
    // to all three.
    KATEGORIYukle();
    m_name->setFocus();
    connect(&store::Changes::instance(), &store::Changes::changed, this, [this](const QString& table) {
        // The signal names the table that changed; other tables do not touch this list.
        if (table == m_profile.categoryTable)
            reloadKeepingSelection();
    });
}

// Remembers the selected key, not the row number, because a category added or deleted elsewhere
// shifts the rows. With nothing selected the key is an invalid QVariant, which equals no item's
// key, so the loop leaves the selection alone. The same happens when the remembered category has
// been deleted.
void CategoryForm::reloadKeepingSelection()
{
    const QModelIndexList selected = m_list->selectionModel()->selectedRows();
    const QVariant kodu = selected.isEmpty() ? QVariant() : m_model->item(selected.first().row())->data(kKeyRole);
    KATEGORIYukle();
    for (int i = 0; i < m_model->rowCount(); ++i)
        if (m_model->item(i)->data(kKeyRole) == kodu)
            m_list->selectRow(i);
}

void CategoryForm::KATEGORIYukle()
{
    // The entries read before a failure are listed beside its message.
    using Read = std::pair<QList<CategoryEntry>, QString>;
    RunBesideWindow<Read>(
        this,
        [table = m_profile.categoryTable] {
            Read read;
            // The failure is caught inside the work and returned as text beside the entries. If it
            // left this function as an exception, the entries collected so far would be lost with
            // it.
            try {
                // Entries arrive one at a time and are kept as they come: a failure after the
                // third leaves three to list.
                LoadCategories(table, true, [&read](const CategoryEntry& c) { read.first << c; });
            } catch (const store::DbError& e) {
                read.second = e.text();
            }
            return read;
        },
        [this](const Written<Read>& written) {
            // The old rows are cleared only now, with the new ones at hand, so the list is not
            // blank while the read runs.
            m_model->removeRows(0, m_model->rowCount());
            for (const CategoryEntry& c : written.result.first) {
                auto* item = new QStandardItem(c.name);
                item->setData(c.kodu, kKeyRole);
                m_model->appendRow(item);
            }
            if (!written.result.second.isEmpty())
                ReportFailure(this, written.result.second);
            // Counts the rows shown, so after a partial read the number matches the list and not
            // the table.
            m_count->setText(m_profile.categories.countPrefix + QString::number(m_model->rowCount()));
            ui::AutoFitColumns(m_list);
            // Selects the first row, so that there is something for F3 to act on;
            // reloadKeepingSelection then looks for the row selected before.
            if (m_model->rowCount() > 0)
                m_list->selectRow(0);
        });
}

void CategoryForm::addCategory()
{
    // An empty box ends here with a warning and the cursor back in it, and nothing is written.
    if (m_name->text().isEmpty()) {
        common::Message(this, common::Icon::Error, texts::Warning, m_profile.categories.emptyName);
        m_name->setFocus();
        return;
    }
    RunBesideWindow<bool>(
        this,
        [table = m_profile.categoryTable, name = m_name->text()] {
            AddCategory(table, name);
            // The value only satisfies the template. Whether the add worked is read from
            // written.error below.
            return true;
        },
        [this](const Written<bool>& written) {
            if (!written.error.isEmpty()) {
                ReportFailure(this, written.error);
            } else {
                KATEGORIYukle();
                // Cleared after success only; when the add fails, the typed name stays in the box
                // to be corrected or tried again.
                m_name->clear();
            }
            // Runs in both cases, so the user can go on typing without the mouse.
            m_name->setFocus();
        });
}

void CategoryForm::deleteCategory()
{
    const QModelIndexList selected = m_list->selectionModel()->selectedRows();
    // Covers an empty list as well as a list without a selection; both get the same message.
    if (m_model->rowCount() == 0 || selected.isEmpty()) {
        common::Message(this, common::Icon::Information, texts::CategoryNoneTitle, texts::CategoryDeleteEmpty);
        return;
    }
    // Copies: the list may be reloaded while the question is open.
    const QString name = m_model->item(selected.first().row())->text();
    const qint64 kodu = m_model->item(selected.first().row())->data(kKeyRole).toLongLong();
    // The name comes first and the profile's text follows: for a category X in the company
    // directory the question reads X KATEGORİSİ SİLİNSİN Mİ? Any answer but yes leaves the table
    // untouched.
    if (!common::AskYesNo(this, common::Icon::Question, QString(), name + m_profile.categories.deleteSuffix))
        return;
    RunBesideWindow<bool>(
        this, [table = m_profile.categoryTable, kodu] { return DeleteCategory(table, kodu); },
        [this](const Written<bool>& written) {
            // After a failure the list is left as it stands, with the selection in place for
            // another try.
            if (!written.error.isEmpty()) {
                ReportFailure(this, written.error);
                return;
            }
            // No error but a false result means that the category was already gone. The user is
            // told, and the reload below, which runs in this case too, takes the stale row out.
            if (!written.result)
                common::Message(this, common::Icon::Information, texts::CategoryNoneTitle, texts::CategoryGone);
            KATEGORIYukle();
        });
}

} // namespace directory
