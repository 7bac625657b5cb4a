/*
 * Builds the tabs that choose the till's mode, and the counts they carry. ModeSwitch keeps no mode
 * of its own: a press goes through choose into posModeProvider, and the watch on that provider
 * marks the matching tab. Two more watches feed the badges of the tables and takeaway tabs. Each
 * ModeTab measures itself in sizeHint and paints itself with the same constants and fonts, so a
 * change to one side has to be made on the other too.
 */
#include "features/pos/shell/mode_switch.h"

#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "features/pos/menu/model/menu_provider.h"
#include "features/pos/order/model/floor_plan.h"
#include "features/pos/sell/search_controller.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QSet>

namespace {

// The tabs stand in this order from left to right, and choose clears the search field of each mode
// listed here.
constexpr PosMode kModes[] = {PosMode::sell, PosMode::tables, PosMode::takeaway};
constexpr int kTabHeight = 38;
constexpr qreal kTabRadius = 9; // inside the track's rounder corner
constexpr int kIconSize = 18;
constexpr int kPadding = 14;
constexpr int kSwitchGap = 7;
constexpr int kBadgeHeight = 18;

QFont tabFont(bool bold) {
    return AppFonts::text(Metrics::TextSize::small, bold ? QFont::Bold : QFont::Medium);
}
QFont badgeFont() {
    return AppFonts::text(Metrics::TextSize::tiny, QFont::Bold);
}

QString tabName(PosMode mode) {
    switch (mode) {
    case PosMode::sell:
        return QStringLiteral("modeTabSell");
    case PosMode::tables:
        return QStringLiteral("modeTabTables");
    case PosMode::takeaway:
        return QStringLiteral("modeTabTakeaway");
    }
    return {};
}

} // namespace

QString modeIcon(PosMode mode) {
    switch (mode) {
    case PosMode::sell:
        return QStringLiteral("point_of_sale");
    case PosMode::tables:
        return QStringLiteral("table_restaurant");
    case PosMode::takeaway:
        return QStringLiteral("takeout_dining");
    }
    return {};
}

int countBusyTableGroups(const FloorPlan* plan) {
    if (!plan)
        return 0;
    // The set counts a group key once: busy tables with keys A, A and B give 2. Free tables add
    // nothing, even when their group has a busy one.
    QSet<QString> groups;
    for (const PosTable& table : plan->tables)
        if (table.busy)
            groups.insert(table.groupKey());
    return int(groups.size());
}

const Provider<int> busyTableGroupsProvider =
    Provider<int>([](Ref& ref) {
        // Without a value yet the plan is null, which counts as 0 and so shows no badge.
        return countBusyTableGroups(ref.watch(floorPlanProvider).valueOrNull());
    }).named("busyTableGroupsProvider");

// ------------------------------------------------------------------------------------------- ModeTab

ModeTab::ModeTab(PosMode mode, QWidget* parent) : PaintedButton(parent), m_mode(mode) {
    setObjectName(tabName(mode));
    // The label is kept as the button's text, which labelWidth measures and paintEvent draws.
    setText(label(mode));
    // A press leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ModeTab::setSelected(bool selected) {
    if (selected == m_selected)
        return;
    m_selected = selected;
    // A repaint is enough, since the size does not depend on the selection.
    update();
}

void ModeTab::setCount(int count) {
    if (count == m_count)
        return;
    m_count = count;
    // The badge is part of sizeHint, so the row must be laid out again when it appears, goes or
    // gets wider.
    updateGeometry();
    update();
}

QString ModeTab::badgeText() const {
    return m_count > 0 ? QString::number(m_count) : QString();
}

int ModeTab::labelWidth() const {
    return QFontMetrics(tabFont(true)).horizontalAdvance(text());
}

int ModeTab::badgeWidth() const {
    if (m_count <= 0)
        return 0;
    // Text 10 px wide gives 10 + 12 = 22; text 4 px wide would give 16 and is raised to 18, the
    // badge's height, so that a short count sits in a circle.
    return std::max(kBadgeHeight, QFontMetrics(badgeFont()).horizontalAdvance(badgeText()) + 12);
}

