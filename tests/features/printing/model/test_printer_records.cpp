// ctest-label: unit
// Reading printers, print areas, the server's print queue and the hub list from their JSON.

#include "features/printing/model/hub_status.h"
#include "features/printing/model/printers.h"

#include "support/test_main.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// Text that is not valid JSON, or not an object, gives an empty object and no error, so a slip in
// a literal shows up as missing fields.
QJsonObject object(const char* text) {
    return QJsonDocument::fromJson(text).object();
}

} // namespace

class TestPrinterRecords : public QObject {
    Q_OBJECT

private slots:
    // Each row gives only the fields it is about; the other columns hold what a missing field
    // reads as: port 9100, enabled, and no area.
    void printerFields_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("areaId");
        QTest::newRow("no port") << QByteArray(R"({"ipAddress":"10.0.0.5"})") << 9100 << true << "";
        // A port may come as text: "9101" reads as 9101, while "abc" falls back to 9100.
        QTest::newRow("port as text") << QByteArray(R"({"port":"9101"})") << 9101 << true << "";
        QTest::newRow("port as number") << QByteArray(R"({"port":9102})") << 9102 << true << "";
        QTest::newRow("port not a number") << QByteArray(R"({"port":"abc"})") << 9100 << true << "";
        QTest::newRow("port with a fraction") << QByteArray(R"({"port":9100.5})") << 9100 << true << "";
        QTest::newRow("isEnabled null") << QByteArray(R"({"isEnabled":null})") << 9100 << true << "";
        QTest::newRow("isEnabled false") << QByteArray(R"({"isEnabled":false})") << 9100 << false << "";
        // Only the JSON value false turns a printer off. Null and 0 leave it on.
        QTest::newRow("isEnabled 0") << QByteArray(R"({"isEnabled":0})") << 9100 << true << "";
        QTest::newRow("area id from the area")
            << QByteArray(R"({"printingArea":{"id":"pa-1"}})") << 9100 << true << "pa-1";
        // The id on the printer itself goes before the one inside the area object, so "pa-2" is
        // kept and "pa-1" ignored.
        QTest::newRow("printingAreaId wins")
            << QByteArray(R"({"printingAreaId":"pa-2","printingArea":{"id":"pa-1"}})") << 9100 << true
            << "pa-2";
    }
    void printerFields() {
        QFETCH(QByteArray, json);
        QFETCH(int, port);
        QFETCH(bool, enabled);
        QFETCH(QString, areaId);
        const PosPrinter printer = PosPrinter::fromJson(QJsonDocument::fromJson(json).object());
        QCOMPARE(printer.port, port);
        QCOMPARE(printer.isEnabled, enabled);
        QCOMPARE(printer.areaId, areaId);
    }

    void aWholePrinter() {
        const PosPrinter printer = PosPrinter::fromJson(object(
            R"({"id":"prn-1","name":"Kitchen printer","ipAddress":"10.0.0.5","port":9100,
                "printingArea":{"id":"pa-k","name":"Kitchen","iconKey":"kitchen"}})"));
        // The values are matched by position, so a change in the order of the fields of PosPrinter
        // changes what this compares. Enabled is true although the JSON does not name it.
        QCOMPARE(printer, (PosPrinter{"prn-1", "Kitchen printer", "10.0.0.5", 9100, true, "Kitchen",
                                      "kitchen", "pa-k"}));
        QCOMPARE(printer.address(), QString("10.0.0.5:9100"));
        QCOMPARE(printer.areaIcon(), QString("soup_kitchen"));
        PosPrinter other = printer;
        // The icon is looked up from the key on each call: "kitchen" gives "soup_kitchen", and
        // "library" gives the general "print".
        other.areaIconKey = "library";
        QCOMPARE(other.areaIcon(), QString("print"));
    }

    // Text in place of the area object throws, whereas null counts as having no area and leaves
    // the name empty.
    void anAreaThatIsNoObjectIsUnreadable() {
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 PosPrinter::fromJson(object(R"({"printingArea":"Kitchen"})")));
        QCOMPARE(PosPrinter::fromJson(object(R"({"printingArea":null})")).areaName, QString());
    }

    void printQueue_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("jobs");
        // Counts are cut to whole numbers: 3.9 reads as 3 and 2.5 as 2. The second job has no
        // label and is named "Ticket".
        QTest::newRow("counts truncated")
            << QByteArray(R"({"total":3.9,"devices":[{"label":"Bar tab","count":2.5,)"
                          R"("jobs":[{"label":"KOT 4"},{}]}]})")
            << true << 3 << 2 << QStringList{"KOT 4", "Ticket"};
        // Without a count the jobs are counted, here 2, and a missing total reads as 0.
        QTest::newRow("count from the jobs") << QByteArray(R"({"devices":[{"jobs":[{},{}]}]})") << true << 0
                                             << 2 << QStringList{"Ticket", "Ticket"};
        // Unlike a printer's port, a total given as text is not converted; the whole queue is
        // refused.
        QTest::newRow("total as text") << QByteArray(R"({"total":"3"})") << false << 0 << 0 << QStringList{};
        QTest::newRow("a device that is no object")
            << QByteArray(R"({"devices":[5]})") << false << 0 << 0 << QStringList{};
    }
    void printQueue() {
        QFETCH(QByteArray, json);
        QFETCH(bool, readable);
        QFETCH(int, total);
        QFETCH(int, count);
        QFETCH(QStringList, jobs);
        const QJsonObject payload = QJsonDocument::fromJson(json).object();
        // For an unreadable queue only the exception matters, so the other columns of such a row
        // are fillers and the test stops here.
        if (!readable) {
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, PrintQueue::fromJson(payload));
            return;
        }
        const PrintQueue queue = PrintQueue::fromJson(payload);
        QCOMPARE(queue.total, total);
        QCOMPARE(queue.devices.size(), 1);
        QCOMPARE(queue.devices.at(0).count, count);
        QCOMPARE(queue.devices.at(0).jobs, jobs);
    }

    void hubList_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("online");
        QTest::addColumn<QStringList>("labels");
        // The first hub with an id is kept, so "Two" is dropped.
        QTest::newRow("same id counts once")
            << QByteArray(R"({"hubs":[{"id":"A1","label":"One"},{"id":"A1","label":"Two"}]})") << true
            << QStringList{"One"};
        // Hubs without an id are told apart by their label, so two different labels stay two hubs
        // and the same label twice becomes one.
        QTest::newRow("no ids, other labels") << QByteArray(R"({"hubs":[{"label":"One"},{"label":"Two"}]})")
                                              << true << QStringList{"One", "Two"};
        QTest::newRow("no ids, same label")
            << QByteArray(R"({"hubs":[{"label":"One"},{"label":"One"}]})") << true << QStringList{"One"};
        // A hub with an id and one without are not the same hub, even under one label.
        QTest::newRow("an id and none, same label")
            << QByteArray(R"({"hubs":[{"id":"A1","label":"One"},{"label":"One"}]})") << true
            << QStringList{"One", "One"};
        // A listed hub outweighs "online":false. The empty object still counts as a hub and gets
        // the label "Print hub".
        QTest::newRow("a hub makes it online")
            << QByteArray(R"({"online":false,"hubs":[{}]})") << true << QStringList{"Print hub"};
        QTest::newRow("online only when true")
            << QByteArray(R"({"online":"true","hubs":[]})") << false << QStringList{};
        QTest::newRow("online true, no hubs") << QByteArray(R"({"online":true})") << true << QStringList{};
        QTest::newRow("hubs not a list, others skipped")
            << QByteArray(R"({"hubs":{"id":"A1"}})") << false << QStringList{};
        // The text element is skipped without spoiling the list; only the object after it becomes
        // a hub.
        QTest::newRow("elements that are no objects")
            << QByteArray(R"({"hubs":["A1",{"id":"B2"}]})") << true << QStringList{"Print hub"};
    }
    void hubList() {
        QFETCH(QByteArray, json);
        QFETCH(bool, online);
        QFETCH(QStringList, labels);
        const HubStatus status = HubStatus::parse(QJsonDocument::fromJson(json).object(), QString("A1"));
        QCOMPARE(status.online, online);
        QStringList seen;
        for (const HubDevice& hub : status.hubs)
            seen << hub.label;
        QCOMPARE(seen, labels);
        // The chosen id is kept as it was given, even in rows whose list is empty or has no hub
        // with that id.
        QCOMPARE(status.chosenHubId, std::optional<QString>("A1"));
    }

    void hubDetails() {
        // The raw string needs its own delimiter J, because the text contains a closing bracket
        // followed by a quote, which would end a plain one early.
        QCOMPARE(
            HubDevice::fromMap(object(R"J({"ip":"10.0.0.4","platform":"Windows (build 19045)"})J")).details(),
            QString("10.0.0.4 - Windows (build 19045)"));
        // Without an address the separator is left out too.
        QCOMPARE(HubDevice::fromMap(object(R"({"platform":"Windows"})")).details(), QString("Windows"));
    }
};

KELVANE_TEST_MAIN(TestPrinterRecords)
#include "test_printer_records.moc"
