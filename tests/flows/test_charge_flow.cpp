// ctest-label: widget
// The charge flow of a kitchen order: one run at a time, the toasts and screens after a send, the
// three print routings, refusals that keep the bill, and the "New Order" dialog.

#include "test_charge_flow_fixture.h"

#include "core/reusable_widget/app_toast.h"
#include "core/state/provider_container.h"
#include "features/checkout/model/checkout_notifier.h"
#include "features/pos/bill/bill_panel.h"
#include "features/pos/bill/bill_text.h"
#include "features/pos/bill/order_type_dialog.h"
#include "features/pos/order/model/category_usage.h"
#include "features/pos/order/model/order_type_usage.h"
#include "features/pos/order/model/pos_mode.h"
#include "features/pos/order/model/selected_table.h"

#include "support/network_guard.h"
#include "support/test_main.h"
#include <QAbstractButton>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>

using namespace charge_test;

// Drives a ChargeTill, whose checkout service is a fake and whose print service records its calls,
// through charge() and checks the bill, the order target, the providers and the toast. Closing the
// service's gate holds a send in flight, so a test can act between the press and the answer before
// it opens the gate and waits for the run. The run yields true once the order is sent and dealt
// with, and false for such ends as a refusal, a closed dialog or a failed print. Toast and clock
// are shared by the tests, so cleanup() clears them in between. The metatypes let data rows carry
// these types.
Q_DECLARE_METATYPE(SentOrder)
Q_DECLARE_METATYPE(PosOrderType)
Q_DECLARE_METATYPE(PosMode)
Q_DECLARE_METATYPE(std::function<void(CartNotifier&, int)>)

namespace {

// No toast reads as an empty string, which is how the rows with a silent outcome state what they
// expect.
QString toastText() {
    ToastView* toast = AppToast::current();
    return toast ? toast->message() : QString();
}

// Keeps "no toast" apart from each real type, so a missing toast cannot pass for a success or an
// error.
std::optional<ToastType> toastType() {
    ToastView* toast = AppToast::current();
    return toast ? std::optional<ToastType>(toast->type()) : std::nullopt;
}

// Dine in chosen in the "New Order" dialog of a flow just started: true once the table picker is up.
bool dineInUpToThePicker(ChargeTill& till) {
    // Reports by its result instead of using QVERIFY, which would only leave this helper and let
    // the test run on. The dialog opens through the event loop, hence the wait.
    if (!QTest::qWaitFor([&till] { return till.host.anyRouteOpen(); }))
        return false;
    QWidget* card =
        till.host.topRoute()->content()->findChild<QWidget*>(QStringLiteral("orderTypeCard_DINE_IN"));
    if (!card)
        return false;
    QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
    // Between the dialog closing and the drawer opening there may be no top route, so the pointer
    // is tested on each round before its name is read.
    return QTest::qWaitFor([&till] {
        return till.host.topRoute() && till.host.topRoute()->objectName() == QLatin1String("tableDrawer");
    });
}

// Gives one text a line, such as "Tea x1", in bill order, so a single compare covers names,
// quantities and order. Notes and priorities are not in it and need checks of their own.
QStringList lineNames(const Cart& cart) {
    QStringList names;
    for (const CartLine& line : cart.lines)
        names << line.item().name() + QStringLiteral(" x") + QString::number(line.quantity());
    return names;
}

} // namespace

namespace {

// This failure and the two after it are built in one place because the data rows word the expected
// toast from them and the test throws them; both sides then speak of the same failure.
HttpFailure timedOut() {
    return HttpFailure(HttpFailureKind::receiveTimeout,
                       QStringLiteral("POST /pos-orders/create: the receive time-out ran out"));
}

HttpFailure tooLarge() {
    return HttpFailure(
        HttpFailureKind::tooLarge,
        QStringLiteral("POST /pos-orders/create: the answer is larger than this request takes"));
}

// Differs from the "no connection" row by its kind: there the request never got out, here the link
// broke after it had, so the order may have arrived.
HttpFailure linkLost() {
    return HttpFailure(HttpFailureKind::unknown, QStringLiteral("POST /pos-orders/create: connection closed"),
                       QStringLiteral("Remote host closed the connection"));
}

} // namespace

// Qt Test runs the private slots in the order declared and feeds each test from the slot of the
// same name ending in _data. The tills are made inside the tests, so each row starts with a fresh
// container, service and printer.
class TestChargeFlow : public QObject {
    Q_OBJECT

    // It talks to no server: what it sends fails at once and never leaves the machine.
    kelvane_test::NoServerHosts m_noServer;

private slots:
    void cleanup();

