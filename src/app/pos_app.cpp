#include "app/pos_app.h"

#include "app/boot_window.h"
#include "core/file_log/file_log.h"
#include "core/state/provider.h"
#include "core/support/async_runner.h"
#include "core/support/key_hook.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/color_schemes.h"
#include "core/window/route_host.h"
#include "core/window/window_control.h"
#include "features/lock/idle_watcher.h"
#include "features/lock/lock_overlay.h"
#include "features/update/update_sweep.h"
#include "platform/platform.h"

#include <QApplication>
#include <QVBoxLayout>

// The one container of the run is current for as long as the app lives.
struct ContainerScope {
    explicit ContainerScope(ProviderContainer& c) : scope(c) {}
    ProviderContainer::Scope scope;
};

PosApp::PosApp() {
    QApplication::setApplicationName(QStringLiteral("Kelvane POS"));
    AppFonts::load();
    QApplication::setFont(AppFonts::text(14));

    FileLog::setFolderResolver([] { return localAppDataFolder(); });
    KeyHook::app(); // listens from the start, so every handler sees every key
    setUncaughtErrorHook([](const QString& what, const QString& message) {
        FileLog::write(QStringLiteral("error"), what + QStringLiteral("\n") + message);
    });

    m_container = std::make_unique<ProviderContainer>();
    m_container->setErrorHandler([](const QString& provider, std::exception_ptr error) {
        FileLog::write(QStringLiteral("error"), provider + QStringLiteral("\n") + describeException(error));
    });
    m_scope = std::make_unique<ContainerScope>(*m_container);

    m_window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The app settings choose the scheme once they are read; until then the default teal light.
    auto* theme = new AppThemeScope(m_window.get());
    theme->setTheme(AppTheme::fromScheme(resolvedScheme(QString(), Brightness::light), Brightness::light),
                    AppThemeScope::Change::immediate);
    m_routes = new RouteHost(m_window.get());
    RouteHost::setInstance(m_routes);
    layout->addWidget(m_routes);
    m_windowControl = std::make_unique<QtWindowControl>(m_window.get());

    // Idle time is watched on the whole application, and the lock covers every route.
    new IdleWatcher(*m_container, KeyHook::app(), m_window.get());
    new LockOverlay(*m_container, m_routes, m_window.get());
}

PosApp::~PosApp() {
    if (RouteHost::instance() == m_routes)
        RouteHost::setInstance(nullptr);
    m_window.reset();
    m_scope.reset();
    m_container.reset();
}

void PosApp::start() {
    // What an earlier update left behind is cleared in the background; start-up never waits for it.
    runDetached(sweepUpdateLeftovers(), QStringLiteral("update sweep"));
    m_routes->setScreen(new BootWindow);
    WindowControl& window = *m_windowControl;
    window.setTitleBarHidden(true);
    window.setSize(QSize(460, 300));
    window.centre();
    window.setTitle(QStringLiteral("Kelvane POS"));
    window.setResizable(false);
    window.show();
    window.focus();
}
