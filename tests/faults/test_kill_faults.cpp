// ctest-label: faults
// The till killed (SIGKILL) at moments of a send and started again over the same data folder: a
// child process runs the printing stack over the real preference store in a temporary LOCALAPPDATA,
// and the kitchen ticket it was handed is counted at the printer after the second run.

#include "child_process.h"
#include "fault_rig.h"

#include "support/test_main.h"
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace faults;

namespace {

// A bound only: on a loaded machine the child may take long to start and to write a large ticket.
constexpr int kWaitMs = 60000;
// Twice what the loopback buffers of this system hold for a connection nobody reads (4 MiB sent,
// 128 KiB received): the send stalls, and the journal of a ticket this size is still quick to
// write and read back.
constexpr qsizetype kKillStall = 8 * 1024 * 1024;

// One run of the till's child over the folder.
class Child : public faults::ChildProcess {
public:
    Child(const QString& folder, const QStringList& args)
        : ChildProcess(QStringLiteral(KELVANE_FAULT_CHILD), folder, args) {}
    bool saidStarting(const QString& start) const { return countStarting(start) > 0; }
    bool finishedWell() { return ChildProcess::finishedWell(kWaitMs); }
};

enum class Moment { afterTheQueueWrite, midFirstSend, midRetryFromTheJournal };

// A connect that neither succeeds nor fails waits this long in the child (some twelve seconds of
// the wall at its pace): the kill comes well inside it.
constexpr int kHangingConnectMs = 10 * 60 * 1000;

// Several tickets of one send, each on its own printer: the first `on` printers take tickets, the
// others are switched off until the till has been killed.
struct KilledSend {
    QString scenario;
    int tickets = 0;
    int on = 0;
    QString killAfter;    // the child's log line, up to its job id, that the kill follows
    bool release = false; // a person prints what the restart held
    QString held;         // the child's log line that tells how the restart held them
};

} // namespace

Q_DECLARE_METATYPE(Moment)
Q_DECLARE_METATYPE(KilledSend)

class TestKillFaults : public QObject {
    Q_OBJECT

    Table m_table{QStringLiteral("2-killed")};

private slots:
    void theTillKilledMidSendAndStartedAgain_data() {
        QTest::addColumn<Moment>("moment");
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("note");
        QTest::newRow("after the queue write")
            << Moment::afterTheQueueWrite << "till killed after the queue write (printer refused)"
            << "once"
            << "";
        QTest::newRow("mid first send")
            << Moment::midFirstSend << "till killed mid-send, bytes left, before any queue write"
            << "unconfirmed"
            << "";
        QTest::newRow("mid retry") << Moment::midRetryFromTheJournal
                                   << "till killed mid-retry, bytes left, before the queue's write"
                                   << "unconfirmed"
                                   << "";
    }
    void theTillKilledMidSendAndStartedAgain() {
        QFETCH(Moment, moment);
        QFETCH(QString, scenario);
        QFETCH(QString, expected);
        QFETCH(QString, note);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        Ticket t;
        t.id = QStringLiteral("K1");
        t.printer = std::make_unique<FakePrinter>();
        const qsizetype fill = moment == Moment::afterTheQueueWrite ? 64 : kKillStall;
        t.bytes = ticketBytes(t.id, fill);
        if (moment == Moment::midFirstSend)
            t.printer->neverRead();
        else
            t.printer->refuse();
        const QString port = QString::number(t.printer->port());
        {
            Child first(folder.path(), {QStringLiteral("send"), port, t.id, QString::number(fill)});
            // Bytes left only once some reached the printer (the till marks the send first).
            const auto bytesLeft = [&t] {
                return t.printer->connectionCount() == 1 && t.printer->unreadBytes(0) > 0;
            };
            if (moment == Moment::midFirstSend) {
                QTRY_VERIFY_WITH_TIMEOUT(bytesLeft(), kWaitMs);
            } else {
                QTRY_VERIFY_WITH_TIMEOUT(first.said(QStringLiteral("answered 0 1")), kWaitMs);
                if (moment == Moment::midRetryFromTheJournal) {
                    t.printer->neverRead();
                    QTRY_VERIFY_WITH_TIMEOUT(bytesLeft(), kWaitMs);
                }
            }
            // Bytes on their way (or the queue written): the till goes down at once.
            QTest::qWait(50);
            first.kill();
        }
        t.printer->drain();
        t.printer->normal();
        Child second(folder.path(), {QStringLiteral("resume"), port});
        QVERIFY2(second.finishedWell(), qPrintable(second.lines().join(u'|')));
        Tally tally;
        count(t, tally);
        FAULTS_CHECK(m_table, "direct, killed", scenario, tally, (Allowance{!note.isEmpty(), false, note}));
        QCOMPARE(expected == QLatin1String("once")    ? tally.once
                 : expected == QLatin1String("twice") ? tally.twice
                                                      : tally.unconfirmed,
                 1);
        // Bytes left before the kill: the restart holds the ticket for a person, never sends it.
        QCOMPARE(second.said(QStringLiteral("held order:K1:p-k")), moment != Moment::afterTheQueueWrite);
    }

