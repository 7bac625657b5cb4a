// ctest-label: widget
// The settings drawer's frame as a cashier meets it: where it opens, how it closes, its header and
// the Lock and Exit application buttons.

#include "core/reusable_widget/close_guard.h"
#include "core/state/provider.h"
#include "core/support/async_runner.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/color_schemes.h"
#include "core/window/route_host.h"
#include "core/window/window_control_provider.h"
#include "features/auth/model/session_provider.h"
#include "features/lock/model/lock_controller.h"
#include "features/lock/model/lock_seams.h"
#include "features/pos/menu/model/menu.h"
#include "features/pos/order/model/cart.h"
#include "features/settings/drawer/pane_parts.h"
#include "features/settings/drawer/settings_drawer.h"
#include "support/fake_window_control.h"

#include <QLabel>
#include <QPointer>
#include <QTest>

#include "support/network_guard.h"
#include "support/test_main.h"

namespace {

// The restaurant name can be chosen, also as an empty string, because the drawer's header depends
// on it.
PosSession cashier(const QString& restaurantName = QStringLiteral("Harbour Kitchen")) {
    PosSession s;
    s.name = QStringLiteral("Mara Olsen");
    s.username = QStringLiteral("mara");
    s.roleKind = QStringLiteral("CASHIER");
    s.restaurantId = QStringLiteral("r1");
    s.restaurantName = restaurantName;
    return s;
}

// The name is made from the id, so dishes with different ids are different in both. The price
// plays no part in what is checked.
MenuItem drawerDish(const QString& id) {
    MenuItem::Fields fields;
    fields.id = id;
    fields.name = QStringLiteral("Dish ") + id;
    fields.price = 4;
    return MenuItem(fields);
}

// A window with its route host, a signed-in cashier and a fake window to quit.
struct Till {
    // The order of these members matters: they are destroyed from the bottom up, so the host and
    // its widgets go before the container they read and the window control it points to.
    FakeWindowControl windowControl;
    ProviderContainer container{{lockAfterMinutesProvider.overrideWithValue(5)}};
    ProviderContainer::Scope scope{container};
    RouteHost host;
    // The exit codes asked for, in order. An empty list means the till was not told to quit.
    QList<int> exits;

    // Signs in and sets the window control before the host is shown, so a drawer opened afterwards
    // finds both.
    Till() {
        container.set(sessionProvider, std::optional<PosSession>(cashier()));
        container.set(windowControlProvider, QPointer<WindowControl>(&windowControl));
        // Records the code in place of ending the process, which would take the test run with it.
        // The handler holds `this`, so the destructor has to remove it.
        setProcessExitHandler([this](int code) { exits << code; });
        // Created as a child of the host, which deletes it.
        auto* theme = new AppThemeScope(&host);
        // Applied at once, so no colour change is still running while a test looks at the window.
        theme->setTheme(AppTheme::fromScheme(resolvedScheme("teal", Brightness::light), Brightness::light),
                        AppThemeScope::Change::immediate);
        // The geometry and click positions in the tests are worked out for this size.
        host.resize(1440, 900);
        RouteHost::setInstance(&host);
        host.show();
    }
    // Open routes are closed while the members they use are still alive. Afterwards the
    // process-wide pointer and handler are cleared, as both lead back to this object.
    ~Till() {
        host.closeAll();
        RouteHost::setInstance(nullptr);
        setProcessExitHandler({});
    }

    // Opens the drawer and waits until it stands in place.
    SettingsDrawer* open() {
        // Started without waiting for its result, so the test can go on and work with the drawer.
        runDetached(showSettingsDrawer(&host, container), QStringLiteral("test: settings drawer"));
        SettingsDrawer* drawer = shown();
        if (!drawer)
            return nullptr;
        // The same sum as the drawer's place at rest: with a width of 1440 and a sheet of 1152,
        // the left edge is at 288.
        const int left = host.width() - int(host.width() * SettingsDrawer::kWidthShare);
        // The sheet slides in, so its position is polled. A click sent earlier could land beside
        // it. Null tells the caller that it did not arrive.
        if (!QTest::qWaitFor([&] { return drawer->geometry().left() == left; }))
            return nullptr;
        return drawer;
    }
    // Null when the top route is closing or holds something other than the drawer, for example the
    // question about quitting.
    SettingsDrawer* shown() const {
        Route* route = host.topRoute();
        return route && route->isOpen() ? qobject_cast<SettingsDrawer*>(route->content()) : nullptr;
    }
    // Unlike shown(), this also finds a route that is already closing, so waiting for null means
    // waiting until it has left the top.
    Route* route(const QString& name) const {
        Route* top = host.topRoute();
        return top && top->objectName() == name ? top : nullptr;
    }
};

} // namespace

