#include "support/fake_printer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <utility>

#ifdef Q_OS_WIN
#include <QHostAddress>
#include <QTcpServer>

#include <winsock2.h>
#else
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

// A zero linger turns the close into a reset (RST) instead of the orderly FIN.
void resetOnClose(qintptr descriptor) {
    linger option{};
    option.l_onoff = 1;
    option.l_linger = 0;
#ifdef Q_OS_WIN
    ::setsockopt(SOCKET(descriptor), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&option),
                 sizeof option);
#else
    ::setsockopt(int(descriptor), SOL_SOCKET, SO_LINGER, &option, sizeof option);
#endif
}

qsizetype queuedForReading(qintptr descriptor) {
#ifdef Q_OS_WIN
    u_long count = 0;
    if (::ioctlsocket(SOCKET(descriptor), FIONREAD, &count) != 0)
        return 0;
#else
    int count = 0;
    if (::ioctl(int(descriptor), FIONREAD, &count) != 0)
        return 0;
#endif
    return qsizetype(count);
}

// Closes an accepted descriptor that was never wrapped in a socket.
void dropDescriptor(qintptr descriptor) {
    QTcpSocket socket;
    if (socket.setSocketDescriptor(descriptor))
        socket.abort();
}

} // namespace

// Hands accepted descriptors to the printer raw, so that neverRead can keep them unread: a
// QTcpSocket starts reading as soon as it owns a descriptor.
//
// A printer switched off keeps its port bound: a port let go is soon taken on a busy machine (by a
// server bound to port 0, or as an outgoing connection's own port), and the till's connections would
// then reach a stranger. On Linux a listening socket shut down for reading stops listening (connecting
// is refused, the queue is reset) and stays bound, and listens again later.
#ifdef Q_OS_WIN
// Windows cannot stop listening and keep the port: off closes the listener.
class FakePrinter::Listener : public QTcpServer {
public:
    explicit Listener(FakePrinter* printer) : QTcpServer(printer), m_printer(printer) {}

    bool start(quint16 port) {
        if (!listen(QHostAddress::LocalHost, port)) {
            m_error = errorString();
            return false;
        }
        m_port = serverPort();
        return true;
    }
    void stop() { close(); }
    quint16 port() const { return m_port; }
    QString error() const { return m_error; }

protected:
    void incomingConnection(qintptr descriptor) override { m_printer->accept(descriptor); }

private:
    FakePrinter* m_printer;
    quint16 m_port = 0;
    QString m_error;
};
#else
class FakePrinter::Listener : public QObject {
public:
    explicit Listener(FakePrinter* printer) : QObject(printer), m_printer(printer) {}
    ~Listener() override {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool start(quint16 port) {
        if (m_listening)
            return true;
        if (m_fd < 0 && !bindTo(port))
            return false;
        // The connections closed here wait out TIME_WAIT on the port; without the reuse their
        // remains would stop the listen.
        allowReuse(true);
        if (::listen(m_fd, 50) != 0) { // QTcpServer's queue length
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            allowReuse(false);
            return false;
        }
        m_listening = true;
        m_notifier->setEnabled(true);
        return true;
    }

    void stop() {
        if (!m_listening)
            return;
        m_listening = false;
        m_notifier->setEnabled(false); // the socket shut down reads as ready for good
        ::shutdown(m_fd, SHUT_RD);
        // A bound socket that allows reuse while not listening lets another bind with SO_REUSEADDR
        // take the port.
        allowReuse(false);
    }

    bool isListening() const { return m_listening; }
    quint16 port() const { return m_port; }
    QString error() const { return m_error; }

private:
    static int boundSocket(quint16 port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        const int on = 1;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
            ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return -1;
        }
        return fd;
    }

    // Linux lets go of a port that the kernel chose when its socket stops listening, but not of one
    // bound by number: a free port is found by a first socket that holds it until this one is bound
    // to it by number beside it (both allow reuse and neither listens yet).
    bool bindTo(quint16 port) {
        int chooser = -1;
        if (port == 0) {
            chooser = boundSocket(0);
            sockaddr_in address{};
            socklen_t length = sizeof address;
            if (chooser < 0 || ::getsockname(chooser, reinterpret_cast<sockaddr*>(&address), &length) != 0)
                return failed(chooser);
            port = ntohs(address.sin_port);
        }
        m_fd = boundSocket(port);
        if (m_fd < 0)
            return failed(chooser);
        if (chooser >= 0)
            ::close(chooser);
        m_port = port;
        m_notifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
        m_notifier->setEnabled(false);
        connect(m_notifier, &QSocketNotifier::activated, this, &Listener::acceptAll);
        return true;
    }

