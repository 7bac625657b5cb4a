#pragma once

#include "core/state/override.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class AppThemeScope;
class ProviderContainer;
class QWidget;
class RootSwitch;
class RouteHost;
class SyncListener;
class WindowControl;
struct RootScreenFactories;

// The app shell: the one main window with its layers (screen, routes, toasts, lock), the theme that
// follows the app settings, the sync listener of the run and the root switch as the screen.
class PosApp : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::vector<Override> overrides;
        // Makes the window control for the window; the real one when empty.
        std::function<std::unique_ptr<WindowControl>(QWidget* window)> windowControl;
        std::function<void(RootScreenFactories&)> screens; // a test swaps screens here
    };

    PosApp();
    explicit PosApp(Options options);
    ~PosApp() override;

    // Gives the window its boot shape and shows it: 460 x 300, centred, no system title bar,
    // "Kelvane POS", not resizable.
    void showBootShape();
    // Creates the state container and everything that lives in the window.
    void build();

    QWidget* window() const { return m_window.get(); }
    RouteHost* routes() const { return m_routes; }
    RootSwitch* root() const { return m_root; }
    AppThemeScope* themeScope() const { return m_theme; }
    WindowControl& windowControl() const { return *m_windowControl; }
    ProviderContainer& container() const { return *m_container; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followTheme();

    Options m_options;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<WindowControl> m_windowControl;
    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<struct ContainerScope> m_scope;
    AppThemeScope* m_theme = nullptr;
    RouteHost* m_routes = nullptr;
    RootSwitch* m_root = nullptr;
    SyncListener* m_sync = nullptr;
};
