#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QTcpSocket;

// A network receipt printer for tests: a loopback TCP listener on 127.0.0.1 that records the bytes
// of every connection apart, and that can be told to misbehave. Everything runs on the caller's
// event loop. It sends nothing back but its answers to status requests.
//
// A behaviour applies to the connections accepted after it is set:
//   normal()        read everything until the client closes
//   refuse()        stop listening, so connecting is refused; the port stays taken, and normal()
//                   listens on it again
//   neverRead()     accept and read nothing, so the client's kernel buffers fill and its flush
//                   stalls; drain() later reads what these connections hold
//   resetAfter(n)   read n bytes, then abort the connection with a TCP reset
//   closeEarly(n)   read n bytes, then close the connection in the orderly way (data the
//                   client sends after that is answered with a reset by the kernel, as with a
//                   real printer)
//
// Status requests that end what it has read (GS r n, answered in order, after the bytes before it;
// DLE EOT n, real-time) are answered as a printer does and are not recorded with the ticket's bytes.
// How it answers applies to the connections accepted after it is set:
//   Status::receipt    as a receipt printer with paper (the default)
//   Status::never      never (a printer that ignores them)
//   Status::paperOut   that its paper is out
//
// To stall a client for certain, write more than the loopback buffers can take: kStallingWrite.
class FakePrinter : public QObject {
    Q_OBJECT

public:
    enum class Behaviour { Normal, Refuse, NeverRead, ResetAfter, CloseEarly };
    Q_ENUM(Behaviour)
    enum class Status { receipt, never, paperOut };
    Q_ENUM(Status)

    enum class Ending {
        Open,         // still connected, or held unread by neverRead
        ClosedByPeer, // the client went away (orderly or not)
        ClosedHere,   // closeEarly
        ResetHere,    // resetAfter
    };
    Q_ENUM(Ending)

    // Far more than a loopback connection buffers in both kernels (with Linux defaults some 4 MiB
    // on the sending side and 128 KiB on the unread receiving side).
    static constexpr qsizetype kStallingWrite = 32 * 1024 * 1024;

    // Port 0 takes a free one; a fixed port suits code that only knows the usual printer ports.
    explicit FakePrinter(quint16 port = 0, QObject* parent = nullptr);
    ~FakePrinter() override;

    QString address() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    bool isListening() const;

    void normal();
    void refuse();
    void neverRead();
    void resetAfter(qsizetype count);
    void closeEarly(qsizetype count);
    Behaviour behaviour() const { return m_behaviour; }
    void answerStatus(Status status) { m_status = status; }
    // Status requests read, in all connections so far.
    int statusRequests() const { return m_statusRequests; }

    // Starts reading every connection that neverRead holds; from then on they behave normally.
    void drain();
    // Drops every connection that neverRead holds without reading it, as a printer switched off
    // loses what waited in its buffer: those connections brought nothing.
    void dropUnread();

    // The bytes of each connection, in the order the connections were accepted.
    QList<QByteArray> connections() const;
    QByteArray allBytes() const;
    int connectionCount() const { return int(m_connections.size()); }
    int closedCount() const;
    // Bytes that reached this end of a connection and wait in the kernel, unread; with neverRead
    // this is where a ticket sits.
    qsizetype unreadBytes(int index) const;
    Ending ending(int index) const;

    // Spin the event loop until the condition holds; false when timeoutMs passed first.
    bool waitForConnections(int count, int timeoutMs = 5000);
    bool waitForClosed(int count, int timeoutMs = 5000);
    bool waitForBytes(qsizetype total, int timeoutMs = 5000);

signals:
    void connectionAccepted(int index);
    void bytesReceived(int index);
    void connectionClosed(int index);

private:
    class Listener;
    struct Connection {
        QByteArray bytes;
        QTcpSocket* socket = nullptr;
        qintptr heldDescriptor = -1; // accepted but not read (neverRead)
        Behaviour behaviour = Behaviour::Normal;
        qsizetype limit = 0;
        Ending ending = Ending::Open;
        Status status = Status::receipt;
    };

    void listen();
    void setBehaviour(Behaviour behaviour, qsizetype limit);
    void accept(qintptr descriptor);
    void startReading(int index, qintptr descriptor);
    void readFrom(int index);
    void finish(int index, Ending ending);
    void answerStatusRequests(int index);

    Listener* m_listener = nullptr;
    quint16 m_port = 0;
    Behaviour m_behaviour = Behaviour::Normal;
    qsizetype m_limit = 0;
    Status m_status = Status::receipt;
    int m_statusRequests = 0;
    QList<Connection> m_connections;
    bool m_closing = false;
};
