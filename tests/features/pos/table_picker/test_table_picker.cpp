// ctest-label: widget
// The table picker: the tiles in picking order, the search, the area chips, the guest count, what a
// pick puts into the order target, and the ticking ages of busy tables.

#include "features/pos/table_picker/table_picker.h"

#include "core/state/provider_container.h"
#include "core/state/timer_source.h"
#include "core/support/app_clock.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "features/pos/order/model/order_type.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include "support/test_main.h"

using namespace std::chrono_literals;

namespace {

// The till's clock is fixed here and the tables' update times are offsets from it, so the ages
// come out the same on each run.
const QDateTime kNow(QDate(2026, 3, 2), QTime(19, 30, 0));

// The defaults give a free table with no update time and no area, which is enough for tests that
// look at names or counts alone.
PosTable table(const QString& id, const QString& name, bool busy = false,
               std::optional<QDateTime> lastUpdated = std::nullopt,
               std::optional<QString> space = std::nullopt) {
    PosTable t;
    t.id = id;
    t.tableName = name;
    t.busy = busy;
    t.lastUpdated = std::move(lastUpdated);
    t.spaceId = std::move(space);
    t.tableCapacity = 4;
    return t;
}

// The tables are listed out of picking order on purpose: T10, T2, T1 must come out as T2, T10, T1.
// T1 is the one busy table, five minutes old and carrying order 12, and T2 is alone in the patio
// so that an area filter visibly drops it.
FloorPlan demoFloor() {
    FloorPlan plan;
    PosTable t1 = table("t-1", "T1", true, kNow.addSecs(-300), "hall");
    t1.orderNumbers = {QStringLiteral("12")};
    plan.tables = {table("t-10", "T10", false, std::nullopt, "hall"),
                   table("t-2", "T2", false, std::nullopt, "patio"), t1};
    plan.spaces = {PosSpace{QStringLiteral("hall"), QStringLiteral("Hall")},
                   PosSpace{QStringLiteral("patio"), QStringLiteral("Patio")}};
    return plan;
}

// A till with the table drawer already open over a sell screen. The constructor starts the
// drawer's task, the helpers act on its widgets as a cashier would, and result() waits for the
// task's answer. The clock is declared first so that it is fixed before anything else is built,
// and the timers come before the container, which keeps a pointer to them.
struct PickerTill {
    AppClock::TestOverride clock{kNow};
    ManualTimerSource timers;
    ProviderContainer container;
    ProviderContainer::Scope scope{container};
    RouteHost host;
    QLabel* screen = new QLabel(QStringLiteral("Sell screen"));
    std::optional<QCoro::Task<bool>> run;

    explicit PickerTill(FloorPlan plan, bool askGuests = false)
        : container({floorPlanProvider.overrideWithValue(std::move(plan))}, &timers) {
        PosSession session;
        session.askGuestCount = askGuests;
        // Set before the drawer opens, so the guest count setting is in place when the drawer is
        // built.
        container.set(sessionProvider, session);
        host.resize(1000, 700);
        host.setScreen(screen);
        host.show();
        // The task is kept in run because the drawer stays open while it is pending; its answer
        // arrives once a table is picked or the drawer is closed.
        run.emplace(showTableDrawer(screen, container));
        // Until the panel is laid out, no tile is in view.
        [[maybe_unused]] const bool laidOut =
            QTest::qWaitFor([this] { return drawer() && drawer()->grid()->width() > 0; });
    }

