// ctest-label: widget
// The takeaway board driven like a cashier would: the bar and the empty board, columns by width,
// the pay rule on the cards, the status change and its cancel, and taking payment through the one
// settle flow (one checkout however often "Take payment" is pressed, the order's total, its customer,
// a payment finished after the card or the board left still posted once and shown as paid, and a
// settle in doubt that warns and asks before charging again).

#include "features/takeaway/takeaway_screen.h"

#include "core/api/network_failure.h"
#include "core/api/server_refusal.h"
#include "core/api/session_store_provider.h"
#include "core/reusable_widget/app_toast.h"
#include "core/state/provider_container.h"
#include "core/support/app_clock.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "features/checkout/model/checkout_notifier.h"
#include "features/checkout/model/checkout_service.h"
#include "features/checkout/model/payment_mode.h"
#include "features/customers/model/loyalty_rewards.h"
#include "features/pos/order/model/order_type.h"
#include "features/pos/order/model/pos_mode.h"
#include "features/printing/model/print_service.h"
#include "features/tables/action_dialogs.h"
#include "features/tables/model/settle_guard.h"
#include "features/takeaway/model/takeaway_actions.h"
#include "features/takeaway/model/takeaway_lists.h"
#include "platform/memory_preference_store.h"
#include "platform/platform.h"

#include "platform/memory_secure_store.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

#include "support/gate.h"
#include "support/long_toast.h"
#include "support/network_guard.h"
#include "support/test_main.h"

#include <memory>

namespace {

// Writes each status call down as one line of text and sends nothing. The base gets a null pointer
// and an empty container handle, so an override here must not fall back on the base method.
class ScreenRecordingActions : public TakeawayActions {
public:
    ScreenRecordingActions() : TakeawayActions(nullptr, ContainerHandle()) {}

    QCoro::Task<void> setStatus(QString orderId, QString status, std::optional<QString> reason) override {
        // The call is noted before the failure is thrown, so a test sees it either way. A missing
        // reason is written as "-": marking o1 ready gives "order o1 READY -", a cancel with a
        // reason "order o1 CANCELLED Customer left".
        calls.append("order " + orderId + " " + status + " " + reason.value_or("-"));
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }
    QCoro::Task<void> setItemStatus(QString itemId, QString status, std::optional<QString> reason) override {
        calls.append("item " + itemId + " " + status + " " + reason.value_or("-"));
        co_return;
    }
    QCoro::Task<void> setPartialItemStatus(QString itemId, int quantity, QString status,
                                           std::optional<QString> reason) override {
        calls.append("part " + itemId + " " + QString::number(quantity) + " " + status + " " +
                     reason.value_or("-"));
        co_return;
    }

    QStringList calls;
    // Null means success. Only setStatus throws it; the two item methods succeed whatever it
    // holds.
    std::exception_ptr failure;
};

// What one settle call was given, kept by value: the checkout is reset once a sale is done, and
// the tests compare the state as it was when posted.
struct Settled {
    CheckoutState state;
    QString orderId;
};

// Settles without a server. A call goes through three steps: it is noted, it waits at the gate,
// then it throws the failure or returns the bill number. The gate lets a test stop between the
// post and its answer.
class FakeCheckoutService : public CheckoutService {
public:
    explicit FakeCheckoutService(ProviderContainer* container) : CheckoutService(nullptr, container) {}

    QCoro::Task<std::optional<QString>> settleExistingOrder(CheckoutState state, QString orderId) override {
        // Noted before the wait, so a test can wait for settled.size() to be 1 with the gate
        // closed and know that the post is out and unanswered.
        settled.append(Settled{state, orderId});
        co_await gate;
        // Looked at after the gate, so a failure set while a call waits still counts for that
        // call.
        if (failure)
            std::rethrow_exception(failure);
        co_return billNumber;
    }

