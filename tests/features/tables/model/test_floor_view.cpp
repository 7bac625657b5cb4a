// ctest-label: unit
// What the tables screen makes of the floor plan: the widths that follow the window, the column
// count, the filter bar's counts and the busy filter on a quiet area, the texts of a tile and how
// often a tile's age needs redrawing.

#include "features/tables/model/floor_view.h"

#include "support/test_main.h"
#include <QTest>

#include <stdexcept>

using namespace std::chrono_literals;

// countsAreOfTheArea_data uses this type for a column, so QtTest must be able to keep it in a row
// and QFETCH must be able to take it out again. The macro specialises a Qt template, which is why
// it stands at global scope and not in the namespace below.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The name is the id in upper case, so "p1" becomes "P1" and a lower-case search can be tried
// against it. The space must be one of the area ids that planOf lists, "in" or "out". Tests that
// do not look at seats leave the capacity at 4.
PosTable table(const QString& id, bool busy, const QString& space, int capacity = 4) {
    PosTable t;
    t.id = id;
    t.tableName = id.toUpper();
    t.busy = busy;
    t.spaceId = space;
    t.tableCapacity = capacity;
    return t;
}

// Wraps the tables in a plan that has finished loading. Both areas are listed whatever the tables
// are, so planOf({}) is a floor with two areas and no table, which planStates relies on.
AsyncValue<FloorPlan> planOf(QList<PosTable> tables) {
    FloorPlan plan;
    plan.tables = std::move(tables);
    plan.spaces = {{QStringLiteral("in"), QStringLiteral("Inside")},
                   {QStringLiteral("out"), QStringLiteral("Patio")}};
    return AsyncValue<FloorPlan>::data(std::move(plan));
}

// Reduces tiles to their ids in the order given, so a comparison checks the sequence as well as
// the content.
QStringList ids(const QList<PosTable>& tiles) {
    QStringList out;
    for (const PosTable& t : tiles)
        out.append(t.id);
    return out;
}

// Inside has two busy tables and one free, the patio has two free and none busy. The counts 2, 3
// and 5 in countsAreOfTheArea_data, the quiet patio in busyFilterOnAQuietArea and the 5 tiles in
// planStates all follow from this list, so a table added here changes them.
const QList<PosTable> kFloor = {
    table("t1", true, "in"),   table("t2", false, "in"),  table("t3", true, "in"),
    table("p1", false, "out"), table("p2", false, "out"),
};

} // namespace

// The tests hand floorViewOf a plan, an area, a filter and a search text and read everything from
// the view it returns. No state passes from one test to the next, so they can run alone or in a
// different order. The small helpers for widths, texts and delays are called directly with rows of
// input and expected output.
class TestFloorView : public QObject {
    Q_OBJECT

private slots:
    void panelWidth_data();
    void panelWidth();
    void columns_data();
    void columns();
    void busyFilterOnAQuietArea();
    void countsAreOfTheArea_data();
    void countsAreOfTheArea();
    void searchCountsTiles();
    void aMergedPairIsOneMatch();
    void planStates();
    void missingAreaShowsNothing();
    void tileTexts_data();
    void tileTexts();
    void tickDelay_data();
    void tickDelay();
};

// Each step is tried on both sides: 1279 still gives 400 and 1280 gives 440, then 1499 gives 440
// and 1500 gives 480. The lower bound belongs to the wider panel. At 900 the panel is still 400,
// so it does not shrink with a narrow window.
void TestFloorView::panelWidth_data() {
    QTest::addColumn<int>("screen");
    QTest::addColumn<int>("panel");
    QTest::newRow("1279") << 1279 << 400;
    QTest::newRow("1280") << 1280 << 440;
    QTest::newRow("1499") << 1499 << 440;
    QTest::newRow("1500") << 1500 << 480;
    QTest::newRow("narrow") << 900 << 400;
}

void TestFloorView::panelWidth() {
    QFETCH(int, screen);
    QFETCH(int, panel);
    QCOMPARE(FloorLayout::sessionPanelWidthFor(screen), panel);
}

// The result is held between 2 and 10. Widths of 351 and 100 both give 2, and 1760 already reaches
// 10, so 2000 adds none. The 528 row gives 3, a value between the two limits.
void TestFloorView::columns_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columns");
    QTest::newRow("351: two at least") << 351 << 2;
    QTest::newRow("tiny") << 100 << 2;
    QTest::newRow("528") << 528 << 3;
    QTest::newRow("1760") << 1760 << 10;
    QTest::newRow("2000: ten at most") << 2000 << 10;
}

