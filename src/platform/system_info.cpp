#include "platform/system_info.h"

#include <QDir>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QDateTime>
#include <QSysInfo>

#ifdef _WIN32
#include <windows.h>
#endif

QString systemLocalAppDataFolder() {
    const QString fromEnvironment = qEnvironmentVariable("LOCALAPPDATA").trimmed();
    if (!fromEnvironment.isEmpty())
        return QDir::cleanPath(QDir::fromNativeSeparators(fromEnvironment));
    // On Windows this is the LocalAppData known folder, on Linux $XDG_DATA_HOME or ~/.local/share.
    const QString standard = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return standard.isEmpty() ? QString() : QDir::cleanPath(standard);
}

QByteArray systemBootId() {
#ifdef _WIN32
    // When the machine started, to ten seconds: no two starts are that close, and a clock set since
    // only makes a kill look like a restart, which holds a ticket for a person to look at.
    const qint64 started = QDateTime::currentMSecsSinceEpoch() - qint64(GetTickCount64());
    return QByteArray("started:") + QByteArray::number((started + 5000) / 10000);
#else
    return QSysInfo::bootUniqueId();
#endif
}

QString systemHostName() {
    return QSysInfo::machineHostName();
}

QString formatOsVersionText(const QString& prettyName, const QString& kernelType,
                            const QString& kernelVersion) {
    QString text = prettyName.trimmed();
    if (!kernelVersion.isEmpty())
        text += (text.isEmpty() ? "" : " ") + kernelVersion;
    // Windows reports its build as the third part of the kernel version (10.0.19045); callers look
    // for "Build <digits>".
    if (kernelType == QLatin1String("winnt")) {
        static const QRegularExpression buildPart(QStringLiteral("^\\d+\\.\\d+\\.(\\d+)"));
        const auto match = buildPart.match(kernelVersion);
        if (match.hasMatch())
            text += QStringLiteral(" (Build %1)").arg(match.captured(1));
    }
    return text;
}

QString systemOsVersionText() {
    return formatOsVersionText(QSysInfo::prettyProductName(), QSysInfo::kernelType(),
                               QSysInfo::kernelVersion());
}

QList<NetworkInterfaceInfo> systemNetworkInterfaces(AddressFamilies families) {
    QList<NetworkInterfaceInfo> result;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& netInterface : interfaces) {
        const auto flags = netInterface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp))
            continue;
        NetworkInterfaceInfo info;
        info.name = netInterface.humanReadableName();
        info.loopback = flags.testFlag(QNetworkInterface::IsLoopBack);
        const auto entries = netInterface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries) {
            const QHostAddress address = entry.ip();
            if (address.isNull() || address.isLoopback() || address.isLinkLocal())
                continue;
            if (families == AddressFamilies::ipv4 && address.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            info.addresses.append(address);
        }
        result.append(info);
    }
    return result;
}
