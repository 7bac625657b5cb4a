/*
 * Reads one customer from JSON and rounds points for display. The two helpers take an absent field
 * as empty text or zero and throw on a wrong type, so fromJson gives back a complete customer or
 * none at all.
 */
#include "features/customers/model/pos_customer.h"

#include <QJsonValue>

#include <cmath>

namespace {

// A missing key reads as undefined and an explicit null as null; both count as absent.
bool isAbsent(const QJsonValue& v) {
    return v.isUndefined() || v.isNull();
}

QString text(const QJsonObject& json, const QString& key) {
    const QJsonValue v = json.value(key);
    if (isAbsent(v))
        return {};
    if (!v.isString())
        throw RecordFormatError(QStringLiteral("customer field \"%1\" is not a text").arg(key).toStdString());
    return v.toString();
}

double number(const QJsonObject& json, const QString& key) {
    const QJsonValue v = json.value(key);
    if (isAbsent(v))
        return 0;
    if (!v.isDouble())
        throw RecordFormatError(
            QStringLiteral("customer field \"%1\" is not a number").arg(key).toStdString());
    return v.toDouble();
}

} // namespace

PosCustomer PosCustomer::fromJson(const QJsonObject& json) {
    // Not kept, but a mistyped one still marks the record as bad.
    text(json, QStringLiteral("email"));

    PosCustomer c;
    c.id = text(json, QStringLiteral("id"));
    c.name = text(json, QStringLiteral("name"));
    // A present "phoneNumber" wins even when it is an empty string, and "phone" is then neither
    // read nor checked.
    c.phone = isAbsent(json.value(QStringLiteral("phoneNumber"))) ? text(json, QStringLiteral("phone"))
                                                                  : text(json, QStringLiteral("phoneNumber"));
    c.loyaltyPoints = number(json, QStringLiteral("loyaltyPoints"));
    // Unlike the fields above, this one does not throw: 1 or "true" simply reads as false.
    c.creditEnabled = json.value(QStringLiteral("creditEnabled")) == QJsonValue(true);
    c.creditLimit = number(json, QStringLiteral("creditLimit"));
    c.creditBalance = number(json, QStringLiteral("creditBalance"));
    return c;
}

qint64 wholePoints(double points) {
    return qint64(std::llround(points));
}
