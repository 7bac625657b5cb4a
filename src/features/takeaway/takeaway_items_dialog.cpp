/*
 * Shows the dishes of one takeaway order and carries a tapped dish through to a written status
 * change. The dialog watches the session and the dishes provider, and showLines rebuilds the rows
 * from whatever they hold. A tap starts _changeTakeawayDish, a coroutine that asks for status,
 * quantity and reason in turn, then writes the dish and, if it was the last live one, the order.
 * The dialog can close during any of those waits, so the coroutine works on its own copies and
 * tests the dialog again before using it. A flag in the container keeps writes from different
 * dialogs apart.
 */
#include "features/takeaway/takeaway_items_dialog.h"

#include "core/reusable_widget/app_toast.h"
#include "core/reusable_widget/busy_button.h"
#include "core/reusable_widget/divider.h"
#include "core/reusable_widget/painted_button.h"
#include "core/reusable_widget/plain_label.h"
#include "core/reusable_widget/side_panel.h"
#include "core/state/provider_container.h"
#include "core/state/widget_binding.h"
#include "core/support/live_guard.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/utils/money.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "features/tables/action_dialogs.h"
#include "features/tables/model/item_status.h"
#include "features/tables/status_pill.h"
#include "features/takeaway/model/takeaway_actions.h"
#include "features/takeaway/model/takeaway_board.h"
#include "features/takeaway/model/takeaway_lists.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kItemCancelled = QStringLiteral("CANCELLED");

// Signed out, the currency is empty, which the session watcher compares like any other value.
QString currencyOf(const std::optional<PosSession>& session) {
    return session ? session->currency : QString();
}

