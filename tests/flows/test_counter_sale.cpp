// ctest-label: widget
// A counter sale through the charge flow: the checkout takes Cash and Card, one quick bill however
// often "Finish" is pressed, the toast, the KOT and the payment-complete dialog.

#include "test_charge_flow_fixture.h"

#include "core/api/http_client.h"
#include "core/api/server_refusal.h"
#include "core/reusable_widget/app_toast.h"
#include "core/state/provider_container.h"
#include "features/checkout/model/checkout_notifier.h"
#include "features/checkout/model/settle_doubt.h"

#include "support/long_toast.h"
#include "support/network_guard.h"
#include "support/test_main.h"
#include <QAbstractButton>
#include <QApplication>
#include <QTest>

using namespace charge_test;

namespace {

// Null when no route is open. tile() and finishButton() use the result directly, so they need an
// open route.
QWidget* topContent(RouteHost& host) {
    return host.topRoute() ? host.topRoute()->content() : nullptr;
}

// Gives an empty name instead of failing when nothing is open, so QTRY_COMPARE can poll it while a
// route is still on its way.
QString topName(RouteHost& host) {
    return host.topRoute() ? host.topRoute()->objectName() : QString();
}

// Finds the tile by its "mode" property and skips hidden ones, since a mouse click needs a visible
// button. Null means not there yet, which lets QTRY_VERIFY go on polling.
QAbstractButton* tile(RouteHost& host, const QString& mode) {
    for (QAbstractButton* button : topContent(host)->findChildren<QAbstractButton*>("tenderTile"))
        if (button->property("mode").toString() == mode && button->isVisible())
            return button;
    return nullptr;
}

QAbstractButton* finishButton(RouteHost& host) {
    return topContent(host)->findChild<QAbstractButton*>("checkoutFinish");
}

// A cashier who may sell at the counter only: the charge goes straight to the checkout.
void sellAtTheCounterOnly(ChargeTill& till) {
    // Starts from the full cashier and takes away MANAGE_ORDERS, READ_TABLES and takeaway. Must
    // run before charge(), after the till's constructor has set the full session.
    PosSession session = cashier();
    session.permissions = {QStringLiteral("MANAGE_CHECKOUT")};
    session.enableTakeaway = false;
    till.container.set(sessionProvider, session);
}

// Cash for the whole bill, then "Finish checkout".
void payCash(ChargeTill& till) {
    // A failed check here returns from this helper only, not from the test that called it. A
    // caller that must not go on asks QTest::currentTestFailed() afterwards.
    QTRY_VERIFY(tile(till.host, QStringLiteral("Cash")));
    QTest::mouseClick(tile(till.host, QStringLiteral("Cash")), Qt::LeftButton);
    QTest::mouseClick(finishButton(till.host), Qt::LeftButton);
}

} // namespace

// Each test builds a till of its own, so carts, sessions and recorded calls do not pass from one
// to the next. Toasts are reached through AppToast itself, not the till, which is why cleanup()
// deals with them.
class TestCounterSale : public QObject {
    Q_OBJECT

    // It talks to no server: what it sends fails at once and never leaves the machine.
    kelvane_test::NoServerHosts m_noServer;

private slots:
    void cleanup() {
        // The clock has to move before the toast is asked whether it is due. Otherwise the next
        // test could read this test's message through AppToast::current().
        AppClock::advance(std::chrono::seconds(10));
        AppToast::dismissIfDue();
    }
    void paysAndShowsTheSuccessDialog();
    void secondFinishPressSendsNothing();
    void refusalKeepsTheBill();
    void mayHaveGoneThrough_data();
    void mayHaveGoneThrough();
    void aSaleInDoubtIsNotChargedAgainUnasked_data();
    void aSaleInDoubtIsNotChargedAgainUnasked();
    void aSaleInDoubtEndsWithItsBill_data();
    void aSaleInDoubtEndsWithItsBill();
    void aPaymentShowsItsOutcomeAfterTheCounterWasLeft();
};

