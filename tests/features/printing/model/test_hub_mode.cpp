// ctest-label: integration
// Hub mode over the live socket of the fake server: registering while the switch is on, waiting for
// the connection, a refusal with the server's words, standing down when another device takes over,
// and a job relayed by another device printing once on this computer's printer.

#include "features/printing/model/hub_mode.h"

#include "core/socket/pos_socket.h"
#include "core/socket/pos_socket_provider.h"
#include "core/socket/socket_test_kit.h"
#include "features/auth/model/session_provider.h"
#include "features/printing/model/hub_printer.h"
#include "features/printing/model/print_log.h"
#include "features/printing/model/printers.h"
#include "features/settings/app_settings/app_settings_notifier.h"
#include "platform/memory_preference_store.h"
#include "platform/platform.h"

#include "support/fake_printer.h"

#include "support/test_main.h"
#include <QJsonArray>
#include <QtTest>

using namespace socket_test;

namespace {

// Upper bound for each wait on the live socket; a wait ends as soon as its condition holds, so
// only a failing run takes the full 15 s.
constexpr int kWaitMs = 15000;
const QString kRestaurant = QStringLiteral("rst-saffron-lane");
const QString kFingerprint = QStringLiteral("K2ZQ");

} // namespace

// Each test builds its own till with startTill() against the server that LiveTillSuite provides,
// then drives it from two sides: through the container's providers and through control requests
// that make the server act as another device. What the till sent is read back from the server with
// sent(). The private slots are what QtTest calls, init() and cleanup() around every test and
// every data row.
class TestHubMode : public QObject, private LiveTillSuite {
    Q_OBJECT

    std::shared_ptr<MemoryPreferenceStore> m_prefs;
    std::unique_ptr<FakePrinter> m_printer;

    // A till with the hub switch on, its settings loaded, its socket connected when asked.
    bool startTill(bool connected) {
        // The preferences are filled before anything reads them: the settings are built from this
        // store further down, and the switch has to be on by then.
        m_prefs = std::make_shared<MemoryPreferenceStore>();
        m_prefs->setText(AppSettingsNotifier::kHubFingerprint, kFingerprint);
        // The switch is stored per restaurant, so this key and the session's restaurantId must
        // name the same one, or hubEnabled stays false and startTill() times out.
        m_prefs->setFlag(AppSettingsNotifier::_hubKey(kRestaurant), true);
        m_platform = tillPlatform(QStringLiteral("Front-Desk"), m_prefs);
        m_socket = signedInSocket(m_token);
        if (connected && !connectLive(*m_socket, kRestaurant))
            return false;
        // The printer comes before the container because its port goes into the printer list,
        // which is fixed once the override is made.
        m_printer = std::make_unique<FakePrinter>();
        PosPrinter kitchen;
        kitchen.id = QStringLiteral("p-kitchen");
        kitchen.name = QStringLiteral("Kitchen printer");
        kitchen.ip = QStringLiteral("127.0.0.1");
        kitchen.port = m_printer->port();
        kitchen.areaName = QStringLiteral("Kitchen");
        m_container = std::make_unique<ProviderContainer>(std::vector<Override>{
            posSocketProvider.overrideWithValue(m_socket),
            printersProvider.overrideWithValue(QList<PosPrinter>{kitchen}),
        });
        PosSession session;
        session.username = QStringLiteral("cashier");
        session.restaurantId = kRestaurant;
        // The session is set before the settings are first read, since the restaurant id in it
        // decides which hub switch applies.
        m_container->set(sessionProvider, session);
        m_container->read(appSettingsProvider);
        // The settings load after the first read, so the event loop runs until the switch shows.
        // On a timeout this returns false and the caller's QVERIFY stops the test.
        return QTest::qWaitFor([this] { return m_container->read(appSettingsProvider).hubEnabled; }, kWaitMs);
    }
    // startTill() never reads hubModeProvider, so the first call of this in a test is also the
    // first read of hub mode there.
    QString phase() { return m_container->read(hubModeProvider).phase; }
    QString printLog() { return m_container->notifier(printLogProvider).asText(); }
    // Returns the JSON texts the server recorded for one event, in the order it lists them. Every
    // call asks the server anew, so it can be polled inside a QTRY macro.
    QStringList sent(const QString& event) {
        QStringList texts;
        for (const QJsonValue& payload :
             m_server.control("GET", "/printing/payloads")["payloads"].toArray()) {
            if (payload.toObject().value("event") == event)
                texts.append(payload.toObject().value("text").toString());
        }
        return texts;
    }

private slots:
    // Signs in once for the whole suite; each startTill() opens a new socket with this same token.
    void initTestCase() {
        m_token = startSignedIn(m_server);
        QVERIFY(!m_token.isEmpty());
    }

