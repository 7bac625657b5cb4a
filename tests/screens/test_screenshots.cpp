// ctest-label: widget
// Pictures of the main screens in light and dark, for a look by eye before and after a change to how
// they are drawn. Writes PNGs to KELVANE_SCREENS_DIR (default: "screens" beside the test executable);
// it compares nothing with stored pictures, but every text shown must read against what is painted
// behind it (a contrast of at least 4.5:1).
#include "core/api/session_store.h"
#include "core/api/session_store_provider.h"
#include "core/support/app_clock.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/color_schemes.h"
#include "core/window/window_control_provider.h"
#include "features/about/about_box.h"
#include "features/auth/login_screen.h"
#include "features/drawer/model/active_drawer.h"
#include "features/guest/model/guest_requests.h"
#include "features/lock/lock_fixture.h"
#include "features/lock/lock_overlay.h"
#include "features/pos/bill/test_bill_panel_fixture.h"
#include "features/pos/order/model/floor_plan.h"
#include "features/pos/shell/pos_shell.h"
#include "features/printing/model/printers.h"
#include "features/settings/accounts/saved_accounts_notifier.h"
#include "features/settings/drawer/settings_drawer.h"
#include "features/update/update_panel.h"
#include "platform/memory_preference_store.h"
#include "platform/memory_secure_store.h"
#include "platform/platform.h"
#include "support/fake_window_control.h"
#include "support/scripted_update.h"

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

#include "core/support/async_runner.h"
#include "support/network_guard.h"
#include "support/test_main.h"


namespace {

const AppThemeData& themeFor(Brightness brightness) {
    return AppTheme::fromScheme(resolvedScheme(QString(), brightness), brightness);
}

// Every animation at its end (a looping one at its start), so the picture does not depend on timing.
void settle(QWidget* root) {
    for (int pass = 0; pass < 3; ++pass) {
        QCoreApplication::processEvents();
        for (QAbstractAnimation* animation : root->findChildren<QAbstractAnimation*>()) {
            if (animation->state() != QAbstractAnimation::Running)
                continue;
            animation->pause();
            const int total = animation->totalDuration();
            animation->setCurrentTime(total < 0 ? 0 : total);
        }
    }
    QCoreApplication::processEvents();
}

double luminance(QRgb rgb) {
    auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

double contrast(QRgb a, QRgb b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Each enabled widget that shows a text: the commonest colour of its visible area is what lies
// behind, and the painted colour farthest from it stands for the text (glyph stems are painted solid).
QStringList hardToRead(QWidget* root, const QImage& shot) {
    QStringList found;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        const QString text = w->property("text").toString().trimmed();
        if (text.isEmpty() || !w->isVisible() || !w->isEnabled())
            continue;
        const QRect area = QRect(w->mapTo(root, w->visibleRegion().boundingRect().topLeft()),
                                 w->visibleRegion().boundingRect().size())
                               .intersected(shot.rect());
        if (area.width() < 4 || area.height() < 4)
            continue;
        // Under a dialog's scrim a text is meant to fade; only what is on top counts.
        QWidget* top = root->childAt(area.center());
        if (top && top != w && !w->isAncestorOf(top) && !top->isAncestorOf(w))
            continue;
        QHash<QRgb, int> counts;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                ++counts[shot.pixel(x, y) | 0xff000000u];
        QRgb behind = 0;
        int most = -1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > most) {
                most = it.value();
                behind = it.key();
            }
        double best = 1.0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            best = std::max(best, contrast(it.key(), behind));
        if (best < 4.5)
            found
                << QStringLiteral("%1 \"%2\" %3:1").arg(w->objectName(), text.left(30)).arg(best, 0, 'f', 2);
    }
    return found;
}

void save(QWidget* root, const QString& scene, Brightness brightness) {
    settle(root);
    const QImage shot = root->grab().toImage();
    QVERIFY(!shot.isNull());
    const QStringList faint = hardToRead(root, shot);
    if (!faint.isEmpty())
        qWarning().noquote() << scene << brightnessName(brightness)
                             << "hard to read:\n  " + faint.join(QStringLiteral("\n  "));
    QString folder = qEnvironmentVariable("KELVANE_SCREENS_DIR");
    if (folder.isEmpty())
        folder = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("screens"));
    QVERIFY(QDir().mkpath(folder));
    const QString file =
        QDir(folder).filePath(scene + u'-' + brightnessName(brightness) + QStringLiteral(".png"));
    QVERIFY2(shot.save(file), qPrintable(file));
    QVERIFY2(faint.isEmpty(), qPrintable(faint.join(QStringLiteral("; "))));
}

