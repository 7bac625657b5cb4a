#include "features/pos/sell/menu_grid.h"

#include "core/api/server_refusal.h"
#include "core/reusable_widget/busy_button.h"
#include "core/reusable_widget/plain_label.h"
#include "core/reusable_widget/scroll_hints.h"
#include "core/reusable_widget/tap_scale.h"
#include "core/reusable_widget/uniform_tile_view.h"
#include "core/state/widget_binding.h"
#include "core/support/async_runner.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "features/auth/model/session_provider.h"
#include "features/pos/menu/model/menu_grid_model.h"
#include "features/pos/menu/model/menu_provider.h"
#include "features/pos/order/model/cart.h"
#include "features/pos/sell/item_options_dialog.h"
#include "features/pos/sell/menu_tile.h"

#include <QElapsedTimer>
#include <QHash>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// What a next keystroke most likely adds to a search: a letter or a digit.
constexpr QStringView kNextKeys = u"abcdefghijklmnopqrstuvwxyz0123456789";
// Once the search's frame is on the screen: work right after a paint holds up the window system's.
constexpr int kAheadAfterMs = 40;
// Searches ahead in one turn of the event loop, so that a key typed meanwhile waits little.
constexpr qint64 kAheadTurnNs = 2'000'000;
// The names read to tell which next keys are likely.
constexpr qsizetype kNamesSampled = 2000;

// The letters and digits a next keystroke may add to `search`, the likeliest first: by how many of
// these names have them right after the text typed (after nothing typed: at the start of a word).
QString likelyNextKeys(const QString& search, const MenuItems& items) {
    QString typed = search;
    while (!typed.isEmpty() && typed.front().isSpace())
        typed.remove(0, 1);
    typed = typed.toLower();
    std::array<int, kNextKeys.size()> count{};
    std::array<qsizetype, kNextKeys.size()> lastItem;
    lastItem.fill(-1);
    const auto seen = [&](QChar next, qsizetype item) {
        const qsizetype key = kNextKeys.indexOf(next);
        if (key >= 0 && lastItem[size_t(key)] != item) {
            lastItem[size_t(key)] = item;
            ++count[size_t(key)];
        }
    };
    for (qsizetype i = 0; i < std::min(items.size(), kNamesSampled); ++i) {
        const QString& name = items.at(i).lowerName();
        if (typed.isEmpty()) {
            for (qsizetype at = 0; at < name.size(); ++at) {
                if (at == 0 || !name[at - 1].isLetterOrNumber())
                    seen(name[at], i);
            }
            continue;
        }
        for (qsizetype at = name.indexOf(typed); at >= 0; at = name.indexOf(typed, at + 1)) {
            if (at + typed.size() < name.size())
                seen(name[at + typed.size()], i);
        }
    }
    QString keys;
    for (qsizetype k = 0; k < kNextKeys.size(); ++k) {
        if (count[size_t(k)] > 0)
            keys += kNextKeys[k];
    }
    std::stable_sort(keys.begin(), keys.end(), [&](QChar a, QChar b) {
        return count[size_t(kNextKeys.indexOf(a))] > count[size_t(kNextKeys.indexOf(b))];
    });
    return keys;
}

// The tiles in rows from left to right, scrolled by pixel. The space around the grid is half inside
// the cells (half a gap round every tile) and the rest as margins of the viewport.
class MenuGridView : public UniformTileView {
public:
    explicit MenuGridView(QWidget* parent)
        : UniformTileView(QStringLiteral("menuGridView"), MenuGrid::kPadding - MenuTileDelegate::kGap / 2,
                          parent) {
        setMouseTracking(true);
        viewport()->setAttribute(Qt::WA_Hover);
        viewport()->setAttribute(Qt::WA_OpaquePaintEvent);

        m_pulse = new TapPulse(this, TapPulse::Layer::none);
        connect(m_pulse, &TapPulse::scaleChanged, this, [this] { repaintRow(m_pulsedRow); });
    }

    int contentWidth() const { return width() - 2 * (MenuGrid::kPadding - MenuTileDelegate::kGap / 2); }

    // The tapped tile shrinks and grows back as the other tapped parts do.
    double scaleOf(int row) const { return row == m_pulsedRow ? m_pulse->scale() : 1.0; }

