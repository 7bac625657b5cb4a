// ctest-label: faults
// Kitchen tickets through the server's print ledger: the till puts them on the fake server's ledger
// over the live socket, the server hands them back to the till's executor, and each is counted at
// its printer, under faults of the printer, of the server and of the live link.

#include "fault_till.h"
#include "live_rig.h"

#include "core/api/http_client.h"
#include "core/api/http_timers.h"
#include "core/api/session_store.h"
#include "core/api/session_store_provider.h"
#include "core/socket/socket_test_kit.h"
#include "features/guest/model/guest_requests.h"
#include "support/fake_server.h"

#include "support/test_main.h"
#include <QtTest>

using namespace faults;
using namespace socket_test;

namespace {

constexpr int kLedgerFaultWaitMs = 15000;

std::shared_ptr<PosSocket> connectedSocket(const QString& token, std::chrono::milliseconds silence) {
    auto secure = std::make_shared<MemorySecureStore>();
    QCoro::waitFor(secure->write(SessionStore::kAccessToken, token));
    PosSocketTimings timings;
    timings.reconnection = {20ms, 200ms, 0.5};
    timings.ticketCreate = silence;
    auto socket = std::make_shared<PosSocket>(std::make_shared<SessionStore>(secure), timings);
    if (!QCoro::waitFor(socket->connect(kLiveRestaurant)))
        return nullptr;
    if (!QTest::qWaitFor([&socket] { return socket->isConnected(); }, kLedgerFaultWaitMs))
        return nullptr;
    return socket;
}

// Copies that reached each ticket's printer, for tickets the till renders itself (a KOT has no
// "END" line of the rig's own tickets): every connection that brought bytes is a copy.
Tally kotCopies(const std::vector<Ticket>& tickets) {
    Tally tally;
    for (const Ticket& t : tickets) {
        t.printer->drain();
        for (int spin = 0; spin < 40; ++spin) {
            QCoreApplication::processEvents();
            QTest::qWait(2);
        }
        int copies = 0;
        for (const QByteArray& bytes : t.printer->connections())
            copies += bytes.isEmpty() ? 0 : 1;
        ++tally.handed;
        if (copies == 0)
            ++tally.never;
        else if (copies == 1)
            ++tally.once;
        else
            ++tally.twice;
    }
    return tally;
}

// One dish per ticket, each in its ticket's print area: a KOT per printer.
QList<PrintLine> dishesFor(const std::vector<Ticket>& tickets) {
    QList<PrintLine> lines;
    for (const Ticket& t : tickets) {
        PrintLine line;
        line.name = QStringLiteral("Dish ") + t.id;
        line.quantity = 1;
        line.areaIds = {QStringLiteral("pa-") + t.id};
        lines.append(line);
    }
    return lines;
}

QCoro::Task<void> kotInto(std::shared_ptr<PrintService> service, QList<PrintLine> lines,
                          std::shared_ptr<QList<PrintOutcome>> answers) {
    auto printing = service->kot(std::move(lines), QStringLiteral("ord-51"), std::nullopt,
                                 QStringLiteral("51"), QStringLiteral("Dine in"), QStringLiteral("T4"));
    const PrintOutcome outcome = co_await std::move(printing);
    answers->append(outcome);
}

QCoro::Task<void> approveInto(PendingReviews* reviews, QString id,
                              std::shared_ptr<QList<ApproveResult>> into) {
    auto approving = reviews->approve(std::move(id), true);
    const ApproveResult result = co_await std::move(approving);
    into->append(result);
}

} // namespace

class TestLedgerFaults : public QObject {
    Q_OBJECT

    Table m_table{QStringLiteral("3-ledger")};
    FakeServer m_server;
    QString m_token;

