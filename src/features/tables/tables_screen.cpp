/*
 * Lays out the tables screen as an area rail, a floor of tiles under a filter bar, and the session
 * panel. Clicks, chips, search and taps do not change the view directly: they write to providers,
 * and the watchers set up in the constructor read those back and redraw the rail, the floor or the
 * selection. floorViewOf turns the plan and the choices into a FloorView, which picks the page and
 * fills the tile model; the delegate paints from that model. Tile size follows the floor's width
 * through layOutTiles, and one animation drives all halos.
 */
#include "features/tables/tables_screen.h"

#include "features/tables/floor_pages.h"

#include "core/api/server_refusal.h"
#include "core/reusable_widget/app_chip.h"
#include "core/reusable_widget/busy_button.h"
#include "core/reusable_widget/divider.h"
#include "core/reusable_widget/plain_label.h"
#include "core/reusable_widget/recent_pulse_dot.h"
#include "core/reusable_widget/scroll_hints.h"
#include "core/reusable_widget/tile_grid_view.h"
#include "core/state/provider_container.h"
#include "core/state/widget_binding.h"
#include "core/support/app_clock.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/theme/theme_color.h"
#include "features/pos/menu/model/menu_provider.h"
#include "features/pos/order/model/selected_table.h"
#include "features/pos/sell/pos_search_box.h"
#include "features/tables/model/floor_tiles_model.h"
#include "features/tables/model/item_status.h"
#include "features/tables/session_panel.h"

#include <QAbstractButton>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kFloorPadding = 16;
constexpr int kTileRadius = Metrics::Radius::card;
constexpr int kTilePadding = 12;
constexpr int kDotSize = 10;
constexpr int kRailBarMs = 120;

QWidget* thinDivider(Qt::Orientation orientation, QWidget* parent) {
    auto* line = new Divider(orientation, parent);
    line->setObjectName(QStringLiteral("divider"));
    return line;
}

// The name wrapped into at most two lines, the second cut with an ellipsis when more remains.
void drawTitle(QPainter* painter, const QString& text, const QFont& font, const QRectF& box) {
    painter->setFont(font);
    const QFontMetricsF metrics(font);
    QTextLayout layout(text, font);
    QTextOption option;
    // A single word wider than the box is broken anywhere instead of running over the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const qreal lineHeight = metrics.lineSpacing();
    layout.beginLayout();
    int shown = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A very narrow tile can leave a width of zero or less; at least 1 keeps the line layout
        // valid.
        line.setLineWidth(std::max<qreal>(1, box.width()));
        // The second line is given all the text that is left, not just what the layout would put
        // there, so elidedText can tell whether it fits. If "Garden Terrace" fills the first line
        // of "Garden Terrace North Corner", the rest is "North Corner", cut with an ellipsis only
        // when it is wider than the box. The loop ends with break, so endLayout still closes the
        // layout.
        if (shown == 1) {
            const QString rest = text.mid(line.textStart()).simplified();
            painter->drawText(QPointF(box.left(), box.top() + lineHeight + metrics.ascent()),
                              metrics.elidedText(rest, Qt::ElideRight, box.width()));
            shown = 2;
            break;
        }
        painter->drawText(QPointF(box.left(), box.top() + metrics.ascent()),
                          text.mid(line.textStart(), line.textLength()).trimmed());
        shown = 1;
    }
    layout.endLayout();
}

// ---------------------------------------------------------------------------------------- RailRow

