/*
 * Builds compact JSON text member by member in call order. Each add or append first settles the
 * comma, then puts encoded bytes at the end of one buffer; the outer brackets are added only when
 * the text is asked for, so a builder can be read and then extended. A nested builder is copied in
 * as text, and later changes to it do not reach its parent.
 */
#include "core/json_read/json_write.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

// One value in Qt's own compact encoding: wrapped in an array, which is then cut off again.
QByteArray encoded(const QJsonValue& value) {
    // The document class takes only an array or an object at the top, hence the wrapping: the text
    // x becomes ["x"], and cutting one byte off each end leaves "x" with its quotes.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

// Printable ASCII without quote or backslash: Qt's encoder writes it unchanged.
bool needsNoEscape(QByteArrayView text) {
    // Where char is signed, bytes from 0x80 up are negative and fail the first comparison; where
    // it is unsigned, they fail the second.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
}

} // namespace

OrderedJson OrderedJson::object() {
    return OrderedJson(true);
}

OrderedJson OrderedJson::array() {
    return OrderedJson(false);
}

// Call it exactly once before each member or element: it writes the comma and also keeps the count
// that isEmpty() reads.
void OrderedJson::separate() {
    if (m_count++ > 0)
        m_members.append(',');
}

OrderedJson& OrderedJson::add(QStringView key, const QJsonValue& value) {
    separate();
    m_members.append(encoded(QJsonValue(key.toString()))).append(':').append(encoded(value));
    return *this;
}

OrderedJson& OrderedJson::addLatin1(QStringView key, QByteArrayView text) {
    // The check comes before separate(), because add() writes its own comma.
    if (!needsNoEscape(text))
        return add(key, QJsonValue(QString::fromLatin1(text)));
    separate();
    // One growth for a large text instead of several; the 8 spare bytes cover the quotes and the
    // colon.
    m_members.reserve(m_members.size() + key.size() + text.size() + 8);
    m_members.append(encoded(QJsonValue(key.toString()))).append(":\"").append(text).append('"');
    return *this;
}

OrderedJson& OrderedJson::add(QStringView key, const OrderedJson& value) {
    separate();
    m_members.append(encoded(QJsonValue(key.toString()))).append(':').append(value.toJson());
    return *this;
}

OrderedJson& OrderedJson::append(const QJsonValue& value) {
    separate();
    m_members.append(encoded(value));
    return *this;
}

OrderedJson& OrderedJson::append(const OrderedJson& value) {
    separate();
    m_members.append(value.toJson());
    return *this;
}

QByteArray OrderedJson::toJson() const {
    return (m_object ? QByteArray("{") : QByteArray("[")) + m_members + (m_object ? "}" : "]");
}

// Goes through a QJsonObject, so a key written twice comes back once.
QJsonValue OrderedJson::toValue() const {
    const QJsonDocument document = QJsonDocument::fromJson(toJson());
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}
