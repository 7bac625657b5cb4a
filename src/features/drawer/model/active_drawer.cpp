/*
 * Reads the open shift and the suggested opening float, and holds the GET path that other drawer
 * reads go through. drawerGet watches its providers synchronously and passes plain values to a
 * coroutine, which sends the request and has drawerReplyData check the reply. The resulting data
 * object is then turned into values by the fromJson and fromData functions. An empty object stands
 * for "nothing to read" all the way through and ends as no open shift.
 */
#include "features/drawer/model/active_drawer.h"

#include "core/api/http_client.h"
#include "core/api/server_refusal.h"
#include "core/json_read/json_read.h"
#include "core/support/app_clock.h"
#include "features/auth/model/session_provider.h"

#include <algorithm>
#include <cmath>

namespace {

// The match is exact and case-sensitive. An unknown word, a missing value or a non-string all give
// none, so a new source on the server doesn't break the read.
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
    // A missing difference counts as even. The margin absorbs rounding in doubles: 0.004 is even,
    // while 0.01 or -0.01 is uneven.
    return openedShortBy && std::abs(*openedShortBy) > 0.005;
}

ActiveDrawer ActiveDrawer::fromJson(const QJsonObject& json) {
    ActiveDrawer d;
    d.accountId = asStr(json.value(QLatin1String("accountId")));
    d.accountName = asStr(json.value(QLatin1String("accountName")), QStringLiteral("Cash"));
    d.openingFloat = asDouble(json.value(QLatin1String("openingFloat")));
    d.openedAt = asLocalTimeOrNull(json.value(QLatin1String("openedAt"))).value_or(AppClock::now());
    d.cashIn = asDouble(json.value(QLatin1String("cashIn")));
    d.cashOut = asDouble(json.value(QLatin1String("cashOut")));
    d.expected = asDouble(json.value(QLatin1String("expected")));
    // These two stay optional so that "not sent" can be told from an empty name or a difference of
    // exactly 0.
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
    // The suggestion lies beside "active" in the same object, not inside it, so it is read from
    // the outer data.
    now.suggested = SuggestedFloat::fromJson(data);
    return now;
}

QJsonObject drawerReplyData(const HttpReply& reply) {
    if (!reply.isSuccess())
        throw ServerRefusal::fromResponse(reply);
    // Only a truly blank reply counts as empty. Bytes that gave no parsed body fall through to the
    // next check and throw, so a garbled reply is not mistaken for "no open shift".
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

namespace {

// drawerGet is not a coroutine itself, so it needs a task to return when there is nothing to send.
QCoro::Task<QJsonObject> nothingToRead() {
    co_return QJsonObject{};
}

// The parameters are taken by value because the coroutine outlives the call to drawerGet;
// references to that function's locals would dangle after the first await.
QCoro::Task<QJsonObject> readDrawerData(std::shared_ptr<HttpClient> client, QString path, HttpQuery query) {
    QCoro::Task<HttpReply> sending = client->get(path, query);
    const HttpReply reply = co_await std::move(sending);
    co_return drawerReplyData(reply);
}

} // namespace

QCoro::Task<QJsonObject> drawerGet(Ref& ref, const QString& path, const HttpQuery& query) {
    // Both are watched here, before any await, while the build's Ref is sure to stand.
    const QString restaurantId = ref.watch(restaurantIdProvider);
    if (restaurantId.isEmpty())
        return nothingToRead();
    const std::shared_ptr<HttpClient> client = ref.watch(httpClientProvider);
    HttpQuery full;
    full.append({QStringLiteral("restaurantId"), restaurantId});
    for (const auto& entry : query) {
        // A matching key is overwritten in place and keeps its position, so each name is sent
        // once. If the query itself repeats a name, the last value wins.
        const auto same = std::find_if(full.begin(), full.end(),
                                       [&entry](const auto& kept) { return kept.first == entry.first; });
        if (same != full.end())
            same->second = entry.second;
        else
            full.append(entry);
    }
    return readDrawerData(client, path, std::move(full));
}

const FutureProvider<DrawerNow> activeDrawerProvider =
    FutureProvider<DrawerNow>([](Ref& ref) -> QCoro::Task<DrawerNow> {
        QCoro::Task<QJsonObject> reading = drawerGet(ref, QStringLiteral("/finance-drawer/active"));
        const QJsonObject data = co_await std::move(reading);
        co_return DrawerNow::fromData(data);
    }).named("activeDrawerProvider");
