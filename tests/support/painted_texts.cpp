/*
 * Renders a widget tree into an image through its own paint engine, which passes shapes and
 * pictures on to an inner painter but holds texts back with a glyph mask and the ground below
 * them. Because no text reaches the ground image, comparing that ground before and after tells
 * which glyph pixels something else was painted over. A second pass repaints, through their
 * delegates, the view items that showed no text in the first one; it needs the viewport pictures
 * the engine kept during that render. Both passes end in the same pixel comparison, and
 * coordinates are pixels of the root widget throughout.
 */
#include "support/painted_texts.h"

#include "core/theme/app_fonts.h"

#include <QAbstractItemView>
#include <QGraphicsEffect>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace painted {
namespace {

// A text as it was drawn: what it says and how, the glyphs alone as a mask, and what lay under them
// at that moment, to tell later whether something was painted over them.
struct Drawn {
    PaintedText text;
    QImage glyphs; // the text alone, white on nothing, over `text.box`
    QImage under;  // the picture over `text.box` just before the text was drawn
};

// Paints as the screen does into an image, but keeps every text aside instead of drawing it.
class RecordingEngine : public QPaintEngine {
public:
    // AllFeatures makes QPainter hand its operations over as they are instead of emulating some of
    // them first. The ground is borrowed and must outlive the engine.
    RecordingEngine(QImage* ground, qreal dpi) : QPaintEngine(AllFeatures), m_ground(ground), m_dpi(dpi) {}
    qreal dpi() const { return m_dpi; }

    // Mutable because resolve moves the texts out of the list, so a list can be resolved once.
    QList<Drawn>& drawn() { return m_drawn; }
    // The widget a painter opened on the device itself paints for.
    void paintFor(QWidget* widget) { m_paintingFor = widget; }
    // Each item view's viewport as it stood when it had painted, and where it could paint (what no
    // opaque part in front of it hid).
    struct Viewport {
        QImage picture;
        QRegion painted;
    };
    const QHash<QWidget*, Viewport>& viewportsDone() const { return m_viewportsDone; }
    // Without a root, follow keeps no viewport pictures; the second pass over single items runs
    // that way.
    void setRoot(QWidget* root) { m_root = root; }

    // Resets the state of one painting but leaves the recorded texts and viewport pictures alone,
    // so they survive until they are read.
    bool begin(QPaintDevice*) override {
        m_userClip.reset();
        m_clipEnabled = true;
        m_transform = QTransform();
        m_opacity = 1;
        m_current = nullptr;
        m_system = QRegion();
        return m_inner.begin(m_ground);
    }
    bool end() override {
        // Leaves the last widget, so that a viewport painted last still gets its picture while the
        // ground is complete.
        follow(nullptr);
        return m_inner.end();
    }
    Type type() const override { return User; }

