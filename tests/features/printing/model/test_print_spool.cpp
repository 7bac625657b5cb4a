// ctest-label: unit
// The print spool against fake printers on loopback, a fake link to the hub, a fixed clock and
// hand-moved timers: each ticket reaches its printer once, failures back off, the hub's outcomes
// reach every copy they cover, and the stored queue survives a restart.

#include "print_spool_rig.h"

#include "features/printing/model/printer_answers.h"
#include "features/printing/model/spool_store.h"
#include "platform/store_health.h"

#include "support/escpos_decoder.h"
#include "support/failing_disk.h"
#include "support/fake_printer.h"
#include "support/full_backlog.h"
#include "support/resetting_peer.h"

#include "support/test_main.h"
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Runs a task to its end in the background and keeps its answer.
template <class T> struct Outcome {
    // Turns true after value has been filled in, so a test waits for this flag and reads the
    // answer afterwards.
    bool finished = false;
    T value{};
};

// The coroutine holds its own share of the outcome, so the answer has a place to go even if the
// test has dropped its copy. The spool is a plain pointer and must outlive the send.
QCoro::Task<void> sendInto(std::shared_ptr<Outcome<SendResult>> outcome, PrintSpool* spool,
                           QList<PrintJob> jobs) {
    auto sending = spool->send(std::move(jobs));
    outcome->value = co_await std::move(sending);
    outcome->finished = true;
}

// A ticket held back from printing: it stays in the queue, and in its store, until released.
PrintJob heldTicketFor(const QString& id, quint16 port) {
    // The store tests use held tickets because no pass of the spool sends them by itself, so the
    // queue changes just where the test changes it.
    PrintJob job = ticketFor(id, port);
    job.held = true;
    return job;
}

// Begins a send and returns without waiting for its end. A QCoro task runs at once up to its first
// suspension and goes on after its Task object is dropped, so the outcome may already be finished
// on return, as it is for an empty list.
std::shared_ptr<Outcome<SendResult>> startSend(SpoolRig& rig, QList<PrintJob> jobs) {
    auto outcome = std::make_shared<Outcome<SendResult>>();
    auto task = sendInto(outcome, &rig.spool(), std::move(jobs));
    Q_UNUSED(task);
    return outcome;
}

// A store that tells the test of each journal write once it is done, while the caller still waits.
class WatchedPreferenceStore final : public MemoryPreferenceStore {
public:
    // Called with the lines of a write; empty by default. A test that sets it with references to
    // its locals must clear it before those locals are destroyed.
    std::function<void(const QByteArrayList& lines)> written;
    // The base class writes first and the callback follows, so a test acting in it acts between
    // the write and the caller's next step. The callback also runs after a write that failed, and
    // the result passes through unchanged.
    bool appendJournal(const QString& key, const QByteArrayList& lines, Durability durability) override {
        const bool ok = MemoryPreferenceStore::appendJournal(key, lines, durability);
        if (written)
            written(lines);
        return ok;
    }
    // A rewrite of the whole journal is reported like an append, so a watcher sees a line
    // whichever way it reaches the store.
    bool replaceJournal(const QString& key, const QByteArrayList& lines) override {
        const bool ok = MemoryPreferenceStore::replaceJournal(key, lines);
        if (written)
            written(lines);
        return ok;
    }
};

// Tells a test that the send of this job has begun. The id is compared with its brackets, so "a"
// does not match a line for "ba". With nothing logged yet the answer is false, which lets
// QTRY_VERIFY poll it from the start.
bool lastLoggedIsSendOf(SpoolRig& rig, const QString& id) {
    const QStringList lines = rig.logged(QStringLiteral("spool"));
    return !lines.isEmpty() && lines.last().startsWith(QStringLiteral("send ")) &&
           lines.last().endsWith(QStringLiteral(" [") + id + u']');
}

// What the till is doing with the ticket when it is killed: the first attempt of a send, a later
// attempt the spool started itself, or a relay waiting for the hub. All three must leave the same
// open mark in the journal.
enum class Underway { firstSend, retryInAPass, relayToTheHub };

// Builds the payload of a hub event. Without a flag it holds the job id alone, as "received" and a
// plain fallback do, and value is ignored. With one it adds a bool under that name: "ok" for a
// result, "backlog" for a fallback.
QJsonObject hubEvent(const QString& jobId, const QString& flag = {}, bool value = true) {
    QJsonObject payload{{QStringLiteral("jobId"), jobId}};
    if (!flag.isEmpty())
        payload.insert(flag, value);
    return payload;
}

// The stored lines of `count` tickets of about 100 KB each, "j0", "j1"..., kept in `tickets`.
QByteArrayList longQueue(int count, quint16 port, QHash<QString, QByteArray>& tickets) {
    QByteArrayList lines;
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("j%1").arg(i);
        // The number in the heading makes the bytes of each ticket differ, so comparing them later
        // would show two tickets mixed up. The @ is no hex digit, so it ends the \x1b escape where
        // it should.
        tickets.insert(id, "\x1b@KOT " + QByteArray::number(i) + '\n' + QByteArray(100 * 1024, 'x'));
        lines.append(ticketFor(id, port, QStringLiteral("Kitchen"), tickets[id]).toStoredText());
    }
    return lines;
}

} // namespace

// Qt Test calls each private slot as a test; a slot ending in _data supplies rows for the slot of
// that name, which then runs once per row. The tests build their own SpoolRig, so no queue passes
// from one to the next. The QTRY macros wait in real time for loopback traffic, while back-off and
// waits pass only through rig.advance, so a test first waits for a state and then moves the clock.
class TestPrintSpool : public QObject {
    Q_OBJECT

private slots:
    void eachJobReachesItsPrinterOnce() {
        SpoolRig rig;
        FakePrinter kitchen;
        FakePrinter bar;
        auto sent = startSend(rig, {ticketFor(QStringLiteral("a"), kitchen.port()),
                                    ticketFor(QStringLiteral("b"), bar.port())});
        QTRY_VERIFY(sent->finished);
        // The first number counts the tickets that printed, the second those the spool still has
        // to see to. A repeat that was dropped is in neither.
        QCOMPARE(sent->value, (SendResult{2, 0}));
        QVERIFY(kitchen.waitForClosed(1) && bar.waitForClosed(1));
        // Printed with the source label, which the job itself never carries.
        QVERIFY(EscPosDecoder(kitchen.allBytes()).find(QStringLiteral("LAN")));
        QVERIFY(!ticketFor(QStringLiteral("a"), 1).bytes.contains("LAN"));
        // A minute is longer than the longest back-off of 15 s, so a ticket wrongly left for a
        // retry would connect a second time here.
        rig.advance(60s);
        QCOMPARE(kitchen.connectionCount(), 1);
        QCOMPARE(bar.connectionCount(), 1);
        QVERIFY(rig.jobs().isEmpty());
        // The exact list also fixes the order: the send to the bar starts after the kitchen's
        // ticket has printed, so the jobs of one call go one after the other, in the order given.
        QCOMPARE(rig.logged(QStringLiteral("spool")),
                 (QStringList{"send KOT 12 -> Printer " + QString::number(kitchen.port()) +
                                  " 127.0.0.1:" + QString::number(kitchen.port()) + " [a]",
                              "printed on Printer " + QString::number(kitchen.port()) + " [a]",
                              "send KOT 12 -> Printer " + QString::number(bar.port()) +
                                  " 127.0.0.1:" + QString::number(bar.port()) + " [b]",
                              "printed on Printer " + QString::number(bar.port()) + " [b]"}));
    }

    void repeatedIdsAreDroppedUnlessNumbered() {
        SpoolRig rig;
        FakePrinter printer;
        // The printer refuses so that "a" stays in the spool after its first attempt; the later
        // call with the same id then has something to collide with.
        printer.refuse();
        // An empty list ends before the first suspension, so the answer is checked without turning
        // the event loop.
        auto first = startSend(rig, {});
        QVERIFY(first->finished);
        QCOMPARE(first->value, (SendResult{0, 0}));
        QVERIFY(rig.logged(QStringLiteral("spool")).isEmpty());

        // Two jobs with one id, and one whose id is already in the spool: only the first goes.
        auto queued = startSend(rig, {ticketFor(QStringLiteral("a"), printer.port()),
                                      ticketFor(QStringLiteral("a"), printer.port())});
        QTRY_VERIFY(queued->finished);
        // Two jobs went in and one is counted: the second "a" was dropped, not queued behind the
        // first.
        QCOMPARE(queued->value, (SendResult{0, 1}));
        auto again = startSend(rig, {ticketFor(QStringLiteral("a"), printer.port())});
        QTRY_VERIFY(again->finished);
        QCOMPARE(again->value, (SendResult{0, 0}));
        // The repeat neither replaced the waiting job nor tried it again; it still has the one
        // attempt of the first call.
        QCOMPARE(rig.job(QStringLiteral("a"))->attempts, 1);

        // A one-printer restaurant: the area's KOT and the kitchen ticket of unrouted dishes both
        // go to printer p7 of order 12, and both print.
        FakePrinter only;
        QList<PrintJob> order{ticketFor(QStringLiteral("order:12:p7"), only.port()),
                              ticketFor(QStringLiteral("order:12:p7"), only.port(), QStringLiteral("Kitchen"),
                                        QByteArray("KITCHEN TICKET\n"))};
        // Changes the ids in place so that the second "order:12:p7" no longer equals the first.
        // Without this step the kitchen ticket would be dropped as a repeat, as the second "a" was
        // above.
        PrintJob::numberRepeats(order);
        auto both = startSend(rig, order);
        QTRY_VERIFY(both->finished);
        QCOMPARE(both->value, (SendResult{2, 0}));
        // Each ticket takes a connection of its own, and the second one carries the kitchen
        // ticket, so numbering the ids kept the order of the list.
        QVERIFY(only.waitForClosed(2));
        QVERIFY(EscPosDecoder(only.connections().at(1)).find(QStringLiteral("KITCHEN TICKET")));
    }

    // A till killed during a send finds every job that had not printed yet.
    void aSendsJobsAreStoredBeforeTheFirstAttemptAndLeaveAsTheyPrint() {
        SpoolRig rig;
        // A connect to such a port is neither accepted nor refused; it hangs until the spool's own
        // 3 s wait runs out. That gives the test a steady moment in the middle of a send.
        FullBacklog offA;
        FullBacklog offC;
        // Checks the setup: if a backlog still had room, the connect would succeed and the test
        // would prove nothing.
        QVERIFY(offA.full() && offC.full());
        FakePrinter on;
        auto sent = startSend(rig, {ticketFor(QStringLiteral("a"), offA.port()),
                                    ticketFor(QStringLiteral("b"), on.port()),
                                    ticketFor(QStringLiteral("c"), offC.port())});
        // The clock may move only once a's attempt has begun. Moved earlier, the 3 s would pass
        // before the connect's wait was set, and the send would hang.
        QTRY_VERIFY(lastLoggedIsSendOf(rig, QStringLiteral("a")));
        // All three are stored while the first is still connecting, so a kill at this point loses
        // neither "b" nor "c", which have not been tried.
        QCOMPARE(rig.storedIds(), (QStringList{"a", "b", "c"}));
        QVERIFY(rig.jobs().isEmpty()); // not in the list while the call attempts them

        rig.advance(3s); // a's connect wait ends; b prints; c connects
        QTRY_VERIFY(lastLoggedIsSendOf(rig, QStringLiteral("c")));
        QCOMPARE(on.connectionCount(), 1);
        // The printed "b" left the store at once, though the call is still busy with "c". If it
        // stayed until the call ended, a kill now would print it twice.
        QCOMPARE(rig.storedIds(), (QStringList{"a", "c"}));

        rig.advance(3s);
        QTRY_VERIFY(sent->finished);
        QCOMPARE(sent->value, (SendResult{1, 2}));
        QCOMPARE(rig.ids(), (QStringList{"a", "c"}));
        QCOMPARE(rig.storedIds(), (QStringList{"a", "c"}));
        // A second reader on the same store sees what a restart would see, apart from what the
        // running spool keeps in memory.
        SpoolStore reader(rig.sharedStore(), PrintSpool::kStoreKey);
        const auto loaded = reader.load();
        QVERIFY(loaded && loaded->jobs.size() == 2);
        // A failed connect must close the send in the journal. An open one would bring the ticket
        // back held, although nothing of it had left the till.
        QVERIFY(!loaded->jobs[0]->sending && !loaded->jobs[1]->sending);
        QCOMPARE(loaded->jobs[0]->attempts, 1);
    }

