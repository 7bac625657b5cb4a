// ctest-label: unit
// The hub printer against fake printers on loopback: what a relayed job prints and how it is
// acknowledged, repeats and lately printed jobs and orders, bursts and late jobs held for review,
// the bound on one job's result, failed copies handed to the spool, and probes asked by others.

#include "hub_rig.h"

#include "core/api/clock_check.h"
#include "core/support/print_durations.h"
#include "features/printing/model/print_spool.h"

#include "support/fake_printer.h"

#include "support/test_main.h"
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Holds 26 bytes of ticket and the terminator the compiler adds, so sizeof gives 27 and the line
// below takes one off. Built from the pointer alone, the QByteArray would stop at the cut's 0
// byte.
constexpr char kTicketBytes[] = "\x1b@GRILL TICKET\nMomo x1\n\x1dV\x00";
const QByteArray kTicket(kTicketBytes, sizeof kTicketBytes - 1); // the cut's 0 byte included, not the end

// A ticket already rendered by the sender, in base64 because JSON text cannot carry raw bytes such
// as the 0. It has no "queuedAt"; tests about age add one, and without it a job counts as an
// arrival in the burst test.
QJsonObject bytesJob(const QString& id, const QString& area = QStringLiteral("Kitchen"),
                     const QByteArray& bytes = kTicket) {
    return QJsonObject{{"jobId", id},
                       {"area", area},
                       {"payloadType", "bytes"},
                       {"label", "KOT 12"},
                       {"bytesB64", QString::fromLatin1(bytes.toBase64())}};
}

// An order the hub has to render itself. It names no area: the printer is found through the item's
// customPrintingAreas, whose "pa-k" is the area id the tests give the kitchen printer.
QJsonObject orderJob(const QString& id, const QString& orderId) {
    const QJsonObject item{
        {"itemNameAtOrder", "Momo"}, {"quantity", 1}, {"customPrintingAreas", QJsonArray{"pa-k"}}};
    const QJsonObject order{{"orderNumber", "A-7"}, {"orderItems", QJsonArray{item}}};
    return QJsonObject{{"jobId", id}, {"orderId", orderId}, {"payloadType", "order"}, {"order", order}};
}

// Counts connections that carried a ticket, not tickets within one: the condition covers both
// searches, so a connection with both texts, as kTicket has, still adds 1.
int printedCount(const FakePrinter& printer) {
    int count = 0;
    for (const QByteArray& bytes : printer.connections())
        count += bytes.contains("GRILL TICKET") || bytes.contains("Momo") ? 1 : 0;
    return count;
}

} // namespace

// A HubTill stands in for the hub computer: job() feeds it a relayed job, hubLink records its
// answers, and settle() or pass() let the work go on. The fake printers are declared before the
// till in each test, so they are destroyed after it. In the recorded answers, "job-1 ok received"
// comes before the print and "job-1 ok" is the result.
class TestHubPrinter : public QObject {
    Q_OBJECT

private slots:
    void printsARelayedTicketOnceOnItsAreasPrinters() {
        FakePrinter kitchen, bar;
        HubTill till({printerAt("p-k", kitchen.port(), "pa-k", "Kitchen"),
                      printerAt("p-b", bar.port(), "pa-b", "Bar")});
        till.printer().start();
        // The area is written with spaces and in lower case to show that it is matched to
        // "Kitchen" trimmed and without regard to case.
        till.job(bytesJob("job-1", " kitchen "));
        QVERIFY(kitchen.waitForClosed(1));
        till.settle();
        QCOMPARE(printedCount(kitchen), 1);
        // Neither kTicket nor the job's label contains "HUB", so the hub itself has put that mark
        // on the paper.
        QVERIFY(kitchen.connections().first().contains("HUB"));
        QCOMPARE(bar.connectionCount(), 0);
        QCOMPARE(till.hubLink->ackTexts(), QStringList({"job-1 ok received", "job-1 ok"}));
        QVERIFY(till.container->read(printSpoolProvider).jobs.isEmpty());
    }