QSize ModeTab::sizeHint() const {
    // With a 40 px label this is 14 + 18 + 7 + 40 + 14 = 93; an 18 px badge adds 7 + 18 and makes
    // it 118.
    int width = kPadding + kIconSize + kSwitchGap + labelWidth() + kPadding;
    if (m_count > 0)
        width += kSwitchGap + badgeWidth();
    return {width, kTabHeight};
}

void ModeTab::paintEvent(QPaintEvent*) {
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 1 px inset leaves room below for the edge, which is drawn one pixel lower than the tab.
    const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (m_selected) {
        QPainterPath shape;
        shape.addRoundedRect(area, kTabRadius, kTabRadius);
        // Filled first, so that the surface drawn over it leaves just a thin line at the bottom.
        p.fillPath(shape.translated(0, 1), colors.border); // a lifted edge
        p.fillPath(shape, colors.surface);
    }
    const QColor ink = m_selected ? colors.primary : colors.textSecondary;
    int x = kPadding;
    p.setFont(AppFonts::icons(kIconSize));
    p.setPen(ink);
    p.drawText(QRect(x, 0, kIconSize, height()), Qt::AlignCenter, modeIcon(m_mode));
    x += kIconSize + kSwitchGap;
    p.setFont(tabFont(m_selected));
    // The lighter weight of an unselected tab is centred in the width of the bold form, and the
    // badge after it starts at the same x either way.
    p.drawText(QRect(x, 0, labelWidth(), height()), Qt::AlignCenter, text());
    x += labelWidth();
    if (m_count > 0) {
        x += kSwitchGap;
        // Centred in height: at 38 px the pill starts at (38 - 18) / 2 = 10. Its corner radius of
        // half its height makes the ends round.
        const QRectF pill(x, (height() - kBadgeHeight) / 2.0, badgeWidth(), kBadgeHeight);
        QPainterPath badge;
        badge.addRoundedRect(pill, kBadgeHeight / 2.0, kBadgeHeight / 2.0);
        p.fillPath(badge, m_selected ? colors.primary : colors.surface);
        p.setFont(badgeFont());
        p.setPen(m_selected ? colors.onPrimary : colors.textSecondary);
        p.drawText(pill, Qt::AlignCenter, badgeText());
    }
}

// ---------------------------------------------------------------------------------------- ModeSwitch

ModeSwitch::ModeSwitch(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(&container) {
    setObjectName(QStringLiteral("modeSwitch"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(4);
    for (PosMode mode : kModes) {
        auto* tab = new ModeTab(mode, this);
        connect(tab, &QAbstractButton::clicked, this, [this, mode] { choose(mode); });
        row->addWidget(tab);
        m_tabs.append(tab);
    }
    watch(container, this, posModeProvider, [this](PosMode current) {
        for (ModeTab* tab : m_tabs)
            tab->setSelected(tab->mode() == current);
    });
    // The tab lookups in this and the next watch cannot give null, because the loop above has
    // already made a tab for each mode.
    watch(container, this, busyTableGroupsProvider,
          [this](int count) { tab(PosMode::tables)->setCount(count); });
    watch(container, this, waitingTakeawayCountProvider,
          [this](int count) { tab(PosMode::takeaway)->setCount(count); });
}

ModeTab* ModeSwitch::tab(PosMode mode) const {
    for (ModeTab* tab : m_tabs)
        if (tab->mode() == mode)
            return tab;
    // Reached only for a mode without a tab; callers that pass one must check the result.
    return nullptr;
}

void ModeSwitch::choose(PosMode mode) {
    // Emptying the providers does not rely on the fields: a mode whose screen has no field
    // registered yields null below and is skipped, yet its search still ends up empty.
    m_container->set(menuSearchProvider, QString());
    m_container->set(tableSearchProvider, QString());
    for (PosMode each : kModes)
        if (QLineEdit* field = m_container->read(searchControllerProvider(each)).data())
            field->clear();
    // Set last, so that whatever reacts to the new mode finds the searches already empty.
    m_container->set(posModeProvider, mode);
}

void ModeSwitch::paintEvent(QPaintEvent*) {
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Metrics::Radius::card,
                         Metrics::Radius::card);
    p.fillPath(track, colors.surfaceMuted);
}