    // One send still attempting a job: the same id handed over again is a repeat, not a second ticket.
    void aJobBeingSentIsNotSentAgainUnderItsId() {
        SpoolRig rig;
        FullBacklog off;
        QVERIFY(off.full());
        auto first = startSend(rig, {ticketFor(QStringLiteral("a"), off.port())});
        QTRY_VERIFY(lastLoggedIsSendOf(rig, QStringLiteral("a")));
        // The first call is still waiting for its connect. At this moment the job is not in
        // rig.jobs(), so the spool has to know the ids under way as well as those in its list.
        auto again = startSend(rig, {ticketFor(QStringLiteral("a"), off.port())});
        QTRY_VERIFY(again->finished);
        // The second call ends without the clock moving and counts nothing, because the first call
        // still owns the outcome of this job.
        QCOMPARE(again->value, (SendResult{0, 0}));
        rig.advance(3s);
        QTRY_VERIFY(first->finished);
        QCOMPARE(first->value, (SendResult{0, 1}));
        QCOMPARE(rig.ids(), QStringList{"a"});
        QCOMPARE(rig.storedIds(), QStringList{"a"});
        // One send line for two calls shows that the second made no attempt, not even one that
        // failed unnoticed.
        QCOMPARE(rig.logged(QStringLiteral("spool")).filter(QStringLiteral("send KOT")).size(), 1);
    }

    // Killed while the bytes were on their way: after the restart the ticket waits for a person,
    // who may print it (the kitchen does not have it) or throw it away; it is never sent by itself.
    void aTicketThatMayHavePrintedWhenTheTillStoppedIsHeld_data() {
        // Each row stops the till at a different point after the mark was written; what follows
        // the restart is the same for all of them.
        QTest::addColumn<Underway>("underway");
        QTest::addColumn<int>("connectionsBefore"); // at the printer when the till stops
        QTest::newRow("first send") << Underway::firstSend << 1;
        QTest::newRow("retry in a pass") << Underway::retryInAPass << 1;
        // A relay goes out over the link, so the printer has seen no connection when the till
        // stops.
        QTest::newRow("relay to the hub") << Underway::relayToTheHub << 0;
    }
    void aTicketThatMayHavePrintedWhenTheTillStoppedIsHeld() {
        QFETCH(Underway, underway);
        QFETCH(int, connectionsBefore);
        SpoolRig rig;
        FakePrinter printer;
        // Only a send to the printer needs bytes enough to stall it; a relay carries them in the submit,
        // where 32 MiB cost minutes of encoding under the sanitizers.
        const qsizetype size = underway == Underway::relayToTheHub ? 64 : FakePrinter::kStallingWrite;
        const PrintJob job =
            ticketFor(QStringLiteral("a"), printer.port(), QStringLiteral("Kitchen"), QByteArray(size, 'x'));
        std::shared_ptr<Outcome<SendResult>> sent;
        if (underway == Underway::relayToTheHub) {
            // The link says the hub has the ticket, but no afterSubmit is set, so no answer
            // follows and the relay stays open until the kill.
            rig.link->hub = true;
            rig.link->routed = QStringLiteral("hub");
            sent = startSend(rig, {job});
            QTRY_COMPARE(rig.link->submitted.size(), 1);
        } else {
            if (underway == Underway::firstSend) {
                printer.neverRead();
            } else {
                // The first attempt must fail cleanly, so that the ticket is in the queue and its
                // next attempt comes from a pass of the spool and not from the call.
                printer.refuse();
                sent = startSend(rig, {job});
                QTRY_VERIFY(sent->finished);
                // The printer changes before the clock does: one second is the first back-off, so
                // the advance starts the retry, which must already find a printer that connects
                // and does not read.
                printer.neverRead();
                rig.advance(1s);
            }
            // In the retry row the ticket has been handed over above; sending it again here would
            // only be dropped as a repeat.
            if (!sent)
                sent = startSend(rig, {job});
            // Unread bytes at the printer prove that part of the ticket has left the till, which
            // is the state this test is about.
            QTRY_VERIFY(printer.connectionCount() == 1 && printer.unreadBytes(0) > 0);
        }
        // Read before the kill: the last line must be the mark for "a", complete with its line
        // end, or the restart would have no sign that bytes had left.
        const QByteArray journal = rig.store().journal(PrintSpool::kStoreKey).bytes;
        QVERIFY(journal.endsWith('\n'));
        // The final line end is cut off first; otherwise the last piece of the split would be
        // empty instead of the mark.
        QVERIFY(marksSending(journal.chopped(1).split('\n').last(), QStringLiteral("a")));

        rig.restart(); // the till is killed
        // Called for its effect: the first use of the spool after a restart starts reading the
        // stored queue.
        rig.spool();
        QTRY_COMPARE(rig.ids(), QStringList{"a"});
        const auto held = rig.job(QStringLiteral("a"));
        QVERIFY(held->held);
        QVERIFY(held->lastError && held->lastError->contains(QStringLiteral("may have printed")));
        QCOMPARE(rig.logged(QStringLiteral("spool")),
                 QStringList{"restored a ticket that may have printed; held [a]"});
        // Stored held, the mark gone with the rewrite.
        QCOMPARE(rig.store().journal(PrintSpool::kStoreKey).bytes, held->toStoredText() + '\n');
        // Two minutes outlast the longest back-off and the 90 s given to a silent hub, so either
        // way of sending the ticket unasked would show.
        rig.advance(120s);
        QCOMPARE(printer.connectionCount(), connectionsBefore);
        // The rig's list of submits starts anew with the restart; the relay row had one entry in
        // it before.
        QVERIFY(rig.link->submitted.isEmpty());

        // A person chose to print it.
        printer.drain();
        // The printer has to read again before the release, or the released ticket would stall as
        // the first one did.
        printer.normal();
        auto release = rig.spool().releaseHeld();
        QTRY_VERIFY(rig.jobs().isEmpty());
        // Exactly one more connection: the release prints the ticket once, and in the relay row
        // too it goes to the printer and not back to the hub.
        QCOMPARE(printer.connectionCount(), connectionsBefore + 1);
        QCOMPARE(rig.storedIds(), QStringList());
    }

    // A kill keeps every line written; a power cut keeps only what reached the disk. Whatever the
    // moment, a ticket whose bytes may have left comes back held, never sent again by itself, and
    // one that cannot have printed is sent again.
    void aPowerCutOrAKillMidSendNeverSendsAPrintedTicketAgain_data() {
        // The two kinds of stop differ in what survives: rig.powerCut() loses writes that had not
        // reached the disk, while rig.restart() keeps them all.
        QTest::addColumn<bool>("powerCut");
        QTest::addColumn<int>("stage"); // 0 connecting, 1 bytes leaving, 2 printed
        QTest::addColumn<QStringList>("restored");
        QTest::addColumn<bool>("held");
        // The journal says that a connect was about to start and nothing after it. As a kill loses
        // no line, no byte can have left, and the ticket may go again by itself.
        QTest::newRow("killed while connecting") << false << 0 << QStringList{"a"} << false;
        // The same journal after a power cut proves less: the mark written after the connect could
        // have been lost with the power. The ticket is therefore held, though in this case nothing
        // was sent.
        QTest::newRow("power cut while connecting") << true << 0 << QStringList{"a"} << true;
        QTest::newRow("power cut while the bytes leave") << true << 1 << QStringList{"a"} << true;
        // The ticket printed, but the line removing it had not reached the disk. What remains
        // looks like an open send, so the ticket comes back held and does not print twice.
        QTest::newRow("power cut just after it printed") << true << 2 << QStringList{"a"} << true;
        // The removal line was written before the kill and survives it, so nothing comes back at
        // all.
        QTest::newRow("killed just after it printed") << false << 2 << QStringList{} << false;
    }
    void aPowerCutOrAKillMidSendNeverSendsAPrintedTicketAgain() {
        QFETCH(bool, powerCut);
        QFETCH(int, stage);
        QFETCH(QStringList, restored);
        QFETCH(bool, held);
        SpoolRig rig;
        FullBacklog off;
        QVERIFY(off.full());
        FakePrinter printer;
        if (stage == 1)
            printer.neverRead();
        // Stage 0 needs a connect that hangs, so it uses the full backlog; the fake printer then
        // stays at zero connections.
        const quint16 port = stage == 0 ? off.port() : printer.port();
        // Stage 1 needs a ticket too large for the socket buffers, so that the write is still
        // going on when the till stops.
        const QByteArray bytes = stage == 1 ? QByteArray(FakePrinter::kStallingWrite, 'x') : QByteArray("KOT 12\n");
        auto sent = startSend(rig, {ticketFor(QStringLiteral("a"), port, QStringLiteral("Kitchen"), bytes)});
        if (stage == 0)
            QTRY_VERIFY(lastLoggedIsSendOf(rig, QStringLiteral("a")));
        else if (stage == 1)
            QTRY_VERIFY(printer.connectionCount() == 1 && printer.unreadBytes(0) > 0);
        else
            QTRY_VERIFY(sent->finished && sent->value == (SendResult{1, 0}));
        // Taken before the stop, so that the last check sees just the connections made after it.
        const int connections = printer.connectionCount();

        if (powerCut)
            rig.powerCut();
        else
            rig.restart();
        rig.spool();
        QTRY_COMPARE(rig.ids(), restored);
        // In the row where it printed and was removed there is no job to look at, and rig.job
        // below would have nothing to return.
        if (restored.isEmpty())
            return;
        const auto job = rig.job(QStringLiteral("a"));
        QCOMPARE(job->held, held);
        SpoolStore reader(rig.sharedStore(), PrintSpool::kStoreKey);
        const auto loaded = reader.load();
        QVERIFY(loaded && loaded->jobs.size() == 1);
        // The store must agree with the list: held is either stored as such or follows from a mark
        // still open. For a ticket free to print, neither may be set.
        QCOMPARE(loaded->jobs[0]->held || loaded->jobs[0]->sending, held);
        rig.advance(120s);
        // The ticket goes to the full backlog again, so its attempt ends with the connect's wait
        // and counts as the first: a kill in the middle of a connect had stored no outcome. A held
        // one stays at zero attempts.
        if (!held) // nothing had left: it is tried again
            QTRY_COMPARE(job->attempts, 1);
        else
            QCOMPARE(job->attempts, 0);
        QCOMPARE(printer.connectionCount(), connections);
    }

