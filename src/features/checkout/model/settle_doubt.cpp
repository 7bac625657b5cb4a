/*
 * Remembers the sales whose last settle may or may not have been recorded, and runs settles
 * against that memory. postSettle awaits the post, clears or marks the sale's key by how it ended,
 * and turns an unknown outcome into SettleInDoubt. Each kind of sale has its own key prefix, so
 * the doubts of old counter bills can be dropped without touching tables or takeaways.
 */
#include "features/checkout/model/settle_doubt.h"

#include "core/api/network_failure.h"
#include "core/api/server_refusal.h"
#include "core/state/provider_container.h"

const QString kMayHaveRecordedSale =
    QStringLiteral("The server may have recorded this sale. Check the day book before charging again.");

bool settleOutcomeUnknown(const std::exception_ptr& error) {
    // A 5xx answered too, but not whether the sale was recorded before the server failed.
    try {
        // Rethrowing gives access to the type held in the pointer. It must not be null here;
        // isSettleInDoubt tests for that, this function does not.
        std::rethrow_exception(error);
    } catch (const HttpFailure& failure) {
        return mayHaveBeenCarriedOut(failure);
    } catch (...) {
        return false;
    }
}

namespace {

const QString kQuickBillPrefix = QStringLiteral("quick-bill:");

} // namespace

QString quickBillDoubtKey(const Cart& cart) {
    return kQuickBillPrefix + QString::number(cart.billId);
}

// With bill 7 current, "quick-bill:6" goes, while "quick-bill:7" and any "table:" or "takeaway:"
// key stay. The set is written back only when something was removed.
void dropDoubtsOfOtherBills(ProviderContainer& container, const Cart& current) {
    const QString kept = quickBillDoubtKey(current);
    QSet<QString> keys = container.read(doubtfulSettlesProvider);
    const qsizetype before = keys.size();
    keys.removeIf([&kept](const QString& key) { return key.startsWith(kQuickBillPrefix) && key != kept; });
    if (keys.size() != before)
        container.set(doubtfulSettlesProvider, keys);
}

QString tableSettleDoubtKey(const QString& tableSessionId) {
    return QStringLiteral("table:") + tableSessionId;
}

QString takeawaySettleDoubtKey(const QString& orderId) {
    return QStringLiteral("takeaway:") + orderId;
}

const StateProvider<QSet<QString>> doubtfulSettlesProvider =
    StateProvider<QSet<QString>>([](Ref&) { return QSet<QString>(); }).named("doubtfulSettlesProvider");

namespace {

void markDoubt(const ContainerHandle& container, const QString& key, bool doubtful) {
    if (!container)
        return;
    QSet<QString> keys = container->read(doubtfulSettlesProvider);
    // The key is already in the wanted state, so the provider is not written again.
    if (keys.contains(key) == doubtful)
        return;
    if (doubtful)
        keys.insert(key);
    else
        keys.remove(key);
    container->set(doubtfulSettlesProvider, keys);
}

} // namespace

// A null error is no doubt and gives false.
bool isSettleInDoubt(const std::exception_ptr& error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const SettleInDoubt&) {
        return true;
    } catch (...) {
    }
    return false;
}

void clearSettleDoubt(ProviderContainer& container, const QString& key) {
    markDoubt(container.handle(), key, false);
}

// The handle, key and callback are taken by value, because the coroutine still needs them after it
// has been suspended and the caller's own may be gone.
QCoro::Task<std::optional<QString>> postSettle(ContainerHandle container, QString key,
                                               std::function<QCoro::Task<std::optional<QString>>()> post) {
    std::optional<QString> number;
    std::exception_ptr error;
    try {
        QCoro::Task<std::optional<QString>> posting = post();
        number = co_await std::move(posting);
    } catch (const CheckoutFailure&) {
        markDoubt(container, key, false); // refused: nothing was recorded
        throw;
    } catch (...) {
        error = std::current_exception();
    }
    if (!error) {
        markDoubt(container, key, false);
        co_return number;
    }
    // The mark is left as it was: a try that surely recorded nothing says nothing about an earlier
    // try that may have.
    if (!settleOutcomeUnknown(error))
        std::rethrow_exception(error);
    markDoubt(container, key, true);
    // The refusal's kind travels with the new error, so showSettleFailure can still tell a
    // signed-out till and stay silent.
    const ServerRefusal refusal = ServerRefusal::from(error);
    throw SettleInDoubt(refusal.detail() + u'\n' + kMayHaveRecordedSale, refusal.kind());
}