    void twoQuickPressesSendOne();
    void eachTillRunsItsOwnFlow();
    void tillGoesWhileTheOrderIsOnItsWay();
    void afterASend_data();
    void afterASend();
    void printRouting_data();
    void printRouting();
    void refusalKeepsTheBill_data();
    void refusalKeepsTheBill();
    void linesAddedDuringTheSendSurvive();
    void printingFailsAfterTheSend();
    void sentLinesAreLocked_data();
    void sentLinesAreLocked();
    void newOrderDialog_data();
    void newOrderDialog();
    void oneTypeSkipsTheDialog();
    void pickerCancelledKeepsDineIn();
    void theSendButtonTurnsFromThePressUntilTheAnswer_data();
    void theSendButtonTurnsFromThePressUntilTheAnswer();
    void aPickedTablesOrderGoesOutBeforeTheBillShowsTheTable();
};

// Runs after each row, also after one that failed. The clock has to move before dismissIfDue is
// called, because a toast leaves only once its time is up.
void TestChargeFlow::cleanup() {
    // A toast of one test must not be read by the next.
    AppClock::advance(std::chrono::seconds(10));
    AppToast::dismissIfDue();
}

void TestChargeFlow::twoQuickPressesSendOne() {
    ChargeTill till;
    till.fillBill();
    till.atTable();
    till.service->answer = SentOrder{QStringLiteral("12"), QStringLiteral("o-12"), std::nullopt, false};
    till.service->gate.closed = true;

    // The run goes as far as the closed gate before charge() returns, so the busy flag can be read
    // at once, with no turn of the event loop.
    QCoro::Task<bool> first = till.charge();
    QVERIFY(till.container.read(chargeBusyProvider));
    QCoro::Task<bool> second = till.charge();
    // The second press must be over while the gate is still closed: it is turned away by the busy
    // flag, not queued behind the first. Its false must also come without a second order reaching
    // the service.
    QVERIFY(second.isReady());
    QCOMPARE(QCoro::waitFor(std::move(second)), false);
    QCOMPARE(till.service->sent.size(), 1);

    till.service->gate.open();
    QCOMPARE(QCoro::waitFor(std::move(first)), true);
    // Counted again now that the gate is open, as a press that had merely been put off would send
    // its order here.
    QCOMPARE(till.service->sent.size(), 1);
    QVERIFY(!till.container.read(chargeBusyProvider));

    // Free again once the first run is over.
    till.fillBill();
    // The first send cleared the bill and the table, so both are set up afresh. The gate stays
    // open, which lets this run finish in one go.
    till.atTable();
    QCOMPARE(QCoro::waitFor(till.charge()), true);
    QCOMPARE(till.service->sent.size(), 2);
}

void TestChargeFlow::eachTillRunsItsOwnFlow() {
    // A send held in one till does not keep another one (another container) from sending.
    ChargeTill first;
    first.fillBill();
    first.atTable();
    first.service->gate.closed = true;
    QCoro::Task<bool> held = first.charge();
    QVERIFY(first.container.read(chargeBusyProvider));
    {
        // This till lives and dies in the inner block while the first one's send is still held, so
        // taking it down must not disturb that run either.
        ChargeTill second;
        second.fillBill();
        second.atTable();
        QVERIFY(!second.container.read(chargeBusyProvider));
        QCOMPARE(QCoro::waitFor(second.charge()), true);
        QCOMPARE(second.service->sent.size(), 1);
    }
    first.service->gate.open();
    QCOMPARE(QCoro::waitFor(std::move(held)), true);
    QCOMPARE(first.service->sent.size(), 1);
}

void TestChargeFlow::tillGoesWhileTheOrderIsOnItsWay() {
    // The run ends without touching the gone container, its screen or its busy flag.
    auto till = std::make_unique<ChargeTill>();
    till->fillBill();
    till->atTable();
    till->service->answer = SentOrder{QStringLiteral("12"), QStringLiteral("o-12"), std::nullopt, false};
    till->service->gate.closed = true;
    QCoro::Task<bool> run = till->charge();
    // The suspended run needs the gate, and the checks need both fakes, after the till is gone.
    // These shared pointers keep them alive across the reset.
    const std::shared_ptr<FakeCheckoutService> service = till->service;
    const std::shared_ptr<RecordingPrintService> print = till->print;
    till.reset();

    service->gate.open();
    // The order had left before the till went, so it is counted as sent. The run still yields
    // false and prints nothing, since there is no till left to finish it for.
    QCOMPARE(QCoro::waitFor(std::move(run)), false);
    QCOMPARE(service->sent.size(), 1);
    QVERIFY(print->printed.isEmpty());
}