    void updateState(const QPaintEngineState& state) override {
        // Must come before the flags are read: a change of widget drops the user clip, and would
        // otherwise drop the one this very state brings.
        follow(painting());
        const DirtyFlags flags = state.state();
        // Taken before the clip below, which is mapped through m_transform.
        if (flags & DirtyTransform) {
            m_transform = state.transform();
            m_inner.setWorldTransform(m_transform);
        }
        if (flags & DirtyPen)
            m_inner.setPen(state.pen());
        if (flags & DirtyBrush)
            m_inner.setBrush(state.brush());
        if (flags & DirtyBrushOrigin)
            m_inner.setBrushOrigin(state.brushOrigin());
        if (flags & DirtyBackground)
            m_inner.setBackground(state.backgroundBrush());
        if (flags & DirtyBackgroundMode)
            m_inner.setBackgroundMode(state.backgroundMode());
        if (flags & DirtyFont)
            m_inner.setFont(state.font());
        if (flags & DirtyHints)
            m_inner.setRenderHints(state.renderHints());
        if (flags & DirtyCompositionMode)
            m_inner.setCompositionMode(state.compositionMode());
        // Kept besides the inner painter's copy, because drawTextItem works it into the ink
        // colour.
        if (flags & DirtyOpacity) {
            m_opacity = state.opacity();
            m_inner.setOpacity(m_opacity);
        }
        if (flags & DirtyClipEnabled)
            m_clipEnabled = state.isClipEnabled();
        if (flags & (DirtyClipPath | DirtyClipRegion)) {
            QPainterPath clip;
            // The clip arrives in the painter's coordinates and is stored in device pixels, so a
            // later change of transform does not move it. Under a shift by (10, 5), a region of
            // 20x10 at the origin is kept as 20x10 at (10, 5).
            if ((flags & DirtyClipPath) && !state.clipPath().isEmpty()) {
                clip = m_transform.map(state.clipPath());
            } else {
                QPainterPath area;
                area.addRegion(state.clipRegion());
                clip = m_transform.map(area);
            }
            switch (state.clipOperation()) {
            case Qt::NoClip:
                m_userClip.reset();
                break;
            case Qt::ReplaceClip:
                m_userClip = clip;
                break;
            case Qt::IntersectClip:
                // Intersecting with no clip set yet means the new clip alone.
                m_userClip = m_userClip ? m_userClip->intersected(clip) : clip;
                break;
            }
        }
        if (flags & (DirtyClipPath | DirtyClipRegion | DirtyClipEnabled))
            applyClip();
    }

    void drawRects(const QRect* rects, int count) override {
        // Here and in the other draw calls sync comes first, since the system clip is not among
        // the flags updateState handles and may have changed since the last call.
        sync();
        m_inner.drawRects(rects, count);
    }
    void drawRects(const QRectF* rects, int count) override {
        sync();
        m_inner.drawRects(rects, count);
    }
    void drawLines(const QLine* lines, int count) override {
        sync();
        m_inner.drawLines(lines, count);
    }
    void drawLines(const QLineF* lines, int count) override {
        sync();
        m_inner.drawLines(lines, count);
    }
    void drawEllipse(const QRectF& r) override {
        sync();
        m_inner.drawEllipse(r);
    }
    void drawEllipse(const QRect& r) override {
        sync();
        m_inner.drawEllipse(r);
    }
    void drawPath(const QPainterPath& path) override {
        sync();
        m_inner.drawPath(path);
    }
    void drawPoints(const QPointF* points, int count) override {
        sync();
        m_inner.drawPoints(points, count);
    }
    void drawPoints(const QPoint* points, int count) override {
        sync();
        m_inner.drawPoints(points, count);
    }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
        sync();
        // A polyline is open and has no fill, so it must not go through drawPolygon. The convex
        // mode takes the odd-even fill below, which for a convex outline gives the same area as
        // winding.
        if (mode == PolylineMode)
            m_inner.drawPolyline(points, count);
        else
            m_inner.drawPolygon(points, count, mode == WindingMode ? Qt::WindingFill : Qt::OddEvenFill);
    }
    void drawPolygon(const QPoint* points, int count, PolygonDrawMode mode) override {
        sync();
        if (mode == PolylineMode)
            m_inner.drawPolyline(points, count);
        else
            m_inner.drawPolygon(points, count, mode == WindingMode ? Qt::WindingFill : Qt::OddEvenFill);
    }
    // Text inside a pixmap arrives here as plain pixels and is not recorded; itemTexts exists for
    // view items drawn this way.
    void drawPixmap(const QRectF& r, const QPixmap& pixmap, const QRectF& source) override {
        sync();
        m_inner.drawPixmap(r, pixmap, source);
    }
    void drawTiledPixmap(const QRectF& r, const QPixmap& pixmap, const QPointF& offset) override {
        sync();
        m_inner.drawTiledPixmap(r, pixmap, offset);
    }
    void drawImage(const QRectF& r, const QImage& image, const QRectF& source,
                   Qt::ImageConversionFlags flags) override {
        sync();
        m_inner.drawImage(r, image, source, flags);
    }

