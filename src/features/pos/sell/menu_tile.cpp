#include "features/pos/sell/menu_tile.h"

#include "core/reusable_widget/text_cut.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "features/pos/menu/model/menu_grid_model.h"
#include "platform/thread_priority.h"

#include <QCache>
#include <QFutureWatcher>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QStaticText>
#include <QTextLayout>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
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
// Tiles made ahead for the searches a next key may make, kept apart so that they never push out the
// tiles of the shorter searches a Backspace goes back to: a few screens' worth.
constexpr int kAheadTileBytes = 24 * 1024 * 1024;
// Handed over a few at a time, so that the first ones are there early.
constexpr qsizetype kAheadPerHandOver = 8;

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

// The first of a tile's rows above `end` (device pixels) from which its picture is the face's.
int bareRowsFrom(const QImage& picture, const QImage& face, int end) {
    if (picture.size() != face.size() || picture.format() != face.format() || end > picture.height())
        return end;
    const size_t bytes = size_t(picture.width()) * size_t(picture.depth()) / 8;
    int row = end;
    while (row > 0 && std::memcmp(picture.constScanLine(row - 1), face.constScanLine(row - 1), bytes) == 0)
        --row;
    return row;
}

// Makes the pictures of tiles at rest of one look from kept parts: the face (edge and fill) copied,
// the name drawn from its layout, the bottom row (price, badge or mark) copied in. One per thread, as
// the paint's and the worker's each shape their own texts; the same parts make the same pixels.
class TileMaker {
public:
    // What every tile of one paint shares: size, pixel ratio, colours and the pictures' format.
    struct Look {
        QSizeF size;
        qreal ratio = 0;
        std::array<QRgb, 8> colors{};
        QImage::Format format = QImage::Format_Invalid;
        bool operator==(const Look&) const = default;
    };

    // Another look drops the kept parts.
    bool use(const Look& look, const AppColorsTheme& colors) {
        if (look == m_look)
            return false;
        m_look = look;
        m_colors = colors;
        m_faces = {};
        m_rows.clear();
        return true;
    }
    const Look& look() const { return m_look; }
    const AppColorsTheme& colors() const { return m_colors; }

    // Paints a tile of the look in use onto a picture of its size.
    void paint(QPainter* onto, const QString& name, const QString& price, const QString& badge,
               bool needsChoice, bool hovered) {
        onto->setCompositionMode(QPainter::CompositionMode_Source);
        onto->drawImage(0, 0, face(hovered));
        onto->setCompositionMode(QPainter::CompositionMode_SourceOver);
        onto->setRenderHint(QPainter::Antialiasing);
        const QRectF local(QPointF(0, 0), m_look.size);
        drawNameOf(onto, local, name, m_colors);
        drawKeptBottomRow(onto, needsChoice, badge, price, hovered);
    }

    static void drawFace(QPainter* painter, const QRectF& tile, const QColor& border, const QColor& fill) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(border, 1));
        painter->setBrush(fill);
        painter->drawRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), MenuTileDelegate::kRadius,
                                 MenuTileDelegate::kRadius);
    }

    // The name in its box above the bottom row of `tile`, from its kept layout.
    void drawNameOf(QPainter* painter, const QRectF& tile, const QString& fullName,
                    const AppColorsTheme& colors) {
        const QRectF inner = innerOf(tile);
        const QRectF box(inner.left(), inner.top(), inner.width(), inner.height() - bottomRowHeight() - 6);
        painter->setPen(colors.textPrimary);
        // Far more than three lines of a tile hold, so the cut never shows without its ellipsis.
        const QString name = TextCut::head(fullName, TextCut::kMeasuredChars * kNameLines);
        const QFont font = AppFonts::text(Metrics::TextSize::body, QFont::DemiBold);
        painter->setFont(font);
        if (!(font == m_font)) {
            m_layouts.clear();
            m_font = font;
        }
        const QString key =
            name + u'\x1f' + QString::number(box.width()) + u'x' + QString::number(box.height());
        const NameLayout* layout = m_layouts.object(key);
        if (!layout) {
            auto* made = new NameLayout(name, font, box.size());
            layout = made;
            m_layouts.insert(key, made);
        }
        layout->draw(painter, box);
    }

    static void drawBottomRow(QPainter* painter, const QRectF& bottom, bool needsChoice, const QString& badge,
                              const QString& price, const AppColorsTheme& colors);

    // The first row of the bottom row in a tile of the look, from its top (logical pixels).
    int bottomRowTop() const { return bottomRowOf(QRectF(QPointF(0, 0), m_look.size)).toAlignedRect().top(); }
    // From which row (logical pixels) a picture of a tile at rest, not hovered, is its bare face down
    // to its bottom row.
    int bareFrom(const QImage& picture) {
        const qreal ratio = m_look.ratio;
        const int device = bareRowsFrom(picture, face(false), int(std::lround(bottomRowTop() * ratio)));
        return int(std::ceil(device / ratio));
    }