void TestChargeFlow::afterASend_data() {
    QTest::addColumn<bool>("takeaway");
    QTest::addColumn<SentOrder>("answer");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<PosMode>("mode");
    // The table picked on the floor plan, which is apart from the order target. After a dine-in
    // send the plan still has t-4 selected although the target has let go of its table.
    QTest::addColumn<std::optional<QString>>("selected");

    const std::optional<QString> none;
    QTest::newRow("dine in with a number")
        << false << SentOrder{QStringLiteral("12"), QStringLiteral("o-12"), none, false}
        << "Sent to T4 as KOT 12." << PosMode::tables << std::optional<QString>(QStringLiteral("t-4"));
    // An answer without an order number is still a success; the toast just leaves the number out.
    QTest::newRow("dine in without a number") << false << SentOrder{} << "Sent to T4." << PosMode::tables
                                              << std::optional<QString>(QStringLiteral("t-4"));
    QTest::newRow("takeaway with a number")
        << true << SentOrder{QStringLiteral("7"), QStringLiteral("o-7"), none, false}
        << "Sent to the kitchen. Order 7." << PosMode::takeaway << none;
    QTest::newRow("takeaway without a number") << true << SentOrder{} << "Sent." << PosMode::takeaway << none;
}

void TestChargeFlow::afterASend() {
    QFETCH(bool, takeaway);
    QFETCH(SentOrder, answer);
    QFETCH(QString, toast);
    QFETCH(PosMode, mode);
    QFETCH(std::optional<QString>, selected);

    ChargeTill till;
    till.fillBill();
    if (takeaway)
        till.forTakeaway();
    else
        till.atTable();
    till.service->answer = answer;

    QCOMPARE(QCoro::waitFor(till.charge()), true);

    QCOMPARE(till.service->sent.size(), 1);
    QCOMPARE(till.service->sent.first().cart.lines.size(), 2);
    QCOMPARE(till.service->sent.first().target.type,
             takeaway ? PosOrderType::takeaway : PosOrderType::dineIn);
    QCOMPARE(toastText(), toast);
    QCOMPARE(toastType(), std::optional<ToastType>(ToastType::success));
    QVERIFY(till.cartNow().isEmpty());
    QCOMPARE(till.cartNow().orderNote, std::nullopt);
    QCOMPARE(till.target().tableId, std::nullopt);
    // Only the table is dropped from the target. The type stays, so the next order starts as the
    // same kind.
    QCOMPARE(till.target().type, takeaway ? PosOrderType::takeaway : PosOrderType::dineIn);
    QCOMPARE(till.container.read(posModeProvider), mode);
    QCOMPARE(till.container.read(selectedTableProvider), selected);
    // The rail's counts grow by the units sold.
    QCOMPARE(till.preferences->integer(CategoryUsage::_key(QStringLiteral("c-snacks"))),
             std::optional<qint64>(2));
    // Tea x1 adds one to the drinks, while Momo x2 added two to the snacks although it is a single
    // line.
    QCOMPARE(till.preferences->integer(CategoryUsage::_key(QStringLiteral("c-drinks"))),
             std::optional<qint64>(1));
}

// An empty call stands for "nothing printed". The first row sets both the ledger's id and the hub
// flag, which pins the precedence: the ledger wins and no stand-by copy is made.
void TestChargeFlow::printRouting_data() {
    QTest::addColumn<SentOrder>("answer");
    QTest::addColumn<QString>("call");
    QTest::addColumn<std::optional<QString>>("orderId");

    const std::optional<QString> none;
    QTest::newRow("the server's print ledger: nothing here")
        << SentOrder{QStringLiteral("12"), QStringLiteral("o-12"), QStringLiteral("pt-3"), true} << QString()
        << none;
    QTest::newRow("routed to the hub: stand-by copies")
        << SentOrder{QStringLiteral("12"), QStringLiteral("o-12"), none, true} << "kotStandby"
        << std::optional<QString>(QStringLiteral("o-12"));
    // Stand-by copies are tied to an order id. Without one the hub flag is not enough, and the
    // tickets are printed here so that the kitchen still gets them.
    QTest::newRow("routed to the hub without an order id: printed here")
        << SentOrder{QStringLiteral("12"), none, none, true} << "kot" << none;
    QTest::newRow("otherwise: kitchen tickets")
        << SentOrder{QStringLiteral("12"), QStringLiteral("o-12"), none, false} << "kot"
        << std::optional<QString>(QStringLiteral("o-12"));
}

