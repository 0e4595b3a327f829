/*
 * Puts one event filter on the application object, so its key rules reach each widget without the
 * window taking part. The filter adjusts tables and plain text boxes as they are polished, then
 * looks at key presses: Escape becomes a click on the button EscapeButton finds, and Ctrl+Tab in a
 * rich text editor goes to leave(). Beside it, an accessibility factory hands out NamedChooser for
 * combo boxes. InstallKeyboardHelp sets up both and does nothing until an application object
 * exists.
 */
#include "common/keyboard.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTableView>
#include <QTextEdit>

namespace common {
namespace {

// A widget with a focus proxy is passed over, because setFocus on it would land on the proxy
// instead.
bool takesTabFocus(QWidget* w)
{
    return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
}

// Moves the focus from w to the next (or previous) control of its window that Tab reaches.
void leave(QWidget* w, bool forward)
{
    QWidget* window = w->window();
    QWidget* at = w;
    // The focus chain is a ring, so the walk normally ends by coming back to w; the count only
    // bounds it.
    for (int guard = 0; guard < 10000; ++guard) {
        at = forward ? at->nextInFocusChain() : at->previousInFocusChain();
        if (!at || at == w)
            return;
        // Children of w are skipped as well, or the focus would stay inside the control it is
        // meant to leave.
        if (at->window() == window && takesTabFocus(at) && !w->isAncestorOf(at)) {
            at->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}

class KeyboardHelp final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Polish comes before a widget is first shown, so these values replace what its
        // constructor set. Returning false lets the widget handle the event too.
        if (event->type() == QEvent::Polish) {
            // Tab walks the cells of a table and types into a plain text box unless told otherwise.
            if (auto* table = qobject_cast<QTableView*>(watched))
                table->setTabKeyNavigation(false);
            else if (auto* text = qobject_cast<QPlainTextEdit*>(watched))
                text->setTabChangesFocus(true);
            return false;
        }
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        auto* w = static_cast<QWidget*>(watched);
        // A key travels up to the parents when the focused control leaves it; handle it once.
        if (QWidget* focus = QApplication::focusWidget(); focus && w != focus && w->isAncestorOf(focus))
            return false;
        // An open popup keeps its Escape, so that the key closes the list or menu and not the
        // window below it.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && !QApplication::activePopupWidget()) {
            if (auto* button = qobject_cast<QAbstractButton*>(EscapeButton(w->window()))) {
                button->click();
                return true;
            }
            return false;
        }
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && (key->modifiers() & Qt::ControlModifier)) {
            // Climbs from the key's receiver to an enclosing rich text editor, stopping at the
            // window.
            QWidget* editor = w;
            while (editor && !qobject_cast<QTextEdit*>(editor) && !editor->isWindow())
                editor = editor->parentWidget();
            if (qobject_cast<QTextEdit*>(editor)) {
                // Shift+Tab can arrive as Key_Backtab or as Key_Tab with Shift held; both go
                // backward.
                leave(editor, key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
                return true;
            }
        }
        return false;
    }
};

// A chooser as a screen reader hears it: by its label (its accessible name or the label whose
// buddy it is), its choice as its value. Qt's own names a chooser on Linux by its choice.
class NamedChooser final : public QAccessibleWidget {
public:
    explicit NamedChooser(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) { }

    QString text(QAccessible::Text t) const override
    {
        // A chooser without any label still needs a name, so its current choice stands in.
        if (t == QAccessible::Name) {
            const QString named = QAccessibleWidget::text(t);
            return named.isEmpty() ? box()->currentText() : named;
        }
        if (t == QAccessible::Value)
            return box()->currentText();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = box()->view() && box()->view()->isVisible();
        s.editable = box()->isEditable();
        return s;
    }
    QStringList actionNames() const override
    {
        return QStringList {showMenuAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override
    {
        if (action == showMenuAction() || action == pressAction())
            box()->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    // The cast holds because the constructor accepts nothing but a QComboBox.
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* chooserInterface(const QString& className, QObject* object)
{
    // Qt asks with each class name up the inheritance chain, so a subclass of QComboBox gets here
    // too unless its own name was answered first. Null leaves the object to other factories.
    if (className == QLatin1String("QComboBox") && object && object->isWidgetType())
        return new NamedChooser(static_cast<QComboBox*>(object));
    return nullptr;
}

// Empties itself when the application deletes the filter, its child.
QPointer<KeyboardHelp> g_help;

} // namespace

void InstallKeyboardHelp()
{
    if (g_help || !qApp)
        return;
    g_help = new KeyboardHelp(qApp);
    qApp->installEventFilter(g_help);
    QAccessible::installFactory(chooserInterface);
}

QWidget* EscapeButton(QWidget* window)
{
    if (!window)
        return nullptr;
    // The search also descends into dialogs parented to this window, hence the window()
    // comparison. The first match wins.
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        if (b->window() == window && b->isVisible() && b->isEnabled()
            && b->text().contains(QLatin1String("-ESC-"), Qt::CaseInsensitive))
            return b;
    }
    return nullptr;
}

} // namespace common