// One dish, bordered and tappable as a whole; a cancelled one greyed and struck through.
class DishRow : public PaintedButton {
public:
    DishRow(const TakeawayLine& line, const QString& currency, QWidget* parent)
        : PaintedButton(parent), m_cancelled(line.isCancelled()) {
        setObjectName(QStringLiteral("dishRow_") + line.id);
        setText(line.displayName());
        // The colours are picked as members of the theme, not as fixed values. A cancelled dish
        // uses the disabled one for both tones.
        const ThemeColor strong = m_cancelled ? &AppColorsTheme::textDisabled : &AppColorsTheme::textPrimary;
        const ThemeColor soft = m_cancelled ? &AppColorsTheme::textDisabled : &AppColorsTheme::textSecondary;
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 10, 14, 10);
        row->setSpacing(12);
        auto* quantity = new PlainLabel(QString(), QString::number(line.quantity) + u'x',
                                        AppFonts::text(Metrics::TextSize::label, QFont::Bold), strong, this);
        // Each child lets the mouse through, so a press anywhere on the row reaches the button
        // beneath and not the label.
        quantity->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(quantity);
        auto* words = new QVBoxLayout;
        words->setSpacing(2);
        QFont nameFont = AppFonts::text(Metrics::TextSize::label, QFont::DemiBold);
        nameFont.setStrikeOut(m_cancelled);
        auto* name = new PlainLabel(QStringLiteral("dishName"), line.displayName(), nameFont, strong, this);
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        // An explicit minimum lets the layout squeeze the label below the width of its text.
        // Without it a long name would widen the row and resizeEvent would have nothing to cut.
        name->setMinimumWidth(40);
        name->setTextInteractionFlags(Qt::NoTextInteraction);
        words->addWidget(name);
        // The second line is left out entirely when there are no add-ons, so the row stays one
        // line high.
        if (!line.modifiers.isEmpty()) {
            auto* mods =
                new PlainLabel(QStringLiteral("dishModifiers"), line.modifiers.join(QStringLiteral(", ")),
                               AppFonts::text(Metrics::TextSize::small), soft, this);
            mods->setAttribute(Qt::WA_TransparentForMouseEvents);
            mods->setMinimumWidth(40);
            words->addWidget(mods);
        }
        row->addLayout(words, 1);
        const QString price =
            line.isComplimentary ? QStringLiteral("Free") : formatMoney(line.price, currency);
        auto* amount = new PlainLabel(QStringLiteral("dishPrice"), price,
                                      AppFonts::text(Metrics::TextSize::body, QFont::DemiBold), strong, this);
        amount->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(amount);
        auto* pill = new StatusPill(line.status, this);
        pill->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(pill);
    }

    // Name and modifiers cut with an ellipsis to the room they have.
    void resizeEvent(QResizeEvent* event) override {
        PaintedButton::resizeEvent(event);
        for (auto* l : findChildren<PlainLabel*>()) {
            // Just the name and the add-ons are shortened; quantity and price keep their full
            // text.
            if (l->objectName() != QLatin1String("dishName") &&
                l->objectName() != QLatin1String("dishModifiers"))
                continue;
            // The uncut text is saved in a property on the first resize, because from then on
            // text() returns the shortened one. Cutting that again would lose words for good when
            // the dialog grows wider.
            const QString full = l->property("full").isValid() ? l->property("full").toString() : l->text();
            l->setProperty("full", full);
            l->setText(QFontMetrics(l->font()).elidedText(full, Qt::ElideRight, std::max(1, l->width())));
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppColorsTheme& colors = AppColorsContext::colors(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset centres the 1 px border on whole pixels. At a width of 300 the line
        // runs from 0.5 to 299.5 and is neither blurred nor clipped.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(colors.borderLight, 1));
        // A cancelled row keeps the same fill under the pointer, though it still takes taps, which
        // is how a dish is put back on.
        painter.setBrush(m_cancelled ? colors.surfaceAlt
                                     : (isHovered() ? colors.surfaceAlt : colors.surface));
        painter.drawRoundedRect(box, Metrics::Radius::card, Metrics::Radius::card);
        if (hasKeyboardFocus())
            paintFocusRing(painter, box, Metrics::Radius::card);
    }

private:
    bool m_cancelled;
};

// A fixed 36 px button with a round highlight under the pointer. It has no action of its own: the
// dialog sets one with setOnTap.
class CloseCross : public PaintedButton {
public:
    explicit CloseCross(QWidget* parent) : PaintedButton(parent) {
        setObjectName(QStringLiteral("dishesClose"));
        setToolTip(QStringLiteral("Close"));
        setFixedSize(36, 36);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppColorsTheme& colors = AppColorsContext::colors(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isHovered()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colors.surfaceAlt);
            painter.drawEllipse(QRectF(rect()));
        }
        painter.setFont(AppFonts::icons(Metrics::TextSize::icon));
        painter.setPen(colors.textSecondary);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("close"));
    }
};

// The one change in flight for the whole till, cleared however the change ends.
class InFlight {
public:
    // The container must be alive here, as it is used without a test; the caller checks it just
    // before.
    explicit InFlight(ContainerHandle container) : m_container(std::move(container)) {
        m_container->set(takeawayItemChangeInFlightProvider, true);
    }
    // The object lives across the awaited writes, so the container may be gone by now and the
    // handle is tested before the flag is cleared.
    ~InFlight() {
        if (m_container)
            m_container->set(takeawayItemChangeInFlightProvider, false);
    }
    // A copy would clear the flag at its own end while the write it stands for was still running.
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

private:
    ContainerHandle m_container;
};

// Content that is on no route is left alone.
void closeRouteOf(QWidget* content) {
    if (Route* route = Route::of(content))
        route->dismiss();
}

} // namespace

