/*
 * Turns the server's JSON into the drawer's records and works out the few figures derived from
 * them. Each fromJson picks its fields by key and passes them to the lenient readers, which supply
 * a default or an empty optional. Lists go through parseEach, so a settled bill is read from the
 * top down: session, orders, then lines. The exception to the leniency is nested, which throws
 * when a named sub-object has the wrong kind. The sums of a PastSession are worked out from its
 * orders at each call, so they follow changes to the lists.
 */
#include "features/drawer/model/drawer_records.h"

#include "core/json_read/json_read.h"
#include "core/support/app_clock.h"

#include <QHash>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// An absent key gives an undefined value, which is distinct from JSON null; the helpers below
// treat the two alike.
QJsonValue field(const QJsonObject& json, const char* key) {
    return json.value(QLatin1String(key));
}

bool missing(const QJsonValue& value) {
    return value.isUndefined() || value.isNull();
}

// The first value unless it is missing, else the second.
QJsonValue eitherOf(const QJsonObject& json, const char* first, const char* second) {
    // Only an absent or null first value gives way to the second. A balance of 0 is present and
    // stays 0, even if "currentBalance" says 800.
    const QJsonValue value = field(json, first);
    return missing(value) ? field(json, second) : value;
}

// The object under a key whose nested name is read; missing reads as an empty object, anything
// else than an object makes the record unreadable.
QJsonObject nested(const QJsonObject& json, const char* key) {
    const QJsonValue value = field(json, key);
    // Reading a name from the empty object gives an undefined value, so the caller gets its usual
    // default: a bill without a "table" simply has no table name.
    if (missing(value))
        return {};
    if (!value.isObject())
        throw DrawerReplyError(std::string("\"") + key + "\" is not an object");
    return value.toObject();
}

// Half of 0.01 is the tolerance, so leftovers of floating-point arithmetic do not count: 0.004 is
// even, while 0.01 and -0.01 are both uneven. An absent figure is even.
bool uneven(const std::optional<double>& shortBy) {
    return shortBy && std::abs(*shortBy) > 0.005;
}

} // namespace

NoteCounts notesFromJson(const QJsonValue& value) {
    NoteCounts notes;
    if (!value.isObject())
        return notes;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool ok = false;
        // The whole key must parse, so "500" passes while "12.5" and "x" clear ok and are left
        // out.
        const qint64 note = it.key().toLongLong(&ok);
        const qint64 count = asInt(it.value(), 0);
        // The upper bounds are checked while both numbers are still 64 bits wide; after the casts
        // to int, a larger value would already have been changed.
        if (ok && note > 0 && note <= INT_MAX && count > 0 && count <= INT_MAX)
            notes.append({int(note), int(count)});
    }
    // Different keys can give the same note, such as "100" and "0100"; both entries are kept, and
    // the stable sort leaves them in the order they were met. {"100": 4, "500": 2} comes out as
    // 500 twice, then 100 four times.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const NoteCount& a, const NoteCount& b) { return a.note > b.note; });
    return notes;
}

// The source must match "SALE" exactly, case included, and an absent source does not match. The
// session id must be non-empty because it is what a bill is asked for by.
bool DrawerEntry::isLinkableSale() const {
    return source == QStringLiteral("SALE") && sessionId && !sessionId->isEmpty();
}

std::optional<QString> DrawerEntry::categoryLabel() const {
    if (!category)
        return std::nullopt;
    // Only the category is trimmed, and the comparison respects case: with type "INCOME", the
    // category " INCOME " gives no label but "Income" is kept.
    const QString label = category->trimmed();
    if (label.isEmpty() || label == type)
        return std::nullopt;
    return label;
}

