// ctest-label: widget
// Settling a table from its session: the checkout over the table's bill, one settle request however
// often "Settle" is pressed, the busy and posting holders along the way and back at rest on every way
// out, the payment-complete dialog, and a failed settle (refused, timed out, cut off) that reloads the
// table at once so a settlement the server took shows as settled.

#include "features/table_bill/settle_flow.h"

#include "core/api/network_failure.h"
#include "core/api/server_refusal.h"
#include "core/reusable_widget/app_toast.h"
#include "core/socket/sync_bus.h"
#include "core/state/provider_container.h"
#include "core/support/app_clock.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "features/checkout/model/checkout_notifier.h"
#include "features/checkout/model/checkout_service.h"
#include "features/checkout/model/payment_mode.h"
#include "features/checkout/model/settle_doubt.h"
#include "features/customers/model/loyalty_rewards.h"
#include "features/pos/order/model/floor_plan.h"
#include "features/printing/model/print_service.h"
#include "features/tables/model/settle_guard.h"
#include "platform/memory_preference_store.h"
#include "platform/platform.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include "support/gate.h"
#include "support/long_toast.h"
#include "support/network_guard.h"
#include "support/test_main.h"

#include <exception>
#include <memory>

using ErrorMaker = std::function<std::exception_ptr()>;
// Lets a test row carry a function that makes the error. It stands at global scope because the
// macro specialises a Qt template.
Q_DECLARE_METATYPE(ErrorMaker)

namespace {

// Keeps what one settle request was given. The state is a copy, so it can still be checked after
// the checkout has been reset.
struct Settled {
    CheckoutState state;
    QString tableId;
    QString sessionId;
};

// Replaces the settle request alone. A test steers it from outside: the gate holds the answer
// back, failure makes it throw, and billNumber is what a success returns.
class FakeCheckoutService : public CheckoutService {
public:
    explicit FakeCheckoutService(ProviderContainer* container) : CheckoutService(nullptr, container) {}

    QCoro::Task<std::optional<QString>> settleTable(CheckoutState state, QString tableId,
                                                    QString tableSessionId) override {
        // Recorded before the wait, so a test can see that the request went out while the answer
        // is still held back.
        settled.append(Settled{state, tableId, tableSessionId});
        // With the gate closed the coroutine stops here until open is called, which gives a test
        // time to press again or close the panel. Tests that leave the gate alone pass straight
        // through.
        co_await gate;
        // Checked after the gate, like a server that answers late. The exception travels through
        // the task and is thrown again where the caller awaits it.
        if (failure)
            std::rethrow_exception(failure);
        co_return billNumber;
    }

    QList<Settled> settled;
    std::optional<QString> billNumber = QStringLiteral("512");
    std::exception_ptr failure;
    Gate gate;
};

class SilentPrintService : public PrintService {};

PaymentMode mode(const char* name, const char* iconKey) {
    PaymentMode m;
    m.id = QStringLiteral("pm-") + QString::fromLatin1(name);
    m.name = QString::fromLatin1(name);
    m.iconKey = QString::fromLatin1(iconKey);
    return m;
}

// Here the menu item id comes from the dish id, so each dish of the table has its own key in the
// checkout's item counts, such as m-i1.
SessionItem dish(const QString& id, const QString& name, int quantity, double price,
                 const QString& status = QStringLiteral("SERVED"), bool comp = false) {
    SessionItem item;
    item.id = id;
    item.menuItemId = QStringLiteral("m-") + id;
    item.name = name;
    item.quantity = quantity;
    item.price = price;
    item.status = status;
    item.isComplimentary = comp;
    return item;
}

// 640 + 120 + 60 = 820 billed; the complimentary curry and the cancelled soup bill nothing.
TableSession busyTable() {
    SessionOrder first;
    first.id = QStringLiteral("ord-104");
    first.orderNumber = QStringLiteral("104");
    // Without the cancelled soup this order has 2 + 1 + 1 units. The tea of the second order
    // brings the checkout's subtitle to 5 items, the complimentary curry included.
    first.items = {dish("i1", "Momo", 2, 640), dish("i2", "Naan", 1, 120),
                   dish("i3", "Curry", 1, 650, "SERVED", true), dish("i4", "Soup", 1, 200, "CANCELLED")};
    SessionOrder second;
    second.id = QStringLiteral("ord-107");
    second.orderNumber = QStringLiteral("107");
    second.items = {dish("i5", "Tea", 1, 60)};
    TableSession s;
    s.id = QStringLiteral("ses-t2");
    s.tableId = QStringLiteral("tbl-t2");
    s.name = QStringLiteral("T2");
    s.orders = {first, second};
    return s;
}

std::exception_ptr refusal() {
    // The server answered and said no, so the outcome is known and the toast shows this message
    // with no warning about a recorded sale.
    return std::make_exception_ptr(
        CheckoutFailure(QStringLiteral("The drawer is closed."), RefusalKind::refused));
}
std::exception_ptr timeout() {
    // The request was sent but no answer came in time, so the server may have settled the table.
    // This is the case that leaves the outcome in doubt.
    return std::make_exception_ptr(HttpFailure(
        HttpFailureKind::receiveTimeout, QStringLiteral("POST /pos-checkout: the receive time-out ran out")));
}
std::exception_ptr cutOff() {
    return std::make_exception_ptr(HttpFailure(HttpFailureKind::unknown,
                                               QStringLiteral("POST /pos-checkout: closed"),
                                               QStringLiteral("Remote host closed the connection")));
}
std::exception_ptr signedOut() {
    // Also a definite answer, but this one must pass without a toast.
    return std::make_exception_ptr(CheckoutFailure(QStringLiteral("Unauthorized"), RefusalKind::signedOut));
}

} // namespace

