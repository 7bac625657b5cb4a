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
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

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
// Bottom rows repeat across items (a menu has far fewer prices than items, and few badges): a few
// hundred of them.
constexpr int kKeptRowBytes = 4 * 1024 * 1024;
// About ten screens of tiles: a search typed and taken back finds the tiles of its shorter texts.
constexpr int kKeptTileBytes = 32 * 1024 * 1024;
// Pictures for the next new tiles: those of dropped tiles, and ones made ahead after new tiles took
// them. Fresh memory costs a page fault per page, about half of making a tile; a screen of tiles then
// lands on memory already in place.
constexpr std::size_t kSpareTiles = 32;
constexpr int kRefillAfterMs = 50;

// A tile kept whole; when the cache drops it, its picture goes to the spares.
struct KeptTile {
    QPixmap picture;
    std::vector<QPixmap>* spares = nullptr;

    KeptTile(QPixmap made, std::vector<QPixmap>* spareList) : picture(std::move(made)), spares(spareList) {}
    ~KeptTile() {
        if (spares->size() < kSpareTiles)
            spares->push_back(std::move(picture));
    }
    KeptTile(const KeptTile&) = delete;
    KeptTile& operator=(const KeptTile&) = delete;
};

QRectF innerOf(const QRectF& tile) {
    return tile.adjusted(MenuTileDelegate::kPadding, MenuTileDelegate::kPadding, -MenuTileDelegate::kPadding,
                         -MenuTileDelegate::kPadding);
}

// The price row at the bottom of a tile holds the price or the badge, whichever is higher.
qreal bottomRowHeight() {
    const QFontMetricsF priceMetrics(AppFonts::text(Metrics::TextSize::small, QFont::Medium));
    return std::max<qreal>(priceMetrics.height(), 20);
}

QRectF bottomRowOf(const QRectF& tile) {
    const QRectF inner = innerOf(tile);
    const qreal height = bottomRowHeight();
    return QRectF(inner.left(), inner.bottom() - height, inner.width(), height);
}

} // namespace

struct MenuTileDelegate::NameCache {
    QFont font; // the names' font the layouts were made with
    QCache<QString, NameLayout> layouts{kKeptNames};
    // What every tile of one paint shares (size, pixel ratio and colours): the kept parts are for it.
    struct Look {
        QSizeF size;
        qreal ratio = 0;
        std::array<QRgb, 8> colors{};
        bool operator==(const Look&) const = default;
    };
    Look look;
    // For the look in use: the face of a tile without its texts, at rest and hovered, and the bottom
    // rows drawn on it. A new tile is its face copied, its kept name drawn on and its bottom row copied
    // in: nothing is shaped or rasterised again. Tiles at rest are kept whole, by item and state, over
    // searches: a repaint copies them.
    std::array<QPixmap, 2> faces;
    QCache<QString, QPixmap> rows{kKeptRowBytes};
    std::vector<QPixmap> spareTiles; // before the tiles: a tile dropped puts its picture here
    QCache<QString, KeptTile> tiles{kKeptTileBytes};

    void use(const Look& now) {
        if (now == look)
            return;
        look = now;
        faces = {};
        rows.clear();
        tiles.clear();
        spareTiles.clear();
    }

    bool refillQueued = false;

    // Spares up to the full count for tiles of the look in use, each written once so that its memory
    // is in place.
    void refillSpares() {
        const QSize pixels = (look.size * look.ratio).toSize();
        if (pixels.isEmpty())
            return;
        while (spareTiles.size() < kSpareTiles) {
            QPixmap spare(pixels);
            spare.setDevicePixelRatio(look.ratio);
            spare.fill(Qt::black);
            spareTiles.push_back(std::move(spare));
        }
    }

    // A picture for a new tile, from the spares when one of that size is there.
    QPixmap pictureFor(QSize pixels, qreal ratio) {
        while (!spareTiles.empty()) {
            QPixmap spare = std::move(spareTiles.back());
            spareTiles.pop_back();
            if (spare.size() == pixels && spare.devicePixelRatio() == ratio)
                return spare;
        }
        QPixmap made(pixels);
        made.setDevicePixelRatio(ratio);
        return made;
    }

