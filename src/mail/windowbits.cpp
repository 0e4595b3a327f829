/*
 * Implements the small helpers behind the mail windows: a clickable label, a text colour that
 * follows the palette, and a one-column table used as a plain list. MakeTextList gives the view a
 * QStandardItemModel, and the other list functions rely on finding exactly that model. The
 * attachment functions build on them and refit the columns after each change.
 */
#include "mail/windowbits.h"

#include "common/dialogs.h"
#include "common/panel.h"
#include "ui/autofit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QStandardItemModel>
#include <QTableView>

namespace mail {

// A click counts on release and only inside the label, so the user can still back out by dragging
// the pointer away before letting go.
void ClickableLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

namespace {

// Parented to its label, which therefore deletes it; m_label cannot outlive its target.
class ThemedTextColour : public QObject {
public:
    ThemedTextColour(QLabel* label, const QColor& wanted) : QObject(label), m_label(label), m_wanted(wanted)
    {
        apply();
        label->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
            apply();
        // Only watches: the label still has to receive the event itself.
        return false;
    }

private:
    void apply()
    {
        // Setting the colour changes the palette and so leads back into eventFilter; without this
        // flag apply would call itself again.
        if (m_applying)
            return; // the change event that setting the colour sends
        m_applying = true;
        common::SetTextColour(m_label, m_wanted);
        m_applying = false;
    }

    QLabel* m_label;
    QColor m_wanted;
    bool m_applying = false;
};

} // namespace

void SetThemedTextColour(QLabel* label, const QColor& wanted) { new ThemedTextColour(label, wanted); }

QTableView* MakeTextList(QWidget* parent, const QString& objectName, const QString& header)
{
    auto* view = new QTableView(parent);
    view->setObjectName(objectName);
    auto* model = new QStandardItemModel(0, 1, view);
    model->setHorizontalHeaderLabels({header});
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    view->setShowGrid(false);
    view->setWordWrap(false);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
    view->setAccessibleName(header);
    // Tab goes on to the next control; the arrow keys walk the rows.
    view->setTabKeyNavigation(false);
    return view;
}

// The cast is unchecked, so pass only views made by MakeTextList.
QStandardItemModel* TextListModel(QTableView* view) { return static_cast<QStandardItemModel*>(view->model()); }

QStringList TextListRows(QTableView* view)
{
    QStringList rows;
    const QStandardItemModel* model = TextListModel(view);
    rows.reserve(model->rowCount());
    for (int r = 0; r < model->rowCount(); ++r)
        rows << model->item(r, 0)->text();
    return rows;
}

void AppendTextListRow(QTableView* view, const QString& text)
{
    auto* item = new QStandardItem(text);
    item->setEditable(false);
    TextListModel(view)->appendRow(item);
}

int SelectedTextListRow(QTableView* view)
{
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void AddAttachment(QWidget* parent, QTableView* list, QString* lastFileName)
{
    *lastFileName = common::Dialogs::get().openFile(parent, QString(), *lastFileName, QString());
    // An empty result adds no row, but it has already replaced the remembered name.
    if (lastFileName->isEmpty())
        return;
    AppendTextListRow(list, *lastFileName);
    ui::AutoFitColumns(list);
}

void RemoveSelectedAttachment(QTableView* list)
{
    const int row = SelectedTextListRow(list);
    // SelectedTextListRow gives -1 without a selection, which must not reach removeRow.
    if (TextListModel(list)->rowCount() == 0 || row < 0)
        return;
    TextListModel(list)->removeRow(row);
    ui::AutoFitColumns(list);
}

} // namespace mail
