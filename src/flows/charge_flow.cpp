#include "flows/charge_flow.h"

#include "core/api/clock_check.h"
#include "core/api/network_failure.h"
#include "core/api/sent_moment.h"
#include "core/api/server_refusal.h"
#include "core/reusable_widget/app_toast.h"
#include "core/state/provider_container.h"
#include "core/support/live_guard.h"
#include "features/auth/model/session_provider.h"
#include "features/checkout/checkout_dialog.h"
#include "features/checkout/checkout_success.h"
#include "features/checkout/model/checkout_notifier.h"
#include "features/checkout/model/checkout_service.h"
#include "features/checkout/model/settle_doubt.h"
#include "features/checkout/settle_again.h"
#include "features/checkout/settle_outcome.h"
#include "features/pos/bill/order_type_dialog.h"
#include "features/pos/order/model/cart.h"
#include "features/pos/order/model/category_usage.h"
#include "features/pos/order/model/order_type.h"
#include "features/pos/order/model/order_type_usage.h"
#include "features/pos/order/model/pos_mode.h"
#include "features/pos/order/model/selected_table.h"
#include "features/pos/table_picker/table_picker.h"
#include "features/printing/model/print_line.h"
#include "features/printing/model/print_service.h"
#include "features/printing/print_offer.h"
#include "features/tables/model/table_session.h"

#include <QWidget>

#include <functional>

