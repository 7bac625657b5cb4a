// ctest-label: faults
// Every kitchen ticket handed to the printing stack, counted at its printer under faults of the
// printer and of the print hub: straight to the printer through the spool, delivered by the ledger
// to the executor, and relayed through a print hub (a second till's stack in the same test).

#include "hub_bridge.h"

#include "support/test_main.h"
#include <QtTest>

using namespace faults;

namespace {

QJsonObject delivery(const Ticket& t) {
    return QJsonObject{{"id", QStringLiteral("tkt-") + t.id},
                       {"label", QStringLiteral("KOT ") + t.id},
                       {"kind", "KOT"},
                       {"areaName", t.area},
                       {"printedAreas", QJsonArray()},
                       {"bytesB64", QString::fromLatin1(t.bytes.toBase64())}};
}

// The stall scenario moves 32 MiB per ticket; one shows it as well as three.
int countFor(qsizetype fill) {
    return fill >= kStallingFill ? 1 : 3;
}

// What each ticket of a printer scenario ends as when the stack keeps its promise: a copy that went
// out whole prints once; one the printer cut short stays unconfirmed and is never sent again.
QString expectedOf(PrinterFault fault) {
    return fault == PrinterFault::stall || fault == PrinterFault::resetMidTicket
               ? QStringLiteral("unconfirmed")
               : QStringLiteral("once");
}

void compareAll(const Tally& tally, const QString& expected) {
    if (expected == QLatin1String("once"))
        QCOMPARE(tally.once, tally.handed);
    else if (expected == QLatin1String("unconfirmed"))
        QCOMPARE(tally.unconfirmed, tally.handed);
    else if (expected == QLatin1String("twice"))
        QCOMPARE(tally.twice, tally.handed);
}

void addPrinterRows() {
    QTest::addColumn<PrinterFault>("fault");
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<qsizetype>("fill");
    for (const PrinterScenario& s : printerScenarios())
        QTest::newRow(qPrintable(s.name)) << s.fault << s.name << s.fill;
}

} // namespace

class TestPrintFaults : public QObject {
    Q_OBJECT

    Table m_table{QStringLiteral("1-in-process")};

private slots:
    void directToThePrinter_data() { addPrinterRows(); }
    void directToThePrinter() {
        QFETCH(PrinterFault, fault);
        QFETCH(QString, scenario);
        QFETCH(qsizetype, fill);
        World world;
        std::vector<Ticket> tickets = makeTickets(QStringLiteral("D"), countFor(fill), fill);
        for (Ticket& t : tickets)
            beforeHanding(fault, t);
        Till till(world, recordsOf(tickets), std::make_shared<FakeSpoolLink>());
        till.hand(jobsOf(tickets));
        world.pass(10s);
        for (Ticket& t : tickets)
            afterAWhile(fault, t);
        world.pass(60s);
        QTRY_COMPARE(till.answers().size(), 1);
        QVERIFY(till.spooled().isEmpty());
        const Tally tally = countAll(tickets);
        FAULTS_CHECK(m_table, "direct", scenario, tally, Allowance{});
        compareAll(tally, expectedOf(fault));
    }

    void deliveredToTheExecutor_data() { addPrinterRows(); }
    void deliveredToTheExecutor() {
        QFETCH(PrinterFault, fault);
        QFETCH(QString, scenario);
        QFETCH(qsizetype, fill);
        World world;
        std::vector<Ticket> tickets = makeTickets(QStringLiteral("E"), countFor(fill), fill);
        for (Ticket& t : tickets)
            beforeHanding(fault, t);
        auto link = std::make_shared<FakeLedgerLink>();
        Till till(world, recordsOf(tickets), std::make_shared<FakeSpoolLink>(),
                  {ledgerLinkProvider.overrideWithValue(std::shared_ptr<LedgerLink>(link))});
        till.container->read(ticketExecutorProvider);
        for (const Ticket& t : tickets)
            link->deliveries.add(delivery(t));
        world.pass(10s);
        for (Ticket& t : tickets)
            afterAWhile(fault, t);
        world.pass(60s);
        QTRY_COMPARE(link->reports.size(), int(tickets.size()));
        for (const FakeLedgerLink::Report& report : link->reports)
            QVERIFY2(report.done, qPrintable(report.id));
        const Tally tally = countAll(tickets);
        FAULTS_CHECK(m_table, "executor", scenario, tally, Allowance{});
        compareAll(tally, expectedOf(fault));
    }

