// ctest-label: widget
// The selling shell as the cashier meets it: typing starts a search, F11, the mode tabs and their
// badges, the sell screen's layout and the close question.

#include "core/api/session_store_provider.h"
#include "core/reusable_widget/uniform_tile_view.h"
#include "core/state/provider.h"
#include "core/support/app_clock.h"
#include "core/window/route_host.h"
#include "core/window/window_control_provider.h"
#include "features/auth/model/session_provider.h"
#include "features/drawer/model/active_drawer.h"
#include "features/guest/model/guest_requests.h"
#include "features/lock/model/lock_controller.h"
#include "features/lock/model/lock_seams.h"
#include "features/pos/bill/bill_panel.h"
#include "features/pos/menu/model/menu_provider.h"
#include "features/pos/order/model/cart.h"
#include "features/pos/order/model/floor_plan.h"
#include "features/pos/sell/category_rail.h"
#include "features/pos/sell/menu_grid.h"
#include "features/pos/sell/pos_search_box.h"
#include "features/pos/sell/search_controller.h"
#include "features/pos/sell/sell_screen.h"
#include "features/pos/shell/mode_switch.h"
#include "features/pos/shell/pos_shell.h"
#include "features/pos/shell/top_bar.h"
#include "features/printing/model/hub_mode.h"
#include "features/printing/model/ledger.h"
#include "features/printing/model/printers.h"
#include "features/printing/model/ticket_executor.h"
#include "features/printing/spool_chip.h"
#include "platform/memory_secure_store.h"
#include "support/fake_window_control.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include "support/network_guard.h"
#include "support/test_main.h"
#include <functional>
#include <optional>
#include <stdexcept>

namespace {

// The floor plan the test puts in place; none makes the load fail.
inline const auto testPlan =
    StateProvider<std::optional<FloorPlan>>([](Ref&) { return std::optional<FloorPlan>(); });

// Being a coroutine, the throw does not reach the caller at once: it is kept in the returned task
// and comes out when the task is awaited, so the provider sees a failed load rather than a failed
// build. The plan is taken by value, so the coroutine holds its own copy and needs nothing from
// the calling lambda.
QCoro::Task<FloorPlan> planFrom(std::optional<FloorPlan> plan) {
    if (!plan)
        throw std::runtime_error("no floor plan");
    co_return *plan;
}

// The name comes from the id, so table("4", true) is a busy "T4". Merging is not mirrored here: a
// test that merges tables 1 and 2 has to name 2 on table 1 and 1 on table 2 itself.
PosTable table(const QString& id, bool busy, const QStringList& mergedWith = {}) {
    PosTable t;
    t.id = id;
    t.tableName = QStringLiteral("T") + id;
    t.busy = busy;
    for (const QString& other : mergedWith)
        t.mergedWith.append({other, QStringLiteral("T") + other});
    return t;
}

// The names here are read back literally by brandAndAccountShowTheSession, so changing one means
// changing that test too.
PosSession cashier() {
    PosSession s;
    s.name = QStringLiteral("Mara Olsen");
    s.username = QStringLiteral("mara");
    s.restaurantId = QStringLiteral("r1");
    s.restaurantName = QStringLiteral("Harbour Kitchen");
    return s;
}

// A load that succeeds with an empty list, as opposed to one that fails. It stands in for both the
// printers and the print areas.
template <class T> QCoro::Task<QList<T>> noneYet() {
    co_return QList<T>();
}

// The id also makes the name, so dish("1") is "Dish 1". Different ids are needed where a test
// wants separate dishes.
MenuItem dish(const QString& id) {
    MenuItem::Fields fields;
    fields.id = id;
    fields.name = QStringLiteral("Dish ") + id;
    fields.price = 4;
    return MenuItem(fields);
}

// Calls `seen` whenever `watched` gets an event of the type, before the object itself does.
class EventSpy : public QObject {
public:
    // The spy has no parent and is meant to live on the stack, declared after the watched object
    // and after whatever the callback captures. It is then destroyed before them, and QObject
    // removes the filter by itself.
    EventSpy(QObject* watched, QEvent::Type type, std::function<void()> seen)
        : m_type(type), m_seen(std::move(seen)) {
        watched->installEventFilter(this);
    }

protected:
    // Returning false lets the event go on to the watched object, so watching a paint or a resize
    // does not change what is drawn or laid out.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == m_type)
            m_seen();
        return false;
    }

private:
    QEvent::Type m_type;
    std::function<void()> m_seen;
};