// Builds the fixed frame and the three pages first and subscribes last, because both watchers end
// in showLines, which uses the header, the pages and the row layout.
TakeawayItemsDialog::TakeawayItemsDialog(ProviderContainer& container, TakeawayOrder order, QWidget* parent)
    : QWidget(parent), m_container(container), m_order(std::move(order)) {
    setObjectName(QStringLiteral("takeawayItemsDialog"));
    setMaximumSize(kMaxWidth, kMaxHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 20);
    column->setSpacing(12);

    auto* top = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* number = new PlainLabel(QStringLiteral("dishesTitle"), u'#' + m_order.orderNumber,
                                  AppFonts::text(Metrics::TextSize::display, QFont::Bold), this);
    number->setAttribute(Qt::WA_TransparentForMouseEvents);
    titles->addWidget(number);
    // Created empty; showLines fills it, since the text depends on the dishes.
    m_header =
        PlainLabel::wrapped(QStringLiteral("dishesHeader"), QString(),
                            AppFonts::text(Metrics::TextSize::small), &AppColorsTheme::textSecondary, this);
    m_header->setAttribute(Qt::WA_TransparentForMouseEvents);
    titles->addWidget(m_header);
    top->addLayout(titles, 1);
    auto* close = new CloseCross(this);
    // The button is a child of the dialog and goes with it, so the captured pointer does not
    // outlive the dialog.
    close->setOnTap([this] { closeRouteOf(this); });
    top->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(top);
    column->addWidget(new Divider(Qt::Horizontal, this));

    // The order of adding matters: loading is page 0, failed page 1 and the list page 2, and
    // showLines selects the list by that number.
    m_pages = new QStackedLayout;
    m_loading = new QWidget(this);
    auto* loadingLayout = new QVBoxLayout(m_loading);
    loadingLayout->addWidget(new Spinner(32, 3, Spinner::Tone::accent, m_loading), 0, Qt::AlignCenter);
    m_pages->addWidget(m_loading);
    m_failed = new QWidget(this);
    auto* failedLayout = new QVBoxLayout(m_failed);
    auto* failedText = new PlainLabel(
        QStringLiteral("dishesFailed"), QStringLiteral("Could not load the dishes on this order."),
        AppFonts::text(Metrics::TextSize::label), &AppColorsTheme::textSecondary, m_failed);
    failedText->setAttribute(Qt::WA_TransparentForMouseEvents);
    failedLayout->addWidget(failedText, 0, Qt::AlignCenter);
    m_pages->addWidget(m_failed);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("dishesList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made without a parent because the scroll area takes ownership in setWidget below.
    m_list = new QWidget;
    m_list->setAutoFillBackground(false);
    m_listRows = new QVBoxLayout(m_list);
    m_listRows->setContentsMargins(0, 0, 0, 0);
    m_listRows->setSpacing(8);
    // The stretch stays the last item and pushes a short list to the top; showLines inserts its
    // rows in front of it.
    m_listRows->addStretch(1);
    scroll->setWidget(m_list);
    m_pages->addWidget(scroll);
    column->addLayout(m_pages, 1);

    watch(container, this, sessionProvider, [this](const std::optional<PosSession>& session) {
        // Session changes that leave the currency alone are ignored, as the currency is the one
        // session value the rows display.
        const QString currency = currencyOf(session);
        if (currency == m_currency)
            return;
        m_currency = currency;
        showLines();
    });
    watch(container, this, takeawayLinesProvider, [this](const AsyncValue<TakeawayLines>&) { showLines(); });
}

// Asks for the full width and a height kept between 240 and kMaxHeight, so a natural height of 180
// becomes 240 and a long list scrolls instead of growing.
QSize TakeawayItemsDialog::sizeHint() const {
    const QSize natural = QWidget::sizeHint();
    return QSize(kMaxWidth, std::clamp(natural.height(), 240, kMaxHeight));
}

void TakeawayItemsDialog::paintEvent(QPaintEvent*) {
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.surface);
    painter.drawRoundedRect(QRectF(rect()), 18, 18);
}

