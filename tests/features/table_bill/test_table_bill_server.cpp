// ctest-label: integration
// A table's bill against the fake restaurant server and a printer on loopback: a busy table settled
// with two tenders (the settle body as the server got it, the table free afterwards), a settle whose
// answer never came that still shows the table as settled, a split over three bills that prints
// three slips on the counter, and a split with an empty bill that prints none for it.

#include "features/table_bill/settle_flow.h"
#include "features/table_bill/split_bill_panel.h"

#include "core/api/session_store_provider.h"
#include "core/reusable_widget/app_toast.h"
#include "core/state/provider_container.h"
#include "core/state/timer_source.h"
#include "core/support/app_clock.h"
#include "core/window/route_host.h"
#include "features/auth/model/auth_service.h"
#include "features/auth/model/session_provider.h"
#include "features/checkout/model/checkout_notifier.h"
#include "features/pos/order/model/floor_plan.h"
#include "features/tables/model/settle_guard.h"
#include "platform/memory_preference_store.h"
#include "platform/memory_secure_store.h"
#include "platform/platform.h"

#include "support/escpos_decoder.h"
#include "support/fake_printer.h"
#include "support/fake_server.h"
#include "support/test_main.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QScopeGuard>
#include <QTest>

#include <memory>

namespace {

constexpr int kWaitMs = 20000;
const QString kT2 = QStringLiteral("tbl-t2");

QJsonObject printerRecord(const char* id, const char* name, quint16 port, const char* areaId,
                          const char* areaName) {
    return QJsonObject{{"id", id},
                       {"name", name},
                       {"ipAddress", "127.0.0.1"},
                       {"port", port},
                       {"isEnabled", true},
                       {"printingAreaId", areaId},
                       {"printingArea", QJsonObject{{"id", areaId}, {"name", areaName}}}};
}

QCoro::Task<std::optional<PosSession>> signedIn(QCoro::Task<PosSession> signingIn) {
    try {
        PosSession session = co_await std::move(signingIn);
        co_return session;
    } catch (...) {
        co_return std::nullopt;
    }
}

// A signed-in till over the fake server: a route host with a tables screen, the table's session
// watched as the session panel watches it.
struct Till {
    AppClock::TestOverride clock{QDateTime(QDate(2026, 3, 2), QTime(20, 15))};
    ScopedPlatform platform{[] {
        Platform p = ::platform();
        p.preferenceStore = std::make_shared<MemoryPreferenceStore>();
        return p;
    }()};
    ManualTimerSource timers;
    ProviderContainer container{
        {secureStorageProvider.overrideWithValue(std::make_shared<MemorySecureStore>())}, &timers};
    ProviderContainer::Scope scope{container};
    RouteHost host;
    QLabel* screen = new QLabel(QStringLiteral("Tables"));
    Subscription watching;
    int loads = 0;

    Till() {
        host.resize(1280, 860);
        host.setScreen(screen);
        host.show();
        RouteHost::setInstance(&host);
    }
    ~Till() { RouteHost::setInstance(nullptr); }

    bool signIn() {
        QCoro::Task<PosSession> signingIn =
            container.read(authServiceProvider)->signIn(QStringLiteral("cashier"), QStringLiteral("1234"));
        const std::optional<PosSession> session = QCoro::waitFor(signedIn(std::move(signingIn)));
        if (!session)
            return false;
        publishSignedInSession(container, *session);
        return true;
    }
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
    QString topName() const { return host.topRoute() ? host.topRoute()->objectName() : QString(); }
    QWidget* top() const { return host.topRoute() ? host.topRoute()->content() : nullptr; }
    QAbstractButton* tile(const QString& mode) const {
        for (QAbstractButton* button : top()->findChildren<QAbstractButton*>("tenderTile"))
            if (button->property("mode").toString() == mode && button->isVisible() && button->isEnabled())
                return button;
        return nullptr;
    }
};

} // namespace

class TestTableBillServer : public QObject {
    Q_OBJECT