// One row of the area rail: a label of at most two lines, an optional icon, and while selected a
// filled background with a bar at its left edge that grows in.
class RailRow : public QAbstractButton {
public:
    RailRow(const QString& label, const QString& icon, bool emphasised, QWidget* parent)
        : QAbstractButton(parent), m_icon(icon), m_emphasised(emphasised) {
        setText(label);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        m_bar = new QVariantAnimation(this);
        m_bar->setDuration(kRailBarMs);
        m_bar->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_bar, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

    // A hidden row skips the animation and shows its full bar when it next appears. Stopping first
    // matters when the selection changes quickly: a bar still growing from the last selection must
    // not go on repainting a row that has lost it.
    void setSelected(bool selected) {
        if (selected == m_selected)
            return;
        m_selected = selected;
        m_bar->stop();
        if (selected && isVisible()) {
            m_bar->setStartValue(0.0);
            m_bar->setEndValue(1.0);
            m_bar->start();
        }
        update();
    }
    bool isSelected() const { return m_selected; }

    QSize sizeHint() const override { return QSize(FloorLayout::kRailWidth, 48); }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppColorsTheme& colors = AppColorsContext::colors(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(8, 2, -8, -2);
        if (m_selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colors.surfaceAlt);
            painter.drawRoundedRect(box, Metrics::Radius::control, Metrics::Radius::control);
            // A stopped animation counts as fully grown, which covers both a finished one and a
            // row selected while hidden.
            const double grown =
                m_bar->state() == QAbstractAnimation::Running ? m_bar->currentValue().toDouble() : 1.0;
            // The bar grows from its middle both ways: at 0.5 it is 10 px high, 5 above the centre
            // and 5 below.
            const double barHeight = 20 * grown;
            painter.setBrush(colors.primary);
            painter.drawRoundedRect(QRectF(box.left(), box.center().y() - barHeight / 2, 3, barHeight), 1.5,
                                    1.5);
        }
        qreal left = box.left() + 14;
        if (!m_icon.isEmpty()) {
            painter.setFont(AppFonts::icons(Metrics::IconSize::medium));
            painter.setPen(m_emphasised ? colors.primary : colors.textSecondary);
            painter.drawText(QRectF(left, box.top(), 20, box.height()), Qt::AlignCenter, m_icon);
            // The icon's 20 px and a gap of 8; a row without an icon starts its text at the left
            // inset instead.
            left += 28;
        }
        const bool strong = m_selected || m_emphasised;
        const QFont font = AppFonts::text(Metrics::TextSize::body, strong ? QFont::DemiBold : QFont::Normal);
        painter.setPen(strong ? colors.textPrimary : colors.textSecondary);
        const QFontMetricsF metrics(font);
        const QRectF textBox(left, box.top(), box.right() - 10 - left, box.height());
        // Only one or two lines are possible, as drawTitle stops after the second. The count is
        // needed beforehand to centre the block: with a line spacing of 18 it starts 9 above the
        // centre for one line and 18 above for two.
        const qreal lines = metrics.horizontalAdvance(text()) > textBox.width() ? 2 : 1;
        const QRectF block(textBox.left(), box.center().y() - lines * metrics.lineSpacing() / 2,
                           textBox.width(), lines * metrics.lineSpacing());
        drawTitle(&painter, text(), font, block);
    }

private:
    QString m_icon;
    bool m_emphasised;
    bool m_selected = false;
    QVariantAnimation* m_bar;
};

// ------------------------------------------------------------------------------------------ floor

// The tiles in rows from left to right; one pulse drives the halo of every recently changed tile.
class FloorGridView : public TileGridView {
public:
    // Each cell carries half the gap around its tile, so that half is taken off the padding here;
    // together they come to kFloorPadding at the edge. layOutTiles subtracts the same amount from
    // the floor's width, and the two must stay in step.
    explicit FloorGridView(QWidget* parent)
        : TileGridView(QStringLiteral("floorGrid"), kFloorPadding - FloorLayout::kGap / 2, parent) {
        m_pulse = new QVariantAnimation(this);
        m_pulse->setStartValue(0.0);
        m_pulse->setEndValue(1.0);
        m_pulse->setDuration(int(RecentPulseDot::kPulsePeriod.count()));
        // Loops without end, so something has to stop it: syncPulse, hideEvent, or repaintRecent
        // once no tile is recent.
        m_pulse->setLoopCount(-1);
        connect(m_pulse, &QVariantAnimation::valueChanged, this, [this] { repaintRecent(); });
    }

    // Gives the progress from 0 to 1, or -1 while the animation rests; the delegate draws no halo
    // for a negative value.
    double pulse() const {
        return m_pulse->state() == QAbstractAnimation::Running ? m_pulse->currentValue().toDouble() : -1;
    }