    void startingTwiceListensOnceAndStoppingEndsIt() {
        FakePrinter kitchen;
        HubTill till({printerAt("p-k", kitchen.port(), "pa-k", "Kitchen")});
        till.printer().start();
        till.printer().start();
        till.job(bytesJob("job-1"));
        QVERIFY(kitchen.waitForClosed(1));
        till.settle();
        QCOMPARE(kitchen.connectionCount(), 1);
        // After stop() a new job is neither printed nor kept for later, so the count stays where
        // job-1 left it.
        till.printer().stop();
        till.job(bytesJob("job-2"));
        till.settle();
        QCOMPARE(kitchen.connectionCount(), 1);
    }

    // A job is late when it is more than 600000 ms old by the server's clock. In the third row
    // this computer is 300000 ms ahead: it would see an age of 700000, but the true 400000 prints.
    // In the last it is 300000 behind: it would see 400000, but the true 700000 is held.
    void lateOrBurstJobsAreHeldForReview_data() {
        QTest::addColumn<qint64>("ageMs");  // by the server's clock
        QTest::addColumn<qint64>("skewMs"); // this computer ahead of the server; 0 none measured
        QTest::addColumn<bool>("held");
        QTest::newRow("queued exactly ten minutes ago") << qint64(600000) << qint64(0) << false;
        QTest::newRow("one millisecond later") << qint64(600001) << qint64(0) << true;
        QTest::newRow("late by this clock, not by the server's") << qint64(400000) << qint64(300000) << false;
        QTest::newRow("late by the server's clock only") << qint64(700000) << qint64(-300000) << true;
    }
    void lateOrBurstJobsAreHeldForReview() {
        QFETCH(qint64, ageMs);
        QFETCH(qint64, skewMs);
        QFETCH(bool, held);
        FakePrinter kitchen;
        HubTill till({printerAt("p-k", kitchen.port(), "pa-k", "Kitchen")});
        // A skew of 0 leaves the provider unset, so those rows also cover a till that has not
        // measured its clock yet.
        if (skewMs != 0)
            till.container->set(clockSkewProvider, std::optional<ClockSkew>(ClockSkew(skewMs)));
        till.printer().start();
        // The time inserted below is now less skew less age, so the third row sends now - 700000.
        // The first two rows lie one millisecond apart, so AppClock must not advance between this
        // and the hub's check.
        QJsonObject payload = bytesJob("job-1");
        // The sender's time is the server's: this computer's time less the skew.
        payload.insert("queuedAt", double(AppClock::nowMs() - skewMs - ageMs));
        till.job(payload);
        till.settle();
        if (!held)
            QVERIFY(kitchen.waitForClosed(1));
        // Gives a copy that should have been held the chance to print after all, before the
        // connections are counted.
        till.settle();
        QCOMPARE(kitchen.connectionCount(), held ? 0 : 1);
        const auto& jobs = till.container->read(printSpoolProvider).jobs;
        QCOMPARE(jobs.size(), held ? 1 : 0);
        if (held) {
            QVERIFY(jobs.first()->held);
            // A spool id is built from "hub", the job id and the printer id, so the copies of one
            // job on several printers stay apart.
            QCOMPARE(jobs.first()->id, QStringLiteral("hub:job-1:p-k"));
            // A held job gets its "ok" without a "received" before it: no print starts, and the
            // copy is now kept in this till's spool.
            QCOMPARE(till.hubLink->ackTexts(), QStringList({"job-1 ok"}));
            QVERIFY(till.logged("hub").contains(QStringLiteral("backlog: 1 copy held for review")));
        }
    }

    void aBurstRightAfterRegisteringIsHeld() {
        // Both printers serve the same area, so every job makes two copies, and one held job shows
        // up as two in the spool and in the log.
        FakePrinter kitchen, kitchen2;
        HubTill till({printerAt("p-k", kitchen.port(), "pa-k", "Kitchen"),
                      printerAt("p-k2", kitchen2.port(), "pa-k", "Kitchen")});
        till.printer().start();
        // Starts the period in which arrivals are counted. Tests that never call this can send
        // many untimed jobs without any being held.
        till.printer().noteRegistered();
        // Jobs with a time of their own are judged by it and not counted as arrivals.
        QJsonObject timed = bytesJob("timed", "Kitchen", kTicket + "timed");
        timed.insert("queuedAt", double(AppClock::nowMs()));
        till.job(timed);
        for (int i = 1; i <= 6; ++i)
            till.job(bytesJob(QStringLiteral("job-%1").arg(i), "Kitchen", kTicket + QByteArray::number(i)));
        QVERIFY(kitchen.waitForClosed(6));
        till.settle();
        // The timed job and job-1 to job-5 make 6. The sixth untimed job is the first one over the
        // limit, and only its two copies wait in the spool.
        QCOMPARE(kitchen.connectionCount(), 6);
        const auto& jobs = till.container->read(printSpoolProvider).jobs;
        QCOMPARE(jobs.size(), 2);
        QCOMPARE(jobs.first()->id, QStringLiteral("hub:job-6:p-k"));
        QVERIFY(jobs.first()->held);
        QVERIFY(till.logged("hub").contains(QStringLiteral("backlog: 2 copies held for review")));

        // A minute after the registration the same burst prints.
        till.pass(60s);
        // Six untimed jobs again, but now none is held: 6 earlier tickets and these 6 make the 12
        // waited for.
        for (int i = 7; i <= 12; ++i)
            till.job(bytesJob(QStringLiteral("job-%1").arg(i), "Kitchen", kTicket + QByteArray::number(i)));
        QVERIFY(kitchen.waitForClosed(12));
    }

