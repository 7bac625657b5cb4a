// ctest-label: integration
// Selling against the fake restaurant server and printers on loopback. A counter sale from the bill
// to the paper: the quick bill the server receives, the toast with its number, the KOT printed once
// in the kitchen, and the bill printed on the counter from the payment-complete dialog, also when
// the counter was left before the answer came. A table's kitchen order whose answer was lost: the
// table, asked at once, shows whether the server took it; an order made for this send leaves the
// bill and its KOT prints once at the cashier's tap, while an older order with the same dishes is
// never taken for it. A table picked for a send: the order leaves once, the bill shows the table
// while the answer is awaited, and the toast and the one KOT follow the answer.

#include "core/api/network_failure.h"
#include "core/api/server_refusal.h"
#include "core/reusable_widget/app_toast.h"
#include "core/reusable_widget/key_capture.h"
#include "core/state/provider_container.h"
#include "core/support/app_clock.h"
#include "core/window/route_host.h"
#include "features/checkout/model/checkout_notifier.h"
#include "features/pos/bill/bill_panel.h"
#include "features/pos/order/model/cart.h"
#include "features/pos/order/model/order_type.h"
#include "features/printing/model/print_spool.h"
#include "flows/charge_flow.h"

#include "support/escpos_decoder.h"
#include "support/fake_printer.h"
#include "support/fake_server.h"
#include "support/long_toast.h"
#include "support/server_till.h"
#include "support/test_main.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

constexpr int kWaitMs = 20000;
const QString kQuickBill = QStringLiteral("/pos-checkout/quick-bill");

// Two Vegetable Samosa and one Chana Masala on T1, as the server records an order of them.
QJsonObject olderTwinSession() {
    const auto dish = [](const char* id, const char* menuItem, const char* name, int quantity, int price) {
        return QJsonObject{{"id", id},
                           {"menuItemId", menuItem},
                           {"itemNameAtOrder", name},
                           {"menuItem", QJsonObject{{"id", menuItem}, {"name", name}}},
                           {"quantity", quantity},
                           {"price", price},
                           {"status", "PENDING"}};
    };
    const QJsonObject order{
        {"id", "ord-old"},
        {"orderNumber", "40"},
        {"createdAt", QDateTime::currentDateTimeUtc().addSecs(-600).toString(Qt::ISODateWithMs)},
        {"orderItems", QJsonArray{dish("oi-1", "itm-samosa", "Vegetable Samosa", 2, 360),
                                  dish("oi-2", "itm-chana-masala", "Chana Masala", 1, 380)}}};
    return QJsonObject{{"id", "ses-old"},
                       {"table", QJsonObject{{"id", "tbl-t1"}, {"name", "T1"}}},
                       {"orders", QJsonArray{order}}};
}

} // namespace

class TestCounterSaleServer : public QObject {
    Q_OBJECT

    FakeServer m_server;

    // Two Vegetable Samosa and one Chana Masala of the served menu on the bill.
    void addSamosasAndChana(CartNotifier& cart) {
        const QJsonArray products = m_server.data().value("menu").toObject().value("products").toArray();
        const auto product = [&products](const QString& id) {
            for (const QJsonValue& p : products)
                if (p["id"].toString() == id)
                    return MenuItem::fromJson(p.toObject());
            return MenuItem();
        };
        cart.add(product(QStringLiteral("itm-samosa")), {}, {}, 2);
        cart.add(product(QStringLiteral("itm-chana-masala")));
    }
    int ordersOnServer() { return int(m_server.data().value("orders").toArray().size()); }
    int sentOrders() {
        int count = 0;
        for (const RecordedRequest& r : m_server.requests())
            count += r.path == QLatin1String("/api/v1/pos-orders/create");
        return count;
    }

