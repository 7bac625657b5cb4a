/*
 * Keeps the host's lock widget in step with the lock state: locking creates one screen, and
 * unlocking has the host clear it.
 */
#include "features/lock/lock_overlay.h"

#include "core/state/widget_binding.h"
#include "core/window/route_host.h"
#include "features/lock/lock_screen.h"
#include "features/lock/model/lock_controller.h"

LockOverlay::LockOverlay(ProviderContainer& container, RouteHost* host, QObject* parent)
    : QObject(parent), m_host(host) {
    watch(container, this, lockProvider, [this, c = &container](const LockState& state) {
        if (!m_host)
            return;
        if (state.locked && !m_screen) {
            auto* screen = new LockScreen(*c);
            m_screen = screen;
            m_host->setLockWidget(screen);
        } else if (!state.locked && m_screen) {
            // The lock slot may hold another widget by now, so only the screen made here is
            // cleared.
            if (m_host->lockWidget() == m_screen)
                m_host->clearLock();
            m_screen = nullptr;
        }
    });
}
