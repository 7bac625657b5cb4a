// ctest-label: integration
// A relayed order named only by its id, looked up in the fake server's active KOTs: tried at once and
// after 250, 600 and 1200 ms more on the container's timers, so an order that reaches the list late is
// still found; signed out, nothing is asked.

#include "features/printing/model/relayed_kot.h"

#include "core/api/http_client.h"
#include "core/api/session_store_provider.h"
#include "core/state/timer_source.h"
#include "features/auth/model/session_provider.h"
#include "platform/memory_secure_store.h"
#include "support/fake_server.h"

#include "support/test_main.h"
#include <QJsonArray>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Drives lookups on a clock that moves only when a test advances it, while HTTP replies travel in
// real time over the event loop; kWaitMs caps each real wait and is no part of the retry delays.
// Each test starts a detached coroutine, watches its shared result, and counts the requests the
// server has recorded. Between tries a test first waits until a timer is pending, then advances
// the clock. Signing in comes before starting a lookup that should reach the server.
constexpr int kWaitMs = 15000;
const QString kPath = QStringLiteral("/api/v1/pos-orders/kots/active");

struct Lookup {
    bool finished = false;
    // Empty both before the lookup ends and when it ends with no order, so tests read finished
    // first.
    std::optional<RelayedKot> kot;
};

// The result is shared and the id taken by value because the caller drops the task at once: the
// coroutine may outlive the test function that started it, and its final writes still need
// somewhere to land.
QCoro::Task<void> lookInto(std::shared_ptr<Lookup> into, ProviderContainer* container, QString id) {
    QCoro::Task<std::optional<RelayedKot>> looking = lookupRelayedKot(*container, std::move(id));
    into->kot = co_await std::move(looking);
    into->finished = true;
}

QJsonObject groups(const QJsonArray& list) {
    return QJsonObject{{"data", list}};
}

QJsonObject group(const QString& type, const QString& tableName, const QJsonArray& orders) {
    return QJsonObject{{"groupType", type}, {"tableName", tableName}, {"orders", orders}};
}

// With table left null, the order names no table itself and the expected name is its group's
// tableName; the number 31 is sent as a JSON number and expected back as the text "31".
QJsonObject order(const QString& id, const QString& dish, const QJsonValue& table = QJsonValue::Null) {
    return QJsonObject{{"id", id},
                       {"orderNumber", 31},
                       {"table", table},
                       {"orderItems", QJsonArray{QJsonObject{{"quantity", 1}, {"itemNameAtOrder", dish}}}}};
}

} // namespace

class TestRelayedKotLookup : public QObject {
    Q_OBJECT

    FakeServer m_server;
    // Declared before the container, which holds a raw pointer to it, so implicit destruction also
    // removes the container first.
    std::unique_ptr<ManualTimerSource> m_timers;
    std::unique_ptr<ProviderContainer> m_container;

    // Counts the requests for the active list. One with the wrong restaurant or limit makes the
    // result -1, which no expected count equals, so the comparing test fails.
    int asked() {
        int count = 0;
        for (const RecordedRequest& request : m_server.requests()) {
            if (request.path == kPath) {
                ++count;
                if (request.query.value("restaurantId") != QLatin1String("rst-saffron-lane") ||
                    request.query.value("limit") != QLatin1String("200"))
                    return -1;
            }
        }
        return count;
    }
    std::shared_ptr<Lookup> start(const QString& id) {
        auto lookup = std::make_shared<Lookup>();
        lookInto(lookup, m_container.get(), id);
        return lookup;
    }
    // A lookup of "ord-9", which is not on the list: asked once, it waits for its second try.
    void startWaitingForTheSecondTry(std::shared_ptr<Lookup>& lookup) {
        signIn();
        QVERIFY(m_server.clearRequests());
        QVERIFY(
            m_server.setReply("GET", kPath, 200, groups({group("DINE_IN", "T2", {order("ord-1", "Tea")})})));
        lookup = start(QStringLiteral("ord-9"));
        QTRY_COMPARE_WITH_TIMEOUT(asked(), 1, kWaitMs);
        // The server has the request before the client has its reply; advance only once the retry waits.
        QTRY_COMPARE_WITH_TIMEOUT(m_timers->pendingCount(), 1, kWaitMs);
    }
    // Stores the access token before setting the session. The restaurant id must match the one
    // asked() checks for.
    void signIn() {
        HttpClient& client = *m_container->read(httpClientProvider);
        const HttpReply login =
            QCoro::waitFor(client.post(QStringLiteral("/common-auth/staff-login"),
                                       QJsonObject{{"username", "cashier"}, {"pin", "1234"}}));
        QCoro::waitFor(
            m_container->read(sessionStoreProvider)->save(login.body["data"]["accessToken"].toString()));
        PosSession session;
        session.username = QStringLiteral("cashier");
        session.restaurantId = QStringLiteral("rst-saffron-lane");
        m_container->set(sessionProvider, session);
    }

private slots:
    void initTestCase() {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        m_server.applyToEnvironment();
    }

    // Runs before every test and every data row, so the clock starts at zero and no session
    // carries over.
    void init() {
        QVERIFY(m_server.reset());
        m_timers = std::make_unique<ManualTimerSource>();
        m_container =
            std::make_unique<ProviderContainer>(std::vector<Override>{secureStorageProvider.overrideWithValue(
                                                    std::make_shared<MemorySecureStore>())},
                                                m_timers.get());
        QVERIFY(m_server.clearRequests());
    }

    void cleanup() {
        // The container goes first, while the timers it points to still exist.
        m_container.reset();
        m_timers.reset();
        m_server.clearReplies();
    }

