// ctest-label: widget
// Pictures of the shell, sign-in, lock, update and about screens in every look, for a look by eye
// before and after a change to how they are drawn (screen_check.h says where they go). It compares
// nothing with stored pictures, but every text shown must read against what is painted behind it.
#include "core/api/server_reachability.h"
#include "core/api/session_store.h"
#include "core/api/session_store_provider.h"
#include "core/reusable_widget/app_toast.h"
#include "core/support/app_clock.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/color_schemes.h"
#include "core/theme/theme_color.h"
#include "core/window/window_control_provider.h"
#include "features/about/about_box.h"
#include "features/auth/login_screen.h"
#include "features/boot/preparing_screen.h"
#include "features/boot/unreachable_screen.h"
#include "features/drawer/model/active_drawer.h"
#include "features/guest/model/guest_requests.h"
#include "features/lock/lock_fixture.h"
#include "features/lock/lock_overlay.h"
#include "features/lock/lock_screen.h"
#include "features/pos/bill/order_type_dialog.h"
#include "features/pos/bill/test_bill_panel_fixture.h"
#include "features/pos/menu/model/menu_provider.h"
#include "features/pos/order/model/floor_plan.h"
#include "features/pos/order/model/pos_mode.h"
#include "features/pos/sell/item_options_dialog.h"
#include "features/pos/shell/pos_shell.h"
#include "features/printing/model/ledger.h"
#include "features/printing/model/print_log.h"
#include "features/printing/model/print_spool.h"
#include "features/printing/model/printers.h"
#include "features/printing/print_log_panel.h"
#include "features/printing/printer_editor.h"
#include "features/printing/spool_dialog.h"
#include "features/settings/accounts/saved_accounts_notifier.h"
#include "features/settings/drawer/settings_drawer.h"
#include "features/settings/model/server_ping.h"
#include "features/takeaway/model/takeaway_lists.h"
#include "features/update/update_panel.h"
#include "platform/memory_preference_store.h"
#include "platform/memory_secure_store.h"
#include "platform/platform.h"
#include "screens/pictured_menu.h"
#include "screens/screen_check.h"
#include "support/fake_window_control.h"
#include "support/scripted_update.h"

#include <QCoreApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "core/support/async_runner.h"
#include "support/network_guard.h"
#include "support/test_main.h"

namespace {

// A word a widget paints itself, in its own pen on its own fill, as a pill or a tile does.
class PaintedWord : public QWidget {
public:
    // The object name is not decoration: the check reports a text by its widget's name, and the
    // test compares against this one. The fixed size leaves room for the word at 24 px.
    PaintedWord(QColor ink, QColor ground, int pixels) : m_ink(ink), m_ground(ground), m_pixels(pixels) {
        setObjectName(QStringLiteral("paintedWord"));
        resize(320, 80);
    }

protected:
    // Fills its whole area first, so the colour behind the word is the given ground and not the
    // window's. The font is set in pixels because the ratio a text needs depends on its pixel
    // height.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), m_ground);
        painter.setFont(AppFonts::text(m_pixels, QFont::DemiBold));
        painter.setPen(m_ink);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Preparing"));
    }

private:
    QColor m_ink, m_ground;
    int m_pixels;
};

// Starts from the bill tests' cashier, so the currency and the like stay those of the bill
// fixture, and adds the names the shell's pictures show.
PosSession shellCashier() {
    PosSession s = bill_test::cashier();
    s.username = QStringLiteral("mara");
    s.restaurantId = QStringLiteral("r1");
    s.restaurantName = QStringLiteral("Harbour Kitchen");
    return s;
}

// An answer that is there at once: the coroutine finishes without suspending, so a provider
// overridden with it asks no server and the picture has no loading state that depends on timing.
template <class T> QCoro::Task<QList<T>> noneYet() {
    co_return QList<T>();
}

QCoro::Task<FloorPlan> emptyPlan() {
    co_return FloorPlan{};
}

QCoro::Task<TakeawayLines> noDishes() {
    co_return TakeawayLines{};
}

// Dish 2 goes in twice, so the bill is also pictured with a repeated dish. The four additions come
// to 4.5 + 12 + 12 + 7.25 = 35.75.
void addDishes(CartNotifier& cart) {
    cart.add(bill_test::dish(QStringLiteral("1"), 4.5));
    cart.add(bill_test::dish(QStringLiteral("2"), 12));
    cart.add(bill_test::dish(QStringLiteral("2"), 12));
    cart.add(bill_test::dish(QStringLiteral("3"), 7.25));
}