private:
    // On the screen's background that shows round its corners: an opaque picture is copied onto the
    // screen, where one with an alpha channel is blended pixel by pixel.
    const QImage& face(bool hovered) {
        QImage& kept = m_faces[hovered ? 1 : 0];
        if (kept.isNull()) {
            kept = QImage((m_look.size * m_look.ratio).toSize(), m_look.format);
            kept.setDevicePixelRatio(m_look.ratio);
            kept.fill(m_colors.background);
            QPainter onto(&kept);
            drawFace(&onto, QRectF(QPointF(0, 0), m_look.size), m_colors.border,
                     hovered ? m_colors.hover : m_colors.surface);
        }
        return kept;
    }

    void drawKeptBottomRow(QPainter* painter, bool needsChoice, const QString& badge, const QString& price,
                           bool hovered) {
        // Where the row lies in the tile, in whole pixels, so that its copy lands on the same pixels.
        const QRectF local = bottomRowOf(QRectF(QPointF(0, 0), m_look.size));
        const QRect area = local.toAlignedRect();
        const qreal ratio = m_look.ratio;
        QString key;
        key.reserve(price.size() + badge.size() + 4);
        key += price;
        key += u'\x1f';
        key += badge;
        key += u'\x1f';
        key += needsChoice ? u'o' : u'-';
        key += hovered ? u'h' : u'-';
        const QImage* kept = m_rows.object(key);
        if (!kept) {
            // Drawn on the face it goes on, at the same place, so each pixel blends as in the tile.
            auto* made = new QImage(face(hovered).copy(QRect(area.topLeft() * ratio, area.size() * ratio)));
            made->setDevicePixelRatio(ratio);
            QPainter onto(made);
            onto.setRenderHint(QPainter::Antialiasing);
            onto.translate(-area.topLeft());
            drawBottomRow(&onto, local, needsChoice, badge, price, m_colors);
            onto.end();
            const int bytes = int(std::min<qint64>(made->sizeInBytes(), kKeptRowBytes));
            if (m_rows.insert(key, made, bytes))
                kept = m_rows.object(key);
        }
        if (!kept) {
            drawBottomRow(painter, local, needsChoice, badge, price, m_colors);
            return;
        }
        painter->save();
        painter->setCompositionMode(QPainter::CompositionMode_Source);
        painter->drawImage(area.topLeft(), *kept);
        painter->restore();
    }

    Look m_look;
    AppColorsTheme m_colors;
    QFont m_font; // the names' font the layouts were made with
    QCache<QString, NameLayout> m_layouts{kKeptNames};
    std::array<QImage, 2> m_faces;
    QCache<QString, QImage> m_rows{kKeptRowBytes};
};

// The key a tile at rest is kept under: all it shows.
QString tileKey(const QString& name, const QString& price, const QString& badge, bool needsChoice,
                bool hovered) {
    QString key;
    key.reserve(name.size() + price.size() + badge.size() + 4);
    key += name;
    key += u'\x1f';
    key += price;
    key += u'\x1f';
    key += badge;
    key += needsChoice ? u'o' : u'-';
    key += hovered ? u'h' : u'-';
    return key;
}

// A tile to make on the worker.
struct AheadTile {
    QString key;
    QString name;
    QString price;
    QString badge;
    bool needsChoice = false;
};

} // namespace

// Tiles made ahead, a few at a time, each batch one task on a thread of the grid's own: its maker's
// texts are shaped on that thread and kept there for the next batch. A new plan replaces the tiles
// not started yet.
struct MenuTileDelegate::Ahead {
    struct Tile {
        QString key;
        QImage picture;
        QString name;
        int bareFrom = -1;
    };
    using Made = QList<Tile>;
    QThreadPool pool;
    std::shared_ptr<TileMaker> maker = std::make_shared<TileMaker>(); // only ever used on the pool's thread
    QList<AheadTile> queue;
    QFutureWatcher<Made> batch;
    int batchLook = 0; // the look the batch under way is made in
    QCache<QString, KeptTile> tiles{kAheadTileBytes};
    int lookServed = -1; // the look the tiles waiting were made in

