// ctest-label: integration
// Start-up against the fake restaurant server: the boot steps, the first screen and the window title,
// and the re-check of the "Cannot reach the server." screen.
#include "root_fixture.h"

#include "features/auth/login_screen.h"
#include "features/auth/model/auth_service.h"
#include "features/boot/unreachable_screen.h"
#include "features/pos/menu/model/menu_provider.h"
#include "support/fake_server.h"

#include "support/test_main.h"
#include <QPushButton>
#include <QTest>

using namespace root_test;

namespace {

// The QTRY macros return as soon as their condition holds, so this long limit costs time only when
// a test fails.
constexpr int kWaitMs = 20000;

// A root switch that runs the real boot and loads the real menu.
struct StartUp {
    QTemporaryDir logDir;
    // Shared with the test: a session written before the start is found by the boot, and the test
    // can look at what the run left in the store.
    std::shared_ptr<MemorySecureStore> secure;
    FakeWindowControl window;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<ProviderContainer::Scope> scope;
    std::unique_ptr<RouteHost> host;
    // Handed to the host through setScreen, so the destructor resets the host and does not delete
    // this pointer itself.
    RootSwitch* root = nullptr;
    // The boot step labels in the order they appeared, beginning with the one that was current
    // before the listener was attached.
    QStringList labels;
    QStringList screens;
    Subscription steps;

    // The order matters: the container comes first because the scope, the listener and the root
    // switch all use it, and the host is made the current instance before the root switch is
    // built.
    explicit StartUp(std::shared_ptr<MemorySecureStore> store, RootScreenFactories factories = placeholders())
        : secure(std::move(store)) {
        FileLog::setFolderResolver([this] { return logDir.path(); });
        container = std::make_unique<ProviderContainer>(
            std::vector<Override>{secureStorageProvider.overrideWithValue(secure)});
        scope = std::make_unique<ProviderContainer::Scope>(*container);
        // The listener below reports changes only, so the current label is recorded by hand;
        // without this the list would lack "Starting up".
        labels << container->read(bootProvider).label;
        steps = container->listen(
            bootProvider, [this](const BootStatus*, const BootStatus& next) { labels << next.label; });
        host = std::make_unique<RouteHost>();
        RouteHost::setInstance(host.get());
        root = new RootSwitch(*container, window, std::move(factories));
        // Connected after construction, so the list holds later changes only; the first screen is
        // read through screen().
        QObject::connect(root, &RootSwitch::screenChanged,
                         [this](RootScreen screen) { screens << rootScreenName(screen); });
        host->setScreen(root);
        host->show();
    }
    // Takes things down from the outside in. The instance pointer is cleared before its host goes,
    // and the host goes before the subscription, the scope and the container, because the root
    // switch was built on a reference to that container.
    ~StartUp() {
        RouteHost::setInstance(nullptr);
        host.reset();
        steps = {};
        scope.reset();
        container.reset();
    }
    QString screen() const { return rootScreenName(root->currentScreen()); }
    // Gives null while another screen is shown; startOffline() checks for that before the tests
    // use the result.
    UnreachableScreen* unreachable() const { return root->findChild<UnreachableScreen*>(); }
};

int countOf(const QList<RecordedRequest>& requests, const QString& path) {
    int n = 0;
    for (const RecordedRequest& r : requests)
        n += r.path == path ? 1 : 0;
    return n;
}

// The path as the server records it, with the /api/v1 prefix. Replies are set up without that
// prefix, as boot() does for the menu.
const QString kPing = QStringLiteral("/api/v1/common-auth/ping");

} // namespace

class TestStartUp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void boot_data();
    void boot();
    void unreachableServer();
    void recheckBackOnline();
    void signInAgain();
    void signInAfterAnOfflineStartWithoutAStoredPing();

private:
    // Signs the demo cashier in on a container of its own, so the next start finds a stored session.
    void storeSession();
    void startOffline(StartUp& run);

    FakeServer m_server;
    std::shared_ptr<MemorySecureStore> m_secure;
    QString m_restaurant;
};

void TestStartUp::initTestCase() {
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.applyToEnvironment();
}

// Qt Test calls this before each test and before each data row, so replies, failures and stored
// sessions do not carry over from one row to the next.
void TestStartUp::init() {
    QVERIFY2(m_server.reset(), qPrintable(m_server.errorString()));
    m_secure = std::make_shared<MemorySecureStore>();
}

