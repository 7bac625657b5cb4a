// ctest-label: widget
// Pictures of the main screens in light and dark, for a look by eye before and after a change to how
// they are drawn. Writes PNGs to KELVANE_SCREENS_DIR (default: "screens" beside the test executable);
// it compares nothing with stored pictures.
#include "core/api/session_store.h"
#include "core/api/session_store_provider.h"
#include "core/support/app_clock.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/color_schemes.h"
#include "core/window/window_control_provider.h"
#include "features/auth/login_screen.h"
#include "features/drawer/model/active_drawer.h"
#include "features/lock/lock_fixture.h"
#include "features/lock/lock_overlay.h"
#include "features/pos/bill/test_bill_panel_fixture.h"
#include "features/pos/order/model/floor_plan.h"
#include "features/pos/shell/pos_shell.h"
#include "features/printing/model/printers.h"
#include "features/settings/accounts/saved_accounts_notifier.h"
#include "platform/memory_secure_store.h"
#include "support/fake_window_control.h"

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QDir>
#include <QTest>

#include "core/support/async_runner.h"
#include "support/test_main.h"

Q_DECLARE_METATYPE(Brightness)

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

void save(QWidget* root, const QString& scene, Brightness brightness) {
    settle(root);
    const QImage shot = root->grab().toImage();
    QVERIFY(!shot.isNull());
    QString folder = qEnvironmentVariable("KELVANE_SCREENS_DIR");
    if (folder.isEmpty())
        folder = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("screens"));
    QVERIFY(QDir().mkpath(folder));
    const QString file =
        QDir(folder).filePath(scene + u'-' + brightnessName(brightness) + QStringLiteral(".png"));
    QVERIFY2(shot.save(file), qPrintable(file));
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

} // namespace

class TestScreenshots : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { AppFonts::load(); }

    void signIn_data() { brightnesses(); }
    void signIn();
    void shellWithABill_data() { brightnesses(); }
    void shellWithABill();
    void billWithANoteDialog_data() { brightnesses(); }
    void billWithANoteDialog();
    void lock_data() { brightnesses(); }
    void lock();

private:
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
    ProviderContainer container{{floorPlanProvider.overrideWith([](Ref&) { return emptyPlan(); }),
                                 activeDrawerProvider.overrideWithValue(DrawerNow{}),
                                 lockAfterMinutesProvider.overrideWithValue(5),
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
