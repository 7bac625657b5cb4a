/*
 * Drives one websocket through a series of phases: a coroutine fetches the handshake, the
 * Engine.IO open packet starts the heartbeat deadline, and the namespace's connect packet makes
 * the socket usable. Incoming text goes from onFrame to onMessage and on to the event or
 * acknowledgement handlers; outgoing events pass through queue, which buffers them unless the
 * phase is connected. Failures end in lose, which clears the link and starts the back-off, while
 * shutDown is the final exit. Callbacks may delete or dispose the client, hence the guards and
 * phase checks around them.
 */
#include "core/socket/socket_io_client.h"

#include "core/socket/engine_io.h"
#include "core/socket/socket_io_packet.h"
#include "core/support/async_runner.h"
#include "core/support/live_guard.h"

#include <QNetworkRequest>
#include <QWebSocket>

namespace {

// The names the protocol keeps for itself; an event of that name would be taken for the link's own.
bool isReserved(const QString& event) {
    static const QStringList reserved{QStringLiteral("connect"),     QStringLiteral("connect_error"),
                                      QStringLiteral("disconnect"),  QStringLiteral("disconnecting"),
                                      QStringLiteral("newListener"), QStringLiteral("removeListener")};
    return reserved.contains(event);
}

// A link that is being closed politely gets this long to finish before it is cut.
constexpr int kGoodbyeMs = 2000;

} // namespace

// m_url and m_backoff are built from m_options, not from the moved-out parameter, so m_options
// must stay declared before both in the header.
SocketIoClient::SocketIoClient(SocketIoOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)),
      m_url(EngineIo::websocketUrl(m_options.origin, m_options.path)),
      m_backoff(m_options.reconnection, m_options.random) {
    for (QTimer* timer : {&m_pingTimer, &m_attemptTimer})
        timer->setSingleShot(true);
    QObject::connect(&m_pingTimer, &QTimer::timeout, this, [this] { lose(QStringLiteral("ping timeout")); });
    QObject::connect(&m_attemptTimer, &QTimer::timeout, this, [this] { lose(QStringLiteral("timeout")); });
    // From the event loop, so that handlers connected right after construction hear every signal.
    if (m_options.autoConnect)
        QMetaObject::invokeMethod(this, &SocketIoClient::open, Qt::QueuedConnection);
}

SocketIoClient::~SocketIoClient() {
    // No signal from a destructor: a slot would be handed a client already being torn down. After
    // dispose() this does nothing.
    shutDown(false);
}

void SocketIoClient::open() {
    if (m_phase != Phase::idle && m_phase != Phase::waiting)
        return;
    // Called during a back-off, this gives up the rest of the wait and attempts at once; the
    // back-off's count is kept.
    m_reconnect.reset();
    startAttempt();
}

void SocketIoClient::dispose() {
    shutDown(true);
}

void SocketIoClient::on(const QString& event, EventHandler handler) {
    if (m_phase == Phase::disposed || !handler)
        return;
    m_handlers[event].push_back(std::move(handler));
}

void SocketIoClient::checkEmittable(const QString& event) const {
    if (m_phase == Phase::disposed)
        throw SocketIoError(QStringLiteral("the socket was closed"));
    if (isReserved(event))
        throw SocketIoError(QStringLiteral("\"%1\" is a reserved event name").arg(event));
}

// A UTF-16 unit takes at most 3 bytes in UTF-8 and the Engine.IO type digit adds one more, so
// short frames pass without being converted: with a limit of 1000 a frame of 332 units passes at
// once (333 * 3 = 999), while one of 333 is converted and counted.
void SocketIoClient::checkFits(const QString& frame) const {
    // The server drops the link on a message above its limit, and a resend would drop it again.
    if (m_maxPayload <= 0 || (frame.size() + 1) * 3 <= m_maxPayload)
        return;
    const qint64 bytes = frame.toUtf8().size() + 1;
    if (bytes > m_maxPayload)
        throw SocketIoError(QStringLiteral("the message is larger than the server takes (%1 bytes, at most %2)")
                                .arg(bytes)
                                .arg(m_maxPayload));
}

