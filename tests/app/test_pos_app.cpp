// ctest-label: widget
// The app shell: the boot shape, the root switch as the screen, and the theme that follows the scheme
// and the theme mode of the app settings and nothing else.
#include "app/pos_app.h"
#include "app/root_switch.h"
#include "core/api/session_store_provider.h"
#include "core/file_log/file_log.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/color_schemes.h"
#include "core/window/route_host.h"
#include "core/window/window_control_provider.h"
#include "features/auth/login_screen.h"
#include "features/pos/shell/pos_shell.h"
#include "features/settings/app_settings/app_settings_notifier.h"
#include "platform/memory_preference_store.h"
#include "platform/memory_secure_store.h"
#include "platform/platform.h"
#include "support/fake_window_control.h"
#include "support/network_guard.h"

#include "support/test_main.h"
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Runs a whole PosApp on in-memory stores and a fake window, then reads back the window calls, the
// screen and the theme. init() puts a fake platform in place before each test, and makeApp()
// constructs the app on it without starting anything, so a test decides when showBootShape() and
// build() run. Settings meant to be found at the start go into m_prefs before build(); later ones
// go through the settings notifier. The system's dark choice is read from m_systemDark at each
// call, which lets a test change it under a running app.
Q_DECLARE_METATYPE(std::optional<bool>)

namespace {

// The object name repeats the text so that a test can find the screen by name. The label is made
// without a parent, so whoever asks for the screen has to take it over.
QWidget* appPlaceholder(const QString& name) {
    auto* label = new QLabel(name);
    label->setObjectName(name);
    return label;
}

} // namespace

class TestPosApp : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void bootShapeThenMainWindow();
    void themeFromStoredSettings_data();
    void themeFromStoredSettings();
    void themeFollowsOnlySchemeAndMode();
    void systemChoiceIsReadAgainOnActivation();

private:
    std::unique_ptr<PosApp> makeApp();
    // Returns an address, so comparing it with theme() checks for the same object, not for equal
    // colours. That works only as long as fromScheme() hands out one object for the same scheme
    // and brightness.
    const AppThemeData* expected(const QString& id, Brightness brightness) const {
        return &AppTheme::fromScheme(resolvedScheme(id, brightness), brightness);
    }

    kelvane_test::NoServerHosts m_noServer; // the sign-in opens its connection ahead, to no server here
    QTemporaryDir m_data;
    // Shared with the fake platform, so what a test stores here is what the app reads.
    std::shared_ptr<MemoryPreferenceStore> m_prefs;
    std::unique_ptr<ScopedPlatform> m_platform;
    // Not owned: the app holds the window, and this pointer is good only while that app lives.
    FakeWindowControl* m_window = nullptr;
    std::optional<bool> m_systemDark; // what the system answers; none: nothing answers
};

// Qt Test calls this before each test and each data row, so no row sees the preferences or the
// system answer of the one before.
void TestPosApp::init() {
    m_prefs = std::make_shared<MemoryPreferenceStore>();
    Platform fake;
    fake.localAppDataFolder = [this] { return m_data.path(); };
    fake.preferenceStore = m_prefs;
    fake.secureStore = std::make_shared<MemorySecureStore>();
    m_systemDark = std::nullopt;
    // Captures this rather than the value: a later change of m_systemDark is what the next call
    // returns.
    fake.prefersDark = [this] { return m_systemDark; };
    m_platform = std::make_unique<ScopedPlatform>(std::move(fake));
}

// The app is a local of each test, so it is already gone when the platform under it is taken away.
void TestPosApp::cleanup() {
    m_platform.reset();
}

std::unique_ptr<PosApp> TestPosApp::makeApp() {
    PosApp::Options options;
    options.windowControl = [this](QWidget*) {
        auto window = std::make_unique<FakeWindowControl>();
        // The plain pointer has to be taken before the return hands the ownership over.
        m_window = window.get();
        return window;
    };
    // The factories come in by reference, and only these two are replaced; the real sign-in and
    // selling screens are not built here.
    options.screens = [](RootScreenFactories& screens) {
        screens.login = [](ProviderContainer&) { return appPlaceholder(QStringLiteral("LoginScreen")); };
        screens.shell = [](ProviderContainer&) { return appPlaceholder(QStringLiteral("PosShell")); };
    };
    return std::make_unique<PosApp>(std::move(options));
}

void TestPosApp::bootShapeThenMainWindow() {
    auto app = makeApp();
    app->showBootShape();
    // The full log is compared, so an extra call or another order fails as well as a missing one.
    QCOMPARE(m_window->log, (QStringList{"setTitleBarHidden on", "setSize 460x300", "centre",
                                         "setTitle Kelvane POS", "setResizable off", "show", "focus"}));
    app->build();
    QCOMPARE(app->routes()->screen(), app->root());
    // One window serves both phases: the fake that showed the boot shape is the one the providers
    // hand out after the build.
    QCOMPARE(app->container().read(windowControlProvider).data(), m_window);
    QCOMPARE(RouteHost::instance(), app->routes());

    // Nothing is stored, so there is no session and the sign-in screen is the one to come. The
    // switch needs turns of the event loop, hence the waiting checks.
    QTRY_COMPARE(app->root()->currentScreen(), RootScreen::login);
    QTRY_VERIFY(m_window->visible);
    QCOMPARE(m_window->title, QStringLiteral("Kelvane v1.0.23"));
    QCOMPARE(m_window->size, QSize(1440, 900));
}