    QJsonArray ledger() { return printLedger(m_server); }
    // Every ticket made and handed to a till.
    bool allTaken(int count) {
        return ledgerSettled(m_server, count,
                             [](const QString& status) { return status != QLatin1String("PENDING"); });
    }
    bool allSettled(int count) { return ledgerPrinted(m_server, count); }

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
        const qsizetype fill = fault == PrinterFault::resetMidTicket ? 4096 : 64;
        std::vector<Ticket> tickets = makeTickets(QStringLiteral("G"), 3, fill);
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
        QVERIFY(keptAsExpected(till.spooled(), fault, fill, 3));
        const Tally tally = countAll(tickets);
        FAULTS_CHECK(m_table, "ledger", scenario, tally, (Allowance{false, false, noteOf(fault)}));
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
        QTest::newRow("time-out") << "server times out (answers after the wait)"
                                  << "late"
                                  << "once"
                                  << "";
        QTest::newRow("socket drop") << "live socket drops mid-ack and comes back"
                                     << "drop"
                                     << "once"
                                     << "";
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

    // The server takes the tickets and the link drops before its answer: the till keeps them
    // waiting, and once it is back the ledger hands them over (or answers that it has them), so
    // each prints once, on the order path and on the guest-order path alike.
    void dropWhileTheLedgerAckIsPending_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("order") << "order";
        QTest::newRow("guest order") << "guest order";
    }
    void dropWhileTheLedgerAckIsPending() {
        QFETCH(QString, path);
        m_server.control("POST", "/printing/ack", {{"event", "print:ticket:create"}, {"mode", "drop"}});
        World world;
        // The client's time-outs on the world's clock: a slow run makes no reply late.
        const HttpTimers::TestOverride httpTimers(world.timers);
        std::vector<Ticket> tickets = makeTickets(QStringLiteral("D"), 3);
        const std::shared_ptr<PosSocket> socket = connectedSocket(m_token, 10s);
        QVERIFY(socket);
        Till till(world, recordsOf(tickets), std::make_shared<FakeSpoolLink>(), guestOverrides(), socket);
        till.container->read(ticketExecutorProvider);
        if (path == QLatin1String("order")) {
            auto answers = std::make_shared<QList<PrintOutcome>>();
            runDetached(kotInto(till.container->read(printServiceProvider), dishesFor(tickets), answers),
                        QStringLiteral("fault kot"));
            QTRY_COMPARE_WITH_TIMEOUT(answers->size(), 1, kLedgerFaultWaitMs);
            QCOMPARE(answers->first(), (PrintOutcome{0, 3, false}));
        } else {
            const std::shared_ptr<QList<ApproveResult>> approved = approveGuestOrder(till);
            QTRY_COMPARE_WITH_TIMEOUT(approved->size(), 1, kLedgerFaultWaitMs);
            QVERIFY2(approved->first().ok, qPrintable(approved->first().message.value_or(QString())));
        }
        QTRY_VERIFY_WITH_TIMEOUT(ledger().size() == 3, kLedgerFaultWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(allSettled(3), kLedgerFaultWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(till.spooled().isEmpty(), kLedgerFaultWaitMs);
        world.pass(60s); // well past the bound after which a waiting ticket would print here
        const Tally tally = kotCopies(tickets);
        FAULTS_CHECK(m_table, "ledger",
                     QStringLiteral("live socket drops while the ledger ack is pending (") + path + u')',
                     tally, Allowance{});
        QCOMPARE(tally.once, 3);
        QCoro::waitFor(socket->disconnect());
    }

    // The server approves a guest order for printing and its answer is lost: nothing printed yet,
    // the till finds the order approved among the active KOTs and offers it; the cashier's tap
    // prints it through the ledger, once.
    void aGuestApproveWhoseReplyIsLost() {
        World world;
        const HttpTimers::TestOverride httpTimers(world.timers);
        std::vector<Ticket> tickets = makeTickets(QStringLiteral("A"), 3);
        const std::shared_ptr<PosSocket> socket = connectedSocket(m_token, 10s);
        QVERIFY(socket);
        Till till(world, recordsOf(tickets), std::make_shared<FakeSpoolLink>(), guestOverrides(), socket);
        till.container->read(ticketExecutorProvider);
        FakeServer::Failure lost;
        lost.path = QStringLiteral("/pos-qr/pending-reviews/rv-lost/approve");
        lost.mode = FakeServer::FailMode::lose;
        QVERIFY(m_server.failNext(lost));
        QVERIFY(m_server.clearRequests());
        const std::shared_ptr<QList<ApproveResult>> approved =
            approveGuestOrder(till, QStringLiteral("rv-lost"));
        // The server has approved it and keeps its answer: the till's wait ends on the world's clock,
        // and then it looks the order up among the active KOTs.
        QTRY_VERIFY_WITH_TIMEOUT(reached(QStringLiteral("/rv-lost/approve")), kLedgerFaultWaitMs);
        for (int i = 0; i < 200 && !reached(QStringLiteral("/pos-orders/kots/active")); ++i) {
            world.pass(250ms);
            QTest::qWait(20);
        }
        QTRY_COMPARE_WITH_TIMEOUT(approved->size(), 1, kLedgerFaultWaitMs);
        const ApproveResult result = approved->first();
        QVERIFY2(result.ok, qPrintable(result.message.value_or(QString())));
        QVERIFY(result.unprinted);
        world.pass(10s);
        QVERIFY(ledger().isEmpty());
        QCOMPARE(kotCopies(tickets).never, 3);

        const PrintOutcome printed =
            QCoro::waitFor(PendingReviews::printKot(till.container->handle(), *result.unprinted));
        QCOMPARE(printed, (PrintOutcome{3, 0, false}));
        QTRY_VERIFY_WITH_TIMEOUT(allSettled(3), kLedgerFaultWaitMs);
        world.pass(60s);
        QVERIFY(till.spooled().isEmpty());
        const Tally tally = kotCopies(tickets);
        FAULTS_CHECK(m_table, "ledger", "a guest approve whose reply is lost", tally, Allowance{});
        QCOMPARE(tally.once, 3);
        QCoro::waitFor(socket->disconnect());
    }

private:
    // What a till needs to approve guest orders against the fake server: its sign-in, and a client
    // that gives up on a missing reply in half a second (of the world's time, with HttpTimers on it).
    std::vector<Override> guestOverrides() {
        auto secure = std::make_shared<MemorySecureStore>();
        QCoro::waitFor(secure->write(SessionStore::kAccessToken, m_token));
        return {
            secureStorageProvider.overrideWithValue(std::shared_ptr<SecureStore>(secure)),
            httpClientProvider.overrideWith([](Ref& ref) {
                HttpClientOptions options;
                options.receiveTimeout = 500ms;
                return buildHttpClient(ref.watch(sessionStoreProvider), {}, {}, {}, options);
            }),
        };
    }

    bool reached(const QString& pathEnd) {
        const QList<RecordedRequest> seen = m_server.requests();
        return std::any_of(seen.begin(), seen.end(),
                           [&](const RecordedRequest& r) { return r.path.endsWith(pathEnd); });
    }

    // A guest's order at T3 (the demo's dishes), approved with printing.
    std::shared_ptr<QList<ApproveResult>> approveGuestOrder(Till& till, const QString& id = "rv-1") {
        m_server.control("POST", "/guest/order", {{"id", id}, {"quiet", true}});
        PendingReviews& reviews = till.container->notifier(pendingReviewsProvider);
        QCoro::waitFor(reviews.refresh());
        auto approved = std::make_shared<QList<ApproveResult>>();
        runDetached(approveInto(&reviews, id, approved), QStringLiteral("fault approve"));
        return approved;
    }
};

KELVANE_TEST_GUILESS_MAIN(TestLedgerFaults)
#include "test_ledger_faults.moc"
