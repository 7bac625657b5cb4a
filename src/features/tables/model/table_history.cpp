/*
 * Words one event of a table's history for display: the title is looked up by the event's type and
 * the age is built on shortAge. The two functions keep no state beyond a constant table and can be
 * called in either order.
 */
#include "features/tables/model/table_history.h"

#include "features/tables/model/item_status.h"

#include <QHash>

QString historyTitle(const QString& type) {
    static const QHash<QString, QString> titles{
        {QStringLiteral("OPEN"), QStringLiteral("Table opened")},
        {QStringLiteral("CLOSE"), QStringLiteral("Table closed")},
        {QStringLiteral("ORDER"), QStringLiteral("Order placed")},
        {QStringLiteral("KOT"), QStringLiteral("Ticket fired")},
        {QStringLiteral("TRANSFER"), QStringLiteral("Moved")},
        {QStringLiteral("MERGE"), QStringLiteral("Merged")},
        {QStringLiteral("UNMERGE"), QStringLiteral("Unmerged")},
        {QStringLiteral("VOID"), QStringLiteral("Voided")},
        {QStringLiteral("CANCEL"), QStringLiteral("Item taken off")},
        {QStringLiteral("ITEM_CANCELLED"), QStringLiteral("Item taken off")},
        {QStringLiteral("CHECKOUT"), QStringLiteral("Settled")},
    };
    const auto found = titles.constFind(type);
    if (found != titles.constEnd())
        return *found;
    // Works on a copy, since replace changes the string in place: "SPLIT_BILL" becomes "split
    // bill", and an empty type stays empty.
    QString words = type;
    return words.replace(u'_', u' ').toLower();
}

std::optional<QString> historyAge(const SessionHistory& event) {
    if (!event.createdAt)
        return std::nullopt;
    // The comparison below relies on shortAge's exact wording; any other text gets " ago" added.
    const QString age = shortAge(*event.createdAt);
    if (age == QLatin1String("now"))
        return age;
    return age + QStringLiteral(" ago");
}
