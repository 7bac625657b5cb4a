// ctest-label: integration
// The takeaway lists and writes against the fake restaurant server: nothing is asked while signed
// out, the two reads and what they make of the demo orders, the exact path and body of each write
// (a reason only where it belongs, ids as one path segment), and that only an accepted write or a
// change signal naming "orders" or "kot" reloads the lists.

#include "features/takeaway/model/takeaway_actions.h"
#include "features/takeaway/model/takeaway_lists.h"

#include "core/api/http_client.h"
#include "core/api/session_store_provider.h"
#include "core/socket/sync_bus.h"
#include "core/state/provider_container.h"
#include "core/state/timer_source.h"
#include "features/auth/model/session_provider.h"
#include "platform/memory_secure_store.h"
#include "support/fake_server.h"

#include <QJsonArray>
#include <QTest>

#include "support/caught.h"
#include "support/test_main.h"
#include <functional>
#include <memory>

using Write = std::function<QCoro::Task<void>(TakeawayActions&)>;
// Registering the std::function type lets a callable travel through QTest's data table, so one row
// can carry the call to make beside the path and body it must produce.
Q_DECLARE_METATYPE(Write)

namespace {

// An upper bound, not a delay: the wait in settled ends as soon as the provider stops loading.
constexpr int kWaitMs = 10'000;
// Compared for equality with the path the server recorded, prefix included and query left out. The
// client and the server's setReply and failNext are given paths without "/api/v1".
const QString kOrdersPath = QStringLiteral("/api/v1/pos-overview/orders");
const QString kLinesPath = QStringLiteral("/api/v1/pos-orders/kots/active");

// Put straight into sessionProvider by the tests. The lists take their restaurantId query from it,
// so the id has to match the one in the expected queries.
PosSession cashier() {
    PosSession session;
    session.username = QStringLiteral("cashier");
    session.restaurantId = QStringLiteral("rst-saffron-lane");
    return session;
}

} // namespace

// One fake server runs for the whole class, while each test gets a new container and an empty
// request log. Tests act through the providers and then check two things: the state a provider
// settles in and the requests the server recorded.
class TestTakeawayServer : public QObject {
    Q_OBJECT

private:
    FakeServer m_server;
    // The container holds this as a raw pointer, so it has to outlive the container. It is
    // declared first so that default destruction keeps that order too.
    std::unique_ptr<ManualTimerSource> m_timers;
    std::unique_ptr<ProviderContainer> m_container;
    // Keeps the listeners registered until cleanup. The tests that expect a reload without asking
    // for it listen first, so the providers are being watched when the change arrives.
    std::vector<Subscription> m_watching;

    ProviderContainer& c() { return *m_container; }
    int requestsTo(const QString& path);
    QList<RecordedRequest> writes();
    template <typename T> const AsyncValue<T>& settled(const FutureProvider<T>& provider);
    void signIn();

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void signedOutAsksNothing();
    void theOrdersAreTheFirstPageOfTakeawayOrders();
    void theDishesAreTheTakeawayGroups();
    void aTakeawaySentFromTheTillJoinsBothLists();
    void eachWriteSendsItsBody_data();
    void eachWriteSendsItsBody();
    void idsInPathsAreOneSegment();
    void anAcceptedWriteReloadsBothLists();
    void aRefusedWriteThrowsAndReloadsNothing();
    void changeSignalsReloadOnOrdersAndKot_data();
    void changeSignalsReloadOnOrdersAndKot();
    void theBadgeCountsTheWaitingOrders();
};

// Counts any method and any query on that exact path. The log is emptied at the end of init, so
// the result covers the test's own traffic only.
int TestTakeawayServer::requestsTo(const QString& path) {
    int count = 0;
    for (const RecordedRequest& request : m_server.requests())
        count += request.path == path ? 1 : 0;
    return count;
}

// Keeps only PUT, in the order sent, so the GETs of a reload and a POST made by a test never
// disturb the count of writes.
QList<RecordedRequest> TestTakeawayServer::writes() {
    QList<RecordedRequest> found;
    for (const RecordedRequest& request : m_server.requests())
        if (request.method == QLatin1String("PUT"))
            found.append(request);
    return found;
}

// Brings a provider to rest: the first read starts it, then polling runs the event loop until
// loading ends. Loading also ends with an error, so a caller that needs data checks hasValue or
// reads the value knowingly.
template <typename T> const AsyncValue<T>& TestTakeawayServer::settled(const FutureProvider<T>& provider) {
    c().read(provider);
    // The macro leaves its function with a plain return when time runs out, which a function
    // returning a reference can't compile. The lambda takes that return, so after a timeout the
    // test is marked failed but the last state is still handed back.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(!c().read(provider).isLoading(), kWaitMs); }();
    return c().read(provider);
}

