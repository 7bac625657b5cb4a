// ctest-label: faults
// Every kitchen ticket relayed through a print hub, counted at its printer under faults of the
// printer and of the hub's answers: the till and its hub are two stacks in one test, the server
// between them a bridge of their print events.

#include "hub_bridge.h"

#include "support/test_main.h"
#include <QtTest>

using namespace faults;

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
        HubBridge bridge(world);
        Till hub(world, recordsOf(tickets), std::make_shared<FakeSpoolLink>(),
                 {hubLinkProvider.overrideWithValue(bridge.hubSide())});
        hub.ownStore(std::make_shared<MemoryPreferenceStore>());
        hub.container->read(hubPrinterProvider)->start();
        Till till(world, recordsOf(tickets), bridge.tillLink());
        till.hand(jobsOf(tickets));
        world.pass(10s);
        for (Ticket& t : tickets)
            afterAWhile(fault, t);
        world.pass(60s);
        QTRY_COMPARE(till.answers().size(), 1);
        QCOMPARE(bridge.submitted.size(), int(tickets.size()));
        QTRY_VERIFY(till.spooled().isEmpty());
        QTRY_VERIFY(hub.spooled().isEmpty());
        const Tally tally = countAll(tickets);
        FAULTS_CHECK(m_table, "hub", scenario, tally, Allowance{});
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
        HubBridge bridge(world);
        Till hub(world, recordsOf(tickets), std::make_shared<FakeSpoolLink>(),
                 {hubLinkProvider.overrideWithValue(bridge.hubSide())});
        hub.ownStore(std::make_shared<MemoryPreferenceStore>());
        hub.container->read(hubPrinterProvider)->start();
        Till till(world, recordsOf(tickets), bridge.tillLink());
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
        HubBridge bridge(world);
        bridge.answers = HubBridge::Answers::late;
        Till hub(world, recordsOf(tickets), std::make_shared<FakeSpoolLink>(),
                 {hubLinkProvider.overrideWithValue(bridge.hubSide())});
        hub.ownStore(std::make_shared<MemoryPreferenceStore>());
        hub.container->read(hubPrinterProvider)->start();
        Till till(world, recordsOf(tickets), bridge.tillLink());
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
