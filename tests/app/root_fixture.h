/*
 * Sets up what a RootSwitch needs in a test: a provider container with its overrides, a scope on
 * it, a route host and a window that records what is asked of it. Constructing a RootFixture makes
 * these but no root; start then creates the RootSwitch, gives it to the host and shows it. Only
 * after that may screen be called, as it reads through the root pointer.
 */
#pragma once

#include "app/root_switch.h"
#include "core/api/server_gate.h"
#include "core/api/session_store_provider.h"
#include "core/file_log/file_log.h"
#include "core/state/provider.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "platform/memory_secure_store.h"
#include "support/fake_window_control.h"
#include "support/network_guard.h"

#include <QLabel>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A root switch in a route host on the recording window, with the sign-in screen and the selling
// shell as plain labels named after them.
namespace root_test {

// The fixture's firstMenuPendingProvider watches this one, so a test that changes it here moves
// the pending state the app code sees.
inline const auto menuPending = StateProvider<bool>([](Ref&) { return false; });

// The label has no parent yet; whoever calls the factory has to place it. The object name lets a
// test find it.
inline QWidget* placeholder(const QString& name) {
    auto* label = new QLabel(name);
    label->setObjectName(name);
    return label;
}

inline RootScreenFactories placeholders() {
    return {[](ProviderContainer&) { return placeholder(QStringLiteral("LoginScreen")); },
            [](ProviderContainer&) { return placeholder(QStringLiteral("PosShell")); }};
}

// The window operations, without the close guard's switching of close prevention.
inline QStringList windowSteps(const QStringList& log) {
    // Goes by the prefix, so such a step is dropped whatever follows the name; the others keep
    // their order.
    QStringList steps;
    for (const QString& step : log) {
        if (!step.startsWith(QStringLiteral("setPreventClose")))
            steps << step;
    }
    return steps;
}

// Only the restaurant's name varies. Its id stays "r-1", so two sessions with different names
// still belong to the same restaurant id.
inline PosSession cashierAt(const QString& restaurant) {
    PosSession session;
    session.name = QStringLiteral("Mara Olsen");
    session.username = QStringLiteral("cashier");
    session.roleKind = QStringLiteral("CASHIER");
    session.permissions = {QStringLiteral("MANAGE_CHECKOUT")};
    session.restaurantId = QStringLiteral("r-1");
    session.restaurantName = restaurant;
    return session;
}

struct RootFixture {
    // The sign-in opens its connection ahead, to no server here.
    kelvane_test::NoServerHosts noServer;

    explicit RootFixture(BootStep step, std::vector<Override> more = {}) {
        FileLog::setFolderResolver([this] { return logDir.path(); });
        std::vector<Override> overrides{
            secureStorageProvider.overrideWithValue(secure),
            firstMenuPendingProvider.overrideWith([](Ref& ref) { return ref.watch(menuPending); }),
            bootProvider.overrideWithValue(BootStatus::of(step)),
        };
        // The test's own overrides come after the three of the fixture.
        for (auto& o : more)
            overrides.push_back(std::move(o));
        container = std::make_unique<ProviderContainer>(std::move(overrides));
        scope = std::make_unique<ProviderContainer::Scope>(*container);
        host = std::make_unique<RouteHost>();
        host->resize(1440, 900);
        RouteHost::setInstance(host.get());
    }
    // Takes things down in the reverse order of the constructor. The instance is cleared first so
    // that it never points at a deleted host, and the host goes before the container, to which the
    // root was given a reference.
    ~RootFixture() {
        RouteHost::setInstance(nullptr);
        host.reset();
        scope.reset();
        container.reset();
    }

    RootSwitch& start(RootScreenFactories factories = placeholders()) {
        root = new RootSwitch(*container, window, std::move(factories));
        host->setScreen(root);
        host->show();
        return *root;
    }
    QString screen() const { return rootScreenName(root->currentScreen()); }
    ProviderContainer& c() { return *container; }

    QTemporaryDir logDir;
    std::shared_ptr<MemorySecureStore> secure = std::make_shared<MemorySecureStore>();
    FakeWindowControl window;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<ProviderContainer::Scope> scope;
    std::unique_ptr<RouteHost> host;
    RootSwitch* root = nullptr;
};

} // namespace root_test
