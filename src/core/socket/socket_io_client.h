#pragma once

#include "core/json_read/json_write.h"
#include "core/socket/reconnect_backoff.h"
#include "core/state/timer_source.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

class QWebSocket;

// An emit the client refuses at once: a reserved event name, or a client that was disposed.
class SocketIoError : public std::runtime_error {
public:
    explicit SocketIoError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// What one connection attempt shows the server.
struct SocketIoHandshake {
    std::optional<OrderedJson> auth;                  // the namespace's auth payload, keys as written
    QList<std::pair<QByteArray, QByteArray>> headers; // extra headers of the websocket upgrade
    QSslConfiguration ssl;                            // null: Qt's default
};

struct SocketIoOptions {
    QUrl origin; // "https://host:port"
    QString path = QStringLiteral("/socket.io/");
    QString nsp = QStringLiteral("/");
    // Asked before every attempt, reconnections included, so that a renewed token is what the server
    // sees. A throw fails that attempt like a refusal (connectError, then the back-off). The function
    // must not be a coroutine lambda with captures: hand the captures to a coroutine as arguments.
    std::function<QCoro::Task<SocketIoHandshake>()> handshake;
    BackoffSettings reconnection;
    std::function<double()> random; // [0, 1) for the back-off; default: the system's generator
    TimerSource* backoffTimers = nullptr; // what the back-off waits on; default: real time
    // From the start of an attempt until the namespace accepts it.
    std::chrono::milliseconds connectTimeout{20000};
    bool autoConnect = true;
};

// One Socket.IO 5 socket on one namespace, over Engine.IO 4 on a websocket (no long-polling), with its
// own connection: nothing is shared with any other client.
//
// Once opened it keeps itself connected until dispose(): every drop, refused handshake ("44"), server
// disconnect ("41") and missed heartbeat leads to another attempt after the back-off. Events emitted
// while not connected wait in order and go out as soon as the namespace accepts the socket.
// Acknowledgements hand their first argument to the caller's handler, at most once; an
// acknowledgement for a packet sent on a link that has since dropped is never delivered.
class SocketIoClient : public QObject {
    Q_OBJECT

public:
    using EventHandler = std::function<void(const QJsonArray& args)>;
    using AckHandler = std::function<void(const QJsonValue& answer)>;

    explicit SocketIoClient(SocketIoOptions options, QObject* parent = nullptr);
    ~SocketIoClient() override;

    // Starts connecting (autoConnect does it from the event loop right after construction); does
    // nothing while an attempt runs or the socket is connected.
    void open();
    // For good: says goodbye to the server when connected (reporting disconnected("io client
    // disconnect") first), closes the link, and forgets handlers, waiting emits and pending
    // acknowledgements. Signals stop here.
    void dispose();

    bool isConnected() const { return m_phase == Phase::connected; }
    bool isDisposed() const { return m_phase == Phase::disposed; }
    QString sid() const { return m_sid; }
    QUrl url() const { return m_url; } // the websocket address; carries no credentials

    // Handlers for an incoming event, called with its arguments in the order they were added.
    void on(const QString& event, EventHandler handler);

    // Both throw SocketIoError for a reserved event name, a disposed client, or a message larger
    // than the connected server takes.
    void emitEvent(const QString& event, const QJsonArray& args = {});
    void emitWithAck(const QString& event, const QJsonArray& args, AckHandler onAnswer);
    // The same with one payload whose key order goes out as written.
    void emitEvent(const QString& event, const OrderedJson& payload);
    void emitWithAck(const QString& event, const OrderedJson& payload, AckHandler onAnswer);

    int bufferedCount() const { return int(m_buffer.size()); }
    int pendingAckCount() const { return int(m_acks.size()); }
    // An attempt to connect is under way: it ends connected, refused or failed.
    bool isAttempting() const {
        return m_phase == Phase::handshaking || m_phase == Phase::opening || m_phase == Phase::joining;
    }
    // Socket.IO packets sent and taken over every link so far, for a caller that waits until nothing
    // more comes.
    quint64 packetsSent() const { return m_packetsSent; }
    quint64 packetsReceived() const { return m_packetsReceived; }

signals:
    void connected();
    void disconnected(const QString& reason);
    // A failed attempt: the server's refusal text, or what went wrong on the way.
    void connectError(const QString& message);
    // The namespace refused the handshake (its credentials, its restaurant), with the server's text;
    // connectError follows.
    void refused(const QString& message);
    // The server's heartbeat arrived and was answered.
    void pinged();
    // A packet that could not be read was skipped.
    void packetDropped(const QString& reason);

private:
    enum class Phase { idle, handshaking, opening, joining, connected, waiting, disposed };

    struct Outgoing {
        QString frame;
        std::optional<qint64> ackId;
    };
    struct PendingAck {
        AckHandler handler;
        bool sent = false;
    };

    void startAttempt();
    QCoro::Task<> runAttempt(quint64 attempt);
    void onFrame(const QString& frame);
    void onMessage(const QString& text);
    void onEvent(const QJsonArray& list);
    void onAck(qint64 id, const QJsonArray& args);
    void lose(const QString& reason);
    void shutDown(bool notify);
    void dropWebSocket(bool graceful);
    void send(const QString& socketIoPacket);
    void queue(Outgoing packet);
    void flushBuffer();
    void checkEmittable(const QString& event) const;
    void checkFits(const QString& frame) const;

    SocketIoOptions m_options;
    QUrl m_url;
    ReconnectBackoff m_backoff;
    Phase m_phase = Phase::idle;
    quint64 m_attempt = 0;
    QPointer<QWebSocket> m_ws;
    std::optional<OrderedJson> m_auth;
    QString m_sid;
    int m_pingDeadlineMs = 0;
    qint64 m_maxPayload = 0; // the server's limit per message, 0 when it names none
    QTimer m_pingTimer;
    QTimer m_attemptTimer;
    std::unique_ptr<PendingTimer> m_reconnect; // the back-off's wait before the next attempt
    QHash<QString, std::vector<EventHandler>> m_handlers;
    std::vector<Outgoing> m_buffer;
    std::map<qint64, PendingAck> m_acks;
    qint64 m_nextAckId = 0;
    quint64 m_packetsSent = 0;
    quint64 m_packetsReceived = 0;
};