    QList<Settled> settled;
    std::exception_ptr failure;
    // Shows up on the success page as "Bill 512".
    std::optional<QString> billNumber = QStringLiteral("512");
    Gate gate;
};

class SilentPrintService : public PrintService {};

// The one payment mode the container offers, so a test can press the first tender tile it finds.
PaymentMode cash() {
    PaymentMode m;
    m.id = QStringLiteral("pm-cash");
    m.name = QStringLiteral("Cash");
    m.iconKey = QStringLiteral("cash");
    return m;
}

// The amount still owed comes before the total, and both are doubles, so swapping them compiles:
// order("o1", "17", 500, 1300) owes 500 of 1300. The item count is 2 whatever lines are loaded
// with the order.
TakeawayOrder order(const QString& id, const QString& number, double remaining, double total,
                    const QString& status = QStringLiteral("READY")) {
    TakeawayOrder o;
    o.id = id;
    o.orderNumber = number;
    o.status = status;
    o.remainingAmount = remaining;
    o.totalAmount = total;
    o.itemsCount = 2;
    return o;
}

TakeawayLine screenDish(const QString& id, const QString& status, int quantity = 1, double price = 100) {
    TakeawayLine line;
    line.id = id;
    line.name = QStringLiteral("Dish ") + id;
    line.status = status;
    line.quantity = quantity;
    line.price = price;
    return line;
}

// Enough for every action tested here. Without CANCEL_ORDER_ITEM the status choice loses its
// CANCELLED tile, and with an empty list it does not open.
const QStringList kScreenEverything = {"MANAGE_ORDERS", "CANCEL_ORDER_ITEM", "MANAGE_CHECKOUT"};

} // namespace

// Each test gets its own container, host and board from init, and cleanup takes them down again.
// The tests press the real board and read the result from the host's top route, the toast, the
// providers and the two recording fakes.
class TestTakeawayScreen : public QObject {
    Q_OBJECT

    // It talks to no server: what it sends fails at once and never leaves the machine.
    kelvane_test::NoServerHosts m_noServer;

private:
    std::unique_ptr<AppClock::TestOverride> m_clock;
    std::unique_ptr<ScopedPlatform> m_platform;
    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<ProviderContainer::Scope> m_scope;
    std::unique_ptr<RouteHost> m_host;
    // The host holds the board after setScreen, so this is a plain pointer. It has to be set to
    // null when the host or its screen goes.
    TakeawayScreen* m_board = nullptr;
    // This and m_service are filled by the provider factories in init, so they point to the very
    // objects the board works with.
    std::shared_ptr<ScreenRecordingActions> m_actions;
    std::shared_ptr<FakeCheckoutService> m_service;
    // What the next run of the orders provider answers; m_lines does the same for the dishes.
    // Changing them alone does nothing until the providers are invalidated, which load does.
    QList<TakeawayOrder> m_orders;
    TakeawayLines m_lines;
    // Counts the runs of the orders provider. It is not set back between tests, so a test notes
    // the value first and compares with that plus one.
    int m_orderLoads = 0;

