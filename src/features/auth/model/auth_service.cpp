#include "features/auth/model/auth_service.h"

#include "core/api/http_client.h"
#include "core/api/network_failure.h"
#include "core/api/server_refusal.h"
#include "core/api/session_store.h"
#include "core/api/session_store_provider.h"
#include "core/json_read/json_read.h"
#include "core/support/one_shot.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <exception>
#include <stdexcept>

namespace {

const QString kLoginPath = QStringLiteral("/common-auth/staff-login");
const QString kPingPath = QStringLiteral("/common-auth/ping");
const QString kPinNotRight = QStringLiteral("That PIN is not right.");

// ---- a wait with a limit ----------------------------------------------------------------------

// Settles the outcome with the task's value or failure, unless the limit settled it first. The task
// itself keeps going after the limit.
template <class T> QCoro::Task<> runInto(QCoro::Task<T> task, OneShot<std::optional<T>> outcome) {
    std::optional<T> value;
    std::exception_ptr error;
    try {
        value = co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        outcome.fail(error);
    else
        outcome.fulfil(std::move(value));
}

// The task's value, or none when the limit runs out first; its failure is rethrown.
template <class T>
QCoro::Task<std::optional<T>> withinLimit(QCoro::Task<T> task, std::chrono::milliseconds limit) {
    OneShot<std::optional<T>> outcome;
    runInto(std::move(task), outcome);
    if (!outcome.settled())
        QTimer::singleShot(limit, [outcome]() mutable { outcome.fulfil(std::nullopt); });
    co_return co_await outcome;
}

// ---- reading the sign-in reply ------------------------------------------------------------------

// The reply's "message" as sign-in shows it: a text as it is, a list as "[a, b]", anything else in its
// text form. None when the reply has no message.
std::optional<QString> loginMessage(const QJsonValue& body) {
    if (!body.isObject())
        return std::nullopt;
    const QJsonValue message = body.toObject().value(u"message");
    // A null message is no message: "null" is nothing to show a cashier.
    if (message.isUndefined() || message.isNull())
        return std::nullopt;
    if (message.isArray()) {
        QStringList items;
        for (const QJsonValue item : message.toArray())
            items.append(asStr(item));
        return QStringLiteral("[") + items.join(QStringLiteral(", ")) + QStringLiteral("]");
    }
    return asStr(message);
}

std::optional<QString> textMember(const QJsonObject& object, QStringView key) {
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

} // namespace

AuthService::AuthService(std::shared_ptr<HttpClient> http, std::shared_ptr<SessionStore> store,
                         std::function<void()> onOffline,
                         std::function<void(std::optional<ClockSkew>)> onSkew, AuthLimits limits)
    : m_http(std::move(http)), m_store(std::move(store)), m_onOffline(std::move(onOffline)),
      m_onSkew(std::move(onSkew)), m_limits(limits) {}

QCoro::Task<PosSession> AuthService::signIn(QString username, QString pin) {
    const auto self = shared_from_this();
    const QString name = username.trimmed();

    // 1-2. The request; a transport failure is worded, after a clock check when it was the TLS.
    OrderedJson credentials = OrderedJson::object();
    credentials.add(u"username", name).add(u"pin", pin);
    std::optional<HttpReply> answered;
    std::optional<HttpFailure> failure;
    try {
        answered = co_await m_http->post(kLoginPath, credentials);
    } catch (const HttpFailure& error) {
        failure = error;
    }
    if (failure) {
        if (looksLikeTls(*failure)) {
            const std::optional<ClockSkew> skew = co_await probeClockSkew();
            if (m_onSkew)
                m_onSkew(skew);
            if (const auto text = clockMessage(skew))
                throw LoginFailure(LoginRefusal::network, *text);
        }
        throw LoginFailure(LoginRefusal::network, describeNetworkFailure(*failure));
    }
    const HttpReply& reply = *answered;

    // 3. Refused.
    if (reply.status != 200 && reply.status != 201) {
        const QString message =
            loginMessage(reply.body).value_or(QStringLiteral("That username or PIN is not right."));
        throw LoginFailure(LoginRefusal::badCredentials, _once(message));
    }

    // 4. The session's tokens.
    const QJsonObject data = asMap(reply.body.toObject().value(u"data"));
    const std::optional<QString> accessToken = textMember(data, u"accessToken");
    if (!accessToken || accessToken->isEmpty())
        throw LoginFailure(LoginRefusal::badCredentials,
                           QStringLiteral("The server did not return a session."));
    const QJsonValue staffValue = data.value(u"staff");
    std::optional<QJsonObject> staff;
    if (staffValue.isObject())
        staff = staffValue.toObject();
    else if (!staffValue.isUndefined() && !staffValue.isNull())
        throw std::runtime_error("the sign-in reply's staff is not an object");

    const std::optional<QString> refreshToken = textMember(data, u"refreshToken");

    // 5-7. Who signed in, asked with the new token before anything of it is stored: until the server
    // accepts the new cashier, every request still goes out as the one signed in.
    const QJsonObject ping = co_await _whoIs(*accessToken);
    const PosSession session = PosSession::fromPing(ping);

    // 8-9. Only a cashier who may take payments replaces the stored session.
    if (!session.isCashier())
        throw LoginFailure(LoginRefusal::notCashier,
                           QStringLiteral("This app is for cashiers. ") + _roleLabel(session.roleKind) +
                               QStringLiteral(" accounts sign in on the phone app."));
    if (!session.canSettle())
        throw LoginFailure(LoginRefusal::cannotSettle,
                           QStringLiteral("This account cannot take payments. Ask a manager to grant Manage "
                                          "checkout, then sign in again."));

    // 10. The new session whole, so nothing of the previous cashier's stays beside it.
    // In one change of the store: the menu is asked for only once the session is out, and eight
    // flushes to the disk stood before it.
    SignInRecord record;
    record.accessToken = *accessToken;
    record.refreshToken = refreshToken;
    record.staff = staff;
    record.restaurantId = session.restaurantId;
    record.pinHash = _pinDigest(name, pin);
    record.ping = ping;
    record.username = name;
    record.name = session.name;
    record.roleKind = session.roleKind;
    co_await m_store->saveSignIn(std::move(record));
    co_return session;
}

QCoro::Task<PosSession> AuthService::_ping() {
    // Kept alive also when a restore stopped waiting for it.
    const auto self = shared_from_this();
    const QJsonObject ping = co_await _whoIs(std::nullopt);
    co_await m_store->savePing(ping);
    co_return PosSession::fromPing(ping);
}

QCoro::Task<QJsonObject> AuthService::_whoIs(std::optional<QString> token) {
    const auto self = shared_from_this();
    HttpRequest request;
    request.method = "PUT";
    request.path = kPingPath;
    // Only where the client itself would send a token: https to the API server.
    if (token && m_http->isApiAddress(m_http->urlFor(kPingPath)))
        request.headers.append(qMakePair(QByteArrayLiteral("Authorization"), "Bearer " + token->toUtf8()));
    const HttpReply reply = co_await m_http->send(std::move(request));
    if (reply.status == 200) {
        if (!reply.body.isObject())
            throw std::runtime_error("the ping reply is not a JSON object");
        co_return reply.body.toObject();
    }
    const ServerRefusal refusal = ServerRefusal::fromResponse(reply);
    if (refusal.kind() == RefusalKind::refused)
        throw LoginFailure(LoginRefusal::notCashier,
                           QStringLiteral("Signed in, but the server would not say who you are."));
    throw LoginFailure(LoginRefusal::notCashier, refusal.detail());
}

QCoro::Task<std::optional<PosSession>> AuthService::restore() {
    const auto self = shared_from_this();
    m_offline = false;

    std::optional<QString> token;
    try {
        if (auto read = co_await withinLimit(m_store->accessToken(), m_limits.token))
            token = *read;
    } catch (...) {
        // An unreadable store is no stored session.
    }
    if (!token || token->isEmpty())
        co_return std::nullopt;

    bool fallBack = false;
    try {
        const std::optional<PosSession> session = co_await withinLimit(_ping(), m_limits.ping);
        if (!session)
            fallBack = true; // the limit ran out
        else if (session->mayUseTill())
            co_return session;
        else
            co_return std::nullopt;
    } catch (const HttpFailure& failure) {
        fallBack = _looksOffline(failure);
    } catch (...) {
        // A refusal (a LoginFailure) or anything else: no session, and the stored one stays.
    }
    if (!fallBack)
        co_return std::nullopt;
    co_return co_await _lastKnownSession();
}

QCoro::Task<std::optional<PosSession>> AuthService::_lastKnownSession() {
    m_offline = true;
    if (m_onOffline)
        m_onOffline();
    try {
        const std::optional<QJsonObject> ping = co_await m_store->lastPing();
        if (!ping)
            co_return std::nullopt;
        PosSession session = PosSession::fromPing(*ping);
        if (session.isCashier() && session.canSettle())
            co_return session;
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<PosSession>> AuthService::verifyPin(PosSession session, QString pin) {
    const auto self = shared_from_this();
    const std::optional<QString> digest = co_await m_store->pinHash();
    if (digest && !digest->isEmpty()) {
        if (*digest == _pinDigest(session.username, pin))
            co_return std::nullopt;
        // The digest was made from the name as typed at sign-in, which may differ from the server's
        // spelling (case, say); the stored last user name is that typed name.
        std::optional<QString> typed;
        try {
            typed = co_await m_store->lastUsername();
        } catch (const std::exception&) {
        }
        if (typed && !typed->isEmpty() && *digest == _pinDigest(*typed, pin))
            co_return std::nullopt;
        throw LoginFailure(LoginRefusal::badCredentials, kPinNotRight);
    }

    std::optional<LoginFailure> failure;
    try {
        co_return co_await signIn(session.username, pin);
    } catch (const LoginFailure& error) {
        failure = error;
    }
    switch (failure->reason) {
    case LoginRefusal::badCredentials:
        throw LoginFailure(LoginRefusal::badCredentials, kPinNotRight);
    case LoginRefusal::network:
        throw LoginFailure(LoginRefusal::network,
                           QStringLiteral("Could not reach the server to check the PIN. Try again."));
    case LoginRefusal::notCashier:
    case LoginRefusal::cannotSettle:
        break;
    }
    throw *failure;
}

QCoro::Task<void> AuthService::signOut() {
    const auto self = shared_from_this();
    co_await m_store->clear();
}

QString AuthService::_pinDigest(const QString& username, const QString& pin) {
    const QByteArray text = (QStringLiteral("plumacord:") + username.trimmed() + u':' + pin).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

QString AuthService::_roleLabel(const std::optional<QString>& roleKind) {
    return roleWord(roleKind).value_or(QStringLiteral("Other"));
}

QString AuthService::_once(const QString& message) {
    static const QRegularExpression separator(QStringLiteral("\\s+or\\s+|\\n"));
    QStringList kept;
    QSet<QString> seen;
    for (const QString& piece : message.split(separator)) {
        const QString trimmed = piece.trimmed();
        if (trimmed.isEmpty())
            continue;
        const QString key = trimmed.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        kept.append(trimmed);
    }
    return kept.isEmpty() ? message : kept.join(QStringLiteral(" or "));
}

bool AuthService::_looksOffline(const HttpFailure& failure) {
    return isUnreachableFailure(failure);
}

std::shared_ptr<AuthService> buildProvidedAuthService(Ref& ref) {
    // The callbacks may come after this build or the container is gone (a ping still out at the end
    // of the run): then they do nothing.
    const ContainerHandle container = ref.handle();
    return std::make_shared<AuthService>(
        ref.watch(httpClientProvider), ref.watch(sessionStoreProvider),
        [container] {
            if (container)
                container->set(startedOfflineProvider, true);
        },
        [container](std::optional<ClockSkew> skew) {
            if (container && skew)
                container->set(clockSkewProvider, skew);
        });
}

const Provider<std::shared_ptr<AuthService>> authServiceProvider =
    Provider<std::shared_ptr<AuthService>>(buildProvidedAuthService).named("authServiceProvider");
