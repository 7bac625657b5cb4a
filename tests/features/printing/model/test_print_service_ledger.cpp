// ctest-label: integration
// The print service with the live socket of the fake server up: tickets go onto the server's print
// ledger under keys that let the server spot a repeat, and only a ledger that does not take them
// sends them to the spool, once.

#include "print_service_rig.h"

#include "core/socket/socket_test_kit.h"
#include "core/support/print_durations.h"
#include "features/printing/model/ticket_executor.h"
#include "support/fake_printer.h"

#include "support/test_main.h"
#include <QJsonDocument>
#include <QtTest>

#include <algorithm>

using namespace std::chrono_literals;
using namespace socket_test;

namespace {

// An upper limit for waits on the real socket, not a delay: each wait ends as soon as its
// condition holds.
constexpr int kServiceWaitMs = 15000;
const QString kServiceRestaurant = QStringLiteral("rst-saffron-lane");

// The ledger's silence is real time on the socket; it is short only where the server stays silent, so
// a busy machine never mistakes a slow answer for none.
std::shared_ptr<PosSocket> connectedSocket(const QString& token,
                                           std::chrono::milliseconds silence = std::chrono::seconds(10)) {
    // The socket takes its token from a session store, so the token has to be written there before
    // the socket connects.
    auto secure = std::make_shared<MemorySecureStore>();
    QCoro::waitFor(secure->write(SessionStore::kAccessToken, token));
    PosSocketTimings timings;
    // Short reconnection times let the test with the dropped link get its connection back well
    // within kServiceWaitMs.
    timings.reconnection = {20ms, 200ms, 0.5};
    timings.ticketCreate = silence;
    auto socket = std::make_shared<PosSocket>(std::make_shared<SessionStore>(secure), timings);
    if (!QCoro::waitFor(socket->connect(kServiceRestaurant)))
        return nullptr;
    // A finished connect() is not yet a live link, so the link is awaited separately. A till given
    // a socket that is still down would take the offline path and never ask the ledger.
    if (!QTest::qWaitFor([&socket] { return socket->isConnected(); }, kServiceWaitMs))
        return nullptr;
    return socket;
}

// Rebuilds the key from the entry that was sent: prefix, area name, a colon and the hash of the
// decoded ticket in lower-case hex without padding. If the bytes were just "a", the prefix
// "KOT:ord-7:" and the area Grill would give "KOT:ord-7:Grill:e40c292c".
QString expectedKey(const QString& prefix, const QJsonObject& entry) {
    const QByteArray bytes = QByteArray::fromBase64(entry.value("bytesB64").toString().toLatin1());
    return prefix + entry.value("areaName").toString() + u':' +
           QString::number(PrintService::_fnv1a(bytes), 16);
}

} // namespace

// One fake server and one sign-in serve all tests, while each test opens its own socket and till.
// A test sets how the server answers "print:ticket:create", prints, and then compares three views:
// the outcome the till returned, the payloads the server saw, and the connections a fake printer
// took. The ack must be set before printing, since the answer is given during the call.
class TestPrintServiceLedger : public QObject {
    Q_OBJECT

    FakeServer m_server;
    QString m_token;

    // The payloads of every "print:ticket:create" since the last reset, oldest first.
    QList<QJsonObject> created() {
        QList<QJsonObject> found;
        // The server hands back each payload as a text holding JSON, so it is parsed a second time
        // here. Other events are left out, or the counts in the tests would include them.
        for (const QJsonValue& sent : m_server.control("GET", "/printing/payloads")["payloads"].toArray()) {
            if (sent["event"].toString() == QLatin1String("print:ticket:create"))
                found.append(QJsonDocument::fromJson(sent["text"].toString().toUtf8()).object());
        }
        return found;
    }

private slots:
    void initTestCase() {
        m_token = startSignedIn(m_server);
        QVERIFY(!m_token.isEmpty());
    }

    void init() {
        // The reset comes first, so that payload counts and ticket ids start over. The tests rely
        // on the first ticket being tkt-1.
        QVERIFY(m_server.reset());
        m_server.setAck(QStringLiteral("print:ticket:create"), QJsonValue(QJsonValue::Undefined));
        answerPrintEvents(m_server);
    }