    // The mark stands only while nothing was stored for the job after it.
    void theJournalsMarkHoldsOnlyAnOpenSend_data() {
        QTest::addColumn<QStringList>(
            "lines"); // "a": a's object, "a'": a changed, "~a": its mark, "-a": removed, "^a": about
                      // to connect in this boot of the machine, "^a*": in an earlier boot
        QTest::addColumn<bool>("cutShortMark"); // a last mark for "b" cut short by the kill
        // ids is what load() returns in order, and sending is the part of it whose mark is still
        // open.
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("sending");
        // A journal written without any marks must load as it did before: every ticket is there,
        // and none counts as being sent.
        QTest::newRow("older journal, no marks")
            << QStringList{"a", "b"} << false << QStringList{"a", "b"} << QStringList{};
        QTest::newRow("mark last") << QStringList{"a", "b", "~a"} << false << QStringList{"a", "b"}
                                   << QStringList{"a"};
        // Storing "a" again closes its mark, because the new object carries the outcome. The later
        // mark for "b" stands on its own and stays open.
        QTest::newRow("an outcome after the mark")
            << QStringList{"a", "~a", "a'", "b", "~b"} << false << QStringList{"a", "b"} << QStringList{"b"};
        // The removal takes the job away with its mark, so "a" comes back neither as a job nor as
        // an open send.
        QTest::newRow("removed after the mark")
            << QStringList{"a", "~a", "-a", "b"} << false << QStringList{"b"} << QStringList{};
        // A mark speaks for a job already stored. One that comes first finds none and must not
        // attach itself to the "a" that follows.
        QTest::newRow("a mark before its job")
            << QStringList{"~a", "a"} << false << QStringList{"a"} << QStringList{};
        QTest::newRow("a mark cut short")
            << QStringList{"a", "b"} << true << QStringList{"a", "b"} << QStringList{};
        // A kill leaves what was written; only a power cut can lose the mark written after the
        // connect, so the connect's line alone holds the ticket only after the machine restarted.
        QTest::newRow("connecting, killed") << QStringList{"a", "^a"} << false << QStringList{"a"}
                                            << QStringList{};
        // With the machine restarted since, the line about connecting may have been followed by a
        // mark that was lost, so it counts as an open send.
        QTest::newRow("connecting, machine restarted")
            << QStringList{"a", "^a*"} << false << QStringList{"a"} << QStringList{"a"};
        // Here the mark itself survived. It decides whatever boot the connect's line names.
        QTest::newRow("connected, then the mark")
            << QStringList{"a", "^a", "~a"} << false << QStringList{"a"} << QStringList{"a"};
        // Even a connect from an earlier boot is closed once an outcome is stored after it.
        QTest::newRow("connecting, then an outcome")
            << QStringList{"a", "^a*", "a'"} << false << QStringList{"a"} << QStringList{};
    }
    void theJournalsMarkHoldsOnlyAnOpenSend() {
        QFETCH(QStringList, lines);
        QFETCH(bool, cutShortMark);
        QFETCH(QStringList, ids);
        QFETCH(QStringList, sending);
        SpoolRig rig;
        QByteArray journal;
        for (const QString& line : lines) {
            // Finds the id in the short form: "^a*" has it second, "a'" has it first, and "a",
            // "~a" and "-a" have it last.
            const QString id = line.startsWith(u'^') ? line.mid(1, 1)
                               : line.back() == u'\'' ? line.left(1)
                                                      : line.right(1);
            PrintJob job = ticketFor(id, 9);
            // Three attempts make the second object differ from the first, as a stored outcome
            // would.
            if (line.endsWith(u'\''))
                job.attempts = 3;
            // "boot-1" is the boot the test runs in and "boot-0" an earlier one; that name alone
            // decides whether a connect's line holds the ticket.
            journal += (line.startsWith(u'~')   ? SpoolStore::sendingLine(id)
                        : line.startsWith(u'-') ? SpoolStore::removalLine(id)
                        : line.startsWith(u'^')
                            ? SpoolStore::connectingLine(id, line.endsWith(u'*') ? "boot-0" : "boot-1")
                            : job.toStoredText()) +
                       '\n';
        }
        // Eight characters without a line end are what a kill in the middle of an append leaves.
        // The row expects "b" to load as if the mark had not been begun.
        if (cutShortMark)
            journal += SpoolStore::sendingLine(QStringLiteral("b")).left(8);
        rig.storeAs<FlakyPreferenceStore>().putJournal(PrintSpool::kStoreKey, journal);
        // The store is read directly, with no spool on top, so nothing is printed or rewritten and
        // port 9 is never used.
        SpoolStore reader(rig.sharedStore(), PrintSpool::kStoreKey);
        const auto loaded = reader.load();
        QVERIFY(loaded);
        QStringList readIds;
        QStringList readSending;
        for (const auto& job : loaded->jobs) {
            readIds.append(job->id);
            if (job->sending)
                readSending.append(job->id);
        }
        QCOMPARE(readIds, ids);
        QCOMPARE(readSending, sending);
        // Stray and broken marks are not lost tickets, so they must not be reported as unreadable
        // entries.
        QVERIFY(loaded->skipped.isEmpty());
    }

    // Dropped after the handshake and before the first byte: a plain error, tried again later.
    void aConnectionLostBeforeTheFirstByteIsASendError() {
        // The store is handed to the rig from outside, so that the test can hook into its writes.
        auto store = std::make_shared<WatchedPreferenceStore>();
        SpoolRig rig(store);
        ResettingPeer printer;
        int marks = 0;
        store->written = [&](const QByteArrayList& lines) {
            // The mark is on disk and not one byte has left: the printer drops the line now.
            if (marksSending(lines.last(), QStringLiteral("a"))) {
                // Counted because the hook would also run for a second attempt; one mark shows
                // there was a single send.
                ++marks;
                // Inside a lambda, a failing QVERIFY returns from the lambda only and the test
                // goes on. The counts checked after the send catch a reset that did not happen.
                QVERIFY(printer.resetWaiting());
            }
        };
        auto sent = startSend(rig, {ticketFor(QStringLiteral("a"), printer.port())});
        QTRY_VERIFY(sent->finished);
        // The hook refers to locals that are destroyed before the rig and the store. Clearing it
        // keeps later writes from calling into them.
        store->written = nullptr;
        // The mark was written, yet the ticket is queued and not held. A failure before the first
        // byte proves that the printer has nothing, which a stop of the till at the same point
        // could not.
        QCOMPARE(sent->value, (SendResult{0, 1}));
        QCOMPARE(marks, 1);
        QCOMPARE(printer.resets(), 1);
        const auto job = rig.job(QStringLiteral("a"));
        QCOMPARE(job->attempts, 1);
        QCOMPARE(job->lastError, QStringLiteral("The printer did not take it. Trying again."));
        const QStringList logged = rig.logged(QStringLiteral("spool"));
        // One line for the send and one for the error; a held ticket would have logged something
        // else.
        QCOMPARE(logged.size(), 2);
        // The middle of the line is the system's error text, which differs between platforms, so
        // just its start and its job id are compared.
        QVERIFY2(logged[1].startsWith(QStringLiteral("send error: ")) &&
                     logged[1].endsWith(QStringLiteral(" [a]")),
                 qPrintable(logged[1]));
        // A lost connection gets the same first back-off of 1 s as a refused one.
        QCOMPARE(std::chrono::milliseconds(AppClock::now().msecsTo(job->nextAttemptAt)), 1s);
        // Stored with its failure after the mark: a restart sends it again by itself.
        SpoolStore reader(store, PrintSpool::kStoreKey);
        const auto loaded = reader.load();
        QVERIFY(loaded && loaded->jobs.size() == 1);
        // The outcome written after the mark has closed it; otherwise the next start would hold
        // the ticket for a person.
        QVERIFY(!loaded->jobs[0]->sending);
        QCOMPARE(loaded->jobs[0]->attempts, 1);
    }

    // Follows one ticket through seven refused attempts and reads each wait from the job itself.
    // The clock stands still during an attempt, so the time left until nextAttemptAt is exactly
    // the back-off.
    void aFailingPrinterIsRetriedWithBackOff() {
        SpoolRig rig;
        FakePrinter printer;
        printer.refuse();
        auto sent = startSend(rig, {ticketFor(QStringLiteral("a"), printer.port())});
        QTRY_VERIFY(sent->finished);
        QCOMPARE(sent->value, (SendResult{0, 1}));
        QCOMPARE(rig.storedIds(), QStringList{"a"});

        // The wait doubles from 1 s and is capped at 15 s: after 8 s comes 15 s and not 16 s, and
        // from there it stays the same.
        const QList<std::chrono::milliseconds> expected{1s, 2s, 4s, 8s, 15s, 15s, 15s};
        QList<std::chrono::milliseconds> waits;
        for (int attempt = 1; attempt <= expected.size(); ++attempt) {
            const auto job = rig.job(QStringLiteral("a"));
            // Both conditions are needed: the attempt must be counted and its pass must have ended
            // before the clock moves again.
            QTRY_VERIFY(job->attempts == attempt && !rig.spool().isPumping());
            QCOMPARE(job->lastError, QStringLiteral("Could not reach 127.0.0.1:%1").arg(printer.port()));
            const auto wait = std::chrono::milliseconds(AppClock::now().msecsTo(job->nextAttemptAt));
            waits.append(wait);
            // Not a moment early.
            rig.advance(wait - 1ms);
            // Lets a timer that fired too early do its work, so that the next check can see it.
            // The 15 s waits are longer than the spool's 8 s tick, so a pass in between must also
            // leave the job alone.
            QCoreApplication::processEvents();
            QCOMPARE(job->attempts, attempt);
            // The last round stops 1 ms short of the eighth attempt, which gives the test time to
            // switch the printer on before it falls due.
            if (attempt < expected.size())
                rig.advance(1ms);
        }
        QCOMPARE(waits, expected);
        QCOMPARE(rig.storedIds(), QStringList{"a"});
        // arg() replaces every %1 with the port, so one argument fills both the printer's name and
        // its address.
        QVERIFY(rig.logged(QStringLiteral("spool"))
                    .contains(QStringLiteral("could not reach Printer %1: Could not reach 127.0.0.1:%1 [a]")
                                  .arg(printer.port())));

        printer.normal();
        // The missing millisecond of the last wait: the eighth attempt is the one that prints.
        rig.advance(1ms);
        QTRY_VERIFY(rig.jobs().isEmpty());
        QVERIFY(printer.waitForClosed(1));
        rig.advance(120s);
        // Refused attempts do not count as connections here, so one means the ticket was delivered
        // once and the 120 s after it brought no more.
        QCOMPARE(printer.connectionCount(), 1);
        QCOMPARE(rig.storedIds(), QStringList());
    }

    // What the printer said after the ticket decides it: a ready answer confirms it; a printer that
    // says it cannot print, that answered before and now stays silent, or that stalls leaves it held
    // for a person, stored so, never sent again by itself. One never heard answering is taken at its
    // flush, as before it was asked.
    void aTicketThePrinterDidNotConfirmIsHeldNeverSentAgain_data() {
        // The columns are what decides the outcome: what the printer answers, whether it reads at
        // all, how large the ticket is, and whether it has answered in the past.
        QTest::addColumn<FakePrinter::Status>("status");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("answeredBefore");
        QTest::addColumn<QString>("heldWith"); // none: printed and gone
        using S = FakePrinter::Status;
        // The text for a printer that gave no state; the out-of-paper row has one that names the
        // cause.
        const QString notConfirmed = PrintSpool::notConfirmedText(std::nullopt);
        QTest::newRow("confirmed") << S::receipt << true << qsizetype(64) << false << QString();
        QTest::newRow("out of paper") << S::paperOut << true << qsizetype(64) << false
                                      << PrintSpool::notConfirmedText(PrinterState::paperOut);
        // The ticket does not fit the buffers, so it is never fully handed over. It is held even
        // with no answer in the past, because part of it may be on paper.
        QTest::newRow("stalls a large ticket")
            << S::receipt << false << FakePrinter::kStallingWrite << false << notConfirmed;
        // A small ticket leaves the till although nobody reads it, so its flush succeeds. What
        // holds it is the missing answer from a printer known to give one.
        QTest::newRow("never reads a small ticket, answered before")
            << S::receipt << false << qsizetype(478) << true << notConfirmed;
        // The same ticket and the same silence as the row above, but with no answer on record, so
        // the flush counts as printed.
        QTest::newRow("never reads a small ticket, never answered")
            << S::receipt << false << qsizetype(478) << false << QString();
        QTest::newRow("ignores the request") << S::never << true << qsizetype(64) << false << QString();
        QTest::newRow("ignores the request, answered before")
            << S::never << true << qsizetype(64) << true << notConfirmed;
    }
    void aTicketThePrinterDidNotConfirmIsHeldNeverSentAgain() {
        QFETCH(FakePrinter::Status, status);
        QFETCH(bool, reads);
        QFETCH(qsizetype, size);
        QFETCH(bool, answeredBefore);
        QFETCH(QString, heldWith);
        SpoolRig rig;
        FakePrinter printer;
        printer.answerStatus(status);
        if (!reads)
            printer.neverRead();
        // Records an answer for this address and port before the send, as an earlier ticket would
        // have done; the spool reads it from the same store.
        if (answeredBefore)
            PrinterAnswers(rig.sharedStore()).heard(printer.address(), printer.port(), true);
        auto sent = startSend(rig, {ticketFor(QStringLiteral("a"), printer.port(), QStringLiteral("Kitchen"),
                                              QByteArray(size, 'x'))});
        // Waits until the ticket is at the printer. A printer that reads shows it by the status
        // request that came with the ticket, one that does not by the bytes piling up.
        QTRY_VERIFY(printer.connectionCount() == 1 &&
                    (reads ? printer.statusRequests() > 0 : printer.unreadBytes(0) > 0));
        // Past the flush wait of the transport, in steps so that loopback moves between them.
        for (int i = 0; i < 20 && !sent->finished; ++i) {
            // Up to 20 steps of 500 ms give the send 10 s, more than the 8 s it waits for an
            // answer. The loop ends early once the send has finished.
            rig.advance(500ms);
            QTest::qWait(5);
        }
        QTRY_VERIFY(sent->finished);
        if (heldWith.isEmpty()) {
            QCOMPARE(sent->value, (SendResult{1, 0}));
            QVERIFY(rig.jobs().isEmpty());
            QCOMPARE(rig.storedIds(), QStringList());
        } else {
            // A held ticket counts as not printed, so the caller does not report it as done.
            QCOMPARE(sent->value, (SendResult{0, 1}));
            QVERIFY(rig.logged(QStringLiteral("spool"))
                        .contains("sent, printer did not confirm; not repeated [a]"));
            const auto held = rig.job(QStringLiteral("a"));
            QVERIFY(held && held->held);
            QCOMPARE(held->lastError, std::optional<QString>(heldWith));
            QCOMPARE(rig.storedIds(), QStringList{"a"});
        }
        rig.advance(120s);
        QTest::qWait(20);
        // The restart is tried with the small tickets; the stalling one is checked for staying
        // held in the running till.
        if (!heldWith.isEmpty() && size < FakePrinter::kStallingWrite) {
            // Stored so: a restart brings it back held, with why, and sends nothing.
            rig.restart();
            rig.spool();
            QTRY_COMPARE(rig.ids(), QStringList{"a"});
            const auto restored = rig.job(QStringLiteral("a"));
            QVERIFY(restored->held);
            QCOMPARE(restored->lastError, std::optional<QString>(heldWith));
            rig.advance(120s);
            QTest::qWait(20);
        }
        // One connection in all, across the send, two minutes, a restart and two minutes more: the
        // ticket was not repeated in any row.
        QCOMPARE(printer.connectionCount(), 1);
        // A printer that does not read has no bytes to compare. One that does must have the whole
        // ticket, held or not.
        if (reads)
            QVERIFY(printer.allBytes().contains(QByteArray(size, 'x')));
    }