// A release on offer: required, with notes, 38 % downloaded.
UpdateState downloadingRelease() {
    // Build and minimum build are both 25, so any older build has to update. The received count
    // fits the progress: 38 percent of 5 x 1048576 bytes is 1992294 when rounded down. Other
    // scenes take this state and change only its phase, so the download figures stay set there
    // too.
    UpdateManifest manifest;
    manifest.version = QStringLiteral("1.0.25");
    manifest.build = 25;
    manifest.minBuild = 25;
    manifest.zip = UpdateArtifact{QUrl("https://updates.example/k25.zip"), QString(64, u'a'), 5 * 1048576};
    manifest.notes = QStringList{"Tables move between floors faster.", "The bill shows the tax line once."};
    manifest.publishedAt = QDateTime(QDate(2024, 6, 1), QTime(9, 0));
    UpdateState state;
    state.phase = UpdatePhase::downloading;
    state.manifest = manifest;
    state.method = UpdateMethod::copy;
    state.progress = 0.38;
    state.received = 1992294;
    return state;
}

// This machine's stores, in a folder of the scene's own: a ticket one scene leaves in the print queue
// stays out of the next one's pictures.
Platform ownStores(const QString& folder) {
    // Starts from the platform in force and replaces just the data folder and the preferences. The
    // folder path is captured by value, so the function stays valid after this call returns, and
    // the preference store is new on each call.
    Platform bundle = ::platform();
    bundle.localAppDataFolder = [folder] { return folder; };
    bundle.preferenceStore = std::make_shared<MemoryPreferenceStore>();
    return bundle;
}

// A server that answers every ping at once, the same each run.
class SteadyPing : public ServerPingNotifier {
protected:
    // The fixed figure keeps a measured time, which would differ on each run, out of the pictures.
    std::optional<ServerPing> build() override { return ServerPing{18}; }
};

// The shell over a scripted update service, for the update panel and the about box on top of it.
struct ShellScene {
    // The order of the members matters. The folder must exist before the stores point into it, and
    // the clock, timers and window control before the container and host that use them.
    // Destruction runs backwards, so the folder is removed last, after everything that may still
    // write to it.
    QTemporaryDir data;
    ScopedPlatform stores{ownStores(data.path())};
    // Times shown on the shell come from a clock set to ten o'clock, so two runs can be compared
    // by eye. It also lets a scene advance time itself, as toasts() does.
    AppClock::TestOverride clock{QDateTime(QDate(2026, 3, 2), QTime(10, 0))};
    ManualTimerSource timers;
    FakeWindowControl windowControl;
    ProviderContainer container;
    ProviderContainer::Scope scope{container};
    RouteHost host;

    // The session and the window control go into the container, and the host is made the current
    // instance, before PosShell is built, because the shell may read all three in its constructor.
    // The look is applied before the window first shows.
    explicit ShellScene(std::vector<Override> more) : container(withShellFakes(std::move(more)), &timers) {
        container.set(sessionProvider, std::optional<PosSession>(shellCashier()));
        container.set(windowControlProvider, QPointer<WindowControl>(&windowControl));
        RouteHost::setInstance(&host);
        screens::applyLook(&host);
        host.resize(1440, 900);
        host.setScreen(new PosShell(container));
        host.show();
    }
    // Routes are closed and pending events delivered while the container is still alive. The
    // instance pointer is cleared last, so that work can still find the host, and it must be
    // cleared because the host itself is about to go.
    ~ShellScene() {
        host.closeAll();
        QCoreApplication::processEvents();
        RouteHost::setInstance(nullptr);
    }
    // Adds the answers the shell needs to whatever the scene brings. A scene should pass overrides
    // only for providers not listed here, as aboutBox() does with the change log.
    static std::vector<Override> withShellFakes(std::vector<Override> more) {
        more.push_back(menuProvider.overrideWithValue(screens::picturedMenu()));
        more.push_back(floorPlanProvider.overrideWith([](Ref&) { return emptyPlan(); }));
        // The drawer, the reviews and the waiter calls are given as finished values, so the shell
        // has no shift and no guest requests to show.
        more.push_back(activeDrawerProvider.overrideWithValue(DrawerNow{}));
        more.push_back(pendingReviewsProvider.overrideWithValue({}));
        more.push_back(openWaiterCallsProvider.overrideWithValue({}));
        more.push_back(lockAfterMinutesProvider.overrideWithValue(5));
        more.push_back(printersProvider.overrideWith([](Ref&) { return noneYet<PosPrinter>(); }));
        more.push_back(printAreasProvider.overrideWith([](Ref&) { return noneYet<PrintArea>(); }));
        // A factory and not a shared object: each container makes its own ScriptedUpdate, so a
        // phase put in one scene does not show in the next.
        more.push_back(updateProvider.overrideWith([] { return std::make_shared<ScriptedUpdate>(); }));
        more.push_back(serverPingProvider.overrideWith([] { return std::make_shared<SteadyPing>(); }));
        // The print queue's list of the ledger's tickets would ask a server these scenes do not have.
        more.push_back(ledgerTicketsProvider.overrideWithValue({}));
        more.push_back(takeawayOrdersProvider.overrideWith([](Ref&) { return noneYet<TakeawayOrder>(); }));
        more.push_back(takeawayLinesProvider.overrideWith([](Ref&) { return noDishes(); }));
        return more;
    }
    // The cast is unchecked. It holds only because withShellFakes() overrides the update provider
    // with a ScriptedUpdate. If that override changes, this has to change with it.
    void put(const UpdateState& state) {
        static_cast<ScriptedUpdate&>(container.notifier(updateProvider)).put(state);
    }
};

} // namespace

