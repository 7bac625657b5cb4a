/*
 * Runs the real charge flow on a small till whose services are replaced. ChargeTill fills a
 * provider container with a fake checkout, a recording printer and fixed lists, shows a label as
 * the sell screen and starts runChargeFlow against both. The fakes share one habit: they note
 * their arguments first and only then wait, fail or answer, so a test can look at a call that is
 * still under way. A test sets up the session, cart and wanted answer first, then calls charge()
 * and drives the routes that open in the host.
 */
#pragma once

// A till for the charge flow: a route host with a sell screen, a checkout service that answers what
// the test says (and can hold its answer), a print service that records, and recorded follow-ups.

#include "core/api/session_store_provider.h"
#include "core/state/provider.h"
#include "core/support/app_clock.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "features/checkout/model/checkout_service.h"
#include "features/checkout/model/payment_mode.h"
#include "features/customers/model/loyalty_rewards.h"
#include "features/pos/order/model/cart.h"
#include "features/pos/order/model/charge_request.h"
#include "features/pos/order/model/floor_plan.h"
#include "features/pos/order/model/order_type.h"
#include "features/printing/model/print_service.h"
#include "flows/charge_flow.h"
#include "platform/memory_preference_store.h"
#include "platform/memory_secure_store.h"
#include "platform/platform.h"
#include "support/gate.h"

#include <QDateTime>
#include <QLabel>

#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

namespace charge_test {

// Held by value, so the record still shows what was sent after the flow has emptied the live cart.
struct Sent {
    Cart cart;
    OrderTarget target;
};

// Both calls take the same steps: record, wait at the gate, then throw or answer. With the gate
// closed a call is already counted but not yet answered, which is how a test catches a bill on its
// way.
class FakeCheckoutService : public CheckoutService {
public:
    explicit FakeCheckoutService(ProviderContainer* container) : CheckoutService(nullptr, container) {}

    QCoro::Task<SentOrder> sendToKitchen(Cart cart, OrderTarget target) override {
        sent.append(Sent{cart, target});
        if (onSend)
            onSend();
        co_await gate;
        // Read after the gate, so a failure set while the call is held still decides how it ends.
        if (failure)
            std::rethrow_exception(failure);
        co_return answer;
    }

    QCoro::Task<std::optional<QString>> quickBill(CheckoutState state, Cart cart) override {
        billed.append({state, cart});
        co_await gate;
        if (failure)
            std::rethrow_exception(failure);
        co_return billNumber;
    }

    QList<std::pair<CheckoutState, Cart>> billed;
    // Starts as nullopt, so a test that expects a number in the toast or dialog has to set one.
    std::optional<QString> billNumber;
    QList<Sent> sent;
    std::function<void()> onSend; // called as an order is handed over
    SentOrder answer;
    // Stays in force for each later call until the test sets it back to nullptr.
    std::exception_ptr failure;
    Gate gate;
};

struct Printed {
    QString call; // "kot" or "kotStandby"
    int lines = 0;
    std::optional<QString> orderId;
    std::optional<QString> orderNote;
    QString number;
    QString kindLabel;
    std::optional<QString> tableName;
};

// Keeps one Printed entry per call, in call order. Both kinds go into the same list and are told
// apart by the call field.
class RecordingPrintService : public PrintService {
public:
    QCoro::Task<PrintOutcome> kot(QList<PrintLine> lines, std::optional<QString> orderId,
                                  std::optional<QString> orderNote, QString number, QString kindLabel,
                                  std::optional<QString> tableName) override {
        printed.append(Printed{QStringLiteral("kot"), int(lines.size()), orderId, orderNote, number,
                               kindLabel, tableName});
        // Comes after the append, so a print that fails is still counted as attempted. kotStandby
        // does not look at this flag.
        if (breaks)
            throw std::runtime_error("spool folder is not writable");
        co_return PrintOutcome{};
    }
    QCoro::Task<void> kotStandby(QList<PrintLine> lines, QString orderId, std::optional<QString> orderNote,
                                 QString number, QString kindLabel,
                                 std::optional<QString> tableName) override {
        printed.append(Printed{QStringLiteral("kotStandby"), int(lines.size()), orderId, orderNote, number,
                               kindLabel, tableName});
        co_return;
    }

