// ctest-label: integration
// The clock probe against the fake server's plain-HTTP port.

#include "core/api/clock_check.h"
#include "support/fake_server.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include "support/test_main.h"
#include <chrono>

using namespace std::chrono_literals;

namespace {

// Runs the probe to its end and returns its result. The first limit is for connecting and the
// second for the reply, so a row with a silent server ends after about two seconds.
std::optional<ClockSkew> probe(const QString& host) {
    return QCoro::waitFor(probeClockSkew(ClockProbeOptions{host, 2s, 2s}));
}

} // namespace

class TestClockProbe : public QObject {
    Q_OBJECT

private:
    FakeServer m_server;

private slots:
    void initTestCase();
    void init();
    void probe_data();
    void probe();
    void probeSendsAPlainHead();
    void probeUsesTheConfiguredHost();
    void theReplyHasItsOwnLimit();
};

void TestClockProbe::initTestCase() {
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.applyToEnvironment();
}

void TestClockProbe::init() {
    QVERIFY2(m_server.reset(), qPrintable(m_server.errorString()));
}

// The first column is a key that probe() turns into a server set-up. "date" has no branch there
// and leaves the server answering normally.
void TestClockProbe::probe_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("measured");

    QTest::newRow("answer with a date") << "date" << true;
    QTest::newRow("redirect still gives its date") << "redirect" << true;
    QTest::newRow("answer without a date") << "no date" << false;
    QTest::newRow("server that never answers") << "stall" << false;
    QTest::newRow("nobody listening") << "closed" << false;
    QTest::newRow("empty host sends nothing") << "empty" << false;
}

void TestClockProbe::probe() {
    QFETCH(QString, server);
    QFETCH(bool, measured);

    QVERIFY(m_server.setClockOffset(2 * 3'600'000)); // the server two hours ahead: this computer is behind
    QString host = m_server.clockHost();
    QTcpServer closed;
    if (server == QLatin1String("redirect")) {
        // Names under .invalid never resolve, so the date can only come from the 302 reply itself
        // and not from following the redirect.
        QVERIFY(m_server.setClockReply(
            302, {{QStringLiteral("Location"), QStringLiteral("https://example.invalid/")}}));
    } else if (server == QLatin1String("no date")) {
        QVERIFY(m_server.setClockReply(200, {{QStringLiteral("Date"), QString()}}));
    } else if (server == QLatin1String("stall")) {
        FakeServer::Failure stall;
        stall.mode = FakeServer::FailMode::stall;
        stall.clockPort = true;
        QVERIFY(m_server.failNext(stall));
    } else if (server == QLatin1String("closed")) {
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        // The port is read before closing, since a closed QTcpServer reports port 0. Listening
        // first and then closing gives a port that was free a moment ago and has no listener now.
        host = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
        closed.close();
    } else if (server == QLatin1String("empty")) {
        host.clear();
    }

    const std::optional<ClockSkew> skew = ::probe(host);
    m_server.clearFailures();
    QCOMPARE(skew.has_value(), measured);
    // The expected skew is -7,200,000 ms, so adding two hours should give about zero. The five
    // seconds of room cover the time of the request and the Date header, which holds whole seconds
    // only.
    if (skew)
        QVERIFY2(qAbs(skew->count() + 2 * 3'600'000) < 5'000, qPrintable(QString::number(skew->count())));
    // The missing result alone would not show this: the probe must stop before it sends a request.
    if (server == QLatin1String("empty"))
        QVERIFY(m_server.requests().isEmpty());
}

void TestClockProbe::probeSendsAPlainHead() {
    QVERIFY(::probe(m_server.clockHost()));
    const QList<RecordedRequest> requests = m_server.requests();
    // One request is the whole probe; a retry or a second method would show up here.
    QCOMPARE(requests.size(), 1);
    const RecordedRequest& request = requests.first();
    QCOMPARE(request.server, QStringLiteral("http"));
    QCOMPARE(request.method, QStringLiteral("HEAD"));
    QCOMPARE(request.path, QStringLiteral("/"));
    QCOMPARE(request.header("user-agent"), QStringLiteral("KelvanePOS"));
    QCOMPARE(request.header("accept-encoding"), QStringLiteral("identity"));
    // The probe travels unencrypted, so it must not carry a sign-in token.
    QVERIFY(!request.headers.contains("authorization"));
}

void TestClockProbe::probeUsesTheConfiguredHost() {
    QVERIFY(m_server.setClockOffset(-10 * 60'000));
    // Called without options, so the host comes from the configuration and not from the test.
    const std::optional<ClockSkew> skew = QCoro::waitFor(probeClockSkew());
    QVERIFY(skew);
    // The server is ten minutes behind, so this computer counts as ahead and the skew is about
    // +600,000 ms.
    QVERIFY(qAbs(skew->count() - 10 * 60'000) < 5'000);
    // The first 44 characters reach just into the second sentence, which covers the amount and the
    // direction without repeating the advice.
    QCOMPARE(clockMessage(skew).value_or(QString()).left(44),
             QStringLiteral("This computer's clock is 10 minutes ahead. S"));
}

void TestClockProbe::theReplyHasItsOwnLimit() {
    // Connected at once, answered after longer than the connect limit but well within the reply's.
    QTcpServer slow;
    QVERIFY(slow.listen(QHostAddress::LocalHost));
    // This server lives in the test's own thread. It can answer because QCoro::waitFor keeps the
    // event loop running while the probe is pending.
    QObject::connect(&slow, &QTcpServer::newConnection, &slow, [&slow] {
        QTcpSocket* socket = slow.nextPendingConnection();
        // The 600 ms lie above the 300 ms connect limit and below the 5 s reply limit, so a single
        // limit for both would fail the test. With the socket as context, the timer does nothing
        // if the socket is gone by then.
        QTimer::singleShot(600, socket, [socket] {
            socket->write(
                "HTTP/1.1 200 OK\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\nContent-Length: 0\r\n\r\n");
        });
    });
    const std::optional<ClockSkew> skew = QCoro::waitFor(
        probeClockSkew(ClockProbeOptions{QStringLiteral("127.0.0.1:%1").arg(slow.serverPort()), 300ms, 5s}));
    // The reply carries a date from 1994, so the size of the skew means nothing here; only its
    // presence is checked.
    QVERIFY(skew.has_value());
}

KELVANE_TEST_GUILESS_MAIN(TestClockProbe)
#include "test_clock_probe.moc"