// The slots are independent: each builds its window and container anew for each look. Those taking
// a single picture use save(), and those taking several gather what shoot() finds and judge it at
// the end, so one unreadable text does not cost the remaining pictures.
class TestScreenshots : public QObject {
    Q_OBJECT

    // It talks to no server: what it sends fails at once and never leaves the machine.
    kelvane_test::NoServerHosts m_noServer;

private slots:
    // The stored print queue and preferences of this machine stay out of the pictures.
    void initTestCase() {
        // Fonts come first, since text measured before they are loaded would be laid out in
        // another font.
        AppFonts::load();
        Platform bundle;
        // The path is copied into the function, so it does not refer back to the test object. This
        // platform is in force for the whole run, and ShellScene puts one of its own on top of it.
        bundle.localAppDataFolder = [path = m_data.path()] { return path; };
        bundle.preferenceStore = std::make_shared<MemoryPreferenceStore>();
        m_platform = std::make_unique<ScopedPlatform>(std::move(bundle));
    }
    void cleanupTestCase() {
        // Put down before the check, because a failed QVERIFY returns at once and would skip it.
        // The folder it points to is still there at this moment.
        m_platform.reset();
        QVERIFY(screens::writeIndex(QString::fromLatin1(metaObject()->className())));
    }

    void signIn_data() { screens::addLooks(); }
    void signIn();
    void shellWithABill_data() { screens::addLooks(); }
    void shellWithABill();
    void shellAfterACashierSwitch_data() { screens::addLooks(); }
    void shellAfterACashierSwitch();
    void billWithANoteDialog_data() { screens::addLooks(); }
    void billWithANoteDialog();
    void lock_data() { screens::addLooks(); }
    void lock();
    void updatePanel_data() { screens::addLooks(); }
    void updatePanel();
    void aboutBox_data() { screens::addLooks(); }
    void aboutBox();
    void settingsAbout_data() { screens::addLooks(); }
    void settingsAbout();
    void shellModes_data() { screens::addLooks(); }
    void shellModes();
    void updatePhases_data() { screens::addLooks(); }
    void updatePhases();
    void settingsPanes_data() { screens::addLooks(); }
    void settingsPanes();
    void printing_data() { screens::addLooks(); }
    void printing();
    void bootScreens_data() { screens::addLooks(); }
    void bootScreens();
    void theCheckReadsWhatAWidgetPaints_data();
    void theCheckReadsWhatAWidgetPaints();
    void itemOptions_data() { screens::addLooks(); }
    void itemOptions();
    void newOrder_data() { screens::addLooks(); }
    void newOrder();
    void toasts_data() { screens::addLooks(); }
    void toasts();

private:
    QTemporaryDir m_data;
    std::unique_ptr<ScopedPlatform> m_platform;
};

void TestScreenshots::signIn() {
    // One store shared by two users: the accounts are written through the local SessionStore and
    // read back by the sign-in screen through the container. With two separate stores the screen
    // would have no accounts to offer.
    auto secure = std::make_shared<MemorySecureStore>();
    ProviderContainer container{{secureStorageProvider.overrideWith(
        [secure](Ref&) { return std::shared_ptr<SecureStore>(secure); })}};
    ProviderContainer::Scope scope{container};
    SessionStore store(secure);
    // Remembered before the screen is built, and two of them, so the picture has a list of
    // accounts and not a single one.
    QCoro::waitFor(store.rememberAccount(QStringLiteral("Mara Olsen"), QStringLiteral("CASHIER"),
                                         QStringLiteral("mara")));
    QCoro::waitFor(store.rememberAccount(QStringLiteral("Asha Rai"), QStringLiteral("CASHIER"),
                                         QStringLiteral("cashier")));
    RouteHost host;
    screens::applyLook(&host);
    host.resize(1100, 720);
    auto* screen = new LoginScreen(container);
    host.setScreen(screen);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // Makes sure the accounts have been read before the picture is taken. It does not cover the
    // photo, which has its own wait below.
    QCoro::waitFor(container.future(savedAccountsProvider));
    // The photo is decoded off the UI thread: pictured once it is in, not the plain panel before it.
    QWidget* brand = screen->findChild<QWidget*>(QStringLiteral("loginBrand"));
    QVERIFY(brand);
    // The panel's theme colour serves as the sign of "no photo yet", so it is read from the widget
    // itself and follows the look being pictured.
    const QColor plain = AppColorsContext::colors(brand).primary;
    const auto photoIn = [brand, plain] {
        // One pixel is compared, halfway across and a quarter of the way down. The differences of
        // red, green and blue are added and must exceed 48: off by 20, 10 and 15 makes 45 and
        // still counts as the plain panel, off by 20 in each makes 60 and counts as the photo.
        const QColor seen = brand->grab().toImage().pixelColor(brand->width() / 2, brand->height() / 4);
        return std::abs(seen.red() - plain.red()) + std::abs(seen.green() - plain.green()) +
                   std::abs(seen.blue() - plain.blue()) >
               48;
    };
    QTRY_VERIFY(photoIn());
    screens::save(&host, QStringLiteral("sign-in"));
}