    // Runs only while shown and some tile changed within the last 90 s.
    void syncPulse() {
        const bool wanted = isVisible() && anyRecent();
        // A pulse that is already running is left alone, since starting it again on each model
        // change would make the halos jump back.
        if (wanted && m_pulse->state() != QAbstractAnimation::Running)
            m_pulse->start();
        else if (!wanted && m_pulse->state() == QAbstractAnimation::Running)
            m_pulse->stop();
    }

protected:
    void showEvent(QShowEvent* event) override {
        QListView::showEvent(event);
        syncPulse();
    }
    void hideEvent(QHideEvent* event) override {
        QListView::hideEvent(event);
        m_pulse->stop();
    }

private:
    bool anyRecent() const {
        // The static cast holds only because buildFloor gives this view a FloorTilesModel; another
        // kind of model here would be read as the wrong type. Until a model is set the pointer is
        // null and nothing counts as recent.
        auto* tiles = static_cast<FloorTilesModel*>(model());
        if (!tiles)
            return false;
        const QDateTime now = AppClock::now();
        for (const FloorTileFace& face : tiles->faces())
            if (face.table.busy && RecentPulseDot::isRecent(face.table.lastUpdated, now))
                return true;
        return false;
    }

    // Called on every step of the animation, so it repaints just the cells of recent busy tiles
    // and not the whole viewport. A tile stops being recent through the passing of time, which by
    // itself brings no model signal; that is why this method checks again and ends the pulse when
    // none is left.
    void repaintRecent() {
        auto* tiles = static_cast<FloorTilesModel*>(model());
        if (!tiles)
            return;
        const QDateTime now = AppClock::now();
        bool any = false;
        for (int row = 0; row < tiles->rowCount(); ++row) {
            const FloorTileFace& face = tiles->faceAt(row);
            if (face.table.busy && RecentPulseDot::isRecent(face.table.lastUpdated, now)) {
                any = true;
                viewport()->update(visualRect(tiles->index(row)));
            }
        }
        if (!any)
            m_pulse->stop();
    }

    QVariantAnimation* m_pulse;
};

} // namespace

// Paints one table as a tile: name, merge mark and status dot on top; counts and age, or the seats,
// at the bottom. Tiles exist only while they are painted.
class FloorTileDelegate : public QStyledItemDelegate {
public:
    // The pulse comes in as a function, so the delegate asks for the current progress at each
    // paint and needs to know nothing of the view's type.
    explicit FloorTileDelegate(std::function<double()> pulse, QObject* parent)
        : QStyledItemDelegate(parent), m_pulse(std::move(pulse)) {}

    // The cell includes the gap around the tile. layOutTiles sets the view's grid to the same
    // size, so that sizeHint and the grid agree.
    void setCellSize(QSize size) { m_cell = size; }
    QSize cellSize() const { return m_cell; }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return m_cell; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const auto* tiles = qobject_cast<const FloorTilesModel*>(index.model());
        // Leaves before painter->save(), so the early return needs no matching restore.
        if (!tiles || index.row() >= tiles->rowCount())
            return;
        const FloorTileFace& face = tiles->faceAt(index.row());
        const PosTable& table = face.table;
        const AppColorsTheme& colors = AppColorsContext::colors(option.widget);
        const double half = FloorLayout::kGap / 2.0;

