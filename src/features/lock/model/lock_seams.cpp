/*
 * Binds the lock to the session, the authentication service and the settings. The small providers
 * each narrow one source to a single value, and lockAuthProvider bundles the three actions,
 * rebuilt when the watched service changes. A PIN check runs in verifyWith(), which leaves
 * replacing the session to its caller.
 */
#include "features/lock/model/lock_seams.h"

#include "features/auth/model/auth_service.h"
#include "features/auth/model/session_provider.h"
#include "features/settings/app_settings/app_settings_notifier.h"

namespace {

// Free coroutines, so their arguments live in the frame and not in a lambda that may go first.
QCoro::Task<std::function<void()>> verifyWith(ContainerHandle container, std::shared_ptr<AuthService> auth,
                                              QString pin) {
    // Read when the check runs, not when LockAuth was built, so the PIN is checked against the
    // session of that moment.
    const std::optional<PosSession> session = container->read(sessionProvider);
    if (!session)
        throw std::runtime_error("no session to check the PIN against");
    std::optional<PosSession> fresh;
    try {
        fresh = co_await auth->verifyPin(*session, pin);
    } catch (const LoginFailure& failure) {
        // Only a LoginFailure becomes a refusal with words for the cashier; other exceptions pass
        // through unchanged.
        throw PinRefusal(failure.message);
    }
    if (!fresh)
        co_return std::function<void()>();
    // The session is not set here: the caller runs this function if it still stands, and otherwise
    // drops it with no effect.
    co_return [container, next = *fresh] { container->set(sessionProvider, next); };
}

QCoro::Task<void> signOutWith(std::shared_ptr<AuthService> auth) {
    co_await auth->signOut();
}

} // namespace

LockAuth lockAuthFor(ProviderContainer* provided, std::shared_ptr<AuthService> auth) {
    // The closures capture this handle and not the raw pointer, which is used just for this call.
    const ContainerHandle container = provided->handle();
    return LockAuth{
        [container, auth](QString pin) { return verifyWith(container, auth, std::move(pin)); },
        [auth] { return signOutWith(auth); },
        [container] { endSession(*container); },
    };
}

const Provider<bool> lockSignedInProvider = Provider<bool>([](Ref& ref) {
                                                return ref.watch(sessionProvider).has_value();
                                            }).named("lockSignedInProvider");

const Provider<QString> lockCashierNameProvider = Provider<QString>([](Ref& ref) {
                                                      const auto& session = ref.watch(sessionProvider);
                                                      return session ? session->name : QString();
                                                  }).named("lockCashierNameProvider");

const Provider<int> lockAfterMinutesProvider = Provider<int>([](Ref& ref) {
                                                   return ref.watch(appSettingsProvider).lockAfterMinutes;
                                               }).named("lockAfterMinutesProvider");

const StateProvider<int> signedInPinLengthProvider =
    StateProvider<int>([](Ref&) { return 0; }).named("signedInPinLengthProvider");

const Provider<LockAuth> lockAuthProvider =
    Provider<LockAuth>([](Ref& ref) {
        return lockAuthFor(&ref.container(), ref.watch(authServiceProvider));
    }).named("lockAuthProvider");
