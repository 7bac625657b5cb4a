// ctest-label: faults
// Kitchen tickets through the server's print ledger: the till puts them on the fake server's ledger
// over the live socket, the server hands them back to the till's executor, and each is counted at
// its printer, under faults of the printer, of the server and of the live link.

#include "fault_till.h"

#include "core/socket/socket_test_kit.h"
#include "support/fake_server.h"

#include "support/test_main.h"
#include <QtTest>

using namespace faults;
using namespace socket_test;

namespace {

constexpr int kLedgerFaultWaitMs = 15000;
const QString kRestaurant = QStringLiteral("rst-saffron-lane");

std::shared_ptr<PosSocket> connectedSocket(const QString& token, std::chrono::milliseconds silence) {
    auto secure = std::make_shared<MemorySecureStore>();
    QCoro::waitFor(secure->write(SessionStore::kAccessToken, token));
    PosSocketTimings timings;
    timings.reconnection = {20ms, 200ms, 0.5};
    timings.ticketCreate = silence;
    auto socket = std::make_shared<PosSocket>(std::make_shared<SessionStore>(secure), timings);
    if (!QCoro::waitFor(socket->connect(kRestaurant)))
        return nullptr;
    if (!QTest::qWaitFor([&socket] { return socket->isConnected(); }, kLedgerFaultWaitMs))
        return nullptr;
    return socket;
}

} // namespace

class TestLedgerFaults : public QObject {
    Q_OBJECT

    Table m_table{QStringLiteral("3-ledger")};
    FakeServer m_server;
    QString m_token;

    QJsonArray ledger() { return m_server.control("GET", "/printing/state")["ledger"].toArray(); }
    // Every ticket made and handed to a till.
    bool allTaken(int count) {
        const QJsonArray tickets = ledger();
        if (tickets.size() < count)
            return false;
        for (const QJsonValue& t : tickets) {
            if (t["status"].toString() == QLatin1String("PENDING"))
                return false;
        }
        return true;
    }
    bool allSettled(int count) {
        const QJsonArray tickets = ledger();
        if (tickets.size() < count)
            return false;
        for (const QJsonValue& t : tickets) {
            if (t["status"].toString() != QLatin1String("PRINTED"))
                return false;
        }
        return true;
    }

private slots:
    void initTestCase() {
        QVERIFY2(startServer(m_server), qPrintable(m_server.errorString()));
        m_server.applyToEnvironment();
        m_token = signIn(m_server);
        QVERIFY(!m_token.isEmpty());
    }

    void init() {
        QVERIFY(m_server.reset());
        m_server.setAck(QStringLiteral("print:ticket:create"), QJsonValue(QJsonValue::Undefined));
        m_server.control("POST", "/printing/ack", {{"event", "*"}, {"mode", "normal"}, {"delayMs", 0}});
        m_server.control("POST", "/printing/ledger", {{"dispatch", true}});
    }

    // The stall needs tickets larger than the live link carries; it runs on the other paths.
    void throughTheLedger_data() {
        QTest::addColumn<PrinterFault>("fault");
        QTest::addColumn<QString>("scenario");
        for (const PrinterScenario& s : printerScenarios()) {
            if (s.fault != PrinterFault::stall)
                QTest::newRow(qPrintable(s.name)) << s.fault << s.name;
        }
    }
    void throughTheLedger() {
        QFETCH(PrinterFault, fault);
        QFETCH(QString, scenario);
        World world;
        std::vector<Ticket> tickets =
            makeTickets(QStringLiteral("G"), 3, fault == PrinterFault::resetMidTicket ? 4096 : 64);
        for (Ticket& t : tickets)
            beforeHanding(fault, t);
        const std::shared_ptr<PosSocket> socket = connectedSocket(m_token, 10s);
        QVERIFY(socket);
        Till till(world, recordsOf(tickets), std::make_shared<FakeSpoolLink>(), {}, socket);
        till.container->read(ticketExecutorProvider);
        till.hand(jobsOf(tickets));
        QTRY_COMPARE_WITH_TIMEOUT(till.answers().size(), 1, kLedgerFaultWaitMs);
        QCOMPARE(till.answers().first(), (PrintOutcome{3, 0, false}));
        QTRY_VERIFY_WITH_TIMEOUT(allTaken(3), kLedgerFaultWaitMs);
        world.pass(10s);
        for (Ticket& t : tickets)
            afterAWhile(fault, t);
        world.pass(60s);
        QTRY_VERIFY_WITH_TIMEOUT(allSettled(3), kLedgerFaultWaitMs);
        QVERIFY(till.spooled().isEmpty());
        const Tally tally = countAll(tickets);
        FAULTS_CHECK(m_table, "ledger", scenario, tally, Allowance{});
        const bool cut = fault == PrinterFault::resetMidTicket;
        QCOMPARE(cut ? tally.unconfirmed : tally.once, 3);
        QCoro::waitFor(socket->disconnect());
    }