    // Can be called again in the middle of a test: the board then acts on the new permissions
    // without being rebuilt.
    void signIn(const QStringList& permissions) {
        PosSession cashier;
        cashier.name = QStringLiteral("Asha Rai");
        cashier.currency = QStringLiteral("Rs");
        cashier.restaurantId = QStringLiteral("rst-1");
        cashier.permissions = permissions;
        m_container->set(sessionProvider, cashier);
    }
    // Plays a reload of the board. The new data must be in place before the invalidation, because
    // the factories copy the members when they run. It returns once both providers have finished
    // loading.
    void load(QList<TakeawayOrder> orders, TakeawayLines lines = {}) {
        m_orders = std::move(orders);
        m_lines = std::move(lines);
        m_container->invalidate(takeawayOrdersProvider);
        m_container->invalidate(takeawayLinesProvider);
        QTRY_VERIFY(!m_container->read(takeawayOrdersProvider).isLoading());
        QTRY_VERIFY(!m_container->read(takeawayLinesProvider).isLoading());
    }
    // A card's parts are found by rectangle and not as child widgets, so the click goes to the
    // grid's viewport at the middle of the part. The row is the card's place on the board, not its
    // order number.
    void pressCard(int row, CardPart part) {
        // The rectangle may be empty until the card has been laid out, and the middle of an empty
        // one would hit nothing useful.
        QTRY_VERIFY(!m_board->partRect(row, part).isEmpty());
        const QRect at = m_board->partRect(row, part);
        QTest::mouseClick(m_board->grid()->viewport(), Qt::LeftButton, {}, at.center());
    }
    QString topName() const { return m_host->topRoute() ? m_host->topRoute()->objectName() : QString(); }
    QWidget* top() const { return m_host->topRoute() ? m_host->topRoute()->content() : nullptr; }
    void tap(const QString& name) {
        QAbstractButton* button = nullptr;
        // The top route is looked up afresh on each try, since it may still be opening or giving
        // way to the next one. If the button does not come, the test fails here and the click is
        // not reached.
        QTRY_VERIFY((button = top() ? top()->findChild<QAbstractButton*>(name) : nullptr) != nullptr);
        button->click();
    }
    // Cuts the prefix off the object names, so "statusTile_READY" gives "READY". The words keep
    // the order in which findChildren returns the tiles, so a comparison checks the order as well
    // as the choice.
    QStringList tileWords() {
        QStringList words;
        for (QAbstractButton* tile : top()->findChildren<QAbstractButton*>())
            if (tile->objectName().startsWith(QStringLiteral("statusTile_")))
                words.append(tile->objectName().mid(QStringLiteral("statusTile_").size()));
        return words;
    }
    // Pays the whole amount with one tender and finishes. It fits exact payments only: with change
    // to give, the button reads "Finish · Change Rs 100.00" and the wait for "Finish checkout"
    // would run out.
    void finishCheckout() {
        QAbstractButton* tender = nullptr;
        QTRY_VERIFY(top() && (tender = top()->findChild<QAbstractButton*>("tenderTile")) != nullptr);
        QTest::mouseClick(tender, Qt::LeftButton);
        auto* finish = top()->findChild<QAbstractButton*>("checkoutFinish");
        // The text changes once the tender covers the amount, so waiting for it keeps the click
        // from coming too early.
        QTRY_COMPARE(finish->text(), QStringLiteral("Finish checkout"));
        QTest::mouseClick(finish, Qt::LeftButton);
    }
    static QString toast() { return AppToast::current() ? AppToast::current()->message() : QString(); }

private slots:
    void init();
    void cleanup();

    void theBarAndTheEmptyBoard();
    void columnsFollowTheWidth_data();
    void columnsFollowTheWidth();
    void aPaidCardCannotBePaid();
    void newTakeawayGoesToTheSellScreen();
    void statusChange();
    void statusChangeGuards();
    void cancellingAnOrderAsksWhy();
    void aDoublePressOpensOneCheckout();
    void aPartlyPaidOrderIsCheckedOutAtItsTotal();
    void aPaymentFinishedAfterTheCardLeftIsPostedOnce_data();
    void aPaymentFinishedAfterTheCardLeftIsPostedOnce();
    void aSettleInDoubtWarnsAndAsksBeforeChargingAgain();
    void aFailedSettleReloadsTheBoard();
};

