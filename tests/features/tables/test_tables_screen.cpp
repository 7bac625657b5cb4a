// ctest-label: widget
// The tables screen as a cashier meets it: the panel's width and the column count at the edges, the
// busy filter on a quiet area, search and taps on the floor, a failed floor, the tiles' ticks on the
// container's timer while shown and none while hidden; and the session panel: a free table's "New
// order", the header of a merge, which buttons work, the spinner while this table settles, and
// the estimate that first asks about dishes still with the kitchen.

#include "features/tables/tables_screen.h"

#include "core/reusable_widget/animated_money.h"
#include "core/reusable_widget/app_chip.h"
#include "core/reusable_widget/flow_layout.h"
#include "core/state/provider_container.h"
#include "core/support/app_clock.h"
#include "core/utils/money.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "features/pos/menu/model/menu_provider.h"
#include "features/pos/order/model/floor_plan.h"
#include "features/pos/order/model/order_type.h"
#include "features/pos/order/model/pos_mode.h"
#include "features/pos/order/model/selected_table.h"
#include "features/pos/sell/pos_search_box.h"
#include "features/tables/model/floor_tiles_model.h"
#include "features/tables/model/settle_guard.h"
#include "features/tables/session_panel.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "support/test_main.h"
#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// Builds the tables screen over a hand-made floor plan and a map of sessions, with clock and
// timers moved by hand, and checks what the floor and the session panel show. Provider overrides
// read the test's own fields each time they load, so a test changes a field and then invalidates
// the provider or presses a retry button. Selection, filters, search and the settle state pass
// through the container: tests set them there to drive the widgets, or click widgets and read them
// back. This fixed noon is the moment that ages are measured from.
const QDateTime kNow(QDate(2026, 3, 2), QTime(12, 0));

// The name is the id in capitals, so "t1" shows as "T1".
PosTable table(const QString& id, bool busy, const QString& space, int capacity = 4) {
    PosTable t;
    t.id = id;
    t.tableName = id.toUpper();
    t.busy = busy;
    t.spaceId = space;
    t.tableCapacity = capacity;
    // A busy table was last touched 30 seconds before the fixed time, so its tile starts at "30s".
    // A free one has no time to count from.
    if (busy)
        t.lastUpdated = kNow.addSecs(-30);
    return t;
}

// The price is for the whole line: 2 units cost 300.
SessionItem item(const QString& id, const QString& status, int quantity = 1) {
    SessionItem i;
    i.id = id;
    i.name = QStringLiteral("Momo");
    i.quantity = quantity;
    i.price = 150.0 * quantity;
    i.status = status;
    return i;
}

// The id is built from the number, so order "101" becomes "ord-101".
SessionOrder order(const QString& number, QList<SessionItem> items) {
    SessionOrder o;
    o.id = QStringLiteral("ord-") + number;
    o.orderNumber = number;
    o.createdAt = kNow.addSecs(-600);
    o.items = std::move(items);
    return o;
}

// The id follows from the table, "ses-t1" for "t1"; the settle test relies on that form.
TableSession session(const QString& tableId, QList<SessionOrder> orders) {
    TableSession s;
    s.id = QStringLiteral("ses-") + tableId;
    s.tableId = tableId;
    s.name = tableId.toUpper();
    s.orders = std::move(orders);
    return s;
}

} // namespace

class TestTablesScreen : public QObject {
    Q_OBJECT

private:
    // Read at each floor load, so a change here shows only after the provider is invalidated.
    FloorPlan m_plan;
    bool m_floorFails = false;
    // Decides how a table's load ends: no entry makes it fail, an entry without a value is a free
    // table, and a session is shown as it stands.
    QMap<QString, std::optional<TableSession>> m_sessions;
    int m_sessionLoads = 0;
    std::unique_ptr<AppClock::TestOverride> m_clock;
    // Fires timers only when advanced. It is separate from the clock, so tests move both by the
    // same step.
    std::unique_ptr<ManualTimerSource> m_timers;
    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<ProviderContainer::Scope> m_scope;
    std::unique_ptr<RouteHost> m_host;
    TablesScreen* m_screen = nullptr;

