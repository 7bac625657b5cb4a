#pragma once

#include "core/reusable_widget/tile_grid_view.h"

#include <QPersistentModelIndex>
#include <QString>

// A TileGridView whose cells are worked out from the row number alone (the same cells, scroll range,
// scrolling into view, hover and accessible items): nothing is laid out per row, so a model of tens
// of thousands of rows swaps in at the cost of the tiles in view. The cells fill whole columns of the
// grid size within the width, and a row always leaves at least one pixel at the right edge. The list
// view's own layout never runs: every part of it that would read the layout is replaced here.
class UniformTileView : public TileGridView {
    Q_OBJECT

public:
    UniformTileView(const QString& name, int margin, QWidget* parent = nullptr);

    // Takes effect at once, not at the next layout.
    void setGridSize(QSize size);
    int columns() const;

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void doItemsLayout() override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void verticalScrollbarValueChanged(int value) override;
    void scrollContentsBy(int dx, int dy) override;

    // The cell of a row, in viewport coordinates.
    QRect cellOf(int row) const;
    // The tile under the pointer, as painted.
    QModelIndex hoverIndex() const { return m_hover; }

private:
    // The rows whose cells meet `area` of the viewport, as [first, last]; first > last for none.
    std::pair<int, int> rowsIn(const QRect& area) const;
    int rowCount() const;
    QSize cell() const { return gridSize(); }

    QPersistentModelIndex m_hover;
};