    // With the printers' waits run out on the test's clock: the order went once, and the kitchen
    // printer printed its one ticket for T1.
    void checkOneKitchenTicket(kelvane_test::ServerTill& till, FakePrinter& kitchen) {
        for (int tick = 0; tick < 4; ++tick) {
            till.timers.advance(8s);
            QTest::qWait(20);
        }
        QCOMPARE(sentOrders(), 1);
        QCOMPARE(ordersOnServer(), 1);
        QCOMPARE(kitchen.connectionCount(), 1);
        const EscPosDecoder kot(kitchen.connections().first());
        QVERIFY2(kot.clean(), qPrintable(kot.dump()));
        const QString text = kot.lines().join(u'\n');
        for (const char* shown : {"KITCHEN TICKET", "2x  Vegetable Samosa", "1x  Chana Masala", "T1"})
            QVERIFY2(text.contains(QLatin1String(shown)), qPrintable(shown + (u'\n' + text)));
    }

private slots:
    void initTestCase() {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        m_server.applyToEnvironment();
    }
    void init() { QVERIFY2(m_server.reset(), qPrintable(m_server.errorString())); }
    void cleanup() {
        AppClock::advance(std::chrono::seconds(10));
        AppToast::dismissIfDue();
    }

    void fromTheBillToThePaper();
    void aSaleAnsweredAfterTheCounterWasLeftIsShownAndPrinted();
    void anOrderWhoseAnswerWasLost_data();
    void anOrderWhoseAnswerWasLost();
    void aTablePickedForASendShowsOnTheBillWhileTheAnswerIsAwaited();
};

