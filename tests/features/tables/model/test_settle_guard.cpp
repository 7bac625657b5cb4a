// ctest-label: unit
// One settlement at a time: a second run while one is under way never starts its body, and however
// a run ends (done, thrown) the busy and posting holders are back at rest and the next run starts.

#include "features/tables/model/settle_guard.h"

#include "core/state/provider_container.h"

#include <QTest>

#include "support/caught.h"
#include "support/gate.h"
#include "support/test_main.h"

#include <stdexcept>

namespace {

// What a body noticed while it ran. It is written through a pointer from inside the coroutine, so
// it must outlive the task, and runs stays at 0 if the body never started.
struct Seen {
    int runs = 0;
    bool busyInside = false;
    std::optional<QString> postingInside;
};

// Containers and records come in as pointers and the posting handle by value, so the coroutine's
// frame holds its own copies and does not depend on the lambda that called it.
QCoro::Task<void> body(ProviderContainer* container, Gate* gate, Seen* seen, SettlePosting posting,
                       bool fail) {
    // Counted before the first suspension, so a count of 0 proves that the body was not entered at
    // all, not just that it did not finish.
    ++seen->runs;
    seen->busyInside = container->read(settleBusyProvider);
    posting.set(QStringLiteral("ses-9"));
    seen->postingInside = container->read(settlePostingProvider);
    co_await *gate;
    if (fail)
        throw std::runtime_error("the checkout broke");
}

} // namespace

class TestSettleGuard : public QObject {
    Q_OBJECT

private slots:
    void aSecondRunIsDroppedUntilTheFirstEnds();
    void aThrowingBodyResetsAndPassesTheError();
};

void TestSettleGuard::aSecondRunIsDroppedUntilTheFirstEnds() {
    ProviderContainer container;
    Gate gate;
    // Closed before the run starts, so the first body stops at its co_await and the settlement
    // stays under way for the checks that follow.
    gate.closed = true;
    Seen first;
    Seen second;
    SettleBody one = [&](SettlePosting posting) { return body(&container, &gate, &first, posting, false); };
    SettleBody two = [&](SettlePosting posting) { return body(&container, &gate, &second, posting, false); };

    // A QCoro task starts at once and runs until it first suspends, so the flow is already waiting
    // at the gate when this returns.
    QCoro::Task<bool> running = runSettleFlow(container, one);
    QVERIFY(settleRunning(container));
    QVERIFY(container.read(settleBusyProvider));
    // The gate is still closed here, so the second call must answer false by itself. If it queued
    // behind the first, this wait would not end.
    QCOMPARE(QCoro::waitFor(runSettleFlow(container, two)), false);
    QCOMPARE(second.runs, 0);

    gate.open();
    QCOMPARE(QCoro::waitFor(std::move(running)), true);
    QCOMPARE(first.runs, 1);
    QVERIFY(first.busyInside);
    QCOMPARE(first.postingInside, std::optional<QString>(QStringLiteral("ses-9")));
    // The running flag, the busy holder and the posting id are checked one by one, since a
    // leftover in one of them could hold up the next settlement or show a bill as still posting.
    QVERIFY(!settleRunning(container));
    QVERIFY(!container.read(settleBusyProvider));
    QCOMPARE(container.read(settlePostingProvider), std::nullopt);

    // The body refused before is accepted now, so the refusal lasted just as long as the first
    // run.
    QCOMPARE(QCoro::waitFor(runSettleFlow(container, two)), true);
    QCOMPARE(second.runs, 1);
}

void TestSettleGuard::aThrowingBodyResetsAndPassesTheError() {
    ProviderContainer container;
    Gate gate;
    Seen seen;
    SettleBody failing = [&](SettlePosting posting) { return body(&container, &gate, &seen, posting, true); };
    // failureOf hands the exception over as a value, so the test can go on to look at the holders
    // after the failure.
    const std::exception_ptr error = QCoro::waitFor(failureOf(runSettleFlow(container, failing))).error;
    QVERIFY(error);
    // Rethrown to check its type: the caller gets the body's own runtime_error, not a plain false
    // as for a dropped run.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, std::rethrow_exception(error));
    QVERIFY(!settleRunning(container));
    QVERIFY(!container.read(settleBusyProvider));
    QCOMPARE(container.read(settlePostingProvider), std::nullopt);
}

KELVANE_TEST_GUILESS_MAIN(TestSettleGuard)
#include "test_settle_guard.moc"