// Gives the client a token but leaves sessionProvider alone. The app state therefore still counts
// as signed out after init, and each test decides when to set the cashier's session.
void TestTakeawayServer::signIn() {
    HttpClient& client = *c().read(httpClientProvider);
    const HttpReply login = QCoro::waitFor(client.post(
        QStringLiteral("/common-auth/staff-login"), QJsonObject{{"username", "cashier"}, {"pin", "1234"}}));
    // A missing key at any level ends as an empty string rather than a crash, and the check below
    // turns that into a failure.
    const QString token = login.body[QLatin1String("data")][QLatin1String("accessToken")].toString();
    QVERIFY(!token.isEmpty());
    QCoro::waitFor(c().read(sessionStoreProvider)->save(token));
}

void TestTakeawayServer::initTestCase() {
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    // Done once, before init builds the first container, so every client is created with the
    // environment already set.
    m_server.applyToEnvironment();
}

void TestTakeawayServer::init() {
    // Some tests create an order or change a dish, while others count on the demo data, such as
    // six orders with four waiting. Each test therefore starts from a reset server.
    QVERIFY2(m_server.reset(), qPrintable(m_server.errorString()));
    m_timers = std::make_unique<ManualTimerSource>();
    // A new memory store for each container keeps a token saved in one test from reaching the
    // next.
    m_container = std::make_unique<ProviderContainer>(
        std::vector<Override>{secureStorageProvider.overrideWithValue(std::make_shared<MemorySecureStore>())},
        m_timers.get());
    signIn();
    // Drops the login request from the log. Without this, checks such as "exactly one request" or
    // requests().at(0) would see the login first.
    QVERIFY(m_server.clearRequests());
}

void TestTakeawayServer::cleanup() {
    // Order matters: subscriptions go while their container still exists, and the container goes
    // before the timer source it points to.
    m_watching.clear();
    m_container.reset();
    m_timers.reset();
}

void TestTakeawayServer::signedOutAsksNothing() {
    const auto& orders = settled(takeawayOrdersProvider);
    const auto& lines = settled(takeawayLinesProvider);
    // Signed out has to settle as an empty value, neither an error nor endless loading.
    QVERIFY(orders.hasValue() && orders.value().isEmpty());
    QVERIFY(lines.hasValue() && lines.value().isEmpty());
    // Counts can't be negative, so a sum of 0 proves that neither path was asked.
    QCOMPARE(requestsTo(kOrdersPath) + requestsTo(kLinesPath), 0);

    // Signing in to a restaurant loads them.
    m_watching.push_back(c().listen(takeawayOrdersProvider, [](const auto*, const auto&) {}));
    m_watching.push_back(c().listen(takeawayLinesProvider, [](const auto*, const auto&) {}));
    // Nothing is invalidated by hand: setting the session alone must make both lists load. The
    // counts below stay at 1 although settled reads each provider several times.
    c().set(sessionProvider, std::optional<PosSession>(cashier()));
    QVERIFY(!settled(takeawayOrdersProvider).value().isEmpty());
    QVERIFY(!settled(takeawayLinesProvider).value().isEmpty());
    QCOMPARE(requestsTo(kOrdersPath), 1);
    QCOMPARE(requestsTo(kLinesPath), 1);
}

void TestTakeawayServer::theOrdersAreTheFirstPageOfTakeawayOrders() {
    // The session is set before the first read, so there is no signed-out pass and the log holds a
    // single request.
    c().set(sessionProvider, std::optional<PosSession>(cashier()));
    const auto& state = settled(takeawayOrdersProvider);
    QVERIFY2(state.hasValue(), qPrintable(state.errorMessage()));
    const QList<RecordedRequest> sent = m_server.requests();
    QCOMPARE(sent.size(), 1);
    // The whole map is compared, so an extra parameter fails the test just as a missing one does.
    QCOMPARE(
        sent.at(0).query,
        (QMap<QString, QString>{
            {"type", "TAKEAWAY"}, {"restaurantId", "rst-saffron-lane"}, {"limit", "100"}, {"page", "1"}}));
    const QList<TakeawayOrder>& orders = state.value();
    QCOMPARE(orders.size(), 6); // completed and cancelled ones come too
    // waitingOrders drops two of the six. An order that is already SERVED still counts as waiting,
    // as the check on index 2 shows.
    const QList<TakeawayOrder> waiting = waitingOrders(orders);
    QCOMPARE(waiting.size(), 4);
    QCOMPARE(waiting.at(1).orderNumber, QStringLiteral("102"));
    QCOMPARE(waiting.at(1).remainingAmount, 500.0); // partly paid
    QCOMPARE(waiting.at(1).totalAmount, 1300.0);
    QCOMPARE(waiting.at(1).customerName, std::optional<QString>(QStringLiteral("Anita Gurung")));
    QCOMPARE(waiting.at(2).status, QStringLiteral("SERVED"));
}

