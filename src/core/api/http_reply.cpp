#include "core/api/http_reply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

// What QByteArray::trimmed() takes away.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

QByteArray HttpReply::header(QByteArrayView name) const {
    for (const auto& [key, value] : headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool HttpReply::hasHeader(QByteArrayView name) const {
    for (const auto& entry : headers) {
        if (QByteArrayView(entry.first).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QJsonValue decodeJsonBody(const QByteArray& bytes) {
    const qsizetype first = std::find_if_not(bytes.cbegin(), bytes.cend(), isSpace) - bytes.cbegin();
    if (first == bytes.size())
        return QJsonValue(QJsonValue::Undefined);
    // An object or a list is read as it stands, without a copy of a body that may be megabytes.
    if (bytes.at(first) == '{' || bytes.at(first) == '[') {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
        if (error.error != QJsonParseError::NoError)
            return QJsonValue(QJsonValue::Undefined);
        return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    }
    // Wrapped in a list so that a bare text or number reads too; "1,2" gives two items and is refused.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson('[' + bytes + ']', &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return QJsonValue(QJsonValue::Undefined);
    return document.array().first();
}
