/*
 * Lets a table be picked in a drawer and stores it as the order's target. showTableDrawer pushes a
 * TableDrawer as a route and waits for its result. In buildFloor the drawer turns the floor plan,
 * the chosen area and the search text into one ordered list and gives it to TableGrid. The grid
 * makes a TableTile only once its place comes into view, and runs one timer for the age texts of
 * all its tiles. A tapped tile sends its table through the grid to pick, which sets the target
 * before it closes the route.
 */
#include "features/pos/table_picker/table_picker.h"

#include "core/reusable_widget/app_chip.h"
#include "core/reusable_widget/recent_pulse_dot.h"
#include "core/reusable_widget/scroll_hints.h"
#include "core/reusable_widget/text_cut.h"
#include "core/state/provider_container.h"
#include "core/state/timer_source.h"
#include "core/state/widget_binding.h"
#include "core/support/app_clock.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "features/pos/order/model/order_type.h"
#include "features/tables/table_search.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kGridMargin = 20;
constexpr int kGridGap = 10;
constexpr qreal kTileAspect = 1.35;

// The viewport's size drives the grid's, so the grid can lay itself out for the width it is given.
class ViewportWatch : public QObject {
public:
    // Being a child of the grid, the watch is deleted with it, and Qt then drops the event filter
    // by itself.
    ViewportWatch(TableGrid* grid, QScrollArea* view) : QObject(grid), m_grid(grid), m_view(view) {
        view->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            const int width = m_view->viewport()->width();
            m_grid->resize(width, m_grid->heightForWidth(width));
            // Needed besides the resize above: when only the viewport's height grows, the grid
            // keeps its size and gets no resize event, yet new rows may have come into view.
            m_grid->buildVisible();
        }
        // The viewport still has to handle its own resize, so the event is passed on.
        return false;
    }

private:
    TableGrid* m_grid;
    QScrollArea* m_view;
};

