// ctest-label: unit
// The ordered JSON writer: keys in the order added, nested objects and lists, and Qt's own escaping
// and number forms.

#include "core/json_read/json_write.h"

#include "support/test_main.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

// Builds small documents with OrderedJson and checks them from two sides. The bytes from toJson
// show key order, escaping and number forms; the Qt value from toValue shows that the same content
// can be looked up again. Building starts from object() or array(), and the add and append calls
// chain. Most expected texts are written out by hand, but the Latin-1 test compares two ways of
// writing the same text with each other.
class TestJsonWrite : public QObject {
    Q_OBJECT

private slots:
    void scalars_data();
    void scalars();
    void keysStayInOrderWhenNested();
    void emptyContainers();
    void latin1TextIsWrittenAsQtWouldWriteIt_data();
    void latin1TextIsWrittenAsQtWouldWriteIt();
};

// The expected text is the whole object with the value under the key v, written without blanks.
void TestJsonWrite::scalars_data() {
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("integer") << QJsonValue(12) << QByteArray(R"({"v":12})");
    QTest::newRow("money") << QJsonValue(12.5) << QByteArray(R"({"v":12.5})");
    QTest::newRow("negative") << QJsonValue(-0.25) << QByteArray(R"({"v":-0.25})");
    QTest::newRow("true") << QJsonValue(true) << QByteArray(R"({"v":true})");
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QByteArray(R"({"v":null})");
    QTest::newRow("quotes and a backslash")
        << QJsonValue(QStringLiteral("say \"hi\" \\ bye")) << QByteArray(R"({"v":"say \"hi\" \\ bye"})");
    QTest::newRow("a line break and a tab")
        << QJsonValue(QStringLiteral("a\nb\tc")) << QByteArray(R"({"v":"a\nb\tc"})");
    QTest::newRow("a control byte") << QJsonValue(QString(QChar(0x01))) << QByteArray(R"({"v":"\u0001"})");
    QTest::newRow("not ASCII") << QJsonValue(QStringLiteral("चिया")) << QByteArray("{\"v\":\"चिया\"}");
    // QJsonObject sorts its own keys, so b and a come out as a and b. The order of adding is kept
    // for keys added to OrderedJson itself.
    QTest::newRow("an object value") << QJsonValue(QJsonObject{{"b", 1}, {"a", 2}})
                                     << QByteArray(R"({"v":{"a":2,"b":1}})");
}

void TestJsonWrite::scalars() {
    QFETCH(QJsonValue, value);
    QFETCH(QByteArray, text);
    const OrderedJson json = OrderedJson::object().add(u"v", value);
    QCOMPARE(json.toJson(), text);
    QCOMPARE(json.toValue().toObject().value("v"), value);
}

void TestJsonWrite::keysStayInOrderWhenNested() {
    OrderedJson items = OrderedJson::array();
    // The result of the chain is not stored, so append must change items itself.
    items.append(OrderedJson::object().add(u"z", 1).add(u"a", 2)).append(QStringLiteral("x"));
    OrderedJson body = OrderedJson::object();
    // Neither zeta, alpha nor z, a is alphabetical, so a writer that sorts its keys would fail.
    // The last key shows that keys are escaped like values.
    body.add(u"zeta", QStringLiteral("first")).add(u"alpha", items).add(u"key with \"quote\"", false);

    QCOMPARE(body.toJson(),
             QByteArray(R"({"zeta":"first","alpha":[{"z":1,"a":2},"x"],"key with \"quote\"":false})"));
    QVERIFY(body.isObject());
    QVERIFY(!body.isEmpty());
    // Qt reads the same value back.
    const QJsonObject read = body.toValue().toObject();
    QCOMPARE(read.value("alpha").toArray().at(0).toObject().value("a").toInt(), 2);
    QCOMPARE(read.value("key with \"quote\""), QJsonValue(false));
}

void TestJsonWrite::emptyContainers() {
    QCOMPARE(OrderedJson::object().toJson(), QByteArray("{}"));
    QCOMPARE(OrderedJson::array().toJson(), QByteArray("[]"));
    // An empty list under a key is written out, not dropped.
    QCOMPARE(OrderedJson::object().add(u"payments", OrderedJson::array()).toJson(),
             QByteArray(R"({"payments":[]})"));
    QVERIFY(OrderedJson::array().isEmpty());
}

void TestJsonWrite::latin1TextIsWrittenAsQtWouldWriteIt_data() {
    QTest::addColumn<QByteArray>("text");
    // The signs +, / and = must pass through without escapes.
    QTest::newRow("base64") << QByteArray("G0BLT1QgMTIK+/==");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("a quote") << QByteArray("say \"hi\"");
    QTest::newRow("a backslash") << QByteArray("a\\b");
    QTest::newRow("a line break") << QByteArray("a\nb");
    QTest::newRow("a control byte") << QByteArray("\x01\x7f");
    // This letter is one byte in Latin-1 but two in UTF-8, c3 a9, so the bytes cannot simply be
    // copied to the output.
    QTest::newRow("a Latin-1 letter") << QByteArray("caf\xe9");
}

void TestJsonWrite::latin1TextIsWrittenAsQtWouldWriteIt() {
    QFETCH(QByteArray, text);
    // The keys on both sides of v show that addLatin1 fits into a chain with its commas in place.
    const OrderedJson fast = OrderedJson::object().add(u"k", 1).addLatin1(u"v", text).add(u"z", 2);
    const OrderedJson plain =
        OrderedJson::object().add(u"k", 1).add(u"v", QString::fromLatin1(text)).add(u"z", 2);
    QCOMPARE(fast.toJson(), plain.toJson());
    // toValue has to decode the bytes as Latin-1 too, which the comparison of the written bytes
    // does not show.
    QCOMPARE(fast.toValue().toObject().value("v").toString(), QString::fromLatin1(text));
}

KELVANE_TEST_GUILESS_MAIN(TestJsonWrite)
#include "test_json_write.moc"
