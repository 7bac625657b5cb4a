/*
 * Turns the server's JSON into waiter calls and waiting guest orders, and translates call reasons
 * to and from their texts. One table, kReasons, holds the wire text, label and icon of each reason
 * and serves the lookups in both directions. The fromJson functions go through small helpers that
 * replace missing or null fields, so a sparse object still gives a usable record.
 */
#include "features/guest/model/guest_records.h"

#include "core/json_read/json_read.h"
#include "core/support/app_clock.h"

#include <array>

namespace {

struct ReasonText {
    WaiterCallReason reason;
    const char* wire;
    const char* label;
    const char* icon;
};

// `other` has to stay last, because textOf() falls back to the last entry. A new reason needs a
// row here and a larger array size.
constexpr std::array<ReasonText, 4> kReasons{{
    {WaiterCallReason::water, "WATER", "Water", "local_drink"},
    {WaiterCallReason::bill, "BILL", "Wants the bill", "receipt_long"},
    {WaiterCallReason::help, "HELP", "Needs help", "support_agent"},
    {WaiterCallReason::other, "OTHER", "Something else", "more_horiz"},
}};

// The reference points into the constant table, so it stays valid for the whole run.
const ReasonText& textOf(WaiterCallReason reason) {
    for (const ReasonText& text : kReasons) {
        if (text.reason == reason)
            return text;
    }
    return kReasons.back();
}

// A key that is missing reads as undefined and an explicit null reads as null; both count as
// absent.
bool present(const QJsonValue& value) {
    return !value.isUndefined() && !value.isNull();
}

// A text trimmed, none when absent or blank.
std::optional<QString> trimmedOrNone(const QJsonValue& value) {
    if (!present(value))
        return std::nullopt;
    const QString text = asStr(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// ISO-8601 in local time; now when missing or unreadable.
QDateTime localTimeOr(const QJsonValue& value) {
    return asLocalTimeOrNull(value).value_or(AppClock::now());
}

// Only an absent value gives the fallback. An empty text counts as present, so an empty table name
// does not turn into "Table".
QString textOr(const QJsonValue& value, const QString& fallback) {
    return present(value) ? asStr(value) : fallback;
}

} // namespace

QString wireOf(WaiterCallReason reason) {
    return QString::fromLatin1(textOf(reason).wire);
}

QString labelOf(WaiterCallReason reason) {
    return QString::fromLatin1(textOf(reason).label);
}

QString iconOf(WaiterCallReason reason) {
    return QString::fromLatin1(textOf(reason).icon);
}

WaiterCallReason waiterCallReasonFromWire(const std::optional<QString>& text) {
    if (!text)
        return WaiterCallReason::other;
    const QString upper = text->toUpper();
    for (const ReasonText& reason : kReasons) {
        if (upper == QLatin1String(reason.wire))
            return reason.reason;
    }
    return WaiterCallReason::other;
}

WaiterCall WaiterCall::fromJson(const QJsonObject& json) {
    WaiterCall call;
    call.id = asStr(json.value(u"id"));
    call.reason = waiterCallReasonFromWire(asStrOrNull(json.value(u"reason")));
    call.note = trimmedOrNone(json.value(u"note"));
    call.tableName = textOr(json.value(u"tableName"), QStringLiteral("Table"));
    call.calledAt = localTimeOr(json.value(u"calledAt"));
    return call;
}

PendingReviewItem PendingReviewItem::fromJson(const QJsonObject& json) {
    PendingReviewItem item;
    item.name = textOr(json.value(u"name"), QStringLiteral("Item"));
    // Unlike the notes, a variant name is neither trimmed nor dropped when blank; it is unset only
    // when absent.
    if (present(json.value(u"variantName")))
        item.variantName = asStr(json.value(u"variantName"));
    // A dish sent without a quantity counts as one unit.
    item.quantity = int(asInt(json.value(u"quantity"), 1));
    item.price = asDouble(json.value(u"price"));
    item.note = trimmedOrNone(json.value(u"note"));
    return item;
}

// Adds up units, not lines: 2 of one dish and 3 of another give 5. An order without dishes gives
// 0.
int PendingReviewOrder::quantity() const {
    int units = 0;
    for (const PendingReviewItem& item : items)
        units += item.quantity;
    return units;
}

PendingReviewOrder PendingReviewOrder::fromJson(const QJsonObject& json) {
    PendingReviewOrder order;
    order.id = asStr(json.value(u"id"));
    order.tableName = textOr(json.value(u"tableName"), QStringLiteral("Table"));
    order.note = trimmedOrNone(json.value(u"note"));
    order.totalAmount = asDouble(json.value(u"totalAmount"));
    order.createdAt = localTimeOr(json.value(u"createdAt"));
    order.items = parseEach<PendingReviewItem>(json.value(u"items"), &PendingReviewItem::fromJson,
                                               u"PendingReviewItem");
    return order;
}
