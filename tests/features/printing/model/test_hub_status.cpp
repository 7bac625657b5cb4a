// ctest-label: integration
// The hub status as the till follows it over the live socket of the fake server: the answer at start,
// the server's pushes, choosing a hub, and hub mode switched back on when the server remembers this
// computer as its hub.
#include "features/printing/model/hub_status.h"

#include "core/file_log/file_log.h"
#include "core/socket/pos_socket.h"
#include "core/socket/pos_socket_provider.h"
#include "core/socket/socket_test_kit.h"
#include "features/auth/model/session_provider.h"
#include "features/printing/model/print_log.h"
#include "features/settings/app_settings/app_settings_notifier.h"
#include "platform/memory_preference_store.h"
#include "platform/platform.h"

#include "support/test_main.h"
#include <QtTest>

using namespace socket_test;

namespace {

// Upper bound for the polling waits. Each one returns as soon as its condition holds, so the full
// 15 seconds pass only when a test is about to fail.
constexpr int kStatusWaitMs = 15000;
const QString kStatusRestaurant = QStringLiteral("rst-saffron-lane");
// One value in two roles: the fingerprint stored for this till, and the hub id in the first data
// row of the hub mode test. That test also looks for it spelled out in a log line, so the two must
// change together.
const QString kStatusFingerprint = QStringLiteral("K2ZQ");

} // namespace

// Puts a till and, where needed, a second computer on the same fake server, then compares what the
// till reads with what the server was told. The test functions call startTill themselves instead
// of init, because the stored switch and any earlier hub registration have to be in place before
// the till first asks.
class TestHubStatus : public QObject, private LiveTillSuite {
    Q_OBJECT

    std::shared_ptr<MemoryPreferenceStore> m_prefs;

    // A till on the server's live socket, its settings loaded, with the hub switch as given.
    bool startTill(bool hubSwitchOn) {
        m_prefs = std::make_shared<MemoryPreferenceStore>();
        m_prefs->setText(AppSettingsNotifier::kHubFingerprint, kStatusFingerprint);
        // The switch is stored under a key built from the restaurant id, so the session set below
        // must name the same restaurant for this value to be found.
        m_prefs->setFlag(AppSettingsNotifier::_hubKey(kStatusRestaurant), hubSwitchOn);
        m_platform = tillPlatform(QStringLiteral("Front-Desk"), m_prefs);
        m_socket = liveSocket(m_token, kStatusRestaurant);
        // Leaves before a container exists. Callers wrap startTill in QVERIFY, so the test ends
        // here and does not read from a null container.
        if (!m_socket)
            return false;
        m_container = std::make_unique<ProviderContainer>(
            std::vector<Override>{posSocketProvider.overrideWithValue(m_socket)});
        PosSession session;
        session.username = QStringLiteral("cashier");
        session.restaurantId = kStatusRestaurant;
        // The session goes in before the settings are first read, since the hub switch belongs to
        // a restaurant.
        m_container->set(sessionProvider, session);
        m_container->read(appSettingsProvider);
        // Settings arrive after the first read, not with it. Seeing the stored fingerprint shows
        // that the load has finished, so the hub switch can be trusted from here on.
        return QTest::qWaitFor([this] { return hubFingerprint() == kStatusFingerprint; }, kStatusWaitMs);
    }
    QString hubFingerprint() { return m_container->read(appSettingsProvider).hubFingerprint; }
    bool hubSwitch() { return m_container->read(appSettingsProvider).hubEnabled; }
    const HubStatus& status() { return m_container->read(hubStatusProvider); }
    QString printLog() { return m_container->notifier(printLogProvider).asText(); }
    // Looks through the payloads the server recorded. An offline status with no hubs would look
    // the same if the till had sent no question, so the request itself has to be seen.
    bool serverWasAsked() {
        for (const QJsonValue& sent : m_server.control("GET", "/printing/payloads")["payloads"].toArray())
            if (sent.toObject().value("event") == QStringLiteral("print:hub:query"))
                return true;
        return false;
    }

private slots:
    void initTestCase() {
        m_token = startSignedIn(m_server);
        QVERIFY(!m_token.isEmpty());
    }

    void init() { answerPrintEvents(m_server); }

    // QVERIFY leaves a failing test function early, while cleanup still runs, so the till is taken
    // down here and not at the end of each test.
    void cleanup() { QVERIFY(endTill()); }

