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

namespace {

constexpr int kNameLines = 3;

// The name wrapped into at most three lines, the last one cut with an ellipsis when more remains;
// laid out once and drawn from then on.
struct NameLayout {
    QTextLayout layout;
    int drawnLines = 0; // the lines drawn from the layout
    QString cut;        // the last line, elided, when more remained; drawn as text
    QPointF cutAt;      // its baseline start, from the box's top left

    NameLayout(const QString& name, const QFont& font, QSizeF box) : layout(name, font) {
        const QFontMetricsF metrics(font);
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
        drawnLines = shown - (more ? 1 : 0);
        if (more) {
            cut = metrics.elidedText(name.mid(lastStart).simplified(), Qt::ElideRight, box.width());
            cutAt = QPointF(0, (shown - 1) * lineHeight + metrics.ascent());
        }
    }

    void draw(QPainter* painter, const QRectF& box) const {
        for (int i = 0; i < drawnLines; ++i)
            layout.lineAt(i).draw(painter, box.topLeft());
        if (!cut.isEmpty())
            painter->drawText(box.topLeft() + cutAt, cut);
    }
};

// Enough for several screens of tiles; scrolling far lays the names out again.
constexpr int kKeptNames = 1000;
constexpr int kKeptLines = 1000;

// One line of text shaped once; the price, the badge and the options mark.
QStaticText shapedLine(const QString& text, const QFont& font) {
    QStaticText line(text);
    line.setTextFormat(Qt::PlainText);
    line.setPerformanceHint(QStaticText::AggressiveCaching);
    line.prepare(QTransform(), font);
    return line;
}

} // namespace

struct MenuTileDelegate::NameCache {
    QFont font; // the names' font the layouts were made with
    QCache<QString, NameLayout> layouts{kKeptNames};
    // The bottom row's texts, by font and text (the price also by its width, for the cut).
    QCache<QString, QStaticText> lines{kKeptLines};

    const QStaticText& line(const QString& key, const QString& text, const QFont& font) {
        if (const QStaticText* kept = lines.object(key))
            return *kept;
        auto* made = new QStaticText(shapedLine(text, font));
        lines.insert(key, made);
        return *made;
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
        m_names->lines.clear();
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

void MenuTileDelegate::drawCentred(QPainter* painter, const QStaticText& line, const QRectF& box) {
    const QSizeF size = line.size();
    painter->drawStaticText(box.center() - QPointF(size.width() / 2, size.height() / 2), line);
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

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The tile sits in its cell with half the gap on every side.
    QRectF tile = QRectF(option.rect).adjusted(kGap / 2.0, kGap / 2.0, -kGap / 2.0, -kGap / 2.0);
    const double scale = m_scaleOf ? m_scaleOf(index.row()) : 1.0;
    if (scale != 1.0) {
        const QPointF centre = tile.center();
        painter->translate(centre);
        painter->scale(scale, scale);
        painter->translate(-centre);
    }
    const bool hovered = option.state & QStyle::State_MouseOver;
    painter->setPen(QPen(colors.border, 1));
    painter->setBrush(hovered ? colors.hover : colors.surface);
    painter->drawRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);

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
    const QString badge = tileBadgeText(item, model->search());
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
        drawCentred(painter, m_names->line(QStringLiteral("b\x1f") + badge, badge, badgeFont), pill);
        priceRight = pill.left() - 6;
    } else if (item.needsChoice()) {
        const QFont iconFont = AppFonts::icons(Metrics::IconSize::medium);
        const QRectF mark(bottom.right() - 20, bottom.center().y() - 10, 20, 20);
        painter->setFont(iconFont);
        painter->setPen(colors.iconSecondary);
        drawCentred(painter, m_names->line(QStringLiteral("m"), QStringLiteral("tune"), iconFont), mark);
        priceRight = mark.left() - 6;
    }
    painter->setFont(priceFont);
    painter->setPen(colors.textSecondary);
    const QRectF priceBox(bottom.left(), bottom.top(), std::max<qreal>(0, priceRight - bottom.left()),
                          bottom.height());
    const QString price = tilePriceText(item, model->currency());
    const QString priceKey = QStringLiteral("p\x1f") + QString::number(priceBox.width()) + u'\x1f' + price;
    const QStaticText* priceLine = m_names->lines.object(priceKey);
    if (!priceLine)
        priceLine =
            &m_names->line(priceKey, TextCut::elidedLine(price, priceMetrics, priceBox.width()), priceFont);
    painter->drawStaticText(QPointF(priceBox.left(), priceBox.center().y() - priceMetrics.height() / 2),
                            *priceLine);
    painter->restore();
}