// A signed-in till showing the shell in a window of its own, with a fake window and hand-driven time.
struct Till {
    // The order of the members matters. Clock, timers, fake window and counters come before the
    // container, which is given the address of the timers and captures this for the counters. The
    // window comes after the container, so on the way out the widgets go first and the container
    // they were built with is still alive.
    AppClock::TestOverride clock{QDateTime(QDate(2026, 3, 2), QTime(10, 0))};
    ManualTimerSource timers;
    FakeWindowControl windowControl;
    int printerLoads = 0;
    int areaLoads = 0;
    // The floor plan override watches testPlan, so setting testPlan again makes floorPlanProvider
    // load anew. That is how a test causes a reload, and with std::nullopt a failing one.
    ProviderContainer container{
        {
            floorPlanProvider.overrideWith(
                [](Ref& ref) -> QCoro::Task<FloorPlan> { return planFrom(ref.watch(testPlan)); }),
            activeDrawerProvider.overrideWithValue(DrawerNow{}),
            // The settings drawer reads the saved accounts.
            secureStorageProvider.overrideWith(
                [](Ref&) { return std::shared_ptr<SecureStore>(std::make_shared<MemorySecureStore>()); }),
            pendingReviewsProvider.overrideWithValue({}),
            openWaiterCallsProvider.overrideWithValue({}),
            lockAfterMinutesProvider.overrideWithValue(5),
            printersProvider.overrideWith([this](Ref&) {
                // Counted when the provider is built, before any result is there, so the number
                // tells how often a load was started.
                ++printerLoads;
                return noneYet<PosPrinter>();
            }),
            printAreasProvider.overrideWith([this](Ref&) {
                // Counted apart from the printers, so a test can tell which of the two loads ran.
                ++areaLoads;
                return noneYet<PrintArea>();
            }),
        },
        &timers};
    ProviderContainer::Scope scope{container};
    // Held by value and destroyed with the Till. The field and the host are its children, so they
    // are deleted with it and need no delete of their own.
    QWidget window;
    QLineEdit* outsideField; // a text field of some other part of the window
    RouteHost* host;
    PosShell* shell = nullptr;

    // By default the plan is an empty floor that loads well. Passing std::nullopt makes the very
    // first load fail, which cannot be had by setting testPlan later, since a plan would already
    // have been loaded.
    explicit Till(std::optional<FloorPlan> firstPlan = FloorPlan{}) {
        // Session, plan and window control are set before the shell is constructed, so it is built
        // against a signed-in cashier and the fake window from the start.
        container.set(sessionProvider, cashier());
        container.set(testPlan, firstPlan);
        container.set(windowControlProvider, QPointer<WindowControl>(&windowControl));
        auto* layout = new QVBoxLayout(&window);
        outsideField = new QLineEdit(&window);
        outsideField->setObjectName(QStringLiteral("outsideField"));
        layout->addWidget(outsideField);
        host = new RouteHost(&window);
        layout->addWidget(host, 1);
        // The host is made known before the shell is built and put into it, so a host is in place
        // from the shell's first line on.
        RouteHost::setInstance(host);
        shell = new PosShell(container);
        host->setScreen(shell);
        window.resize(1440, 900);
    }
    // The body of the destructor runs before the members are destroyed, so the shared instance is
    // cleared while the host still exists and does not outlive it as a dangling pointer.
    ~Till() { RouteHost::setInstance(nullptr); }

    // Tests that type or check focus need this and not just show(): key focus belongs to the
    // active window. False means the window did not become active or the search field was not
    // published in time, so callers wrap it in QVERIFY.
    bool showActive() {
        window.show();
        QApplication::setActiveWindow(&window);
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        // The search box publishes itself after its first frame.
        return QTest::qWaitFor(
            [this] { return !container.read(searchFieldFocusProvider(PosMode::sell)).isNull(); });
    }

    QLineEdit* menuField() const { return shell->sellScreen()->searchBox()->field(); }
    // Gives null when no tab has that object name. The names in use are modeTabSell, modeTabTables
    // and modeTabTakeaway.
    ModeTab* tab(const QString& name) const { return shell->findChild<ModeTab*>(name); }
    // With no focus widget left, the tests send their key to the window itself, which is the case
    // of a cashier who has clicked nowhere.
    void dropFocus() {
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
    }
};