    void followsTheServer() {
        QVERIFY(startTill(false));
        // The value is dropped on purpose: this first read builds the provider and so starts the
        // question to the server.
        status();
        // The answer at start: nobody prints for the restaurant yet.
        QTRY_VERIFY_WITH_TIMEOUT(serverWasAsked(), kStatusWaitMs);
        QCOMPARE(status().online, false);
        QVERIFY(status().hubs.isEmpty());

        // Another computer becomes the hub: the server's push names it.
        const std::shared_ptr<PosSocket> bar = liveSocket(m_token, kStatusRestaurant);
        // The second computer's socket stays in scope until the end of the function, through the
        // choosing and the push below.
        QVERIFY(bar);
        const HubRegistration registered =
            QCoro::waitFor(bar->registerHub(QStringLiteral("hub-bar"), QStringLiteral("10.0.0.9"),
                                            QStringLiteral("Bar"), QStringLiteral("windows")));
        QVERIFY(registered.ok);
        // The registration was confirmed on the other socket. The till hears of it separately, so
        // its list is polled; the checks after it can then compare directly.
        QTRY_COMPARE_WITH_TIMEOUT(status().hubs.size(), 1, kStatusWaitMs);
        QCOMPARE(status().online, true);
        QCOMPARE(status().primary()->label, QStringLiteral("Bar"));
        QCOMPARE(status().primary()->details(), QStringLiteral("10.0.0.9 - windows"));

        // Choosing it asks again, so the chosen id comes from the server.
        QVERIFY(
            QCoro::waitFor(m_container->notifier(hubStatusProvider).makeActive(QStringLiteral("hub-bar"))));
        QCOMPARE(status().chosenHubId, std::optional<QString>(QStringLiteral("hub-bar")));
        // An id that no computer registered is turned down, and the earlier choice must survive
        // the failed attempt.
        QVERIFY(
            !QCoro::waitFor(m_container->notifier(hubStatusProvider).makeActive(QStringLiteral("nobody"))));
        QCOMPARE(status().chosenHubId, std::optional<QString>(QStringLiteral("hub-bar")));

        // A push keeps the chosen id it does not carry.
        const QJsonValue pushed = m_server.control(
            "POST", "/printing/push",
            {{"event", "print:hub:status"},
             {"payload",
              QJsonObject{{"online", false},
                          {"hubs", QJsonArray{QJsonObject{{"id", "hub-bar"}, {"label", "Bar"}},
                                              QJsonObject{{"id", "hub-bar"}, {"label", "Bar again"}},
                                              QJsonObject{{"label", "Pass"}}}}}}});
        // Checked before waiting, so a push that reached no socket fails here and not as a timeout
        // further down.
        QVERIFY(pushed["sockets"].toInt() >= 1);
        // Three entries go out and two remain: the second "hub-bar" is dropped as a repeat, while
        // "Pass" is kept although it has no id. The list held one hub before, so this wait cannot
        // pass on the old status.
        QTRY_COMPARE_WITH_TIMEOUT(status().hubs.size(), 2, kStatusWaitMs);
        QCOMPARE(status().hubs.at(1).label, QStringLiteral("Pass"));
        QCOMPARE(status().chosenHubId, std::optional<QString>(QStringLiteral("hub-bar")));
        QCOMPARE(status().online, true); // listed hubs count as online
    }

    void hubModeComesBackWhenTheServerRemembersThisComputer_data() {
        QTest::addColumn<QString>("hubId");
        QTest::addColumn<bool>("switchedOn");
        QTest::newRow("this computer") << kStatusFingerprint << true;
        QTest::newRow("another computer") << QStringLiteral("hub-bar") << false;
    }

    void hubModeComesBackWhenTheServerRemembersThisComputer() {
        QFETCH(QString, hubId);
        QFETCH(bool, switchedOn);
        {
            // Before a restart, the hub was registered and chosen on the server.
            const std::shared_ptr<PosSocket> before = liveSocket(m_token, kStatusRestaurant);
            QVERIFY(before);
            // The socket is released at the end of this block, before the till starts, so the till
            // can learn of the hub only from what the server kept.
            QVERIFY(QCoro::waitFor(before->registerHub(hubId, QStringLiteral("10.0.0.5"),
                                                       QStringLiteral("Front"), QStringLiteral("windows")))
                        .ok);
        }
        // Stored as off, so a switch found on later was turned on by the till itself.
        QVERIFY(startTill(false));
        status();
        QTRY_VERIFY_WITH_TIMEOUT(status().chosenHubId.has_value(), kStatusWaitMs);
        QCOMPARE(*status().chosenHubId, hubId);
        if (switchedOn) {
            QTRY_VERIFY_WITH_TIMEOUT(hubSwitch(), kStatusWaitMs);
            QVERIFY2(printLog().contains(QStringLiteral("server remembers this machine (K2ZQ)")),
                     qPrintable(printLog()));
        } else {
            // Something that must not happen cannot be polled for. The chosen id has already
            // arrived, so a short turn of the event loop gives a wrong switch-on the chance to
            // show.
            QTest::qWait(50);
            QVERIFY(!hubSwitch());
            QVERIFY(!printLog().contains(QStringLiteral("server remembers")));
        }
    }
};

KELVANE_TEST_GUILESS_MAIN(TestHubStatus)
#include "test_hub_status.moc"