    void kitchenTicketsGoOnTheLedgerOnce() {
        FakePrinter grill;
        PrintTill till({printerAt("p-a", grill.port(), "pa-a", " Grill ")}, connectedSocket(m_token));
        const QList<PrintLine> lines{dish("Momo", {"pa-a"}), dish("Water")};

        const PrintOutcome first =
            QCoro::waitFor(till.print().kot(lines, "ord-7", {}, "12", "Dine in", "T4"));
        QCOMPARE(first, (PrintOutcome{2, 0, false}));
        QList<QJsonObject> sent = created();
        // Both tickets of the order travel in one event, so the server gets the order whole or not
        // at all.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0]["byName"].toString(), QStringLiteral("Asha Rai"));
        QCOMPARE(sent[0]["printedLocally"], QJsonValue(false));
        const QJsonArray tickets = sent[0]["tickets"].toArray();
        QCOMPARE(tickets.size(), 2);
        QStringList keys;
        for (const QJsonValue& value : tickets) {
            const QJsonObject entry = value.toObject();
            // No time in a KOT's key: the same ticket under the same order is the same key.
            QCOMPARE(entry["key"].toString(), expectedKey("KOT:ord-7:", entry));
            QCOMPARE(entry["kind"].toString(), QStringLiteral("KOT"));
            QCOMPARE(entry["label"].toString(), QStringLiteral("KOT 12"));
            // The kitchen ticket for Water carries the area name Grill as well, because it is
            // meant for that area's printer. The area alone can't tell the two tickets apart; the
            // hash in the key does. The spaces around the record's " Grill " are gone.
            QCOMPARE(entry["areaName"].toString(), QStringLiteral("Grill"));
            // Exactly key, kind, label, areaName and bytesB64. A field added to the entry fails
            // here until the test is told about it.
            QCOMPARE(entry.keys().size(), 5);
            keys.append(entry["key"].toString());
        }
        // With the area name the same on both, the printed title is what shows that the second
        // entry is the kitchen ticket.
        QCOMPARE(
            ticketSummary(QByteArray::fromBase64(tickets[1]["bytesB64"].toString().toLatin1()), {"Water"}),
            QStringLiteral("KITCHEN TICKET: Water"));
        QCOMPARE(till.logged("ledger"),
                 (QStringList{"put on the ledger [tkt-1]", "put on the ledger [tkt-2]"}));

        // Sent again within the minute: the same keys, and the server says it has them.
        const PrintOutcome again =
            QCoro::waitFor(till.print().kot(lines, "ord-7", {}, "12", "Dine in", "T4"));
        // A ticket the server already has still counts as sent: 2, not 0. To the cashier the
        // repeat looks like a success.
        QCOMPARE(again, (PrintOutcome{2, 0, false}));
        sent = created();
        QCOMPARE(sent.size(), 2);
        QStringList keysAgain;
        for (const QJsonValue& value : sent[1]["tickets"].toArray())
            keysAgain.append(value["key"].toString());
        QCOMPARE(keysAgain, keys);
        // The first two lines belong to the first round and are skipped. The same ids, tkt-1 and
        // tkt-2, show that no new ledger tickets were made.
        QCOMPARE(till.logged("ledger").mid(2),
                 (QStringList{"already on the ledger (PENDING); not repeated [tkt-1]",
                              "already on the ledger (PENDING); not repeated [tkt-2]"}));
        // Once the ledger has the tickets, kot() must not print them or spool them as well, or the
        // kitchen would get them twice.
        QCOMPARE(grill.connectionCount(), 0);
        QVERIFY(till.spooled().isEmpty());
    }

    void billsAreNewTicketsEachTime_data() {
        QTest::addColumn<bool>("estimate");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("keyStart");
        // A bill's key starts with its title and label where a kitchen ticket's has "KOT" and the
        // order id. An estimate differs in both the key and the kind, so it can't be taken for the
        // bill of the same number.
        QTest::newRow("bill") << false << "BILL"
                              << "Bill:Bill B-9:";
        QTest::newRow("estimate") << true << "OTHER"
                                  << "Estimate:Estimate B-9:";
    }