    FakeServer m_server;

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
    void aSettleWhoseAnswerWasLostShowsTheTableSettled();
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

void TestTableBillServer::aSettleWhoseAnswerWasLostShowsTheTableSettled() {
    Till till;
    QVERIFY(till.signIn());
    QVERIFY(till.watchT2());
    const TableSession session = *till.table().value();

    QCoro::Task<void> flow = checkoutTable(till.screen, till.container, session);
    QTRY_COMPARE_WITH_TIMEOUT(till.topName(), QStringLiteral("checkoutRoute"), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(till.tile(QStringLiteral("Cash")), kWaitMs);
    QTest::mouseClick(till.tile(QStringLiteral("Cash")), Qt::LeftButton);
    auto* finish = till.top()->findChild<QAbstractButton*>("checkoutFinish");
    QTRY_COMPARE(finish->text(), QStringLiteral("Finish checkout"));

    // The server takes the settlement and closes the table, but the link drops before its answer.
    bool closed = false;
    m_server.control("POST", QStringLiteral("/table-session"),
                     QJsonObject{{"tableId", kT2}, {"session", QJsonValue::Null}}, &closed);
    QVERIFY(closed);
    FakeServer::Failure lost;
    lost.path = QStringLiteral("/pos-checkout");
    lost.method = QStringLiteral("POST");
    lost.mode = FakeServer::FailMode::reset;
    lost.count = 20;
    QVERIFY(m_server.failNext(lost));
    const int loadsBefore = till.loads;
    QTest::mouseClick(finish, Qt::LeftButton);
    QCoro::waitFor(std::move(flow));
    QVERIFY(m_server.clearFailures());

    QCOMPARE(settleBodies().size(), 1);
    QVERIFY(!till.host.anyRouteOpen()); // no payment-complete dialog
    QCOMPARE(AppToast::current()->type(), ToastType::error);
    QVERIFY(!till.container.read(settleBusyProvider));
    // Reloaded at once, not on some later change: the cashier sees the table free.
    QTRY_VERIFY_WITH_TIMEOUT(till.loads > loadsBefore && !till.table().isLoading(), kWaitMs);
    QVERIFY(till.table().hasValue());
    QCOMPARE(till.table().value(), std::nullopt);
}

void TestTableBillServer::splitOverThreeBillsPrintsThreeSlips() {
    FakePrinter kitchen;
    FakePrinter counter;
    QVERIFY(m_server.setData(
        QStringLiteral("printers"),
        QJsonArray{
            printerRecord("prn-kitchen", "Kitchen printer", kitchen.port(), "pa-kitchen", "Kitchen"),
            printerRecord("prn-counter", "Counter printer", counter.port(), "pa-counter", "Counter")}));
    Till till;
    QVERIFY(till.signIn());
    QVERIFY(till.watchT2());
    const TableSession session = *till.table().value();

    QCoro::Task<void> showing = showSplitBill(till.screen, till.container, session);
    SplitDialog* panel = nullptr;
    QTRY_VERIFY((panel = till.host.findChild<SplitDialog*>()) != nullptr);
    // Served on T2: Chicken Momo (Steamed) 2 for 640, Garlic Naan 1 for 120.
    QCOMPARE(panel->split().lines().size(), 2);
    panel->findChild<QAbstractButton*>("splitBills_3")->click();
    panel->findChild<QAbstractButton*>("splitCell_0_2")->click();
    panel->findChild<QAbstractButton*>("splitCell_1_3")->click();
    panel->findChild<QAbstractButton*>("splitPrint")->click();
    QTRY_COMPARE(till.topName(), QStringLiteral("confirmAction"));
    till.top()->findChild<QAbstractButton*>("confirmButton")->click();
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
    QVERIFY(m_server.setData(QStringLiteral("printers"),
                             QJsonArray{printerRecord("prn-counter", "Counter printer", counter.port(),
                                                      "pa-counter", "Counter")}));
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
    SplitDialog* panel = nullptr;
    QTRY_VERIFY((panel = till.host.findChild<SplitDialog*>()) != nullptr);
    panel->findChild<QAbstractButton*>("splitBills_3")->click();
    panel->findChild<QAbstractButton*>("splitCell_0_2")->click();
    panel->findChild<QAbstractButton*>("splitCell_0_3")->click();
    QStringList shown;
    for (int bill = 1; bill <= 3; ++bill)
        shown.append(panel->findChild<QLabel*>(QStringLiteral("splitTotal_%1").arg(bill))->text());
    QCOMPARE(shown, (QStringList{"Rs 3.34", "Rs 3.33", "Rs 3.33"}));
    panel->findChild<QAbstractButton*>("splitPrint")->click();
    QTRY_COMPARE(till.topName(), QStringLiteral("confirmAction"));
    till.top()->findChild<QAbstractButton*>("confirmButton")->click();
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
    QVERIFY(m_server.setData(QStringLiteral("printers"),
                             QJsonArray{printerRecord("prn-counter", "Counter printer", counter.port(),
                                                      "pa-counter", "Counter")}));
    Till till;
    QVERIFY(till.signIn());
    QVERIFY(till.watchT2());

    QCoro::Task<void> showing = showSplitBill(till.screen, till.container, *till.table().value());
    SplitDialog* panel = nullptr;
    QTRY_VERIFY((panel = till.host.findChild<SplitDialog*>()) != nullptr);
    panel->findChild<QAbstractButton*>("splitBills_3")->click();
    panel->findChild<QAbstractButton*>("splitCell_1_3")->click(); // the naan onto bill 3
    QCOMPARE(panel->findChild<QLabel*>(QStringLiteral("splitTotal_2"))->text(), QStringLiteral("Rs 0.00"));
    panel->findChild<QAbstractButton*>("splitPrint")->click();
    QTRY_COMPARE(till.topName(), QStringLiteral("confirmAction"));
    till.top()->findChild<QAbstractButton*>("confirmButton")->click();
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
