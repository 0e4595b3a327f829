/*
 * Turns a double click, Enter, the Menu key or Shift+F10 on a list into one callback. A single
 * filter object, a child of the view, sits on the viewport, which receives the mouse events, and
 * on the view itself, which receives the keys. A row key passes first as a ShortcutOverride and
 * then as the KeyPress that runs the action or asks for the list's context menu.
 */
#include "ui/doubleclick.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace ui {
namespace {

class DoubleClickFilter final : public QObject {
public:
    DoubleClickFilter(QAbstractItemView* view, std::function<void()> action)
        : QObject(view), m_view(view), m_action(std::move(action))
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_view && event->type() == QEvent::KeyPress)
            return keyPressed(static_cast<QKeyEvent*>(event));
        // The window's F10 and Enter shortcuts must not take these keys from the list.
        if (watched == m_view && event->type() == QEvent::ShortcutOverride
            && isRowKey(static_cast<QKeyEvent*>(event))) {
            // An accepted override makes Qt deliver the key as an ordinary KeyPress, which the
            // first branch then handles.
            event->accept();
            return true;
        }
        if (event->type() != QEvent::MouseButtonDblClick)
            return false;
        // The event was sent to the viewport, so its position is already in the coordinates
        // indexAt expects. Over the empty part the index is invalid and the current row stays.
        const QModelIndex under = m_view->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        if (under.isValid())
            m_view->setCurrentIndex(under);
        m_action();
        return true;
    }

private:
    // Enter opens what a double click opens; the Menu key and Shift+F10 open the row's
    // context menu where the list has one, else the same.
    static bool isEnter(const QKeyEvent* key)
    {
        // Keypad Enter carries KeypadModifier, which is not excluded here, so it counts as Enter.
        return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
               && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier));
    }
    static bool isMenu(const QKeyEvent* key)
    {
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        return (key->key() == Qt::Key_Menu && mods == Qt::NoModifier)
               || (key->key() == Qt::Key_F10 && mods == Qt::ShiftModifier);
    }
    static bool isRowKey(const QKeyEvent* key) { return isEnter(key) || isMenu(key); }

    bool keyPressed(QKeyEvent* key)
    {
        const bool menu = isMenu(key);
        if (!isEnter(key) && !menu)
            return false;
        if (menu && m_view->contextMenuPolicy() == Qt::CustomContextMenu) {
            const QModelIndex current = m_view->currentIndex();
            // With no current row the menu opens at (4, 4), just inside the top left corner.
            const QPoint at = current.isValid() ? m_view->visualRect(current).center() : QPoint(4, 4);
            emit m_view->customContextMenuRequested(at);
            return true;
        }
        m_action();
        return true;
    }

    QAbstractItemView* m_view;
    std::function<void()> m_action;
};

} // namespace

void OnDoubleClickAnywhere(QAbstractItemView* view, std::function<void()> action)
{
    // The view owns the filter, so the stored action and all it captured live as long as the view.
    auto* filter = new DoubleClickFilter(view, std::move(action));
    view->viewport()->installEventFilter(filter);
    view->installEventFilter(filter);
}

} // namespace ui
