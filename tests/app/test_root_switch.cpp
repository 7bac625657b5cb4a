// ctest-label: widget
// The root switch: which screen each state shows, the one switch to the main window, the signed-out
// refusal, the hub notice and the close guard around the selling shell.
#include "root_fixture.h"

#include "core/reusable_widget/app_toast.h"
#include "core/reusable_widget/close_guard.h"
#include "core/storage/store_trouble.h"
#include "core/support/app_clock.h"
#include "core/window/guarded_part.h"
#include "features/printing/hub_replaced_notice.h"
#include "features/update/model/update_trial.h"
#include "platform/memory_preference_store.h"
#include "platform/platform.h"

#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include "support/failing_disk.h"
#include "support/test_main.h"
#include <functional>
#include <stdexcept>

using namespace root_test;

// Drives the root switch through provider state and checks which screen it picks and what it does
// to the window. Each test makes a RootFixture, sets session, gate, offline and menu state on its
// container, then calls start() and lets the event loop run. f.screen() gives the switch's choice
// at once, while the widgets and the window setup may follow on later turns, which is why many
// checks wait. Tests that need a shell of their own replace its factory before start(); the
// storage tests put their own platform in place before the fixture exists.
Q_DECLARE_METATYPE(BootStep)

namespace {

// The refusal the tests raise at the server gate; while the gate holds it, a ready till shows the
// sign-in screen.
ServerRefusal signedOut() {
    return ServerRefusal(RefusalKind::signedOut, QStringLiteral("Signed out."), QString(), 401);
}

// The calls that turn the boot window into the main window, in order. The title depends on the
// session, so tests add it themselves, followed by show and focus.
const QStringList kMainWindowSetUp{
    "hide",   "setResizable on", "setTitleBarHidden on", "setMinimumSize 1100x700", "setSize 1440x900",
    "centre", "maximise",
};

// A stand-in shell that notes on which turn of the event loop it was built, polished and shown, and
// may start something of its own once polished.
class SteppedShell : public QLabel {
public:
    // The turn is kept by reference, so each note reads the count of its own moment. The counter
    // and the list must outlive the shell.
    SteppedShell(const int& turn, QStringList& steps, std::function<void()> onPolished = {})
        : QLabel(QStringLiteral("PosShell")), m_turn(turn), m_steps(steps), m_onPolished(std::move(onPolished)) {
        setObjectName(QStringLiteral("PosShell"));
        note("built");
    }

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::Polish) {
            note("polished");
            // Runs inside the polish step itself, so whatever it starts is pending before the next
            // step can begin.
            if (m_onPolished)
                m_onPolished();
        } else if (event->type() == QEvent::Show) {
            note("shown");
        }
        return QLabel::event(event);
    }

private:
    // An entry is the step and the turn, such as "built 0"; the tests split it again at the space.
    void note(const char* step) { m_steps << QString::fromLatin1(step) + u' ' + QString::number(m_turn); }

    const int& m_turn;
    QStringList& m_steps;
    std::function<void()> m_onPolished;
};

} // namespace

class TestRootSwitch : public QObject {
    Q_OBJECT

private slots:
    void rules_data();
    void rules();
    void signedOutRefusalWhileSelling_data();
    void signedOutRefusalWhileSelling();
    void sameScreenKeptAcrossUnrelatedChanges();
    void shellComesInSteps();
    void timersRunBetweenShellSteps();
    void shellDroppedWhileReadied();
    void mainWindowSetUpOnce_data();
    void mainWindowSetUpOnce();
    void closeGuardOnlyAroundTheShell();
    void shellWithItsOwnGuardIsNotWrapped();
    void hubNoticeShowsOneDialogAfterClearing();
    void updateNoticeWaitsForTheMainWindow_data();
    void updateNoticeWaitsForTheMainWindow();
    void screenThatFailsToBuild();
    void aTillThatCannotSaveSaysSoOnceWhileItLasts_data();
    void aTillThatCannotSaveSaysSoOnceWhileItLasts();
    void aLogThatCannotBeWrittenIsSaidOnce();
};