void TestTakeawayServer::theDishesAreTheTakeawayGroups() {
    c().set(sessionProvider, std::optional<PosSession>(cashier()));
    const auto& state = settled(takeawayLinesProvider);
    QVERIFY2(state.hasValue(), qPrintable(state.errorMessage()));
    // Only the lines provider has been read since the log was emptied, so the first entry is its
    // request. This query has no type or page, unlike the one for the orders.
    const RecordedRequest sent = m_server.requests().at(0);
    QCOMPARE(sent.query, (QMap<QString, QString>{{"restaurantId", "rst-saffron-lane"}, {"limit", "100"}}));
    const TakeawayLines& lines = state.value();
    // The result is keyed by order id, so 4 is the number of orders with dishes, not the number of
    // dishes; tk-101 alone has three.
    QCOMPARE(lines.size(), 4);
    const QList<TakeawayLine> first = lines.value(QStringLiteral("tk-101"));
    QCOMPARE(first.size(), 3);
    QCOMPARE(first.at(0).name, QStringLiteral("Chicken Momo"));
    // A modifier arrives as ready text with its count in front, and displayName below adds the
    // portion in brackets to the dish name.
    QCOMPARE(first.at(0).modifiers, QStringList{QStringLiteral("2x Extra chutney")});
    QCOMPARE(lines.value(QStringLiteral("tk-102")).at(0).displayName(),
             QStringLiteral("Butter Chicken (Half)"));
}

void TestTakeawayServer::aTakeawaySentFromTheTillJoinsBothLists() {
    c().set(sessionProvider, std::optional<PosSession>(cashier()));
    HttpClient& client = *c().read(httpClientProvider);
    const QJsonObject body{
        {"orderType", "TAKEAWAY"},
        {"items", QJsonArray{QJsonObject{{"menuItemId", "itm-butter-chicken"}, {"quantity", 2}}}}};
    // Posted with the plain client rather than TakeawayActions, and before either list is read, so
    // this checks what the first load makes of a new order, not a reload.
    const HttpReply created = QCoro::waitFor(client.post(QStringLiteral("/pos-orders/create"), body));
    QCOMPARE(created.status, 201);
    const QString id =
        created.body[QLatin1String("data")][QLatin1String("order")][QLatin1String("id")].toString();
    const QList<TakeawayOrder> orders = settled(takeawayOrdersProvider).value();
    // The new order is expected at the front of the list, with the whole amount for quantity 2
    // still open.
    QCOMPARE(orders.at(0).id, id);
    QCOMPARE(orders.at(0).remainingAmount, 1300.0);
    QCOMPARE(settled(takeawayLinesProvider).value().value(id).at(0).name, QStringLiteral("Butter Chicken"));
}

// Each row pairs a call with the exact text of its body, so key order and number format count as
// well. The lambdas copy the reason because they run after this function has returned.
void TestTakeawayServer::eachWriteSendsItsBody_data() {
    QTest::addColumn<Write>("write");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("body");
    const std::optional<QString> reason = QStringLiteral("Customer left");
    QTest::newRow("order ready") << Write([](TakeawayActions& a) {
        return a.setStatus("tk-101", "READY", std::nullopt);
    }) << "/api/v1/pos-orders/tk-101/status"
                                 << R"({"status":"READY"})";
    QTest::newRow("order cancelled") << Write([reason](TakeawayActions& a) {
        return a.setStatus("tk-101", "CANCELLED", reason);
    }) << "/api/v1/pos-orders/tk-101/status"
                                     << R"({"status":"CANCELLED","reason":"Customer left"})";
    QTest::newRow("dish cancelled") << Write([reason](TakeawayActions& a) {
        return a.setItemStatus("tk-101-1", "CANCELLED", reason);
    }) << "/api/v1/pos-orders/item/tk-101-1/status"
                                    << R"({"status":"CANCELLED","reason":"Customer left"})";
    // A reason is passed on purpose with READY: it must be dropped, since it belongs only to
    // CANCELLED. The partial READY row below checks the same.
    QTest::newRow("dish ready never sends a reason")
        << Write([reason](TakeawayActions& a) { return a.setItemStatus("tk-101-1", "READY", reason); })
        << "/api/v1/pos-orders/item/tk-101-1/status"
        << R"({"status":"READY"})";
    // The body is compared as text, so a quantity written as "2" or 2.0 would fail.
    QTest::newRow("part of a dish, quantity a whole number") << Write([reason](TakeawayActions& a) {
        return a.setPartialItemStatus("tk-104-1", 2, "READY", reason);
    }) << "/api/v1/pos-orders/item/tk-104-1/partial-status"
                                                             << R"({"quantity":2,"status":"READY"})";
    QTest::newRow("part of a dish cancelled")
        << Write([reason](TakeawayActions& a) {
               return a.setPartialItemStatus("tk-104-1", 1, "CANCELLED", reason);
           })
        << "/api/v1/pos-orders/item/tk-104-1/partial-status"
        << R"({"quantity":1,"status":"CANCELLED","reason":"Customer left"})";
}

