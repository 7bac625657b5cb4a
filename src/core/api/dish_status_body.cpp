/*
 * Builds the JSON bodies that set the status of a dish, whole or in part, with one shared helper
 * deciding whether a reason is added as the last key.
 */
#include "core/api/dish_status_body.h"

namespace {

void addReasonWhenCancelled(OrderedJson& body, const QString& status, const std::optional<QString>& reason) {
    // The match is case-sensitive; an empty reason is still written, an absent one leaves the key
    // out.
    if (status == QLatin1String("CANCELLED") && reason)
        body.add(u"reason", *reason);
}

} // namespace

OrderedJson dishStatusBody(const QString& status, const std::optional<QString>& reason) {
    OrderedJson body = OrderedJson::object();
    body.add(u"status", status);
    addReasonWhenCancelled(body, status, reason);
    return body;
}

OrderedJson partialDishStatusBody(int quantity, const QString& status, const std::optional<QString>& reason) {
    OrderedJson body = OrderedJson::object();
    body.add(u"quantity", quantity).add(u"status", status);
    addReasonWhenCancelled(body, status, reason);
    return body;
}