// Each test makes its own Till, so no session, cart or open route passes from one to the next. The
// tests differ mostly in what they change on it before calling open().
class TestSettingsDrawer : public QObject {
    Q_OBJECT

    // It talks to no server: what it sends fails at once and never leaves the machine.
    kelvane_test::NoServerHosts m_noServer;

private slots:
    void opensAsASheetOnAccount();
    void reopeningShowsAccount();
    void tapsCloseOnlyBesideTheSheet_data();
    void tapsCloseOnlyBesideTheSheet();
    void headerShowsTheRestaurant_data();
    void headerShowsTheRestaurant();
    void exitAsksAboutTheUnits_data();
    void exitAsksAboutTheUnits();
    void exitAnswers_data();
    void exitAnswers();
    void lockClosesTheDrawerFirst();
    void lockWithoutACashierOnlyCloses();
};

void TestSettingsDrawer::opensAsASheetOnAccount() {
    Till till;
    SettingsDrawer* drawer = till.open();
    QVERIFY(drawer);
    Route* route = Route::of(drawer);
    // An alpha of 102 out of 255 is 40 per cent black.
    QCOMPARE(route->spec().barrierColor, QColor(0, 0, 0, 102));
    QCOMPARE(route->spec().barrierLabel, QStringLiteral("Settings"));
    QCOMPARE(route->spec().transitionMs, 260);
    // 288 and 1152 add up to the window's 1440, so the sheet ends at the right edge and fills the
    // height.
    QCOMPARE(drawer->geometry(), QRect(288, 0, 1152, 900));
    QCOMPARE(drawer->findChild<QWidget*>(QStringLiteral("settingsRail"))->width(), 232);
    QCOMPARE(drawer->section(), SettingsSection::account);
    QCOMPARE(drawer->pane()->objectName(), QStringLiteral("accountPane"));
    QStringList rail;
    for (SettingsSection section : settingsSections()) {
        SettingsNavRow* row = drawer->navRow(section);
        QVERIFY(row);
        // Exactly one row may be selected. Account is it, although Printing stands first in the
        // rail.
        QCOMPARE(row->isSelected(), section == SettingsSection::account);
        rail << row->accessibleName();
    }
    QCOMPARE(rail, QStringList({"Printing", "Account", "Appearance", "About this app"}));
}

void TestSettingsDrawer::reopeningShowsAccount() {
    Till till;
    SettingsDrawer* drawer = till.open();
    QVERIFY(drawer);
    QTest::mouseClick(drawer->navRow(SettingsSection::printing), Qt::LeftButton);
    QCOMPARE(drawer->section(), SettingsSection::printing);
    // The section changes with the click, but the pane may be swapped in a moment later, so only
    // this check is retried.
    QTRY_COMPARE(drawer->pane()->objectName(), QStringLiteral("printingPane"));
    QVERIFY(drawer->navRow(SettingsSection::printing)->isSelected());
    QVERIFY(!drawer->navRow(SettingsSection::account)->isSelected());
    Route::of(drawer)->dismiss();
    // The first drawer has to be gone completely; otherwise open() could find it again in place of
    // a new one.
    QTRY_VERIFY(!till.host.anyRouteOpen());

    SettingsDrawer* again = till.open();
    QVERIFY(again);
    // The drawer was left on Printing, so this shows that the choice is not remembered.
    QCOMPARE(again->section(), SettingsSection::account);
    QCOMPARE(again->pane()->objectName(), QStringLiteral("accountPane"));
}

void TestSettingsDrawer::tapsCloseOnlyBesideTheSheet_data() {
    QTest::addColumn<QPoint>("where");
    QTest::addColumn<bool>("closes");
    QTest::newRow("left of the sheet") << QPoint(140, 450) << true;
    // The sheet begins at x = 288, so this point is two pixels outside it.
    QTest::newRow("just left of its edge") << QPoint(286, 20) << true;
    QTest::newRow("on the rail") << QPoint(300, 800) << false;
    QTest::newRow("on the pane") << QPoint(1000, 800) << false;
    QTest::newRow("on the header") << QPoint(700, 30) << false;
}