    void pulse(int row) {
        const int before = m_pulsedRow;
        m_pulsedRow = row;
        if (before != row)
            repaintRow(before); // a tile left mid-pulse shows at full size again
        m_pulse->play();
    }

    // A search that keeps the same tiles changes only their badges: the tiles on screen whose badge
    // changed repaint, not the whole grid. After new rows the whole grid repaints anyway.
    void repaintBadges(const QString& before) {
        const auto* grid = qobject_cast<const MenuGridModel*>(model());
        if (!grid || !isVisible() || m_rowsUnpainted)
            return;
        const QModelIndex first = indexAt(QPoint(1, 1));
        if (!first.isValid()) {
            viewport()->update();
            return;
        }
        const int bottom = viewport()->height();
        for (int row = first.row(); row < grid->rowCount(); ++row) {
            const QRect cell = visualRect(grid->index(row, 0));
            if (cell.top() >= bottom)
                break;
            const MenuItem& item = grid->itemAt(row);
            if (tileBadgeText(item, before) != tileBadgeText(item, grid->search()))
                viewport()->update(cell);
        }
    }

    // Until the next paint, nothing is taken to be on the screen: every cell changed paints whole.
    void forgetShown() {
        m_shown.clear();
        m_inParts.clear();
    }

    void setModel(QAbstractItemModel* model) override {
        UniformTileView::setModel(model);
        // On screen, new rows get their scroll range at once, so that the frame that shows the typed
        // text shows their tiles from an offset they allow: the view's own layout comes a turn of the
        // event loop later.
        connect(model, &QAbstractItemModel::modelReset, this, [this] {
            m_rowsUnpainted = true;
            if (!isVisible())
                return;
            // Where the tiles stay where they were, only what differs of each cell is painted again.
            const bool inParts = !m_shown.isEmpty() && tiles() && tiles()->lookSerial() == m_shownLook &&
                                 viewport()->devicePixelRatioF() == m_shownRatio && viewport()->updatesEnabled();
            const int offset = verticalOffset();
            if (inParts)
                viewport()->setAttribute(Qt::WA_UpdatesDisabled, true);
            doItemsLayout();
            if (!inParts)
                return;
            viewport()->setAttribute(Qt::WA_UpdatesDisabled, false);
            if (verticalOffset() != offset || m_shown.isEmpty()) {
                forgetShown();
                viewport()->update();
                return;
            }
            updateChangedParts();
        });
    }

protected:
    // The viewport paints every pixel of its own, so that nothing beneath it is painted first: the
    // screen's background between the tiles, and the tiles over the rest. A tile at rest is an opaque
    // picture, its round corners on that background; a pulsing one is drawn over the background.
    void paintEvent(QPaintEvent* event) override {
        m_rowsUnpainted = false;
        followTheme();
        QWidget* area = viewport();
        const QColor background = AppColorsContext::colors(area).background;
        const qreal ratio = area->devicePixelRatioF();
        const bool atRest = background.alpha() == 255 && ratio == std::floor(ratio); // tiles are opaque pictures
        {
            QPainter painter(area);
            if (model() && !gridSize().isEmpty() && atRest) {
                fillAroundTiles(painter, event->region().boundingRect(), background);
            } else {
                for (const QRect& part : event->region())
                    painter.fillRect(part, background);
            }
        }
        UniformTileView::paintEvent(event);
        noteShown(event->region(), atRest);
    }

    void scrollContentsBy(int dx, int dy) override {
        forgetShown(); // the pixels move with the scroll
        UniformTileView::scrollContentsBy(dx, dy);
    }

    void resizeEvent(QResizeEvent* event) override {
        forgetShown();
        UniformTileView::resizeEvent(event);
    }