void TestScreenshots::shellWithABill() {
    // This scene builds its container by hand instead of using ShellScene, so the clock, the
    // timers and the teardown at the end have to be handled here too.
    AppClock::TestOverride clock{QDateTime(QDate(2026, 3, 2), QTime(10, 0))};
    ManualTimerSource timers;
    FakeWindowControl windowControl;
    ProviderContainer container{
        {// The server answers here: a request nothing above stands in for fails on loopback, and
         // whether "No connection" showed would depend on the moment of the picture.
         serverReachabilityProvider.overrideWith([](Ref&) {
             return std::make_shared<ServerReachability>([] { return true; }, [](bool) {});
         }),
         menuProvider.overrideWithValue(screens::picturedMenu()),
         floorPlanProvider.overrideWith([](Ref&) { return emptyPlan(); }),
         activeDrawerProvider.overrideWithValue(DrawerNow{}), pendingReviewsProvider.overrideWithValue({}),
         openWaiterCallsProvider.overrideWithValue({}), lockAfterMinutesProvider.overrideWithValue(5),
         printersProvider.overrideWith([](Ref&) { return noneYet<PosPrinter>(); }),
         printAreasProvider.overrideWith([](Ref&) { return noneYet<PrintArea>(); })},
        &timers};
    ProviderContainer::Scope scope{container};
    container.set(sessionProvider, std::optional<PosSession>(shellCashier()));
    container.set(windowControlProvider, QPointer<WindowControl>(&windowControl));
    RouteHost host;
    RouteHost::setInstance(&host);
    screens::applyLook(&host);
    host.resize(1440, 900);
    host.setScreen(new PosShell(container));
    // The dishes are added after the shell exists and before it is shown, so the bill gets them as
    // changes to a cart it already has.
    addDishes(container.notifier(cartProvider));
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    screens::save(&host, QStringLiteral("shell-with-bill"));
    // The same order as in ShellScene's destructor: close the routes, deliver what is pending,
    // then clear the instance. All of it happens while the container and the host are still alive.
    host.closeAll();
    QCoreApplication::processEvents();
    RouteHost::setInstance(nullptr);
}

// "Switch cashier" signs out to the sign-in screen, and the next cashier gets a new shell in the same
// window, long after the theme was set.
void TestScreenshots::shellAfterACashierSwitch() {
    AppClock::TestOverride clock{QDateTime(QDate(2026, 3, 2), QTime(10, 0))};
    ManualTimerSource timers;
    FakeWindowControl windowControl;
    // The sign-in screen shown halfway reads its saved accounts from here. An empty store in
    // memory keeps this machine's own accounts out of it.
    auto secure = std::make_shared<MemorySecureStore>();
    ProviderContainer container{
        {menuProvider.overrideWithValue(screens::picturedMenu()),
         floorPlanProvider.overrideWith([](Ref&) { return emptyPlan(); }),
         activeDrawerProvider.overrideWithValue(DrawerNow{}), lockAfterMinutesProvider.overrideWithValue(5),
         pendingReviewsProvider.overrideWithValue({}), openWaiterCallsProvider.overrideWithValue({}),
         printersProvider.overrideWith([](Ref&) { return noneYet<PosPrinter>(); }),
         printAreasProvider.overrideWith([](Ref&) { return noneYet<PrintArea>(); }),
         secureStorageProvider.overrideWith([secure](Ref&) { return std::shared_ptr<SecureStore>(secure); })},
        &timers};
    ProviderContainer::Scope scope{container};
    container.set(sessionProvider, std::optional<PosSession>(shellCashier()));
    container.set(windowControlProvider, QPointer<WindowControl>(&windowControl));
    RouteHost host;
    RouteHost::setInstance(&host);
    // The only time the look is applied. The sign-in screen and the second shell are put into the
    // host later and have to pick it up from there, which is what this test is about.
    screens::applyLook(&host);
    host.resize(1440, 900);
    host.setScreen(new PosShell(container));
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // The first shell is fully laid out and painted before it is replaced, as it would be at a
    // till in use. Swapping it at once would test less.
    screens::settle(&host);

    // An empty session means signed out. It is set before the sign-in screen replaces the shell,
    // and the new session is likewise set before the second shell is built.
    container.set(sessionProvider, std::optional<PosSession>());
    host.setScreen(new LoginScreen(container));
    screens::settle(&host);
    // Only the user changes. Restaurant and currency stay the same, so differences from the first
    // shell come from the switch and not from other data.
    PosSession next = shellCashier();
    next.username = QStringLiteral("asha");
    next.name = QStringLiteral("Asha Rai");
    container.set(sessionProvider, std::optional<PosSession>(next));
    host.setScreen(new PosShell(container));
    // Filled after the second sign-in, so the bill in the picture belongs to the new cashier's
    // shell.
    addDishes(container.notifier(cartProvider));
    screens::save(&host, QStringLiteral("shell-after-switch"));
    host.closeAll();
    QCoreApplication::processEvents();
    RouteHost::setInstance(nullptr);
}