        // The view uses one painter for all its items; without save and restore the pen, brush and
        // font of one tile would carry over to the next.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Half a gap is taken from each side, so two neighbouring tiles stand a whole gap apart.
        // The tap test in eventFilter shrinks the cell in the same way and has to change with it.
        const QRectF tile = QRectF(option.rect).adjusted(half, half, -half, -half);
        const qreal borderWidth = face.selected ? 1.5 : 1.0;
        painter->setPen(QPen(face.selected ? colors.primary : colors.borderLight, borderWidth));
        painter->setBrush(face.selected ? colors.surfaceAlt : colors.surface);
        // A pen is drawn half on each side of its path, so the path moves in by half the border:
        // 0.75 for a selected tile, 0.5 for the others. The outer edge thus stays the same when
        // the selection changes.
        painter->drawRoundedRect(
            tile.adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2), kTileRadius,
            kTileRadius);

        const QRectF inner = tile.adjusted(kTilePadding, kTilePadding, -kTilePadding, -kTilePadding);
        // The status dot, then the merge mark, keep their room at the right of the name.
        const qreal dotBox = kDotSize + 14;
        // dotBox is 10 + 14 = 24, which puts the centre 24 / 2 - 4 = 8 px inside the right edge. A
        // halo at its full radius of 12 then reaches 4 px into the padding of 12 and stays on the
        // tile.
        const QPointF dotCentre(inner.right() - dotBox / 2 + 4, inner.top() + 10);
        const QColor dot = table.busy ? colors.error : colors.success;
        if (table.busy && RecentPulseDot::isRecent(table.lastUpdated, AppClock::now())) {
            const double t = m_pulse ? m_pulse() : -1;
            if (t >= 0) {
                // A cubic ease-out: the halo spreads fast and then slows while it fades. Halfway,
                // at t = 0.5, e is 0.875, the radius (10 + 12.25) / 2 = 11.125 and the opacity
                // 0.125 * 0.45, about 0.056. At t = 1 it is fully transparent, so the jump back to
                // the start does not show.
                const double e = 1 - std::pow(1 - t, 3);
                const double radius = (kDotSize + 14 * e) / 2.0;
                QColor halo = dot;
                halo.setAlphaF(float((1.0 - e) * 0.45));
                painter->setPen(Qt::NoPen);
                painter->setBrush(halo);
                painter->drawEllipse(dotCentre, radius, radius);
            }
        }
        // Drawn after the halo, so the dot stays on top, with a thin ring in the surface colour
        // between the two.
        painter->setPen(QPen(colors.surface, 1.5));
        painter->setBrush(dot);
        painter->drawEllipse(dotCentre, kDotSize / 2.0, kDotSize / 2.0);
        qreal titleRight = inner.right() - dotBox;
        if (!table.mergedWith.isEmpty()) {
            painter->setFont(AppFonts::icons(Metrics::IconSize::small));
            painter->setPen(colors.textSecondary);
            painter->drawText(QRectF(titleRight - 18, inner.top(), 18, 20), Qt::AlignCenter,
                              QStringLiteral("call_merge"));
            // The mark's 18 px and a gap of 4. A merged table's name therefore has 24 + 22 = 46 px
            // less than the inner width, any other table's name 24 less.
            titleRight -= 22;
        }
        painter->setPen(colors.textPrimary);
        drawTitle(painter, face.title, AppFonts::text(Metrics::TextSize::large, QFont::Bold),
                  QRectF(inner.left(), inner.top(), std::max<qreal>(1, titleRight - inner.left()),
                         inner.height() / 2));

        const QFont small = AppFonts::text(Metrics::TextSize::small, QFont::Medium);
        const QFontMetricsF smallMetrics(small);
        const QRectF bottom(inner.left(), inner.bottom() - 20, inner.width(), 20);
        if (table.busy) {
            qreal x = bottom.left();
            // Draws an icon with its number and moves x on, so the order of the calls is the order
            // on the tile. A number 14 px wide takes 19 + 14 + 10 = 43 px, and the next icon
            // starts there; the second count shifts as the first one gains digits.
            const auto count = [&](const QString& status, int n) {
                painter->setFont(AppFonts::icons(15));
                painter->setPen(statusColorFor(colors, status));
                painter->drawText(QRectF(x, bottom.top(), 16, bottom.height()), Qt::AlignCenter,
                                  statusIconFor(status));
                x += 19;
                painter->setFont(small);
                painter->setPen(colors.textSecondary);
                const QString text = QString::number(n);
                painter->drawText(QRectF(x, bottom.top(), 40, bottom.height()),
                                  Qt::AlignLeft | Qt::AlignVCenter, text);
                x += smallMetrics.horizontalAdvance(text) + 10;
            };
            count(QStringLiteral("PENDING"), table.pending);
            count(QStringLiteral("SERVED"), table.served);
            if (!face.age.isEmpty()) {
                painter->setFont(small);
                // The age is read like any text, only quieter.
                painter->setPen(legibleInk(colors.textDisabled, colors, kTextContrast));
                painter->drawText(bottom, Qt::AlignRight | Qt::AlignVCenter, face.age);
            }
        } else {
            painter->setFont(small);
            painter->setPen(colors.textSecondary);
            painter->drawText(bottom, Qt::AlignLeft | Qt::AlignVCenter,
                              smallMetrics.elidedText(face.seats, Qt::ElideRight, bottom.width()));
        }
        painter->restore();
    }

private:
    std::function<double()> m_pulse;
    QSize m_cell{176, 157};
};

// ------------------------------------------------------------------------------------ TablesScreen

