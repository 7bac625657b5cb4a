// ctest-label: unit
// How the events of a table's history read: the titles of known and unknown types, and the ages.

#include "features/tables/model/table_history.h"

#include "core/support/app_clock.h"

#include <QTest>

#include <climits>

#include "support/test_main.h"

// Two table-driven tests cover historyTitle and historyAge. Qt Test calls the _data slot first and
// then the test slot once per row, so the columns added there must match the QFETCH names and
// types. Titles depend on the type alone, while ages also depend on the current time, which the
// test pins through the app clock.
class TestTableHistory : public QObject {
    Q_OBJECT

private slots:
    void titles_data();
    void titles();
    void ages_data();
    void ages();
};

void TestTableHistory::titles_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("title");

    QTest::newRow("open") << "OPEN"
                          << "Table opened";
    QTest::newRow("close") << "CLOSE"
                           << "Table closed";
    QTest::newRow("order") << "ORDER"
                           << "Order placed";
    QTest::newRow("kot") << "KOT"
                         << "Ticket fired";
    QTest::newRow("transfer") << "TRANSFER"
                              << "Moved";
    QTest::newRow("merge") << "MERGE"
                           << "Merged";
    QTest::newRow("unmerge") << "UNMERGE"
                             << "Unmerged";
    QTest::newRow("void") << "VOID"
                          << "Voided";
    QTest::newRow("cancel") << "CANCEL"
                            << "Item taken off";
    QTest::newRow("item cancelled") << "ITEM_CANCELLED"
                                    << "Item taken off";
    QTest::newRow("checkout") << "CHECKOUT"
                              << "Settled";
    // A type without a title of its own is lowercased and its underscore becomes a space.
    QTest::newRow("unknown, two words") << "PRICE_CHANGED"
                                        << "price changed";
    QTest::newRow("unknown, one word") << "REFUND"
                                       << "refund";
    // Lower-case "open" is not the known type OPEN, so it takes the fallback; ignoring case would
    // give "Table opened".
    QTest::newRow("compared exactly") << "open"
                                      << "open";
    QTest::newRow("empty") << ""
                           << "";
}

void TestTableHistory::titles() {
    QFETCH(QString, type);
    QFETCH(QString, title);
    QCOMPARE(historyTitle(type), title);
}

void TestTableHistory::ages_data() {
    QTest::addColumn<int>("secondsAgo"); // negative: ahead of this computer's clock; INT_MIN: no time
    QTest::addColumn<QString>("age");    // empty: none shown

    QTest::newRow("no time") << INT_MIN << "";
    QTest::newRow("just now") << 1 << "now";
    // ages() subtracts the value, so -600 puts the event at 12:10, ten minutes ahead.
    QTest::newRow("in the future") << -600 << "now";
    QTest::newRow("minutes") << 5 * 60 << "5m ago";
    QTest::newRow("hours") << 2 * 3600 << "2h ago";
}

void TestTableHistory::ages() {
    QFETCH(int, secondsAgo);
    QFETCH(QString, age);
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-12-16T12:00:00"), Qt::ISODate);
    AppClock::TestOverride clock(now);
    SessionHistory event;
    event.type = QStringLiteral("OPEN");
    // Tested before the minus sign is applied, because negating INT_MIN overflows an int. With 300
    // the event lies at 11:55.
    if (secondsAgo != INT_MIN)
        event.createdAt = now.addSecs(-secondsAgo);
    const std::optional<QString> shown = historyAge(event);
    QCOMPARE(shown.value_or(QString()), age);
    // A null and an empty QString compare equal above, so this line is what tells no age from an
    // empty one.
    QCOMPARE(shown.has_value(), !age.isEmpty());
}

KELVANE_TEST_GUILESS_MAIN(TestTableHistory)
#include "test_table_history.moc"