void TestSettingsDrawer::tapsCloseOnlyBesideTheSheet() {
    QFETCH(QPoint, where);
    QFETCH(bool, closes);
    Till till;
    SettingsDrawer* drawer = till.open();
    QVERIFY(drawer);
    Route* route = Route::of(drawer);
    // mouseClick sends to exactly the widget it is given, so the one under the point is looked up
    // first, as a real tap would find it. The point is then translated into that widget's own
    // coordinates.
    QWidget* target = route->childAt(where);
    const QPoint local = target ? target->mapFrom(route, where) : where;
    QTest::mouseClick(target ? target : route, Qt::LeftButton, {}, local);
    if (closes) {
        // Checked straight after the click: the route counts as closed from then on, even if it is
        // still sliding out.
        QVERIFY(!route->isOpen());
    } else {
        // Gives a close that was only queued the chance to run, so that a drawer still open here
        // really stays open.
        QTest::qWait(0);
        QVERIFY(route->isOpen());
        QCOMPARE(till.shown(), drawer);
    }
}

void TestSettingsDrawer::headerShowsTheRestaurant_data() {
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("secondLine");
    QTest::newRow("a restaurant") << true << "Harbour Kitchen" << true;
    QTest::newRow("an empty name") << true << "" << false;
    QTest::newRow("nobody signed in") << false << "" << false;
}

void TestSettingsDrawer::headerShowsTheRestaurant() {
    QFETCH(bool, signedIn);
    QFETCH(QString, name);
    QFETCH(bool, secondLine);
    Till till;
    // Replaces the cashier signed in by Till before the drawer is built. For nobody signed in the
    // session is an empty optional.
    till.container.set(sessionProvider, signedIn ? std::optional<PosSession>(cashier(name)) : std::nullopt);
    SettingsDrawer* drawer = till.open();
    QVERIFY(drawer);
    auto* title = drawer->findChild<QLabel*>(QStringLiteral("settingsTitle"));
    // isVisibleTo asks whether the label would show if the drawer does, so the result does not
    // depend on the windows around it.
    QVERIFY(title && title->isVisibleTo(drawer));
    QCOMPARE(title->text(), QStringLiteral("Settings"));
    // An empty name and no session both hide the second line, so no blank line is left under the
    // title.
    QCOMPARE(drawer->header()->restaurantLine()->isVisibleTo(drawer), secondLine);
    if (secondLine)
        QCOMPARE(drawer->header()->restaurantLine()->text(), name);
}

void TestSettingsDrawer::exitAsksAboutTheUnits_data() {
    QTest::addColumn<QList<int>>("quantities");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::newRow("one line of three") << QList<int>{3} << "Close and lose this bill?"
                                       << "The 3 items on the current bill have not been sent and will be "
                                          "lost. Tables and sent orders are safe.";
    // Two lines with one unit each count as 2, and one line of three counts as 3: the question
    // adds up quantities and does not count lines.
    QTest::newRow("two lines, one unit each") << QList<int>{1, 1} << "Close and lose this bill?"
                                              << "The 2 items on the current bill have not been sent and "
                                                 "will be lost. Tables and sent orders are safe.";
    QTest::newRow("one unit") << QList<int>{1} << "Close and lose this bill?"
                              << "The 1 item on the current bill have not been sent and will be lost. "
                                 "Tables and sent orders are safe.";
    // With nothing to lose the question changes both its title and its message.
    QTest::newRow("an empty cart") << QList<int>{} << "Close Kelvane?"
                                   << "Orders already sent are safe. This just closes the window.";
}

void TestSettingsDrawer::exitAsksAboutTheUnits() {
    QFETCH(QList<int>, quantities);
    QFETCH(QString, title);
    QFETCH(QString, message);
    Till till;
    // Each line gets a dish with its own id, so equal dishes cannot be merged into one line and
    // the sum over several lines is really tested.
    for (int i = 0; i < quantities.size(); ++i)
        till.container.notifier(cartProvider)
            .add(drawerDish(QString::number(i)), std::nullopt, {}, quantities[i]);
    SettingsDrawer* drawer = till.open();
    QVERIFY(drawer);
    QTest::mouseClick(drawer->header()->exitButton(), Qt::LeftButton);
    QTRY_VERIFY(till.route(QStringLiteral("confirmQuit")));
    Route* question = till.route(QStringLiteral("confirmQuit"));
    QCOMPARE(question->findChild<QWidget*>(QStringLiteral("dialogTitle"))->accessibleName(), title);
    QCOMPARE(question->findChild<QWidget*>(QStringLiteral("dialogMessage"))->accessibleName(), message);
    // Answers the question without quitting, before the till is taken down.
    question->dismiss();
}

