// ctest-label: integration
// The print ledger against the fake server: the ticket list and its refusals, release and discard
// with their bodies, the counts over the live socket, and a ticket the ledger assigns to this till
// printed once, with the report the server records.

#include "features/printing/model/ledger.h"
#include "features/printing/model/print_service.h"
#include "features/printing/model/ticket_executor.h"

#include "print_service_rig.h"

#include "core/api/http_client.h"
#include "core/api/session_store_provider.h"
#include "support/fake_printer.h"
#include "support/fake_server.h"

#include "support/test_main.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

// Used for both the session and the socket connection, so that the till and the server's ledger
// speak of the same restaurant.
const QString kLedgerRestaurant = QStringLiteral("rst-saffron-lane");
constexpr int kLedgerWaitMs = 10000;

// waitFor hands no exception on: the failure is caught inside.
QCoro::Task<QString> outcomeOf(QCoro::Task<LedgerTickets> task) {
    try {
        // The task is moved into the co_await and used up. It is a by-value parameter, so it lives
        // in this coroutine's own frame until the result is there.
        const LedgerTickets tickets = co_await std::move(task);
        co_return QStringLiteral("%1 unprinted, %2 printed")
            .arg(tickets.unprinted.size())
            .arg(tickets.printed.size());
    } catch (const std::exception&) {
        // Whatever was thrown becomes the same word. A caller can tell a failure from an empty
        // list, which reads "0 unprinted, 0 printed", but not one failure from another.
        co_return QStringLiteral("error");
    }
}

} // namespace

// Runs the till's HTTP client and socket against one fake server and one fake printer that last
// for the whole class, while the platform and container are built anew for each test. The server
// is reset in init but the printer is not, so tests compare its connection count with the count
// they took at their own start.
class TestLedgerServer : public QObject {
    Q_OBJECT

    FakeServer m_server;
    FakePrinter m_kitchen;
    // The container gets a pointer to this, so it must outlive the container. Members are
    // destroyed in reverse order, which makes its place above m_container matter.
    ManualTimerSource m_timers;
    LogCapture m_log;
    std::unique_ptr<ScopedPlatform> m_platform;
    std::unique_ptr<ProviderContainer> m_container;

    QString add(const QJsonObject& fields) {
        return m_server.control("POST", "/printing/ledger/add", fields)["id"].toString();
    }
    // The server records full paths, so callers pass the part after "/api/v1" and it is put back
    // here for an exact comparison.
    QList<RecordedRequest> requestsTo(const QString& path) {
        QList<RecordedRequest> found;
        for (const RecordedRequest& request : m_server.requests()) {
            if (request.path == "/api/v1" + path)
                found.append(request);
        }
        return found;
    }
    // Returns the text as it was sent, not parsed JSON, so the tests can also pin the order of
    // keys and notice one that was left out. The list grows over a test and is in sending order.
    QStringList payloads(const QString& event) {
        QStringList found;
        for (const QJsonValue& sent : m_server.control("GET", "/printing/payloads")["payloads"].toArray()) {
            if (sent["event"].toString() == event)
                found.append(sent["text"].toString());
        }
        return found;
    }
    QJsonObject ledgerTicket(const QString& id) {
        for (const QJsonValue& t : m_server.control("GET", "/printing/state")["ledger"].toArray()) {
            if (t["id"].toString() == id)
                return t.toObject();
        }
        // An unknown id gives an empty object whose status reads as empty text, so a poll for
        // PRINTED goes on until the ticket exists and has been printed.
        return {};
    }
    QString tickets() { return QCoro::waitFor(outcomeOf(m_container->future(ledgerTicketsProvider))); }

private slots:
    void initTestCase() {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        m_server.applyToEnvironment();
    }