    void showEvent(QShowEvent* event) override {
        UniformTileView::showEvent(event);
        followTheme();
    }

private:
    // The background where no tile at rest lies, within `bounds` (the painter keeps to the area being
    // painted): the gaps between and beside the columns and lines, the cells past the last row, and
    // the cell of a tile mid-pulse.
    void fillAroundTiles(QPainter& painter, const QRect& bounds, const QColor& background) const {
        const auto fill = [&](const QRect& rect) {
            const QRect part = rect & bounds;
            if (!part.isEmpty())
                painter.fillRect(part, background);
        };
        const QSize cell = gridSize();
        const int half = MenuTileDelegate::kGap / 2;
        const int across = columns();
        const int offset = verticalOffset();
        const int width = viewport()->width();
        for (int column = 0; column <= across; ++column) {
            const int left = column * cell.width() - half;
            const int right = column == across ? width : column * cell.width() + half;
            fill(QRect(left, bounds.top(), right - left, bounds.height()));
        }
        const int firstLine = std::max(0, (bounds.top() + offset) / cell.height());
        const int lastLine = (bounds.bottom() + offset) / cell.height() + 1;
        for (int line = firstLine; line <= lastLine; ++line)
            fill(QRect(0, line * cell.height() - offset - half, width, 2 * half));
        const int rows = model()->rowCount();
        const int lines = (rows + across - 1) / across;
        const int end = lines * cell.height() - offset;
        fill(QRect(0, end, width, std::max(0, bounds.bottom() + 1 - end)));
        if (rows % across != 0) {
            const int left = (rows % across) * cell.width();
            fill(QRect(left, end - cell.height(), width - left, cell.height()));
        }
        if (m_pulsedRow >= 0 && m_pulsedRow < rows && scaleOf(m_pulsedRow) != 1.0)
            fill(cellOf(m_pulsedRow));
    }

    // A cell with no row.
    static constexpr int kBackground = -2;

    // What the cell of a place shows once painted with the rows now: kBackground; a tile at rest (not
    // pulsing or under the pointer) that is its bare face from that row down to its bottom row; or,
    // for any other tile, -1.
    int bareOf(int place, const MenuTileDelegate& delegate, const MenuGridModel& grid) const {
        if (place >= grid.rowCount())
            return kBackground;
        const QModelIndex hovered = hoverIndex();
        if (scaleOf(place) != 1.0 || (hovered.isValid() && hovered.row() == place))
            return -1;
        return delegate.bareFrom(grid.itemAt(place).name());
    }

    MenuTileDelegate* tiles() const { return qobject_cast<MenuTileDelegate*>(itemDelegate()); }

    // While the colours move to another theme the tiles are painted again at each step: the host's
    // repaint does not reach into the grid's viewport.
    void followTheme() {
        AppThemeScope* scope = AppThemeScope::of(this);
        if (scope == m_theme)
            return;
        if (m_theme)
            disconnect(m_theme, nullptr, this, nullptr);
        m_theme = scope;
        if (scope) {
            connect(scope, &AppThemeScope::colorsChanged, this, [this] {
                forgetShown();
                viewport()->update();
            });
        }
    }

    // The places in view: every cell of the lines the viewport shows, with a row or without.
    std::pair<int, int> placesInView() const {
        const QSize cell = gridSize();
        if (cell.isEmpty())
            return {0, -1};
        const int across = columns();
        const int first = (verticalOffset() / cell.height()) * across;
        const int last = ((verticalOffset() + viewport()->height() - 1) / cell.height() + 1) * across - 1;
        return {first, last};
    }

    // New rows in the cells of old ones: a cell whose old tile and new tile are both their bare face
    // from some row down to the bottom row keeps those rows; the rest of it, and every other cell, is
    // painted again.
    void updateChangedParts() {
        const MenuTileDelegate* delegate = tiles();
        const auto* grid = qobject_cast<const MenuGridModel*>(model());
        const int half = MenuTileDelegate::kGap / 2;
        const int bottom = delegate->bottomRowTop();
        const auto [first, last] = placesInView();
        QRegion changed;
        for (int place = first; place <= last; ++place) {
            const QRect cell = cellOf(place);
            const int was = m_shown.value(place, -1);
            const int now = bareOf(place, *delegate, *grid);
            m_inParts.insert(place);
            if (was == kBackground && now == kBackground)
                continue;
            const int from = std::max(was, now);
            if (was >= 0 && now >= 0 && from < bottom) {
                changed += QRect(cell.left(), cell.top(), cell.width(), half + from);
                changed += QRect(cell.left(), cell.top() + half + bottom, cell.width(),
                                 cell.height() - half - bottom);
            } else {
                changed += cell;
            }
        }
        viewport()->update(changed);
    }