void TestTakeawayScreen::init() {
    // A fixed time which the tests move by hand; cleanup uses it to let a toast run out.
    m_clock = std::make_unique<AppClock::TestOverride>(QDateTime(QDate(2026, 3, 2), QTime(20, 15)));
    // Copies the platform in force and swaps only the preference store, so each test starts with
    // empty preferences and the rest behaves as usual.
    m_platform = std::make_unique<ScopedPlatform>([] {
        Platform p = ::platform();
        p.preferenceStore = std::make_shared<MemoryPreferenceStore>();
        return p;
    }());
    m_orders.clear();
    m_lines.clear();
    m_container = std::make_unique<ProviderContainer>(std::vector<Override>{
        secureStorageProvider.overrideWithValue(std::make_shared<MemorySecureStore>()),
        takeawayActionsProvider.overrideWith([this](Ref&) {
            // Kept in the member as well as handed to the provider: the test reads the calls from
            // the same object the board writes them to.
            m_actions = std::make_shared<ScreenRecordingActions>();
            return std::shared_ptr<TakeawayActions>(m_actions);
        }),
        checkoutServiceProvider.overrideWith([this](Ref& ref) {
            m_service = std::make_shared<FakeCheckoutService>(&ref.container());
            return std::shared_ptr<CheckoutService>(m_service);
        }),
        takeawayOrdersProvider.overrideWith([this](Ref&) -> QCoro::Task<QList<TakeawayOrder>> {
            ++m_orderLoads;
            // Returns a copy, so the list is still there when a settle makes the board load again.
            co_return QList<TakeawayOrder>(m_orders);
        }),
        takeawayLinesProvider.overrideWith(
            [this](Ref&) -> QCoro::Task<TakeawayLines> { co_return TakeawayLines(m_lines); }),
        printServiceProvider.overrideWith(
            [](Ref&) { return std::shared_ptr<PrintService>(std::make_shared<SilentPrintService>()); }),
        paymentModesProvider.overrideWithValue(QList<PaymentMode>{cash()}),
        loyaltyRewardsProvider.overrideWithValue(QList<LoyaltyReward>{}),
    });
    m_scope = std::make_unique<ProviderContainer::Scope>(*m_container);
    // Comes before the board is built, so its first state already has a cashier with permissions.
    signIn(kScreenEverything);
    // Reading the two providers runs their factories now. Without this m_actions and m_service
    // could still be null when a test closes the gate or sets a failure before pressing anything.
    m_container->read(takeawayActionsProvider);
    m_container->read(checkoutServiceProvider);
    m_host = std::make_unique<RouteHost>();
    m_board = new TakeawayScreen(*m_container);
    m_host->resize(1280, 860);
    m_host->setScreen(m_board);
    m_host->show();
    // Set once the host is complete, and taken back in cleanup before the host is destroyed.
    RouteHost::setInstance(m_host.get());
}

// Takes things down in the reverse order of need: the toast while the test clock still runs, the
// host with its board before the container they use, and the platform and clock last.
void TestTakeawayScreen::cleanup() {
    // Moves the test clock on so that a timed toast comes due and can be dismissed. A toast left
    // standing would be read by toast() in the next test.
    AppClock::advance(std::chrono::seconds(10));
    AppToast::dismissIfDue();
    RouteHost::setInstance(nullptr);
    m_host.reset();
    m_board = nullptr;
    // The scope was built on the container, so it has to go first.
    m_scope.reset();
    m_container.reset();
    m_actions.reset();
    m_service.reset();
    m_platform.reset();
    m_clock.reset();
}

void TestTakeawayScreen::theBarAndTheEmptyBoard() {
    // Both orders are finished, one completed and one cancelled, so the board counts as empty
    // although the provider returned two.
    load({order("o1", "17", 0, 500, "COMPLETED"), order("o2", "18", 0, 500, "CANCELLED")});
    QCOMPARE(m_board->countLabel()->text(), QStringLiteral("Nothing waiting"));
    auto* empty = m_board->findChild<QLabel*>("takeawayEmptyText");
    QVERIFY(empty->isVisible());
    QCOMPARE(empty->text(),
             QStringLiteral(
                 "No to-go orders waiting.\nRing one up and it will appear here until it is collected."));

    // A served order that still owes 100 of its 500 is waiting, while the completed one stays
    // hidden. One order left also checks the singular in the bar's text.
    load({order("o1", "17", 0, 500, "COMPLETED"), order("o3", "19", 100, 500, "SERVED")});
    QCOMPARE(m_board->countLabel()->text(), QStringLiteral("1 order waiting"));
    QCOMPARE(m_board->cards()->rowCount(), 1);
    QVERIFY(m_board->grid()->isVisible());
}