    void init() { answerPrintEvents(m_server); }

    void cleanup() {
        // The hub printer goes with the till, before the printer it prints on.
        m_container.reset();
        m_printer.reset();
        QVERIFY(endTill());
    }

    void servesOnceListedAndPrintsWhatOthersRelay() {
        QVERIFY(startTill(true));
        // Read without a wait: the server's answer needs the event loop to run, so the phase
        // before it can still be seen here.
        QCOMPARE(phase(), QStringLiteral("starting"));
        QTRY_COMPARE_WITH_TIMEOUT(phase(), QStringLiteral("serving"), kWaitMs);
        QVERIFY(printLog().contains("server accepted this machine as the hub"));
        // The list shows the name given to tillPlatform() and, in brackets, the fingerprint from
        // the preferences.
        QVERIFY(printLog().contains("server lists: Front-Desk (K2ZQ)"));
        QVERIFY(m_container->read(hubPrinterProvider)->isStarted());

        const QJsonValue job = m_server.control(
            "POST", "/printing/hub/job", {{"jobId", "phone-1"}, {"area", "Kitchen"}, {"text", "HUB TICKET"}});
        QCOMPARE(job["hub"].toString(), kFingerprint);
        QVERIFY(m_printer->waitForClosed(1, kWaitMs));
        // Two answers are due for one job, "received" and then the result. Waiting for the count
        // first keeps the exact comparison below from running too early; that one compares whole
        // JSON texts, key order included.
        QTRY_COMPARE_WITH_TIMEOUT(sent("print:ack").size(), 2, kWaitMs);
        QCOMPARE(sent("print:ack"), QStringList({R"({"jobId":"phone-1","ok":true,"phase":"received"})",
                                                 R"({"jobId":"phone-1","ok":true})"}));
        QVERIFY(m_printer->allBytes().contains("HUB TICKET"));
        QCOMPARE(m_printer->connectionCount(), 1);
    }

    void waitsForTheConnectionAndKeepsServingThroughADrop() {
        QVERIFY(startTill(false));
        QCOMPARE(phase(), QStringLiteral("waiting"));
        // The phase is compared again after this log line, so reporting the missing connection
        // must not move hub mode out of "waiting".
        QTRY_VERIFY_WITH_TIMEOUT(printLog().contains("will register when it connects"), kWaitMs);
        QCOMPARE(phase(), QStringLiteral("waiting"));
        // Nothing but the connection is touched here: hub mode has to register by itself when the
        // socket comes up.
        QVERIFY(connectLive(*m_socket, kRestaurant));
        QTRY_COMPARE_WITH_TIMEOUT(phase(), QStringLiteral("serving"), kWaitMs);
        QCoro::waitFor(m_socket->disconnect());
        QTRY_VERIFY_WITH_TIMEOUT(printLog().contains("live connection dropped"), kWaitMs);
        // Checked only after the drop is in the log, so it proves that hub mode noticed the drop
        // and kept its phase, not that it had yet to hear of it.
        QCOMPARE(phase(), QStringLiteral("serving"));
    }

    void aRefusalCarriesTheServersWords() {
        // The refusal has to be in place before the till starts, since hub mode registers on its
        // own once it is read.
        m_server.control("POST", "/printing/hub/refuse", {{"error", "Not allowed: print hub"}});
        QVERIFY(startTill(true));
        QTRY_COMPARE_WITH_TIMEOUT(phase(), QStringLiteral("refused"), kWaitMs);
        QCOMPARE(m_container->read(hubModeProvider).detail, std::optional<QString>("Not allowed: print hub"));
        QVERIFY(printLog().contains("server refused: Not allowed: print hub"));
        // The pane's retry asks again, and the server has changed its mind.
        m_server.control("POST", "/printing/hub/refuse", {{"error", QJsonValue()}});
        // The phase is compared right after this without a wait, so the task of retry() may finish
        // only once the server's answer has been taken in.
        QCoro::waitFor(m_container->notifier(hubModeProvider).retry());
        QCOMPARE(phase(), QStringLiteral("serving"));
    }

