#pragma once

// Engine.IO 4 over a websocket, the only transport the till speaks: one packet per text frame, its
// type in the first character.

#include <QString>
#include <QUrl>

#include <optional>

namespace EngineIo {

enum class PacketType { open = 0, close = 1, ping = 2, pong = 3, message = 4, upgrade = 5, noop = 6 };

struct Packet {
    PacketType type = PacketType::noop;
    QString data;
};

// None for an empty frame or an unknown type.
std::optional<Packet> decode(const QString& frame);
QString encode(PacketType type, const QString& data = {});

// The protocol's own timings, for an open packet whose timings are too small to use.
inline constexpr int kDefaultPingIntervalMs = 25000;
inline constexpr int kDefaultPingTimeoutMs = 20000;

// The server's open packet. A link is lost when no ping arrives within pingIntervalMs + pingTimeoutMs.
struct OpenInfo {
    QString sid;
    int pingIntervalMs = 0;
    int pingTimeoutMs = 0;
    qint64 maxPayload = 0; // 0 when the server names none
};

// None, with the reason in `error`, when the data is not an object or lacks the sid or a ping timing.
// A timing above zero but below 1 ms reads as the default.
std::optional<OpenInfo> readOpen(const QString& data, QString* error = nullptr);

// "wss://host:port<path>?EIO=4&transport=websocket" for an https origin ("ws" for http). Nothing else
// goes into the address: credentials travel in the handshake's headers and auth payload.
QUrl websocketUrl(const QUrl& origin, const QString& path);

} // namespace EngineIo