    // Null when no route is open or the top one holds something else. The constructor's wait
    // relies on that; the other helpers need an open drawer.
    TableDrawer* drawer() const {
        return host.topRoute() ? qobject_cast<TableDrawer*>(host.topRoute()->content()) : nullptr;
    }
    // Reads the grid's list of tables rather than its tiles, so tables scrolled out of view are
    // included.
    QStringList shown() const {
        QStringList names;
        for (const PosTable& t : drawer()->grid()->tables())
            names << t.tableName;
        return names;
    }
    // The floor is a stack of pages. When the current page is a label its text is the message; any
    // other page gives an empty string, which the tests take as no message.
    QString message() const {
        auto* floor = drawer()->findChild<QStackedWidget*>(QStringLiteral("tableFloor"));
        auto* label = qobject_cast<QLabel*>(floor->currentWidget());
        return label ? label->text() : QString();
    }
    // Visibility is asked relative to the drawer, so the answer does not depend on whether the
    // window itself is on screen.
    bool areaChipsShown() const {
        return drawer()->findChild<QWidget*>(QStringLiteral("areaChipsView"))->isVisibleTo(drawer());
    }
    // Selecting the old text first makes the new query replace it. An empty query needs the
    // Backspace, since typing an empty string sends no key and would leave the old text standing.
    void type(const QString& text) {
        auto* edit = drawer()->findChild<QLineEdit*>(QStringLiteral("tableSearchEdit"));
        QTest::mouseClick(edit, Qt::LeftButton);
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, text);
    }
    void click(const QString& name) {
        auto* widget = drawer()->findChild<QWidget*>(name);
        // On a missing widget this fails the test and returns from the helper before the null
        // pointer is used.
        QVERIFY2(widget, qPrintable(name));
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
    // Null when the table has no tile at the moment, which is how the tests tell whether a tile
    // was made.
    TableTile* tile(const QString& id) const {
        return drawer()->findChild<TableTile*>(QStringLiteral("tableTile_") + id);
    }
    // Runs the event loop until the drawer's task ends. The task is moved out of run, so call this
    // once per till.
    bool result() { return QCoro::waitFor(std::move(*run)); }
    // Goes in steps of at most a second, so 2500 ms becomes 1000, 1000 and 500. A ticking tile
    // then re-arms its timer along the way, as it would in real time, instead of meeting one big
    // jump.
    void advance(std::chrono::milliseconds by) {
        while (by.count() > 0) {
            const auto step = std::min<std::chrono::milliseconds>(by, 1s);
            // The clock moves before the timers, so a tile redrawn by a timer reads the new time
            // and not the one a step earlier.
            AppClock::advance(step);
            timers.advance(step);
            by -= step;
        }
    }
};

} // namespace

// The tests open their own PickerTill, so nothing carries over between them or between data rows.
// Most go through the drawer's widgets, while shortAgo and columns call the table_drawer functions
// directly, where the limits are easier to hit exactly.
class TestTablePicker : public QObject {
    Q_OBJECT

private slots:
    void pickingOrder();
    void search_data();
    void search();
    void areas();
    void emptyFloor();
    void pickWithGuests_data();
    void pickWithGuests();
    void closingPicksNothing();
    void busyAgeTicks();
    void onlyTilesInViewAreMade();
    void shortAgo_data();
    void shortAgo();
    void columns_data();
    void columns();
};

void TestTablePicker::pickingOrder() {
    PickerTill till(demoFloor());
    QVERIFY(till.drawer());
    // Free tables come before busy ones, and the number in the name counts as a number: T2 stands
    // before T10, though as text it would come after. T1 is last because it is busy.
    QCOMPARE(till.shown(), (QStringList{"T2", "T10", "T1"}));
    QCOMPARE(till.drawer()->width(), 700);
    QCOMPARE(till.drawer()->grid()->columns(), 3);
    QVERIFY(till.areaChipsShown());
}

void TestTablePicker::search_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("message");

    // Order 12 belongs to T1, so this row shows the search reading order numbers as well as names.
    QTest::newRow("#12 finds order 12") << "#12" << QStringList{"T1"} << QString();
    QTest::newRow("t2 finds T2") << "t2" << QStringList{"T2"} << QString();
    QTest::newRow("surrounding space is trimmed") << "  t10 " << QStringList{"T10"} << QString();
    QTest::newRow("no match") << "zz" << QStringList{} << "No table matches that.";
}

void TestTablePicker::search() {
    QFETCH(QString, query);
    QFETCH(QStringList, shown);
    QFETCH(QString, message);

    PickerTill till(demoFloor());
    till.type(query);
    QCOMPARE(till.shown(), shown);
    QCOMPARE(till.message(), message);
    // A search that finds tables must hide the area chips. In the row without a match, either
    // state of the chips passes.
    QVERIFY(!till.areaChipsShown() || !message.isEmpty());
    if (message.isEmpty())
        QVERIFY(!till.areaChipsShown());
}