PosSession shellCashier() {
    PosSession s = bill_test::cashier();
    s.username = QStringLiteral("mara");
    s.restaurantId = QStringLiteral("r1");
    s.restaurantName = QStringLiteral("Harbour Kitchen");
    return s;
}

template <class T> QCoro::Task<QList<T>> noneYet() {
    co_return QList<T>();
}

QCoro::Task<FloorPlan> emptyPlan() {
    co_return FloorPlan{};
}

void addDishes(CartNotifier& cart) {
    cart.add(bill_test::dish(QStringLiteral("1"), 4.5));
    cart.add(bill_test::dish(QStringLiteral("2"), 12));
    cart.add(bill_test::dish(QStringLiteral("2"), 12));
    cart.add(bill_test::dish(QStringLiteral("3"), 7.25));
}

// A release on offer: required, with notes, 38 % downloaded.
UpdateState downloadingRelease() {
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

// The shell over a scripted update service, for the update panel and the about box on top of it.
struct ShellScene {
    AppClock::TestOverride clock{QDateTime(QDate(2026, 3, 2), QTime(10, 0))};
    ManualTimerSource timers;
    FakeWindowControl windowControl;
    ProviderContainer container;
    ProviderContainer::Scope scope{container};
    RouteHost host;

    ShellScene(Brightness brightness, std::vector<Override> more)
        : container(withShellFakes(std::move(more)), &timers) {
        container.set(sessionProvider, std::optional<PosSession>(shellCashier()));
        container.set(windowControlProvider, QPointer<WindowControl>(&windowControl));
        RouteHost::setInstance(&host);
        (new AppThemeScope(&host))->setTheme(themeFor(brightness), AppThemeScope::Change::immediate);
        host.resize(1440, 900);
        host.setScreen(new PosShell(container));
        host.show();
    }
    ~ShellScene() {
        host.closeAll();
        QCoreApplication::processEvents();
        RouteHost::setInstance(nullptr);
    }
    static std::vector<Override> withShellFakes(std::vector<Override> more) {
        more.push_back(floorPlanProvider.overrideWith([](Ref&) { return emptyPlan(); }));
        more.push_back(activeDrawerProvider.overrideWithValue(DrawerNow{}));
        more.push_back(pendingReviewsProvider.overrideWithValue({}));
        more.push_back(openWaiterCallsProvider.overrideWithValue({}));
        more.push_back(lockAfterMinutesProvider.overrideWithValue(5));
        more.push_back(printersProvider.overrideWith([](Ref&) { return noneYet<PosPrinter>(); }));
        more.push_back(printAreasProvider.overrideWith([](Ref&) { return noneYet<PrintArea>(); }));
        more.push_back(updateProvider.overrideWith([] { return std::make_shared<ScriptedUpdate>(); }));
        return more;
    }
    void put(const UpdateState& state) {
        static_cast<ScriptedUpdate&>(container.notifier(updateProvider)).put(state);
    }
};

} // namespace

class TestScreenshots : public QObject {
    Q_OBJECT

