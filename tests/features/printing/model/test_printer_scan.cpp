// ctest-label: unit
// The network scan. The platform's adapter list is made up; so is the /24 it scans (192.168.77.0/24):
// the connector's route dials each made-up address and port on loopback, a fake printer where the
// test put a "printer port" and a closed port everywhere else. Waits run on a ManualTimerSource.

#include "features/printing/model/printer_scan.h"

#include "core/state/provider_container.h"
#include "core/state/timer_source.h"
#include "core/support/print_durations.h"
#include "platform/platform.h"
#include "support/fake_printer.h"
#include "support/full_backlog.h"

#include "support/test_main.h"
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

#include <map>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Without a trailing dot on purpose: users of the prefix add the dot themselves, so only a whole
// third number matches.
const QString kPrefix = QStringLiteral("192.168.77");

// The addresses are parsed by QHostAddress, so an IPv6 text such as fd00::12 works as well as an
// IPv4 one.
NetworkInterfaceInfo adapter(const QString& name, const QStringList& addresses, bool loopback = false) {
    NetworkInterfaceInfo info;
    info.name = name;
    for (const QString& address : addresses)
        info.addresses.append(QHostAddress(address));
    info.loopback = loopback;
    return info;
}

// The lambda holds its own copy of the list. It ignores the address families it is asked for, so
// IPv6 addresses reach the scanner's own filter even if only IPv4 was requested.
Platform withAdapters(QList<NetworkInterfaceInfo> adapters) {
    Platform fake;
    fake.networkInterfaces = [adapters](AddressFamilies) { return adapters; };
    return fake;
}

// Made-up hosts of 192.168.77.0/24 with printer ports open on loopback listeners.
class MadeUpNetwork {
public:
    // One refusing listener stands for every closed port: route() hands out its port for whatever
    // was not opened.
    MadeUpNetwork() { m_closed.refuse(); }

    // The key is the last number of the address plus the port. Opening the same pair twice
    // replaces the earlier printer.
    void open(int host, int port) { m_printers[{host, port}] = std::make_unique<FakePrinter>(); }
    // Throws std::out_of_range for a pair that was never opened.
    FakePrinter& printer(int host, int port) { return *m_printers.at({host, port}); }

    // The returned lambda keeps a bare pointer to this object, so the network has to be alive
    // whenever a connector made from it dials.
    TcpScanConnector::Route route() {
        return [this](const QString& ip, int port) {
            const QStringList parts = ip.split(QLatin1Char('.'));
            const auto open = m_printers.find({parts.value(3).toInt(), port});
            const bool ours = ip.startsWith(kPrefix + QLatin1Char('.')) && open != m_printers.end();
            // Counts each port tried, whether open or closed, under the one address. Four ports in
            // three passes make 12.
            ++m_dialled[ip];
            return TcpScanConnector::Target{QHostAddress::LocalHost,
                                            ours ? open->second->port() : m_closed.port()};
        };
    }
    // value() gives 0 for an address never dialled and adds no entry, which keeps hostsDialled()
    // right.
    int dialled(const QString& ip) const { return m_dialled.value(ip); }
    int dialledOutside() const {
        int count = 0;
        for (auto it = m_dialled.begin(); it != m_dialled.end(); ++it)
            if (!it.key().startsWith(kPrefix + QLatin1Char('.')))
                count += it.value();
        return count;
    }
    int hostsDialled() const { return int(m_dialled.size()); }

private:
    FakePrinter m_closed;
    std::map<std::pair<int, int>, std::unique_ptr<FakePrinter>> m_printers;
    QHash<QString, int> m_dialled;
};

// One host needs a second to take a connection: only a pass that waits that long finds it.
class SlowHostConnector final : public ScanConnector {
public:
    // The slow address is answered here from the timeout alone, with no socket and no real wait.
    // Everything else goes to the inner connector.
    SlowHostConnector(std::shared_ptr<ScanConnector> inner, QString slowIp)
        : m_inner(std::move(inner)), m_slowIp(std::move(slowIp)) {}

