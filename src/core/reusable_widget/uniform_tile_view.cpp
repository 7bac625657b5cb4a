/*
 * Places tiles by arithmetic on the row number, the column count and the scroll offset, and
 * answers hit tests, painting and scrolling from the same numbers. Painting, indexAt and the
 * scroll range all take the column count from columns(), so a tile is hit where it is drawn. The
 * vertical scroll bar's value is the only scroll position. Several overrides call
 * QAbstractItemView directly to pass over the list view's own layout.
 */
#include "core/reusable_widget/uniform_tile_view.h"

#include <QCursor>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

UniformTileView::UniformTileView(const QString& name, int margin, QWidget* parent)
    : TileGridView(name, margin, parent) {}

void UniformTileView::setGridSize(QSize size) {
    if (size == gridSize())
        return;
    QListView::setGridSize(size);
    // The range depends on the cell height and the column count, so it is brought up to date
    // before the repaint.
    updateGeometries();
    viewport()->update();
}

int UniformTileView::rowCount() const {
    const QAbstractItemModel* items = model();
    // A missing model counts as zero rows, which lets indexAt and rowsIn stop before they use it.
    return items && items->columnCount(rootIndex()) > 0 ? items->rowCount(rootIndex()) : 0;
}

// Never less than 1, because callers divide by it. Cells 100 wide give 2 columns in a viewport of
// 300 and 3 in one of 301.
int UniformTileView::columns() const {
    if (cell().width() <= 0)
        return 1;
    // A cell goes on the row while it ends short of the width; the first always does.
    return std::max(1, (viewport()->width() - 1) / cell().width());
}

QRect UniformTileView::cellOf(int row) const {
    const int across = columns();
    return QRect(QPoint((row % across) * cell().width(), (row / across) * cell().height() - verticalOffset()),
                 cell());
}

// The result is one unbroken run of rows, so it can hold cells beside the area. With 3 columns of
// 100 by 80 cells, 8 rows and no offset, an area over x 100 to 199 and y 0 to 159 gives 1 to 4,
// though rows 2 and 3 lie outside it; paintEvent skips those.
std::pair<int, int> UniformTileView::rowsIn(const QRect& area) const {
    const int rows = rowCount();
    if (rows == 0 || cell().isEmpty() || area.isEmpty())
        return {0, -1};
    const int across = columns();
    const int top = std::max(0, area.top() + verticalOffset());
    const int bottom = area.bottom() + verticalOffset();
    if (bottom < 0)
        return {0, -1};
    const int firstColumn = std::max(0, area.left()) / cell().width();
    const int lastColumn = std::min(across - 1, area.right() / cell().width());
    // Division rounds toward zero, so a right edge of -50 would count as column 0; its sign is
    // tested separately.
    if (area.right() < 0 || firstColumn > lastColumn)
        return {0, -1};
    const int first = (top / cell().height()) * across + firstColumn;
    const int last = std::min(rows - 1, (bottom / cell().height()) * across + lastColumn);
    return {first, last};
}

QRect UniformTileView::visualRect(const QModelIndex& index) const {
    // Only column 0 directly under the root has cells. The null rectangle for anything else makes
    // scrollTo do nothing.
    if (!index.isValid() || index.parent() != rootIndex() || index.column() != 0 || index.row() >= rowCount() ||
        cell().isEmpty())
        return QRect();
    return cellOf(index.row());
}

void UniformTileView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    const QRect rect = visualRect(index);
    if (!rect.isValid())
        return;
    const QRect area = viewport()->rect();
    if (hint == EnsureVisible && area.contains(rect)) {
        viewport()->update(rect);
        return;
    }
    const bool above = hint == EnsureVisible && rect.top() < area.top();
    const bool below = hint == EnsureVisible && rect.bottom() > area.bottom();
    // The rectangle is relative to the viewport, so its distance is added to the current value. A
    // cell from 250 to 329 in a viewport 300 high scrolls by 30; for a cell taller than the
    // viewport the smaller distance wins and its top stays in view.
    int value = verticalScrollBar()->value();
    if (hint == PositionAtTop || above)
        value += rect.top();
    else if (hint == PositionAtBottom || below)
        value += std::min(rect.top(), rect.bottom() - area.height() + 1);
    else if (hint == PositionAtCenter)
        value += rect.top() - (area.height() - rect.height()) / 2;
    verticalScrollBar()->setValue(value);
}