    // It talks to no server: what it sends fails at once and never leaves the machine.
    kelvane_test::NoServerHosts m_noServer;

private slots:
    // The stored print queue and preferences of this machine stay out of the pictures.
    void initTestCase() {
        AppFonts::load();
        Platform bundle;
        bundle.localAppDataFolder = [path = m_data.path()] { return path; };
        bundle.preferenceStore = std::make_shared<MemoryPreferenceStore>();
        m_platform = std::make_unique<ScopedPlatform>(std::move(bundle));
    }
    void cleanupTestCase() { m_platform.reset(); }

    void signIn_data() { brightnesses(); }
    void signIn();
    void shellWithABill_data() { brightnesses(); }
    void shellWithABill();
    void shellAfterACashierSwitch_data() { brightnesses(); }
    void shellAfterACashierSwitch();
    void billWithANoteDialog_data() { brightnesses(); }
    void billWithANoteDialog();
    void lock_data() { brightnesses(); }
    void lock();
    void updatePanel_data() { brightnesses(); }
    void updatePanel();
    void aboutBox_data() { brightnesses(); }
    void aboutBox();
    void settingsAbout_data() { brightnesses(); }
    void settingsAbout();

private:
    QTemporaryDir m_data;
    std::unique_ptr<ScopedPlatform> m_platform;

    void brightnesses() {
        QTest::addColumn<Brightness>("brightness");
        QTest::newRow("light") << Brightness::light;
        QTest::newRow("dark") << Brightness::dark;
    }
};

void TestScreenshots::signIn() {
    QFETCH(Brightness, brightness);
    auto secure = std::make_shared<MemorySecureStore>();
    ProviderContainer container{{secureStorageProvider.overrideWith(
        [secure](Ref&) { return std::shared_ptr<SecureStore>(secure); })}};
    ProviderContainer::Scope scope{container};
    SessionStore store(secure);
    QCoro::waitFor(store.rememberAccount(QStringLiteral("Mara Olsen"), QStringLiteral("CASHIER"),
                                         QStringLiteral("mara")));
    QCoro::waitFor(store.rememberAccount(QStringLiteral("Asha Rai"), QStringLiteral("CASHIER"),
                                         QStringLiteral("cashier")));
    RouteHost host;
    (new AppThemeScope(&host))->setTheme(themeFor(brightness), AppThemeScope::Change::immediate);
    host.resize(1100, 720);
    auto* screen = new LoginScreen(container);
    host.setScreen(screen);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCoro::waitFor(container.future(savedAccountsProvider));
    save(&host, QStringLiteral("sign-in"), brightness);
}