    void init() {
        QVERIFY(m_server.reset());
        // The reset comes first, then acknowledgements for all events are set to come back
        // normally and without delay.
        m_server.control("POST", "/printing/ack", {{"event", "*"}, {"mode", "normal"}, {"delayMs", 0}});
        Platform platform;
        platform.preferenceStore = std::make_shared<MemoryPreferenceStore>();
        m_platform = std::make_unique<ScopedPlatform>(platform);
        // Storage is kept in memory and the printer list points to the fake printer's port. The
        // HTTP client and the socket are not overridden, so their traffic really reaches the fake
        // server.
        m_container = std::make_unique<ProviderContainer>(
            std::vector<Override>{
                secureStorageProvider.overrideWithValue(std::make_shared<MemorySecureStore>()),
                printersProvider.overrideWithValue(
                    QList<PosPrinter>{printerAt("p-k", m_kitchen.port(), "pa-k", "Kitchen")}),
            },
            &m_timers);
        // Signs in as a till does: the token from the reply is saved in the session store before a
        // test sends anything that needs it. A failure here keeps the test function from running.
        HttpClient& client = *m_container->read(httpClientProvider);
        const HttpReply reply = QCoro::waitFor(
            client.post("/common-auth/staff-login", QJsonObject{{"username", "cashier"}, {"pin", "1234"}}));
        QCOMPARE(reply.status, 201);
        QCoro::waitFor(
            m_container->read(sessionStoreProvider)->save(reply.body["data"]["accessToken"].toString()));
        PosSession session;
        session.name = "Asha Rai";
        session.restaurantId = kLedgerRestaurant;
        m_container->set(sessionProvider, session);
        // Forgets the login, so a test sees only requests made after its setup.
        QVERIFY(m_server.clearRequests());
    }
    void cleanup() {
        // The container goes first, since its providers may still use the platform while they are
        // torn down.
        m_container.reset();
        m_platform.reset();
    }

    void theTicketList() {
        add({{"label", "KOT 7"}, {"status", "HELD"}, {"byName", "Asha Rai"}, {"ageMs", 720000}});
        add({{"label", "Bill 3"}, {"kind", "BILL"}, {"attempts", 2}, {"lastError", "Kitchen: paper out"}});
        const LedgerTickets list = QCoro::waitFor(m_container->future(ledgerTicketsProvider));
        QCOMPARE(list.unprinted.size(), 2);
        QCOMPARE(list.printed.size(), 0);
        QCOMPARE(list.unprinted[0].label, QStringLiteral("KOT 7"));
        // 720,000 ms / 60,000 is 12 whole minutes.
        QCOMPARE(list.unprinted[0].status(), QStringLiteral("Held · waited 12 min"));
        QCOMPARE(list.unprinted[0].createdByName, QStringLiteral("Asha Rai"));
        // Added without a status or an age: the two attempts alone make it read as a retry.
        QCOMPARE(list.unprinted[1].status(), QStringLiteral("Retrying · just now"));
        QCOMPARE(list.unprinted[1].lastError, QStringLiteral("Kitchen: paper out"));
    }

