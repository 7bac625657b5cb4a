// ctest-label: integration
// The fake restaurant server end to end: real TLS against its own certificate, the API, the control
// interface, the clock port, the demo printers and the Socket.IO handshake of "/pos".

#include "support/fake_server.h"

#include "features/printing/model/print_transport.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QWebSocket>

#include "support/test_main.h"
#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Upper bound for one wait. The waits end as soon as their condition holds, so a generous value
// costs time only when something fails.
constexpr int kWaitMs = 20000;

// Copy of what a test needs from a reply, so that the reply itself can be disposed of. The status
// stays 0 when no HTTP answer came, and json is an empty object when the body is not a JSON
// object.
struct Answer {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QJsonObject json;
    // Keyed by lower-case name, so look headers up as "date" and not "Date".
    QMap<QByteArray, QByteArray> headers;
};

// A raw Engine.IO / Socket.IO peer: enough to check the handshake without a full client.
struct SocketPeer {
    QWebSocket socket;
    QStringList messages;
    // Stays false when the upgrade is turned down, which tells a refused peer from one that was
    // accepted and closed later.
    bool opened = false;

    // Handlers are attached before the socket opens, so the first packet cannot be missed. They
    // hold a pointer to this object, which therefore must not move. Opening returns at once;
    // messages come in while the test runs the event loop.
    explicit SocketPeer(const FakeServer& server) {
        socket.setSslConfiguration(server.sslConfiguration());
        socket.setProxy(QNetworkProxy::NoProxy);
        QObject::connect(&socket, &QWebSocket::textMessageReceived,
                         [this](const QString& message) { messages << message; });
        QObject::connect(&socket, &QWebSocket::connected, [this] { opened = true; });
        socket.open(server.socketUrl());
    }

    // Searches in order of arrival and gives an empty string when nothing matches, so callers can
    // poll it with isEmpty() until the packet is there.
    QString firstStartingWith(const QString& prefix) const {
        for (const QString& m : messages) {
            if (m.startsWith(prefix)) {
                return m;
            }
        }
        return {};
    }
};

// A request body Qt may not rewind: a cut connection then fails the request, where Qt would quietly
// send it again.
class UnrewindableBody : public QIODevice {
public:
    explicit UnrewindableBody(QByteArray bytes) : m_bytes(std::move(bytes)) { open(QIODevice::ReadOnly); }
    // The device is not sequential, so its size is known before any byte is read.
    qint64 size() const override { return m_bytes.size(); }
    // Seeking works until the first read and fails from then on, even back to 0. That failure is
    // what keeps Qt from sending the body a second time.
    bool seek(qint64 pos) override { return !m_read && QIODevice::seek(pos); }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        m_read = true;
        // Copies no more than what is left: asked for 16384 bytes with 70 remaining, it hands over
        // 70, and at the end it returns 0 instead of a negative count.
        const qint64 n = std::min(maxSize, m_bytes.size() - pos());
        if (n > 0)
            std::memcpy(data, m_bytes.constData() + pos(), size_t(n));
        return std::max<qint64>(n, 0);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    bool m_read = false;
};

// Builds the packet that joins the namespace: 4 is an Engine.IO message, 0 a Socket.IO connect,
// then the namespace, a comma and the credentials as compact JSON, as in 40/pos,{"token":"x"}.
QString authPacket(const QJsonObject& auth) {
    return QStringLiteral("40/pos,") + QString::fromUtf8(QJsonDocument(auth).toJson(QJsonDocument::Compact));
}

} // namespace

// One server process serves all tests: initTestCase() starts it and init() resets it before each
// test and each data row. Tests act as a till through call() or a SocketPeer, and steer or
// question the server through m_server. What one test sets up is not cleaned away at its end, so
// none may count on another's leftovers.
class TestFakeServer : public QObject {
    Q_OBJECT

private:
    FakeServer m_server;
    QNetworkAccessManager m_net;

    // Sends one API request and waits for its answer. With the default body nothing is sent, and
    // with the default token there is no Authorization header.
    Answer call(const QByteArray& verb, const QString& path, const QJsonValue& body = QJsonValue::Undefined,
                const QString& token = {}, const QMap<QByteArray, QByteArray>& headers = {});
    Answer finish(QNetworkReply* reply);
    QString signIn(const QString& username = QStringLiteral("cashier"),
                   const QString& pin = QStringLiteral("1234"));
    QString restaurantId(const QString& token);

private slots:
    void initTestCase();
    void init();

    void startFailsClearly_data();
    void startFailsClearly();

    void signInAndPing_data();
    void signInAndPing();
    void refusesRequestsWithoutAValidToken_data();
    void refusesRequestsWithoutAValidToken();
    void refusesClientsThatDoNotTrustItsCertificate();
    void servesTheDemoRestaurant();
    void demoPrintersRecordWhatTheyReceive();

    void setReplyOverridesTheDemo();
    void failNextFailsOnlyTheNextRequests_data();
    void failNextFailsOnlyTheNextRequests();
    void resetConnectionReachesTheCaller();
    void stalledRequestIsNeverAnswered();
    void aRequestHandledWithoutItsReply_data();
    void aRequestHandledWithoutItsReply();
    void recordsRequestsWithTheirHeaders();

    void clockPortAnswersWithItsDate_data();
    void clockPortAnswersWithItsDate();

    void clockRepliesCanBeSteered();

    void socketHandshakeAndEvents();
    void socketRefusesBadAuth_data();
    void socketRefusesBadAuth();
    void droppedSocketsAndRefusedConnections();
};