void TestScreenshots::updatePanel() {
    ShellScene scene({});
    // The state is put before the panel opens, so the panel is built for a download in progress
    // and does not have to change into one.
    scene.put(downloadingRelease());
    QVERIFY(QTest::qWaitForWindowExposed(&scene.host));
    runDetached(showUpdatePanel(&scene.host, scene.container), QStringLiteral("update panel"));
    QVERIFY(scene.host.topRoute());
    screens::save(&scene.host, QStringLiteral("update-panel"));
}

void TestScreenshots::aboutBox() {
    // Entries run from the newest build to the oldest, 25 to 23, and one has two notes, so both a
    // single line and a list are pictured. Given as a value, they need no request.
    const QList<ChangelogEntry> notes{
        {QStringLiteral("1.0.25"), 25, QStringLiteral("2024-06-01"), {QStringLiteral("Tables move faster.")}},
        {QStringLiteral("1.0.23"),
         24,
         QStringLiteral("2024-05-02"),
         {QStringLiteral("Faster table moves."), QStringLiteral("The bill prints the tax line.")}},
        {QStringLiteral("1.0.22"),
         23,
         QStringLiteral("2024-04-11"),
         {QStringLiteral("Quieter spool chip.")}}};
    ShellScene scene({changelogProvider.overrideWithValue(notes)});
    // Only the phase is changed, so the box is pictured with a release on offer that is newer than
    // or equal to the newest entry of the log.
    UpdateState available = downloadingRelease();
    available.phase = UpdatePhase::available;
    scene.put(available);
    QVERIFY(QTest::qWaitForWindowExposed(&scene.host));
    runDetached(showAppAbout(&scene.host, scene.container), QStringLiteral("about box"));
    QVERIFY(scene.host.topRoute());
    screens::save(&scene.host, QStringLiteral("about-box"));
}

void TestScreenshots::settingsAbout() {
    ShellScene scene({});
    UpdateState available = downloadingRelease();
    available.phase = UpdatePhase::ready;
    scene.put(available);
    QVERIFY(QTest::qWaitForWindowExposed(&scene.host));
    runDetached(showSettingsDrawer(&scene.host, scene.container), QStringLiteral("settings drawer"));
    // Both ways to fail end in a null pointer: no route at all, or a route whose content is not
    // the settings drawer. The check on the next line covers the two together.
    auto* drawer =
        scene.host.topRoute() ? qobject_cast<SettingsDrawer*>(scene.host.topRoute()->content()) : nullptr;
    QVERIFY(drawer);
    drawer->select(SettingsSection::about);
    screens::save(&scene.host, QStringLiteral("settings-about"));
}

void TestScreenshots::billWithANoteDialog() {
    // The bill fixture brings its own host, panel and cart, so no shell is needed here. The window
    // is narrow, as only the bill and the dialog over it are pictured.
    bill_test::BillFixture f(QSize(720, 760));
    screens::applyLook(&f.host);
    addDishes(f.cart());
    // The function that would receive the note does nothing, because the dialog is pictured and
    // never confirmed.
    runDetached(showNoteDialog(
                    f.panel, QStringLiteral("No onions"), [](const QString&, int) {},
                    QStringLiteral("Note for the kitchen"), 2),
                QStringLiteral("note dialog"));
    QVERIFY(f.dialog());
    screens::save(&f.host, QStringLiteral("bill-note-dialog"));
}

