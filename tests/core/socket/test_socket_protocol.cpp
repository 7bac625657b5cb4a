// ctest-label: unit
// The wire formats of the live link: Engine.IO 4 frames and the open packet, Socket.IO 5 packets, and
// the reconnection delays.
#include "core/json_read/json_write.h"
#include "core/socket/engine_io.h"
#include "core/socket/reconnect_backoff.h"
#include "core/socket/socket_io_packet.h"

#include "support/test_main.h"
#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>
#include <QtTest>

// Lets these types be stored in a QVariant, which addColumn() and QFETCH need for the data tables.
// The declarations belong at global scope, ahead of the first use.
Q_DECLARE_METATYPE(SocketIo::PacketType)
Q_DECLARE_METATYPE(std::optional<qint64>)

using namespace std::chrono_literals;

class TestSocketProtocol : public QObject {
    Q_OBJECT

private slots:
    // The first character of a frame is the Engine.IO type and the rest is its data. In
    // 42/pos,["a"] the 4 means message, and the 2 that follows is already the Socket.IO type, so
    // it stays in the data.
    void engineFrames_data() {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("data");
        QTest::newRow("ping") << "2" << true << int(EngineIo::PacketType::ping) << "";
        QTest::newRow("message") << "42/pos,[\"a\"]" << true << int(EngineIo::PacketType::message)
                                 << "2/pos,[\"a\"]";
        QTest::newRow("open") << "0{\"sid\":\"x\"}" << true << int(EngineIo::PacketType::open)
                              << "{\"sid\":\"x\"}";
        QTest::newRow("empty frame") << "" << false << 0 << "";
        QTest::newRow("type beyond noop") << "7" << false << 0 << "";
        QTest::newRow("not a digit") << "x2" << false << 0 << "";
    }
    void engineFrames() {
        QFETCH(QString, frame);
        QFETCH(bool, readable);
        const auto packet = EngineIo::decode(frame);
        QCOMPARE(packet.has_value(), readable);
        // Unreadable frames have no packet to inspect; their type and data columns are only
        // fillers.
        if (!readable)
            return;
        QFETCH(int, type);
        QFETCH(QString, data);
        QCOMPARE(int(packet->type), type);
        QCOMPARE(packet->data, data);
        // Encoding the decoded parts must give the original frame, so both directions are checked
        // by the same rows.
        QCOMPARE(EngineIo::encode(packet->type, packet->data), frame);
    }

    // A usable open packet needs a sid and both timings as positive numbers. A number in quotes is
    // refused rather than converted, and so is JSON that is not an object.
    void openPacket_data() {
        QTest::addColumn<QString>("data");
        QTest::addColumn<bool>("usable");
        QTest::newRow("server's own") << R"({"sid":"abc","upgrades":[],"pingInterval":25000,)"
                                         R"("pingTimeout":20000,"maxPayload":1000000})"
                                      << true;
        QTest::newRow("no sid") << R"({"pingInterval":25000,"pingTimeout":20000})" << false;
        QTest::newRow("ping interval as text")
            << R"({"sid":"a","pingInterval":"25000","pingTimeout":20000})" << false;
        QTest::newRow("no ping timeout") << R"({"sid":"a","pingInterval":25000})" << false;
        QTest::newRow("zero interval") << R"({"sid":"a","pingInterval":0,"pingTimeout":20000})" << false;
        QTest::newRow("timings below a millisecond")
            << R"({"sid":"abc","pingInterval":0.5,"pingTimeout":0.999,"maxPayload":1000000})" << true;
        QTest::newRow("interval below a millisecond")
            << R"({"sid":"abc","pingInterval":1e-9,"pingTimeout":20000,"maxPayload":1000000})" << true;
        QTest::newRow("not JSON") << "{sid" << false;
        QTest::newRow("a list") << "[1]" << false;
    }
    void openPacket() {
        QFETCH(QString, data);
        QFETCH(bool, usable);
        QString error;
        const auto info = EngineIo::readOpen(data, &error);
        QCOMPARE(info.has_value(), usable);
        // An error text is set exactly when the packet is refused, so callers can report it
        // without a further check.
        QCOMPARE(error.isEmpty(), usable);
        if (usable) {
            QCOMPARE(info->sid, QString("abc"));
            QCOMPARE(info->pingIntervalMs, 25000);
            QCOMPARE(info->pingTimeoutMs, 20000);
            QCOMPARE(info->maxPayload, 1000000);
        }
    }

