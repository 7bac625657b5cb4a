// ctest-label: faults
// Kitchen tickets of a till on the fake server's live socket, counted at their printers under faults
// of the printer: straight to the printer through the spool when the server keeps no ledger for
// them, and through the server's ledger to the till's executor, delivered once, twice, and again
// after the till started over in the middle of a ticket.

#include "fault_till.h"
#include "live_rig.h"

#include "features/printing/model/print_log.h"

#include "support/test_main.h"
#include <QtTest>

using namespace faults;

namespace {

constexpr int kLiveWaitMs = 20000;

} // namespace

class TestLiveFaults : public QObject {
    Q_OBJECT

    Table m_table{QStringLiteral("0-live")};
    LiveServer m_live;

    int reportsOf(const QString& id) {
        for (const QJsonValue& t : m_live.ledger()) {
            if (t["id"].toString() == id)
                return int(t["reports"].toArray().size());
        }
        return 0;
    }
    // On the server's ledger, as a phone's order would be, for the till's executor.
    QString putOnTheLedger(const QString& label, const QString& area, const QByteArray& bytes) {
        const QJsonValue added = m_live.server.control("POST", "/printing/ledger/add",
                                                       {{"label", label},
                                                        {"kind", "KOT"},
                                                        {"areaName", area},
                                                        {"bytesB64", QString::fromLatin1(bytes.toBase64())}});
        return added["id"].toString();
    }
    void deliver(const QString& id, int times = 1) {
        m_live.server.control("POST", "/printing/ledger/deliver", {{"id", id}, {"times", times}});
    }

    static int arrivals(Till& till) {
        const QList<PrintLogEntry>& entries = till.container->read(printLogProvider);
        return int(std::count_if(entries.begin(), entries.end(), [](const PrintLogEntry& e) {
            return e.message.startsWith(QLatin1String("ticket arrived: "));
        }));
    }

    // The till of a scenario on the socket, its executor listening.
    std::unique_ptr<Till> executorTill(World& world, const std::vector<Ticket>& tickets,
                                       const std::shared_ptr<PosSocket>& socket) {
        auto till =
            std::make_unique<Till>(world, recordsOf(tickets), nullptr, std::vector<Override>{}, socket);
        till->container->read(ticketExecutorProvider);
        return till;
    }

private slots:
    void initTestCase() { QVERIFY(m_live.start()); }
    void init() { QVERIFY(m_live.reset(true)); }