    void signIn(QStringList permissions);
    // Selects through the container, without needing the table's tile to be visible under the
    // current filter.
    void select(const QString& id) { m_container->set(selectedTableProvider, std::optional<QString>(id)); }
    // The part of the panel that shows a session. Tests wait for it to be non-null after selecting
    // a table.
    SessionBody* body() const { return m_screen->sessionPanel()->body(); }
    // In the coordinates of the list's viewport, which is the widget the click must be sent to.
    QPoint tileCentre(int row) const {
        return m_screen->floorView()->visualRect(m_screen->tiles()->index(row)).center();
    }

private slots:
    void init();
    void cleanup();

    void panelWidth_data();
    void panelWidth();
    void columns_data();
    void columns();
    void busyFilterOnAQuietArea();
    void railPicksAnArea();
    void searchShowsMatches();
    void tapsSelectAndClear();
    void failedFloorTriesAgain();
    void tilesTickOnlyWhileShown();
    void freeTableStartsAnOrder();
    void mergeOfThreeReadsPlusTwo();
    void buttons_data();
    void buttons();
    void settleSpinsForThisTable();
    void failedSessionTriesAgain();
    void estimateAsksAboutPendingDishesFirst();
    void statusCountsFollowTheSession();
    void scrollPlaceIsKeptForTheSameTableOnly();
};

// The currency set here is the prefix expected in the total.
void TestTablesScreen::signIn(QStringList permissions) {
    PosSession cashier;
    cashier.name = QStringLiteral("Asha Rai");
    cashier.currency = QStringLiteral("Rs");
    cashier.permissions = std::move(permissions);
    m_container->set(sessionProvider, std::optional(cashier));
}

void TestTablesScreen::init() {
    // Two areas: inside has two busy tables and a free one, the patio only free ones. The first
    // patio table has capacity 0, for the tile that cannot state its seats.
    m_plan = FloorPlan{
        {table("t1", true, "in"), table("t2", false, "in"), table("t3", true, "in"),
         table("p1", false, "out", 0), table("p2", false, "out")},
        {{QStringLiteral("in"), QStringLiteral("Inside")}, {QStringLiteral("out"), QStringLiteral("Patio")}}};
    // Runs before every test, and the first floor load belongs to it, so the failure has to be
    // chosen here from the name of the test about to run.
    m_floorFails = QByteArray(QTest::currentTestFunction()) == "failedFloorTriesAgain";
    m_sessions.clear();
    m_sessionLoads = 0;
    // Clock and timers are in place before the container and the screen, which may use them from
    // the start.
    m_clock = std::make_unique<AppClock::TestOverride>(kNow);
    m_timers = std::make_unique<ManualTimerSource>();
    m_container = std::make_unique<ProviderContainer>(
        std::vector<Override>{
            floorPlanProvider.overrideWith([this](Ref&) -> QCoro::Task<FloorPlan> {
                if (m_floorFails)
                    throw std::runtime_error("floor down");
                co_return FloorPlan(m_plan); // a copy: co_return would move the member away
            }),
            tableSessionProvider.overrideWith(
                [this](Ref&, const QString& id) -> QCoro::Task<std::optional<TableSession>> {
                    ++m_sessionLoads;
                    // Thrown inside the coroutine, so it reaches the provider as a failed load.
                    if (!m_sessions.contains(id))
                        throw std::runtime_error("session down");
                    co_return m_sessions.value(id);
                }),
        },
        m_timers.get());
    m_scope = std::make_unique<ProviderContainer::Scope>(*m_container);
    signIn({"*"});
    m_host = std::make_unique<RouteHost>();
    // Made after the sign-in, so the screen is built with a cashier and permissions already there.
    m_screen = new TablesScreen(*m_container);
    m_host->resize(1400, 900);
    m_host->setScreen(m_screen);
    m_host->show();
    RouteHost::setInstance(m_host.get());
    // Other tests start from a loaded floor. The failing one never gets tiles here and waits for
    // its own state.
    if (!m_floorFails)
        QTRY_COMPARE(m_screen->shown().shows, FloorShows::tiles);
}

