#include "common/keyboard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTableView>
#include <QTextEdit>

namespace common {
namespace {

bool takesTabFocus(QWidget* w)
{
    return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
}

// Moves the focus from w to the next (or previous) control of its window that Tab reaches.
void leave(QWidget* w, bool forward)
{
    QWidget* window = w->window();
    QWidget* at = w;
    for (int guard = 0; guard < 10000; ++guard) {
        at = forward ? at->nextInFocusChain() : at->previousInFocusChain();
        if (!at || at == w)
            return;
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
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && !QApplication::activePopupWidget()) {
            if (auto* button = qobject_cast<QAbstractButton*>(EscapeButton(w->window()))) {
                button->click();
                return true;
            }
            return false;
        }
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && (key->modifiers() & Qt::ControlModifier)) {
            QWidget* editor = w;
            while (editor && !qobject_cast<QTextEdit*>(editor) && !editor->isWindow())
                editor = editor->parentWidget();
            if (qobject_cast<QTextEdit*>(editor)) {
                leave(editor, key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
                return true;
            }
        }
        return false;
    }
};

QPointer<KeyboardHelp> g_help;

} // namespace

void InstallKeyboardHelp()
{
    if (g_help || !qApp)
        return;
    g_help = new KeyboardHelp(qApp);
    qApp->installEventFilter(g_help);
}

QWidget* EscapeButton(QWidget* window)
{
    if (!window)
        return nullptr;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        if (b->window() == window && b->isVisible() && b->isEnabled()
            && b->text().contains(QLatin1String("-ESC-"), Qt::CaseInsensitive))
            return b;
    }
    return nullptr;
}

} // namespace common
