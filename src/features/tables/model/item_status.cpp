/*
 * Looks up how a kitchen status is shown (label, icon and colour) in one table, and words an age
 * as a short text. The status functions all rest on lookOf, and each supplies its own answer when
 * the status is not in the table.
 */
#include "features/tables/model/item_status.h"

#include "core/support/app_clock.h"

namespace {

struct StatusLook {
    const char16_t* word;
    const char* label;
    const char* icon;
    // A pointer to a member and not a colour, so the table stays constant and the colour comes
    // from whichever theme statusColorFor is given.
    QColor AppColorsTheme::*role;
};

// PENDING must stay first: statusIconFor takes the icon of row 0 for a status it does not know.
constexpr StatusLook kLooks[] = {
    {u"PENDING", "Pending", "schedule", &AppColorsTheme::textSecondary},
    {u"PREPARING", "Preparing", "local_fire_department", &AppColorsTheme::warning},
    {u"READY", "Ready", "room_service", &AppColorsTheme::success},
    {u"SERVED", "Served", "done_all", &AppColorsTheme::primary},
    {u"CANCELLED", "Cancelled", "block", &AppColorsTheme::error},
};

const StatusLook* lookOf(const QString& status) {
    for (const StatusLook& look : kLooks)
        if (status == QStringView(look.word))
            return &look;
    return nullptr;
}

} // namespace

QString statusLabelFor(const QString& status) {
    const StatusLook* look = lookOf(status);
    return look ? QString::fromLatin1(look->label) : status;
}

QString statusIconFor(const QString& status) {
    const StatusLook* look = lookOf(status);
    return QString::fromLatin1(look ? look->icon : kLooks[0].icon);
}

QColor AppColorsTheme::*statusColorRoleFor(const QString& status) {
    const StatusLook* look = lookOf(status);
    return look ? look->role : &AppColorsTheme::textSecondary;
}

QColor statusColorFor(const AppColorsTheme& colors, const QString& status) {
    return colors.*statusColorRoleFor(status);
}

QString shortAge(const QDateTime& at) {
    return shortAgeOf(at.msecsTo(AppClock::now()));
}

QString shortAgeOf(qint64 agoMs) {
    constexpr qint64 kSecond = 1000000; // microseconds
    constexpr qint64 kMinute = 60 * kSecond;
    constexpr qint64 kHour = 60 * kMinute;
    constexpr qint64 kDay = 24 * kHour;
    // Whole microseconds; QDateTime keeps milliseconds, so this is exact.
    const qint64 ago = agoMs * 1000;
    if (ago < 3 * kSecond)
        return QStringLiteral("now");
    // From here on division drops the remainder: 59,999 ms reads "59s" and 60,000 ms reads "1m".
    if (ago < kMinute)
        return QString::number(ago / kSecond) + u's';
    if (ago < kHour)
        return QString::number(ago / kMinute) + u'm';
    if (ago < kDay)
        return QString::number(ago / kHour) + u'h';
    // Days are the largest unit, so 400 days reads "400d".
    return QString::number(ago / kDay) + u'd';
}
