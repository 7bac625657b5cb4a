// ctest-label: unit
// The printer probe: a direct connection first (fake printers on loopback), then the print hub's try
// when a hub is listed, over a fake live link whose acknowledgement and results the test gives by
// hand. Waits run on a ManualTimerSource.

#include "features/printing/model/printer_probe.h"

#include "core/state/provider_container.h"
#include "core/state/timer_source.h"
#include "features/printing/model/hub_status.h"
#include "support/fake_printer.h"

#include "support/test_main.h"
#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Stands in for the live link. A probe through it has two separate steps: the task returned by
// requestProbeViaHub completes with the acknowledgement, and the outcome comes later over the
// results channel, where the probe id ties it to its request. Keeping them apart lets a test stop
// between the two.
class FakeProbeLink final : public ProbeLink {
public:
    struct Request {
        QString ip;
        int port = 0;
        QString printerId;
        QString probeId;
    };

    // The acknowledgement given to each request. With false the request is still recorded, so a
    // test can tell a refused request from one that was not made.
    bool takes = true;
    QList<Request> requests;
    BroadcastChannel<QJsonObject> results;

    // The arguments are taken by value, so the coroutine owns them for as long as it lives. A
    // QCoro task starts running when it is called, so the request is in the list before the caller
    // awaits the acknowledgement.
    QCoro::Task<bool> requestProbeViaHub(QString ip, int port, QString printerId, QString probeId) override {
        requests.append(Request{ip, port, printerId, probeId});
        const bool answer = takes;
        co_return answer;
    }
    BroadcastStream<QJsonObject> probeResults() override { return results.stream(); }

    // The hub's result for the last request, with the given fields.
    void answerLast(QJsonObject fields) {
        // The id of the last request replaces a probeId already in the fields. There must be a
        // request in the list, so a test waits for one before it answers.
        fields.insert(QStringLiteral("probeId"), requests.last().probeId);
        results.add(fields);
    }
};

PosPrinter printer(const QString& id, const QString& ip, int port) {
    PosPrinter p;
    p.id = id;
    p.name = id;
    p.ip = ip;
    p.port = port;
    return p;
}

// Without a hub this is a default status. With one, the device list and the online flag are set
// together, as they would be after parsing a list with a hub in it.
HubStatus withHub(bool listed) {
    HubStatus status;
    if (listed) {
        HubDevice hub;
        hub.id = QStringLiteral("K2ZQ");
        status.online = true;
        status.hubs.append(hub);
    }
    return status;
}

// Builds the expected entry of a finished probe, so that a test can compare the whole value at
// once; checking is left at its default.
PrinterProbe probe(bool reachable, std::optional<int> latency, bool viaHub, std::optional<QString> error) {
    PrinterProbe p;
    p.reachable = reachable;
    p.latencyMs = latency;
    p.viaHub = viaHub;
    p.error = error;
    return p;
}

} // namespace

// Lets the data-driven tests below use optionals as column types. The macro specialises a Qt
// template, so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<int>)

class TestPrinterProbe : public QObject {
    Q_OBJECT

    ManualTimerSource m_timers;
    // Shared with the container through the override. The test keeps its own pointer to read the
    // requests and to send results.
    std::shared_ptr<FakeProbeLink> m_link;
    // Declared after m_timers, whose address it is given, so it is destroyed before the timers it
    // may still use.
    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<FakePrinter> m_closed; // a port nobody listens on

