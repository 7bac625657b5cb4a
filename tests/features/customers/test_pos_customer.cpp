// ctest-label: unit
#include "core/file_log/file_log.h"
#include "core/json_read/json_read.h"
#include "features/customers/model/pos_customer.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>
#include "support/test_main.h"


// Checks that customers are read strictly from JSON. A missing or null field keeps its default,
// while a value of the wrong type throws RecordFormatError; creditEnabled is the exception and
// simply stays false. The last test passes a mixed list through parseEach and then reads the log
// file to see what was reported. The log is shared by the whole process, so that test points it at
// a temporary folder and takes the setting back at the end.
class TestPosCustomer : public QObject {
    Q_OBJECT

private slots:
    void readsFields_data();
    void readsFields();
    void refusesMistypedFields_data();
    void refusesMistypedFields();
    void listSkipsUnreadableRecords();
};

void TestPosCustomer::readsFields_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<PosCustomer>("expected");

    // The email has no counterpart in the expected customer. It is still checked while reading, as
    // the last row of refusesMistypedFields_data shows.
    QTest::newRow("every field")
        << QByteArray(R"({"id":"c-1","name":"Mira Tan","phoneNumber":"0123","loyaltyPoints":120.5,
                         "creditEnabled":true,"creditLimit":500,"creditBalance":120,"email":"m@t.example"})")
        << PosCustomer{.id = QStringLiteral("c-1"),
                       .name = QStringLiteral("Mira Tan"),
                       .phone = QStringLiteral("0123"),
                       .loyaltyPoints = 120.5,
                       .creditEnabled = true,
                       .creditLimit = 500,
                       .creditBalance = 120};
    QTest::newRow("empty object") << QByteArray("{}") << PosCustomer{};
    QTest::newRow("phone without phoneNumber")
        << QByteArray(R"({"phone":"0456"})") << PosCustomer{.phone = QStringLiteral("0456")};
    // Both keys feed the one phone field, and phoneNumber is preferred when it has a value.
    QTest::newRow("phoneNumber wins over phone") << QByteArray(R"({"phoneNumber":"0123","phone":"0456"})")
                                                 << PosCustomer{.phone = QStringLiteral("0123")};
    // Null counts as absent, so the older of the two answers is not an empty phone: reading goes
    // on to the second key.
    QTest::newRow("null phoneNumber falls back to phone")
        << QByteArray(R"({"phoneNumber":null,"phone":"0456"})")
        << PosCustomer{.phone = QStringLiteral("0456")};
    QTest::newRow("nulls read as missing")
        << QByteArray(R"({"id":null,"name":null,"loyaltyPoints":null,"email":null})") << PosCustomer{};
    // The text "true" neither enables credit nor throws, so credit is never granted on a loosely
    // typed value.
    QTest::newRow("credit only for the JSON value true")
        << QByteArray(R"({"creditEnabled":"true"})") << PosCustomer{.creditEnabled = false};
}

void TestPosCustomer::readsFields() {
    QFETCH(QByteArray, json);
    QFETCH(PosCustomer, expected);

    QCOMPARE(PosCustomer::fromJson(QJsonDocument::fromJson(json).object()), expected);
}

// Each row has one field of the wrong type, and that alone has to refuse the whole customer.
void TestPosCustomer::refusesMistypedFields_data() {
    QTest::addColumn<QByteArray>("json");

    // Numbers are not turned into ids here, whereas LoyaltyReward reads an id of 7 as "7".
    QTest::newRow("numeric id") << QByteArray(R"({"id":42,"name":"Mira"})");
    QTest::newRow("numeric name") << QByteArray(R"({"id":"c-1","name":7})");
    QTest::newRow("numeric phoneNumber") << QByteArray(R"({"phoneNumber":123456})");
    // The fallback key is held to the same rule as phoneNumber.
    QTest::newRow("numeric phone") << QByteArray(R"({"phone":123456})");
    // Text holding digits is refused too, unlike a reward's pointCost, where "25" is read as 25.
    QTest::newRow("points as text") << QByteArray(R"({"loyaltyPoints":"120"})");
    QTest::newRow("credit limit as text") << QByteArray(R"({"creditLimit":"500"})");
    QTest::newRow("credit balance as a flag") << QByteArray(R"({"creditBalance":true})");
    QTest::newRow("email that is not a text") << QByteArray(R"({"id":"c-1","email":{"work":"m@t.example"}})");
}

void TestPosCustomer::refusesMistypedFields() {
    QFETCH(QByteArray, json);

    QVERIFY_THROWS_EXCEPTION(RecordFormatError,
                             PosCustomer::fromJson(QJsonDocument::fromJson(json).object()));
}

void TestPosCustomer::listSkipsUnreadableRecords() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The lambda refers to the local folder, so it must not be called after this test returns; the
    // reset on the last line sees to that.
    FileLog::setFolderResolver([&folder] { return folder.path(); });
    FileLog::restartRun();

    // Two good customers around two bad entries: one with a numeric id, and one that is not an
    // object at all.
    const QJsonValue list = QJsonDocument::fromJson(R"([{"id":"c-1","name":"Mira"},
                                                       {"id":2,"name":"Bad id"},
                                                       "not a record",
                                                       {"id":"c-3","name":"Jon"}])")
                                .array();

    const QList<PosCustomer> customers = parseEach<PosCustomer>(list, &PosCustomer::fromJson, u"PosCustomer");

    // Both bad entries are left out and the good ones keep their order.
    QCOMPARE(customers.size(), 2);
    QCOMPARE(customers[0].id, QStringLiteral("c-1"));
    QCOMPARE(customers[1].id, QStringLiteral("c-3"));

    // The file is read back from disk next, so lines still waiting to be written have to get there
    // first.
    FileLog::flush();
    QFile log(FileLog::path().value());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    // Two entries were dropped, yet this wording is expected once, so only one of the two is
    // reported this way.
    QCOMPARE(text.count(QStringLiteral("skipped a bad PosCustomer: ")), 1);
    // The log has to name the key, in quotes, so a reader can tell which field was wrong.
    QVERIFY(text.contains(QStringLiteral("\"id\"")));
    FileLog::setFolderResolver({});
}

KELVANE_TEST_GUILESS_MAIN(TestPosCustomer)
#include "test_pos_customer.moc"