// What is going on in the till when the key is pressed. The typing test runs through all of these,
// the F11 test through three: nothing, dialogOpen and locked.
enum class Situation {
    nothing,
    ctrlHeld,
    dialogOpen,
    noteDialogOpen,
    locked,
    takeawayBoard,
    otherFieldFocused
};

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name and _data at its end. The
// tests build their own Till or container inside the slot, so no cart, mode or search text carries
// over from one row to the next.
class TestPosShell : public QObject {
    Q_OBJECT

    // It talks to no server: what it sends fails at once and never leaves the machine.
    kelvane_test::NoServerHosts m_noServer;

private slots:
    void typingStartsTheMenuSearch_data();
    void typingStartsTheMenuSearch();
    void f11TogglesFullScreenOverEverything_data();
    void f11TogglesFullScreenOverEverything();
    void tablesBadgeCountsBusyGroups_data();
    void tablesBadgeCountsBusyGroups();
    void aFirstLoadThatFailsShowsNoBadge();
    void tabPressClearsBothSearches_data();
    void tabPressClearsBothSearches();
    void hiddenModeScreensKeepTheirState();
    void otherModeScreensComeAfterTheFirstFrame();
    void aModeChosenBeforeItsScreenBuildsIt_data();
    void aModeChosenBeforeItsScreenBuildsIt();
    void sellScreenWidths_data();
    void sellScreenWidths();
    void theGridHasItsColumnsFromItsFirstFrame_data();
    void theGridHasItsColumnsFromItsFirstFrame();
    void closingAsksFirst_data();
    void closingAsksFirst();
    void brandAndAccountShowTheSession();
    void theAccountPillOpensTheSettings();
    void theBrandOpensTheAboutBox();
    void printersLoadOnceWhenTheShellFirstShows();
    void thePrintingServicesStartWithTheShell();
};

// The expected text is that of the menu search after one press of B. An empty string means the key
// must not reach the search, and the test then also checks that the search field did not take the
// focus.
void TestPosShell::typingStartsTheMenuSearch_data() {
    QTest::addColumn<Situation>("situation");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nothing focused") << Situation::nothing << QStringLiteral("b");
    QTest::newRow("Ctrl held") << Situation::ctrlHeld << QString();
    QTest::newRow("a dialog open") << Situation::dialogOpen << QString();
    QTest::newRow("the bill's note dialog open") << Situation::noteDialogOpen << QString();
    QTest::newRow("locked") << Situation::locked << QString();
    QTest::newRow("takeaway board") << Situation::takeawayBoard << QString();
    QTest::newRow("another field focused") << Situation::otherFieldFocused << QString();
}