void TestTakeawayServer::eachWriteSendsItsBody() {
    QFETCH(Write, write);
    QFETCH(QString, path);
    QFETCH(QString, body);
    c().set(sessionProvider, std::optional<PosSession>(cashier()));
    // failureOf turns a thrown failure into a value, so a null error means the write was accepted.
    const Caught caught = QCoro::waitFor(failureOf(write(*c().read(takeawayActionsProvider))));
    QVERIFY(!caught.error);
    // Filtering on PUT keeps any reads out, so size 1 means the action sent one write and did not
    // repeat it.
    const QList<RecordedRequest> sent = writes();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.at(0).path, path);
    QCOMPARE(sent.at(0).bodyText, body);
}

void TestTakeawayServer::idsInPathsAreOneSegment() {
    TakeawayActions& actions = *c().read(takeawayActionsProvider);
    // The outcome is ignored because these ids match no demo order; only the recorded path
    // matters. In "tk/1?x" a raw slash would add a segment and a raw question mark would start the
    // query, so they must go out as %2F and %3F.
    QCoro::waitFor(failureOf(actions.setStatus("tk/1?x", "READY", std::nullopt)));
    QCoro::waitFor(failureOf(actions.setItemStatus("a/b c", "READY", std::nullopt)));
    QCoro::waitFor(failureOf(actions.setPartialItemStatus("x#y", 1, "READY", std::nullopt)));
    const QList<RecordedRequest> sent = writes();
    QCOMPARE(sent.size(), 3);
    QCOMPARE(sent.at(0).path, QStringLiteral("/api/v1/pos-orders/tk%2F1%3Fx/status"));
    QCOMPARE(sent.at(1).path, QStringLiteral("/api/v1/pos-orders/item/a%2Fb%20c/status"));
    QCOMPARE(sent.at(2).path, QStringLiteral("/api/v1/pos-orders/item/x%23y/partial-status"));
}

void TestTakeawayServer::anAcceptedWriteReloadsBothLists() {
    c().set(sessionProvider, std::optional<PosSession>(cashier()));
    m_watching.push_back(c().listen(takeawayOrdersProvider, [](const auto*, const auto&) {}));
    m_watching.push_back(c().listen(takeawayLinesProvider, [](const auto*, const auto&) {}));
    // Both lists are at rest with one request each before the write, so any loading seen
    // afterwards comes from the write.
    settled(takeawayOrdersProvider);
    settled(takeawayLinesProvider);
    const Caught caught = QCoro::waitFor(
        failureOf(c().read(takeawayActionsProvider)->setItemStatus("tk-101-1", "READY", std::nullopt)));
    QVERIFY(!caught.error);
    // Checked right after the write finishes, with no further waiting: the reload has to be under
    // way by the time the caller's task completes.
    QVERIFY(c().read(takeawayOrdersProvider).isLoading());
    QVERIFY(c().read(takeawayLinesProvider).isLoading());
    const TakeawayLines lines = settled(takeawayLinesProvider).value();
    QCOMPARE(lines.value(QStringLiteral("tk-101")).at(0).status, QStringLiteral("READY"));
    // One request for the first load and one for the reload.
    QCOMPARE(requestsTo(kOrdersPath), 2);
    QCOMPARE(requestsTo(kLinesPath), 2);
}

