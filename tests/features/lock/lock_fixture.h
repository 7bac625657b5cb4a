#pragma once

#include "core/state/provider.h"
#include "core/state/timer_source.h"
#include "core/support/app_clock.h"
#include "features/lock/model/lock_controller.h"
#include "features/lock/model/lock_seams.h"
#include "support/gate.h"

#include <QDateTime>
#include <QStringList>

#include <chrono>
#include <memory>
#include <stdexcept>

// A cashier, a PIN check and the idle minutes the tests set by hand, with time that moves only on
// advance(): the wall clock and the container's timers together.
namespace lock_test {

inline const auto signedIn = StateProvider<bool>([](Ref&) { return false; });
inline const auto minutes = StateProvider<int>([](Ref&) { return 1; });
inline const auto cashierName = StateProvider<QString>([](Ref&) { return QStringLiteral("Mara Olsen"); });

enum class CheckMode { checkPin, unreachable, broken };

struct FakeAuth {
    QString goodPin = QStringLiteral("1234");
    CheckMode mode = CheckMode::checkPin;
    QStringList checked;
    int signOuts = 0;
    bool signOutFails = false;
    int freshSessionsTaken = 0;
    Gate gate;
};

inline QCoro::Task<std::function<void()>> fakeVerify(std::shared_ptr<FakeAuth> auth, QString pin) {
    auth->checked << pin;
    co_await auth->gate;
    if (auth->mode == CheckMode::unreachable)
        throw PinRefusal(QStringLiteral("Could not reach the server to check the PIN. Try again."));
    if (auth->mode == CheckMode::broken)
        throw std::runtime_error("reply could not be read");
    if (pin != auth->goodPin)
        throw PinRefusal(QStringLiteral("That PIN is not right."));
    co_return [auth] { ++auth->freshSessionsTaken; };
}

inline QCoro::Task<void> fakeSignOut(std::shared_ptr<FakeAuth> auth) {
    ++auth->signOuts;
    if (auth->signOutFails)
        throw std::runtime_error("store locked");
    co_return;
}

struct LockFixture {
    AppClock::TestOverride clock{QDateTime(QDate(2026, 1, 5), QTime(14, 7, 0))};
    ManualTimerSource timers;
    std::shared_ptr<FakeAuth> auth = std::make_shared<FakeAuth>();
    ProviderContainer container{
        {
            lockSignedInProvider.overrideWith([](Ref& ref) { return ref.watch(signedIn); }),
            lockAfterMinutesProvider.overrideWith([](Ref& ref) { return ref.watch(minutes); }),
            lockCashierNameProvider.overrideWith([](Ref& ref) { return ref.watch(cashierName); }),
            lockAuthProvider.overrideWith([a = auth](Ref& ref) {
                return LockAuth{[a](QString pin) { return fakeVerify(a, std::move(pin)); },
                                [a] { return fakeSignOut(a); },
                                [c = &ref.container()] { c->set(signedIn, false); }};
            }),
        },
        &timers};

    // The app's overlay listens to the lock all run long, so it rebuilds as soon as its inputs change.
    Subscription listening = container.listen(lockProvider, [](const LockState*, const LockState&) {});

    void signIn(int idleMinutes = 1, int pinLength = 0) {
        container.set(minutes, idleMinutes);
        container.set(signedInPinLengthProvider, pinLength);
        container.set(signedIn, true);
        controller();
    }
    void signOut() { container.set(signedIn, false); }

    LockController& controller() { return container.notifier(lockProvider); }
    const LockState& state() { return container.read(lockProvider); }

    // In steps of at most 1 s, so a timer firing on the way reads the clock of its own moment.
    void advance(std::chrono::milliseconds by) {
        while (by.count() > 0) {
            const auto step = std::min<std::chrono::milliseconds>(by, std::chrono::seconds(1));
            AppClock::advance(step);
            timers.advance(step);
            by -= step;
        }
    }
};

} // namespace lock_test
