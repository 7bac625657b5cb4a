// ctest-label: integration
// The latency meter against the fake server: what a reply rates, when the next ping goes, the 8 s
// limit, and that nothing is sent once nobody watches.

#include "core/state/provider.h"
#include "core/support/app_clock.h"
#include "core/state/timer_source.h"
#include "features/settings/model/server_ping.h"
#include "support/fake_server.h"

#include <QJsonObject>
#include <QtTest>

#include "support/test_main.h"
#include <chrono>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(std::optional<ServerPing>)

class TestServerPing : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs this once, ahead of the tests. The environment is set only after the server has
    // started, and before any test builds a container whose pings have to find it.
    void initTestCase();
    // Runs before every test and again for each data row, so the ping counts start from zero and a
    // reply set by one row does not leak into the next.
    void init();

    void ratings_data();
    void ratings();
    void aPlainYesIsMeasured();
    void aClockStepDuringThePingIsNotLatency_data();
    void aClockStepDuringThePingIsNotLatency();
    void onlyStatus200Counts_data();
    void onlyStatus200Counts();
    void theNextPingFollowsFiveSecondsAfterEachResult();
    void aServerThatTakesTenSecondsIsNotAnsweringAtEight();
    void nobodyWatchingStopsThePings();

private:
    int pings();
    FakeServer m_server;
};

void TestServerPing::initTestCase() {
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.applyToEnvironment();
}

void TestServerPing::init() {
    QVERIFY2(m_server.reset(), qPrintable(m_server.errorString()));
    QVERIFY(
        m_server.setReply(QStringLiteral("PUT"), QStringLiteral("/common-auth/ping"), 200, QJsonObject{}));
}

int TestServerPing::pings() {
    int count = 0;
    // The fake server's own record is counted, not the replies, so a ping still waiting for its
    // answer counts too. Only the end of the path is compared, which leaves out the "/api/v1" in
    // front.
    for (const RecordedRequest& request : m_server.requests())
        count += request.path.endsWith(QLatin1String("/common-auth/ping")) ? 1 : 0;
    return count;
}

// Each limit is tried from both sides: 149 and 150, 399 and 400, 1499 and 1500, so a limit belongs
// to the slower word. The -1 row needs a case of its own, because a plain "below 150" test would
// call it Excellent.
void TestServerPing::ratings_data() {
    QTest::addColumn<int>("ms");
    QTest::addColumn<QString>("word");
    QTest::newRow("no answer") << -1 << "Not answering";
    QTest::newRow("0 ms") << 0 << "Excellent";
    QTest::newRow("149 ms") << 149 << "Excellent";
    QTest::newRow("150 ms") << 150 << "Good";
    QTest::newRow("399 ms") << 399 << "Good";
    QTest::newRow("400 ms") << 400 << "Fair";
    QTest::newRow("1499 ms") << 1499 << "Fair";
    QTest::newRow("1500 ms") << 1500 << "Slow";
    QTest::newRow("a minute") << 60000 << "Slow";
}

void TestServerPing::ratings() {
    QFETCH(int, ms);
    QFETCH(QString, word);
    QCOMPARE(pingRatingWord(pingRating(ms)), word);
}

void TestServerPing::aPlainYesIsMeasured() {
    // Time in this source moves only through advance(). It is declared before the container, which
    // holds a pointer to it, and so is destroyed after it.
    ManualTimerSource timers;
    ProviderContainer container({}, &timers);
    Subscription watching = container.listen(serverPingProvider, [](const auto*, const auto&) {});
    // The answer needs a turn of the event loop, so right after listen() there is no measurement
    // yet. An empty optional means "not known", unlike a value of -1, which means "no answer".
    QVERIFY(!container.read(serverPingProvider));
    QTRY_VERIFY(container.read(serverPingProvider).has_value());
    QVERIFY(container.read(serverPingProvider)->ms >= 0);
    // The manual timers stand still, so no second ping can follow and the last request is the one
    // just measured.
    const RecordedRequest ping = m_server.requests().last();
    QCOMPARE(ping.method, QStringLiteral("PUT"));
    QVERIFY(ping.path.endsWith(QLatin1String("/api/v1/common-auth/ping")));
    QCOMPARE(ping.bodyText, QString());
}

void TestServerPing::aClockStepDuringThePingIsNotLatency_data() {
    QTest::addColumn<int>("stepMinutes");
    QTest::newRow("back an hour") << -60;
    QTest::newRow("on an hour") << 60;
}

void TestServerPing::aClockStepDuringThePingIsNotLatency() {
    QFETCH(int, stepMinutes);
    // The reply is held back for 150 ms, which leaves time to move the clock while the ping is
    // under way.
    QVERIFY(m_server.setReply(QStringLiteral("PUT"), QStringLiteral("/common-auth/ping"), 200, QJsonObject{},
                              {}, 150));
    const QDateTime start(QDate(2026, 3, 29), QTime(1, 30), Qt::UTC);
    AppClock::TestOverride clock(start);
    ManualTimerSource timers;
    ProviderContainer container({}, &timers);
    Subscription watching = container.listen(serverPingProvider, [](const auto*, const auto&) {});
    // The step has to fall between sending and answering, so the test first waits until the server
    // has recorded the request.
    QTRY_COMPARE(pings(), 1);
    AppClock::setForTest(start.addSecs(stepMinutes * 60));
    QTRY_VERIFY(container.read(serverPingProvider).has_value());
    // A step of 60 minutes is 3600 s and would show up as 3600000 ms, or as a negative time when
    // going back. The result is 0 because neither the step nor the real 150 ms counts while the
    // manual timers stand still.
    QCOMPARE(container.read(serverPingProvider)->ms, 0);
}

