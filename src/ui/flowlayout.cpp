/*
 * Places controls from left to right and starts a new row when the next one would pass the right
 * edge. One routine, arrange, both measures the height for a width and sets the positions, so the
 * two cannot disagree. Empty items, such as hidden controls, take no space in it.
 */
#include "ui/flowlayout.h"

#include <QWidget>
#include <algorithm>

namespace ui {

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent) { setSpacing(spacing); }

FlowLayout::~FlowLayout()
{
    // The layout owns its items. takeAt gives null once the list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { m_items.append(item); }

int FlowLayout::count() const { return int(m_items.size()); }

// value() yields null for an index out of range, which is how Qt's callers find the end.
QLayoutItem* FlowLayout::itemAt(int index) const { return m_items.value(index); }

QLayoutItem* FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const
{
    // As narrow as its widest control: everything else wraps.
    QSize size;
    for (const QLayoutItem* item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // One row, as on a large screen.
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        // The spacing goes between controls only: widths 80 and 100 with spacing 6 make 186.
        width += item->sizeHint().width() + (width > 0 ? spacing() : 0);
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    const bool oneRow = sizeHint().width() <= rect.width();
    QLayoutItem* last = nullptr;
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty())
            last = item;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        // right() is the last pixel inside, hence the + 1. In an area from 0 to 299 a last control
        // 80 wide starts at 220. max keeps it from moving left over its neighbour.
        if (item == last && oneRow && m_lastToRight)
            x = std::max(x, area.right() + 1 - item->sizeHint().width());
        // A control wider than the area is narrowed to it.
        const QSize hint = item->sizeHint().boundedTo(QSize(area.width(), QWIDGETSIZE_MAX));
        // The first control of a row never wraps, which would leave an empty row above it.
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            x = area.x();
            y += rowHeight + spacing();
            rowHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + spacing();
        rowHeight = std::max(rowHeight, hint.height());
    }
    // y began below the top margin, so the difference already includes that margin.
    return y + rowHeight - rect.y() + contentsMargins().bottom();
}

} // namespace ui