void SocketIoClient::emitEvent(const QString& event, const QJsonArray& args) {
    checkEmittable(event);
    QJsonArray data{event};
    for (const QJsonValue& arg : args)
        data.append(arg);
    SocketIo::Packet packet{SocketIo::PacketType::event, m_options.nsp, std::nullopt, data};
    QString frame = SocketIo::encode(packet);
    checkFits(frame);
    queue({std::move(frame), std::nullopt});
}

void SocketIoClient::emitWithAck(const QString& event, const QJsonArray& args, AckHandler onAnswer) {
    checkEmittable(event);
    QJsonArray data{event};
    for (const QJsonValue& arg : args)
        data.append(arg);
    const qint64 id = m_nextAckId++;
    SocketIo::Packet packet{SocketIo::PacketType::event, m_options.nsp, id, data};
    QString frame = SocketIo::encode(packet);
    checkFits(frame);
    // Registered after checkFits, so a message that throws leaves no pending entry and merely
    // skips an id, but before queue, which looks the entry up to mark it sent.
    m_acks[id] = PendingAck{std::move(onAnswer), false};
    queue({std::move(frame), id});
}

void SocketIoClient::emitEvent(const QString& event, const OrderedJson& payload) {
    checkEmittable(event);
    QString frame = SocketIo::encodeEvent(m_options.nsp, std::nullopt, event, payload.toJson());
    checkFits(frame);
    queue({std::move(frame), std::nullopt});
}

void SocketIoClient::emitWithAck(const QString& event, const OrderedJson& payload, AckHandler onAnswer) {
    checkEmittable(event);
    const qint64 id = m_nextAckId++;
    QString frame = SocketIo::encodeEvent(m_options.nsp, id, event, payload.toJson());
    checkFits(frame);
    m_acks[id] = PendingAck{std::move(onAnswer), false};
    queue({std::move(frame), id});
}

void SocketIoClient::queue(Outgoing packet) {
    if (m_phase != Phase::connected) {
        m_buffer.push_back(std::move(packet));
        return;
    }
    send(packet.frame);
    // The mark tells lose() which acknowledgements to drop: a packet still in the buffer keeps its
    // handler across a failed attempt, since it has yet to go out.
    if (packet.ackId) {
        if (auto it = m_acks.find(*packet.ackId); it != m_acks.end())
            it->second.sent = true;
    }
}

void SocketIoClient::flushBuffer() {
    // The buffer is emptied before the loop because queue tests the phase again for each packet:
    // if a send loses the link, the rest go back into m_buffer in their old order.
    auto waiting = std::exchange(m_buffer, {});
    for (Outgoing& packet : waiting)
        queue(std::move(packet));
}

void SocketIoClient::send(const QString& socketIoPacket) {
    if (!m_ws)
        return;
    ++m_packetsSent;
    m_ws->sendTextMessage(EngineIo::encode(EngineIo::PacketType::message, socketIoPacket));
}

void SocketIoClient::startAttempt() {
    // The number marks this attempt as the current one; a coroutine still waiting on an older
    // handshake finds a different number when it resumes, and stops.
    const quint64 attempt = ++m_attempt;
    m_phase = Phase::handshaking;
    m_attemptTimer.start(m_options.connectTimeout);
    runDetached(runAttempt(attempt), QStringLiteral("socket connection attempt"));
}

QCoro::Task<> SocketIoClient::runAttempt(quint64 attempt) {
    LiveGuard<SocketIoClient> self(this);
    SocketIoHandshake handshake;
    QString failure;
    if (m_options.handshake) {
        try {
            handshake = co_await m_options.handshake();
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        } catch (...) {
            failure = QStringLiteral("the handshake could not be prepared");
        }
    }
    // The phase alone would not do: after a timeout a newer attempt may be handshaking too, and
    // the number tells the two apart. A failure is reported after this test, so a stale one
    // changes nothing.
    if (!self || attempt != m_attempt || m_phase != Phase::handshaking)
        co_return;
    if (!failure.isEmpty()) {
        lose(failure);
        co_return;
    }

    m_auth = handshake.auth;
    auto* ws = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_ws = ws;
    if (!handshake.ssl.isNull())
        ws->setSslConfiguration(handshake.ssl);
    QObject::connect(ws, &QWebSocket::textMessageReceived, this, &SocketIoClient::onFrame);
    QObject::connect(ws, &QWebSocket::binaryMessageReceived, this,
                     [this] { emit packetDropped(QStringLiteral("binary frames are not spoken")); });
    // A failing link can raise both error and disconnected. lose cuts these connections and moves
    // to waiting, so the second has no effect.
    QObject::connect(ws, &QWebSocket::disconnected, this, [this] {
        lose(m_phase == Phase::connected ? QStringLiteral("transport close")
                                         : QStringLiteral("the link closed"));
    });
    QObject::connect(ws, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, ws] {
        const QString text = ws->errorString();
        lose(m_phase == Phase::connected ? QStringLiteral("transport error: ") + text : text);
    });

    QNetworkRequest request(m_url);
    for (const auto& [name, value] : handshake.headers)
        request.setRawHeader(name, value);
    m_phase = Phase::opening;
    ws->open(request);
}

