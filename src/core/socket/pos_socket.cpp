/*
 * Keeps one Socket.IO client for the till and stands between it and the rest of the program.
 * connect() reads the credentials, replaces the client and has wire() route its signals and events
 * into broadcast channels. Outgoing requests that expect a reply share emitForAck(), which turns
 * an answer, a lost link, a deadline or a send error into one result that each operation maps to
 * its own return type. Coroutines here can outlive the object, so after a suspension they use
 * copies and locals, or check that the object still exists. dispose() is final: connect() refuses
 * from then on.
 */
#include "core/socket/pos_socket.h"

#include "core/api/server_config.h"
#include "core/api/session_store.h"
#include "core/file_log/file_log.h"
#include "core/json_read/json_read.h"
#include "core/socket/socket_io_client.h"
#include "core/state/timer_source.h"
#include "core/support/live_guard.h"

#include <QObject>
#include <qcoro/qcorosignal.h>

#include <exception>
#include <utility>

namespace {

void socketLog(const QString& message) {
    FileLog::write(QStringLiteral("socket"), message);
}

QString errorText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// Strict on purpose of the wire format: a JSON true passes, while 1, "true" and a missing key all
// count as false.
bool isTrue(const QJsonValue& value) {
    return value.isBool() && value.toBool();
}

// One acknowledgement awaited with a deadline: the first of the answer and the deadline decides.
class AckWaiter : public QObject {
    Q_OBJECT

public:
    // The exchange marks the wait as decided and tells whether it already was, so answered is
    // emitted at most once however many of the three endings occur.
    void answer(const QJsonValue& value) {
        if (std::exchange(m_done, true))
            return;
        emit answered(value);
    }
    // The link went down: the client forgets a sent event's acknowledgement, so none can come.
    void lose() {
        if (m_done)
            return;
        // The flag goes up before answer(), because the emit may resume emitForAck() at once, and
        // that reads the flag to tell a loss from a real answer.
        m_lost = true;
        answer(QJsonValue(QJsonValue::Undefined));
    }
    bool lost() const { return m_lost; }
    void timeOut() {
        if (m_done)
            return;
        m_timedOut = true;
        answer(QJsonValue(QJsonValue::Undefined));
    }
    bool timedOut() const { return m_timedOut; }

signals:
    void answered(const QJsonValue& value);

private:
    bool m_done = false;
    bool m_lost = false;
    bool m_timedOut = false;
};

struct Credentials {
    QString token;
    QString deviceId;
};

// A failed read is logged and becomes an empty string, so a missing device id never stops a
// connection. The store comes in by value: the coroutine's frame then keeps it alive across the
// wait, even if the PosSocket goes.
QCoro::Task<QString> readDeviceId(std::shared_ptr<SessionStore> store) {
    QString failure;
    try {
        co_return co_await store->deviceId();
    } catch (const std::exception& error) {
        failure = errorText(error);
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    socketLog(QStringLiteral("device id unavailable (") + failure +
              QStringLiteral("); connecting without one"));
    co_return QString();
}

// An empty value still makes a header (Qt leaves out headers whose value is null).
QByteArray headerValue(const QString& text) {
    return text.isEmpty() ? QByteArray("") : text.toUtf8();
}

// The credentials and restaurant go out twice, in the auth payload and as headers. Values that may
// be empty pass through headerValue(); the Authorization value has its "Bearer " prefix and so
// cannot be null.
SocketIoHandshake handshakeFor(const Credentials& credentials, const QString& restaurantId) {
    SocketIoHandshake handshake;
    OrderedJson auth = OrderedJson::object();
    auth.add(u"token", credentials.token)
        .add(u"deviceId", credentials.deviceId)
        .add(u"ledger", QStringLiteral("1"))
        .add(u"restaurantId", restaurantId);
    handshake.auth = auth;
    handshake.headers = {
        {QByteArrayLiteral("Authorization"), "Bearer " + credentials.token.toUtf8()},
        {QByteArrayLiteral("x-device-id"), headerValue(credentials.deviceId)},
        {QByteArrayLiteral("x-print-ledger"), QByteArrayLiteral("1")},
        {QByteArrayLiteral("restaurantid"), headerValue(restaurantId)},
    };
    handshake.ssl = ServerConfig::sslConfiguration();
    return handshake;
}

// The stored token, or why it could not be read.
struct TokenRead {
    std::optional<QString> token;
    std::optional<QString> failure;
};

// Failures come back as a value, not an exception, because the two callers treat them differently:
// connect() logs and returns false, readHandshake() throws. A token that is absent without a
// failure means the read worked but nothing was stored.
QCoro::Task<TokenRead> readToken(std::shared_ptr<SessionStore> store) {
    TokenRead read;
    try {
        read.token = co_await store->accessToken();
    } catch (const std::exception& error) {
        read.failure = errorText(error);
    } catch (...) {
        read.failure = QStringLiteral("unknown error");
    }
    co_return read;
}

// Every handshake reads the store again, so a reconnection after a renewed token or another cashier's
// sign-in offers what is stored now. The first one uses what connect() has just read.
QCoro::Task<SocketIoHandshake> readHandshake(std::shared_ptr<SessionStore> store, QString restaurantId,
                                             std::shared_ptr<std::optional<Credentials>> primed) {
    // The optional is shared by all copies of the handshake callback, so emptying it here counts
    // for later calls too. The value is copied out first because reset() destroys it. From the
    // second call on, the store is read.
    if (*primed) {
        const Credentials first = **primed;
        primed->reset();
        co_return handshakeFor(first, restaurantId);
    }
    const TokenRead read = co_await readToken(store);
    if (read.failure)
        throw SocketIoError(QStringLiteral("could not read the sign-in token: ") + *read.failure);
    // An emptied store ends the attempt with an exception, as there is no field in
    // SocketIoHandshake used here to carry a failure.
    if (!read.token || read.token->isEmpty())
        throw SocketIoError(QStringLiteral("no sign-in token"));
    const QString deviceId = co_await readDeviceId(store);
    co_return handshakeFor({*read.token, deviceId}, restaurantId);
}

} // namespace

PosSocket::PosSocket(std::shared_ptr<SessionStore> store, PosSocketTimings timings)
    : m_store(std::move(store)), m_timings(std::move(timings)) {}

PosSocket::~PosSocket() {
    // The pointer is null when dropSocket() has already run or the client was deleted elsewhere;
    // then there is nothing to take down.
    if (SocketIoClient* client = m_socket.data()) {
        // Quietly: nothing of this object may be reached from the client any more.
        QObject::disconnect(client, nullptr, nullptr, nullptr);
        client->dispose();
        client->deleteLater();
    }
}

SocketIoClient* PosSocket::socket() const {
    return m_socket.data();
}

bool PosSocket::isConnected() const {
    return m_socket && m_socket->isConnected();
}

// Credentials are read before the old client is touched, which is what leaves a working link in
// place when there is no token. Each of the two reads can suspend, and the object may be destroyed
// meanwhile, so each is followed by a check before a member is used.
QCoro::Task<bool> PosSocket::connect(QString restaurantId) {
    if (m_disposed)
        co_return false;
    // Held weakly so that a pending connect() does not keep the object alive. An object not owned
    // by a shared_ptr gets an empty pointer here, which reads as expired, and connect() returns
    // false.
    const std::weak_ptr<PosSocket> life = weak_from_this();
    const std::shared_ptr<SessionStore> store = m_store;

    const TokenRead read = co_await readToken(store);
    if (life.expired())
        co_return false;
    if (read.failure) {
        socketLog(QStringLiteral("could not read the sign-in token: ") + *read.failure);
        co_return false;
    }
    const std::optional<QString>& token = read.token;
    if (!token || token->isEmpty()) {
        socketLog(QStringLiteral("no sign-in token yet; not connecting"));
        co_return false;
    }
    const QString deviceId = co_await readDeviceId(store);
    // The order matters: m_disposed may be read only once the object is known to exist. The second
    // test catches a dispose() that ran during either read.
    if (life.expired() || m_disposed)
        co_return false;

    // If two calls overlap, the one that gets here later drops the client built by the earlier
    // one, so a single client remains.
    co_await disconnect();

    const QString host = ServerConfig::apiHost();
    const QString address = QStringLiteral("https://") + host + QStringLiteral("/pos");
    SocketIoOptions options;
    options.origin = QUrl(QStringLiteral("https://") + host);
    options.nsp = QStringLiteral("/pos");
    options.reconnection = m_timings.reconnection;
    options.random = m_timings.random;
    options.connectTimeout = m_timings.connectTimeout;
    options.backoffTimers = m_timings.timers;
    // Carries the values just read into the first handshake, which saves a second read of the
    // store.
    auto primed = std::make_shared<std::optional<Credentials>>(Credentials{*token, deviceId});
    // Captures the store and not this object, so a handshake that is still running when the
    // PosSocket goes reaches none of its members.
    options.handshake = [store, restaurantId, primed] { return readHandshake(store, restaurantId, primed); };

    // The client has no parent. This object looks after it through m_socket and gives it up with
    // deleteLater(), either in dropSocket() or in the destructor.
    auto* client = new SocketIoClient(std::move(options));
    m_socket = client;
    wire(client, address);
    socketLog(QStringLiteral("connecting to ") + address);
    co_return true;
}

// Handlers belong to one client, so this has to run for each new one. The channels stay the same
// across clients, and subscribers therefore keep their streams through a reconnect or a change of
// restaurant.
void PosSocket::wire(SocketIoClient* client, const QString& address) {
    QObject::connect(client, &SocketIoClient::connected, client, [this, address] {
        m_connection.add(true);
        socketLog(QStringLiteral("connected to ") + address);
    });
    QObject::connect(client, &SocketIoClient::disconnected, client, [this] {
        m_connection.add(false);
        socketLog(QStringLiteral("disconnected"));
    });
    QObject::connect(client, &SocketIoClient::connectError, client, [this](const QString& message) {
        // Each failed attempt publishes false again, so subscribers can see several in a row with
        // no true between them.
        m_connection.add(false);
        socketLog(QStringLiteral("connect error: ") + message);
    });
    QObject::connect(client, &SocketIoClient::refused, client,
                     [this](const QString& message) { m_refusals.add(message); });
    QObject::connect(client, &SocketIoClient::packetDropped, client, [](const QString& reason) {
        socketLog(QStringLiteral("skipped an unreadable packet: ") + reason);
    });

    client->on(QStringLiteral("sync:invalidate"), [this](const QJsonArray& args) {
        // An event without arguments gives an Undefined value here, not an error, and the object
        // test then drops it.
        const QJsonValue payload = args.at(0);
        if (!payload.isObject())
            return;
        // An unreadable signal is logged and skipped; without the catch the exception would travel
        // into the client that called this handler.
        try {
            SyncSignal signal = SyncSignal::fromJson(payload.toObject());
            socketLog(QStringLiteral("sync:invalidate ") + signal.scopes.join(QLatin1Char(',')));
            m_syncSignals.add(signal);
        } catch (const std::exception& error) {
            socketLog(QStringLiteral("sync:invalidate unreadable: ") + errorText(error));
        }
    });

    using Channel = BroadcastChannel<QJsonObject> PosSocket::*;
    // Pairs each event name with the channel member that publishes it. A new print event needs a
    // row here and its channel in the list in dispose(), or its stream would not be ended.
    static const std::pair<const char*, Channel> kPrintEvents[] = {
        {"print:hub:status", &PosSocket::m_hubStatus},
        {"print:hub:replaced", &PosSocket::m_hubReplaced},
        {"print:ticket", &PosSocket::m_tickets},
        {"print:ticket:cancel", &PosSocket::m_ticketCancels},
        {"print:ledger:changed", &PosSocket::m_ledgerChanged},
        {"print:hub:probe-result", &PosSocket::m_probeResults},
        {"print:queue:status", &PosSocket::m_printQueue},
        {"print:job:received", &PosSocket::m_printReceived},
        {"print:result", &PosSocket::m_printResult},
        {"print:job:fallback", &PosSocket::m_printFallback},
        {"print:job", &PosSocket::m_printJobs},
        {"print:hub:probe-printer", &PosSocket::m_probeRequests},
    };
    for (const auto& [event, channel] : kPrintEvents) {
        // The name and the member pointer are captured by value, since the loop's references end
        // with each round. Payloads are passed on whole, without a look at their keys.
        client->on(QString::fromLatin1(event), [this, event, channel](const QJsonArray& args) {
            const QJsonValue payload = args.at(0);
            if (payload.isObject())
                (this->*channel).add(payload.toObject());
            else
                socketLog(QString::fromLatin1(event) +
                          QStringLiteral(" dropped: its payload is not an object"));
        });
    }
}

// The work is done during the call itself, as a QCoro task starts at once and nothing here
// suspends. Awaiting it in connect() therefore lets nothing else run in between.
QCoro::Task<void> PosSocket::disconnect() {
    dropSocket();
    co_return;
}

void PosSocket::dropSocket() {
    // The member is cleared before the client is disposed of, so code that runs during dispose()
    // already finds no socket. A second call finds null and publishes no further false.
    SocketIoClient* client = std::exchange(m_socket, nullptr).data();
    if (!client)
        return;
    try {
        client->dispose();
    } catch (...) {
        // Closing a link that is already broken changes nothing.
    }
    // Deletion waits for the event loop because this may be called from a handler of one of the
    // client's own signals, where deleting the sender at once would be undefined behaviour.
    client->deleteLater();
    m_connection.add(false);
}

// The flag comes first so that a connect() waiting on the store gives up when it resumes. The
// channels close last, so that the false from dropSocket() still goes out on the connection
// stream.
void PosSocket::dispose() {
    m_disposed = true;
    dropSocket();
    m_syncSignals.close();
    m_connection.close();
    m_refusals.close();
    for (auto* channel :
         {&m_hubStatus, &m_hubReplaced, &m_tickets, &m_ticketCancels, &m_ledgerChanged, &m_probeResults,
          &m_printQueue, &m_printReceived, &m_printResult, &m_printFallback, &m_printJobs, &m_probeRequests})
        channel->close();
}

// Sends one event and waits until the first of three things happens: the answer arrives, the link
// goes down or the time is up. Having no link, or an exception while sending, ends it early
// without a wait. Errors from sending come back in the result, so callers need no try block around
// it.
QCoro::Task<PosSocket::AckResult> PosSocket::emitForAck(QString event, OrderedJson payload,
                                                        std::chrono::milliseconds wait) {
    if (!isConnected())
        co_return AckResult{AckOutcome::notConnected, {}, {}};
    // The waiter lives in this coroutine's frame and is destroyed when it returns, yet the client
    // may call the answer callback later, for instance after the deadline. That callback and the
    // timer's therefore test the guard before they use the waiter.
    auto waiter = std::make_unique<AckWaiter>();
    LiveGuard target(waiter.get());
    AckWaiter* lossTarget = waiter.get();
    // The waiter is the context object, so Qt removes the connection when the waiter is destroyed
    // and the raw pointer is not used after that.
    QObject::connect(m_socket.data(), &SocketIoClient::disconnected, lossTarget,
                     [lossTarget] { lossTarget->lose(); });
    // Covers a client that is deleted without reporting a disconnect. If both signals come, the
    // second finds the wait decided and does nothing.
    QObject::connect(m_socket.data(), &QObject::destroyed, lossTarget, [lossTarget] { lossTarget->lose(); });
    try {
        m_socket->emitWithAck(event, payload, [target](const QJsonValue& answer) {
            if (target)
                target->answer(answer);
        });
    } catch (const std::exception& error) {
        co_return AckResult{AckOutcome::failed, {}, errorText(error)};
    }
    // From here on nothing of this object is touched: it may be gone when the wait ends.
    TimerSource& timers = m_timings.timers ? *m_timings.timers : TimerSource::system();
    // Started only after the event was handed over, so a failed send leaves no timer behind. The
    // handle stays in the frame until the coroutine ends.
    const std::unique_ptr<PendingTimer> deadline = timers.start(wait, [target] {
        if (target)
            target->timeOut();
    });
    const QJsonValue answer = co_await qCoro(waiter.get(), &AckWaiter::answered);
    // A timeout and a loss both deliver an Undefined value, so the flags decide and not the value.
    // At most one is set, because whichever ending comes first blocks the others.
    if (waiter->timedOut())
        co_return AckResult{AckOutcome::timedOut, {}, {}};
    if (waiter->lost())
        co_return AckResult{AckOutcome::linkLost, {}, {}};
    co_return AckResult{AckOutcome::answered, answer, {}};
}

QCoro::Task<QString> PosSocket::submitPrintJob(OrderedJson payload) {
    const AckResult result = co_await emitForAck(QStringLiteral("print:submit"), payload, m_timings.ack);
    // Lost with the link, the job may have been routed all the same.
    if (result.outcome == AckOutcome::timedOut || result.outcome == AckOutcome::linkLost)
        co_return QStringLiteral("timeout");
    // An answer of {"routed": "hub"} returns "hub". An answer that is no object, or whose "routed"
    // gives no text, falls through to "none" like a failed send.
    if (result.outcome == AckOutcome::answered && result.answer.isObject()) {
        if (const auto routed = asStrOrNull(result.answer.toObject().value(QStringLiteral("routed"))))
            co_return *routed;
    }
    co_return QStringLiteral("none");
}

QCoro::Task<TicketCreation> PosSocket::createTickets(OrderedJson tickets, std::optional<QString> byName) {
    OrderedJson payload = OrderedJson::object();
    payload.add(u"tickets", tickets).add(u"printedLocally", false);
    // Without a name the key is left out altogether; it is not sent as null.
    if (byName)
        payload.add(u"byName", *byName);
    const AckResult result =
        co_await emitForAck(QStringLiteral("print:ticket:create"), payload, m_timings.ticketCreate);
    // The two unanswered cases are kept apart from the plain failures below, because after them
    // the tickets may exist on the server and a caller should not take them as not created.
    if (result.outcome == AckOutcome::timedOut)
        co_return TicketCreation{std::nullopt, true, false};
    if (result.outcome == AckOutcome::linkLost)
        co_return TicketCreation{std::nullopt, false, true};
    // An empty result has both flags false: the event was not sent, sending failed, or the answer
    // was no object.
    if (result.outcome != AckOutcome::answered || !result.answer.isObject())
        co_return TicketCreation{};
    const QJsonObject answer = result.answer.toObject();
    const QJsonValue list = answer.value(QStringLiteral("tickets"));
    if (!isTrue(answer.value(QStringLiteral("ok"))) || !list.isArray())
        co_return TicketCreation{};
    QList<QJsonObject> created;
    // Entries that are not objects are skipped, so [{}, null, {}] yields two tickets. An empty
    // array yields an empty list, which differs from the nullopt of a failure.
    for (const QJsonValue& ticket : list.toArray()) {
        if (ticket.isObject())
            created.append(ticket.toObject());
    }
    co_return TicketCreation{created, false, false};
}

// No link, a timeout, a failed send and an answer of another type all end as nullopt; the caller
// cannot tell them apart.
QCoro::Task<std::optional<QJsonObject>> PosSocket::ledgerSummary() {
    const AckResult result =
        co_await emitForAck(QStringLiteral("print:ledger:summary"), OrderedJson::object(), m_timings.ack);
    if (result.outcome == AckOutcome::answered && result.answer.isObject())
        co_return result.answer.toObject();
    co_return std::nullopt;
}

// True says only that the request was accepted, not that the printer was reached. The probeId goes
// along here and in sendProbeResult(), which lets a result be matched to its request.
QCoro::Task<bool> PosSocket::requestProbeViaHub(QString ip, int port, QString printerId, QString probeId) {
    OrderedJson payload = OrderedJson::object();
    payload.add(u"probeId", probeId).add(u"ip", ip).add(u"port", port).add(u"printerId", printerId);
    const AckResult result =
        co_await emitForAck(QStringLiteral("print:hub:probe-printer"), payload, m_timings.ack);
    // toObject() on a value that is no object gives an empty one, so such an answer reads as false
    // without a test of its own.
    co_return result.outcome ==
        AckOutcome::answered&& isTrue(result.answer.toObject().value(QStringLiteral("ok")));
}

QCoro::Task<QJsonObject> PosSocket::queryHub() {
    const AckResult result =
        co_await emitForAck(QStringLiteral("print:hub:query"), OrderedJson::object(), m_timings.ack);
    if (result.outcome == AckOutcome::answered && result.answer.isObject())
        co_return result.answer.toObject();
    co_return QJsonObject{{QStringLiteral("online"), false}, {QStringLiteral("hubs"), QJsonArray()}};
}

QCoro::Task<bool> PosSocket::setActiveHub(QString hubId) {
    OrderedJson payload = OrderedJson::object();
    payload.add(u"hubId", hubId);
    const AckResult result =
        co_await emitForAck(QStringLiteral("print:hub:set-active"), payload, m_timings.ack);
    co_return result.outcome ==
        AckOutcome::answered&& isTrue(result.answer.toObject().value(QStringLiteral("ok")));
}

QCoro::Task<HubRegistration> PosSocket::registerHub(QString id, QString ip, QString label, QString platform) {
    OrderedJson payload = OrderedJson::object();
    payload.add(u"label", label).add(u"ip", ip).add(u"platform", platform).add(u"id", id);
    const AckResult result =
        co_await emitForAck(QStringLiteral("print:hub:register"), payload, m_timings.ack);
    // Each outcome is listed and there is no default, so a compiler with switch warnings on points
    // here when an outcome is added.
    switch (result.outcome) {
    case AckOutcome::notConnected:
        co_return HubRegistration{QStringLiteral("Not connected"), false};
    case AckOutcome::failed:
        co_return HubRegistration{result.failure, false};
    case AckOutcome::timedOut:
    case AckOutcome::linkLost:
        co_return HubRegistration{QStringLiteral("The server did not answer"), false};
    case AckOutcome::answered:
        break;
    }
    const QJsonObject answer = result.answer.toObject(); // a non-map reads as an empty one
    // The two fields are read independently. An answer of {} gives ok false with no error text, so
    // success has to be judged by ok and not by a missing error.
    co_return HubRegistration{asStrOrNull(answer.value(QStringLiteral("error"))),
                              isTrue(answer.value(QStringLiteral("ok")))};
}

QCoro::Task<void> PosSocket::reportTicket(QString id, QJsonArray printedAreas, QJsonObject failedAreas,
                                          std::optional<QString> via, bool done, bool refused) {
    OrderedJson payload = OrderedJson::object();
    payload.add(u"id", id).add(u"printedAreas", printedAreas).add(u"failedAreas", failedAreas);
    if (via)
        payload.add(u"via", *via);
    // These come after the optional key because the payload keeps the order in which keys are
    // added.
    payload.add(u"done", done).add(u"refused", refused);
    co_await emitForAck(QStringLiteral("print:ticket:report"), payload, m_timings.ack);
}

// Awaiting this can take up to the acknowledgement wait, though the outcome is thrown away: the
// caller does not learn whether the server got the report.
QCoro::Task<void> PosSocket::ackPrintJob(QString jobId, bool ok, std::optional<QString> error,
                                         std::optional<QString> phase) {
    OrderedJson payload = OrderedJson::object();
    payload.add(u"jobId", jobId).add(u"ok", ok);
    if (error)
        payload.add(u"error", *error);
    if (phase)
        payload.add(u"phase", *phase);
    co_await emitForAck(QStringLiteral("print:ack"), payload, m_timings.ack);
}

void PosSocket::sendProbeResult(std::optional<QString> error, QString ip, std::optional<int> latencyMs,
                                int port, QString probeId, bool reachable) {
    // Tests for a client and not for a live link, unlike emitForAck(): a result produced during a
    // short outage is still handed over.
    if (!m_socket)
        return;
    OrderedJson payload = OrderedJson::object();
    payload.add(u"probeId", probeId).add(u"reachable", reachable);
    if (error)
        payload.add(u"error", *error);
    payload.add(u"ip", ip).add(u"port", port);
    if (latencyMs)
        payload.add(u"latencyMs", *latencyMs);
    try {
        m_socket->emitEvent(QStringLiteral("print:hub:probe-result"), payload);
    } catch (const std::exception&) {
        // Nobody waits for this one.
    }
}

// Returns at once and gives no sign of whether the event was sent. Without a client the call does
// nothing, and the request is not remembered for a later connect().
void PosSocket::unregisterHub(bool forget) {
    if (!m_socket)
        return;
    try {
        OrderedJson payload = OrderedJson::object();
        payload.add(u"forget", forget);
        m_socket->emitEvent(QStringLiteral("print:hub:unregister"), payload);
    } catch (const std::exception&) {
        // Nobody waits for this one.
    }
}

#include "pos_socket.moc"
