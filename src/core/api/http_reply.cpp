#include "core/api/http_reply.h"

#include <QJsonArray>
#include <QJsonDocument>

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
    if (bytes.trimmed().isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    // Wrapped in a list so that a bare text or number reads too; "1,2" gives two items and is refused.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson('[' + bytes + ']', &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return QJsonValue(QJsonValue::Undefined);
    return document.array().first();
}