// Waits for a reply, copies it into an Answer and takes over ownership: the caller must not touch
// the reply afterwards.
Answer TestFakeServer::finish(QNetworkReply* reply) {
    // Deletes through the event loop and not directly, as Qt asks for replies that may still be
    // delivering signals.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> guard(
        reply, [](QNetworkReply* r) { r->deleteLater(); });
    // A reply that is already finished will not signal again, so waiting for it would use up the
    // whole time limit.
    if (!reply->isFinished()) {
        QSignalSpy spy(reply, &QNetworkReply::finished);
        spy.wait(kWaitMs);
    }
    Answer answer;
    // Without an HTTP response the attribute is an invalid QVariant, which converts to 0.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.error = reply->error();
    answer.body = reply->readAll();
    // A body that does not parse gives an empty object and no error, so a test about broken
    // replies has to look at the raw body.
    answer.json = QJsonDocument::fromJson(answer.body).object();
    for (const auto& [name, value] : reply->rawHeaderPairs()) {
        // Lower-cased because servers may spell header names in different ways. Of two headers
        // with one name, the later replaces the earlier.
        answer.headers.insert(name.toLower(), value);
    }
    return answer;
}

Answer TestFakeServer::call(const QByteArray& verb, const QString& path, const QJsonValue& body,
                            const QString& token, const QMap<QByteArray, QByteArray>& headers) {
    QNetworkRequest request(m_server.apiUrl(path));
    // Brings the trust in the server's own certificate. Without it the TLS handshake fails, as a
    // separate test checks.
    request.setSslConfiguration(m_server.sslConfiguration());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // No header at all for an empty token, so that "no token" and "wrong token" stay two different
    // cases.
    if (!token.isEmpty()) {
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    }
    // Applied last, so a caller's header replaces a default one of the same name.
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        request.setRawHeader(it.key(), it.value());
    }
    QByteArray payload;
    // Objects alone are sent as a body; for an undefined value the payload stays empty.
    if (body.isObject()) {
        payload = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    }
    return finish(m_net.sendCustomRequest(request, verb, payload));
}

// Returns an empty string when the sign-in fails, because each missing JSON level falls through to
// an empty value. Tests for which that matters verify the token.
QString TestFakeServer::signIn(const QString& username, const QString& pin) {
    const Answer answer = call("POST", QStringLiteral("/common-auth/staff-login"),
                               QJsonObject{{"username", username}, {"pin", pin}});
    return answer.json.value("data").toObject().value("accessToken").toString();
}

// Asks the ping for the restaurant behind a token, so tests need not fix the id in their own text.
QString TestFakeServer::restaurantId(const QString& token) {
    const Answer ping = call("PUT", QStringLiteral("/common-auth/ping"), QJsonValue::Undefined, token);
    return ping.json.value("data").toObject().value("restaurant").toObject().value("id").toString();
}

void TestFakeServer::initTestCase() {
    m_net.setProxy(QNetworkProxy::NoProxy);
    FakeServer::Options options;
    // Needed by the tests that compare the printer list and send a ticket; the server is started
    // once, so it is switched on for all of them.
    options.printers = true;
    QVERIFY2(m_server.start(options), qPrintable(m_server.errorString()));
}

// Tests leave replies, pending failures, settled tables and a shifted clock behind, and the next
// ones expect the demo as it was. QTest calls this before each data row too, which is why every
// row can settle the same table again.
void TestFakeServer::init() {
    QVERIFY2(m_server.reset(), qPrintable(m_server.errorString()));
}

// Two different ways to fail: the program cannot be found at all, or it starts and then gives up.
void TestFakeServer::startFailsClearly_data() {
    QTest::addColumn<bool>("hideNode");
    QTest::addColumn<bool>("stateDirIsAFile");
    QTest::addColumn<QString>("expected");
    QTest::newRow("node missing") << true << false << "node could not be started";
    QTest::newRow("server stops at once") << false << true << "stopped before it was ready";
}

void TestFakeServer::startFailsClearly() {
    QFETCH(bool, hideNode);
    QFETCH(bool, stateDirIsAFile);
    QFETCH(QString, expected);

    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    // Kept so it can be put back, since the environment belongs to the whole test process.
    const QByteArray path = qgetenv("PATH");
    if (hideNode) {
        // The search path becomes an empty directory, so node cannot be found there.
        qputenv("PATH", QFile::encodeName(scratch.path()));
    }
    FakeServer::Options options;
    if (stateDirIsAFile) {
        // The state directory is given as an existing plain file, which cannot serve as a
        // directory and makes the server give up early.
        options.stateDir = scratch.filePath(QStringLiteral("plain-file"));
        QFile file(options.stateDir);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Both warnings must really appear, or QTest fails the test for a message that never came.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("FakeServer: .*"));
    QTest::ignoreMessage(QtWarningMsg, "FakeServer: the fake server is not running");
    FakeServer broken;
    const bool started = broken.start(options);
    // Restored before the first check, because a failing check returns at once and would leave
    // later tests with the wrong path.
    qputenv("PATH", path);

    QVERIFY(!started);
    QVERIFY2(broken.errorString().contains(expected), qPrintable(broken.errorString()));
    QVERIFY(!broken.isRunning());
    QVERIFY(!broken.reset());
}

