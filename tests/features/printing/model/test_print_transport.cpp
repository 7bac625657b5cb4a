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
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <vector>

#include <optional>

using namespace std::chrono_literals;

namespace {

// One send run to its end: the failure it threw, or none.
struct Sent {
    bool finished = false;
    std::optional<PrintSendFailure> failure;
    std::optional<QString> otherError; // any error that is not a PrintSendFailure
};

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
        QVERIFY(printer.waitForClosed(1));
        QCOMPARE(printer.connections(), QList<QByteArray>{ticket});
        QVERIFY(EscPosDecoder(printer.allBytes()).find(QStringLiteral("2 x Chicken Momo")));
    }

    void aPrinterThatClosesAfterTheTicketIsASuccess() {
        FakePrinter printer;
        const QByteArray ticket = kitchenTicket();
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
        QTest::newRow("not an address") << "printer.local" << false;
        QTest::newRow("not IPv4") << "::1" << false;
        QTest::newRow("empty") << "" << false;
    }
    void notReachedIsRetryable() {
        QFETCH(QString, ip);
        QFETCH(bool, refusingPrinter);
        FakePrinter printer;
        printer.refuse();
        const int port = refusingPrinter ? printer.port() : 9100;
        auto sent = start(kitchenTicket(), ip, port);
        QTRY_VERIFY(sent->finished);
        QVERIFY(sent->failure);
        QCOMPARE(sent->failure->message(), QStringLiteral("Could not reach %1:%2").arg(ip).arg(port));
        QVERIFY(!sent->failure->unconfirmed());
    }

    void aConnectThatHangsIsNotReachedOnceItsTimePasses() {
        // A listener whose backlog is full: the kernel drops further handshakes, so the connect
        // neither succeeds nor fails by itself.
        FullBacklog port;
        if (!port.full())
            QSKIP("this machine answered every handshake, so no connect could be made to hang");
        auto sent = start(kitchenTicket(), QStringLiteral("127.0.0.1"), port.port());
        QCoreApplication::processEvents();
        QVERIFY(!sent->finished);
        m_timers.advance(3s);
        QTRY_VERIFY(sent->finished);
        QVERIFY(sent->failure);
        QCOMPARE(sent->failure->message(), QStringLiteral("Could not reach 127.0.0.1:%1").arg(port.port()));
        QVERIFY(!sent->failure->unconfirmed());
    }

    void aPrinterThatNeverReadsIsUnconfirmed() {
        FakePrinter printer;
        printer.neverRead();
        auto sent = start(QByteArray(FakePrinter::kStallingWrite, 'x'), printer.address(), printer.port());
        QTRY_VERIFY(printer.connectionCount() == 1 && printer.unreadBytes(0) > 0);
        QCoreApplication::processEvents();
        QVERIFY(!sent->finished); // still flushing, however long the real clock runs
        m_timers.advance(8s);
        QTRY_VERIFY(sent->finished);
        QVERIFY(sent->failure);
        QVERIFY(sent->failure->unconfirmed());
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
        QVERIFY(!sent->otherError->startsWith(QStringLiteral("Could not")));
    }

    // The caller hears of the first byte only once connected, and before it leaves.
    void theFirstByteIsAnnouncedOnlyOnceConnected() {
        FakePrinter printer;
        QList<qsizetype> seenBefore;
        auto sent = start(kitchenTicket(), printer.address(), printer.port(),
                          [&] { seenBefore.append(printer.allBytes().size()); });
        QTRY_VERIFY(sent->finished);
        QVERIFY(!sent->failure && !sent->otherError);
        QCOMPARE(seenBefore, QList<qsizetype>{0});
        QVERIFY(printer.waitForBytes(kitchenTicket().size()));

        printer.refuse();
        int called = 0;
        auto refused = start(kitchenTicket(), printer.address(), printer.port(), [&] { ++called; });
        QTRY_VERIFY(refused->finished);
        QVERIFY(refused->failure && !refused->failure->unconfirmed());
        QCOMPARE(called, 0);
    }

    void callsShareNothing() {
        FakePrinter kitchen;
        FakePrinter counter;
        counter.refuse();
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