// The signing container ends with this function, so only the secure store carries the session into
// the next start. The restaurant name is kept for the window title, and the recorded requests are
// dropped so that later counts leave out the sign-in.
void TestStartUp::storeSession() {
    ProviderContainer signing({secureStorageProvider.overrideWithValue(m_secure)});
    const PosSession session = QCoro::waitFor(signing.read(authServiceProvider)->signIn("cashier", "1234"));
    m_restaurant = session.restaurantName;
    QVERIFY(!m_restaurant.isEmpty());
    QVERIFY(m_server.clearRequests());
}

void TestStartUp::boot_data() {
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("menuRefused");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QString>("screen");

    const QStringList withMenu{"Starting up", "Checking this computer", "Loading the menu", "Ready"};
    QTest::newRow("no stored session")
        << false << false << QStringList{"Starting up", "Checking this computer", "Ready"}
        << QStringLiteral("LoginScreen");
    QTest::newRow("stored session") << true << false << withMenu << QStringLiteral("PosShell");
    // A failed first load does not hold the start: the shell shows the menu's error.
    QTest::newRow("menu refused") << true << true << withMenu << QStringLiteral("PosShell");
}

void TestStartUp::boot() {
    QFETCH(bool, stored);
    QFETCH(bool, menuRefused);
    QFETCH(QStringList, labels);
    QFETCH(QString, screen);
    // The session has to be in the store before StartUp is built, since the boot decides from it
    // whether to load the menu.
    if (stored)
        storeSession();
    if (menuRefused)
        QVERIFY(m_server.setReply("GET", "/pos-core/initial-data", 500));

    StartUp run(m_secure);
    // No event loop has run since the constructor, so the boot window is still the current screen.
    QCOMPARE(run.screen(), QStringLiteral("BootWindow"));
    // The window is shown near the end of the hand-over from the boot window, so its visibility
    // tells that the boot is over.
    QTRY_VERIFY_WITH_TIMEOUT(run.window.visible, kWaitMs);

    QCOMPARE(run.labels, labels);
    QCOMPARE(run.screen(), screen);
    // The menu was already tried during the boot, so the shell must follow directly, even when
    // that load was refused.
    QVERIFY(!run.screens.contains(QStringLiteral("PreparingScreen")));
    const QString title =
        stored ? m_restaurant + QStringLiteral(" - Kelvane v1.0.23") : QStringLiteral("Kelvane v1.0.23");
    QCOMPARE(run.window.title, title);
    const QStringList steps = windowSteps(run.window.log);
    const qsizetype hide = steps.indexOf(QStringLiteral("hide"));
    QVERIFY(hide >= 0);
    // Compares everything from the hide to the end of the log, so a step that is missing, added or
    // out of order fails. The window has to be hidden while it changes its size and frame, and
    // shown only once the title is set.
    QCOMPARE(steps.mid(hide),
             (QStringList{"hide", "setResizable on", "setTitleBarHidden on", "setMinimumSize 1100x700",
                          "setSize 1440x900", "centre", "maximise", "setTitle " + title, "show", "focus"}));
    // Without a session the menu is not loaded before sign-in.
    const int menuLoads = countOf(m_server.requests(), QStringLiteral("/api/v1/pos-core/initial-data"));
    // With a session one load or more is accepted, also when it is refused; without one a single
    // request is already an error.
    QVERIFY(stored ? menuLoads >= 1 : menuLoads == 0);
}

void TestStartUp::startOffline(StartUp& run) {
    QTRY_COMPARE_WITH_TIMEOUT(run.screen(), QStringLiteral("UnreachableScreen"), kWaitMs);
    QVERIFY(run.container->read(startedOfflineProvider));
    QVERIFY(run.unreachable());
}