    void billsAreNewTicketsEachTime() {
        QFETCH(bool, estimate);
        QFETCH(QString, kind);
        QFETCH(QString, keyStart);
        // Two printers of one area, one rendering: one ledger ticket, printed on the area's printers.
        PrintTill till(
            {printerAt("p-c", 9101, "pa-c", "Counter"), printerAt("p-c2", 9102, "pa-c", "Counter")},
            connectedSocket(m_token));
        BillPrint options;
        options.estimate = estimate;
        for (int round = 0; round < 2; ++round) {
            const PrintOutcome outcome = QCoro::waitFor(till.print().bill(
                {dish("Momo")}, "B-9", "Dine in", CheckoutState{}, QStringLiteral("T4"), options));
            // On the ledger, sent counts tickets and not printers: two counter printers, yet sent
            // 1. Offline, the same bill would count once per address.
            QCOMPARE(outcome, (PrintOutcome{1, 0, false}));
            // One millisecond between the two bills is enough to give the second a new key.
            // Printing a bill again is a wish for another copy, so the server must not treat it as
            // a repeat.
            AppClock::advance(1ms);
        }
        const QList<QJsonObject> sent = created();
        QCOMPARE(sent.size(), 2);
        QStringList keys;
        for (const QJsonObject& payload : sent) {
            const QJsonArray tickets = payload["tickets"].toArray();
            QCOMPARE(tickets.size(), 1);
            const QJsonObject entry = tickets[0].toObject();
            QCOMPARE(entry["kind"].toString(), kind);
            const QString key = entry["key"].toString();
            // Only the start of the key is fixed: the text up to the hash and one more colon. What
            // follows differs from one print to the next, so the test compares the two keys with
            // each other instead.
            QVERIFY2(key.startsWith(expectedKey(keyStart, entry) + u':'), qPrintable(key));
            keys.append(key);
        }
        QVERIFY(keys[0] != keys[1]);
        QCOMPARE(till.logged("ledger"),
                 (QStringList{"put on the ledger [tkt-1]", "put on the ledger [tkt-2]"}));
    }

    void aLedgerThatDoesNotTakeIt_data() {
        QTest::addColumn<QString>("mode"); // of the server's answer to "print:ticket:create"
        QTest::addColumn<PrintOutcome>("outcome");
        QTest::addColumn<int>("printed");
        QTest::addColumn<QStringList>("ledgerLog");
        // An accepted but empty list is not a refusal. The server answered, so printing here could
        // double the ticket; the outcome is sent 0 and queued 0, without the "no printer" flag.
        QTest::newRow("an empty list: the server has it, nothing is spooled")
            << "empty" << PrintOutcome{0, 0, false} << 0
            << QStringList{"the server listed 0 of 1 tickets; the others are not printed here"};
        // After a refusal the server does not hold the ticket, so it prints here at once and
        // counts as sent, not queued.
        QTest::newRow("refused: printed here")
            << "refused" << PrintOutcome{1, 0, false} << 1
            << QStringList{"server did not take the ticket; printing here"};
        QTest::newRow("malformed: printed here")
            << "malformed" << PrintOutcome{1, 0, false} << 1
            << QStringList{"server did not take the ticket; printing here"};
    }

    void aLedgerThatDoesNotTakeIt() {
        QFETCH(QString, mode);
        QFETCH(PrintOutcome, outcome);
        QFETCH(int, printed);
        QFETCH(QStringList, ledgerLog);
        if (mode == QLatin1String("empty"))
            QVERIFY(
                m_server.setAck("print:ticket:create", QJsonObject{{"ok", true}, {"tickets", QJsonArray{}}}));
        else if (mode == QLatin1String("refused"))
            QVERIFY(m_server.setAck("print:ticket:create",
                                    QJsonObject{{"ok", false}, {"tickets", QJsonArray{}}}));
        else
            m_server.control("POST", "/printing/ack", {{"event", "print:ticket:create"}, {"mode", mode}});
        FakePrinter grill;
        PrintTill till({printerAt("p-a", grill.port(), "pa-a", "Grill")}, connectedSocket(m_token));

        const PrintOutcome answer =
            QCoro::waitFor(till.print().kot({dish("Momo", {"pa-a"})}, "ord-8", {}, "13", "Dine in", "T2"));

        QCOMPARE(answer, outcome);
        QCOMPARE(till.logged("ledger"), ledgerLog);
        QVERIFY(grill.waitForClosed(printed));
        // A late answer changes nothing: the ticket stays printed once.
        for (int i = 0; i < 5; ++i) {
            // Five steps of 10 s move the till's timers by 50 s, and the short real waits let the
            // event loop run what falls due.
            till.timers.advance(10s);
            QTest::qWait(20);
        }
        QCOMPARE(grill.connectionCount(), printed);
        // A single create event: neither an empty list nor a refusal makes the till ask again.
        QCOMPARE(created().size(), 1);
        QVERIFY(till.spooled().isEmpty());
    }