void TestTakeawayServer::aRefusedWriteThrowsAndReloadsNothing() {
    c().set(sessionProvider, std::optional<PosSession>(cashier()));
    m_watching.push_back(c().listen(takeawayOrdersProvider, [](const auto*, const auto&) {}));
    m_watching.push_back(c().listen(takeawayLinesProvider, [](const auto*, const auto&) {}));
    settled(takeawayOrdersProvider);
    settled(takeawayLinesProvider);

    // A 409 with a message must reach the caller as a ServerRefusal that carries the server's own
    // words.
    QVERIFY(m_server.setReply("PUT", "/pos-orders/tk-101/status", 409,
                              QJsonObject{{"message", "This order is already paid."}}));
    const Caught refused = QCoro::waitFor(
        failureOf(c().read(takeawayActionsProvider)->setStatus("tk-101", "READY", std::nullopt)));
    QVERIFY(refused.error);
    // Only ServerRefusal is caught here; another exception type would escape the test function
    // instead of passing unnoticed.
    try {
        std::rethrow_exception(refused.error);
    } catch (const ServerRefusal& refusal) {
        QCOMPARE(refusal.detail(), QStringLiteral("This order is already paid."));
    }
    QVERIFY(!c().read(takeawayOrdersProvider).isLoading());
    QVERIFY(!c().read(takeawayLinesProvider).isLoading());

    // The second kind of failure: a 503 for one request, which must surface as an HttpFailure and
    // also leave both lists at rest.
    QVERIFY(m_server.failNext("/pos-orders/item/tk-101-1/status", 1, 503));
    const Caught failed = QCoro::waitFor(
        failureOf(c().read(takeawayActionsProvider)->setItemStatus("tk-101-1", "READY", std::nullopt)));
    QVERIFY(failed.error);
    QVERIFY_THROWS_EXCEPTION(HttpFailure, std::rethrow_exception(failed.error));
    QVERIFY(!c().read(takeawayOrdersProvider).isLoading());
    QVERIFY(!c().read(takeawayLinesProvider).isLoading());
    // Still the single first load after two failed writes.
    QCOMPARE(requestsTo(kOrdersPath), 1);
}

void TestTakeawayServer::changeSignalsReloadOnOrdersAndKot_data() {
    QTest::addColumn<QStringList>("scopes");
    QTest::addColumn<bool>("everything");
    QTest::addColumn<bool>("reloads");
    QTest::newRow("orders") << QStringList{"orders"} << false << true;
    QTest::newRow("kot") << QStringList{"kot"} << false << true;
    QTest::newRow("tables") << QStringList{"tables"} << false << false;
    QTest::newRow("reviews") << QStringList{"reviews", "waiterCalls"} << false << false;
    // No scope is named here; the everything flag alone has to trigger the reload.
    QTest::newRow("a reconnection") << QStringList() << true << true;
}

void TestTakeawayServer::changeSignalsReloadOnOrdersAndKot() {
    QFETCH(QStringList, scopes);
    QFETCH(bool, everything);
    QFETCH(bool, reloads);
    c().set(sessionProvider, std::optional<PosSession>(cashier()));
    m_watching.push_back(c().listen(takeawayOrdersProvider, [](const auto*, const auto&) {}));
    m_watching.push_back(c().listen(takeawayLinesProvider, [](const auto*, const auto&) {}));
    settled(takeawayOrdersProvider);
    settled(takeawayLinesProvider);
    SyncChange change;
    change.scopes = scopes;
    change.everything = everything;
    c().read(syncBusProvider)->publish(change);
    // Compared without running the event loop in between, so publish must have marked the lists as
    // loading before it returned.
    QCOMPARE(c().read(takeawayOrdersProvider).isLoading(), reloads);
    QCOMPARE(c().read(takeawayLinesProvider).isLoading(), reloads);
}

void TestTakeawayServer::theBadgeCountsTheWaitingOrders() {
    c().set(sessionProvider, std::optional<PosSession>(cashier()));
    // With no orders loaded yet the count reads as 0 rather than as a loading state, so a badge
    // always has a number.
    QCOMPARE(c().read(waitingTakeawayCountProvider), 0);
    m_watching.push_back(c().listen(waitingTakeawayCountProvider, [](const auto*, const auto&) {}));
    settled(takeawayOrdersProvider);
    QCOMPARE(c().read(waitingTakeawayCountProvider), 4);
    // A reload that fails keeps the last count.
    QVERIFY(m_server.failNext("/pos-overview/orders", 1, 503));
    // The reload hits the 503 and the orders provider ends in an error, yet the count must stay at
    // 4 and not fall back to 0.
    c().invalidate(takeawayOrdersProvider);
    QVERIFY(settled(takeawayOrdersProvider).hasError());
    QCOMPARE(c().read(waitingTakeawayCountProvider), 4);
}

KELVANE_TEST_GUILESS_MAIN(TestTakeawayServer)
#include "test_takeaway_server.moc"