QToolButton* stepButton(const QString& icon, const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(icon);
    button->setFont(AppFonts::icons(Metrics::IconSize::medium));
    button->setFixedSize(40, 36);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// ------------------------------------------------------------------------------------------- helpers

namespace table_drawer {

// Each unit is cut down, not rounded: 200 s gives "3m ago", and 90000 s is 1500 minutes or 25
// hours, which gives "1d ago". A time in the future reads as "now".
QString shortAgo(const QDateTime& at, const QDateTime& now) {
    const qint64 ms = at.msecsTo(now);
    const qint64 seconds = ms / 1000;
    if (ms < 0 || seconds < 3)
        return QStringLiteral("now");
    if (seconds < 60)
        return QString::number(seconds) + QStringLiteral("s ago");
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral("m ago");
    const qint64 hours = minutes / 60;
    if (hours >= 24)
        return QString::number(hours / 24) + QStringLiteral("d ago");
    return QString::number(hours) + QStringLiteral("h ago");
}

// Matches the steps of shortAgo: every second while it counts seconds, every 20 s while it counts
// minutes, every 5 minutes from an hour on. A text can therefore lag by up to one such step, for
// example a minute that turns over 20 s late.
std::chrono::milliseconds tickDelay(const QDateTime& at, const QDateTime& now) {
    const qint64 seconds = at.msecsTo(now) / 1000;
    if (seconds < 60)
        return std::chrono::seconds(1);
    if (seconds / 60 < 60)
        return std::chrono::seconds(20);
    return std::chrono::seconds(300);
}

// One column for each full 200 px, but at least 2 and at most 8: 300 px gives 2, 1000 px gives 5
// and 2000 px gives 8.
int columnsFor(int width) {
    return std::clamp(width / 200, 2, 8);
}

// A search looks through the whole floor and ignores the chosen area; the area counts only while
// the trimmed query is empty, and no area means every table. The order comes from orderForPicking,
// not from the plan.
QList<PosTable> tablesShown(const FloorPlan& plan, const std::optional<QString>& spaceId,
                            const QString& query) {
    const QString trimmed = query.trimmed();
    QList<PosTable> shown;
    for (const PosTable& table : plan.tables) {
        const bool keep =
            !trimmed.isEmpty() ? tableMatches(table, trimmed) : (!spaceId || table.spaceId == spaceId);
        if (keep)
            shown.append(table);
    }
    return orderForPicking(std::move(shown));
}

} // namespace table_drawer

// ----------------------------------------------------------------------------------------- TableTile

TableTile::TableTile(PosTable table, QWidget* parent)
    : QWidget(parent), m_table(std::move(table)),
      m_dot(new RecentPulseDot(
          m_table.busy ? ThemeColor(&AppColorsTheme::error) : ThemeColor(&AppColorsTheme::success),
          m_table.busy ? m_table.lastUpdated : std::nullopt, RecentPulseDot::kDefaultDotSize, this)) {
    setObjectName(QStringLiteral("tableTile_") + m_table.id);
    setAccessibleName(m_table.tableName);
    setCursor(Qt::PointingHandCursor);
    // Only the text matters here. The due time is dropped because TableGrid asks again when it
    // enters the tile in its schedule.
    refreshAge();
}

QString TableTile::ageText() const {
    return m_age;
}

// Brings the age text up to date and returns when it should be done next, in AppClock
// milliseconds, the same clock that TableGrid::tick compares against. A table that is free or has
// no update time has no age, so it returns nothing and is never scheduled.
std::optional<qint64> TableTile::refreshAge() {
    if (!m_table.busy || !m_table.lastUpdated) {
        m_age.clear();
        return std::nullopt;
    }
    const QDateTime now = AppClock::now();
    m_age = table_drawer::shortAgo(*m_table.lastUpdated, now);
    update();
    return AppClock::nowMs() + table_drawer::tickDelay(*m_table.lastUpdated, now).count();
}

// The dot is a child widget and not part of paintEvent, so it has to be moved to the top right
// corner whenever the tile changes size.
void TableTile::resizeEvent(QResizeEvent*) {
    const QSize dot = m_dot->sizeHint();
    m_dot->setGeometry(width() - dot.width() - 8, 8, dot.width(), dot.height());
}

void TableTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    painter.setPen(QPen(colors.borderLight, 1));
    painter.setBrush(colors.surface);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Metrics::Radius::panel,
                            Metrics::Radius::panel);

    const QFont nameFont = AppFonts::text(Metrics::TextSize::large, QFont::DemiBold);
    const QFont smallFont = AppFonts::text(Metrics::TextSize::caption);
    const int nameHeight = QFontMetrics(nameFont).height();
    const int smallHeight = QFontMetrics(smallFont).height();
    const QRect inner = rect().adjusted(12, 0, -12, 0);

    // A free table shows its seats, if the capacity is known to be above zero; a busy one shows
    // its age, if it has one, and the row of counts below.
    QStringList below;
    if (!m_table.busy && m_table.tableCapacity > 0)
        below << QStringLiteral("Seats ") + QString::number(m_table.tableCapacity);
    const bool counts = m_table.busy;
    if (m_table.busy && !m_age.isEmpty())
        below << m_age;
    // Height of all the lines together, so that they can be centred. It must agree with the steps
    // of y further down. With a name of 24 px and small lines of 14 px, a busy tile with an age
    // needs 24 + 18 + 20 = 62 px; in a tile 136 px high y starts at 37, the age is drawn at 65 and
    // the counts at 85, ending at 99 = 37 + 62.
    const int block = nameHeight + int(below.size()) * (smallHeight + 4) + (counts ? smallHeight + 6 : 0);
    int y = (height() - block) / 2;

    painter.setFont(nameFont);
    painter.setPen(colors.textPrimary);
    painter.drawText(QRect(inner.left(), y, inner.width(), nameHeight), Qt::AlignCenter,
                     TextCut::elidedLine(m_table.tableName, QFontMetrics(nameFont), inner.width()));
    y += nameHeight + 4;
    painter.setFont(smallFont);
    painter.setPen(colors.textSecondary);
    for (const QString& text : below) {
        painter.drawText(QRect(inner.left(), y, inner.width(), smallHeight), Qt::AlignCenter, text);
        y += smallHeight + 4;
    }
    if (counts) {
        const QFont iconFont = AppFonts::icons(Metrics::IconSize::tiny);
        const QString pending = QString::number(m_table.pending);
        const QString served = QString::number(m_table.served);
        // Measured with the small font, since the numbers are drawn in it and only the icons use
        // the icon font.
        const QFontMetrics text(smallFont);
        // Icon, 3 px gap and number, twice, with 8 px between the pairs. Numbers 7 and 14 px wide
        // give 14 + 3 + 7 + 8 + 14 + 3 + 14 = 63. The 17 px step in drawIcon is the same icon and
        // gap.
        const int total =
            14 + 3 + text.horizontalAdvance(pending) + 8 + 14 + 3 + text.horizontalAdvance(served);
        int x = (width() - total) / 2;
        y += 2;
        // Moves x past the icon and puts the small font back, so the number that follows can be
        // drawn straight away.
        const auto drawIcon = [&](const QString& name) {
            painter.setFont(iconFont);
            painter.drawText(QRect(x, y, 14, smallHeight), Qt::AlignCenter, name);
            x += 17;
            painter.setFont(smallFont);
        };
        drawIcon(QStringLiteral("schedule"));
        painter.drawText(QRect(x, y, text.horizontalAdvance(pending), smallHeight), Qt::AlignVCenter,
                         pending);
        x += text.horizontalAdvance(pending) + 8;
        drawIcon(QStringLiteral("done_all"));
        painter.drawText(QRect(x, y, text.horizontalAdvance(served), smallHeight), Qt::AlignVCenter, served);
    }
}