// Splits one bill over two tenders and follows it to the end: the button's label, the recorded
// payments, the toast, the KOT, the emptied cart and the dialog.
void TestCounterSale::paysAndShowsTheSuccessDialog() {
    ChargeTill till;
    till.fillBill(); // 2 x 250 + 60 = 560
    till.service->billNumber = QStringLiteral("57");
    sellAtTheCounterOnly(till);

    // The flow ends only when the success dialog is closed, so the task is kept here and waited
    // for at the bottom.
    QCoro::Task<bool> run = till.charge();
    QTRY_COMPARE(topName(till.host), QStringLiteral("checkoutRoute"));
    QTRY_VERIFY(tile(till.host, QStringLiteral("Cash")));
    QTest::mouseClick(tile(till.host, QStringLiteral("Cash")), Qt::LeftButton);
    QCOMPARE(finishButton(till.host)->text(), QStringLiteral("Finish checkout"));
    // Cash takes 500, Card the rest.
    till.container.notifier(checkoutProvider)
        .updatePaymentAmount(till.container.read(checkoutProvider).payments.first().id, 500);
    // 560 due less 500 in cash leaves 60, so the button names the gap and stays disabled until it
    // is covered.
    QCOMPARE(finishButton(till.host)->text(), QStringLiteral("Pay 60.00 more"));
    QVERIFY(!finishButton(till.host)->isEnabled());
    QTRY_VERIFY(tile(till.host, QStringLiteral("Card")));
    // No amount is typed for Card: pressing the tile takes the 60 that is left, which makes 500 +
    // 60 = 560 and enables the button again.
    QTest::mouseClick(tile(till.host, QStringLiteral("Card")), Qt::LeftButton);
    QTRY_COMPARE(finishButton(till.host)->text(), QStringLiteral("Finish checkout"));
    QTest::mouseClick(finishButton(till.host), Qt::LeftButton);

    QTRY_COMPARE(topName(till.host), QStringLiteral("checkoutSuccessRoute"));
    QCOMPARE(till.service->billed.size(), 1);
    // Looks at the state the service was handed, because checkoutProvider is already back to an
    // empty state by the time the dialog shows.
    const CheckoutState billed = till.service->billed.first().first;
    QCOMPARE(billed.payments.size(), 2);
    QCOMPARE(billed.payments[0].method, QStringLiteral("Cash"));
    QCOMPARE(billed.payments[0].amount, 500.0);
    QCOMPARE(billed.payments[1].method, QStringLiteral("Card"));
    QCOMPARE(billed.payments[1].amount, 60.0);
    QCOMPARE(AppToast::current()->message(), QStringLiteral("Paid. Bill 57."));
    QCOMPARE(till.print->printed.size(), 1);
    QCOMPARE(till.print->printed.first().kindLabel, QStringLiteral("Counter sale"));
    QCOMPARE(till.print->printed.first().number, QStringLiteral("57"));
    // Counts lines and not pieces: 2 Momo and 1 Tea give 2.
    QCOMPARE(till.print->printed.first().lines, 2);
    QCOMPARE(till.print->printed.first().orderNote, std::optional<QString>(QStringLiteral("window seat")));
    // The cart and the checkout are reset while the dialog is still open, so the dialog's own text
    // cannot depend on them.
    QVERIFY(till.cartNow().isEmpty());
    QCOMPARE(till.container.read(checkoutProvider), CheckoutState{});
    QCOMPARE(topContent(till.host)->findChild<QLabel*>("successReference")->text(),
             QStringLiteral("Counter sale  ·  Bill 57"));

    // "Done" has the keys when the dialog opens: Enter closes it.
    auto* done = topContent(till.host)->findChild<QAbstractButton*>("successDone");
    // Focus can arrive a little after the route opens, so this polls. The key then goes to
    // whatever holds the focus, which proves that Enter works without a click first.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(done));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(QCoro::waitFor(std::move(run)), true);
    QVERIFY(!till.host.anyRouteOpen());
}

void TestCounterSale::secondFinishPressSendsNothing() {
    ChargeTill till;
    till.fillBill();
    sellAtTheCounterOnly(till);
    // Holds the bill at the service, so that the later presses and the second run meet a payment
    // that is still under way.
    till.service->gate.closed = true;

    QCoro::Task<bool> run = till.charge();
    QTRY_VERIFY(tile(till.host, QStringLiteral("Cash")));
    QTest::mouseClick(tile(till.host, QStringLiteral("Cash")), Qt::LeftButton);
    // Looked up once, so that all three presses hit the same button.
    QAbstractButton* finish = finishButton(till.host);
    QVERIFY(finish->isEnabled());
    QTest::mouseClick(finish, Qt::LeftButton);
    QTest::mouseClick(finish, Qt::LeftButton);
    // Space presses a button from the keyboard, a path that the mouse clicks do not cover.
    QTest::keyClick(finish, Qt::Key_Space);
    QTRY_COMPARE(till.service->billed.size(), 1);
    // And the flow itself refuses a second run while the bill is on its way.
    QCoro::Task<bool> again = till.charge();
    // The gate is still closed here. The second run must therefore end by itself with false; if it
    // waited for the first bill, this line would hang.
    QCOMPARE(QCoro::waitFor(std::move(again)), false);
    till.service->gate.open();
    QTRY_COMPARE(topName(till.host), QStringLiteral("checkoutSuccessRoute"));
    // Counted again after the answer, in case an early press was only put off and posted later.
    QCOMPARE(till.service->billed.size(), 1);
    topContent(till.host)->findChild<QAbstractButton*>("successDone")->click();
    QCOMPARE(QCoro::waitFor(std::move(run)), true);
}

