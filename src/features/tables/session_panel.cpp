/*
 * Shows the selected table as one of five stacked pages: a prompt, a loading page, a failure with
 * a retry button, a free table, or its bill. A new selection runs follow(), which subscribes to
 * that table's session; each notice leads to showSession(), which reads the container again and
 * picks the page. The bill page is a single SessionBody, made for the first session that arrives
 * and refilled through setSession() for later ones. Its rows, KOT headers and buttons start
 * detached coroutines for dialogs, printing and settling, so whatever those use after a wait has
 * to be guarded.
 */
#include "features/tables/session_panel.h"

#include "features/tables/floor_pages.h"

#include "core/reusable_widget/animated_money.h"
#include "core/reusable_widget/app_toast.h"
#include "core/reusable_widget/busy_button.h"
#include "core/reusable_widget/divider.h"
#include "core/reusable_widget/flow_layout.h"
#include "core/reusable_widget/plain_label.h"
#include "core/reusable_widget/scroll_hints.h"
#include "core/state/container_handle.h"
#include "core/state/provider_container.h"
#include "core/state/widget_binding.h"
#include "core/support/async_runner.h"
#include "core/support/live_guard.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/utils/money.h"
#include "features/auth/model/session_provider.h"
#include "features/pos/order/model/floor_plan.h"
#include "features/pos/order/model/order_type.h"
#include "features/pos/order/model/pos_mode.h"
#include "features/pos/order/model/selected_table.h"
#include "features/table_bill/estimate_print.h"
#include "features/table_bill/settle_flow.h"
#include "features/tables/action_dialogs.h"
#include "features/tables/actions_strip.h"
#include "features/tables/model/item_status.h"
#include "features/tables/model/session_panel_text.h"
#include "features/tables/model/settle_guard.h"
#include "features/tables/status_flows.h"
#include "features/tables/status_pill.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <chrono>

namespace {

// Handed to AnimatedMoney as the time the footer total takes to roll to a new value.
constexpr std::chrono::milliseconds kTotalRoll{700};

// A filled or tonal button with a Material icon before its label; while busy a small turning ring
// stands in place of the icon.
class PanelButton : public QAbstractButton {
public:
    PanelButton(const QString& icon, const QString& label, bool filled, int height, QWidget* parent)
        : QAbstractButton(parent), m_icon(icon), m_filled(filled) {
        setText(label);
        setFixedHeight(height);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_turn = turningAnimation(this, 900);
    }

    // Changes the drawing alone: a busy button still takes clicks unless it is disabled too, which
    // SessionBody::showButtons() decides separately. A repeated value returns at once, because
    // showButtons() passes the state again on every refresh.
    void setBusy(bool busy) {
        if (busy == m_busy)
            return;
        m_busy = busy;
        if (busy)
            m_turn->start();
        else
            m_turn->stop();
        update();
    }
    bool isBusy() const { return m_busy; }

    // height() already holds the fixed height here, since the constructor sets it before a layout
    // can ask. The widths are only hints; the Expanding policy lets a layout stretch the button
    // further.
    QSize sizeHint() const override { return QSize(120, height()); }
    QSize minimumSizeHint() const override { return QSize(60, height()); }

protected:
    // paintEvent() picks its colours from isEnabled(), so a change of that state needs a repaint.
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::EnabledChange)
            update();
        QAbstractButton::changeEvent(event);
    }

    // Draws the whole button by hand: the filled shape, then the ring or icon, then the label,
    // with the last two centred as one group. Everything is worked out from the current size and
    // state, so nothing has to be kept in step between paints.
    void paintEvent(QPaintEvent*) override {
        const AppColorsTheme& colors = AppColorsContext::colors(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_filled ? colors.primary : colors.surfaceAlt;
        QColor ink = m_filled ? colors.onPrimary : colors.textPrimary;
        // Disabled is tested before pressed, so a disabled button has the muted colours whether it
        // is filled or tonal.
        if (!isEnabled()) {
            fill = colors.surfaceMuted;
            ink = colors.textDisabled;
        } else if (isDown()) {
            fill = fill.darker(112);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), Metrics::Radius::card, Metrics::Radius::card);
        const QFont font = AppFonts::text(Metrics::TextSize::label, QFont::DemiBold);
        const QFontMetrics metrics(font);
        const int iconSize = 20;
        // The 28 taken off is the 8 pixel gap after the icon plus 20 for the sides. At width 120 a
        // long label gets 120 - 20 - 28 = 72 pixels; the group is then at most 20 + 8 + 72 = 100
        // wide and starts at 10. Below a width of 48 the subtraction would go negative, hence the
        // floor of zero.
        const QString shown =
            metrics.elidedText(text(), Qt::ElideRight, std::max(0, width() - iconSize - 28));
        const int total = iconSize + 8 + metrics.horizontalAdvance(shown);
        const int left = (width() - total) / 2;
        if (m_busy) {
            painter.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap));
            // The 16 pixel ring is inset by 2 in the 20 pixel icon cell, so the label stays put
            // when the icon gives way to the ring.
            drawTurningArc(painter, QRectF(left + 2, height() / 2.0 - 8, 16, 16), m_turn);
        } else {
            painter.setPen(ink);
            painter.setFont(AppFonts::icons(iconSize));
            painter.drawText(QRect(left, 0, iconSize, height()), Qt::AlignCenter, m_icon);
        }
        painter.setPen(ink);
        painter.setFont(font);
        // The rectangle is wider than the space that is left, which does no harm because the text
        // was already elided to fit and is aligned left.
        painter.drawText(QRect(left + iconSize + 8, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter,
                         shown);
    }