void TestPosApp::themeFromStoredSettings_data() {
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("id");
    QTest::addColumn<Brightness>("brightness");
    QTest::addColumn<std::optional<bool>>("systemDark");
    const std::optional<bool> silent;
    QTest::newRow("nothing stored") << QString() << QString() << "teal" << Brightness::light << silent;
    // In both rows with a mode of their own the system answers the opposite, so a theme that asked
    // it anyway would come out wrong.
    QTest::newRow("violet dark") << "violet"
                                 << "dark"
                                 << "violet" << Brightness::dark << std::optional<bool>(false);
    QTest::newRow("violet light") << "violet"
                                  << "light"
                                  << "violet" << Brightness::light << std::optional<bool>(true);
    QTest::newRow("system mode, system dark") << "violet"
                                              << "system"
                                              << "violet" << Brightness::dark << std::optional<bool>(true);
    QTest::newRow("system mode, system light") << "violet"
                                               << "system"
                                               << "violet" << Brightness::light << std::optional<bool>(false);
    QTest::newRow("system mode, nothing answers") << "violet"
                                                  << "system"
                                                  << "violet" << Brightness::light << silent;
    // An unknown scheme falls back to teal, but the stored mode still counts: the result is teal
    // dark, not teal light.
    QTest::newRow("unknown scheme") << "sunset"
                                    << "dark"
                                    << "teal" << Brightness::dark << silent;
}

void TestPosApp::themeFromStoredSettings() {
    QFETCH(QString, scheme);
    QFETCH(QString, mode);
    QFETCH(QString, id);
    QFETCH(Brightness, brightness);
    QFETCH(std::optional<bool>, systemDark);
    m_systemDark = systemDark;
    // An empty column leaves the key out of the store altogether, which is the case of a first
    // start.
    if (!scheme.isEmpty())
        QVERIFY(m_prefs->setText(AppSettingsNotifier::kColorScheme, scheme));
    if (!mode.isEmpty())
        QVERIFY(m_prefs->setText(AppSettingsNotifier::kThemeMode, mode));

    auto app = makeApp();
    app->build();
    QTRY_COMPARE(app->themeScope()->theme(), expected(id, brightness));
    QTRY_VERIFY(!app->themeScope()->isChanging());
}

void TestPosApp::themeFollowsOnlySchemeAndMode() {
    auto app = makeApp();
    app->build();
    AppThemeScope* scope = app->themeScope();
    QTRY_COMPARE(scope->theme(), expected("teal", Brightness::light));
    QTRY_VERIFY(!scope->isChanging());
    AppSettingsNotifier& settings = app->container().notifier(appSettingsProvider);

    // The spy starts only once the first theme has settled, otherwise the colour steps of the
    // start would be counted too.
    QSignalSpy moved(scope, &AppThemeScope::colorsChanged);
    QCoro::waitFor(settings.setLockAfter(9));
    QCoro::waitFor(settings.setHubLabel(QStringLiteral("Bar")));
    QCoreApplication::processEvents();
    QCOMPARE(moved.count(), 0);
    QCOMPARE(scope->theme(), expected("teal", Brightness::light));

    // A change of scheme or mode moves the roles over a while instead of at once.
    QCoro::waitFor(settings.setScheme(QStringLiteral("violet")));
    // theme() names the target at once while the colours are still on their way, so both checks
    // hold together.
    QCOMPARE(scope->theme(), expected("violet", Brightness::light));
    QVERIFY(scope->isChanging());
    // Changed while the move to violet still runs: the target is replaced, and the colours must
    // end on violet dark.
    QCoro::waitFor(settings.setThemeMode(ThemeMode::dark));
    QCOMPARE(scope->theme(), expected("violet", Brightness::dark));
    QTRY_VERIFY(!scope->isChanging());
    QCOMPARE(*scope->colors(), scope->theme()->colors);
}

void TestPosApp::systemChoiceIsReadAgainOnActivation() {
    QVERIFY(m_prefs->setText(AppSettingsNotifier::kThemeMode, QStringLiteral("system")));
    m_systemDark = false;
    auto app = makeApp();
    app->build();
    AppThemeScope* scope = app->themeScope();
    // Waits until the stored mode is loaded. Teal light alone would prove nothing, as it is also
    // what shows with nothing stored.
    QTRY_COMPARE(app->container().read(appSettingsProvider).themeMode, ThemeMode::system);
    QCOMPARE(scope->theme(), expected("teal", Brightness::light));

    // The system turns dark while the till runs: seen at the next activation, not before.
    m_systemDark = true;
    QCoreApplication::processEvents();
    QCOMPARE(scope->theme(), expected("teal", Brightness::light));
    QEvent activate(QEvent::WindowActivate);
    // sendEvent() delivers before it returns, so the theme can be compared without waiting.
    QCoreApplication::sendEvent(app->window(), &activate);
    QCOMPARE(scope->theme(), expected("teal", Brightness::dark));

    // Nothing answers any more: light again.
    m_systemDark = std::nullopt;
    QCoreApplication::sendEvent(app->window(), &activate);
    QCOMPARE(scope->theme(), expected("teal", Brightness::light));

    // With a mode of its own the till does not ask.
    QCoro::waitFor(app->container().notifier(appSettingsProvider).setThemeMode(ThemeMode::light));
    bool asked = false;
    // Answers dark on purpose: if the till did ask, the flag and the theme would both give it
    // away.
    platform().prefersDark = [&asked] {
        asked = true;
        return std::optional<bool>(true);
    };
    QCoreApplication::sendEvent(app->window(), &activate);
    QVERIFY(!asked);
    QCOMPARE(scope->theme(), expected("teal", Brightness::light));
}

KELVANE_TEST_MAIN(TestPosApp)
#include "test_pos_app.moc"