// Rebuilds everything from the provider's present value instead of patching rows, so it can run
// after any change of dishes or currency.
void TakeawayItemsDialog::showLines() {
    const AsyncValue<TakeawayLines>& lines = m_container.read(takeawayLinesProvider);
    const std::optional<QList<TakeawayLine>> dishes = dishesOf(lines.valueOrNull(), m_order.id);
    // Kept as a member because a dish change later reads it through dishes() to tell whether other
    // dishes are still live.
    m_dishes = dishes.value_or(QList<TakeawayLine>());
    m_header->setText(dishesHeaderText(m_dishes));
    // Deleting a widget also takes it out of its layout, so afterwards just the stretch is left.
    for (QWidget* row : m_rows)
        delete row;
    m_rows.clear();
    // The loading state is consulted only when there are no dishes to show, so dishes that are at
    // hand stay visible during a reload. With none, the spinner shows while loading and the text
    // page otherwise.
    if (m_dishes.isEmpty()) {
        m_pages->setCurrentWidget(lines.isLoading() ? m_loading : m_failed);
        return;
    }
    for (const TakeawayLine& line : m_dishes) {
        auto* row = new DishRow(line, m_currency, m_list);
        // The dish is captured by value, since the loop variable refers into m_dishes, which the
        // next showLines replaces.
        row->setOnTap([this, line] { change(line); });
        // The last index belongs to the stretch: the first row goes in at 0, the second at 1, and
        // so on in list order.
        m_listRows->insertWidget(m_listRows->count() - 1, row);
        m_rows.append(row);
    }
    m_pages->setCurrentIndex(2);
}

// The returned task is dropped on purpose: a QCoro task starts at once and runs on without being
// awaited.
void TakeawayItemsDialog::change(const TakeawayLine& line) {
    _changeTakeawayDish(this, m_container, line);
}

