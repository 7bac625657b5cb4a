#pragma once
// Helpers of the screens tests that run against the fake restaurant server: signing the demo cashier
// in, and finding, waiting for and closing what is on top of the window.
#include "core/api/http_client.h"
#include "core/api/session_store_provider.h"
#include "core/state/provider_container.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "screens/screen_check.h"

#include <QJsonObject>
#include <QTest>

#include <qcoro/qcorotask.h>

namespace screens {

inline constexpr int kServerWaitMs = 20000;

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

} // namespace screens