    void whenTheServerFails_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("note");
        QTest::newRow("5xx") << "server answers 5xx"
                             << "503"
                             << "once"
                             << "";
        QTest::newRow("401") << "server refuses with 401"
                             << "401"
                             << "once"
                             << "";
        QTest::newRow("time-out")
            << "server times out (answers after the wait)"
            << "late"
            << "twice"
            << "allowed: a ledger ack time-out after the server took the ticket prints here too";
        QTest::newRow("socket drop")
            << "live socket drops mid-ack and comes back"
            << "drop"
            << "twice"
            << "allowed: the ack lost with the link after the server took the ticket, as a time-out";
        QTest::newRow("delivered twice") << "the same ticket delivered twice by the ledger"
                                         << "deliver twice"
                                         << "once"
                                         << "";
    }
    void whenTheServerFails() {
        QFETCH(QString, scenario);
        QFETCH(QString, failure);
        QFETCH(QString, expected);
        QFETCH(QString, note);
        if (failure == QLatin1String("503") || failure == QLatin1String("401")) {
            QVERIFY(m_server.setAck(QStringLiteral("print:ticket:create"),
                                    QJsonObject{{"statusCode", failure.toInt()}, {"message", "Not now."}}));
        } else if (failure == QLatin1String("late") || failure == QLatin1String("drop")) {
            m_server.control("POST", "/printing/ack",
                             {{"event", "print:ticket:create"}, {"mode", "late"}, {"delayMs", 800}});
        }
        World world;
        std::vector<Ticket> tickets = makeTickets(QStringLiteral("S"), 3);
        const std::shared_ptr<PosSocket> socket =
            connectedSocket(m_token, failure == QLatin1String("late") ? 300ms : 10s);
        QVERIFY(socket);
        Till till(world, recordsOf(tickets), std::make_shared<FakeSpoolLink>(), {}, socket);
        till.container->read(ticketExecutorProvider);
        till.hand(jobsOf(tickets));
        if (failure == QLatin1String("drop")) {
            QTest::qWait(100);
            QVERIFY(m_server.dropSockets(300) >= 1);
        }
        QTRY_COMPARE_WITH_TIMEOUT(till.answers().size(), 1, kLedgerFaultWaitMs);
        if (failure == QLatin1String("late") || failure == QLatin1String("drop")) {
            // The server took the tickets after all and hands them to the till once it is back.
            QTRY_VERIFY_WITH_TIMEOUT(ledger().size() == 3, kLedgerFaultWaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(socket->isConnected(), kLedgerFaultWaitMs);
            for (const QJsonValue& t : ledger())
                m_server.control("POST", "/printing/ledger/deliver", {{"id", t["id"].toString()}});
        }
        if (failure == QLatin1String("deliver twice")) {
            QTRY_VERIFY_WITH_TIMEOUT(allSettled(3), kLedgerFaultWaitMs);
            for (const QJsonValue& t : ledger())
                m_server.control("POST", "/printing/ledger/deliver",
                                 {{"id", t["id"].toString()}, {"times", 2}});
        }
        world.pass(30s);
        if (!ledger().isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(allSettled(3), kLedgerFaultWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(till.spooled().isEmpty(), kLedgerFaultWaitMs);
        world.pass(30s);
        const Tally tally = countAll(tickets);
        FAULTS_CHECK(m_table, "ledger", scenario, tally, (Allowance{!note.isEmpty(), false, note}));
        QCOMPARE(expected == QLatin1String("once") ? tally.once : tally.twice, 3);
        QCoro::waitFor(socket->disconnect());
    }
};

KELVANE_TEST_GUILESS_MAIN(TestLedgerFaults)
#include "test_ledger_faults.moc"