// Takes the dish by value because the row that was tapped may be deleted by a reload while a
// question is open. Until the write starts, a closed dialog ends the change; after that the write
// goes on and only the toasts and the closing depend on the dialog.
QCoro::Task<void> _changeTakeawayDish(TakeawayItemsDialog* dialogArg, ProviderContainer& containerArg,
                                      TakeawayLine line) {
    const LiveGuard<TakeawayItemsDialog> dialog(dialogArg);
    const ContainerHandle container = containerArg.handle();
    // Copied before the first wait, so the order's id and number are still at hand when the dialog
    // has closed.
    const TakeawayOrder order = dialogArg->order();

    // 1. Who may do what.
    const std::optional<PosSession> session = container->read(sessionProvider);
    // Without a session or the right to manage orders the tap does nothing, and no message
    // appears.
    if (!session || !session->canManageOrders())
        co_return;
    const bool cancelAllowed = session->canCancelItems();
    const bool cancelled = line.isCancelled();
    // Putting a cancelled dish back on needs the same right as cancelling one.
    if (cancelled && !cancelAllowed)
        co_return;

    // 2. Which status.
    const std::optional<QString> subtitle =
        cancelled
            ? std::optional<QString>(QStringLiteral("This was cancelled. Choosing a status puts it back on."))
            : std::nullopt;
    const QStringList options = {QStringLiteral("PENDING"), QStringLiteral("PREPARING"),
                                 QStringLiteral("READY")};
    // Cancelling is offered only to those who may do it, and not on a dish that is already
    // cancelled.
    QCoro::Task<std::optional<QString>> choosing = showStatusChoice(
        dialog.get(), line.displayName(), subtitle, options, line.status, cancelAllowed && !cancelled, false);
    const std::optional<QString> status = co_await std::move(choosing);
    // Choosing the status the dish already has is no change and ends here, as does a dismissed
    // choice.
    if (!status || *status == line.status || !dialog)
        co_return;

    // 3. How many.
    int quantity = line.quantity;
    // A single piece leaves nothing to ask, and a cancelled dish comes back with its whole
    // quantity. Picking 2 of 3 leads to a partial change further down.
    if (!cancelled && line.quantity >= 2) {
        QCoro::Task<std::optional<int>> counting =
            pickQuantity(dialog.get(), quantityQuestion(*status), line.displayName(), line.quantity);
        const std::optional<int> count = co_await std::move(counting);
        if (!count || !dialog)
            co_return;
        quantity = *count;
    }

    // 4 and 5. Partial, and whether it voids the order.
    const DishChange decided = dishChangeOf(line, dialog->dishes(), *status, quantity);

    // 6. Why.
    std::optional<QString> reason;
    // For any other status the reason stays unset and is passed to the write that way.
    if (*status == kItemCancelled) {
        const QString title = decided.voidsOrder ? QStringLiteral("Cancel the whole order?")
                                                 : QStringLiteral("Cancel this item?");
        const QString explanation =
            decided.voidsOrder
                ? line.displayName() + QStringLiteral(" is the last thing on #") + order.orderNumber +
                      QStringLiteral(
                          ". Cancelling it voids the order, and it comes off the takeaway list. The "
                          "reason is kept for the owner.")
                : line.displayName() +
                      QStringLiteral(
                          " comes off the order and stops billing. The reason is kept for the owner.");
        const QString confirm =
            decided.voidsOrder ? QStringLiteral("Void the order") : QStringLiteral("Cancel item");
        QCoro::Task<std::optional<QString>> asking =
            askReason(dialog.get(), title, explanation, QStringLiteral("Why is it being cancelled?"),
                      cancelReasonPresets, confirm, QStringLiteral("Keep it"));
        reason = co_await std::move(asking);
        // Leaving the question without a reason drops the whole change, and nothing has been
        // written by then.
        if (!reason || !dialog)
            co_return;
    }

    // 7. One change at a time, till-wide.
    if (!container || container->read(takeawayItemChangeInFlightProvider))
        co_return;
    // Nothing suspends between the test above and this line, so two dialogs on the same thread
    // cannot both get past it. It is taken only now, so an open question does not block other
    // dialogs, and it is released on each way out, exceptions included.
    const InFlight inFlight(container);

    try {
        // 8. The dish.
        const std::shared_ptr<TakeawayActions> actions = container->read(takeawayActionsProvider);
        // A partial change names the number of pieces, such as 2 of 3. A whole one sends just the
        // dish id and its status.
        if (decided.partial) {
            QCoro::Task<void> writing = actions->setPartialItemStatus(line.id, quantity, *status, reason);
            co_await std::move(writing);
        } else {
            QCoro::Task<void> writing = actions->setItemStatus(line.id, *status, reason);
            co_await std::move(writing);
        }
        // 9. The order, when its last dish went.
        if (decided.voidsOrder) {
            // Reached only after the dish write has returned, since an exception there goes
            // straight to the catch. The same reason is given for the dish and the order.
            QCoro::Task<void> voiding = actions->setStatus(order.id, kItemCancelled, reason);
            co_await std::move(voiding);
            if (dialog) {
                // The toast comes before the closing because it is raised from the dialog, which
                // should still be on its route.
                AppToast::success(dialog.get(), u'#' + order.orderNumber + QStringLiteral(" voided."));
                closeRouteOf(dialog.get());
            }
            // Ends here so that the toast for a single dish does not follow the one for the voided
            // order.
            co_return;
        }
        // 10.
        if (dialog)
            AppToast::success(dialog.get(), dishChangeToast(line, decided));
    } catch (...) {
        // 11.
        if (dialog)
            AppToast::problem(dialog.get(), std::current_exception());
    }
}

// Opens the dialog centred on the route host found from the context and finishes when its route
// does. With no host it returns before a dialog is made.
QCoro::Task<void> showTakeawayItems(QWidget* context, ProviderContainer& container, TakeawayOrder order) {
    RouteHost* host = side_panel_detail::hostFor(context);
    if (!host)
        co_return;
    RouteSpec spec;
    spec.placement = RoutePlacement::centre;
    spec.opener = context;
    spec.name = QStringLiteral("takeawayItemsRoute");
    // The dialog is made without a parent and handed to the host together with the route's
    // description.
    QCoro::Task<std::optional<bool>> showing =
        host->push<bool>(std::move(spec), new TakeawayItemsDialog(container, std::move(order)));
    // Awaited for its end alone; the result of the route is not used.
    co_await std::move(showing);
}
