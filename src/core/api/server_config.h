#pragma once

#include <QSslConfiguration>
#include <QString>

// Where the till's servers are. The build fixes the defaults (KELVANE_API_HOST, and KELVANE_UPDATE_HOST
// when the updates come from elsewhere); the environment variables of the same names override them
// at run time for development and tests.
namespace ServerConfig {

// "host" or "host:port" of the restaurant server.
QString apiHost();
// "host" or "host:port" that the release manifest and notes come from: the restaurant server's own
// (apiHost) unless KELVANE_UPDATE_HOST names another.
QString updateHost();
// "https://" + apiHost() + "/api/v1/".
QString apiBaseUrl();

// "host:port" of the clock probe's plain-HTTP server: port 80 of the API host (its name without the
// port), or KELVANE_CLOCK_HOST when set. Empty when the API host names no host.
QString clockProbeHost();

// Path of a PEM certificate (KELVANE_CA_FILE) trusted in addition to the system's, or empty.
QString extraCaFile();

// The TLS settings every connection of the till uses: the system's authorities, plus the extra
// certificate when one is named. Peer verification is always on.
QSslConfiguration sslConfiguration();

} // namespace ServerConfig