    void websocketAddressCarriesNoCredentials() {
        const QUrl url = EngineIo::websocketUrl(QUrl("https://127.0.0.1:8443"), "/socket.io/");
        QCOMPARE(url.scheme(), QString("wss"));
        QCOMPARE(url.port(), 8443);
        QCOMPARE(url.path(), QString("/socket.io/"));
        const QUrlQuery query(url);
        // Exactly two items, so a token or any other addition to the query would fail here; the
        // token travels in the namespace connect packet instead.
        QCOMPARE(query.queryItems().size(), 2);
        QCOMPARE(query.queryItemValue("EIO"), QString("4"));
        QCOMPARE(query.queryItemValue("transport"), QString("websocket"));
    }

    // A packet is the type digit, the namespace up to a comma, an optional id and the JSON data.
    // So 2/pos,12["print:job",{}] reads as event, /pos, id 12 and the array; without a namespace
    // it is "/". The text is also encoded again, and QJsonObject sorts its keys, so a row with
    // several keys in one object must list them sorted.
    void socketIoDecode_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<SocketIo::PacketType>("type");
        QTest::addColumn<QString>("nsp");
        QTest::addColumn<std::optional<qint64>>("id");
        QTest::addColumn<QString>("data"); // compact JSON of the data; empty: none
        using T = SocketIo::PacketType;
        const std::optional<qint64> none;
        QTest::newRow("namespace accepted")
            << R"(0/pos,{"sid":"s1"})" << T::connect << "/pos" << none << R"({"sid":"s1"})";
        QTest::newRow("refused") << R"(4/pos,{"message":"invalid token"})" << T::connectError << "/pos"
                                 << none << R"({"message":"invalid token"})";
        QTest::newRow("refused, older text form")
            << R"(4/pos,"invalid token")" << T::connectError << "/pos" << none << R"("invalid token")";
        QTest::newRow("server disconnect") << "1/pos," << T::disconnect << "/pos" << none << "";
        QTest::newRow("event") << R"(2/pos,["sync:invalidate",{"scopes":["tables"]}])" << T::event << "/pos"
                               << none << R"(["sync:invalidate",{"scopes":["tables"]}])";
        QTest::newRow("event on the main namespace")
            << R"(2["hello",1])" << T::event << "/" << none << R"(["hello",1])";
        QTest::newRow("event asking an answer") << R"(2/pos,12["print:job",{}])" << T::event << "/pos"
                                                << std::optional<qint64>(12) << R"(["print:job",{}])";
        QTest::newRow("answer") << R"(3/pos,7[{"routed":"hub"}])" << T::ack << "/pos"
                                << std::optional<qint64>(7) << R"([{"routed":"hub"}])";
        // Id 0 is a real id and must stay distinct from no id, which is why the column is
        // optional.
        QTest::newRow("answer without arguments")
            << "3/pos,0[]" << T::ack << "/pos" << std::optional<qint64>(0) << "[]";
    }
    void socketIoDecode() {
        QFETCH(QString, text);
        QFETCH(SocketIo::PacketType, type);
        QFETCH(QString, nsp);
        QFETCH(std::optional<qint64>, id);
        QFETCH(QString, data);
        QString error;
        const auto packet = SocketIo::decode(text, &error);
        QVERIFY2(packet.has_value(), qPrintable(error));
        QCOMPARE(packet->type, type);
        QCOMPARE(packet->nsp, nsp);
        QCOMPARE(packet->id, id);
        // Missing data is undefined, not null, so that encoding it again adds nothing to the text.
        if (data.isEmpty()) {
            QVERIFY(packet->data.isUndefined());
        } else {
            // QJsonDocument takes only an array or object at the top, and the data may be a bare
            // string. Wrapping it in an array gives one comparison for all: "invalid token"
            // becomes ["invalid token"].
            const QString wrapped = QJsonDocument(QJsonArray{packet->data}).toJson(QJsonDocument::Compact);
            QCOMPARE(wrapped, "[" + data + "]");
        }
        // What the till sends reads back as the same text.
        QCOMPARE(SocketIo::encode(*packet), text);
    }

    // Each packet type accepts only its own shape of data: events a list starting with a text
    // name, answers an id and a list, connects no list, disconnects nothing. Binary events exist
    // in the protocol but are refused here.
    void socketIoRejects_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("unknown type") << "9/pos,";
        QTest::newRow("binary event") << R"(51-/pos,["print",{"_placeholder":true,"num":0}])";
        QTest::newRow("broken JSON") << R"(2/pos,["print:job",{)";
        QTest::newRow("event that is an object") << R"(2/pos,{"a":1})";
        QTest::newRow("event without a name") << "2/pos,[]";
        QTest::newRow("event named by a number") << "2/pos,[5]";
        QTest::newRow("answer without id") << "3/pos,[1]";
        QTest::newRow("answer that is no list") << "3/pos,4{}";
        QTest::newRow("connect with a list") << "0/pos,[1]";
        QTest::newRow("refusal that is a number") << "4/pos,5";
        QTest::newRow("disconnect with data") << "1/pos,{}";
        QTest::newRow("two values") << "2/pos,[\"a\"],[\"b\"]";
        // Twenty nines exceed the largest qint64, about 9.2e18; the packet is refused rather than
        // given a wrapped id that could match another request.
        QTest::newRow("id out of range") << "3/pos,99999999999999999999[]";
    }
    void socketIoRejects() {
        QFETCH(QString, text);
        QString error;
        QVERIFY(!SocketIo::decode(text, &error).has_value());
        QVERIFY(!error.isEmpty());
    }

    void namespaceConnectCarriesAuth() {
        OrderedJson auth = OrderedJson::object();
        auth.add(u"token", QStringLiteral("t")).add(u"ledger", QStringLiteral("1"));
        // The keys as written, not sorted.
        QCOMPARE(SocketIo::encodeConnect("/pos", auth.toJson()),
                 QString(R"(0/pos,{"token":"t","ledger":"1"})"));
        // The main namespace is left out of the text, and without auth only the type digit
        // remains.
        QCOMPARE(SocketIo::encodeConnect("/", QByteArray()), QString("0"));
        // A named namespace keeps its trailing comma even when no data follows.
        QCOMPARE(SocketIo::encode({SocketIo::PacketType::disconnect, "/pos", std::nullopt,
                                   QJsonValue(QJsonValue::Undefined)}),
                 QString("1/pos,"));
    }

    // The same payload with and without an id, and on a named and the main namespace: the id sits
    // directly before the list, and neither changes the order of the keys.
    void orderedPayloadGoesOutAsWritten_data() {
        QTest::addColumn<QString>("nsp");
        QTest::addColumn<std::optional<qint64>>("id");
        QTest::addColumn<QString>("packet");
        QTest::newRow("acknowledged, on /pos")
            << "/pos" << std::optional<qint64>(7)
            << R"(2/pos,7["print:ticket:report",{"id":"t1","printedAreas":["Kitchen@10.0.0.5:9100"],)"
               R"("failedAreas":{},"via":"LAN","done":true,"refused":false}])";
        QTest::newRow("no acknowledgement, root namespace")
            << "/" << std::optional<qint64>()
            << R"(2["print:ticket:report",{"id":"t1","printedAreas":["Kitchen@10.0.0.5:9100"],)"
               R"("failedAreas":{},"via":"LAN","done":true,"refused":false}])";
    }
    void orderedPayloadGoesOutAsWritten() {
        QFETCH(QString, nsp);
        QFETCH(std::optional<qint64>, id);
        QFETCH(QString, packet);
        // Built with OrderedJson because QJsonObject would sort the keys; here failedAreas would
        // move ahead of id.
        OrderedJson payload = OrderedJson::object();
        payload.add(u"id", "t1")
            .add(u"printedAreas", QJsonArray{"Kitchen@10.0.0.5:9100"})
            .add(u"failedAreas", QJsonObject())
            .add(u"via", "LAN")
            .add(u"done", true)
            .add(u"refused", false);
        const QString text = SocketIo::encodeEvent(nsp, id, "print:ticket:report", payload.toJson());
        QCOMPARE(text, packet);
        // What the other side reads back is the same event.
        const auto decoded = SocketIo::decode(text);
        QVERIFY(decoded);
        QCOMPARE(decoded->id, id);
        // Element 0 is the event name and element 1 the payload. As parsed values the key order no
        // longer counts; the text comparison above covers it.
        QCOMPARE(decoded->data.toArray().at(1), payload.toValue());
    }

    // The message comes from the object's message field or from a bare string; an object without
    // one gives "refused", so there is a text to show. Other fields such as data are ignored.
    void connectErrorText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("v5 object") << R"(4/pos,{"message":"invalid token","data":{"x":1}})"
                                   << "invalid token";
        QTest::newRow("text") << R"(4/pos,"nope")"
                              << "nope";
        QTest::newRow("object without message") << R"(4/pos,{})"
                                                << "refused";
    }
    void connectErrorText() {
        QFETCH(QString, text);
        QFETCH(QString, message);
        const auto packet = SocketIo::decode(text);
        QVERIFY(packet);
        QCOMPARE(SocketIo::connectErrorMessage(packet->data), message);
    }

    // The attempt counts from 0 and doubles the delay from 500 ms. The random value then moves it
    // by up to half, down or up, and the cap of 8000 ms is applied last.
    void backoffDelays_data() {
        QTest::addColumn<int>("attempt");
        QTest::addColumn<double>("random");
        QTest::addColumn<qint64>("delayMs");
        // random < 0.1: floor(r * 10) is even, the delay moves down by r * 0.5 of itself.
        QTest::newRow("first, no move") << 0 << 0.0 << qint64(500);
        // 500 * 0.08 * 0.5 = 20 ms, taken off: 480.
        QTest::newRow("first, down") << 0 << 0.08 << qint64(480);
        // floor(9.99) is 9, odd, so the delay moves up: 249.75 is cut to 249, giving 749.
        QTest::newRow("first, up by the most") << 0 << 0.999 << qint64(749);
        QTest::newRow("second doubles") << 1 << 0.0 << qint64(1000);
        QTest::newRow("fourth") << 3 << 0.0 << qint64(4000);
        QTest::newRow("fifth reaches the cap") << 4 << 0.0 << qint64(8000);
        // floor(1.5) is odd: 8000 + 600 = 8600, brought back to the cap.
        QTest::newRow("fifth, up, capped") << 4 << 0.15 << qint64(8000);
        // floor(8.9) is even: 8000 - 3560 = 4440. A delay already at the cap can still move down.
        QTest::newRow("fifth, down by nearly half") << 4 << 0.89 << qint64(4440);
        // The cap comes after the move: 16000 - 3200 = 12800 is still above it.
        QTest::newRow("sixth, down stays at the cap") << 5 << 0.4 << qint64(8000);
        // Doubling this often exceeds any number type, so the calculation must still end at the
        // cap instead of overflowing to a tiny or negative delay.
        QTest::newRow("after days of outage") << 100000 << 0.4 << qint64(8000);
    }
    void backoffDelays() {
        QFETCH(int, attempt);
        QFETCH(double, random);
        QFETCH(qint64, delayMs);
        QCOMPARE(ReconnectBackoff::delayFor({}, attempt, random).count(), delayMs);
    }

    void backoffCountsAndResets() {
        // A fixed random value of 0.0 removes the movement, leaving the plain doubling. next()
        // counts an attempt each time, and reset() starts again at 500 ms.
        ReconnectBackoff backoff({}, [] { return 0.0; });
        QCOMPARE(backoff.next(), 500ms);
        QCOMPARE(backoff.next(), 1000ms);
        QCOMPARE(backoff.next(), 2000ms);
        QCOMPARE(backoff.attempts(), 3);
        backoff.reset();
        QCOMPARE(backoff.next(), 500ms);
    }
};

KELVANE_TEST_GUILESS_MAIN(TestSocketProtocol)
#include "test_socket_protocol.moc"