    // After a paint: what the cells it reached show now. A cell painted whole, or in the parts a new
    // row asked for, shows its tile (or the background); one reached in part otherwise is not known.
    // A paint off the screen is taken for one on it: paintAhead forgets after its render, and a
    // render of a few pixels reaches no cell whole.
    void noteShown(const QRegion& painted, bool atRest) {
        const MenuTileDelegate* delegate = tiles();
        const auto* grid = qobject_cast<const MenuGridModel*>(model());
        if (!delegate || !grid || !atRest) {
            forgetShown();
            return;
        }
        if (delegate->lookSerial() != m_shownLook || viewport()->devicePixelRatioF() != m_shownRatio) {
            forgetShown();
            m_shownLook = delegate->lookSerial();
            m_shownRatio = viewport()->devicePixelRatioF();
        }
        const auto [first, last] = placesInView();
        const QRect bounds = painted.boundingRect();
        const bool whole = painted.rectCount() == 1;
        const QRect shown = viewport()->rect();
        for (int place = first; place <= last; ++place) {
            // Only the part of a cell inside the viewport is on the screen.
            const QRect cell = cellOf(place) & shown;
            if (!cell.intersects(bounds))
                continue;
            const bool reached = m_inParts.contains(place) ||
                                 (whole ? bounds.contains(cell) : painted.intersected(cell) == QRegion(cell));
            if (!reached) {
                m_shown.remove(place);
                continue;
            }
            const int shows = bareOf(place, *delegate, *grid);
            if (shows == -1)
                m_shown.remove(place);
            else
                m_shown.insert(place, shows);
        }
        m_inParts.clear();
    }

    void repaintRow(int row) {
        if (row >= 0 && model() && row < model()->rowCount())
            viewport()->update(visualRect(model()->index(row, 0)));
    }

    TapPulse* m_pulse;
    int m_pulsedRow = -1;
    bool m_rowsUnpainted = false; // reset since the last paint
    // What each cell of the viewport shows since the last paint, by its place (the row in it), as
    // bareOf tells it; a cell not in it shows what is not known.
    QHash<int, int> m_shown;
    QSet<int> m_inParts; // asked for in parts since the last paint
    int m_shownLook = -1;
    qreal m_shownRatio = 0;
    QPointer<AppThemeScope> m_theme;
};

} // namespace

struct MenuGrid::AheadPlan {
    QString search;
    std::optional<QString> category;
    int inView = 0;
    QString keys; // the likeliest first
    qsizetype next = 0;
    QList<MenuTileDelegate::Coming> coming; // the likeliest key's first
};