void TestChargeFlow::printRouting() {
    QFETCH(SentOrder, answer);
    QFETCH(QString, call);
    QFETCH(std::optional<QString>, orderId);

    ChargeTill till;
    till.fillBill();
    till.atTable();
    till.service->answer = answer;
    QCOMPARE(QCoro::waitFor(till.charge()), true);

    // Nothing was recorded in this case, so there is no first entry to read below.
    if (call.isEmpty()) {
        QVERIFY(till.print->printed.isEmpty());
        return;
    }
    QCOMPARE(till.print->printed.size(), 1);
    const Printed& printed = till.print->printed.first();
    QCOMPARE(printed.call, call);
    QCOMPARE(printed.orderId, orderId);
    // Counts bill lines, not units: Tea x1 and Momo x2 are two lines with three units.
    QCOMPARE(printed.lines, 2);
    QCOMPARE(printed.number, QStringLiteral("12"));
    QCOMPARE(printed.kindLabel, QStringLiteral("Dine in"));
    // After a send the bill's note and the target's table are cleared, as afterASend checks. The
    // ticket must still carry T4 and the note, so it has to be made from the order as it was sent.
    QCOMPARE(printed.tableName, std::optional<QString>(QStringLiteral("T4")));
    QCOMPARE(printed.orderNote, std::optional<QString>(QStringLiteral("window seat")));
}

void TestChargeFlow::refusalKeepsTheBill_data() {
    // 0 refused, 1 signed out, 2 transport, 3 time-out, 4 link lost, 5 an answer too large to read
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("toast");

    QTest::newRow("refused: the server's words") << 0 << "Table T4 is being settled.";
    QTest::newRow("signed out: silent") << 1 << QString();
    // The expected words are taken from ServerRefusal itself, so this row checks that the toast
    // passes them on unchanged and does not break when they are reworded.
    QTest::newRow("no connection: worded by the refusal")
        << 2
        << ServerRefusal::from(
               std::make_exception_ptr(HttpFailure(HttpFailureKind::connection, QStringLiteral("refused"))))
               .detail();
    // Gone out, but no answer: the cashier is told to look before sending the dishes again.
    const QString mayHaveReached =
        QStringLiteral("\nIt may have reached the kitchen: check the table before sending again.");
    QTest::newRow("timed out: it may have reached the kitchen")
        << 3 << ServerRefusal::from(std::make_exception_ptr(timedOut())).detail() + mayHaveReached;
    QTest::newRow("link lost: it may have reached the kitchen")
        << 4 << ServerRefusal::from(std::make_exception_ptr(linkLost())).detail() + mayHaveReached;
    // A 60 MB order number: the client stops reading, the order may be on the server, nothing prints.
    QTest::newRow("answer too large: it may have reached the kitchen")
        << 5 << ServerRefusal::from(std::make_exception_ptr(tooLarge())).detail() + mayHaveReached;
}

void TestChargeFlow::refusalKeepsTheBill() {
    QFETCH(int, failure);
    QFETCH(QString, toast);

    ChargeTill till;
    till.fillBill();
    till.atTable();
    // Taken before the charge, to be compared with what the refusal leaves behind.
    const Cart before = till.cartNow();
    const OrderTarget target = till.target();
    // Cases 0 and 1 are answers from the checkout, and 2 never connected, so none of these orders
    // can be in the kitchen. The last branch takes 3 to 5, where that is unknown.
    if (failure == 0)
        till.service->failure = std::make_exception_ptr(
            CheckoutFailure(QStringLiteral("Table T4 is being settled."), RefusalKind::refused));
    else if (failure == 1)
        till.service->failure =
            std::make_exception_ptr(CheckoutFailure(QStringLiteral("Unauthorized"), RefusalKind::signedOut));
    else if (failure == 2)
        till.service->failure =
            std::make_exception_ptr(HttpFailure(HttpFailureKind::connection, QStringLiteral("refused")));
    else
        till.service->failure = std::make_exception_ptr(failure == 3   ? timedOut()
                                                        : failure == 4 ? linkLost()
                                                                       : tooLarge());

    QCOMPARE(QCoro::waitFor(till.charge()), false);

    QCOMPARE(toastText(), toast);
    if (!toast.isEmpty())
        QCOMPARE(toastType(), std::optional<ToastType>(ToastType::error));
    // A warning that the dishes may have gone stays long enough to read; other errors leave as usual.
    AppClock::advance(std::chrono::milliseconds(AppToast::kNormalMs));
    AppToast::dismissIfDue();
    // Matches the rows whose toast ends in the "may have reached" warning. After the normal time a
    // refusal's toast is gone and the warning still stands.
    const bool lasting = failure >= 3;
    QCOMPARE(toastText(), lasting ? toast : QString());
    // Adds only the difference, so the clock is now the extended time past the toast's start and
    // the warning must be gone as well.
    AppClock::advance(std::chrono::milliseconds(AppToast::kExtendedMs - AppToast::kNormalMs));
    AppToast::dismissIfDue();
    QCOMPARE(toastText(), QString());
    QCOMPARE(lineNames(till.cartNow()), lineNames(before));
    QCOMPARE(till.cartNow().orderNote, before.orderNote);
    // The target comes through whole, table included, so the cashier can press again without
    // picking T4 a second time.
    QCOMPARE(till.target(), target);
    QCOMPARE(till.container.read(posModeProvider), PosMode::sell);
    QCOMPARE(till.container.read(selectedTableProvider), std::nullopt);
    QVERIFY(till.print->printed.isEmpty());
    // The key must be missing altogether: a refused order leaves no count behind, not even a zero.
    QVERIFY(!till.preferences->contains(CategoryUsage::_key(QStringLiteral("c-snacks"))));
    // A flag left set here would turn away each later press on this till.
    QVERIFY(!till.container.read(chargeBusyProvider));
}

