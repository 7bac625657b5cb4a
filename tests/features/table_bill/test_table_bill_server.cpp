// ctest-label: integration
// A table's bill against the fake restaurant server and a printer on loopback: a busy table settled
// with two tenders (the settle body as the server got it, the table free afterwards), settles whose
// answer was lost, unreadable or held while the panel closed, a split over three bills that prints
// three slips on the counter, and a split with an empty bill that prints none for it.

#include "features/table_bill/settle_flow.h"
#include "features/table_bill/split_bill_panel.h"

#include "core/api/http_client.h"
#include "core/api/network_failure.h"
#include "core/api/server_refusal.h"
#include "core/reusable_widget/app_toast.h"
#include "core/state/provider_container.h"
#include "core/support/app_clock.h"
#include "core/window/route_host.h"
#include "features/checkout/model/checkout_notifier.h"
#include "features/checkout/model/settle_doubt.h"
#include "features/pos/order/model/floor_plan.h"
#include "features/tables/model/settle_guard.h"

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
const QString kT2 = QStringLiteral("tbl-t2");

// A signed-in till with a tables screen, T2's session watched as the session panel watches it.
struct Till : kelvane_test::ServerTill {
    Subscription watching;
    int loads = 0;

    Till() : ServerTill(QDateTime(QDate(2026, 3, 2), QTime(20, 15)), QStringLiteral("Tables")) {}

    const AsyncValue<std::optional<TableSession>>& table() {
        return container.read(tableSessionProvider(kT2));
    }
    // Loads T2's session and keeps watching it; false when it did not load.
    bool watchT2() {
        watching = container.listen(tableSessionProvider(kT2), [this](const auto*, const auto& next) {
            if (!next.isLoading())
                ++loads;
        });
        container.read(tableSessionProvider(kT2));
        if (!QTest::qWaitFor([this] { return loads >= 1; }, kWaitMs))
            return false;
        return table().hasValue() && table().value().has_value();
    }
    // The split panel once it shows, none when it does not.
    SplitDialog* splitPanel() {
        SplitDialog* panel = nullptr;
        (void)QTest::qWaitFor([&] { return (panel = host.findChild<SplitDialog*>()) != nullptr; }, kWaitMs);
        return panel;
    }
    // "Print", then the question's answer; false when the question did not come.
    bool printSplit(SplitDialog* panel) {
        panel->findChild<QAbstractButton*>("splitPrint")->click();
        if (!QTest::qWaitFor([this] { return topName() == QLatin1String("confirmAction"); }, kWaitMs))
            return false;
        top()->findChild<QAbstractButton*>("confirmButton")->click();
        return true;
    }
};

} // namespace

class TestTableBillServer : public QObject {
    Q_OBJECT

    FakeServer m_server;

