// ctest-label: integration
// A counter sale from the bill to the paper, against the fake restaurant server and two printers on
// loopback: the quick bill the server receives, the toast with its number, the KOT printed once in
// the kitchen, and the bill printed on the counter from the payment-complete dialog.

#include "core/api/session_store_provider.h"
#include "core/reusable_widget/app_toast.h"
#include "core/reusable_widget/key_capture.h"
#include "core/state/provider_container.h"
#include "core/state/timer_source.h"
#include "core/support/app_clock.h"
#include "core/window/route_host.h"
#include "features/auth/model/auth_service.h"
#include "features/auth/model/session_provider.h"
#include "features/checkout/model/checkout_notifier.h"
#include "features/pos/order/model/cart.h"
#include "features/printing/model/print_spool.h"
#include "flows/charge_flow.h"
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

using namespace std::chrono_literals;

namespace {

constexpr int kWaitMs = 20000;
const QString kQuickBill = QStringLiteral("/pos-checkout/quick-bill");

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

// The session, or none when signing in failed (waitFor would never return from a throw).
QCoro::Task<std::optional<PosSession>> signedIn(QCoro::Task<PosSession> signingIn) {
    try {
        PosSession session = co_await std::move(signingIn);
        co_return session;
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace

class TestCounterSaleServer : public QObject {
    Q_OBJECT

    FakeServer m_server;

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
};

void TestCounterSaleServer::fromTheBillToThePaper() {
    FakePrinter kitchen;
    FakePrinter counter;
    QVERIFY(m_server.setData(
        QStringLiteral("printers"),
        QJsonArray{
            printerRecord("prn-kitchen", "Kitchen printer", kitchen.port(), "pa-kitchen", "Kitchen"),
            printerRecord("prn-counter", "Counter printer", counter.port(), "pa-counter", "Counter")}));
    // The server's own numbering starts elsewhere; the bill number is the one it answers with.
    QVERIFY(m_server.setReply(
        QStringLiteral("POST"), kQuickBill, 201,
        QJsonObject{{"data", QJsonObject{{"order", QJsonObject{{"id", "bill-57"}, {"orderNumber", 57}}}}}}));

    AppClock::TestOverride clock{QDateTime(QDate(2026, 3, 2), QTime(19, 30))};
    ScopedPlatform platform{[] {
        Platform p = ::platform();
        p.preferenceStore = std::make_shared<MemoryPreferenceStore>();
        return p;
    }()};
    ManualTimerSource timers;
    ProviderContainer container(
        {secureStorageProvider.overrideWithValue(std::make_shared<MemorySecureStore>())}, &timers);
    ProviderContainer::Scope scope(container);
    RouteHost host;
    auto* screen = new QLabel(QStringLiteral("Sell screen"));
    host.resize(1280, 860);
    host.setScreen(screen);
    host.show();
    RouteHost::setInstance(&host);
    const auto unset = qScopeGuard([] { RouteHost::setInstance(nullptr); });
    auto topName = [&host] { return host.topRoute() ? host.topRoute()->objectName() : QString(); };

    // The demo cashier signs in as at the till; the restaurant adds 13 % VAT on top of the prices.
    QCoro::Task<PosSession> signingIn =
        container.read(authServiceProvider)->signIn(QStringLiteral("cashier"), QStringLiteral("1234"));
    const std::optional<PosSession> session = QCoro::waitFor(signedIn(std::move(signingIn)));
    QVERIFY(session);
    publishSignedInSession(container, *session);

    // Two kitchen dishes of the served menu: 2 x 180 + 380 = 740, with VAT 836.20.
    const QJsonArray products = m_server.data().value("menu").toObject().value("products").toArray();
    auto product = [&products](const QString& id) {
        for (const QJsonValue& p : products)
            if (p["id"].toString() == id)
                return MenuItem::fromJson(p.toObject());
        return MenuItem();
    };
    CartNotifier& cart = container.notifier(cartProvider);
    cart.add(product(QStringLiteral("itm-samosa")), {}, {}, 2);
    cart.add(product(QStringLiteral("itm-chana-masala")));
    cart.setOrderNote(QStringLiteral("no onion"));
    QCOMPARE(container.read(cartProvider).lines.size(), 2);

    QCoro::Task<bool> run = runChargeFlow(screen, container);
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
    QWidget* counterArea = nullptr;
    for (QWidget* area : success->findChildren<QWidget*>("printAreaTile"))
        if (area->property("area").toString() == QLatin1String("Counter"))
            counterArea = area;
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

KELVANE_TEST_MAIN(TestCounterSaleServer)
#include "test_counter_sale_server.moc"
