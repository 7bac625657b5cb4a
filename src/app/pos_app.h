#pragma once

#include <QObject>

#include <memory>

class ProviderContainer;
class QWidget;
class RouteHost;
class WindowControl;

// The app shell: the one main window with its layers (screen, routes, toasts, lock) and the window
// control every screen reaches it through.
class PosApp : public QObject {
    Q_OBJECT
public:
    PosApp();
    ~PosApp() override;

    // Gives the window its boot shape and shows it.
    void start();

    QWidget* window() const { return m_window.get(); }
    RouteHost* routes() const { return m_routes; }
    WindowControl& windowControl() const { return *m_windowControl; }
    ProviderContainer& container() const { return *m_container; }

private:
    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<struct ContainerScope> m_scope;
    std::unique_ptr<QWidget> m_window;
    RouteHost* m_routes = nullptr;
    std::unique_ptr<WindowControl> m_windowControl;
};