    // The link override is a function that reads m_link when the provider is built, not a fixed
    // value. That is what lets a test swap m_link and invalidate the provider to play a new
    // socket; the hub status stays fixed for the whole test.
    void startTill(bool hubListed) {
        m_link = std::make_shared<FakeProbeLink>();
        m_container = std::make_unique<ProviderContainer>(
            std::vector<Override>{
                probeLinkProvider.overrideWith([this](Ref&) { return std::shared_ptr<ProbeLink>(m_link); }),
                hubStatusProvider.overrideWithValue(withHub(hubListed))},
            &m_timers);
        m_container->read(printerProbeProvider);
    }
    PrinterProbeNotifier& probes() { return m_container->notifier(printerProbeProvider); }
    // Returns a copy, so the result stays valid when the map changes later. A printer that was not
    // checked gives nullopt, which differs from one that is still being checked.
    std::optional<PrinterProbe> entry(const QString& id) {
        const PrinterProbes& all = m_container->read(printerProbeProvider);
        return all.contains(id) ? std::optional(all.value(id)) : std::nullopt;
    }
    // False for a missing entry as well as for a running one, so waiting on it can't succeed
    // before the probe has started.
    bool settled(const QString& id) {
        const std::optional<PrinterProbe> e = entry(id);
        return e && !e->checking;
    }
    // The address is a real one on loopback but its port refuses, so the direct try fails fast and
    // the probe moves on to the hub, if one is listed.
    PosPrinter unreachable(const QString& id) { return printer(id, m_closed->address(), m_closed->port()); }

private slots:
    void init() {
        m_closed = std::make_unique<FakePrinter>();
        m_closed->refuse();
    }
    // The container goes first, so the notifier and its subscription are gone while the test still
    // holds the link.
    void cleanup() {
        m_container.reset();
        m_link.reset();
    }

    void anEmptyAddressWithoutAHubIsNoAnswerAtOnce() {
        startTill(false);
        QList<PrinterProbe> seen;
        // The subscription must be kept in a variable: it ends when the object is destroyed, and
        // seen would then stay empty.
        const Subscription watching = m_container->listen(
            printerProbeProvider,
            [&seen](const PrinterProbes*, const PrinterProbes& next) { seen.append(next.value("p1")); });
        // The task runs on its own up to its first suspension. Both states are therefore already
        // in seen here, before the event loop has turned once.
        QCoro::Task<void> checking = probes().check(printer("p1", QString(), 9100));
        // Done before anything else runs: no connection is tried.
        QCOMPARE(seen, (QList<PrinterProbe>{PrinterProbe::running(),
                                            probe(false, std::nullopt, false, QStringLiteral("No answer"))}));
        QCoro::waitFor(std::move(checking));
        QVERIFY(m_link->requests.isEmpty());
    }

    void anEmptyAddressWithAHubAsksTheHub() {
        startTill(true);
        QCoro::Task<void> checking = probes().check(printer("p1", QString(), 9100));
        // The request has to be recorded before the answer is sent, because answerLast copies its
        // probe id.
        QTRY_COMPARE(m_link->requests.size(), 1);
        QCOMPARE(m_link->requests.first().printerId, QStringLiteral("p1"));
        m_link->answerLast(QJsonObject{{"reachable", true}, {"latencyMs", 3}});
        QCoro::waitFor(std::move(checking));
        QCOMPARE(entry("p1"), probe(true, 3, true, std::nullopt));
    }

    void aPrinterThatAnswersDirectlyIsReachableEvenWithAHub() {
        startTill(true);
        FakePrinter kitchen;
        QCoro::waitFor(probes().check(printer("p1", kitchen.address(), kitchen.port())));
        const std::optional<PrinterProbe> result = entry("p1");
        QVERIFY(result && result->reachable && !result->checking && !result->viaHub);
        // The measured latency differs from run to run, so the fields are checked one by one
        // instead of against a whole expected entry.
        QVERIFY(result->latencyMs.has_value());
        QCOMPARE(result->error, std::nullopt);
        QVERIFY(m_link->requests.isEmpty());
        // The printer's side may notice the connection later than the till does, so the count is
        // waited for.
        QTRY_COMPARE(kitchen.connectionCount(), 1);
        QVERIFY(kitchen.allBytes().isEmpty()); // a probe prints nothing
    }

    void noHubListedMeansNoHubRequest() {
        startTill(false);
        QCoro::waitFor(probes().check(unreachable("p1")));
        QCOMPARE(entry("p1"), PrinterProbe::failed());
        QVERIFY(m_link->requests.isEmpty());
    }