void TestScreenshots::shellWithABill() {
    QFETCH(Brightness, brightness);
    AppClock::TestOverride clock{QDateTime(QDate(2026, 3, 2), QTime(10, 0))};
    ManualTimerSource timers;
    FakeWindowControl windowControl;
    ProviderContainer container{
        {floorPlanProvider.overrideWith([](Ref&) { return emptyPlan(); }),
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
    (new AppThemeScope(&host))->setTheme(themeFor(brightness), AppThemeScope::Change::immediate);
    host.resize(1440, 900);
    host.setScreen(new PosShell(container));
    addDishes(container.notifier(cartProvider));
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    save(&host, QStringLiteral("shell-with-bill"), brightness);
    host.closeAll();
    QCoreApplication::processEvents();
    RouteHost::setInstance(nullptr);
}

// "Switch cashier" signs out to the sign-in screen, and the next cashier gets a new shell in the same
// window, long after the theme was set.
void TestScreenshots::shellAfterACashierSwitch() {
    QFETCH(Brightness, brightness);
    AppClock::TestOverride clock{QDateTime(QDate(2026, 3, 2), QTime(10, 0))};
    ManualTimerSource timers;
    FakeWindowControl windowControl;
    auto secure = std::make_shared<MemorySecureStore>();
    ProviderContainer container{
        {floorPlanProvider.overrideWith([](Ref&) { return emptyPlan(); }),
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
    (new AppThemeScope(&host))->setTheme(themeFor(brightness), AppThemeScope::Change::immediate);
    host.resize(1440, 900);
    host.setScreen(new PosShell(container));
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    settle(&host);

    container.set(sessionProvider, std::optional<PosSession>());
    host.setScreen(new LoginScreen(container));
    settle(&host);
    PosSession next = shellCashier();
    next.username = QStringLiteral("asha");
    next.name = QStringLiteral("Asha Rai");
    container.set(sessionProvider, std::optional<PosSession>(next));
    host.setScreen(new PosShell(container));
    addDishes(container.notifier(cartProvider));
    save(&host, QStringLiteral("shell-after-switch"), brightness);
    host.closeAll();
    QCoreApplication::processEvents();
    RouteHost::setInstance(nullptr);
}

void TestScreenshots::updatePanel() {
    QFETCH(Brightness, brightness);
    ShellScene scene(brightness, {});
    scene.put(downloadingRelease());
    QVERIFY(QTest::qWaitForWindowExposed(&scene.host));
    runDetached(showUpdatePanel(&scene.host, scene.container), QStringLiteral("update panel"));
    QVERIFY(scene.host.topRoute());
    save(&scene.host, QStringLiteral("update-panel"), brightness);
}

void TestScreenshots::aboutBox() {
    QFETCH(Brightness, brightness);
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
    ShellScene scene(brightness, {changelogProvider.overrideWithValue(notes)});
    UpdateState available = downloadingRelease();
    available.phase = UpdatePhase::available;
    scene.put(available);
    QVERIFY(QTest::qWaitForWindowExposed(&scene.host));
    runDetached(showAppAbout(&scene.host, scene.container), QStringLiteral("about box"));
    QVERIFY(scene.host.topRoute());
    save(&scene.host, QStringLiteral("about-box"), brightness);
}

void TestScreenshots::settingsAbout() {
    QFETCH(Brightness, brightness);
    ShellScene scene(brightness, {});
    UpdateState available = downloadingRelease();
    available.phase = UpdatePhase::ready;
    scene.put(available);
    QVERIFY(QTest::qWaitForWindowExposed(&scene.host));
    runDetached(showSettingsDrawer(&scene.host, scene.container), QStringLiteral("settings drawer"));
    auto* drawer =
        scene.host.topRoute() ? qobject_cast<SettingsDrawer*>(scene.host.topRoute()->content()) : nullptr;
    QVERIFY(drawer);
    drawer->select(SettingsSection::about);
    save(&scene.host, QStringLiteral("settings-about"), brightness);
}

void TestScreenshots::billWithANoteDialog() {
    QFETCH(Brightness, brightness);
    bill_test::BillFixture f(QSize(720, 760));
    (new AppThemeScope(&f.host))->setTheme(themeFor(brightness), AppThemeScope::Change::immediate);
    addDishes(f.cart());
    runDetached(showNoteDialog(
                    f.panel, QStringLiteral("No onions"), [](const QString&, int) {},
                    QStringLiteral("Note for the kitchen"), 2),
                QStringLiteral("note dialog"));
    QVERIFY(f.dialog());
    save(&f.host, QStringLiteral("bill-note-dialog"), brightness);
}

void TestScreenshots::lock() {
    QFETCH(Brightness, brightness);
    lock_test::LockFixture f;
    ProviderContainer::Scope scope{f.container};
    RouteHost host;
    (new AppThemeScope(&host))->setTheme(themeFor(brightness), AppThemeScope::Change::immediate);
    LockOverlay overlay{f.container, &host};
    host.resize(1024, 768);
    host.show();
    f.signIn(5, 4);
    f.controller().lock();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QTRY_VERIFY(host.lockWidget());
    save(&host, QStringLiteral("lock"), brightness);
}

KELVANE_TEST_MAIN(TestScreenshots)
#include "test_screenshots.moc"
