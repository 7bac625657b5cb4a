// ctest-label: integration
// The bill and kitchen ticket settings as the providers load them from the fake server.

#include "features/printing/model/ticket_settings.h"

#include "core/api/http_client.h"
#include "core/api/session_store_provider.h"
#include "features/auth/model/session_provider.h"
#include "platform/memory_secure_store.h"
#include "support/fake_server.h"

#include "support/test_main.h"
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

namespace {

// init() gives the session this id, and the tests expect it as the last segment of the settings
// paths.
const QString kSettingsRestaurant = QStringLiteral("rst-saffron-lane");

// Undefined is a different value from the null that a plain QJsonValue() makes, so the row for a
// reply without a body stays apart from a JSON null.
QJsonValue undefinedBody() {
    return QJsonValue(QJsonValue::Undefined);
}

} // namespace

// One fake server runs through all the tests, while init() builds a new container before each. The
// tests then check two things: the settings the providers end up with, and the requests that
// reached the server on the way.
class TestTicketSettingsLoad : public QObject {
    Q_OBJECT

private:
    FakeServer m_server;
    // Holds what the providers have loaded. A container kept from the test before would answer
    // from its old values and the request counts would be wrong.
    std::unique_ptr<ProviderContainer> m_container;

    void signIn();
    void setRestaurant(const QString& id);
    int settingsRequests();

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void readsTheRestaurantsRecords();
    void anythingElseGivesTheDefaults_data();
    void anythingElseGivesTheDefaults();
    void signedOutAsksNothing();
    void restaurantIdIsOneSegment();
    void oncePerRestaurantId();
};

// Logs in through the container's own HTTP client and puts the token in its session store. It
// leaves sessionProvider alone, so setRestaurant() decides which restaurant the settings are for.
void TestTicketSettingsLoad::signIn() {
    HttpClient& client = *m_container->read(httpClientProvider);
    const HttpReply reply =
        QCoro::waitFor(client.post(QStringLiteral("/common-auth/staff-login"),
                                   QJsonObject{{QStringLiteral("username"), QStringLiteral("cashier")},
                                               {QStringLiteral("pin"), QStringLiteral("1234")}}));
    // Checked before the body is read, because a reply without data.accessToken would give an
    // empty token and no error.
    QCOMPARE(reply.status, 201);
    const QString token = reply.body[QLatin1String("data")][QLatin1String("accessToken")].toString();
    QCoro::waitFor(m_container->read(sessionStoreProvider)->save(token));
}

// An empty id means signed out: the provider then holds no session at all, not a session with an
// empty restaurant.
void TestTicketSettingsLoad::setRestaurant(const QString& id) {
    if (id.isEmpty()) {
        m_container->set(sessionProvider, std::nullopt);
        return;
    }
    PosSession session;
    session.name = QStringLiteral("Asha Rai");
    session.restaurantId = id;
    m_container->set(sessionProvider, session);
}

// Counts bill and kitchen requests together by a piece of their path, so a login or another call
// doesn't disturb the number.
int TestTicketSettingsLoad::settingsRequests() {
    int count = 0;
    for (const RecordedRequest& request : m_server.requests())
        count += request.path.contains(QLatin1String("/restaurant-settings/")) ? 1 : 0;
    return count;
}

void TestTicketSettingsLoad::initTestCase() {
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.applyToEnvironment();
}

// The order matters. The server drops the replies and data of the last test first, signIn() needs
// the new container, and the request list is cleared last so that the login isn't in it.
void TestTicketSettingsLoad::init() {
    QVERIFY2(m_server.reset(), qPrintable(m_server.errorString()));
    // Keeps the token in memory for this container, away from the secure storage of the machine
    // that runs the tests.
    m_container = std::make_unique<ProviderContainer>(std::vector<Override>{
        secureStorageProvider.overrideWithValue(std::make_shared<MemorySecureStore>()),
    });
    signIn();
    setRestaurant(kSettingsRestaurant);
    QVERIFY(m_server.clearRequests());
}

void TestTicketSettingsLoad::cleanup() {
    m_container.reset();
}

void TestTicketSettingsLoad::readsTheRestaurantsRecords() {
    const BillSettings bill = QCoro::waitFor(m_container->future(billSettingsProvider));
    // Starts from the defaults and changes three fields, so the comparison also proves that the
    // other fields of the bill keep their default.
    BillSettings expected;
    expected.showTaxNumber = true;
    expected.footerEnabled = true;
    expected.footerText = QStringLiteral("Thank you for dining with us!");
    QCOMPARE(bill, expected);

    // Stored before kotSettingsProvider is read for the first time, since a provider keeps what it
    // has loaded.
    QVERIFY(m_server.setData(QStringLiteral("kotSettings"), QJsonObject{{QStringLiteral("paperWidth"), 58},
                                                                        {QStringLiteral("autoCut"), false}}));
    const KotSettings kot = QCoro::waitFor(m_container->future(kotSettingsProvider));
    // A paperWidth of 58 becomes 32 columns. The bill settings, which stay at the default width,
    // have 48 in oncePerRestaurantId().
    QCOMPARE(kot.columns(), 32);
    QVERIFY(!kot.autoCut);

    // The requests stand in the order the providers were read: bill first, then kitchen. The
    // setData() call in between is not among them.
    const QList<RecordedRequest> requests = m_server.requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).method, QStringLiteral("GET"));
    QCOMPARE(requests.at(0).path,
             QStringLiteral("/api/v1/admin/restaurant-settings/bill/") + kSettingsRestaurant);
    QCOMPARE(requests.at(1).path,
             QStringLiteral("/api/v1/admin/restaurant-settings/kot/") + kSettingsRestaurant);
}

