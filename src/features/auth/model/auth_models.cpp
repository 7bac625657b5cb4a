/*
 * Turns the server's ping reply into a PosSession and answers from it what the cashier may do.
 * fromPing normalises the values once: flags become strict booleans, blank labels get defaults and
 * a wildcard permission is rewritten. The permission guards then only search the finished list, so
 * they depend on that rewriting, while isCashier looks at the role alone.
 */
#include "features/auth/model/auth_models.h"

#include "core/json_read/json_read.h"

#include <QJsonArray>

namespace {

// Flags from the server count only as the JSON value true: "true" or 1 are not.
bool flag(const QJsonObject& object, QStringView key) {
    const QJsonValue value = object.value(key);
    return value.isBool() && value.toBool();
}

// Trims before testing, so "  " gives whenBlank and " VAT " gives "VAT".
QString textOr(const QJsonValue& value, const QString& whenBlank) {
    const QString text = asStr(value).trimmed();
    return text.isEmpty() ? whenBlank : text;
}

// Anything but an array gives an empty list, and with that the permission guards all refuse.
QStringList readPermissions(const QJsonValue& value) {
    QStringList permissions;
    if (!value.isArray())
        return permissions;
    for (const QJsonValue element : value.toArray())
        permissions.append(asStr(element));
    // canSettle looks for MANAGE_CHECKOUT itself and not for "*", so the short list must carry
    // both. For example, ["SUPERADMIN", "READ_TABLES"] becomes ["*", "MANAGE_CHECKOUT"]; holdsAny
    // still grants the dropped READ_TABLES through "*".
    if (permissions.contains(u"*") || permissions.contains(u"SUPERADMIN"))
        return {QStringLiteral("*"), QStringLiteral("MANAGE_CHECKOUT")};
    return permissions;
}

bool holdsAny(const QStringList& permissions, std::initializer_list<QStringView> wanted) {
    for (const QStringView permission : wanted) {
        if (permissions.contains(permission))
            return true;
    }
    return permissions.contains(u"*");
}

} // namespace

PosSession PosSession::fromPing(const QJsonObject& reply) {
    const QJsonValue data = reply.value(u"data");
    // A reply wrapped in "data" and a bare one with the same members give the same session.
    const QJsonObject record = data.isObject() ? data.toObject() : reply;
    const QJsonObject restaurant = asMap(record.value(u"restaurant"));

    PosSession session;
    session.name = asStr(record.value(u"name"));
    session.username = asStr(record.value(u"username"));
    session.roleKind = asStrOrNull(record.value(u"roleKind"));
    session.permissions = readPermissions(record.value(u"permissions"));
    session.restaurantId = asStr(restaurant.value(u"id"));
    session.restaurantName = asStr(restaurant.value(u"name"));
    session.currency = asStr(restaurant.value(u"currency"));
    session.address = asStr(restaurant.value(u"address"));
    session.taxRegistrationNumber = asStr(restaurant.value(u"taxRegistrationNumber"));
    session.loyaltyName = textOr(restaurant.value(u"loyaltyName"), QStringLiteral("Points"));
    session.enableTableService = flag(restaurant, u"enableTableService");
    session.enableTakeaway = flag(restaurant, u"enableTakeaway");
    session.askGuestCount = flag(restaurant, u"askGuestCount");
    session.taxEnabled = flag(restaurant, u"taxEnabled");
    session.taxName = textOr(restaurant.value(u"taxName"), QStringLiteral("Tax"));
    session.taxPercent = asDouble(restaurant.value(u"taxPercent"));
    session.taxInclusive = flag(restaurant, u"taxInclusive");
    session.taxApplyAll = flag(restaurant, u"taxApplyAll");
    return session;
}

// An absent kind is compared as empty text, so it falls through to none just as an unknown kind
// does.
std::optional<QString> roleWord(const std::optional<QString>& roleKind) {
    const QString kind = roleKind.value_or(QString()).toUpper();
    if (kind == u"CASHIER")
        return QStringLiteral("Cashier");
    if (kind == u"WAITER")
        return QStringLiteral("Waiter");
    if (kind == u"KITCHEN_STAFF")
        return QStringLiteral("Kitchen");
    if (kind == u"GENERAL_MANAGER")
        return QStringLiteral("Manager");
    if (kind == u"INVENTORY_MANAGER")
        return QStringLiteral("Inventory");
    return std::nullopt;
}

// The wildcard does not help here: a GENERAL_MANAGER holding "*" is still no cashier.
bool PosSession::isCashier() const {
    return roleKind.value_or(QString()).toUpper() == u"CASHIER";
}

bool PosSession::canSettle() const {
    return permissions.contains(u"MANAGE_CHECKOUT");
}

// A restore asks this single question; signIn tests the two halves apart, so that each refusal
// gets its own message.
bool PosSession::mayUseTill() const {
    return isCashier() && canSettle();
}

bool PosSession::canSeeTables() const {
    return holdsAny(permissions, {u"READ_TABLES"});
}

bool PosSession::canManageOrders() const {
    return holdsAny(permissions, {u"MANAGE_ORDERS"});
}

bool PosSession::canManagePrinters() const {
    return holdsAny(permissions, {u"MANAGE_PRINTERS"});
}

bool PosSession::canCancelItems() const {
    return holdsAny(permissions, {u"CANCEL_ORDER_ITEM"});
}

bool PosSession::canManageTableSessions() const {
    return holdsAny(permissions, {u"MANAGE_TABLE_SESSIONS"});
}

bool PosSession::canCompItems() const {
    return holdsAny(permissions, {u"COMP_ITEM"});
}

// READ_CASH_DRAWER and READ_FINANCE are not enough here. The three permissions listed also stand
// in canSeeDrawer, so whoever may open the drawer may see it.
bool PosSession::canOpenDrawer() const {
    return holdsAny(permissions, {u"OPEN_CLOSE_CASH_DRAWER", u"MANAGE_CASH_DRAWER", u"MANAGE_FINANCE"});
}

bool PosSession::canSeeDrawer() const {
    return holdsAny(permissions, {u"READ_CASH_DRAWER", u"OPEN_CLOSE_CASH_DRAWER", u"MANAGE_CASH_DRAWER",
                                  u"READ_FINANCE", u"MANAGE_FINANCE"});
}

// The parameter has been moved from by the time m_what is built, so the text comes from
// this->message, which is declared, and so initialised, earlier. m_what owns the bytes that what()
// points into.
LoginFailure::LoginFailure(LoginRefusal reason, QString message)
    : reason(reason), message(std::move(message)), m_what(this->message.toUtf8()) {}
