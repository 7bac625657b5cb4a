/*
 * Shows the side panel where staff approve or reject customer orders and mark waiter calls as
 * attended. showReviewPanel pushes a ReviewPanel, which watches both request lists and the
 * session; a change runs _rebuild, which picks a page and lets syncCards match cards to records by
 * id. A card's button starts a detached coroutine that calls the list's notifier, and the card
 * goes when its record leaves the list. A card can be deleted during such a wait, so the
 * coroutines check a LiveGuard before touching it again. The order cards share one OrderTapHold,
 * which blocks taps while cards shift.
 */
#include "features/guest/review_panel.h"

#include "core/reusable_widget/app_toast.h"
#include "core/reusable_widget/busy_button.h"
#include "core/reusable_widget/confirm_action.h"
#include "core/reusable_widget/divider.h"
#include "core/reusable_widget/plain_label.h"
#include "core/reusable_widget/side_panel.h"
#include "core/state/container_handle.h"
#include "core/state/provider.h"
#include "core/state/provider_container.h"
#include "core/support/app_clock.h"
#include "core/support/async_runner.h"
#include "core/support/live_guard.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/utils/money.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "features/guest/model/guest_requests.h"
#include "features/printing/print_offer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr qreal kPanelShare = 0.7;
constexpr int kReviewSlideMs = 220;
constexpr int kCardGap = 12;

// Reads the session without watching it; the panel's own watch on sessionProvider runs _rebuild,
// which calls this again. Without a session the currency is an empty string.
QString currencyOf(ProviderContainer& container) {
    const std::optional<PosSession>& session = container.read(sessionProvider);
    return session ? session->currency : QString();
}

bool canManageOrders(ProviderContainer& container) {
    const std::optional<PosSession>& session = container.read(sessionProvider);
    return session && session->canManageOrders();
}

// Asks "Reject this order?" with the rejection filled in the error colour; closing it is a no.
QCoro::Task<bool> askReject(QWidget* context, QString tableName) {
    RouteHost* host = context ? RouteHost::enclosing(context) : nullptr;
    if (!host)
        host = RouteHost::instance();
    // With neither an enclosing host nor a global one the question cannot be asked, and that
    // counts as a no. The card is created after this check, so the early return leaves no widget
    // without an owner.
    if (!host)
        co_return false;
    auto* card = new QuestionCard(QStringLiteral("Reject this order?"),
                                  QStringLiteral("The order from ") + tableName +
                                      QStringLiteral(" is discarded. The customer is not told why."),
                                  420);
    DialogButton* keep = card->addButton(QStringLiteral("Keep it"), QStringLiteral("keepOrderButton"),
                                         DialogButtonStyle::outlined);
    DialogButton* reject = card->addButton(QStringLiteral("Reject"), QStringLiteral("rejectOrderButton"),
                                           DialogButtonStyle::danger);
    // Equal stretch and an expanding width give both answers the same size, whatever the length of
    // their labels.
    for (DialogButton* button : {keep, reject}) {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        card->buttonRow()->setStretchFactor(button, 1);
    }
    // The route is looked up at the click, not here, because the card is not on a route until it
    // is pushed below.
    QObject::connect(keep, &DialogButton::clicked, card, [card] { Route::of(card)->finish<bool>(false); });
    QObject::connect(reject, &DialogButton::clicked, card, [card] { Route::of(card)->finish<bool>(true); });
    RouteSpec spec;
    spec.placement = RoutePlacement::centre;
    spec.opener = context;
    spec.name = QStringLiteral("confirmReject");
    const std::optional<bool> answer = co_await host->push<bool>(std::move(spec), card);
    // An empty answer means the question ended without either button being pressed.
    co_return answer.value_or(false);
}

void paintCard(QWidget* card) {
    const AppColorsTheme& colors = AppColorsContext::colors(card);
    QPainter painter(card);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colors.borderLight, 1));
    painter.setBrush(colors.surface);
    // The half-pixel inset puts the 1 px border on pixel centres, so antialiasing does not smear
    // it over two rows and the widget's edge does not clip it.
    painter.drawRoundedRect(QRectF(card->rect()).adjusted(0.5, 0.5, -0.5, -0.5), Metrics::Radius::panel,
                            Metrics::Radius::panel);
}

