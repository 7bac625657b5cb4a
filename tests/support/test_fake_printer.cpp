// ctest-label: unit
#include "support/fake_printer.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <utility>

#ifdef Q_OS_UNIX
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include "support/test_main.h"
#endif

using Behaviour = FakePrinter::Behaviour;
using Ending = FakePrinter::Ending;

namespace {

// A client socket that counts what the kernel took from it.
struct Client {
    QTcpSocket socket;
    // Grows with bytesWritten, so it counts bytes handed to the kernel, which the printer need not
    // have read yet.
    qint64 written = 0;

    // The lambda keeps a pointer to this object, so a Client has to stay where it was built. Its
    // socket member already rules out copying and moving.
    Client() {
        QObject::connect(&socket, &QTcpSocket::bytesWritten, &socket, [this](qint64 n) { written += n; });
    }
    // Returns at once. Tests may write straight away, because Qt queues the bytes until the
    // connection stands.
    void connectTo(const FakePrinter& printer) { socket.connectToHost(printer.address(), printer.port()); }
};

// Lets one table drive both ways of ending a connection. Whatever is not ResetAfter ends up in
// closeEarly, so rows should name just these two behaviours.
void setBehaviour(FakePrinter& printer, Behaviour behaviour, qsizetype count) {
    if (behaviour == Behaviour::ResetAfter)
        printer.resetAfter(count);
    else
        printer.closeEarly(count);
}

// Fills the ticket with a repeating alphabet, so that a byte's place shows in its value: a size of
// 28 ends in "zab". A lost or swapped piece then makes the comparison fail, where a constant
// filler would hide it.
QByteArray ticketOf(qsizetype size) {
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

} // namespace

// Each test makes its own printer on its own port and drives real loopback sockets against it.
// Printer and client share one thread, so nothing moves unless the test runs the event loop,
// through a waitFor call or a QTRY macro.
class TestFakePrinter : public QObject {
    Q_OBJECT

private slots:
    void recordsEachConnectionApart();
    void refuseMakesConnectingFail();
    void refusingKeepsThePort_data();
    void refusingKeepsThePort();
    void neverReadStallsTheClient();
    void droppingWhatItHoldsLosesItAndResetsTheClient();
    void endsTheConnectionEarly_data();
    void endsTheConnectionEarly();
    void resetAndCloseDifferOnTheWire_data();
    void resetAndCloseDifferOnTheWire();
};

void TestFakePrinter::recordsEachConnectionApart() {
    FakePrinter printer;
    QVERIFY(printer.isListening());
    QVERIFY(printer.port() != 0);
    QSignalSpy accepted(&printer, &FakePrinter::connectionAccepted);
    QSignalSpy closed(&printer, &FakePrinter::connectionClosed);

    Client first;
    first.connectTo(printer);
    first.socket.write("first ticket");
    // Waiting here fixes the numbering: the first client is accepted as connection 0 before the
    // second one starts to connect.
    QVERIFY(printer.waitForConnections(1));
    Client second;
    second.connectTo(printer);
    second.socket.write("second");
    QVERIFY(printer.waitForConnections(2));
    // Counts over both connections: 12 bytes of "first ticket" and 6 of "second".
    QVERIFY(printer.waitForBytes(18));
    first.socket.write(", more"); // after the second connection, still the first's
    // The later connection ends first on purpose, so that the closed signals must carry 1 and then
    // 0 and cannot be mistaken for the order of acceptance.
    second.socket.disconnectFromHost();
    QVERIFY(printer.waitForClosed(1));
    // The close waits for queued bytes, so ", more" still goes out ahead of it.
    first.socket.disconnectFromHost();
    QVERIFY(printer.waitForClosed(2));

    QCOMPARE(printer.connections(), (QList<QByteArray>{"first ticket, more", "second"}));
    // Joined by connection and not by time of arrival: ", more" was sent after "second" but stands
    // before it.
    QCOMPARE(printer.allBytes(), QByteArray("first ticket, moresecond"));
    QCOMPARE(accepted.size(), 2);
    QCOMPARE(accepted.at(0).at(0).toInt(), 0);
    QCOMPARE(accepted.at(1).at(0).toInt(), 1);
    QCOMPARE(closed.size(), 2);
    QCOMPARE(closed.at(0).at(0).toInt(), 1);
    QCOMPARE(closed.at(1).at(0).toInt(), 0);
    QCOMPARE(printer.ending(0), Ending::ClosedByPeer);
    QCOMPARE(printer.ending(1), Ending::ClosedByPeer);
}

namespace {

// Switched off, the printer refuses a connection; back to normal, on the same port, so that a test
// can bring a printer back, it takes the next one.
void refusedThenBack(FakePrinter& printer, quint16 port) {
    // Taken as a baseline because the printer may already have served someone. One caller comes
    // with 0 connections, the other with 1.
    const int before = printer.connectionCount();
    Client refused;
    QSignalSpy errors(&refused.socket, &QAbstractSocket::errorOccurred);
    refused.connectTo(printer);
    QTRY_COMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).at(0).value<QAbstractSocket::SocketError>(),
             QAbstractSocket::ConnectionRefusedError);
    // A refused attempt must leave no empty record behind, or the indexes used further down would
    // shift.
    QCOMPARE(printer.connectionCount(), before);