    // Records the text and leaves the ground untouched. The order of recording is the order of
    // drawing, and resolve relies on it when texts overlap.
    void drawTextItem(const QPointF& at, const QTextItem& item) override {
        sync();
        const QString text = item.text();
        // Blank text leaves no glyphs to judge.
        if (text.trimmed().isEmpty())
            return;
        Drawn drawn;
        PaintedText& t = drawn.text;
        t.widget = painting();
        t.text = text;
        t.font = item.font();
        // The square root of the area factor: scaling by 2 both ways gives a determinant of 4 and
        // a scale of 2. The absolute value keeps mirrored transforms valid.
        const qreal scale = std::sqrt(std::abs(m_transform.determinant()));
        // A font set in points reports a pixel size of -1, so its size is worked out from the dpi:
        // 9 pt at 96 dpi is 12 pixels, and 24 under a scale of 2.
        t.pixels = (t.font.pixelSize() > 0 ? t.font.pixelSize() : t.font.pointSizeF() * m_dpi / 72.0) * scale;
        t.icon = t.font.family() == AppFonts::kIconFamily;
        const QPen pen = m_inner.pen();
        // The inner painter's pen is current because updateState forwards it. The painter's
        // opacity then multiplies the alpha: a half-transparent pen at opacity 0.5 gives an ink
        // alpha of 0.25.
        t.ink = pen.style() == Qt::NoPen ? QColor(Qt::transparent) : pen.color();
        t.ink.setAlphaF(float(t.ink.alphaF() * m_opacity));
        // The point given is on the baseline, so the top lies one ascent higher. With the baseline
        // at 20, ascent 12 and descent 3, the rows are 8 to 22, and the margin of 2 for glyphs
        // that reach beyond their metrics widens them to 6 to 24.
        const QRectF logical(at.x(), at.y() - item.ascent(), item.width(), item.ascent() + item.descent());
        QRect box = m_transform.mapRect(logical).toAlignedRect().adjusted(-2, -2, 2, 2);
        // Keeps the box inside the image: resolve uses it to index scan lines without a further
        // check.
        box &= m_ground->rect();
        if (m_clip)
            box &= m_clip->boundingRect().toAlignedRect();
        t.box = box;
        // A text clipped away or outside the image is still recorded, but with null images, so
        // resolve counts no pixel for it.
        if (!box.isEmpty()) {
            drawn.glyphs = QImage(box.size(), QImage::Format_ARGB32_Premultiplied);
            drawn.glyphs.fill(Qt::transparent);
            QPainter mask(&drawn.glyphs);
            mask.setRenderHints(m_inner.renderHints());
            // Set before the world transform, because m_clip is already in device pixels and needs
            // only the shift to the box.
            if (m_clip)
                mask.setClipPath(m_clip->translated(-box.topLeft()));
            // The painter's transform first, then the shift: a point that lands on (100, 50) in a
            // box starting at (95, 40) falls on (5, 10) of the mask.
            mask.setWorldTransform(m_transform * QTransform::fromTranslate(-box.left(), -box.top()));
            mask.setFont(t.font);
            // The colour does not matter, as resolve reads only the alpha of the mask.
            mask.setPen(Qt::white);
            mask.drawText(at, text);
            mask.end();
            // Copied now, so it has what was painted before this text and nothing later. Earlier
            // texts are missing from it too, so a text drawn over another does not count as
            // covering it.
            drawn.under = m_ground->copy(box);
        }
        m_drawn.append(std::move(drawn));
    }

private:
    // The widgets of one render share one painter, so the engine is begun once: a new widget shows as
    // another device behind the painter, and its area as another system clip.
    void follow(QWidget* now) {
        if (now == m_current)
            return;
        // Painting moves on to another widget, so the viewport left behind is as it will stand
        // before later widgets paint over it. m_system must still be that viewport's clip here,
        // which is why sync calls follow before it updates the clip. If a viewport is painted
        // again, the later picture replaces the earlier one.
        if (m_current && m_root && isViewport(m_current))
            m_viewportsDone.insert(
                m_current,
                {m_ground->copy(QRect(m_current->mapTo(m_root, QPoint()), m_current->size())), m_system});
        m_current = now;
        // The clip belonged to the widget just left and would cut off the new one.
        m_userClip.reset();
        m_clipEnabled = true;
    }
    static bool isViewport(const QWidget* widget) {
        // A widget without a parent gives a null view here and so counts as no viewport.
        const auto* view = qobject_cast<const QAbstractItemView*>(widget->parentWidget());
        return view && view->viewport() == widget;
    }
    void sync() {
        follow(painting());
        // Rebuilds the clip only when the system part has changed; changes of the user part are
        // applied by updateState.
        if (const QRegion system = systemClip(); system != m_system) {
            m_system = system;
            applyClip();
        }
    }

