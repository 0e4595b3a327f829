#include "ui/doubleclick.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QMouseEvent>

namespace ui {
namespace {

class DoubleClickFilter final : public QObject {
public:
    DoubleClickFilter(QAbstractItemView* view, std::function<void()> action)
        : QObject(view), m_view(view), m_action(std::move(action))
    {
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonDblClick)
            return false;
        const QModelIndex under = m_view->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        if (under.isValid())
            m_view->setCurrentIndex(under);
        m_action();
        return true;
    }

private:
    QAbstractItemView* m_view;
    std::function<void()> m_action;
};

} // namespace

void OnDoubleClickAnywhere(QAbstractItemView* view, std::function<void()> action)
{
    view->viewport()->installEventFilter(new DoubleClickFilter(view, std::move(action)));
}

} // namespace ui