void TestScreenshots::lock() {
    lock_test::LockFixture f;
    ProviderContainer::Scope scope{f.container};
    RouteHost host;
    screens::applyLook(&host);
    // Declared after the host it covers, so it is destroyed first and does not outlive the window
    // it was given.
    LockOverlay overlay{f.container, &host};
    host.resize(1024, 768);
    host.show();
    // Signing in comes before locking: the lock needs a cashier to lock out. The lock widget is
    // then waited for, as it need not be there when lock() returns.
    f.signIn(5, 4);
    f.controller().lock();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QTRY_VERIFY(host.lockWidget());
    QStringList faint = screens::shoot(&host, QStringLiteral("lock"));
    auto* screen = qobject_cast<LockScreen*>(host.lockWidget());
    QVERIFY(screen);
    // The first picture has to be taken before this, while the screen is at rest. Waking it brings
    // the state of the second picture, and the check on the next line makes sure it really
    // changed.
    screen->_wake();
    QVERIFY(screen->isAwake());
    faint << screens::shoot(&host, QStringLiteral("lock-pin-card"));
    QVERIFY2(faint.isEmpty(), qPrintable(faint.join(u'\n')));
}

// The tables and takeaway modes of the shell (the sell mode has its own pictures above).
void TestScreenshots::shellModes() {
    ShellScene scene({});
    QVERIFY(QTest::qWaitForWindowExposed(&scene.host));
    QStringList faint;
    // The mode is switched through its provider on the same shell, so the second picture also
    // shows that nothing of the tables mode is left behind in takeaway.
    scene.container.set(posModeProvider, PosMode::tables);
    faint << screens::shoot(&scene.host, QStringLiteral("shell-tables"));
    scene.container.set(posModeProvider, PosMode::takeaway);
    faint << screens::shoot(&scene.host, QStringLiteral("shell-takeaway"));
    QVERIFY2(faint.isEmpty(), qPrintable(faint.join(u'\n')));
}

// The update chip in the top bar and the update panel in every phase a cashier can see.
void TestScreenshots::updatePhases() {
    ShellScene scene({});
    QVERIFY(QTest::qWaitForWindowExposed(&scene.host));
    QStringList faint;
    const QList<std::pair<UpdatePhase, const char*>> phases{
        {UpdatePhase::checking, "checking"},     {UpdatePhase::upToDate, "up-to-date"},
        {UpdatePhase::available, "available"},   {UpdatePhase::downloading, "downloading"},
        {UpdatePhase::verifying, "verifying"},   {UpdatePhase::ready, "ready"},
        {UpdatePhase::installing, "installing"}, {UpdatePhase::restarting, "restarting"},
        {UpdatePhase::failed, "failed"}};
    for (const auto& [phase, name] : phases) {
        // Each round starts from a fresh state, so the error of a failed phase or a missing
        // manifest does not carry over into another phase.
        UpdateState state = downloadingRelease();
        state.phase = phase;
        if (phase == UpdatePhase::failed)
            state.error = QStringLiteral("The download did not match its checksum.");
        // In these two phases there is no release to speak of, so the chip and the panel have to
        // manage without a manifest.
        if (phase == UpdatePhase::checking || phase == UpdatePhase::upToDate)
            state.manifest.reset();
        scene.put(state);
        faint << screens::shoot(&scene.host, QStringLiteral("update-chip-") + QLatin1String(name));
        // The panel is opened only when none is up. It can stay open from phase to phase, so it is
        // also seen changing in place, and the later chip pictures can have it on top.
        if (!scene.host.topRoute())
            runDetached(showUpdatePanel(&scene.host, scene.container), QStringLiteral("update panel"));
        QVERIFY(scene.host.topRoute());
        faint << screens::shoot(&scene.host, QStringLiteral("update-panel-") + QLatin1String(name));
    }
    QVERIFY2(faint.isEmpty(), qPrintable(faint.join(u'\n')));
}

void TestScreenshots::settingsPanes() {
    ShellScene scene({});
    QVERIFY(QTest::qWaitForWindowExposed(&scene.host));
    runDetached(showSettingsDrawer(&scene.host, scene.container), QStringLiteral("settings drawer"));
    auto* drawer =
        scene.host.topRoute() ? qobject_cast<SettingsDrawer*>(scene.host.topRoute()->content()) : nullptr;
    QVERIFY(drawer);
    QStringList faint;
    // Goes through the list the drawer itself offers, so a new section is pictured without a
    // change here. The picture is named after the label in lower case, so two labels that differ
    // only in case would overwrite each other.
    for (SettingsSection section : settingsSections()) {
        drawer->select(section);
        faint << screens::shoot(&scene.host,
                                QStringLiteral("settings-") + settingsSectionLabel(section).toLower());
    }
    QVERIFY2(faint.isEmpty(), qPrintable(faint.join(u'\n')));
}