// Each test starts checkoutTable as a coroutine and keeps its task, works the dialogs as a cashier
// would while the flow waits, and then awaits the task to see that it ended. The checks read the
// providers, the route on top, the toast and the requests the fake service recorded.
class TestSettleFlow : public QObject {
    Q_OBJECT

    // It talks to no server: what it sends fails at once and never leaves the machine.
    kelvane_test::NoServerHosts m_noServer;

private:
    std::unique_ptr<AppClock::TestOverride> m_clock;
    std::unique_ptr<ScopedPlatform> m_platform;
    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<ProviderContainer::Scope> m_scope;
    std::unique_ptr<RouteHost> m_host;
    QLabel* m_screen = nullptr;
    // The same object the container hands out, kept under its own type so that tests can reach the
    // gate and the recorded requests. It is set when the provider is first read.
    std::shared_ptr<FakeCheckoutService> m_service;
    std::shared_ptr<void> m_following;
    // The sync changes published since init. A failed settle must add one here, and a success
    // none.
    QList<SyncChange> m_changes;

    QString topName() const { return m_host->topRoute() ? m_host->topRoute()->objectName() : QString(); }
    QWidget* top() const { return m_host->topRoute() ? m_host->topRoute()->content() : nullptr; }
    // Finds a tender by its mode property, since the tiles share one object name. A hidden or
    // disabled tile counts as missing, so QTRY_VERIFY on the result waits until the tile can
    // really be clicked.
    QAbstractButton* tile(const QString& name) const {
        if (!top())
            return nullptr;
        for (QAbstractButton* button : top()->findChildren<QAbstractButton*>("tenderTile"))
            if (button->property("mode").toString() == name && button->isVisible() && button->isEnabled())
                return button;
        return nullptr;
    }
    // Cash takes 500, Card the rest, then "Finish checkout".
    void payWithTwoTenders();
    // Empty when no toast is up, so callers need no null check.
    static QString toast() { return AppToast::current() ? AppToast::current()->message() : QString(); }

private slots:
    // Qt Test calls init and cleanup around each test, and around each data row too, so no row
    // sees the state of the one before.
    void init();
    void cleanup();

    void closingTheCheckoutResetsIt();
    void aDoublePressSettlesOnce();
    void withoutABillNumberTheFirstOrdersShows();
    void aFailedSettleReloadsTheTable_data();
    void aFailedSettleReloadsTheTable();
    void aSettleInDoubtAsksBeforeItPostsAgain();
    void aSettleShowsItsOutcomeAfterThePanelClosed();
};

