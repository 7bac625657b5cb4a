// ctest-label: widget
// The tile view that works its cells out from the row number must place, scroll and hit tiles exactly
// as the list view it stands in for, or the grid's pictures and taps would move.
#include "core/reusable_widget/tile_grid_view.h"
#include "core/reusable_widget/uniform_tile_view.h"

#include <QAccessible>
#include <QCursor>
#include <QScrollBar>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTest>
#include "support/test_main.h"

namespace {

// Runs a TileGridView and a UniformTileView over one shared string model and one shared delegate,
// and takes the first one's answers as the expected ones. Each test builds a Pair, applies the
// same scroll, row change, resize or hover to both, then compares the results. For painting, the
// delegate draws nothing and logs row, rectangle and hover state; as both views write to the same
// log, a test clears it and repaints one view just before reading it.
class FixedDelegate : public QStyledItemDelegate {
public:
    explicit FixedDelegate(QSize size) : m_size(size) {}
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return m_size; }
    void paint(QPainter*, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painted.append({index.row(), option.rect, bool(option.state & QStyle::State_MouseOver)});
    }

    struct Paint {
        int row;
        QRect rect;
        bool hovered;
    };
    // Mutable because paint() is const. Entries stay in paint order and pile up until a test
    // clears them.
    mutable QList<Paint> painted;

private:
    QSize m_size;
};

constexpr int kMargin = 9;

// The same rows in both views, side by side, at one size.
struct Pair {
    // The views only point to the model and the delegate, so both are declared first and are
    // destroyed after the views.
    QStringListModel rows;
    FixedDelegate cells;
    TileGridView list{QStringLiteral("list"), kMargin};
    UniformTileView tiles{QStringLiteral("tiles"), kMargin};

    Pair(int count, QSize cell, QSize size) : cells(cell) {
        setCount(count);
        for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(&list), static_cast<QAbstractItemView*>(&tiles)}) {
            view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
            view->setItemDelegate(&cells);
            view->setModel(&rows);
            view->resize(size);
            view->show();
        }
        list.setGridSize(cell);
        tiles.setGridSize(cell);
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QVERIFY(QTest::qWaitForWindowExposed(&tiles));
        // Changing the grid size only schedules a layout. Forcing it here lets the first
        // comparison read finished cells and scroll ranges.
        list.doItemsLayout();
        tiles.doItemsLayout();
    }

    // Replacing the string list resets the model, so both views start over from the new rows at
    // once.
    void setCount(int count) { rows.setStringList(QStringList(count, QStringLiteral("tile"))); }

    // Each bar clamps the value to its own range, so a difference in range can also show as a
    // difference in value.
    void scroll(int value) {
        list.verticalScrollBar()->setValue(value);
        tiles.verticalScrollBar()->setValue(value);
    }

    void compareBars() const {
        const QScrollBar* a = list.verticalScrollBar();
        const QScrollBar* b = tiles.verticalScrollBar();
        QCOMPARE(b->minimum(), a->minimum());
        QCOMPARE(b->maximum(), a->maximum());
        QCOMPARE(b->pageStep(), a->pageStep());
        QCOMPARE(b->singleStep(), a->singleStep());
        QCOMPARE(b->value(), a->value());
        QCOMPARE(tiles.horizontalScrollBar()->maximum(), list.horizontalScrollBar()->maximum());
    }

    // Compares the rectangle of every row, off-screen ones included, then the hits on a lattice of
    // points 7 pixels apart. The lattice starts 3 pixels outside the viewport, so points that meet
    // no cell are compared too. Both views share one model, which makes their indexes directly
    // comparable.
    void compareCellsAndHits() const {
        for (int row = 0; row < rows.rowCount(); ++row) {
            const QModelIndex index = rows.index(row, 0);
            QCOMPARE(tiles.visualRect(index), list.visualRect(index));
        }
        const QSize shown = list.viewport()->size();
        const int step = 7;
        for (int y = -3; y < shown.height() + 3; y += step) {
            for (int x = -3; x < shown.width() + 3; x += step) {
                const QPoint at(x, y);
                QCOMPARE(tiles.indexAt(at), list.indexAt(at));
            }
        }
    }
};

} // namespace