// A row of the card's top: an icon, the table's name, and how long ago on the right.
QHBoxLayout* cardTop(const QString& glyph, const QString& tableName, const QDateTime& at, QWidget* card) {
    // Created without a parent; the caller's addLayout takes it over.
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(PlainLabel::glyph(glyph, Metrics::IconSize::body, &AppColorsTheme::textPrimary, card));
    QLabel* name = PlainLabel::wrapped(tableName, AppFonts::text(Metrics::TextSize::subheading, QFont::Bold),
                                       &AppColorsTheme::textPrimary, card);
    name->setObjectName(QStringLiteral("cardTable"));
    top->addWidget(name, 1);
    // The age is worked out once, while the card is being built, against AppClock rather than the
    // system clock directly.
    QLabel* ago = PlainLabel::wrapped(reviewAgo(at, AppClock::now()),
                                      AppFonts::text(Metrics::TextSize::caption, QFont::Normal),
                                      &AppColorsTheme::textSecondary, card);
    ago->setObjectName(QStringLiteral("cardAgo"));
    ago->setWordWrap(false);
    top->addWidget(ago, 0, Qt::AlignRight | Qt::AlignTop);
    return top;
}

// A note in a shaded box with rounded corners.
class NoteBox : public QLabel {
public:
    NoteBox(const QString& text, QWidget* parent) : QLabel(parent) {
        // Plain text, so that characters such as "<b>" in a note appear as typed instead of being
        // read as markup.
        setTextFormat(Qt::PlainText);
        setText(text);
        setWordWrap(true);
        setFont(AppFonts::text(Metrics::TextSize::small));
        setContentsMargins(10, 8, 10, 8);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            // The inner block ends this painter before QLabel::paintEvent opens its own, as a
            // widget may have just one active painter. Painting the box first also keeps it behind
            // the text.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(AppColorsContext::colors(this).surfaceAlt);
            painter.drawRoundedRect(QRectF(rect()), Metrics::Radius::small, Metrics::Radius::small);
        }
        QLabel::paintEvent(event);
    }
};

} // namespace

// Adds a plain "s" for every count but 1: "0 waiter calls", "1 waiter call", "2 waiter calls". It
// suits words with a regular plural.
QString reviewCount(int count, const QString& word) {
    return QString::number(count) + u' ' + word + (count == 1 ? QString() : QStringLiteral("s"));
}

QString reviewAgo(const QDateTime& then, const QDateTime& now) {
    // Whole minutes, with the rest cut off: 59 s gives 0 and 119 s gives 1. A time slightly in the
    // future, as when two clocks disagree, gives 0 or less and so reads "just now".
    const qint64 minutes = then.secsTo(now) / 60;
    if (minutes < 1)
        return QStringLiteral("just now");
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral(" min ago");
    // Cut off in the same way: 119 minutes is "1 h ago", 23 h 59 min is still "23 h ago", and 47
    // hours is "1 d ago".
    const qint64 hours = minutes / 60;
    if (hours <= 23)
        return QString::number(hours) + QStringLiteral(" h ago");
    return QString::number(hours / 24) + QStringLiteral(" d ago");
}

// ------------------------------------------------------------------------------------------ OrderCard

bool OrderTapHold::held() const {
    // Two separate reasons to ignore a tap: an approval is still running, or a card left so
    // recently that the others may just have moved under the finger. At exactly m_settledAtMs taps
    // count again.
    return m_approving > 0 || AppClock::nowMs() < m_settledAtMs;
}

void OrderTapHold::cardLeft() {
    // A further departure during the wait moves the end later, so the pause is measured from the
    // last card that left.
    m_settledAtMs = AppClock::nowMs() + kSettleMs;
}