TablesScreen::TablesScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("TablesScreen"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_rail = new QWidget(this);
    m_rail->setObjectName(QStringLiteral("spaceRail"));
    m_rail->setFixedWidth(FloorLayout::kRailWidth);
    buildRail(m_rail);
    row->addWidget(m_rail);
    row->addWidget(thinDivider(Qt::Vertical, this));

    m_floor = new QWidget(this);
    m_floor->setObjectName(QStringLiteral("floor"));
    // The floor takes what the rail and the panel leave, however little; the bar then clips.
    m_floor->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    buildFloor();
    row->addWidget(m_floor, 1);
    row->addWidget(thinDivider(Qt::Vertical, this));

    m_panel = new SessionPanel(container, this);
    m_panel->setFixedWidth(FloorLayout::sessionPanelWidthFor(width()));
    row->addWidget(m_panel);

    // The watchers come after all the widgets, because their callbacks reach into the rail, the
    // chips, the search box and the tiles. A change of plan or area touches both the rail and the
    // floor; a change of filter or search text touches the floor alone.
    watch(container, this, floorPlanProvider, [this](const AsyncValue<FloorPlan>&) {
        showRail();
        showFloor();
    });
    watch(container, this, selectedSpaceProvider, [this](const std::optional<QString>&) {
        showRail();
        showFloor();
    });
    watch(container, this, floorFilterProvider, [this](FloorFilter) { showFloor(); });
    watch(container, this, tableSearchProvider, [this](const QString& text) {
        // Text typed into the box comes back here through the provider. It is already in the field
        // then, so only a change made elsewhere is written into it.
        if (m_search && m_search->field()->text() != text)
            m_search->field()->setText(text);
        showFloor();
    });
    // A selection changes only the marked tile, so the model is told directly and the floor view
    // is not worked out again.
    watch(container, this, selectedTableProvider,
          [this](const std::optional<QString>& id) { m_tiles->setSelectedId(id); });
}

TablesScreen::~TablesScreen() = default;

// Finds the chip by the object name that buildFloor made from the same label. Both places must
// build that name alike, since showFloor uses the result without a null test.
AppChip* TablesScreen::chip(FloorFilter filter) const {
    return m_chips->findChild<AppChip*>(QStringLiteral("floorChip_") + label(filter));
}

// Undoes the gap that layOutTiles adds to each cell, which gives the size of the tile as painted.
QSize TablesScreen::tileSize() const {
    const QSize cell = m_delegate->cellSize();
    return QSize(cell.width() - FloorLayout::kGap, cell.height() - FloorLayout::kGap);
}

void TablesScreen::buildRail(QWidget* rail) {
    auto* outer = new QVBoxLayout(rail);
    outer->setContentsMargins(0, 12, 0, 12);
    outer->setSpacing(0);
    auto* scroll = new QScrollArea(rail);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    scroll->viewport()->setAutoFillBackground(false);
    m_railRows = new QVBoxLayout(content);
    m_railRows->setContentsMargins(0, 0, 0, 0);
    m_railRows->setSpacing(2);
    // This stretch stays the last item for good and keeps the rows at the top: showRail inserts
    // its rows before it and, when it clears them, stops at one remaining item.
    m_railRows->addStretch(1);
    scroll->setWidget(content);
    // setWidget turns the fill on; the rail shows the screen's own background through it.
    content->setAutoFillBackground(false);
    outer->addWidget(scroll);
}