void TestRootSwitch::rules_data() {
    QTest::addColumn<BootStep>("step");
    QTest::addColumn<bool>("session");
    QTest::addColumn<bool>("gateSignedOut");
    QTest::addColumn<bool>("offline");
    QTest::addColumn<bool>("pending");
    QTest::addColumn<QString>("screen");

    // These are the object names of the placeholder screens, so a row can be checked against both
    // the switch's answer and the widget tree.
    const QString boot("BootWindow"), login("LoginScreen"), unreachable("UnreachableScreen"),
        preparing("PreparingScreen"), shell("PosShell");
    // Until ready the boot window stays, whatever else holds.
    QTest::newRow("checking, signed in") << BootStep::signingIn << true << false << false << false << boot;
    QTest::newRow("loading menu") << BootStep::loadingMenu << true << false << false << true << boot;
    QTest::newRow("loading, gate closed") << BootStep::loadingMenu << true << true << true << false << boot;
    // Ready: the first rule that applies wins.
    QTest::newRow("gate beats offline") << BootStep::ready << true << true << true << true << login;
    QTest::newRow("gate without session") << BootStep::ready << false << true << false << false << login;
    QTest::newRow("offline beats loading") << BootStep::ready << true << false << true << true << unreachable;
    // Being offline counts only with a session: without one there is nothing to carry on with, and
    // the sign-in screen shows.
    QTest::newRow("offline without session") << BootStep::ready << false << false << true << false << login;
    QTest::newRow("first menu load") << BootStep::ready << true << false << false << true << preparing;
    QTest::newRow("signed in") << BootStep::ready << true << false << false << false << shell;
    QTest::newRow("signed out") << BootStep::ready << false << false << false << false << login;
}

// Sets the full state before start(), so the switch sees it as a whole and not as a series of
// changes.
void TestRootSwitch::rules() {
    QFETCH(BootStep, step);
    QFETCH(bool, session);
    QFETCH(bool, gateSignedOut);
    QFETCH(bool, offline);
    QFETCH(bool, pending);
    QFETCH(QString, screen);

    RootFixture f(step);
    if (session)
        f.c().set(sessionProvider, std::optional<PosSession>(cashierAt("Harbour Kitchen")));
    if (gateSignedOut)
        f.c().notifier(serverGateProvider).raise(signedOut());
    f.c().set(startedOfflineProvider, offline);
    f.c().set(menuPending, pending);
    RootSwitch& root = f.start();

    // The first frame is always the boot window: the main window is not set up yet.
    QCOMPARE(f.screen(), QStringLiteral("BootWindow"));
    // A ready till leaves the boot window only once the main window is set up, so that is waited
    // for. In the other steps nothing is to happen, and one pass of the event loop gives a wrong
    // change the chance to show.
    if (step == BootStep::ready)
        QTRY_VERIFY(root.isWindowReady());
    else
        QCoreApplication::processEvents();
    QCOMPARE(f.screen(), screen);
    // The answer alone is not enough: the widget of that name must really be in the tree.
    QVERIFY(root.findChild<QWidget*>(screen));
}

void TestRootSwitch::signedOutRefusalWhileSelling_data() {
    QTest::addColumn<bool>("storeFails");
    QTest::addColumn<bool>("restoredOffline");
    QTest::newRow("stored session cleared") << false << false;
    // The server has ended the session: it ends in the till too, also when the store keeps it.
    QTest::newRow("store cannot be cleared") << true << false;
    // The refusal proves the server is there: the next sign-in is not taken for an offline start.
    QTest::newRow("session restored offline") << false << true;
}

