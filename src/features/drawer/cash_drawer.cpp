/*
 * Shows the cash drawer panel and runs the opening of a shift. CashDrawerPanel watches the active
 * drawer and the session, and refresh turns them into one body: an error with a retry, a spinner,
 * the closed card or the open shift. The day book and recent shifts inside an open shift watch
 * their own providers. Opening goes from the card's button through showOpenDrawer, which holds the
 * busy flag, to openDrawer, which asks for the amount and sends it. Widgets can be replaced while
 * that waits, so guards and a container handle are checked afterwards.
 */
#include "features/drawer/cash_drawer.h"

#include "core/api/server_refusal.h"
#include "core/reusable_widget/busy_button.h"
#include "core/reusable_widget/divider.h"
#include "core/reusable_widget/glyph_icon.h"
#include "core/reusable_widget/plain_label.h"
#include "core/state/provider.h"
#include "core/support/app_clock.h"
#include "core/support/async_runner.h"
#include "core/support/live_guard.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/metrics.h"
#include "core/utils/money.h"
#include "features/auth/model/session_provider.h"
#include "features/checkout/amount_keypad.h"
#include "features/checkout/checkout_parts.h"
#include "features/drawer/cash_move_panel.h"
#include "features/drawer/close_drawer_panel.h"
#include "features/drawer/day_book.h"
#include "features/drawer/drawer_history.h"
#include "features/drawer/drawer_parts.h"
#include "features/drawer/model/drawer_access.h"
#include "features/drawer/model/drawer_actions.h"
#include "features/drawer/model/drawer_rules.h"
#include "features/drawer/run_drawer_action.h"
#include "features/drawer/transfer_panel.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

using namespace drawer_parts;

