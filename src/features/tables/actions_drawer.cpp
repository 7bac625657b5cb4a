/*
 * Builds a table's action drawer, paints its rows and starts the chosen action once the drawer is
 * out of the way. showActionsDrawer puts an ActionsDrawer into a side panel and waits for it to
 * close; the drawer makes an ActionRow for each action and sends its clicks to tapped. There the
 * handler is copied out, the route dismissed and the handler started on a later turn of the event
 * loop. It runs detached, so the task of showActionsDrawer does not cover it.
 */
#include "features/tables/actions_drawer.h"

#include "core/reusable_widget/close_button.h"
#include "core/reusable_widget/plain_label.h"
#include "core/reusable_widget/side_panel.h"
#include "core/reusable_widget/text_cut.h"
#include "core/support/async_runner.h"
#include "core/theme/app_colors_theme.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/window/route_host.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kPad = 14;
constexpr int kTile = 38;
constexpr int kTextLeft = kPad + kTile + 14;
constexpr int kChevron = 20;

// Width left for the title and description: 400 gives 400 - 66 - 10 - 20 - 14 = 290, and below 150
// the floor of 40 applies. Measuring and painting both use it, so the description wraps at the
// same width in both.
int textWidth(int width) {
    return std::max(40, width - kTextLeft - 10 - kChevron - kPad);
}

QFont titleFont() {
    return AppFonts::text(Metrics::TextSize::label, QFont::DemiBold); // 15.5 rounds to the nearest pixel size
}

QFont descriptionFont() {
    return AppFonts::text(Metrics::TextSize::caption); // 12.5 rounds to the nearest pixel size
}

// Holds the handler while its task runs: the action opens its own dialogs and outlives the drawer.
QCoro::Task<void> runAction(std::function<QCoro::Task<void>()> run) {
    // A coroutine lambda reads its captures through its closure object, so run has to live until
    // the task ends. As a by-value parameter it sits in this coroutine's frame, which lasts
    // through the await.
    QCoro::Task<void> task = run();
    co_await std::move(task);
}

} // namespace

ActionRow::ActionRow(TableAction action, QWidget* parent)
    : PaintedButton(parent), m_action(std::move(action)) {
    setObjectName(QStringLiteral("actionRow_") + m_action.label);
    // Reads m_action because the parameter was moved from above. The enabled state set here also
    // decides the cursor and the grey colours.
    setEnabled(bool(m_action.onTap));
    setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAccessibleName(m_action.label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QSize ActionRow::sizeHint() const {
    return QSize(400, heightForWidth(400));
}

// The wrapped description decides how tall a row is, so the layout asks again for each width. With
// a title 20 high and a description 32 high the content is 20 + 2 + int(43.2) = 65 and the row 65
// + 28 = 93. A row is at least 38 + 28 = 66, room for the tile and its padding.
int ActionRow::heightForWidth(int width) const {
    const QFontMetrics title(titleFont());
    const QFontMetrics description(descriptionFont());
    const QRect text = description.boundingRect(QRect(0, 0, textWidth(width), 10000), Qt::TextWordWrap,
                                                m_action.description);
    const int content = title.height() + 2 + int(text.height() * 1.35);
    return std::max(kTile, content) + 2 * kPad;
}

void ActionRow::paintEvent(QPaintEvent*) {
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    const bool enabled = isEnabled();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colors.borderLight, 1));
    painter.setBrush(isHovered() && enabled ? colors.hover : colors.surface);
    // Inset by half a pixel so that the outline, 1 wide, is not cut at the widget's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Metrics::Radius::card,
                            Metrics::Radius::card);

    QColor tile = colors.surfaceAlt;
    QColor icon = colors.textSecondary;
    QColor title = colors.textPrimary;
    QColor chevron = colors.textTertiary;
    if (m_action.destructive) {
        tile = colors.error;
        tile.setAlphaF(0.10);
        icon = colors.error;
        title = colors.error;
    }
    // Has to follow the destructive colours to override them. The tile is left out, so a disabled
    // destructive row keeps its faint error tint there.
    if (!enabled)
        icon = title = chevron = colors.textDisabled;

    const QRect tileRect(kPad, kPad, kTile, kTile);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tile);
    painter.drawRoundedRect(tileRect, Metrics::Radius::control, Metrics::Radius::control);
    painter.setFont(AppFonts::icons(19));
    painter.setPen(icon);
    painter.drawText(tileRect, Qt::AlignCenter, m_action.icon);

    const int width = textWidth(this->width());
    const QFontMetrics titleMetrics(titleFont());
    painter.setFont(titleFont());
    painter.setPen(title);
    const QRect titleRect(kTextLeft, kPad, width, titleMetrics.height());
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                     TextCut::elidedLine(m_action.label, titleMetrics, width));
    painter.setFont(descriptionFont());
    painter.setPen(colors.textTertiary);
    painter.drawText(QRect(kTextLeft, titleRect.bottom() + 2, width, height() - titleRect.bottom() - kPad),
                     Qt::TextWordWrap, m_action.description);

    painter.setFont(AppFonts::icons(kChevron));
    painter.setPen(chevron);
    painter.drawText(QRect(this->width() - kPad - kChevron, titleRect.top(), kChevron, titleRect.height()),
                     Qt::AlignCenter, QStringLiteral("chevron_right"));
}