    // A printer silent through its first tickets is taken at its flush from then on, without the wait
    // for an answer that never comes; the knowledge outlives the run.
    void aPrinterThatNeverAnswersIsNoLongerAsked() {
        // Sends kSilentAfter tickets to a printer that ignores status requests, and then one more
        // after a restart to show what was learned.
        SpoolRig rig;
        FakePrinter printer;
        printer.answerStatus(FakePrinter::Status::never);
        for (int i = 0; i < PrinterAnswers::kSilentAfter; ++i) {
            auto sent = startSend(rig, {ticketFor(QString::number(i), printer.port())});
            // A ticket brings two status requests while the printer is still asked, so the count
            // is 2 after the first and 4 after the second.
            QTRY_COMPARE(printer.statusRequests(), 2 * (i + 1));
            QVERIFY(!sent->finished); // it waits for the answer
            // The wait for an answer lasts 8 s of the rig's clock. When it runs out the ticket
            // counts as printed, since this printer has never answered.
            rig.advance(8s);
            QTRY_VERIFY(sent->finished);
            QCOMPARE(sent->value, (SendResult{1, 0}));
        }
        rig.restart();
        auto sent = startSend(rig, {ticketFor(QStringLiteral("next"), printer.port())});
        // Finishes without the clock moving, which shows that there was no wait for an answer this
        // time.
        QTRY_VERIFY(sent->finished);
        QCOMPARE(sent->value, (SendResult{1, 0}));
        QCOMPARE(printer.connectionCount(), PrinterAnswers::kSilentAfter + 1);
        // The extra ticket made a connection but added no request, so the count stays where the
        // first tickets left it.
        QCOMPARE(printer.statusRequests(), 2 * PrinterAnswers::kSilentAfter);
    }

    void theRelayToTheHub_data() {
        // Covers what the link can say to a submit and what the hub may push next. Together they
        // decide between printing here, leaving the ticket to the hub, and done.
        QTest::addColumn<QString>("routed");
        QTest::addColumn<QString>("pushed"); // what the hub sends after the submit
        QTest::addColumn<bool>("waitsOut");  // the 8 s pass without an answer
        QTest::addColumn<int>("printedHere");
        QTest::addColumn<bool>("relayed");
        QTest::addColumn<SendResult>("result");
        // With no way to the hub the ticket prints here within the same call, and nothing is left
        // behind.
        QTest::newRow("no socket") << "none"
                                   << "" << false << 1 << false << SendResult{1, 0};
        // A word the spool does not know means nobody has promised to print, so it is treated like
        // no socket at all.
        QTest::newRow("another word") << "queued"
                                      << "" << false << 1 << false << SendResult{1, 0};
        // The server may have taken the ticket although it gave no answer. Printing here too could
        // make a second copy, so the ticket is left to the hub for now.
        QTest::newRow("server silent") << "timeout"
                                       << "" << false << 0 << true << SendResult{0, 1};
        QTest::newRow("hub received") << "hub"
                                      << "received" << false << 0 << true << SendResult{0, 1};
        // The result comes before any "received" and settles the job: it counts as printed
        // although this till made no connection.
        QTest::newRow("hub printed first") << "hub"
                                           << "ok" << false << 0 << false << SendResult{1, 0};
        // A failure is a clear answer, so the ticket prints here at once and does not wait out the
        // 90 s.
        QTest::newRow("hub failed first") << "hub"
                                          << "failed" << false << 1 << false << SendResult{1, 0};
        // The ticket was routed to the hub, but the hub gives no sign. After 8 s the call stops
        // waiting and leaves the job relayed.
        QTest::newRow("hub silent 8 s") << "hub"
                                        << "" << true << 0 << true << SendResult{0, 1};
    }
    void theRelayToTheHub() {
        QFETCH(QString, routed);
        QFETCH(QString, pushed);
        QFETCH(bool, waitsOut);
        QFETCH(int, printedHere);
        QFETCH(bool, relayed);
        QFETCH(SendResult, result);
        SpoolRig rig;
        FakePrinter printer;
        rig.link->hub = true;
        rig.link->routed = routed;
        // The callback is kept inside the link, so it takes a plain pointer to it and no share in
        // its ownership.
        FakeSpoolLink* link = rig.link.get();
        rig.link->afterSubmit = [link, pushed](const QString& id) {
            if (pushed == QLatin1String("received"))
                link->received.add(hubEvent(id));
            else if (pushed == QLatin1String("ok"))
                link->results.add(hubEvent(id, QStringLiteral("ok"), true));
            else if (pushed == QLatin1String("failed"))
                link->results.add(hubEvent(id, QStringLiteral("ok"), false));
        };
        const PrintJob job = ticketFor(QStringLiteral("order:12"), printer.port());
        auto sent = startSend(rig, {job});
        if (waitsOut) {
            // The relay's log line shows that the submit is done. The clock moves only after it,
            // so that the 8 s fall within the wait for the hub.
            QTRY_VERIFY(rig.logged(QStringLiteral("relay")).size() == 1);
            QCoreApplication::processEvents();
            QVERIFY(!sent->finished);
            rig.advance(8s);
        }
        QTRY_VERIFY(sent->finished);
        QCOMPARE(sent->value, result);
        QCOMPARE(rig.link->submitted.size(), 1);
        // The hub gets the bytes as the job holds them, in Base64 and without the source label,
        // together with the ticket's own label and area.
        QCOMPARE(rig.link->submitted.first(),
                 (QJsonObject{{"jobId", "order:12"},
                              {"area", "Kitchen"},
                              {"payloadType", "bytes"},
                              {"bytesB64", QString::fromLatin1(job.bytes.toBase64())},
                              {"label", "KOT 12"}}));
        // When nothing is printed here there is no connection to wait for, and the count below
        // checks for zero.
        if (printedHere)
            QVERIFY(printer.waitForClosed(printedHere));
        QCOMPARE(printer.connectionCount(), printedHere);
        QCOMPARE(rig.jobs().size(), relayed ? 1 : 0);
        if (relayed) {
            QVERIFY(rig.jobs().first()->relayed);
            // The 90 s given to the hub count from this time. In the row that waits, the clock
            // moved 8 s after the submit, so the time is taken when the wait ends.
            QCOMPARE(rig.jobs().first()->relayedAt, AppClock::now());
            // The hub's job is not stored: after a restart it is gone.
            QCOMPARE(rig.storedIds(), QStringList());
            // A relayed job lives in memory alone. The hub may have printed it by now, so bringing
            // it back could print a second copy.
            rig.restart();
            rig.spool();
            QCoreApplication::processEvents();
            QVERIFY(rig.jobs().isEmpty());
        }
    }

    // A restaurant whose printers only the hub reaches gets the tickets of a printer without an
    // area too: the hub prints them on every printer it has.
    void aTicketWithoutAreaGoesToTheHubToo_data() {
        // A null area and one of spaces are both "no area" to the spool, though they look
        // different in the submit.
        QTest::addColumn<QString>("area");
        QTest::newRow("no area") << QString();
        QTest::newRow("blank area") << QStringLiteral("  ");
    }
    void aTicketWithoutAreaGoesToTheHubToo() {
        QFETCH(QString, area);
        SpoolRig rig;
        FakePrinter printer;
        rig.link->hub = true;
        rig.link->routed = QStringLiteral("hub");
        FakeSpoolLink* link = rig.link.get();
        rig.link->afterSubmit = [link](const QString& id) { link->received.add(hubEvent(id)); };
        auto sent = startSend(rig, {ticketFor(QStringLiteral("order:12"), printer.port(), area)});
        QTRY_VERIFY(sent->finished);
        QCOMPARE(sent->value, (SendResult{0, 1}));
        QCOMPARE(rig.link->submitted.size(), 1);
        // The area goes out as it was given: a null one as an empty text, a blank one with its
        // spaces.
        QCOMPARE(rig.link->submitted.first().value("area").toString(), area.isNull() ? QString() : area);
        QCOMPARE(printer.connectionCount(), 0);
        QVERIFY(rig.jobs().first()->relayed);
    }

    void aSilentHubPrintsHereAt90sAndTellsTheServerOnce() {
        SpoolRig rig;
        FakePrinter first;
        FakePrinter second;
        rig.link->hub = true;
        // With "timeout" the tickets stay relayed and no word from the hub ever follows, which is
        // the silence this test needs.
        rig.link->routed = QStringLiteral("timeout");
        // Two printers of one area with the same ticket: the hub prints the area's printers itself,
        // so one relay carries both.
        auto sent = startSend(rig, {ticketFor(QStringLiteral("order:12:p7"), first.port()),
                                    ticketFor(QStringLiteral("order:12:p8"), second.port())});
        QTRY_VERIFY(sent->finished);
        // Both tickets count as left over, although a single submit stands for them.
        QCOMPARE(sent->value, (SendResult{0, 2}));
        QCOMPARE(rig.link->submitted.size(), 1);
        QVERIFY(rig.job(QStringLiteral("order:12:p7"))->relayed &&
                rig.job(QStringLiteral("order:12:p8"))->relayed);

        // One millisecond short of the 90 s, both must still be the hub's.
        rig.advance(89999ms);
        QCoreApplication::processEvents();
        QVERIFY(rig.job(QStringLiteral("order:12:p7"))->relayed);
        QCOMPARE(first.connectionCount() + second.connectionCount(), 0);
        rig.advance(1ms);
        QTRY_VERIFY(rig.jobs().isEmpty());
        QVERIFY(first.waitForClosed(1) && second.waitForClosed(1));
        // The server knows the order and not its copies: the ":p7" and ":p8" are cut off, and two
        // copies falling back in one pass are announced once.
        QCOMPARE(rig.link->announced, QStringList{"order:12"});
        QCOMPARE(rig.logged(QStringLiteral("spool")).filter("hub went quiet 90s; printing here").size(), 2);
        // Neither the tickets nor the announcement may come again once the fallback is done.
        rig.advance(300s);
        QCOMPARE(first.connectionCount(), 1);
        QCOMPARE(second.connectionCount(), 1);
        QCOMPARE(rig.link->announced, QStringList{"order:12"});
    }

    // Copies of one order that fall back in two passes each tell the server, the later one too.
    void eachPassThatPrintsACopyHereTellsTheServer() {
        // The second copy is sent 30 s after the first and under another area, so it is relayed by
        // itself and falls due 30 s later.
        SpoolRig rig;
        FakePrinter first;
        FakePrinter second;
        rig.link->hub = true;
        rig.link->routed = QStringLiteral("timeout");
        auto sent = startSend(rig, {ticketFor(QStringLiteral("order:12:p7"), first.port())});
        QTRY_VERIFY(sent->finished);
        rig.advance(30s);
        auto later = startSend(rig, {ticketFor(QStringLiteral("order:12:p8"), second.port(), "Bar")});
        QTRY_VERIFY(later->finished);
        // At 90 s the first copy is due, while the second has waited 60 s and stays with the hub.
        rig.advance(60s);
        QVERIFY(first.waitForClosed(1));
        QCOMPARE(rig.link->announced, QStringList{"order:12"});
        rig.advance(30s);
        QVERIFY(second.waitForClosed(1));
        // An announcement made for the order before does not silence the later one, because a
        // different copy has printed here since.
        QCOMPARE(rig.link->announced, (QStringList{"order:12", "order:12"}));
        QTRY_VERIFY(rig.jobs().isEmpty());
    }

