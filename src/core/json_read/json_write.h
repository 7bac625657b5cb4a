#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QStringView>

// JSON written with its keys in the order they were added, for bodies and payloads whose key order
// the server's logs and its peers read (QJsonObject sorts keys). Scalars go through Qt's own JSON
// encoding, so escaping is Qt's. Compact, like the rest of the till's requests.
//   OrderedJson body = OrderedJson::object();
//   body.add(u"orderType", "DINE_IN").add(u"items", items);   // items: an OrderedJson::array()
//   client->post(path, body);
class OrderedJson {
public:
    static OrderedJson object();
    static OrderedJson array();

    // Object members, in this order. A key added twice is written twice: add each once.
    OrderedJson& add(QStringView key, const QJsonValue& value);
    OrderedJson& add(QStringView key, const OrderedJson& value);
    // A text member given as Latin-1 bytes. Written as it stands when nothing in it needs escaping
    // (base64 of a ticket of megabytes), without the round trip through Qt's encoder.
    OrderedJson& addLatin1(QStringView key, QByteArrayView text);
    // Array elements.
    OrderedJson& append(const QJsonValue& value);
    OrderedJson& append(const OrderedJson& value);

    bool isObject() const { return m_object; }
    bool isEmpty() const { return m_count == 0; }
    // The compact text, e.g. {"b":1,"a":[true,"x"]}.
    QByteArray toJson() const;
    // The same value as Qt reads it back (keys sorted), for comparisons.
    QJsonValue toValue() const;

private:
    explicit OrderedJson(bool object) : m_object(object) {}
    void separate();

    bool m_object;
    int m_count = 0;
    QByteArray m_members; // the encoded members or elements, comma-separated
};