class TestUniformTileView : public QObject {
    Q_OBJECT

private slots:
    void placesAndHitsLikeTheList_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QSize>("cell");
        QTest::addColumn<QSize>("size");
        QTest::newRow("empty") << 0 << QSize(176, 146) << QSize(900, 600);
        QTest::newRow("one row short of the width") << 3 << QSize(176, 146) << QSize(900, 600);
        // Taking off both margins leaves 352 pixels, exactly two cells of 176. A line has to leave
        // at least one pixel free, so an exact fit holds one column, and the next row's 353 pixels
        // hold two.
        QTest::newRow("width exactly two cells") << 9 << QSize(176, 146) << QSize(352 + 2 * kMargin, 500);
        QTest::newRow("a pixel over two cells") << 9 << QSize(176, 146) << QSize(353 + 2 * kMargin, 500);
        QTest::newRow("a pixel short of two cells") << 9 << QSize(176, 146) << QSize(351 + 2 * kMargin, 500);
        // 1097 - 18 = 1079 pixels hold five columns of 215 with 4 to spare, so 2000 rows make 400
        // lines.
        QTest::newRow("the till's grid, many rows") << 2000 << QSize(215, 171) << QSize(1097, 716);
        // 1018 - 18 = 1000 is exactly five cells of 200, so four columns are used and 40 rows fill
        // ten lines with no gap at the end.
        QTest::newRow("rows end on a full line") << 40 << QSize(200, 150) << QSize(1018, 640);
        QTest::newRow("fewer rows than the view holds") << 6 << QSize(200, 150) << QSize(1018, 640);
    }

    void placesAndHitsLikeTheList() {
        QFETCH(int, count);
        QFETCH(QSize, cell);
        QFETCH(QSize, size);
        Pair pair(count, cell, size);
        pair.compareBars();
        pair.compareCellsAndHits();
        const int end = pair.list.verticalScrollBar()->maximum();
        for (int value : {1, cell.height() / 2, cell.height(), end / 2, end}) {
            // When all rows fit, end is 0: the fixed offsets are skipped, while end / 2 and end
            // still run as 0.
            if (value > end)
                continue;
            pair.scroll(value);
            pair.compareBars();
            pair.compareCellsAndHits();
        }
        // Other rows swapped in while scrolled: both keep what offset the new rows allow.
        for (int fewer : {count / 2, 1}) {
            // On the second pass the bars already have the shorter range of count / 2 rows, so the
            // old end is clamped to that.
            pair.scroll(end);
            pair.setCount(fewer);
            pair.list.doItemsLayout();
            pair.tiles.doItemsLayout();
            pair.compareBars();
            pair.compareCellsAndHits();
        }
        // The full row count comes back first, so that the resizes below have several lines to
        // reflow.
        pair.setCount(count);
        pair.list.doItemsLayout();
        pair.tiles.doItemsLayout();
        // Resized narrower and wider, the two reflow alike.
        for (int width : {size.width() - 37, size.width() + 211}) {
            pair.list.resize(width, size.height());
            pair.tiles.resize(width, size.height());
            // Only the list is laid out by hand; the tile view has to have reflowed from the
            // resize itself. For the 215 pixel cells the wider size gives 1097 + 211 - 18 = 1290,
            // exactly six cells, which is the exact-fit case once more.
            pair.list.doItemsLayout();
            pair.compareBars();
            pair.compareCellsAndHits();
        }
    }

    void scrollsIntoViewLikeTheList_data() {
        QTest::addColumn<int>("hint");
        QTest::newRow("ensure visible") << int(QAbstractItemView::EnsureVisible);
        QTest::newRow("at top") << int(QAbstractItemView::PositionAtTop);
        QTest::newRow("at bottom") << int(QAbstractItemView::PositionAtBottom);
        QTest::newRow("at centre") << int(QAbstractItemView::PositionAtCenter);
    }

    void scrollsIntoViewLikeTheList() {
        QFETCH(int, hint);
        Pair pair(300, QSize(215, 171), QSize(1097, 716));
        const int end = pair.list.verticalScrollBar()->maximum();
        for (int from : {0, 100, end / 2, end}) {
            // With five columns, rows 4 and 5 lie on either side of the first line break. Rows 22
            // to 24 share the fifth line, which starts at 684 and is cut by the lower edge at
            // offset 0. Row 299 is the last cell.
            for (int row : {0, 4, 5, 22, 23, 24, 150, 299}) {
                // Reset before each row, because scrolling to a visible cell may depend on the
                // offset it starts from.
                pair.scroll(from);
                const QModelIndex index = pair.rows.index(row, 0);
                pair.list.scrollTo(index, QAbstractItemView::ScrollHint(hint));
                pair.tiles.scrollTo(index, QAbstractItemView::ScrollHint(hint));
                pair.compareBars();
            }
        }
    }

    // What it paints: the cells of the rows the area meets, each at its place, the one under the
    // pointer marked.
    void paintsTheRowsInTheArea() {
        Pair pair(60, QSize(200, 150), QSize(1018, 640));
        pair.scroll(75);
        pair.tiles.viewport()->repaint(); // what is pending first
        pair.cells.painted.clear();
        const QRect area(210, 80, 150, 10); // the second column, a line of the content
        pair.tiles.viewport()->repaint(area);
        QList<int> rows;
        for (const FixedDelegate::Paint& p : pair.cells.painted) {
            rows.append(p.row);
            QCOMPARE(p.rect, pair.list.visualRect(pair.rows.index(p.row, 0)));
            QVERIFY(!p.hovered);
        }
        QCOMPARE(rows, (QList<int>{pair.list.indexAt(area.center()).row()}));
        QCOMPARE(rows, (QList<int>{5})); // four columns: a row always leaves a pixel

        const QPoint over = pair.tiles.visualRect(pair.rows.index(7, 0)).center();
        // The hover event goes straight to the viewport, so the test does not need the real
        // pointer there.
        QHoverEvent move(QEvent::HoverMove, over, over, over);
        QCoreApplication::sendEvent(pair.tiles.viewport(), &move);
        pair.cells.painted.clear();
        pair.tiles.viewport()->repaint();
        int hovered = -1;
        for (const FixedDelegate::Paint& p : pair.cells.painted) {
            if (p.hovered)
                hovered = p.row;
        }
        QCOMPARE(hovered, 7);
        // The expected rows come from the list's rectangles. Comparing whole lists also checks
        // that the tiles are painted in ascending order and none of them twice.
        QList<int> inView;
        for (int row = 0; row < pair.rows.rowCount(); ++row) {
            if (pair.list.visualRect(pair.rows.index(row, 0)).intersects(pair.list.viewport()->rect()))
                inView.append(row);
        }
        rows.clear();
        for (const FixedDelegate::Paint& p : pair.cells.painted)
            rows.append(p.row);
        QCOMPARE(rows, inView);
    }

    // With the pointer resting on the grid, a scroll moves the hover to the tile now under it, in
    // both views; and a screen reader finds the same items in both.
    void hoverFollowsScrollingAndItemsStayReadable() {
        Pair pair(300, QSize(215, 171), QSize(1097, 716));
        for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(&pair.list),
                                        static_cast<QAbstractItemView*>(&pair.tiles)}) {
            const QPoint at = view->visualRect(pair.rows.index(6, 0)).center();
            QCursor::setPos(view->viewport()->mapToGlobal(at));
            QHoverEvent move(QEvent::HoverMove, at, at, at);
            QCoreApplication::sendEvent(view->viewport(), &move);
        }
        // Returns the first hovered row in one view, or -1 for none. repaint() paints before it
        // returns, so the log then holds this view's cells.
        const auto hoveredIn = [&](QAbstractItemView* view) {
            pair.cells.painted.clear();
            view->viewport()->repaint();
            for (const FixedDelegate::Paint& p : pair.cells.painted) {
                if (p.hovered)
                    return p.row;
            }
            return -1;
        };
        QCOMPARE(hoveredIn(&pair.tiles), hoveredIn(&pair.list));
        for (int value : {150, 600, 0}) {
            pair.scroll(value);
            QCOMPARE(hoveredIn(&pair.tiles), hoveredIn(&pair.list));
        }

        // All rows carry the same text, so one row gets a name of its own; otherwise a child
        // standing for the wrong row would still match.
        pair.rows.setData(pair.rows.index(3, 0), QStringLiteral("Chai"));
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&pair.list);
        QAccessibleInterface* tiles = QAccessible::queryAccessibleInterface(&pair.tiles);
        QVERIFY(list && tiles);
        QCOMPARE(tiles->role(), list->role());
        QCOMPARE(tiles->childCount(), list->childCount());
        // Makes sure the items are really there, so the loop does not compare two empty trees and
        // the last index is valid.
        QVERIFY(list->childCount() >= pair.rows.rowCount());
        for (int i : {0, 3, 7, list->childCount() - 1}) {
            QCOMPARE(tiles->child(i)->text(QAccessible::Name), list->child(i)->text(QAccessible::Name));
            // These rectangles are in screen coordinates, so they agree only while both windows
            // stand at the same screen position.
            QCOMPARE(tiles->child(i)->rect(), list->child(i)->rect());
        }
        QCOMPARE(tiles->child(3)->text(QAccessible::Name), QStringLiteral("Chai"));
    }
};

KELVANE_TEST_MAIN(TestUniformTileView)
#include "test_uniform_tile_view.moc"