    QList<std::chrono::milliseconds> slowTries;

    QCoro::Task<bool> accepts(QString ip, int port, std::chrono::milliseconds timeout) override {
        if (ip == m_slowIp) {
            // Only port 9100 is noted, so slowTries holds one timeout for each pass rather than
            // one for each port.
            if (port == 9100)
                slowTries.append(timeout);
            co_return port == 9100 && timeout >= 1000ms;
        }
        // A copy in the coroutine's own frame keeps the inner connector alive while the call is
        // suspended, even if this object goes away first. No member is touched after the co_await.
        const std::shared_ptr<ScanConnector> inner = m_inner;
        const bool accepted = co_await inner->accepts(std::move(ip), port, timeout);
        co_return accepted;
    }
    void stopAll() override { m_inner->stopAll(); }

private:
    std::shared_ptr<ScanConnector> m_inner;
    QString m_slowIp;
};

QStringList addresses(const QList<FoundPrinter>& found) {
    QStringList list;
    for (const FoundPrinter& host : found)
        list.append(host.address());
    list.sort();
    return list;
}

} // namespace

// The adapters travel through a QtTest data column, which needs the type known to Qt's meta-type
// system. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(NetworkInterfaceInfo)

class TestPrinterScan : public QObject {
    Q_OBJECT

    ManualTimerSource m_timers;
    // This and the members below are declared after m_timers and so destroyed before it. The
    // container is given a pointer to those timers.
    std::unique_ptr<ScopedPlatform> m_platform;
    std::shared_ptr<ScanConnector> m_connector;
    std::unique_ptr<ProviderContainer> m_container;
    Subscription m_watching;
    // The states reported to the watcher since startTill(), in order. The initial state is not
    // among them: the first entry is already the start of a scan.
    QList<ScanState> m_seen;

    // The fake adapters go in before the container exists, so no provider can see the real ones.
    // The list of seen states is emptied before the watcher is added.
    void startTill(QList<NetworkInterfaceInfo> adapters, std::shared_ptr<ScanConnector> connector) {
        m_platform = std::make_unique<ScopedPlatform>(withAdapters(std::move(adapters)));
        m_connector = std::move(connector);
        m_container = std::make_unique<ProviderContainer>(
            std::vector<Override>{scanConnectorProvider.overrideWithValue(m_connector)}, &m_timers);
        m_seen.clear();
        // As the dialog does: the scanner lives while someone watches it.
        m_watching = m_container->listen(
            printerScannerProvider, [this](const ScanState*, const ScanState& next) { m_seen.append(next); });
    }
    // The address puts the scan on the /24 of kPrefix and makes .40 this computer's own host.
    QList<NetworkInterfaceInfo> onTheShopNetwork() {
        return {adapter(QStringLiteral("Ethernet"), {QStringLiteral("192.168.77.40")})};
    }
    std::shared_ptr<TcpScanConnector> tcp(MadeUpNetwork& network) {
        return std::make_shared<TcpScanConnector>(m_timers, network.route());
    }
    const ScanState& state() { return m_container->read(printerScannerProvider); }
    // waitFor runs the event loop that the loopback sockets need. It does not advance m_timers:
    // the dials to a MadeUpNetwork end by being accepted or refused, not by a timeout running out.
    void scan() { QCoro::waitFor(m_container->notifier(printerScannerProvider).scan()); }

private slots:
    // Taken down in the reverse order of startTill(): the watcher, then the container with the
    // scanner, then the connector, and last the adapters they may have read. QtTest runs this
    // after every test and data row, including those that never called startTill(), where it
    // resets empty members.
    void cleanup() {
        m_watching = Subscription();
        m_container.reset();
        m_connector.reset();
        m_platform.reset();
    }

