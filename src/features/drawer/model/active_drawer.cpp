#include "features/drawer/model/active_drawer.h"

#include "core/api/http_client.h"
#include "core/api/server_refusal.h"
#include "core/json_read/json_read.h"
#include "core/support/app_clock.h"
#include "features/auth/model/session_provider.h"

#include <cmath>

namespace {

// An ISO 8601 time in local time, or none when it does not read.
std::optional<QDateTime> readTime(const QJsonValue& value) {
    const QString text = asStr(value);
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid())
        at = QDateTime::fromString(text, Qt::ISODate);
    if (!at.isValid())
        return std::nullopt;
    return at.toLocalTime();
}

FloatSource readSource(const QJsonValue& value) {
    if (!value.isString())
        return FloatSource::none;
    const QString text = value.toString();
    if (text == QLatin1String("carried"))
        return FloatSource::carried;
    if (text == QLatin1String("today"))
        return FloatSource::today;
    if (text == QLatin1String("lastClose"))
        return FloatSource::lastClose;
    return FloatSource::none;
}

} // namespace

bool ActiveDrawer::openedUneven() const {
    return openedShortBy && std::abs(*openedShortBy) > 0.005;
}

ActiveDrawer ActiveDrawer::fromJson(const QJsonObject& json) {
    ActiveDrawer d;
    d.accountId = asStr(json.value(QLatin1String("accountId")));
    d.accountName = asStr(json.value(QLatin1String("accountName")), QStringLiteral("Cash"));
    d.openingFloat = asDouble(json.value(QLatin1String("openingFloat")));
    d.openedAt = readTime(json.value(QLatin1String("openedAt"))).value_or(AppClock::now());
    d.cashIn = asDouble(json.value(QLatin1String("cashIn")));
    d.cashOut = asDouble(json.value(QLatin1String("cashOut")));
    d.expected = asDouble(json.value(QLatin1String("expected")));
    d.openedByName = asStrOrNull(json.value(QLatin1String("openedByName")));
    d.openedShortBy = asDoubleOrNull(json.value(QLatin1String("openedShortBy")));
    return d;
}

SuggestedFloat SuggestedFloat::fromJson(const QJsonObject& json) {
    return {asDouble(json.value(QLatin1String("suggestedFloat"))),
            readSource(json.value(QLatin1String("suggestedSource")))};
}

DrawerNow DrawerNow::fromData(const QJsonObject& data) {
    DrawerNow now;
    const QJsonValue active = data.value(QLatin1String("active"));
    if (!active.isUndefined() && !active.isNull())
        now.active = ActiveDrawer::fromJson(asMap(active));
    now.suggested = SuggestedFloat::fromJson(data);
    return now;
}

QJsonObject drawerReplyData(const HttpReply& reply) {
    if (!reply.isSuccess())
        throw ServerRefusal::fromResponse(reply);
    if (reply.body.isUndefined() && reply.bytes.trimmed().isEmpty())
        return {};
    if (!reply.body.isObject())
        throw DrawerReplyError("the drawer reply is not an object");
    const QJsonValue data = reply.body.toObject().value(QLatin1String("data"));
    if (data.isUndefined() || data.isNull())
        return {};
    if (!data.isObject())
        throw DrawerReplyError("the drawer reply's data is not an object");
    return data.toObject();
}

const FutureProvider<DrawerNow> activeDrawerProvider =
    FutureProvider<DrawerNow>([](Ref& ref) -> QCoro::Task<DrawerNow> {
        const QString restaurantId = ref.watch(restaurantIdProvider);
        if (restaurantId.isEmpty())
            co_return DrawerNow{};
        const std::shared_ptr<HttpClient> client = ref.watch(httpClientProvider);
        HttpQuery query;
        query.append({QStringLiteral("restaurantId"), restaurantId});
        const HttpReply reply = co_await client->get(QStringLiteral("/finance-drawer/active"), query);
        co_return DrawerNow::fromData(drawerReplyData(reply));
    }).named("activeDrawerProvider");