void TestTablePicker::areas() {
    PickerTill till(demoFloor());
    till.click(QStringLiteral("areaChip_hall"));
    // T2 is in the patio and drops out, while the other two keep their picking order. The chip's
    // effect is waited for; typing and clearing a search are checked at once.
    QTRY_COMPARE(till.shown(), (QStringList{"T10", "T1"}));
    QCOMPARE(till.drawer()->spaceId(), std::optional<QString>(QStringLiteral("hall")));

    // The area choice waits while a search runs, and applies again after it.
    till.type(QStringLiteral("t2"));
    // T2 is found although the chosen area is the hall, so the search covers the whole floor.
    QCOMPARE(till.shown(), QStringList{"T2"});
    till.click(QStringLiteral("tableSearchClear"));
    QCOMPARE(till.shown(), (QStringList{"T10", "T1"}));

    till.click(QStringLiteral("areaChip_all"));
    QTRY_COMPARE(till.shown(), (QStringList{"T2", "T10", "T1"}));
}

void TestTablePicker::emptyFloor() {
    PickerTill till(FloorPlan{});
    // A floor without tables has its own message, different from the one for a search that matches
    // nothing.
    QCOMPARE(till.message(), QStringLiteral("This restaurant has no tables set up yet."));
}

// The count starts at 2: two presses of plus give 4, and three of minus give 1, as the first press
// reaches the lower limit and the others change nothing. Without the question the target must hold
// no count at all, which is not the same as zero.
void TestTablePicker::pickWithGuests_data() {
    QTest::addColumn<bool>("ask");
    QTest::addColumn<int>("presses"); // positive: plus, negative: minus
    QTest::addColumn<std::optional<int>>("guests");

    QTest::newRow("not asked: no count") << false << 0 << std::optional<int>();
    QTest::newRow("asked: starts at 2") << true << 0 << std::optional<int>(2);
    QTest::newRow("asked: two more") << true << 2 << std::optional<int>(4);
    QTest::newRow("asked: never below 1") << true << -3 << std::optional<int>(1);
}

void TestTablePicker::pickWithGuests() {
    QFETCH(bool, ask);
    QFETCH(int, presses);
    QFETCH(std::optional<int>, guests);

    PickerTill till(demoFloor(), ask);
    // The guest count widget must be missing altogether when the session does not ask for it.
    QCOMPARE(till.drawer()->findChild<QWidget*>(QStringLiteral("guestCount")) != nullptr, ask);
    for (int i = 0; i < std::abs(presses); ++i)
        till.click(presses > 0 ? QStringLiteral("guestPlus") : QStringLiteral("guestMinus"));
    // At the lower limit the minus button is also disabled, so the presses left over in the -3 row
    // land on a button that ignores them.
    if (ask && guests == 1)
        QVERIFY(!till.drawer()->findChild<QToolButton*>(QStringLiteral("guestMinus"))->isEnabled());

    // A busy table is picked like a free one.
    TableTile* busy = till.tile(QStringLiteral("t-1"));
    QVERIFY(busy);
    QTest::mouseClick(busy, Qt::LeftButton, {}, busy->rect().center());
    // Waiting for the answer comes first, so the order target is read after the pick has gone
    // through.
    QCOMPARE(till.result(), true);

    const OrderTarget& target = till.container.read(orderTargetProvider);
    QCOMPARE(target.type, PosOrderType::dineIn);
    QCOMPARE(target.tableId, std::optional<QString>(QStringLiteral("t-1")));
    QCOMPARE(target.tableName, std::optional<QString>(QStringLiteral("T1")));
    QCOMPARE(target.guestCount, guests);
}

void TestTablePicker::closingPicksNothing() {
    PickerTill till(demoFloor());
    // A copy, not a reference, so that a change to the target after Escape would show in the
    // comparison.
    const OrderTarget before = till.container.read(orderTargetProvider);
    QTest::keyClick(till.drawer(), Qt::Key_Escape);
    QCOMPARE(till.result(), false);
    QCOMPARE(till.container.read(orderTargetProvider), before);
}

void TestTablePicker::busyAgeTicks() {
    // The table starts 2 s old. The steps below bring it to 3 s, 60 s, 79 s and 139 s, and from 3
    // s on each age is rounded down to whole seconds or minutes.
    PickerTill till(FloorPlan{{table("t-5", "T5", true, kNow.addSecs(-2))}, {}});
    TableTile* tile = till.tile(QStringLiteral("t-5"));
    QVERIFY(tile);
    QCOMPARE(tile->ageText(), QStringLiteral("now"));
    till.advance(1s);
    QCOMPARE(tile->ageText(), QStringLiteral("3s ago"));
    till.advance(57s);
    QCOMPARE(tile->ageText(), QStringLiteral("1m ago"));
    // From a minute on it waits 20 s between redraws.
    till.advance(19s);
    QCOMPARE(tile->ageText(), QStringLiteral("1m ago"));
    // With redraws 20 s apart, the tile passes 80 s and 100 s still showing 1m, and turns to 2m at
    // 120 s, well before this step ends at 139 s.
    till.advance(60s);
    QCOMPARE(tile->ageText(), QStringLiteral("2m ago"));
}

