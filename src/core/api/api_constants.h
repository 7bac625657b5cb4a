#pragma once

#include <QString>

// The server paths that carry an id; every other path is a fixed text where it is called. Each id
// is percent-encoded as one path segment, so an id can never reach another endpoint.
namespace ApiConstants {

// An id as one percent-encoded path segment ("." and ".." too, so they stay ids).
QString pathSegment(const QString& id);

QString tableSession(const QString& tableId);
QString printers(const QString& restaurantId);
QString printAreas(const QString& restaurantId);
QString updateItemStatus(const QString& itemId);
QString partialItemStatus(const QString& itemId);
QString orderStatus(const QString& orderId);
QString orderItemsStatus(const QString& orderId);
QString sessionItemsStatus(const QString& sessionId);
QString itemComplimentary(const QString& itemId);
QString approvePendingReview(const QString& id);
QString rejectPendingReview(const QString& id);
QString resolveWaiterCall(const QString& id);
// The settled bill of a table session.
QString pastSession(const QString& sessionId);

} // namespace ApiConstants