// Undoes init backwards. The container was given a plain pointer to the timers, so it has to go
// before them.
void TestTablesScreen::cleanup() {
    RouteHost::setInstance(nullptr);
    m_host.reset();
    m_scope.reset();
    m_container.reset();
    m_timers.reset();
    m_clock.reset();
}

// 1499 and 1500 lie on either side of a step, where one more pixel takes the panel from 440 to
// 480.
void TestTablesScreen::panelWidth_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("panel");
    QTest::newRow("1279") << 1279 << 400;
    QTest::newRow("1499") << 1499 << 440;
    QTest::newRow("1500") << 1500 << 480;
}

void TestTablesScreen::panelWidth() {
    QFETCH(int, width);
    QFETCH(int, panel);
    m_host->resize(width, 900);
    // Waits until the screen has followed the host's resize, as the panel is measured against it.
    QTRY_COMPARE(m_screen->width(), width);
    QCOMPARE(m_screen->sessionPanel()->width(), panel);
}

// Given as the width of the floor alone; the test works out the window that leaves exactly this
// much.
void TestTablesScreen::columns_data() {
    QTest::addColumn<int>("floor");
    QTest::addColumn<int>("columns");
    QTest::newRow("351") << 351 << 2;
    QTest::newRow("528") << 528 << 3;
    QTest::newRow("2000") << 2000 << 10;
}

void TestTablesScreen::columns() {
    QFETCH(int, floor);
    QFETCH(int, columns);
    // The rail, two dividers and the panel take the rest of the screen.
    const int panel = FloorLayout::sessionPanelWidthFor(floor + FloorLayout::kRailWidth + 2 + 480);
    const int width = floor + FloorLayout::kRailWidth + 2 + panel;
    QCOMPARE(FloorLayout::sessionPanelWidthFor(width), panel);
    m_host->resize(width, 900);
    QTRY_COMPARE(m_screen->floor()->width(), floor);
    QCOMPARE(m_screen->columns(), columns);
    const QSize tile = m_screen->tileSize();
    // The tiles of a row together may not be wider than the floor, or the last one would wrap.
    QVERIFY(tile.width() * columns <= floor);
    // Height follows from width at 1.2 to 1: a tile 180 wide is 150 high.
    QCOMPARE(qRound(tile.width() / 1.2), tile.height());
}

void TestTablesScreen::busyFilterOnAQuietArea() {
    QCOMPARE(m_container->read(floorFilterProvider), FloorFilter::busy);
    // The busy filter is on from the start, leaving t1 and t3 of the five tables.
    QCOMPARE(m_screen->tiles()->rowCount(), 2);
    m_container->set(selectedSpaceProvider, std::optional<QString>("out"));
    // The patio has no busy table, so both its free ones are shown instead of an empty floor. The
    // filter itself is not changed: its chip stays selected and reads "Busy 0".
    QCOMPARE(m_screen->tiles()->rowCount(), 2);
    QCOMPARE(m_screen->tiles()->faceAt(0).table.id, QStringLiteral("p1"));
    AppChip* busy = m_screen->chip(FloorFilter::busy);
    QVERIFY(busy->isSelected());
    QCOMPARE(busy->label(), QStringLiteral("Busy 0"));
    QCOMPARE(m_screen->chip(FloorFilter::free)->label(), QStringLiteral("Free 2"));
    QCOMPARE(m_screen->chip(FloorFilter::all)->label(), QStringLiteral("All 2"));
    // Capacity 0 reads "Free", not "Seats 0"; the next tile has a capacity and states it.
    QCOMPARE(m_screen->tiles()->faceAt(0).seats, QStringLiteral("Free"));
    QCOMPARE(m_screen->tiles()->faceAt(1).seats, QStringLiteral("Seats 4"));

    // Choosing a chip by hand does change the stored filter.
    m_screen->chip(FloorFilter::free)->click();
    QCOMPARE(m_container->read(floorFilterProvider), FloorFilter::free);
    QVERIFY(!busy->isSelected());
}