void TablesScreen::showRail() {
    const AsyncValue<FloorPlan>& plan = m_container.read(floorPlanProvider);
    const std::optional<QString> selected = m_container.read(selectedSpaceProvider);
    QList<PosSpace> spaces;
    // A plan without a value leaves the list empty, so the rail then offers just "All areas".
    if (const FloorPlan* value = plan.valueOrNull())
        spaces = value->spaces;

    // Rows stand for "All areas", a divider, then one per area; made again only when the areas change.
    QStringList wanted{QStringLiteral("all")};
    // Id and name both go into the key, so a renamed area also remakes the rows, and so does a new
    // order.
    for (const PosSpace& space : spaces)
        wanted.append(space.id + u'\n' + space.name);
    // The key always holds "all", so it differs from the property while that is still unset, and
    // the first call builds the rows. A click on a row changes the selection but not the areas, so
    // the row that sent the click is not deleted while it is still handling it.
    if (wanted != m_rail->property("areas").toStringList()) {
        m_rail->setProperty("areas", wanted);
        while (m_railRows->count() > 1) {
            // takeAt passes the item to the caller, and deleting a layout item does not delete its
            // widget; both have to go.
            QLayoutItem* item = m_railRows->takeAt(0);
            delete item->widget();
            delete item;
        }
        QWidget* content = m_railRows->parentWidget();
        int at = 0;
        auto* all = new RailRow(QStringLiteral("All areas"), QStringLiteral("grid_view"), true, content);
        all->setObjectName(QStringLiteral("railRow_all"));
        connect(all, &QAbstractButton::clicked, this,
                [this] { m_container.set(selectedSpaceProvider, std::optional<QString>()); });
        m_railRows->insertWidget(at++, all);
        auto* divider = thinDivider(Qt::Horizontal, content);
        m_railRows->insertWidget(at++, divider);
        for (const PosSpace& space : spaces) {
            auto* rowWidget = new RailRow(space.name, QString(), false, content);
            rowWidget->setObjectName(QStringLiteral("railRow_") + space.id);
            rowWidget->setProperty("spaceId", space.id);
            // The click handler outlives this loop, so it captures a copy of the id and not the
            // loop's space.
            const QString id = space.id;
            connect(rowWidget, &QAbstractButton::clicked, this,
                    [this, id] { m_container.set(selectedSpaceProvider, std::optional<QString>(id)); });
            m_railRows->insertWidget(at++, rowWidget);
        }
    }
    // Runs on every call, whether or not the rows were made again, since a new selection alone
    // also comes through here. No selection marks "All areas"; a selected id that is not among the
    // areas marks no row.
    for (RailRow* rowWidget : m_railRows->parentWidget()->findChildren<RailRow*>()) {
        if (rowWidget->objectName() == QStringLiteral("railRow_all"))
            rowWidget->setSelected(!selected);
        else
            rowWidget->setSelected(selected && *selected == rowWidget->property("spaceId").toString());
    }
}