void TestTakeawayScreen::columnsFollowTheWidth_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columns");
    // An ordinary width, then one too narrow for more than a single column, and a very wide one.
    QTest::newRow("1000") << 1000 << 3;
    QTest::newRow("250") << 250 << 1;
    QTest::newRow("2500") << 2500 << 6;
}

void TestTakeawayScreen::columnsFollowTheWidth() {
    QFETCH(int, width);
    QFETCH(int, columns);
    m_host->resize(width, 860);
    // The board takes the host's full width, but only after the resize has been handled, so the
    // columns are compared after this wait.
    QTRY_COMPARE(m_board->width(), width);
    QCOMPARE(m_board->columns(), columns);
}

void TestTakeawayScreen::aPaidCardCannotBePaid() {
    const TakeawayLines lines = {{"o1", {screenDish("a", "READY")}}, {"o2", {screenDish("b", "READY")}}};
    // The two amounts lie on either side of half a hundredth: 0.004 rounds to 0.00 and counts as
    // paid, 0.006 rounds to 0.01 and can still be paid. A leftover from adding doubles must not
    // keep an order open.
    load({order("o1", "17", 0.004, 500), order("o2", "18", 0.006, 500)}, lines);
    QCOMPARE(m_board->cards()->faceAt(0).money.label, QStringLiteral("Paid"));
    QVERIFY(!m_board->cards()->faceAt(0).payEnabled);
    QVERIFY(m_board->cards()->faceAt(1).payEnabled);
    pressCard(0, CardPart::pay);
    // Gives the event loop one turn, so a checkout opened by queued work would be there for the
    // next check to find.
    QTest::qWait(0);
    QVERIFY(!m_host->anyRouteOpen());
    QVERIFY(!m_container->read(settleBusyProvider));
}

void TestTakeawayScreen::newTakeawayGoesToTheSellScreen() {
    // Starts in the other mode, so that the change to sell below can only come from the button.
    m_container->set(posModeProvider, PosMode::takeaway);
    m_board->findChild<QAbstractButton*>("newTakeaway")->click();
    QCOMPARE(m_container->read(posModeProvider), PosMode::sell);
    QCOMPARE(m_container->read(orderTargetProvider).type, PosOrderType::takeaway);
}

void TestTakeawayScreen::statusChange() {
    load({order("o1", "17", 100, 500, "PREPARING")});
    pressCard(0, CardPart::status);
    QTRY_COMPARE(topName(), QStringLiteral("statusChoiceRoute"));
    // Only the states of an open order are offered, including the earlier PENDING; SERVED and
    // COMPLETED are not among them.
    QCOMPARE(tileWords(), (QStringList{"PENDING", "PREPARING", "READY", "CANCELLED"}));
    tap(QStringLiteral("statusTile_READY"));
    QTRY_COMPARE(m_actions->calls, QStringList{"order o1 READY -"});
    QTRY_COMPARE(toast(), QStringLiteral("#17 ready."));

    // Choosing the order's own status sends nothing.
    pressCard(0, CardPart::status);
    QTRY_COMPARE(topName(), QStringLiteral("statusChoiceRoute"));
    // The recording fake leaves m_orders alone, so the order is still PREPARING after the change
    // to READY above, and this tile is its present status.
    tap(QStringLiteral("statusTile_PREPARING"));
    QTRY_VERIFY(!m_host->anyRouteOpen());
    QCOMPARE(m_actions->calls.size(), 1);
}

// Three guards in turn: a served order is refused with a toast, a cashier without the cancel
// permission gets no CANCELLED tile, and one without any permission gets no choice at all.
void TestTakeawayScreen::statusChangeGuards() {
    load({order("o1", "17", 100, 500, "SERVED"), order("o2", "18", 100, 500, "PENDING")});
    pressCard(0, CardPart::status);
    QTRY_COMPARE(toast(), QStringLiteral("This order is already complete."));
    QVERIFY(!m_host->anyRouteOpen());

    signIn({"MANAGE_ORDERS"});
    pressCard(1, CardPart::status);
    QTRY_COMPARE(topName(), QStringLiteral("statusChoiceRoute"));
    QCOMPARE(tileWords(), (QStringList{"PENDING", "PREPARING", "READY"}));
    tap(QStringLiteral("statusClose"));
    QTRY_VERIFY(!m_host->anyRouteOpen());

    signIn({});
    pressCard(1, CardPart::status);
    // There is no toast or route to wait for here, so one turn of the event loop is given before
    // checking that nothing opened.
    QTest::qWait(0);
    QVERIFY(!m_host->anyRouteOpen());
    QVERIFY(m_actions->calls.isEmpty());
}