// Only a count of 1 takes the singular: 1 and 2 give "1 item · 2 KOTs", and 0 reads "0 items".
QString ActionsDrawer::sizeLine(const TableSession& session) {
    const int items = session.itemCount();
    const qsizetype kots = session.orders.size();
    return QString::number(items) + u' ' + (items == 1 ? QStringLiteral("item") : QStringLiteral("items")) +
           QStringLiteral(" · ") + QString::number(kots) + u' ' +
           (kots == 1 ? QStringLiteral("KOT") : QStringLiteral("KOTs"));
}

// The session is read only while the header is built, so an open drawer does not follow later
// changes to the table.
ActionsDrawer::ActionsDrawer(QList<TableActionGroup> groups, const TableSession& session, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("actionsDrawer"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(new PlainLabel(QStringLiteral("drawerTitle"), session.name,
                                    AppFonts::text(Metrics::TextSize::title, QFont::Bold), this));
    names->addWidget(new PlainLabel(QStringLiteral("drawerSize"), sizeLine(session),
                                    AppFonts::text(Metrics::TextSize::small), &AppColorsTheme::textTertiary,
                                    this));
    header->addLayout(names, 1);
    header->addWidget(routeCloseButton(QStringLiteral("closeDrawer"), Metrics::IconSize::body, this, this), 0,
                      Qt::AlignTop);
    column->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    for (const TableActionGroup& group : groups) {
        if (group.actions.isEmpty())
            continue; // not even the heading
        QFont headingFont = AppFonts::text(Metrics::TextSize::tiny, QFont::Bold);
        headingFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
        auto* heading = new PlainLabel(QStringLiteral("groupTitle_") + group.title, group.title, headingFont,
                                       &AppColorsTheme::textTertiary, list);
        rows->addSpacing(8);
        rows->addWidget(heading);
        for (const TableAction& action : group.actions) {
            auto* row = new ActionRow(action, list);
            m_rows.append(row);
            rows->addWidget(row);
            connect(row, &ActionRow::clicked, this, [this, row] { tapped(row); });
        }
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
}

// The timer's lambda owns copies of the handler and the label, so it needs neither the row nor the
// drawer when it fires. It is given no context object, because Qt would drop the call if that
// object were the drawer and had been destroyed. Without a route around the drawer nothing is
// dismissed, but the handler still runs.
void ActionsDrawer::tapped(ActionRow* row) {
    std::function<QCoro::Task<void>()> handler = row->action().onTap;
    // A disabled row takes no clicks, but calling an empty std::function would throw.
    if (!handler)
        return;
    if (Route* route = Route::of(this))
        route->dismiss();
    // Started on the next turn, once the drawer's route has gone, so the handler's dialogs open on
    // the screen under it.
    QTimer::singleShot(0, [handler = std::move(handler), label = row->action().label] {
        runDetached(runAction(handler), QStringLiteral("table action ") + label);
    });
}

// The panel's bool result is dropped: a tap is carried out by tapped, not reported here.
QCoro::Task<void> showActionsDrawer(QWidget* context, QList<TableActionGroup> groups, TableSession session) {
    auto* panel = new SidePanelShell(460, new ActionsDrawer(std::move(groups), session));
    QCoro::Task<std::optional<bool>> showing =
        showSidePanel<bool>(context, panel, std::nullopt, QStringLiteral("Close actions"));
    co_await std::move(showing);
}
