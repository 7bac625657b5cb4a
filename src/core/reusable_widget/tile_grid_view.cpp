/*
 * Sets up a list view once, in the constructor, as a wrapping grid of tiles that cannot be moved,
 * selected or edited.
 */
#include "core/reusable_widget/tile_grid_view.h"

TileGridView::TileGridView(const QString& name, int margin, QWidget* parent) : QListView(parent) {
    setObjectName(name);
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setLayoutMode(QListView::SinglePass);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // This hides the bar but keeps its range and value, which still hold the scroll position.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setViewportMargins(margin, margin, margin, margin);
}