void TestCounterSaleServer::fromTheBillToThePaper() {
    FakePrinter kitchen;
    FakePrinter counter;
    QVERIFY(m_server.setData(QStringLiteral("printers"),
                             kelvane_test::loopbackPrinters(kitchen.port(), counter.port())));
    // The server's own numbering starts elsewhere; the bill number is the one it answers with.
    QVERIFY(m_server.setReply(
        QStringLiteral("POST"), kQuickBill, 201,
        QJsonObject{{"data", QJsonObject{{"order", QJsonObject{{"id", "bill-57"}, {"orderNumber", 57}}}}}}));

    kelvane_test::ServerTill till(QDateTime(QDate(2026, 3, 2), QTime(19, 30)), QStringLiteral("Sell screen"));
    ProviderContainer& container = till.container;
    RouteHost& host = till.host;
    ManualTimerSource& timers = till.timers;
    const auto topName = [&till] { return till.topName(); };

    // The demo cashier signs in as at the till; the restaurant adds 13 % VAT on top of the prices.
    QVERIFY(till.signIn());

    // Two kitchen dishes of the served menu: 2 x 180 + 380 = 740, with VAT 836.20.
    CartNotifier& cart = container.notifier(cartProvider);
    addSamosasAndChana(cart);
    cart.setOrderNote(QStringLiteral("no onion"));
    QCOMPARE(container.read(cartProvider).lines.size(), 2);

    QCoro::Task<bool> run = runChargeFlow(till.screen, container);
    QVERIFY(!run.isReady());
    QTRY_COMPARE_WITH_TIMEOUT(topName(), QStringLiteral("orderTypeDialog"), kWaitMs);
    QTest::mouseClick(host.topRoute()->content()->findChild<QWidget*>("orderTypeCard_QUICK_ORDER"),
                      Qt::LeftButton);
    QTRY_COMPARE(topName(), QStringLiteral("checkoutRoute"));
    QWidget* dialog = host.topRoute()->content();
    auto tile = [dialog](const QString& mode) -> QAbstractButton* {
        for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>("tenderTile"))
            if (button->property("mode").toString() == mode && button->isVisible() && button->isEnabled())
                return button;
        return nullptr;
    };
    auto* finish = dialog->findChild<QAbstractButton*>("checkoutFinish");

    // Cash takes 500 typed on the keypad, Card the rest.
    QTRY_VERIFY_WITH_TIMEOUT(tile(QStringLiteral("Cash")), kWaitMs);
    QTest::mouseClick(tile(QStringLiteral("Cash")), Qt::LeftButton);
    QTest::mouseClick(dialog->findChild<QAbstractButton*>("paymentAmount"), Qt::LeftButton);
    QTRY_COMPARE(topName(), QStringLiteral("amountRoute"));
    auto* keys = host.topRoute()->content()->findChild<KeyCapture*>();
    QVERIFY(keys);
    QTest::keyClick(keys, Qt::Key_Delete);
    QTest::keyClicks(keys, QStringLiteral("500"));
    QTest::keyClick(keys, Qt::Key_Return);
    QTRY_COMPARE(topName(), QStringLiteral("checkoutRoute"));
    QTRY_COMPARE(finish->text(), QStringLiteral("Pay Rs 336.20 more"));
    QTest::mouseClick(tile(QStringLiteral("Card")), Qt::LeftButton);
    QTRY_COMPARE(finish->text(), QStringLiteral("Finish checkout"));
    QTest::mouseClick(finish, Qt::LeftButton);

    QTRY_COMPARE_WITH_TIMEOUT(topName(), QStringLiteral("checkoutSuccessRoute"), kWaitMs);
    QCOMPARE(AppToast::current()->message(), QStringLiteral("Paid. Bill 57."));

    QStringList bodies;
    for (const RecordedRequest& request : m_server.requests())
        if (request.path.endsWith(kQuickBill))
            bodies.append(request.bodyText);
    // The bill lists its newest line first, and so does the body.
    QCOMPARE(bodies,
             QStringList{QStringLiteral(
                 R"({"items":[{"menuItemId":"itm-chana-masala","quantity":1},{"menuItemId":"itm-samosa",)"
                 R"("quantity":2}],"payments":[{"method":"Cash","amount":500},{"method":"Card",)"
                 R"("amount":336.2}],"orderNote":"no onion"})")});
    QVERIFY(container.read(cartProvider).isEmpty());

    // The KOT, in the kitchen only, once: later spool ticks send nothing more.
    QVERIFY(kitchen.waitForClosed(1, kWaitMs));
    for (int tick = 0; tick < 4; ++tick) {
        timers.advance(8s);
        QTest::qWait(20);
    }
    QCOMPARE(kitchen.connectionCount(), 1);
    QCOMPARE(counter.connectionCount(), 0);
    const EscPosDecoder kot(kitchen.connections().first());
    QVERIFY2(kot.clean(), qPrintable(kot.dump()));
    QCOMPARE(kot.cutCount(), 1);
    const QStringList kotTop = kot.lines().mid(0, 17);
    QCOMPARE(
        kotTop,
        (QStringList{QStringLiteral("KITCHEN TICKET"), QStringLiteral("02 Mar"), QStringLiteral("07:30 PM"),
                     QStringLiteral("By: Asha Rai"), QStringLiteral(""), QStringLiteral("57"),
                     QStringLiteral(""), QStringLiteral("                                    Counter sale"),
                     QStringLiteral("------------------------------------------------"),
                     QStringLiteral("QTY  ITEM DETAILS                               "),
                     QStringLiteral("------------------------------------------------"),
                     QStringLiteral("1x  Chana Masala                                "), QStringLiteral(""),
                     QStringLiteral("2x  Vegetable Samosa                            "),
                     QStringLiteral("------------------------------------------------"),
                     QStringLiteral("REMARKS:"), QStringLiteral("no onion")}));

    // The bill, printed on the counter from the payment-complete dialog.
    QWidget* success = host.topRoute()->content();
    QWidget* counterArea = till.printArea(QStringLiteral("Counter"));
    QVERIFY(counterArea);
    QTest::mouseClick(counterArea, Qt::LeftButton);
    QVERIFY(counter.waitForClosed(1, kWaitMs));
    QTRY_COMPARE(counterArea->property("printed").toBool(), true);
    QCOMPARE(kitchen.connectionCount(), 1);
    const EscPosDecoder bill(counter.connections().first());
    QVERIFY2(bill.clean(), qPrintable(bill.dump()));
    const QStringList billTop = bill.lines().mid(0, 27);
    QCOMPARE(billTop, (QStringList{QStringLiteral("Saffron Lane Kitchen"),
                                   QStringLiteral("14 Mill Road, Riverside"),
                                   QStringLiteral("VAT: TRN-204-881-37"),
                                   QStringLiteral(""),
                                   QStringLiteral("Bill #57"),
                                   QStringLiteral("02 Mar 2026   19:30"),
                                   QStringLiteral("Counter sale                        By: Asha Rai"),
                                   QStringLiteral(""),
                                   QStringLiteral("------------------------------------------------"),
                                   QStringLiteral("Item                                Qty   Amount"),
                                   QStringLiteral("------------------------------------------------"),
                                   QStringLiteral(""),
                                   QStringLiteral("Chana Masala                       1      380.00"),
                                   QStringLiteral(""),
                                   QStringLiteral("Vegetable Samosa                   2      360.00"),
                                   QStringLiteral("------------------------------------------------"),
                                   QStringLiteral("Subtotal                                  740.00"),
                                   QStringLiteral("Taxable amt                               740.00"),
                                   QStringLiteral("VAT 13%                                    96.20"),
                                   QStringLiteral("------------------------------------------------"),
                                   QStringLiteral("TOTAL                                     836.20"),
                                   QStringLiteral("Eight hundred thirty-six and 20/100 only"),
                                   QStringLiteral("------------------------------------------------"),
                                   QStringLiteral("CASH                                      500.00"),
                                   QStringLiteral("CARD                                      336.20"),
                                   QStringLiteral(""),
                                   QStringLiteral("Thank you for dining with us!")}));
    QCOMPARE(bill.cutCount(), 1);

    QTest::mouseClick(success->findChild<QAbstractButton*>("successDone"), Qt::LeftButton);
    QCOMPARE(QCoro::waitFor(std::move(run)), true);
    QVERIFY(!host.anyRouteOpen());
}