// The grid knows all 300 tables but makes tiles only for those near the view, so a large floor
// stays cheap to open.
void TestTablePicker::onlyTilesInViewAreMade() {
    FloorPlan plan;
    for (int i = 1; i <= 300; ++i)
        plan.tables.append(table(QStringLiteral("t-%1").arg(i), QStringLiteral("T%1").arg(i)));
    PickerTill till(plan);
    const auto made = [&till] {
        // The list has null entries for tables without a tile, hence the count of non-null ones
        // below.
        const QList<TableTile*> tiles = till.drawer()->grid()->tiles();
        return int(std::count_if(tiles.begin(), tiles.end(), [](TableTile* t) { return t != nullptr; }));
    };
    QVERIFY(made() > 0);
    QVERIFY(made() < 300);
    QVERIFY(till.tile(QStringLiteral("t-1")));
    QVERIFY(!till.tile(QStringLiteral("t-300")));

    QScrollArea* view = nullptr;
    // The drawer may hold more than one scroll area, so the right one is recognised by having the
    // grid as its widget.
    for (QScrollArea* v : till.drawer()->findChildren<QScrollArea*>())
        if (v->widget() == till.drawer()->grid())
            view = v;
    QVERIFY(view);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    // Checked without a wait: moving the scroll bar must make the tiles for the new position
    // straight away.
    QVERIFY(till.tile(QStringLiteral("t-300")));
    QVERIFY(made() < 300);
}

// The rows sit on both sides of the limits: 2 s and 3 s, 59 s and 60 s, 3599 s and 3600 s, 86399 s
// and 86400 s. Ages are rounded down, so 3599 s is still 59m. The redraw delay grows with the unit
// shown: 1 s below a minute, 20 s below an hour, 300 s after that.
void TestTablePicker::shortAgo_data() {
    QTest::addColumn<qint64>("secondsAgo");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("delaySeconds");

    QTest::newRow("in the future") << qint64(-30) << "now" << 1;
    QTest::newRow("2 s") << qint64(2) << "now" << 1;
    QTest::newRow("3 s") << qint64(3) << "3s ago" << 1;
    QTest::newRow("59 s") << qint64(59) << "59s ago" << 1;
    QTest::newRow("1 min") << qint64(60) << "1m ago" << 20;
    QTest::newRow("59 min") << qint64(59 * 60 + 59) << "59m ago" << 20;
    QTest::newRow("1 h") << qint64(3600) << "1h ago" << 300;
    QTest::newRow("23 h") << qint64(23 * 3600 + 3599) << "23h ago" << 300;
    QTest::newRow("1 day") << qint64(24 * 3600) << "1d ago" << 300;
}

void TestTablePicker::shortAgo() {
    QFETCH(qint64, secondsAgo);
    QFETCH(QString, text);
    QFETCH(int, delaySeconds);
    // A negative age puts the time after kNow, as when the server's clock runs ahead; the text is
    // then "now".
    const QDateTime at = kNow.addSecs(-secondsAgo);
    QCOMPARE(table_drawer::shortAgo(at, kNow), text);
    QCOMPARE(table_drawer::tickDelay(at, kNow), std::chrono::milliseconds(delaySeconds * 1000));
}

void TestTablePicker::columns_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columns");
    QTest::newRow("700") << 700 << 3;
    QTest::newRow("under 600") << 390 << 2;
    // 1800 and 2400 give the same number, so the columns stop growing at 8 however wide the drawer
    // is.
    QTest::newRow("1800") << 1800 << 8;
    QTest::newRow("2400") << 2400 << 8;
}

void TestTablePicker::columns() {
    QFETCH(int, width);
    QFETCH(int, columns);
    QCOMPARE(table_drawer::columnsFor(width), columns);
}

KELVANE_TEST_MAIN(TestTablePicker)
#include "test_table_picker.moc"