// The pick happens on release, and only inside the tile, so sliding off before letting go cancels
// it.
void TableTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit picked(m_table);
}

// ----------------------------------------------------------------------------------------- TableGrid

TableGrid::TableGrid(ProviderContainer& container, QScrollArea* view, QWidget* parent)
    : QWidget(parent), m_container(container), m_view(view) {
    setObjectName(QStringLiteral("tableGrid"));
    new ViewportWatch(this, view);
    // Scrolling does not resize anything, so rows that come into view this way have to be built
    // from the scroll bar's signal.
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { buildVisible(); });
}

TableGrid::~TableGrid() = default;

// Throws all tiles away and starts over, even if the new list equals the old one. m_tables,
// m_tiles and m_due are parallel lists and must keep the same length, as the other methods use one
// index for all three.
void TableGrid::setTables(QList<PosTable> tables) {
    // Stopped first, because its callback walks the tiles deleted on the next line. With an empty
    // list it stays stopped, since buildVisible then makes no tile and arms nothing.
    m_timer.reset();
    qDeleteAll(m_tiles);
    m_tables = std::move(tables);
    m_tiles = QList<TableTile*>(m_tables.size(), nullptr);
    m_due = QList<std::optional<qint64>>(m_tables.size());
    const int width = m_view->viewport()->width();
    resize(width, heightForWidth(width));
    // Called outright because a resize to the same size sends no event, and the fresh list has no
    // tiles yet.
    buildVisible();
}

// Place of a tile in the grid's own coordinates, worked out from the index alone, so it is known
// before the tile exists. At 1000 px there are 5 columns, each (1000 - 40 - 40) / 5 = 184 px wide
// and 184 / 1.35, rounded to 136 px, high. Index 11 is row 2, column 1, at x = 20 + 194 = 214 and
// y = 20 + 2 * 146 = 312.
QRect TableGrid::tileRect(int index, int width) const {
    const int columns = table_drawer::columnsFor(width);
    // Pixels left over by the division stay at the right edge. The lower bound of 1 keeps the size
    // valid while the viewport is narrower than its margins and gaps, for instance before the
    // first layout.
    const int tileWidth = std::max(1, (width - 2 * kGridMargin - (columns - 1) * kGridGap) / columns);
    const int tileHeight = std::max(1, int(std::lround(tileWidth / kTileAspect)));
    const int row = index / columns;
    const int column = index % columns;
    return QRect(kGridMargin + column * (tileWidth + kGridGap), kGridMargin + row * (tileHeight + kGridGap),
                 tileWidth, tileHeight);
}

int TableGrid::heightForWidth(int width) const {
    if (m_tables.isEmpty())
        return 2 * kGridMargin;
    const QRect last = tileRect(int(m_tables.size()) - 1, width);
    // QRect::bottom() is the last row inside the rectangle, hence the 1. Twelve tables at 1000 px
    // end at 447, so the grid is 447 + 1 + 20 = 468 px high.
    return last.bottom() + 1 + kGridMargin;
}

QSize TableGrid::sizeHint() const {
    const int width = m_view->viewport()->width();
    return QSize(width, heightForWidth(width));
}

void TableGrid::resizeEvent(QResizeEvent*) {
    m_columns = table_drawer::columnsFor(width());
    // Tiles already made move to their new places first; buildVisible then only fills the empty
    // slots and would leave them where they were.
    for (int i = 0; i < m_tiles.size(); ++i)
        if (m_tiles[i])
            m_tiles[i]->setGeometry(tileRect(i, width()));
    buildVisible();
}