DrawerEntry DrawerEntry::fromJson(const QJsonObject& json) {
    DrawerEntry e;
    e.partyName = asStrOrNull(field(json, "partyName"));
    e.type = asStr(field(json, "type"));
    e.category = asStrOrNull(field(json, "category"));
    e.particular = asStr(field(json, "particular"));
    e.amount = asDouble(field(json, "amount"));
    e.balanceAfter = asDouble(field(json, "balanceAfter"));
    // An entry without a usable time takes the clock's, so reading the same reply twice can give
    // entries that compare unequal.
    e.at = asLocalTimeOrNull(field(json, "at")).value_or(AppClock::now());
    e.source = asStrOrNull(field(json, "source"));
    e.sessionId = asStrOrNull(field(json, "sessionId"));
    e.tableName = asStrOrNull(field(json, "tableName"));
    return e;
}

DrawerLedger DrawerLedger::fromJson(const QJsonObject& json) {
    DrawerLedger l;
    // Who and when come from the nested "session", the money from the top level. Without a session
    // the status is empty, so isOpen() is false.
    const QJsonObject session = asMap(field(json, "session"));
    l.status = asStr(field(session, "status"));
    l.accountName = asStr(field(session, "accountName"), QStringLiteral("Cash"));
    l.opening = asDouble(field(json, "opening"));
    l.cashIn = asDouble(field(json, "cashIn"));
    l.cashOut = asDouble(field(json, "cashOut"));
    l.expected = asDouble(field(json, "expected"));
    // These two stay optional so that a drawer not yet counted can be told from one counted at 0.
    l.counted = asDoubleOrNull(field(json, "counted"));
    l.variance = asDoubleOrNull(field(json, "variance"));
    l.openedByName = asStrOrNull(field(session, "openedByName"));
    l.openedAt = asLocalTimeOrNull(field(session, "openedAt"));
    l.closedByName = asStrOrNull(field(session, "closedByName"));
    l.entries = parseEach<DrawerEntry>(field(json, "entries"), &DrawerEntry::fromJson, u"DrawerEntry");
    return l;
}

bool DrawerShift::openedUneven() const {
    return uneven(openedShortBy);
}

DrawerShift DrawerShift::fromJson(const QJsonObject& json) {
    DrawerShift s;
    s.id = asStr(field(json, "id"));
    s.openingFloat = asDouble(field(json, "openingFloat"));
    s.expected = asDouble(field(json, "expected"));
    // Unlike in the day book, a missing count or variance reads as 0 here.
    s.counted = asDouble(field(json, "counted"));
    s.variance = asDouble(field(json, "variance"));
    s.openedAt = asLocalTimeOrNull(field(json, "openedAt")).value_or(AppClock::now());
    s.closedAt = asLocalTimeOrNull(field(json, "closedAt"));
    s.openedByName = asStrOrNull(field(json, "openedByName"));
    s.closedByName = asStrOrNull(field(json, "closedByName"));
    s.openedShortBy = asDoubleOrNull(field(json, "openedShortBy"));
    s.countedNotes = notesFromJson(field(json, "countedNotes"));
    return s;
}

CashBankAccount CashBankAccount::fromJson(const QJsonObject& json) {
    // The values are matched to the members by position, so this list must follow the order of the
    // struct's fields. Swapping id and name would still compile.
    return {asStr(field(json, "id")), asStr(field(json, "name")),
            asDouble(eitherOf(json, "balance", "currentBalance"))};
}

FinanceAccount FinanceAccount::fromJson(const QJsonObject& json) {
    // Also filled by position; id, name and type are all strings, so the compiler would not notice
    // a mix-up.
    return {asStr(field(json, "id")), asStr(field(json, "name")), asStr(field(json, "type")),
            asStrOrNull(field(json, "group"))};
}

FinanceParty FinanceParty::fromJson(const QJsonObject& json) {
    return {asStr(field(json, "id")), asStr(field(json, "name")),
            asStr(field(json, "type"), QStringLiteral("CUSTOMER")), asStrOrNull(field(json, "phone")),
            asStrOrNull(field(json, "designation"))};
}