    bool failed(int chooser) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        if (chooser >= 0)
            ::close(chooser);
        return false;
    }

    void allowReuse(bool on) {
        const int value = on ? 1 : 0;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &value, sizeof value);
    }

    void acceptAll() {
        const QPointer<Listener> alive(this);
        while (alive && m_listening) {
            const int descriptor = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (descriptor < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                break;
            }
            // It may switch the printer off, or delete it.
            m_printer->accept(descriptor);
        }
    }

    FakePrinter* m_printer;
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    bool m_listening = false;
    quint16 m_port = 0;
    QString m_error;
};
#endif

FakePrinter::FakePrinter(quint16 port, QObject* parent)
    : QObject(parent), m_listener(new Listener(this)), m_port(port) {
    listen();
}

FakePrinter::~FakePrinter() {
    m_closing = true;
    m_listener->stop();
    for (Connection& c : m_connections) {
        if (c.socket) {
            c.socket->disconnect(this);
            c.socket->abort();
        }
        if (c.heldDescriptor >= 0)
            dropDescriptor(c.heldDescriptor);
    }
}

bool FakePrinter::isListening() const {
    return m_listener->isListening();
}

void FakePrinter::listen() {
    if (!m_listener->start(m_port)) {
        qWarning("FakePrinter: cannot listen on 127.0.0.1:%u: %s", unsigned(m_port),
                 qPrintable(m_listener->error()));
        return;
    }
    m_port = m_listener->port();
}

void FakePrinter::normal() {
    setBehaviour(Behaviour::Normal, 0);
}
void FakePrinter::refuse() {
    setBehaviour(Behaviour::Refuse, 0);
}
void FakePrinter::neverRead() {
    setBehaviour(Behaviour::NeverRead, 0);
}
void FakePrinter::resetAfter(qsizetype count) {
    setBehaviour(Behaviour::ResetAfter, qMax<qsizetype>(count, 0));
}
void FakePrinter::closeEarly(qsizetype count) {
    setBehaviour(Behaviour::CloseEarly, qMax<qsizetype>(count, 0));
}

void FakePrinter::setBehaviour(Behaviour behaviour, qsizetype limit) {
    m_behaviour = behaviour;
    m_limit = limit;
    if (behaviour == Behaviour::Refuse)
        m_listener->stop();
    else if (!m_listener->isListening())
        listen();
}

void FakePrinter::drain() {
    for (int i = 0; i < m_connections.size(); ++i) {
        const qintptr descriptor = m_connections[i].heldDescriptor;
        if (descriptor < 0)
            continue;
        m_connections[i].heldDescriptor = -1;
        m_connections[i].behaviour = Behaviour::Normal;
        startReading(i, descriptor);
    }
}

void FakePrinter::dropUnread() {
    for (int i = 0; i < m_connections.size(); ++i) {
        const qintptr descriptor = std::exchange(m_connections[i].heldDescriptor, -1);
        if (descriptor < 0)
            continue;
        resetOnClose(descriptor);
        dropDescriptor(descriptor);
        finish(i, Ending::ResetHere);
    }
}

void FakePrinter::accept(qintptr descriptor) {
    const int index = int(m_connections.size());
    Connection c;
    c.behaviour = m_behaviour;
    c.limit = m_limit;
    c.status = m_status;
    if (m_behaviour == Behaviour::NeverRead)
        c.heldDescriptor = descriptor;
    m_connections.append(c);
    emit connectionAccepted(index);
    if (m_behaviour != Behaviour::NeverRead)
        startReading(index, descriptor);
}

void FakePrinter::startReading(int index, qintptr descriptor) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        qWarning("FakePrinter: cannot take connection %d: %s", index, qPrintable(socket->errorString()));
        delete socket;
        finish(index, Ending::ClosedByPeer);
        return;
    }
    m_connections[index].socket = socket;
    connect(socket, &QTcpSocket::readyRead, this, [this, index] { readFrom(index); });
    connect(socket, &QTcpSocket::disconnected, this, [this, index] {
        readFrom(index);
        finish(index, Ending::ClosedByPeer);
    });
    readFrom(index); // also ends a resetAfter(0) or closeEarly(0) at once
}

