// ctest-label: unit
#include "core/socket/sync_signal.h"

#include <QJsonDocument>
#include <QtTest>
#include "support/test_main.h"

// Checks how SyncSignal reads a JSON object into a scope list and an optional table id, and which
// scopes count as touching the floor. Each test takes its cases from the function with the same
// name plus _data: Qt Test runs that first, then the test body once per row. The rows share no
// state, so one can be added or removed without touching the others.
class TestSyncSignal : public QObject {
    Q_OBJECT

private slots:
    void fromJson_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("scopes");
        QTest::addColumn<QString>("tableId"); // null: none
        QTest::newRow("scopes and table") << QByteArray(R"({"scopes":["tables","orders"],"tableId":"t7"})")
                                          << QStringList{"tables", "orders"} << "t7";
        // Elements that are not strings are converted, not dropped: 1 becomes "1", and in the next
        // row true becomes "true" and 2.5 stays "2.5".
        QTest::newRow("numbers become texts")
            << QByteArray(R"({"scopes":[1,2]})") << QStringList{"1", "2"} << QString();
        QTest::newRow("mixed elements")
            << QByteArray(R"({"scopes":["kot",true,2.5]})") << QStringList{"kot", "true", "2.5"} << QString();
        // A lone string is not taken as a list of one; the result is an empty list and no error.
        QTest::newRow("scopes not a list")
            << QByteArray(R"({"scopes":"tables"})") << QStringList{} << QString();
        QTest::newRow("nothing at all") << QByteArray("{}") << QStringList{} << QString();
        QTest::newRow("table as a number, other members ignored")
            << QByteArray(R"({"scopes":["kot"],"tableId":12,"alert":"bell"})") << QStringList{"kot"} << "12";
        // An explicit JSON null counts the same as a missing tableId.
        QTest::newRow("table null") << QByteArray(R"({"tableId":null})") << QStringList{} << QString();
    }
    void fromJson() {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, scopes);
        QFETCH(QString, tableId);
        const SyncSignal signal = SyncSignal::fromJson(QJsonDocument::fromJson(json).object());
        QCOMPARE(signal.scopes, scopes);
        // The optional is compared whole, so an id that is present but empty would not pass for an
        // absent one.
        QCOMPARE(signal.tableId, tableId.isNull() ? std::nullopt : std::optional<QString>(tableId));
    }

    void touchesFloor_data() {
        QTest::addColumn<QStringList>("scopes");
        QTest::addColumn<bool>("touches");
        QTest::newRow("tables") << QStringList{"tables"} << true;
        QTest::newRow("orders") << QStringList{"orders"} << true;
        // One matching scope is enough, wherever it stands in the list.
        QTest::newRow("kot among others") << QStringList{"reviews", "kot"} << true;
        QTest::newRow("case matters") << QStringList{"Tables"} << false;
        QTest::newRow("guest requests only") << QStringList{"reviews", "waiterCalls"} << false;
        QTest::newRow("inventory") << QStringList{"inventory"} << false;
        QTest::newRow("none") << QStringList{} << false;
    }
    void touchesFloor() {
        QFETCH(QStringList, scopes);
        QFETCH(bool, touches);
        const SyncSignal signal{scopes, std::nullopt};
        QCOMPARE(signal.touchesFloor(), touches);
    }
};

KELVANE_TEST_GUILESS_MAIN(TestSyncSignal)
#include "test_sync_signal.moc"
