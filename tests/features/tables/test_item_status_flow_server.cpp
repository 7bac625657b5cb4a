// ctest-label: integration
// A line's status flow against the fake restaurant server: cancelling one unit of a two-unit line
// with a reason sends one partial call, and the table's reloaded session shows the change.

#include "features/tables/action_dialogs.h"

#include "core/api/http_client.h"
#include "core/api/session_store_provider.h"
#include "core/reusable_widget/app_toast.h"
#include "core/state/provider_container.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "features/tables/model/table_action_runner.h"
#include "platform/memory_secure_store.h"
#include "support/fake_server.h"

#include <QLabel>
#include <QTest>

#include "support/test_main.h"
#include <memory>

namespace {

// Signs a cashier in over HTTP, opens the item status dialog on one line of a seeded table and
// answers it by clicking named buttons. A listener on the table's session provider counts finished
// loads, so the test can tell the opening load from the reload after the cancellation. Data is
// checked at three points: the toast, the reloaded session, and the requests the server recorded.
// The dialog runs as a coroutine that is held while the clicks are made and awaited afterwards.
constexpr int kWaitMs = 20000;

using Seen = QList<std::tuple<QString, int, QString>>; // name, units, status

// Flattens the session to one tuple for each line, in order. Name and status are read from the
// line's first unit while the count covers the whole line, so two steamed momos served together
// give one entry with 2.
Seen linesOf(const TableSession& session) {
    Seen seen;
    for (const SessionOrder& order : session.orders)
        for (const SessionLine& line : order.lines())
            seen.append({line.first().displayName(), line.quantity(), line.first().status});
    return seen;
}

} // namespace

class TestItemStatusFlowServer : public QObject {
    Q_OBJECT

private:
    FakeServer m_server;

private slots:
    void initTestCase();
    void cancellingOneOfTwoReachesTheSession();
};

void TestItemStatusFlowServer::initTestCase() {
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.applyToEnvironment();
    // Runs once, after the server is up and before the test builds its container.
    QVERIFY(m_server.reset());
}

void TestItemStatusFlowServer::cancellingOneOfTwoReachesTheSession() {
    ProviderContainer container(
        {secureStorageProvider.overrideWithValue(std::make_shared<MemorySecureStore>())});
    ProviderContainer::Scope scope(container);
    HttpClient& client = *container.read(httpClientProvider);
    const HttpReply login = QCoro::waitFor(client.post(
        QStringLiteral("/common-auth/staff-login"), QJsonObject{{"username", "cashier"}, {"pin", "1234"}}));
    const QString token = login.body[QLatin1String("data")][QLatin1String("accessToken")].toString();
    QVERIFY(!token.isEmpty());
    // Saved before the table's session is first read, so the load below already finds the token.
    QCoro::waitFor(container.read(sessionStoreProvider)->save(token));
    // The signed-in cashier is set by hand, as only the token is taken from the login reply.
    PosSession cashier;
    cashier.name = QStringLiteral("Asha Rai");
    cashier.restaurantId = QStringLiteral("rst-saffron-lane");
    cashier.permissions = {QStringLiteral("CANCEL_ORDER_ITEM"), QStringLiteral("COMP_ITEM")};
    container.set(sessionProvider, cashier);

    RouteHost host;
    auto* screen = new QLabel(QStringLiteral("Tables"));
    host.resize(1400, 900);
    host.setScreen(screen);
    host.show();
    RouteHost::setInstance(&host);

    // The session panel watches the table's session as this does.
    const auto member = tableSessionProvider(QStringLiteral("tbl-t2"));
    // Declared before the subscription, whose callback holds it by reference, so it outlives it. A
    // failed load counts too, which is why the value is checked separately below.
    int loads = 0;
    Subscription watching = container.listen(member, [&loads](const auto*, const auto& next) {
        if (!next.isLoading())
            ++loads;
    });
    container.read(member);
    QTRY_VERIFY_WITH_TIMEOUT(loads >= 1, kWaitMs);
    QVERIFY(container.read(member).hasValue() && container.read(member).value());
    // A copy, so the figures from before the cancellation survive the reload.
    const TableSession before = *container.read(member).value();
    const SessionLine steamed = before.orders[0].lines()[0];
    QCOMPARE(steamed.first().displayName(), QStringLiteral("Chicken Momo (Steamed)"));
    QCOMPARE(steamed.quantity(), 2);
    QVERIFY(m_server.clearRequests());

    // Kept and not awaited yet: the dialog finishes only after the clicks below.
    QCoro::Task<void> flow = showItemStatusDialog(screen, container, steamed, QStringLiteral("tbl-t2"));
    // Looks the button up in the top route on every try, since each step of the dialog may appear
    // only after the last click is handled.
    const auto tap = [&host](const QString& name) {
        QAbstractButton* button = nullptr;
        QTRY_VERIFY(
            (button = host.topRoute() ? host.topRoute()->findChild<QAbstractButton*>(name) : nullptr));
        button->click();
    };
    tap(QStringLiteral("statusTile_CANCELLED"));
    tap(QStringLiteral("quantityChip1"));
    tap(QStringLiteral("reasonChip0"));
    tap(QStringLiteral("reasonConfirm"));
    QCoro::waitFor(std::move(flow));
    QVERIFY(!floorActionRunning());
    QCOMPARE(AppToast::current() ? AppToast::current()->message() : QString(),
             QStringLiteral("1 cancelled."));

    // The second finished load is the one that follows the cancellation; the first was the opening
    // load.
    QTRY_VERIFY_WITH_TIMEOUT(loads >= 2 && !container.read(member).isLoading(), kWaitMs);
    const TableSession after = *container.read(member).value();
    // The line of 2 is now split by status: 1 still served, 1 cancelled.
    QCOMPARE(linesOf(after), (Seen{{"Chicken Momo (Steamed)", 1, "SERVED"},
                                   {"Chicken Momo (Steamed)", 1, "CANCELLED"},
                                   {"Garlic Naan", 1, "SERVED"},
                                   {"Chicken Momo (Fried)", 2, "PREPARING"},
                                   {"Butter Chicken", 1, "PENDING"}}));
    // The cancelled unit stays listed but leaves the count and the total: one item fewer and 320
    // less.
    QCOMPARE(after.itemCount(), before.itemCount() - 1);
    QCOMPARE(after.total(), before.total() - 320);

    // Only PUT requests are kept, so the reload's own traffic does not count. The body is compared
    // as text, which also fixes the order of its keys.
    QStringList sent;
    for (const RecordedRequest& request : m_server.requests())
        if (request.method == QLatin1String("PUT"))
            sent << request.path + u' ' + request.bodyText;
    QCOMPARE(sent, (QStringList{QStringLiteral(
                       "/api/v1/pos-orders/item/oi-104-1/partial-status "
                       R"({"quantity":1,"status":"CANCELLED","reason":"Customer changed mind"})")}));
    // The host is a local, so the shared pointer to it is cleared before it is destroyed.
    RouteHost::setInstance(nullptr);
}

KELVANE_TEST_MAIN(TestItemStatusFlowServer)
#include "test_item_status_flow_server.moc"