void TestRootSwitch::signedOutRefusalWhileSelling() {
    QFETCH(bool, storeFails);
    QFETCH(bool, restoredOffline);
    RootFixture f(BootStep::ready);
    // Saved while the store still works, so that there is a token to clear or to be left behind.
    QCoro::waitFor(f.c().read(sessionStoreProvider)->save(QStringLiteral("token-1")));
    f.secure->setFailing(storeFails);
    f.c().set(sessionProvider, std::optional<PosSession>(cashierAt("Harbour Kitchen")));
    f.c().set(startedOfflineProvider, restoredOffline);
    RootSwitch& root = f.start();
    // A session restored offline starts on the unreachable screen, since offline comes before the
    // shell in the rules.
    QTRY_COMPARE(f.screen(),
                 restoredOffline ? QStringLiteral("UnreachableScreen") : QStringLiteral("PosShell"));

    f.c().notifier(serverGateProvider).raise(signedOut());
    // Already in this frame; the session goes right after.
    QCOMPARE(f.screen(), QStringLiteral("LoginScreen"));
    // The session is still there, so the sign-in screen above came from the gate alone. This holds
    // only because no event loop ran since raise().
    QVERIFY(f.c().read(sessionProvider).has_value());
    QTRY_VERIFY(!f.c().read(sessionProvider).has_value());
    QVERIFY(!f.c().read(startedOfflineProvider));
    f.secure->setFailing(false);
    // The token is left exactly when the store refused to clear it, yet the session in memory is
    // gone in both cases.
    QCOMPARE(f.secure->values().contains(SessionStore::kAccessToken), storeFails);
    // The gate keeps its refusal for the sign-in screen to show.
    QVERIFY(f.c().read(serverGateProvider).has_value());
    QCOMPARE(f.screen(), QStringLiteral("LoginScreen"));
    QCOMPARE(f.window.title, QStringLiteral("Kelvane v1.0.23"));
    QVERIFY(root.findChild<QWidget*>("LoginScreen"));
}

void TestRootSwitch::sameScreenKeptAcrossUnrelatedChanges() {
    RootFixture f(BootStep::ready);
    f.c().set(sessionProvider, std::optional<PosSession>(cashierAt("Harbour Kitchen")));
    // The menu is held back first, so the shell is built on a change the test makes itself and can
    // be caught right after it.
    f.c().set(menuPending, true);
    RootSwitch& root = f.start();
    QTRY_COMPARE(f.screen(), QStringLiteral("PreparingScreen"));
    f.c().set(menuPending, false);
    QCOMPARE(f.screen(), QStringLiteral("PosShell"));
    // A QPointer turns null when its widget is deleted, so a shell that was thrown away and built
    // anew cannot pass for the old one.
    QPointer<QWidget> shell = root.findChild<QWidget*>("PosShell");
    QVERIFY(shell);

    // Another session of another restaurant: the title follows, the shell stays the same one.
    PosSession other = cashierAt("Pier Canteen");
    other.restaurantId = QStringLiteral("r-2");
    f.c().set(sessionProvider, std::optional<PosSession>(other));
    f.c().set(hubReplacedNoticeProvider, std::optional<QString>()); // no notice: nothing to show
    QCoreApplication::processEvents();
    QCOMPARE(f.window.title, QStringLiteral("Pier Canteen - Kelvane v1.0.23"));
    QVERIFY(shell);
    QCOMPARE(root.findChild<QWidget*>("PosShell"), shell.data());
}