// Choosing CANCELLED does not send at once: a second dialog asks for the reason, and its text goes
// along with the status.
void TestTakeawayScreen::cancellingAnOrderAsksWhy() {
    load({order("o1", "17", 100, 500, "PENDING")});
    pressCard(0, CardPart::status);
    QTRY_COMPARE(topName(), QStringLiteral("statusChoiceRoute"));
    tap(QStringLiteral("statusTile_CANCELLED"));
    // Waits for the field and not just for a route, because the status choice may still be on top
    // when the tile has been pressed.
    QTRY_VERIFY(top() && top()->findChild<QPlainTextEdit*>("reasonField"));
    QCOMPARE(top()->findChild<QLabel*>("reasonTitle")->text(), QStringLiteral("Cancel #17?"));
    top()->findChild<QPlainTextEdit*>("reasonField")->setPlainText(QStringLiteral("Customer left"));
    tap(QStringLiteral("reasonConfirm"));
    QTRY_COMPARE(m_actions->calls, QStringList{"order o1 CANCELLED Customer left"});
    QTRY_COMPARE(toast(), QStringLiteral("#17 cancelled."));
}

void TestTakeawayScreen::aDoublePressOpensOneCheckout() {
    load({order("o1", "17", 500, 500)}, {{"o1", {screenDish("a", "READY", 2, 500)}}});
    // Closed before the first press, so the settle stops between its post and the answer and the
    // card can be looked at in that state.
    m_service->gate.closed = true;
    pressCard(0, CardPart::pay);
    // Pressed again before the test has waited for the checkout; the single route counted below
    // shows that the second press opened nothing.
    pressCard(0, CardPart::pay);
    QTRY_COMPARE(topName(), QStringLiteral("checkoutRoute"));
    QCOMPARE(m_host->routeCount(), 1);
    QVERIFY(!m_board->cards()->faceAt(0).payEnabled); // the settle runs
    QCOMPARE(top()->findChild<QLabel*>("checkoutTitle")->text(), QStringLiteral("Takeaway #17"));
    QCOMPARE(top()->findChild<QLabel*>("checkoutSubtitle")->text(), QStringLiteral("2 items"));
    finishCheckout();
    QTRY_COMPARE(m_service->settled.size(), 1);
    // The post is out and waits at the gate, so the card must show that this order is being
    // posted.
    QVERIFY(m_board->cards()->faceAt(0).posting);
    // A third press, this time during the post. The count of one settle after the gate opens shows
    // that it had no effect.
    pressCard(0, CardPart::pay);
    m_service->gate.open();
    QTRY_COMPARE(topName(), QStringLiteral("checkoutSuccessRoute"));
    QCOMPARE(m_service->settled.size(), 1);
    QCOMPARE(m_service->settled.at(0).orderId, QStringLiteral("o1"));
    QVERIFY(!m_board->cards()->faceAt(0).posting);
    tap(QStringLiteral("successDone"));
    QTRY_VERIFY(!m_container->read(settleBusyProvider));
}