    void lateJobsAndOrdersAreAckedWithoutPrinting() {
        FakePrinter kitchen;
        HubTill till({printerAt("p-k", kitchen.port(), "pa-k", "Kitchen")});
        till.printer().start();
        till.job(orderJob("job-1", "ord-9"));
        QVERIFY(kitchen.waitForClosed(1));
        till.settle();
        // Only the id is the same, the bytes and even the payload type differ, and still nothing
        // prints: the id alone marks a job as done.
        till.job(bytesJob("job-1", "Kitchen", kTicket + "again")); // the same job
        till.job(orderJob("job-2", "ord-9"));                      // the same order
        QJsonObject bytesOfOrder = bytesJob("job-3");
        bytesOfOrder.insert("orderId", "ord-9"); // a bytes job is never matched by its order
        till.job(bytesOfOrder);
        QVERIFY(kitchen.waitForClosed(2));
        till.settle();
        // Two prints for four jobs: job-1 as an order and job-3. The two repeats are answered with
        // a lone "ok", so their senders stop waiting although no paper came out.
        QCOMPARE(kitchen.connectionCount(), 2);
        QCOMPARE(till.hubLink->ackTexts(), QStringList({"job-1 ok received", "job-1 ok", "job-1 ok",
                                                        "job-2 ok", "job-3 ok received", "job-3 ok"}));
    }

    void theDoneListsKeepTheLatest200() {
        FakePrinter kitchen;
        HubTill till({printerAt("p-k", kitchen.port(), "pa-k", "Kitchen")});
        till.printer().start();
        // Runs from 0 to 200, which is 201 jobs, one more than the list holds; job-0 is pushed out
        // and job-1 becomes the oldest.
        for (int i = 0; i <= 200; ++i) {
            till.job(bytesJob(QStringLiteral("job-%1").arg(i), "Kitchen", kTicket + QByteArray::number(i)));
            if (i % 20 == 0)
                till.settle();
        }
        QVERIFY(kitchen.waitForClosed(201, 20000));
        till.settle();
        QCOMPARE(int(till.printer().doneJobs().size()), 200);
        QCOMPARE(till.printer().doneJobs().front(), QStringLiteral("job-1"));
        // The hub has forgotten job-0, so the same id with the same bytes prints once more, as the
        // 202nd connection.
        till.job(bytesJob("job-0", "Kitchen", kTicket + "0"));
        QVERIFY(kitchen.waitForClosed(202));
    }

    void aRepeatJoinsThePrintInFlight() {
        FakePrinter kitchen;
        HubTill till({printerAt("p-k", kitchen.port(), "pa-k", "Kitchen")});
        till.printer().start();
        till.job(bytesJob("job-1"));
        // Sent before the first has finished, so it is not in the done list yet. It waits for the
        // running print instead and gets the same result: one "received", two "ok", one
        // connection.
        till.job(bytesJob("job-1"));
        QVERIFY(kitchen.waitForClosed(1));
        till.settle();
        QCOMPARE(kitchen.connectionCount(), 1);
        QCOMPARE(till.hubLink->ackTexts(), QStringList({"job-1 ok received", "job-1 ok", "job-1 ok"}));
    }