void TablesScreen::buildFloor() {
    m_floorPages = new QStackedLayout(m_floor);
    m_floorPages->setContentsMargins(0, 0, 0, 0);

    m_loading = loadingPage(QStringLiteral("floorLoading"), 40, 4, m_floor);
    m_floorPages->addWidget(m_loading);

    QPushButton* retry = nullptr;
    m_failed = failedPage(QStringLiteral("floorFailed"), QStringLiteral("floorFailedText"),
                          QStringLiteral("The floor did not load."), 16, QStringLiteral("floorRetryButton"),
                          m_floor, &retry);
    // Only drops the plan's current value; the outcome comes back through the watcher. While the
    // new load runs, showFloor leaves the failure page in place.
    connect(retry, &QPushButton::clicked, this, [this] { m_container.invalidate(floorPlanProvider); });
    m_floorPages->addWidget(m_failed);

    m_noTables = messagePage(QStringLiteral("floorNoTables"), QStringLiteral("floorNoTablesText"),
                             QStringLiteral("This restaurant has no tables set up yet."), m_floor);
    m_floorPages->addWidget(m_noTables);

    m_main = new QWidget(m_floor);
    m_main->setObjectName(QStringLiteral("floorMain"));
    auto* column = new QVBoxLayout(m_main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(m_main);
    bar->setObjectName(QStringLiteral("filterBar"));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(kFloorPadding, 14, kFloorPadding, 0);
    barRow->setSpacing(8);
    // The box only writes to the provider; the watcher on tableSearchProvider then brings the
    // floor up to date.
    m_search = new PosSearchBox(
        m_container, PosMode::tables, QStringLiteral("Search table, order or dish"),
        [this](const QString& text) { m_container.set(tableSearchProvider, text); }, bar);
    barRow->addWidget(m_search, 1);
    m_chips = new QWidget(bar);
    auto* chipRow = new QHBoxLayout(m_chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(6);
    for (FloorFilter filter : {FloorFilter::busy, FloorFilter::free, FloorFilter::all}) {
        auto* chip = new AppChip(
            label(filter), [this, filter] { m_container.set(floorFilterProvider, filter); }, false,
            AppChipLook{}, m_chips);
        chip->setObjectName(QStringLiteral("floorChip_") + label(filter));
        if (filter == FloorFilter::busy)
            chip->setIconName(QStringLiteral("circle"), ThemeColor(&AppColorsTheme::error));
        else if (filter == FloorFilter::free)
            chip->setIconName(QStringLiteral("radio_button_unchecked"), ThemeColor(&AppColorsTheme::success));
        else
            chip->setIconName(QStringLiteral("grid_view"));
        chipRow->addWidget(chip);
    }
    barRow->addWidget(m_chips);
    m_matches = new PlainLabel(QStringLiteral("floorMatches"), QString(),
                               AppFonts::text(Metrics::TextSize::small, QFont::Medium), bar);
    m_matches->setRole(&AppColorsTheme::textSecondary);
    barRow->addWidget(m_matches);
    column->addWidget(bar);

    auto* content = new QWidget(m_main);
    content->setObjectName(QStringLiteral("floorContent"));
    // The same filter sits on this page, on the grid's viewport and on the page without tiles, so
    // a tap anywhere below the bar can reach eventFilter.
    content->installEventFilter(this);
    m_contentPages = new QStackedLayout(content);
    m_contentPages->setContentsMargins(0, 0, 0, 0);

    auto* view = new FloorGridView(nullptr);
    m_view = view;
    m_tiles = new FloorTilesModel(m_container.timers(), this);
    m_delegate = new FloorTileDelegate([view] { return view->pulse(); }, this);
    m_view->setItemDelegate(m_delegate);
    m_view->setModel(m_tiles);
    m_view->viewport()->installEventFilter(this);
    // New rows, a reset or changed data can make a tile recent, so each of them may have to start
    // the pulse. The view is the context object, which ends the connections when it is destroyed.
    connect(m_tiles, &QAbstractItemModel::modelReset, view, [view] { view->syncPulse(); });
    connect(m_tiles, &QAbstractItemModel::rowsInserted, view, [view] { view->syncPulse(); });
    connect(m_tiles, &QAbstractItemModel::dataChanged, view, [view] { view->syncPulse(); });
    m_gridPage = new ScrollHints(m_view, ScrollHints::kDefaultStep, content);
    m_contentPages->addWidget(m_gridPage);

    auto* nothingPage = new QWidget(content);
    auto* nothingLayout = new QVBoxLayout(nothingPage);
    m_nothing = new PlainLabel(QStringLiteral("floorNothingText"), QString(),
                               AppFonts::text(Metrics::TextSize::label), nothingPage);
    m_nothing->setRole(&AppColorsTheme::textSecondary);
    // A tap on the text goes through to the page behind it, where the event filter clears the
    // selection as it does for the empty space around.
    m_nothing->setAttribute(Qt::WA_TransparentForMouseEvents);
    nothingLayout->addWidget(m_nothing, 0, Qt::AlignCenter);
    nothingPage->installEventFilter(this);
    m_contentPages->addWidget(nothingPage);
    column->addWidget(content, 1);
    m_floorPages->addWidget(m_main);
    m_floorPages->setCurrentWidget(m_loading);
}

// Works out the whole view again from the providers on each call, so it can be called after any
// change and in any order.
void TablesScreen::showFloor() {
    const AsyncValue<FloorPlan>& plan = m_container.read(floorPlanProvider);
    FloorView view =
        floorViewOf(plan, m_container.read(selectedSpaceProvider), m_container.read(floorFilterProvider),
                    m_container.read(tableSearchProvider));
    // A failed floor that is loading again keeps its failure on screen until the load ends.
    if (view.shows == FloorShows::loading && m_showingFailure)
        return;
    // Not reached while a reload keeps the failure page, so the flag holds through the wait. A
    // failed load sets it, the retry's loading state returns above, and the next outcome sets it
    // anew: false for tiles, true for another failure.
    m_showingFailure = view.shows == FloorShows::failed;
    m_shown = view;
    switch (view.shows) {
    case FloorShows::loading:
        m_floorPages->setCurrentWidget(m_loading);
        return;
    case FloorShows::failed:
        m_floorPages->setCurrentWidget(m_failed);
        return;
    case FloorShows::noTables:
        m_floorPages->setCurrentWidget(m_noTables);
        return;
    case FloorShows::nothing:
    case FloorShows::tiles:
        break;
    }
    m_floorPages->setCurrentWidget(m_main);
    // Indexed by the numeric value of the filter below, so this order must follow that of the
    // enum: busy, free, all. A new filter needs its entry here as well.
    const int counts[] = {view.busyCount, view.freeCount, view.allCount};
    for (FloorFilter filter : {FloorFilter::busy, FloorFilter::free, FloorFilter::all}) {
        AppChip* each = chip(filter);
        each->setLabel(chipText(filter, counts[int(filter)]));
        each->setSelected(filter == view.filter);
    }
    // The chips and the match text take turns in the bar. What is tested is whether a count is
    // present, not its value, so a search that finds 0 tables still shows its text.
    m_chips->setVisible(!view.matchCount);
    m_matches->setVisible(bool(view.matchCount));
    if (view.matchCount)
        m_matches->setText(matchText(*view.matchCount));
    // Set before the page is chosen and in both cases, so the grid behind the message does not
    // keep tiles from an earlier view.
    m_tiles->setTables(view.tiles);
    if (view.shows == FloorShows::nothing) {
        m_nothing->setText(view.nothingText());
        // Index 1 is the message page, which buildFloor adds second, after the grid; adding a page
        // before it would break this.
        m_contentPages->setCurrentIndex(1);
    } else {
        m_contentPages->setCurrentWidget(m_gridPage);
    }
}

void TablesScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The panel's width is set first because the floor gets what is left. The floor may not have
    // its new width when layOutTiles runs here; the viewport's own Resize event, caught in
    // eventFilter, lays the tiles out again when it does.
    m_panel->setFixedWidth(FloorLayout::sessionPanelWidthFor(width()));
    layOutTiles();
}

void TablesScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Paired with hideEvent, so the model ticks only while the screen is shown.
    m_tiles->setTicking(true);
    layOutTiles();
}