void FakePrinter::readFrom(int index) {
    Connection& c = m_connections[index];
    if (!c.socket || c.ending != Ending::Open)
        return;
    const bool limited = c.behaviour == Behaviour::ResetAfter || c.behaviour == Behaviour::CloseEarly;
    const qsizetype before = c.bytes.size();
    if (!limited)
        c.bytes += c.socket->readAll();
    else if (c.limit > before)
        c.bytes += c.socket->read(c.limit - before);
    const bool grew = c.bytes.size() > before;
    const bool limitReached = limited && c.bytes.size() >= c.limit;
    if (grew)
        answerStatusRequests(index);
    const Ending ending = c.behaviour == Behaviour::ResetAfter ? Ending::ResetHere : Ending::ClosedHere;
    if (grew)
        emit bytesReceived(index);
    if (limitReached)
        finish(index, ending);
}

void FakePrinter::finish(int index, Ending ending) {
    Connection& c = m_connections[index];
    if (c.ending != Ending::Open)
        return;
    c.ending = ending;
    QTcpSocket* socket = c.socket;
    c.socket = nullptr;
    if (socket) {
        socket->disconnect(this);
        if (ending == Ending::ResetHere) {
            resetOnClose(socket->socketDescriptor());
            socket->abort();
        } else if (ending == Ending::ClosedHere) {
            socket->disconnectFromHost();
        }
        socket->deleteLater();
    }
    if (!m_closing)
        emit connectionClosed(index);
}

// The status requests at the end of what was read, taken off the ticket's bytes and answered in the
// order they came: GS r 1 (paper) and 2 (drawer), DLE EOT 1 to 4.
void FakePrinter::answerStatusRequests(int index) {
    Connection& c = m_connections[index];
    QByteArray answers;
    for (;;) {
        const QByteArray& b = c.bytes;
        if (b.size() < 3)
            break;
        const char a = b[b.size() - 3], command = b[b.size() - 2], n = b[b.size() - 1];
        const bool statusOfPaper = a == '\x1d' && command == 'r' && (n == 1 || n == '1');
        const bool statusOfDrawer = a == '\x1d' && command == 'r' && (n == 2 || n == '2');
        const bool realTime = a == '\x10' && command == '\x04' && n >= 1 && n <= 4;
        if (!statusOfPaper && !statusOfDrawer && !realTime)
            break;
        c.bytes.chop(3);
        ++m_statusRequests;
        const bool out = c.status == Status::paperOut;
        char answer = 0;
        if (statusOfPaper)
            answer = out ? '\x0c' : '\x00';
        else if (realTime)
            answer = char(0x12 | (out ? (n == 1 ? 0x08 : n == 2 ? 0x20 : n == 4 ? 0x60 : 0x00) : 0x00));
        answers.prepend(answer);
    }
    if (c.status != Status::never && c.socket && !answers.isEmpty())
        c.socket->write(answers);
}

QList<QByteArray> FakePrinter::connections() const {
    QList<QByteArray> all;
    all.reserve(m_connections.size());
    for (const Connection& c : m_connections)
        all.append(c.bytes);
    return all;
}

QByteArray FakePrinter::allBytes() const {
    QByteArray all;
    for (const Connection& c : m_connections)
        all += c.bytes;
    return all;
}

int FakePrinter::closedCount() const {
    return int(std::count_if(m_connections.cbegin(), m_connections.cend(),
                             [](const Connection& c) { return c.ending != Ending::Open; }));
}

qsizetype FakePrinter::unreadBytes(int index) const {
    if (index < 0 || index >= m_connections.size())
        return 0;
    const Connection& c = m_connections.at(index);
    if (c.heldDescriptor >= 0)
        return queuedForReading(c.heldDescriptor);
    return c.socket ? queuedForReading(c.socket->socketDescriptor()) : 0;
}

FakePrinter::Ending FakePrinter::ending(int index) const {
    return index >= 0 && index < m_connections.size() ? m_connections.at(index).ending : Ending::Open;
}

bool FakePrinter::waitForConnections(int count, int timeoutMs) {
    return QTest::qWaitFor([&] { return connectionCount() >= count; }, timeoutMs);
}

bool FakePrinter::waitForClosed(int count, int timeoutMs) {
    return QTest::qWaitFor([&] { return closedCount() >= count; }, timeoutMs);
}

bool FakePrinter::waitForBytes(qsizetype total, int timeoutMs) {
    return QTest::qWaitFor(
        [&] {
            qsizetype sum = 0;
            for (const Connection& c : m_connections)
                sum += c.bytes.size();
            return sum >= total;
        },
        timeoutMs);
}