// The cashier left the counter while the server held the quick bill's answer: the sale is on the
// server, so the toast with its number and the payment-complete dialog still come, over the window,
// and the bill prints from it.
void TestCounterSaleServer::aSaleAnsweredAfterTheCounterWasLeftIsShownAndPrinted() {
    FakePrinter kitchen;
    FakePrinter counter;
    QVERIFY(m_server.setData(QStringLiteral("printers"),
                             kelvane_test::loopbackPrinters(kitchen.port(), counter.port())));
    kelvane_test::ServerTill till(QDateTime(QDate(2026, 3, 2), QTime(19, 30)), QStringLiteral("Sell screen"));
    QVERIFY(till.signIn());
    addSamosasAndChana(till.container.notifier(cartProvider));
    FakeServer::Failure held;
    held.path = kQuickBill;
    held.method = QStringLiteral("POST");
    held.mode = FakeServer::FailMode::hold;
    QVERIFY(m_server.failNext(held));
    auto* sellScreen = new QWidget(till.screen);

    QCoro::Task<bool> run = runChargeFlow(sellScreen, till.container);
    QTRY_COMPARE_WITH_TIMEOUT(till.topName(), QStringLiteral("orderTypeDialog"), kWaitMs);
    QTest::mouseClick(till.top()->findChild<QWidget*>("orderTypeCard_QUICK_ORDER"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(till.tile(QStringLiteral("Cash")), kWaitMs);
    QTest::mouseClick(till.tile(QStringLiteral("Cash")), Qt::LeftButton);
    auto* finish = till.top()->findChild<QAbstractButton*>("checkoutFinish");
    QTRY_COMPARE(finish->text(), QStringLiteral("Finish checkout"));
    QTest::mouseClick(finish, Qt::LeftButton);
    const auto settlements = [this] { return m_server.data().value("settlements").toArray().size(); };
    QTRY_COMPARE_WITH_TIMEOUT(settlements(), 1, kWaitMs);
    delete sellScreen; // the counter is left before the answer comes
    QCOMPARE(m_server.releaseHeld(), 1);

    QTRY_COMPARE_WITH_TIMEOUT(till.topName(), QStringLiteral("checkoutSuccessRoute"), kWaitMs);
    QCOMPARE(AppToast::current()->message(), QStringLiteral("Paid. Bill 501."));
    QVERIFY(till.container.read(cartProvider).isEmpty());
    QVERIFY(kitchen.waitForClosed(1, kWaitMs)); // its KOT, as for any counter sale
    QTRY_VERIFY_WITH_TIMEOUT(till.printArea(QStringLiteral("Counter")), kWaitMs);
    QTest::mouseClick(till.printArea(QStringLiteral("Counter")), Qt::LeftButton);
    QVERIFY(counter.waitForClosed(1, kWaitMs));
    const EscPosDecoder bill(counter.connections().first());
    QVERIFY2(bill.lines().contains(QStringLiteral("Bill #501")), qPrintable(bill.dump()));
    QTest::mouseClick(till.top()->findChild<QAbstractButton*>("successDone"), Qt::LeftButton);
    QCOMPARE(QCoro::waitFor(std::move(run)), true);
    QCOMPARE(settlements(), 1);
    QCOMPARE(kitchen.connectionCount(), 1);
    QCOMPARE(counter.connectionCount(), 1);
}

void TestCounterSaleServer::anOrderWhoseAnswerWasLost_data() {
    QTest::addColumn<FakeServer::FailMode>("mode");
    QTest::addColumn<bool>("recorded"); // whether the server took the order
    QTest::newRow("cut after the server took it") << FakeServer::FailMode::cut << true;
    QTest::newRow("an answer over the size bound") << FakeServer::FailMode::oversize << true;
    QTest::newRow("stalled before the server took it, an older twin on the table")
        << FakeServer::FailMode::stall << false;
}

void TestCounterSaleServer::anOrderWhoseAnswerWasLost() {
    QFETCH(FakeServer::FailMode, mode);
    QFETCH(bool, recorded);
    FakePrinter kitchen;
    QVERIFY(m_server.setData(QStringLiteral("printers"), kelvane_test::loopbackPrinters(kitchen.port(), 0)));
    if (!recorded) {
        bool set = false;
        m_server.control("POST", QStringLiteral("/table-session"),
                         QJsonObject{{"tableId", "tbl-t1"}, {"session", olderTwinSession()}}, &set);
        QVERIFY(set);
    }

    kelvane_test::ServerTill till(QDateTime(QDate(2026, 3, 2), QTime(19, 30)), QStringLiteral("Sell screen"));
    QVERIFY(till.signIn());

    addSamosasAndChana(till.container.notifier(cartProvider));
    till.container.notifier(orderTargetProvider).setTable(QStringLiteral("tbl-t1"), QStringLiteral("T1"));
    FakeServer::Failure lost;
    lost.path = QStringLiteral("/pos-orders/create");
    lost.method = QStringLiteral("POST");
    lost.mode = mode;
    QVERIFY(m_server.failNext(lost));
    QVERIFY(m_server.clearRequests());

    QCoro::Task<bool> run = runChargeFlow(till.screen, till.container);
    if (mode == FakeServer::FailMode::stall) {
        QTRY_VERIFY_WITH_TIMEOUT(sentOrders() == 1, kWaitMs);
        QTest::qWait(50);
        till.timers.advance(26s); // the receive time-out, on the test's clock
    }

    if (!recorded) {
        // Nothing ties the older order to this send: the bill stays, and the cashier is told to look.
        QCOMPARE(QCoro::waitFor(std::move(run)), false);
        QCOMPARE(ordersOnServer(), 0);
        QCOMPARE(till.container.read(cartProvider).lines.size(), 2);
        QVERIFY(!till.host.anyRouteOpen());
        const QString warning =
            ServerRefusal::from(std::make_exception_ptr(HttpFailure(
                                    HttpFailureKind::receiveTimeout,
                                    QStringLiteral("POST /pos-orders/create: the receive time-out ran out"))))
                .detail() +
            QStringLiteral("\nIt may have reached the kitchen: check the table before sending again.");
        QVERIFY(kelvane_test::staysUntilClosed(warning, false));
        QCOMPARE(kitchen.connectionCount(), 0);
        return;
    }

    QTRY_COMPARE_WITH_TIMEOUT(till.topName(), QStringLiteral("confirmAction"), kWaitMs);
    QCOMPARE(till.top()->findChild<QWidget*>("dialogTitle")->accessibleName(),
             QStringLiteral("The KOT did not print"));
    QCOMPARE(till.top()->findChild<QWidget*>("dialogMessage")->accessibleName(),
             QStringLiteral("The order for T1 reached the server as KOT 1 and is off the bill, but the "
                            "server's answer was lost on the way, so KOT 1 has not printed. Print it now?"));
    QCOMPARE(ordersOnServer(), 1);
    QVERIFY(till.container.read(cartProvider).isEmpty()); // a second send cannot make a second order
    QCOMPARE(kitchen.connectionCount(), 0);
    // "Print KOT" twice in one moment prints one ticket.
    auto* print = till.top()->findChild<QAbstractButton*>("confirmButton");
    QCOMPARE(print->text(), QStringLiteral("Print KOT"));
    QTest::mouseClick(print, Qt::LeftButton);
    QTest::mouseClick(print, Qt::LeftButton);
    QCOMPARE(QCoro::waitFor(std::move(run)), true);
    QVERIFY(kitchen.waitForClosed(1, kWaitMs));
    QTRY_COMPARE(AppToast::current()->message(), QStringLiteral("Printing KOT 1."));
    checkOneKitchenTicket(till, kitchen);
}

// The bill lays the table out only once the order is written, with the hold's bound on the test's
// clock: a hold that outlasted the write would keep the table off the bill until the answer.
void TestCounterSaleServer::aTablePickedForASendShowsOnTheBillWhileTheAnswerIsAwaited() {
    FakePrinter kitchen;
    QVERIFY(m_server.setData(QStringLiteral("printers"), kelvane_test::loopbackPrinters(kitchen.port(), 0)));
    kelvane_test::ServerTill till(QDateTime(QDate(2026, 3, 2), QTime(19, 30)), QStringLiteral("Sell screen"));
    QVERIFY(till.signIn());
    auto* panel = new BillPanel(till.container, till.screen);
    panel->resize(420, 760);
    panel->show();
    addSamosasAndChana(till.container.notifier(cartProvider));
    auto* strip = panel->findChild<QWidget*>(QStringLiteral("billTargetStrip"));
    auto* send = panel->findChild<QAbstractButton*>(QStringLiteral("billSendButton"));
    QVERIFY(strip && send);
    QVERIFY(strip->isHidden());
    FakeServer::Failure held;
    held.path = QStringLiteral("/pos-orders/create");
    held.method = QStringLiteral("POST");
    held.mode = FakeServer::FailMode::hold;
    QVERIFY(m_server.failNext(held));
    QVERIFY(m_server.clearRequests());

    QCoro::Task<bool> run = runChargeFlow(till.screen, till.container);
    QTRY_COMPARE_WITH_TIMEOUT(till.topName(), QStringLiteral("orderTypeDialog"), kWaitMs);
    QTest::mouseClick(till.top()->findChild<QWidget*>("orderTypeCard_DINE_IN"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(till.topName(), QStringLiteral("tableDrawer"), kWaitMs);
    QWidget* tile = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((tile = till.top()->findChild<QWidget*>("tableTile_tbl-t1")) && tile->isVisible(),
                             kWaitMs);
    QTest::mouseClick(tile, Qt::LeftButton);

    // The server has the order and keeps its answer: the bill shows the table and the send on its way.
    QTRY_COMPARE_WITH_TIMEOUT(ordersOnServer(), 1, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!strip->isHidden(), kWaitMs);
    QCOMPARE(send->text(), QStringLiteral("Send to T1"));
    QCOMPARE(send->accessibleName(), QStringLiteral("Sending…"));
    QVERIFY(!run.isReady());
    QVERIFY(!AppToast::current() || !AppToast::current()->message().startsWith(QStringLiteral("Sent")));

    QCOMPARE(m_server.releaseHeld(), 1);
    QCOMPARE(QCoro::waitFor(std::move(run)), true);
    QCOMPARE(AppToast::current()->message(), QStringLiteral("Sent to T1 as KOT 1."));
    QVERIFY(till.container.read(cartProvider).isEmpty());
    QTRY_VERIFY(strip->isHidden()); // sent: the table is left
    QVERIFY(kitchen.waitForClosed(1, kWaitMs));
    checkOneKitchenTicket(till, kitchen);
}

KELVANE_TEST_MAIN(TestCounterSaleServer)
#include "test_counter_sale_server.moc"