void TestSettleFlow::init() {
    m_clock = std::make_unique<AppClock::TestOverride>(QDateTime(QDate(2026, 3, 2), QTime(20, 15)));
    // Copies the current platform and swaps the preference store for a new one in memory, so
    // nothing a test saves reaches the disk or the next test.
    m_platform = std::make_unique<ScopedPlatform>([] {
        Platform p = ::platform();
        p.preferenceStore = std::make_shared<MemoryPreferenceStore>();
        return p;
    }());
    m_container = std::make_unique<ProviderContainer>(std::vector<Override>{
        checkoutServiceProvider.overrideWith([this](Ref& ref) {
            // The provider returns the base type, so the fake is stored in the member first.
            // Returning the same pointer keeps the test and the flow on one object.
            m_service = std::make_shared<FakeCheckoutService>(&ref.container());
            return std::shared_ptr<CheckoutService>(m_service);
        }),
        printServiceProvider.overrideWith(
            [](Ref&) { return std::shared_ptr<PrintService>(std::make_shared<SilentPrintService>()); }),
        floorPlanProvider.overrideWithValue(FloorPlan{}),
        paymentModesProvider.overrideWithValue(
            QList<PaymentMode>{mode("Cash", "cash"), mode("Card", "card")}),
        loyaltyRewardsProvider.overrideWithValue(QList<LoyaltyReward>{}),
    });
    m_scope = std::make_unique<ProviderContainer::Scope>(*m_container);
    PosSession cashier;
    cashier.name = QStringLiteral("Asha Rai");
    cashier.permissions = {QStringLiteral("MANAGE_CHECKOUT"), QStringLiteral("MANAGE_ORDERS")};
    cashier.restaurantId = QStringLiteral("rst-1");
    m_container->set(sessionProvider, cashier);
    // Read for its side effect: it makes the override above run now. Without it m_service would
    // still be null when a test sets its gate or failure before opening the checkout.
    m_container->read(checkoutServiceProvider);
    m_changes.clear();
    // The returned handle is kept in a member for the whole test, and cleanup drops it before the
    // container.
    m_following = m_container->read(syncBusProvider)->subscribe([this](const SyncChange& change) {
        m_changes.append(change);
    });
    m_host = std::make_unique<RouteHost>();
    m_screen = new QLabel(QStringLiteral("Tables"));
    m_host->resize(1280, 860);
    m_host->setScreen(m_screen);
    m_host->show();
    // Makes this host the one that routes open on, so topName and routeCount see the dialogs of
    // the flow.
    RouteHost::setInstance(m_host.get());
}

void TestSettleFlow::cleanup() {
    // Moves the test clock ten seconds on so that an ordinary toast is due and can be dismissed
    // before the next test. This has to happen while the clock override is still in place.
    AppClock::advance(std::chrono::seconds(10));
    AppToast::dismissIfDue();
    // Cleared before the host is destroyed, so the shared pointer to it never dangles. From here
    // on things go down in roughly the reverse of the order in init: host, subscription, scope,
    // container, and the clock last.
    RouteHost::setInstance(nullptr);
    m_host.reset();
    m_following.reset();
    m_scope.reset();
    m_container.reset();
    m_service.reset();
    m_platform.reset();
    m_clock.reset();
}

void TestSettleFlow::payWithTwoTenders() {
    QTRY_VERIFY(tile(QStringLiteral("Cash")));
    QTest::mouseClick(tile(QStringLiteral("Cash")), Qt::LeftButton);
    CheckoutNotifier& checkout = m_container->notifier(checkoutProvider);
    // Lowers the cash payment to 500 of the 820 due, which leaves 320 for the card. The id is read
    // from the provider because the payment was only created by the click.
    checkout.updatePaymentAmount(m_container->read(checkoutProvider).payments.first().id, 500);
    // Looked up again rather than kept from before, as the tile must be visible and enabled after
    // the amount has changed.
    QTRY_VERIFY(tile(QStringLiteral("Card")));
    QTest::mouseClick(tile(QStringLiteral("Card")), Qt::LeftButton);
    auto* finish = top()->findChild<QAbstractButton*>("checkoutFinish");
    // This exact text is the sign that the payments cover the bill with no change due, so the
    // click waits for it. When too much is paid the button shows the change instead.
    QTRY_COMPARE(finish->text(), QStringLiteral("Finish checkout"));
    QTest::mouseClick(finish, Qt::LeftButton);
}

