#pragma once

// Socket.IO 5 packets, carried in Engine.IO message packets:
//   <type>[<namespace>,][<ack id>][<JSON data>]      e.g. 40/pos,{"token":..}  42/pos,7["ev",{..}]
// Binary packets (types 5 and 6) are not spoken: the till's events are all JSON.

#include <QJsonValue>
#include <QString>

#include <optional>

namespace SocketIo {

enum class PacketType {
    connect = 0,
    disconnect = 1,
    event = 2,
    ack = 3,
    connectError = 4,
    binaryEvent = 5,
    binaryAck = 6
};

struct Packet {
    PacketType type = PacketType::event;
    QString nsp = QStringLiteral("/");
    std::optional<qint64> id;
    QJsonValue data = QJsonValue(QJsonValue::Undefined); // undefined: the packet carries none
};

QString encode(const Packet& packet);

// An event packet whose one argument is JSON text written elsewhere (an OrderedJson, whose key order
// must reach the server as it stands): <type>[<namespace>,][<ack id>]["<event>",<payload>].
QString encodeEvent(const QString& nsp, std::optional<qint64> id, const QString& event,
                    const QByteArray& payloadJson);

// A namespace's connect packet with its auth payload as JSON text written elsewhere (empty: none):
// 0[<namespace>,][<auth>].
QString encodeConnect(const QString& nsp, const QByteArray& authJson);

// None, with the reason in `error`, for a packet that is malformed, binary, or whose data does not fit
// its type (an event needs a list starting with its name, an acknowledgement a list and an id).
std::optional<Packet> decode(const QString& text, QString* error = nullptr);

// The text of a namespace's connect error: its "message" (Socket.IO 5) or the text itself (older).
QString connectErrorMessage(const QJsonValue& data);

} // namespace SocketIo