// Reads one line of a bill. A wrong kind under "menuItem" or "variant" throws, whereas a bad
// modifier is only skipped.
PastLine PastLine::fromJson(const QJsonObject& json) {
    PastLine line;
    line.name = asStr(field(nested(json, "menuItem"), "name"), QStringLiteral("Item"));
    line.variant = asStrOrNull(field(nested(json, "variant"), "name"));
    line.quantity = int(asInt(field(json, "quantity"), 1));
    // The amount is taken as sent and is not multiplied by the quantity.
    line.price = asDouble(eitherOf(json, "itemTotal", "price"));
    for (const QJsonValue element : asList(field(json, "modifiers"))) {
        if (!element.isObject())
            continue;
        const QJsonObject modifier = element.toObject();
        const QString name = asStr(field(modifier, "name"));
        const qint64 count = asInt(field(modifier, "count"), 1);
        // A count shows only from 2 up: "Cheese" with count 1 or none stays "Cheese", with count 3
        // it becomes "3x Cheese".
        const QString text = count < 2 ? name : QString::number(count) + QStringLiteral("x ") + name;
        if (!text.isEmpty() && text != QLatin1String("1x "))
            line.modifiers.append(text);
    }
    line.note = asStrOrNull(field(json, "note"));
    // Only a JSON true counts; the text "true" or the number 1 leaves the line charged.
    line.complimentary = field(json, "isComplimentary") == QJsonValue(true);
    // An exact match, so a status in other letter case leaves the line in the total.
    line.cancelled = field(json, "status") == QJsonValue(QStringLiteral("CANCELLED"));
    return line;
}

PastOrder PastOrder::fromJson(const QJsonObject& json) {
    PastOrder order;
    order.orderNumber = asStr(field(json, "orderNumber"));
    order.items = parseEach<PastLine>(field(json, "items"), &PastLine::fromJson, u"PastLine");
    order.staffName = asStrOrNull(field(nested(json, "staff"), "fullName"));
    // Payments are read in place, not through parseEach; elements that are not objects are passed
    // over and the rest keep their order.
    for (const QJsonValue element : asList(field(json, "payments"))) {
        if (!element.isObject())
            continue;
        const QJsonObject payment = element.toObject();
        order.payments.append({asStr(field(payment, "method")), asDouble(field(payment, "amount"))});
    }
    return order;
}

// Each price already stands for its whole line, so quantity plays no part. Lines of 250, 100
// complimentary and 80 cancelled give 250.
double PastSession::total() const {
    double total = 0;
    for (const PastOrder& order : orders)
        for (const PastLine& line : order.items)
            if (!line.cancelled && !line.complimentary)
                total += line.price;
    return total;
}

// Adds up the payments of all orders without looking at the lines, so it can differ from total().
double PastSession::paid() const {
    double paid = 0;
    for (const PastOrder& order : orders)
        for (const PastPayment& payment : order.payments)
            paid += payment.amount;
    return paid;
}

QList<PastPayment> PastSession::payments() const {
    QList<PastPayment> merged;
    // Maps a method to its position in merged. A position stays valid when the list grows, which a
    // pointer to an element would not.
    QHash<QString, qsizetype> at;
    for (const PastOrder& order : orders)
        for (const PastPayment& payment : order.payments) {
            const auto found = at.constFind(payment.method);
            if (found == at.constEnd()) {
                at.insert(payment.method, merged.size());
                merged.append(payment);
            } else {
                // Cash 100, card 50 and cash 30 become cash 130, card 50. Methods are compared as
                // exact text, so "Cash" and "CASH" would stay two entries.
                merged[*found].amount += payment.amount;
            }
        }
    return merged;
}

// The names come from nested objects, so one of the wrong kind throws before the orders are read.
// A missing guest count stays empty instead of becoming 0.
PastSession PastSession::fromJson(const QJsonObject& json) {
    PastSession s;
    s.tableName = asStrOrNull(field(nested(json, "table"), "name"));
    s.guestCount = asIntOrNull(field(json, "guestCount"));
    s.closedAt = asLocalTimeOrNull(field(json, "closedAt"));
    s.closedByName = asStrOrNull(field(nested(json, "closedBy"), "fullName"));
    s.customerName = asStrOrNull(field(nested(json, "customer"), "name"));
    s.orderType = asStrOrNull(field(json, "orderType"));
    s.orders = parseEach<PastOrder>(field(json, "orders"), &PastOrder::fromJson, u"PastOrder");
    return s;
}
