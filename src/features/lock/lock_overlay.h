#pragma once

#include <QObject>
#include <QPointer>

class ProviderContainer;
class RouteHost;

// Puts a fresh lock screen over everything the host shows (screen, routes, toasts) while the till is
// locked, and takes it away when it unlocks.
class LockOverlay : public QObject {
    Q_OBJECT

public:
    LockOverlay(ProviderContainer& container, RouteHost* host, QObject* parent = nullptr);

private:
    QPointer<RouteHost> m_host;
    QPointer<QWidget> m_screen;
};
