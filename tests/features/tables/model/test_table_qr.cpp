// ctest-label: integration
// A table's customer QR code from the fake restaurant server: what a reply reads as, the two calls
// and their refusals, and the module grid drawn on screen.

#include "features/tables/model/table_qr.h"

#include "core/api/session_store_provider.h"
#include "platform/memory_secure_store.h"
#include "support/fake_server.h"

#include <QJsonDocument>
#include <QTest>

#include "support/caught.h"
#include "support/test_main.h"
#include <memory>

// Checks how a QR reply is parsed, requested, refused and turned into modules. One fake server
// runs for the whole class. Before each test and each data row, init() resets it, builds a new
// container, logs in and saves the token in the session store. It then clears the recorded
// requests, so posts() returns just what the test itself sent. The metatype declaration lets an
// optional payload be a test column.
Q_DECLARE_METATYPE(std::optional<QrPayload>)

namespace {

// Text that does not parse to an object comes out as an empty object, so a typo in a row looks
// like a reply without data, not like a parse error.
QJsonValue qrJson(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace

class TestTableQr : public QObject {
    Q_OBJECT

private:
    FakeServer m_server;
    std::unique_ptr<ProviderContainer> m_container;

    // Looks the client up in the current container on each call, so it is usable only between
    // init() and cleanup().
    std::shared_ptr<HttpClient> client() { return m_container->read(httpClientProvider); }
    QList<RecordedRequest> posts();

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void readsReplies_data();
    void readsReplies();
    void wrongKindsFail_data();
    void wrongKindsFail();
    void currentThenNewCode();
    void idIsOneSegment();
    void failures_data();
    void failures();
    void modulesAreLevelLWithoutMargin();
};

// Keeps the order of the server's record, which lets tests address their calls by index.
QList<RecordedRequest> TestTableQr::posts() {
    QList<RecordedRequest> out;
    for (const RecordedRequest& request : m_server.requests())
        if (request.method == QLatin1String("POST") &&
            request.path.startsWith(QLatin1String("/api/v1/pos-qr/")))
            out.append(request);
    return out;
}

void TestTableQr::initTestCase() {
    // QVERIFY2 leaves the slot on failure, so the environment is not touched when the server did
    // not start.
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.applyToEnvironment();
}

void TestTableQr::init() {
    QVERIFY2(m_server.reset(), qPrintable(m_server.errorString()));
    // A new container for each test keeps provider state from leaking into the next one.
    m_container = std::make_unique<ProviderContainer>(std::vector<Override>{
        secureStorageProvider.overrideWithValue(std::make_shared<MemorySecureStore>()),
    });
    HttpClient& http = *client();
    const HttpReply login = QCoro::waitFor(http.post(QStringLiteral("/common-auth/staff-login"),
                                                     QJsonObject{{"username", "cashier"}, {"pin", "1234"}}));
    const QString token = login.body[QLatin1String("data")][QLatin1String("accessToken")].toString();
    // A missing key in the lookups above ends as an empty string. Stopping here shows a failed
    // login as such, not as a refusal in some later call.
    QVERIFY(!token.isEmpty());
    QCoro::waitFor(m_container->read(sessionStoreProvider)->save(token));
    // Must come after the login, which the server has recorded too.
    QVERIFY(m_server.clearRequests());
}

void TestTableQr::cleanup() {
    m_container.reset();
}

void TestTableQr::readsReplies_data() {
    QTest::addColumn<QJsonValue>("body");
    QTest::addColumn<std::optional<QrPayload>>("payload");

    QTest::newRow("link and name") << qrJson(R"({"data":{"url":"https://q.test/t/1","tableName":"T2"}})")
                                   << std::optional(QrPayload{"https://q.test/t/1", "T2"});
    QTest::newRow("plain http") << qrJson(R"({"data":{"url":"http://q.test/t/1","tableName":"T2"}})")
                                << std::optional(QrPayload{"http://q.test/t/1", "T2"});
    // The payload itself carries the fallback name, so its users need none of their own.
    QTest::newRow("no table name prints Table") << qrJson(R"({"data":{"url":"https://q.test/t/1"}})")
                                                << std::optional(QrPayload{"https://q.test/t/1", "Table"});
    QTest::newRow("empty url") << qrJson(R"({"data":{"url":"","tableName":"T2"}})")
                               << std::optional<QrPayload>();
    QTest::newRow("no url") << qrJson(R"({"data":{"tableName":"T2"}})") << std::optional<QrPayload>();
    // The link stands beside "data" instead of inside it and is not picked up.
    QTest::newRow("no data") << qrJson(R"({"url":"https://q.test/t/1"})") << std::optional<QrPayload>();
    // Guests' phones open whatever the code holds.
    QTest::newRow("a script is no link")
        << qrJson(R"({"data":{"url":"javascript:go"}})") << std::optional<QrPayload>();
    QTest::newRow("a phone number is no link")
        << qrJson(R"({"data":{"url":"tel:+9771234"}})") << std::optional<QrPayload>();
    QTest::newRow("a file is no link")
        << qrJson(R"({"data":{"url":"file:///etc/passwd"}})") << std::optional<QrPayload>();
    // The scheme is an accepted one, so checking the scheme alone would let this through.
    QTest::newRow("no host") << qrJson(R"({"data":{"url":"https://"}})") << std::optional<QrPayload>();
}

void TestTableQr::readsReplies() {
    QFETCH(QJsonValue, body);
    QFETCH(std::optional<QrPayload>, payload);
    QCOMPARE(QrPayload::fromResponse(body), payload);
}

void TestTableQr::wrongKindsFail_data() {
    QTest::addColumn<QJsonValue>("body");
    QTest::newRow("data is a list") << qrJson(R"({"data":["https://q.test"]})");
    QTest::newRow("url is a number") << qrJson(R"({"data":{"url":5}})");
    // A good link does not save the reply: a name of the wrong kind throws, whereas a missing name
    // falls back to "Table".
    QTest::newRow("tableName is an object") << qrJson(R"({"data":{"url":"https://q.test","tableName":{}}})");
}

void TestTableQr::wrongKindsFail() {
    QFETCH(QJsonValue, body);
    QVERIFY_THROWS_EXCEPTION(QrLoadFailure, QrPayload::fromResponse(body));
}

void TestTableQr::currentThenNewCode() {
    const std::optional<QrPayload> first = QCoro::waitFor(loadTableQr(client(), "tbl-t2", false));
    // QVERIFY returns from the slot on an empty optional, so the dereferences below are not
    // reached without a payload.
    QVERIFY(first);
    QCOMPARE(first->tableName, QStringLiteral("T2"));
    QList<RecordedRequest> sent = posts();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].path, QStringLiteral("/api/v1/pos-qr/print/tbl-t2"));
    QVERIFY(sent[0].bodyText.isEmpty());

    // Asking again gives the same link; a new code gives another one.
    const std::optional<QrPayload> again = QCoro::waitFor(loadTableQr(client(), "tbl-t2", false));
    QCOMPARE(again, first);
    const std::optional<QrPayload> renewed = QCoro::waitFor(loadTableQr(client(), "tbl-t2", true));
    QVERIFY(renewed);
    QVERIFY(renewed->url != first->url);
    sent = posts();
    // One request per load since the start of the test: print, print, reprint. Index 2 is
    // therefore the renewal.
    QCOMPARE(sent.size(), 3);
    QCOMPARE(sent[2].path, QStringLiteral("/api/v1/pos-qr/reprint/tbl-t2"));
}

void TestTableQr::idIsOneSegment() {
    // failureOf hands the failure back as a value, so the test can go on to look at the request
    // that was sent.
    const Caught caught = QCoro::waitFor(failureOf(loadTableQr(client(), "a/../b", false)));
    QVERIFY(caught.error); // no such table
    const QList<RecordedRequest> sent = posts();
    QCOMPARE(sent.size(), 1);
    // Both slashes are escaped, which keeps the id in one path segment. Left bare, "a/../b" could
    // be resolved to "b" and ask for another table.
    QCOMPARE(sent[0].path, QStringLiteral("/api/v1/pos-qr/print/a%2F..%2Fb"));
}

void TestTableQr::failures_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QJsonValue>("body");
    QTest::addColumn<QString>("text");

    // The leading "Exception: " is cut off before the server's message is shown.
    QTest::newRow("the server's words")
        << 403 << qrJson(R"({"message":"Exception: QR ordering is off."})") << "QR ordering is off.";
    QTest::newRow("no message") << 400 << qrJson(R"({"error":"Bad"})")
                                << "Could not get a QR for this table.";
    QTest::newRow("no body") << 404 << QJsonValue(QJsonValue::Undefined)
                             << "Could not get a QR for this table.";
}

void TestTableQr::failures() {
    QFETCH(int, status);
    QFETCH(QJsonValue, body);
    QFETCH(QString, text);
    // The path is given without the /api/v1 prefix that recorded requests carry. The reset in
    // init() comes before the next row.
    QVERIFY(m_server.setReply("POST", "/pos-qr/print/tbl-t2", status, body));
    const Caught caught = QCoro::waitFor(failureOf(loadTableQr(client(), "tbl-t2", false)));
    QVERIFY(caught.error);
    QCOMPARE(qrFailureText(caught.error), text);
}

void TestTableQr::modulesAreLevelLWithoutMargin() {
    // 16 bytes fit version 1 (21 modules) only at level L.
    const QList<QList<bool>> small = qrModules(QStringLiteral("https://q.t/abcd"));
    QCOMPARE(small.size(), 21);
    QCOMPARE(small[0].size(), 21);
    // Finder patterns sit in the corners: the grid has no quiet zone of its own.
    QVERIFY(small[0][0] && small[0][20] && small[20][0]);
    // 17 bytes is the most that version 1 holds at level L; the 18th byte on the next line moves
    // to version 2 with 25 modules.
    QCOMPARE(qrModules(QStringLiteral("https://q.t/abcde")).size(), 21);
    QCOMPARE(qrModules(QStringLiteral("https://q.t/abcdef")).size(), 25);
    // The largest QR code holds 2953 bytes at level L, so 3000 cannot be encoded and the grid
    // comes back empty.
    QVERIFY(qrModules(QString(3000, u'a')).isEmpty());
}

KELVANE_TEST_GUILESS_MAIN(TestTableQr)
#include "test_table_qr.moc"
