// ctest-label: integration
// Searching customers: the request a query makes, the two shapes of reply, and the 30 s keep.

#include "features/auth/model/session_provider.h"
#include "features/customers/model/customer_search.h"
#include "features/customers/model/loyalty_rewards.h"

#include "core/api/http_client.h"
#include "core/api/session_store_provider.h"
#include "core/state/timer_source.h"
#include "platform/memory_secure_store.h"
#include "support/fake_server.h"

#include <QJsonDocument>
#include <QTest>

#include "support/caught.h"
#include "support/test_main.h"
#include <memory>

using namespace std::chrono_literals;

namespace {

// Runs the customer search and loyalty reward providers against a local fake server and checks the
// requests sent, the lists read from the replies, and when a result is loaded again. Each test row
// gets a new provider container with an in-memory store and hand-driven timers; init signs in
// through the server, stores the token and then clears the recorded requests, so counts start at
// 0. The search and rewards helpers wait for a provider's result, and requestsTo tells how many
// loads that took.
const QString kSearch = QStringLiteral("/pos-customers/search");
const QString kAll = QStringLiteral("/pos-customers/all");
const QString kRewards = QStringLiteral("/admin-loyalty/rewards");

// Keeps the order of the list, so comparing ids also checks the order in which customers are
// returned.
QStringList idsOf(const QList<PosCustomer>& customers) {
    QStringList ids;
    for (const PosCustomer& customer : customers)
        ids << customer.id;
    return ids;
}

} // namespace

class TestCustomerSearch : public QObject {
    Q_OBJECT

private:
    FakeServer m_server;
    std::shared_ptr<MemorySecureStore> m_store;
    // One timer source serves all tests and is moved by hand. The container is given its address,
    // so it has to outlive the container; the member order sees to that, as the container is
    // declared later and destroyed first.
    ManualTimerSource m_timers;
    std::unique_ptr<ProviderContainer> m_container;

    ProviderContainer& c() { return *m_container; }
    QList<RecordedRequest> requestsTo(const QString& path);
    QList<PosCustomer> search(const QString& query);
    QList<LoyaltyReward> rewards();

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void queryMakesItsRequest_data();
    void queryMakesItsRequest();
    void nestedAndFlatListsReadTheSame();
    void replyShapes_data();
    void replyShapes();
    void anUnreadableCustomerFailsTheSearch();
    void aSearchIsKeptThirtySeconds();

    void anotherRestaurantSearchesAndLoadsAgain();
    void rewardsOfTheDemo();
    void rewardFailuresGiveNone_data();
    void rewardFailuresGiveNone();
};

// Recorded paths carry the /api/v1 prefix, while the constants above leave it out, so it is added
// before comparing. The match is exact.
QList<RecordedRequest> TestCustomerSearch::requestsTo(const QString& path) {
    QList<RecordedRequest> found;
    for (const RecordedRequest& request : m_server.requests())
        if (request.path == QStringLiteral("/api/v1") + path)
            found << request;
    return found;
}

// Blocks until the provider has its list. A failed load would not come back as an empty list, so
// the failure test does not use this helper.
QList<PosCustomer> TestCustomerSearch::search(const QString& query) {
    QCoro::Task<QList<PosCustomer>> loading = c().future(customerSearchProvider(query));
    return QCoro::waitFor(std::move(loading));
}

QList<LoyaltyReward> TestCustomerSearch::rewards() {
    QCoro::Task<QList<LoyaltyReward>> loading = c().future(loyaltyRewardsProvider);
    return QCoro::waitFor(std::move(loading));
}

void TestCustomerSearch::initTestCase() {
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.applyToEnvironment();
}

// QtTest calls this before each data row, not just each test. That matters for rows that repeat a
// query, as in replyShapes: with a shared container the second row could be answered from the kept
// result of the first.
void TestCustomerSearch::init() {
    QVERIFY2(m_server.reset(), qPrintable(m_server.errorString()));
    m_store = std::make_shared<MemorySecureStore>();
    m_container = std::make_unique<ProviderContainer>(
        std::vector<Override>{secureStorageProvider.overrideWithValue(std::shared_ptr<SecureStore>(m_store))},
        &m_timers);
    HttpClient& client = *c().read(httpClientProvider);
    QCoro::Task<HttpReply> signingIn = client.post(QStringLiteral("/common-auth/staff-login"),
                                                   QJsonObject{{"username", "cashier"}, {"pin", "1234"}});
    const HttpReply reply = QCoro::waitFor(std::move(signingIn));
    // The test keeps its own pointer to the store, so the token can be added after the container
    // and its client exist. It has to be in place before a test makes its first request.
    m_store->values().insert(QStringLiteral("pos.accessToken"),
                             reply.body[QLatin1String("data")][QLatin1String("accessToken")].toString());
    // The sign-in is a recorded request too. It is removed here so that tests see their own
    // requests alone.
    QVERIFY(m_server.clearRequests());
}