    // Only the job id and the order id tell a repeat: an estimate printed twice within its minute
    // has the same bytes under two job ids, and a person asked for both.
    void theSameBytesUnderAnotherJobIdPrintAgain_data() {
        QTest::addColumn<bool>("whilePrinting");
        QTest::newRow("after the first printed") << false;
        QTest::newRow("while the first prints") << true;
    }
    void theSameBytesUnderAnotherJobIdPrintAgain() {
        QFETCH(bool, whilePrinting);
        FakePrinter kitchen;
        HubTill till({printerAt("p-k", kitchen.port(), "pa-k", "Kitchen")});
        till.printer().start();
        till.job(bytesJob("1716000000000001-10.0.0.5:9100"));
        if (!whilePrinting) {
            // In this row the first job is done and remembered before the second arrives; in the
            // other row both are under way together.
            QVERIFY(kitchen.waitForClosed(1));
            till.settle();
        }
        till.job(bytesJob("1716000000000002-10.0.0.5:9100"));
        QVERIFY(kitchen.waitForClosed(2));
        till.settle();
        QCOMPARE(printedCount(kitchen), 2);
        QCOMPARE(till.printer().doneJobs().size(), std::size_t(2));
    }

    // The hub's till closed while a job waited for its "received" answer: no copy starts after it,
    // and nothing is answered on the link of a till that is gone.
    void aJobOutlivingItsTillPrintsNothing() {
        FakePrinter kitchen;
        HubTill till({printerAt("p-k", kitchen.port(), "pa-k", "Kitchen")});
        OneShot<void> gate;
        till.hubLink->receivedGate = gate;
        till.printer().start();
        till.job(bytesJob("job-1"));
        // The link records the answer before it waits at the gate, so one recorded answer means
        // the job is now suspended there.
        QTRY_COMPARE(till.hubLink->acks.size(), 1);
        // Destroys the providers while the job is suspended. Opening the gate afterwards resumes
        // it, and it has to notice that its till is gone before touching a printer or the link.
        till.container.reset();
        gate.fulfil();
        // There is no event to wait for when nothing should happen, so the loop simply runs for 50
        // ms to give a wrong copy time to appear.
        QTest::qWait(50);
        QCOMPARE(kitchen.connectionCount(), 0);
        QCOMPARE(till.hubLink->ackTexts(), QStringList({"job-1 ok received"}));
    }

    // Each row spoils one thing. Missing bytes and bytes that do not decode have separate reasons,
    // as do an order that is neither enclosed nor named by an id and an enclosed order with no
    // lines.
    void jobsThatCannotPrintFailWithTheirReason_data() {
        QTest::addColumn<QJsonObject>("payload");
        QTest::addColumn<QString>("error");
        QJsonObject empty = bytesJob("j");
        empty.remove("bytesB64");
        QJsonObject garbled = bytesJob("j");
        garbled.insert("bytesB64", "%%not base64%%");
        QJsonObject noOrder{{"jobId", "j"}, {"payloadType", "order"}};
        QJsonObject nothing = orderJob("j", "");
        nothing.insert("order", QJsonObject{{"orderItems", QJsonArray{}}});
        QTest::newRow("no bytes") << empty << "Empty ticket";
        QTest::newRow("bytes that do not decode") << garbled << "Ticket could not be decoded";
        QTest::newRow("an area without printer")
            << bytesJob("j", "Patio") << "No printer for area \"Patio\" here";
        QTest::newRow("an order nowhere to be found") << noOrder << "The order could not be found";
        QTest::newRow("an order without lines") << nothing << "Nothing on the ticket";
    }
    void jobsThatCannotPrintFailWithTheirReason() {
        QFETCH(QJsonObject, payload);
        QFETCH(QString, error);
        FakePrinter kitchen;
        HubTill till({printerAt("p-k", kitchen.port(), "pa-k", "Kitchen")});
        till.printer().start();
        till.job(payload);
        till.settle();
        // The failure is the only answer: these jobs are turned down before "received" would be
        // sent, and no printer is contacted.
        QCOMPARE(till.hubLink->ackTexts(), QStringList({QStringLiteral("j failed ") + error}));
        QCOMPARE(kitchen.connectionCount(), 0);
        QVERIFY(till.logged("hub").contains(QStringLiteral("failed: ") + error));
        // A failed job is not remembered: sent again, it is tried again.
        QVERIFY(till.printer().doneJobs().empty());
    }