    // The hub prints a relayed ticket on every printer of its area, and one without an area on every
    // printer it has: one relay carries each such group, and its outcome covers the group.
    void oneRelayPerAreaAndTicketAndItsOutcomeCoversTheGroup_data() {
        // Tickets "a" and "b" are the same kitchen ticket in each row; the third one, "c", varies
        // in its area and its bytes.
        QTest::addColumn<QString>("third");       // the counter's area
        QTest::addColumn<bool>("sameTicket");     // the counter gets the kitchen's ticket
        QTest::addColumn<QStringList>("relayed"); // "job area" of each submit
        // "b" shares area and bytes with "a" and needs no submit. "c" has the same bytes but
        // another area, so it goes by itself.
        QTest::newRow("another area") << "Counter" << true << QStringList{"a Kitchen", "c Counter"};
        // The bytes differ, so the relay of "c" for every printer does not carry the kitchen's
        // ticket. The expected text ends in three spaces: one separator and the two of the area.
        QTest::newRow("another ticket without an area") << "  " << false << QStringList{"a Kitchen", "c   "};
        // The ticket of lines no area takes, for every printer: relayed once, without its area,
        // before the copies under an area that it prints too.
        QTest::newRow("the same ticket without an area") << "  " << true << QStringList{"c   "};
        // As with a blank area, "c" goes first and carries "a" and "b"; just the area in the
        // submit is empty.
        QTest::newRow("the same ticket with no area at all") << QString() << true << QStringList{"c "};
    }
    void oneRelayPerAreaAndTicketAndItsOutcomeCoversTheGroup() {
        QFETCH(QString, third);
        QFETCH(bool, sameTicket);
        QFETCH(QStringList, relayed);
        SpoolRig rig;
        FakePrinter first;
        FakePrinter second;
        FakePrinter counter;
        rig.link->hub = true;
        rig.link->routed = QStringLiteral("hub");
        FakeSpoolLink* link = rig.link.get();
        link->afterSubmit = [link](const QString& id) { link->received.add(hubEvent(id)); };
        const QString a = QStringLiteral("a");
        const QString c = QStringLiteral("c");
        // The length is given because the ticket ends in a zero byte, which would otherwise be
        // taken for the end of the text. The 12 bytes count the escapes as one each.
        const QByteArray bill("\x1b@BILL 7\n\x1dV\x00", 12);
        auto sent = startSend(rig, {ticketFor(a, first.port()), ticketFor(QStringLiteral("b"), second.port()),
                                    sameTicket ? ticketFor(c, counter.port(), third)
                                               : ticketFor(c, counter.port(), third, bill)});
        QTRY_VERIFY(sent->finished);
        // All three wait for the hub, whichever of them the submits named.
        QCOMPARE(sent->value, (SendResult{0, 3}));
        QStringList submits;
        for (const QJsonObject& submit : rig.link->submitted)
            submits.append(submit.value("jobId").toString() + u' ' + submit.value("area").toString());
        QCOMPARE(submits, relayed);
        // In the order they came, whatever order they went in.
        QCOMPARE(rig.ids(), (QStringList{"a", "b", "c"}));
        for (const auto& job : rig.jobs())
            QVERIFY(job->relayed);

        // Reports success for the submitted ids alone. The ids a relay carried get no event of
        // their own, so they can leave the list only through the one that led them.
        for (const QString& submit : relayed) {
            const QString lead = submit.section(u' ', 0, 0);
            link->results.add(hubEvent(lead, QStringLiteral("ok"), true));
            // The lead must be gone before the next result is sent, so each result is seen to work
            // by itself.
            QTRY_VERIFY(!rig.ids().contains(lead));
        }
        QTRY_VERIFY(rig.jobs().isEmpty());
        // A carried copy wrongly left behind would print here after 90 s.
        rig.advance(120s);
        QCOMPARE(first.connectionCount() + second.connectionCount() + counter.connectionCount(), 0);
    }

    // The till stopped once the relay of a ticket without an area was on its way, before the same
    // ticket under an area went with it: the hub prints that relay on every printer, so the copy
    // under the area may have printed too. Both wait for a person; nothing is sent by itself.
    void aRestoredRelayForEveryPrinterHoldsTheSameTicketUnderAreas() {
        SpoolRig rig;
        FakePrinter kitchen;
        FakePrinter counter;
        FakePrinter bar;
        // The rig's store is used as its memory base class so that a journal can be put in byte
        // for byte.
        auto& store = static_cast<MemoryPreferenceStore&>(rig.store());
        const QByteArray other("\x1b@BILL 7\n\x1dV\x00", 12);
        // The stored order is "a", "c", "b", with an open mark for "c". "a" has the bytes of "c"
        // under an area, while "b" has different ones.
        QByteArray journal = ticketFor(QStringLiteral("a"), kitchen.port()).toStoredText() + '\n';
        journal += ticketFor(QStringLiteral("c"), counter.port(), QString()).toStoredText() + '\n';
        journal +=
            ticketFor(QStringLiteral("b"), bar.port(), QStringLiteral("Bar"), other).toStoredText() + '\n';
        journal += SpoolStore::sendingLine(QStringLiteral("c")) + '\n';
        store.putJournal(PrintSpool::kStoreKey, journal);
        rig.restart();
        rig.spool();
        // The restored list keeps the stored order, although "c" was judged before "a", as the log
        // below shows.
        QTRY_COMPARE(rig.ids(), (QStringList{"a", "c", "b"}));
        QVERIFY(rig.job(QStringLiteral("a"))->held);
        QVERIFY(rig.job(QStringLiteral("c"))->held);
        // The person sees the same reason for both, since the doubt about "a" comes from the relay
        // of "c".
        QCOMPARE(rig.job(QStringLiteral("a"))->lastError, rig.job(QStringLiteral("c"))->lastError);
        QCOMPARE(rig.logged(QStringLiteral("spool")).filter(QStringLiteral("may have printed")),
                 (QStringList{"restored a ticket that may have printed; held [c]",
                              "restored a ticket a relay of the same ticket may have printed; held [a]"}));
        // Another ticket is not the relay's: it prints.
        QVERIFY(bar.waitForClosed(1));
        rig.advance(120s);
        QCOMPARE(kitchen.connectionCount() + counter.connectionCount(), 0);
        QCOMPARE(bar.connectionCount(), 1);
        // The printed "b" is out of the store, and the two held ones remain for the next start.
        QCOMPARE(rig.storedIds(), (QStringList{"a", "c"}));
    }

    // A relay and the copies it carries leave the journal in one write, the carried ones first: a
    // till stopped anywhere in the journal after the relay went never sends by itself a copy the
    // hub may have printed with it.
    void aStopAnywhereAfterARelayNeverSendsWhatItCarried_data() {
        // The rows pair the two kinds of group with the two ways its relay can end, because each
        // writes a different tail to the journal.
        QTest::addColumn<QString>("leadArea");
        QTest::addColumn<bool>("printedAtOnce");
        QTest::newRow("without an area, the hub holds it") << QString() << false;
        QTest::newRow("without an area, the hub printed it") << QString() << true;
        QTest::newRow("under the same area, the hub holds it") << QStringLiteral("Kitchen") << false;
        QTest::newRow("under the same area, the hub printed it") << QStringLiteral("Kitchen") << true;
    }
    void aStopAnywhereAfterARelayNeverSendsWhatItCarried() {
        QFETCH(QString, leadArea);
        QFETCH(bool, printedAtOnce);
        // The printers live outside the block of the first rig, so their ports stay open for the
        // restarts tried further down.
        FakePrinter kitchen;
        FakePrinter grill;
        FakePrinter counter;
        // The ticket that leads the group: without an area "c" goes first since it covers every
        // printer, otherwise the first of the three in the call.
        const QString lead = leadArea.isNull() ? QStringLiteral("c") : QStringLiteral("a");
        QByteArray journal;
        {
            SpoolRig rig;
            rig.link->hub = true;
            rig.link->routed = QStringLiteral("hub");
            FakeSpoolLink* link = rig.link.get();
            link->afterSubmit = [link, printedAtOnce](const QString& id) {
                if (printedAtOnce)
                    link->results.add(hubEvent(id, QStringLiteral("ok"), true));
                else
                    link->received.add(hubEvent(id));
            };
            auto sent = startSend(rig, {ticketFor(QStringLiteral("a"), kitchen.port()),
                                        ticketFor(QStringLiteral("b"), grill.port()),
                                        ticketFor(QStringLiteral("c"), counter.port(), leadArea)});
            QTRY_VERIFY(sent->finished);
            QCOMPARE(rig.link->submitted.size(), 1);
            QCOMPARE(rig.link->submitted[0].value("jobId").toString(), lead);
            // The journal is copied before the rig ends, and the restarts below work on pieces of
            // this copy.
            journal = rig.store().journal(PrintSpool::kStoreKey).bytes;
        }
        // The journal ends with a line end, so the last piece is empty. The loop below relies on
        // it: its last round keeps the whole journal.
        const QByteArrayList lines = journal.split('\n');
        qsizetype mark = -1;
        for (qsizetype i = 0; i < lines.size() && mark < 0; ++i) {
            // The first mark for the lead is the point from which the hub may have printed. Stops
            // before it are free to print and are left out.
            if (marksSending(lines[i], lead))
                mark = i;
        }
        QVERIFY(mark >= 0);
        // Every stop from the relay's mark on: at a line's end, and halfway through the next line.
        for (qsizetype kept = mark + 1; kept < lines.size(); ++kept) {
            // kept counts whole lines. It starts just past the mark, so the mark is part of every
            // journal tried.
            QByteArray whole;
            for (qsizetype i = 0; i < kept; ++i)
                whole += lines[i] + '\n';
            // Each stop is tried twice: cleanly after a line, and with half of the next line
            // behind it and no line end.
            for (const QByteArray& left : {whole, whole + lines[kept].left(lines[kept].size() / 2)}) {
                // A new rig for each piece, so that nothing learned from one restart reaches the
                // next.
                SpoolRig after;
                after.storeAs<MemoryPreferenceStore>().putJournal(PrintSpool::kStoreKey, left);
                after.spool();
                // The pass after the restore must end before the clock moves, and then the one
                // that the two minutes may have started.
                QTRY_VERIFY(!after.spool().isPumping());
                after.advance(120s);
                QTRY_VERIFY(!after.spool().isPumping());
                // Jobs still in the list must be held. A job that had printed would be missing
                // from it, and the connection counts after the loop catch that case.
                for (const auto& job : after.jobs())
                    QVERIFY2(job->held, qPrintable(job->id + QStringLiteral(" not held after ") + QString::fromUtf8(left)));
            }
        }
        QCOMPARE(kitchen.connectionCount() + grill.connectionCount() + counter.connectionCount(), 0);
    }

    // The hub printed the first ticket while the same call still relayed the second: the first is
    // done, not left to print here once the hub seems silent.
    void aHubOutcomeDuringTheSameCallReachesItsJob() {
        // Two tickets for two areas need two relays. The result for the first arrives while the
        // call is busy with the second.
        SpoolRig rig;
        FakePrinter kitchen;
        FakePrinter bar;
        rig.link->hub = true;
        rig.link->routed = QStringLiteral("hub");
        FakeSpoolLink* link = rig.link.get();
        const QString first = QStringLiteral("order:12:pk");
        const QString second = QStringLiteral("order:13:pb");
        link->afterSubmit = [link, first](const QString& id) {
            // The submit of the second ticket is the moment to report the first, which by then has
            // been received and set aside by the same call.
            if (id != first)
                link->results.add(hubEvent(first, QStringLiteral("ok"), true));
            link->received.add(hubEvent(id));
        };
        auto sent = startSend(
            rig, {ticketFor(first, kitchen.port()), ticketFor(second, bar.port(), QStringLiteral("Bar"))});
        QTRY_VERIFY(sent->finished);
        // The answer counts the first as printed although its own relay had ended with "received":
        // the later result still reached it.
        QCOMPARE(sent->value, (SendResult{1, 1}));
        QCOMPARE(rig.ids(), QStringList{second});
        // Past 90 s, a first ticket left as relayed would print at the kitchen.
        rig.advance(120s);
        QCOMPARE(kitchen.connectionCount(), 0);
    }