void TestSettleFlow::closingTheCheckoutResetsIt() {
    // The task must be kept: the flow stops at the open checkout and goes on only as the event
    // loop runs and the dialog is answered.
    QCoro::Task<void> flow = checkoutTable(m_screen, *m_container, busyTable());
    QTRY_COMPARE(topName(), QStringLiteral("checkoutRoute"));
    QVERIFY(m_container->read(settleBusyProvider));
    QCOMPARE(top()->findChild<QLabel*>("checkoutTitle")->text(), QStringLiteral("T2"));
    QCOMPARE(top()->findChild<QLabel*>("checkoutSubtitle")->text(), QStringLiteral("5 items · 2 KOTs"));
    const CheckoutState begun = m_container->read(checkoutProvider);
    QCOMPARE(begun.subtotal, 820.0);
    // Counts units by menu item for dishes that are billed. The complimentary m-i3 and the
    // cancelled m-i4 are missing on purpose.
    QCOMPARE(begun.itemCounts, (QHash<QString, int>{{"m-i1", 2}, {"m-i2", 1}, {"m-i5", 1}}));

    top()->findChild<QAbstractButton*>("checkoutClose")->click();
    // Runs the event loop until the flow has ended. The checks on the holders come after it,
    // because the busy flag is released at the end of the flow.
    QCoro::waitFor(std::move(flow));
    QCOMPARE(m_container->read(checkoutProvider), CheckoutState{});
    QVERIFY(!m_container->read(settleBusyProvider));
    QCOMPARE(m_container->read(settlePostingProvider), std::nullopt);
    QVERIFY(m_service->settled.isEmpty());
    QVERIFY(!m_host->anyRouteOpen());
}

void TestSettleFlow::aDoublePressSettlesOnce() {
    // Closed before the checkout starts, so the request stays under way for the checks in the
    // middle.
    m_service->gate.closed = true;
    QCoro::Task<void> flow = checkoutTable(m_screen, *m_container, busyTable());
    QCoro::Task<void> second = checkoutTable(m_screen, *m_container, busyTable());
    // Ready at once means the second press returned without opening or waiting for anything,
    // because the first had already taken the busy flag.
    QVERIFY(second.isReady());
    QTRY_COMPARE(topName(), QStringLiteral("checkoutRoute"));
    QCOMPARE(m_host->routeCount(), 1);
    payWithTwoTenders();

    // The request is on its way: this session's button spins, every "Settle" stays disabled.
    QTRY_COMPARE(m_service->settled.size(), 1);
    QCOMPARE(m_container->read(settlePostingProvider), std::optional<QString>(QStringLiteral("ses-t2")));
    QVERIFY(m_container->read(settleBusyProvider));
    // The same press again, now while the request is being posted and no longer while the dialog
    // is open. It must also return at once.
    QCoro::Task<void> third = checkoutTable(m_screen, *m_container, busyTable());
    QVERIFY(third.isReady());

    m_service->gate.open();
    QTRY_COMPARE(topName(), QStringLiteral("checkoutSuccessRoute"));
    QCOMPARE(toast(), QStringLiteral("Table settled."));
    QCOMPARE(m_service->settled.size(), 1);
    // A reference into the list is fine here because no further request is added while it is in
    // use.
    const Settled& settled = m_service->settled.first();
    QCOMPARE(settled.tableId, QStringLiteral("tbl-t2"));
    QCOMPARE(settled.sessionId, QStringLiteral("ses-t2"));
    QCOMPARE(settled.state.payments.size(), 2);
    QCOMPARE(settled.state.payments[0].method, QStringLiteral("Cash"));
    QCOMPARE(settled.state.payments[0].amount, 500.0);
    QCOMPARE(settled.state.payments[1].method, QStringLiteral("Card"));
    // The card took what cash left open: 820 - 500 = 320.
    QCOMPARE(settled.state.payments[1].amount, 320.0);
    // The checkout is already reset while the payment-complete dialog is still open, so that
    // dialog can't depend on the live state.
    QCOMPARE(m_container->read(checkoutProvider), CheckoutState{});
    // Posting ends with the answer, but busy lasts until the dialog is closed. The two holders are
    // released at different times.
    QCOMPARE(m_container->read(settlePostingProvider), std::nullopt);
    QCOMPARE(top()->findChild<QLabel*>("successReference")->text(), QStringLiteral("Table T2  ·  Bill 512"));
    // Still one settlement while the payment-complete dialog is up.
    QVERIFY(m_container->read(settleBusyProvider));

    top()->findChild<QAbstractButton*>("successDone")->click();
    QCoro::waitFor(std::move(flow));
    QVERIFY(!m_container->read(settleBusyProvider));
    QVERIFY(m_changes.isEmpty()); // the service itself reloads after a success
}

