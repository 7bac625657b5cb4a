#include "core/api/api_constants.h"

#include <QUrl>

namespace ApiConstants {

QString pathSegment(const QString& id) {
    // "." and ".." are left alone by percent-encoding and would be resolved away by the URL.
    if (id == QLatin1String("."))
        return QStringLiteral("%2E");
    if (id == QLatin1String(".."))
        return QStringLiteral("%2E%2E");
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QString tableSession(const QString& tableId) {
    return QStringLiteral("/pos-tables") + QStringLiteral("/session/") + pathSegment(tableId);
}

QString printers(const QString& restaurantId) {
    return QStringLiteral("/admin/restaurant-settings/printers/") + pathSegment(restaurantId);
}

QString printAreas(const QString& restaurantId) {
    return QStringLiteral("/admin/restaurant-settings/print-areas/") + pathSegment(restaurantId);
}

QString updateItemStatus(const QString& itemId) {
    return QStringLiteral("/pos-orders") + QStringLiteral("/item/") + pathSegment(itemId) +
           QStringLiteral("/status");
}

QString partialItemStatus(const QString& itemId) {
    return QStringLiteral("/pos-orders") + QStringLiteral("/item/") + pathSegment(itemId) +
           QStringLiteral("/partial-status");
}

QString orderStatus(const QString& orderId) {
    return QStringLiteral("/pos-orders") + u'/' + pathSegment(orderId) + QStringLiteral("/status");
}

QString orderItemsStatus(const QString& orderId) {
    return QStringLiteral("/pos-orders") + u'/' + pathSegment(orderId) + QStringLiteral("/items/status");
}

QString sessionItemsStatus(const QString& sessionId) {
    return QStringLiteral("/pos-orders") + QStringLiteral("/session/") + pathSegment(sessionId) +
           QStringLiteral("/items/status");
}

QString itemComplimentary(const QString& itemId) {
    return QStringLiteral("/pos-orders") + QStringLiteral("/item/") + pathSegment(itemId) +
           QStringLiteral("/complimentary");
}

QString approvePendingReview(const QString& id) {
    return QStringLiteral("/pos-qr") + QStringLiteral("/pending-reviews/") + pathSegment(id) +
           QStringLiteral("/approve");
}

QString rejectPendingReview(const QString& id) {
    return QStringLiteral("/pos-qr") + QStringLiteral("/pending-reviews/") + pathSegment(id) +
           QStringLiteral("/reject");
}

QString resolveWaiterCall(const QString& id) {
    return QStringLiteral("/pos-qr") + QStringLiteral("/waiter-calls/") + pathSegment(id) +
           QStringLiteral("/resolve");
}

QString pastSession(const QString& sessionId) {
    return QStringLiteral("/admin-stats/session/") + pathSegment(sessionId);
}

} // namespace ApiConstants