namespace {

constexpr int kSlideMs = 240;

// No session counts as no permission. The panel uses the same answer for closing a shift.
bool canOpenDrawer(ProviderContainer& container) {
    const std::optional<PosSession>& session = container.read(sessionProvider);
    return session && session->canOpenDrawer();
}

// Equal stretches above and below share the spare height, which keeps the widget in the middle.
// The holder has no parent yet, so the caller must place it; the layout makes it the parent of the
// inner widget.
QWidget* centred(QWidget* inner) {
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->addStretch(1);
    column->addWidget(inner, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return holder;
}

// "Opening", "Cash in", "Cash out" and the like: a small muted label over a bold amount.
QWidget* figure(const QString& name, const QString& caption, const QString& value, ThemeColor color,
                QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(new PlainLabel(QString(), caption, AppFonts::text(Metrics::TextSize::caption),
                                     &AppColorsTheme::textTertiary, box));
    // The name goes to the amount and not to the caption, so a lookup by object name finds the
    // figure itself.
    column->addWidget(
        new PlainLabel(name, value, AppFonts::text(Metrics::TextSize::label, QFont::Bold), color, box));
    return box;
}

// The card with no shift open: the suggested float and the button that opens a shift.
class ClosedCard : public QWidget {
public:
    // The suggestion, the currency and the permission are fixed when the card is built. When one
    // of them changes, CashDrawerPanel::refresh puts a new card in its place; the busy flag is the
    // one thing the card follows by itself.
    ClosedCard(ProviderContainer& container, SuggestedFloat suggested, const QString& currency, bool canOpen,
               QWidget* parent = nullptr)
        : QWidget(parent), m_container(container), m_suggested(suggested) {
        setObjectName(QStringLiteral("drawerClosedCard"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(14);
        auto* card = new Box(&AppColorsTheme::surfaceAlt, std::nullopt, this);
        auto* inside = new QVBoxLayout(card);
        inside->setContentsMargins(18, 16, 18, 16);
        inside->setSpacing(8);
        inside->addWidget(new PlainLabel(QString(), QStringLiteral("The drawer is closed"),
                                         AppFonts::text(Metrics::TextSize::large, QFont::Bold),
                                         &AppColorsTheme::textPrimary, card));
        PlainLabel* advice = PlainLabel::wrapped(
            QStringLiteral("Sales still go through - this is the cash count, not the "
                           "till. Open it when you take over the counter so the money "
                           "is counted against your shift."),
            AppFonts::text(Metrics::TextSize::small), &AppColorsTheme::textSecondary, card);
        inside->addWidget(advice);
        // A suggestion that does not count as above zero is left out altogether, heading included,
        // so the card never proposes an empty float.
        if (isMoneyAboveZero(suggested.amount)) {
            inside->addSpacing(6);
            inside->addWidget(new PlainLabel(QString(), QStringLiteral("SUGGESTED FLOAT"),
                                             Metrics::font(Metrics::Text::caption),
                                             &AppColorsTheme::textTertiary, card));
            inside->addWidget(
                new PlainLabel(QStringLiteral("suggestedFloat"), formatMoney(suggested.amount, currency),
                               AppFonts::text(26, QFont::Bold), &AppColorsTheme::textPrimary, card));
            // An amount can come without a known source; it is then shown with no line about where
            // it comes from.
            if (suggested.source != FloatSource::none)
                inside->addWidget(new PlainLabel(
                    QStringLiteral("suggestedSource"), floatSourceText(suggested.source),
                    AppFonts::text(Metrics::TextSize::caption), &AppColorsTheme::textTertiary, card));
        }
        column->addWidget(card);

        m_open = new QPushButton(QStringLiteral("Open drawer"), this);
        m_open->setObjectName(QStringLiteral("openDrawer"));
        m_open->setFixedHeight(52);
        setButtonVariant(m_open, ButtonVariant::filled);
        setButtonGlyph(m_open, QStringLiteral("lock_open"));
        column->addWidget(m_open);
        // A click handler cannot await, so the opening runs detached. It is given this card, which
        // may be gone before the opening ends; openDrawer checks for that.
        connect(m_open, &QPushButton::clicked, this, [this] {
            runDetached(showOpenDrawer(this, m_container, m_suggested), QStringLiteral("open drawer"));
        });
        // The busy flag is watched only for an account that may open the drawer. Otherwise its
        // change to not busy would enable the button that the other branch has just disabled.
        if (canOpen) {
            watch(container, this, openDrawerBusyProvider, [this](bool busy) { m_open->setEnabled(!busy); });
        } else {
            m_open->setEnabled(false);
            PlainLabel* note = PlainLabel::wrapped(
                QStringLiteral("openDrawerNotAllowed"),
                QStringLiteral("Your account cannot open or close the drawer. A manager can."),
                AppFonts::text(Metrics::TextSize::caption), &AppColorsTheme::textTertiary, this);
            column->addWidget(note);
        }
    }

private:
    ProviderContainer& m_container;
    SuggestedFloat m_suggested;
    QPushButton* m_open;
};

// The current shift's day book under "DAY BOOK".
class CurrentDayBook : public QWidget {
public:
    CurrentDayBook(ProviderContainer& container, const QString& currency, QWidget* parent = nullptr)
        : QWidget(parent), m_container(container), m_currency(currency), m_column(new QVBoxLayout(this)) {
        setObjectName(QStringLiteral("currentDayBook"));
        m_column->setContentsMargins(0, 0, 0, 0);
        // The empty key stands for the current shift. showCashDrawer invalidates the ledger under
        // this same key, so the two must stay alike for the book to load afresh when the panel
        // opens.
        watch(container, this, drawerLedgerProvider(std::nullopt),
              [this](const AsyncValue<DrawerLedger>& state) { show(state); });
    }

private:
    // Turns a state into one body: the error text, the book or a first spinner. m_shown remembers
    // which ledger is drawn, so a notification that brings nothing new leaves the widgets alone.
    void show(const AsyncValue<DrawerLedger>& state) {
        QWidget* next = nullptr;
        // An error that is being loaded again is not treated as final: the code falls through, and
        // the present body stays unless a different ledger has come.
        if (state.hasError() && !state.isLoading()) {
            PlainLabel* detail = PlainLabel::wrapped(
                QStringLiteral("dayBookError"), ServerRefusal::from(state.error()).detail(),
                AppFonts::text(Metrics::TextSize::caption), &AppColorsTheme::textTertiary, nullptr);
            next = detail;
            // Forgetting the ledger lets the same one be drawn again after the error; otherwise it
            // would match below and the error text would stay.
            m_shown.reset();
        } else if (const std::shared_ptr<const DrawerLedger>& ledger = state.sharedValue()) {
            // Compared by pointer, not by content, which is cheap but means that a different
            // ledger object with equal entries is drawn again.
            if (ledger == m_shown && m_body)
                return;
            m_shown = ledger;
            next = new DayBookSliver(m_container, ledger->opening, ledger->entries, m_currency,
                                     QStringLiteral("Nothing has moved yet this shift."));
        } else {
            if (m_body)
                return; // a reload keeps what stands
            auto* holder = new QWidget;
            auto* row = new QHBoxLayout(holder);
            row->setContentsMargins(0, 20, 0, 20);
            row->addWidget(new Spinner(22, 2.5, Spinner::Tone::quiet, holder), 0, Qt::AlignCenter);
            next = holder;
        }
        // The first time there is no body, and deleting null does nothing. Deleting a widget also
        // takes it out of its layout, so the new body is the only one left there.
        delete m_body;
        m_body = next;
        m_column->addWidget(m_body);
    }

    ProviderContainer& m_container;
    QString m_currency;
    QVBoxLayout* m_column;
    QWidget* m_body = nullptr;
    std::shared_ptr<const DrawerLedger> m_shown;
};

// One of the latest closed shifts; a tap opens its day book.
TapRow* shiftCard(ProviderContainer& container, const DrawerShift& shift, const QString& currency,
                  QWidget* panel, QWidget* parent) {
    // The card and the panel are passed apart because they live for different lengths of time: a
    // reload of the history deletes the card, while the day book opened by a tap is shown over the
    // panel.
    auto* card = new TapRow(parent);
    card->setObjectName(QStringLiteral("recentShift"));
    QVBoxLayout* column = card->column();
    column->setContentsMargins(14, 12, 14, 12);
    auto* top = new QHBoxLayout;
    top->addWidget(new PlainLabel(QStringLiteral("shiftDay"), shiftCardDay(shift.openedAt, AppClock::now()),
                                  AppFonts::text(Metrics::TextSize::body, QFont::Bold),
                                  &AppColorsTheme::textPrimary, card),
                   1);
    const OutcomeText outcome = shiftOutcome(shift.variance, currency, QStringLiteral("Matches"));
    top->addWidget(new PlainLabel(QStringLiteral("shiftOutcome"), outcome.text,
                                  AppFonts::text(Metrics::TextSize::small, QFont::DemiBold), outcome.color,
                                  card));
    auto* chevron =
        new PlainLabel(QString(), QStringLiteral("chevron_right"), AppFonts::icons(Metrics::IconSize::medium),
                       &AppColorsTheme::textTertiary, card);
    top->addWidget(chevron);
    column->addLayout(top);
    // A shift without a recorded name gets no line at all, so the card is shorter.
    if (shift.closedByName)
        column->addWidget(new PlainLabel(
            QStringLiteral("shiftClosedBy"), QStringLiteral("Closed by ") + *shift.closedByName,
            AppFonts::text(Metrics::TextSize::caption), &AppColorsTheme::textTertiary, card));
    auto* cells = new QHBoxLayout;
    cells->setSpacing(10);
    cells->addWidget(figure(QStringLiteral("cellStartedWith"), QStringLiteral("Started with"),
                            formatMoney(shift.openingFloat, currency), &AppColorsTheme::textPrimary, card),
                     1);
    cells->addWidget(figure(QStringLiteral("cellShouldHave"), QStringLiteral("Should have"),
                            formatMoney(shift.expected, currency), &AppColorsTheme::textPrimary, card),
                     1);
    cells->addWidget(figure(QStringLiteral("cellCounted"), QStringLiteral("Counted"),
                            formatMoney(shift.counted, currency), &AppColorsTheme::textPrimary, card),
                     1);
    column->addLayout(cells);
    card->passTaps();
    // The tap comes long after this call, when the list that holds the shift may have been
    // replaced, so the id and the note counts are copied into the handler.
    const QString id = shift.id;
    const NoteCounts notes = shift.countedNotes;
    // A pointer is captured because capturing the reference by value would copy the container
    // itself.
    ProviderContainer* owner = &container;
    card->setOnTap([panel, owner, id, notes] {
        runDetached(showDayBook(panel, *owner, id, notes), QStringLiteral("day book"));
    });
    return card;
}

// "RECENT SHIFTS": the three latest closed shifts and "View all".
class RecentShifts : public QWidget {
public:
    // The heading and its button are built once and stay; show replaces only what is under them.
    // Both the full history and a tapped shift open over m_panel, since this widget goes away when
    // the panel draws a new body.
    RecentShifts(ProviderContainer& container, const QString& currency, QWidget* panel,
                 QWidget* parent = nullptr)
        : QWidget(parent), m_container(container), m_currency(currency), m_panel(panel),
          m_column(new QVBoxLayout(this)) {
        setObjectName(QStringLiteral("recentShifts"));
        m_column->setContentsMargins(0, 0, 0, 0);
        m_column->setSpacing(8);
        auto* heading = new QHBoxLayout;
        heading->addWidget(new PlainLabel(QString(), QStringLiteral("RECENT SHIFTS"),
                                          Metrics::font(Metrics::Text::caption),
                                          &AppColorsTheme::textTertiary, this),
                           1);
        auto* all = new QPushButton(QStringLiteral("View all"), this);
        all->setObjectName(QStringLiteral("viewAllShifts"));
        setButtonVariant(all, ButtonVariant::text);
        heading->addWidget(all);
        m_column->addLayout(heading);
        connect(all, &QPushButton::clicked, this, [this] {
            runDetached(showDrawerHistory(m_panel, m_container), QStringLiteral("past shifts"));
        });
        watch(container, this, drawerHistoryProvider(std::nullopt),
              [this](const AsyncValue<QList<DrawerShift>>& state) { show(state); });
    }

private:
    // Follows the same scheme as CurrentDayBook::show: skip what is already drawn, keep the body
    // during a reload, replace it otherwise.
    void show(const AsyncValue<QList<DrawerShift>>& state) {
        QWidget* next = nullptr;
        if (state.hasError() && !state.isLoading()) {
            // The empty widget still counts as a body, so a later reload leaves the space blank
            // and does not bring back the placeholder.
            next = new QWidget; // the heading alone
            m_shown.reset();
        } else if (const std::shared_ptr<const QList<DrawerShift>>& shifts = state.sharedValue()) {
            if (shifts == m_shown && m_body)
                return;
            m_shown = shifts;
            if (shifts->isEmpty()) {
                next = new PlainLabel(
                    QStringLiteral("noRecentShifts"), QStringLiteral("No shift has been closed yet."),
                    AppFonts::text(Metrics::TextSize::small), &AppColorsTheme::textTertiary);
            } else {
                next = new QWidget;
                auto* cards = new QVBoxLayout(next);
                cards->setContentsMargins(0, 0, 0, 0);
                cards->setSpacing(8);
                // Takes the first three in list order without sorting, so they are the latest only
                // if the list arrives newest first. A list of two gives two cards.
                for (qsizetype i = 0; i < shifts->size() && i < 3; ++i)
                    cards->addWidget(shiftCard(m_container, shifts->at(i), m_currency, m_panel, next));
            }
        } else {
            if (m_body)
                return;
            next = new QWidget;
            // Holds some height under the heading until the first answer arrives.
            next->setFixedHeight(40);
        }
        delete m_body;
        m_body = next;
        m_column->addWidget(m_body);
    }

    ProviderContainer& m_container;
    QString m_currency;
    QWidget* m_panel;
    QVBoxLayout* m_column;
    QWidget* m_body = nullptr;
    std::shared_ptr<const QList<DrawerShift>> m_shown;
};

// A disabled tile is drawn in the disabled colour whatever colour was asked for, and it is given
// no tap handler at all, so its action does not rest on the enabled state alone.
TapRow* actionTile(const QString& name, const QString& icon, const QString& text, ThemeColor color,
                   bool enabled, std::function<void()> onTap, QWidget* parent) {
    auto* tile = new TapRow(parent);
    tile->setObjectName(name);
    tile->setAccessibleName(text);
    tile->setLook(&AppColorsTheme::surfaceAlt, &AppColorsTheme::borderLight);
    QVBoxLayout* column = tile->column();
    column->setContentsMargins(8, 14, 8, 14);
    column->setSpacing(6);
    const ThemeColor shown = enabled ? color : ThemeColor(&AppColorsTheme::textDisabled);
    auto* glyph = new PlainLabel(QString(), icon, AppFonts::icons(Metrics::IconSize::title), shown, tile);
    glyph->setAlignment(Qt::AlignCenter);
    column->addWidget(glyph);
    PlainLabel* caption = new PlainLabel(
        QString(), text, AppFonts::text(Metrics::TextSize::small, QFont::DemiBold), shown, tile);
    caption->setAlignment(Qt::AlignCenter);
    column->addWidget(caption);
    tile->passTaps();
    tile->setEnabled(enabled);
    if (enabled)
        tile->setOnTap(std::move(onTap));
    return tile;
}

// Asks for the counted amount and then opens the shift with it. The container comes as a handle
// held by value because this coroutine may outlast the widget and the container it was started
// from.
QCoro::Task<> openDrawer(QWidget* card, ContainerHandle container, SuggestedFloat suggested) {
    // The toast goes on the panel: the card itself gives way to the open shift.
    QWidget* panel = card;
    // The walk goes on to the topmost parent, so with nested matches the outermost panel wins.
    // With no panel above, the card itself takes the toast.
    for (QWidget* up = card; up; up = up->parentWidget())
        if (qobject_cast<CashDrawerPanel*>(up))
            panel = up;
    // The guards must be made before the wait below, while both widgets are known to exist;
    // afterwards they tell whether each one is still there.
    const LiveGuard<QWidget> shown(card);
    const LiveGuard<QWidget> toastOn(panel);
    const QString currency = checkout_parts::currencyOf(*container);
    // A suggestion that is not above zero is offered as 0, and the subtitle then says nothing
    // about a source.
    const bool proposed = isMoneyAboveZero(suggested.amount);
    const double proposal = proposed ? suggested.amount : 0;
    QString subtitle = QStringLiteral("How much cash is in the till now?");
    if (proposed)
        subtitle += u' ' + floatSourceText(suggested.source);
    QCoro::Task<std::optional<double>> asking =
        showAmountKeypad(card, currency, QStringLiteral("Open drawer"), proposal, proposal,
                         QStringLiteral("Open drawer"), QStringLiteral("Suggested"), subtitle);
    const std::optional<double> amount = co_await std::move(asking);
    // An empty result means that no amount was entered, while an entered 0 is a valid float and
    // goes on. If the card, the panel or the container went away during the wait, nothing is
    // opened.
    if (!amount || !shown || !toastOn || !container)
        co_return;
    const std::shared_ptr<DrawerActions> actions = container->read(drawerActionsProvider);
    const double openingFloat = *amount;
    // The action holds its own share of the drawer actions and a copy of the amount, so it does
    // not depend on the container while it runs.
    DrawerAction action = [actions, openingFloat] { return actions->open(openingFloat); };
    QCoro::Task<bool> running =
        runDrawerAction(toastOn.get(), std::move(action), QStringLiteral("Drawer open."));
    co_await std::move(running);
}

} // namespace

CashDrawerPanel::CashDrawerPanel(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container), m_header(std::make_unique<Header>()) {
    setObjectName(QStringLiteral("cashDrawerPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    *m_header = header(QStringLiteral("drawer"), QString(), QStringLiteral("Cash drawer"),
                       QStringLiteral("Closed"), this);
    column->addWidget(m_header->widget);
    column->addWidget(new Divider(Qt::Horizontal, this));
    m_bodyHolder = new QVBoxLayout;
    m_bodyHolder->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_bodyHolder, 1);
    // Set up after the header and the body layout, because refresh writes to both. The session is
    // watched as well since the currency and the permission come from it.
    watch(container, this, activeDrawerProvider, [this](const AsyncValue<DrawerNow>&) { refresh(); });
    watch(container, this, sessionProvider, [this](const std::optional<PosSession>&) { refresh(); });
}

// Defined here, where Header is a complete type, because destroying the unique pointer to it needs
// the full definition.
CashDrawerPanel::~CashDrawerPanel() = default;

// Brings the panel in line with the active drawer and the session. The subtitle is set first, then
// one of three cases is taken in order: a settled error, no value yet, or a value. The m_shown
// members record what was last drawn, and each case returns early when the body on screen already
// fits, so widgets are not rebuilt for nothing.
void CashDrawerPanel::refresh() {
    const AsyncValue<DrawerNow>& state = m_container.read(activeDrawerProvider);
    const QString currency = checkout_parts::currencyOf(m_container);
    const bool canOpen = canOpenDrawer(m_container);
    // Worked out before the members are overwritten. The bodies have the currency and the
    // permission built in, so a change in either calls for a new body even if the drawer is the
    // same; other session changes do not.
    const bool sessionChanged = currency != m_shownCurrency || canOpen != m_shownCanOpen;
    m_shownCurrency = currency;
    m_shownCanOpen = canOpen;

    const DrawerNow* now = state.valueOrNull();
    QString subtitle = QStringLiteral("Closed");
    if (now && now->active) {
        subtitle = QStringLiteral("Open since ") + drawerClock(now->active->openedAt);
        if (now->active->openedByName)
            subtitle += QStringLiteral(" · ") + *now->active->openedByName;
    }
    // Set ahead of the early returns, so the heading is brought up to date even when the body
    // stays. Without an active shift to read it says "Closed".
    m_header->subtitle->setText(subtitle);

    if (state.hasError() && !state.isLoading()) {
        // Two exception pointers are equal when they refer to the same exception object, so a
        // retry that fails with a new one is drawn again.
        if (m_shown == Shown::failure && m_shownError == state.error() && !sessionChanged)
            return;
        m_shown = Shown::failure;
        m_shownError = state.error();
        // Forgetting the value makes the next one draw even if it is the same object as before the
        // failure.
        m_shownValue.reset();
        showBody(failure(state.error()));
        return;
    }
    if (!now) {
        // A reload keeps the failure that stands; only a first load spins.
        if (m_shown == Shown::failure || m_shown == Shown::spinner)
            return;
        m_shown = Shown::spinner;
        showBody(centred(new Spinner(32, 3, Spinner::Tone::accent)));
        return;
    }
    // An unchanged value keeps the present body. Building it again would lose the scroll position
    // and start the day book and the recent shifts over.
    if (state.sharedValue() == m_shownValue && !sessionChanged)
        return;
    m_shownValue = state.sharedValue();
    m_shownError = nullptr;
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(20, 16, 20, 20);
    rows->setSpacing(16);
    // A loaded value without an active shift means that the drawer is closed, and the suggested
    // float then comes from that same value.
    if (now->active) {
        m_shown = Shown::open;
        rows->addWidget(openShift(*now->active, currency, canOpen));
    } else {
        m_shown = Shown::closed;
        rows->addWidget(new ClosedCard(m_container, now->suggested, currency, canOpen, list));
    }
    rows->addStretch(1);
    showBody(scrolling(list));
}

// Takes over the new body and deletes the old one at once, with all its children. That can be the
// card whose keypad is still being waited on, which is why openDrawer guards the card.
void CashDrawerPanel::showBody(QWidget* body) {
    delete m_body;
    m_body = body;
    m_bodyHolder->addWidget(body, 1);
}

QWidget* CashDrawerPanel::failure(const std::exception_ptr& error) {
    const ServerRefusal refusal = ServerRefusal::from(error);
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setSpacing(8);
    PlainLabel* title = new PlainLabel(QStringLiteral("drawerErrorTitle"), refusal.title(),
                                       AppFonts::text(Metrics::TextSize::large, QFont::Bold),
                                       &AppColorsTheme::textPrimary, box);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    PlainLabel* detail =
        new PlainLabel(QStringLiteral("drawerErrorDetail"), refusal.detail(),
                       AppFonts::text(Metrics::TextSize::small), &AppColorsTheme::textSecondary, box);
    detail->setAlignment(Qt::AlignCenter);
    detail->setWordWrap(true);
    column->addWidget(detail);
    auto* retry = new QPushButton(QStringLiteral("Try again"), box);
    retry->setObjectName(QStringLiteral("drawerRetry"));
    setButtonVariant(retry, ButtonVariant::outlined);
    // Retrying only marks the drawer for a new load. While that runs without a value, refresh
    // leaves this text in place, so the panel does not flicker through a spinner.
    connect(retry, &QPushButton::clicked, this, [this] { m_container.invalidate(activeDrawerProvider); });
    column->addWidget(retry, 0, Qt::AlignHCenter);
    return centred(box);
}

// Draws the figures and the action tiles from one snapshot of the shift; they change when refresh
// builds a new body. The day book and the recent shifts at the end watch their own providers and
// can change in between.
QWidget* CashDrawerPanel::openShift(const ActiveDrawer& shift, const QString& currency, bool canClose) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* figures = new Box(&AppColorsTheme::surfaceAlt, std::nullopt, content);
    figures->setObjectName(QStringLiteral("drawerFigures"));
    auto* inside = new QVBoxLayout(figures);
    inside->setContentsMargins(18, 16, 18, 16);
    inside->setSpacing(10);
    auto* top = new QHBoxLayout;
    auto* expected = new QVBoxLayout;
    expected->setSpacing(2);
    expected->addWidget(new PlainLabel(QString(), QStringLiteral("SHOULD BE IN THE DRAWER"),
                                       Metrics::font(Metrics::Text::caption), &AppColorsTheme::textTertiary,
                                       figures));
    expected->addWidget(new PlainLabel(QStringLiteral("drawerExpected"),
                                       formatMoney(shift.expected, currency), AppFonts::text(30, QFont::Bold),
                                       &AppColorsTheme::textPrimary, figures));
    top->addLayout(expected, 1);
    top->addWidget(new PlainLabel(QStringLiteral("drawerAccount"), shift.accountName,
                                  AppFonts::text(Metrics::TextSize::caption), &AppColorsTheme::textTertiary,
                                  figures),
                   0, Qt::AlignRight | Qt::AlignBottom);
    inside->addLayout(top);
    auto* three = new QHBoxLayout;
    three->setSpacing(10);
    three->addWidget(figure(QStringLiteral("figureOpening"), QStringLiteral("Opening"),
                            formatMoney(shift.openingFloat, currency), &AppColorsTheme::textPrimary, figures),
                     1);
    three->addWidget(figure(QStringLiteral("figureCashIn"), QStringLiteral("Cash in"),
                            formatMoney(shift.cashIn, currency), &AppColorsTheme::success, figures),
                     1);
    three->addWidget(figure(QStringLiteral("figureCashOut"), QStringLiteral("Cash out"),
                            formatMoney(shift.cashOut, currency), &AppColorsTheme::error, figures),
                     1);
    inside->addLayout(three);
    if (shift.openedUneven()) {
        // Zero or more reads as OVER and a negative value as SHORT. The words carry the direction,
        // so the sign is dropped: -20 is announced as 20 SHORT and 5 as 5 OVER.
        const double by = shift.openedShortBy.value_or(0);
        auto* warning = new Box(&AppColorsTheme::warning, std::nullopt, figures);
        warning->setFillOpacity(0.10);
        auto* line = new QVBoxLayout(warning);
        line->setContentsMargins(12, 10, 12, 10);
        const QString text = by >= 0 ? QStringLiteral("Opened ") + formatMoney(by, currency) +
                                           QStringLiteral(" OVER what the last close left.")
                                     : QStringLiteral("Opened ") + formatMoney(std::abs(by), currency) +
                                           QStringLiteral(" SHORT of what the last close left.");
        PlainLabel* said = PlainLabel::wrapped(QStringLiteral("drawerUneven"), text,
                                               AppFonts::text(Metrics::TextSize::small),
                                               &AppColorsTheme::textPrimary, warning);
        line->addWidget(said);
        inside->addWidget(warning);
    }
    column->addWidget(figures);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    ProviderContainer* container = &m_container;
    // The parameter refers to a value held by the provider, which may be replaced while the tiles
    // stand. The close handler therefore gets its own copy, and the close panel receives the shift
    // as it was drawn here.
    const ActiveDrawer open = shift;
    // Cash in, cash out and transfer are enabled for whoever sees an open shift; the permission
    // passed in governs the close tile alone.
    actions->addWidget(actionTile(
                           QStringLiteral("actionCashIn"), QStringLiteral("south_west"),
                           QStringLiteral("Cash in"), &AppColorsTheme::success, true,
                           [this, container] {
                               // The last argument tells the two directions of the shared panel
                               // apart: true here for cash in, false for cash out.
                               runDetached(showCashMovePanel(this, *container, true),
                                           QStringLiteral("cash in"));
                           },
                           content),
                       1);
    actions->addWidget(actionTile(
                           QStringLiteral("actionCashOut"), QStringLiteral("north_east"),
                           QStringLiteral("Cash out"), &AppColorsTheme::error, true,
                           [this, container] {
                               runDetached(showCashMovePanel(this, *container, false),
                                           QStringLiteral("cash out"));
                           },
                           content),
                       1);
    actions->addWidget(actionTile(
                           QStringLiteral("actionTransfer"), QStringLiteral("swap_horiz"),
                           QStringLiteral("Transfer"), &AppColorsTheme::warning, true,
                           [this, container] {
                               runDetached(showTransferPanel(this, *container), QStringLiteral("transfer"));
                           },
                           content),
                       1);
    actions->addWidget(actionTile(
                           QStringLiteral("actionClose"), QStringLiteral("lock"),
                           QStringLiteral("Close drawer"), &AppColorsTheme::textSecondary, canClose,
                           [this, container, open] {
                               runDetached(showCloseDrawerPanel(this, *container, open),
                                           QStringLiteral("close drawer"));
                           },
                           content),
                       1);
    column->addLayout(actions);

    auto* dayBookHeader = new QHBoxLayout;
    dayBookHeader->addWidget(new PlainLabel(QString(), QStringLiteral("DAY BOOK"),
                                            Metrics::font(Metrics::Text::caption),
                                            &AppColorsTheme::textTertiary, content),
                             1);
    dayBookHeader->addWidget(new PlainLabel(QStringLiteral("dayBookThisShift"), QStringLiteral("This shift"),
                                            AppFonts::text(Metrics::TextSize::caption),
                                            &AppColorsTheme::textTertiary, content));
    column->addLayout(dayBookHeader);
    column->addWidget(new CurrentDayBook(m_container, currency, content));
    // The panel is handed over next to the parent because what the cards open must not hang on
    // content, which is deleted with the next body.
    column->addWidget(new RecentShifts(m_container, currency, this, content));
    return content;
}

QCoro::Task<> showCashDrawer(QWidget* context, ProviderContainer& container) {
    // The invalidations come before the panel is created, so its watches start on data loaded for
    // this opening and not on what an earlier one left behind.
    container.invalidate(activeDrawerProvider);
    container.invalidate(drawerLedgerProvider(std::nullopt));
    container.invalidate(drawerHistoryProvider(std::nullopt));
    const int width = panelWidth(context, 0.48, 560, 720);
    QCoro::Task<std::optional<bool>> shown = showPanel<bool>(context, new CashDrawerPanel(container), width,
                                                             kSlideMs, QStringLiteral("Close cash drawer"));
    // Waits until the panel is closed and drops its result, as the actions inside have done their
    // own work by then.
    co_await std::move(shown);
}

// Wraps openDrawer in the busy flag that also disables the card's button. The flag is raised
// before the first wait and lowered on each way out after that, including a dismissed keypad and
// an exception.
QCoro::Task<> showOpenDrawer(QWidget* card, ProviderContainer& container, SuggestedFloat suggested) {
    // The busy flag is the guard: a second press before the button is redrawn ends here.
    if (container.read(openDrawerBusyProvider))
        co_return;
    // The reference may no longer be valid after the wait, so the handle is taken now and is what
    // the code uses from there on.
    const ContainerHandle handle = container.handle();
    container.set(openDrawerBusyProvider, true);
    std::exception_ptr failure;
    try {
        QCoro::Task<> running = openDrawer(card, handle, suggested);
        co_await std::move(running);
    } catch (...) {
        // The exception is kept until the flag is down. If it left from here, the flag would stay
        // raised and no later press could open the drawer.
        failure = std::current_exception();
    }
    // If the container is gone, its flag went with it and there is nothing to lower.
    if (handle)
        handle->set(openDrawerBusyProvider, false);
    // Passed on to whoever awaits this task; for the card's button that is the detached run.
    if (failure)
        std::rethrow_exception(failure);
}
