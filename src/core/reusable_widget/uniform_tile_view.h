#pragma once

#include <QAbstractItemView>
#include <QPersistentModelIndex>
#include <QString>

// Tiles of one size in rows from left to right, as TileGridView places them (the same cells, scroll
// range, scrolling into view and hover), but worked out from the row number alone: nothing is laid out
// per row, so a model of tens of thousands of rows swaps in at the cost of the tiles in view. The
// cells fill whole columns of the grid size within the width, and a row always leaves at least one
// pixel at the right edge. No selection, no frame, no scroll bars; the keyboard stays with the screen.
class UniformTileView : public QAbstractItemView {
    Q_OBJECT

public:
    UniformTileView(const QString& name, int margin, QWidget* parent = nullptr);

    void setGridSize(QSize size);
    QSize gridSize() const { return m_cell; }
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
    bool viewportEvent(QEvent* event) override;

    // The rows whose cells meet `area` of the viewport, as [first, last]; first > last for none.
    std::pair<int, int> rowsIn(const QRect& area) const;
    // The cell of a row, in viewport coordinates.
    QRect cellOf(int row) const;

private:
    int rowCount() const;

    QSize m_cell;
    QPersistentModelIndex m_hover;
};
