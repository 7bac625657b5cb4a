#pragma once

// A till against the fake restaurant server (FakeServer::applyToEnvironment first): a fixed clock,
// preferences in memory, its timers and the HTTP client's time-outs moved by hand, a route host with
// a screen, and the demo cashier signed in by signIn().

#include "core/api/http_timers.h"
#include "core/api/session_store_provider.h"
#include "core/state/provider_container.h"
#include "core/state/timer_source.h"
#include "core/support/app_clock.h"
#include "core/window/route_host.h"
#include "features/auth/model/auth_service.h"
#include "features/auth/model/session_provider.h"
#include "platform/memory_preference_store.h"
#include "platform/memory_secure_store.h"
#include "platform/platform.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace kelvane_test {

// The server's list of printers: the kitchen's and the counter's on those loopback ports, a port of
// 0 leaving that printer out.
inline QJsonArray loopbackPrinters(quint16 kitchenPort, quint16 counterPort) {
    const auto printer = [](const char* id, const char* name, quint16 port, const char* areaId,
                            const char* areaName) {
        return QJsonObject{{"id", id},
                           {"name", name},
                           {"ipAddress", "127.0.0.1"},
                           {"port", port},
                           {"isEnabled", true},
                           {"printingAreaId", areaId},
                           {"printingArea", QJsonObject{{"id", areaId}, {"name", areaName}}}};
    };
    QJsonArray printers;
    if (kitchenPort)
        printers.append(printer("prn-kitchen", "Kitchen printer", kitchenPort, "pa-kitchen", "Kitchen"));
    if (counterPort)
        printers.append(printer("prn-counter", "Counter printer", counterPort, "pa-counter", "Counter"));
    return printers;
}

// The session, or none when signing in failed (waitFor would never return from a throw).
inline QCoro::Task<std::optional<PosSession>> sessionOrNone(QCoro::Task<PosSession> signingIn) {
    try {
        PosSession session = co_await std::move(signingIn);
        co_return session;
    } catch (...) {
        co_return std::nullopt;
    }
}

struct ServerTill {
    AppClock::TestOverride clock;
    ScopedPlatform platform{[] {
        Platform p = ::platform();
        p.preferenceStore = std::make_shared<MemoryPreferenceStore>();
        return p;
    }()};
    ManualTimerSource timers;
    HttpTimers::TestOverride httpTimers{timers};
    ProviderContainer container{
        {secureStorageProvider.overrideWithValue(std::make_shared<MemorySecureStore>())}, &timers};
    ProviderContainer::Scope scope{container};
    RouteHost host;
    QLabel* screen;

    ServerTill(const QDateTime& at, const QString& screenName) : clock(at), screen(new QLabel(screenName)) {
        host.resize(1280, 860);
        host.setScreen(screen);
        host.show();
        RouteHost::setInstance(&host);
    }
    ~ServerTill() { RouteHost::setInstance(nullptr); }
    ServerTill(const ServerTill&) = delete;
    ServerTill& operator=(const ServerTill&) = delete;

    // The demo cashier, as at the till; false when the server refused.
    bool signIn() {
        QCoro::Task<PosSession> signingIn =
            container.read(authServiceProvider)->signIn(QStringLiteral("cashier"), QStringLiteral("1234"));
        const std::optional<PosSession> session = QCoro::waitFor(sessionOrNone(std::move(signingIn)));
        if (!session)
            return false;
        publishSignedInSession(container, *session);
        return true;
    }
    QString topName() const { return host.topRoute() ? host.topRoute()->objectName() : QString(); }
    QWidget* top() const { return host.topRoute() ? host.topRoute()->content() : nullptr; }
    // The checkout's tile of that payment mode, once it can be tapped.
    QAbstractButton* tile(const QString& mode) const {
        if (!top())
            return nullptr;
        for (QAbstractButton* button : top()->findChildren<QAbstractButton*>("tenderTile"))
            if (button->property("mode").toString() == mode && button->isVisible() && button->isEnabled())
                return button;
        return nullptr;
    }
    // The payment-complete dialog's tile of that print area, once the printers are known.
    QWidget* printArea(const QString& area) const {
        if (!top())
            return nullptr;
        for (QWidget* tile : top()->findChildren<QWidget*>("printAreaTile"))
            if (tile->property("area").toString() == area)
                return tile;
        return nullptr;
    }
};

} // namespace kelvane_test