void TestTablesScreen::railPicksAnArea() {
    auto* patio = m_screen->findChild<QAbstractButton*>(QStringLiteral("railRow_out"));
    QVERIFY(patio);
    // Set beforehand to show that changing the area leaves the search text alone.
    m_container->set(tableSearchProvider, QStringLiteral("p"));
    patio->click();
    QCOMPARE(m_container->read(selectedSpaceProvider), std::optional<QString>("out"));
    // The search and the filter stay.
    QCOMPARE(m_container->read(tableSearchProvider), QStringLiteral("p"));
    QCOMPARE(m_container->read(floorFilterProvider), FloorFilter::busy);
    // The row for all areas clears the selection to no value rather than storing an id of its own.
    m_screen->findChild<QAbstractButton*>(QStringLiteral("railRow_all"))->click();
    QCOMPARE(m_container->read(selectedSpaceProvider), std::optional<QString>());
}

// Typing reaches the provider with each key, and "t1" fits one table. While a search is on, the
// line of matches takes the place of the filter chips.
void TestTablesScreen::searchShowsMatches() {
    QLineEdit* field = m_screen->searchBox()->field();
    QTest::keyClicks(field, QStringLiteral("t1"));
    QCOMPARE(m_container->read(tableSearchProvider), QStringLiteral("t1"));
    auto* matches = m_screen->findChild<QLabel*>(QStringLiteral("floorMatches"));
    QVERIFY(matches->isVisible());
    QCOMPARE(matches->text(), QStringLiteral("1 table match, busy first"));
    QVERIFY(!m_screen->chip(FloorFilter::busy)->isVisible());

    field->setText(QStringLiteral("zzz"));
    QCOMPARE(matches->text(), QStringLiteral("No matches"));
    auto* nothing = m_screen->findChild<QLabel*>(QStringLiteral("floorNothingText"));
    // Waited for, while the matches line above is already right as soon as the text changes.
    QTRY_VERIFY(nothing->isVisible());
    QCOMPARE(nothing->text(), QStringLiteral("Nothing on the floor matches that."));
}

void TestTablesScreen::tapsSelectAndClear() {
    // With all tables shown, the second row exists whichever tables are busy.
    m_container->set(floorFilterProvider, FloorFilter::all);
    // The list has to lay its tiles out before their positions can be clicked.
    QTRY_VERIFY(m_screen->floorView()->visualRect(m_screen->tiles()->index(1)).isValid());
    QWidget* viewport = m_screen->floorView()->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, tileCentre(1));
    const QString tapped = m_screen->tiles()->faceAt(1).table.id;
    QCOMPARE(m_container->read(selectedTableProvider), std::optional<QString>(tapped));
    QVERIFY(m_screen->tiles()->faceAt(1).selected);

    // Between the first two tiles lies the gap.
    const QRect first = m_screen->floorView()->visualRect(m_screen->tiles()->index(0));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(first.right() - 1, first.center().y()));
    QCOMPARE(m_container->read(selectedTableProvider), std::optional<QString>());
}

// Covers a floor that fails while the session panel keeps working, and then the retry. The title
// falls back to "This table is free", because the name would come from the floor plan that did not
// load.
void TestTablesScreen::failedFloorTriesAgain() {
    // Set up by init with a server that does not answer.
    QTRY_COMPARE(m_screen->shown().shows, FloorShows::failed);
    auto* text = m_screen->findChild<QLabel*>(QStringLiteral("floorFailedText"));
    QVERIFY(text->isVisible());
    QCOMPARE(text->text(), QStringLiteral("The floor did not load."));
    // The rail has no areas to show, and the panel works on.
    QVERIFY(!m_screen->findChild<QAbstractButton*>(QStringLiteral("railRow_in")));
    QVERIFY(m_screen->findChild<QAbstractButton*>(QStringLiteral("railRow_all")));
    m_sessions.insert(QStringLiteral("t2"), std::nullopt);
    select(QStringLiteral("t2"));
    QTRY_COMPARE(m_screen->sessionPanel()->shows(), SessionPanel::Shows::free);
    QCOMPARE(m_screen->sessionPanel()->findChild<QLabel*>(QStringLiteral("freeTitle"))->text(),
             QStringLiteral("This table is free"));

    // Changed before the click, as the retry runs the override again and that reads the flag.
    m_floorFails = false;
    m_screen->findChild<QAbstractButton*>(QStringLiteral("floorRetryButton"))->click();
    QTRY_COMPARE(m_screen->shown().shows, FloorShows::tiles);
    QVERIFY(m_screen->findChild<QAbstractButton*>(QStringLiteral("railRow_in")));
}