void TestTicketSettingsLoad::anythingElseGivesTheDefaults_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QJsonValue>("body");

    // A record that would be valid in the right place. If the bill took it from one of the replies
    // below, it would have 32 columns instead of 48 and the comparison would fail.
    const QJsonObject narrow{{QStringLiteral("paperWidth"), 58}};
    QTest::newRow("404 with data") << 404 << QJsonValue(QJsonObject{{QStringLiteral("data"), narrow}});
    QTest::newRow("200 without data") << 200 << QJsonValue(narrow);
    QTest::newRow("200 with data null")
        << 200 << QJsonValue(QJsonObject{{QStringLiteral("data"), QJsonValue()}});
    QTest::newRow("200 with data a text") << 200 << QJsonValue(QJsonObject{{QStringLiteral("data"), "80"}});
    QTest::newRow("200 with a list") << 200 << QJsonValue(QJsonArray{narrow});
    QTest::newRow("200 with no body") << 200 << undefinedBody();
    // The width is a text here, not a number. That spoils the whole record: showCustomerName is
    // readable but is dropped with it, so a ticket never mixes half a record with defaults.
    QTest::newRow("unreadable paper width, explicit switch lost")
        << 200
        << QJsonValue(QJsonObject{
               {QStringLiteral("data"), QJsonObject{{QStringLiteral("paperWidth"), QStringLiteral("58")},
                                                    {QStringLiteral("showCustomerName"), true}}}});
    QTest::newRow("server error") << 503 << QJsonValue(QJsonObject{{QStringLiteral("data"), narrow}});
}

void TestTicketSettingsLoad::anythingElseGivesTheDefaults() {
    QFETCH(int, status);
    QFETCH(QJsonValue, body);
    // Replies are set without the /api/v1 prefix that the recorded paths carry.
    const QString billPath = QStringLiteral("/admin/restaurant-settings/bill/") + kSettingsRestaurant;
    const QString kotPath = QStringLiteral("/admin/restaurant-settings/kot/") + kSettingsRestaurant;
    QVERIFY(m_server.setReply(QStringLiteral("GET"), billPath, status, body));
    QVERIFY(m_server.setReply(QStringLiteral("GET"), kotPath, status, body));

    QCOMPARE(QCoro::waitFor(m_container->future(billSettingsProvider)), BillSettings{});
    QCOMPARE(QCoro::waitFor(m_container->future(kotSettingsProvider)), KotSettings{});
    // A load that fails must end as a plain value. Code that watches the provider sees the
    // defaults, not an error state.
    QVERIFY(m_container->read(billSettingsProvider).hasValue());
    QVERIFY(!m_container->read(billSettingsProvider).hasError());
    // One request for the bill and one for the kitchen, so a 503 is not tried again.
    QCOMPARE(settingsRequests(), 2);
}

// init() has signed in but no settings provider has been read yet, so the session can be dropped
// here and the count must stay at zero.
void TestTicketSettingsLoad::signedOutAsksNothing() {
    setRestaurant(QString());
    QCOMPARE(QCoro::waitFor(m_container->future(billSettingsProvider)), BillSettings{});
    QCOMPARE(QCoro::waitFor(m_container->future(kotSettingsProvider)), KotSettings{});
    QCOMPARE(settingsRequests(), 0);
}

// The id holds every character that could break out of its segment. Unescaped, "../kot/" would
// lead to the kitchen path and the part after "?" would become a query. Escaped, each "/" is %2F,
// "?" is %3F, "=" is %3D and "#" is %23, while the dots stay as they are.
void TestTicketSettingsLoad::restaurantIdIsOneSegment() {
    setRestaurant(QStringLiteral("../kot/x?y=1#z"));
    QCOMPARE(QCoro::waitFor(m_container->future(billSettingsProvider)), BillSettings{});
    const QList<RecordedRequest> requests = m_server.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().path,
             QStringLiteral("/api/v1/admin/restaurant-settings/bill/..%2Fkot%2Fx%3Fy%3D1%23z"));
    QVERIFY(requests.first().query.isEmpty());
}

void TestTicketSettingsLoad::oncePerRestaurantId() {
    QVERIFY(QCoro::waitFor(m_container->future(billSettingsProvider)).footerEnabled);
    QVERIFY(QCoro::waitFor(m_container->future(billSettingsProvider)).footerEnabled);
    // A fresh session of the same restaurant (a PIN check that signed in again) asks nothing.
    PosSession again = *m_container->read(sessionProvider);
    // The session differs in its name while the restaurant id is the same, and the id is what the
    // settings depend on.
    again.name = QStringLiteral("Bikash Lama");
    m_container->set(sessionProvider, again);
    QVERIFY(QCoro::waitFor(m_container->future(billSettingsProvider)).footerEnabled);
    QCOMPARE(settingsRequests(), 1);

    // A layout changed on the server reaches the till at the next sign-in, not before.
    QVERIFY(
        m_server.setData(QStringLiteral("billSettings"), QJsonObject{{QStringLiteral("paperWidth"), 58}}));
    // Still the 48 columns of the first load, although the server now holds 58.
    QCOMPARE(QCoro::waitFor(m_container->future(billSettingsProvider)).columns(), 48);
    // Leaving the restaurant drops the loaded value, and the defaults come without a request.
    // Coming back to the same id loads again and finds the new width, which makes two requests in
    // the whole test.
    setRestaurant(QString());
    QCOMPARE(QCoro::waitFor(m_container->future(billSettingsProvider)), BillSettings{});
    setRestaurant(kSettingsRestaurant);
    QCOMPARE(QCoro::waitFor(m_container->future(billSettingsProvider)).columns(), 32);
    QCOMPARE(settingsRequests(), 2);
}

KELVANE_TEST_GUILESS_MAIN(TestTicketSettingsLoad)
#include "test_ticket_settings_load.moc"