void TestChargeFlow::linesAddedDuringTheSendSurvive() {
    ChargeTill till;
    till.fillBill(); // Tea x1 on top, Momo x2 below
    till.atTable();
    till.service->answer = SentOrder{QStringLiteral("12"), QStringLiteral("o-12"), std::nullopt, false};
    till.service->gate.closed = true;

    QCoro::Task<bool> run = till.charge();
    // The service already holds its copy of the cart, so the changes made next cannot reach the
    // order.
    QCOMPARE(till.service->sent.size(), 1);
    // While the order is on its way: a new dish, one more tea, and a changed order note.
    till.cart().add(item(QStringLiteral("i-lassi"), QStringLiteral("Lassi"), 120));
    till.cart().add(item(QStringLiteral("i-tea"), QStringLiteral("Tea"), 60, QStringLiteral("c-drinks")));
    till.cart().setOrderNote(QStringLiteral("window seat, two high chairs"));
    till.service->gate.open();
    // On success only what was sent is taken off the bill. The held Tea x1 and Momo x2 go; the tea
    // added meanwhile is a separate line and stays with the Lassi.
    QCOMPARE(QCoro::waitFor(std::move(run)), true);

    // The tea being sent takes no more units: the extra one is a line of its own.
    QCOMPARE(lineNames(till.cartNow()), (QStringList{QStringLiteral("Tea x1"), QStringLiteral("Lassi x1")}));
    // An order note that was sent unchanged is cleared, as in afterASend. This one was edited
    // during the send, so it belongs to what is still on the bill.
    QCOMPARE(till.cartNow().orderNote,
             std::optional<QString>(QStringLiteral("window seat, two high chairs")));
    // The kitchen got what was on the bill when the send began.
    QCOMPARE(lineNames(till.service->sent.first().cart),
             (QStringList{QStringLiteral("Tea x1"), QStringLiteral("Momo x2")}));
}

void TestChargeFlow::printingFailsAfterTheSend() {
    ChargeTill till;
    till.fillBill();
    till.atTable();
    till.service->answer = SentOrder{QStringLiteral("12"), QStringLiteral("o-12"), std::nullopt, false};
    till.print->breaks = true;

    // False although the order was accepted: the result speaks for the whole run, printing
    // included. A caller must not take it as leave to send the same dishes again.
    QCOMPARE(QCoro::waitFor(till.charge()), false);

    // The order went through: the bill is cleared and nothing is sent twice, but the shell stays.
    QCOMPARE(till.service->sent.size(), 1);
    QVERIFY(till.cartNow().isEmpty());
    QCOMPARE(till.target().tableId, std::nullopt);
    QCOMPARE(toastType(), std::optional<ToastType>(ToastType::error));
    QCOMPARE(till.container.read(posModeProvider), PosMode::sell);
    // The flag has to be released on this way out too, or the failed print would block the next
    // order.
    QVERIFY(!till.container.read(chargeBusyProvider));
}

using CartChange = std::function<void(CartNotifier&, int momo)>;

// Crosses five changes with both outcomes, ten rows in all. Each change is a function, so the test
// can apply the very same one during the send and again after a refusal.
void TestChargeFlow::sentLinesAreLocked_data() {
    QTest::addColumn<CartChange>("change");
    QTest::addColumn<bool>("accepted");

    const CartChange lower = [](CartNotifier& cart, int momo) { cart.bump(momo, -1); };
    const CartChange raise = [](CartNotifier& cart, int momo) { cart.bump(momo, 1); };
    const CartChange split = [](CartNotifier& cart, int momo) {
        cart.splitWithNote(momo, 1, QStringLiteral("no chilli"));
    };
    const CartChange prioritise = [](CartNotifier& cart, int momo) { cart.setPriority(momo, 1); };
    const CartChange remove = [](CartNotifier& cart, int momo) { cart.remove(momo); };
    for (bool accepted : {true, false}) {
        const char* outcome = accepted ? "sent" : "refused";
        QTest::addRow("lowered, %s", outcome) << lower << accepted;
        QTest::addRow("raised, %s", outcome) << raise << accepted;
        QTest::addRow("split with a note, %s", outcome) << split << accepted;
        QTest::addRow("given a priority, %s", outcome) << prioritise << accepted;
        QTest::addRow("removed, %s", outcome) << remove << accepted;
    }
}

