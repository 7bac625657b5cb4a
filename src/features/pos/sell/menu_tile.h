#pragma once

#include "core/theme/metrics.h"

#include "features/pos/menu/model/menu.h"

#include <QImage>
#include <QList>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>

struct AppColorsTheme;

// Paints one menu item as a tile of the grid: the name over up to three lines, and at the bottom the
// price with the search badge or the options mark. Tiles exist only while they are painted.
class MenuTileDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kGap = 10; // between tiles, both ways
    static constexpr int kRadius = Metrics::Radius::card;
    static constexpr int kPadding = 12;

    // scaleOf gives the press pulse of a row (1 at rest).
    explicit MenuTileDelegate(std::function<double(int row)> scaleOf, QObject* parent = nullptr);
    ~MenuTileDelegate() override;

    void setTileSize(QSize size) { m_tile = size; }
    QSize tileSize() const { return m_tile; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // A tile a coming paint may show, with the badge of the search it would show under.
    struct Coming {
        MenuItem item;
        QString badge;
    };
    // Makes these tiles at rest on a worker, in the look of the last paint, for the paint that shows
    // them to copy: those of the searches a next key may make. A later call stops what this one has
    // not made yet. Tiles already kept are not made again.
    void makeAhead(const QList<Coming>& coming, const QString& currency);
    // Tiles made ahead and not yet shown.
    int tilesWaiting() const;

    // A tile at rest is its bare face between its name and its bottom row. From which of its rows
    // (logical pixels, from the tile's top) down to its bottom row a tile of this name shows nothing
    // but the face, in the look of the last paint; -1 until a tile of that name was made. A tile that
    // takes the place of another on the screen then changes only the rows above and in the bottom row.
    int bareFrom(const QString& name) const;
    // The first row of a tile's bottom row, from its top.
    int bottomRowTop() const;
    // Changes with every new look (size, pixel ratio, colours): rows bare in one are not in another.
    int lookSerial() const;

signals:
    // The last tiles of a call to makeAhead have come from the worker.
    void aheadMade();

private:
    // Shaping text costs more than painting its tile, so each name is laid out once per box and font
    // and kept for the next paints. A tile at rest is kept whole as a picture, by item and state, over
    // searches, so a repaint copies it; a new one is made of kept parts (its face, its name drawn from
    // its layout, its bottom row copied in) on the memory of a dropped tile, or taken ready from those
    // made ahead on the worker.
    struct NameCache;
    struct Ahead;
    void useLook(QSizeF size, qreal ratio, const AppColorsTheme& colors) const;
    void makeNextBatch();
    void takeBatch();
    void drawTile(QPainter* painter, const QRectF& tile, const MenuItem& item, const QString& badge,
                  const QString& price, const AppColorsTheme& colors, bool hovered) const;

    std::function<double(int)> m_scaleOf;
    QSize m_tile{160, 133};
    std::unique_ptr<NameCache> m_names;
    std::unique_ptr<Ahead> m_ahead; // declared last: its worker stops before the rest goes
};