void TestSettleFlow::withoutABillNumberTheFirstOrdersShows() {
    // The settle still succeeds, but brings no number, so the dialog falls back to 104, the number
    // of the table's first order.
    m_service->billNumber = std::nullopt;
    QCoro::Task<void> flow = checkoutTable(m_screen, *m_container, busyTable());
    QTRY_COMPARE(topName(), QStringLiteral("checkoutRoute"));
    payWithTwoTenders();
    QTRY_COMPARE(topName(), QStringLiteral("checkoutSuccessRoute"));
    QCOMPARE(top()->findChild<QLabel*>("successReference")->text(), QStringLiteral("Table T2  ·  Bill 104"));
    top()->findChild<QAbstractButton*>("successDone")->click();
    QCoro::waitFor(std::move(flow));
}

void TestSettleFlow::aFailedSettleReloadsTheTable_data() {
    QTest::addColumn<ErrorMaker>("error");
    QTest::addColumn<bool>("silent");
    // The rows hold the maker functions and not the exceptions, so the error is created when the
    // row runs.
    QTest::newRow("refused") << ErrorMaker(refusal) << false;
    QTest::newRow("timed out") << ErrorMaker(timeout) << false;
    QTest::newRow("cut off") << ErrorMaker(cutOff) << false;
    QTest::newRow("signed out") << ErrorMaker(signedOut) << true;
}

void TestSettleFlow::aFailedSettleReloadsTheTable() {
    QFETCH(ErrorMaker, error);
    QFETCH(bool, silent);
    // Kept in a local because the expected text further down is worked out from this very
    // exception.
    const std::exception_ptr failure = error();
    m_service->failure = failure;
    QCoro::Task<void> flow = checkoutTable(m_screen, *m_container, busyTable());
    QTRY_COMPARE(topName(), QStringLiteral("checkoutRoute"));
    payWithTwoTenders();
    // Can be awaited right after paying: a failed settle opens no further dialog that would wait
    // for a click.
    QCoro::waitFor(std::move(flow));

    QCOMPARE(m_service->settled.size(), 1);
    // One reload, for this table and covering "tables". It is what makes a settlement show up if
    // the server took it although the answer was lost.
    QCOMPARE(m_changes.size(), 1);
    QCOMPARE(m_changes[0].tableId, std::optional<QString>(QStringLiteral("tbl-t2")));
    QVERIFY(m_changes[0].names(u"tables"));
    QVERIFY(!m_host->anyRouteOpen()); // no payment-complete dialog
    if (silent) {
        QVERIFY(!AppToast::current() || toast().isEmpty());
    } else {
        QString expected;
        // Rethrown to sort it by type. A CheckoutFailure shows its own message, and any other
        // error shows the server detail with the warning added below it.
        try {
            std::rethrow_exception(failure);
        } catch (const CheckoutFailure& refused) {
            expected = refused.message();
        } catch (...) {
            // The settle may have been recorded: the cashier is told to look before charging again.
            expected = ServerRefusal::from(failure).detail() +
                       QStringLiteral("\nThe server may have recorded this sale. Check the day book before "
                                      "charging again.");
        }
        QCOMPARE(toast(), expected);
        QCOMPARE(AppToast::current()->type(), ToastType::error);
        // A refusal is an ordinary error toast. The longer stay is checked only where the outcome
        // is unknown, here the time-out and the cut connection.
        if (settleOutcomeUnknown(failure)) // long enough to read, until the cashier closes it
            QVERIFY(kelvane_test::staysUntilClosed(expected, false));
    }
    // The checkout is kept; "Settle" works again.
    QCOMPARE(m_container->read(checkoutProvider).payments.size(), 2);
    QVERIFY(!m_container->read(settleBusyProvider));
    QCOMPARE(m_container->read(settlePostingProvider), std::nullopt);
}