    void theHubsOutcomesReachTheCoveredJobs_data() {
        // Each row sends one outcome for "order:12". The copies ":p7" and ":p8" are covered by it;
        // "order:123" begins with the same text and "h" has nothing to do with it, so both must
        // stay.
        QTest::addColumn<QString>("event");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QStringList>("heldLeft");
        QTest::addColumn<int>("printedHere");
        QTest::newRow("printed") << "result ok" << QStringList{"order:123", "h"} << QStringList{"h"} << 0;
        // The hub could not print, so the two covered copies print here; the held "h" on the same
        // printer must not go with them.
        QTest::newRow("failed") << "result failed" << QStringList{"order:123", "h"} << QStringList{"h"} << 2;
        QTest::newRow("handed back") << "fallback" << QStringList{"order:123", "h"} << QStringList{"h"} << 2;
        // A backlog is a fallback that a person should look at first, so the two copies stay in
        // the list held and do not print.
        QTest::newRow("backlog") << "fallback backlog"
                                 << QStringList{"order:12:p7", "order:12:p8", "order:123", "h"}
                                 << QStringList{"order:12:p7", "order:12:p8", "h"} << 0;
        // The hub can also run on this machine. Its outcome then comes as a direct call instead of
        // an event and must have the same effect.
        QTest::newRow("this machine's hub printed")
            << "hub ok" << QStringList{"order:123", "h"} << QStringList{"h"} << 0;
        QTest::newRow("this machine's hub failed")
            << "hub failed" << QStringList{"order:123", "h"} << QStringList{"h"} << 2;
    }
    void theHubsOutcomesReachTheCoveredJobs() {
        QFETCH(QString, event);
        QFETCH(QStringList, left);
        QFETCH(QStringList, heldLeft);
        QFETCH(int, printedHere);
        SpoolRig rig;
        FakePrinter printer;
        PrintJob held = ticketFor(QStringLiteral("h"), printer.port());
        held.held = true;
        // Three copies wait for the hub and one ticket is held for a person. All go to one
        // printer, so its connection count covers them together.
        rig.spool().hold({standbyFor(QStringLiteral("order:12:p7"), printer.port()),
                          standbyFor(QStringLiteral("order:12:p8"), printer.port()),
                          standbyFor(QStringLiteral("order:123"), printer.port()), held});
        const QString order = QStringLiteral("order:12");
        if (event == QLatin1String("result ok"))
            rig.link->results.add(hubEvent(order, QStringLiteral("ok"), true));
        else if (event == QLatin1String("result failed"))
            rig.link->results.add(hubEvent(order, QStringLiteral("ok"), false));
        else if (event == QLatin1String("fallback"))
            rig.link->fallbacks.add(hubEvent(order));
        else if (event == QLatin1String("fallback backlog"))
            rig.link->fallbacks.add(hubEvent(order, QStringLiteral("backlog"), true));
        else if (event == QLatin1String("hub ok"))
            rig.spool().hubFinished(order, true);
        else
            rig.spool().hubFinished(order, false);
        // An outcome for another order's id, or without an id, changes nothing.
        rig.link->results.add(QJsonObject{{"ok", true}});
        QTRY_COMPARE(rig.ids(), left);
        // The held count comes from the spool, and the ids are compared one by one further down.
        QTRY_COMPARE(rig.spool().heldCount(), int(heldLeft.size()));
        if (printedHere)
            QVERIFY(printer.waitForClosed(printedHere));
        QTRY_VERIFY(!rig.spool().isPumping());
        QCOMPARE(printer.connectionCount(), printedHere);
        QStringList heldIds;
        for (const auto& job : rig.jobs()) {
            if (job->held) {
                heldIds.append(job->id);
                // A held job belongs to the person and not to the hub, so a backlog must also
                // clear the relayed flag.
                QVERIFY(!job->relayed);
            }
        }
        QCOMPARE(heldIds, heldLeft);
        // The id has to match as a whole or up to a colon. A plain comparison of beginnings would
        // have taken order 123 for order 12.
        QVERIFY(rig.job(QStringLiteral("order:123"))->relayed);
        // Copies left to the hub are not stored, so just the held ones are found here.
        QCOMPARE(rig.storedIds(), heldLeft);
        if (event == QLatin1String("fallback backlog")) {
            // A copy the hub has handed back must not be relayed again when it is released, or it
            // could go round in circles.
            QVERIFY(!rig.job(QStringLiteral("order:12:p7"))->relayable);
            QCOMPARE(rig.logged(QStringLiteral("spool")).filter("backlog").size(), 1);
        }
    }

    // Events of the hub can overtake the copies they are about. The spool remembers the outcome of
    // an order and applies it when the copy comes in.
    void anOutcomeBeforeTheCopiesArriveStillCoversThem() {
        SpoolRig rig;
        FakePrinter printer;
        // The spool has to exist before the events are sent, because nothing would be listening
        // for them otherwise.
        rig.spool();
        rig.link->results.add(hubEvent(QStringLiteral("order:12"), QStringLiteral("ok"), true));
        rig.link->fallbacks.add(hubEvent(QStringLiteral("order:14")));
        // Waits for the spool to take in the events; hold() below must find them already noted.
        QTRY_VERIFY(rig.spool().handedBack().contains(QStringLiteral("order:14")));
        rig.spool().hold({standbyFor(QStringLiteral("order:12:p7"), printer.port()),
                          standbyFor(QStringLiteral("order:14:p7"), printer.port())});
        // Order 12 was printed by the hub and is turned away. Order 14 was handed back, so it is
        // kept and printed here.
        QCOMPARE(rig.ids(), QStringList{"order:14:p7"});
        QVERIFY(
            rig.logged(QStringLiteral("spool")).contains("not held: hub already printed it [order:12:p7]"));
        const auto handed = rig.job(QStringLiteral("order:14:p7"));
        QVERIFY(!handed->relayed && !handed->relayable);
        // Moves no time; it lets the timers due now fire, which starts the pass for the new job.
        rig.advance(0ms);
        QTRY_VERIFY(rig.jobs().isEmpty());
        QCOMPARE(printer.connectionCount(), 1);

        // Forgotten after 600 s.
        rig.advance(601s);
        // 601 s is just past the limit, so the outcome of order 12 no longer counts and a new copy
        // of it is kept.
        rig.spool().hold({standbyFor(QStringLiteral("order:12:p9"), printer.port())});
        QCOMPARE(rig.ids(), QStringList{"order:12:p9"});
    }

    // A failed result normally makes a covered copy print here. A held one keeps waiting, and the
    // result is noted on it.
    void aFailedResultLeavesAHeldJobHeld() {
        SpoolRig rig;
        FakePrinter printer;
        PrintJob held = ticketFor(QStringLiteral("order:12:p7"), printer.port());
        held.held = true;
        rig.spool().hold({held});
        rig.link->results.add(hubEvent(QStringLiteral("order:12"), QStringLiteral("ok"), false));
        // relayable turning false shows that the result has arrived; checking held before that
        // would prove nothing.
        QTRY_VERIFY(!rig.job(QStringLiteral("order:12:p7"))->relayable);
        QVERIFY(rig.job(QStringLiteral("order:12:p7"))->held);
        rig.advance(60s);
        QCOMPARE(printer.connectionCount(), 0);
    }

    void restoringHoldsWhatAPersonShouldSee_data() {
        // An age is given in seconds before the restart. A negative one stands for a ticket stored
        // as held.
        QTest::addColumn<QList<int>>("agesInSeconds"); // one per stored job; negative: stored held
        QTest::addColumn<QStringList>("held");
        QTest::addColumn<QStringList>("logged");
        // More than five tickets that would print at once are all held, however fresh they are,
        // and one line reports them together.
        QTest::newRow("six fresh: all held")
            << QList<int>{0, 0, 0, 0, 0, 0} << QStringList{"j0", "j1", "j2", "j3", "j4", "j5"}
            << QStringList{"restored 6 tickets; held for review, not printed"};
        // Up to five, each is judged by its age. 600 s still prints and 601 s is held, so the
        // limit itself counts as fresh.
        QTest::newRow("five: only the old")
            << QList<int>{0, 601, 600, 10, 5000} << QStringList{"j1", "j4"}
            << QStringList{"restored an old ticket; held [j1]", "restored an old ticket; held [j4]"};
        // Tickets already held do not count towards the five: of seven, five remain and print. The
        // two stay held without a new log line.
        QTest::newRow("seven with two held")
            << QList<int>{-1, 0, 0, -1, 0, 0, 0} << QStringList{"j0", "j3"} << QStringList{};
    }
    void restoringHoldsWhatAPersonShouldSee() {
        QFETCH(QList<int>, agesInSeconds);
        QFETCH(QStringList, held);
        QFETCH(QStringList, logged);
        SpoolRig rig;
        FakePrinter printer;
        QStringList stored;
        QStringList all;
        for (int i = 0; i < agesInSeconds.size(); ++i) {
            PrintJob job = ticketFor(QStringLiteral("j%1").arg(i), printer.port());
            // A negative age is taken as zero, so a stored held ticket is fresh and is held
            // because of its flag, not its age.
            job.createdAt = AppClock::now().addSecs(-std::max(agesInSeconds[i], 0));
            job.held = agesInSeconds[i] < 0;
            stored.append(QString::fromUtf8(job.toStoredText()));
            all.append(job.id);
        }
        // The tickets are stored as the text list of an older till, so this also runs the way such
        // a queue is read.
        QVERIFY(rig.store().setTextList(PrintSpool::kStoreKey, stored));
        rig.restart();
        rig.spool();
        // A ticket is either still listed or has closed a connection, and the two add up to all of
        // them once the printing is over.
        QTRY_COMPARE(rig.ids().size() + printer.closedCount(), all.size());
        QTRY_VERIFY(!rig.spool().isPumping());
        QCOMPARE(rig.ids(), held);
        for (const auto& job : rig.jobs())
            QVERIFY(job->held);
        QCOMPARE(printer.connectionCount(), all.size() - held.size());
        // After the restore the store holds what the list holds, so the next start finds the same
        // held tickets.
        QCOMPARE(rig.storedIds(), held);
        QStringList restoredLines = rig.logged(QStringLiteral("spool")).filter(QStringLiteral("restored"));
        QCOMPARE(restoredLines, logged);
    }

    // A long stored queue comes back a slice per turn of the event loop, so the screen is not held
    // for all of it at once; a call that needs the queue meanwhile reads the rest at once.
    void aLongQueueIsRestoredASlicePerTurn_data() {
        // Both rows must end with the same queue. In the second one, hold() comes while the
        // restore is still going on.
        QTest::addColumn<bool>("calledMidway");
        QTest::newRow("left to its turns") << false;
        QTest::newRow("a call needs it midway") << true;
    }
    void aLongQueueIsRestoredASlicePerTurn() {
        QFETCH(bool, calledMidway);
        SpoolRig rig;
        FakePrinter printer;
        QHash<QString, QByteArray> tickets;
        // Twelve tickets of about 100 KB are more than 1 MB, too much for a few turns. Twelve is
        // also above five, so all of them are held and none prints.
        const QByteArrayList journal = longQueue(12, printer.port(), tickets);
        QStringList all;
        for (int i = 0; i < 12; ++i)
            all.append(QStringLiteral("j%1").arg(i));
        QVERIFY(rig.store().replaceJournal(PrintSpool::kStoreKey, journal));
        rig.restart();
        rig.spool();
        int turns = 0;
        // Three turns are not enough for the journal, and until it is read whole the list stays
        // empty: no half of a queue is shown.
        for (; turns < 3; ++turns) {
            QCoreApplication::processEvents();
            QVERIFY(rig.ids().isEmpty());
        }
        if (calledMidway) {
            PrintJob late = ticketFor(QStringLiteral("late"), printer.port());
            late.held = true;
            // The new job must go behind the stored ones, and its id must be compared with theirs,
            // so hold() cannot go on before all are read.
            rig.spool().hold({late});
            QCOMPARE(rig.ids(), all + QStringList{"late"});
        }
        // Limited to 100 turns so that a restore that never ends fails the test instead of hanging
        // it.
        while (rig.ids().isEmpty() && turns < 100) {
            QCoreApplication::processEvents();
            ++turns;
        }
        QTRY_VERIFY(!rig.spool().isPumping());
        // In the second row, turns planned before the call may still be waiting. They must find
        // nothing left to do and not add the queue again.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();

        QCOMPARE(rig.ids(), calledMidway ? all + QStringList{"late"} : all);
        for (const QString& id : all) {
            QVERIFY(rig.job(id)->held);
            QCOMPARE(rig.job(id)->bytes, tickets[id]);
        }
        QCOMPARE(rig.storedIds(), rig.ids());
        // Twelve and not thirteen: the late ticket was held by the call and is no part of what was
        // restored.
        QCOMPARE(rig.logged(QStringLiteral("spool")).filter(QStringLiteral("restored")),
                 QStringList{"restored 12 tickets; held for review, not printed"});
        QCOMPARE(printer.connectionCount(), 0);
    }