    void anOrderThatArrivesLateIsFoundOnTheThirdTry() {
        std::shared_ptr<Lookup> lookup;
        startWaitingForTheSecondTry(lookup);
        if (QTest::currentTestFailed())
            return;
        // One millisecond short of the first delay; the short real wait gives a request sent too
        // early time to show up.
        m_timers->advance(249ms);
        QTest::qWait(50);
        QCOMPARE(asked(), 1);
        m_timers->advance(1ms);
        QTRY_COMPARE_WITH_TIMEOUT(asked(), 2, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_timers->pendingCount(), 1, kWaitMs);
        QVERIFY(!lookup->finished);

        // 700 ms after the start the order is on the list; the next try, at 850 ms, finds it.
        m_timers->advance(450ms);
        QVERIFY(m_server.setReply(
            "GET", kPath, 200,
            groups({group("DINE_IN", "T2", {order("ord-1", "Tea"), order("ord-9", "Momo")})})));
        m_timers->advance(150ms);
        QTRY_VERIFY_WITH_TIMEOUT(lookup->finished, kWaitMs);
        QCOMPARE(asked(), 3);
        QCOMPARE(m_timers->now(), 850ms);
        QVERIFY(lookup->kot);
        QCOMPARE(lookup->kot->tableName, std::optional<QString>("T2"));
        QCOMPARE(lookup->kot->orderNumber, QStringLiteral("31"));
        QCOMPARE(lookup->kot->lines.size(), 1);
        QCOMPARE(lookup->kot->lines.first().name, QStringLiteral("Momo"));
    }

    void answersNoneAfterFourTries_data() {
        QTest::addColumn<QJsonValue>("body");
        QTest::newRow("not on the list")
            << QJsonValue(groups({group("DINE_IN", "T2", {order("ord-1", "Tea")})}));
        QTest::newRow("no data") << QJsonValue(QJsonObject{{"data", QJsonValue::Null}});
        QTest::newRow("data that is no list") << QJsonValue(QJsonObject{{"data", "soon"}});
        QTest::newRow("orders that are no list")
            << QJsonValue(groups({QJsonObject{{"groupType", "DINE_IN"}, {"orders", 5}}}));
        // The id matches, but the order has no number or items, so the lookup still ends with
        // none.
        QTest::newRow("an unreadable order")
            << QJsonValue(groups({group("TAKEAWAY", "", {QJsonObject{{"id", "ord-9"}, {"staff", "x"}}})}));
        QTest::newRow("a refusal") << QJsonValue(QJsonObject{{"message", "no"}});
    }

    void answersNoneAfterFourTries() {
        QFETCH(QJsonValue, body);
        signIn();
        QVERIFY(m_server.clearRequests());
        // Only the refusal row has a message, so it alone is answered with 403.
        QVERIFY(m_server.setReply("GET", kPath, body.toObject().contains("message") ? 403 : 200, body));
        auto lookup = start(QStringLiteral("ord-9"));
        for (const int tries : {1, 2, 3, 4}) {
            QTRY_COMPARE_WITH_TIMEOUT(asked(), tries, kWaitMs);
            // After the fourth request no further timer is set, so waiting for one would time out.
            if (tries == 4)
                break;
            QTRY_COMPARE_WITH_TIMEOUT(m_timers->pendingCount(), 1, kWaitMs);
            QVERIFY(!lookup->finished);
            // The tries fall at 0, 250, 850 and 2050 ms.
            m_timers->advance(tries == 1 ? 250ms : tries == 2 ? 600ms : 1200ms);
        }
        QTRY_VERIFY_WITH_TIMEOUT(lookup->finished, kWaitMs);
        QVERIFY(!lookup->kot);
        QCOMPARE(asked(), 4);
    }

    void aLookupWaitingWhenItsContainerGoesEndsWithNone() {
        std::shared_ptr<Lookup> lookup;
        startWaitingForTheSecondTry(lookup);
        if (QTest::currentTestFailed())
            return;
        // The till stops between two tries: the container and its timers go.
        m_container.reset();
        m_timers.reset();
        // Checked without running the event loop: tearing down the container and timers must
        // itself end the waiting lookup.
        QVERIFY(lookup->finished);
        QVERIFY(!lookup->kot);
        QTest::qWait(50);
        QCOMPARE(asked(), 1);
    }

    void aTakeawayOrderKeepsItsOwnTable() {
        signIn();
        // The group says "Counter" and the order says "T8"; the order's own table wins.
        QVERIFY(m_server.setReply(
            "GET", kPath, 200,
            groups({group("TAKEAWAY", "Counter", {order("ord-9", "Momo", QJsonObject{{"name", "T8"}})})})));
        auto lookup = start(QStringLiteral("ord-9"));
        QTRY_VERIFY_WITH_TIMEOUT(lookup->finished, kWaitMs);
        QVERIFY(lookup->kot);
        QCOMPARE(lookup->kot->tableName, std::optional<QString>("T8"));
    }

    void signedOutAsksNothing() {
        auto lookup = start(QStringLiteral("ord-9"));
        // Signed out, the lookup still goes through all three delays before it ends with none.
        for (const auto wait : {250ms, 600ms, 1200ms}) {
            QTRY_COMPARE_WITH_TIMEOUT(m_timers->pendingCount(), 1, kWaitMs);
            m_timers->advance(wait);
        }
        QTRY_VERIFY_WITH_TIMEOUT(lookup->finished, kWaitMs);
        QVERIFY(!lookup->kot);
        QCOMPARE(asked(), 0);
    }
};

KELVANE_TEST_GUILESS_MAIN(TestRelayedKotLookup)
#include "test_relayed_kot_lookup.moc"