QModelIndex UniformTileView::indexAt(const QPoint& point) const {
    if (cell().isEmpty() || point.x() < 0)
        return QModelIndex();
    const int y = point.y() + verticalOffset();
    const int column = point.x() / cell().width();
    // The strip right of the last column belongs to no tile; without this test it would give the
    // first tile of the next line.
    if (y < 0 || column >= columns())
        return QModelIndex();
    const int row = (y / cell().height()) * columns() + column;
    return row < rowCount() ? model()->index(row, 0, rootIndex()) : QModelIndex();
}

void UniformTileView::doItemsLayout() {
    // Past the list view's own layout: only the scroll range follows the rows.
    QAbstractItemView::doItemsLayout();
}

// Keys leave the current index where it is.
QModelIndex UniformTileView::moveCursor(CursorAction, Qt::KeyboardModifiers) {
    return currentIndex();
}

int UniformTileView::horizontalOffset() const {
    return 0;
}

int UniformTileView::verticalOffset() const {
    return verticalScrollBar()->value();
}

bool UniformTileView::isIndexHidden(const QModelIndex&) const {
    return false;
}

void UniformTileView::setSelection(const QRect&, QItemSelectionModel::SelectionFlags) {}

QRegion UniformTileView::visualRegionForSelection(const QItemSelection&) const {
    return QRegion();
}

void UniformTileView::updateGeometries() {
    const int rows = rowCount();
    QScrollBar* bar = verticalScrollBar();
    if (rows == 0 || cell().isEmpty() || geometry().isEmpty()) {
        horizontalScrollBar()->setRange(0, 0);
        bar->setRange(0, 0);
    } else {
        const int across = columns();
        // Rounds up to whole lines: 8 rows in 3 columns make 3 lines, 240 pixels at a height of
        // 80, so a viewport of 200 scrolls from 0 to 40.
        const int height = ((rows + across - 1) / across) * cell().height();
        bar->setSingleStep(cell().height());
        bar->setPageStep(viewport()->height());
        bar->setRange(0, std::max(0, height - viewport()->height()));
        horizontalScrollBar()->setRange(0, 0);
    }
    QAbstractItemView::updateGeometries();
}

void UniformTileView::paintEvent(QPaintEvent* event) {
    if (!model())
        return;
    const auto [first, last] = rowsIn(event->rect());
    if (first > last)
        return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // Each tile starts again from the view's own state, so flags set for one do not carry over to
    // the next.
    const QStyle::State state = option.state;
    const bool enabled = state & QStyle::State_Enabled;
    QPainter painter(viewport());
    const QRect bounds = event->rect();
    for (int row = first; row <= last; ++row) {
        const QRect cell = cellOf(row);
        if (!cell.intersects(bounds)) // a column beside the area, on a row that meets it
            continue;
        const QModelIndex index = model()->index(row, 0, rootIndex());
        option.rect = cell;
        option.state = state;
        // In a disabled view this is skipped, and every tile keeps the disabled look whatever its
        // model flags say.
        if (enabled) {
            const bool on = model()->flags(index) & Qt::ItemIsEnabled;
            option.state.setFlag(QStyle::State_Enabled, on);
            option.palette.setCurrentColorGroup(on ? QPalette::Normal : QPalette::Disabled);
        }
        option.state.setFlag(QStyle::State_MouseOver, index == m_hover);
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

void UniformTileView::resizeEvent(QResizeEvent* event) {
    // The list view would only lay out again a moment later; the cells follow the width at once.
    QAbstractItemView::resizeEvent(event);
}

bool UniformTileView::viewportEvent(QEvent* event) {
    // The tile under the pointer, as the base class keeps it for its own repaints.
    switch (event->type()) {
    case QEvent::HoverMove:
    case QEvent::HoverEnter:
        // Set before the base class handles the event, so a repaint it asks for finds the new
        // tile.
        m_hover = indexAt(static_cast<QHoverEvent*>(event)->position().toPoint());
        break;
    case QEvent::HoverLeave:
    case QEvent::Leave:
        m_hover = QPersistentModelIndex();
        break;
    default:
        break;
    }
    return TileGridView::viewportEvent(event);
}

void UniformTileView::verticalScrollbarValueChanged(int value) {
    // Scrolled under a resting pointer, the tile now under it is the one hovered.
    TileGridView::verticalScrollbarValueChanged(value);
    // The scroll bar already holds the new value, which indexAt reads. With the pointer outside
    // the viewport the last hovered tile is kept.
    const QPoint at = viewport()->mapFromGlobal(QCursor::pos());
    if (viewport()->rect().contains(at))
        m_hover = indexAt(at);
}

void UniformTileView::scrollContentsBy(int dx, int dy) {
    // The list view moves nothing while it has no layout of its own.
    QAbstractItemView::scrollContentsBy(dx, dy);
}
