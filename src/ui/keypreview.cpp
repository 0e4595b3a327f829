/*
 * Lets a window handle keys ahead of its focused control and binds function keys to its buttons.
 * KeyPreview filters the events of the whole application and passes on to its handler those key
 * presses whose target lies in its window. It remembers the last event, key and target so that one
 * press climbing through the parents reaches the handler once. BindFunctionKeys works separately,
 * through window shortcuts.
 */
#include "ui/keypreview.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QShortcut>
#include <QWidget>

namespace ui {

KeyPreview::KeyPreview(QWidget* window, Handler handler)
    : QObject(window), m_window(window), m_handler(std::move(handler))
{
    qApp->installEventFilter(this);
}

KeyPreview::~KeyPreview() { qApp->removeEventFilter(this); }

bool KeyPreview::eventFilter(QObject* watched, QEvent* event)
{
    // The application filter sees events of other objects too, so the cast below needs this check.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    // A dialog opened from the window is a window of its own, so its keys are left alone.
    if (widget->window() != m_window)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // An unaccepted key travels up to the parents; the handler sees it once.
    if (event == m_lastEvent && key->key() == m_lastKey && m_lastTarget && m_lastTarget != widget
        && widget->isAncestorOf(m_lastTarget))
        return false;
    const bool consumed = m_handler(key);
    // Recorded after the handler, which may have sent keys of its own.
    m_lastEvent = event;
    m_lastKey = key->key();
    // Held in a QPointer, since the handler may have led to the control's deletion; it then reads
    // as null and the next press counts as new.
    m_lastTarget = widget;
    if (consumed) {
        key->accept();
        return true;
    }
    return false;
}

void KeyPreview::SendTab(QWidget* window)
{
    QWidget* focused = window->focusWidget();
    if (!focused)
        focused = window;
    // The Tab passes through the application filter like a typed one, so the handler is called for
    // it as well. sendEvent returns after delivery, so the event can live on the stack.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(focused, &press);
}

void BindFunctionKeys(QWidget* window, const QHash<int, QString>& buttonOfKey)
{
    // The key works with any modifier held, as it always has.
    static const Qt::KeyboardModifiers kModifierSets[] = {Qt::NoModifier,
                                                          Qt::ShiftModifier,
                                                          Qt::ControlModifier,
                                                          Qt::AltModifier,
                                                          Qt::ShiftModifier | Qt::ControlModifier,
                                                          Qt::ShiftModifier | Qt::AltModifier,
                                                          Qt::ControlModifier | Qt::AltModifier,
                                                          Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier};
    // Each key gets eight shortcuts, one per modifier set, so two keys make sixteen.
    for (auto it = buttonOfKey.cbegin(); it != buttonOfKey.cend(); ++it) {
        const QString name = it.value();
        for (const Qt::KeyboardModifiers mods : kModifierSets) {
            auto* shortcut = new QShortcut(QKeyCombination(mods, Qt::Key(it.key())), window);
            shortcut->setContext(Qt::WindowShortcut);
            QObject::connect(shortcut, &QShortcut::activated, window, [window, name] {
                // The button is looked up at each press, so it may be created after the binding. A
                // name with no button does nothing, and click() ignores a disabled button.
                if (auto* button = window->findChild<QAbstractButton*>(name))
                    button->click();
            });
        }
    }
}

} // namespace ui