    void aRefusedListIsEmptyAndAServerFailureAnError_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("outcome");
        // A refusal and a reply without data both read as an empty list, while 503 has to surface
        // as an error, so that an outage is not mistaken for a ledger with nothing on it.
        QTest::newRow("403 with a message") << 403 << "0 unprinted, 0 printed";
        QTest::newRow("200 without data") << 200 << "0 unprinted, 0 printed";
        QTest::newRow("503") << 503 << "error";
    }
    void aRefusedListIsEmptyAndAServerFailureAnError() {
        QFETCH(int, status);
        QFETCH(QString, outcome);
        // A ticket really is waiting, so a count of 0 can come only from the reply set below.
        add({{"label", "KOT 7"}});
        QVERIFY(
            m_server.setReply("GET", "/pos-print/tickets", status, QJsonObject{{"message", "Not yours."}}));
        QCOMPARE(tickets(), outcome);
    }

    void aSecondPressWhileTheFirstRunsSendsNothing() {
        const QString held = add({{"label", "KOT 7"}, {"status", "HELD"}});
        // All three calls are made before one is waited for. A QCoro task runs at once up to its
        // first suspension, so the first call has already marked the ledger busy when the second
        // and third begin, and these end without a request. Waiting after each call would let all
        // three through.
        QCoro::Task<void> first = ledgerRelease(*m_container, {held});
        QCoro::Task<void> second = ledgerRelease(*m_container, {held});
        QCoro::Task<void> third = ledgerDiscard(*m_container, {held});
        QCoro::waitFor(std::move(first));
        QCoro::waitFor(std::move(second));
        QCoro::waitFor(std::move(third));
        QCOMPARE(requestsTo("/pos-print/release").size(), 1);
        QCOMPARE(requestsTo("/pos-print/release").first().bodyText, "{\"ids\":[\"" + held + "\"]}");
        // Release and discard share one busy flag, so a running release holds back a discard too.
        QCOMPARE(requestsTo("/pos-print/discard").size(), 0);
        QCOMPARE(m_container->read(ledgerActionBusyProvider), false);

        // Once it ended, the next action goes out.
        QCoro::waitFor(ledgerDiscard(*m_container, {held}));
        QCOMPARE(requestsTo("/pos-print/discard").size(), 1);
        QCOMPARE(ledgerTicket(held)["status"].toString(), QStringLiteral("DISCARDED"));
    }

    void aFailingReleaseIsSwallowed() {
        const QString held = add({{"label", "KOT 7"}, {"status", "HELD"}});
        // Fails one request only, with a 503. ledgerRelease must still end normally.
        QVERIFY(m_server.failNext("/pos-print/release", 1, 503));
        QCoro::waitFor(ledgerRelease(*m_container, {held}));
        // The flag has to be cleared on the failure path as well; left set, it would block later
        // releases and discards.
        QCOMPARE(m_container->read(ledgerActionBusyProvider), false);
        QCOMPARE(ledgerTicket(held)["status"].toString(), QStringLiteral("HELD"));
    }

    void aTicketAssignedHerePrintsOnceAndIsReported() {
        const std::shared_ptr<PosSocket> socket = m_container->read(posSocketProvider);
        // Both providers are read before the socket connects, so they are already listening when
        // the first ticket or count arrives.
        m_container->read(ticketExecutorProvider);
        m_container->read(ledgerSummaryProvider);
        QVERIFY(QCoro::waitFor(socket->connect(kLedgerRestaurant)));
        QVERIFY(QTest::qWaitFor([&socket] { return socket->isConnected(); }, kLedgerWaitMs));

        const QByteArray bytes("\x1b@KITCHEN TICKET\nMomo x2\n", 26);
        // The printer outlives the tests, so its count may start above zero; later checks are
        // relative to this number.
        const int before = m_kitchen.connectionCount();
        const QString id = add({{"label", "KOT 12"},
                                {"areaName", "Kitchen"},
                                {"bytesB64", QString::fromLatin1(bytes.toBase64())}});
        // Waiting for the count of 1 makes sure the till has heard of the ticket before it is
        // delivered.
        QTRY_COMPARE_WITH_TIMEOUT(m_container->read(ledgerSummaryProvider), (LedgerSummary{1, 0, 0}),
                                  kLedgerWaitMs);
        // The same ticket twice in a row, as a server that lost track would send it.
        m_server.control("POST", "/printing/ledger/deliver", {{"id", id}, {"times", 2}});
        QTRY_COMPARE_WITH_TIMEOUT(ledgerTicket(id)["status"].toString(), QStringLiteral("PRINTED"),
                                  kLedgerWaitMs);
        // PRINTED is the server's view; this waits until the printer has seen its connection
        // closed. Only then does the next line show that the second delivery opened no further
        // one.
        QVERIFY(m_kitchen.waitForClosed(before + 1));
        QCOMPARE(m_kitchen.connectionCount(), before + 1);
        QVERIFY(m_kitchen.connections().last().contains("KITCHEN TICKET"));
        // An area is reported as its name, "@", and the printer's address and port, so a change to
        // that form breaks this comparison.
        const QString key = "Kitchen@127.0.0.1:" + QString::number(m_kitchen.port());
        // The list holds one entry although the ticket was delivered twice: the repeat added
        // neither a print nor a report.
        QCOMPARE(payloads("print:ticket:report"),
                 QStringList{"{\"id\":\"" + id + "\",\"printedAreas\":[\"" + key +
                             "\"],\"failedAreas\":{},\"via\":\"LAN\",\"done\":true,\"refused\":false}"});
        QCOMPARE(ledgerTicket(id)["printedVia"].toString(), QStringLiteral("LAN"));
        QTRY_COMPARE_WITH_TIMEOUT(m_container->read(ledgerSummaryProvider), (LedgerSummary{0, 0, 0}),
                                  kLedgerWaitMs);

        // Sent again after it printed: answered from the done list, nothing printed, no areas
        // claimed (the server keeps the ones reported with the print).
        m_server.control("POST", "/printing/ledger/deliver", {{"id", id}});
        // The list still contains the first report, so the answer to the repeat brings it to 2.
        QTRY_COMPARE_WITH_TIMEOUT(payloads("print:ticket:report").size(), 2, kLedgerWaitMs);
        // Besides the empty areas, this answer carries no "via" at all, unlike the report of a
        // real print.
        QCOMPARE(payloads("print:ticket:report").last(),
                 "{\"id\":\"" + id + "\",\"printedAreas\":[],\"failedAreas\":{},\"done\":true,\"refused\":false}");
        QCOMPARE(ledgerTicket(id)["status"].toString(), QStringLiteral("PRINTED"));
        QCOMPARE(m_kitchen.connectionCount(), before + 1);
        QCoro::waitFor(socket->disconnect());
    }

    void aKitchenTicketPutOnTheLedgerComesBackHereAndPrintsOnce() {
        // With dispatch on, the server assigns new tickets by itself, so this test has no deliver
        // call.
        m_server.control("POST", "/printing/ledger", {{"dispatch", true}});
        const int before = m_kitchen.connectionCount();
        const std::shared_ptr<PosSocket> socket = m_container->read(posSocketProvider);
        m_container->read(ticketExecutorProvider);
        QVERIFY(QCoro::waitFor(socket->connect(kLedgerRestaurant)));
        QVERIFY(QTest::qWaitFor([&socket] { return socket->isConnected(); }, kLedgerWaitMs));

        // The dish is routed to area "pa-k", the one the printer from init serves, so the order
        // makes a single kitchen ticket.
        const PrintOutcome outcome =
            QCoro::waitFor(m_container->read(printServiceProvider)
                               ->kot({dish("Momo", {"pa-k"})}, QStringLiteral("ord-1"), std::nullopt, "12",
                                     "Dine in", QStringLiteral("T4")));
        QCOMPARE(outcome, (PrintOutcome{1, 0, false}));
        // Relies on the server calling the first ticket after a reset "tkt-1".
        QTRY_COMPARE_WITH_TIMEOUT(ledgerTicket("tkt-1")["status"].toString(), QStringLiteral("PRINTED"),
                                  kLedgerWaitMs);
        QVERIFY(m_kitchen.waitForClosed(before + 1));
        QCOMPARE(m_kitchen.connectionCount(), before + 1);
        QVERIFY(m_kitchen.connections().last().contains("Momo"));
        QCOMPARE(ledgerTicket("tkt-1")["reports"].toArray().size(), 1);
        // The job must not also wait in the till's own spool, or it could be printed a second time
        // from there.
        QCOMPARE(m_container->read(printSpoolProvider).jobs.size(), 0);
        QCoro::waitFor(socket->disconnect());
    }
};

KELVANE_TEST_GUILESS_MAIN(TestLedgerServer)
#include "test_ledger_server.moc"