    // Twice at once, once more after it printed, and once more after the till started again over
    // the same store.
    void theSameTicketDeliveredTwice() {
        World world;
        std::vector<Ticket> tickets = makeTickets(QStringLiteral("R"), 3);
        auto link = std::make_shared<FakeLedgerLink>();
        const auto start = [&] {
            auto till = std::make_unique<Till>(world, recordsOf(tickets), std::make_shared<FakeSpoolLink>(),
                                               std::vector<Override>{ledgerLinkProvider.overrideWithValue(
                                                   std::shared_ptr<LedgerLink>(link))});
            till->container->read(ticketExecutorProvider);
            return till;
        };
        auto till = start();
        for (const Ticket& t : tickets) {
            link->deliveries.add(delivery(t));
            link->deliveries.add(delivery(t));
        }
        world.pass(5s);
        for (const Ticket& t : tickets)
            link->deliveries.add(delivery(t));
        world.pass(5s);
        till.reset();
        till = start();
        for (const Ticket& t : tickets)
            link->deliveries.add(delivery(t));
        world.pass(5s);
        QTRY_VERIFY(link->reports.size() >= 3 * int(tickets.size()));
        const Tally tally = countAll(tickets);
        FAULTS_CHECK(m_table, "executor", "the same ticket delivered twice by the ledger", tally,
                     Allowance{});
        compareAll(tally, QStringLiteral("once"));
    }

    void relayedThroughTheHub_data() { addPrinterRows(); }
    void relayedThroughTheHub() {
        QFETCH(PrinterFault, fault);
        QFETCH(QString, scenario);
        QFETCH(qsizetype, fill);
        World world;
        std::vector<Ticket> tickets = makeTickets(QStringLiteral("H"), countFor(fill), fill);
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

    // The hub took the jobs and went away: while its printers refused, so its copies waited in its
    // own spool, which prints them when the hub starts again; or right after the tickets printed and
    // before it told anyone, so the till prints its copies once the hub was silent too long.
    void theHubDiesMidJob_data() {
        QTest::addColumn<bool>("afterPrinting");
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("note");
        QTest::newRow("before printing") << false << "hub dies mid-job, before printing; starts again"
                                         << "once"
                                         << "";
        QTest::newRow("after printing")
            << true << "hub dies mid-job, after printing, before its result"
            << "twice"
            << "allowed: a relayed ticket without outcome prints here after the hub's silence";
    }
    void theHubDiesMidJob() {
        QFETCH(bool, afterPrinting);
        QFETCH(QString, scenario);
        QFETCH(QString, expected);
        QFETCH(QString, note);
        World world;
        std::vector<Ticket> tickets = makeTickets(QStringLiteral("X"), 3);
        HubBridge bridge(world);
        if (afterPrinting)
            bridge.answers = HubBridge::Answers::resultLost;
        else {
            for (Ticket& t : tickets)
                t.printer->refuse();
        }
        const auto hubStore = std::make_shared<MemoryPreferenceStore>();
        const auto startHub = [&] {
            auto hub = std::make_unique<Till>(
                world, recordsOf(tickets), std::make_shared<FakeSpoolLink>(),
                std::vector<Override>{hubLinkProvider.overrideWithValue(bridge.hubSide())});
            hub->ownStore(hubStore);
            hub->container->read(hubPrinterProvider)->start();
            return hub;
        };
        auto hub = startHub();
        Till till(world, recordsOf(tickets), bridge.tillLink());
        till.hand(jobsOf(tickets));
        world.pass(2s);
        bridge.hubAlive = false;
        hub.reset();
        for (Ticket& t : tickets)
            t.printer->normal();
        world.pass(10s);
        bridge.hubAlive = true;
        hub = startHub();
        world.pass(60s);
        QTRY_COMPARE(till.answers().size(), 1);
        QVERIFY(till.spooled().isEmpty());
        QTRY_VERIFY(hub->spooled().isEmpty());
        const Tally tally = countAll(tickets);
        FAULTS_CHECK(m_table, "hub", scenario, tally, (Allowance{!note.isEmpty(), false, note}));
        compareAll(tally, expected);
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