void SocketIoClient::onFrame(const QString& frame) {
    const auto packet = EngineIo::decode(frame);
    if (!packet) {
        emit packetDropped(QStringLiteral("an unreadable Engine.IO packet"));
        return;
    }
    switch (packet->type) {
    case EngineIo::PacketType::open: {
        if (m_phase != Phase::opening)
            return;
        QString error;
        const auto info = EngineIo::readOpen(packet->data, &error);
        if (!info) {
            lose(error);
            return;
        }
        // The server pings, so silence for one interval plus its timeout means a dead link: 25000
        // and 20000 give 45000 ms. Other traffic does not extend the deadline; a ping does.
        m_pingDeadlineMs = info->pingIntervalMs + info->pingTimeoutMs;
        m_maxPayload = info->maxPayload;
        m_pingTimer.start(m_pingDeadlineMs);
        m_phase = Phase::joining;
        // The link is open now, but the namespace still has to accept the socket; an empty auth
        // object is left out entirely.
        send(SocketIo::encodeConnect(m_options.nsp,
                                     m_auth && !m_auth->isEmpty() ? m_auth->toJson() : QByteArray()));
        return;
    }
    case EngineIo::PacketType::ping:
        if (m_ws)
            m_ws->sendTextMessage(EngineIo::encode(EngineIo::PacketType::pong));
        m_pingTimer.start(m_pingDeadlineMs);
        emit pinged();
        return;
    case EngineIo::PacketType::close:
        lose(QStringLiteral("transport close"));
        return;
    case EngineIo::PacketType::message:
        onMessage(packet->data);
        return;
    case EngineIo::PacketType::pong:
    case EngineIo::PacketType::upgrade:
    case EngineIo::PacketType::noop:
        return;
    }
}

void SocketIoClient::onMessage(const QString& text) {
    ++m_packetsReceived;
    QString error;
    const auto packet = SocketIo::decode(text, &error);
    if (!packet) {
        emit packetDropped(error);
        return;
    }
    if (packet->nsp != m_options.nsp)
        return;
    switch (packet->type) {
    case SocketIo::PacketType::connect:
        if (m_phase != Phase::joining)
            return;
        m_sid = packet->data.toObject().value(QStringLiteral("sid")).toString();
        // The phase must change before flushBuffer, or queue would put each packet back in the
        // buffer. The flush comes before the signal so that older events go out ahead of what a
        // connected() slot emits.
        m_phase = Phase::connected;
        m_attemptTimer.stop();
        m_backoff.reset();
        flushBuffer();
        emit connected();
        return;
    case SocketIo::PacketType::connectError:
        // Retried like a drop: the next handshake reads the credentials again, so a renewed token
        // gets through without anyone asking.
        if (m_phase == Phase::joining || m_phase == Phase::connected) {
            const QString message = SocketIo::connectErrorMessage(packet->data);
            // A slot of refused may delete the client, which the guard catches; if it disposes the
            // client instead, lose returns at once.
            LiveGuard<SocketIoClient> self(this);
            emit refused(message);
            if (self)
                lose(message);
        }
        return;
    case SocketIo::PacketType::disconnect:
        lose(QStringLiteral("io server disconnect"));
        return;
    case SocketIo::PacketType::event:
        if (m_phase == Phase::connected)
            onEvent(packet->data.toArray());
        return;
    case SocketIo::PacketType::ack:
        onAck(*packet->id, packet->data.toArray());
        return;
    case SocketIo::PacketType::binaryEvent:
    case SocketIo::PacketType::binaryAck:
        return;
    }
}