MenuGrid::MenuGrid(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container), m_model(new MenuGridModel(this)) {
    setObjectName(QStringLiteral("MenuGrid"));
    m_aheadTimer = new QTimer(this);
    m_aheadTimer->setSingleShot(true);
    m_aheadTimer->setInterval(kAheadAfterMs);
    connect(m_aheadTimer, &QTimer::timeout, this, [this] { searchAhead(m_planSerial); });
    m_pages = new QStackedLayout(this);
    m_pages->setContentsMargins(0, 0, 0, 0);

    m_loading = new QWidget(this);
    m_loading->setObjectName(QStringLiteral("menuGridLoading"));
    auto* loadingLayout = new QVBoxLayout(m_loading);
    loadingLayout->addWidget(new Spinner(40, 4, Spinner::Tone::accent, m_loading), 0, Qt::AlignCenter);
    m_pages->addWidget(m_loading);

    m_failed = new QWidget(this);
    m_failed->setObjectName(QStringLiteral("menuGridFailed"));
    auto* failedOuter = new QVBoxLayout(m_failed);
    auto* failedBox = new QWidget(m_failed);
    failedBox->setMaximumWidth(420);
    auto* failedLayout = new QVBoxLayout(failedBox);
    failedLayout->setSpacing(10);
    m_failedTitle = PlainLabel::wrapped(QStringLiteral("menuGridFailedTitle"), QString(),
                                        AppFonts::text(Metrics::TextSize::subheading, QFont::Bold),
                                        &AppColorsTheme::textPrimary, failedBox);
    m_failedTitle->setAlignment(Qt::AlignCenter);
    m_failedDetail = PlainLabel::wrapped(QStringLiteral("menuGridFailedDetail"), QString(),
                                         AppFonts::text(Metrics::TextSize::body),
                                         &AppColorsTheme::textSecondary, failedBox);
    m_failedDetail->setAlignment(Qt::AlignCenter);
    auto* retry = new QPushButton(QStringLiteral("Try again"), failedBox);
    retry->setObjectName(QStringLiteral("menuGridRetryButton"));
    retry->setCursor(Qt::PointingHandCursor);
    setButtonVariant(retry, ButtonVariant::filled);
    failedLayout->addWidget(m_failedTitle);
    failedLayout->addWidget(m_failedDetail);
    failedLayout->addSpacing(6);
    failedLayout->addWidget(retry, 0, Qt::AlignCenter);
    failedOuter->addWidget(failedBox, 0, Qt::AlignCenter);
    m_pages->addWidget(m_failed);
    connect(retry, &QPushButton::clicked, this, [this] {
        runDetached(m_container.notifier(menuProvider).forceRefresh(), QStringLiteral("menu reload"));
    });

    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("menuGridEmpty"));
    auto* emptyLayout = new QVBoxLayout(m_empty);
    m_emptyText = PlainLabel::wrapped(QStringLiteral("menuGridEmptyText"), QString(),
                                      AppFonts::text(Metrics::TextSize::label),
                                      &AppColorsTheme::textSecondary, m_empty);
    m_emptyText->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(m_emptyText, 0, Qt::AlignCenter);
    m_pages->addWidget(m_empty);

    auto* view = new MenuGridView(nullptr);
    m_view = view;
    m_delegate = new MenuTileDelegate([view](int row) { return view->scaleOf(row); }, this);
    m_view->setItemDelegate(m_delegate);
    m_view->setModel(m_model);
    connect(m_model, &MenuGridModel::badgesChanged, view, &MenuGridView::repaintBadges);
    auto* hints = new ScrollHints(m_view, kScrollStep, this);
    m_grid = hints;
    m_pages->addWidget(m_grid);
    connect(m_view, &QAbstractItemView::clicked, this, [this, view](const QModelIndex& index) {
        if (!index.isValid() || index.row() >= m_model->rowCount())
            return;
        view->pulse(index.row());
        tap(m_model->itemAt(index.row()));
    });

    watch(m_container, this, sessionProvider, [this](const std::optional<PosSession>& session) {
        m_model->setCurrency(session ? session->currency : QString());
    });
    watch(m_container, this, menuSearchProvider, [this](const QString& search) {
        // The rows this search finds first, so that badges are only worked out for rows that stay.
        m_model->setItems(m_container.read(visibleItemsProvider));
        m_model->setSearch(search);
        showState();
    });
    watch(m_container, this, visibleItemsProvider, [this](const MenuItems& items) {
        m_model->setItems(items);
        showState();
    });
    watch(m_container, this, menuProvider, [this](const AsyncValue<Menu>&) { showState(); });
    layOutTiles();
}

int MenuGrid::columnsFor(int width) {
    return std::clamp(width / kColumnWidth, kMinColumns, kMaxColumns);
}

QSize MenuGrid::tileSize() const {
    const QSize cell = m_delegate->tileSize();
    return QSize(cell.width() - MenuTileDelegate::kGap, cell.height() - MenuTileDelegate::kGap);
}

MenuGrid::~MenuGrid() = default;

void MenuGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOutTiles();
    planAhead();
}

void MenuGrid::planAhead() {
    ++m_planSerial;
    m_plan.reset();
    m_aheadTimer->start();
}

