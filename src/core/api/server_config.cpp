/*
 * Works out the till's server addresses and TLS settings afresh on each call, from the environment
 * first and the build's defaults second, and keeps no state. The API base URL is built on
 * apiHost(), and the update and clock probe hosts fall back on it unless they have their own
 * setting.
 */
#include "core/api/server_config.h"

#include <QFile>
#include <QUrl>
#include <QSslCertificate>
#include <QtGlobal>

namespace {

// A variable that is unset, empty or only blanks gives the fallback, so an override cannot blank
// out a default.
QString fromEnvironment(const char* name, const char* fallback) {
    const QString value = qEnvironmentVariable(name).trimmed();
    return value.isEmpty() ? QString::fromUtf8(fallback) : value;
}

} // namespace

namespace ServerConfig {

QString apiHost() { return fromEnvironment("KELVANE_API_HOST", KELVANE_API_HOST_DEFAULT); }

QString updateHost() {
    const QString overridden = fromEnvironment("KELVANE_UPDATE_HOST", KELVANE_UPDATE_HOST_DEFAULT);
    return overridden.isEmpty() ? apiHost() : overridden;
}

QString apiBaseUrl() { return QStringLiteral("https://") + apiHost() + QStringLiteral("/api/v1/"); }

QString clockProbeHost() {
    const QString overridden = qEnvironmentVariable("KELVANE_CLOCK_HOST").trimmed();
    if (!overridden.isEmpty())
        return overridden;
    // QUrl takes "name", "name:port" and "[v6]:port" apart the way a browser would.
    const QString host = QUrl(QStringLiteral("https://") + apiHost()).host(QUrl::FullyEncoded);
    if (host.isEmpty())
        return {};
    // QUrl hands an IPv6 host back without its brackets, so they are put back before the port:
    // "[::1]:8443" gives "[::1]:80", "till.local:8443" gives "till.local:80".
    return (host.contains(u':') ? u'[' + host + u']' : host) + QStringLiteral(":80");
}

QString extraCaFile() { return qEnvironmentVariable("KELVANE_CA_FILE").trimmed(); }

QSslConfiguration sslConfiguration() {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const QString caFile = extraCaFile();
    // A file that cannot be read or holds no certificate only logs a warning; the system's
    // authorities still apply.
    if (!caFile.isEmpty()) {
        QFile file(caFile);
        if (file.open(QIODevice::ReadOnly)) {
            const auto extra = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
            if (extra.isEmpty())
                qWarning("KELVANE_CA_FILE holds no PEM certificate: %s", qPrintable(caFile));
            config.addCaCertificates(extra);
        } else {
            qWarning("KELVANE_CA_FILE cannot be read: %s", qPrintable(caFile));
        }
    }
    return config;
}

} // namespace ServerConfig
