/*
 * Derives two things from the system's view of this computer: a short code and label based on its
 * host name, and one IPv4 address picked from its network adapters by points. Each address is
 * filtered, scored by its range and its adapter's name, and the highest score of zero or more is
 * kept. A std::exception raised while reading the system ends here as an empty name or address.
 */
#include "features/settings/app_settings/hub_identity.h"

#include "platform/platform.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <exception>

namespace {

// Capital letters without I and O, then 2 to 9: nothing a person misreads on a ticket.
constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
// Must equal the number of characters in kAlphabet without its closing zero: 24 letters and 8
// digits. Both the random draw and the hash digits index with it.
constexpr int kAlphabetSize = 32;

bool nameHasAny(const QString& name, std::initializer_list<QStringView> parts) {
    for (const QStringView part : parts) {
        if (name.contains(part))
            return true;
    }
    return false;
}

int scoreOf(const QString& address, const QString& interfaceName) {
    static const QRegularExpression private172(QStringLiteral("^172\\.(1[6-9]|2\\d|3[01])\\."));
    int score = 0;
    if (address.startsWith(u"192.168.") || address.startsWith(u"10.") || private172.match(address).hasMatch())
        score += 10;
    if (nameHasAny(interfaceName, {u"wi-fi", u"wifi", u"wlan", u"ethernet", u"eth"}))
        score += 5;
    if (nameHasAny(interfaceName, {u"vethernet", u"virtual", u"vmware", u"hyper-v", u"wsl", u"loopback"}))
        score -= 20;
    return score;
}

QString bestAddress(const QList<NetworkInterfaceInfo>& interfaces) {
    QString best;
    // Starting at -1 lets an address with 0 points win when nothing better exists, while a virtual
    // adapter, at -5 at best, cannot.
    int bestScore = -1;
    for (const NetworkInterfaceInfo& interface : interfaces) {
        if (interface.loopback)
            continue;
        const QString name = interface.name.toLower();
        for (const QHostAddress& address : interface.addresses) {
            if (address.protocol() != QAbstractSocket::IPv4Protocol || address.isLoopback() ||
                address.isLinkLocal())
                continue;
            const QString text = address.toString();
            const int score = scoreOf(text, name);
            // Strictly greater: on a tie the interface listed first wins.
            if (score > bestScore) {
                best = text;
                bestScore = score;
            }
        }
    }
    return best;
}

} // namespace

QString fingerprintOf(const QString& hostName) {
    const QString text = hostName.trimmed().toLower();
    QString code;
    code.reserve(4);
    if (text.isEmpty()) {
        for (int i = 0; i < 4; ++i)
            code.append(QLatin1Char(kAlphabet[QRandomGenerator::global()->bounded(kAlphabetSize)]));
        return code;
    }
    // 32-bit FNV-1a over the UTF-16 code units.
    quint32 hash = 0x811C9DC5u;
    for (const QChar unit : text) {
        hash ^= unit.unicode();
        hash *= 16777619u;
    }
    // Reads the hash as base-32 digits, lowest first, so the four characters come from its low 20
    // bits.
    for (int i = 0; i < 4; ++i) {
        code.append(QLatin1Char(kAlphabet[hash % kAlphabetSize]));
        hash /= kAlphabetSize;
    }
    return code;
}

QString mintFingerprint() {
    QString name;
    try {
        name = hostName();
    } catch (const std::exception&) {
        // An unreadable name counts as none: the code is random then.
    }
    return fingerprintOf(name);
}

QString defaultHubLabel() {
    QString name;
    try {
        name = hostName();
    } catch (const std::exception&) {
    }
    return name.isEmpty() ? QStringLiteral("Counter computer") : name;
}

QCoro::Task<QString> localLanIp() {
    try {
        co_return bestAddress(networkInterfaces(AddressFamilies::ipv4));
    } catch (const std::exception&) {
        co_return QString();
    }
}