void TestStartUp::unreachableServer() {
    storeSession();
    // Set after storeSession(), because that sign-in needs a server that answers.
    QVERIFY(m_server.failNext(QString(), 1000, 503));
    StartUp run(m_secure);
    startOffline(run);
    // Drops the requests of the boot, so the ping count below belongs to the re-check alone.
    QVERIFY(m_server.clearRequests());

    // Two quick presses make one re-check; the server still fails, so the screen stays.
    auto* retry = run.unreachable()->findChild<QPushButton*>("tryAgainButton");
    QVERIFY(retry);
    QTest::mouseClick(retry, Qt::LeftButton);
    QVERIFY(run.root->isRechecking());
    QVERIFY(!retry->isEnabled());
    // The button is disabled by now and would swallow a second click, so the second press is made
    // by calling the slot directly. The guard against a parallel re-check is what gets tested.
    run.root->_recheck();
    QTRY_VERIFY_WITH_TIMEOUT(!run.root->isRechecking(), kWaitMs);
    QCOMPARE(countOf(m_server.requests(), kPing), 1);
    QCOMPARE(run.screen(), QStringLiteral("UnreachableScreen"));
    QVERIFY(run.container->read(startedOfflineProvider));
    // A failed re-check must not sign the cashier out.
    QVERIFY(run.container->read(sessionProvider).has_value());
    // Looked up again instead of using the earlier pointer, so the check holds even if the
    // re-check rebuilt the screen.
    QVERIFY(run.unreachable()->findChild<QPushButton*>("tryAgainButton")->isEnabled());
}

void TestStartUp::recheckBackOnline() {
    storeSession();
    QVERIFY(m_server.failNext(QString(), 1000, 503));
    StartUp run(m_secure);
    startOffline(run);
    // Has to come before the click, or the re-check would still meet the 503.
    QVERIFY(m_server.clearFailures());
    // Leaves only the screens that follow the press for the exact comparison below.
    run.screens.clear();

    QTest::mouseClick(run.unreachable()->findChild<QPushButton*>("tryAgainButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(run.screen(), QStringLiteral("PosShell"), kWaitMs);
    // The first load had failed offline, so the reload shows the preparing screen on the way.
    QCOMPARE(run.screens, (QStringList{"PreparingScreen", "PosShell"}));
    QVERIFY(!run.container->read(startedOfflineProvider));
    QVERIFY(run.container->read(menuProvider).hasValue());
}

void TestStartUp::signInAgain() {
    storeSession();
    QVERIFY(m_server.failNext(QString(), 1000, 503));
    StartUp run(m_secure);
    startOffline(run);

    // The failures are still active here, so signing out and reaching the login screen must work
    // without the server.
    QTest::mouseClick(run.unreachable()->findChild<QPushButton*>("signInAgainButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(run.screen(), QStringLiteral("LoginScreen"), kWaitMs);
    QVERIFY(!run.container->read(startedOfflineProvider));
    QVERIFY(!run.container->read(sessionProvider).has_value());
    QVERIFY(!m_secure->values().contains(SessionStore::kAccessToken));
}

void TestStartUp::signInAfterAnOfflineStartWithoutAStoredPing() {
    storeSession();
    // The session stays in the store but its last ping is gone. Such an offline start ends at the
    // login screen, not at the unreachable screen.
    QCoro::waitFor(m_secure->remove(SessionStore::kLastPing));
    QVERIFY(m_server.failNext(QString(), 1000, 503));
    RootScreenFactories screens = placeholders();
    // The placeholder has no keypad to press, so this run uses the real login screen.
    screens.login = [](ProviderContainer& c) { return new LoginScreen(c); };
    StartUp run(m_secure, std::move(screens));
    QTRY_COMPARE_WITH_TIMEOUT(run.screen(), QStringLiteral("LoginScreen"), kWaitMs);
    QVERIFY(run.container->read(startedOfflineProvider));

    // The server is back and the cashier signs in.
    QVERIFY(m_server.clearFailures());
    auto* login = run.root->findChild<LoginScreen*>();
    QVERIFY(login);
    // The test never types the name; it waits for the screen to fill it in from the earlier
    // sign-in and then enters only the PIN.
    QTRY_COMPARE(login->username(), QStringLiteral("cashier"));
    for (const char* key : {"1", "2", "3", "4"})
        login->_tapKey(QString::fromLatin1(key));
    login->_submit();
    QTRY_COMPARE_WITH_TIMEOUT(run.screen(), QStringLiteral("PosShell"), kWaitMs);
    QVERIFY(!run.screens.contains(QStringLiteral("UnreachableScreen")));
    QVERIFY(!run.container->read(startedOfflineProvider));
}

KELVANE_TEST_MAIN(TestStartUp)
#include "test_start_up.moc"