void MenuGrid::searchAhead(int plan) {
    if (plan != m_planSerial)
        return;
    const Menu* menu = m_container.read(menuProvider).valueOrNull();
    if (!menu || m_pages->currentWidget() != m_grid || !m_view->isVisible()) {
        m_plan.reset();
        return;
    }
    if (!menu->hasSearchIndex()) {
        // Its index is still being built apart: searching now would build it here.
        m_aheadTimer->start();
        return;
    }
    if (!m_plan) {
        // A new search shows from the top: the rows in view then.
        const int cellHeight = std::max(1, m_delegate->tileSize().height());
        const int rows = (m_view->viewport()->height() + cellHeight - 1) / cellHeight;
        m_plan = std::make_unique<AheadPlan>();
        m_plan->search = m_container.read(menuSearchProvider);
        m_plan->category = m_container.read(selectedCategoryProvider);
        m_plan->inView = std::max(1, rows) * m_columns;
        // With nothing typed the grid shows the quick menu, but a key searches every product.
        m_plan->keys =
            likelyNextKeys(m_plan->search,
                           m_plan->search.trimmed().isEmpty() ? MenuItems(menu->products) : m_model->items());
    }
    QElapsedTimer turn;
    turn.start();
    while (m_plan->next < m_plan->keys.size() && turn.nsecsElapsed() < kAheadTurnNs) {
        const QString next = m_plan->search + m_plan->keys[m_plan->next++];
        const MenuItems items = visibleItems(*menu, m_plan->category, next);
        for (qsizetype i = 0; i < std::min<qsizetype>(items.size(), m_plan->inView); ++i)
            m_plan->coming.append({items.at(i), tileBadgeText(items.at(i), next)});
    }
    if (m_plan->next < m_plan->keys.size()) {
        QTimer::singleShot(0, this, [this, plan] { searchAhead(plan); });
        return;
    }
    // The likeliest key's tiles first: what the room for tiles made ahead leaves out is the least
    // likely to be wanted.
    const QList<MenuTileDelegate::Coming> coming = std::move(m_plan->coming);
    m_plan.reset();
    m_delegate->makeAhead(coming, m_model->currency());
}

void MenuGrid::layOutTiles() {
    m_columns = columnsFor(width());
    // Whole pixels per cell; what is left over stays at the right edge. The view wraps a row that
    // fills its width exactly, so a row always leaves at least one pixel.
    const int inner = std::max(m_columns + 1, width() - 2 * (kPadding - MenuTileDelegate::kGap / 2));
    const int cellWidth = (inner - 1) / m_columns;
    const int tileWidth = std::max(1, cellWidth - MenuTileDelegate::kGap);
    const int tileHeight = std::max(1, int(std::lround(tileWidth / kTileRatio)));
    const QSize cell(cellWidth, tileHeight + MenuTileDelegate::kGap);
    if (cell == m_delegate->tileSize())
        return;
    m_delegate->setTileSize(cell);
    m_view->setGridSize(cell);
}

void MenuGrid::paintAhead() {
    QWidget* viewport = m_view->viewport();
    if (m_pages->currentWidget() != m_grid || viewport->size().isEmpty())
        return;
    const qreal ratio = viewport->devicePixelRatioF();
    QPixmap scratch(viewport->size() * ratio);
    scratch.setDevicePixelRatio(ratio);
    viewport->render(&scratch);
    // Not what the screen shows: the show paints it whole.
    static_cast<MenuGridView*>(m_view)->forgetShown();
}

void MenuGrid::showState() {
    const AsyncValue<Menu>& menu = m_container.read(menuProvider);
    if (!menu.hasValue()) {
        if (menu.hasError()) {
            const ServerRefusal refusal = ServerRefusal::from(menu.error());
            m_failedTitle->setText(refusal.title());
            m_failedDetail->setText(refusal.detail());
            m_pages->setCurrentWidget(m_failed);
        } else {
            m_pages->setCurrentWidget(m_loading);
        }
        return;
    }
    if (m_model->rowCount() == 0) {
        m_emptyText->setText(m_container.read(menuSearchProvider).trimmed().isEmpty()
                                 ? QStringLiteral("Nothing here yet.")
                                 : QStringLiteral("Nothing matches that."));
        m_pages->setCurrentWidget(m_empty);
        return;
    }
    m_pages->setCurrentWidget(m_grid);
    planAhead();
}

void MenuGrid::tap(const MenuItem& item) {
    if (item.needsChoice()) {
        runDetached(showItemOptions(this, m_container, item, m_container.read(menuSearchProvider)),
                    QStringLiteral("item options"));
        return;
    }
    m_container.notifier(cartProvider).add(item);
}