void TestPosShell::typingStartsTheMenuSearch() {
    QFETCH(Situation, situation);
    QFETCH(QString, expected);
    Till till;
    QVERIFY(till.showActive());
    till.dropFocus();

    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    QPlainTextEdit* noteField = nullptr;
    switch (situation) {
    case Situation::nothing:
        break;
    case Situation::ctrlHeld:
        modifiers = Qt::ControlModifier;
        break;
    case Situation::dialogOpen: {
        RouteSpec spec;
        spec.name = QStringLiteral("someDialog");
        till.host->open(spec, new QLabel(QStringLiteral("A dialog")));
        break;
    }
    case Situation::noteDialogOpen: {
        // The bill gets a dish before its note button is looked for and clicked, so this row works
        // on a bill that is not empty.
        till.container.notifier(cartProvider).add(dish(QStringLiteral("1")));
        auto* opener = till.shell->findChild<QAbstractButton*>(QStringLiteral("billOrderNote"));
        QVERIFY(opener);
        QTest::mouseClick(opener, Qt::LeftButton);
        // Route and note field are waited for together, because the next line follows both
        // pointers without checking them.
        QTRY_VERIFY(till.host->topRoute() && till.host->topRoute()->content()->findChild<QPlainTextEdit*>(
                                                 QStringLiteral("noteField")));
        noteField = till.host->topRoute()->content()->findChild<QPlainTextEdit*>(QStringLiteral("noteField"));
        // The key below goes to whatever has the focus, so the note field must have it first.
        // Otherwise the row would pass or fail for the wrong reason.
        QTRY_COMPARE(QApplication::focusWidget(), noteField);
        break;
    }
    case Situation::locked:
        till.container.notifier(lockProvider).lock();
        QVERIFY(till.container.read(lockProvider).locked);
        break;
    case Situation::takeawayBoard:
        till.container.set(posModeProvider, PosMode::takeaway);
        break;
    case Situation::otherFieldFocused:
        till.outsideField->setFocus();
        QTRY_VERIFY(till.outsideField->hasFocus());
        break;
    }

    // Read after the situation is set up, since a dialog or the lock may have moved the focus.
    // With nothing focused the window gets the key, as dropFocus intends.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &till.window;
    QTest::keyClick(target, Qt::Key_B, modifiers);

    // Field and provider are compared straight after the key, without waiting: the search has to
    // be updated within the handling of the key press itself.
    QCOMPARE(till.menuField()->text(), expected);
    QCOMPARE(till.container.read(menuSearchProvider), expected);
    if (situation == Situation::otherFieldFocused)
        QCOMPARE(till.outsideField->text(), QStringLiteral("b")); // the key went where the focus was
    // The note field already holds the "b" from the key above, so the typed " no nuts" makes it "b
    // no nuts". A missing "b" would mean the first key was taken away from the dialog.
    if (noteField) {
        // A note is typed whole, spaces too, and the dialog stays open.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(" no nuts"));
        QCOMPARE(noteField->toPlainText(), QStringLiteral("b no nuts"));
        QVERIFY(till.host->topRoute() && till.host->topRoute()->isOpen());
        QCOMPARE(till.container.read(menuSearchProvider), QString());
    }
    if (expected.isEmpty()) {
        QVERIFY(!till.menuField()->hasFocus());
        return;
    }
    QVERIFY(till.menuField()->hasFocus());
    // The caret must stand behind the "b" with nothing selected. At position 0 the next key would
    // give "cb", and with the letter selected it would replace it and leave just "c".
    QCOMPARE(till.menuField()->cursorPosition(), 1);
    // The next key goes to the field itself, once.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C);
    QCOMPARE(till.menuField()->text(), QStringLiteral("bc"));
    QCOMPARE(till.container.read(menuSearchProvider), QStringLiteral("bc"));
}

void TestPosShell::f11TogglesFullScreenOverEverything_data() {
    QTest::addColumn<Situation>("situation");
    QTest::newRow("nothing open") << Situation::nothing;
    QTest::newRow("a dialog open") << Situation::dialogOpen;
    QTest::newRow("locked") << Situation::locked;
}

// Both presses go to the same widget, picked once after the dialog or the lock is up. The first
// must turn full screen on and the second off again, so a handler that runs twice for one press
// would fail the first check.
void TestPosShell::f11TogglesFullScreenOverEverything() {
    QFETCH(Situation, situation);
    Till till;
    QVERIFY(till.showActive());
    if (situation == Situation::dialogOpen) {
        RouteSpec spec;
        spec.name = QStringLiteral("someDialog");
        till.host->open(spec, new QLabel(QStringLiteral("A dialog")));
    } else if (situation == Situation::locked) {
        till.container.notifier(lockProvider).lock();
    }
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &till.window;
    QTest::keyClick(target, Qt::Key_F11);
    QVERIFY(till.windowControl.isFullScreen());
    QTest::keyClick(target, Qt::Key_F11);
    QVERIFY(!till.windowControl.isFullScreen());
    // The log shows that the state was changed through setFullScreen on the window control.
    QVERIFY(!till.windowControl.log.filter(QStringLiteral("setFullScreen")).isEmpty());
}

void TestPosShell::tablesBadgeCountsBusyGroups_data() {
    QTest::addColumn<std::optional<FloorPlan>>("plan");
    QTest::addColumn<QString>("badge");
    FloorPlan merged;
    // Tables 1, 2 and 3 name each other and count as one group, table 4 is busy on its own and
    // table 5 is free. That makes 2, where counting busy tables would give 4.
    merged.tables = {table("1", true, {"2", "3"}), table("2", true, {"1", "3"}), table("3", true, {"1", "2"}),
                     table("4", true), table("5", false)};
    QTest::newRow("three merged and one other") << std::optional<FloorPlan>(merged) << QStringLiteral("2");
    FloorPlan idle;
    idle.tables = {table("1", false), table("2", false)};
    // A count of zero shows as no text at all, not as "0".
    QTest::newRow("no busy table") << std::optional<FloorPlan>(idle) << QString();
    // A failed reload keeps the plan it had, and so the count.
    QTest::newRow("the reload failed") << std::optional<FloorPlan>() << QStringLiteral("1");
}