namespace {

// Keeps chargeBusyProvider true for as long as the flow runs, however it ends (a failure or a dropped
// task included).
class InFlight {
public:
    explicit InFlight(ContainerHandle container) : m_container(std::move(container)) {
        m_container->set(chargeBusyProvider, true);
    }
    ~InFlight() {
        if (m_container)
            m_container->set(chargeBusyProvider, false);
    }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

private:
    ContainerHandle m_container;
};

// Locks the lines being sent on the bill until the send ends, however it ends.
class SendingLock {
public:
    SendingLock(ContainerHandle container, const Cart& sent) : m_container(std::move(container)) {
        QSet<int> ids;
        for (const CartLine& line : sent.lines)
            ids.insert(line.id());
        m_container->notifier(cartProvider).beginSending(ids);
    }
    ~SendingLock() { release(); }
    void release() {
        if (!m_held)
            return;
        m_held = false;
        // A container gone meanwhile took the cart with it: nothing left to unlock.
        if (m_container)
            m_container->notifier(cartProvider).endSending();
    }
    SendingLock(const SendingLock&) = delete;
    SendingLock& operator=(const SendingLock&) = delete;

private:
    ContainerHandle m_container;
    bool m_held = true;
};

bool sameLine(const CartLine& a, const CartLine& b) {
    return a.id() == b.id() && a.signature() == b.signature() && a.priority() == b.priority() &&
           a.quantity() == b.quantity();
}

QList<PrintLine> printLinesOf(const Cart& cart) {
    QList<PrintLine> lines;
    lines.reserve(cart.lines.size());
    for (const CartLine& line : cart.lines)
        lines.append(PrintLine::fromCart(line));
    return lines;
}

QCoro::Task<void> _printKot(std::shared_ptr<PrintService> print, QList<PrintLine> lines,
                            std::optional<QString> orderNote, QString number, QString kindLabel,
                            std::optional<QString> orderId = std::nullopt,
                            std::optional<QString> tableName = std::nullopt) {
    // The outcome is ignored: a queued ticket counts as printed, and the spool chip shows what waits.
    QCoro::Task<PrintOutcome> printing =
        print->kot(std::move(lines), std::move(orderId), std::move(orderNote), std::move(number),
                   std::move(kindLabel), std::move(tableName));
    co_await std::move(printing);
}

struct KitchenOrder {
    bool isTakeaway = false;
    std::optional<QString> tableId;
    std::optional<QString> tableName;
    QString suffix;
    QList<PrintLine> lines;
    std::optional<QString> orderNote;
};

QString kitchenToast(const KitchenOrder& order, const SentOrder& sent) {
    if (!sent.orderNumber)
        return QStringLiteral("Sent") + order.suffix + QStringLiteral(".");
    if (order.isTakeaway)
        return QStringLiteral("Sent to the kitchen. Order ") + *sent.orderNumber + QStringLiteral(".");
    return QStringLiteral("Sent") + order.suffix + QStringLiteral(" as KOT ") + *sent.orderNumber +
           QStringLiteral(".");
}

QCoro::Task<void> printKitchen(std::shared_ptr<PrintService> print, KitchenOrder order, SentOrder sent) {
    const QString kind = order.isTakeaway ? QStringLiteral("Takeaway") : QStringLiteral("Dine in");
    const QString number = sent.orderNumber.value_or(QString());
    if (sent.printTicketId)
        co_return; // the server's print ledger delivers these tickets
    if (sent.routedToHub && sent.id) {
        QCoro::Task<void> standby =
            print->kotStandby(std::move(order.lines), *sent.id, std::move(order.orderNote), number, kind,
                              std::move(order.tableName));
        co_await std::move(standby);
        co_return;
    }
    QCoro::Task<void> printing =
        _printKot(std::move(print), std::move(order.lines), std::move(order.orderNote), number, kind, sent.id,
                  std::move(order.tableName));
    co_await std::move(printing);
}

QCoro::Task<void> _afterCounterSale(std::shared_ptr<PrintService> print, QList<PrintLine> lines,
                                    std::optional<QString> orderNote, CheckoutState state, QString number,
                                    LiveGuard<QWidget> context, ContainerHandle container) {
    QCoro::Task<void> printing =
        _printKot(print, lines, std::move(orderNote), number, QStringLiteral("Counter sale"));
    co_await std::move(printing);
    // The money is taken: the change due and the bill are offered even when the counter was left.
    QWidget* host = settleOutcomeHost(context.get());
    if (!host || !container)
        co_return;
    QCoro::Task<void> showing = showCheckoutSuccess(host, *container, std::move(state), std::move(lines),
                                                    std::move(number), QStringLiteral("Counter sale"));
    co_await std::move(showing);
}

// One dish as the kitchen has it: the menu item, variant, units, note and add-ons.
QString dishKey(const QString& menuItemId, const QString& variant, int quantity, const QString& note,
                QStringList addOns) {
    addOns.sort();
    return QStringList{menuItemId, variant, QString::number(quantity), note, addOns.join(u'|')}.join(
        QChar(0));
}

// Whether the order holds exactly the dishes of the sent bill, in any order.
bool holdsExactly(const SessionOrder& order, const Cart& sent) {
    QStringList ordered;
    for (const SessionItem& item : order.items) {
        QStringList addOns;
        for (const SessionModifier& modifier : item.modifiers)
            addOns.append(modifier.name);
        ordered.append(dishKey(item.menuItemId.value_or(QString()), item.variantName.value_or(QString()),
                               item.quantity, item.note.value_or(QString()), addOns));
    }
    QStringList billed;
    for (const CartLine& line : sent.lines) {
        QStringList addOns;
        for (const CartModifier& modifier : line.modifiers())
            addOns.append(modifier.name());
        billed.append(dishKey(line.item().id(), line.variant() ? line.variant()->name : QString(),
                              line.quantity(), line.note().value_or(QString()), addOns));
    }
    ordered.sort();
    billed.sort();
    return !billed.isEmpty() && ordered == billed;
}

// A kitchen order whose answer was lost: the table's session as the server holds it now, and in it
// the order made since the send began with exactly the bill's dishes. None when nothing ties.
QCoro::Task<std::optional<SentOrder>> findLostOrder(ContainerHandle container, QString tableId, Cart sent,
                                                    SentMoment since) {
    QCoro::Task<std::optional<TableSessionNow>> fetching = fetchTableSessionNow(container, tableId);
    const std::optional<TableSessionNow> now = co_await std::move(fetching);
    if (!now || !now->session || !container)
        co_return std::nullopt;
    const std::optional<ClockSkew> skew = container->read(clockSkewProvider);
    std::optional<SentOrder> found;
    for (const SessionOrder& order : now->session->orders) {
        if (!since.madeSince(order.createdAt, now->reply, skew) || !holdsExactly(order, sent))
            continue;
        SentOrder made;
        made.id = order.id;
        if (!order.orderNumber.isEmpty())
            made.orderNumber = order.orderNumber;
        found = made;
    }
    co_return found;
}

// The order went through though its answer was lost, so its KOT printed nowhere: the cashier is told
// and prints it with one tap, once.
QCoro::Task<void> offerLostKot(LiveGuard<QWidget> context, ContainerHandle container,
                               std::shared_ptr<PrintService> print, KitchenOrder order, SentOrder found) {
    const QString number = found.orderNumber.value_or(QString());
    const QString kot = number.isEmpty() ? QStringLiteral("its KOT") : QStringLiteral("KOT ") + number;
    const QString table = order.tableName.value_or(QStringLiteral("the table"));
    PrintOffer offer;
    offer.key = QStringLiteral("kot:") + found.id.value_or(number);
    offer.title = QStringLiteral("The KOT did not print");
    offer.message = QStringLiteral("The order for ") + table + QStringLiteral(" reached the server as ") +
                    kot +
                    QStringLiteral(" and is off the bill, but the server's answer was lost on the way, so ") +
                    kot + QStringLiteral(" has not printed. Print it now?");
    offer.printLabel = QStringLiteral("Print KOT");
    offer.printingText = QStringLiteral("Printing ") + kot + u'.';
    offer.print = [print, order, found, number]() -> QCoro::Task<PrintOutcome> {
        return print->kot(order.lines, found.id, order.orderNote, number, QStringLiteral("Dine in"),
                          order.tableName);
    };
    QCoro::Task<bool> offering = offerPrintOnce(context.get(), std::move(container), std::move(offer));
    co_await std::move(offering);
}

// Said under the error of a kitchen order that may have arrived all the same. A bill in doubt is
// worded by postSettle (kMayHaveRecordedSale).
const QString kMayHaveReachedKitchen =
    QStringLiteral("It may have reached the kitchen: check the table before sending again.");

// After a send whose answer was lost: what the server made of it, when it can be found (a kitchen
// order on the table), given the moment the send began.
template <typename R> using LostAnswerCheck = std::function<QCoro::Task<std::optional<R>>(SentMoment)>;

// The bill is done with: what was sent leaves it, the checkout and the table go, the categories count.
void tidyAfterSend(ProviderContainer& container, const Cart& sent) {
    removeSentLines(container, sent);
    container.notifier(checkoutProvider).reset();
    container.notifier(orderTargetProvider).clearTable();
}

// The common tail: send, tidy the bill, say so, hand on, print. Once the screen has gone the
// outcome shows over the window: what the cashier did is never passed over in silence.
template <typename R>
QCoro::Task<bool> _run(LiveGuard<QWidget> context, std::function<QCoro::Task<R>()> action,
                       std::function<QString(const R&)> message, std::function<QCoro::Task<void>(R)> after,
                       std::function<void()> onDone, ContainerHandle container, Cart sent,
                       QString mayHaveArrived, LostAnswerCheck<R> lost = {},
                       std::function<QCoro::Task<void>(R)> afterLost = {}) {
    SendingLock lock(container, sent);
    const SentMoment moment = SentMoment::now();
    std::exception_ptr error;
    bool answered = false;
    try {
        QCoro::Task<R> sending = action();
        R result = co_await std::move(sending);
        answered = true;
        lock.release();
        tidyAfterSend(*container, sent);
        if (QWidget* host = settleOutcomeHost(context.get()))
            AppToast::success(host, message(result));
        onDone();
        QCoro::Task<void> afterwards = after(std::move(result));
        co_await std::move(afterwards);
        co_return true;
    } catch (...) {
        error = std::current_exception();
    }
    if (!container)
        co_return false;
    // A failure after the answer (printing, the dialog) is only shown: the bill is already tidied.
    if (!answered && lost && afterLost && settleOutcomeUnknown(error)) {
        QCoro::Task<std::optional<R>> checking = lost(moment);
        std::optional<R> found = co_await std::move(checking);
        if (found && container) {
            lock.release();
            tidyAfterSend(*container, sent);
            onDone();
            QCoro::Task<void> afterwards = afterLost(std::move(*found));
            co_await std::move(afterwards);
            co_return true;
        }
    }
    QWidget* host = settleOutcomeHost(context.get());
    if (!host)
        co_return false;
    try {
        std::rethrow_exception(error);
    } catch (const CheckoutFailure&) {
        showSettleFailure(host, error);
    } catch (...) {
        if (sendMayHaveArrived(error))
            AppToast::error(host, ServerRefusal::from(error).detail() + u'\n' + mayHaveArrived,
                            ToastDuration::extended);
        else
            AppToast::problem(host, error);
    }
    co_return false;
}

QHash<QString, int> itemCountsOf(const Cart& cart) {
    QHash<QString, int> counts;
    for (const auto& [id, units] : cart.itemCounts())
        counts.insert(id, units);
    return counts;
}

// Step 5: the checkout dialog takes the money, the quick bill settles it, and the bill prints from
// the payment-complete dialog.
QCoro::Task<bool> _runCounterSale(LiveGuard<QWidget> context, ContainerHandle container, Cart cart,
                                  std::shared_ptr<CheckoutService> service, CategoryQuantities categories) {
    const std::optional<PosSession> session = container->read(sessionProvider);
    CheckoutNotifier& checkout = container->notifier(checkoutProvider);
    if (session)
        checkout.begin(cart.subtotal(), cart.exemptSubtotal(), session->taxEnabled, session->taxName,
                       session->taxPercent, session->taxInclusive, session->taxApplyAll, itemCountsOf(cart));
    else
        checkout.begin(cart.subtotal(), cart.exemptSubtotal(), false, QStringLiteral("Tax"), 0, false, true,
                       itemCountsOf(cart));

    const QList<PrintLine> lines = printLinesOf(cart);
    CheckoutEstimate estimate;
    estimate.lines = lines;
    estimate.kindLabel = QStringLiteral("Counter sale");
    const int count = cart.count();
    const QString subtitle =
        QString::number(count) + (count == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
    QCoro::Task<std::optional<CheckoutState>> paying = showCheckout(
        context.get(), *container, std::move(estimate), QStringLiteral("Counter sale"), subtitle);
    const std::optional<CheckoutState> paid = co_await std::move(paying);
    if (!container)
        co_return false;
    if (!paid) {
        container->notifier(checkoutProvider).reset();
        co_return false;
    }
    if (!context)
        co_return false;

    // A sale whose last settle may have been recorded is posted again only when the cashier says so;
    // otherwise the bill and the checkout stay as they are. The doubt of a bill gone since is over.
    dropDoubtsOfOtherBills(*container, cart);
    const QString doubtKey = quickBillDoubtKey(cart);
    QCoro::Task<bool> confirming = confirmSettleAgain(context.get(), *container, doubtKey);
    const bool again = co_await std::move(confirming);
    if (!again || !context || !container)
        co_return false;

    const CheckoutState state = *paid;
    const std::optional<QString> orderNote = cart.orderNote;
    std::shared_ptr<PrintService> print = container->read(printServiceProvider);
    std::function<QCoro::Task<std::optional<QString>>()> action = [service, state, cart, container,
                                                                   doubtKey] {
        std::function<QCoro::Task<std::optional<QString>>()> post = [service, state, cart] {
            return service->quickBill(state, cart);
        };
        return postSettle(container, doubtKey, std::move(post));
    };
    std::function<QString(const std::optional<QString>&)> message = [](const std::optional<QString>& number) {
        return number ? QStringLiteral("Paid. Bill ") + *number + QStringLiteral(".")
                      : QStringLiteral("Paid.");
    };
    std::function<QCoro::Task<void>(std::optional<QString>)> after =
        [print, lines, orderNote, state, context, container](std::optional<QString> number) {
            return _afterCounterSale(print, lines, orderNote, state, number.value_or(QString()), context,
                                     container);
        };
    std::function<void()> onDone = [categories] { CategoryUsage::record(categories); };
    QCoro::Task<bool> running =
        _run<std::optional<QString>>(context, std::move(action), std::move(message), std::move(after),
                                     std::move(onDone), container, cart, kMayHaveRecordedSale);
    co_return co_await std::move(running);
}

QCoro::Task<bool> _runChargeFlow(LiveGuard<QWidget> context, ContainerHandle container) {
    // Step 1: the order type.
    const OrderTarget start = container->read(orderTargetProvider);
    std::optional<PosOrderType> type;
    bool tableChosen = false;
    if (start.type == PosOrderType::dineIn && start.tableId) {
        type = PosOrderType::dineIn;
        tableChosen = true;
    } else if (start.type == PosOrderType::takeaway) {
        type = PosOrderType::takeaway;
    } else {
        const QList<PosOrderType> types = container->read(availableOrderTypesProvider);
        if (types.size() == 1) {
            type = types.first();
        } else {
            QCoro::Task<QList<PosOrderType>> ranking = OrderTypeUsage::ranked(types);
            const QList<PosOrderType> ranked = co_await std::move(ranking);
            if (!context)
                co_return false;
            QCoro::Task<std::optional<PosOrderType>> asking = showOrderTypeDialog(context.get(), ranked);
            type = co_await std::move(asking);
            if (!type)
                co_return false;
            OrderTypeUsage::record(*type);
        }
    }

    // Step 2: the table.
    container->notifier(orderTargetProvider).setType(*type);
    if (*type == PosOrderType::dineIn && !tableChosen) {
        if (!context)
            co_return false;
        QCoro::Task<bool> picking = showTableDrawer(context.get(), *container);
        if (!co_await std::move(picking))
            co_return false;
    }

    // Step 3.
    if (!context)
        co_return false;
    const OrderTarget target = container->read(orderTargetProvider);
    const Cart cart = container->read(cartProvider);
    const std::shared_ptr<CheckoutService> service = container->read(checkoutServiceProvider);
    const CategoryQuantities categories = CategoryUsage::usesOf(cart);

    if (*type == PosOrderType::quickOrder) {
        QCoro::Task<bool> selling = _runCounterSale(context, container, cart, service, categories);
        co_return co_await std::move(selling);
    }

    // Step 4: a kitchen order.
    KitchenOrder order;
    order.isTakeaway = *type == PosOrderType::takeaway;
    order.tableId = target.tableId;
    order.tableName = target.tableName;
    if (*type == PosOrderType::dineIn && target.tableName)
        order.suffix = QStringLiteral(" to ") + *target.tableName;
    order.lines = printLinesOf(cart);
    order.orderNote = cart.orderNote;

    std::shared_ptr<PrintService> print = container->read(printServiceProvider);
    std::function<QCoro::Task<SentOrder>()> action = [service, cart, target] {
        return service->sendToKitchen(cart, target);
    };
    std::function<QString(const SentOrder&)> message = [order](const SentOrder& result) {
        return kitchenToast(order, result);
    };
    std::function<QCoro::Task<void>(SentOrder)> after = [print, order](SentOrder result) {
        return printKitchen(print, order, std::move(result));
    };
    std::function<void()> onDone = [categories] { CategoryUsage::record(categories); };
    // A table's order whose answer was lost is looked for on the table before the cashier is asked to
    // check and send again.
    LostAnswerCheck<SentOrder> lost;
    std::function<QCoro::Task<void>(SentOrder)> afterLost;
    if (order.tableId && !order.isTakeaway) {
        const QString tableId = *order.tableId;
        lost = [container, tableId, cart](SentMoment since) {
            return findLostOrder(container, tableId, cart, since);
        };
        afterLost = [context, container, print, order](SentOrder found) {
            return offerLostKot(context, container, print, order, std::move(found));
        };
    }
    QCoro::Task<bool> running =
        _run<SentOrder>(context, std::move(action), std::move(message), std::move(after), std::move(onDone),
                        container, cart, kMayHaveReachedKitchen, std::move(lost), std::move(afterLost));
    const bool sent = co_await std::move(running);

    if (sent) {
        if (order.isTakeaway) {
            container->set(posModeProvider, PosMode::takeaway);
        } else if (order.tableId) {
            container->set(selectedTableProvider, order.tableId);
            container->set(posModeProvider, PosMode::tables);
        }
    }
    co_return sent;
}

} // namespace

void removeSentLines(ProviderContainer& container, const Cart& sent) {
    const Cart now = container.read(cartProvider); // a copy: every step below publishes a new cart
    CartNotifier& cart = container.notifier(cartProvider);
    const bool unchanged = now.orderNote == sent.orderNote && now.lines.size() == sent.lines.size() &&
                           std::equal(now.lines.begin(), now.lines.end(), sent.lines.begin(), sameLine);
    if (unchanged) {
        cart.clear();
        return;
    }
    for (const CartLine& line : now.lines) {
        auto was = std::find_if(sent.lines.begin(), sent.lines.end(),
                                [&line](const CartLine& s) { return s.id() == line.id(); });
        if (was == sent.lines.end())
            continue; // added meanwhile
        if (sameLine(*was, line))
            cart.remove(line.id());
        else if (was->signature() == line.signature() && was->priority() == line.priority() &&
                 line.quantity() > was->quantity())
            cart.setQuantity(line.id(), line.quantity() - was->quantity());
    }
    if (now.orderNote == sent.orderNote)
        cart.setOrderNote(QString());
}

QCoro::Task<bool> runChargeFlow(QWidget* context, ProviderContainer& container) {
    // Asked and set before the first wait, so two presses in one moment start one run.
    if (container.read(chargeBusyProvider))
        co_return false;
    const ContainerHandle handle = container.handle();
    InFlight flight(handle);
    QCoro::Task<bool> flow = _runChargeFlow(LiveGuard<QWidget>(context), handle);
    co_return co_await std::move(flow);
}