// Makes the tiles that are in view and do not exist yet. A tile is kept once made, also after it
// scrolls away, until setTables replaces the list, so calling this often costs little and makes no
// duplicates.
void TableGrid::buildVisible() {
    m_columns = table_drawer::columnsFor(width());
    const int top = m_view->verticalScrollBar()->value();
    // The scroll value is how far the grid is moved up under the viewport, so this is the part of
    // the grid that shows, in the same coordinates as tileRect.
    const QRect visible(0, top, width(), m_view->viewport()->height());
    bool made = false;
    for (int i = 0; i < m_tables.size(); ++i) {
        if (m_tiles[i])
            continue;
        const QRect place = tileRect(i, width());
        if (!place.intersects(visible))
            continue;
        auto* tile = new TableTile(m_tables[i], this);
        tile->setGeometry(place);
        connect(tile, &TableTile::picked, this, &TableGrid::picked);
        // A child added to a parent that is already on screen stays hidden until it is shown
        // explicitly.
        tile->show();
        m_tiles[i] = tile;
        m_due[i] = tile->refreshAge();
        made = true;
    }
    if (made)
        armTick();
}

// Sets the one timer to the earliest due time among the tiles, replacing the timer that ran
// before. Without a due time there is nothing to wait for and no timer is left running.
void TableGrid::armTick() {
    m_timer.reset();
    std::optional<qint64> next;
    for (const std::optional<qint64>& due : m_due)
        if (due && (!next || *due < *next))
            next = due;
    if (!next)
        return;
    // A due time that has already passed gives a delay of zero, not a negative one.
    const auto delay = std::chrono::milliseconds(std::max<qint64>(0, *next - AppClock::nowMs()));
    m_timer = m_container.timers().start(delay, [this] { tick(); });
}

// Refreshes just the tiles whose time has come, each getting its next due time, and then waits for
// the earliest again. A table seconds old ticks every second without repainting one that is hours
// old.
void TableGrid::tick() {
    const qint64 now = AppClock::nowMs();
    for (int i = 0; i < m_tiles.size(); ++i)
        if (m_tiles[i] && m_due[i] && *m_due[i] <= now)
            m_due[i] = m_tiles[i]->refreshAge();
    armTick();
}

// --------------------------------------------------------------------------------------- TableDrawer