// The print log with a few lines, the spool dialog with a held and a waiting ticket, and the printer
// editor.
void TestScreenshots::printing() {
    ShellScene scene({});
    QVERIFY(QTest::qWaitForWindowExposed(&scene.host));
    QStringList faint;
    PrintLog& log = scene.container.notifier(printLogProvider);
    // The first two lines carry the same job id and the third has none, so the log is pictured
    // with lines that belong together and with one that stands alone.
    log.add(QStringLiteral("spool"), QStringLiteral("Queued KOT 104 for Kitchen"), QStringLiteral("job-1"));
    log.add(QStringLiteral("direct"), QStringLiteral("Printed on 127.0.0.1:9100"), QStringLiteral("job-1"));
    log.add(QStringLiteral("hub"), QStringLiteral("The hub did not answer; printing here"));
    runDetached(showPrintLog(&scene.host), QStringLiteral("print log"));
    QVERIFY(scene.host.topRoute());
    faint << screens::shoot(&scene.host, QStringLiteral("print-log"));
    // Closing and settling comes before the next dialog is opened. Otherwise the check for a top
    // route could be met by the log that is still there.
    scene.host.closeAll();
    screens::settle(&scene.host);
    const QDateTime made = AppClock::now();
    // The length is given by hand and must match the bytes: the escape byte, the @, seven
    // characters of "KOT 104" and the line feed make 10. It has to be corrected whenever the text
    // changes.
    const QByteArray ticket("\x1b@KOT 104\n", 10);
    // Made 25 minutes before the scene's clock of ten o'clock, so at 9:35, and marked as held by
    // the last argument. The waiting job is made at ten and not held, so the dialog has both kinds
    // to show.
    PrintJob held = PrintJob::make(QStringLiteral("h1"), QStringLiteral("KOT"), QStringLiteral("KOT 104"),
                                   QStringLiteral("Kitchen printer"), QStringLiteral("127.0.0.1"), 9,
                                   QStringLiteral("Kitchen"), ticket, made.addSecs(-25 * 60), true, 0,
                                   std::nullopt, true);
    PrintJob waiting = PrintJob::make(QStringLiteral("w1"), QStringLiteral("KOT"), QStringLiteral("KOT 105"),
                                      QStringLiteral("Bar printer"), QStringLiteral("127.0.0.1"), 9,
                                      QStringLiteral("Bar"), ticket, made, true, 0, std::nullopt, false);
    // Both jobs are put into the queue in one call before the dialog opens. The scene's own data
    // folder keeps them from turning up in another scene.
    scene.container.notifier(printSpoolProvider).hold({held, waiting});
    runDetached(showSpool(&scene.host, scene.container), QStringLiteral("spool"));
    QVERIFY(scene.host.topRoute());
    faint << screens::shoot(&scene.host, QStringLiteral("spool"));
    scene.host.closeAll();
    screens::settle(&scene.host);
    runDetached(showPrinterEditor(&scene.host, scene.container), QStringLiteral("printer editor"));
    QVERIFY(scene.host.topRoute());
    faint << screens::shoot(&scene.host, QStringLiteral("printer-editor"));
    QVERIFY2(faint.isEmpty(), qPrintable(faint.join(u'\n')));
}

// "Cannot reach the server." and "Loading the menu".
void TestScreenshots::bootScreens() {
    // Declared before the host because the screen is handed a reference to it. The action passed
    // to the screen does nothing, since it is only pictured.
    FakeWindowControl windowControl;
    ProviderContainer container;
    ProviderContainer::Scope scope{container};
    container.set(sessionProvider, std::optional<PosSession>(shellCashier()));
    RouteHost host;
    screens::applyLook(&host);
    host.resize(1100, 720);
    host.setScreen(new UnreachableScreen(container, windowControl, [] {}));
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QStringList faint = screens::shoot(&host, QStringLiteral("unreachable"));
    // The second screen replaces the first in the same window, so the look applied at the start
    // has to reach it as well.
    host.setScreen(new PreparingScreen);
    faint << screens::shoot(&host, QStringLiteral("preparing"));
    QVERIFY2(faint.isEmpty(), qPrintable(faint.join(u'\n')));
}

// A dish with three ways and two add-ons, its options open over the shell.
void TestScreenshots::itemOptions() {
    ShellScene scene({});
    QVERIFY(QTest::qWaitForWindowExposed(&scene.host));
    // The dialog gets its dish directly, without a tap on the menu behind it, so the picture does
    // not depend on where the dish lies in the grid.
    runDetached(showItemOptions(&scene.host, scene.container, screens::picturedMomo(), QString()),
                QStringLiteral("item options"));
    QVERIFY(scene.host.topRoute());
    screens::save(&scene.host, QStringLiteral("item-options"));
}