// A successful login answers 201. In the failing rows role and permission are placeholders, as the
// test stops after the status and the message.
void TestFakeServer::signInAndPing_data() {
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<int>("loginStatus");
    QTest::addColumn<QString>("roleKind");
    QTest::addColumn<bool>("canSettle");

    QTest::newRow("cashier") << "cashier"
                             << "1234" << 201 << "CASHIER" << true;
    QTest::newRow("waiter") << "waiter"
                            << "2222" << 201 << "WAITER" << false;
    // Has the cashier's role without the right to settle, so a till that judged by role alone
    // would get this user wrong.
    QTest::newRow("cashier without checkout") << "trainee"
                                              << "3333" << 201 << "CASHIER" << false;
    QTest::newRow("wrong pin") << "cashier"
                               << "9999" << 401 << "" << false;
    QTest::newRow("unknown user") << "nobody"
                                  << "1234" << 401 << "" << false;
    // The blanks are not trimmed: this is an unknown name and not the cashier.
    QTest::newRow("user name with blanks") << " cashier "
                                           << "1234" << 401 << "" << false;
    // An incomplete request is told apart from a wrong one: 400 instead of 401.
    QTest::newRow("no pin") << "cashier"
                            << "" << 400 << "" << false;
}

void TestFakeServer::signInAndPing() {
    QFETCH(QString, username);
    QFETCH(QString, pin);
    QFETCH(int, loginStatus);
    QFETCH(QString, roleKind);
    QFETCH(bool, canSettle);

    const Answer login = call("POST", QStringLiteral("/common-auth/staff-login"),
                              QJsonObject{{"username", username}, {"pin", pin}});
    QCOMPARE(login.status, loginStatus);
    // A refusal has to explain itself with a message, and there is no session to look at after
    // that.
    if (loginStatus != 201) {
        QVERIFY(!login.json.value("message").isUndefined());
        return;
    }
    const QJsonObject data = login.json.value("data").toObject();
    const QString token = data.value("accessToken").toString();
    QVERIFY(!token.isEmpty());
    QVERIFY(!data.value("refreshToken").toString().isEmpty());
    QCOMPARE(data.value("staff").toObject().value("username").toString(), username);

    // The login yields the token, while role, permissions and restaurant are read from the ping
    // made with it.
    const Answer ping = call("PUT", QStringLiteral("/common-auth/ping"), QJsonValue::Undefined, token);
    QCOMPARE(ping.status, 200);
    const QJsonObject session = ping.json.value("data").toObject();
    QCOMPARE(session.value("username").toString(), username);
    QCOMPARE(session.value("roleKind").toString(), roleKind);
    QVERIFY(!session.value("name").toString().isEmpty());
    QCOMPARE(session.value("permissions").toArray().contains(QJsonValue("MANAGE_CHECKOUT")), canSettle);

    const QJsonObject restaurant = session.value("restaurant").toObject();
    QVERIFY(!restaurant.value("id").toString().isEmpty());
    QVERIFY(!restaurant.value("name").toString().isEmpty());
    QVERIFY(!restaurant.value("currency").toString().isEmpty());
    // A missing flag reads as undefined, which is not a bool, so this checks presence and type
    // together. The flag's name is the failure message.
    for (const char* flag : {"enableTableService", "enableTakeaway", "askGuestCount", "taxEnabled",
                             "taxInclusive", "taxApplyAll"}) {
        QVERIFY2(restaurant.value(QLatin1String(flag)).isBool(), flag);
    }
    QVERIFY(restaurant.value("taxPercent").isDouble());
}

void TestFakeServer::refusesRequestsWithoutAValidToken_data() {
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("token");

    QTest::newRow("ping without a token") << QByteArray("PUT") << "/common-auth/ping"
                                          << "";
    QTest::newRow("ping with a made-up token") << QByteArray("PUT") << "/common-auth/ping"
                                               << "deadbeef";
    QTest::newRow("menu without a token") << QByteArray("GET") << "/pos-core/initial-data"
                                          << "";
    QTest::newRow("floor with a made-up token") << QByteArray("GET") << "/pos-tables/all"
                                                << "deadbeef";
}

void TestFakeServer::refusesRequestsWithoutAValidToken() {
    QFETCH(QByteArray, verb);
    QFETCH(QString, path);
    QFETCH(QString, token);

    const Answer answer = call(verb, path, QJsonValue::Undefined, token);
    QCOMPARE(answer.status, 401);
    // The refusal must not carry a data field next to its 401.
    QVERIFY(answer.json.value("data").isUndefined());
}

void TestFakeServer::refusesClientsThatDoNotTrustItsCertificate() {
    QNetworkRequest request(m_server.apiUrl(QStringLiteral("/pos-core/menu-version")));
    // The default configuration does not know the server's certificate, so verifying the peer has
    // to fail.
    QSslConfiguration plain = QSslConfiguration::defaultConfiguration();
    plain.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(plain);
    QNetworkAccessManager fresh; // a pooled connection would skip the handshake
    fresh.setProxy(QNetworkProxy::NoProxy);
    const Answer answer = finish(fresh.get(request));
    // The failure comes from the handshake, before any HTTP status exists.
    QCOMPARE(answer.error, QNetworkReply::SslHandshakeFailedError);
}

