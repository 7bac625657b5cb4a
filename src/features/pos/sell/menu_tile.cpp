#include "features/pos/sell/menu_tile.h"

#include "core/reusable_widget/text_cut.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "features/pos/menu/model/menu_grid_model.h"

#include <QCache>
#include <QPainter>
#include <QPainterPath>
#include <QStaticText>
#include <QTextLayout>

#include <algorithm>
#include <array>

namespace {

constexpr int kNameLines = 3;

// One line of text shaped once; the price, the badge, the options mark and each line of a name.
QStaticText shapedLine(const QString& text, const QFont& font) {
    QStaticText line(text);
    line.setTextFormat(Qt::PlainText);
    line.setPerformanceHint(QStaticText::AggressiveCaching);
    line.prepare(QTransform(), font);
    return line;
}

// The name wrapped into at most three lines, the last one cut with an ellipsis when more remains;
// broken into lines once and each line shaped once, then drawn from then on.
struct NameLayout {
    struct Line {
        QStaticText text;
        QPointF at; // its top left, from the box's top left
    };
    QList<Line> lines;

    NameLayout(const QString& name, const QFont& font, QSizeF box) {
        const QFontMetricsF metrics(font);
        QTextLayout layout(name, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        const qreal lineHeight = metrics.lineSpacing();
        const int fits = std::clamp(int(box.height() / lineHeight), 1, kNameLines);
        layout.beginLayout();
        int shown = 0;
        qsizetype lastStart = 0;
        bool more = false;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            if (shown == fits) {
                more = true;
                break;
            }
            line.setLineWidth(box.width());
            line.setPosition(QPointF(0, shown * lineHeight));
            lastStart = line.textStart();
            ++shown;
        }
        layout.endLayout();
        const int whole = shown - (more ? 1 : 0);
        for (int i = 0; i < whole; ++i) {
            const QTextLine line = layout.lineAt(i);
            lines.append({shapedLine(name.mid(line.textStart(), line.textLength()), font), line.position()});
        }
        if (more) {
            const QString cut =
                metrics.elidedText(name.mid(lastStart).simplified(), Qt::ElideRight, box.width());
            lines.append({shapedLine(cut, font), QPointF(0, (shown - 1) * lineHeight)});
        }
    }

    void draw(QPainter* painter, const QRectF& box) const {
        for (const Line& line : lines)
            painter->drawStaticText(box.topLeft() + line.at, line.text);
    }
};

// Enough for several screens of tiles; scrolling far lays the names out again.
constexpr int kKeptNames = 1000;
constexpr int kKeptTileBytes = 8 * 1024 * 1024; // about three screens of tiles

} // namespace

struct MenuTileDelegate::NameCache {
    QFont font; // the names' font the layouts were made with
    QCache<QString, NameLayout> layouts{kKeptNames};
    // Whole tiles at rest, as drawn: a repaint of the grid then only copies them.
    QCache<QString, QPixmap> tiles{kKeptTileBytes};
    // The end of a tile's key that all tiles of one paint share (size, pixel ratio and colours), made
    // again only when one of them changes.
    struct Look {
        QSizeF size;
        qreal ratio = 0;
        std::array<QRgb, 8> colors{};
        bool operator==(const Look&) const = default;
    };
    Look look;
    QString lookKey;

    const QString& lookKeyFor(const Look& now) {
        if (!(now == look)) {
            look = now;
            lookKey = QString::number(now.size.width()) + u'x' + QString::number(now.size.height()) + u'x' +
                      QString::number(now.ratio);
            for (const QRgb c : now.colors)
                lookKey += u'\x1f' + QString::number(c, 16);
        }
        return lookKey;
    }

    static void drawFace(QPainter* painter, const QRectF& tile, const QColor& border, const QColor& fill) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(border, 1));
        painter->setBrush(fill);
        painter->drawRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), MenuTileDelegate::kRadius,
                                 MenuTileDelegate::kRadius);
    }
};

MenuTileDelegate::MenuTileDelegate(std::function<double(int)> scaleOf, QObject* parent)
    : QStyledItemDelegate(parent), m_scaleOf(std::move(scaleOf)), m_names(std::make_unique<NameCache>()) {}

MenuTileDelegate::~MenuTileDelegate() = default;

void MenuTileDelegate::drawName(QPainter* painter, const QString& fullName, const QFont& font,
                                const QRectF& box) const {
    // Far more than three lines of a tile hold, so the cut never shows without its ellipsis.
    const QString name = TextCut::head(fullName, TextCut::kMeasuredChars * kNameLines);
    painter->setFont(font);
    if (!(font == m_names->font)) {
        m_names->layouts.clear();
        m_names->tiles.clear();
        m_names->font = font;
    }
    const QString key = name + u'\x1f' + QString::number(box.width()) + u'x' + QString::number(box.height());
    const NameLayout* layout = m_names->layouts.object(key);
    if (!layout) {
        auto* made = new NameLayout(name, font, box.size());
        layout = made;
        m_names->layouts.insert(key, made);
    }
    layout->draw(painter, box);
}

QSize MenuTileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return m_tile;
}

void MenuTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const auto* model = qobject_cast<const MenuGridModel*>(index.model());
    if (!model || index.row() >= model->rowCount())
        return;
    const MenuItem& item = model->itemAt(index.row());
    const AppColorsTheme& colors = AppColorsContext::colors(option.widget);
    const bool hovered = option.state & QStyle::State_MouseOver;
    const QString badge = tileBadgeText(item, model->search());
    const QString price = tilePriceText(item, model->currency());

    // The tile sits in its cell with half the gap on every side.
    const QRectF tile = QRectF(option.rect).adjusted(kGap / 2.0, kGap / 2.0, -kGap / 2.0, -kGap / 2.0);
    const double scale = m_scaleOf ? m_scaleOf(index.row()) : 1.0;
    // At rest on whole pixels a tile is a kept picture; a pulsing one is drawn as it shrinks.
    if (scale == 1.0 && tile.topLeft() == tile.topLeft().toPoint() && painter->transform().isIdentity()) {
        const qreal ratio = painter->device()->devicePixelRatioF();
        const QString& look = m_names->lookKeyFor(
            {tile.size(),
             ratio,
             {colors.border.rgba(), colors.surface.rgba(), colors.hover.rgba(), colors.textPrimary.rgba(),
              colors.textSecondary.rgba(), colors.primary.rgba(), colors.iconSecondary.rgba(),
              colors.background.rgba()}});
        QString key;
        key.reserve(item.name().size() + price.size() + badge.size() + look.size() + 6);
        key += item.name();
        key += u'\x1f';
        key += price;
        key += u'\x1f';
        key += badge;
        key += u'\x1f';
        key += item.needsChoice() ? u'o' : u'-';
        key += hovered ? u'h' : u'-';
        key += look;
        const QPixmap* kept = m_names->tiles.object(key);
        if (!kept) {
            auto* made = new QPixmap((tile.size() * ratio).toSize());
            made->setDevicePixelRatio(ratio);
            // On the screen's background that shows round its corners: an opaque picture is copied
            // onto the screen, where one with an alpha channel is blended pixel by pixel.
            made->fill(colors.background);
            QPainter onto(made);
            drawTile(&onto, QRectF(QPointF(0, 0), tile.size()), item, badge, price, colors, hovered);
            onto.end();
            const int bytes =
                int(std::min<qint64>(qint64(made->width()) * made->height() * 4, kKeptTileBytes));
            if (m_names->tiles.insert(key, made, bytes))
                kept = m_names->tiles.object(key);
        }
        if (kept) {
            painter->drawPixmap(tile.topLeft(), *kept);
            return;
        }
    }
    painter->save();
    if (scale != 1.0) {
        const QPointF centre = tile.center();
        painter->translate(centre);
        painter->scale(scale, scale);
        painter->translate(-centre);
    }
    drawTile(painter, tile, item, badge, price, colors, hovered);
    painter->restore();
}

void MenuTileDelegate::drawTile(QPainter* painter, const QRectF& tile, const MenuItem& item,
                                const QString& badge, const QString& price, const AppColorsTheme& colors,
                                bool hovered) const {
    painter->setRenderHint(QPainter::Antialiasing);
    NameCache::drawFace(painter, tile, colors.border, hovered ? colors.hover : colors.surface);

    const QRectF inner = tile.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    const QFont priceFont = AppFonts::text(Metrics::TextSize::small, QFont::Medium);
    const QFontMetricsF priceMetrics(priceFont);
    const qreal bottomHeight = std::max<qreal>(priceMetrics.height(), 20);

    const QRectF nameBox(inner.left(), inner.top(), inner.width(), inner.height() - bottomHeight - 6);
    painter->setPen(colors.textPrimary);
    drawName(painter, item.name(), AppFonts::text(Metrics::TextSize::body, QFont::DemiBold), nameBox);

    // The bottom row: the mark or badge keeps its room at the right, the price takes what is left.
    const QRectF bottom(inner.left(), inner.bottom() - bottomHeight, inner.width(), bottomHeight);
    qreal priceRight = bottom.right();
    if (!badge.isEmpty()) {
        const QFont badgeFont = AppFonts::text(Metrics::TextSize::tiny, QFont::DemiBold);
        const QFontMetricsF badgeMetrics(badgeFont);
        const qreal w = badgeMetrics.horizontalAdvance(badge) + 14;
        const QRectF pill(bottom.right() - w, bottom.center().y() - 10, w, 20);
        QColor fill = colors.primary;
        fill.setAlphaF(0.14);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(pill, Metrics::Radius::control, Metrics::Radius::control);
        painter->setFont(badgeFont);
        painter->setPen(colors.primary);
        painter->drawText(pill, Qt::AlignCenter, badge);
        priceRight = pill.left() - 6;
    } else if (item.needsChoice()) {
        const QFont iconFont = AppFonts::icons(Metrics::IconSize::medium);
        const QRectF mark(bottom.right() - 20, bottom.center().y() - 10, 20, 20);
        painter->setFont(iconFont);
        painter->setPen(colors.iconSecondary);
        painter->drawText(mark, Qt::AlignCenter, QStringLiteral("tune"));
        priceRight = mark.left() - 6;
    }
    painter->setFont(priceFont);
    painter->setPen(colors.textSecondary);
    const QRectF priceBox(bottom.left(), bottom.top(), std::max<qreal>(0, priceRight - bottom.left()),
                          bottom.height());
    painter->drawText(priceBox, Qt::AlignLeft | Qt::AlignVCenter,
                      TextCut::elidedLine(price, priceMetrics, priceBox.width()));
}