    void standsDownWhenAnotherDeviceTakesOver_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("logged");
        // The label is trimmed for both texts: " Bar tablet " shows and logs as "Bar tablet".
        QTest::newRow("named") << " Bar tablet "
                               << "Bar tablet"
                               << "replaced by \"Bar tablet\"; standing down";
        // A label of nothing but spaces counts as none, and the two texts fall back differently:
        // the notice says "Another device", the log "?".
        QTest::newRow("blank") << "  "
                               << "Another device"
                               << "replaced by \"?\"; standing down";
    }
    void standsDownWhenAnotherDeviceTakesOver() {
        QFETCH(QString, label);
        QFETCH(QString, shown);
        QFETCH(QString, logged);
        QVERIFY(startTill(true));
        QTRY_COMPARE_WITH_TIMEOUT(phase(), QStringLiteral("serving"), kWaitMs);
        m_server.control("POST", "/printing/hub/replace", {{"label", label}});
        // The notice is the first thing waited for and the log is then read at once, so the log
        // line must be written no later than the notice is set.
        QTRY_COMPARE_WITH_TIMEOUT(m_container->read(hubReplacedNoticeProvider), std::optional<QString>(shown),
                                  kWaitMs);
        QVERIFY(printLog().contains(logged));
        QTRY_COMPARE_WITH_TIMEOUT(phase(), QStringLiteral("off"), kWaitMs);
        // Standing down also turns the saved switch off, so the till does not go on claiming the
        // hub role from the device that took over.
        QVERIFY(!m_container->read(appSettingsProvider).hubEnabled);
        QVERIFY(!m_container->read(hubPrinterProvider)->isStarted());
        QTRY_VERIFY_WITH_TIMEOUT(sent("print:hub:unregister").contains(R"({"forget":true})"), kWaitMs);
    }

    void retryWithTheSwitchOffOnlyLogs() {
        QVERIFY(startTill(true));
        QTRY_COMPARE_WITH_TIMEOUT(phase(), QStringLiteral("serving"), kWaitMs);
        QCoro::waitFor(m_container->notifier(appSettingsProvider).setHubEnabled(false));
        QCOMPARE(phase(), QStringLiteral("off"));
        // Counted after the switch went off, so the comparison at the end sees just what retry()
        // sent; the registration from the start is already in the number.
        const int registrations = sent("print:hub:register").size();
        QCoro::waitFor(m_container->notifier(hubModeProvider).retry());
        QVERIFY(printLog().contains("retry pressed"));
        QCOMPARE(phase(), QStringLiteral("off"));
        QCOMPARE(sent("print:hub:register").size(), registrations);
    }

    // The id decides whenever the server gives one: "BAR1" with this till's own label is still
    // another machine. The label counts only when the id is empty.
    void findsItselfInTheServersList_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("listed");
        QTest::newRow("its id") << "K2ZQ"
                                << "Another name" << true;
        QTest::newRow("no id, its label") << ""
                                          << "Front-Desk" << true;
        QTest::newRow("another id, its label") << "BAR1"
                                               << "Front-Desk" << false;
        QTest::newRow("no id, another label") << ""
                                              << "Bar" << false;
    }
    void findsItselfInTheServersList() {
        QFETCH(QString, id);
        QFETCH(QString, label);
        QFETCH(bool, listed);
        HubDevice hub;
        hub.id = id;
        hub.label = label;
        const HubSwitch own{true, kFingerprint, QStringLiteral("Front-Desk")};
        QCOMPARE(hubListsThisMachine({hub}, own), listed);
    }

    // On Windows just the build number is kept, and left out when the version has none; elsewhere
    // the version passes unchanged. The system is a parameter, so both cases run on any computer.
    void namesItsSystem_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QString>("text");
        QTest::newRow("Windows with a build")
            << "Windows 10 Pro 10.0.19045 (Build 19045)" << true << "Windows (build 19045)";
        QTest::newRow("Windows without") << "Windows 11" << true << "Windows";
        QTest::newRow("elsewhere") << "Debian GNU/Linux 12 (bookworm) 6.1.0" << false
                                   << "Debian GNU/Linux 12 (bookworm) 6.1.0";
    }
    void namesItsSystem() {
        QFETCH(QString, version);
        QFETCH(bool, windows);
        QFETCH(QString, text);
        QCOMPARE(hubPlatformText(version, windows), text);
    }
};

KELVANE_TEST_GUILESS_MAIN(TestHubMode)
#include "test_hub_mode.moc"