TableDrawer::TableDrawer(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("tableDrawer"));
    const std::optional<PosSession>& session = container.read(sessionProvider);
    // Read once, when the drawer is built: it decides whether the guest row exists and whether
    // pick passes a count. Without a session no one is asked.
    m_askGuests = session && session->askGuestCount;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 20, 0, 0);
    column->setSpacing(14);

    auto* heading = new QLabel(QStringLiteral("Which table?"), this);
    heading->setObjectName(QStringLiteral("tableDrawerHeading"));
    heading->setFont(AppFonts::text(Metrics::TextSize::title, QFont::DemiBold));
    heading->setContentsMargins(20, 0, 20, 0);
    column->addWidget(heading);

    if (m_askGuests) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(20, 0, 20, 0);
        auto* question = new QLabel(QStringLiteral("How many people?"), this);
        question->setFont(AppFonts::text(Metrics::TextSize::label));
        row->addWidget(question, 1);
        m_minus = stepButton(QStringLiteral("remove"), QStringLiteral("guestMinus"), this);
        row->addWidget(m_minus);
        m_guestCount = new QLabel(this);
        m_guestCount->setObjectName(QStringLiteral("guestCount"));
        m_guestCount->setFont(AppFonts::text(Metrics::TextSize::large, QFont::Bold));
        m_guestCount->setFixedWidth(44);
        m_guestCount->setAlignment(Qt::AlignCenter);
        row->addWidget(m_guestCount);
        auto* plus = stepButton(QStringLiteral("add"), QStringLiteral("guestPlus"), this);
        row->addWidget(plus);
        column->addLayout(row);
        connect(m_minus, &QToolButton::clicked, this, [this] { setGuests(m_guests - 1); });
        connect(plus, &QToolButton::clicked, this, [this] { setGuests(m_guests + 1); });
        // Set after both the count label and the minus button exist, so that the starting value
        // reaches them.
        setGuests(2);
    }

    // The text is kept as typed; buildFloor trims it. Each change builds the floor again from the
    // plan already held.
    m_search = new TableSearchField([this](const QString& text) {
        m_query = text;
        buildFloor();
    });
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(20, 0, 20, 0);
    searchRow->addWidget(m_search);
    column->addLayout(searchRow);

    m_floor = new QStackedWidget(this);
    m_floor->setObjectName(QStringLiteral("tableFloor"));

    m_loading = new QWidget;
    auto* loadingLayout = new QVBoxLayout(m_loading);
    auto* spinner = new QProgressBar(m_loading);
    spinner->setObjectName(QStringLiteral("floorLoading"));
    // An empty range turns the bar into a busy indicator, as there is no progress to measure.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(120);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_floor->addWidget(m_loading);

    m_failed = new QWidget;
    m_failed->setObjectName(QStringLiteral("floorFailed"));
    auto* failedLayout = new QVBoxLayout(m_failed);
    failedLayout->addStretch(1);
    auto* failedText = new QLabel(QStringLiteral("The floor did not load."), m_failed);
    failedText->setAlignment(Qt::AlignCenter);
    failedLayout->addWidget(failedText);
    auto* retry = new QPushButton(QStringLiteral("Try again"), m_failed);
    retry->setObjectName(QStringLiteral("floorRetry"));
    setButtonVariant(retry, ButtonVariant::filled);
    failedLayout->addWidget(retry, 0, Qt::AlignCenter);
    failedLayout->addStretch(1);
    // Only asks for the plan again. The page changes through the watch at the end of the
    // constructor, when the provider's state changes.
    connect(retry, &QPushButton::clicked, this, [this] { m_container.invalidate(floorPlanProvider); });
    m_floor->addWidget(m_failed);

    m_message = new QLabel;
    m_message->setObjectName(QStringLiteral("floorMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_floor->addWidget(m_message);

    m_loaded = new QWidget;
    auto* loadedLayout = new QVBoxLayout(m_loaded);
    loadedLayout->setContentsMargins(0, 0, 0, 0);
    loadedLayout->setSpacing(0);
    m_areaRow = new QWidget(m_loaded);
    m_areaRow->setObjectName(QStringLiteral("areaChips"));
    m_areaRow->setFixedHeight(44);
    auto* chips = new QHBoxLayout(m_areaRow);
    chips->setContentsMargins(20, 0, 20, 0);
    chips->setSpacing(8);
    auto* areaScroll = new QScrollArea(m_loaded);
    areaScroll->setWidget(m_areaRow);
    areaScroll->setWidgetResizable(true);
    areaScroll->setFrameShape(QFrame::NoFrame);
    areaScroll->setFixedHeight(44);
    areaScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    areaScroll->setObjectName(QStringLiteral("areaChipsView"));
    loadedLayout->addWidget(areaScroll);
    m_gridView = new QScrollArea;
    m_gridView->setFrameShape(QFrame::NoFrame);
    m_gridView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The grid needs its view from the start, as it takes its width from the viewport and listens
    // to the scroll bar.
    m_grid = new TableGrid(container, m_gridView);
    m_gridView->setWidget(m_grid);
    // The grid sets its own size from the number of tables and the viewport's width; a resizable
    // widget would have its size set by the scroll area as well.
    m_gridView->setWidgetResizable(false);
    connect(m_grid, &TableGrid::picked, this, &TableDrawer::pick);
    loadedLayout->addWidget(new ScrollHints(m_gridView, ScrollHints::kDefaultStep, m_loaded), 1);
    m_floor->addWidget(m_loaded);
    column->addWidget(m_floor, 1);

    // Bound last, because buildFloor uses the pages, the chip row and the grid made above.
    watch(container, this, floorPlanProvider, [this](const AsyncValue<FloorPlan>&) { buildFloor(); });
}

TableDrawer::~TableDrawer() = default;

void TableDrawer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), AppColorsContext::colors(this).surface);
}

// Takes 70% of the parent's width and its full height; without a parent it falls back to 700 by
// 700.
QSize TableDrawer::sizeHint() const {
    const QWidget* area = parentWidget();
    const int width = area ? area->width() : 1000;
    return QSize(int(width * 0.7), area ? area->height() : 700);
}

// Holds the count at 1 or more and switches the minus button off at 1. There is no upper limit
// here. The null checks cover a drawer that does not ask for guests and so has neither widget.
void TableDrawer::setGuests(int guests) {
    m_guests = std::max(1, guests);
    if (m_guestCount)
        m_guestCount->setText(QString::number(m_guests));
    if (m_minus)
        m_minus->setEnabled(m_guests > 1);
}