// The card and the checkout show different amounts on purpose: for an order of 1300 with 500 still
// owed, the card asks for 500 while the checkout starts from the subtotal 1300.
void TestTakeawayScreen::aPartlyPaidOrderIsCheckedOutAtItsTotal() {
    TakeawayOrder partly = order("o1", "17", 500, 1300);
    partly.customerId = QStringLiteral("c1");
    partly.customerName = QStringLiteral("Anita Gurung");
    partly.loyaltyPoints = 250;
    load({partly}, {{"o1", {screenDish("a", "READY", 2, 1300), screenDish("b", "CANCELLED")}}});
    QCOMPARE(m_board->cards()->faceAt(0).money.amount, 500.0);
    pressCard(0, CardPart::pay);
    QTRY_COMPARE(topName(), QStringLiteral("checkoutRoute"));
    const CheckoutState begun = m_container->read(checkoutProvider);
    QCOMPARE(begun.subtotal, 1300.0);
    QVERIFY(begun.itemCounts.isEmpty());
    QVERIFY(begun.customer);
    QCOMPARE(begun.customer->name, QStringLiteral("Anita Gurung"));
    // The customer is made from what the order carries, here an id, a name and points, so paying
    // on credit stays off.
    QVERIFY(!begun.customer->creditEnabled);
    tap(QStringLiteral("checkoutClose"));
    QTRY_VERIFY(!m_container->read(settleBusyProvider));
    // Closing without paying puts the checkout back to its default state, so nothing of this order
    // reaches the next sale.
    QCOMPARE(m_container->read(checkoutProvider), CheckoutState{});
    QVERIFY(m_service->settled.isEmpty());
}

void TestTakeawayScreen::aPaymentFinishedAfterTheCardLeftIsPostedOnce_data() {
    QTest::addColumn<bool>("boardLeft"); // else only the order's card went
    QTest::newRow("the card left the board") << false;
    QTest::newRow("the board was left") << true;
}

// Opens the checkout, takes the order's card away, and posts with the gate closed. In the second
// row the whole board goes before the answer comes. Either way the payment must be posted once and
// end on the success page.
void TestTakeawayScreen::aPaymentFinishedAfterTheCardLeftIsPostedOnce() {
    QFETCH(bool, boardLeft);
    load({order("o1", "17", 500, 500), order("o2", "18", 200, 200)}, {{"o1", {screenDish("a", "READY")}}});
    pressCard(0, CardPart::pay);
    QTRY_COMPARE(topName(), QStringLiteral("checkoutRoute"));
    // A change signal reloads the board while the checkout is open: the order's card goes.
    load({order("o2", "18", 200, 200)});
    QVERIFY(!m_board->showsOrder(QStringLiteral("o1")));
    m_service->gate.closed = true;
    QAbstractButton* tender = nullptr;
    QTRY_VERIFY((tender = top()->findChild<QAbstractButton*>("tenderTile")) != nullptr);
    QTest::mouseClick(tender, Qt::LeftButton);
    // Raises the one payment to 600 for an order of 500, which leaves 100 to hand back. That
    // changes the button's text, so finishCheckout cannot be used here.
    m_container->notifier(checkoutProvider)
        .updatePaymentAmount(m_container->read(checkoutProvider).payments.first().id, 600);
    auto* finish = top()->findChild<QAbstractButton*>("checkoutFinish");
    QTRY_VERIFY(finish->text().startsWith(QLatin1String("Finish"))); // "Finish · Change Rs 100.00"
    QTest::mouseClick(finish, Qt::LeftButton);
    QTRY_COMPARE(m_service->settled.size(), 1);
    if (boardLeft) {
        // Done after the post is noted and before the gate opens, so the answer arrives when there
        // is no board left to receive it.
        m_host->setScreen(new QLabel(QStringLiteral("Sell screen")));
        // Waits until the old board is really gone from the host; from then on m_board would point
        // to nothing.
        QTRY_VERIFY(!m_host->findChild<TakeawayScreen*>());
        m_board = nullptr;
    }
    m_service->gate.open();

    // Paid all the same: the change to hand back and the bill, as for any settle.
    QTRY_COMPARE(topName(), QStringLiteral("checkoutSuccessRoute"));
    QCOMPARE(top()->findChild<QLabel*>("successReference")->text(), QStringLiteral("Takeaway  ·  Bill 512"));
    QCOMPARE(top()->findChild<QWidget*>("successChange")->property("amount").toString(),
             QStringLiteral("Rs 100.00"));
    QVERIFY(top()->findChild<QWidget*>("successPrintAreas"));
    QCOMPARE(m_service->settled.size(), 1);
    QCOMPARE(m_service->settled.at(0).orderId, QStringLiteral("o1"));
    QCOMPARE(m_service->settled.at(0).state.payments.size(), 1);
    // The checkout is cleared even with the card or the board gone, so the paid sale cannot be
    // finished a second time from its old state.
    QCOMPARE(m_container->read(checkoutProvider), CheckoutState{});
    tap(QStringLiteral("successDone"));
    QTRY_VERIFY(!m_container->read(settleBusyProvider));
    QCOMPARE(m_service->settled.size(), 1);
}