private:
    QString m_icon;
    bool m_filled;
    bool m_busy = false;
    // Started and stopped by setBusy() alone; paintEvent() hands it to drawTurningArc() to place
    // the ring.
    QVariantAnimation* m_turn;
};

// A widget that reports a tap on itself, for rows and headers that open a choice.
class TapArea : public QWidget {
public:
    explicit TapArea(QWidget* parent) : QWidget(parent) {}
    // May stay empty. A row or header without a choice to offer leaves it unset, and its releases
    // then go to the QWidget handler.
    std::function<void()> onTap;

protected:
    // Acts on release, and only if the pointer is still inside, so pressing and then dragging off
    // the row cancels the tap. A handled release stops here; QWidget's own handler ignores the
    // event, which lets it travel on to the parent.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            onTap();
            return;
        }
        QWidget::mouseReleaseEvent(event);
    }
};

// One line of a KOT: quantity, name, add-ons and note, amount; its status pill and who ordered when.
TapArea* itemRow(ProviderContainer& container, const SessionLine& line, const QString& currency,
                 const QString& tableId, const std::optional<QString>& staffName,
                 const std::optional<QDateTime>& orderTime, QWidget* parent) {
    // The first item stands for the whole line: name, status, add-ons, note and the complimentary
    // flag come from it, while quantity and price come from the line.
    const SessionItem& first = line.first();
    const bool cancelled = first.status == QStringLiteral("CANCELLED");
    const std::optional<PosSession>& cashier = container.read(sessionProvider);
    // Without a cashier session this is false. It is read once, as the row is built, and decides
    // below whether a cancelled line can be tapped.
    const bool mayCancel = cashier && cashier->canCancelItems();

    auto* row = new TapArea(parent);
    row->setObjectName(QStringLiteral("itemRow"));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(4);

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    auto* quantity = new PlainLabel(QStringLiteral("itemQuantity"), QString(),
                                    AppFonts::text(Metrics::TextSize::body, QFont::DemiBold), row);
    quantity->setText(QString::number(line.quantity()) + u'x');
    quantity->setFixedWidth(34);
    quantity->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    top->addWidget(quantity, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new PlainLabel(QStringLiteral("itemName"), QString(),
                                AppFonts::text(Metrics::TextSize::body, QFont::Medium), row);
    name->setText(first.displayName());
    name->setWordWrap(true);
    if (cancelled) {
        QFont struck = name->font();
        struck.setStrikeOut(true);
        name->setFont(struck);
        name->setRole(&AppColorsTheme::textDisabled);
    }
    texts->addWidget(name);
    QStringList addOns;
    for (const SessionModifier& modifier : first.modifiers)
        addOns.append(modifier.label());
    if (!addOns.isEmpty()) {
        auto* mods = new PlainLabel(QStringLiteral("itemAddOns"), QString(),
                                    AppFonts::text(Metrics::TextSize::caption), row);
        mods->setText(addOns.join(QStringLiteral(", ")));
        mods->setWordWrap(true);
        mods->setRole(&AppColorsTheme::textSecondary);
        texts->addWidget(mods);
    }
    if (first.note && !first.note->isEmpty()) {
        QFont italic = AppFonts::text(Metrics::TextSize::caption);
        italic.setItalic(true);
        auto* note = new PlainLabel(QStringLiteral("itemNote"), QString(), italic, row);
        note->setText(*first.note);
        note->setWordWrap(true);
        note->setRole(&AppColorsTheme::textSecondary);
        texts->addWidget(note);
    }
    top->addLayout(texts, 1);

    auto* amounts = new QHBoxLayout;
    amounts->setSpacing(6);
    auto* amount = new PlainLabel(QStringLiteral("itemAmount"), QString(),
                                  AppFonts::text(Metrics::TextSize::body, QFont::DemiBold), row);
    amount->setText(formatMoney(line.price(), currency));
    // Cancelled wins over complimentary. A complimentary line has its amount greyed and struck
    // with "Free" beside it; a cancelled one has its amount greyed only, as the strike is already
    // on its name, and shows no "Free" even if it was complimentary.
    if (cancelled || first.isComplimentary) {
        amount->setRole(&AppColorsTheme::textDisabled);
        if (!cancelled) {
            QFont struck = amount->font();
            struck.setStrikeOut(true);
            amount->setFont(struck);
        }
    }
    amounts->addWidget(amount);
    if (first.isComplimentary && !cancelled) {
        auto* free = new PlainLabel(QStringLiteral("itemFree"), QString(),
                                    AppFonts::text(Metrics::TextSize::small, QFont::DemiBold), row);
        free->setText(QStringLiteral("Free"));
        free->setRole(&AppColorsTheme::success);
        amounts->addWidget(free);
    }
    top->addLayout(amounts);
    column->addLayout(top);

    auto* second = new QHBoxLayout;
    // 42 is the quantity column's 34 plus the row spacing of 8, so the pill starts exactly under
    // the item's name.
    second->setContentsMargins(42, 0, 0, 0);
    second->setSpacing(6);
    auto* pill = new StatusPill(first.status, row);
    // Lets a tap on the pill fall through to the row, so the whole row answers alike.
    pill->setAttribute(Qt::WA_TransparentForMouseEvents);
    second->addWidget(pill);
    second->addStretch(1);
    // Holds the staff name, the age of the order, or both with a dot between them; if neither is
    // known the label is not made. The age is plain text worked out now, so it changes only when
    // the row is built again.
    QString who;
    if (staffName && !staffName->isEmpty()) {
        auto* person = PlainLabel::glyph(QStringLiteral("person"), 14, &AppColorsTheme::textTertiary, row);
        second->addWidget(person);
        who = *staffName;
    }
    if (orderTime)
        who += (who.isEmpty() ? QString() : QStringLiteral(" · ")) + shortAge(*orderTime);
    if (!who.isEmpty()) {
        auto* by = new PlainLabel(QStringLiteral("itemWho"), QString(),
                                  AppFonts::text(Metrics::TextSize::caption), row);
        by->setRole(&AppColorsTheme::textTertiary);
        by->setText(QFontMetrics(by->font()).elidedText(who, Qt::ElideRight, 200));
        second->addWidget(by);
    }
    column->addLayout(second);

    // A live line can be tapped by anyone, a cancelled one only by a cashier who may cancel items.
    // With no cashier session, then, cancelled rows get neither the hand cursor nor a tap handler.
    if (!(cancelled && !mayCancel)) {
        row->setCursor(Qt::PointingHandCursor);
        // The tap comes long after this function has returned, so the closure holds a handle it
        // can test instead of the container reference. The line and table id are captured by
        // value, because setSession() replaces the session they were read from.
        const ContainerHandle handle = container.handle();
        row->onTap = [row, handle, line, tableId] {
            if (!handle)
                return;
            runDetached(showItemStatusDialog(row, *handle, line, tableId), QStringLiteral("item status"));
        };
    }
    return row;
}

// A KOT: its number and time (a tap opens its status choice while it has live units), its note and
// its lines.
QWidget* kotBlock(ProviderContainer& container, const SessionOrder& order, const QString& currency,
                  const QString& tableId, QWidget* parent) {
    auto* block = new QWidget(parent);
    // The order number is part of the object name, which lets one KOT's block be found among its
    // siblings.
    block->setObjectName(QStringLiteral("kotBlock_") + order.orderNumber);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(16, 10, 16, 6);
    column->setSpacing(2);

    auto* header = new TapArea(block);
    header->setObjectName(QStringLiteral("kotHeader"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 4, 0, 4);
    headerRow->setSpacing(8);
    auto* number = new PlainLabel(QStringLiteral("kotNumber"), QString(),
                                  AppFonts::text(Metrics::TextSize::body, QFont::Bold), header);
    number->setText(QStringLiteral("KOT ") + order.orderNumber);
    headerRow->addWidget(number);
    if (order.createdAt) {
        auto* time = new PlainLabel(QStringLiteral("kotTime"), QString(),
                                    AppFonts::text(Metrics::TextSize::caption), header);
        time->setRole(&AppColorsTheme::textSecondary);
        time->setText(SessionPanelText::kotTime(*order.createdAt));
        headerRow->addWidget(time);
    }
    headerRow->addStretch(1);
    // With no live units there is nothing to move on, so the header gets no chevron, no hand
    // cursor and no handler. The KOT's rows decide for themselves whether they can be tapped.
    if (order.liveCount() > 0) {
        auto* chevron = PlainLabel::glyph(QStringLiteral("kotChevron"), QStringLiteral("expand_more"), 18,
                                          &AppColorsTheme::textSecondary, header);
        headerRow->addWidget(chevron);
        header->setCursor(Qt::PointingHandCursor);
        const ContainerHandle handle = container.handle();
        // Captures the order by value and the container through a handle, for the same reasons as
        // the tap in itemRow().
        header->onTap = [header, handle, order, tableId] {
            if (!handle)
                return;
            runDetached(showKotStatusDialog(header, *handle, order, tableId), QStringLiteral("KOT status"));
        };
    }
    column->addWidget(header);

    if (order.note && !order.note->isEmpty()) {
        QFont italic = AppFonts::text(Metrics::TextSize::caption);
        italic.setItalic(true);
        auto* note = new PlainLabel(QStringLiteral("kotNote"), QString(), italic, block);
        note->setText(*order.note);
        note->setWordWrap(true);
        note->setRole(&AppColorsTheme::textSecondary);
        column->addWidget(note);
    }
    // Staff name and time belong to the KOT, so each of its rows is given the same pair.
    for (const SessionLine& line : order.lines())
        column->addWidget(
            itemRow(container, line, currency, tableId, order.staffName, order.createdAt, block));
    return block;
}

// Gives an empty string when there is no cashier session; callers pass it on to the money
// formatting as it is.
QString currencyOf(ProviderContainer& container) {
    const std::optional<PosSession>& cashier = container.read(sessionProvider);
    return cashier ? cashier->currency : QString();
}

} // namespace

// ------------------------------------------------------------------------------------- SessionBody

SessionBody::SessionBody(ProviderContainer& container, TableSession session, QWidget* parent)
    : QWidget(parent), m_container(container), m_session(std::move(session)) {
    setObjectName(QStringLiteral("sessionBody"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 14, 16, 10);
    auto* left = new QVBoxLayout;
    left->setSpacing(4);
    m_title = new PlainLabel(QStringLiteral("sessionTitle"), QString(),
                             AppFonts::text(Metrics::TextSize::title, QFont::Bold), header);
    m_subtitle = new PlainLabel(QStringLiteral("sessionSubtitle"), QString(),
                                AppFonts::text(Metrics::TextSize::small), header);
    m_subtitle->setRole(&AppColorsTheme::textSecondary);
    m_counts = new QWidget(header);
    m_counts->setObjectName(QStringLiteral("sessionCounts"));
    auto* counts = new FlowLayout(m_counts, 10, 4);
    counts->setContentsMargins(0, 2, 0, 0);
    left->addWidget(m_title);
    left->addWidget(m_subtitle);
    left->addWidget(m_counts);
    headerRow->addLayout(left, 1);
    m_markAll = new PanelButton(QStringLiteral("done_all"), QStringLiteral("Mark all"), false, 40, header);
    m_markAll->setObjectName(QStringLiteral("markAllButton"));
    m_markAll->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_markAll->setFixedWidth(128);
    headerRow->addWidget(m_markAll, 0, Qt::AlignTop);
    column->addWidget(header);

    auto* divider = new Divider(Qt::Horizontal, this);
    divider->setObjectName(QStringLiteral("sessionDivider"));
    column->addWidget(divider);
    // The strip lines up with the header's text and the footer's buttons.
    auto* strip = new QWidget(this);
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(16, 10, 16, 4);
    m_actions = new ActionsStrip(container, m_session, strip);
    stripRow->addWidget(m_actions);
    column->addWidget(strip);

    m_list = new QScrollArea;
    m_list->setObjectName(QStringLiteral("kotList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* listContent = new QWidget;
    m_kots = new QVBoxLayout(listContent);
    m_kots->setContentsMargins(0, 4, 0, 4);
    m_kots->setSpacing(0);
    // The stretch keeps a short list at the top. It must stay the last item: fillKots() inserts
    // blocks ahead of it and clears the layout down to this one entry.
    m_kots->addStretch(1);
    m_list->setWidget(listContent);
    // The list alone has a stretch factor in this column, so it takes the spare height while
    // header and footer keep theirs.
    column->addWidget(new ScrollHints(m_list, 220, this), 1);

    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("sessionFooter"));
    AppToast::keepClear(footer);
    auto* footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(16, 12, 16, 16);
    footerColumn->setSpacing(8);
    footerColumn->addWidget(new Divider(Qt::Horizontal, footer));
    auto* totalRow = new QHBoxLayout;
    auto* totalLabel = new PlainLabel(QStringLiteral("totalLabel"), QString(),
                                      AppFonts::text(Metrics::TextSize::large, QFont::DemiBold), footer);
    totalLabel->setText(QStringLiteral("Total"));
    totalRow->addWidget(totalLabel);
    totalRow->addStretch(1);
    // Starts at this session's own total, so the setValue() call at the end of construction passes
    // the number it already holds.
    m_total = new AnimatedMoney(m_session.total(), currencyOf(container), kTotalRoll, footer);
    m_total->setObjectName(QStringLiteral("sessionTotal"));
    m_total->setFont(AppFonts::text(Metrics::TextSize::title, QFont::Bold));
    m_total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    totalRow->addWidget(m_total);
    footerColumn->addLayout(totalRow);
    m_pending = new PlainLabel(QStringLiteral("pendingLine"), QString(),
                               AppFonts::text(Metrics::TextSize::small), footer);
    m_pending->setRole(&AppColorsTheme::textSecondary);
    footerColumn->addWidget(m_pending);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_estimate = new PanelButton(QStringLiteral("print"), QStringLiteral("Estimate"), false, 52, footer);
    m_estimate->setObjectName(QStringLiteral("estimateButton"));
    m_settle = new PanelButton(QStringLiteral("point_of_sale"), QStringLiteral("Settle"), true, 52, footer);
    m_settle->setObjectName(QStringLiteral("settleButton"));
    // The width left after the gap is shared 3 to 7: with 410 pixels between the margins, 400
    // remain and the buttons get 120 and 280.
    buttons->addWidget(m_estimate, 3);
    buttons->addWidget(m_settle, 7);
    footerColumn->addLayout(buttons);
    column->addWidget(footer);

    // The three click handlers read m_session at the moment of the click, so they act on the
    // session last given to setSession(), not the one the body was built with.
    connect(m_markAll, &QAbstractButton::clicked, this, [this] {
        runDetached(showSessionStatusDialog(this, m_container, m_session), QStringLiteral("mark all"));
    });
    connect(m_estimate, &QAbstractButton::clicked, this, [this] {
        runDetached(SessionPanel::_estimate(this, m_container, m_session), QStringLiteral("estimate"));
    });
    connect(m_settle, &QAbstractButton::clicked, this,
            [this] { runDetached(checkoutTable(this, m_container, m_session), QStringLiteral("settle")); });
    // Both handlers ignore the value they are given and let showButtons() read the two providers
    // again, so the button state is decided in one place.
    watch(container, this, settleBusyProvider, [this](bool) { showButtons(); });
    watch(container, this, settlePostingProvider, [this](const std::optional<QString>&) { showButtons(); });
    // The currency and the "Mark all" button depend on the cashier as well as on the session, so
    // they are refreshed here too when the cashier changes.
    watch(container, this, sessionProvider, [this](const std::optional<PosSession>& cashier) {
        m_total->setCurrency(cashier ? cashier->currency : QString());
        m_markAll->setVisible(SessionPanelText::showsMarkAll(cashier, m_session));
    });
    // The parameter is taken by value, so passing the member itself is fine: setSession() works on
    // a copy and moves that back in.
    setSession(m_session);
}

// Refills the frame for a session, whether it is the same table reloaded or a different one.
// SessionPanel calls it only when the new session differs from the one shown, because it rebuilds
// each count entry and KOT block.
void SessionBody::setSession(TableSession session) {
    // Must be worked out before the move below overwrites m_session; afterwards the two ids would
    // always match, and another table would open at the old scroll position.
    const bool sameTable = session.tableId == m_session.tableId;
    m_session = std::move(session);
    m_title->setText(SessionPanelText::title(m_session));
    m_subtitle->setText(SessionPanelText::subtitle(m_session));

    auto* counts = static_cast<FlowLayout*>(m_counts->layout());
    counts->clear();
    for (const auto& [status, units] : m_session.statusCounts()) {
        // One widget per entry, so a wrap never parts an icon from its count.
        auto* entry = new QWidget(m_counts);
        entry->setObjectName(QStringLiteral("statusEntry_") + status);
        auto* icon = PlainLabel::glyph(statusIconFor(status), 15, statusColorRoleFor(status), entry);
        auto* text = new PlainLabel(QStringLiteral("statusCount_") + status, QString(),
                                    AppFonts::text(Metrics::TextSize::caption, QFont::Medium), entry);
        text->setText(QString::number(units) + u' ' + statusLabelFor(status));
        auto* pair = new QHBoxLayout(entry);
        pair->setContentsMargins(0, 0, 0, 0);
        pair->setSpacing(3);
        pair->addWidget(icon);
        pair->addWidget(text);
        counts->addWidget(entry);
    }
    // Hidden when there are no counts, so the header keeps no empty strip under the subtitle.
    m_counts->setVisible(!m_session.statusCounts().empty());

    m_markAll->setVisible(SessionPanelText::showsMarkAll(m_container.read(sessionProvider), m_session));
    m_actions->setSession(m_session);
    fillKots(sameTable);
    m_total->setValue(m_session.total());
    const QString pending = SessionPanelText::pending(m_session);
    m_pending->setText(pending);
    m_pending->setVisible(!pending.isEmpty());
    // The session id may have changed, and with it whether the ring belongs on this body's
    // "Settle" button.
    showButtons();
}

// Rebuilds all KOT blocks from m_session, which must already hold the new session. keepPlace
// restores the scroll position; without it the list goes back to 0.
void SessionBody::fillKots(bool keepPlace) {
    // Read before the blocks are deleted, since emptying the list shrinks the bar's range and
    // would pull its value down.
    const int scrolled = keepPlace ? m_list->verticalScrollBar()->value() : 0;
    // Stops at one item, the trailing stretch. takeAt() hands over ownership of the layout item
    // but does not delete its widget, so both are deleted here.
    while (m_kots->count() > 1) {
        QLayoutItem* item = m_kots->takeAt(0);
        delete item->widget();
        delete item;
    }
    const QString currency = currencyOf(m_container);
    // Counts up so that the blocks keep the order kots() gives: three KOTs go in at 0, 1 and 2,
    // leaving the stretch at 3.
    int at = 0;
    for (const SessionOrder& order : SessionPanelText::kots(m_session))
        m_kots->insertWidget(at++,
                             kotBlock(m_container, order, currency, m_session.tableId, m_list->widget()));
    // The same table reloaded keeps its place in the list; another table opens at the top.
    m_list->widget()->adjustSize();
    QScrollBar* bar = m_list->verticalScrollBar();
    // setValue() clamps to the current range, so one call may not be enough. With a saved position
    // of 600 and a range that still ends at 400, this one stops at 400 and the deferred one
    // reaches 600. Passing the bar as the timer's context drops the deferred call if the bar is
    // destroyed first.
    bar->setValue(scrolled);
    // The range follows the new list only once its layout has run on the next turn.
    QTimer::singleShot(0, bar, [bar, scrolled] { bar->setValue(scrolled); });
}

bool SessionBody::settleSpinning() const {
    // The cast holds because the constructor makes m_settle as a PanelButton; a different button
    // type there would break this and showButtons().
    return static_cast<const PanelButton*>(m_settle)->isBusy();
}

// Safe to repeat at any time, since it derives everything from the session and the two settle
// providers.
void SessionBody::showButtons() {
    const bool busy = m_container.read(settleBusyProvider);
    m_estimate->setEnabled(SessionPanelText::canEstimate(m_session));
    // The busy flag is not tied to a table, while the ring is: if table A's session is being
    // posted and this body shows table B, "Settle" is judged with busy set but shows no ring.
    m_settle->setEnabled(SessionPanelText::canSettle(m_session, busy));
    const std::optional<QString>& posting = m_container.read(settlePostingProvider);
    static_cast<PanelButton*>(m_settle)->setBusy(posting && *posting == m_session.id);
}

// ------------------------------------------------------------------------------------ SessionPanel

SessionPanel::SessionPanel(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("sessionPanel"));
    setAttribute(Qt::WA_StyledBackground, true);
    m_pages = new QStackedLayout(this);
    m_pages->setContentsMargins(0, 0, 0, 0);

    m_prompt = messagePage(QStringLiteral("sessionPrompt"), QStringLiteral("sessionPromptText"),
                           QStringLiteral("Pick a table to see its bill."), this);
    m_pages->addWidget(m_prompt);

    m_loading = loadingPage(QStringLiteral("sessionLoading"), 32, 3, this);
    m_pages->addWidget(m_loading);

    // failedPage() fills this in with the page's button, which is then connected below.
    QPushButton* retry = nullptr;
    m_failed = failedPage(QStringLiteral("sessionFailed"), QStringLiteral("sessionFailedText"),
                          QStringLiteral("Could not load this table."), 15,
                          QStringLiteral("sessionRetryButton"), this, &retry);
    m_retry = retry;
    // Only invalidates the provider. The new state comes back through the subscription made in
    // follow(), and showSession() leaves the failure page up until there is a result.
    connect(retry, &QPushButton::clicked, this, [this] {
        if (m_tableId)
            m_container.invalidate(tableSessionProvider(*m_tableId));
    });
    m_pages->addWidget(m_failed);

    m_free = new QWidget(this);
    m_free->setObjectName(QStringLiteral("freeTable"));
    auto* freeLayout = new QVBoxLayout(m_free);
    freeLayout->setContentsMargins(24, 24, 24, 24);
    freeLayout->setSpacing(10);
    freeLayout->addStretch(1);
    auto* freeIcon =
        PlainLabel::glyph(QStringLiteral("table_restaurant"), 44, &AppColorsTheme::textTertiary, m_free);
    freeLayout->addWidget(freeIcon, 0, Qt::AlignCenter);
    m_freeTitle = new PlainLabel(QStringLiteral("freeTitle"), QString(),
                                 AppFonts::text(Metrics::TextSize::heading, QFont::Bold), m_free);
    m_freeTitle->setAlignment(Qt::AlignCenter);
    m_freeTitle->setWordWrap(true);
    freeLayout->addWidget(m_freeTitle);
    auto* freeLine = new PlainLabel(QStringLiteral("freeLine"), QString(),
                                    AppFonts::text(Metrics::TextSize::body), m_free);
    freeLine->setText(QStringLiteral("Nothing has been ordered on it yet."));
    freeLine->setRole(&AppColorsTheme::textSecondary);
    freeLine->setAlignment(Qt::AlignCenter);
    freeLayout->addWidget(freeLine);
    freeLayout->addSpacing(8);
    m_newOrder = new PanelButton(QStringLiteral("add"), QStringLiteral("New order"), true, 52, m_free);
    m_newOrder->setObjectName(QStringLiteral("newOrderButton"));
    freeLayout->addWidget(m_newOrder);
    freeLayout->addStretch(1);
    m_pages->addWidget(m_free);
    connect(m_newOrder, &QAbstractButton::clicked, this, [this] {
        if (!m_tableId)
            return;
        // The order target is set before the mode, so whatever reacts to the change of mode
        // already finds the table chosen. The name comes from a property because the title's
        // visible text has been through freeTitle().
        m_container.notifier(orderTargetProvider)
            .setTable(*m_tableId, m_freeTitle->property("tableName").toString());
        m_container.set(posModeProvider, PosMode::sell);
    });

    watch(container, this, selectedTableProvider, [this](const std::optional<QString>& id) { follow(id); });
    // The free page takes the table's name from the floor plan, so a plan that arrives or changes
    // later has to refresh it. The other pages do not use the plan.
    watch(container, this, floorPlanProvider, [this](const AsyncValue<FloorPlan>&) {
        if (m_shows == Shows::free)
            showSession();
    });
}

SessionPanel::~SessionPanel() = default;

// Moves the panel to another table, or to the prompt when the id is empty.
void SessionPanel::follow(const std::optional<QString>& tableId) {
    // The same table again is skipped, which keeps its subscription and page. An empty id equals
    // the initial empty m_tableId too, so that case is skipped only if the prompt is already
    // recorded as showing.
    if (tableId == m_tableId && (tableId || m_shows == Shows::prompt))
        return;
    m_tableId = tableId;
    // The previous table's subscription is let go before anything else, including on the way to
    // the prompt.
    m_session = Subscription();
    if (!tableId) {
        show(Shows::prompt);
        return;
    }
    // Sets the state without switching the page. If the last table had failed, showSession() would
    // otherwise take that failure for this table's and keep it up during the load.
    m_shows = Shows::loading; // another table starts afresh
    // The listener may be called when the panel is gone, so it goes through a guard instead of
    // capturing this.
    const LiveGuard<SessionPanel> self(this);
    m_session = m_container.listen(
        tableSessionProvider(*tableId),
        [self](const AsyncValue<std::optional<TableSession>>*,
               const AsyncValue<std::optional<TableSession>>&) {
            if (self)
                self.get()->showSession();
        },
        true);
}

// Picks the page from the current state of the table's provider. A value is tried before an error,
// so a state that carries both still shows the bill.
void SessionPanel::showSession() {
    if (!m_tableId)
        return;
    const AsyncValue<std::optional<TableSession>>& value = m_container.read(tableSessionProvider(*m_tableId));
    // Two levels of absence are told apart: a null pointer means no result yet or a failure, while
    // a pointer to an empty optional means the load succeeded and the table has no session, so it
    // is free.
    if (const std::optional<TableSession>* session = value.valueOrNull()) {
        if (!*session) {
            // Stays empty if the plan is not loaded or does not list the table; the floor plan
            // watch runs this again once the plan changes.
            QString name;
            if (const FloorPlan* plan = m_container.read(floorPlanProvider).valueOrNull())
                for (const PosTable& table : plan->tables)
                    if (table.id == *m_tableId)
                        name = table.tableName;
            m_freeTitle->setText(SessionPanelText::freeTitle(name));
            m_freeTitle->setProperty("tableName", name);
            show(Shows::free);
            return;
        }
        // The body outlives a change of table and a spell on another page. An equal session skips
        // setSession(), so a reload that brought nothing new does not rebuild the rows.
        if (!m_body) {
            m_body = new SessionBody(m_container, **session, this);
            m_pages->addWidget(m_body);
        } else if (!(m_body->session() == **session)) {
            m_body->setSession(**session);
        }
        show(Shows::session);
        return;
    }
    if (value.hasError()) {
        show(Shows::failed);
        return;
    }
    // Loading with nothing to show yet: a failure stays on screen while "Try again" runs.
    if (m_shows != Shows::failed)
        show(Shows::loading);
}

// Keeps m_shows and the visible page in step. Shows::session needs m_body to exist, which
// showSession() sees to before asking for it.
void SessionPanel::show(Shows shows) {
    m_shows = shows;
    switch (shows) {
    case Shows::prompt:
        m_pages->setCurrentWidget(m_prompt);
        break;
    case Shows::loading:
        m_pages->setCurrentWidget(m_loading);
        break;
    case Shows::failed:
        m_pages->setCurrentWidget(m_failed);
        break;
    case Shows::free:
        m_pages->setCurrentWidget(m_free);
        break;
    case Shows::session:
        m_pages->setCurrentWidget(m_body);
        break;
    }
}

// Prints the estimate, going through the status dialog first when dishes are still pending. The
// session is taken by value because the coroutine can outlast the caller's copy.
QCoro::Task<void> SessionPanel::_estimate(QWidget* context, ProviderContainer& containerRef,
                                          TableSession session) {
    // Both guards are taken before the first wait. After each wait they are tested again, since
    // the widget or the container may have gone meanwhile, and from then on the container is
    // reached through its handle and not through containerRef.
    const LiveGuard<QWidget> panel(context);
    const ContainerHandle container = containerRef.handle();
    TableSession shown = session;
    if (session.pendingCount() > 0) {
        const std::optional<QString> because =
            QStringLiteral("Only served dishes go on a bill, so nothing can be printed while the kitchen "
                           "still has some. Mark "
                           "them served - or cancel what is not coming - and the estimate will print.");
        // The dialog's outcome is not looked at; the reloaded session below tells whether anything
        // is still pending.
        co_await showSessionStatusDialog(context, containerRef, session, because);
        if (!panel || !container)
            co_return;
        std::optional<TableSession> reloaded;
        try {
            QCoro::Task<std::optional<TableSession>> loading =
                container->future(tableSessionProvider(session.tableId));
            reloaded = co_await std::move(loading);
        } catch (...) {
            co_return; // the panel shows the failed load itself
        }
        // Ends quietly if the table no longer has a session or something is still pending. With a
        // pending count of 3 that the dialog brings down to 1, nothing prints; brought down to 0,
        // printing goes ahead.
        if (!panel || !container || !reloaded || reloaded->pendingCount() > 0)
            co_return;
        // Prints from the reloaded session, as the one passed in still has the statuses from
        // before the dialog.
        shown = *reloaded;
    }
    co_await printEstimate(context, *container, shown);
}
