/*
 * Joins a fixed text, an encoded id and an optional tail into the path of each endpoint that
 * carries an id. The endpoint functions differ only in the texts they give around(), which passes
 * the id through pathSegment(), so the encoding rule sits in one place. The results have no host
 * and are already encoded; encoding them again would turn "%2F" into "%252F".
 */
#include "core/api/api_constants.h"

#include <QUrl>

namespace {

// A path with one id in it, the id as one segment.
QString around(QStringView before, const QString& id, QStringView after) {
    // No slash is added here, so each caller's texts bring their own: "a/b" between
    // "/pos-orders/item/" and "/status" gives "/pos-orders/item/a%2Fb/status".
    QString path = before.toString();
    path.append(ApiConstants::pathSegment(id)).append(after);
    return path;
}

} // namespace

namespace ApiConstants {

QString pathSegment(const QString& id) {
    // "." and ".." are left alone by percent-encoding and would be resolved away by the URL.
    if (id == QLatin1String("."))
        return QStringLiteral("%2E");
    // HttpClient::run() decodes "%2E" when it looks for dot segments, so a request with this id
    // fails there and is not sent.
    if (id == QLatin1String(".."))
        return QStringLiteral("%2E%2E");
    // Percent-encoding leaves only ASCII, so reading it as Latin-1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QString tableSession(const QString& tableId) {
    return around(u"/pos-tables/session/", tableId, u"");
}

QString printers(const QString& restaurantId) {
    return around(u"/admin/restaurant-settings/printers/", restaurantId, u"");
}

QString printAreas(const QString& restaurantId) {
    return around(u"/admin/restaurant-settings/print-areas/", restaurantId, u"");
}

QString updateItemStatus(const QString& itemId) {
    return around(u"/pos-orders/item/", itemId, u"/status");
}

QString partialItemStatus(const QString& itemId) {
    return around(u"/pos-orders/item/", itemId, u"/partial-status");
}

QString orderStatus(const QString& orderId) {
    return around(u"/pos-orders/", orderId, u"/status");
}

QString orderItemsStatus(const QString& orderId) {
    return around(u"/pos-orders/", orderId, u"/items/status");
}

QString sessionItemsStatus(const QString& sessionId) {
    return around(u"/pos-orders/session/", sessionId, u"/items/status");
}

QString itemComplimentary(const QString& itemId) {
    return around(u"/pos-orders/item/", itemId, u"/complimentary");
}

QString approvePendingReview(const QString& id) {
    return around(u"/pos-qr/pending-reviews/", id, u"/approve");
}

QString rejectPendingReview(const QString& id) {
    return around(u"/pos-qr/pending-reviews/", id, u"/reject");
}

QString resolveWaiterCall(const QString& id) {
    return around(u"/pos-qr/waiter-calls/", id, u"/resolve");
}

QString pastSession(const QString& sessionId) {
    return around(u"/admin-stats/session/", sessionId, u"");
}

} // namespace ApiConstants