    QWidget* painting() const {
        // During a render the painter's device is the widget being painted. A painter opened on
        // the recording device itself has no widget, so the one named through paintFor is used, or
        // null.
        if (QPainter* painter = this->painter())
            if (QPaintDevice* device = painter->device(); device && device->devType() == QInternal::Widget)
                return static_cast<QWidget*>(device);
        return m_paintingFor;
    }

    // The widget's own area (the system clip) and whatever the painter clipped to, on the inner
    // painter, in device pixels.
    void applyClip() {
        std::optional<QPainterPath> clip;
        const QRegion system = systemClip();
        m_system = system;
        // An empty region means there is no system clip, not that everything is hidden.
        if (!system.isEmpty()) {
            QPainterPath area;
            area.addRegion(system);
            clip = area;
        }
        if (m_clipEnabled && m_userClip)
            clip = clip ? clip->intersected(*m_userClip) : *m_userClip;
        m_clip = clip;
        // The path is in device pixels while setClipPath expects the painter's coordinates, so the
        // transform is taken off for the call and put back after it. Otherwise a shift by (10, 5)
        // would be applied to the clip twice.
        m_inner.setWorldTransform(QTransform());
        if (clip)
            m_inner.setClipPath(*clip);
        else
            m_inner.setClipping(false);
        m_inner.setWorldTransform(m_transform);
    }

    QImage* m_ground;
    qreal m_dpi;
    QPainter m_inner;
    QTransform m_transform;
    qreal m_opacity = 1;
    // Held apart from m_clip, the combined result, so that a new system clip can be intersected
    // with it afresh.
    std::optional<QPainterPath> m_userClip;
    std::optional<QPainterPath> m_clip;
    bool m_clipEnabled = true;
    QList<Drawn> m_drawn;
    QWidget* m_paintingFor = nullptr;
    QWidget* m_current = nullptr;
    QRegion m_system;
    QWidget* m_root = nullptr;
    QHash<QWidget*, Viewport> m_viewportsDone;
};

// Owns the ground and the engine that paints into it, and tells QPainter the size and resolution
// to assume.
class RecordingDevice : public QPaintDevice {
public:
    RecordingDevice(QImage ground, qreal dpi) : m_ground(std::move(ground)), m_dpi(dpi) {
        // Given the address of the member, not of the moved-from parameter.
        m_engine = std::make_unique<RecordingEngine>(&m_ground, dpi);
    }
    ~RecordingDevice() override = default;