    Ahead() {
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(-1);
    }
    ~Ahead() {
        batch.disconnect();
        batch.waitForFinished();
        // Its texts were shaped on the pool's thread: they go there too.
        pool.start([kept = std::move(maker)]() mutable { kept.reset(); });
        pool.waitForDone();
    }
};

struct MenuTileDelegate::NameCache {
    TileMaker maker;
    int lookSerial = 0;              // a new one for each look: tiles made ahead in another are dropped
    std::vector<QPixmap> spareTiles; // before the tiles: a tile dropped puts its picture here
    QCache<QString, KeptTile> tiles{kKeptTileBytes};
    bool refillQueued = false;
    // By name, in the look in use; a number per name ever shown, so it is kept whole.
    QHash<QString, int> bareFrom;

    void use(const TileMaker::Look& now, const AppColorsTheme& colors) {
        if (!maker.use(now, colors))
            return;
        ++lookSerial;
        tiles.clear();
        spareTiles.clear();
        bareFrom.clear();
    }

    // Spares up to the full count for tiles of the look in use, each written once so that its memory
    // is in place.
    void refillSpares() {
        const TileMaker::Look& look = maker.look();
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
};

MenuTileDelegate::MenuTileDelegate(std::function<double(int)> scaleOf, QObject* parent)
    : QStyledItemDelegate(parent), m_scaleOf(std::move(scaleOf)), m_names(std::make_unique<NameCache>()) {}

MenuTileDelegate::~MenuTileDelegate() = default;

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
        useLook(tile.size(), ratio, colors);
        const QString key = tileKey(item.name(), price, badge, item.needsChoice(), hovered);
        if (const KeptTile* kept = m_names->tiles.object(key)) {
            painter->drawPixmap(tile.topLeft(), kept->picture);
            return;
        }
        if (m_ahead && m_ahead->lookServed == m_names->lookSerial) {
            if (KeptTile* made = m_ahead->tiles.take(key)) {
                painter->drawPixmap(tile.topLeft(), made->picture);
                const int bytes = int(std::min<qint64>(
                    qint64(made->picture.width()) * made->picture.height() * 4, kKeptTileBytes));
                m_names->tiles.insert(key, made, bytes);
                return;
            }
        }
        QPixmap picture = m_names->pictureFor((tile.size() * ratio).toSize(), ratio);
        {
            QPainter onto(&picture);
            m_names->maker.paint(&onto, item.name(), price, badge, item.needsChoice(), hovered);
        }
        if (!hovered && !m_names->bareFrom.contains(item.name()))
            m_names->bareFrom.insert(item.name(), m_names->maker.bareFrom(picture.toImage()));
        painter->drawPixmap(tile.topLeft(), picture);
        const int bytes =
            int(std::min<qint64>(qint64(picture.width()) * picture.height() * 4, kKeptTileBytes));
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

void MenuTileDelegate::useLook(QSizeF size, qreal ratio, const AppColorsTheme& colors) const {
    TileMaker::Look look{size,
                         ratio,
                         {colors.border.rgba(), colors.surface.rgba(), colors.hover.rgba(),
                          colors.textPrimary.rgba(), colors.textSecondary.rgba(), colors.primary.rgba(),
                          colors.iconSecondary.rgba(), colors.background.rgba()},
                         m_names->maker.look().format};
    if (look == m_names->maker.look())
        return;
    // A tile's picture has the format a picture for the screen has on this background.
    QPixmap probe(1, 1);
    probe.fill(colors.background);
    look.format = probe.toImage().format();
    m_names->use(look, colors);
}

void MenuTileDelegate::makeAhead(const QList<Coming>& coming, const QString& currency) {
    const TileMaker::Look& look = m_names->maker.look();
    if (look.format == QImage::Format_Invalid || coming.isEmpty())
        return;
    if (!m_ahead) {
        m_ahead = std::make_unique<Ahead>();
        connect(&m_ahead->batch, &QFutureWatcherBase::finished, this, &MenuTileDelegate::takeBatch);
    }
    if (m_ahead->lookServed != m_names->lookSerial) {
        m_ahead->tiles.clear();
        m_ahead->lookServed = m_names->lookSerial;
    }
    // Room for the coming tiles not kept yet, the likeliest first; those already made ahead are kept
    // from the drop that the new ones will push.
    QList<AheadTile> tiles;
    QStringList waiting;
    QSet<QString> taken;
    qint64 bytes = 0;
    const QSize size = (look.size * look.ratio).toSize();
    const qint64 perTile = qint64(size.width()) * size.height() * 4;
    for (const Coming& next : coming) {
        const QString price = tilePriceText(next.item, currency);
        QString key = tileKey(next.item.name(), price, next.badge, next.item.needsChoice(), false);
        if (m_names->tiles.contains(key) || taken.contains(key))
            continue;
        bytes += perTile;
        if (bytes > kAheadTileBytes)
            break;
        taken.insert(key);
        if (m_ahead->tiles.contains(key))
            waiting.append(std::move(key));
        else
            tiles.append({std::move(key), next.item.name(), price, next.badge, next.item.needsChoice()});
    }
    for (qsizetype i = waiting.size() - 1; i >= 0; --i)
        m_ahead->tiles.object(waiting[i]);
    m_ahead->queue = std::move(tiles);
    makeNextBatch();
}

void MenuTileDelegate::makeNextBatch() {
    if (m_ahead->batch.isRunning() || m_ahead->queue.isEmpty())
        return;
    const qsizetype count = std::min(kAheadPerHandOver, m_ahead->queue.size());
    QList<AheadTile> tiles = m_ahead->queue.mid(0, count);
    m_ahead->queue.remove(0, count);
    m_ahead->batchLook = m_names->lookSerial;
    m_ahead->batch.setFuture(
        QtConcurrent::run(&m_ahead->pool, [tiles = std::move(tiles), maker = m_ahead->maker,
                                           look = m_names->maker.look(), colors = m_names->maker.colors()] {
            // Made for a key that may not come: never before what the cashier waits for.
            lowerThisThreadsPriority();
            maker->use(look, colors);
            Ahead::Made made;
            const QSize pixels = (look.size * look.ratio).toSize();
            for (const AheadTile& tile : tiles) {
                QImage picture(pixels, look.format);
                picture.setDevicePixelRatio(look.ratio);
                {
                    QPainter onto(&picture);
                    maker->paint(&onto, tile.name, tile.price, tile.badge, tile.needsChoice, false);
                }
                const int bare = maker->bareFrom(picture);
                made.append({tile.key, std::move(picture), tile.name, bare});
            }
            return made;
        }));
}

void MenuTileDelegate::takeBatch() {
    Ahead::Made made = m_ahead->batch.result();
    if (m_ahead->batchLook == m_names->lookSerial && m_ahead->lookServed == m_names->lookSerial) {
        for (Ahead::Tile& tile : made) {
            const int bytes = int(std::min<qint64>(tile.picture.sizeInBytes(), kAheadTileBytes));
            m_names->bareFrom.insert(tile.name, tile.bareFrom);
            m_ahead->tiles.insert(
                tile.key, new KeptTile(QPixmap::fromImage(std::move(tile.picture)), &m_names->spareTiles), bytes);
        }
    }
    if (m_ahead->queue.isEmpty()) {
        emit aheadMade();
        return;
    }
    makeNextBatch();
}

int MenuTileDelegate::bareFrom(const QString& name) const {
    return m_names->bareFrom.value(name, -1);
}

int MenuTileDelegate::bottomRowTop() const {
    return m_names->maker.bottomRowTop();
}

int MenuTileDelegate::lookSerial() const {
    return m_names->lookSerial;
}

int MenuTileDelegate::tilesWaiting() const {
    return m_ahead ? int(m_ahead->tiles.count()) : 0;
}

void MenuTileDelegate::drawTile(QPainter* painter, const QRectF& tile, const MenuItem& item,
                                const QString& badge, const QString& price, const AppColorsTheme& colors,
                                bool hovered) const {
    painter->setRenderHint(QPainter::Antialiasing);
    TileMaker::drawFace(painter, tile, colors.border, hovered ? colors.hover : colors.surface);
    m_names->maker.drawNameOf(painter, tile, item.name(), colors);
    TileMaker::drawBottomRow(painter, bottomRowOf(tile), item.needsChoice(), badge, price, colors);
}

void TileMaker::drawBottomRow(QPainter* painter, const QRectF& bottom, bool needsChoice, const QString& badge,
                              const QString& price, const AppColorsTheme& colors) {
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