// A plain refusal shows the service's own words with nothing added, closes the checkout and leaves
// both cart lines in place. Nothing is printed, as no sale was made.
void TestCounterSale::refusalKeepsTheBill() {
    ChargeTill till;
    till.fillBill();
    sellAtTheCounterOnly(till);
    // The failure is set before the charge starts and the gate is open, so the call fails as soon
    // as it is made.
    till.service->failure = std::make_exception_ptr(
        CheckoutFailure(QStringLiteral("The drawer is closed."), RefusalKind::refused));

    QCoro::Task<bool> run = till.charge();
    payCash(till);
    QCOMPARE(QCoro::waitFor(std::move(run)), false);
    QCOMPARE(AppToast::current()->message(), QStringLiteral("The drawer is closed."));
    QCOMPARE(till.cartNow().lines.size(), 2);
    QVERIFY(till.print->printed.isEmpty());
    QVERIFY(!till.host.anyRouteOpen());
}

namespace {

// Turns a row's text into the failure to throw. The last return serves "link lost" and also any
// text not matched above it, so a new row needs its own branch or it will test a lost link.
HttpFailure settleFailure(const QString& how) {
    if (how == QLatin1String("timed out"))
        return HttpFailure(HttpFailureKind::receiveTimeout,
                           QStringLiteral("POST /pos-checkout/quick-bill: the receive time-out ran out"));
    if (how == QLatin1String("server error")) {
        HttpReply reply;
        reply.method = QStringLiteral("POST");
        reply.path = QStringLiteral("/pos-checkout/quick-bill");
        // This failure is built from a reply with a status, while the other two have no reply at
        // all. The flow has to treat all three as an unknown outcome.
        reply.status = 503;
        return HttpFailure(reply);
    }
    return HttpFailure(HttpFailureKind::unknown, QStringLiteral("POST /pos-checkout/quick-bill: closed"),
                       QStringLiteral("Remote host closed the connection"));
}

} // namespace

// The text in the column is what settleFailure() compares, so the two must be changed together.
void TestCounterSale::mayHaveGoneThrough_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("timed out") << "timed out";
    QTest::newRow("link lost") << "link lost"; // closed while waiting for the answer
    QTest::newRow("server error") << "server error";
}

// In each row the bill was posted but its outcome is unknown. The flow must return false, warn the
// cashier and keep the sale as it was.
void TestCounterSale::mayHaveGoneThrough() {
    QFETCH(QString, how);
    // Kept in a variable because it is used twice: the service throws it, and the expected warning
    // is built from it through ServerRefusal. The test thus does not repeat that wording.
    const HttpFailure failure = settleFailure(how);
    ChargeTill till;
    till.fillBill();
    sellAtTheCounterOnly(till);
    till.service->failure = std::make_exception_ptr(failure);

    QCoro::Task<bool> run = till.charge();
    payCash(till);
    QCOMPARE(QCoro::waitFor(std::move(run)), false);

    // A bill, not a kitchen order: the cashier looks at the day book before taking the money again,
    // with the time to read it.
    const QString warning =
        ServerRefusal::from(std::make_exception_ptr(failure)).detail() +
        QStringLiteral("\nThe server may have recorded this sale. Check the day book before charging again.");
    QCOMPARE(AppToast::current()->message(), warning);
    // The cashier has to act on this message, so the toast must not go away by itself.
    QVERIFY(kelvane_test::staysUntilClosed(warning, how == QLatin1String("link lost")));
    QCOMPARE(till.cartNow().lines.size(), 2);
    // The Cash payment stays in the checkout state as well, unlike after a paid sale, where that
    // state is reset.
    QCOMPARE(till.container.read(checkoutProvider).payments.size(), 1);
    QVERIFY(till.print->printed.isEmpty());
    QVERIFY(!till.host.anyRouteOpen());
}