void TestPosShell::tablesBadgeCountsBusyGroups() {
    QFETCH(std::optional<FloorPlan>, plan);
    QFETCH(QString, badge);
    Till till;
    QVERIFY(till.showActive());
    ModeTab* tables = till.tab(QStringLiteral("modeTabTables"));
    QCOMPARE(tables->badgeText(), QString()); // an empty floor
    FloorPlan oneBusy;
    oneBusy.tables = {table("9", true)};
    till.container.set(testPlan, oneBusy);
    // Waiting for the "1" makes sure a good plan has been loaded before the row's own plan is set.
    // The row with the failed reload depends on it: its expected "1" is this table 9.
    QTRY_COMPARE(tables->badgeText(), QStringLiteral("1"));

    till.container.set(testPlan, plan);
    // The old badge may still be showing while the new plan loads, so the checks wait for the load
    // to end, whether it ends well or not.
    QTRY_VERIFY(!till.container.read(floorPlanProvider).isLoading());
    QCOMPARE(till.container.read(floorPlanProvider).hasError(), !plan.has_value());
    QCOMPARE(tables->badgeText(), badge);
    QCOMPARE(till.tab(QStringLiteral("modeTabTakeaway"))->badgeText(), QString());
}

// Unlike the failed reload in the badge test, there is no earlier plan to fall back on here, so
// the badge stays empty. The error is awaited first, because the badge is just as empty while the
// load is still running.
void TestPosShell::aFirstLoadThatFailsShowsNoBadge() {
    Till till(std::nullopt);
    QVERIFY(till.showActive());
    QTRY_VERIFY(till.container.read(floorPlanProvider).hasError());
    QCOMPARE(till.tab(QStringLiteral("modeTabTables"))->badgeText(), QString());
}

void TestPosShell::tabPressClearsBothSearches_data() {
    QTest::addColumn<QString>("tabName");
    QTest::addColumn<PosMode>("mode");
    QTest::newRow("to the tables") << QStringLiteral("modeTabTables") << PosMode::tables;
    // Pressing the tab of the current mode leaves posModeProvider as it is, yet both searches must
    // go. Clearing them only on a change of mode would fail this row.
    QTest::newRow("the current tab") << QStringLiteral("modeTabSell") << PosMode::sell;
}

void TestPosShell::tabPressClearsBothSearches() {
    QFETCH(QString, tabName);
    QFETCH(PosMode, mode);
    Till till;
    QVERIFY(till.showActive());
    till.menuField()->setFocus();
    QTest::keyClicks(till.menuField(), QStringLiteral("pizza"));
    QCOMPARE(till.container.read(menuSearchProvider), QStringLiteral("pizza"));
    // The table search is set through its provider, since the tables screen is not the one
    // showing.
    till.container.set(tableSearchProvider, QStringLiteral("t4"));

    QTest::mouseClick(till.tab(tabName), Qt::LeftButton);
    QCOMPARE(till.container.read(posModeProvider), mode);
    QCOMPARE(till.container.read(menuSearchProvider), QString());
    QCOMPARE(till.container.read(tableSearchProvider), QString());
    // The provider being empty is not enough: the text must also leave the field, or the cashier
    // would see "pizza" above an unfiltered menu.
    QCOMPARE(till.menuField()->text(), QString());
    QVERIFY(till.tab(tabName)->isSelected());

    QTest::mouseClick(till.tab(QStringLiteral("modeTabSell")), Qt::LeftButton);
    QCOMPARE(till.container.read(posModeProvider), PosMode::sell);
    QCOMPARE(till.menuField()->text(), QString());
}