    void theLocalAddress_data() {
        QTest::addColumn<QList<NetworkInterfaceInfo>>("adapters");
        QTest::addColumn<QString>("address");
        const QString none;
        QTest::newRow("home router") << QList{adapter("Wi-Fi", {"192.168.1.40"})} << "192.168.1.40";
        QTest::newRow("ten") << QList{adapter("Ethernet", {"10.20.30.40"})} << "10.20.30.40";
        QTest::newRow("172.16 is private") << QList{adapter("Ethernet", {"172.16.0.9"})} << "172.16.0.9";
        QTest::newRow("172.31.255 is private")
            << QList{adapter("Ethernet", {"172.31.255.9"})} << "172.31.255.9";
        QTest::newRow("172.15 is not") << QList{adapter("Ethernet", {"172.15.0.9"})} << none;
        QTest::newRow("172.32 is not") << QList{adapter("Ethernet", {"172.32.0.9"})} << none;
        QTest::newRow("public only") << QList{adapter("Ethernet", {"81.2.69.160"})} << none;
        QTest::newRow("vpn only") << QList{adapter("Office VPN", {"10.8.0.2"})} << none;
        // The address is private here too, so the row shows that names are matched whatever their
        // case.
        QTest::newRow("vethernet in capitals")
            << QList{adapter("VETHERNET (Default Switch)", {"172.20.0.1"})} << none;
        // Five virtual adapters, each with a private address, stand before the real one. Missing
        // any one of the names would return that adapter's address instead.
        QTest::newRow("virtual adapters passed over")
            << QList{adapter("VMware Network Adapter VMnet8", {"192.168.200.1"}),
                     adapter("VirtualBox Host-Only", {"192.168.56.1"}),
                     adapter("Hyper-V Switch", {"10.0.75.1"}),
                     adapter("WSL", {"172.24.0.1"}),
                     adapter("Teredo Tunneling", {"10.1.1.1"}),
                     adapter("Wi-Fi", {"192.168.1.77"})}
            << "192.168.1.77";
        QTest::newRow("first private address wins")
            << QList{adapter("Ethernet", {"81.2.69.160", "10.1.2.3", "192.168.1.9"}),
                     adapter("Wi-Fi", {"192.168.5.5"})}
            << "10.1.2.3";
        QTest::newRow("IPv6 and loopback skipped")
            << QList{adapter("lo", {"127.0.0.1"}, true), adapter("Ethernet", {"fd00::12", "192.168.9.9"})}
            << "192.168.9.9";
        QTest::newRow("no adapters") << QList<NetworkInterfaceInfo>() << none;
    }
    void theLocalAddress() {
        QFETCH(QList<NetworkInterfaceInfo>, adapters);
        QFETCH(QString, address);
        const ScopedPlatform platform(withAdapters(adapters));
        QCOMPARE(PrinterScanner::_localIp().value_or(QString()), address);
    }

    // An exception from the platform must come out as "no address" and not escape to the caller.
    void aListingThatFailsIsNoNetwork() {
        Platform fake;
        fake.networkInterfaces = [](AddressFamilies) -> QList<NetworkInterfaceInfo> {
            throw std::runtime_error("no interface list");
        };
        const ScopedPlatform platform(std::move(fake));
        QVERIFY(!PrinterScanner::_localIp().has_value());
    }

    void aVpnOnlyComputerTriesNothing() {
        MadeUpNetwork network;
        auto connector = tcp(network);
        startTill({adapter(QStringLiteral("NordVPN"), {QStringLiteral("10.5.0.2")}),
                   adapter(QStringLiteral("lo"), {QStringLiteral("127.0.0.1")}, true)},
                  connector);
        scan();
        ScanState expected;
        expected.message = QStringLiteral("This machine is not on a local network. Connect it to the shop "
                                          "Wi-Fi or plug it in, then scan again.");
        // Comparing the whole state also checks that scanning, the passes and the found list are
        // at their defaults.
        QCOMPARE(state(), expected);
        QCOMPARE(connector->attemptCount(), 0);
    }

