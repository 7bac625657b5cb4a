// ctest-label: unit
// Spreading a quantity over a grouped line: whole items from the front, at most one taken in part.

#include "features/tables/model/line_parts.h"

#include <QTest>

#include "support/test_main.h"

using Takes = QList<std::pair<QString, int>>;
// The alias is needed as well as the declaration: written out, the type contains a comma, which
// the preprocessor would take as the start of a second macro argument.
Q_DECLARE_METATYPE(Takes)

namespace {

// Ids count from 1 in list order, so {2, 1, 3} gives oi-1, oi-2 and oi-3 with those quantities.
SessionLine lineOf(const QList<int>& quantities) {
    SessionLine line;
    for (int i = 0; i < quantities.size(); ++i) {
        SessionItem item;
        item.id = QStringLiteral("oi-") + QString::number(i + 1);
        item.quantity = quantities[i];
        line.items.append(item);
    }
    return line;
}

} // namespace

class TestLineParts : public QObject {
    Q_OBJECT

private slots:
    void spread_data();
    void spread();
};

// For 4 over 2, 1, 3 the first item gives 2 and leaves 2, the second gives 1 and leaves 1, and the
// third gives 1 of its 3.
void TestLineParts::spread_data() {
    QTest::addColumn<QList<int>>("items");
    QTest::addColumn<int>("quantity");
    QTest::addColumn<Takes>("parts");

    const QList<int> mixed{2, 1, 3};
    QTest::newRow("4 of 2, 1, 3 takes the third in part")
        << mixed << 4 << Takes{{"oi-1", 2}, {"oi-2", 1}, {"oi-3", 1}};
    QTest::newRow("2 of 2, 1, 3 is the first whole") << mixed << 2 << Takes{{"oi-1", 2}};
    QTest::newRow("all of 2, 1, 3") << mixed << 6 << Takes{{"oi-1", 2}, {"oi-2", 1}, {"oi-3", 3}};
    QTest::newRow("1 of 2 takes the first in part") << mixed << 1 << Takes{{"oi-1", 1}};
    QTest::newRow("2 of three singles") << QList<int>{1, 1, 1} << 2 << Takes{{"oi-1", 1}, {"oi-2", 1}};
    QTest::newRow("2 of one item of 3") << QList<int>{3} << 2 << Takes{{"oi-1", 2}};
    // A quantity of 0 gives an empty list, not parts that take 0.
    QTest::newRow("nothing") << mixed << 0 << Takes{};
}

void TestLineParts::spread() {
    QFETCH(QList<int>, items);
    QFETCH(int, quantity);
    QFETCH(Takes, parts);

    // Each part is reduced to its item id and the amount taken, in order, so the rows need not
    // build whole items.
    Takes seen;
    for (const LinePart& part : _spread(lineOf(items), quantity))
        seen.append({part.part.id, part.take});
    QCOMPARE(seen, parts);
}

KELVANE_TEST_GUILESS_MAIN(TestLineParts)
#include "test_line_parts.moc"
