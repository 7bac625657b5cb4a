#pragma once
// Helpers of the screens tests that run against the fake restaurant server: signing the demo cashier
// in, finding, waiting for and closing what is on top of the window, and the fixture they share, with
// the selling shell to open panels over.
#include "core/api/http_client.h"
#include "core/api/session_store_provider.h"
#include "core/state/provider_container.h"
#include "core/support/app_clock.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "features/pos/menu/model/menu_provider.h"
#include "features/pos/shell/pos_shell.h"
#include "platform/memory_secure_store.h"
#include "screens/screen_check.h"
#include "support/fake_server.h"
#include "support/scripted_update.h"

#include <QJsonObject>
#include <QStringList>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <memory>

namespace screens {

inline constexpr int kServerWaitMs = 20000;

// The moment the screens against the fake server are pictured at, on the till and on the server
// alike, so that every age and time they show is the same on every run.
inline QDateTime picturedAt() {
    return QDateTime(QDate(2026, 3, 2), QTime(12, 30), Qt::UTC);
}

// Signs the demo cashier in on the fake server and puts the session in the container.
inline void signInDemoCashier(ProviderContainer& container) {
    HttpClient& http = *container.read(httpClientProvider);
    const HttpReply login = QCoro::waitFor(http.post(QStringLiteral("/common-auth/staff-login"),
                                                     QJsonObject{{"username", "cashier"}, {"pin", "1234"}}));
    const QString token = login.body[QLatin1String("data")][QLatin1String("accessToken")].toString();
    QVERIFY(!token.isEmpty());
    QCoro::waitFor(container.read(sessionStoreProvider)->save(token));
    const HttpReply ping = QCoro::waitFor(http.put(QStringLiteral("/common-auth/ping")));
    QCOMPARE(ping.status, 200);
    container.set(sessionProvider, std::optional<PosSession>(PosSession::fromPing(ping.body.toObject())));
}

template <typename W = QWidget> W* onTop(RouteHost& host, const QString& name) {
    Route* route = host.topRoute();
    return route ? route->findChild<W*>(name) : nullptr;
}

template <typename W = QWidget> W* waitOnTop(RouteHost& host, const QString& name) {
    W* found = nullptr;
    [&] { QTRY_VERIFY_WITH_TIMEOUT((found = onTop<W>(host, name)) != nullptr, kServerWaitMs); }();
    return found;
}

// Closes the panel or dialog on top and waits until it is gone.
inline void closeTop(RouteHost& host) {
    const int routes = host.routeCount();
    host.topRoute()->dismiss();
    settle(&host);
    QTRY_VERIFY(host.routeCount() < routes);
}

// What a screens test against the fake server holds: the server, a container of its own for each
// test with the secrets in memory, the window once the test opens one, and the texts that were
// hard to read.
class ServerScene {
protected:
    AppClock::TestOverride m_clock{picturedAt()};
    FakeServer m_server;
    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<ProviderContainer::Scope> m_scope;
    std::unique_ptr<RouteHost> m_host;
    QStringList m_faint;

    ProviderContainer& c() { return *m_container; }
    template <typename W = QWidget> W* find(const QString& name) { return onTop<W>(*m_host, name); }
    template <typename W = QWidget> W* waitFor(const QString& name) { return waitOnTop<W>(*m_host, name); }
    void signIn() { signInDemoCashier(c()); }

    void startServer() {
        FakeServer::Options options;
        options.fixedClock = picturedAt();
        QVERIFY2(m_server.start(options), qPrintable(m_server.errorString()));
        m_server.applyToEnvironment();
    }
    // The server as it started and a new container.
    void startOver() {
        QVERIFY2(m_server.reset(), qPrintable(m_server.errorString()));
        m_container = std::make_unique<ProviderContainer>(std::vector<Override>{
            secureStorageProvider.overrideWithValue(std::make_shared<MemorySecureStore>()),
            // The shell's update check stays out of the pictures: no release host in these tests.
            updateProvider.overrideWith([] { return std::make_shared<ScriptedUpdate>(); }),
        });
        m_scope = std::make_unique<ProviderContainer::Scope>(*m_container);
        m_faint.clear();
    }
    // A 1400 x 900 window over `screen`, shown as the app's route host, in the test row's look when
    // `inLook`.
    void openWindow(QWidget* screen, bool inLook) {
        m_host = std::make_unique<RouteHost>();
        m_host->resize(1400, 900);
        m_host->setScreen(screen);
        if (inLook)
            applyLook(m_host.get());
        m_host->show();
        RouteHost::setInstance(m_host.get());
    }
    // The selling shell of the signed-in cashier over the server's menu, shown in the test row's look:
    // what a panel or dialog opened from it stands in front of.
    QWidget* openShell() {
        auto* shell = new PosShell(c());
        openWindow(shell, true);
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(c().read(menuProvider).hasValue() &&
                                         !c().read(menuProvider).value().isEmpty(),
                                     kServerWaitMs);
        }();
        settle(m_host.get());
        return shell;
    }
    void closeEverything() {
        RouteHost::setInstance(nullptr);
        m_host.reset();
        m_scope.reset();
        m_container.reset();
    }
};

} // namespace screens