    static void drawFace(QPainter* painter, const QRectF& tile, const QColor& border, const QColor& fill) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(border, 1));
        painter->setBrush(fill);
        painter->drawRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), MenuTileDelegate::kRadius,
                                 MenuTileDelegate::kRadius);
    }

    // On the screen's background that shows round its corners: an opaque picture is copied onto the
    // screen, where one with an alpha channel is blended pixel by pixel.
    const QPixmap& face(bool hovered, QSizeF size, qreal ratio, const AppColorsTheme& colors) {
        QPixmap& kept = faces[hovered ? 1 : 0];
        if (kept.isNull()) {
            kept = QPixmap((size * ratio).toSize());
            kept.setDevicePixelRatio(ratio);
            kept.fill(colors.background);
            QPainter onto(&kept);
            drawFace(&onto, QRectF(QPointF(0, 0), size), colors.border, hovered ? colors.hover : colors.surface);
        }
        return kept;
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
    // At rest on whole device pixels a tile is made of kept parts; a pulsing one is drawn as it shrinks.
    const qreal ratio = painter->device()->devicePixelRatioF();
    const QPointF onDevice = tile.topLeft() * ratio;
    if (scale == 1.0 && onDevice == onDevice.toPoint() && ratio == std::floor(ratio) &&
        painter->transform().isIdentity()) {
        m_names->use({tile.size(),
                      ratio,
                      {colors.border.rgba(), colors.surface.rgba(), colors.hover.rgba(), colors.textPrimary.rgba(),
                       colors.textSecondary.rgba(), colors.primary.rgba(), colors.iconSecondary.rgba(),
                       colors.background.rgba()}});
        QString key;
        key.reserve(item.name().size() + price.size() + badge.size() + 4);
        key += item.name();
        key += u'\x1f';
        key += price;
        key += u'\x1f';
        key += badge;
        key += item.needsChoice() ? u'o' : u'-';
        key += hovered ? u'h' : u'-';
        if (const KeptTile* kept = m_names->tiles.object(key)) {
            painter->drawPixmap(tile.topLeft(), kept->picture);
            return;
        }
        QPixmap picture = m_names->pictureFor((tile.size() * ratio).toSize(), ratio);
        {
            QPainter onto(&picture);
            onto.setCompositionMode(QPainter::CompositionMode_Source);
            onto.drawPixmap(0, 0, m_names->face(hovered, tile.size(), ratio, colors));
            onto.setCompositionMode(QPainter::CompositionMode_SourceOver);
            onto.setRenderHint(QPainter::Antialiasing);
            const QRectF local(QPointF(0, 0), tile.size());
            drawNameOf(&onto, local, item, colors);
            drawKeptBottomRow(&onto, local, item.needsChoice(), badge, price, colors, hovered, ratio);
        }
        painter->drawPixmap(tile.topLeft(), picture);
        const int bytes = int(std::min<qint64>(qint64(picture.width()) * picture.height() * 4, kKeptTileBytes));
        m_names->tiles.insert(key, new KeptTile(std::move(picture), &m_names->spareTiles), bytes);
        if (!std::exchange(m_names->refillQueued, true)) {
            // Well after this paint, once the window system has shown it, and before the next
            // keystroke: right after it, the writing held up the window system's own work.
            QTimer::singleShot(kRefillAfterMs, this, [names = m_names.get()] {
                names->refillQueued = false;
                names->refillSpares();
            });
        }
        return;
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

void MenuTileDelegate::drawKeptBottomRow(QPainter* painter, const QRectF& tile, bool needsChoice,
                                         const QString& badge, const QString& price,
                                         const AppColorsTheme& colors, bool hovered, qreal ratio) const {
    // Where the row lies in the tile, in whole pixels, so that its copy lands on the same pixels.
    const QRectF local = bottomRowOf(QRectF(QPointF(0, 0), tile.size()));
    const QRect area = local.toAlignedRect();
    QString key;
    key.reserve(price.size() + badge.size() + 4);
    key += price;
    key += u'\x1f';
    key += badge;
    key += u'\x1f';
    key += needsChoice ? u'o' : u'-';
    key += hovered ? u'h' : u'-';
    const QPixmap* kept = m_names->rows.object(key);
    if (!kept) {
        // Drawn on the face it goes on, at the same place, so each pixel blends as in the tile.
        auto* made = new QPixmap(m_names->face(hovered, tile.size(), ratio, colors)
                                     .copy(QRect(area.topLeft() * ratio, area.size() * ratio)));
        made->setDevicePixelRatio(ratio);
        QPainter onto(made);
        onto.setRenderHint(QPainter::Antialiasing);
        onto.translate(-area.topLeft());
        drawBottomRow(&onto, local, needsChoice, badge, price, colors);
        onto.end();
        const int bytes = int(std::min<qint64>(qint64(made->width()) * made->height() * 4, kKeptRowBytes));
        if (m_names->rows.insert(key, made, bytes))
            kept = m_names->rows.object(key);
    }
    if (!kept) {
        drawBottomRow(painter, bottomRowOf(tile), needsChoice, badge, price, colors);
        return;
    }
    painter->save();
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    painter->drawPixmap(tile.topLeft() + area.topLeft(), *kept);
    painter->restore();
}

void MenuTileDelegate::drawNameOf(QPainter* painter, const QRectF& tile, const MenuItem& item,
                                  const AppColorsTheme& colors) const {
    const QRectF inner = innerOf(tile);
    const QRectF nameBox(inner.left(), inner.top(), inner.width(), inner.height() - bottomRowHeight() - 6);
    painter->setPen(colors.textPrimary);
    drawName(painter, item.name(), AppFonts::text(Metrics::TextSize::body, QFont::DemiBold), nameBox);
}

void MenuTileDelegate::drawTile(QPainter* painter, const QRectF& tile, const MenuItem& item,
                                const QString& badge, const QString& price, const AppColorsTheme& colors,
                                bool hovered) const {
    painter->setRenderHint(QPainter::Antialiasing);
    NameCache::drawFace(painter, tile, colors.border, hovered ? colors.hover : colors.surface);

    drawNameOf(painter, tile, item, colors);
    drawBottomRow(painter, bottomRowOf(tile), item.needsChoice(), badge, price, colors);
}

void MenuTileDelegate::drawBottomRow(QPainter* painter, const QRectF& bottom, bool needsChoice,
                                     const QString& badge, const QString& price, const AppColorsTheme& colors) {
    // The mark or badge keeps its room at the right, the price takes what is left.
    const QFont priceFont = AppFonts::text(Metrics::TextSize::small, QFont::Medium);
    const QFontMetricsF priceMetrics(priceFont);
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
    } else if (needsChoice) {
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
