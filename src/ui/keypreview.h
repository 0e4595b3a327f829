#pragma once
// A window that sees every key before its focused control does: the handler runs
// first for each key pressed anywhere inside the window and may consume the key.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

class QKeyEvent;
class QWidget;

namespace ui {

class KeyPreview : public QObject {
public:
    using Handler = std::function<bool(QKeyEvent*)>;
    KeyPreview(QWidget* window, Handler handler);
    ~KeyPreview() override;

    // Sends a Tab to the focused control, so Enter can move on as Tab does.
    static void SendTab(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
    Handler m_handler;
    // The key event last handled and where, to tell its travel up to the parents
    // from a new key press that happens to reuse the same address.
    const QEvent* m_lastEvent = nullptr;
    int m_lastKey = 0;
    QPointer<QWidget> m_lastTarget;
};

// Function keys of a window (modifiers ignored) that click its buttons, named by
// objectName; shortcuts of the window, so they work wherever the focus is in it.
void BindFunctionKeys(QWidget* window, const QHash<int, QString>& buttonOfKey);

} // namespace ui
