/*
 * Arranges items in rows that wrap at the available width. One routine, place, walks the items
 * both for measuring (heightForWidth) and for moving them (setGeometry), so the height promised to
 * the parent matches the rows that are laid out. Items that report themselves empty, such as
 * hidden widgets, take neither room nor spacing there. The layout owns its items, and the
 * destructor and clear both drain it through takeAt.
 */
#include "core/reusable_widget/flow_layout.h"

#include <QWidget>

#include <algorithm>

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing)
    : QLayout(parent), m_hSpacing(hSpacing), m_vSpacing(vSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    // takeAt gives null once the list is empty, which ends the loop. Only the layout items go
    // here; the widgets belong to their parent widget.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

void FlowLayout::clear() {
    while (QLayoutItem* item = takeAt(0)) {
        // The widget goes first because the item is what knows it; a spacer has none, and deleting
        // null does nothing.
        delete item->widget();
        delete item;
    }
}

int FlowLayout::heightForWidth(int width) const {
    // The height of 0 does no harm: place reads only the position and the width.
    return place(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const {
    QSize size;
    // The widest and the tallest item set the minimum, since at worst each item gets a row of its
    // own.
    for (const QLayoutItem* item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
    // One row: what the items ask for side by side.
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        // The gap is added from the second shown item on: widths 40 and 50 with a gap of 8 make
        // 98.
        width += item->sizeHint().width() + (shown++ > 0 ? m_hSpacing : 0);
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    place(rect, true);
}

int FlowLayout::place(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // A new row unless this is the row's first item: an item wider than the area keeps its row.
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            // right() is the last pixel inside, hence the + 1 in the test: in an area 100 wide
            // with a gap of 8, two items of 46 end at exactly 100 and share a row, while a second
            // one of 47 wraps.
            x = area.x();
            y += rowHeight + m_vSpacing;
            rowHeight = 0;
        }
        if (apply)
            item->setGeometry(
                QRect(QPoint(x, y), QSize(std::min(hint.width(), area.width()), hint.height())));
        x += hint.width() + m_hSpacing;
        rowHeight = std::max(rowHeight, hint.height());
    }
    const QMargins m = contentsMargins();
    // y already holds the top margin, so only the bottom one is added; with no items the result is
    // just the two margins.
    return y + rowHeight - rect.y() + m.bottom();
}
