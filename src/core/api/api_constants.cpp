#include "core/api/api_constants.h"

#include <QUrl>

namespace {

QString segment(const QString& id) {
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

} // namespace

namespace ApiConstants {

QString tableSession(const QString& tableId) {
    return QStringLiteral("/pos-tables") + QStringLiteral("/session/") + segment(tableId);
}

QString printers(const QString& restaurantId) {
    return QStringLiteral("/admin/restaurant-settings/printers/") + segment(restaurantId);
}

QString printAreas(const QString& restaurantId) {
    return QStringLiteral("/admin/restaurant-settings/print-areas/") + segment(restaurantId);
}

QString updateItemStatus(const QString& itemId) {
    return QStringLiteral("/pos-orders") + QStringLiteral("/item/") + segment(itemId) +
           QStringLiteral("/status");
}

QString partialItemStatus(const QString& itemId) {
    return QStringLiteral("/pos-orders") + QStringLiteral("/item/") + segment(itemId) +
           QStringLiteral("/partial-status");
}

QString orderStatus(const QString& orderId) {
    return QStringLiteral("/pos-orders") + u'/' + segment(orderId) + QStringLiteral("/status");
}

QString approvePendingReview(const QString& id) {
    return QStringLiteral("/pos-qr") + QStringLiteral("/pending-reviews/") + segment(id) +
           QStringLiteral("/approve");
}

QString rejectPendingReview(const QString& id) {
    return QStringLiteral("/pos-qr") + QStringLiteral("/pending-reviews/") + segment(id) +
           QStringLiteral("/reject");
}

QString resolveWaiterCall(const QString& id) {
    return QStringLiteral("/pos-qr") + QStringLiteral("/waiter-calls/") + segment(id) +
           QStringLiteral("/resolve");
}

} // namespace ApiConstants
