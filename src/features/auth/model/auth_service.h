#pragma once

#include "core/api/clock_check.h"
#include "core/state/provider.h"
#include "features/auth/model/auth_models.h"
#include "features/auth/model/session_provider.h"

#include <QJsonObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class HttpClient;
class HttpFailure;
class SessionStore;

// How long a restore waits for the stored token and for the ping. Only the wait ends: an abandoned
// ping runs on under the client's own time-outs and still stores its reply.
struct AuthLimits {
    std::chrono::milliseconds token{5'000};
    std::chrono::milliseconds ping{15'000};
};

// Signs a cashier in, restores the stored session at start, checks the PIN of the lock screen and
// signs out. Only a cashier who may take payments gets a session. It never writes sessionProvider:
// its callers publish what it gives. Always held by a shared_ptr: a call keeps its service alive.
class AuthService : public std::enable_shared_from_this<AuthService> {
public:
    AuthService(std::shared_ptr<HttpClient> http, std::shared_ptr<SessionStore> store,
                std::function<void()> onOffline = {},
                std::function<void(std::optional<ClockSkew>)> onSkew = {}, AuthLimits limits = {});

    // The new session, or a LoginFailure with the text to show (any other fault passes unchanged).
    // All or nothing: the new session is stored only once its ping accepted it as a cashier who may
    // take payments; after any failure the store holds what it held before (the signed-in cashier's
    // session stays, since every request reads its token from the store).
    QCoro::Task<PosSession> signIn(QString username, QString pin);
    // The stored session confirmed by the server; the last one the server gave when it cannot be
    // reached (then offline() is true); none otherwise. Never fails.
    QCoro::Task<std::optional<PosSession>> restore();
    // None when the PIN matches the stored digest (no request); a fresh session when it had to sign in
    // online; otherwise a LoginFailure.
    QCoro::Task<std::optional<PosSession>> verifyPin(PosSession session, QString pin);
    // Ends the stored session; the device id, the last user name and the saved accounts stay.
    QCoro::Task<void> signOut();

    // Whether the last restore fell back to the stored ping reply.
    bool offline() const { return m_offline; }

    // Steps, public so that tests can hold them to their rules.
    // SHA-256 (lower-case hex) of "plumacord:", the trimmed user name, ":" and the PIN as given.
    static QString _pinDigest(const QString& username, const QString& pin);
    // "Waiter", "Kitchen", "Manager", "Inventory", else "Other".
    static QString _roleLabel(const std::optional<QString>& roleKind);
    // A server message with its repeated alternatives ("a or A", or one per line) said once.
    static QString _once(const QString& message);
    // The failures that mean the server could not be reached.
    static bool _looksOffline(const HttpFailure& failure);

private:
    QCoro::Task<PosSession> _ping();
    // The ping's reply object, asked with this token instead of the stored one when given.
    QCoro::Task<QJsonObject> _whoIs(std::optional<QString> token);
    QCoro::Task<std::optional<PosSession>> _lastKnownSession();

    std::shared_ptr<HttpClient> m_http;
    std::shared_ptr<SessionStore> m_store;
    std::function<void()> m_onOffline;
    std::function<void(std::optional<ClockSkew>)> m_onSkew;
    AuthLimits m_limits;
    bool m_offline = false;
};

// The service over httpClientProvider and sessionStoreProvider; a restore that falls back sets
// startedOfflineProvider, and a clock probe after a failed secure connection sets clockSkewProvider.
std::shared_ptr<AuthService> buildProvidedAuthService(Ref& ref);
extern const Provider<std::shared_ptr<AuthService>> authServiceProvider;