void TestCustomerSearch::cleanup() {
    m_container.reset();
}

void TestCustomerSearch::queryMakesItsRequest_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("ids");

    // An empty query goes to the full list with a limit of 30 instead of searching for nothing.
    // The next row shows that trimming comes before this choice.
    QTest::newRow("blank lists everyone") << "" << kAll << "limit"
                                          << "30" << QStringList{"cus-anita", "cus-bikram", "cus-sita"};
    QTest::newRow("blanks only list everyone") << "   " << kAll << "limit"
                                               << "30" << QStringList{"cus-anita", "cus-bikram", "cus-sita"};
    QTest::newRow("trimmed") << "  thapa " << kSearch << "query"
                             << "thapa" << QStringList{"cus-bikram"};
    QTest::newRow("by phone") << "000003" << kSearch << "query"
                              << "000003" << QStringList{"cus-sita"};
    // Sent without encoding, & would start another parameter and # would cut off the rest. The
    // server has to read back the one value as typed.
    QTest::newRow("odd characters arrive as typed") << "a&b=c #d" << kSearch << "query"
                                                    << "a&b=c #d" << QStringList{};
}

void TestCustomerSearch::queryMakesItsRequest() {
    QFETCH(QString, query);
    QFETCH(QString, path);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QStringList, ids);

    QCOMPARE(idsOf(search(query)), ids);
    const QList<RecordedRequest> sent = requestsTo(path);
    // Ends the test if nothing was sent, before the first element is read.
    QCOMPARE(sent.size(), 1);
    // Compares the whole map, so an additional parameter fails as well.
    QCOMPARE(sent[0].query, (QMap<QString, QString>{{key, value}}));
}

void TestCustomerSearch::nestedAndFlatListsReadTheSame() {
    // The demo server nests the search's list one level deeper than the full list.
    const QList<PosCustomer> nested = search(QStringLiteral("a"));
    const QList<PosCustomer> flat = search(QString());
    QCOMPARE(nested, flat);
    QCOMPARE(flat[0].loyaltyPoints, 250.0);
    QVERIFY(flat[1].creditEnabled);
    QCOMPARE(flat[1].creditLimit - flat[1].creditBalance, 3800.0);
    QCOMPARE(flat[2].phone, QStringLiteral("9801000003"));
}

void TestCustomerSearch::replyShapes_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("ids");

    QTest::newRow("flat") << 200 << QByteArray(R"({"data": [{"id": "c1"}, {"id": "c2"}]})")
                          << QStringList{"c1", "c2"};
    QTest::newRow("nested") << 200 << QByteArray(R"({"data": {"data": [{"id": "c1"}, {"id": "c2"}]}})")
                            << QStringList{"c1", "c2"};
    // The inner data is a single customer and not a list. That gives an empty result, the same as
    // the bare array and the 404 below, and not a failure.
    QTest::newRow("data neither list nor map of a list")
        << 200 << QByteArray(R"({"data": {"data": {"id": "c1"}}})") << QStringList{};
    QTest::newRow("not a map") << 200 << QByteArray(R"([{"id": "c1"}])") << QStringList{};
    QTest::newRow("a refusal") << 404 << QByteArray(R"({"message": "Not found"})") << QStringList{};
}

void TestCustomerSearch::replyShapes() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, ids);

    const QJsonDocument document = QJsonDocument::fromJson(body);
    // Calling object() on a document that holds an array gives an empty object, which would
    // quietly turn the "not a map" row into a different case.
    const QJsonValue value =
        document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    QVERIFY(m_server.setReply(QStringLiteral("GET"), kSearch, status, value));
    QCOMPARE(idsOf(search(QStringLiteral("x"))), ids);
}

// The second id is a number where text is expected. The search fails as a whole and does not hand
// out c1 alone, unlike the rewards below, which skip an entry they cannot read.
void TestCustomerSearch::anUnreadableCustomerFailsTheSearch() {
    QVERIFY(m_server.setReply(QStringLiteral("GET"), kSearch, 200,
                              QJsonDocument::fromJson(R"({"data": [{"id": "c1"}, {"id": 2}]})").object()));
    QCoro::Task<QList<PosCustomer>> loading = c().future(customerSearchProvider(QStringLiteral("x")));
    QVERIFY(QCoro::waitFor(failureOf(std::move(loading))).error);
    QVERIFY(c().read(customerSearchProvider(QStringLiteral("x"))).hasError());
}