    void directToThePrinter_data() { addPrinterRows(); }
    void directToThePrinter() {
        QFETCH(PrinterFault, fault);
        QFETCH(QString, scenario);
        QFETCH(qsizetype, fill);
        // The server keeps no ledger for these tickets, and no hub is registered: the spool prints.
        QVERIFY(m_live.reset(false));
        World world;
        std::vector<Ticket> tickets = makeTickets(QStringLiteral("D"), ticketCountFor(fill), fill);
        for (Ticket& t : tickets)
            beforeHanding(fault, t);
        const std::shared_ptr<PosSocket> socket = m_live.socket();
        QVERIFY(socket);
        Till till(world, recordsOf(tickets), nullptr, {}, socket);
        till.hand(jobsOf(tickets));
        world.pass(10s);
        for (Ticket& t : tickets)
            afterAWhile(fault, t);
        world.pass(60s);
        // Large tickets go out slowly on a busy machine: the till's clock moves on until the send ends.
        for (int i = 0; i < 200 && till.answers().isEmpty(); ++i) {
            world.pass(1s);
            QTest::qWait(50);
        }
        QCOMPARE(till.answers().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(keptAsExpected(till.spooled(), fault, fill, int(tickets.size())),
                                 kLiveWaitMs);
        QVERIFY(m_live.ledger().isEmpty());
        const Tally tally = countAll(tickets);
        FAULTS_CHECK(m_table, "direct", scenario, tally, (Allowance{false, false, noteOf(fault)}));
        compareAll(tally, expectedOf(fault));
        QCoro::waitFor(socket->disconnect());
    }

    void deliveredToTheExecutor_data() { addPrinterRows(); }
    void deliveredToTheExecutor() {
        QFETCH(PrinterFault, fault);
        QFETCH(QString, scenario);
        QFETCH(qsizetype, fill);
        World world;
        // The stall's 32 MiB would not travel the live link; a quarter still stalls the printer.
        std::vector<Ticket> tickets =
            makeTickets(QStringLiteral("E"), ticketCountFor(fill), std::min(fill, kSilentFill));
        for (Ticket& t : tickets)
            beforeHanding(fault, t);
        const std::shared_ptr<PosSocket> socket = m_live.socket();
        QVERIFY(socket);
        const std::unique_ptr<Till> till = executorTill(world, tickets, socket);
        for (const Ticket& t : tickets)
            deliver(putOnTheLedger(QStringLiteral("KOT ") + t.id, t.area, t.bytes));
        // Every ticket reached the executor before the till's time moves on.
        QTRY_COMPARE_WITH_TIMEOUT(arrivals(*till), int(tickets.size()), kLiveWaitMs);
        world.pass(10s);
        for (Ticket& t : tickets)
            afterAWhile(fault, t);
        world.pass(60s);
        QTRY_VERIFY_WITH_TIMEOUT(m_live.allPrinted(int(tickets.size())), kLiveWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(
            keptAsExpected(till->spooled(), fault, std::min(fill, kSilentFill), int(tickets.size())),
            kLiveWaitMs);
        const Tally tally = countAll(tickets);
        FAULTS_CHECK(m_table, "executor", scenario, tally, (Allowance{false, false, noteOf(fault)}));
        compareAll(tally, expectedOf(fault));
        QCoro::waitFor(socket->disconnect());
    }

    // Twice at once, once more after it printed, and once more after the till started again over
    // the same store.
    void theSameTicketDeliveredTwice() {
        World world;
        std::vector<Ticket> tickets = makeTickets(QStringLiteral("R"), 3);
        std::shared_ptr<PosSocket> socket = m_live.socket();
        QVERIFY(socket);
        auto till = executorTill(world, tickets, socket);
        QStringList ids;
        for (const Ticket& t : tickets)
            ids.append(putOnTheLedger(QStringLiteral("KOT ") + t.id, t.area, t.bytes));
        for (const QString& id : ids)
            deliver(id, 2);
        world.pass(5s);
        QTRY_VERIFY_WITH_TIMEOUT(m_live.allPrinted(3), kLiveWaitMs);
        for (const QString& id : ids)
            deliver(id);
        world.pass(5s);
        for (const QString& id : ids)
            QTRY_COMPARE_WITH_TIMEOUT(reportsOf(id), 2, kLiveWaitMs);

        till.reset();
        QCoro::waitFor(socket->disconnect());
        socket = m_live.socket();
        QVERIFY(socket);
        till = executorTill(world, tickets, socket);
        for (const QString& id : ids)
            deliver(id);
        world.pass(5s);
        for (const QString& id : ids)
            QTRY_COMPARE_WITH_TIMEOUT(reportsOf(id), 3, kLiveWaitMs);
        const Tally tally = countAll(tickets);
        FAULTS_CHECK(m_table, "executor", "the same ticket delivered twice by the ledger", tally,
                     Allowance{});
        compareAll(tally, QStringLiteral("once"));
        QCoro::waitFor(socket->disconnect());
    }

    // One ticket for the three printers of an area: the first printed, the second refused and was
    // waiting for its next try when the till started over. The server, told nothing, sends it again.
    void theExecutorRestartedAfterAPartialPrint() {
        World world;
        std::vector<Ticket> tickets = makeTickets(QStringLiteral("P"), 3);
        for (Ticket& t : tickets)
            t.area = QStringLiteral("Kitchen");
        tickets[1].printer->refuse();
        std::shared_ptr<PosSocket> socket = m_live.socket();
        QVERIFY(socket);
        auto till = executorTill(world, tickets, socket);
        const QString id =
            putOnTheLedger(QStringLiteral("KOT P"), QStringLiteral("Kitchen"), ticketForAll(tickets));
        deliver(id);
        QVERIFY(tickets[0].printer->waitForClosed(1, kLiveWaitMs));
        world.pass(3s); // the second printer refused twice and waits for its third try
        QCOMPARE(tickets[2].printer->connectionCount(), 0);
        QCOMPARE(reportsOf(id), 0);

        till.reset();
        QCoro::waitFor(socket->disconnect());
        tickets[1].printer->normal();
        socket = m_live.socket();
        QVERIFY(socket);
        till = executorTill(world, tickets, socket);
        deliver(id);
        world.pass(5s);
        QTRY_VERIFY_WITH_TIMEOUT(m_live.allPrinted(1), kLiveWaitMs);
        world.pass(60s);
        const Tally tally = countAll(tickets);
        FAULTS_CHECK(m_table, "executor", "executor restarted after a partial print", tally, Allowance{});
        compareAll(tally, QStringLiteral("once"));
        QCoro::waitFor(socket->disconnect());
    }
};

KELVANE_TEST_GUILESS_MAIN(TestLiveFaults)
#include "test_live_faults.moc"
