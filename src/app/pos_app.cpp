#include "app/pos_app.h"

#include "app/focus_drop.h"
#include "app/root_switch.h"
#include "core/file_log/file_log.h"
#include "core/state/provider.h"
#include "core/support/key_hook.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/color_schemes.h"
#include "core/theme/metrics.h"
#include "core/window/route_host.h"
#include "core/window/window_control.h"
#include "core/window/window_control_provider.h"
#include "features/auth/login_screen.h"
#include "features/lock/lock_overlay.h"
#include "features/lock/model/idle_watcher.h"
#include "features/pos/shell/pos_shell.h"
#include "features/settings/app_settings/app_settings_notifier.h"
#include "features/sync/sync_listener.h"
#include "flows/charge_flow.h"
#include "platform/platform.h"
#include "platform/store_health.h"

#include <QApplication>
#include <QEvent>
#include <QLocale>
#include <QVBoxLayout>

// The one container of the run is current for as long as the app lives.
struct ContainerScope {
    explicit ContainerScope(ProviderContainer& c) : scope(c) {}
    ProviderContainer::Scope scope;
};

namespace {

// The system's light or dark choice as last read: at first use, then whenever the window is activated.
const auto systemDarkProvider =
    StateProvider<bool>([](Ref&) { return prefersDarkTheme().value_or(false); }).named("systemDarkProvider");

// The fields the theme depends on; other changes of the settings leave it alone.
struct ThemeChoice {
    QString schemeId;
    ThemeMode mode = ThemeMode::light;
    bool systemDark = false;
    bool operator==(const ThemeChoice&) const = default;
};

const auto themeChoiceProvider =
    Provider<ThemeChoice>([](Ref& ref) {
        const AppSettings& settings = ref.watch(appSettingsProvider);
        // The system is asked only while the mode follows it.
        const bool systemDark = settings.themeMode == ThemeMode::system && ref.watch(systemDarkProvider);
        return ThemeChoice{settings.schemeId, settings.themeMode, systemDark};
    }).named("themeChoiceProvider");

// "system" is light when the system states no choice.
Brightness brightnessFor(const ThemeChoice& choice) {
    const bool dark =
        choice.mode == ThemeMode::dark || (choice.mode == ThemeMode::system && choice.systemDark);
    return dark ? Brightness::dark : Brightness::light;
}

} // namespace

PosApp::PosApp() : PosApp(Options{}) {}

PosApp::PosApp(Options options) : m_options(std::move(options)) {
    QApplication::setApplicationName(QStringLiteral("Kelvane POS"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The window's first show waits on the window system; the fonts register meanwhile, and build()
    // waits for them before anything holds text.
    AppFonts::loadAhead();
    QApplication::setFont(AppFonts::text(Metrics::TextSize::body));
    FileLog::setFolderResolver([] { return localAppDataFolder(); });
    KeyHook::app(); // listens from the start, so every handler sees every key

    m_window = std::make_unique<QWidget>();
    m_window->setObjectName(QStringLiteral("mainWindow"));
    m_windowControl = m_options.windowControl ? m_options.windowControl(m_window.get())
                                              : std::make_unique<QtWindowControl>(m_window.get());
}

PosApp::~PosApp() {
    // A till ended before build() still waits for the fonts it began: the application that goes
    // after it takes the font database with it.
    AppFonts::load();
    // A last try for what waits in memory for the disk.
    storeHealth()->retryUnsaved();
    FileLog::flush();
    delete m_sync; // it follows the container, which goes below
    if (RouteHost::instance() == m_routes)
        RouteHost::setInstance(nullptr);
    m_window.reset();
    m_scope.reset();
    m_container.reset();
}

void PosApp::showBootShape() {
    WindowControl& window = *m_windowControl;
    window.setTitleBarHidden(true);
    window.setSize(QSize(460, 300));
    window.centre();
    window.setTitle(QStringLiteral("Kelvane POS"));
    window.setResizable(false);
    window.show();
    window.focus();
}

void PosApp::build() {
    AppFonts::load();
    // The flows that span features sit above the screens; the app hands them down.
    std::vector<Override> overrides{chargeFlowProvider.overrideWithValue(ChargeFlow(runChargeFlow))};
    overrides.insert(overrides.end(), m_options.overrides.begin(), m_options.overrides.end());
    m_container = std::make_unique<ProviderContainer>(std::move(overrides));
    m_container->setErrorHandler([](const QString& provider, std::exception_ptr error) {
        FileLog::write(QStringLiteral("error"), provider + QStringLiteral("\n") + describeException(error));
    });
    m_scope = std::make_unique<ContainerScope>(*m_container);
    // The screens that draw caption buttons, a drag strip or the close guard reach the window here.
    const QPointer<WindowControl> window(m_windowControl.get());
    m_container->set(windowControlProvider, window);

    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_theme = new AppThemeScope(m_window.get());
    m_routes = new RouteHost(m_window.get());
    RouteHost::setInstance(m_routes);
    layout->addWidget(m_routes);
    followTheme();
    m_window->installEventFilter(this);

    // The live link and the sync signals follow the session whatever screen is up.
    m_sync = new SyncListener(*m_container, this);

    new DropFocusOnTapAway(m_window.get());
    // Idle time is watched on the whole application, and the lock covers every route.
    new IdleWatcher(*m_container, KeyHook::app(), m_window.get());
    new LockOverlay(*m_container, m_routes, m_window.get());

    RootScreenFactories screens;
    if (m_options.screens)
        m_options.screens(screens);
    m_root = new RootSwitch(*m_container, *m_windowControl, std::move(screens));
    m_routes->setScreen(m_root);
}

void PosApp::followTheme() {
    watch(*m_container, m_theme, themeChoiceProvider, [this](const ThemeChoice& choice) {
        const Brightness brightness = brightnessFor(choice);
        const AppThemeData& theme =
            AppTheme::fromScheme(resolvedScheme(choice.schemeId, brightness), brightness);
        // The first theme applies at once; later changes move over 200 ms.
        m_theme->setTheme(theme, m_theme->theme() ? AppThemeScope::Change::animated
                                                  : AppThemeScope::Change::immediate);
    });
}

bool PosApp::eventFilter(QObject* watched, QEvent* event) {
    // A change of the system's choice while the till runs shows when the window is next activated.
    if (watched == m_window.get() && event->type() == QEvent::WindowActivate && m_container &&
        m_container->read(appSettingsProvider).themeMode == ThemeMode::system)
        m_container->set(systemDarkProvider, prefersDarkTheme().value_or(false));
    return QObject::eventFilter(watched, event);
}