void TestSettingsDrawer::exitAnswers_data() {
    QTest::addColumn<QString>("answer"); // a button, or "" for a tap outside
    QTest::addColumn<bool>("quits");
    QTest::newRow("keep working") << "keepWorkingButton" << false;
    QTest::newRow("dismissed") << "" << false;
    QTest::newRow("close") << "closeTillButton" << true;
}

void TestSettingsDrawer::exitAnswers() {
    QFETCH(QString, answer);
    QFETCH(bool, quits);
    Till till;
    SettingsDrawer* drawer = till.open();
    QVERIFY(drawer);
    // Moves away from Account, where a new drawer would start. Finding Appearance at the end then
    // proves that this drawer was kept.
    QTest::mouseClick(drawer->navRow(SettingsSection::appearance), Qt::LeftButton);
    QTest::mouseClick(drawer->header()->exitButton(), Qt::LeftButton);
    QTRY_VERIFY(till.route(QStringLiteral("confirmQuit")));
    Route* question = till.route(QStringLiteral("confirmQuit"));
    // A point in the corner of the route lies outside the dialog, so this is a tap on the barrier.
    if (answer.isEmpty())
        QTest::mouseClick(question, Qt::LeftButton, {}, QPoint(10, 10));
    else
        QTest::mouseClick(question->findChild<QAbstractButton*>(answer), Qt::LeftButton);
    QTRY_VERIFY(!till.route(QStringLiteral("confirmQuit")));
    if (quits) {
        // The exit comes some time after the answer, hence the retry. By then the window has been
        // hidden, and that must be the only thing asked of it.
        QTRY_COMPARE(till.exits, QList<int>{0});
        QCOMPARE(till.windowControl.log, QStringList{QStringLiteral("hide")});
        return;
    }
    // Lets a quit that was only queued come through before the test claims that there was none.
    QTest::qWait(0);
    QVERIFY(till.exits.isEmpty());
    QVERIFY(till.windowControl.log.isEmpty());
    QCOMPARE(till.shown(), drawer);
    QCOMPARE(drawer->section(), SettingsSection::appearance);
}

void TestSettingsDrawer::lockClosesTheDrawerFirst() {
    Till till;
    SettingsDrawer* drawer = till.open();
    QVERIFY(drawer);
    // Becomes null by itself when the route is deleted, so both the listener and the last check
    // can ask it without touching a dead object.
    QPointer<Route> route = Route::of(drawer);
    // Three states: empty while no lock has been seen, then whether the drawer was still open at
    // that moment.
    std::optional<bool> drawerOpenAtLock;
    // The listener runs during the change to locked, so it catches the order of the two events,
    // which could not be told from the end state. The subscription is held in a local to keep it
    // listening.
    Subscription watching = till.container.listen(lockProvider, [&](const LockState*, const LockState& next) {
        if (next.locked && !drawerOpenAtLock)
            drawerOpenAtLock = route && route->isOpen();
    });
    QTest::mouseClick(drawer->header()->lockButton(), Qt::LeftButton);
    QVERIFY(till.container.read(lockProvider).locked);
    // Fails for an open drawer and also if the listener was never told about a lock, because an
    // empty optional is not equal to false.
    QCOMPARE(drawerOpenAtLock, std::optional<bool>(false));
    // Closing is immediate but the route is deleted later, so its end is waited for.
    QTRY_VERIFY(!route);
}

void TestSettingsDrawer::lockWithoutACashierOnlyCloses() {
    Till till;
    // Signed out before the drawer opens, so there is nobody who could unlock the till again.
    till.container.set(sessionProvider, std::optional<PosSession>());
    SettingsDrawer* drawer = till.open();
    QVERIFY(drawer);
    QPointer<Route> route = Route::of(drawer);
    QTest::mouseClick(drawer->header()->lockButton(), Qt::LeftButton);
    // The route may be deleted already or still be on its way out; both count as closed.
    QVERIFY(!route || !route->isOpen());
    QVERIFY(!till.container.read(lockProvider).locked);
}

KELVANE_TEST_MAIN(TestSettingsDrawer)
#include "test_settings_drawer.moc"