void TestFloorView::columns() {
    QFETCH(int, width);
    QFETCH(int, columns);
    QCOMPARE(FloorLayout::columnsFor(width), columns);
}

// The view keeps the filter that was asked for apart from the one applied. With no busy table on
// the patio the applied one falls back to all, so both free tables appear instead of an empty
// screen, while the chip reads "Busy 0".
void TestFloorView::busyFilterOnAQuietArea() {
    const FloorView view = floorViewOf(planOf(kFloor), QStringLiteral("out"), FloorFilter::busy, QString());
    QCOMPARE(view.shows, FloorShows::tiles);
    QCOMPARE(view.filter, FloorFilter::busy); // the chip stays selected
    QCOMPARE(view.applied, FloorFilter::all);
    QCOMPARE(view.busyCount, 0);
    QCOMPARE(chipText(FloorFilter::busy, view.busyCount), QStringLiteral("Busy 0"));
    QCOMPARE(ids(view.tiles), (QStringList{"p1", "p2"}));

    // With a busy table there, busy means busy.
    const FloorView inside = floorViewOf(planOf(kFloor), QStringLiteral("in"), FloorFilter::busy, QString());
    QCOMPARE(inside.applied, FloorFilter::busy);
    QCOMPARE(inside.tiles.size(), 2);
}

// An empty optional means no area is chosen and the whole floor is counted: 2 busy + 3 free = 5.
// The two areas add up to the same, 2 + 0 busy and 1 + 2 free.
void TestFloorView::countsAreOfTheArea_data() {
    QTest::addColumn<std::optional<QString>>("space");
    QTest::addColumn<int>("busy");
    QTest::addColumn<int>("free");
    QTest::addColumn<int>("all");
    QTest::newRow("every area") << std::optional<QString>() << 2 << 3 << 5;
    QTest::newRow("inside") << std::optional<QString>("in") << 2 << 1 << 3;
    QTest::newRow("patio") << std::optional<QString>("out") << 0 << 2 << 2;
}

void TestFloorView::countsAreOfTheArea() {
    QFETCH(std::optional<QString>, space);
    QFETCH(int, busy);
    QFETCH(int, free);
    QFETCH(int, all);
    // The free filter is on, yet the busy and full counts are expected too: they describe the
    // area, not the tiles left after filtering.
    const FloorView view = floorViewOf(planOf(kFloor), space, FloorFilter::free, QString());
    QCOMPARE(view.busyCount, busy);
    QCOMPARE(view.freeCount, free);
    QCOMPARE(view.allCount, all);
    // Without a search the match count is unset rather than 0, since 0 is a search that found
    // nothing.
    QVERIFY(!view.matchCount);
}

void TestFloorView::searchCountsTiles() {
    // The blanks around the text are dropped and case is ignored. Table p1 is free, so finding it
    // under the busy filter shows that a search is not narrowed by that filter.
    FloorView view = floorViewOf(planOf(kFloor), std::nullopt, FloorFilter::busy, QStringLiteral("  p1 "));
    QCOMPARE(view.matchCount, std::optional<int>(1));
    QCOMPARE(matchText(*view.matchCount), QStringLiteral("1 table match, busy first"));
    QCOMPARE(matchText(3), QStringLiteral("3 tables match, busy first"));

    // A search without a hit still sets the count, to 0, so it can be read through the optional
    // below.
    view = floorViewOf(planOf(kFloor), std::nullopt, FloorFilter::busy, QStringLiteral("zz"));
    QCOMPARE(view.shows, FloorShows::nothing);
    QCOMPARE(matchText(*view.matchCount), QStringLiteral("No matches"));
    QCOMPARE(view.nothingText(), QStringLiteral("Nothing on the floor matches that."));

    // Blanks alone are no search.
    view = floorViewOf(planOf(kFloor), std::nullopt, FloorFilter::busy, QStringLiteral("   "));
    QVERIFY(!view.matchCount);
}

// Each table names the other as its partner, and the text "t" matches both. They collapse into one
// tile, so the search reports 1 match.
void TestFloorView::aMergedPairIsOneMatch() {
    PosTable a = table("t1", true, "in");
    PosTable b = table("t2", true, "in");
    a.mergedWith = {{QStringLiteral("t2"), QStringLiteral("T2")}};
    b.mergedWith = {{QStringLiteral("t1"), QStringLiteral("T1")}};
    const FloorView view = floorViewOf(planOf({a, b}), std::nullopt, FloorFilter::all, QStringLiteral("t"));
    QCOMPARE(view.matchCount, std::optional<int>(1));
    QCOMPARE(view.busyCount, 2); // counted before the pair is collapsed
}

