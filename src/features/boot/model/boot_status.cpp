/*
 * Runs the start-up as one coroutine that publishes a status before each stage. The stored session
 * comes first because it decides whether a menu is loaded at all: without one the bar goes from
 * 0.2 straight to 1.0.
 */
#include "features/boot/model/boot_status.h"

#include "core/support/live_guard.h"
#include "features/auth/model/auth_service.h"
#include "features/auth/model/session_provider.h"
#include "features/pos/menu/model/menu_provider.h"

BootStatus BootStatus::of(BootStep step) {
    switch (step) {
    case BootStep::starting:
        return {step, 0.05, QStringLiteral("Starting up")};
    case BootStep::signingIn:
        return {step, 0.2, QStringLiteral("Checking this computer")};
    case BootStep::loadingMenu:
        return {step, 0.55, QStringLiteral("Loading the menu")};
    case BootStep::ready:
        break;
    }
    return {BootStep::ready, 1.0, QStringLiteral("Ready")};
}

QCoro::Task<> BootNotifier::run() {
    if (m_started)
        co_return;
    // Set before the first co_await, so a call made while the first is suspended also returns.
    m_started = true;
    // The notifier may be destroyed during a co_await, so self is tested before its state is
    // touched again.
    LiveGuard self(this);
    const ContainerHandle container = ref().container().handle();

    setState(BootStatus::of(BootStep::signingIn));
    const std::shared_ptr<AuthService> auth = container->read(authServiceProvider);
    const std::optional<PosSession> session = co_await auth->restore();
    if (!self)
        co_return;

    if (session) {
        // Set before the menu is requested, so that the load can already read the session.
        container->set(sessionProvider, session);
        setState(BootStatus::of(BootStep::loadingMenu));
        try {
            co_await container->future(menuProvider);
        } catch (...) {
            // The selling shell shows a failed load; start-up goes on.
        }
        if (!self)
            co_return;
    }
    setState(BootStatus::of(BootStep::ready));
}

const NotifierProvider<BootNotifier> bootProvider = NotifierProvider<BootNotifier>().named("bootProvider");