// Builds the whole card once from its own copy of the record. There is no method here to update
// it; when the record changes, syncCards replaces the card instead.
OrderCard::OrderCard(ProviderContainer& container, PendingReviewOrder order, QString currency, bool canManage,
                     QWidget* parent, std::shared_ptr<OrderTapHold> taps)
    : QWidget(parent), m_container(container), m_order(std::move(order)), m_taps(std::move(taps)) {
    setObjectName(QStringLiteral("orderCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);
    column->addLayout(cardTop(QStringLiteral("qr_code_2"), m_order.tableName, m_order.createdAt, this));

    for (const PendingReviewItem& item : m_order.items) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        QLabel* quantity = PlainLabel::wrapped(QString::number(item.quantity) + u'x',
                                               AppFonts::text(Metrics::TextSize::body, QFont::DemiBold),
                                               &AppColorsTheme::textPrimary, this);
        // A fixed width lines up the item names from row to row, whether the quantity is "1x" or
        // "12x".
        quantity->setFixedWidth(34);
        quantity->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        row->addWidget(quantity, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // A variant that is missing or empty adds nothing, which avoids a name followed by empty
        // brackets. "Tea" with the variant "Large" becomes "Tea (Large)".
        const bool variant = item.variantName && !item.variantName->isEmpty();
        QLabel* name = PlainLabel::wrapped(
            variant ? item.name + QStringLiteral(" (") + *item.variantName + u')' : item.name,
            AppFonts::text(Metrics::TextSize::body, QFont::Normal), &AppColorsTheme::textPrimary, this);
        name->setObjectName(QStringLiteral("itemName"));
        texts->addWidget(name);
        if (item.note) {
            QLabel* note =
                PlainLabel::wrapped(*item.note, AppFonts::text(Metrics::TextSize::caption, QFont::Normal),
                                    &AppColorsTheme::textSecondary, this);
            note->setObjectName(QStringLiteral("itemNote"));
            texts->addWidget(note);
        }
        row->addLayout(texts, 1);
        // The price is shown as the record gives it; nothing here multiplies it by the quantity.
        QLabel* price = PlainLabel::wrapped(formatMoney(item.price, currency),
                                            AppFonts::text(Metrics::TextSize::body, QFont::Normal),
                                            &AppColorsTheme::textPrimary, this);
        price->setObjectName(QStringLiteral("itemPrice"));
        // Keeps the amount on one line; the name column beside it has the stretch and gives way by
        // wrapping.
        price->setWordWrap(false);
        row->addWidget(price, 0, Qt::AlignTop | Qt::AlignRight);
        column->addLayout(row);
    }
    if (m_order.note) {
        auto* note = new NoteBox(*m_order.note, this);
        note->setObjectName(QStringLiteral("orderNote"));
        column->addWidget(note);
    }
    column->addWidget(new Divider(Qt::Horizontal, this));

    auto* totals = new QHBoxLayout;
    // The number comes from the record's quantity(), not from the number of rows built above.
    const int units = m_order.quantity();
    QLabel* count = PlainLabel::wrapped(
        QString::number(units) + (units == 1 ? QStringLiteral(" item") : QStringLiteral(" items")),
        AppFonts::text(Metrics::TextSize::small, QFont::Normal), &AppColorsTheme::textSecondary, this);
    count->setObjectName(QStringLiteral("orderUnits"));
    totals->addWidget(count, 1);
    QLabel* total = PlainLabel::wrapped(formatMoney(m_order.totalAmount, currency),
                                        AppFonts::text(Metrics::TextSize::heading, QFont::Bold),
                                        &AppColorsTheme::textPrimary, this);
    total->setObjectName(QStringLiteral("orderTotal"));
    total->setWordWrap(false);
    totals->addWidget(total, 0, Qt::AlignRight);
    column->addLayout(totals);

    // Without the right to manage orders the card ends here with an explanation, and no action
    // button is created. _setBusy checks for that case.
    if (!canManage) {
        QLabel* denied = PlainLabel::wrapped(
            QStringLiteral("Only staff who can manage orders may approve or reject."),
            AppFonts::text(Metrics::TextSize::small, QFont::Normal), &AppColorsTheme::textSecondary, this);
        denied->setObjectName(QStringLiteral("orderDenied"));
        column->addWidget(denied);
        return;
    }
    // "&&": a lone "&" would mark a shortcut key and not show.
    m_approvePrint = new BusyButton(QStringLiteral("Approve && print"), this);
    m_approvePrint->setObjectName(QStringLiteral("approvePrint"));
    setButtonVariant(m_approvePrint, ButtonVariant::filled);
    column->addWidget(m_approvePrint);
    auto* pair = new QHBoxLayout;
    pair->setSpacing(10);
    m_approveOnly = new QPushButton(QStringLiteral("Approve without printing"), this);
    m_approveOnly->setObjectName(QStringLiteral("approveOnly"));
    setButtonVariant(m_approveOnly, ButtonVariant::outlined);
    m_reject = new QPushButton(QStringLiteral("Reject"), this);
    m_reject->setObjectName(QStringLiteral("rejectOrder"));
    setButtonVariant(m_reject, ButtonVariant::dangerOutlined);
    for (QPushButton* button : {m_approveOnly, m_reject}) {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        pair->addWidget(button, 1);
    }
    column->addLayout(pair);
    // A slot cannot await, so each click starts its coroutine detached. With the card as context
    // object, the connections end when the card is destroyed.
    connect(m_approvePrint, &QPushButton::clicked, this,
            [this] { runDetached(_approve(true), QStringLiteral("approve guest order")); });
    connect(m_approveOnly, &QPushButton::clicked, this,
            [this] { runDetached(_approve(false), QStringLiteral("approve guest order")); });
    connect(m_reject, &QPushButton::clicked, this,
            [this] { runDetached(_reject(), QStringLiteral("reject guest order")); });
}

void OrderCard::_setBusy(bool busy) {
    // Set before the early return, so the flag is right even on a card without buttons. _approve
    // and _reject test it to turn away a second start.
    m_busy = busy;
    if (!m_approvePrint)
        return;
    // The busy sign sits on this button whichever of the three actions is running; the loop below
    // then disables them together.
    m_approvePrint->setBusy(busy);
    // The cast gives the braced list a single element type, without which it could not be deduced
    // from a BusyButton* and two QPushButton*.
    for (QPushButton* button : {static_cast<QPushButton*>(m_approvePrint), m_approveOnly, m_reject})
        button->setEnabled(!busy);
}

namespace {

// An approved order whose answer was lost printed nothing: the cashier is told, and may print its KOT
// once, however often it is offered or tapped.
PrintOffer unprintedKotOffer(ContainerHandle container, RelayedKot order, const QString& tableName) {
    // Used inside both sentences below, so it has to read well without a number too: "so its KOT
    // has not printed" or "so KOT 17 has not printed".
    const QString kot =
        order.orderNumber.isEmpty() ? QStringLiteral("its KOT") : QStringLiteral("KOT ") + order.orderNumber;
    PrintOffer offer;
    // Built from the table and the order number alone, so offering the same order again yields the
    // same key. Table "T4" with order "17" gives "kot:guest:T4:17".
    offer.key = QStringLiteral("kot:guest:") + tableName + u':' + order.orderNumber;
    offer.title = QStringLiteral("The KOT did not print");
    offer.message = QStringLiteral("The order from ") + tableName +
                    QStringLiteral(" was approved, but the server's answer was lost on the way, so ") + kot +
                    QStringLiteral(" has not printed. Print it now?");
    offer.printLabel = QStringLiteral("Print KOT");
    offer.printingText = QStringLiteral("Printing ") + kot + u'.';
    // Captures copies, because printing starts when the cashier answers, and by then the card that
    // made the offer may be gone.
    offer.print = [container, order] { return PendingReviews::printKot(container, order); };
    return offer;
}

} // namespace

QCoro::Task<> OrderCard::_approve(bool print) {
    // Checked here and not just through disabled buttons, since the hold is shared: an approval on
    // one card must stop taps on its neighbours, whose buttons still look enabled.
    if (m_busy || tapsHeld())
        co_return;
    LiveGuard self(this);
    // The handle and the tap hold are copied into the coroutine because they are needed after the
    // wait, when the card's own members may no longer exist.
    const ContainerHandle container = m_container.handle();
    const std::shared_ptr<OrderTapHold> taps = m_taps;
    // Marked busy before the wait, which turns away a second tap and keeps syncCards from swapping
    // this card for a new one if its record changes meanwhile.
    _setBusy(true);
    if (taps)
        taps->approvalStarted();
    PendingReviews& reviews = container->notifier(pendingReviewsProvider);
    QCoro::Task<ApproveResult> approving = reviews.approve(m_order.id, print);
    const ApproveResult result = co_await std::move(approving);
    // Comes before the check on self on purpose. The count belongs to the whole panel, so it must
    // go down even if this card has been deleted; otherwise the remaining order cards would ignore
    // taps from then on.
    if (taps)
        taps->approvalEnded();
    if (!self)
        co_return;
    _setBusy(false);
    if (!result.ok) {
        AppToast::error(this, result.message.value_or(QStringLiteral("Something went wrong.")));
        co_return;
    }
    // The order is approved but its KOT is still unprinted. The offer says both, so the usual
    // success message is skipped. It runs detached, so this coroutine does not wait for the
    // cashier's answer.
    if (result.unprinted) {
        PrintOffer offer = unprintedKotOffer(container, *result.unprinted, m_order.tableName);
        runDetached(offerPrintOnce(this, container, std::move(offer)), QStringLiteral("unprinted guest KOT"));
        co_return;
    }
    // Put together from parts: "Approved. KOT 17. Printing." with a number and printing,
    // "Approved. Not printed." with neither.
    QString text = QStringLiteral("Approved.");
    if (result.orderNumber)
        text += QStringLiteral(" KOT ") + *result.orderNumber + u'.';
    text += print ? QStringLiteral(" Printing.") : QStringLiteral(" Not printed.");
    AppToast::success(this, text);
}

QCoro::Task<> OrderCard::_reject() {
    if (m_busy || tapsHeld())
        co_return;
    LiveGuard self(this);
    const ContainerHandle container = m_container.handle();
    // Busy from before the question until the server's answer, so the card cannot start an
    // approval while the cashier is deciding. Unlike _approve, this does not raise the shared
    // approval count.
    _setBusy(true);
    QCoro::Task<bool> asking = askReject(this, m_order.tableName);
    const bool yes = co_await std::move(asking);
    // The order can leave the list while the question is open, for instance when it is handled
    // elsewhere. Its card is then deleted, and the answer is dropped without a request.
    if (!self)
        co_return;
    // A no, or a container that has gone away in the meantime, makes the card usable again and
    // sends nothing.
    if (!yes || !container) {
        _setBusy(false);
        co_return;
    }
    // Fetched after the question rather than before it, so no reference to the notifier is held
    // while the cashier decides.
    PendingReviews& reviews = container->notifier(pendingReviewsProvider);
    QCoro::Task<bool> rejecting = reviews.reject(m_order.id);
    const bool rejected = co_await std::move(rejecting);
    if (!self)
        co_return;
    _setBusy(false);
    // A false result does not say why it failed, so the message names the likely cause without
    // claiming it.
    if (rejected)
        AppToast::show(this, QStringLiteral("Order rejected."));
    else
        AppToast::error(this, QStringLiteral("Could not reject. It may have been handled already."));
}

void OrderCard::paintEvent(QPaintEvent*) {
    paintCard(this);
}

// ------------------------------------------------------------------------------------------- CallCard

CallCard::CallCard(ProviderContainer& container, WaiterCall call, QWidget* parent)
    : QWidget(parent), m_container(container), m_call(std::move(call)) {
    setObjectName(QStringLiteral("callCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(8);
    // The reason picks both the icon here and the label below, so a call can be recognised without
    // its note.
    column->addLayout(cardTop(iconOf(m_call.reason), m_call.tableName, m_call.calledAt, this));
    QLabel* reason =
        PlainLabel::wrapped(labelOf(m_call.reason), AppFonts::text(Metrics::TextSize::body, QFont::DemiBold),
                            &AppColorsTheme::textPrimary, this);
    reason->setObjectName(QStringLiteral("callReason"));
    column->addWidget(reason);
    if (m_call.note) {
        QLabel* note =
            PlainLabel::wrapped(*m_call.note, AppFonts::text(Metrics::TextSize::small, QFont::Normal),
                                &AppColorsTheme::textSecondary, this);
        note->setObjectName(QStringLiteral("callNote"));
        column->addWidget(note);
    }
    m_attended = new QPushButton(QStringLiteral("Attended"), this);
    m_attended->setObjectName(QStringLiteral("callAttended"));
    setButtonVariant(m_attended, ButtonVariant::tonal);
    column->addWidget(m_attended);
    connect(m_attended, &QPushButton::clicked, this,
            [this] { runDetached(_resolve(), QStringLiteral("resolve waiter call")); });
}

// Closes the call on the server and shows progress on the button itself. It has no shared hold as
// the order cards do; m_busy guards this card alone.
QCoro::Task<> CallCard::_resolve() {
    if (m_busy)
        co_return;
    LiveGuard self(this);
    const ContainerHandle container = m_container.handle();
    m_busy = true;
    m_attended->setText(QStringLiteral("Marking..."));
    m_attended->setEnabled(false);
    OpenWaiterCalls& calls = container->notifier(openWaiterCallsProvider);
    QCoro::Task<bool> resolving = calls.resolve(m_call.id);
    const bool resolved = co_await std::move(resolving);
    if (!self)
        co_return;
    // The button is restored after success as well as failure. Success needs no message, because
    // the call leaves the list and _rebuild then removes the card; after a failure the button can
    // be tapped again.
    m_busy = false;
    m_attended->setText(QStringLiteral("Attended"));
    m_attended->setEnabled(true);
    if (!resolved)
        AppToast::error(this, QStringLiteral("Could not mark it. It may already be done."));
}

void CallCard::paintEvent(QPaintEvent*) {
    paintCard(this);
}

// ---------------------------------------------------------------------------------------- ReviewPanel

namespace {

// A titled column of cards that scrolls when they do not fit.
QWidget* column(const QString& heading, const QString& emptyText, QLabel*& count, QLabel*& empty,
                QVBoxLayout*& list, const QString& name, QWidget* parent) {
    // Besides returning the column, this fills the caller's count, empty and list pointers.
    // _rebuild uses them later to update the texts and to place cards.
    auto* box = new QWidget(parent);
    box->setObjectName(name);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(20, 16, 20, 0);
    layout->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(new PlainLabel(QString(), heading, Metrics::font(Metrics::Text::caption),
                                   &AppColorsTheme::textPrimary, box));
    count = PlainLabel::wrapped(QString(), AppFonts::text(Metrics::TextSize::caption, QFont::Bold),
                                &AppColorsTheme::textTertiary, box);
    count->setObjectName(QStringLiteral("columnCount"));
    count->setWordWrap(false);
    head->addWidget(count);
    head->addStretch(1);
    layout->addLayout(head);
    empty = PlainLabel::wrapped(emptyText, AppFonts::text(Metrics::TextSize::small, QFont::Normal),
                                &AppColorsTheme::textSecondary, box);
    empty->setObjectName(QStringLiteral("columnEmpty"));
    layout->addWidget(empty);
    auto* scroll = new QScrollArea(box);
    scroll->setFrameShape(QFrame::NoFrame);
    // The inner widget follows the width of the viewport, so long names wrap. That is why the
    // horizontal scroll bar can be turned off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* cards = new QWidget(scroll);
    cards->setAutoFillBackground(false);
    list = new QVBoxLayout(cards);
    list->setContentsMargins(0, 0, 0, 16);
    list->setSpacing(kCardGap);
    // The trailing stretch pushes the cards to the top. syncCards inserts at positions counted
    // from 0, which keeps the stretch behind the cards it places.
    list->addStretch(1);
    scroll->setWidget(cards);
    scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);
    return box;
}

// The record a card shows, under one name for syncCards.
const PendingReviewOrder& recordOf(const OrderCard* card) {
    return card->order();
}
const WaiterCall& recordOf(const CallCard* card) {
    return card->call();
}

// Keeps one card per record, in the list's order; a card of a record that left goes at once, and its
// busy state stays with its id while the list around it changes. True when a card left.
template <class Card, class Record, class Make>
bool syncCards(QHash<QString, Card*>& cards, QVBoxLayout* list, const QList<Record>& records, Make make) {
    // Two passes: the first removes cards whose id is gone, the second creates, replaces and
    // orders the rest. With cards A, B, C and records C, A, D, B goes and the result is true; then
    // C is placed at 0, A at 1 and a new D at 2.
    bool left = false;
    QSet<QString> ids;
    for (const Record& record : records)
        ids.insert(record.id);
    for (auto it = cards.begin(); it != cards.end();) {
        // Being busy does not save a card here: once its record has left, it goes too.
        if (!ids.contains(it.key())) {
            // Hidden now, deleted later: an action awaiting on it still finds it and says its word.
            it.value()->hide();
            list->removeWidget(it.value());
            it.value()->deleteLater();
            // erase returns the next valid position, so the iterator is advanced in the other
            // branch only; doing both would skip a card.
            it = cards.erase(it);
            left = true;
        } else {
            ++it;
        }
    }
    int at = 0;
    for (const Record& record : records) {
        Card* card = cards.value(record.id);
        // A changed record gets a fresh card, except while the old one is busy, since replacing it
        // would cut off the running action. That card keeps showing the old record until a later
        // sync finds it idle. A replacement does not count as a card that left.
        if (card && !card->isBusy() && !(recordOf(card) == record)) {
            list->removeWidget(card);
            card->deleteLater();
            card = nullptr;
        }
        if (!card) {
            card = make(record);
            cards.insert(record.id, card);
        }
        // Taking the card out and putting it back at the next position makes the layout follow the
        // records, even if their order changed. For a new card there is nothing to take out.
        list->removeWidget(card);
        list->insertWidget(at++, card);
        card->show();
    }
    return left;
}

} // namespace

ReviewPanel::ReviewPanel(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("reviewPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(24, 20, 16, 16);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    QLabel* title = PlainLabel::wrapped(QStringLiteral("Review"),
                                        AppFonts::text(Metrics::TextSize::headline, QFont::Bold),
                                        &AppColorsTheme::textPrimary, this);
    title->setObjectName(QStringLiteral("reviewTitle"));
    titles->addWidget(title);
    m_summary = PlainLabel::wrapped(QString(), AppFonts::text(Metrics::TextSize::small, QFont::Normal),
                                    &AppColorsTheme::textSecondary, this);
    m_summary->setObjectName(QStringLiteral("reviewSummary"));
    titles->addWidget(m_summary);
    header->addLayout(titles, 1);
    auto* refresh = new QPushButton(QStringLiteral("refresh"), this);
    refresh->setObjectName(QStringLiteral("reviewRefresh"));
    refresh->setToolTip(QStringLiteral("Refresh"));
    refresh->setFont(AppFonts::icons(Metrics::TextSize::icon));
    setButtonVariant(refresh, ButtonVariant::text);
    header->addWidget(refresh, 0, Qt::AlignTop);
    auto* close = new QPushButton(QStringLiteral("close"), this);
    close->setObjectName(QStringLiteral("reviewClose"));
    close->setToolTip(QStringLiteral("Close"));
    close->setFont(AppFonts::icons(Metrics::TextSize::icon));
    setButtonVariant(close, ButtonVariant::text);
    header->addWidget(close, 0, Qt::AlignTop);
    layout->addLayout(header);
    layout->addWidget(new Divider(Qt::Horizontal, this));

    auto* body = new QWidget(this);
    // Shows one of three pages at a time: the spinner, the two columns or the "All caught up"
    // page. _rebuild chooses among them.
    m_body = new QStackedLayout(body);
    m_spinner = new QWidget(body);
    auto* spinning = new QHBoxLayout(m_spinner);
    spinning->addWidget(new Spinner(28, 3, Spinner::Tone::accent, m_spinner), 0, Qt::AlignCenter);
    m_body->addWidget(m_spinner);

    m_columns = new QWidget(body);
    m_columns->setObjectName(QStringLiteral("reviewColumns"));
    auto* sides = new QHBoxLayout(m_columns);
    sides->setContentsMargins(0, 0, 0, 0);
    sides->setSpacing(0);
    // The stretch factors 3 and 2 give the orders three fifths of the width the divider leaves,
    // and the calls two fifths.
    sides->addWidget(column(QStringLiteral("CUSTOMER ORDERS"),
                            QStringLiteral("No customer orders waiting for approval."), m_orderCount,
                            m_noOrders, m_orderList, QStringLiteral("ordersColumn"), m_columns),
                     3);
    sides->addWidget(new Divider(Qt::Vertical, m_columns));
    sides->addWidget(column(QStringLiteral("WAITER CALLS"), QStringLiteral("Nobody is calling for a waiter."),
                            m_callCount, m_noCalls, m_callList, QStringLiteral("callsColumn"), m_columns),
                     2);
    m_body->addWidget(m_columns);

    m_empty = new QWidget(body);
    m_empty->setObjectName(QStringLiteral("reviewEmpty"));
    auto* calm = new QVBoxLayout(m_empty);
    calm->addStretch(1);
    QLabel* check = PlainLabel::glyph(QStringLiteral("check_circle"), 48, &AppColorsTheme::success, m_empty);
    calm->addWidget(check, 0, Qt::AlignHCenter);
    QLabel* caught = PlainLabel::wrapped(QStringLiteral("All caught up"),
                                         AppFonts::text(Metrics::TextSize::heading, QFont::Bold),
                                         &AppColorsTheme::textPrimary, m_empty);
    caught->setAlignment(Qt::AlignCenter);
    calm->addWidget(caught);
    QLabel* hint = PlainLabel::wrapped(
        QStringLiteral("Customer orders from the QR menu and waiter calls show up here."),
        AppFonts::text(Metrics::TextSize::small, QFont::Normal), &AppColorsTheme::textSecondary, m_empty);
    hint->setAlignment(Qt::AlignCenter);
    calm->addWidget(hint);
    calm->addStretch(1);
    m_body->addWidget(m_empty);
    layout->addWidget(body, 1);

    connect(refresh, &QPushButton::clicked, this, [this] {
        // The two refreshes run independently, so a slow answer for one list does not delay the
        // other.
        runDetached(m_container.notifier(pendingReviewsProvider).refresh(), QStringLiteral("review refresh"));
        runDetached(m_container.notifier(openWaiterCallsProvider).refresh(),
                    QStringLiteral("review refresh"));
    });
    connect(close, &QPushButton::clicked, this, [this] {
        // The panel looks up its route when clicked, and does nothing if it is not on one.
        if (Route* route = Route::of(this))
            route->dismiss();
    });
    // Set up after the widgets, because _rebuild writes to the labels, lists and pages created
    // above. The callbacks ignore their argument: _rebuild reads both lists and the session
    // afresh, whichever of them changed.
    watch(container, this, pendingReviewsProvider, [this](const auto&) { _rebuild(); });
    watch(container, this, openWaiterCallsProvider, [this](const auto&) { _rebuild(); });
    watch(container, this, sessionProvider, [this](const auto&) { _rebuild(); });
}

void ReviewPanel::_rebuild() {
    const AsyncValue<QList<PendingReviewOrder>>& ordersState = m_container.read(pendingReviewsProvider);
    const AsyncValue<QList<WaiterCall>>& callsState = m_container.read(openWaiterCallsProvider);
    // A list without a value is treated as empty, so the rest of the method needs no special case
    // for it.
    const QList<PendingReviewOrder> orders =
        ordersState.hasValue() ? ordersState.value() : QList<PendingReviewOrder>{};
    const QList<WaiterCall> calls = callsState.hasValue() ? callsState.value() : QList<WaiterCall>{};
    const int orderCount = int(orders.size());
    const int callCount = int(calls.size());

    m_summary->setText(orderCount + callCount > 0
                           ? reviewCount(orderCount, QStringLiteral("customer order")) +
                                 QStringLiteral(" to approve \u00b7 ") +
                                 reviewCount(callCount, QStringLiteral("waiter call"))
                           : QStringLiteral("Nothing waiting."));

    // One list that is loading with nothing to show is enough for the spinner, even if the other
    // has records. Loading again with records already present does not hide them.
    const bool firstLoad =
        (ordersState.isLoading() && orders.isEmpty()) || (callsState.isLoading() && calls.isEmpty());
    if (firstLoad)
        m_body->setCurrentWidget(m_spinner);
    else if (orderCount + callCount > 0)
        m_body->setCurrentWidget(m_columns);
    else
        m_body->setCurrentWidget(m_empty);

    m_orderCount->setText(QString::number(orderCount));
    m_orderCount->setVisible(orderCount > 0);
    m_callCount->setText(QString::number(callCount));
    m_callCount->setVisible(callCount > 0);
    // The columns page also appears when just one side has records; the other side then shows its
    // own empty text.
    m_noOrders->setVisible(orderCount == 0);
    m_noCalls->setVisible(callCount == 0);

    // Read on each rebuild and handed to the cards created in it. Cards that syncCards keeps are
    // not given the new values.
    const QString currency = currencyOf(m_container);
    const bool canManage = canManageOrders(m_container);
    ProviderContainer& container = m_container;
    // The widget inside the scroll area that holds the card layout; new cards become its children.
    QWidget* ordersHost = m_orderList->parentWidget();
    const std::shared_ptr<OrderTapHold> taps = m_orderTaps;
    // A departing order card makes those below it move up, so a second tap aimed at the old card
    // could approve another customer's order. Reporting the departure starts the pause during
    // which the order cards ignore taps.
    if (syncCards(m_orders, m_orderList, orders, [&](const PendingReviewOrder& order) {
            return new OrderCard(container, order, currency, canManage, ordersHost, taps);
        }))
        m_orderTaps->cardLeft();
    QWidget* callsHost = m_callList->parentWidget();
    // The result is ignored, because call cards take no part in the tap hold.
    syncCards(m_calls, m_callList, calls,
              [&](const WaiterCall& call) { return new CallCard(container, call, callsHost); });
}

QString ReviewPanel::summary() const {
    return m_summary->text();
}

// Reads the layout rather than the hash, so the cards come in the order shown. The trailing
// stretch has no widget, and qobject_cast turns that null into null, which skips it.
QList<OrderCard*> ReviewPanel::orderCards() const {
    QList<OrderCard*> cards;
    for (int i = 0; i < m_orderList->count(); ++i) {
        if (auto* card = qobject_cast<OrderCard*>(m_orderList->itemAt(i)->widget()))
            cards.append(card);
    }
    return cards;
}

QList<CallCard*> ReviewPanel::callCards() const {
    QList<CallCard*> cards;
    for (int i = 0; i < m_callList->count(); ++i) {
        if (auto* card = qobject_cast<CallCard*>(m_callList->itemAt(i)->widget()))
            cards.append(card);
    }
    return cards;
}

QCoro::Task<> showReviewPanel(QWidget* context, ProviderContainer& container) {
    RouteHost* host = side_panel_detail::hostFor(context);
    // Without a host there is nowhere to show the panel, and the call ends quietly. The panel is
    // not created until after this check.
    if (!host)
        co_return;
    auto* panel = new SidePanelShell(0, new ReviewPanel(container));
    panel->setWindowShare(kPanelShare);
    RouteSpec spec = side_panel_detail::spec(context, std::nullopt, QStringLiteral("Close"));
    spec.transitionMs = kReviewSlideMs;
    QCoro::Task<std::optional<bool>> showing = host->push<bool>(std::move(spec), panel);
    // Waits until the route is finished. The push is typed for an answer, but this panel has none
    // to give, so the value is dropped.
    co_await std::move(showing);
}
