#pragma once

#include "core/theme/metrics.h"

#include <QStyledItemDelegate>

#include <functional>
#include <memory>

struct AppColorsTheme;
class MenuItem;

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

private:
    // Shaping text costs more than painting its tile, so each name is laid out once per box and font
    // and kept for the next paints. A tile at rest is kept whole as a picture, by item and state, over
    // searches, so a repaint copies it; a new one is made of kept parts: its face (edge and fill) and
    // its bottom row (price, badge or mark) copied in and its name drawn from its layout, on the
    // memory of a dropped tile, so a search that shows other tiles neither shapes nor rasterises them
    // again nor touches fresh memory.
    struct NameCache;
    void drawName(QPainter* painter, const QString& name, const QFont& font, const QRectF& box) const;
    void drawNameOf(QPainter* painter, const QRectF& tile, const MenuItem& item,
                    const AppColorsTheme& colors) const;
    static void drawBottomRow(QPainter* painter, const QRectF& bottom, bool needsChoice, const QString& badge,
                              const QString& price, const AppColorsTheme& colors);
    void drawKeptBottomRow(QPainter* painter, const QRectF& tile, bool needsChoice, const QString& badge,
                           const QString& price, const AppColorsTheme& colors, bool hovered, qreal ratio) const;
    void drawTile(QPainter* painter, const QRectF& tile, const MenuItem& item, const QString& badge,
                  const QString& price, const AppColorsTheme& colors, bool hovered) const;

    std::function<double(int)> m_scaleOf;
    QSize m_tile{160, 133};
    std::unique_ptr<NameCache> m_names;
};