void TablesScreen::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_tiles->setTicking(false);
}

bool TablesScreen::eventFilter(QObject* watched, QEvent* event) {
    // buildFloor installs this filter on the content page before it makes the view, so an event
    // that arrives in between is simply passed on.
    if (!m_view)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // A tap on a tile selects it; anywhere else below the bar, the gaps between tiles included,
        // clears the selection.
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        // Stays empty unless the tap hits a tile, and is then written as it is: a tap on a gap,
        // past the last tile or on the message page clears the selection through the same call.
        std::optional<QString> tapped;
        if (watched == m_view->viewport()) {
            const QModelIndex index = m_view->indexAt(at);
            const int half = FloorLayout::kGap / 2;
            // indexAt answers for the whole cell, gap included, so the position is tested again
            // against the tile as painted. The row is compared with the model before faceAt reads
            // it.
            if (index.isValid() && index.row() < m_tiles->rowCount() &&
                m_view->visualRect(index).adjusted(half, half, -half, -half).contains(at))
                tapped = m_tiles->faceAt(index.row()).table.id;
        }
        m_container.set(selectedTableProvider, tapped);
    }
    // The viewport can change size without the screen doing so, for instance when the panel's new
    // width reaches the floor. Events are only observed here and go on to their widget.
    if (event->type() == QEvent::Resize && watched == m_view->viewport())
        layOutTiles();
    return QWidget::eventFilter(watched, event);
}

void TablesScreen::layOutTiles() {
    const int floorWidth = m_floor->width();
    m_columns = FloorLayout::columnsFor(floorWidth);
    // The floor of m_columns + 1 keeps each cell at least 1 px wide on a tiny floor: (3 + 1 - 1) /
    // 3 = 1. columnsFor must give at least 1, as the next line divides by it.
    const int inner = std::max(m_columns + 1, floorWidth - 2 * (kFloorPadding - FloorLayout::kGap / 2));
    // One pixel is held back, so a row of cells never fills the width completely and the last
    // column has room. With an inner width of 600 and 3 columns the cells are 599 / 3 = 199 wide
    // and take up 597.
    const int cellWidth = (inner - 1) / m_columns;
    const int tileWidth = std::max(1, cellWidth - FloorLayout::kGap);
    // The height follows from the tile without its gap, so the aspect holds for what is painted;
    // the gap is added back when the cell is put together.
    const int tileHeight = std::max(1, int(std::lround(tileWidth / FloorLayout::kTileAspect)));
    const QSize cell(cellWidth, tileHeight + FloorLayout::kGap);
    // Ends here when nothing changed. Setting the grid size makes the view lay itself out again,
    // and this method runs on every resize of the viewport.
    if (cell == m_delegate->cellSize())
        return;
    m_delegate->setCellSize(cell);
    m_view->setGridSize(cell);
}