    void theTillKilledDuringASendOfSeveralAndStartedAgain_data() {
        QTest::addColumn<KilledSend>("send");
        QTest::newRow("first connect")
            << KilledSend{"till killed during a first send's connect (printer switched off)",
                          1,
                          0,
                          "log spool send KOT K1 ->",
                          false,
                          ""};
        QTest::newRow("between two jobs") << KilledSend{
            "till killed between two jobs of one send", 3, 1, "log spool send KOT K2 ->", false, ""};
        QTest::newRow("more than five restored")
            << KilledSend{"more than five jobs restored after a restart (held as a bulk, then printed)",
                          7,
                          0,
                          "log spool send KOT K1 ->",
                          true,
                          "log spool restored 7 tickets; held for review, not printed"};
    }
    void theTillKilledDuringASendOfSeveralAndStartedAgain() {
        QFETCH(KilledSend, send);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        std::vector<Ticket> tickets = makeTickets(QStringLiteral("K"), send.tickets);
        std::vector<SwitchedPrinter> switched(std::size_t(send.tickets - send.on));
        QStringList args{QStringLiteral("sendall"), QStringLiteral("64"), QString::number(kHangingConnectMs)};
        for (int i = 0; i < send.tickets; ++i) {
            Ticket& t = tickets[std::size_t(i)];
            if (i >= send.on) {
                SwitchedPrinter& printer = switched[std::size_t(i - send.on)];
                QVERIFY(printer.off->full());
                t.printer.reset();
                args.append(t.id + u':' + QString::number(printer.port));
            } else {
                args.append(t.id + u':' + QString::number(t.printer->port()));
            }
        }
        {
            Child first(folder.path(), args);
            QTRY_VERIFY_WITH_TIMEOUT(first.saidStarting(send.killAfter), kWaitMs);
            // Every printer that was on has its ticket, whole, before the kill.
            for (int i = 0; i < send.on; ++i)
                QVERIFY(tickets[std::size_t(i)].printer->waitForClosed(1, kWaitMs));
            QVERIFY2(!first.saidStarting(QStringLiteral("answered")), qPrintable(first.lines().join(u'|')));
            first.kill();
        }
        for (int i = send.on; i < send.tickets; ++i)
            switched[std::size_t(i - send.on)].switchOn(tickets[std::size_t(i)]);
        QStringList resume{QStringLiteral("resume"), QStringLiteral("0")};
        if (send.release)
            resume.append(QStringLiteral("release"));
        Child second(folder.path(), resume);
        QVERIFY2(second.finishedWell(), qPrintable(second.lines().join(u'|')));
        if (!send.held.isEmpty())
            QVERIFY2(second.said(send.held), qPrintable(second.lines().join(u'|')));
        QVERIFY(!second.saidStarting(QStringLiteral("held ")));
        const Tally tally = countAll(tickets);
        FAULTS_CHECK(m_table, "direct, killed", send.scenario, tally, (Allowance{false, false, QString()}));
        QCOMPARE(tally.once, send.tickets);
    }
};

KELVANE_TEST_GUILESS_MAIN(TestKillFaults)
#include "test_kill_faults.moc"