// The two rows differ in whether the first attempt leaves a doubt behind. Only a doubt may bring
// up the question later.
void TestCounterSale::aSaleInDoubtIsNotChargedAgainUnasked_data() {
    QTest::addColumn<bool>("refused"); // a 4xx, which recorded nothing
    QTest::newRow("outcome unknown") << false;
    QTest::newRow("refused") << true;
}

// With an unknown outcome there are three charges: one times out, one is cancelled at the question
// and one is confirmed, so the posts go 1, 1, 2. After a refusal the middle charge is skipped and
// the posts go 1, 2.
void TestCounterSale::aSaleInDoubtIsNotChargedAgainUnasked() {
    QFETCH(bool, refused);
    ChargeTill till;
    till.fillBill();
    sellAtTheCounterOnly(till);
    till.service->failure = refused ? std::make_exception_ptr(CheckoutFailure(
                                          QStringLiteral("The drawer is closed."), RefusalKind::refused))
                                    : std::make_exception_ptr(settleFailure(QStringLiteral("timed out")));

    QCoro::Task<bool> first = till.charge();
    payCash(till);
    // Stops when payCash() failed, as waiting for a checkout that nobody paid would not end.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(QCoro::waitFor(std::move(first)), false);
    QCOMPARE(till.service->billed.size(), 1);
    // The fake throws its failure on each call while one is set, so it is cleared for the next
    // attempt to succeed.
    till.service->failure = nullptr;
    till.service->billNumber = QStringLiteral("58");

    if (!refused) {
        // Paid again: the question comes before anything is posted, and "Cancel" posts nothing.
        QCoro::Task<bool> second = till.charge();
        payCash(till);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE(topName(till.host), QStringLiteral("confirmAction"));
        // The question is open and payment has been pressed a second time, yet the count is still
        // 1: asking comes before posting.
        QCOMPARE(till.service->billed.size(), 1);
        topContent(till.host)->findChild<QAbstractButton*>("confirmCancelButton")->click();
        QCOMPARE(QCoro::waitFor(std::move(second)), false);
        // Cancelling ends the run with false and closes the checkout too, while the cart keeps its
        // two lines for another try.
        QCOMPARE(till.service->billed.size(), 1);
        QCOMPARE(till.cartNow().lines.size(), 2);
        QVERIFY(!till.host.anyRouteOpen());
    }

    // Once confirmed (a refusal needs no question) the same bill posts once more.
    QCoro::Task<bool> third = till.charge();
    payCash(till);
    if (QTest::currentTestFailed())
        return;
    // In the refused row no question is expected, so the wait for the success route below would
    // time out if one appeared.
    if (!refused) {
        QTRY_COMPARE(topName(till.host), QStringLiteral("confirmAction"));
        topContent(till.host)->findChild<QAbstractButton*>("confirmButton")->click();
    }
    QTRY_COMPARE(topName(till.host), QStringLiteral("checkoutSuccessRoute"));
    // The same total in both rows: the failed first post and the one that succeeded. The cancelled
    // attempt adds nothing.
    QCOMPARE(till.service->billed.size(), 2);
    topContent(till.host)->findChild<QAbstractButton*>("successDone")->click();
    QCOMPARE(QCoro::waitFor(std::move(third)), true);
    QVERIFY(till.cartNow().isEmpty());
    // A settled bill must take its doubt with it, or the next sale like it would be questioned.
    QVERIFY(till.container.read(doubtfulSettlesProvider).isEmpty());
}

void TestCounterSale::aSaleInDoubtEndsWithItsBill_data() {
    QTest::addColumn<QString>("how"); // what becomes of the bill in doubt before the next customer's
    QTest::newRow("cleared") << "cleared";
    // The row's label is longer than its value. The test compares the value "emptied", so the
    // label can be reworded freely.
    QTest::newRow("emptied line by line") << "emptied";
    QTest::newRow("settled after all") << "settled";
}

