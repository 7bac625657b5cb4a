/*
 * Turns websocket text frames into typed packets and back, checks the server's open packet and
 * builds the address to dial. A received frame goes through decode() first, and the data of an
 * open packet then goes to readOpen(). The functions keep no state between calls, and input they
 * cannot use comes back as nullopt.
 */
#include "core/socket/engine_io.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace EngineIo {

std::optional<Packet> decode(const QString& frame) {
    if (frame.isEmpty())
        return std::nullopt;
    // The distance from '0' is the type: "42[]" gives 4, a message with the data "2[]", while "a"
    // gives 49 and fails the range check.
    const int type = frame.at(0).unicode() - '0';
    if (type < int(PacketType::open) || type > int(PacketType::noop))
        return std::nullopt;
    return Packet{PacketType(type), frame.mid(1)};
}

QString encode(PacketType type, const QString& data) {
    return QString::number(int(type)) + data;
}

std::optional<OpenInfo> readOpen(const QString& data, QString* error) {
    const auto failWith = [error](const QString& reason) -> std::optional<OpenInfo> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(data.toUtf8(), &parseError);
    // Text that fails to parse leaves a null document, so this one test turns away broken JSON as
    // well as arrays.
    if (!doc.isObject())
        return failWith(QStringLiteral("the open packet is not a JSON object"));
    const QJsonObject object = doc.object();
    const QJsonValue sid = object.value(QStringLiteral("sid"));
    if (!sid.isString() || sid.toString().isEmpty())
        return failWith(QStringLiteral("the open packet has no sid"));
    const QJsonValue interval = object.value(QStringLiteral("pingInterval"));
    const QJsonValue timeout = object.value(QStringLiteral("pingTimeout"));
    // A timing beyond a day is as good as none: the link would never be judged lost.
    constexpr double kDayMs = 24.0 * 3600 * 1000;
    const auto usable = [](const QJsonValue& v) {
        return v.isDouble() && v.toDouble() > 0 && v.toDouble() < kDayMs;
    };
    if (!usable(interval) || !usable(timeout))
        return failWith(QStringLiteral("the open packet has no usable ping timings"));
    // Below a millisecond a timing would round to none and the link would count as lost at once.
    const auto millis = [](const QJsonValue& v, int fallback) {
        // Fractions are cut off: 0.4 takes the fallback, 1500.7 becomes 1500. The one-day limit in
        // usable(), 86,400,000, keeps the cast within int.
        return v.toDouble() < 1 ? fallback : int(v.toDouble());
    };
    OpenInfo info;
    info.sid = sid.toString();
    info.pingIntervalMs = millis(interval, kDefaultPingIntervalMs);
    info.pingTimeoutMs = millis(timeout, kDefaultPingTimeoutMs);
    info.maxPayload = object.value(QStringLiteral("maxPayload")).toInteger(0);
    return info;
}

QUrl websocketUrl(const QUrl& origin, const QString& path) {
    QUrl url;
    // Only an exact "http" gives the unencrypted scheme; an origin with no scheme or another one
    // gets "wss".
    url.setScheme(origin.scheme() == QLatin1String("http") ? QStringLiteral("ws") : QStringLiteral("wss"));
    url.setHost(origin.host());
    // An origin without a port yields -1, which QUrl takes as "no port", so the scheme's default
    // applies.
    url.setPort(origin.port());
    url.setPath(path.isEmpty() ? QStringLiteral("/socket.io/") : path);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("EIO"), QStringLiteral("4"));
    query.addQueryItem(QStringLiteral("transport"), QStringLiteral("websocket"));
    url.setQuery(query);
    return url;
}

} // namespace EngineIo
