// ctest-label: faults
// Every kitchen ticket relayed through a print hub, counted at its printer under faults of the
// printer and of the hub's answers: the till and its hub are two stacks in one test, the server
// between them a bridge of their print events.

#include "hub_bridge.h"

#include "support/test_main.h"
#include <QtTest>

using namespace faults;

namespace {

// A till and its print hub over the bridge: the hub's printers are the tickets', its queue in a
// store of its own, and it listens.
struct TillAndHub {
    TillAndHub(World& world, const std::vector<Ticket>& tickets)
        : bridge(world),
          hub(world, recordsOf(tickets), std::make_shared<FakeSpoolLink>(),
              {hubLinkProvider.overrideWithValue(bridge.hubSide())}),
          till(world, recordsOf(tickets), bridge.tillLink()) {
        hub.ownStore(std::make_shared<MemoryPreferenceStore>());
        hub.container->read(hubPrinterProvider)->start();
    }

    HubBridge bridge;
    Till hub;
    Till till;
};

} // namespace

class TestPrintFaults : public QObject {
    Q_OBJECT

    Table m_table{QStringLiteral("1-in-process")};

private slots:
    void relayedThroughTheHub_data() { addPrinterRows(); }
    void relayedThroughTheHub() {
        QFETCH(PrinterFault, fault);
        QFETCH(QString, scenario);
        QFETCH(qsizetype, fill);
        World world;
        std::vector<Ticket> tickets = makeTickets(QStringLiteral("H"), ticketCountFor(fill), fill);
        for (Ticket& t : tickets)
            beforeHanding(fault, t);
        TillAndHub pair(world, tickets);
        HubBridge& bridge = pair.bridge;
        Till& hub = pair.hub;
        Till& till = pair.till;
        till.hand(jobsOf(tickets));
        world.pass(10s);
        for (Ticket& t : tickets)
            afterAWhile(fault, t);
        world.pass(60s);
        QTRY_COMPARE(till.answers().size(), 1);
        QCOMPARE(bridge.submitted.size(), int(tickets.size()));
        QTRY_VERIFY(till.spooled().isEmpty());
        // The hub keeps what its printers did not confirm.
        QTRY_VERIFY(keptAsExpected(hub.spooled(), fault, fill, int(tickets.size())));
        const Tally tally = countAll(tickets);
        FAULTS_CHECK(m_table, "hub", scenario, tally, (Allowance{false, false, noteOf(fault)}));
        compareAll(tally, expectedOf(fault));
    }

    // A ticket of lines no area claims goes to every printer: two with an area of their own, one
    // with none. The hub prints a ticket without an area on each of its printers.
    void oneTicketForPrintersWithAreasAndOneWithout() {
        World world;
        std::vector<Ticket> tickets = makeTickets(QStringLiteral("W"), 3);
        tickets[0].area = QStringLiteral("Kitchen");
        tickets[1].area = QStringLiteral("Bar");
        tickets[2].area = QString();
        const QByteArray bytes = ticketForAll(tickets);
        QList<PrintJob> jobs;
        for (Ticket& t : tickets) {
            t.bytes = bytes;
            jobs.append(t.job());
        }
        TillAndHub pair(world, tickets);
        HubBridge& bridge = pair.bridge;
        Till& hub = pair.hub;
        Till& till = pair.till;
        till.hand(jobs);
        world.pass(30s);
        QTRY_COMPARE(till.answers().size(), 1);
        // One relay carries the ticket to every printer.
        QCOMPARE(bridge.submitted, QStringList{tickets[2].job().id});
        QTRY_VERIFY(till.spooled().isEmpty());
        QTRY_VERIFY(hub.spooled().isEmpty());
        const Tally tally = countAll(tickets);
        FAULTS_CHECK(m_table, "hub", "one ticket for printers with areas and one without", tally,
                     Allowance{});
        compareAll(tally, QStringLiteral("once"));
    }

    void theHubAnswersLate() {
        World world;
        std::vector<Ticket> tickets = makeTickets(QStringLiteral("L"), 3);
        TillAndHub pair(world, tickets);
        HubBridge& bridge = pair.bridge;
        bridge.answers = HubBridge::Answers::late;
        Till& till = pair.till;
        till.hand(jobsOf(tickets));
        world.pass(60s);
        QTRY_COMPARE(till.answers().size(), 1);
        QTRY_VERIFY(till.spooled().isEmpty());
        const Tally tally = countAll(tickets);
        FAULTS_CHECK(m_table, "hub", "hub answers late", tally, Allowance{});
        compareAll(tally, QStringLiteral("once"));
    }
};

KELVANE_TEST_GUILESS_MAIN(TestPrintFaults)
#include "test_print_faults.moc"