// Follows the references between the demo's lists: products to categories and print areas, tables
// to spaces, printers to areas. An id that leads nowhere would leave a till with items it cannot
// show or print.
void TestFakeServer::servesTheDemoRestaurant() {
    const QString token = signIn();
    QVERIFY(!token.isEmpty());
    const QString restaurant = restaurantId(token);

    const Answer areasAnswer = call("GET", "/admin/restaurant-settings/print-areas/" + restaurant, {}, token);
    QCOMPARE(areasAnswer.status, 200);
    // A set, so the size check below also proves that the ids differ.
    QSet<QString> areaIds;
    for (const QJsonValue& area : QJsonDocument::fromJson(areasAnswer.body)["data"].toArray()) {
        areaIds << area["id"].toString();
    }
    QCOMPARE(areaIds.size(), 2);

    const Answer menu = call("GET", QStringLiteral("/pos-core/initial-data"), {}, token);
    QCOMPARE(menu.status, 200);
    const QJsonObject data = menu.json.value("data").toObject();
    QSet<QString> categoryIds;
    for (const QJsonValue& category : data.value("categories").toArray()) {
        categoryIds << category["id"].toString();
    }
    QCOMPARE(categoryIds.size(), 6);
    const QJsonArray products = data.value("products").toArray();
    QVERIFY(products.size() >= 36);
    QVERIFY(!data.value("quickmenu").toArray().isEmpty());
    int withVariants = 0;
    int withAddOns = 0;
    for (const QJsonValue& item : products) {
        // On failure the product's id is printed, which finds the bad entry among several dozen.
        QVERIFY2(categoryIds.contains(item["category_id"].toString()), qPrintable(item["id"].toString()));
        QVERIFY(item["price"].isDouble());
        // A product without print areas passes; what is checked is that the listed ones exist.
        for (const QJsonValue& area : item["printingAreas"].toArray()) {
            QVERIFY2(areaIds.contains(area["id"].toString()), qPrintable(item["id"].toString()));
        }
        // Counts products that have variants and add-ons, so that the demo is sure to offer both
        // kinds for other tests.
        withVariants += item["variants"].toArray().isEmpty() ? 0 : 1;
        withAddOns += item["modifiers"].toArray().isEmpty() ? 0 : 1;
    }
    QVERIFY(withVariants > 0);
    QVERIFY(withAddOns > 0);

    const Answer version = call("GET", QStringLiteral("/pos-core/menu-version"), {}, token);
    QVERIFY(!version.json.value("data")["version"].toString().isEmpty());

    const Answer floor = call("GET", QStringLiteral("/pos-tables/all"), {}, token);
    QCOMPARE(floor.status, 200);
    QSet<QString> spaceIds;
    for (const QJsonValue& space : floor.json.value("data")["spaces"].toArray()) {
        spaceIds << space["id"].toString();
    }
    QCOMPARE(spaceIds.size(), 2);
    const QJsonArray tables = floor.json.value("data")["tables"].toArray();
    QCOMPARE(tables.size(), 12);
    for (const QJsonValue& table : tables) {
        QVERIFY(spaceIds.contains(table["spaceId"].toString()));
        QVERIFY(!table["table_name"].toString().isEmpty());
    }

    const Answer printers = call("GET", "/admin/restaurant-settings/printers/" + restaurant, {}, token);
    QCOMPARE(printers.status, 200);
    QList<quint16> ports;
    for (const QJsonValue& printer : printers.json.value("data")["printers"].toArray()) {
        QCOMPARE(printer["ipAddress"].toString(), QStringLiteral("127.0.0.1"));
        QVERIFY(areaIds.contains(printer["printingAreaId"].toString()));
        ports << quint16(printer["port"].toInt());
    }
    // Compares order as well as values, since tests address printers by their index in this list.
    QCOMPARE(ports, m_server.printerPorts());

    // The bill and the kitchen ticket have separate settings, and both are set to 80 wide.
    for (const QString& layout : {QStringLiteral("bill"), QStringLiteral("kot")}) {
        const Answer settings =
            call("GET", "/admin/restaurant-settings/" + layout + "/" + restaurant, {}, token);
        QCOMPARE(settings.status, 200);
        QCOMPARE(settings.json.value("data")["paperWidth"].toInt(), 80);
    }

    // The token is good but belongs to another restaurant, so the answer is 403 and not 401.
    const Answer foreign =
        call("GET", QStringLiteral("/admin/restaurant-settings/printers/elsewhere"), {}, token);
    QCOMPARE(foreign.status, 403);
}

void TestFakeServer::demoPrintersRecordWhatTheyReceive() {
    QCOMPARE(m_server.printerPorts().size(), 2);
    const QByteArray ticket("\x1b@KOT 104\n2 x Garlic Naan\n\x1dV\x00", 30);
    QTcpSocket printer;
    printer.connectToHost(QStringLiteral("127.0.0.1"), m_server.printerPorts().at(1));
    QVERIFY(printer.waitForConnected(kWaitMs));
    printer.write(ticket);
    QVERIFY(printer.waitForBytesWritten(kWaitMs));
    // The server is a process of its own, so the bytes are polled for until they have been
    // recorded.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.printerBytes(1), ticket, kWaitMs);
    // The ticket went to printer 1; printer 0 must have seen nothing.
    QCOMPARE(m_server.printerBytes(0), QByteArray());
    // Asked for its status after the ticket, it answers as a receipt printer with paper, and keeps
    // only the ticket.
    printer.write(PrintTransport::statusRequest());
    QVERIFY(printer.waitForBytesWritten(kWaitMs));
    // Waits for both status bytes before reading, as they may arrive one by one.
    QTRY_COMPARE_WITH_TIMEOUT(printer.bytesAvailable(), qint64(2), kWaitMs);
    // The length is given because the first byte is zero, where a plain C string would end.
    QCOMPARE(printer.readAll(), QByteArray("\x00\x12", 2));
    // The status request is answered but must not show up in the printed record.
    QCOMPARE(m_server.printerBytes(1), ticket);
}

