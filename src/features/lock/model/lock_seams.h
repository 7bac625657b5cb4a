#pragma once

#include "core/state/provider.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <stdexcept>

class AuthService;

// What the lock needs of the session, the sign-in service and the settings, in one place: the lock
// reads these and nothing else of those parts.

// True while a cashier is signed in.
extern const Provider<bool> lockSignedInProvider;

// The signed-in cashier's name; empty without a session.
extern const Provider<QString> lockCashierNameProvider;

// Idle minutes before the till locks by itself; below 1 it never does.
extern const Provider<int> lockAfterMinutesProvider;

// How many digits the PIN had that this cashier signed in with during this run; 0 when unknown (a
// restored session). Memory only: the sign-in screen sets it after a good sign-in, never stores it.
extern const StateProvider<int> signedInPinLengthProvider;

// A refusal of the PIN check with the words the cashier sees: a wrong PIN, an unreachable server, or
// another sign-in refusal. Every other error of the check is a failed check.
class PinRefusal : public std::runtime_error {
public:
    explicit PinRefusal(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

struct LockAuth {
    // Checks the PIN of the signed-in cashier and throws PinRefusal when it is refused. Gives what is
    // left to do once the caller still stands (put a fresh session from an online check in place), or
    // an empty function.
    std::function<QCoro::Task<std::function<void()>>(QString pin)> verifyPin;
    // Clears the stored session of this computer.
    std::function<QCoro::Task<void>()> signOut;
    // Puts no session in place: the lock then lifts and the sign-in screen shows.
    std::function<void()> endSession;
};

// The lock's view of the authentication service of this run.
LockAuth lockAuthFor(ProviderContainer* container, std::shared_ptr<AuthService> auth);

extern const Provider<LockAuth> lockAuthProvider;