void TestTablesScreen::tilesTickOnlyWhileShown() {
    FloorTilesModel* tiles = m_screen->tiles();
    QCOMPARE(tiles->faceAt(0).age, QStringLiteral("30s"));
    QCOMPARE(tiles->nextTickIn(), std::optional(std::chrono::milliseconds(1s)));
    // The clock moves before the timers: the tick reads the time when it fires, so the other order
    // would leave the old age on the tile.
    AppClock::advance(1s);
    m_timers->advance(1s);
    QCOMPARE(tiles->faceAt(0).age, QStringLiteral("31s"));

    // Another mode is shown: the floor is hidden and no tile redraws, though each keeps its turn.
    m_screen->hide();
    // Hiding stops the redraws, so the age stays at 31s through the five seconds below. One timer
    // is still pending afterwards.
    QVERIFY(!tiles->isTicking());
    for (int i = 0; i < 5; ++i) {
        AppClock::advance(1s);
        m_timers->advance(1s);
    }
    QCOMPARE(tiles->faceAt(0).age, QStringLiteral("31s"));
    QCOMPARE(m_timers->pendingCount(), 1);
    m_screen->show();
    AppClock::advance(1s);
    m_timers->advance(1s);
    // The age is worked out from the clock and not counted up by ticks: 31 seconds, 5 while hidden
    // and 1 after make 37.
    QCOMPARE(tiles->faceAt(0).age, QStringLiteral("37s"));
}

// The name in the title and in the order's target comes from the loaded floor, "T2" for "t2".
void TestTablesScreen::freeTableStartsAnOrder() {
    m_sessions.insert(QStringLiteral("t2"), std::nullopt);
    // Set explicitly so the switch to selling at the end is a real change.
    m_container->set(posModeProvider, PosMode::tables);
    select(QStringLiteral("t2"));
    SessionPanel* panel = m_screen->sessionPanel();
    QTRY_COMPARE(panel->shows(), SessionPanel::Shows::free);
    QCOMPARE(panel->findChild<QLabel*>(QStringLiteral("freeTitle"))->text(), QStringLiteral("T2 is free"));
    // One click both points the next order at this table and leaves the tables mode.
    panel->newOrderButton()->click();
    const OrderTarget& target = m_container->read(orderTargetProvider);
    QCOMPARE(target.tableId, std::optional<QString>("t2"));
    QCOMPARE(target.tableName, std::optional<QString>("T2"));
    QCOMPARE(m_container->read(posModeProvider), PosMode::sell);
}

// The two sources count differently: the floor's table lists the 2 others it is merged with, the
// session lists all 3 including itself. Both titles must read "T1 +2".
void TestTablesScreen::mergeOfThreeReadsPlusTwo() {
    PosTable merged = table("t1", true, "in");
    merged.mergedWith = {{QStringLiteral("t5"), QStringLiteral("T5")},
                         {QStringLiteral("t6"), QStringLiteral("T6")}};
    m_plan.tables[0] = merged;
    // Loads the plan again; changing the field alone would not reach the tiles.
    m_container->invalidate(floorPlanProvider);
    QTRY_COMPARE(m_screen->tiles()->faceAt(0).title, QStringLiteral("T1 +2"));

    TableSession s = session("t1", {order("101", {item("a", "SERVED")})});
    s.isMerged = true;
    s.mergedTables = {{QStringLiteral("T1")}, {QStringLiteral("T5")}, {QStringLiteral("T6")}};
    m_sessions.insert(QStringLiteral("t1"), s);
    select(QStringLiteral("t1"));
    QTRY_VERIFY(body());
    QCOMPARE(body()->findChild<QLabel*>(QStringLiteral("sessionTitle"))->text(), QStringLiteral("T1 +2"));
}