    // Host 23 has 9100 and 515 open and is listed with 9100; host 41 has 9102 and 515 and is
    // listed with 9102. Host 200 has only 515, so that port is used. Each host appears once,
    // however many of its ports answer.
    void theHostsThatAnswerWithTheirPreferredPort() {
        MadeUpNetwork network;
        network.open(23, 9100);
        network.open(23, 515);
        network.open(41, 9102);
        network.open(41, 515);
        network.open(200, 515);
        network.open(40, 9101); // this computer's own address is a host like any other
        auto connector = tcp(network);
        startTill(onTheShopNetwork(), connector);
        scan();
        QCOMPARE(addresses(state().found), (QStringList{"192.168.77.200:515", "192.168.77.23:9100",
                                                        "192.168.77.40:9101", "192.168.77.41:9102"}));
        QCOMPARE(state().message, QStringLiteral("Found 4 printers."));
        QVERIFY(!state().scanning);
        // The pass counters go back to 0 when the scan ends.
        QCOMPARE(state().pass, 0);
        QCOMPARE(state().passes, 0);
        // A host found is not tried again; one that is not is tried in every pass.
        QCOMPARE(network.dialled("192.168.77.23"), 4);
        // Four ports in each of three passes.
        QCOMPARE(network.dialled("192.168.77.7"), 12);
        // Hosts .1 to .254; the network address .0 and the broadcast address .255 are left out, as
        // the next two checks show.
        QCOMPARE(network.hostsDialled(), 254);
        QCOMPARE(network.dialled("192.168.77.0"), 0);
        QCOMPARE(network.dialled("192.168.77.255"), 0);
        QCOMPARE(network.dialledOutside(), 0);
        // A batch is 64 hosts of four ports each, all at once, and never more.
        QCOMPARE(connector->mostOpen(), 256);
        QCOMPARE(connector->openCount(), 0);
        // Nothing is sent to a host that answers.
        QVERIFY(network.printer(23, 9100).allBytes().isEmpty());
    }

    void theScanReportsAsItGoes() {
        MadeUpNetwork network;
        network.open(23, 9100);
        startTill(onTheShopNetwork(), tcp(network));
        scan();
        // A failed QVERIFY leaves the test here, so first() below is not called on an empty list.
        QVERIFY(m_seen.size() >= 5);
        QCOMPARE(m_seen.first().message, QStringLiteral("Searching the local network - 192.168.77.0/24"));
        QCOMPARE(m_seen.first().passes, 3);
        QList<int> passes;
        // Runs of the same pass are folded into one entry, so 1, 1, 2, 2, 3 becomes 1, 2, 3, while
        // a step back to an earlier pass would still show. The closing state is left out because
        // scanning is false and its pass is 0.
        for (const ScanState& seen : std::as_const(m_seen))
            if (seen.scanning && (passes.isEmpty() || passes.last() != seen.pass))
                passes.append(seen.pass);
        QCOMPARE(passes, (QList<int>{1, 2, 3}));
        // The host shows while the scan still runs.
        const auto shown = std::find_if(m_seen.begin(), m_seen.end(),
                                        [](const ScanState& s) { return s.scanning && !s.found.isEmpty(); });
        // Has to come before the use of shown below, which may be the end iterator.
        QVERIFY(shown != m_seen.end());
        QCOMPARE(shown->pass, 1);
        QCOMPARE(state().message, QStringLiteral("Found 1 printer."));
    }

    void nothingAnswering() {
        MadeUpNetwork network;
        startTill({adapter(QStringLiteral("Ethernet"), {QStringLiteral("10.20.30.40")})}, tcp(network));
        scan();
        QVERIFY(state().found.isEmpty());
        QCOMPARE(state().message,
                 QStringLiteral("Nothing answered on the local network (10.20.30.0/24). Check "
                                "the printer is switched on and plugged into this same network."));
        // Only the /24, whatever the real mask.
        QCOMPARE(network.hostsDialled(), 254);
        QCOMPARE(network.dialled("10.20.30.254"), 12);
    }