    QPaintEngine* paintEngine() const override { return m_engine.get(); }
    RecordingEngine& engine() { return *m_engine; }
    const QImage& ground() const { return m_ground; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return m_ground.width();
        case PdmHeight:
            return m_ground.height();
        case PdmWidthMM:
            // Pixels to millimetres through inches: 960 pixels at 96 dpi are 10 inches, so 254 mm.
            return int(std::lround(m_ground.width() * 25.4 / m_dpi));
        case PdmHeightMM:
            return int(std::lround(m_ground.height() * 25.4 / m_dpi));
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return int(std::lround(m_dpi));
        case PdmDevicePixelRatio:
            // One logical pixel is one image pixel, whatever the screen has, so widget positions
            // can index the ground directly.
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    // Declared before the engine and so destroyed after it, as the engine holds its address.
    QImage m_ground;
    qreal m_dpi;
    std::unique_ptr<RecordingEngine> m_engine;
};

// Sets aside the graphic effects that change nothing now (full opacity, a press pulse at rest), so
// that what they wrap paints through the recording device instead of into a picture of its own.
class EffectsAside {
public:
    explicit EffectsAside(QWidget* root) {
        QList<QWidget*> all = root->findChildren<QWidget*>();
        // findChildren does not return the widget it starts from.
        all.prepend(root);
        for (QWidget* w : all) {
            QGraphicsEffect* effect = w->graphicsEffect();
            // An effect that was already off is not noted, so the destructor does not switch it
            // on.
            if (!effect || !effect->isEnabled())
                continue;
            // A fade really under way stays on, since without it the picture would change; 0.9995
            // counts as full, 0.99 does not.
            if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(effect); fade && fade->opacity() < 0.999)
                continue;
            effect->setEnabled(false);
            m_aside.append(effect);
        }
    }
    ~EffectsAside() {
        // The guarded pointers turn null if an effect is deleted in the meantime.
        for (const QPointer<QGraphicsEffect>& effect : std::as_const(m_aside))
            if (effect)
                effect->setEnabled(true);
    }

private:
    QList<QPointer<QGraphicsEffect>> m_aside;
};

// What each text drawn on `device` reads against, and how much of it `later` (the picture as it ended
// up) no longer shows: a pixel that changed after the text was drawn, or differs between `shown` and
// `later`, was painted over.
QList<PaintedText> resolve(QList<Drawn>& drawn, const QImage& ground, const QImage* shown = nullptr,
                           const QImage* later = nullptr, QImage* composed = nullptr) {
    QList<PaintedText> found;
    for (Drawn& d : drawn) {
        PaintedText& t = d.text;
        if (composed && !d.glyphs.isNull()) {
            // The text back where it stood, in its ink, for a picture to hold against the screen's.
            QImage inked(d.glyphs.size(), QImage::Format_ARGB32_Premultiplied);
            inked.fill(t.ink);
            QPainter mask(&inked);
            // Keeps the ink in proportion to the glyph's alpha: full ink under a mask alpha of 128
            // comes out with alpha 128, so soft edges stay soft.
            mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            mask.drawImage(0, 0, d.glyphs);
            mask.end();
            // Drawing on the copy detaches it, so d.under keeps its pixels for the comparisons
            // below.
            QImage seen = d.under;
            QPainter(&seen).drawImage(0, 0, inked);
            for (int y = 0; y < seen.height(); ++y) {
                const auto* before = reinterpret_cast<const QRgb*>(d.under.constScanLine(y));
                const auto* after =
                    reinterpret_cast<const QRgb*>(ground.constScanLine(t.box.top() + y)) + t.box.left();
                const auto* text = reinterpret_cast<const QRgb*>(seen.constScanLine(y));
                auto* out = reinterpret_cast<QRgb*>(composed->scanLine(t.box.top() + y)) + t.box.left();
                // The text pixel is written back where nothing was painted over it and the picture
                // still equals the ground. A pixel an earlier text has already changed is left to
                // that text.
                for (int x = 0; x < seen.width(); ++x)
                    if (before[x] == after[x] && out[x] == after[x])
                        out[x] = text[x];
            }
        }
        for (int y = 0; y < d.glyphs.height(); ++y) {
            const int row = t.box.top() + y;
            const auto* mask = reinterpret_cast<const QRgb*>(d.glyphs.constScanLine(y));
            const auto* before = reinterpret_cast<const QRgb*>(d.under.constScanLine(y));
            const auto* after = reinterpret_cast<const QRgb*>(ground.constScanLine(row)) + t.box.left();
            const QRgb* was =
                shown ? reinterpret_cast<const QRgb*>(shown->constScanLine(row)) + t.box.left() : nullptr;
            const QRgb* now =
                later ? reinterpret_cast<const QRgb*>(later->constScanLine(row)) + t.box.left() : nullptr;
            for (int x = 0; x < d.glyphs.width(); ++x) {
                // Leaves out the faint edge pixels of a glyph: alpha 127 is skipped, 128 counts.
                if (qAlpha(mask[x]) < 128)
                    continue;
                ++t.glyphPixels;
                // shown and later must be given together, since only was is tested before now is
                // read.
                if (before[x] != after[x] || (was && was[x] != now[x])) {
                    ++t.coveredPixels;
                    continue;
                }
                // Counts by opaque colour what lies behind the glyphs. A glyph pixel goes either
                // here or to coveredPixels, so a text over two colours leaves two entries.
                ++t.behind[qUnpremultiply(before[x]) | 0xff000000u];
            }
        }
        // Empties the recorded entry, which is not to be read again.
        found.append(std::move(t));
    }
    return found;
}