void TestFakeServer::setReplyOverridesTheDemo() {
    const QString token = signIn();
    QVERIFY(m_server.setReply("GET", "/pos-core/menu-version", 200,
                              QJsonObject{{"data", QJsonObject{{"version", 42}}}}, {{"x-test", "override"}}));
    Answer answer = call("GET", QStringLiteral("/pos-core/menu-version"), {}, token);
    QCOMPARE(answer.status, 200);
    // Read as a number, while the demo's own version is the string "1". The two cannot be confused
    // when the override is taken away again.
    QCOMPARE(answer.json.value("data")["version"].toInt(), 42);
    QCOMPARE(answer.headers.value("x-test"), QByteArray("override"));

    // A refusal and an unreadable body can be set as well; other methods on the path stay untouched.
    QVERIFY(m_server.setRawReply("GET", "/api/v1/pos-tables/all", 200, "not json"));
    // The raw reply was set with the full path including /api/v1, and this shorter path reaches
    // it.
    answer = call("GET", QStringLiteral("/pos-tables/all"), {}, token);
    QCOMPARE(answer.body, QByteArray("not json"));
    QVERIFY(m_server.setReply("PUT", "/common-auth/ping", 403, QJsonObject{{"message", "No."}}));
    QCOMPARE(call("PUT", QStringLiteral("/common-auth/ping"), {}, token).status, 403);

    QVERIFY(m_server.clearReply("GET", "/pos-core/menu-version"));
    answer = call("GET", QStringLiteral("/pos-core/menu-version"), {}, token);
    QCOMPARE(answer.headers.value("x-test"), QByteArray());
    // The demo answers by itself again once the override has been cleared.
    QCOMPARE(answer.json.value("data")["version"].toString(), QStringLiteral("1"));

    // A reply without a path is refused by the control port itself.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("control POST /reply failed \\(400\\)"));
    QVERIFY(!m_server.setReply("GET", QString(), 200));
}

// An empty path matches any request. The last row sets a failure for one path and asks for
// another, so its expected status is the normal 200.
void TestFakeServer::failNextFailsOnlyTheNextRequests_data() {
    QTest::addColumn<QString>("failPath");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("requestPath");
    QTest::addColumn<int>("expectedStatus");
    QTest::addColumn<int>("expectedError");

    const int unavailable = int(QNetworkReply::ServiceUnavailableError);
    QTest::newRow("503 on that path")
        << "/pos-core/initial-data" << 1 << "/pos-core/initial-data" << 503 << unavailable;
    QTest::newRow("503 twice") << "/pos-core/initial-data" << 2 << "/pos-core/initial-data" << 503
                               << unavailable;
    QTest::newRow("any path") << "" << 1 << "/pos-tables/all" << 503 << unavailable;
    QTest::newRow("another path is spared")
        << "/pos-core/initial-data" << 1 << "/pos-tables/all" << 200 << int(QNetworkReply::NoError);
}

void TestFakeServer::failNextFailsOnlyTheNextRequests() {
    QFETCH(QString, failPath);
    QFETCH(int, count);
    QFETCH(QString, requestPath);
    QFETCH(int, expectedStatus);
    QFETCH(int, expectedError);

    // The token is fetched before the failure is set. With an empty path the sign-in itself would
    // use up the failure.
    const QString token = signIn();
    FakeServer::Failure failure;
    failure.path = failPath;
    failure.count = count;
    QVERIFY2(m_server.failNext(failure), qPrintable(m_server.errorString()));

    for (int i = 0; i < count; ++i) {
        const Answer failed = call("GET", requestPath, {}, token);
        QCOMPARE(failed.status, expectedStatus);
        QCOMPARE(int(failed.error), expectedError);
    }
    // After exactly the given number of failures the same request must succeed. In the spared-path
    // row the failure is still waiting and goes with the next reset.
    QCOMPARE(call("GET", requestPath, {}, token).status, 200);
}

void TestFakeServer::resetConnectionReachesTheCaller() {
    const QString token = signIn();
    // Qt quietly sends a request again when its connection is reset, so keep resetting until it gives up.
    FakeServer::Failure failure;
    failure.path = QStringLiteral("/pos-tables/all");
    failure.mode = FakeServer::FailMode::reset;
    // More than Qt's own repeats use up, so each attempt meets a reset.
    failure.count = 20;
    QVERIFY(m_server.failNext(failure));
    QCOMPARE(call("GET", QStringLiteral("/pos-tables/all"), {}, token).error,
             QNetworkReply::RemoteHostClosedError);

    // Some of the 20 are still pending and would hit the next request.
    QVERIFY(m_server.clearFailures());
    QCOMPARE(call("GET", QStringLiteral("/pos-tables/all"), {}, token).status, 200);
}

