#include "callerid/popupplacement.h"

#include "callerid/callerpopup.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace callerid {
namespace {

// Lives on the popup; remembers its home in the main window while it floats.
class PopupFloater final : public QObject {
public:
    explicit PopupFloater(CallerPopup* popup) : QObject(popup), m_popup(popup), m_home(popup->parentWidget())
    {
        setObjectName(QStringLiteral("PopupFloater"));
    }

    void floatAbove(QWidget* front)
    {
        // A window the popup opened itself (the call log) already shows above it.
        if (!m_home || front == m_home->window() || opened(front))
            return;
        if (m_front != front) {
            m_previous = m_front;
            dock(false);
            m_front = front;
            m_homePos = m_popup->pos();
            m_popup->setParent(front, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                          | Qt::WindowDoesNotAcceptFocus);
            m_popup->setAttribute(Qt::WA_ShowWithoutActivating);
            front->installEventFilter(this);
            m_popup->installEventFilter(this);
        }
        // Centred over the window the user works in, kept on its screen.
        const QRect area = front->frameGeometry();
        QPoint topLeft = area.center() - QPoint(m_popup->width() / 2, m_popup->height() / 2);
        topLeft.setX(std::max(topLeft.x(), area.left()));
        topLeft.setY(std::max(topLeft.y(), area.top()));
        m_popup->move(topLeft);
        m_popup->show();
        m_popup->raise();
    }

protected:
    // Whether w is the popup or one of the windows it opened (isAncestorOf stops at windows).
    bool opened(const QWidget* w) const
    {
        for (; w; w = w->parentWidget())
            if (w == m_popup)
                return true;
        return false;
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Back home before the window closes, so that the popup is never deleted with it.
        if (watched == m_front && (event->type() == QEvent::Hide || event->type() == QEvent::Close)) {
            const bool shown = m_popup->isVisible();
            dock(true);
            // Above the window it floated over before, when that one is still open.
            QWidget* previous = std::exchange(m_previous, nullptr);
            if (shown && previous && previous != watched && previous->isVisible())
                floatAbove(previous);
        }
        // The keyboard stays with the window the user types in, also where the desktop would
        // hand it to the newly shown popup.
        else if (watched == m_popup && event->type() == QEvent::WindowActivate && m_front)
            QMetaObject::invokeMethod(
                m_front,
                [front = m_front] {
                    if (front)
                        front->activateWindow();
                },
                Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }

private:
    void dock(bool keepShown)
    {
        if (!m_front)
            return;
        const bool shown = m_popup->isVisible();
        m_front->removeEventFilter(this);
        m_popup->removeEventFilter(this);
        m_front = nullptr;
        m_popup->setParent(m_home, Qt::Widget);
        m_popup->move(m_homePos);
        if (shown && keepShown) {
            m_popup->show();
            m_popup->raise();
        }
    }

    CallerPopup* m_popup;
    QPointer<QWidget> m_home;
    QPointer<QWidget> m_front;
    QPointer<QWidget> m_previous;
    QPoint m_homePos;
};

} // namespace

void ShowPopupAbove(CallerPopup* popup, QWidget* front)
{
    if (!popup || !front)
        return;
    auto* floater = popup->findChild<PopupFloater*>(QStringLiteral("PopupFloater"), Qt::FindDirectChildrenOnly);
    if (!floater)
        floater = new PopupFloater(popup);
    floater->floatAbove(front);
}

void RaiseProgram()
{
    QWidget* focus = QApplication::activeModalWidget();
    QWidget* first = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip)
            continue;
        if (w->isMinimized())
            w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
        if (w->inherits("QMainWindow"))
            first = w;
        else if (!first)
            first = w;
        w->raise();
    }
    if (!focus)
        focus = first;
    if (focus) {
        focus->raise();
        focus->activateWindow();
    }
}

} // namespace callerid
