// ctest-label: unit
// The guard every test runs under: lookups of real names and connections to real addresses are
// refused and counted; loopback goes through, answered without asking any name server.

#include "support/network_guard.h"

#include <QHostInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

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
        QTest::addColumn<int>("family");
        QTest::newRow("localhost") << "localhost" << AF_UNSPEC;
        QTest::newRow("localhost, IPv6 only") << "localhost" << AF_INET6;
        QTest::newRow("a name under localhost") << "till.localhost" << AF_INET;
        QTest::newRow("an IPv4 loopback") << "127.0.0.1" << AF_UNSPEC;
        QTest::newRow("the IPv6 loopback") << "::1" << AF_UNSPEC;
        QTest::newRow("the IPv6 loopback in brackets") << "[::1]" << AF_UNSPEC;
    }
    // Asked the way Qt asks, and answered from the addresses themselves: no name server is asked, also
    // where the hosts file does not know the name.
    void loopbackNamesResolve() {
        QFETCH(QString, name);
        QFETCH(int, family);
        addrinfo hints{};
        hints.ai_family = family;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_ADDRCONFIG;
        addrinfo* found = nullptr;
        QCOMPARE(getaddrinfo(name.toUtf8().constData(), nullptr, &hints, &found), 0);
        int addresses = 0;
        for (const addrinfo* one = found; one; one = one->ai_next, ++addresses) {
            const QHostAddress address(one->ai_addr);
            QVERIFY2(address.isLoopback(), qPrintable(address.toString()));
            QVERIFY(family == AF_UNSPEC || one->ai_family == family);
        }
        freeaddrinfo(found);
        QVERIFY(addresses > 0);
        QVERIFY(kelvane_test::takeRefusedNetworkUse().empty());
    }

    void reverseLookupsStayHere_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("refused"); // empty: answered here
        QTest::newRow("the IPv6 loopback") << "::1"
                                           << "";
        QTest::newRow("an IPv4 loopback") << "127.0.0.1"
                                          << "";
        QTest::newRow("a real address") << "192.0.2.1"
                                        << "a reverse lookup of 192.0.2.1";
    }
    // Qt looks the name of an address up when given one: of loopback that is the address itself.
    void reverseLookupsStayHere() {
        QFETCH(QString, address);
        QFETCH(QString, refused);
        const QHostInfo info = QHostInfo::fromName(address);
        const std::vector<std::string> tried = kelvane_test::takeRefusedNetworkUse();
        if (refused.isEmpty()) {
            QVERIFY(tried.empty());
            QCOMPARE(info.hostName(), address);
        } else {
            QVERIFY(!tried.empty());
            QCOMPARE(QString::fromStdString(tried.front()), refused);
        }
    }

    // The resolver library sends its queries from sockets of its own, past every definition here.
    void theResolverLibraryIsNeverAsked() {
        unsigned char answer[512];
        QCOMPARE(res_query("kitchen-printer.invalid", C_IN, T_A, answer, sizeof answer), -1);
        const std::vector<std::string> refused = kelvane_test::takeRefusedNetworkUse();
        QVERIFY(!refused.empty());
        QCOMPARE(refused.front(), std::string("a name lookup of kitchen-printer.invalid"));
    }

    void datagramsToRealAddressesAreRefused() {
        QUdpSocket socket;
        QCOMPARE(socket.writeDatagram("?", QHostAddress(QStringLiteral("192.0.2.1")), 53), qint64(-1));
        const std::vector<std::string> refused = kelvane_test::takeRefusedNetworkUse();
        QVERIFY(!refused.empty());
        QCOMPARE(refused.front(), std::string("a datagram to 192.0.2.1:53"));
    }

    // A socket made past the C library's functions altogether is still seen while it is open.
    void aSocketOpenedPastTheGuardIsCaught() {
        const int handle = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        QVERIFY(handle >= 0);
        sockaddr_in far{};
        far.sin_family = AF_INET;
        far.sin_port = htons(9);
        inet_pton(AF_INET, "192.0.2.1", &far.sin_addr);
        // A datagram socket's connect only names its peer: nothing is sent.
        const long connected =
            ::syscall(SYS_connect, handle, reinterpret_cast<const sockaddr*>(&far), socklen_t(sizeof far));
        if (connected != 0) {
            ::close(handle);
            QSKIP("this machine has no route beyond loopback to connect a socket to");
        }
        const std::vector<std::string> refused = kelvane_test::takeRefusedNetworkUse();
        ::close(handle);
        QVERIFY(!refused.empty());
        QCOMPARE(refused.front(), std::string("an open socket to 192.0.2.1:9"));
        QVERIFY(kelvane_test::takeRefusedNetworkUse().empty()); // gone with the socket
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