    void aLongJournalIsReadASlicePerTurn() {
        SpoolRig rig;
        FakePrinter printer;
        auto& store = static_cast<MemoryPreferenceStore&>(rig.store());
        QHash<QString, QByteArray> tickets;
        // Built as raw bytes, because the test needs a last line without its end, as a stopped
        // write leaves it.
        QByteArray journal = longQueue(12, printer.port(), tickets).join('\n') + '\n';
        QStringList kept;
        for (int i = 0; i < 12; ++i) {
            // "j3" is removed by a later line and must not come back, even though the removal is
            // read in a later slice than the ticket.
            if (i != 3)
                kept.append(QStringLiteral("j%1").arg(i));
        }
        journal += SpoolStore::removalLine(QStringLiteral("j3")) + '\n';
        journal += SpoolStore::sendingLine(QStringLiteral("j5")) + '\n';
        const QByteArray torn = ticketFor(QStringLiteral("torn"), printer.port()).toStoredText();
        // Half of the line is enough for the id to be read but not for the whole ticket.
        journal += torn.first(torn.size() / 2);
        store.putJournal(PrintSpool::kStoreKey, journal);
        rig.restart();
        rig.spool();
        qsizetype turnsReading = 0;
        for (int turn = 0; rig.ids().isEmpty() && turn < 100; ++turn) {
            // The store records each slice read from it, so the difference over one turn is what
            // that turn cost.
            const qsizetype before = store.journalSlices().size();
            QCoreApplication::processEvents();
            const qsizetype read = store.journalSlices().size() - before;
            // Some turns may read nothing, but none may read two slices, which would hold the
            // screen longer.
            QVERIFY2(read <= 1, "more than one slice of the journal read on one turn");
            turnsReading += read;
        }
        // The division rounds down, so this is the least number of turns that slices of 256 KB
        // could need.
        QVERIFY(turnsReading >= journal.size() / (256 * 1024));
        for (const qsizetype slice : store.journalSlices())
            QVERIFY(slice <= 256 * 1024);
        QTRY_VERIFY(!rig.spool().isPumping());

        // The ticket cut short comes back as far as it can be read, held.
        QCOMPARE(rig.ids(), kept + QStringList{"torn"});
        for (const QString& id : kept) {
            QVERIFY(rig.job(id)->held);
            QCOMPARE(rig.job(id)->bytes, tickets[id]);
        }
        // unreadable marks a ticket that a person can see and throw away but that cannot be
        // printed.
        QVERIFY(rig.job(QStringLiteral("torn"))->held && rig.job(QStringLiteral("torn"))->unreadable);
        QCOMPARE(rig.storedIds(), kept + QStringList{"torn"});
        const QStringList logged = rig.logged(QStringLiteral("spool"));
        QVERIFY(logged.contains(QStringLiteral("restored a ticket that may have printed; held [j5]")));
        QVERIFY(logged.contains(
            QStringLiteral("the last stored ticket was cut short when the till stopped; held [torn]")));
        // Ten of the twelve: "j3" was removed, and "j5" has a line of its own because it may have
        // printed. The torn ticket is not counted here either.
        QCOMPARE(logged.filter(QStringLiteral("restored 10 tickets")).size(), 1);
        QCOMPARE(printer.connectionCount(), 0);
    }

    // The power went while a ticket's line was written: the restart shows what of it can be read
    // (its label, its printer, when), held, so a person prints it again from its table.
    void aTicketCutShortWhenTheTillStoppedIsShownAsFarAsItReads_data() {
        // The cut is placed by key and not by position, so the rows still fit if the tickets in
        // them become longer.
        QTest::addColumn<QString>("cutIn");  // the key whose value the line stops in
        QTest::addColumn<int>("more");       // characters of it that arrived
        QTest::addColumn<bool>("shown");     // a job comes back for it
        QTest::addColumn<bool>("printable"); // its ticket's bytes arrived whole
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("printer");
        QTest::addColumn<bool>("dated"); // when it was made is known
        // The label, the printer and the time come before the bytes in the stored line, so they
        // survive a cut inside the bytes.
        QTest::newRow("in its bytes") << "bytes" << 12 << true << false << "KOT 12"
                                      << "Printer 7" << true;
        // Half a label is not shown, and the printer and the time come after it and are lost. The
        // ticket is still listed, because its id arrived.
        QTest::newRow("in its label") << "label" << 5 << true << false << ""
                                      << "" << false;
        // Just the closing brace is missing. Every value is there, so the ticket can be printed
        // like any other held one.
        QTest::newRow("before its last brace") << "" << 0 << true << true << "KOT 12"
                                               << "Printer 7" << true;
        // Without a whole id the ticket could be neither named nor removed, so the line is ignored
        // and only logged.
        QTest::newRow("in its id") << "id" << 2 << false << false << ""
                                   << "" << false;
    }
    void aTicketCutShortWhenTheTillStoppedIsShownAsFarAsItReads() {
        QFETCH(QString, cutIn);
        QFETCH(int, more);
        QFETCH(bool, shown);
        QFETCH(bool, printable);
        QFETCH(QString, label);
        QFETCH(QString, printer);
        QFETCH(bool, dated);
        SpoolRig rig;
        FakePrinter kitchen;
        PrintJob a = ticketFor(QStringLiteral("a"), kitchen.port());
        a.held = true;
        PrintJob b = ticketFor(QStringLiteral("b"), kitchen.port());
        b.printerName = QStringLiteral("Printer 7");
        // Three minutes old, so that its own time differs from that of the restart, which stands
        // in for it when it was lost.
        b.createdAt = AppClock::now().addSecs(-180);
        const QByteArray line = b.toStoredText();
        // The cut lies behind the key, its two quotes and its colon, and then more characters on.
        // For "label" with 5 that is 5 + 3 + 5 = 13 characters from the opening quote; without a
        // key just the last brace goes.
        const qsizetype cut = cutIn.isEmpty()
                                  ? line.size() - 1
                                  : line.indexOf("\"" + cutIn.toLatin1() + "\":") + cutIn.size() + 3 + more;
        rig.storeAs<FlakyPreferenceStore>().putJournal(PrintSpool::kStoreKey,
                                                       a.toStoredText() + '\n' + line.first(cut));
        rig.advance(60s); // the restart comes a minute later
        rig.restart();
        rig.spool();
        QTRY_VERIFY(!rig.ids().isEmpty());
        QTRY_VERIFY(!rig.spool().isPumping());
        const QStringList logged = rig.logged(QStringLiteral("spool"));
        if (!shown) {
            // The whole line before the broken one is not affected by it.
            QCOMPARE(rig.ids(), QStringList{"a"});
            QVERIFY(logged.contains("ignored the last stored line, cut short when the till stopped"));
            return;
        }
        QCOMPARE(rig.ids(), (QStringList{"a", "b"}));
        QVERIFY(logged.contains("the last stored ticket was cut short when the till stopped; held [b]"));
        // The first run checks the restore from the cut line, the second the restore from what the
        // first one wrote back. Both must show the same ticket.
        for (int run = 0; run < 2; ++run) {
            // Fetched anew in each run, because the restart at the end of the loop builds a new
            // queue with new jobs.
            const std::shared_ptr<PrintJob> back = rig.job(QStringLiteral("b"));
            QVERIFY(back);
            QVERIFY(back->held);
            QCOMPARE(back->unreadable, !printable);
            QCOMPARE(back->label, label);
            QCOMPARE(back->printerName, printer);
            // A lost time is replaced by that of the first restart, 60 s after the start. The
            // clock does not move between the runs, and the time must not change either.
            QCOMPARE(back->createdAt, dated ? b.createdAt : SpoolRig::start().addSecs(60));
            QCOMPARE(back->bytes, printable ? b.bytes : QByteArray());
            QCOMPARE(back->lastError,
                     printable ? QStringLiteral("It was being stored when the till stopped. Print it if it "
                                                "did not come out.")
                               : QStringLiteral("It could not be read back after the till stopped. Print it "
                                                "again from its table if it did not come out."));
            // Kept as it is across the next start, until a person acts.
            QCOMPARE(rig.storedIds(), (QStringList{"a", "b"}));
            rig.restart();
            rig.spool();
            QTRY_COMPARE(rig.ids(), (QStringList{"a", "b"}));
        }
        // "Print all": what can print, prints; a ticket that could not be read back waits to be
        // thrown away.
        auto printing = rig.spool().releaseHeld();
        Q_UNUSED(printing);
        // Ticket "a" prints in any case, and "b" joins it when its bytes arrived whole.
        QTRY_VERIFY(kitchen.waitForClosed(printable ? 2 : 1));
        QTRY_VERIFY(!rig.spool().isPumping());
        QCOMPARE(rig.ids(), printable ? QStringList{} : QStringList{"b"});
        QCOMPARE(kitchen.connectionCount(), printable ? 2 : 1);
        // Throwing away is the way out for a ticket that cannot be printed, so it has to take the
        // unreadable one too.
        rig.spool().discardHeld();
        QVERIFY(rig.ids().isEmpty());
        QCOMPARE(rig.storedIds(), QStringList());
    }

    void anUnreadableStoredEntrySkipsItselfAlone() {
        SpoolRig rig;
        FakePrinter printer;
        printer.refuse();
        // Valid JSON with everything a ticket needs, but its id is a number. It has to be refused
        // like text that is no JSON at all.
        QJsonObject numberId = QJsonDocument::fromJson(ticketFor("x", 1).toStoredText()).object();
        numberId.insert("id", 7);
        // Three bad entries stand between two good ones, so a reader that gave up at the first bad
        // one would lose "b".
        QVERIFY(rig.store().setTextList(PrintSpool::kStoreKey,
                                        {QString::fromUtf8(ticketFor("a", printer.port()).toStoredText()),
                                         QStringLiteral("{not json"), QStringLiteral("[1,2]"),
                                         QString::fromUtf8(QJsonDocument(numberId).toJson()),
                                         QString::fromUtf8(ticketFor("b", printer.port()).toStoredText())}));
        rig.restart();
        rig.spool();
        QTRY_COMPARE(rig.ids(), (QStringList{"a", "b"}));
        // One log line for each: broken text, an array where an object belongs, and the number as
        // id.
        QCOMPARE(rig.logged(QStringLiteral("spool")).filter("skipped an unreadable stored ticket").size(), 3);
        QTRY_VERIFY(!rig.spool().isPumping());
        // The queue is written back without the bad entries, so they are not reported again at the
        // next start.
        QCOMPARE(rig.storedIds(), (QStringList{"a", "b"}));
    }

    void theJournalIsReplayedAndRewrittenOnce() {
        SpoolRig rig;
        FakePrinter printer;
        PrintJob a = ticketFor(QStringLiteral("a"), printer.port());
        a.held = true;
        PrintJob b = ticketFor(QStringLiteral("b"), printer.port());
        b.held = true;
        // Stands for the same ticket after some failed attempts; in the journal it comes after the
        // first form and replaces it.
        PrintJob aChanged = a;
        aChanged.attempts = 4;
        aChanged.lastError = QStringLiteral("Printer off");
        PrintJob c = ticketFor(QStringLiteral("c"), printer.port());
        c.held = true;
        QByteArray journal;
        // "a" is changed after "b" was stored but keeps its first place. "b" is removed, stored
        // again and removed again, so it must be gone. The broken line in the middle harms neither
        // neighbour.
        for (const QByteArray& line :
             {a.toStoredText(), b.toStoredText(), aChanged.toStoredText(),
              SpoolStore::removalLine(QStringLiteral("b")), c.toStoredText(), QByteArray("{not json"),
              b.toStoredText(), SpoolStore::removalLine(QStringLiteral("b"))})
            journal += line + '\n';
        journal += c.toStoredText().left(40); // the append a kill cut short
        rig.storeAs<FlakyPreferenceStore>().putJournal(PrintSpool::kStoreKey, journal);
        rig.restart();
        rig.spool();
        QTRY_COMPARE(rig.ids(), (QStringList{"a", "c"}));
        QCOMPARE(rig.job(QStringLiteral("a"))->attempts, 4);
        QCOMPARE(rig.job(QStringLiteral("a"))->lastError, QStringLiteral("Printer off"));
        // Replaced and removed lines are ordinary and log nothing. The complete line that is
        // broken and the one cut short at the end are told apart.
        QCOMPARE(rig.logged(QStringLiteral("spool")),
                 (QStringList{"skipped an unreadable stored ticket: not a JSON object",
                              "ignored the last stored line, cut short when the till stopped"}));
        // Compacted: one line per live job, nothing cut short left to glue the next line to.
        const QByteArray rewritten = rig.store().journal(PrintSpool::kStoreKey).bytes;
        QCOMPARE(rewritten, rig.job("a")->toStoredText() + '\n' + rig.job("c")->toStoredText() + '\n');
        QCOMPARE(printer.connectionCount(), 0);
    }