// An estimate needs at least one order, while settling also needs every dish served. With one item
// ready and one served, the estimate is open, settling is not, and a line tells why.
void TestTablesScreen::buttons_data() {
    QTest::addColumn<TableSession>("s");
    QTest::addColumn<bool>("estimate");
    QTest::addColumn<bool>("settle");
    QTest::addColumn<QString>("pending");
    QTest::newRow("no orders") << session("t1", {}) << false << false << "";
    QTest::newRow("one READY item") << session("t1",
                                               {order("101", {item("a", "READY"), item("b", "SERVED")})})
                                    << true << false << "1 item is not served yet.";
    QTest::newRow("all served") << session("t1", {order("101", {item("a", "SERVED", 2)})}) << true << true
                                << "";
}

void TestTablesScreen::buttons() {
    QFETCH(TableSession, s);
    QFETCH(bool, estimate);
    QFETCH(bool, settle);
    QFETCH(QString, pending);
    m_sessions.insert(QStringLiteral("t1"), s);
    select(QStringLiteral("t1"));
    QTRY_VERIFY(body());
    QCOMPARE(body()->estimateButton()->isEnabled(), estimate);
    QCOMPARE(body()->settleButton()->isEnabled(), settle);
    auto* line = body()->findChild<QLabel*>(QStringLiteral("pendingLine"));
    QCOMPARE(line->text(), pending);
    // With nothing pending the label is hidden and not merely empty.
    QCOMPARE(line->isVisible(), !pending.isEmpty());
    QCOMPARE(body()->total()->text(), formatMoney(s.total(), QStringLiteral("Rs")));
    // One block for each order, found by the start of its name. A session with no orders has none.
    QCOMPARE(int(body()->findChildren<QWidget*>(QRegularExpression("^kotBlock_")).size()),
             int(s.orders.size()));
}

// Settling anywhere disables the button, but it spins only when the session being posted is the
// one shown. "ses-other" leaves it still and "ses-t1" starts it.
void TestTablesScreen::settleSpinsForThisTable() {
    m_sessions.insert(QStringLiteral("t1"), session("t1", {order("101", {item("a", "SERVED")})}));
    select(QStringLiteral("t1"));
    QTRY_VERIFY(body());
    QVERIFY(body()->settleButton()->isEnabled());
    m_container->set(settleBusyProvider, true);
    QVERIFY(!body()->settleButton()->isEnabled());
    m_container->set(settlePostingProvider, std::optional<QString>("ses-other"));
    QVERIFY(!body()->settleSpinning());
    m_container->set(settlePostingProvider, std::optional<QString>("ses-t1"));
    QVERIFY(body()->settleSpinning());
    // Cleared again to show that the button returns to its normal state once settling is over.
    m_container->set(settlePostingProvider, std::optional<QString>());
    m_container->set(settleBusyProvider, false);
    QVERIFY(!body()->settleSpinning());
    QVERIFY(body()->settleButton()->isEnabled());
}

// The map has no entry for t3, so the first load fails. The entry is added before the retry, which
// runs the same override and now finds it.
void TestTablesScreen::failedSessionTriesAgain() {
    select(QStringLiteral("t3")); // the server does not answer for it
    SessionPanel* panel = m_screen->sessionPanel();
    QTRY_COMPARE(panel->shows(), SessionPanel::Shows::failed);
    m_sessions.insert(QStringLiteral("t3"), session("t3", {order("7", {item("a", "PENDING")})}));
    panel->retryButton()->click();
    QTRY_COMPARE(panel->shows(), SessionPanel::Shows::session);
    QCOMPARE(body()->findChild<QLabel*>(QStringLiteral("kotNumber"))->text(), QStringLiteral("KOT 7"));
    // Nothing selected: the prompt.
    m_container->set(selectedTableProvider, std::optional<QString>());
    QCOMPARE(panel->shows(), SessionPanel::Shows::prompt);
}