void TestPosShell::hiddenModeScreensKeepTheirState() {
    Till till;
    QVERIFY(till.showActive());
    auto* area = till.shell->findChild<QStackedWidget*>(QStringLiteral("modeArea"));
    QVERIFY(area);
    // The index of a mode screen is the number of its mode: 0 sell, 1 tables, 2 takeaway. The
    // stack keeps the same order.
    QWidget* sell = till.shell->modeScreen(0);
    QCOMPARE(till.shell->modeScreen(1)->objectName(), QStringLiteral("TablesScreen"));
    QCOMPARE(till.shell->modeScreen(2)->objectName(), QStringLiteral("TakeawayScreen"));
    // Set by anyone (the charge flow, the tables screen): the area follows, and nothing is rebuilt.
    till.container.set(posModeProvider, PosMode::tables);
    QCOMPARE(area->currentIndex(), 1);
    QVERIFY(!sell->isVisible());
    till.container.set(posModeProvider, PosMode::sell);
    // Comparing the pointer taken before the switch proves that it is the same widget, with the
    // state it had, and not a fresh screen that looks alike.
    QCOMPARE(area->currentWidget(), sell);
    QCOMPARE(till.shell->sellScreen(), sell);
}

void TestPosShell::otherModeScreensComeAfterTheFirstFrame() {
    Till till;
    // Looks the screen up by object name because modeScreen() would build a missing one and so
    // spoil the check that it is not there yet.
    auto screen = [&till](const char* name) { return till.shell->findChild<QWidget*>(QLatin1String(name)); };
    // Built with the shell, only the sell screen: the rest would hold up its first frame.
    QVERIFY(!screen("TablesScreen"));
    QVERIFY(!screen("TakeawayScreen"));
    QVERIFY(till.showActive());
    QTRY_VERIFY(screen("TablesScreen") && screen("TakeawayScreen"));
    auto* area = till.shell->findChild<QStackedWidget*>(QStringLiteral("modeArea"));
    // Three pages, in the order of the modes, and the sell screen still in front: adding the late
    // screens must neither shift the pages nor change the current one.
    QCOMPARE(area->count(), 3);
    QCOMPARE(area->widget(1), screen("TablesScreen"));
    QCOMPARE(area->widget(2), screen("TakeawayScreen"));
    QCOMPARE(area->currentWidget(), till.shell->sellScreen());
}

void TestPosShell::aModeChosenBeforeItsScreenBuildsIt_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("name");
    QTest::newRow("tables") << int(PosMode::tables) << QStringLiteral("TablesScreen");
    QTest::newRow("takeaway") << int(PosMode::takeaway) << QStringLiteral("TakeawayScreen");
}

// The window is not shown at first, so the screens that come after the first frame are not there
// yet. Setting the mode must then build the wanted one at once, as the checks on the stack follow
// without waiting.
void TestPosShell::aModeChosenBeforeItsScreenBuildsIt() {
    QFETCH(int, mode);
    QFETCH(QString, name);
    Till till;
    auto* area = till.shell->findChild<QStackedWidget*>(QStringLiteral("modeArea"));
    QVERIFY(!till.shell->findChild<QWidget*>(name));
    till.container.set(posModeProvider, PosMode(mode));
    QCOMPARE(area->currentIndex(), mode);
    QCOMPARE(area->currentWidget()->objectName(), name);
    // Asked for by index, a screen not built yet is built there and then, once.
    const int other = mode == int(PosMode::tables) ? int(PosMode::takeaway) : int(PosMode::tables);
    // With mode tables the other is takeaway, and the reverse. Even while it is missing, the
    // chosen mode sits at its own index, as the check of currentIndex above shows.
    const QString otherName =
        other == int(PosMode::tables) ? QStringLiteral("TablesScreen") : QStringLiteral("TakeawayScreen");
    QVERIFY(!till.shell->findChild<QWidget*>(otherName));
    QWidget* asked = till.shell->modeScreen(other);
    QCOMPARE(asked->objectName(), otherName);
    QCOMPARE(area->widget(other), asked);
    till.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&till.window));
    QVERIFY(area->currentWidget()->isVisible());
    QCOMPARE(area->currentIndex(), mode);
    // By now the window has been shown, and the same pointer and a count of 3 show that the later
    // building leaves alone the screens that were asked for early.
    QCOMPARE(till.shell->modeScreen(other), asked);
    QCOMPARE(area->count(), 3);
}

void TestPosShell::sellScreenWidths_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("rail");
    QTest::addColumn<int>("bill");
    // The rows sit on both sides of the step: at 999 px the rail and bill have 170 and 320 px, at
    // 1000 px they have 216 and 400. The 1440 row shows that they do not grow further with the
    // window.
    QTest::newRow("999") << 999 << 170 << 320;
    QTest::newRow("1000") << 1000 << 216 << 400;
    QTest::newRow("1440") << 1440 << 216 << 400;
}