void TestTakeawayScreen::aSettleInDoubtWarnsAndAsksBeforeChargingAgain() {
    load({order("o1", "17", 500, 500)}, {{"o1", {screenDish("a", "READY")}}});
    // A receive time-out means that the request went out and no answer came back, so nobody can
    // tell whether the sale was recorded.
    m_service->failure = std::make_exception_ptr(
        HttpFailure(HttpFailureKind::receiveTimeout,
                    QStringLiteral("POST /pos-checkout/takeaway-delivery: the receive time-out ran out")));
    pressCard(0, CardPart::pay);
    QTRY_COMPARE(topName(), QStringLiteral("checkoutRoute"));
    // Taken when the checkout is already open, so the one extra load counted below comes from the
    // settle.
    const int loads = m_orderLoads;
    finishCheckout();
    QTRY_VERIFY(!m_container->read(settleBusyProvider));
    const QString warning =
        ServerRefusal::from(m_service->failure).detail() +
        QStringLiteral("\nThe server may have recorded this sale. Check the day book before charging again.");
    QCOMPARE(toast(), warning);
    // This warning must not fade by itself: a cashier who missed it might charge the customer
    // twice.
    QVERIFY(kelvane_test::staysUntilClosed(warning, true));
    QCOMPARE(m_orderLoads, loads + 1); // the board asks whether it is paid
    QVERIFY(!m_host->anyRouteOpen());
    QCOMPARE(m_container->read(checkoutProvider).payments.size(), 1); // kept for a second try

    // Still unpaid on the board: a second payment asks first, and "Cancel" posts nothing.
    m_service->failure = nullptr;
    pressCard(0, CardPart::pay);
    QTRY_COMPARE(topName(), QStringLiteral("checkoutRoute"));
    finishCheckout();
    QTRY_COMPARE(topName(), QStringLiteral("confirmAction"));
    tap(QStringLiteral("confirmCancelButton"));
    QTRY_VERIFY(!m_container->read(settleBusyProvider));
    QCOMPARE(m_service->settled.size(), 1);
}

// A plain refusal, unlike the time-out above, shows the server's own words without the day book
// warning; the board is loaded again all the same.
void TestTakeawayScreen::aFailedSettleReloadsTheBoard() {
    load({order("o1", "17", 500, 500)}, {{"o1", {screenDish("a", "READY")}}});
    m_service->failure = std::make_exception_ptr(
        CheckoutFailure(QStringLiteral("The drawer is closed."), RefusalKind::refused));
    pressCard(0, CardPart::pay);
    QTRY_COMPARE(topName(), QStringLiteral("checkoutRoute"));
    const int loads = m_orderLoads;
    finishCheckout();
    QTRY_COMPARE(toast(), QStringLiteral("The drawer is closed."));
    QTRY_VERIFY(!m_container->read(settleBusyProvider));
    // The server may have taken it although the answer said otherwise: the board asks again.
    QCOMPARE(m_orderLoads, loads + 1);
    // No order is marked as being posted any more, so a failed settle does not leave the card
    // stuck.
    QCOMPARE(m_container->read(settlePostingProvider), std::nullopt);
    QVERIFY(!m_host->anyRouteOpen());
}

KELVANE_TEST_MAIN(TestTakeawayScreen)
#include "test_takeaway_screen.moc"
