// ctest-label: unit
// Where the client sends a request, and which addresses get the token and the device id.

#include "core/api/http_client.h"
#include "core/api/server_config.h"
#include "core/api/session_store.h"
#include "platform/memory_secure_store.h"

#include <QTest>
#include "support/test_main.h"

namespace {

// The client is a QObject, which cannot be copied, so the return has to stay a plain construction
// that builds it in the caller's variable. The session store sits on a memory store and the
// callbacks are empty, because the tests here only work out addresses and send nothing.
HttpClient clientOver(const QString& baseUrl) {
    HttpClientOptions options;
    options.baseUrl = baseUrl;
    options.ssl = QSslConfiguration();
    return HttpClient(std::make_shared<SessionStore>(std::make_shared<MemorySecureStore>()), {}, options);
}

// Sets an environment variable for one scope; a null value unsets it.
class ScopedEnv {
public:
    // The old state is read in the initialiser list, before the body changes the variable. Whether
    // it was set is kept apart from its value, since an unset variable and an empty one cannot be
    // told apart by the value alone.
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_previous(qgetenv(name)) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv() {
        if (m_had)
            qputenv(m_name, m_previous);
        else
            qunsetenv(m_name);
    }

private:
    // Kept as a pointer and not copied, so the name must outlive the scope; a string literal does.
    const char* m_name;
    bool m_had;
    QByteArray m_previous;
};

} // namespace

class TestHttpAddress : public QObject {
    Q_OBJECT

private slots:
    void urlFor_data();
    void urlFor();
    void apiAddress_data();
    void apiAddress();
    void clockProbeHost_data();
    void clockProbeHost();
};

void TestHttpAddress::urlFor_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<HttpQuery>("query");
    QTest::addColumn<QString>("url");

    const QString base = QStringLiteral("https://api.example/api/v1/");
    QTest::newRow("one slash between /api/v1 and the path")
        << "/pos-tables/all" << HttpQuery() << "https://api.example/api/v1/pos-tables/all";
    QTest::newRow("path without a leading slash")
        << "pos-tables/all" << HttpQuery() << "https://api.example/api/v1/pos-tables/all";
    // The base ends in a slash and the path begins with two, so runs of slashes must shrink across
    // the join as well as inside the path.
    QTest::newRow("every doubled slash collapses")
        << "//pos-tables///all" << HttpQuery() << "https://api.example/api/v1/pos-tables/all";
    // Inside a value, a bare & or = would start another parameter and a + may be read as a space,
    // so "a b&c=d+e" has to travel as a%20b%26c%3Dd%2Be.
    QTest::newRow("query appended with ?")
        << "/pos-customers/search" << HttpQuery{{"q", "a b&c=d+e"}}
        << "https://api.example/api/v1/pos-customers/search?q=a%20b%26c%3Dd%2Be";
    QTest::newRow("query appended with & after one in the path")
        << "/pos-overview/orders?type=TAKEAWAY" << HttpQuery{{"page", "2"}}
        << "https://api.example/api/v1/pos-overview/orders?type=TAKEAWAY&page=2";
    // The collapsing stops at the question mark: "a//b" is a value here, not a path.
    QTest::newRow("slashes in the query stay")
        << "/x?next=a//b" << HttpQuery() << "https://api.example/api/v1/x?next=a//b";
    // A full address skips both the base and the collapsing, so its doubled slash stays.
    QTest::newRow("https address unchanged") << "https://updates.example//pos/manifest.json" << HttpQuery()
                                             << "https://updates.example//pos/manifest.json";
    QTest::newRow("http address unchanged")
        << "http://api.example/" << HttpQuery{{"a", "1"}} << "http://api.example/?a=1";
}

void TestHttpAddress::urlFor() {
    QFETCH(QString, path);
    QFETCH(HttpQuery, query);
    QFETCH(QString, url);

    const HttpClient client = clientOver(QStringLiteral("https://api.example/api/v1/"));
    // Compared fully encoded, because QUrl's default text form shows some escapes decoded and
    // would hide a missing one.
    QCOMPARE(client.urlFor(path, query).toString(QUrl::FullyEncoded), url);
}

void TestHttpAddress::apiAddress_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("api");

    const QString base = QStringLiteral("https://api.example/api/v1/");
    const QString withPort = QStringLiteral("https://127.0.0.1:8443/api/v1/");
    QTest::newRow("the API server") << base << "https://api.example/api/v1/pos-tables/all" << true;
    QTest::newRow("host in another case") << base << "https://API.Example/x" << true;
    // 443 is the default port of https, so an address with it and one without name the same
    // server.
    QTest::newRow("default port written out") << base << "https://api.example:443/x" << true;
    QTest::newRow("plain http to the same host") << base << "http://api.example/api/v1/x" << false;
    QTest::newRow("another host") << base << "https://updates.example/x" << false;
    // The whole host has to match; a comparison of beginnings would take this one for the API.
    QTest::newRow("a host that only begins alike")
        << base << "https://api.example.attacker.example/x" << false;
    QTest::newRow("same host, another port") << withPort << "https://127.0.0.1:8444/x" << false;
    QTest::newRow("same host and port") << withPort << "https://127.0.0.1:8443/x" << true;
    // What stands before the @ is user info, and the host is only what follows it.
    QTest::newRow("user info does not make it the API")
        << base << "https://api.example@evil.example/x" << false;
}

void TestHttpAddress::apiAddress() {
    QFETCH(QString, base);
    QFETCH(QString, address);
    QFETCH(bool, api);

    const HttpClient client = clientOver(base);
    QCOMPARE(client.isApiAddress(client.urlFor(address)), api);
}

void TestHttpAddress::clockProbeHost_data() {
    QTest::addColumn<QByteArray>("apiHost");
    QTest::addColumn<QByteArray>("clockHost");
    QTest::addColumn<QString>("probeHost");

    QTest::newRow("port 80 of the API host") << QByteArray("api.example") << QByteArray() << "api.example:80";
    QTest::newRow("the API's own port is dropped")
        << QByteArray("api.example:8443") << QByteArray() << "api.example:80";
    // An IPv6 host has colons of its own, so the port begins after the closing bracket: [::1]:8443
    // gives [::1]:80.
    QTest::newRow("IPv6 host") << QByteArray("[::1]:8443") << QByteArray() << "[::1]:80";
    QTest::newRow("set for tests") << QByteArray("127.0.0.1:9443") << QByteArray("127.0.0.1:9080")
                                   << "127.0.0.1:9080";
}

void TestHttpAddress::clockProbeHost() {
    QFETCH(QByteArray, apiHost);
    QFETCH(QByteArray, clockHost);
    QFETCH(QString, probeHost);

    // Both variables stay set for the call and go back in reverse order when the function returns,
    // also when the comparison fails and returns early. A null clock host unsets the second
    // variable, so a value from the surroundings cannot decide the row.
    ScopedEnv api("KELVANE_API_HOST", apiHost);
    ScopedEnv clock("KELVANE_CLOCK_HOST", clockHost);
    QCOMPARE(ServerConfig::clockProbeHost(), probeHost);
}

KELVANE_TEST_GUILESS_MAIN(TestHttpAddress)
#include "test_http_address.moc"