    printer.normal();
    QVERIFY(printer.isListening());
    QCOMPARE(printer.port(), port);
    Client client;
    client.connectTo(printer);
    client.socket.write("ticket");
    // Called while still connecting; Qt holds the close back until the connection is up and the
    // queued ticket has been written.
    client.socket.disconnectFromHost();
    // Counts closed connections since the printer was made, so the earlier ones must have ended
    // before: with a baseline of 1 this waits for the second.
    QVERIFY(printer.waitForClosed(before + 1));
    QCOMPARE(printer.connections().last(), QByteArray("ticket"));
    QCOMPARE(printer.ending(before), Ending::ClosedByPeer);
}

} // namespace

void TestFakePrinter::refuseMakesConnectingFail() {
    FakePrinter printer;
    // Read before refusing, so that the port after the return is compared with the one from
    // before.
    const quint16 port = printer.port();
    printer.refuse();
    QVERIFY(!printer.isListening());

    refusedThenBack(printer, port);
}

void TestFakePrinter::refusingKeepsThePort_data() {
    QTest::addColumn<bool>("byNumber");

    QTest::newRow("a free port") << false;
    QTest::newRow("a port given by number") << true;
}

// While it is off, nobody else may bind its port: the till's next connection would reach them.
void TestFakePrinter::refusingKeepsThePort() {
#ifdef Q_OS_UNIX
    QFETCH(bool, byNumber);

    // Port and address go in network byte order. Port 0 asks the kernel to choose a free one.
    const auto loopbackPort = [](quint16 port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    };
    // A free port held by a socket that allows reuse and does not listen, so the printer can bind it too.
    int holder = -1;
    // Captures by reference, so it sees the -1 put in once the socket has been closed by hand and
    // does not close it twice. It is needed because a failed check returns from the middle of the
    // test.
    const auto closeHolder = qScopeGuard([&holder] {
        if (holder >= 0)
            ::close(holder);
    });
    quint16 given = 0;
    if (byNumber) {
        holder = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        sockaddr_in address = loopbackPort(0);
        socklen_t length = sizeof address;
        QVERIFY(holder >= 0);
        // Must come before bind, as the option takes part in deciding whether the address may be
        // shared.
        QCOMPARE(::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on), 0);
        QCOMPARE(::bind(holder, reinterpret_cast<const sockaddr*>(&address), length), 0);
        // Overwrites the address with the one really bound, which tells the port the kernel
        // picked.
        QCOMPARE(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
        given = ntohs(address.sin_port);
    }

    FakePrinter printer(given);
    QVERIFY(printer.isListening());
    const quint16 port = printer.port();
    QVERIFY(port != 0);
    // The holder has to go before the strangers try. Otherwise their bind could fail because of
    // it, and the test would pass without the printer keeping anything.
    if (byNumber) {
        QCOMPARE(port, given);
        ::close(std::exchange(holder, -1));
    }

    // A connection the printer ends first leaves its remains on the port, which must not stop it
    // from listening again.
    printer.closeEarly(0);
    Client early;
    early.connectTo(printer);
    QVERIFY(printer.waitForClosed(1));
    // Waits until the client's side has closed as well, so that the connection is fully over
    // before the port is given up and taken again.
    QTRY_COMPARE(early.socket.state(), QAbstractSocket::UnconnectedState);

    printer.refuse();
    QVERIFY(!printer.isListening());
    QCOMPARE(printer.port(), port);

    // One attempt to take the port. The address is in host byte order and is converted just before
    // the bind.
    struct Stranger {
        const char* name;
        in_addr_t address;
        bool reuse;
    };
    // Both addresses are tried with and without reuse, because SO_REUSEADDR can let two sockets
    // share a port as long as neither listens, just as the holder above relies on.
    const Stranger strangers[] = {
        {"loopback", INADDR_LOOPBACK, false},
        {"loopback, reusing", INADDR_LOOPBACK, true},
        {"any address", INADDR_ANY, false},
        {"any address, reusing", INADDR_ANY, true},
    };
    for (const Stranger& s : strangers) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        const auto closeFd = qScopeGuard([fd] { ::close(fd); });
        const int on = s.reuse ? 1 : 0;
        QCOMPARE(::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on), 0);
        sockaddr_in address = loopbackPort(port);
        address.sin_addr.s_addr = htonl(s.address);
        const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        // Saved at once, since later library calls may overwrite errno.
        const int error = errno;
        QVERIFY2(bound != 0, s.name);
        // The reason is checked too: a bind that failed for lack of permission would say nothing
        // about the port being kept.
        QVERIFY2(error == EADDRINUSE, s.name);
    }

    refusedThenBack(printer, port);