// The screen is a window of its own here, without shell or Till, so the width in the row is the
// width the sell screen itself gets.
void TestPosShell::sellScreenWidths() {
    QFETCH(int, width);
    QFETCH(int, rail);
    QFETCH(int, bill);
    ProviderContainer container;
    ProviderContainer::Scope scope(container);
    SellScreen screen(container);
    screen.resize(width, 700);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QTRY_COMPARE(screen.width(), width);
    QTRY_COMPARE(screen.rail()->width(), rail);
    QTRY_COMPARE(screen.bill()->width(), bill);
}

void TestPosShell::theGridHasItsColumnsFromItsFirstFrame_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columns");
    // The rail and the bill take 216 + 400 px of these and the dividers 2; with the narrow widths the
    // grid would be 126 px wider, one column more.
    QTest::newRow("1200") << 1200 << 3;
    QTest::newRow("1440") << 1440 << 4;
    QTest::newRow("1760") << 1760 << 6;
}

void TestPosShell::theGridHasItsColumnsFromItsFirstFrame() {
    QFETCH(int, width);
    QFETCH(int, columns);
    Menu menu;
    for (int i = 0; i < 40; ++i)
        menu.products.append(dish(QString::number(i)));
    // The same 40 dishes are both the products and the quick menu, so there are tiles to paint
    // from either list. At six columns they make seven rows.
    menu.quickMenu = menu.products;
    ProviderContainer container(
        {menuProvider.overrideWithValue(menu), sessionProvider.overrideWithValue(std::nullopt)});
    ProviderContainer::Scope scope(container);
    SellScreen screen(container);
    // The columns at every paint of the grid's tiles, and the widths the grid was given.
    QList<int> painted;
    QList<int> widths;
    MenuGrid* grid = screen.grid();
    // An item view paints on its viewport, so the spy sits there and not on the view. It runs
    // before the paint is handled, so the columns noted are the ones that paint starts with. Both
    // spies are in place before resize() and show(), or the first frame would be missed.
    EventSpy paints(grid->view()->viewport(), QEvent::Paint, [&] { painted.append(grid->columns()); });
    // A widget already has its new size when the resize event arrives, so width() gives the new
    // width.
    EventSpy resizes(grid, QEvent::Resize, [&] { widths.append(grid->width()); });
    screen.resize(width, 800);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QTRY_VERIFY(!painted.isEmpty());
    // Runs whatever is still queued, so that a second, late layout pass would show up in the list
    // of widths before it is compared.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(grid->columns(), columns);
    QCOMPARE(painted.first(), columns);
    // The list must hold exactly one width, such as 582 for the 1200 row. A grid first laid out
    // beside the narrow rail and bill would have 582 + 46 + 80 = 708 in the list as well.
    QCOMPARE(widths, QList<int>{width - 216 - 400 - 2});
}

// The question depends on what is in the cart: with nothing in it the title just asks, with two
// units it warns that the bill will be lost.
void TestPosShell::closingAsksFirst_data() {
    QTest::addColumn<int>("units");
    QTest::addColumn<QString>("title");
    QTest::newRow("empty bill") << 0 << QStringLiteral("Close Kelvane?");
    QTest::newRow("items on the bill") << 2 << QStringLiteral("Close and lose this bill?");
}

void TestPosShell::closingAsksFirst() {
    QFETCH(int, units);
    QFETCH(QString, title);
    Till till;
    QVERIFY(till.showActive());
    if (units > 0)
        till.container.notifier(cartProvider).add(dish(QStringLiteral("d1")), std::nullopt, {}, units);
    // The shell must already be holding back the close, otherwise the request below would end the
    // window before anything could be asked.
    QVERIFY(till.windowControl.isPreventClose());
    till.windowControl.requestCloseFromSystem();
    QTRY_VERIFY(till.host->topRoute());
    QCOMPARE(till.host->topRoute()->objectName(), QStringLiteral("confirmQuit"));
    auto* shownTitle = till.host->topRoute()->findChild<QWidget*>(QStringLiteral("dialogTitle"));
    QVERIFY(shownTitle);
    // The title is read through its accessible name, so the test needs to know no more of the
    // title than that it is a widget.
    QCOMPARE(shownTitle->accessibleName(), title);
    // Asking is all that may happen until the cashier answers, so the fake window must not have
    // been closed.
    QVERIFY(!till.windowControl.closed);
}