// Calls the view's own preparation of an item's style options, as its paint does.
struct ItemOptions : QAbstractItemView {
    // The method is protected in QAbstractItemView; a member pointer named through this derived
    // type may be used on another view, and the call still reaches that view's own override. No
    // ItemOptions object is ever made.
    static void of(const QAbstractItemView* view, QStyleOptionViewItem* option) {
        (view->*(&ItemOptions::initViewItemOption))(option);
    }
};

// A hair off the unit scale: no kept picture of an item fits it, so a delegate that keeps its items
// as pictures draws them afresh, while every pixel stays where it was.
constexpr qreal kHair = 1 + 1e-9;

// The items of the item views in `root` whose texts the painting did not show (a delegate that keeps
// each item as a picture draws it as one), painted once more through their delegate onto the viewport
// as it was when it had painted. An item with a text that still shows none comes back as unread.
QList<PaintedText> itemTexts(QWidget* root, const RecordingEngine& main, const QList<PaintedText>& read,
                             const QImage& ground) {
    QList<PaintedText> found;
    for (QAbstractItemView* view : root->findChildren<QAbstractItemView*>()) {
        QWidget* viewport = view->viewport();
        const auto done = main.viewportsDone().constFind(viewport);
        // A viewport without a kept picture was not painted in the main render, so there is
        // nothing to paint its items onto.
        if (!view->isVisibleTo(root) || !view->model() || done == main.viewportsDone().cend())
            continue;
        // Brings viewport positions into the root's coordinates, which the ground, the text boxes
        // and the painted region share.
        const QPoint offset = viewport->mapTo(root, QPoint());
        const QRect port(offset, viewport->size());
        QAbstractItemModel* model = view->model();
        const QModelIndex parent = view->rootIndex();
        for (int row = 0; row < model->rowCount(parent); ++row) {
            for (int column = 0; column < model->columnCount(parent); ++column) {
                const QModelIndex index = model->index(row, column, parent);
                const QRect area = view->visualRect(index).translated(offset);
                const QString shows = index.data(Qt::DisplayRole).toString().trimmed();
                if (shows.isEmpty() || !area.intersects(port))
                    continue;
                // No recorded region means nothing limited the viewport, so its whole rectangle
                // counts.
                const QRegion painted = done->painted.isEmpty() ? QRegion(port) : done->painted & port;
                if (!painted.intersects(area))
                    continue;
                // True only if the whole item could be painted. An item on rows 90 to 109 of a
                // viewport ending at row 99 is still repainted, but is not reported as unread.
                const bool inView = QRegion(area).subtracted(painted).isEmpty();
                // One text read inside the item on this viewport is enough to leave the item out,
                // so its texts are not returned twice.
                const bool seen = std::any_of(read.cbegin(), read.cend(), [&](const PaintedText& t) {
                    return t.widget == viewport && area.intersects(t.box);
                });
                if (seen)
                    continue;
                // The picture with this viewport as it stood before anything was painted over it.
                QImage onto = ground.copy();
                {
                    QPainter back(&onto);
                    // Replaces the pixels, alpha included, instead of blending the two pictures.
                    // The block ends this painter before the image is copied and moved.
                    back.setCompositionMode(QPainter::CompositionMode_Source);
                    back.drawImage(offset, done->picture);
                }
                // The state before the delegate paints. Where it differs from the final ground,
                // something came over the viewport later, and resolve counts the text there as
                // covered.
                const QImage shown = onto.copy();
                RecordingDevice device(std::move(onto), main.dpi());
                // Makes the texts carry the viewport as their widget, as in the main render.
                device.engine().paintFor(viewport);
                {
                    // The block closes the painter, and with it the engine's painting, before the
                    // texts are resolved.
                    QStyleOptionViewItem option;
                    ItemOptions::of(view, &option);
                    // Stays in viewport coordinates, because the painter below is shifted by the
                    // offset.
                    option.rect = view->visualRect(index);
                    option.index = index;
                    option.widget = view;
                    QPainter painter(&device);
                    // Set before the shift, as the region is already in the root's coordinates.
                    painter.setClipRegion(painted);
                    painter.translate(offset);
                    painter.scale(kHair, kHair);
                    view->itemDelegateForIndex(index)->paint(&painter, option, index);
                }
                QList<PaintedText> texts = resolve(device.engine().drawn(), device.ground(), &shown, &ground);
                // Nothing recorded for an item in full view means its delegate still drew the text
                // as pixels; the entry takes the model's text and the item's area.
                if (texts.isEmpty() && inView) {
                    PaintedText unread;
                    unread.widget = viewport;
                    unread.text = shows;
                    unread.box = area;
                    unread.unread = true;
                    texts.append(unread);
                }
                found << texts;
            }
        }
    }
    return found;
}

} // namespace

