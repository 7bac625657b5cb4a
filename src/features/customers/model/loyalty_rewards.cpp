/*
 * Fetches the loyalty rewards and narrows the reply to those that are active. The provider awaits
 * the request and passes the reply to activeRewardsFromReply; a refused status and an exception
 * from the request or the reading both end as an empty list.
 */
#include "features/customers/model/loyalty_rewards.h"

#include "core/api/http_client.h"
#include "core/json_read/json_read.h"
#include "features/auth/model/session_provider.h"

QList<LoyaltyReward> activeRewardsFromReply(const HttpReply& reply) {
    if (!reply.isSuccess())
        return {};
    // Parsing comes before filtering because the flag is read from the parsed reward. A reward
    // without "isActive" stays in, since fromJson clears the flag for a literal false alone.
    const QList<LoyaltyReward> all = parseEach<LoyaltyReward>(asMap(reply.body).value(QLatin1String("data")),
                                                              &LoyaltyReward::fromJson, u"LoyaltyReward");
    QList<LoyaltyReward> active;
    for (const LoyaltyReward& reward : all)
        if (reward.isActive)
            active.append(reward);
    return active;
}

const FutureProvider<QList<LoyaltyReward>> loyaltyRewardsProvider =
    FutureProvider<QList<LoyaltyReward>>([](Ref& ref) -> QCoro::Task<QList<LoyaltyReward>> {
        const std::shared_ptr<HttpClient> client = ref.watch(httpClientProvider);
        ref.watch(servedRestaurantProvider); // rewards belong to one restaurant
        // A checkout must never stop for want of rewards: every failure is "no rewards".
        try {
            QCoro::Task<HttpReply> loading = client->get(QStringLiteral("/admin-loyalty/rewards"));
            const HttpReply reply = co_await std::move(loading);
            co_return activeRewardsFromReply(reply);
        } catch (...) {
        }
        co_return QList<LoyaltyReward>{};
    }).named("loyaltyRewardsProvider");