    QList<Printed> printed;
    bool breaks = false;
};

inline MenuItem item(const QString& id, const QString& name, double price, const QString& category = {}) {
    MenuItem::Fields fields;
    fields.id = id;
    fields.name = name;
    fields.price = price;
    fields.categoryId = category;
    return MenuItem(fields);
}

// The id is derived from the name: "Cash" becomes "pm-Cash". Two modes with the same name would
// therefore share an id.
inline PaymentMode mode(const char* name, const char* iconKey) {
    PaymentMode m;
    m.id = QStringLiteral("pm-") + QString::fromLatin1(name);
    m.name = QString::fromLatin1(name);
    m.iconKey = QString::fromLatin1(iconKey);
    return m;
}

// A cashier who may start all three kinds of order.
inline PosSession cashier() {
    PosSession session;
    session.name = QStringLiteral("Asha Rai");
    session.roleKind = QStringLiteral("CASHIER");
    session.permissions = {QStringLiteral("MANAGE_CHECKOUT"), QStringLiteral("MANAGE_ORDERS"),
                           QStringLiteral("READ_TABLES")};
    session.enableTableService = true;
    session.enableTakeaway = true;
    session.restaurantId = QStringLiteral("rst-1");
    return session;
}

// The order of the members matters, as they are built from top to bottom and destroyed in reverse.
// The preference store must exist before the platform that hands it out, and the print and service
// pointers before the container whose overrides use them.
struct ChargeTill {
    AppClock::TestOverride clock{QDateTime(QDate(2026, 3, 2), QTime(19, 30))};
    std::shared_ptr<MemoryPreferenceStore> preferences = std::make_shared<MemoryPreferenceStore>();
    // Copies the platform in force and swaps only its preference store, leaving the rest as it
    // was.
    ScopedPlatform platform{[this] {
        Platform p = ::platform();
        p.preferenceStore = preferences;
        return p;
    }()};
    std::shared_ptr<RecordingPrintService> print = std::make_shared<RecordingPrintService>();
    // Null until checkoutServiceProvider is first read, because the override creates the fake at
    // that moment.
    std::shared_ptr<FakeCheckoutService> service;
    ProviderContainer container{{
        secureStorageProvider.overrideWithValue(std::make_shared<MemorySecureStore>()),
        checkoutServiceProvider.overrideWith([this](Ref& ref) {
            // Built in the override since the fake needs the container, and kept in the member too
            // so that tests can reach the fake's own fields.
            service = std::make_shared<FakeCheckoutService>(&ref.container());
            return std::shared_ptr<CheckoutService>(service);
        }),
        printServiceProvider.overrideWith([p = print](Ref&) { return std::shared_ptr<PrintService>(p); }),
        floorPlanProvider.overrideWithValue(FloorPlan{}),
        paymentModesProvider.overrideWithValue(
            QList<PaymentMode>{mode("Cash", "cash"), mode("Card", "card")}),
        loyaltyRewardsProvider.overrideWithValue(QList<LoyaltyReward>{}),
        chargeFlowProvider.overrideWithValue(ChargeFlow(runChargeFlow)), // what the app fills in
    }};
    ProviderContainer::Scope scope{container};
    RouteHost host;
    QLabel* screen = new QLabel(QStringLiteral("Sell screen"));

    ChargeTill() {
        container.set(sessionProvider, cashier());
        host.resize(1200, 800);
        host.setScreen(screen);
        host.show();
        RouteHost::setInstance(&host);
        // Read only for its effect: it creates the fake now. Without it a test that sets
        // service->billNumber before charging would use a null pointer.
        container.read(checkoutServiceProvider);
    }
    // The body runs before the members are destroyed, so the global instance is dropped while the
    // host still exists.
    ~ChargeTill() { RouteHost::setInstance(nullptr); }

    CartNotifier& cart() { return container.notifier(cartProvider); }
    // Refers to the container's own value. Copy it before a loop that changes the cart.
    const Cart& cartNow() { return container.read(cartProvider); }
    const OrderTarget& target() { return container.read(orderTargetProvider); }

    // Makes two lines, three pieces in all: Momo twice and Tea once. Tests that compare line
    // counts expect 2, not 3.
    void fillBill() {
        cart().add(item(QStringLiteral("i-momo"), QStringLiteral("Momo"), 250, QStringLiteral("c-snacks")),
                   {}, {}, 2);
        cart().add(item(QStringLiteral("i-tea"), QStringLiteral("Tea"), 60, QStringLiteral("c-drinks")));
        cart().setOrderNote(QStringLiteral("window seat"));
    }
    void atTable() {
        container.notifier(orderTargetProvider).setTable(QStringLiteral("t-4"), QStringLiteral("T4"));
    }
    void forTakeaway() { container.notifier(orderTargetProvider).setType(PosOrderType::takeaway); }

    // The flow starts at the call and goes on while the test runs the event loop. Keep the task,
    // drive the dialogs, and wait for the result last.
    QCoro::Task<bool> charge() { return runChargeFlow(screen, container); }
};

} // namespace charge_test
