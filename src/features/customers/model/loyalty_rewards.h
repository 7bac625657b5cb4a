#pragma once

#include "core/api/http_reply.h"
#include "core/state/provider.h"
#include "features/customers/model/loyalty_reward.h"

#include <QList>

// The active rewards of an accepted reply, in the server's order; a refusal gives none. A reward
// that cannot be read is left out and logged.
QList<LoyaltyReward> activeRewardsFromReply(const HttpReply& reply);

// The rewards a customer may redeem. Loaded once and kept for the run (again for a new HTTP client or
// another restaurant); it never fails: rewards that cannot be loaded are simply absent.
extern const FutureProvider<QList<LoyaltyReward>> loyaltyRewardsProvider;
