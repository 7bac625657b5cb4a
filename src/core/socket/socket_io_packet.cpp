/*
 * Turns Socket.IO packets into text and back. Encoding writes the type digit, the namespace unless
 * it is the root, the id and the data in that order; decode reads them in the same order with one
 * moving index, then checks that the data fits the type. The functions keep no state between
 * calls, and decode reports failure as an empty optional with a reason.
 */
#include "core/socket/socket_io_packet.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace SocketIo {

namespace {

// QJsonDocument reads and writes only objects and lists; a one-element list carries any value.
std::optional<QJsonValue> parseValue(const QString& text) {
    // The size test refuses text that parses only thanks to the added brackets: 1,2 becomes a list
    // of two.
    const QByteArray wrapped = '[' + text.toUtf8() + ']';
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().at(0);
}

QString writeValue(const QJsonValue& value) {
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    const QString wrapped =
        QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
    // Strips the list's brackets again: ["ev"] becomes "ev", with its quotes and escapes kept.
    return wrapped.mid(1, wrapped.size() - 2);
}

bool fitsType(PacketType type, const QJsonValue& data, const std::optional<qint64>& id) {
    switch (type) {
    case PacketType::connect:
        return data.isUndefined() || data.isObject();
    case PacketType::disconnect:
        return data.isUndefined();
    case PacketType::connectError:
        return data.isString() || data.isObject();
    case PacketType::event: {
        const QJsonArray list = data.toArray();
        return data.isArray() && !list.isEmpty() && list.at(0).isString();
    }
    case PacketType::ack:
        return data.isArray() && id.has_value();
    case PacketType::binaryEvent:
    case PacketType::binaryAck:
        return false;
    }
    return false;
}

} // namespace

QString encode(const Packet& packet) {
    // Type event, namespace /pos, id 7 and data ["ev",1] give 2/pos,7["ev",1].
    QString out = QString::number(int(packet.type));
    if (!packet.nsp.isEmpty() && packet.nsp != QLatin1String("/"))
        out += packet.nsp + QLatin1Char(',');
    if (packet.id)
        out += QString::number(*packet.id);
    if (!packet.data.isUndefined())
        out += writeValue(packet.data);
    return out;
}

QString encodeEvent(const QString& nsp, std::optional<qint64> id, const QString& event,
                    const QByteArray& payloadJson) {
    QString out = QString::number(int(PacketType::event));
    if (!nsp.isEmpty() && nsp != QLatin1String("/"))
        out += nsp + QLatin1Char(',');
    if (id)
        out += QString::number(*id);
    // The name goes through writeValue to be quoted and escaped; the payload is pasted in as it
    // stands, so the caller must pass one complete JSON value.
    const QString name = writeValue(QJsonValue(event));
    return out + QLatin1Char('[') + name + QLatin1Char(',') + QString::fromUtf8(payloadJson) +
           QLatin1Char(']');
}

QString encodeConnect(const QString& nsp, const QByteArray& authJson) {
    QString out = QString::number(int(PacketType::connect));
    if (!nsp.isEmpty() && nsp != QLatin1String("/"))
        out += nsp + QLatin1Char(',');
    return out + QString::fromUtf8(authJson);
}

std::optional<Packet> decode(const QString& text, QString* error) {
    const auto failWith = [error](const char* reason) -> std::optional<Packet> {
        if (error)
            *error = QString::fromUtf8(reason);
        return std::nullopt;
    };
    if (text.isEmpty())
        return failWith("empty packet");
    const int type = text.at(0).unicode() - '0';
    // This range makes the cast below valid; characters before '0' give a negative number and fail
    // too.
    if (type < int(PacketType::connect) || type > int(PacketType::binaryAck))
        return failWith("unknown packet type");
    Packet packet;
    packet.type = PacketType(type);
    if (packet.type == PacketType::binaryEvent || packet.type == PacketType::binaryAck)
        return failWith("binary packets are not supported");

    qsizetype i = 1;
    if (i < text.size() && text.at(i) == QLatin1Char('/')) {
        // Without a comma the namespace runs to the end, as in 0/pos. In 2/pos,7["ev",1] the comma
        // is at index 5, so nsp is /pos and reading goes on at 6.
        const qsizetype comma = text.indexOf(QLatin1Char(','), i);
        const qsizetype end = comma < 0 ? text.size() : comma;
        packet.nsp = text.mid(i, end - i);
        i = comma < 0 ? end : comma + 1;
    }
    const qsizetype idStart = i;
    // isDigit also accepts the digits of other scripts, hence the limit to ASCII.
    while (i < text.size() && text.at(i).isDigit() && text.at(i).unicode() < 128)
        ++i;
    if (i > idStart) {
        bool ok = false;
        const qint64 id = text.mid(idStart, i - idStart).toLongLong(&ok);
        // A run of digits too large for 64 bits fails here rather than yielding a wrong id.
        if (!ok)
            return failWith("the acknowledgement id is out of range");
        packet.id = id;
    }
    // With no text left the data stays undefined, which fitsType accepts for connect and
    // disconnect only.
    if (i < text.size()) {
        const auto value = parseValue(text.mid(i));
        if (!value)
            return failWith("the packet's data is not JSON");
        packet.data = *value;
    }
    if (!fitsType(packet.type, packet.data, packet.id))
        return failWith("the packet's data does not fit its type");
    return packet;
}

QString connectErrorMessage(const QJsonValue& data) {
    if (data.isString())
        return data.toString();
    const QJsonValue message = data.toObject().value(QStringLiteral("message"));
    // An object without a text message still gives the caller something to report.
    return message.isString() ? message.toString() : QStringLiteral("refused");
}

} // namespace SocketIo