    // A copy that did not print on the hub's printer still counts as done for the till that sent it,
    // and waits in the print queue here: refused, it is tried again here; out of paper, it may still
    // print once paper is in, so it is held for a person and never sent again by itself.
    void aCopyThatDidNotPrintWaitsInTheSpoolHere_data() {
        QTest::addColumn<bool>("refused"); // or the printer took it and said it is out of paper
        QTest::newRow("refused") << true;
        QTest::newRow("out of paper") << false;
    }
    void aCopyThatDidNotPrintWaitsInTheSpoolHere() {
        QFETCH(bool, refused);
        FakePrinter kitchen;
        if (refused)
            kitchen.refuse();
        else
            kitchen.answerStatus(FakePrinter::Status::paperOut);
        HubTill till({printerAt("p-k", kitchen.port(), "pa-k", "Kitchen")});
        till.printer().start();
        till.job(bytesJob("job-1"));
        // Long enough for the failed attempt to end and the copy to reach the spool, for both
        // rows.
        till.pass(5s);
        QCOMPARE(till.hubLink->ackTexts(), QStringList({"job-1 ok received", "job-1 ok"}));
        const auto& jobs = till.container->read(printSpoolProvider).jobs;
        QCOMPARE(jobs.size(), 1);
        QCOMPARE(jobs.first()->id, QStringLiteral("hub:job-1:p-k"));
        QVERIFY(!jobs.first()->relayable);
        // Refused means nothing reached the printer, so the copy stays free to retry. Out of paper
        // means the bytes were taken, so a second send could print it twice.
        QCOMPARE(jobs.first()->held, !refused);
        if (refused) {
            // At least one, because how many retries fit into the 5 s is not fixed here.
            QVERIFY(jobs.first()->attempts >= 1);
            return;
        }
        QCOMPARE(jobs.first()->lastError,
                 std::optional<QString>(PrintSpool::notConfirmedText(PrinterState::paperOut)));
        till.pass(120s);
        // Two minutes on, the held copy has still not been sent again; the single connection is
        // the first attempt.
        QCOMPARE(kitchen.connectionCount(), 1);
    }

    void afterTheBoundNoFurtherCopyStarts() {
        PrintDurations longFlush = PrintDurations::current();
        // Longer than the 60 s bound on a job's result, so the stalled copy is not given up by its
        // own flush limit before the bound is reached.
        longFlush.printerFlush = 600s;
        // Needs a name to last until the end of the test; as an unnamed temporary it would be gone
        // after this line.
        const PrintDurations::TestOverride durations(longFlush);
        FakePrinter first, stalled, never;
        stalled.neverRead();
        // Copies go out one after another in this order: p-1 finishes, p-2 blocks, and p-3 shows
        // whether another copy starts once the bound has passed.
        HubTill till({printerAt("p-1", first.port(), "pa-k", "Kitchen"),
                      printerAt("p-2", stalled.port(), "pa-k", "Kitchen"),
                      printerAt("p-3", never.port(), "pa-k", "Kitchen")});
        till.printer().start();
        // So large that the system's socket buffers cannot swallow it; a small ticket would seem
        // sent even though the stalled printer never reads.
        till.job(bytesJob("job-1", "Kitchen", QByteArray(FakePrinter::kStallingWrite, 'x')));
        // The first printer takes 32 MB before the stalled one is reached: slow on a busy machine.
        QVERIFY(stalled.waitForConnections(1, 60000));
        // Time moves only once the second printer is connected; otherwise the bound could run out
        // while p-1 is still busy, and the failure below would not name it.
        till.pass(46s);
        // Still printing after 45 s: the server hears "received" again.
        QCOMPARE(till.hubLink->ackTexts(), QStringList({"job-1 ok received", "job-1 ok received"}));
        // 46 s and 15 s make 61 s, just past the bound. The failure lists the printers that did
        // print, so the sender can tell which copies are already on paper.
        till.pass(15s);
        QCOMPARE(till.hubLink->ackTexts().last(),
                 QStringLiteral("job-1 failed Hub failed: no result within 60 s; printed on p-1"));
        // Reading again lets the copy already started run to its end: the bound stops later
        // copies, not the one under way.
        stalled.drain();
        QVERIFY(stalled.waitForClosed(1, 20000));
        till.settle();
        QVERIFY(stalled.allBytes().size() >= FakePrinter::kStallingWrite);
        QCOMPARE(never.connectionCount(), 0);
        // The job was answered as failed, so it is not remembered, even though p-1 and in the end
        // p-2 received it; sent again, it would print again.
        QVERIFY(till.printer().doneJobs().empty());
    }