// 201 and 204 are successes in HTTP and still rate as no answer, and so does 401, although a
// server that sends it is clearly there.
void TestServerPing::onlyStatus200Counts_data() {
    QTest::addColumn<int>("status");
    QTest::newRow("signed out") << 401;
    QTest::newRow("created") << 201;
    QTest::newRow("no content") << 204;
    QTest::newRow("server error") << 503;
}

void TestServerPing::onlyStatus200Counts() {
    QFETCH(int, status);
    QVERIFY(
        m_server.setReply(QStringLiteral("PUT"), QStringLiteral("/common-auth/ping"), status, QJsonObject{}));
    ManualTimerSource timers;
    ProviderContainer container({}, &timers);
    Subscription watching = container.listen(serverPingProvider, [](const auto*, const auto&) {});
    QTRY_VERIFY(container.read(serverPingProvider).has_value());
    QCOMPARE(container.read(serverPingProvider)->ms, -1);
}

void TestServerPing::theNextPingFollowsFiveSecondsAfterEachResult() {
    ManualTimerSource timers;
    ProviderContainer container({}, &timers);
    // Collects each value the provider announces, so a second result would show up as well as the
    // first.
    QList<std::optional<ServerPing>> seen;
    Subscription watching = container.listen(
        serverPingProvider, [&](const auto*, const std::optional<ServerPing>& next) { seen << next; });
    QTRY_COMPARE(seen.size(), 1);
    QCOMPARE(pings(), 1);
    timers.advance(4999ms);
    // Real time passes here, so that a ping sent too early would reach the server before the count
    // is compared.
    QTest::qWait(20);
    QCOMPARE(pings(), 1);
    timers.advance(1ms);
    QTRY_COMPARE(pings(), 2);
    // A failure is followed the same way.
    QVERIFY(
        m_server.setReply(QStringLiteral("PUT"), QStringLiteral("/common-auth/ping"), 500, QJsonObject{}));
    QTRY_VERIFY(timers.pendingCount() == 1);
    timers.advance(5000ms);
    QTRY_COMPARE(pings(), 3);
    QTRY_COMPARE(container.read(serverPingProvider), std::optional<ServerPing>(ServerPing{-1}));
    QTRY_VERIFY(timers.pendingCount() == 1);
    timers.advance(5000ms);
    QTRY_COMPARE(pings(), 4);
}

void TestServerPing::aServerThatTakesTenSecondsIsNotAnsweringAtEight() {
    QVERIFY(m_server.setReply(QStringLiteral("PUT"), QStringLiteral("/common-auth/ping"), 200, QJsonObject{},
                              {}, 10000));
    ManualTimerSource timers;
    ProviderContainer container({}, &timers);
    Subscription watching = container.listen(serverPingProvider, [](const auto*, const auto&) {});
    QTRY_COMPARE(pings(), 1);
    // Only the manual time moves, so the test does not sit through the real delay. 7999 ms leaves
    // the value empty, and one more makes 8000 and gives -1 at once, with no turn of the event
    // loop in between.
    timers.advance(7999ms);
    QVERIFY(!container.read(serverPingProvider));
    timers.advance(1ms);
    QCOMPARE(container.read(serverPingProvider), std::optional<ServerPing>(ServerPing{-1}));
    // The next one goes 5 s after that result, not after the late reply.
    timers.advance(4999ms);
    // Counted from the start this is 8000 + 4999 = 12999 ms, and the next step makes 13000.
    // Counting from a reply at 10000 would put the second ping at 15000.
    QCOMPARE(pings(), 1);
    timers.advance(1ms);
    QTRY_COMPARE(pings(), 2);
}

void TestServerPing::nobodyWatchingStopsThePings() {
    ManualTimerSource timers;
    ProviderContainer container({}, &timers);
    // Held by pointer so that the subscription can be ended in the middle of the test.
    auto watching =
        std::make_unique<Subscription>(container.listen(serverPingProvider, [](const auto*, const auto&) {}));
    QTRY_VERIFY(container.read(serverPingProvider).has_value());
    watching.reset();
    timers.advance(0ms); // it is dropped on the next turn of the timers
    QVERIFY(!container.exists(serverPingProvider));
    // A minute would hold twelve intervals of 5 s. The short real wait after it gives a stray ping
    // time to reach the server.
    timers.advance(60s);
    QTest::qWait(50);
    QCOMPARE(pings(), 1);
    // Watching again starts with no measurement, then pings at once.
    Subscription again = container.listen(serverPingProvider, [](const auto*, const auto&) {});
    QVERIFY(!container.read(serverPingProvider));
    // One ping from the first watch and one from the second. The timers are not advanced in
    // between, so the second does not wait out an interval.
    QTRY_COMPARE(pings(), 2);
}

KELVANE_TEST_GUILESS_MAIN(TestServerPing)
#include "test_server_ping.moc"