// One ready dish that is not served yet makes the estimate button open a question first. Escape
// has to close it and leave no other route open.
void TestTablesScreen::estimateAsksAboutPendingDishesFirst() {
    m_sessions.insert(QStringLiteral("t1"), session("t1", {order("101", {item("a", "READY")})}));
    select(QStringLiteral("t1"));
    QTRY_VERIFY(body());
    body()->estimateButton()->click();
    QTRY_VERIFY(m_host->topRoute() != nullptr);
    QVERIFY(m_host->topRoute()->findChild<QLabel*>(QString(), Qt::FindChildrenRecursively));
    // Any label of the route may carry the explanation, so all of them are looked through.
    bool explained = false;
    for (QLabel* label : m_host->topRoute()->findChildren<QLabel*>())
        explained |= label->text().startsWith(QStringLiteral("Only served dishes go on a bill"));
    QVERIFY(explained);
    // Closed without a choice: the table still has a dish with the kitchen, so nothing prints.
    QTest::keyClick(m_host->topRoute(), Qt::Key_Escape);
    QTRY_VERIFY(m_host->topRoute() == nullptr);
}

void TestTablesScreen::statusCountsFollowTheSession() {
    m_sessions.insert(QStringLiteral("t1"),
                      session("t1", {order("101", {item("a", "PENDING", 2), item("b", "PREPARING"),
                                                   item("c", "READY", 3), item("d", "SERVED")})}));
    select(QStringLiteral("t1"));
    QTRY_VERIFY(body());
    auto* counts = body()->findChild<QWidget*>(QStringLiteral("sessionCounts"));
    // Looks the labels up again on every call, because a reload replaces them.
    const auto entries = [counts] {
        QStringList texts;
        for (QLabel* label : counts->findChildren<QLabel*>(QRegularExpression("^statusCount_")))
            texts << label->text();
        return texts;
    };
    // Units are counted, not lines: the one pending line of 2 reads "2 Pending".
    QCOMPARE(entries(), (QStringList{"2 Pending", "1 Preparing", "3 Ready", "1 Served"}));
    // A narrow header wraps the entries onto more rows instead of widening the panel.
    auto* flow = static_cast<FlowLayout*>(counts->layout());
    QVERIFY(flow->heightForWidth(120) > flow->heightForWidth(counts->width()));

    // The reloaded session replaces the entries; none of the old ones stays behind.
    m_sessions.insert(QStringLiteral("t1"), session("t1", {order("101", {item("a", "SERVED", 2)})}));
    // The new session is already in the map, so the reload this starts finds it.
    m_container->invalidate(tableSessionProvider(QStringLiteral("t1")));
    QTRY_COMPARE(entries(), QStringList{"2 Served"});
}

// Thirty orders make the list long enough to scroll. Both tables get the same orders, so a
// position of 0 on the second cannot come from a shorter list.
void TestTablesScreen::scrollPlaceIsKeptForTheSameTableOnly() {
    QList<SessionOrder> many;
    for (int n = 101; n <= 130; ++n)
        many.append(order(QString::number(n), {item("a", "PENDING"), item("b", "READY")}));
    m_sessions.insert(QStringLiteral("t1"), session("t1", many));
    m_sessions.insert(QStringLiteral("t2"), session("t2", many));
    select(QStringLiteral("t1"));
    QTRY_VERIFY(body());
    QScrollBar* bar = body()->kotList()->verticalScrollBar();
    // A scroll bar limits its value to its maximum, so 400 would not hold before the list is laid
    // out.
    QTRY_VERIFY(bar->maximum() > 400);
    bar->setValue(400);

    // Taken from the end, so what is on screen at 400 does not move, and the smaller size tells
    // when the reload has arrived.
    many.removeLast();
    m_sessions.insert(QStringLiteral("t1"), session("t1", many));
    m_container->invalidate(tableSessionProvider(QStringLiteral("t1")));
    QTRY_COMPARE(body()->session().orders.size(), many.size());
    // Retried because the place may settle only after the rebuilt list has been laid out.
    QTRY_COMPARE(bar->value(), 400);

    select(QStringLiteral("t2"));
    QTRY_COMPARE(body()->session().tableId, QStringLiteral("t2"));
    // Lets queued events run, so a position put back late would be seen by the check below.
    QTest::qWait(0);
    // Asked for again through the panel, not through the earlier pointer, which belongs to the
    // first table's list.
    QCOMPARE(body()->kotList()->verticalScrollBar()->value(), 0);
}

KELVANE_TEST_MAIN(TestTablesScreen)
#include "test_tables_screen.moc"