// The next customer who buys the same dishes is a new sale: no question, one post.
void TestCounterSale::aSaleInDoubtEndsWithItsBill() {
    // Three ways for a doubted bill to end, followed by the same check: an identical cart is
    // charged without a question. This guards against a doubt that is remembered by the dishes
    // alone.
    QFETCH(QString, how);
    ChargeTill till;
    till.fillBill();
    sellAtTheCounterOnly(till);
    till.service->failure = std::make_exception_ptr(settleFailure(QStringLiteral("timed out")));
    QCoro::Task<bool> first = till.charge();
    payCash(till);
    QCOMPARE(QCoro::waitFor(std::move(first)), false);
    // Proves that the doubt was recorded. Without this the later lack of a question would show
    // nothing.
    QCOMPARE(till.container.read(doubtfulSettlesProvider).size(), 1);
    till.service->failure = nullptr;
    till.service->billNumber = QStringLiteral("58");

    if (how == QLatin1String("cleared")) {
        till.cart().clear();
    } else if (how == QLatin1String("emptied")) {
        // Loops over a copy, because remove() changes the cart that cartNow() refers to. The copy
        // lives until the loop ends, since lines is a member of it.
        for (const CartLine& line : Cart(till.cartNow()).lines)
            till.cart().remove(line.id());
    } else {
        // The cashier found it in the day book and charged it again on purpose.
        QCoro::Task<bool> again = till.charge();
        payCash(till);
        QTRY_COMPARE(topName(till.host), QStringLiteral("confirmAction"));
        topContent(till.host)->findChild<QAbstractButton*>("confirmButton")->click();
        QTRY_COMPARE(topName(till.host), QStringLiteral("checkoutSuccessRoute"));
        topContent(till.host)->findChild<QAbstractButton*>("successDone")->click();
        QCOMPARE(QCoro::waitFor(std::move(again)), true);
    }
    QVERIFY(till.cartNow().isEmpty());
    // Depends on the row: 1 when the bill was cleared or emptied, 2 when it was charged again.
    // Counting from here lets the rows share the check below.
    const qsizetype posted = till.service->billed.size();

    // Adds the same dishes, amounts and note as the doubted bill, so only its being a new sale can
    // tell the two apart.
    till.fillBill();
    QCoro::Task<bool> next = till.charge();
    payCash(till);
    // Also checks that nobody is asked: a question would stay on top as "confirmAction" and this
    // wait would time out.
    QTRY_COMPARE(topName(till.host), QStringLiteral("checkoutSuccessRoute"));
    QCOMPARE(till.service->billed.size(), posted + 1);
    topContent(till.host)->findChild<QAbstractButton*>("successDone")->click();
    QCOMPARE(QCoro::waitFor(std::move(next)), true);
    // Neither the old doubt nor the new sale leaves an entry behind.
    QVERIFY(till.container.read(doubtfulSettlesProvider).isEmpty());
}

// The sell screen was left while the bill was on its way: the sale is on the server, so the cashier
// still sees the toast with its number and the payment-complete dialog that prints the bill.
void TestCounterSale::aPaymentShowsItsOutcomeAfterTheCounterWasLeft() {
    ChargeTill till;
    till.fillBill();
    sellAtTheCounterOnly(till);
    till.service->billNumber = QStringLiteral("57");
    till.service->gate.closed = true;
    // A child of the sell screen stands in for the counter, so it can be deleted while the till's
    // own screen stays alive for the host.
    auto* counter = new QWidget(till.screen);

    // Calls the flow directly because charge() always starts from the till's screen, and here the
    // starting widget has to be one that can go away.
    QCoro::Task<bool> run = runChargeFlow(counter, till.container);
    payCash(till);
    // Waits until the service holds the bill. Deleting the counter any earlier would test leaving
    // before payment, which is another case.
    QTRY_COMPARE(till.service->billed.size(), 1);
    // The flow is waiting for the service at this point, so it resumes with its starting widget
    // gone and must not use it from then on.
    delete counter;
    till.service->gate.open();

    QTRY_COMPARE(topName(till.host), QStringLiteral("checkoutSuccessRoute"));
    QCOMPARE(AppToast::current()->message(), QStringLiteral("Paid. Bill 57."));
    QCOMPARE(topContent(till.host)->findChild<QLabel*>("successReference")->text(),
             QStringLiteral("Counter sale  ·  Bill 57"));
    // The dialog must still offer its print section, not just the reference text, although the
    // counter is gone.
    QVERIFY(topContent(till.host)->findChild<QWidget*>("successPrintAreas"));
    QCOMPARE(till.service->billed.size(), 1);
    QCOMPARE(till.print->printed.size(), 1); // the KOT
    QVERIFY(till.cartNow().isEmpty());
    topContent(till.host)->findChild<QAbstractButton*>("successDone")->click();
    // The result is still true: it reports the sale, not whether the screen that started it is
    // there.
    QCOMPARE(QCoro::waitFor(std::move(run)), true);
}

KELVANE_TEST_MAIN(TestCounterSale)
#include "test_counter_sale.moc"
