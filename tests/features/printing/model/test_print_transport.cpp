// ctest-label: unit
// The raw TCP send of ticket bytes, against the fake printers on loopback. The waits run on a
// ManualTimerSource, so a stalled printer is a matter of moving time on.

#include "features/printing/model/print_transport.h"

#include "core/state/timer_source.h"
#include "features/printing/model/ticket_builder.h"
#include "support/escpos_decoder.h"
#include "support/fake_printer.h"
#include "support/full_backlog.h"
#include "support/resetting_peer.h"

#include "support/test_main.h"
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <vector>

#include <optional>

using namespace std::chrono_literals;

namespace {

// One send run to its end: the failure it threw, or none.
struct Sent {
    // Set last, after a normal end and after either caught error, so a test that waits for it can
    // then read the other two fields. An exception that neither handler catches would leave it
    // false, and the wait would time out.
    bool finished = false;
    std::optional<PrintSendFailure> failure;
    std::optional<QString> otherError; // any error that is not a PrintSendFailure
};

// The bytes and the address are taken by value because the coroutine can still be running after
// the caller's statement has ended. The timer source is a bare pointer and has to outlive the
// send.
QCoro::Task<void> sendInto(std::shared_ptr<Sent> sent, QByteArray bytes, QString ip, int port,
                           TimerSource* timers, std::function<void()> beforeFirstByte = {}) {
    try {
        co_await PrintTransport::send(std::move(bytes), std::move(ip), port, *timers,
                                      std::move(beforeFirstByte));
    } catch (const PrintSendFailure& failure) {
        sent->failure = failure;
    } catch (const std::exception& error) {
        sent->otherError = QString::fromUtf8(error.what());
    }
    sent->finished = true;
}

// How a confirmed send ended: what it delivered, or the failure it threw.
struct Confirmed {
    // Finished with both optionals empty means that some other error ended the send, since
    // confirmInto swallows those. Tests therefore check for the one they expect and do not infer
    // it from the other being empty.
    bool finished = false;
    std::optional<Delivered> delivered;
    std::optional<PrintSendFailure> failure;
};

QCoro::Task<void> confirmInto(std::shared_ptr<Confirmed> sent, QByteArray bytes, int port,
                              TimerSource* timers, Confirmation confirmation) {
    try {
        // The second wait is the one the tests step over with an advance of 8 s, so the two
        // numbers have to change together.
        const PrinterWaits waits{3000ms, 8000ms, 2000ms};
        auto sending = PrintTransport::send(std::move(bytes), QStringLiteral("127.0.0.1"), port, *timers,
                                            waits, confirmation);
        sent->delivered = co_await std::move(sending);
    } catch (const PrintSendFailure& failure) {
        sent->failure = failure;
    } catch (...) {
    }
    sent->finished = true;
}

// A printer that answers the status request with the bytes it is given, once it has read it.
class ScriptedPrinter : public QObject {
public:
    // Port 0 lets the system pick a free port, which port() reports once the server listens. The
    // bytes read are gathered in one buffer for all connections, so an instance is meant for a
    // single send.
    explicit ScriptedPrinter(QByteArray answer) : m_answer(std::move(answer)) {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket* connection = m_server.nextPendingConnection()) {
                connect(connection, &QTcpSocket::readyRead, this, [this, connection] {
                    // TCP may deliver the request in pieces. Gathering the reads and comparing the
                    // end finds it even when its last byte arrives alone.
                    m_read += connection->readAll();
                    if (m_read.endsWith(PrintTransport::statusRequest())) {
                        connection->write(m_answer);
                        m_answered = true;
                    }
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    bool answered() const { return m_answered; }

private:
    QTcpServer m_server;
    QByteArray m_answer;
    QByteArray m_read;
    // Says that the answer was handed to the socket, not that the sender has it. A test that moves
    // the timers next has to leave real time for it to arrive.
    bool m_answered = false;
};

// Each call builds the same bytes afresh, so a test can call it again to learn the length of what
// it sent.
QByteArray kitchenTicket() {
    Ticket ticket(48);
    ticket.init().center().size(2).line(QStringLiteral("KOT #12  T4")).size(0).left();
    ticket.line(QStringLiteral("2 x Chicken Momo")).finish(true, 2);
    return ticket.bytes();
}

} // namespace

class TestPrintTransport : public QObject {
    Q_OBJECT

    ManualTimerSource m_timers;
    // The task handle is dropped on return, but a QCoro coroutine runs on without it and reports
    // through the shared Sent. The timer source belongs to the test object and so serves all its
    // tests: time moved in one stays moved in the next, and tests rely on steps, not on absolute
    // times.
    std::shared_ptr<Sent> start(const QByteArray& bytes, const QString& ip, int port,
                                std::function<void()> beforeFirstByte = {}) {
        auto sent = std::make_shared<Sent>();
        auto task = sendInto(sent, bytes, ip, port, &m_timers, std::move(beforeFirstByte));
        Q_UNUSED(task);
        return sent;
    }

private slots:
    void theExactBytesReachThePrinter() {
        FakePrinter printer;
        const QByteArray ticket = kitchenTicket();
        auto sent = start(ticket, printer.address(), printer.port());
        QTRY_VERIFY(sent->finished);
        QVERIFY(!sent->failure);
        // The sender can be done before the printer has seen the connection close, so the
        // recording is compared only after that.
        QVERIFY(printer.waitForClosed(1));
        // Comparing the whole list checks two things at once: there was one connection, and it
        // carried the ticket with nothing before or after it.
        QCOMPARE(printer.connections(), QList<QByteArray>{ticket});
        QVERIFY(EscPosDecoder(printer.allBytes()).find(QStringLiteral("2 x Chicken Momo")));
    }

    void aPrinterThatClosesAfterTheTicketIsASuccess() {
        FakePrinter printer;
        const QByteArray ticket = kitchenTicket();
        // The limit is the full length of the ticket, so nothing is left to send when the printer
        // hangs up. With half the length, as in a later test, the same hang-up is a failure.
        printer.closeEarly(ticket.size());
        auto sent = start(ticket, printer.address(), printer.port());
        QTRY_VERIFY(sent->finished);
        QVERIFY(!sent->failure);
        QCOMPARE(printer.allBytes(), ticket);
    }

    void notReachedIsRetryable_data() {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<bool>("refusingPrinter");
        QTest::newRow("refused") << "127.0.0.1" << true;
        // A host name and an IPv6 address end just like a refused connection, with the same
        // message and leave to retry. Even ::1, a valid loopback address, counts as not reached.
        QTest::newRow("not an address") << "printer.local" << false;
        QTest::newRow("not IPv4") << "::1" << false;
        QTest::newRow("empty") << "" << false;
    }
    void notReachedIsRetryable() {
        QFETCH(QString, ip);
        QFETCH(bool, refusingPrinter);
        FakePrinter printer;
        printer.refuse();
        // In the rows without a printer the port only has to show up in the message: the empty
        // address gives "Could not reach :9100".
        const int port = refusingPrinter ? printer.port() : 9100;
        auto sent = start(kitchenTicket(), ip, port);
        QTRY_VERIFY(sent->finished);
        QVERIFY(sent->failure);
        QCOMPARE(sent->failure->message(), QStringLiteral("Could not reach %1:%2").arg(ip).arg(port));
        // No byte has left, so another try cannot print the ticket twice.
        QVERIFY(!sent->failure->unconfirmed());
    }

    void aConnectThatHangsIsNotReachedOnceItsTimePasses() {
        // A listener whose backlog is full: the kernel drops further handshakes, so the connect
        // neither succeeds nor fails by itself.
        FullBacklog port;
        if (!port.full())
            QSKIP("this machine answered every handshake, so no connect could be made to hang");
        auto sent = start(kitchenTicket(), QStringLiteral("127.0.0.1"), port.port());
        // A connect that could settle by itself gets its chance here, so the check after it shows
        // that the send really hangs.
        QCoreApplication::processEvents();
        QVERIFY(!sent->finished);
        // This send is given no waits of its own, so the step has to cover the connect wait that
        // the transport uses by default.
        m_timers.advance(3s);
        QTRY_VERIFY(sent->finished);
        QVERIFY(sent->failure);
        QCOMPARE(sent->failure->message(), QStringLiteral("Could not reach 127.0.0.1:%1").arg(port.port()));
        QVERIFY(!sent->failure->unconfirmed());
    }

    void aPrinterThatNeverReadsIsUnconfirmed() {
        FakePrinter printer;
        printer.neverRead();
        // The write has to be larger than the socket buffers on both sides, or it would all be
        // taken without the printer reading a byte.
        auto sent = start(QByteArray(FakePrinter::kStallingWrite, 'x'), printer.address(), printer.port());
        // Unread bytes on the printer's side prove that the connection stands and the ticket is on
        // its way. Moving the timers any earlier could run out the connect wait and give the
        // other, retryable failure.
        QTRY_VERIFY(printer.connectionCount() == 1 && printer.unreadBytes(0) > 0);
        QCoreApplication::processEvents();
        QVERIFY(!sent->finished); // still flushing, however long the real clock runs
        m_timers.advance(8s);
        QTRY_VERIFY(sent->finished);
        QVERIFY(sent->failure);
        QVERIFY(sent->failure->unconfirmed());
        // The wording is spelled out here, while the other tests compare with unconfirmedText(),
        // so this is the check that notices a change to the text itself.
        QCOMPARE(sent->failure->message(), QStringLiteral("The printer took the ticket but did not confirm. "
                                                          "Not sending it again, to avoid a duplicate."));
        QCOMPARE(printer.connectionCount(), 1);
    }

    void aFailureAfterTheFirstByteIsUnconfirmed_data() {
        QTest::addColumn<bool>("reset");
        QTest::newRow("reset after half") << true;
        QTest::newRow("closed after half") << false;
    }
    void aFailureAfterTheFirstByteIsUnconfirmed() {
        QFETCH(bool, reset);
        FakePrinter printer;
        // Far more than the kernels buffer, so the printer goes away while bytes are still leaving.
        const QByteArray ticket(FakePrinter::kStallingWrite, 'y');
        if (reset)
            printer.resetAfter(ticket.size() / 2);
        else
            printer.closeEarly(ticket.size() / 2);
        auto sent = start(ticket, printer.address(), printer.port());
        // The transfer is large and runs on the real clock, so it gets more than the five seconds
        // that QTRY_VERIFY allows.
        QTRY_VERIFY_WITH_TIMEOUT(sent->finished, 20000);
        QVERIFY(sent->failure);
        QVERIFY(sent->failure->unconfirmed());
        QCOMPARE(sent->failure->message(), PrintSendFailure::unconfirmedText());
        // Nothing was sent again.
        QCOMPARE(printer.connectionCount(), 1);
    }

    // Dropped after the handshake, before the first byte: nothing can have printed, and the caller
    // gets the connection's own error to retry on, not a failure to reach the printer.
    void aConnectionLostBeforeTheFirstByteIsPassedOnUnchanged() {
        ResettingPeer printer;
        int calls = 0;
        // The callback runs after the connect and before the first write, which is the very gap
        // this test needs, so the peer resets the connection from inside it. A QVERIFY that fails
        // there leaves only the lambda, and the test body goes on to its own checks.
        auto sent = start(kitchenTicket(), QStringLiteral("127.0.0.1"), printer.port(), [&] {
            ++calls;
            QVERIFY(printer.resetWaiting());
        });
        QTRY_VERIFY(sent->finished);
        QCOMPARE(calls, 1);
        QCOMPARE(printer.resets(), 1);
        QVERIFY(!sent->failure);
        QVERIFY(sent->otherError);
        QVERIFY(!sent->otherError->isEmpty());
        // The texts for an unreachable printer begin with "Could not", so this shows that the
        // error was not reworded into one of them.
        QVERIFY(!sent->otherError->startsWith(QStringLiteral("Could not")));
    }

    // The caller hears of the first byte only once connected, and before it leaves.
    void theFirstByteIsAnnouncedOnlyOnceConnected() {
        FakePrinter printer;
        // Each call notes how many bytes the printer had by then. A list of exactly one zero means
        // one call, made before anything arrived.
        QList<qsizetype> seenBefore;
        auto sent = start(kitchenTicket(), printer.address(), printer.port(),
                          [&] { seenBefore.append(printer.allBytes().size()); });
        QTRY_VERIFY(sent->finished);
        QVERIFY(!sent->failure && !sent->otherError);
        QCOMPARE(seenBefore, QList<qsizetype>{0});
        // The first ticket has to be in completely before the same printer is switched to
        // refusing.
        QVERIFY(printer.waitForBytes(kitchenTicket().size()));

        printer.refuse();
        int called = 0;
        auto refused = start(kitchenTicket(), printer.address(), printer.port(), [&] { ++called; });
        QTRY_VERIFY(refused->finished);
        QVERIFY(refused->failure && !refused->failure->unconfirmed());
        QCOMPARE(called, 0);
    }

    // The printer is asked after the ticket, answers once it has processed it, and the send is done
    // on that answer; without one, what the printer is known to do decides.
    void aSendIsConfirmedByThePrintersAnswer_data() {
        QTest::addColumn<FakePrinter::Status>("status");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<Confirmation>("confirmation");
        QTest::addColumn<bool>("waitsOut");   // done only once the flush wait passed
        QTest::addColumn<QString>("outcome"); // "answered", "flushed" or "unconfirmed"
        QTest::addColumn<std::optional<PrinterState>>("said");
        using S = FakePrinter::Status;
        const std::optional<PrinterState> none;
        QTest::newRow("a receipt printer, held to its answer")
            << S::receipt << true << Confirmation::answer << false << "answered" << none;
        QTest::newRow("a receipt printer not known yet")
            << S::receipt << true << Confirmation::answerOrFlush << false << "answered" << none;
        QTest::newRow("out of paper") << S::paperOut << true << Confirmation::answer << false << "unconfirmed"
                                      << std::optional<PrinterState>(PrinterState::paperOut);
        QTest::newRow("out of paper, not known yet")
            << S::paperOut << true << Confirmation::answerOrFlush << false << "unconfirmed"
            << std::optional<PrinterState>(PrinterState::paperOut);
        // The confirmation matters only when the printer stays silent. Both this row and the next
        // wait out the 8 s, but a printer held to its answer ends as unconfirmed, while one not
        // known yet is accepted on the flush alone.
        QTest::newRow("silent, though it answered before")
            << S::never << true << Confirmation::answer << true << "unconfirmed" << none;
        QTest::newRow("silent, not known yet")
            << S::never << true << Confirmation::answerOrFlush << true << "flushed" << none;
        // A small ticket fits the buffers: the flush ends at once, but nothing read it.
        QTest::newRow("never reads a small ticket, though it answered before")
            << S::receipt << false << Confirmation::answer << true << "unconfirmed" << none;
        QTest::newRow("never reads a small ticket, not known yet")
            << S::receipt << false << Confirmation::answerOrFlush << true << "flushed" << none;
        // This printer would answer, yet the send must end as flushed without any wait, because it
        // never puts the question.
        QTest::newRow("known never to answer: not asked")
            << S::receipt << true << Confirmation::flushed << false << "flushed" << none;
    }
    void aSendIsConfirmedByThePrintersAnswer() {
        QFETCH(FakePrinter::Status, status);
        QFETCH(bool, reads);
        QFETCH(Confirmation, confirmation);
        QFETCH(bool, waitsOut);
        QFETCH(QString, outcome);
        QFETCH(std::optional<PrinterState>, said);
        FakePrinter printer;
        printer.answerStatus(status);
        if (!reads)
            printer.neverRead();
        const QByteArray ticket = kitchenTicket();
        auto sent = std::make_shared<Confirmed>();
        auto task = confirmInto(sent, ticket, printer.port(), &m_timers, confirmation);
        Q_UNUSED(task);
        if (waitsOut) {
            // A printer that does not read has no bytes to show, so for those rows the connection
            // alone has to do as the sign that the send is under way.
            QTRY_VERIFY(printer.connectionCount() == 1 &&
                        (reads ? printer.waitForBytes(ticket.size()) : true));
            QTest::qWait(50);
            QVERIFY(!sent->finished); // however long the real clock runs
            m_timers.advance(8s);
        }
        QTRY_VERIFY(sent->finished);
        if (outcome == QLatin1String("unconfirmed")) {
            QVERIFY(sent->failure);
            QVERIFY(sent->failure->unconfirmed());
            QCOMPARE(sent->failure->message(), PrintSendFailure::unconfirmedText());
            QCOMPARE(sent->failure->said(), said);
            // The printer counts as having answered exactly when it named a state. The rows that
            // stay silent have neither.
            QCOMPARE(sent->failure->answered(), said.has_value());
        } else {
            QVERIFY(!sent->failure);
            QVERIFY(sent->delivered);
            QCOMPARE(sent->delivered->answered, outcome == QLatin1String("answered"));
        }
        // Lets a printer that was kept from reading take what still waits in its buffers, so the
        // checks on the bytes hold for those rows too.
        printer.drain();
        QVERIFY(printer.waitForBytes(ticket.size()));
        // The ticket's own bytes, once; the request after them is the printer's to answer.
        QCOMPARE(printer.connections(), QList<QByteArray>{ticket});
        // A send that asks is counted as two requests on the printer's side, and one that goes by
        // the flush alone as none. They may arrive after the ticket, hence the retry.
        QTRY_COMPARE(printer.statusRequests(), confirmation == Confirmation::flushed ? 0 : 2);
    }

    // The printer's status bytes read as ESC/POS printers send them.
    void whatThePrinterSaysIsReadAsSent_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<std::optional<PrinterState>>("said");
        const std::optional<PrinterState> none;
        // Built from a count and a character, because a literal holding just a zero byte would
        // give an empty array. The rows with a zero inside pass their length for the same reason.
        QTest::newRow("paper present") << QByteArray(1, '\x00') << true << none;
        QTest::newRow("paper near its end") << QByteArray("\x03") << true << none;
        QTest::newRow("online, then paper present") << QByteArray("\x12\x00", 2) << true << none;
        QTest::newRow("paper out") << QByteArray("\x0c") << false
                                   << std::optional<PrinterState>(PrinterState::paperOut);
        // A state that stops the printer does not confirm the ticket, but it is kept, so the
        // failure can tell what the printer said.
        QTest::newRow("cover open, no answer in order")
            << QByteArray("\x16") << false << std::optional<PrinterState>(PrinterState::coverOpen);
        QTest::newRow("stopped at the paper's end")
            << QByteArray("\x32") << false << std::optional<PrinterState>(PrinterState::paperOut);
        QTest::newRow("an error") << QByteArray("\x52") << false
                                  << std::optional<PrinterState>(PrinterState::offline);
        // The same 0x16 that fails alone two rows up is no final word: the 0x00 after it confirms
        // the send.
        QTest::newRow("cover closed in time") << QByteArray("\x16\x00", 2) << true << none;
        // Four bytes the printer sends by itself when set to: none of them is the answer.
        QTest::newRow("its own status block only") << QByteArray("\x10\x00\x00\x00", 4) << false << none;
        // A zero on its own confirms, but the three zeros that follow 0x10 belong to the block and
        // must not. Here the fifth byte is the first one that counts, so the block has to be
        // skipped as a whole of four.
        QTest::newRow("its own status block, then the answer")
            << QByteArray("\x10\x00\x00\x00\x00", 5) << true << none;
    }
    void whatThePrinterSaysIsReadAsSent() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, confirmed);
        QFETCH(std::optional<PrinterState>, said);
        ScriptedPrinter printer(answer);
        auto sent = std::make_shared<Confirmed>();
        // Held to its answer, the send cannot pass on the flush, so the outcome depends on the
        // scripted bytes alone.
        auto task = confirmInto(sent, kitchenTicket(), printer.port(), &m_timers, Confirmation::answer);
        Q_UNUSED(task);
        QTRY_VERIFY(printer.answered());
        QTest::qWait(100);    // the answer reaches the till
        m_timers.advance(8s); // an answer that confirms nothing leaves the send to its wait
        QTRY_VERIFY(sent->finished);
        QCOMPARE(bool(sent->delivered), confirmed);
        if (!confirmed) {
            QVERIFY(sent->failure && sent->failure->unconfirmed());
            // The state may also be empty here: the row with only the status block fails without
            // the printer having said anything that counts.
            QCOMPARE(sent->failure->said(), said);
        }
    }

    void callsShareNothing() {
        FakePrinter kitchen;
        FakePrinter counter;
        counter.refuse();
        // Both sends are started before either is waited for, so they overlap on one timer source.
        // The refusal of one must neither end the other nor mark it as failed.
        auto first = start("KITCHEN", kitchen.address(), kitchen.port());
        auto second = start("COUNTER", counter.address(), counter.port());
        QTRY_VERIFY(first->finished && second->finished);
        QVERIFY(!first->failure);
        QVERIFY(second->failure && !second->failure->unconfirmed());
        QCOMPARE(kitchen.allBytes(), QByteArray("KITCHEN"));
    }
};

KELVANE_TEST_MAIN(TestPrintTransport)
#include "test_print_transport.moc"