#else
    QSKIP("needs BSD sockets");
#endif
}

void TestFakePrinter::neverReadStallsTheClient() {
    FakePrinter printer;
    printer.neverRead();
    const QByteArray ticket = ticketOf(FakePrinter::kStallingWrite);

    Client client;
    client.connectTo(printer);
    client.socket.write(ticket);
    QVERIFY(printer.waitForConnections(1));
    QTRY_VERIFY(printer.unreadBytes(0) > 0); // the ticket reached the printer's kernel
    QCoreApplication::processEvents();       // where a reading printer would take it

    // More than both kernels can buffer, and nothing read: the rest waits in the client.
    QCOMPARE(client.socket.state(), QAbstractSocket::ConnectedState);
    QVERIFY(client.socket.bytesToWrite() > 0);
    // The kernel took a part of the ticket at most, which is what a stalled printer looks like
    // from the till.
    QVERIFY(client.written < ticket.size());
    // The connection has its record already, but it is empty: bytes waiting in the kernel do not
    // count as received.
    QCOMPARE(printer.connections(), QList<QByteArray>{QByteArray()});
    QCOMPARE(printer.ending(0), Ending::Open);

    // What was held is not lost: once the printer reads, the whole ticket arrives.
    printer.drain();
    // Ends when the last byte has left the client's own buffer, so the close that follows is not
    // mixed up with the stall.
    QTRY_COMPARE(client.socket.bytesToWrite(), 0);
    client.socket.disconnectFromHost();
    QVERIFY(printer.waitForClosed(1));
    QCOMPARE(printer.connections().at(0).size(), ticket.size());
    QVERIFY(printer.connections().at(0) == ticket);
}

