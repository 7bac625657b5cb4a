// ctest-label: unit
// The guard every test runs under: lookups of real names and connections to real addresses are
// refused and counted; loopback goes through.

#include "support/network_guard.h"

#include <QHostInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "support/test_main.h"

class TestNetworkGuard : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { kelvane_test::takeRefusedNetworkUse(); }

    void aTestGetsNoRealServerByDefault() {
        QVERIFY(qEnvironmentVariable("KELVANE_API_HOST").endsWith(QLatin1String(".invalid")) ||
                qEnvironmentVariable("KELVANE_API_HOST").startsWith(QLatin1String("127.0.0.1")));
    }

    void realNamesAreNotLookedUp_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("a real name") << "api.kelvane.example";
        QTest::newRow("the default of a test") << "no-host-given-to-this-test.invalid";
        QTest::newRow("a name on the local network") << "kitchen-printer.lan";
    }
    void realNamesAreNotLookedUp() {
        QFETCH(QString, name);
        const QHostInfo info = QHostInfo::fromName(name);
        QVERIFY(info.addresses().isEmpty());
        const std::vector<std::string> refused = kelvane_test::takeRefusedNetworkUse();
        QVERIFY(!refused.empty());
        QCOMPARE(QString::fromStdString(refused.front()), QStringLiteral("a name lookup of ") + name);
    }

    void loopbackNamesResolve_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("localhost") << "localhost";
        QTest::newRow("an IPv4 loopback") << "127.0.0.1";
        QTest::newRow("the IPv6 loopback") << "::1";
    }
    void loopbackNamesResolve() {
        QFETCH(QString, name);
        QHostInfo::fromName(name);
        QVERIFY(kelvane_test::takeRefusedNetworkUse().empty());
    }

    void realAddressesAreNotDialled() {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress(QStringLiteral("192.0.2.1")), 9100);
        QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        // Qt tries again once; each try is refused.
        const std::vector<std::string> refused = kelvane_test::takeRefusedNetworkUse();
        QVERIFY(!refused.empty());
        for (const std::string& attempt : refused)
            QCOMPARE(attempt, std::string("a connection to 192.0.2.1:9100"));
    }

    void loopbackIsDialled() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(socket.waitForConnected(5000));
        QVERIFY(kelvane_test::takeRefusedNetworkUse().empty());
    }
};

KELVANE_TEST_GUILESS_MAIN(TestNetworkGuard)
#include "test_network_guard.moc"