// The selling shell is big: it is built, polished and shown on turns of the event loop of their own,
// and the preparing screen stays up until it is shown, so the window paints and takes input between.
void TestRootSwitch::shellComesInSteps() {
    RootFixture f(BootStep::ready);
    f.c().set(sessionProvider, std::optional<PosSession>(cashierAt("Harbour Kitchen")));
    f.c().set(menuPending, true);
    int turn = 0;
    QStringList steps;
    RootScreenFactories screens = placeholders();
    screens.shell = [&turn, &steps](ProviderContainer&) -> QWidget* { return new SteppedShell(turn, steps); };
    RootSwitch& root = f.start(screens);
    QTRY_COMPARE(f.screen(), QStringLiteral("PreparingScreen"));
    QPointer<QWidget> preparing = root.findChild<QWidget*>("PreparingScreen");
    QTRY_VERIFY(preparing && preparing->isVisible());
    // Counts the passes of the event loop over what was posted: it posts itself again each time.
    bool counting = true;
    std::function<void()> tick;
    // The lambda holds turn, counting and itself by reference, so they must stay alive as long as
    // a tick is still posted.
    tick = [this, &turn, &counting, &tick] {
        ++turn;
        if (counting)
            QMetaObject::invokeMethod(this, tick, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(this, tick, Qt::QueuedConnection);

    // The shell is built within this very call, before the event loop runs again, so "built" is
    // noted on turn 0. Polishing and showing have to come on higher turns.
    f.c().set(menuPending, false);
    QCOMPARE(f.screen(), QStringLiteral("PosShell"));
    auto* shell = root.findChild<QWidget*>("PosShell");
    QVERIFY(shell);
    QVERIFY(!shell->isVisible());
    // The old screen is still up while the shell is hidden, so the window has something to paint
    // meanwhile.
    QVERIFY(preparing && preparing->isVisible());
    QTRY_VERIFY(shell->isVisible());
    // Gone or merely hidden are both fine; what counts is that the two screens do not show
    // together.
    QVERIFY(!preparing || !preparing->isVisible());

    QCOMPARE(steps.size(), 3);
    const auto turnOf = [&steps](int i) { return steps[i].section(u' ', 1).toInt(); };
    QVERIFY2(steps[0].startsWith(QStringLiteral("built")) &&
                 steps[1].startsWith(QStringLiteral("polished")) &&
                 steps[2].startsWith(QStringLiteral("shown")),
             qPrintable(steps.join(u',')));
    // Strictly rising turns: two steps on the same turn would give equal numbers and fail, even in
    // the right order.
    QVERIFY2(turnOf(0) < turnOf(1) && turnOf(1) < turnOf(2), qPrintable(steps.join(u',')));
    // Stops the ticking, then lets the tick already posted run once more without posting another.
    // Without this pass it would run later on locals that are gone.
    counting = false;
    QCoreApplication::processEvents();
}

// A timer that falls due during one of the shell's steps runs before the next step: the steps never
// hold the event loop as one block, so the clock, the cursor and the window's timers keep their turn.
void TestRootSwitch::timersRunBetweenShellSteps() {
    RootFixture f(BootStep::ready);
    f.c().set(sessionProvider, std::optional<PosSession>(cashierAt("Harbour Kitchen")));
    f.c().set(menuPending, true);
    // Not counted here: only the order of the entries matters, so each note carries a 0.
    const int turn = 0;
    QStringList steps;
    QTimer due;
    due.setSingleShot(true);
    connect(&due, &QTimer::timeout, this, [&steps] { steps << QStringLiteral("timer"); });
    RootScreenFactories screens = placeholders();
    screens.shell = [&turn, &steps, &due](ProviderContainer&) -> QWidget* {
        // The timer is started during polishing with no delay, so it is due at once. If showing
        // followed without a turn for timers, "timer" would come last or be missing.
        return new SteppedShell(turn, steps, [&due] { due.start(0); });
    };
    RootSwitch& root = f.start(screens);
    QTRY_COMPARE(f.screen(), QStringLiteral("PreparingScreen"));

    f.c().set(menuPending, false);
    auto* shell = root.findChild<QWidget*>("PosShell");
    QVERIFY(shell);
    QTRY_VERIFY(shell->isVisible());
    // Takes the word before the space; "timer" has no space and comes back whole.
    const auto step = [&steps](int i) { return steps[i].section(u' ', 0, 0); };
    QCOMPARE(steps.size(), 4);
    QCOMPARE(QStringList({step(0), step(1), step(2), step(3)}),
             QStringList({"built", "polished", "timer", "shown"}));
}

// A shell still being readied when the session ends is dropped, never shown.
void TestRootSwitch::shellDroppedWhileReadied() {
    RootFixture f(BootStep::ready);
    f.c().set(sessionProvider, std::optional<PosSession>(cashierAt("Harbour Kitchen")));
    f.c().set(menuPending, true);
    RootSwitch& root = f.start();
    QTRY_COMPARE(f.screen(), QStringLiteral("PreparingScreen"));
    QTRY_VERIFY(root.findChild<QWidget*>("PreparingScreen"));

    // No event loop runs from here until the session is taken away, so the shell is built but
    // still waits for its later steps.
    f.c().set(menuPending, false);
    QPointer<QWidget> shell = root.findChild<QWidget*>("PosShell");
    QVERIFY(shell);
    f.c().set(sessionProvider, std::optional<PosSession>());
    QCOMPARE(f.screen(), QStringLiteral("LoginScreen"));
    // The dropped shell may be deleted on a later turn, so this waits for the pointer to turn
    // null.
    QTRY_VERIFY(!shell);
    auto* login = root.findChild<QWidget*>("LoginScreen");
    QVERIFY(login);
    QTRY_VERIFY(login->isVisible());
    // The sign-in screen must also be the current one, not just visible somewhere under the
    // switch.
    QCOMPARE(root.currentWidget(), login);
    QVERIFY(!root.findChild<QWidget*>("PreparingScreen") ||
            !root.findChild<QWidget*>("PreparingScreen")->isVisible());
}

void TestRootSwitch::mainWindowSetUpOnce_data() {
    QTest::addColumn<QString>("restaurant");
    QTest::addColumn<QString>("title");
    // An empty restaurant stands for no session, and the title is then the bare name and version.
    QTest::newRow("signed out") << QString() << QStringLiteral("Kelvane v1.0.23");
    QTest::newRow("signed in") << QStringLiteral("Harbour Kitchen")
                               << QStringLiteral("Harbour Kitchen - Kelvane v1.0.23");
}

void TestRootSwitch::mainWindowSetUpOnce() {
    QFETCH(QString, restaurant);
    QFETCH(QString, title);
    RootFixture f(BootStep::ready);
    if (!restaurant.isEmpty())
        f.c().set(sessionProvider, std::optional<PosSession>(cashierAt(restaurant)));
    RootSwitch& root = f.start();
    // start() itself leaves the window alone: the setup waits for the event loop.
    QVERIFY(f.window.log.isEmpty());
    QTRY_VERIFY(f.window.visible);

    // For the signed-in row the seven setup steps are followed by "setTitle Harbour Kitchen -
    // Kelvane v1.0.23", then show and focus. A step done twice would make the list longer and
    // fail.
    QCOMPARE(windowSteps(f.window.log),
             (kMainWindowSetUp + QStringList{"setTitle " + title, "show", "focus"}));
    QVERIFY(root.isWindowReady());
    QVERIFY(f.window.resizable);
    QVERIFY(f.window.titleBarHidden);
    QVERIFY(f.window.isMaximised());

    // Later changes never set the window up again; a return to the sign-in screen stays in it.
    f.window.log.clear();
    // Signing in and out again gives two titles and nothing else, so the size and place of the
    // window stay as they are.
    f.c().set(sessionProvider, std::optional<PosSession>(cashierAt("Pier Canteen")));
    f.c().set(sessionProvider, std::optional<PosSession>());
    QCoreApplication::processEvents();
    QCOMPARE(windowSteps(f.window.log),
             (QStringList{"setTitle Pier Canteen - Kelvane v1.0.23", "setTitle Kelvane v1.0.23"}));
    QCOMPARE(f.screen(), QStringLiteral("LoginScreen"));
}

void TestRootSwitch::closeGuardOnlyAroundTheShell() {
    RootFixture f(BootStep::ready);
    f.c().set(sessionProvider, std::optional<PosSession>(cashierAt("Harbour Kitchen")));
    RootSwitch& root = f.start();
    QTRY_COMPARE(f.screen(), QStringLiteral("PosShell"));
    // Closing is held back by the guard around the shell, so both the window's flag and the guard
    // widget are looked for.
    QVERIFY(f.window.isPreventClose());
    QVERIFY(root.findChild<CloseGuard*>());

    f.c().set(sessionProvider, std::optional<PosSession>());
    QCOMPARE(f.screen(), QStringLiteral("LoginScreen"));
    // The screen changes at once, but the guard may let go of the window only on a later turn.
    QTRY_VERIFY(!f.window.isPreventClose());
}

void TestRootSwitch::shellWithItsOwnGuardIsNotWrapped() {
    RootFixture f(BootStep::ready);
    f.c().set(sessionProvider, std::optional<PosSession>(cashierAt("Harbour Kitchen")));
    RootScreenFactories screens = placeholders();
    FakeWindowControl* window = &f.window;
    screens.shell = [window](ProviderContainer&) -> QWidget* {
        auto* shell = new QWidget;
        shell->setObjectName(QStringLiteral("PosShell"));
        // Sits inside the shell, so the switch has to find it there and leave out its own.
        new CloseGuard(
            *window, [] { return 0; }, placeholder(QStringLiteral("bar")), shell);
        return shell;
    };
    RootSwitch& root = f.start(screens);
    QTRY_COMPARE(f.screen(), QStringLiteral("PosShell"));
    // One is the shell's own guard; a second one from the switch would make this 2.
    QCOMPARE(root.findChildren<CloseGuard*>().size(), 1);
}

void TestRootSwitch::hubNoticeShowsOneDialogAfterClearing() {
    RootFixture f(BootStep::ready);
    RootSwitch& root = f.start();
    QTRY_COMPARE(f.screen(), QStringLiteral("LoginScreen"));

    // What the holder says at the moment the dialog opens.
    QList<bool> noticeWhenOpened;
    connect(f.host.get(), &RouteHost::routeCountChanged, this, [&](int count) {
        if (count > 0)
            noticeWhenOpened << f.c().read(hubReplacedNoticeProvider).has_value();
    });
    f.c().set(hubReplacedNoticeProvider, std::optional<QString>(QStringLiteral("Bar tablet")));

    // A single false says two things: one dialog was opened, and the notice was already cleared by
    // then. A notice still set at that point could open the dialog again.
    QCOMPARE(noticeWhenOpened, QList<bool>{false});
    QVERIFY(!f.c().read(hubReplacedNoticeProvider).has_value());
    QTRY_COMPARE(f.host->routeCount(), 1);
    QCOMPARE(f.host->topRoute()->objectName(), QStringLiteral("hubReplacedDialog"));
    QCOMPARE(f.host->topRoute()->findChild<QWidget*>("dialogTitle")->accessibleName(),
             QStringLiteral("Bar tablet is now the print hub"));
    // Another pass of the event loop, so a second dialog that was merely queued would be counted
    // too.
    QCoreApplication::processEvents();
    QCOMPARE(f.host->routeCount(), 1);
    Q_UNUSED(root);
}

// The text goes into the toast unchanged; the failed flag alone decides between success and error.
void TestRootSwitch::updateNoticeWaitsForTheMainWindow_data() {
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<ToastType>("type");
    QTest::newRow("a new version that took over")
        << false << QStringLiteral("Updated to 1.0.25 successfully") << ToastType::success;
    QTest::newRow("a new version that could not start")
        << true
        << QStringLiteral("The new version could not be started. This till is back on 1.0.23, and 1.0.25 "
                          "(build 25) will not be offered again until a newer release comes.")
        << ToastType::error;
}

void TestRootSwitch::updateNoticeWaitsForTheMainWindow() {
    QFETCH(bool, failed);
    QFETCH(QString, text);
    QFETCH(ToastType, type);
    RootFixture f(BootStep::ready);
    f.start();
    // Set straight after start(), before the event loop has run, so the boot window is still the
    // one on screen.
    f.c().set(updateNoticeProvider, std::optional<UpdateNotice>(UpdateNotice{failed, text}));

    // Told on the boot window, it would go with it: it waits for the main window.
    QVERIFY(!AppToast::current() || AppToast::current()->message() != text);
    QVERIFY(f.c().read(updateNoticeProvider).has_value());
    QTRY_VERIFY(AppToast::current() && AppToast::current()->message() == text);
    QCOMPARE(AppToast::current()->type(), type);
    // Cleared once told, otherwise a later change could tell it again.
    QVERIFY(!f.c().read(updateNoticeProvider).has_value());
}

void TestRootSwitch::screenThatFailsToBuild() {
    RootFixture f(BootStep::ready);
    f.c().set(sessionProvider, std::optional<PosSession>(cashierAt("Harbour Kitchen")));
    RootScreenFactories screens = placeholders();
    // Throws in place of returning a widget, as a real shell would if a part of it failed while
    // being built.
    screens.shell = [](ProviderContainer&) -> QWidget* { throw std::runtime_error("menu grid broke"); };
    RootSwitch& root = f.start(screens);
    // The choice of screen follows the state, so it stays PosShell although no such widget could
    // be made.
    QTRY_COMPARE(f.screen(), QStringLiteral("PosShell"));

    QVERIFY(!root.currentWidget());
    auto* notice = root.findChild<QLabel*>("failedPart");
    QVERIFY(notice);
    QCOMPARE(notice->text(), QStringLiteral("Something went wrong here."));
    // With no shell there is nothing to guard, and the window with the failure notice can still be
    // closed.
    QVERIFY(!f.window.isPreventClose());

    // The switch still works: signing out shows the sign-in screen.
    f.c().set(sessionProvider, std::optional<PosSession>());
    QCOMPARE(f.screen(), QStringLiteral("LoginScreen"));
    QVERIFY(root.findChild<QWidget*>("LoginScreen"));
}

void TestRootSwitch::aTillThatCannotSaveSaysSoOnceWhileItLasts_data() {
    QTest::addColumn<bool>("duringBoot");
    QTest::newRow("while selling") << false;
    // The boot window shows no toasts: it is said once the main window is up.
    QTest::newRow("already during the boot") << true;
}

void TestRootSwitch::aTillThatCannotSaveSaysSoOnceWhileItLasts() {
    QFETCH(bool, duringBoot);
    const QString diskFull = QStringLiteral("This computer's disk is full. The till cannot save its work.");
    const auto toastText = [] {
        ToastView* toast = AppToast::current();
        return toast ? toast->message() : QString();
    };
    // Moves the app's clock on instead of waiting, which makes the toast due, and then has it
    // dismissed.
    const auto dismissToast = [] {
        AppClock::advance(std::chrono::seconds(10));
        AppToast::dismissIfDue();
    };
    Platform fresh; // its own StoreHealth
    // Put in place before the store and the fixture. Locals go in reverse order, so it also
    // outlasts both of them.
    ScopedPlatform scoped(fresh);
    MemoryPreferenceStore preferences;
    // From here on saves are refused as if the disk were full. setText() then returns false, but
    // the new value can still be read back.
    preferences.failSavesWith(kelvane_test::noRoomAt(FileStep::write));
    RootFixture f(BootStep::ready);
    f.c().set(sessionProvider, std::optional<PosSession>(cashierAt("Harbour Kitchen")));
    // Refused before the switch exists, so the trouble is already standing when it starts and must
    // not be lost.
    if (duringBoot)
        QVERIFY(!preferences.setText("pos.colorScheme", "teal"));
    RootSwitch& root = f.start();
    QTRY_VERIFY(root.isWindowReady());
    // First makes sure that a till without trouble says nothing, then causes the refusal under the
    // running main window.
    if (!duringBoot) {
        QCoreApplication::processEvents();
        QCOMPARE(toastText(), QString());
        QVERIFY(!preferences.setText("pos.colorScheme", "teal"));
    }
    QTRY_COMPARE(toastText(), diskFull);
    QCOMPARE(AppToast::current()->type(), ToastType::error);
    dismissToast();

    // Every other refused write while the disk stays full says nothing more, and the till goes on.
    f.secure->failSavesWith(kelvane_test::noRoomAt(FileStep::rename));
    QCoro::waitFor(f.secure->write(QStringLiteral("pos.deviceId"), QStringLiteral("d-1")));
    QVERIFY(!preferences.setText("pos.colorScheme", "violet"));
    // Two passes, so that a toast posted from within the first one would be seen as well.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(toastText(), QString());
    // The refused value is kept in memory, so the till goes on with violet although the disk has
    // no copy of it.
    QCOMPARE(preferences.text("pos.colorScheme"), QString("violet"));

    // Room again: what waited is saved, and a disk that fills up again is said again.
    preferences.failSavesWith(std::nullopt);
    f.secure->failSavesWith(std::nullopt);
    // Saves again what was refused, now that both stores accept writes.
    storeHealth()->retryUnsaved();
    QTRY_COMPARE(f.c().read(storeTroubleProvider), StoreTrouble::none);
    // Reads what a restarted till would find. It is violet, the last value set, not the teal
    // refused before it.
    QCOMPARE(preferences.afterRestart()->text("pos.colorScheme"), QString("violet"));
    QCOMPARE(f.secure->saved().value(QStringLiteral("pos.deviceId")), QString("d-1"));
    // The trouble was back at none, so this refusal begins a new one and is said again.
    preferences.failSavesWith(kelvane_test::noRoomAt(FileStep::flush));
    QVERIFY(!preferences.setText("pos.colorScheme", "teal"));
    QTRY_COMPARE(toastText(), diskFull);
    // The current toast is shared between tests, so it is taken away before the next one starts.
    dismissToast();
}

void TestRootSwitch::aLogThatCannotBeWrittenIsSaidOnce() {
    const auto toastText = [] {
        ToastView* toast = AppToast::current();
        return toast ? toast->message() : QString();
    };
    Platform readOnly; // its own StoreHealth
    // The fault sits at the opening of a file, so a log line is refused before a byte of it is
    // written.
    readOnly.fileSteps = kelvane_test::stepsFailingAt(
        FileStep::open, FileFault{FileStep::open, false, QStringLiteral("Read-only file system")});
    ScopedPlatform scoped(readOnly);
    RootFixture f(BootStep::ready);
    // Starts the log afresh on the read-only platform, so that nothing of an earlier test counts
    // here.
    FileLog::restartRun();
    f.c().set(sessionProvider, std::optional<PosSession>(cashierAt("Harbour Kitchen")));
    RootSwitch& root = f.start();
    QTRY_VERIFY(root.isWindowReady());

    // The warning must be announced beforehand; Qt Test also fails the test if it does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not save the log"));
    FileLog::write(QStringLiteral("SPOOL"), QStringLiteral("KOT-7 queued"));
    QTRY_COMPARE(toastText(),
                 QStringLiteral("The till cannot write its log file. Its last lines are kept until it closes."));
    AppClock::advance(std::chrono::seconds(10));
    AppToast::dismissIfDue();
    FileLog::write(QStringLiteral("SPOOL"), QStringLiteral("KOT-8 queued"));
    // Forces the second attempt to write now, so the missing toast below comes after a real
    // refusal.
    FileLog::flush();
    QCoreApplication::processEvents();
    QCOMPARE(toastText(), QString());
    // The line is kept in memory even though the file refused it; without that it could not be
    // written later.
    QVERIFY(FileLog::recentLines().last().endsWith(QStringLiteral("KOT-8 queued")));

    // Writable again: the waiting lines go into the file, and the trouble clears.
    platform().fileSteps = FileSteps();
    FileLog::write(QStringLiteral("SPOOL"), QStringLiteral("KOT-9 queued"));
    FileLog::flush();
    QTRY_COMPARE(f.c().read(storeTroubleProvider), StoreTrouble::none);
    QFile file(FileLog::path().value());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // KOT-7 and KOT-8 were refused when they were logged, so finding them next to KOT-9 shows that
    // the waiting lines were written as well.
    QVERIFY(written.contains("KOT-7 queued") && written.contains("KOT-8 queued") && written.contains("KOT-9 queued"));
    // Ends this run of the log so that its lines do not reach a later test.
    FileLog::restartRun();
}

KELVANE_TEST_MAIN(TestRootSwitch)
#include "test_root_switch.moc"