// Chooses the page of m_floor that fits the state and fills it. It runs on each change of the
// plan, the search or the area, and works from those three alone.
void TableDrawer::buildFloor() {
    const AsyncValue<FloorPlan>& state = m_container.read(floorPlanProvider);
    const FloorPlan* plan = state.valueOrNull();
    // A plan that is there is shown even if the state also holds an error; the failed and loading
    // pages are for having no plan at all. The grid is emptied so that its timer stops behind
    // them.
    if (!plan) {
        m_grid->setTables({});
        m_floor->setCurrentWidget(state.hasError() ? m_failed : m_loading);
        return;
    }

    const QString query = m_query.trimmed();
    QList<PosTable> shown = table_drawer::tablesShown(*plan, m_spaceId, query);
    if (shown.isEmpty()) {
        m_grid->setTables({});
        m_message->setText(plan->tables.isEmpty()
                               ? QStringLiteral("This restaurant has no tables set up yet.")
                               : QStringLiteral("No table matches that."));
        m_floor->setCurrentWidget(m_message);
        return;
    }

    // Area chips: made again each time; there are only a handful.
    QLayout* chips = m_areaRow->layout();
    // The widgets are deleted at once and not later, so this must not run inside a chip's own tap
    // handler. The stretch at the end has no widget, and deleting null does nothing.
    while (QLayoutItem* item = chips->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Areas are offered only when there are at least two to choose between, and not during a
    // search, which covers the whole floor anyway.
    const bool showAreas = plan->spaces.size() >= 2 && query.isEmpty();
    // The scroll area put the row inside its viewport, so the second parent is the scroll area
    // itself. Hiding that gives its 44 px to the grid.
    m_areaRow->parentWidget()->parentWidget()->setVisible(showAreas);
    if (showAreas) {
        auto* all = new AppChip(QStringLiteral("All areas"), {}, !m_spaceId, {}, m_areaRow);
        all->setObjectName(QStringLiteral("areaChip_all"));
        all->setOnTap([this] {
            m_spaceId.reset();
            QMetaObject::invokeMethod(
                this, [this] { buildFloor(); }, Qt::QueuedConnection);
        });
        chips->addWidget(all);
        for (const PosSpace& space : plan->spaces) {
            auto* chip = new AppChip(space.name, {}, m_spaceId == space.id, {}, m_areaRow);
            chip->setObjectName(QStringLiteral("areaChip_") + space.id);
            // The id is copied, since the space belongs to the plan, which may have been replaced
            // by the time the chip is tapped.
            chip->setOnTap([this, id = space.id] {
                m_spaceId = id;
                // Later: the chip that was tapped is deleted by the rebuild.
                QMetaObject::invokeMethod(
                    this, [this] { buildFloor(); }, Qt::QueuedConnection);
            });
            chips->addWidget(chip);
        }
        // addStretch belongs to the box layout, not to QLayout; the constructor made this one a
        // QHBoxLayout. The stretch keeps the chips to the left.
        static_cast<QHBoxLayout*>(chips)->addStretch(1);
    }
    m_floor->setCurrentWidget(m_loaded);
    m_grid->setTables(std::move(shown));
}

// The target is set before the route finishes, so whoever waits on showTableDrawer finds it in
// place when the answer is true. The guest count is passed only if it was asked for; otherwise it
// is left empty, not sent as a default.
void TableDrawer::pick(const PosTable& table) {
    m_container.notifier(orderTargetProvider)
        .setTable(table.id, table.tableName, m_askGuests ? std::optional<int>(m_guests) : std::nullopt);
    if (Route* route = Route::of(this))
        route->finish<bool>(true);
}

// ----------------------------------------------------------------------------------- showTableDrawer

QCoro::Task<bool> showTableDrawer(QWidget* context, ProviderContainer& container) {
    RouteHost* host = context ? RouteHost::enclosing(context) : nullptr;
    if (!host)
        host = RouteHost::instance();
    if (!host)
        co_return false;

    RouteSpec spec;
    spec.placement = RoutePlacement::rightEdge;
    spec.barrierLabel = QStringLiteral("Close table picker");
    spec.opener = context;
    spec.name = QStringLiteral("tableDrawer");
    spec.transitionMs = 260;
    QCoro::Task<std::optional<bool>> closing = host->push<bool>(std::move(spec), new TableDrawer(container));
    const std::optional<bool> picked = co_await std::move(closing);
    co_return picked.value_or(false);
}