void TestChargeFlow::sentLinesAreLocked() {
    QFETCH(CartChange, change);
    QFETCH(bool, accepted);

    ChargeTill till;
    till.fillBill(); // Tea x1 on top, Momo x2 below
    till.atTable();
    // The dish added first lies at the bottom, so the last line is the Momo. Its id is kept, not
    // its position, because the cart's methods address a line by id.
    const int momo = till.cartNow().lines.last().id();
    till.service->answer = SentOrder{QStringLiteral("12"), QStringLiteral("o-12"), std::nullopt, false};
    if (!accepted)
        till.service->failure = std::make_exception_ptr(
            CheckoutFailure(QStringLiteral("Table T4 is being settled."), RefusalKind::refused));
    till.service->gate.closed = true;

    QCoro::Task<bool> run = till.charge();
    QVERIFY(till.cartNow().isSending(momo));
    // A change to a line on its way is dropped without an error. If it were taken, the bill and
    // the order in the kitchen would no longer agree.
    change(till.cart(), momo);
    QCOMPARE(lineNames(till.cartNow()), (QStringList{QStringLiteral("Tea x1"), QStringLiteral("Momo x2")}));
    // Priority and note do not show in lineNames, so the priority and split rows would slip
    // through without these two checks.
    QCOMPARE(till.cartNow().lines.last().priority(), 0);
    QVERIFY(!till.cartNow().lines.last().note());
    till.service->gate.open();
    QCOMPARE(QCoro::waitFor(std::move(run)), accepted);

    // The lock is lifted whichever way the send ends; otherwise a refused bill could never be
    // corrected.
    QVERIFY(till.cartNow().sending.isEmpty());
    if (accepted) {
        // Nothing the kitchen has is left to be ordered again.
        QVERIFY(till.cartNow().isEmpty());
        return;
    }
    QCOMPARE(lineNames(till.cartNow()), (QStringList{QStringLiteral("Tea x1"), QStringLiteral("Momo x2")}));
    change(till.cart(), momo); // editable again
    // Lowering gives Momo x1, raising x3, and splitting or removing also alters the list. A new
    // priority leaves the texts as they are, so that row passes by the second half.
    QVERIFY(lineNames(till.cartNow()) != (QStringList{QStringLiteral("Tea x1"), QStringLiteral("Momo x2")}) ||
            till.cartNow().lines.last().priority() == 1);
}

void TestChargeFlow::newOrderDialog_data() {
    QTest::addColumn<QString>("press");
    QTest::addColumn<bool>("sent");
    // The target's type once the run is over. A new till starts at quick order, so in the last two
    // rows this means that the type did not change.
    QTest::addColumn<PosOrderType>("type");
    QTest::addColumn<QString>("toast");

    QTest::newRow("takeaway card sends a takeaway")
        << "orderTypeCard_TAKEAWAY" << true << PosOrderType::takeaway << "Sent to the kitchen. Order 7.";
    QTest::newRow("the close button changes nothing")
        << "orderTypeClose" << false << PosOrderType::quickOrder << QString();
    QTest::newRow("a counter sale opens the checkout, closed here")
        << "orderTypeCard_QUICK_ORDER" << false << PosOrderType::quickOrder << QString();
}

void TestChargeFlow::newOrderDialog() {
    QFETCH(QString, press);
    QFETCH(bool, sent);
    QFETCH(PosOrderType, type);
    QFETCH(QString, toast);

    ChargeTill till;
    // Takeaway was picked most on this computer: it comes first.
    QVERIFY(till.preferences->setInteger(OrderTypeUsage::_key(PosOrderType::takeaway), 4));
    // No table or takeaway is set after this, so the target is still a quick order and charge()
    // has to ask for the type.
    till.fillBill();
    till.service->answer = SentOrder{QStringLiteral("7"), QStringLiteral("o-7"), std::nullopt, false};
    QCOMPARE(till.target().type, PosOrderType::quickOrder);

    QCoro::Task<bool> run = till.charge();
    QTRY_VERIFY(till.host.anyRouteOpen());
    QWidget* dialog = till.host.topRoute()->content();
    QCOMPARE(dialog->objectName(), QStringLiteral("orderTypeDialog"));
    QList<TypeCard*> cards = dialog->findChildren<TypeCard*>();
    QCOMPARE(cards.size(), 3);
    // The stored count of four for takeaway decides which card leads; the other two types have no
    // count here.
    QCOMPARE(cards.first()->type(), PosOrderType::takeaway);
    QCOMPARE(cards.first()->height(), 152);

    QWidget* target = dialog->findChild<QWidget*>(press);
    QVERIFY2(target, qPrintable(press));
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    // Both quick-order rows expect the same type, so the button's name must tell them apart. Only
    // the counter sale goes on to a checkout.
    if (type == PosOrderType::quickOrder && press != QLatin1String("orderTypeClose")) {
        // The dialog leaves before the checkout arrives, so the top route may be null for a while;
        // the empty name keeps the retry going.
        QTRY_COMPARE(till.host.topRoute() ? till.host.topRoute()->objectName() : QString(),
                     QStringLiteral("checkoutRoute"));
        // The run waits for the checkout to close. Without this the waitFor below would not
        // return.
        till.host.topRoute()->dismiss();
    }
    QCOMPARE(QCoro::waitFor(std::move(run)), sent);

    QCOMPARE(till.service->sent.size(), sent ? 1 : 0);
    QCOMPARE(till.target().type, type);
    QCOMPARE(toastText(), toast);
    // Only a sent order empties the bill; closing the dialog or the checkout leaves it as it was.
    QCOMPARE(till.cartNow().isEmpty(), sent);
}