    void theHubIsAskedWithThePrintersAddress() {
        startTill(true);
        PosPrinter bar = unreachable("prn-bar");
        QCoro::Task<void> checking = probes().check(bar);
        QTRY_COMPARE(m_link->requests.size(), 1);
        const FakeProbeLink::Request request = m_link->requests.first();
        QCOMPARE(request.ip, bar.ip);
        QCOMPARE(request.port, bar.port);
        QCOMPARE(request.printerId, QStringLiteral("prn-bar"));
        // The id is digits, a hyphen and one to four more digits: "5-42" passes, "5-12345" does
        // not.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d+-\\d{1,4}$")).match(request.probeId).hasMatch(),
                 qPrintable(request.probeId));
        // The hub's raw error is not shown as it is. "ECONNREFUSED" contains "refused" whatever
        // the case, so the entry reads "Refused".
        m_link->answerLast(QJsonObject{{"reachable", false}, {"error", "connect ECONNREFUSED"}});
        QCoro::waitFor(std::move(checking));
        QCOMPARE(entry("prn-bar"), probe(false, std::nullopt, true, QStringLiteral("Refused")));
    }

    void aHubResultBecomesTheEntry_data() {
        QTest::addColumn<QJsonObject>("result");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<std::optional<int>>("latency");
        QTest::addColumn<std::optional<QString>>("word");
        QTest::newRow("refused in capitals")
            << QJsonObject{{"reachable", false}, {"error", "Connection REFUSED by peer"}} << false
            << std::optional<int>() << std::optional<QString>("Refused");
        QTest::newRow("an error without a known word")
            << QJsonObject{{"reachable", false}, {"error", "socket hang up"}} << false << std::optional<int>()
            << std::optional<QString>("No answer");
        QTest::newRow("no error at all") << QJsonObject{{"reachable", false}} << false << std::optional<int>()
                                         << std::optional<QString>("No answer");
        // The error is dropped once the printer is reachable: "timed out once" leaves no word,
        // while the latency of 4 is kept.
        QTest::newRow("reachable keeps no word")
            << QJsonObject{{"reachable", true}, {"latencyMs", 4}, {"error", "timed out once"}} << true
            << std::optional<int>(4) << std::optional<QString>();
        // The fraction is cut off, not rounded; rounding would give 13.
        QTest::newRow("12.7 ms reads 12") << QJsonObject{{"reachable", true}, {"latencyMs", 12.7}} << true
                                          << std::optional<int>(12) << std::optional<QString>();
        // The text "true" is not the JSON value true, so the probe counts as failed and its error
        // is put into words.
        QTest::newRow("reachable only when it is true")
            << QJsonObject{{"reachable", "true"}, {"error", "ETIMEDOUT: timeout"}} << false
            << std::optional<int>() << std::optional<QString>("Timed out");
    }
    // Each row first fails the direct try on the closed port, so the entry can come only from the
    // hub's result. viaHub is expected to be true for failures too, since the hub did answer.
    void aHubResultBecomesTheEntry() {
        QFETCH(QJsonObject, result);
        QFETCH(bool, reachable);
        QFETCH(std::optional<int>, latency);
        QFETCH(std::optional<QString>, word);
        startTill(true);
        QCoro::Task<void> checking = probes().check(unreachable("p1"));
        QTRY_COMPARE(m_link->requests.size(), 1);
        m_link->answerLast(result);
        QCoro::waitFor(std::move(checking));
        QCOMPARE(entry("p1"), probe(reachable, latency, true, word));
    }

    void aHubThatStaysSilentIsNoAnswer() {
        startTill(true);
        QCoro::Task<void> checking = probes().check(unreachable("p1"));
        QTRY_COMPARE(m_link->requests.size(), 1);
        // Lets the acknowledgement reach the probe, so that its wait for a result is running
        // before the clock is moved.
        QCoreApplication::processEvents();
        QVERIFY(entry("p1")->checking);
        // The wait runs on the manual clock, so eight seconds pass without real time. The probe
        // then resumes through the event loop, which is why the next line polls.
        m_timers.advance(8s);
        QTRY_VERIFY(settled("p1"));
        QCOMPARE(entry("p1"), PrinterProbe::failed());
        // The result that comes after its wait is dropped.
        m_link->answerLast(QJsonObject{{"reachable", true}});
        QCoreApplication::processEvents();
        QCOMPARE(entry("p1"), PrinterProbe::failed());
    }

    void aHubThatDoesNotTakeTheProbeIsNoAnswer() {
        startTill(true);
        m_link->takes = false;
        // No clock is moved here, so this returns only if a refused request ends the probe without
        // waiting for a result.
        QCoro::waitFor(probes().check(unreachable("p1")));
        QCOMPARE(entry("p1"), PrinterProbe::failed());
        QCOMPARE(m_link->requests.size(), 1);
    }

    void aResultForAnotherProbeIsIgnored() {
        startTill(true);
        QCoro::Task<void> checking = probes().check(unreachable("p1"));
        QTRY_COMPARE(m_link->requests.size(), 1);
        // Results are broadcast, so a probe also sees those meant for others. It has to match the
        // id and keep waiting; otherwise this result would wrongly mark p1 as reachable.
        m_link->results.add(QJsonObject{{"probeId", "someone-else"}, {"reachable", true}});
        QCoreApplication::processEvents();
        QVERIFY(entry("p1")->checking);
        m_link->answerLast(QJsonObject{{"reachable", false}, {"error", "No such host is known"}});
        QCoro::waitFor(std::move(checking));
        QCOMPARE(entry("p1"), probe(false, std::nullopt, true, QStringLiteral("Not on the network")));
    }

    void twoPrintersAtOnceKeepTheirOwnResults() {
        startTill(true);
        FakePrinter kitchen;
        const QList<PosPrinter> printers{printer("kitchen", kitchen.address(), kitchen.port()),
                                         unreachable("bar")};
        QCoro::Task<void> checking = probes().checkAll(printers);
        // Both printers are checked in one call, but just one request is made: the kitchen answers
        // directly, and only the bar falls through to the hub.
        QTRY_COMPARE(m_link->requests.size(), 1);
        QCOMPARE(m_link->requests.first().printerId, QStringLiteral("bar"));
        m_link->answerLast(QJsonObject{{"reachable", false}, {"error", "EHOSTUNREACH host unreachable"}});
        QCoro::waitFor(std::move(checking));
        QVERIFY(entry("kitchen")->reachable);
        QVERIFY(!entry("kitchen")->viaHub);
        QCOMPARE(entry("bar"), probe(false, std::nullopt, true, QStringLiteral("Not on the network")));
    }

    void aNewLiveSocketStartsOverAndEndsWaitingProbes() {
        startTill(true);
        QCoro::Task<void> checking = probes().check(unreachable("p1"));
        QTRY_COMPARE(m_link->requests.size(), 1);
        // Another link object: the notifier is built again with nothing known.
        m_link = std::make_shared<FakeProbeLink>();
        // Invalidating makes the override run again and pick up the new link; the read that
        // follows rebuilds the notifier at once.
        m_container->invalidate(probeLinkProvider);
        m_container->read(printerProbeProvider);
        // Neither a result nor a clock step comes for the old probe, so this would hang if the
        // rebuild did not end its wait.
        QCoro::waitFor(std::move(checking));
        QCOMPARE(entry("p1"), PrinterProbe::failed());
        // The ended probe leaves its own failed entry in the rebuilt state and nothing else.
        QCOMPARE(m_container->read(printerProbeProvider).size(), 1);
    }

    void plainWords_data() {
        QTest::addColumn<std::optional<QString>>("error");
        QTest::addColumn<QString>("word");
        QTest::newRow("none") << std::optional<QString>() << "No answer";
        QTest::newRow("timed out") << std::optional<QString>("Connect Timed Out") << "Timed out";
        QTest::newRow("timeout") << std::optional<QString>("ETIMEOUT") << "Timed out";
        // The text holds two known words, and the time-out is looked for first, so "refused after
        // timeout" reads "Timed out".
        QTest::newRow("time-out before refusal")
            << std::optional<QString>("refused after timeout") << "Timed out";
        QTest::newRow("refused") << std::optional<QString>("ECONNREFUSED refused") << "Refused";
        QTest::newRow("no such host") << std::optional<QString>("No such host") << "Not on the network";
        QTest::newRow("unreachable") << std::optional<QString>("Network UNREACHABLE") << "Not on the network";
        QTest::newRow("failed host lookup")
            << std::optional<QString>("Failed host lookup: 'x'") << "Not on the network";
        QTest::newRow("other") << std::optional<QString>("socket hang up") << "No answer";
    }
    void plainWords() {
        QFETCH(std::optional<QString>, error);
        QFETCH(QString, word);
        // The wording is a static function of the error alone, so no till has to be started for
        // these rows.
        QCOMPARE(PrinterProbeNotifier::_plain(error), word);
    }
};

KELVANE_TEST_GUILESS_MAIN(TestPrinterProbe)
#include "test_printer_probe.moc"