void TestSettleFlow::aSettleInDoubtAsksBeforeItPostsAgain() {
    m_service->failure = timeout();
    QCoro::Task<void> first = checkoutTable(m_screen, *m_container, busyTable());
    QTRY_COMPARE(topName(), QStringLiteral("checkoutRoute"));
    payWithTwoTenders();
    QCoro::waitFor(std::move(first));
    QCOMPARE(m_service->settled.size(), 1);
    // The next request would succeed, so a count that stays at 1 below shows that the question
    // held it back and not another failure.
    m_service->failure = nullptr;

    // Paid again: the question comes first, and "Cancel" posts nothing and keeps the checkout.
    QCoro::Task<void> second = checkoutTable(m_screen, *m_container, busyTable());
    QTRY_COMPARE(topName(), QStringLiteral("checkoutRoute"));
    payWithTwoTenders();
    QTRY_COMPARE(topName(), QStringLiteral("confirmAction"));
    // Checked while the question is still open: nothing may be posted before it is answered.
    QCOMPARE(m_service->settled.size(), 1);
    top()->findChild<QAbstractButton*>("confirmCancelButton")->click();
    QCoro::waitFor(std::move(second));
    QCOMPARE(m_service->settled.size(), 1);
    // Two payments and not four: those kept from the failed attempt are not added to the ones
    // entered now.
    QCOMPARE(m_container->read(checkoutProvider).payments.size(), 2);
    QVERIFY(!m_container->read(settleBusyProvider));

    // Confirmed, it posts once more and the table is settled.
    QCoro::Task<void> third = checkoutTable(m_screen, *m_container, busyTable());
    QTRY_COMPARE(topName(), QStringLiteral("checkoutRoute"));
    payWithTwoTenders();
    // Asked again although the same question was cancelled before. Cancelling doesn't settle the
    // doubt about the first request.
    QTRY_COMPARE(topName(), QStringLiteral("confirmAction"));
    top()->findChild<QAbstractButton*>("confirmButton")->click();
    QTRY_COMPARE(topName(), QStringLiteral("checkoutSuccessRoute"));
    // The timed-out request and the confirmed one. The cancelled round in between added none.
    QCOMPARE(m_service->settled.size(), 2);
    top()->findChild<QAbstractButton*>("successDone")->click();
    QCoro::waitFor(std::move(third));
}

// The table's panel was closed while the settle was on its way: the payment is on the server, so
// the cashier still gets the toast and the payment-complete dialog with its change and bill.
void TestSettleFlow::aSettleShowsItsOutcomeAfterThePanelClosed() {
    m_service->gate.closed = true;
    // A child of the screen, passed to the flow as its widget so that it can be deleted alone
    // while the screen and the route host live on.
    auto* panel = new QWidget(m_screen);
    QCoro::Task<void> flow = checkoutTable(panel, *m_container, busyTable());
    QTRY_COMPARE(topName(), QStringLiteral("checkoutRoute"));
    QTRY_VERIFY(tile(QStringLiteral("Cash")));
    QTest::mouseClick(tile(QStringLiteral("Cash")), Qt::LeftButton);
    m_container->notifier(checkoutProvider)
        .updatePaymentAmount(m_container->read(checkoutProvider).payments.first().id, 1000);
    auto* finish = top()->findChild<QAbstractButton*>("checkoutFinish");
    QTRY_VERIFY(finish->text().startsWith(QLatin1String("Finish"))); // "Finish · Change 180.00"
    QTest::mouseClick(finish, Qt::LeftButton);
    // Waits until the request is recorded, so the panel is deleted while the flow is held at the
    // gate and not while the checkout is still open.
    QTRY_COMPARE(m_service->settled.size(), 1);
    // The flow must not touch this widget once it resumes. The toast and the dialog have to come
    // up without it.
    delete panel;
    m_service->gate.open();

    QTRY_COMPARE(topName(), QStringLiteral("checkoutSuccessRoute"));
    QCOMPARE(toast(), QStringLiteral("Table settled."));
    QCOMPARE(top()->findChild<QLabel*>("successReference")->text(), QStringLiteral("Table T2  ·  Bill 512"));
    const QString change = top()->findChild<QWidget*>("successChange")->property("amount").toString();
    // Only the end of the text is compared, which leaves the currency in front of the amount open.
    QVERIFY2(change.endsWith(QLatin1String("180.00")), qPrintable(change)); // 1000 for 820
    QVERIFY(top()->findChild<QWidget*>("successPrintAreas"));
    QCOMPARE(m_service->settled.size(), 1);
    QCOMPARE(m_container->read(checkoutProvider), CheckoutState{});
    top()->findChild<QAbstractButton*>("successDone")->click();
    QCoro::waitFor(std::move(flow));
    // The busy flag is released even though the panel that started the flow is gone. Otherwise
    // "Settle" would stay disabled for all tables.
    QVERIFY(!m_container->read(settleBusyProvider));
}

KELVANE_TEST_MAIN(TestSettleFlow)
#include "test_settle_flow.moc"