void SocketIoClient::onEvent(const QJsonArray& list) {
    const auto found = m_handlers.constFind(list.at(0).toString());
    if (found == m_handlers.constEnd())
        return;
    QJsonArray args;
    for (qsizetype i = 1; i < list.size(); ++i)
        args.append(list.at(i));
    // A copy, because a handler may call on() for the same event and move the vector in memory.
    const std::vector<EventHandler> handlers = found.value();
    LiveGuard<SocketIoClient> self(this);
    for (const EventHandler& handler : handlers) {
        handler(args);
        // The handler may have deleted or disposed the client; the remaining handlers are then not
        // called.
        if (!self || m_phase != Phase::connected)
            return;
    }
}

void SocketIoClient::onAck(qint64 id, const QJsonArray& args) {
    const auto it = m_acks.find(id);
    if (it == m_acks.end() || !it->second.sent)
        return; // late, repeated or unknown: the first answer already decided
    // Taken out and erased before the call: the handler may emit, dispose or delete the client,
    // and a repeated answer finds no entry.
    AckHandler handler = std::move(it->second.handler);
    m_acks.erase(it);
    if (handler)
        handler(args.isEmpty() ? QJsonValue(QJsonValue::Undefined) : args.at(0));
}

void SocketIoClient::lose(const QString& reason) {
    // There is no link to lose in these phases; the test also swallows a second report of the same
    // failure, which would otherwise start another back-off.
    if (m_phase == Phase::idle || m_phase == Phase::waiting || m_phase == Phase::disposed)
        return;
    const bool wasConnected = m_phase == Phase::connected;
    dropWebSocket(false);
    m_pingTimer.stop();
    m_attemptTimer.stop();
    m_sid.clear();
    // The server that would have answered these is gone with the link.
    for (auto it = m_acks.begin(); it != m_acks.end();)
        it = it->second.sent ? m_acks.erase(it) : std::next(it);
    // The next attempt is scheduled before the signal, so a slot that calls open() or dispose(),
    // or deletes the client, finds its state settled. No member is touched after the emit.
    m_phase = Phase::waiting;
    TimerSource& timers = m_options.backoffTimers ? *m_options.backoffTimers : TimerSource::system();
    m_reconnect = timers.start(m_backoff.next(), [this] { startAttempt(); });
    if (wasConnected)
        emit disconnected(reason);
    else
        emit connectError(reason);
}

void SocketIoClient::shutDown(bool notify) {
    if (m_phase == Phase::disposed)
        return;
    const bool wasConnected = m_phase == Phase::connected;
    if (wasConnected)
        send(SocketIo::encode({SocketIo::PacketType::disconnect, m_options.nsp, std::nullopt,
                               QJsonValue(QJsonValue::Undefined)}));
    // From here on lose does nothing, and a suspended runAttempt stops at its check.
    m_phase = Phase::disposed;
    ++m_attempt;
    m_pingTimer.stop();
    m_attemptTimer.stop();
    m_reconnect.reset();
    dropWebSocket(wasConnected);
    m_acks.clear();
    m_buffer.clear();
    m_sid.clear();
    if (notify && wasConnected) {
        LiveGuard<SocketIoClient> self(this);
        emit disconnected(QStringLiteral("io client disconnect"));
        if (!self)
            return;
    }
    m_handlers.clear();
    QObject::disconnect(this, nullptr, nullptr, nullptr);
}

void SocketIoClient::dropWebSocket(bool graceful) {
    QWebSocket* ws = m_ws.data();
    m_ws = nullptr;
    if (!ws)
        return;
    // Without this the abort or close below would come back through the disconnected signal into
    // lose.
    QObject::disconnect(ws, nullptr, this, nullptr);
    if (!graceful) {
        ws->abort();
        // Deferred, because this may run inside one of the websocket's own signals.
        ws->deleteLater();
        return;
    }
    // The goodbye packet is on its way; let the close handshake carry it out, then cut.
    ws->setParent(nullptr);
    // The websocket has no parent now, so it can outlive the client and must delete itself, on the
    // disconnect or when the timer fires. The timer is bound to ws and lapses if ws is gone first.
    QObject::connect(ws, &QWebSocket::disconnected, ws, &QObject::deleteLater);
    QTimer::singleShot(kGoodbyeMs, ws, [ws] {
        ws->abort();
        ws->deleteLater();
    });
    ws->close();
}
