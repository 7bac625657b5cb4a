// ctest-label: unit
// The natural order of table names, the search test of the pickers and the picking order.

#include "features/tables/model/floor_order.h"

#include "support/test_main.h"
#include <QTest>

namespace {

// The id is made from the name before the name is moved away; swapping those two lines would read
// a moved-from string. The defaults give a free table without an update time.
PosTable table(QString name, bool busy = false, std::optional<QDateTime> lastUpdated = std::nullopt) {
    PosTable t;
    t.id = name.toLower();
    t.tableName = std::move(name);
    t.busy = busy;
    t.lastUpdated = std::move(lastUpdated);
    return t;
}

QStringList names(const QList<PosTable>& tables) {
    QStringList out;
    for (const PosTable& t : tables)
        out << t.tableName;
    return out;
}

QDateTime at(int hour, int minute) {
    return QDateTime(QDate(2026, 3, 2), QTime(hour, minute));
}

} // namespace

Q_DECLARE_METATYPE(PosTable)

class TestTableSearch : public QObject {
    Q_OBJECT

private slots:
    void compareNames_data();
    void compareNames();
    void matches_data();
    void matches();
    void pickingOrder_data();
    void pickingOrder();
    void pickingOrderLeavesTheInputAlone();
};

void TestTableSearch::compareNames_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("sign");

    QTest::newRow("digits as numbers") << "T2"
                                       << "T10" << -1;
    QTest::newRow("and the other way") << "T10"
                                       << "T2" << 1;
    // A result of 0 means equal in order, not the same text, so it cannot serve as a test of
    // identity.
    QTest::newRow("letter case ignored") << "table 2"
                                         << "Table 2" << 0;
    QTest::newRow("leading zeros do not count") << "t02"
                                                << "t2" << 0;
    QTest::newRow("fewer chunks first") << "Table"
                                        << "Table 1" << -1;
    QTest::newRow("digit run before a letter run") << "2B"
                                                   << "B2" << -1;
    // "A" and 1 tie, so the last chunks decide, and b comes after a.
    QTest::newRow("later chunk decides") << "A1b"
                                         << "A1a" << 1;
    // Both digit runs are above the 64-bit limit of about 1.8e19, so they are compared as text:
    // "9" comes after "1", although the first number is the smaller one.
    QTest::newRow("too long for 64 bits: as text") << "T99999999999999999999"
                                                   << "T100000000000000000000" << 1;
    QTest::newRow("empty before anything") << ""
                                           << "T1" << -1;
    QTest::newRow("equal") << "Patio 3"
                           << "Patio 3" << 0;
}

void TestTableSearch::compareNames() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, sign);
    const int result = compareTableNames(a, b);
    // Reduces the result to -1, 0 or 1, because the size of a non-zero result is not part of the
    // contract.
    QCOMPARE((result > 0) - (result < 0), sign);
}

void TestTableSearch::matches_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("found");

    QTest::newRow("empty: everything") << "" << QStringList{"T2", "T12", "Patio"};
    // The # is dropped from the query and 12 is looked for anywhere in the text: it is in "T12"
    // and in the order number "#112", which does not contain "#12".
    QTest::newRow("#12: the name and the order number") << "#12" << QStringList{"T12", "Patio"};
    // "t12" does not contain "t2" as adjacent characters.
    QTest::newRow("t2 finds T2, not T12") << "t2" << QStringList{"T2"};
    // Without its # the query is empty, which matches every table.
    QTest::newRow("a lone # matches all") << "#" << QStringList{"T2", "T12", "Patio"};
    QTest::newRow("customer name, any case") << "SHRESTHA" << QStringList{"T2"};
    QTest::newRow("an item name") << "momo" << QStringList{"Patio"};
    // The space counts as part of the query, so callers have to trim what was typed.
    QTest::newRow("not trimmed here") << " t2" << QStringList{};
    QTest::newRow("nothing") << "zzz" << QStringList{};
}

void TestTableSearch::matches() {
    QFETCH(QString, query);
    QFETCH(QStringList, found);

    PosTable t2 = table(QStringLiteral("T2"));
    t2.customerName = QStringLiteral("Mr Shrestha");
    PosTable t12 = table(QStringLiteral("T12"));
    PosTable patio = table(QStringLiteral("Patio"), true);
    patio.orderNumbers = {QStringLiteral("#112")};
    patio.itemNames = {QStringLiteral("Chicken Momo")};

    QStringList hits;
    for (const PosTable& t : {t2, t12, patio})
        if (tableMatches(t, query))
            hits << t.tableName;
    QCOMPARE(hits, found);
}

void TestTableSearch::pickingOrder_data() {
    QTest::addColumn<QList<PosTable>>("tables");
    QTest::addColumn<QStringList>("expected");

    // Being free outranks the name: T1 sorts first by name but is busy, so it goes last.
    QTest::newRow("free in natural order, then busy")
        << QList<PosTable>{table("T10"), table("T2"), table("T1", true)} << QStringList{"T2", "T10", "T1"};
    // D is free and leads. Of the busy ones, A at 10:05 precedes C at 10:00, and B has no time at
    // all.
    QTest::newRow("busy: latest update first, none last")
        << QList<PosTable>{table("B", true), table("C", true, at(10, 0)), table("A", true, at(10, 5)),
                           table("D")}
        << QStringList{"D", "A", "C", "B"};
    QTest::newRow("busy with equal times by name")
        << QList<PosTable>{table("T9", true, at(9, 0)), table("T3", true, at(9, 0))}
        << QStringList{"T3", "T9"};
}

void TestTableSearch::pickingOrder() {
    QFETCH(QList<PosTable>, tables);
    QFETCH(QStringList, expected);
    QCOMPARE(names(orderForPicking(tables)), expected);
}

void TestTableSearch::pickingOrderLeavesTheInputAlone() {
    const QList<PosTable> tables{table("T10"), table("T2")};
    const QList<PosTable> sorted = orderForPicking(tables);
    // Looks at the input after the call, so sorting it in place would show here.
    QCOMPARE(names(tables), (QStringList{"T10", "T2"}));
    QCOMPARE(names(sorted), (QStringList{"T2", "T10"}));
}

KELVANE_TEST_GUILESS_MAIN(TestTableSearch)
#include "test_table_search.moc"