void TestPosShell::brandAndAccountShowTheSession() {
    Till till;
    QVERIFY(till.showActive());
    auto* brand = till.shell->findChild<ShellBrand*>(QStringLiteral("Brand"));
    auto* pill = till.shell->findChild<AccountPill*>(QStringLiteral("AccountPill"));
    QVERIFY(brand && pill);
    QCOMPARE(brand->nameText(), QStringLiteral("Harbour Kitchen"));
    QCOMPARE(pill->nameText(), QStringLiteral("Mara Olsen"));
    PosSession nameless = cashier();
    // A name made of blanks counts as no name, and the brand falls back to "Kelvane". The session
    // is replaced while the shell is showing, so this also checks that the brand follows the
    // provider.
    nameless.restaurantName = QStringLiteral("  ");
    till.container.set(sessionProvider, nameless);
    QCOMPARE(brand->nameText(), QStringLiteral("Kelvane"));
    for (const char* part : {"ReviewBell", "UpdateChip", "SpoolChip", "HubKeepAlive"})
        QVERIFY2(till.shell->findChild<QWidget*>(QLatin1String(part)), part);
}

void TestPosShell::theAccountPillOpensTheSettings() {
    Till till;
    QVERIFY(till.showActive());
    auto* pill = till.shell->findChild<AccountPill*>(QStringLiteral("AccountPill"));
    QVERIFY(pill);
    QTest::mouseClick(pill, Qt::LeftButton);
    QVERIFY(till.host->topRoute());
    QCOMPARE(till.host->topRoute()->objectName(), QStringLiteral("settingsDrawer"));
    // The drawer is closed before the Till goes, so it is not still open while the window and the
    // container are taken down.
    till.host->closeAll();
}

void TestPosShell::theBrandOpensTheAboutBox() {
    Till till;
    QVERIFY(till.showActive());
    auto* brand = till.shell->findChild<ShellBrand*>(QStringLiteral("Brand"));
    QVERIFY(brand);
    // The update chip is in the top bar, out of sight while nothing newer is offered.
    auto* chip = till.shell->findChild<QWidget*>(QStringLiteral("UpdateChip"));
    // isHidden() is true only when the chip itself was hidden. !isVisible() would also hold if
    // merely some parent were not showing.
    QVERIFY(chip && chip->isHidden());
    QTest::mouseClick(brand, Qt::LeftButton);
    QVERIFY(till.host->topRoute());
    QCOMPARE(till.host->topRoute()->objectName(), QStringLiteral("aboutBox"));
    till.host->closeAll();
}

void TestPosShell::thePrintingServicesStartWithTheShell() {
    Till till;
    // The shell has already been built by the Till at this point, so these two checks show that
    // building it starts nothing. exists() is used since reading a provider could itself create
    // it.
    QVERIFY(!till.container.exists(ticketExecutorProvider));
    QVERIFY(!till.container.exists(hubModeProvider));
    QVERIFY(till.showActive());
    QVERIFY(till.container.exists(ticketExecutorProvider));
    QVERIFY(till.container.exists(ledgerSummaryProvider));
    QVERIFY(till.container.exists(hubModeProvider));
    // Hiding and showing the shell again must not stop the printing services.
    till.shell->hide();
    till.shell->show();
    QVERIFY(till.container.exists(ticketExecutorProvider));
    // Nothing waits to print: the chip takes no space.
    auto* chip = till.shell->findChild<SpoolChip*>(QStringLiteral("SpoolChip"));
    QVERIFY(chip);
    QVERIFY(!chip->isVisible());
}

void TestPosShell::printersLoadOnceWhenTheShellFirstShows() {
    Till till;
    // The shell is built but not yet shown, so a load started from its constructor would be
    // counted here.
    QCOMPARE(till.printerLoads, 0);
    QVERIFY(till.showActive());
    QCOMPARE(till.printerLoads, 1);
    QCOMPARE(till.areaLoads, 1);
    till.shell->hide();
    till.shell->show();
    // A second showing must not load the printers again: the count stays at 1 rather than going to
    // 2.
    QCOMPARE(till.printerLoads, 1);
}

// The test class is defined in a source file, so the code moc generates for its Q_OBJECT has to be
// included here, below the class.
KELVANE_TEST_MAIN(TestPosShell)
#include "test_pos_shell.moc"
