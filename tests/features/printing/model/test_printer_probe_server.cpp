// ctest-label: integration
// A printer probe that goes through the print hub over the fake server's live socket: the request as
// the server receives it and the hub's answer as the till reads it. The hub is one the server lists
// and that answers probes itself (routes/printer_setup.js).

#include "features/printing/model/printer_probe.h"

#include "core/api/session_store.h"
#include "core/socket/pos_socket.h"
#include "core/socket/pos_socket_provider.h"
#include "core/socket/socket_test_kit.h"
#include "features/printing/model/hub_status.h"
#include "platform/memory_secure_store.h"
#include "support/fake_printer.h"

#include "support/test_main.h"
#include <QJsonDocument>
#include <QtTest>

using namespace socket_test;

namespace {

constexpr int kProbeWaitMs = 15000;
const QString kProbeRestaurant = QStringLiteral("rst-saffron-lane");

} // namespace

// Only the socket is put in place by the tests; the hub list and the probe link are the program's
// own, so a probe crosses the real request and result path. What the server should answer must be
// set before startTill, which already talks to it.
class TestPrinterProbeServer : public QObject {
    Q_OBJECT

    FakeServer m_server;
    QString m_token;
    std::shared_ptr<PosSocket> m_socket;
    std::unique_ptr<ProviderContainer> m_container;
    FakePrinter m_unreachable;

    // Returns false when the socket does not come up or when no hub is listed after the refresh.
    // Each test verifies this first, because without a hub the probe would end after its direct
    // try and the hub's path would go untested.
    bool startTill() {
        m_socket = liveSocket(m_token, kProbeRestaurant);
        if (!m_socket)
            return false;
        m_container = std::make_unique<ProviderContainer>(
            std::vector<Override>{posSocketProvider.overrideWithValue(m_socket)});
        // Waited for, since the probe decides from the loaded hub list whether to ask a hub at
        // all.
        QCoro::waitFor(m_container->notifier(hubStatusProvider).refresh());
        return m_container->read(hubStatusProvider).primary() != nullptr;
    }
    PosPrinter bar() {
        PosPrinter printer;
        printer.id = QStringLiteral("prn-bar");
        printer.ip = m_unreachable.address();
        printer.port = m_unreachable.port();
        return printer;
    }
    // Finds the first probe request among the payloads the server recorded, or gives an empty
    // object when there is none.
    QJsonObject sentProbe() {
        for (const QJsonValue& sent : m_server.control("GET", "/printing/payloads")["payloads"].toArray())
            if (sent.toObject().value("event") == QStringLiteral("print:hub:probe-printer"))
                return sent.toObject();
        return {};
    }

private slots:
    // One sign-in serves all tests; the token is kept while each test opens its own socket.
    void initTestCase() {
        m_token = startSignedIn(m_server);
        QVERIFY(!m_token.isEmpty());
        m_unreachable.refuse();
    }

    // Run before each test because cleanup resets the server, so the print answers and the hub
    // have to be set up again.
    void init() {
        answerPrintEvents(m_server);
        m_server.control("POST", "/printing/hub/replace", {{"id", "PHN1"}, {"label", "Bar tablet"}});
    }

    // The container is dropped before the socket its providers work on.
    void cleanup() {
        m_container.reset();
        m_socket.reset();
        QVERIFY(m_server.reset());
    }

    void theHubsAnswerReachesTheTill() {
        m_server.control("POST", "/printer-setup/hub-probe",
                         {{"reachable", false}, {"error", "connect ECONNREFUSED 10.0.0.9:9100"}});
        QVERIFY(startTill());
        QCoro::waitFor(m_container->notifier(printerProbeProvider).check(bar()));
        PrinterProbe expected;
        expected.viaHub = true;
        expected.error = QStringLiteral("Refused");
        QCOMPARE(m_container->read(printerProbeProvider).value("prn-bar"), expected);
        const QJsonObject sent = sentProbe();
        const QJsonObject payload = QJsonDocument::fromJson(sent.value("text").toString().toUtf8()).object();
        QCOMPARE(payload.keys().size(), 4);
        // QJsonObject sorts its keys, so the parsed payload can't show the order they were sent
        // in. The raw text is compared instead, in two parts around the probe id, which changes
        // with each probe.
        QVERIFY(sent.value("text").toString().startsWith(QStringLiteral(R"({"probeId":")")));
        QVERIFY(sent.value("text").toString().endsWith(
            QStringLiteral(R"(","ip":"127.0.0.1","port":%1,"printerId":"prn-bar"})")
                .arg(m_unreachable.port())));
    }

    // 12.7 is expected to arrive as 12, so the cut also holds for a number that has crossed the
    // socket.
    void aFractionalLatencyIsCutToWholeMilliseconds() {
        m_server.control("POST", "/printer-setup/hub-probe", {{"reachable", true}, {"latencyMs", 12.7}});
        QVERIFY(startTill());
        QCoro::waitFor(m_container->notifier(printerProbeProvider).check(bar()));
        PrinterProbe expected;
        expected.reachable = true;
        expected.viaHub = true;
        expected.latencyMs = 12;
        QCOMPARE(m_container->read(printerProbeProvider).value("prn-bar"), expected);
    }

    // The hub is set to report the printer as reachable, so a failed entry proves that the
    // unreadable acknowledgement decided the outcome.
    void aHubTheServerDoesNotReachIsNoAnswer() {
        m_server.control("POST", "/printing/ack",
                         {{"event", "print:hub:probe-printer"}, {"mode", "malformed"}});
        m_server.control("POST", "/printer-setup/hub-probe", {{"reachable", true}});
        QVERIFY(startTill());
        QCoro::waitFor(m_container->notifier(printerProbeProvider).check(bar()));
        QCOMPARE(m_container->read(printerProbeProvider).value("prn-bar"), PrinterProbe::failed());
    }
};

KELVANE_TEST_MAIN(TestPrinterProbeServer)
#include "test_printer_probe_server.moc"
