// ctest-label: unit
// Which tiles the floor shows and in what order: the filter, the search, and merged tables as one.

#include "features/tables/model/floor_order.h"

#include "support/test_main.h"
#include <QTest>

namespace {

// A short form of PosTable for the lists below. They fill it by position, so moving a field
// changes what those rows mean.
struct T {
    QString name;
    bool busy = false;
    int updatedMinute = -1;      // -1: no time
    QStringList mergedWith = {}; // names; ids are the lower-cased names
    QStringList orderNumbers = {};
};

// Times all fall in the same hour of one fixed day, so only the minute decides the order. It must
// stay within 0 to 59 to give a valid time.
PosTable table(const T& spec) {
    PosTable t;
    t.id = spec.name.toLower();
    t.tableName = spec.name;
    t.busy = spec.busy;
    // Minute 0 is a real time; a negative one leaves lastUpdated unset.
    if (spec.updatedMinute >= 0)
        t.lastUpdated = QDateTime(QDate(2026, 3, 2), QTime(10, spec.updatedMinute));
    // A table lists only its partners, not itself, so both sides of a merge have to be spelled
    // out.
    for (const QString& other : spec.mergedWith)
        t.mergedWith.append({other.toLower(), other});
    t.orderNumbers = spec.orderNumbers;
    return t;
}

QList<PosTable> tables(std::initializer_list<T> specs) {
    QList<PosTable> list;
    for (const T& spec : specs)
        list.append(table(spec));
    return list;
}

QStringList names(const QList<PosTable>& list) {
    QStringList out;
    for (const PosTable& t : list)
        out << t.tableName;
    return out;
}

// A floor with free, busy, undated and merged tables, in the server's order.
QList<PosTable> floor() {
    // T6 is newer than T5, so a group sorted by its latest member would lead the busy list instead
    // of standing third. Bar has order number 12, so a search for 12 finds it by order and T12 by
    // name.
    return tables({{"T10"},
                   {"T2"},
                   {"T5", true, 5, {"T6"}},
                   {"T6", true, 50, {"T5"}},
                   {"T12", true, 30, {}, {"104"}},
                   {"T3", true},
                   {"T1", true, 30},
                   {"Bar", false, -1, {}, {"12"}}});
}

} // namespace

// Lets test data columns hold these types. The macro has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(FloorFilter)
Q_DECLARE_METATYPE(PosTable)

class TestFloorOrder : public QObject {
    Q_OBJECT

private slots:
    void orderFloor_data();
    void orderFloor();
    void collapse_data();
    void collapse();
    void filterLabels();
};

void TestFloorOrder::orderFloor_data() {
    QTest::addColumn<FloorFilter>("filter");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("shown");

    // Busy: the latest update first (T5's group stands as T5, its own time), undated last, ties by name.
    QTest::newRow("busy") << FloorFilter::busy << "" << QStringList{"T1", "T12", "T5", "T3"};
    // Numbers in names compare as numbers, so T2 comes before T10.
    QTest::newRow("free") << FloorFilter::free << "" << QStringList{"Bar", "T2", "T10"};
    QTest::newRow("all: busy ones first")
        << FloorFilter::all << "" << QStringList{"T1", "T12", "T5", "T3", "Bar", "T2", "T10"};
    QTest::newRow("blank query is no query")
        << FloorFilter::busy << "   " << QStringList{"T1", "T12", "T5", "T3"};
    // A search ignores the filter and sorts busy first, then by name only.
    QTest::newRow("search finds free tables too")
        << FloorFilter::busy << "t1" << QStringList{"T1", "T12", "T10"};
    QTest::newRow("search is trimmed") << FloorFilter::free << " T1 " << QStringList{"T1", "T12", "T10"};
    // T3 has no time yet stands second, since a search sorts by name. T6 is missing because its
    // group is already shown as T5.
    QTest::newRow("# matches every table")
        << FloorFilter::busy << "#" << QStringList{"T1", "T3", "T5", "T12", "Bar", "T2", "T10"};
    // T12 matches by name and Bar by its order number. T12 leads because it is busy, and the free
    // filter doesn't hide it.
    QTest::newRow("#12: a name and an order number")
        << FloorFilter::free << "#12" << QStringList{"T12", "Bar"};
    // The search has to run before groups are collapsed. The other way round T6 would already be
    // folded into T5 and nothing would match.
    QTest::newRow("a merged table found alone stands for its group")
        << FloorFilter::all << "T6" << QStringList{"T6"};
}

void TestFloorOrder::orderFloor() {
    QFETCH(FloorFilter, filter);
    QFETCH(QString, query);
    QFETCH(QStringList, shown);
    // The leading :: is needed because the test method of the same name hides the free function.
    QCOMPARE(names(::orderFloor(floor(), filter, query)), shown);
}

void TestFloorOrder::collapse_data() {
    QTest::addColumn<QList<PosTable>>("input");
    QTest::addColumn<QStringList>("kept");

    // B stays although A has the later time, so position decides and not the update.
    QTest::newRow("a pair is one tile, the first in input order")
        << tables({{"B", true, 1, {"A"}}, {"C"}, {"A", true, 2, {"B"}}}) << QStringList{"B", "C"};
    // The two A tables share a name and an id, yet neither is dropped: only merged tables are
    // folded together.
    QTest::newRow("tables on their own all stay")
        << tables({{"A"}, {"A"}, {"B"}}) << QStringList{"A", "A", "B"};
    // A's list makes the group A, B, while B and C both make A, B, C. So A keeps its own tile and
    // C folds into B.
    QTest::newRow("lists that disagree are different groups")
        << tables({{"A", true, 1, {"B"}}, {"B", true, 1, {"A", "C"}}, {"C", true, 1, {"B", "A"}}})
        << QStringList{"A", "B"};
    // Each table plus its partners gives the same three ids, whatever order they are listed in.
    QTest::newRow("a group of three in any order")
        << tables({{"C", true, 1, {"A", "B"}}, {"A", true, 1, {"B", "C"}}, {"B", true, 1, {"C", "A"}}})
        << QStringList{"C"};
}

void TestFloorOrder::collapse() {
    QFETCH(QList<PosTable>, input);
    QFETCH(QStringList, kept);
    QCOMPARE(names(collapseMergedGroups(input)), kept);
}

void TestFloorOrder::filterLabels() {
    QCOMPARE(label(FloorFilter::busy), QStringLiteral("Busy"));
    QCOMPARE(label(FloorFilter::free), QStringLiteral("Free"));
    QCOMPARE(label(FloorFilter::all), QStringLiteral("All"));
}

KELVANE_TEST_GUILESS_MAIN(TestFloorOrder)
#include "test_floor_order.moc"
