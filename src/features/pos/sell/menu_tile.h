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
    // and kept for the next paints; a tile at rest is kept whole as a picture, so a search keystroke
    // that repaints the grid copies pictures instead of drawing every tile again.
    struct NameCache;
    void drawName(QPainter* painter, const QString& name, const QFont& font, const QRectF& box) const;
    void drawTile(QPainter* painter, const QRectF& tile, const MenuItem& item, const QString& badge,
                  const QString& price, const AppColorsTheme& colors, bool hovered) const;

    std::function<double(int)> m_scaleOf;
    QSize m_tile{160, 133};
    std::unique_ptr<NameCache> m_names;
};