// A stalled printer switched off: what waited unread never reaches its record, the client sees a
// reset, and the next connection is read as usual.
void TestFakePrinter::droppingWhatItHoldsLosesItAndResetsTheClient() {
    FakePrinter printer;
    printer.neverRead();
    Client client;
    client.connectTo(printer);
    client.socket.write("small ticket");
    QVERIFY(printer.waitForConnections(1));
    QTRY_VERIFY(printer.unreadBytes(0) > 0);

    // Dropped while the printer still does not read, so no byte can slip into the record before
    // normal reading comes back.
    printer.dropUnread();
    printer.normal();
    // Checked without running the event loop: the ending is set by the time the call returns.
    QCOMPARE(printer.ending(0), Ending::ResetHere);
    QTRY_COMPARE(client.socket.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(client.socket.error(), QAbstractSocket::RemoteHostClosedError);
    QCOMPARE(printer.connections(), QList<QByteArray>{QByteArray()});

    Client next;
    next.connectTo(printer);
    next.socket.write("ok");
    QTRY_COMPARE(printer.connectionCount(), 2);
    // Index 1 exists because the line before waited for the second connection.
    QTRY_COMPARE(printer.connections().at(1), QByteArray("ok"));
}

void TestFakePrinter::endsTheConnectionEarly_data() {
    QTest::addColumn<Behaviour>("behaviour");
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<qsizetype>("ticketSize");
    QTest::addColumn<Ending>("ending");

    // The limit of 100 bytes is far below the ticket's size, so the end comes while the client
    // still has bytes to send.
    QTest::newRow("reset mid-ticket")
        << Behaviour::ResetAfter << qsizetype(100) << FakePrinter::kStallingWrite << Ending::ResetHere;
    QTest::newRow("close mid-ticket")
        << Behaviour::CloseEarly << qsizetype(100) << FakePrinter::kStallingWrite << Ending::ClosedHere;
    // Limit and ticket are both 64 bytes: the end has to come on reaching the limit and not on
    // passing it.
    QTest::newRow("reset after the whole ticket")
        << Behaviour::ResetAfter << qsizetype(64) << qsizetype(64) << Ending::ResetHere;
    QTest::newRow("close after the whole ticket")
        << Behaviour::CloseEarly << qsizetype(64) << qsizetype(64) << Ending::ClosedHere;
}

// The client sees the remote end go away while it writes; the printer keeps exactly the bytes it
// read. A ticket that fits is flushed completely before the end comes.
void TestFakePrinter::endsTheConnectionEarly() {
    QFETCH(Behaviour, behaviour);
    QFETCH(qsizetype, count);
    QFETCH(qsizetype, ticketSize);
    QFETCH(Ending, ending);

    FakePrinter printer;
    setBehaviour(printer, behaviour, count);
    QCOMPARE(printer.behaviour(), behaviour);
    QSignalSpy closed(&printer, &FakePrinter::connectionClosed);
    const QByteArray ticket = ticketOf(ticketSize);

    Client client;
    QSignalSpy errors(&client.socket, &QAbstractSocket::errorOccurred);
    client.connectTo(printer);
    client.socket.write(ticket);

    QTRY_COMPARE(client.socket.state(), QAbstractSocket::UnconnectedState);
    // One error and no more, so a till that counts errors would not see the same broken connection
    // twice.
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).at(0).value<QAbstractSocket::SocketError>(),
             QAbstractSocket::RemoteHostClosedError);
    // With 64 of 64 bytes the kernel must have taken everything. With the large ticket some of it
    // must still have been waiting when the connection ended.
    if (ticketSize <= count)
        QCOMPARE(client.written, ticketSize);
    else
        QVERIFY(client.written < ticketSize);
    QCOMPARE(closed.size(), 1);
    QCOMPARE(printer.ending(0), ending);
    // The record is cut exactly at the limit: the first 100 bytes of the large ticket, or all 64
    // of the small one.
    QCOMPARE(printer.connections(), QList<QByteArray>{ticket.left(count)});
}

void TestFakePrinter::resetAndCloseDifferOnTheWire_data() {
    QTest::addColumn<Behaviour>("behaviour");
    QTest::addColumn<bool>("reset");

    QTest::newRow("resetAfter sends RST") << Behaviour::ResetAfter << true;
    QTest::newRow("closeEarly sends FIN") << Behaviour::CloseEarly << false;
}

// Qt reports both ends as RemoteHostClosedError, so a plain socket checks what really went out.
void TestFakePrinter::resetAndCloseDifferOnTheWire() {
#ifdef Q_OS_UNIX
    QFETCH(Behaviour, behaviour);
    QFETCH(bool, reset);

    FakePrinter printer;
    // The limit equals the 4 bytes sent, so nothing is left unread at the end. Closing with unread
    // data can make the kernel send RST by itself and would blur the two cases.
    setBehaviour(printer, behaviour, 4);

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(printer.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A blocking connect works on the same thread because the kernel completes the handshake for a
    // listening socket. The printer accepts it later, inside waitForClosed.
    QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    QCOMPARE(::send(fd, "ABCD", 4, 0), ssize_t(4));
    QVERIFY(printer.waitForClosed(1));

    pollfd ready{fd, POLLIN, 0};
    // Puts a bound of 5 seconds on the wait, where recv alone could block for good. Both a FIN and
    // an RST make the socket ready.
    QCOMPARE(::poll(&ready, 1, 5000), 1);
    char buffer[8];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    const int error = errno;
    // A reset shows as a failed read with ECONNRESET, an orderly close as a read of 0 bytes.
    if (reset) {
        QCOMPARE(got, ssize_t(-1));
        QCOMPARE(error, ECONNRESET);
    } else {
        QCOMPARE(got, ssize_t(0));
    }
    QCOMPARE(printer.connections(), QList<QByteArray>{"ABCD"});
#else
    QSKIP("needs BSD sockets");
#endif
}

KELVANE_TEST_GUILESS_MAIN(TestFakePrinter)
#include "test_fake_printer.moc"