    // The address rows keep a valid port and the two port rows a plain local address, so each is
    // turned down for one reason. In the last row the text "9101" is not read as a number and 9100
    // takes its place.
    void probesOnlyAddressesOfThePrintersNetwork_data() {
        QTest::addColumn<QJsonValue>("ip");
        QTest::addColumn<QJsonValue>("port");
        QTest::addColumn<int>("triedPort");
        QTest::newRow("a host name") << QJsonValue("printer.example") << QJsonValue(9100) << 9100;
        QTest::newRow("loopback") << QJsonValue("127.0.0.1") << QJsonValue(9100) << 9100;
        QTest::newRow("link-local") << QJsonValue("169.254.10.20") << QJsonValue(9100) << 9100;
        QTest::newRow("unspecified") << QJsonValue("0.0.0.0") << QJsonValue(9100) << 9100;
        QTest::newRow("broadcast") << QJsonValue("255.255.255.255") << QJsonValue(9100) << 9100;
        QTest::newRow("a part over 255") << QJsonValue("192.168.1.300") << QJsonValue(9100) << 9100;
        QTest::newRow("port 0") << QJsonValue("192.168.1.50") << QJsonValue(0) << 0;
        QTest::newRow("port 65536") << QJsonValue("192.168.1.50") << QJsonValue(65536) << 65536;
        QTest::newRow("a port as text is the usual one")
            << QJsonValue("localhost") << QJsonValue("9101") << 9100;
    }
    void probesOnlyAddressesOfThePrintersNetwork() {
        QFETCH(QJsonValue, ip);
        QFETCH(QJsonValue, port);
        QFETCH(int, triedPort);
        HubTill till({});
        till.printer().start();
        till.hubLink->probeChannel.add(QJsonObject{{"probeId", "pr-1"}, {"ip", ip}, {"port", port}});
        till.settle();
        // A probe that is turned down is still answered, once, with an error and no latency, so
        // whoever asked is not left waiting.
        QCOMPARE(till.hubLink->probes.size(), 1);
        const FakeHubLink::Probe probe = till.hubLink->probes.first();
        QVERIFY(!probe.reachable);
        QVERIFY(probe.error);
        // The answer carries the port as it was taken from the request, even an impossible one
        // such as 65536.
        QCOMPARE(probe.port, triedPort);
        QCOMPARE(probe.probeId, QStringLiteral("pr-1"));
        QVERIFY(!probe.latencyMs);
    }

    void aProbeWithoutIdOrAddressIsIgnored() {
        HubTill till({});
        till.printer().start();
        // The first request has no id to answer under and the second no address to try; neither
        // gets even an error back.
        till.hubLink->probeChannel.add(QJsonObject{{"ip", "192.168.1.50"}});
        till.hubLink->probeChannel.add(QJsonObject{{"probeId", "pr-1"}});
        till.settle();
        QVERIFY(till.hubLink->probes.isEmpty());
    }

    void reachingAPrinterTellsWhetherItAnswers() {
        FakePrinter printer;
        ManualTimerSource timers;
        // Loopback works here although a relayed probe for it is turned down above: probeReach()
        // only tries the connection, and the check of the address lies outside it.
        const ProbeReach open = QCoro::waitFor(probeReach("127.0.0.1", printer.port(), 2s, timers));
        QVERIFY(open.reachable);
        QVERIFY(open.latencyMs);
        QVERIFY(!open.error);
        // The same port now refuses. The test never advances its timers, so the second result
        // comes from the failed connection and not from the 2 s limit.
        printer.refuse();
        const ProbeReach shut = QCoro::waitFor(probeReach("127.0.0.1", printer.port(), 2s, timers));
        QVERIFY(!shut.reachable);
        QVERIFY(shut.error);
        QVERIFY(!shut.latencyMs);
    }
};

// Supplies main() for the class above. The .moc file is included after it because a class with
// Q_OBJECT in a .cpp file needs its generated code in the same file.
KELVANE_TEST_GUILESS_MAIN(TestHubPrinter)
#include "test_hub_printer.moc"