void TestChargeFlow::oneTypeSkipsTheDialog() {
    ChargeTill till;
    PosSession session = cashier();
    // With this single permission and takeaway switched off, quick order is the one type left. The
    // compare below pins that down before the flow relies on it.
    session.permissions = {QStringLiteral("MANAGE_CHECKOUT")};
    session.enableTakeaway = false;
    till.container.set(sessionProvider, session);
    QCOMPARE(till.container.read(availableOrderTypesProvider), QList<PosOrderType>{PosOrderType::quickOrder});
    till.fillBill();

    QCoro::Task<bool> run = till.charge();
    // Straight to the checkout: no "New Order" dialog in between.
    QCOMPARE(till.host.routeCount(), 1);
    QCOMPARE(till.host.topRoute()->objectName(), QStringLiteral("checkoutRoute"));
    // The subtitle counts units, one Tea and two Momo, while the bill itself has two lines.
    QCOMPARE(till.host.topRoute()->content()->findChild<QLabel*>("checkoutSubtitle")->text(),
             QStringLiteral("3 items"));
    QCOMPARE(till.container.read(checkoutProvider).subtotal, 560.0);
    // Entered so that closing the checkout has a payment to throw away.
    till.container.notifier(checkoutProvider).addPayment(QStringLiteral("Cash"), QString());
    till.host.topRoute()->dismiss();
    QCOMPARE(QCoro::waitFor(std::move(run)), false);
    // Closing drops the tender and keeps the bill.
    QCOMPARE(till.container.read(checkoutProvider), CheckoutState{});
    QVERIFY(till.service->billed.isEmpty());
    QCOMPARE(till.cartNow().lines.size(), 2);
}

void TestChargeFlow::pickerCancelledKeepsDineIn() {
    ChargeTill till;
    till.fillBill();
    QCoro::Task<bool> run = till.charge();
    QVERIFY(dineInUpToThePicker(till));
    // Closes the picker without a result, unlike a tap on a table, which finishes the route with
    // true.
    till.host.topRoute()->dismiss();
    QCOMPARE(QCoro::waitFor(std::move(run)), false);

    // The type was set when the card was clicked and is not rolled back. With no table there is
    // nothing to send, and the next press starts from dine in.
    QCOMPARE(till.target().type, PosOrderType::dineIn);
    QCOMPARE(till.target().tableId, std::nullopt);
    QVERIFY(till.service->sent.isEmpty());
    QCOMPARE(till.cartNow().lines.size(), 2);
    // The choice counts even though no order followed.
    QCOMPARE(till.preferences->integer(OrderTypeUsage::_key(PosOrderType::dineIn)), std::optional<qint64>(1));
}

void TestChargeFlow::theSendButtonTurnsFromThePressUntilTheAnswer_data() {
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("labelAfter"); // the order went: the table is left, the bill is empty
    QTest::newRow("sent") << true << "Proceed";
    QTest::newRow("refused") << false << "Send to T4";
}