    void aSlowHostIsFoundInTheLastPass() {
        MadeUpNetwork network;
        auto slow = std::make_shared<SlowHostConnector>(tcp(network), QStringLiteral("192.168.77.99"));
        startTill(onTheShopNetwork(), slow);
        scan();
        // Each pass waits longer than the one before. Against the connector's limit of 1000 ms,
        // 500 and 900 fail and 1300 succeeds, so the host can only turn up in the third pass.
        QCOMPARE(slow->slowTries, (QList<std::chrono::milliseconds>{500ms, 900ms, 1300ms}));
        QCOMPARE(state().found, (QList<FoundPrinter>{{QStringLiteral("192.168.77.99"), 9100}}));
    }

    void aSecondStartWhileScanningDoesNothing() {
        MadeUpNetwork network;
        auto connector = tcp(network);
        startTill(onTheShopNetwork(), connector);
        PrinterScanner& scanner = m_container->notifier(printerScannerProvider);
        // The task runs at once up to its first suspension, so the state already says scanning on
        // the next line, before any event loop has run.
        QCoro::Task<void> first = scanner.scan();
        QVERIFY(state().scanning);
        QCoro::waitFor(scanner.scan());
        QCoro::waitFor(std::move(first));
        // One full scan is 254 hosts, 4 ports and 3 passes: 3048 attempts. Any dial made by the
        // second call would push the count above that.
        QCOMPARE(connector->attemptCount(), 254 * 4 * 3);
    }

    void closingStopsEverySocket() {
        // A listener whose queue of waiting connections is full neither accepts nor refuses, so
        // every dial stays pending and the sockets are still open when the watcher goes.
        FullBacklog silent;
        QVERIFY(silent.full());
        auto connector = std::make_shared<TcpScanConnector>(m_timers, [&silent](const QString&, int) {
            return TcpScanConnector::Target{QHostAddress::LocalHost, silent.port()};
        });
        startTill(onTheShopNetwork(), connector);
        // Shared with the coroutine, which may outlive this function if a check below fails and
        // returns early.
        auto ended = std::make_shared<bool>(false);
        // Captures nothing and takes both values as parameters: parameters are kept in the
        // coroutine's frame, while captures would live in the lambda object.
        auto run = [](QCoro::Task<void> task, std::shared_ptr<bool> out) -> QCoro::Task<void> {
            co_await std::move(task);
            *out = true;
        };
        run(m_container->notifier(printerScannerProvider).scan(), ended);
        QCoreApplication::processEvents();
        // The first batch, 64 hosts of four ports, is in flight and cannot move on.
        QCOMPARE(connector->openCount(), 256);
        // The last watcher goes, as when the dialog closes.
        m_watching = Subscription();
        m_timers.advance(1ms); // an unwatched holder goes on the next turn of its timer
        // Checked before any event is processed: the sockets are closed as part of the scanner's
        // disposal, not some time later.
        QCOMPARE(connector->openCount(), 0);
        // The scan's coroutine must still run to its end after its owner has gone, and not stay
        // suspended for good.
        QTRY_VERIFY(*ended);
        const int attempts = connector->attemptCount();
        // Far longer than the longest pass timeout, 1300 ms, so a leftover timer or a further
        // batch would show as new attempts.
        m_timers.advance(10s);
        QCoreApplication::processEvents();
        QCOMPARE(connector->attemptCount(), attempts);
        QCOMPARE(connector->openCount(), 0);
        // The next watcher starts from the initial state.
        m_watching = m_container->listen(printerScannerProvider, [](const ScanState*, const ScanState&) {});
        QCOMPARE(state(), ScanState());
    }
};

KELVANE_TEST_GUILESS_MAIN(TestPrinterScan)
#include "test_printer_scan.moc"