    // No answer, because the server stayed silent or the link dropped while it was awaited: the
    // server may hold the ticket, so it waits here; put on the ledger again with the same key, it
    // is never printed here.
    void anUnansweredTicketWaitsForTheLedger_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("why");
        QTest::addColumn<bool>("existed");
        // The two rows differ in what the server kept. The silent one did not store the ticket, so
        // the second attempt is a first entry; the one that dropped the link had stored it, so the
        // second attempt finds it there. The till can't tell which happened and must act the same
        // in both.
        QTest::newRow("silent") << "missing"
                                << "server did not answer in time; waiting for the ledger" << false;
        QTest::newRow("link dropped")
            << "drop"
            << "the link dropped before the server answered; waiting for the ledger" << true;
    }
    void anUnansweredTicketWaitsForTheLedger() {
        QFETCH(QString, mode);
        QFETCH(QString, why);
        QFETCH(bool, existed);
        m_server.control("POST", "/printing/ack", {{"event", "print:ticket:create"}, {"mode", mode}});
        FakePrinter grill;
        // The short silence of 150 ms is used because the server really stays quiet here. The
        // socket is kept in a variable so that the test can watch it come back.
        const std::shared_ptr<PosSocket> socket = connectedSocket(m_token, 150ms);
        PrintTill till({printerAt("p-a", grill.port(), "pa-a", "Grill")}, socket);

        const PrintOutcome answer =
            QCoro::waitFor(till.print().kot({dish("Momo", {"pa-a"})}, "ord-8", {}, "13", "Dine in", "T2"));

        // Queued, not sent: the ticket waits in the spool, and neither the ledger nor a printer is
        // known to have it.
        QCOMPARE(answer, (PrintOutcome{0, 1, false}));
        QCOMPARE(till.logged("ledger"), QStringList{why});
        QCOMPARE(till.spooled().size(), 1);
        const QString key = created().first()["tickets"][0]["key"].toString();
        // The waiting job keeps the key it was first sent with. With a new key, a server that had
        // stored the ticket would take the second attempt for another one, and it would print
        // twice.
        QCOMPARE(till.spooled().first()->ledgerKey.value_or(QString()), key);

        // The link is back (or still up, for the next tick): the same ticket again, once taken.
        if (mode == QLatin1String("missing"))
            m_server.control("POST", "/printing/ack", {{"event", "print:ticket:create"}, {"mode", "normal"}});
        // The link has to be back before the timers move, so that the one tick below can reach the
        // server.
        QTRY_VERIFY_WITH_TIMEOUT(socket->isConnected(), kServiceWaitMs);
        // The step is read from the current durations, so the test still moves by one tick if that
        // time is changed.
        till.timers.advance(PrintDurations::current().spoolTick);
        QTRY_VERIFY_WITH_TIMEOUT(till.spooled().isEmpty(), kServiceWaitMs);
        QCOMPARE(created().size(), 2);
        QCOMPARE(created()[1]["tickets"][0]["key"].toString(), key);
        // The last ledger line shows which case it was: "already on the ledger" after the dropped
        // link, "put on the ledger" after the silence. Both end with a single ticket, tkt-1.
        QCOMPARE(till.logged("ledger").last(), existed
                                                   ? "already on the ledger (PENDING); not repeated [tkt-1]"
                                                   : QStringLiteral("put on the ledger [tkt-1]"));
        // Another 120 s of timer time after the ledger took the ticket: no print here and no third
        // create event may follow.
        for (int i = 0; i < 12; ++i) {
            till.timers.advance(10s);
            QTest::qWait(10);
        }
        QCOMPARE(grill.connectionCount(), 0);
        QCOMPARE(created().size(), 2);
    }

    // The ledger stays out of reach for the whole bound: the ticket prints here, once. When the
    // server kept it all the same and hands it to this till later, the executor does not print it
    // again and reports it printed.
    void aLedgerOutOfReachPrintsItHereOnce() {
        m_server.control("POST", "/printing/ack", {{"event", "print:ticket:create"}, {"mode", "missing"}});
        FakePrinter grill;
        PrintTill till({printerAt("p-a", grill.port(), "pa-a", "Grill")}, connectedSocket(m_token, 150ms));
        // Reading the provider creates the executor, which must exist before the server delivers
        // the ticket near the end of the test.
        till.container->read(ticketExecutorProvider);
        const PrintOutcome answer =
            QCoro::waitFor(till.print().kot({dish("Momo", {"pa-a"})}, "ord-9", {}, "14", "Dine in", "T2"));
        QCOMPARE(answer, (PrintOutcome{0, 1, false}));
        // A copy, because the spool is empty by the time the label, area and bytes are needed to
        // build the server's ticket.
        const PrintJob waiting = *till.spooled().first();

        const auto bound = PrintDurations::current().hubSilence;
        // Stops one step short of the bound. With a bound of 60 s, gone runs from 0 to 40 in five
        // steps, which makes 50 s passed and nothing printed yet.
        for (auto gone = 0s; gone < bound - 10s; gone += 10s) {
            // The clock and the timers are moved by hand and separately. They advance by the same
            // step, so that the time a ticket has waited and the ticks that check it stay
            // together.
            AppClock::advance(10s);
            till.timers.advance(10s);
            QTest::qWait(10);
        }
        QCOMPARE(grill.connectionCount(), 0);
        // The last 10 s reach the bound, and only now may the ticket print. Together with the
        // check above, this pins the moment from both sides.
        AppClock::advance(10s);
        till.timers.advance(10s);
        QVERIFY(grill.waitForClosed(1));
        QTRY_VERIFY_WITH_TIMEOUT(till.spooled().isEmpty(), kServiceWaitMs);
        // 200 s more, to show that the ticket printed here does not come up again.
        for (int i = 0; i < 20; ++i) {
            AppClock::advance(10s);
            till.timers.advance(10s);
            QTest::qWait(10);
        }
        QCOMPARE(grill.connectionCount(), 1);
        const QStringList spoolLog = till.logged("spool");
        QVERIFY(std::any_of(spoolLog.begin(), spoolLog.end(), [](const QString& line) {
            return line.startsWith(QLatin1String("no word from the ledger; printing here"));
        }));

        // The server gets a ticket with the same label, area and bytes as the one printed here. No
        // key is passed along, so the till has to recognise it by what is on it.
        const QString id = m_server
                               .control("POST", "/printing/ledger/add",
                                        {{"label", waiting.label},
                                         {"kind", "KOT"},
                                         {"areaName", waiting.areaName.value_or(QString())},
                                         {"bytesB64", QString::fromLatin1(waiting.bytes.toBase64())}})["id"]
                               .toString();
        m_server.control("POST", "/printing/ledger/deliver", {{"id", id}});
        // Asks the server and not the till, since the point is that the report arrived. The size
        // check also guards the index and rules out a second entry.
        const auto reported = [this] {
            const QJsonArray ledger = m_server.control("GET", "/printing/state")["ledger"].toArray();
            return ledger.size() == 1 && ledger[0]["status"].toString() == QLatin1String("PRINTED");
        };
        QTRY_VERIFY_WITH_TIMEOUT(reported(), kServiceWaitMs);
        const QJsonObject ticket = m_server.control("GET", "/printing/state")["ledger"][0].toObject();
        QCOMPARE(ticket["printedAreas"].toArray(),
                 QJsonArray{QStringLiteral("Grill@127.0.0.1:") + QString::number(grill.port())});
        // Still the one connection from before: the ticket was reported as printed without being
        // printed again.
        QCOMPARE(grill.connectionCount(), 1);
        QVERIFY(till.logged("ledger").contains("printed here while the ledger was silent; not printed again [" +
                                               id + "]"));
    }
};

KELVANE_TEST_GUILESS_MAIN(TestPrintServiceLedger)
#include "test_print_service_ledger.moc"