// "New Order" with its three kinds, over the shell.
void TestScreenshots::newOrder() {
    ShellScene scene({});
    QVERIFY(QTest::qWaitForWindowExposed(&scene.host));
    // The kinds offered are passed in by the caller, so this picture shows the dialog with exactly
    // these three.
    runDetached(showOrderTypeDialog(&scene.host,
                                    {PosOrderType::dineIn, PosOrderType::takeaway, PosOrderType::quickOrder}),
                QStringLiteral("new order"));
    QVERIFY(scene.host.topRoute());
    screens::save(&scene.host, QStringLiteral("new-order"));
}

// A toast of each kind at the foot of the shell.
void TestScreenshots::toasts() {
    ShellScene scene({});
    QVERIFY(QTest::qWaitForWindowExposed(&scene.host));
    QStringList faint;
    // The middle text becomes part of the picture's name and so must be unique in the list. The
    // last is the message shown.
    const QList<std::tuple<ToastType, const char*, const char*>> kinds{
        {ToastType::info, "info", "Nothing has been served yet."},
        {ToastType::success, "success", "Printed 2 bills."},
        {ToastType::error, "error", "No printer is set up."}};
    for (const auto& [type, name, message] : kinds) {
        AppToast::show(&scene.host, QString::fromUtf8(message), type);
        QVERIFY(AppToast::current());
        faint << screens::shoot(&scene.host, QStringLiteral("toast-") + QLatin1String(name));
        // The scene's clock stands still, so a toast would stay for good. Time is moved on by the
        // extended stay, dismissIfDue() then takes the toast away, and settling lets the window
        // repaint before the next kind is shown.
        AppClock::advance(std::chrono::milliseconds(AppToast::kExtendedMs));
        AppToast::dismissIfDue();
        screens::settle(&scene.host);
    }
    QVERIFY2(faint.isEmpty(), qPrintable(faint.join(u'\n')));
}

// The rows sit around the two limits. The lighter grey lies between 3 and 4.5, so it fails at 13
// px and passes at 24, and white on amber shows that a large text can still fail.
void TestScreenshots::theCheckReadsWhatAWidgetPaints_data() {
    QTest::addColumn<QColor>("ink");
    QTest::addColumn<QColor>("ground");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<bool>("reads");
    QTest::newRow("faint amber on white, small") << QColor("#e0a030") << QColor(Qt::white) << 13 << false;
    QTest::newRow("grey at 4.6:1, small") << QColor("#757575") << QColor(Qt::white) << 13 << true;
    QTest::newRow("grey at 3.3:1, small") << QColor("#8f8f8f") << QColor(Qt::white) << 13 << false;
    QTest::newRow("grey at 3.3:1, 24 px") << QColor("#8f8f8f") << QColor(Qt::white) << 24 << true;
    QTest::newRow("white at 2.2:1 on amber, 24 px") << QColor(Qt::white) << QColor("#e0a030") << 24 << false;
    // Tells whether the check mixes a half-clear pen with what lies behind it. Taken as solid
    // white the word would read easily, at about 16:1. Mixed at 90 of 255 over this ground it
    // becomes a grey of about 111, near 3.2:1, and fails.
    QTest::newRow("half-clear white on dark") << QColor(255, 255, 255, 90) << QColor("#202124") << 13 << false;
}

// A text no label holds, painted by the widget itself, is read with its pen against its own fill:
// the check fails it below its ratio (4.5:1, 3:1 from 24 px) and names it with what it read.
void TestScreenshots::theCheckReadsWhatAWidgetPaints() {
    QFETCH(QColor, ink);
    QFETCH(QColor, ground);
    QFETCH(int, pixels);
    QFETCH(bool, reads);
    PaintedWord word(ink, ground, pixels);
    word.show();
    QVERIFY(QTest::qWaitForWindowExposed(&word));
    const QList<screens::Reading> all = screens::readings(&word);
    // Exactly one text must be found. None would mean that self-painted words escape the check,
    // and more than one that a word is read twice.
    QCOMPARE(all.size(), 1);
    const screens::Reading& r = all.first();
    QCOMPARE(r.widget, QStringLiteral("paintedWord"));
    QCOMPARE(r.text, QStringLiteral("Preparing"));
    // The larger size counts from 24 px inclusive: the rows at 24 need 3.0, those at 13 need 4.5.
    QCOMPARE(r.needed, pixels >= 24 ? 3.0 : 4.5);
    // The ratio read from the widget is held against the one worked out from the two colours. The
    // 0.05 allows for rounding in the painted colours, and on failure the message says what was
    // read.
    QVERIFY2(std::abs(r.ratio - contrastRatio(ink, ground)) < 0.05, qPrintable(screens::describe(r)));
    // Compares the verdict with the row's expectation in both directions, so a check that lets
    // everything pass fails here just as one that is too strict does.
    QCOMPARE(r.ratio >= r.needed, reads);
}

KELVANE_TEST_MAIN(TestScreenshots)
#include "test_screenshots.moc"