void TestChargeFlow::theSendButtonTurnsFromThePressUntilTheAnswer() {
    QFETCH(bool, accepted);
    QFETCH(QString, labelAfter);

    ChargeTill till;
    auto* panel = new BillPanel(till.container, till.screen);
    panel->resize(420, 760);
    panel->show();
    till.fillBill();
    till.atTable();
    till.service->answer = SentOrder{QStringLiteral("12"), QStringLiteral("o-12"), std::nullopt, false};
    if (!accepted)
        till.service->failure = std::make_exception_ptr(
            CheckoutFailure(QStringLiteral("Table T4 is being settled."), RefusalKind::refused));
    till.service->gate.closed = true; // a server slow to answer
    auto* send = panel->findChild<QAbstractButton*>(QStringLiteral("billSendButton"));
    QVERIFY(send);
    auto* ring = send->findChild<QVariantAnimation*>();
    QVERIFY(ring);
    QCOMPARE(send->text(), QStringLiteral("Send to T4"));

    // The click runs the flow up to the closed gate before it returns, so the order can be counted
    // on the next line.
    QTest::mouseClick(send, Qt::LeftButton);
    QCOMPARE(till.service->sent.size(), 1);
    // From the press until the answer: the ring turns and the button says so, and takes no press.
    QCOMPARE(send->property("busy").toBool(), true);
    QCOMPARE(send->accessibleName(), QStringLiteral("Sending…"));
    QCOMPARE(ring->state(), QAbstractAnimation::Running);
    QVERIFY(!send->isEnabled());
    QTest::mouseClick(send, Qt::LeftButton);
    QCOMPARE(till.service->sent.size(), 1);
    // Lets queued updates run while the answer is still out; the label must not slip back to its
    // resting text.
    QCoreApplication::processEvents();
    QCOMPARE(send->accessibleName(), QStringLiteral("Sending…"));

    till.service->gate.open();
    // A click hands back no task to wait for, so the busy flag falling is the sign that the run is
    // over.
    QTRY_VERIFY(!till.container.read(chargeBusyProvider));
    QCOMPARE(send->property("busy").toBool(), false);
    QCOMPARE(ring->state(), QAbstractAnimation::Stopped);
    QCOMPARE(send->text(), labelAfter);
    QCOMPARE(send->accessibleName(), labelAfter);
    // After a send the bill is empty and there is nothing to press for. After a refusal the button
    // must work again for another try.
    QCOMPARE(send->isEnabled(), !accepted);
}

void TestChargeFlow::aPickedTablesOrderGoesOutBeforeTheBillShowsTheTable() {
    ChargeTill till;
    auto* panel = new BillPanel(till.container, till.screen);
    panel->resize(420, 760);
    panel->show();
    till.fillBill();
    auto* strip = panel->findChild<QWidget*>(QStringLiteral("billTargetStrip"));
    auto* text = panel->findChild<RunsText*>(QStringLiteral("billTargetText"));
    auto* send = panel->findChild<QAbstractButton*>(QStringLiteral("billSendButton"));
    QVERIFY(strip && text && send);
    QVERIFY(strip->isHidden());
    // Remembered so that the label seen at the moment of sending can be compared with the one
    // before any table was picked.
    const QString labelBefore = send->text();
    till.service->answer = SentOrder{QStringLiteral("12"), QStringLiteral("o-12"), std::nullopt, false};
    till.service->gate.closed = true;
    // Empty until onSend has run, so a hook that was never called fails the compares below instead
    // of passing as "hidden".
    std::optional<bool> stripShownAtSend;
    std::optional<QString> labelAtSend;
    // Runs inside the service as the order is handed over, which is the only moment when the order
    // of sending and laying out can be seen. It holds references to this test's locals, so no send
    // may come after they are gone.
    till.service->onSend = [&] {
        stripShownAtSend = !strip->isHidden();
        labelAtSend = send->text();
    };

    QCoro::Task<bool> run = till.charge();
    QVERIFY(dineInUpToThePicker(till));
    // The cashier looks at the floor a while before tapping.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QVERIFY(strip->isHidden());
    // What a tap on T4 in the picker does.
    till.atTable();
    // Comes after atTable() because finishing the route lets the waiting run go on, and it then
    // needs the table in the target.
    till.host.topRoute()->finish<bool>(true);

    QTRY_COMPARE(till.service->sent.size(), 1);
    QCOMPARE(till.service->sent.first().target.tableName, std::optional<QString>(QStringLiteral("T4")));
    // The order was handed over before the strip and the send button were laid out for the table,
    // which they are right after.
    QCOMPARE(stripShownAtSend, std::optional<bool>(false));
    QCOMPARE(labelAtSend, std::optional<QString>(labelBefore));
    // The strip follows through the event loop, so it is waited for. The closed gate keeps the
    // table on the bill meanwhile; once answered, the strip would be hidden again.
    QTRY_VERIFY(!strip->isHidden());
    QCOMPARE(text->text(), QStringLiteral("Adding to T4"));
    QCOMPARE(send->text(), QStringLiteral("Send to T4"));

    till.service->gate.open();
    QCOMPARE(QCoro::waitFor(std::move(run)), true);
    QCOMPARE(till.service->sent.size(), 1);
    QTRY_VERIFY(strip->isHidden()); // sent: the table is left
    QCOMPARE(till.target().tableId, std::nullopt);
}

KELVANE_TEST_MAIN(TestChargeFlow)
#include "test_charge_flow.moc"