void TestFloorView::planStates() {
    // A default AsyncValue holds neither a plan nor an error and is shown as loading.
    QCOMPARE(floorViewOf(AsyncValue<FloorPlan>(), std::nullopt, FloorFilter::busy, {}).shows,
             FloorShows::loading);
    const auto failed = AsyncValue<FloorPlan>::failed(std::make_exception_ptr(std::runtime_error("down")));
    const FloorView view = floorViewOf(failed, std::nullopt, FloorFilter::busy, {});
    QCOMPARE(view.shows, FloorShows::failed);
    QVERIFY(view.error);
    // The plan loaded and lists two areas, so it is the lack of tables on the whole floor that
    // gives noTables. An area without tables on a filled floor gives nothing instead, as in
    // missingAreaShowsNothing.
    QCOMPARE(floorViewOf(planOf({}), std::nullopt, FloorFilter::busy, {}).shows, FloorShows::noTables);
    // A reload keeps the plan it had.
    QCOMPARE(floorViewOf(planOf(kFloor).asLoading(), std::nullopt, FloorFilter::all, {}).tiles.size(), 5);
}

// An area id that the plan does not know is still used to select tables. It does not fall back to
// the whole floor, so all counts are 0. With no search text the message speaks of tables, not of
// matches.
void TestFloorView::missingAreaShowsNothing() {
    const FloorView view = floorViewOf(planOf(kFloor), QStringLiteral("gone"), FloorFilter::busy, QString());
    QCOMPARE(view.shows, FloorShows::nothing);
    QCOMPARE(view.allCount, 0);
    QCOMPARE(view.busyCount, 0);
    QCOMPARE(view.nothingText(), QStringLiteral("No tables here."));
}

// The merged column counts the partners without the table itself, so a merge of three has 2 and
// reads "T1 +2". A capacity of 0 gives "Free" in place of a seat count. The merged row keeps
// "Seats 2", the table's own capacity.
void TestFloorView::tileTexts_data() {
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("merged");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("seats");
    QTest::newRow("no seats") << 0 << 0 << "T1"
                              << "Free";
    QTest::newRow("four seats") << 4 << 0 << "T1"
                                << "Seats 4";
    QTest::newRow("merge of three") << 2 << 2 << "T1 +2"
                                    << "Seats 2";
}

void TestFloorView::tileTexts() {
    QFETCH(int, capacity);
    QFETCH(int, merged);
    QFETCH(QString, title);
    QFETCH(QString, seats);
    PosTable t = table("t1", false, "in", capacity);
    for (int i = 0; i < merged; ++i)
        t.mergedWith.append({QString::number(i), QString::number(i)});
    QCOMPARE(tileTitle(t), title);
    QCOMPARE(tileSeatsText(t), seats);
}

// The limits belong to the slower rate: 59.9 s still waits 1 s, exactly 60 s waits 20 s, and
// exactly 60 min waits 300 s. The values are wrapped in qint64 because QtTest requires each value
// to have its column's type, and a plain int would not match.
void TestFloorView::tickDelay_data() {
    QTest::addColumn<qint64>("ageMs");
    QTest::addColumn<qint64>("delayMs");
    QTest::newRow("in the future") << qint64(-5000) << qint64(1000);
    QTest::newRow("30 s") << qint64(30'000) << qint64(1000);
    QTest::newRow("59.9 s") << qint64(59'900) << qint64(1000);
    QTest::newRow("60 s") << qint64(60'000) << qint64(20'000);
    QTest::newRow("59 min") << qint64(59 * 60'000) << qint64(20'000);
    QTest::newRow("60 min") << qint64(60 * 60'000) << qint64(300'000);
}

void TestFloorView::tickDelay() {
    QFETCH(qint64, ageMs);
    QFETCH(qint64, delayMs);
    // The present is passed in as an argument, so no clock override is needed. An age of -5000
    // puts the update 5 s after now and still gets the shortest delay.
    const QDateTime now(QDate(2026, 3, 2), QTime(12, 0));
    QCOMPARE(tileTickDelay(now.addMSecs(-ageMs), now).count(), delayMs);
}

KELVANE_TEST_GUILESS_MAIN(TestFloorView)
#include "test_floor_view.moc"