void TestCustomerSearch::aSearchIsKeptThirtySeconds() {
    search(QStringLiteral("anita"));
    m_timers.advance(29s);
    // Answered from the kept result, and this use does not restart the 30 s: two seconds later the
    // result is gone, counted from the load.
    search(QStringLiteral("anita"));
    QCOMPARE(requestsTo(kSearch).size(), 1);
    m_timers.advance(2s); // 31 s from the start of the load, and nobody watches it
    search(QStringLiteral("anita"));
    QCOMPARE(requestsTo(kSearch).size(), 2);

    // Watched, it stays beyond its keep.
    Subscription watching =
        c().listen(customerSearchProvider(QStringLiteral("anita")), [](const auto*, const auto&) {});
    // 300 s is ten times the keep, yet the request count stays at 2 while the subscription is
    // held.
    m_timers.advance(5min);
    search(QStringLiteral("anita"));
    QCOMPARE(requestsTo(kSearch).size(), 2);
}

// Both providers depend on the restaurant of the session. The timers do not move here and both
// results are watched, so the second request to each path comes from the new restaurant id and not
// from an expired keep.
void TestCustomerSearch::anotherRestaurantSearchesAndLoadsAgain() {
    PosSession session;
    session.restaurantId = QStringLiteral("rst-saffron-lane");
    c().set(sessionProvider, std::optional<PosSession>(session));
    Subscription searching = c().listen(customerSearchProvider(QString()), [](const auto*, const auto&) {});
    Subscription rewarding = c().listen(loyaltyRewardsProvider, [](const auto*, const auto&) {});
    search(QString());
    rewards();
    session.restaurantId = QStringLiteral("rst-other");
    c().set(sessionProvider, std::optional<PosSession>(session));
    search(QString());
    rewards();
    // Two loads for two restaurants: listening and the wait that follows share one request.
    QCOMPARE(requestsTo(kAll).size(), 2);
    QCOMPARE(requestsTo(kRewards).size(), 2);
}

void TestCustomerSearch::rewardsOfTheDemo() {
    const QList<LoyaltyReward> list = rewards();
    QStringList ids;
    for (const LoyaltyReward& reward : list)
        ids << reward.id;
    // The retired one is left out; "isActive" missing means active.
    QCOMPARE(ids, (QStringList{"rw-free-jamun", "rw-ten-off", "rw-rs-100"}));
    QCOMPARE(list[0].type, LoyaltyRewardType::FREE_ITEM);
    QCOMPARE(list[0].freeItemName, std::optional<QString>(QStringLiteral("Gulab Jamun")));
    QCOMPARE(list[1].type, LoyaltyRewardType::PERCENTAGE_DISCOUNT);
    QCOMPARE(list[2].type, LoyaltyRewardType::FIXED_DISCOUNT);
    QCOMPARE(requestsTo(kRewards)[0].query, (QMap<QString, QString>{}));
}

void TestCustomerSearch::rewardFailuresGiveNone_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("ids");

    // The body holds a readable reward, but the status decides: a refused request gives no
    // rewards.
    QTest::newRow("403") << 403 << QByteArray(R"({"data": [{"id": "r1"}]})") << QStringList{};
    QTest::newRow("503") << 503 << QByteArray(R"({"statusCode": 503})") << QStringList{};
    // r1 has text where its menuItem should be a map. It is dropped by itself and r2 is still
    // returned.
    QTest::newRow("an unreadable reward is skipped")
        << 200 << QByteArray(R"({"data": [{"id": "r1", "menuItem": "x"}, {"id": "r2"}]})")
        << QStringList{"r2"};
}

void TestCustomerSearch::rewardFailuresGiveNone() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, ids);

    QVERIFY(
        m_server.setReply(QStringLiteral("GET"), kRewards, status, QJsonDocument::fromJson(body).object()));
    QStringList got;
    for (const LoyaltyReward& reward : rewards())
        got << reward.id;
    QCOMPARE(got, ids);
    // An empty list could also hide a failed provider. This makes sure the refusal ends as a
    // normal result without an error.
    QVERIFY(!c().read(loyaltyRewardsProvider).hasError());
}

KELVANE_TEST_GUILESS_MAIN(TestCustomerSearch)
#include "test_customer_search.moc"