// The effects are put aside before rendering and come back on return. If a picture is asked for,
// it receives the render with the readable texts drawn back in.
QList<PaintedText> paintedTexts(QWidget* root, QImage* picture) {
    const EffectsAside aside(root);
    QImage ground(root->size(), QImage::Format_ARGB32_Premultiplied);
    // Gives the image an opaque start in the window colour, so parts no widget fills still have a
    // colour to read against.
    ground.fill(root->palette().color(QPalette::Window));
    // With the widget's own dpi, point sizes convert to the pixels it uses itself.
    RecordingDevice device(std::move(ground), root->logicalDpiY());
    // Needed before the render, during which the viewport pictures are taken.
    device.engine().setRoot(root);
    root->render(&device, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    // A copy of its own, because resolve writes texts into it while it compares against the ground
    // without them.
    if (picture)
        *picture = device.ground().copy();
    QList<PaintedText> found = resolve(device.engine().drawn(), device.ground(), nullptr, nullptr, picture);
    // Runs last: it needs the finished ground, the kept viewports and the texts found so far.
    found << itemTexts(root, device.engine(), found, device.ground());
    return found;
}

// Gives the object name, or else the class name with the nearest named ancestor, such as "QLabel
// in header". Null stands for a text whose painter belonged to no known widget.
QString nameOf(const QWidget* widget) {
    if (!widget)
        return QStringLiteral("painter");
    if (!widget->objectName().isEmpty())
        return widget->objectName();
    QString name = QString::fromLatin1(widget->metaObject()->className());
    for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
        if (!up->objectName().isEmpty())
            return name + QStringLiteral(" in ") + up->objectName();
    return name;
}

} // namespace painted