    int settlements() { return int(m_server.data().value("settlements").toArray().size()); }
    // The counter's printer, the only one the server lists.
    bool onlyCounterPrinter(const FakePrinter& counter) {
        return m_server.setData(QStringLiteral("printers"),
                                kelvane_test::loopbackPrinters(0, counter.port()));
    }
    // T2's checkout from `context`, paid in cash (`amount` of it when given), its settle request
    // set to fail in `mode`, and "Finish" pressed: the flow, or none when it never got that far.
    std::optional<QCoro::Task<void>> settleT2(Till& till, QWidget* context, FakeServer::FailMode mode,
                                              std::optional<double> amount = std::nullopt) {
        QCoro::Task<void> flow = checkoutTable(context, till.container, *till.table().value());
        if (!QTest::qWaitFor([&till] { return till.tile(QStringLiteral("Cash")) != nullptr; }, kWaitMs))
            return std::nullopt;
        QTest::mouseClick(till.tile(QStringLiteral("Cash")), Qt::LeftButton);
        if (amount)
            till.container.notifier(checkoutProvider)
                .updatePaymentAmount(till.container.read(checkoutProvider).payments.first().id, *amount);
        QAbstractButton* finish = till.top()->findChild<QAbstractButton*>("checkoutFinish");
        FakeServer::Failure failure;
        failure.path = QStringLiteral("/pos-checkout");
        failure.method = QStringLiteral("POST");
        failure.mode = mode;
        if (!QTest::qWaitFor([finish] { return finish->text().startsWith(QLatin1String("Finish")); },
                             kWaitMs) ||
            !m_server.failNext(failure))
            return std::nullopt;
        QTest::mouseClick(finish, Qt::LeftButton);
        return flow;
    }
    QStringList settleBodies() {
        QStringList bodies;
        for (const RecordedRequest& request : m_server.requests())
            if (request.method == QLatin1String("POST") &&
                request.path == QLatin1String("/api/v1/pos-checkout"))
                bodies.append(request.bodyText);
        return bodies;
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

    void settlesABusyTableWithTwoTenders();
    void aSettleWhoseAnswerWasLost_data();
    void aSettleWhoseAnswerWasLost();
    void aSettleAnsweredPastTheSizeBoundIsSettled();
    void aSettleHeldWhileThePanelClosesStillShowsItsOutcome();
    void splitOverThreeBillsPrintsThreeSlips();
    void splitSlipsAddUpToTheCent();
    void anEmptyBillPrintsNoSlip();
};

void TestTableBillServer::settlesABusyTableWithTwoTenders() {
    Till till;
    QVERIFY(till.signIn());
    QVERIFY(till.watchT2());
    const TableSession session = *till.table().value();
    QCOMPARE(session.id, QStringLiteral("ses-t2"));

    QCoro::Task<void> flow = checkoutTable(till.screen, till.container, session);
    QTRY_COMPARE_WITH_TIMEOUT(till.topName(), QStringLiteral("checkoutRoute"), kWaitMs);
    // 640 + 120 + 700 billed, the complimentary Butter Chicken not; 13 % VAT on top.
    QCOMPARE(till.container.read(checkoutProvider).subtotal, 1460.0);
    QCOMPARE(till.container.read(checkoutProvider).grandTotal(), 1649.8);
    QTRY_VERIFY_WITH_TIMEOUT(till.tile(QStringLiteral("Cash")), kWaitMs);
    QTest::mouseClick(till.tile(QStringLiteral("Cash")), Qt::LeftButton);
    till.container.notifier(checkoutProvider)
        .updatePaymentAmount(till.container.read(checkoutProvider).payments.first().id, 500);
    QTRY_VERIFY(till.tile(QStringLiteral("Card")));
    QTest::mouseClick(till.tile(QStringLiteral("Card")), Qt::LeftButton);
    auto* finish = till.top()->findChild<QAbstractButton*>("checkoutFinish");
    QTRY_COMPARE(finish->text(), QStringLiteral("Finish checkout"));
    QVERIFY(m_server.clearRequests());
    QTest::mouseClick(finish, Qt::LeftButton);

    QTRY_COMPARE_WITH_TIMEOUT(till.topName(), QStringLiteral("checkoutSuccessRoute"), kWaitMs);
    QCOMPARE(AppToast::current()->message(), QStringLiteral("Table settled."));
    QCOMPARE(till.top()->findChild<QLabel*>("successReference")->text(),
             QStringLiteral("Table T2  ·  Bill 501"));
    QCOMPARE(settleBodies(), QStringList{QStringLiteral(
                                 R"({"tableSessionId":"ses-t2","payments":[{"method":"Cash","amount":500},)"
                                 R"({"method":"Card","amount":1149.8}]})")});
    // The server closed the session: the table reloads as free.
    QTRY_VERIFY_WITH_TIMEOUT(!till.table().isLoading() && till.table().hasValue() && !till.table().value(),
                             kWaitMs);
    QVERIFY(till.container.read(settleBusyProvider)); // until the dialog closes

    till.top()->findChild<QAbstractButton*>("successDone")->click();
    QCoro::waitFor(std::move(flow));
    QVERIFY(!till.container.read(settleBusyProvider));
    QCOMPARE(till.container.read(checkoutProvider), CheckoutState{});
}

void TestTableBillServer::aSettleWhoseAnswerWasLost_data() {
    QTest::addColumn<FakeServer::FailMode>("mode");
    QTest::addColumn<bool>("recorded"); // whether the server took the settlement
    QTest::newRow("cut after the server took it") << FakeServer::FailMode::cut << true;
    QTest::newRow("stalled past the time-out after the server took it") << FakeServer::FailMode::lose << true;
    QTest::newRow("stalled before the server took it") << FakeServer::FailMode::stall << false;
}

// The table, reloaded at once, tells what the lost answer did not: settled, and the cashier prints
// its bill once; still open, and the doubt stands. One lost answer never makes the till offline.
void TestTableBillServer::aSettleWhoseAnswerWasLost() {
    QFETCH(FakeServer::FailMode, mode);
    QFETCH(bool, recorded);
    FakePrinter counter;
    QVERIFY(onlyCounterPrinter(counter));
    Till till;
    QVERIFY(till.signIn());
    QVERIFY(till.watchT2());
    QList<bool> online;
    const Subscription watchingOnline = till.container.listen(
        serverOnlineProvider, [&online](const bool*, const bool& now) { online.append(now); });

    std::optional<QCoro::Task<void>> flow = settleT2(till, till.screen, mode, 2000);
    QVERIFY(flow);
    QTRY_COMPARE_WITH_TIMEOUT(settleBodies().size(), 1, kWaitMs);
    if (mode != FakeServer::FailMode::cut) {
        QTest::qWait(50);
        till.timers.advance(26s); // the receive time-out, on the test's clock
    }

    if (!recorded) {
        QCoro::waitFor(std::move(*flow));
        QCOMPARE(settlements(), 0);
        QVERIFY(!till.host.anyRouteOpen());
        QVERIFY(kelvane_test::staysUntilClosed(
            ServerRefusal::from(std::make_exception_ptr(HttpFailure(
                                    HttpFailureKind::receiveTimeout,
                                    QStringLiteral("POST /pos-checkout: the receive time-out ran out"))))
                    .detail() +
                QStringLiteral(
                    "\nThe server may have recorded this sale. Check the day book before charging again."),
            true));
        QVERIFY(till.table().hasValue() && till.table().value()); // still open
        QCOMPARE(counter.connectionCount(), 0);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(till.topName(), QStringLiteral("confirmAction"), kWaitMs);
        QCOMPARE(till.top()->findChild<QWidget*>("dialogTitle")->accessibleName(),
                 QStringLiteral("T2 was settled."));
        QCOMPARE(
            till.top()->findChild<QWidget*>("dialogMessage")->accessibleName(),
            QStringLiteral("The server took the payment, but its answer was lost on the way, so the bill "
                           "has not printed. Change due: Rs 350.20. Print the bill now?"));
        QCOMPARE(settlements(), 1);
        QCOMPARE(counter.connectionCount(), 0);
        // the panel shows it free once its own reload is in (it may come after the question)
        QTRY_VERIFY_WITH_TIMEOUT(till.table().hasValue() && !till.table().value(), kWaitMs);
        // "Print bill" twice in one moment prints one bill.
        auto* print = till.top()->findChild<QAbstractButton*>("confirmButton");
        QCOMPARE(print->text(), QStringLiteral("Print bill"));
        QTest::mouseClick(print, Qt::LeftButton);
        QTest::mouseClick(print, Qt::LeftButton);
        QCoro::waitFor(std::move(*flow));
        QVERIFY(counter.waitForClosed(1, kWaitMs));
        QTRY_COMPARE(AppToast::current()->message(), QStringLiteral("Printing the bill for T2."));
        QTest::qWait(100);
        QCOMPARE(counter.connectionCount(), 1);
        const EscPosDecoder bill(counter.connections().first());
        QVERIFY2(bill.clean(), qPrintable(bill.dump()));
        const QString text = bill.lines().join(u'\n');
        for (const char* shown : {"Chicken Momo (Steamed)", "TOTAL  ", "1,649.80", "CASH  ", "2,000.00"})
            QVERIFY2(text.contains(QLatin1String(shown)), qPrintable(shown + (u'\n' + text)));
        QVERIFY(till.container.read(doubtfulSettlesProvider).isEmpty());
        QCOMPARE(till.container.read(checkoutProvider), CheckoutState{});
    }
    QCOMPARE(settleBodies().size(), 1);
    QVERIFY(!till.container.read(settleBusyProvider));
    QVERIFY2(!online.contains(false), "one lost answer turned the till offline");
    QVERIFY(till.container.read(serverOnlineProvider));
}

// The server took it and said 201 with a body too large to read: the table is settled, only the
// bill number is not known.
void TestTableBillServer::aSettleAnsweredPastTheSizeBoundIsSettled() {
    Till till;
    QVERIFY(till.signIn());
    QVERIFY(till.watchT2());
    const TableSession session = *till.table().value();
    std::optional<QCoro::Task<void>> flow = settleT2(till, till.screen, FakeServer::FailMode::oversize);
    QVERIFY(flow);

    QTRY_COMPARE_WITH_TIMEOUT(till.topName(), QStringLiteral("checkoutSuccessRoute"), kWaitMs);
    QCOMPARE(AppToast::current()->message(), QStringLiteral("Table settled."));
    // No number came: the bill goes by the table's first KOT.
    QCOMPARE(till.top()->findChild<QLabel*>("successReference")->text(),
             QStringLiteral("Table T2  ·  Bill ") + session.orders.first().orderNumber);
    QCOMPARE(settlements(), 1);
    QVERIFY(till.container.read(doubtfulSettlesProvider).isEmpty());
    till.top()->findChild<QAbstractButton*>("successDone")->click();
    QCoro::waitFor(std::move(*flow));
    QCOMPARE(settleBodies().size(), 1);
}

// The panel was closed while the server held its answer: the payment-complete dialog still comes,
// over the tables screen, and prints the bill as it always does.
void TestTableBillServer::aSettleHeldWhileThePanelClosesStillShowsItsOutcome() {
    FakePrinter counter;
    QVERIFY(onlyCounterPrinter(counter));
    Till till;
    QVERIFY(till.signIn());
    QVERIFY(till.watchT2());
    auto* panel = new QWidget(till.screen);
    std::optional<QCoro::Task<void>> flow = settleT2(till, panel, FakeServer::FailMode::hold);
    QVERIFY(flow);
    QTRY_COMPARE_WITH_TIMEOUT(settlements(), 1, kWaitMs);
    delete panel;
    QCOMPARE(m_server.releaseHeld(), 1);

    QTRY_COMPARE_WITH_TIMEOUT(till.topName(), QStringLiteral("checkoutSuccessRoute"), kWaitMs);
    QCOMPARE(AppToast::current()->message(), QStringLiteral("Table settled."));
    QCOMPARE(till.top()->findChild<QLabel*>("successReference")->text(),
             QStringLiteral("Table T2  ·  Bill 501"));
    QTRY_VERIFY_WITH_TIMEOUT(till.printArea(QStringLiteral("Counter")), kWaitMs);
    QTest::mouseClick(till.printArea(QStringLiteral("Counter")), Qt::LeftButton);
    QVERIFY(counter.waitForClosed(1, kWaitMs));
    const EscPosDecoder bill(counter.connections().first());
    QVERIFY2(bill.lines().contains(QStringLiteral("Bill #501")), qPrintable(bill.dump()));
    till.top()->findChild<QAbstractButton*>("successDone")->click();
    QCoro::waitFor(std::move(*flow));
    QCOMPARE(settleBodies().size(), 1);
    QCOMPARE(counter.connectionCount(), 1);
}

void TestTableBillServer::splitOverThreeBillsPrintsThreeSlips() {
    FakePrinter kitchen;
    FakePrinter counter;
    QVERIFY(m_server.setData(QStringLiteral("printers"),
                             kelvane_test::loopbackPrinters(kitchen.port(), counter.port())));
    Till till;
    QVERIFY(till.signIn());
    QVERIFY(till.watchT2());
    const TableSession session = *till.table().value();

    QCoro::Task<void> showing = showSplitBill(till.screen, till.container, session);
    SplitDialog* panel = till.splitPanel();
    QVERIFY(panel);
    // Served on T2: Chicken Momo (Steamed) 2 for 640, Garlic Naan 1 for 120.
    QCOMPARE(panel->split().lines().size(), 2);
    panel->findChild<QAbstractButton*>("splitBills_3")->click();
    panel->findChild<QAbstractButton*>("splitCell_0_2")->click();
    panel->findChild<QAbstractButton*>("splitCell_1_3")->click();
    QVERIFY(till.printSplit(panel));
    QCoro::waitFor(std::move(showing));

    QVERIFY(counter.waitForClosed(3, kWaitMs));
    QCOMPARE(AppToast::current()->message(), QStringLiteral("Printed 3 bills."));
    QCOMPARE(counter.connectionCount(), 3);
    QCOMPARE(kitchen.connectionCount(), 0);
    const QStringList labels{"BILL 1 OF 3", "BILL 2 OF 3", "BILL 3 OF 3"};
    const QStringList dishes{"Chicken Momo (Steamed)", "Chicken Momo (Steamed)", "Garlic Naan"};
    QStringList seenLabels;
    for (int i = 0; i < 3; ++i) {
        const EscPosDecoder slip(counter.connections()[i]);
        QVERIFY2(slip.clean(), qPrintable(slip.dump()));
        QCOMPARE(slip.cutCount(), 1);
        const QString text = slip.lines().join(u'\n');
        for (const QString& label : labels)
            if (text.contains(label))
                seenLabels.append(label);
        QVERIFY2(text.contains(dishes[i]), qPrintable(text));
    }
    QCOMPARE(seenLabels, labels);
}

void TestTableBillServer::splitSlipsAddUpToTheCent() {
    FakePrinter counter;
    QVERIFY(onlyCounterPrinter(counter));
    // T2 holds one served line: three Momo for 10.00 together.
    const QJsonObject momo{{"id", "oi-1"},
                           {"menuItemId", "itm-chicken-momo"},
                           {"itemNameAtOrder", "Momo"},
                           {"menuItem", QJsonObject{{"id", "itm-chicken-momo"}, {"name", "Momo"}}},
                           {"quantity", 3},
                           {"price", 10},
                           {"status", "SERVED"}};
    const QJsonObject order{{"id", "ord-7"}, {"orderNumber", "7"}, {"orderItems", QJsonArray{momo}}};
    const QJsonObject session{
        {"id", "ses-t2"}, {"table", QJsonObject{{"id", kT2}, {"name", "T2"}}}, {"orders", QJsonArray{order}}};
    bool set = false;
    m_server.control("POST", QStringLiteral("/table-session"),
                     QJsonObject{{"tableId", kT2}, {"session", session}}, &set);
    QVERIFY(set);
    Till till;
    QVERIFY(till.signIn());
    QVERIFY(till.watchT2());

    QCoro::Task<void> showing = showSplitBill(till.screen, till.container, *till.table().value());
    SplitDialog* panel = till.splitPanel();
    QVERIFY(panel);
    panel->findChild<QAbstractButton*>("splitBills_3")->click();
    panel->findChild<QAbstractButton*>("splitCell_0_2")->click();
    panel->findChild<QAbstractButton*>("splitCell_0_3")->click();
    QStringList shown;
    for (int bill = 1; bill <= 3; ++bill)
        shown.append(panel->findChild<QLabel*>(QStringLiteral("splitTotal_%1").arg(bill))->text());
    QCOMPARE(shown, (QStringList{"Rs 3.34", "Rs 3.33", "Rs 3.33"}));
    QVERIFY(till.printSplit(panel));
    QCoro::waitFor(std::move(showing));

    // Each slip charges what its column showed, and the three make the table's 10.00.
    QVERIFY(counter.waitForClosed(3, kWaitMs));
    QCOMPARE(counter.connectionCount(), 3);
    double sum = 0;
    for (int i = 0; i < 3; ++i) {
        const EscPosDecoder slip(counter.connections()[i]);
        QVERIFY2(slip.clean(), qPrintable(slip.dump()));
        const QString text = slip.lines().join(u'\n');
        const QString label = QStringLiteral("BILL %1 OF 3").arg(i + 1);
        QVERIFY2(text.contains(label), qPrintable(text));
        const QString amount = shown[i].mid(3);
        QVERIFY2(text.contains(amount), qPrintable(text));
        QVERIFY2(!text.contains(i == 0 ? QStringLiteral("3.33") : QStringLiteral("3.34")), qPrintable(text));
        sum += amount.toDouble();
    }
    QCOMPARE(qRound64(sum * 100), 1000);
}

// Three bills with nothing left on the second: the counter gets the slips of bills 1 and 3 only, each
// with its dishes, and no slip of nothing.
void TestTableBillServer::anEmptyBillPrintsNoSlip() {
    FakePrinter counter;
    QVERIFY(m_server.setData(QStringLiteral("printers"), kelvane_test::loopbackPrinters(0, counter.port())));
    Till till;
    QVERIFY(till.signIn());
    QVERIFY(till.watchT2());

    QCoro::Task<void> showing = showSplitBill(till.screen, till.container, *till.table().value());
    SplitDialog* panel = till.splitPanel();
    QVERIFY(panel);
    panel->findChild<QAbstractButton*>("splitBills_3")->click();
    panel->findChild<QAbstractButton*>("splitCell_1_3")->click(); // the naan onto bill 3
    QCOMPARE(panel->findChild<QLabel*>(QStringLiteral("splitTotal_2"))->text(), QStringLiteral("Rs 0.00"));
    QVERIFY(till.printSplit(panel));
    QCoro::waitFor(std::move(showing));

    QVERIFY(counter.waitForClosed(2, kWaitMs));
    QCOMPARE(AppToast::current()->message(), QStringLiteral("Printed 2 bills."));
    QCOMPARE(counter.connectionCount(), 2);
    const QList<std::pair<QString, QString>> expected{{"BILL 1 OF 3", "Chicken Momo (Steamed)"},
                                                      {"BILL 3 OF 3", "Garlic Naan"}};
    for (int i = 0; i < 2; ++i) {
        const EscPosDecoder slip(counter.connections()[i]);
        QVERIFY2(slip.clean(), qPrintable(slip.dump()));
        const QString text = slip.lines().join(u'\n');
        QVERIFY2(text.contains(expected[i].first), qPrintable(text));
        QVERIFY2(text.contains(expected[i].second), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("BILL 2")), qPrintable(text));
    }
}

KELVANE_TEST_MAIN(TestTableBillServer)
#include "test_table_bill_server.moc"