void TestFakeServer::stalledRequestIsNeverAnswered() {
    const QString token = signIn();
    FakeServer::Failure failure;
    failure.path = QStringLiteral("/pos-tables/all");
    failure.mode = FakeServer::FailMode::stall;
    QVERIFY(m_server.failNext(failure));

    // Built by hand because call() waits for the answer, which never comes here.
    QNetworkRequest request(m_server.apiUrl(QStringLiteral("/pos-tables/all")));
    request.setSslConfiguration(m_server.sslConfiguration());
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    std::unique_ptr<QNetworkReply> stalled(m_net.get(request));

    // A request is recorded when it arrives and not when it is answered, so the stalled one can be
    // seen on the server's side.
    const auto arrived = [this] {
        const QList<RecordedRequest> seen = m_server.requests();
        return std::any_of(seen.cbegin(), seen.cend(),
                           [](const RecordedRequest& r) { return r.path == "/api/v1/pos-tables/all"; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(arrived(), kWaitMs);
    // Another request is answered while the stalled one still waits.
    QCOMPARE(call("GET", QStringLiteral("/pos-core/menu-version"), {}, token).status, 200);
    QVERIFY(!stalled->isFinished());
    // Ends the request on the client's side; otherwise it would stay open on the shared access
    // manager.
    stalled->abort();
}

// Three ways in which a till can be left not knowing whether its payment went through.
void TestFakeServer::aRequestHandledWithoutItsReply_data() {
    QTest::addColumn<FakeServer::FailMode>("mode");
    QTest::newRow("cut") << FakeServer::FailMode::cut;
    QTest::newRow("oversize") << FakeServer::FailMode::oversize;
    QTest::newRow("hold") << FakeServer::FailMode::hold;
}

// The server settles T2 every time; only what becomes of its reply differs.
void TestFakeServer::aRequestHandledWithoutItsReply() {
    QFETCH(FakeServer::FailMode, mode);
    const QString token = signIn();
    FakeServer::Failure failure;
    failure.path = QStringLiteral("/pos-checkout");
    // Limits the failure to POST, so that other methods on this path would not use it up.
    failure.method = QStringLiteral("POST");
    failure.mode = mode;
    QVERIFY(m_server.failNext(failure));

    QNetworkRequest request(m_server.apiUrl(QStringLiteral("/pos-checkout")));
    request.setSslConfiguration(m_server.sslConfiguration());
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QByteArray settle = R"({"tableSessionId":"ses-t2","payments":[{"method":"Cash","amount":1649.8}]})";
    // Declared before the reply, so it is destroyed after it: Qt reads from this device for as
    // long as the request runs.
    UnrewindableBody body(settle);
    std::unique_ptr<QNetworkReply> reply(m_net.post(request, &body));
    // Attached before the event loop runs again, so the arrival of the headers cannot be missed.
    QSignalSpy headed(reply.get(), &QNetworkReply::metaDataChanged);
    // Asks the server's own data and not the reply, because the reply is the part that goes
    // missing.
    const auto settled = [this] { return m_server.data().value("settlements").toArray().size(); };
    QTRY_COMPARE_WITH_TIMEOUT(settled(), 1, kWaitMs);

    switch (mode) {
    case FakeServer::FailMode::cut:
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kWaitMs);
        // The connection ended before any status line, so the attribute is invalid rather than 0.
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute), QVariant());
        QVERIFY(reply->error() != QNetworkReply::NoError);
        break;
    case FakeServer::FailMode::oversize:
        // The status comes, with a length well over 16 MiB, and hardly any of the body.
        QTRY_VERIFY_WITH_TIMEOUT(!headed.isEmpty(), kWaitMs);
        // The status alone says that the settlement worked, even though the body is not going to
        // arrive in full.
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
        QVERIFY(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > 16 * 1024 * 1024);
        // Stops here, because waiting for the announced length would only run into a time limit.
        reply->abort();
        break;
    // The hold case. The reply exists on the server and is sent when the test asks for it.
    default:
        // Gives a reply that was wrongly sent time to arrive, so that the check after it means
        // something.
        QTest::qWait(200);
        QVERIFY(!reply->isFinished());
        // Returns how many replies were let go: one now, and none on the second call further down.
        QCOMPARE(m_server.releaseHeld(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kWaitMs);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
        QCOMPARE(QJsonDocument::fromJson(reply->readAll())["data"]["orderNumber"].toString(),
                 QStringLiteral("501"));
        QCOMPARE(m_server.releaseHeld(), 0);
        break;
    }
    // Still one settlement after everything. A request that had been sent and handled twice would
    // show here.
    QCOMPARE(settled(), 1);
    const Answer table = call("GET", QStringLiteral("/pos-tables/session/tbl-t2"), {}, token);
    QCOMPARE(table.status, 200);
    // The table has no open session left, so a till that asks again can find out that the bill was
    // paid.
    QVERIFY(table.json.value("data").toObject().value("session").isNull());
}

void TestFakeServer::recordsRequestsWithTheirHeaders() {
    const QString token = signIn();
    // Removes the sign-in's own record, so that the request under test is the only one.
    QVERIFY(m_server.clearRequests());
    QVERIFY(m_server.requests().isEmpty());

    call("POST", QStringLiteral("/pos-orders/create?source=till&page=2"),
         QJsonObject{{"orderType", "DINE_IN"}}, token,
         {{"x-device-id", "0123456789abcdef0123456789abcdef"}, {"x-print-ledger", "1"}});

    const QList<RecordedRequest> seen = m_server.requests();
    QCOMPARE(seen.size(), 1);
    const RecordedRequest& r = seen.first();
    QCOMPARE(r.server, QStringLiteral("https"));
    QCOMPARE(r.method, QStringLiteral("POST"));
    // The query string is split off: path and parameters are recorded apart.
    QCOMPARE(r.path, QStringLiteral("/api/v1/pos-orders/create"));
    QCOMPARE(r.query.value("source"), QStringLiteral("till"));
    QCOMPARE(r.query.value("page"), QStringLiteral("2"));
    // Looked up here in mixed case and elsewhere in lower case, so the spelling of a header name
    // must not matter.
    QCOMPARE(r.header("Authorization"), "Bearer " + token);
    QCOMPARE(r.header("X-Device-Id"), QStringLiteral("0123456789abcdef0123456789abcdef"));
    QCOMPARE(r.header("x-print-ledger"), QStringLiteral("1"));
    QCOMPARE(r.header("content-type"), QStringLiteral("application/json"));
    QCOMPARE(r.body.toObject().value("orderType").toString(), QStringLiteral("DINE_IN"));

    QVERIFY(m_server.clearRequests());
    QVERIFY(m_server.requests().isEmpty());
}

void TestFakeServer::clockPortAnswersWithItsDate_data() {
    QTest::addColumn<qint64>("offsetSeconds");
    QTest::newRow("in step") << qint64(0);
    QTest::newRow("server an hour ahead") << qint64(3600);
    QTest::newRow("server two days behind") << qint64(-2 * 86400);
}

void TestFakeServer::clockPortAnswersWithItsDate() {
    QFETCH(qint64, offsetSeconds);
    // The table is in seconds and the server takes milliseconds, so an hour becomes 3600000.
    QVERIFY(m_server.setClockOffset(offsetSeconds * 1000));

    // HTTP dates use English day and month names, hence the C locale. 'GMT' is matched as plain
    // text and sets no zone, so the result is marked as UTC afterwards; otherwise it would count
    // as local time.
    const auto dateOf = [](const Answer& answer) {
        QDateTime date = QLocale::c().toDateTime(QString::fromLatin1(answer.headers.value("date")),
                                                 QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
        date.setTimeZone(QTimeZone::utc());
        return date;
    };
    // Seconds by which the server is behind. For a clock one hour ahead this is about -3600, and
    // adding the offset of 3600 brings it near 0; the checks allow a minute for delays.
    const auto skewOf = [](const QDateTime& date) { return date.secsTo(QDateTime::currentDateTimeUtc()); };

    // Plain http, as the clock port speaks no TLS and needs no token.
    QNetworkRequest probe(QUrl(QStringLiteral("http://%1/").arg(m_server.clockHost())));
    const Answer head = finish(m_net.head(probe));
    QCOMPARE(head.status, 200);
    const QDateTime date = dateOf(head);
    QVERIFY2(date.isValid(), head.headers.value("date").constData());
    QVERIFY(qAbs(skewOf(date) + offsetSeconds) < 60);

    // The API's replies carry the same clock.
    const Answer api = call("GET", QStringLiteral("/pos-core/menu-version"));
    // Sent without a token: the Date header is what counts here, whatever the status.
    QVERIFY(qAbs(skewOf(dateOf(api)) + offsetSeconds) < 60);
}

void TestFakeServer::clockRepliesCanBeSteered() {
    QVERIFY(m_server.setClockReply(302, {{"Location", "http://127.0.0.1/elsewhere"}}));
    QNetworkRequest probe(QUrl(QStringLiteral("http://%1/").arg(m_server.clockHost())));
    // Qt would otherwise follow the redirect, and the test would see the outcome of that instead
    // of the 302 itself.
    probe.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const Answer redirect = finish(m_net.head(probe));
    QCOMPARE(redirect.status, 302);
    QCOMPARE(redirect.headers.value("location"), QByteArray("http://127.0.0.1/elsewhere"));
    // A steered reply still carries its date unless that header is overridden too.
    QVERIFY(!redirect.headers.value("date").isEmpty());

    QVERIFY(m_server.setReply("GET", "/pos-core/menu-version", 200, QJsonObject{}, {{"Date", QString()}}));
    const Answer undated = call("GET", QStringLiteral("/pos-core/menu-version"));
    QCOMPARE(undated.status, 200);
    // The override named Date without giving it a value, and the reply came without the header.
    // This is how a test gets an undated answer.
    QVERIFY(!undated.headers.contains("date"));

    FakeServer::Failure down;
    // Aims the failure at the clock port, so API requests do not use it up.
    down.clockPort = true;
    down.mode = FakeServer::FailMode::reset;
    // Again more than Qt's repeats need. What is left over stays pending until the next reset.
    down.count = 20;
    QVERIFY(m_server.failNext(down));
    QCOMPARE(finish(m_net.head(probe)).error, QNetworkReply::RemoteHostClosedError);
}

// Walks through a whole session: open packet, joining the namespace, pushes from the server, and
// an event with an acknowledgement. Each step waits for its packet because the next one builds on
// it.
void TestFakeServer::socketHandshakeAndEvents() {
    const QString token = signIn();
    const QString restaurant = restaurantId(token);
    const QString deviceId = QStringLiteral("00112233445566778899aabbccddeeff");

    SocketPeer peer(m_server);
    QTRY_VERIFY_WITH_TIMEOUT(!peer.messages.isEmpty(), kWaitMs);
    const QString open = peer.messages.first();
    QVERIFY2(open.startsWith('0'), qPrintable(open));
    // The open packet is the digit 0 followed by JSON, so the first character is skipped before
    // parsing.
    QVERIFY(!QJsonDocument::fromJson(open.mid(1).toUtf8())["sid"].toString().isEmpty());

    peer.socket.sendTextMessage(authPacket(
        {{"token", token}, {"deviceId", deviceId}, {"ledger", "1"}, {"restaurantId", restaurant}}));
    QTRY_VERIFY_WITH_TIMEOUT(!peer.firstStartingWith("40/pos,").isEmpty(), kWaitMs);
    const QString joined = peer.firstStartingWith("40/pos,");
    // The prefix 40/pos, is 7 characters long and the JSON starts right after it. A session id in
    // it means that the server accepted the credentials.
    QVERIFY2(!QJsonDocument::fromJson(joined.mid(7).toUtf8())["sid"].toString().isEmpty(),
             qPrintable(joined));

    // The server lists the socket with the ids sent in the credentials, which shows that they were
    // read and not just let through.
    const QJsonArray sockets = m_server.sockets();
    QCOMPARE(sockets.size(), 1);
    QCOMPARE(sockets.first()["deviceId"].toString(), deviceId);
    QCOMPARE(sockets.first()["restaurantId"].toString(), restaurant);

    // The server pushes to the restaurant's room; another restaurant's room reaches nobody.
    QCOMPARE(
        m_server.emitEvent("sync:invalidate", {QJsonObject{{"scopes", QJsonArray{"tables"}}}}, "elsewhere"),
        0);
    QCOMPARE(
        m_server.emitEvent("sync:invalidate", {QJsonObject{{"scopes", QJsonArray{"tables"}}}}, restaurant),
        1);
    // 42 marks an event: a message, then the event type, then the namespace.
    QTRY_VERIFY_WITH_TIMEOUT(!peer.firstStartingWith("42/pos,").isEmpty(), kWaitMs);
    QCOMPARE(peer.firstStartingWith("42/pos,"),
             QStringLiteral(R"(42/pos,["sync:invalidate",{"scopes":["tables"]}])"));
    // The device id from the credentials also puts the socket into a room of its own, so a ticket
    // can be sent to a single till.
    QCOMPARE(m_server.emitToRoom("device:" + deviceId, "print:ticket", {QJsonObject{{"id", "t1"}}}), 1);

    // The till's emits are recorded and acknowledged with the reply set for the event.
    QVERIFY(m_server.setAck("print:hub:query", QJsonObject{{"online", false}, {"hubs", QJsonArray{}}}));
    // The 5 between the comma and the bracket is the acknowledgement number. The answer must bring
    // it back as 43/pos,5 so that the sender can match it.
    peer.socket.sendTextMessage(QStringLiteral(R"(42/pos,5["print:hub:query",{}])"));
    QTRY_VERIFY_WITH_TIMEOUT(!peer.firstStartingWith("43/pos,").isEmpty(), kWaitMs);
    const QString ack = peer.firstStartingWith("43/pos,");
    QVERIFY2(ack.startsWith("43/pos,5["), qPrintable(ack));
    // Skips 7 characters of prefix and the one-digit number. The reply is wrapped in an array, as
    // an acknowledgement is a list of arguments.
    QCOMPARE(QJsonDocument::fromJson(ack.mid(8).toUtf8()).array(),
             (QJsonArray{QJsonObject{{"online", false}, {"hubs", QJsonArray{}}}}));
    const QJsonArray events = m_server.socketEvents();
    // One entry: the events pushed by the server are not counted, only what the till sent.
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first()["event"].toString(), QStringLiteral("print:hub:query"));
    QCOMPARE(events.first()["withAck"].toBool(), true);
}

void TestFakeServer::socketRefusesBadAuth_data() {
    QTest::addColumn<bool>("realToken");
    QTest::addColumn<QString>("restaurant");
    QTest::newRow("made-up token") << false << QString();
    // The token is real but the restaurant is not its own, so the server has to compare the two
    // and not just look up the token.
    QTest::newRow("token of another restaurant") << true << QStringLiteral("elsewhere");
}

void TestFakeServer::socketRefusesBadAuth() {
    QFETCH(bool, realToken);
    QFETCH(QString, restaurant);

    const QString token = realToken ? signIn() : QStringLiteral("deadbeef");
    SocketPeer peer(m_server);
    QTRY_VERIFY_WITH_TIMEOUT(!peer.messages.isEmpty(), kWaitMs);
    peer.socket.sendTextMessage(
        authPacket({{"token", token}, {"deviceId", ""}, {"ledger", "1"}, {"restaurantId", restaurant}}));
    // 44 is the packet for a refused connect, and like the accepting one it has JSON after 7
    // characters.
    QTRY_VERIFY_WITH_TIMEOUT(!peer.firstStartingWith("44/pos,").isEmpty(), kWaitMs);
    const QString refusal = peer.firstStartingWith("44/pos,");
    QVERIFY2(!QJsonDocument::fromJson(refusal.mid(7).toUtf8())["message"].toString().isEmpty(),
             qPrintable(refusal));
    // A refused peer must get no accepting packet and must not appear in the server's list, or it
    // could still receive pushes.
    QVERIFY(peer.firstStartingWith("40/pos,").isEmpty());
    QVERIFY(m_server.sockets().isEmpty());
}

void TestFakeServer::droppedSocketsAndRefusedConnections() {
    const QString token = signIn();
    const QString restaurant = restaurantId(token);
    // Kept for both joins: the same token is good again after the server has dropped the socket.
    const QJsonObject auth{{"token", token}, {"deviceId", ""}, {"ledger", "1"}, {"restaurantId", restaurant}};

    SocketPeer peer(m_server);
    QTRY_VERIFY_WITH_TIMEOUT(!peer.messages.isEmpty(), kWaitMs);
    peer.socket.sendTextMessage(authPacket(auth));
    QTRY_VERIFY_WITH_TIMEOUT(!peer.firstStartingWith("40/pos,").isEmpty(), kWaitMs);

    // Watches before the drop, so that a quick disconnect is not missed.
    QSignalSpy closed(&peer.socket, &QWebSocket::disconnected);
    // Returns the number of sockets dropped. The argument also keeps new ones out, long enough for
    // the next peer to be turned down.
    QCOMPARE(m_server.dropSockets(600000), 1);
    QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, kWaitMs);

    // While refusing, the upgrade itself is turned down.
    SocketPeer refused(m_server);
    QSignalSpy refusedClosed(&refused.socket, &QWebSocket::disconnected);
    QTRY_COMPARE_WITH_TIMEOUT(refusedClosed.size(), 1, kWaitMs);
    // Never opened and no packet received: the peer was stopped at the upgrade and not after the
    // open packet.
    QVERIFY(!refused.opened);
    QVERIFY(refused.messages.isEmpty());

    // Ends the refusal early, so a new peer can go through the full handshake again.
    QVERIFY(m_server.refuseSockets(0));
    SocketPeer again(m_server);
    QTRY_VERIFY_WITH_TIMEOUT(!again.messages.isEmpty(), kWaitMs);
    again.socket.sendTextMessage(authPacket(auth));
    QTRY_VERIFY_WITH_TIMEOUT(!again.firstStartingWith("40/pos,").isEmpty(), kWaitMs);
}

KELVANE_TEST_GUILESS_MAIN(TestFakeServer)
#include "test_fake_server.moc"
