// ctest-label: unit
#include "features/settings/app_settings/hub_identity.h"
#include "platform/platform.h"

#include <QRegularExpression>
#include <QTest>

#include <stdexcept>
#include "support/test_main.h"

namespace {

// A short form of NetworkInterfaceInfo that keeps the table rows readable, with the addresses as
// text.
struct Interface {
    QString name;
    QStringList addresses;
    bool loopback = false;
};

// Keeps the order of the list, which decides between adapters that rank the same.
QList<NetworkInterfaceInfo> interfaces(const QList<Interface>& list) {
    QList<NetworkInterfaceInfo> result;
    for (const Interface& entry : list) {
        NetworkInterfaceInfo info;
        info.name = entry.name;
        info.loopback = entry.loopback;
        for (const QString& address : entry.addresses)
            info.addresses.append(QHostAddress(address));
        result.append(info);
    }
    return result;
}

// The fake platform is in place until this function returns. waitFor() runs the lookup to its end
// before that, so it can't reach the real adapters.
QString lanIpWith(std::function<QList<NetworkInterfaceInfo>(AddressFamilies)> lister) {
    Platform fake;
    fake.networkInterfaces = std::move(lister);
    ScopedPlatform scope(std::move(fake));
    return QCoro::waitFor(localLanIp());
}

} // namespace

// Lets the test table carry this list type. The macro specialises a global template, so it stands
// outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<Interface>)

class TestHubIdentity : public QObject {
    Q_OBJECT

private slots:
    void fingerprintOfAName_data();
    void fingerprintOfAName();
    void fingerprintWithoutAName();
    void defaultLabelIsTheHostName();
    void lanIp_data();
    void lanIp();
    void lanIpWhenListingFails();
};

// Blanks around the name and the case of its letters don't count, so all three rows give the code
// of "abc".
void TestHubIdentity::fingerprintOfAName_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("fingerprint");
    QTest::newRow("abc") << "abc"
                         << "MJ4R";
    QTest::newRow("upper case with a blank") << "ABC "
                                             << "MJ4R";
    QTest::newRow("blanks around") << "  aBc\t"
                                   << "MJ4R";
}

void TestHubIdentity::fingerprintOfAName() {
    QFETCH(QString, host);
    QFETCH(QString, fingerprint);
    QCOMPARE(fingerprintOf(host), fingerprint);
}

void TestHubIdentity::fingerprintWithoutAName() {
    // 24 letters and 8 digits make 32 characters, without I, O, 0 and 1. Four of them give 32^4 =
    // 2^20 codes.
    const QRegularExpression code("^[A-HJ-NP-Z2-9]{4}$");
    QSet<QString> seen;
    for (int i = 0; i < 8; ++i) {
        // A name of blanks alone counts as no name, so the code is random.
        const QString fingerprint = fingerprintOf("   ");
        QVERIFY2(code.match(fingerprint).hasMatch(), qPrintable(fingerprint));
        seen.insert(fingerprint);
    }
    // Random: eight draws of 2^20 codes practically never all agree.
    QVERIFY(seen.size() > 1);

    Platform fake;
    fake.hostName = [] { return QStringLiteral("Till-1"); };
    ScopedPlatform scope(std::move(fake));
    // With a host name the code is derived from it, and so it comes out the same at each call.
    QCOMPARE(mintFingerprint(), fingerprintOf("till-1"));
    QCOMPARE(mintFingerprint(), mintFingerprint());
}

void TestHubIdentity::defaultLabelIsTheHostName() {
    {
        // The inner block ends this fake platform before the next one is set up.
        Platform fake;
        fake.hostName = [] { return QStringLiteral("FRONT-DESK"); };
        ScopedPlatform scope(std::move(fake));
        // The label keeps the capitals of the host name, unlike the fingerprint, which ignores
        // case.
        QCOMPARE(defaultHubLabel(), QString("FRONT-DESK"));
    }
    Platform fake;
    fake.hostName = [] { return QString(); };
    ScopedPlatform scope(std::move(fake));
    QCOMPARE(defaultHubLabel(), QString("Counter computer"));
}

// The rows together fix the ranking. Virtual adapters, loopback and link-local addresses are never
// chosen. A private address beats a public one, then a familiar adapter name beats an unknown one,
// and after that the first in the list wins.
void TestHubIdentity::lanIp_data() {
    QTest::addColumn<QList<Interface>>("listed");
    QTest::addColumn<QString>("chosen");

    const Interface ethernet{"Ethernet", {"192.168.1.20"}};
    // The name contains "Ethernet" and the address is private, so it has to be recognised as
    // virtual before either of these can speak for it.
    const Interface wsl{"vEthernet (WSL)", {"172.20.0.1"}};
    QTest::newRow("wired over a virtual adapter") << QList<Interface>{wsl, ethernet} << "192.168.1.20";
    QTest::newRow("only a virtual adapter") << QList<Interface>{wsl} << "";
    QTest::newRow("tie keeps the first")
        << QList<Interface>{{"Wi-Fi", {"10.0.0.7"}}, {"Ethernet", {"192.168.0.5"}}} << "10.0.0.7";
    QTest::newRow("lone public address") << QList<Interface>{{"Ethernet", {"203.0.113.9"}}} << "203.0.113.9";
    // The public address has the familiar name and comes first, yet loses: a private address
    // weighs more than the name.
    QTest::newRow("private beats public")
        << QList<Interface>{{"Ethernet", {"203.0.113.9"}}, {"enp3s0", {"172.16.4.2"}}} << "172.16.4.2";
    QTest::newRow("172 outside the private block")
        << QList<Interface>{{"enp3s0", {"172.32.0.1"}}, {"enp4s0", {"172.31.0.1"}}} << "172.31.0.1";
    // Both addresses are private, so the name decides and wlan0 wins from second place.
    QTest::newRow("wi-fi names") << QList<Interface>{{"enp3s0", {"10.1.1.1"}}, {"wlan0", {"10.2.2.2"}}}
                                 << "10.2.2.2";
    // Virtual adapters are left out, not just ranked last: even a public address on a real adapter
    // is taken before their private ones.
    QTest::newRow("vmware and hyper-v")
        << QList<Interface>{{"VMware Network Adapter VMnet8", {"192.168.80.1"}},
                            {"vEthernet (Default Switch) Hyper-V", {"192.168.90.1"}},
                            {"Ethernet 2", {"203.0.113.7"}}}
        << "203.0.113.7";
    QTest::newRow("loopback and link-local skipped")
        << QList<Interface>{{"lo", {"127.0.0.1"}, true}, {"Ethernet", {"169.254.3.4", "127.0.0.2"}}} << "";
    QTest::newRow("nothing listed") << QList<Interface>{} << "";
}

void TestHubIdentity::lanIp() {
    QFETCH(QList<Interface>, listed);
    QFETCH(QString, chosen);
    QCOMPARE(lanIpWith([&](AddressFamilies) { return interfaces(listed); }), chosen);
}

void TestHubIdentity::lanIpWhenListingFails() {
    // The return type is written out because the body does nothing but throw, and the lambda would
    // otherwise return void. The error must end as an empty address and not reach the caller.
    QCOMPARE(lanIpWith([](AddressFamilies) -> QList<NetworkInterfaceInfo> {
                 throw std::runtime_error("no interfaces");
             }),
             QString());
}

KELVANE_TEST_GUILESS_MAIN(TestHubIdentity)
#include "test_hub_identity.moc"