    void aQueueOfAnOlderTillMovesIntoTheJournalOnce_data() {
        // In the second row the journal already has both tickets and the removal of "b", while the
        // old list still names "b".
        QTest::addColumn<bool>("journalToo"); // killed after writing the journal, before removing the list
        QTest::newRow("list only") << false;
        QTest::newRow("list and journal") << true;
    }
    void aQueueOfAnOlderTillMovesIntoTheJournalOnce() {
        QFETCH(bool, journalToo);
        SpoolRig rig;
        FakePrinter printer;
        QStringList older;
        // Held tickets, so that the queue is the same after both restarts and nothing is printed
        // between them.
        for (const QString id : {"a", "b"}) {
            PrintJob job = ticketFor(id, printer.port());
            job.held = true;
            older.append(QString::fromUtf8(job.toStoredText()));
        }
        QVERIFY(rig.store().setTextList(PrintSpool::kStoreKey, older));
        // The journal wins over the list when both exist. Taking the list, or joining the two,
        // would bring the printed "b" back.
        if (journalToo) // the journal is newer: "b" printed after the move
            QVERIFY(rig.store().appendJournal(
                PrintSpool::kStoreKey,
                {older[0].toUtf8(), older[1].toUtf8(), SpoolStore::removalLine(QStringLiteral("b"))},
                Durability::onDisk));
        rig.restart();
        rig.spool();
        const QStringList expected = journalToo ? QStringList{"a"} : QStringList{"a", "b"};
        QTRY_COMPARE(rig.ids(), expected);
        QCOMPARE(rig.storedIds(), expected);
        // The list is removed once the journal has it; if it stayed, it could be taken for a queue
        // again later.
        QVERIFY(!rig.store().contains(PrintSpool::kStoreKey));

        // A second start must find the queue in the journal alone, with nothing doubled and
        // nothing lost.
        rig.restart();
        rig.spool();
        QTRY_COMPARE(rig.ids(), expected);
        QCOMPARE(printer.connectionCount(), 0);
    }

    void theJournalStaysNearTheSizeOfTheQueue() {
        SpoolRig rig;
        FakePrinter printer;
        PrintJob kept = ticketFor(QStringLiteral("kept"), printer.port());
        // One ticket stays throughout, so the journal always has something that compacting must
        // keep.
        kept.held = true;
        rig.spool().hold({kept});
        const qsizetype one = rig.store().journal(PrintSpool::kStoreKey).bytes.size();
        qsizetype largest = 0;
        // Each round appends a ticket and its removal, which leaves two dead lines. Without
        // compacting, 400 rounds of more than 1 KB would pass 400 KB.
        for (int i = 0; i < 400; ++i) {
            PrintJob passing = ticketFor(QStringLiteral("passing:%1").arg(i), printer.port(), "Bar",
                                         QByteArray(1024, char('a' + i % 26)));
            passing.held = true;
            rig.spool().hold({passing});
            rig.spool().remove(passing.id);
            // Measured after every round, since the size at the end alone could hide a peak just
            // before a compaction.
            largest = std::max(largest, rig.store().journal(PrintSpool::kStoreKey).bytes.size());
        }
        QCOMPARE(rig.storedIds(), QStringList{"kept"});
        // 400 tickets of 1 KB came and went; the journal was compacted on the way.
        QVERIFY2(largest < 200 * 1024, qPrintable(QString::number(largest)));
        // Guards the test itself: if the passing tickets had never reached the journal, the limit
        // above would hold for no reason.
        QVERIFY(largest > one);
    }

    void aFailedWriteIsMadeGoodByTheNextChange() {
        SpoolRig rig;
        FakePrinter printer;
        rig.spool().hold({heldTicketFor(QStringLiteral("a"), printer.port())});
        // Just the next write fails; the ones after it succeed again.
        rig.storeAs<FlakyPreferenceStore>().failNext = 1;
        rig.spool().hold({heldTicketFor(QStringLiteral("b"), printer.port())});
        // The ticket "b" is in the queue but not in the store, and the caller of hold() was not
        // stopped by that.
        QCOMPARE(rig.storedIds(), QStringList{"a"});
        rig.spool().hold({heldTicketFor(QStringLiteral("c"), printer.port())});
        // The write for "c" also carries "b" and keeps the order of the queue. Appending "c" alone
        // would have left "b" out for good.
        QCOMPARE(rig.storedIds(), (QStringList{"a", "b", "c"}));
        QCOMPARE(rig.logged(QStringLiteral("spool")).filter("could not store").size(), 1);
        rig.restart();
        rig.spool();
        QTRY_COMPARE(rig.ids(), (QStringList{"a", "b", "c"}));
    }

    // A full disk while nothing else changes: the till's retry stores the queue once there is room.
    void aQueueTheDiskRefusedIsStoredOnceItHasRoom() {
        SpoolRig rig;
        FakePrinter printer;
        auto& store = rig.storeAs<FlakyPreferenceStore>();
        rig.spool().hold({heldTicketFor(QStringLiteral("a"), printer.port())});
        // Unlike failNext, this lasts until it is cleared, so the retry below meets a full disk as
        // well.
        store.failSavesWith(kelvane_test::noRoomAt(FileStep::write));
        rig.spool().hold({heldTicketFor(QStringLiteral("b"), printer.port())});
        QCOMPARE(rig.storedIds(), QStringList{"a"});
        QCOMPARE(storeHealth()->trouble(), StoreTrouble::diskFull);
        storeHealth()->retryUnsaved(); // still full
        QCOMPARE(rig.storedIds(), QStringList{"a"});
        // The list in memory is complete while the store is behind; the tickets can still be
        // printed.
        QCOMPARE(rig.ids(), (QStringList{"a", "b"}));

        store.failSavesWith(std::nullopt);
        // Nothing in the queue has changed since the failure, so this retry alone has to bring the
        // store up to date.
        storeHealth()->retryUnsaved();
        QCOMPARE(rig.storedIds(), (QStringList{"a", "b"}));
        QCOMPARE(storeHealth()->trouble(), StoreTrouble::none);
        // The count is taken now so that a retry with nothing to save can be seen to write
        // nothing.
        const qsizetype writes = store.writes().size();
        storeHealth()->retryUnsaved(); // nothing waits any more
        QCOMPARE(store.writes().size(), writes);
        // The refused write was logged once and the failed retry after it not again, so a disk
        // that stays full does not fill the log.
        QCOMPARE(rig.logged(QStringLiteral("spool")).filter("could not store").size(), 1);

        // A spool that ends leaves no retry behind it.
        store.failSavesWith(kelvane_test::noRoomAt(FileStep::flush));
        rig.spool().hold({heldTicketFor(QStringLiteral("c"), printer.port())});
        // The spool ends while "c" is still unsaved. Its retry must end with it, because a later
        // call would reach a spool that is gone.
        rig.restart();
        store.failSavesWith(std::nullopt);
        storeHealth()->retryUnsaved();
        // The one added write is the refused one for "c"; the retry after the restart added none.
        QCOMPARE(store.writes().size(), writes + 1);
        rig.spool();
        // "c" was never stored and is lost with its spool, while what had been stored before is
        // intact.
        QTRY_COMPARE(rig.ids(), (QStringList{"a", "b"}));
    }

    // Reads the store right after each call and without turning the event loop, so a write put off
    // until later would fail here.
    void everyChangeIsStoredBeforeTheCallReturns() {
        SpoolRig rig;
        FakePrinter printer;
        printer.refuse();
        PrintJob held = ticketFor(QStringLiteral("h"), printer.port());
        held.held = true;
        rig.spool().hold({held, ticketFor(QStringLiteral("q"), printer.port())});
        QCOMPARE(rig.storedIds(), (QStringList{"h", "q"}));
        rig.spool().remove(QStringLiteral("q"));
        QCOMPARE(rig.storedIds(), QStringList{"h"});
        // Throws away all held tickets at once; "h" is the last one, so the store ends empty.
        rig.spool().discardHeld();
        QCOMPARE(rig.storedIds(), QStringList());
        QCOMPARE(rig.logged(QStringLiteral("spool")).last(), QStringLiteral("discarded 1 held ticket(s)"));

        // Nothing held: nothing logged, nothing written.
        const int writes = rig.storeAs<FlakyPreferenceStore>().writes().size();
        const int lines = rig.logged(QStringLiteral("spool")).size();
        rig.spool().discardHeld();
        // With nothing held, the release has nothing to write, log or print, just as the discard
        // before it.
        auto release = rig.spool().releaseHeld();
        Q_UNUSED(release);
        QCOMPARE(rig.storeAs<FlakyPreferenceStore>().writes().size(), writes);
        QCOMPARE(rig.logged(QStringLiteral("spool")).size(), lines);
    }

    void aKillBetweenTwoWritesLosesNoEarlierJob() {
        SpoolRig rig;
        FakePrinter printer;
        printer.refuse();
        rig.spool().hold({ticketFor(QStringLiteral("a"), printer.port())});
        // Starts the pass for the new job without moving the time, so that its failed attempt is
        // stored before the next write is made to fail.
        rig.advance(0ms);
        QTRY_VERIFY(rig.job(QStringLiteral("a"))->attempts == 1 && !rig.spool().isPumping());
        // The next write fails, as if the till died while writing it.
        rig.storeAs<FlakyPreferenceStore>().failNext = 1;
        // Fails to store "b". The restart comes before any other change could write it again, so
        // "b" is lost and "a" must not be.
        rig.spool().hold({ticketFor(QStringLiteral("b"), printer.port())});
        QVERIFY(
            rig.logged(QStringLiteral("spool"))
                .contains(
                    "could not store the print queue; kept in memory and written again at the next change"));
        QCOMPARE(rig.storedIds(), QStringList{"a"});

        rig.restart();
        rig.spool();
        QTRY_COMPARE(rig.ids(), QStringList{"a"});
        QTRY_VERIFY(!rig.spool().isPumping());
        printer.normal();
        // Long enough for the next back-off: after a second failure the wait is 2 s, and the
        // printer is back by then.
        rig.advance(2s);
        QTRY_VERIFY(rig.jobs().isEmpty());
        QCOMPARE(printer.connectionCount(), 1);
    }

    void releasingAndRetryingPrintHere() {
        SpoolRig rig;
        FakePrinter printer;
        // A hub is within reach, so a ticket that was sent by the usual way would be relayed; the
        // empty list of submits below then means something.
        rig.link->hub = true;
        PrintJob held = ticketFor(QStringLiteral("h"), printer.port());
        held.held = true;
        rig.spool().hold({held, standbyFor(QStringLiteral("order:12:p7"), printer.port())});
        // Takes back the copy left to the hub and prints it here. The held ticket is not part of a
        // retry and stays.
        auto retry = rig.spool().retryNow();
        QTRY_COMPARE(rig.ids(), QStringList{"h"});
        // Releases this one ticket by its id; without an id, every held one that can print would
        // go.
        auto release = rig.spool().releaseHeld(QStringLiteral("h"));
        QTRY_VERIFY(rig.jobs().isEmpty());
        QVERIFY(printer.waitForClosed(2));
        // Both went straight to the printer, never to the hub.
        QVERIFY(rig.link->submitted.isEmpty());
        QVERIFY(rig.logged(QStringLiteral("spool")).contains("released 1 held ticket(s) to print"));
    }

    void clearingDropsRelayedJobsToo() {
        SpoolRig rig;
        FakePrinter printer;
        // A copy that waits for the hub is not stored, so clearing the store alone would miss it.
        rig.spool().hold({standbyFor(QStringLiteral("order:12:p7"), printer.port())});
        rig.spool().clear();
        QVERIFY(rig.jobs().isEmpty());
        // A failed result would make a waiting copy print here, so it tests that the copy is
        // really gone.
        rig.link->results.add(hubEvent(QStringLiteral("order:12"), QStringLiteral("ok"), false));
        // The order showing up among those handed back proves that the result was handled. The
        // time moves only after that.
        QTRY_VERIFY(rig.spool().handedBack().contains(QStringLiteral("order:12")));
        rig.advance(120s);
        QCOMPARE(printer.connectionCount(), 0);
    }

    void aPassWithOnlyHeldJobsSetsNoWake() {
        SpoolRig rig;
        FakePrinter printer;
        PrintJob held = ticketFor(QStringLiteral("h"), printer.port());
        held.held = true;
        rig.spool().hold({held});
        // Counted after the hold, so the number contains the regular tick and whatever else the
        // rig keeps waiting.
        const int pending = rig.timers().pendingCount();
        rig.advance(8s); // the tick's pass
        QTRY_VERIFY(!rig.spool().isPumping());
        // A wake set for the held ticket would raise the number. As a pass cannot send it, such a
        // wake would run the spool again and again for nothing.
        QCOMPARE(rig.timers().pendingCount(), pending); // only the tick again
        QCOMPARE(printer.connectionCount(), 0);
    }
};

// The test needs an event loop but no screen. The .moc file is included below because a class with
// Q_OBJECT that is declared in a .cpp file needs its generated code in the same unit.
KELVANE_TEST_GUILESS_MAIN(TestPrintSpool)
#include "test_print_spool.moc"
