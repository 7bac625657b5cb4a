// ctest-label: unit
#include "core/state/provider.h"

#include "core/state/state_test_helpers.h"

#include <QTest>

#include <optional>
#include <stdexcept>
#include "support/test_main.h"

namespace {

using IntState = AsyncValue<int>;

// What a listener saw, one entry per state: "loading", "loading(3)" (with a kept value), "3", "error: x".
QString describe(const IntState& s) {
    // Loading is tested before the value, because a reload keeps the old value: with 3 kept, the
    // text must be "loading(3)" and not "3". A failed reload likewise gives "error(3): x", which
    // is why the plain number comes last.
    if (s.isLoading())
        return s.hasValue() ? QStringLiteral("loading(%1)").arg(s.value()) : QStringLiteral("loading");
    if (s.hasError())
        return s.hasValue() ? QStringLiteral("error(%1): %2").arg(s.value()).arg(s.errorMessage())
                            : QStringLiteral("error: ") + s.errorMessage();
    return QString::number(s.value());
}

// Subscribes with immediate firing, so the log starts with the state found at that moment. The
// listener holds the log by reference: declare the log before the subscription, so that the
// subscription is destroyed first. The returned Subscription has to be kept, since listening ends
// with it.
template <class P> Subscription record(ProviderContainer& c, const P& p, QStringList& log) {
    return c.listen(
        p, [&log](const IntState*, const IntState& next) { log << describe(next); }, true);
}

// Runs up to its first real wait inside the call, because QCoro tasks start eagerly; callers can
// drop the returned task and look at the outputs later. The provider is taken by value since
// callers pass a temporary, which would be gone when the coroutine resumes. The pointers must stay
// valid until the future settles.
template <class P>
QCoro::Task<> awaitInto(ProviderContainer* c, P p, std::optional<int>* out, QString* error) {
    try {
        *out = co_await c->future(p);
    } catch (const std::exception& e) {
        *error = QString::fromUtf8(e.what());
    }
}

// An asynchronous notifier whose build finishes only when the test completes the matching run.
// publish() and startReload() let a test change the state from outside build(), also while a build
// is still waiting.
class MenuNotifier final : public AsyncNotifier<int> {
public:
    explicit MenuNotifier(Runs<int>& runs) : runs_(runs) {}
    void publish(int value) { setState(AsyncValue<int>::data(value)); }
    void startReload() { setState(state().asLoading()); }

protected:
    QCoro::Task<int> build() override { return runs_.next(); }

private:
    // Not owned: the Runs object must outlive the notifier, so tests declare it before the
    // container.
    Runs<int>& runs_;
};

// Its build has no co_await, so the result is there as soon as build() returns and no loading
// state is seen.
class SessionNotifier final : public AsyncNotifier<int> {
public:
    explicit SessionNotifier(int table) : table_(table) {}

protected:
    QCoro::Task<int> build() override { co_return table_ * 2; }

private:
    int table_;
};

// The member's argument goes to the notifier's constructor: member 4 builds a SessionNotifier with
// table 4, whose state is 8.
const auto sessionProvider = AsyncNotifierProvider<SessionNotifier>::family<int>();

} // namespace

// Drives asynchronous providers through loading, data and error without timing or threads: a test
// starts builds by reading or listening, then finishes them by index through Runs. Completing a
// run resumes the build inside that call, so the log can be compared on the next line without an
// event loop.
class TestAsyncProviders : public QObject {
    Q_OBJECT

private slots:
    void futureSettles_data() {
        QTest::addColumn<int>("outcome"); // 0 data, 1 std::exception, 2 anything else
        QTest::addColumn<QString>("settled");
        QTest::newRow("data") << 0 << QStringLiteral("5");
        QTest::newRow("std::exception") << 1 << QStringLiteral("error: menu failed");
        // An exception of another type has no what() to show, so the state falls back to a fixed
        // text.
        QTest::newRow("anything else") << 2 << QStringLiteral("error: Unknown error");
    }
    void futureSettles() {
        QFETCH(int, outcome);
        QFETCH(QString, settled);
        Runs<int> runs;
        const auto p = FutureProvider<int>([&](Ref&) { return runs.next(); });
        ProviderContainer c;
        QStringList log;
        auto sub = record(c, p, log);
        QCOMPARE(log, QStringList{QStringLiteral("loading")});
        if (outcome == 0)
            runs[0].complete(5);
        else if (outcome == 1)
            runs[0].fail(std::make_exception_ptr(std::runtime_error("menu failed")));
        else
            runs[0].fail(std::make_exception_ptr(17));
        // Exactly two entries: settling is one change, with no state in between.
        QCOMPARE(log, (QStringList{QStringLiteral("loading"), settled}));
        const IntState& state = c.read(p);
        QVERIFY(!state.isLoading());
        // The state keeps the original exception, not just its text, so the concrete type can
        // still be caught.
        if (outcome == 1)
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, std::rethrow_exception(state.error()));
        // This was the first load, so there is no older value to fall back on and value() must
        // throw instead of returning something made up.
        if (outcome != 0) {
            QVERIFY(!state.hasValue());
            bool threw = false;
            try {
                (void)state.value();
            } catch (...) {
                // The test accepts an exception of whatever type here; it only matters that one is
                // thrown.
                threw = true;
            }
            QVERIFY(threw);
        }
    }

    void reloadKeepsThePreviousValue_data() {
        QTest::addColumn<bool>("reloadFails");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("reload succeeds") << false << QStringList{"loading", "1", "loading(1)", "2"};
        // The failure does not wipe the value: 1 stays readable beside the error, hence "error(1)"
        // and not "error".
        QTest::newRow("reload fails")
            << true << QStringList{"loading", "1", "loading(1)", "error(1): offline"};
    }
    void reloadKeepsThePreviousValue() {
        QFETCH(bool, reloadFails);
        QFETCH(QStringList, expected);
        Runs<int> runs;
        const auto p = FutureProvider<int>([&](Ref&) { return runs.next(); });
        ProviderContainer c;
        QStringList log;
        auto sub = record(c, p, log);
        runs[0].complete(1);
        // The old value 1 is carried into the new loading state, which is what gives "loading(1)".
        c.invalidate(p);
        QCOMPARE(runs.count(), std::size_t(2)); // listened: rebuilt at once
        if (reloadFails)
            runs[1].fail(std::make_exception_ptr(std::runtime_error("offline")));
        else
            runs[1].complete(2);
        QCOMPARE(log, expected);
    }

    void invalidateWhileLoadingDropsTheStaleResult_data() {
        QTest::addColumn<QList<int>>("finishOrder"); // indexes of runs 1 and 2 (0 loaded first)
        QTest::newRow("older run finishes first") << QList<int>{1, 2};
        QTest::newRow("older run finishes last") << QList<int>{2, 1};
    }
    void invalidateWhileLoadingDropsTheStaleResult() {
        QFETCH(QList<int>, finishOrder);
        Runs<int> runs;
        const auto p = FutureProvider<int>([&](Ref&) { return runs.next(); });
        ProviderContainer c;
        QStringList log;
        auto sub = record(c, p, log);
        runs[0].complete(10);
        c.invalidate(p); // run 1
        c.invalidate(p); // run 2, while run 1 is still loading
        // Two runs are open now, and the value of the finished run 0 is still the one shown.
        QCOMPARE(c.read(p).isLoading(), true);
        QCOMPARE(c.read(p).value(), 10);
        // Run 1 yields 100 and run 2 yields 200. Only the run started last may set the state, so
        // 200 must win in both orders.
        for (int run : finishOrder)
            runs[run].complete(run * 100);
        QCOMPARE(c.read(p).value(), 200);
        // The second invalidate adds no further "loading(10)", and the 100 of the superseded run
        // never appears.
        QCOMPARE(log, (QStringList{"loading", "10", "loading(10)", "200"}));
    }

    void unlistenedProviderReloadsOnNextRead() {
        Runs<int> runs;
        const auto p = FutureProvider<int>([&](Ref&) { return runs.next(); });
        ProviderContainer c;
        c.read(p);
        runs[0].complete(1);
        c.invalidate(p);
        // With no listener, invalidating only marks the provider; the second run starts with the
        // read on the next line, which returns the kept value as "loading(1)".
        QCOMPARE(runs.count(), std::size_t(1));
        QCOMPARE(describe(c.read(p)), QStringLiteral("loading(1)"));
        QCOMPARE(runs.count(), std::size_t(2));
        runs[1].complete(2);
        QCOMPARE(describe(c.read(p)), QStringLiteral("2"));
    }

    void asyncProviderFollowsWhatItWatches() {
        const auto restaurant = StateProvider<QString>([](Ref&) { return QStringLiteral("r1"); });
        Runs<int> runs;
        QStringList asked;
        const auto menu = FutureProvider<int>([&](Ref& ref) {
            // Watching while the build runs makes restaurant a dependency, so setting it to "r2"
            // starts run 1 at once, as the provider is listened to.
            asked << ref.watch(restaurant);
            return runs.next();
        });
        ProviderContainer c;
        QStringList log;
        auto sub = record(c, menu, log);
        runs[0].complete(1);
        c.set(restaurant, QStringLiteral("r2"));
        runs[1].complete(2);
        QCOMPARE(asked, (QStringList{"r1", "r2"}));
        QCOMPARE(log, (QStringList{"loading", "1", "loading(1)", "2"}));
    }

    void staleBuildLosesItsRef() {
        // A build that goes on after an await, once superseded, may no longer read through its Ref
        // nor add dependencies.
        const auto other = StateProvider<int>([](Ref&) { return 1; });
        std::vector<Completer<int>> gates(2);
        int started = 0;
        QList<bool> mountedAfterAwait;
        int builds = 0;
        const auto p = FutureProvider<int>([&](Ref& ref) -> QCoro::Task<int> {
            // Counted before a gate is taken. There are two gates, so the third build, set off at
            // the end of the test, throws in at() but has already been counted.
            ++builds;
            // A copy is enough, since copies of a Completer share one result: completing gates[0]
            // resumes the build that holds this copy.
            Completer<int> gate = gates.at(started++);
            const int v = co_await gate.wait();
            // Noted before ref.watch, because in the superseded build that call throws and nothing
            // after it would run.
            mountedAfterAwait << ref.mounted();
            co_return v + ref.watch(other);
        });
        ProviderContainer c;
        auto sub = c.listen(p, [](const IntState*, const IntState&) {});
        c.invalidate(p);
        gates[0].complete(5); // stale: its ref.watch throws and the result is dropped
        gates[1].complete(7);
        QCOMPARE(mountedAfterAwait, (QList<bool>{false, true}));
        // 7 from the second gate plus 1 from the watched provider; the 5 of the stale build leaves
        // no trace.
        QCOMPARE(c.read(p).value(), 8);
        QCOMPARE(builds, 2);
        c.set(other, 2); // watched by the current build after its await
        QCOMPARE(builds, 3);
    }

    void overrideWithValueHasDataAtOnce() {
        // The real builder throws, so a pass shows that the override kept it from running.
        const auto p =
            FutureProvider<int>([](Ref&) -> QCoro::Task<int> { throw std::runtime_error("real"); });
        Runs<int> runs;
        const auto menu =
            AsyncNotifierProvider<MenuNotifier>([&] { return std::make_shared<MenuNotifier>(runs); });
        ProviderContainer c({p.overrideWithValue(3), menu.overrideWithValue(4)});
        QStringList log;
        auto a = record(c, p, log);
        auto b = record(c, menu, log);
        QCOMPARE(log, (QStringList{"3", "4"}));
        QCOMPARE(runs.count(), std::size_t(0));
        // An overridden notifier provider still has a working notifier: the value 4 is only its
        // starting state.
        c.notifier(menu).publish(5);
        QCOMPARE(describe(c.read(menu)), QStringLiteral("5"));
    }

    void buildThatFinishesAtOnceSkipsLoading() {
        ProviderContainer c;
        QStringList log;
        auto sub = record(c, sessionProvider(4), log);
        QCOMPARE(log, QStringList{"8"});
        // Overriding member 4 leaves the rest of the family alone: member 5 still builds to 10.
        ProviderContainer fake({sessionProvider(4).overrideWithValue(1)});
        QCOMPARE(describe(fake.read(sessionProvider(4))), QStringLiteral("1"));
        QCOMPARE(describe(fake.read(sessionProvider(5))), QStringLiteral("10"));
    }

    void asyncNotifierStateSupersedesARunningBuild() {
        Runs<int> runs;
        const auto menu =
            AsyncNotifierProvider<MenuNotifier>([&] { return std::make_shared<MenuNotifier>(runs); });
        ProviderContainer c;
        QStringList log;
        auto sub = record(c, menu, log);
        c.notifier(menu).publish(9);
        runs[0].complete(1); // the older build must not overwrite the newer state
        QCOMPARE(log, (QStringList{"loading", "9"}));

        // Here the loading state is set by hand and no build runs; the next publish ends it just
        // the same.
        c.notifier(menu).startReload();
        c.notifier(menu).publish(11);
        QCOMPARE(log, (QStringList{"loading", "9", "loading(9)", "11"}));
    }

    void futureWaitsForTheSettledValue_data() {
        QTest::addColumn<bool>("fail");
        QTest::newRow("value") << false;
        QTest::newRow("error") << true;
    }
    void futureWaitsForTheSettledValue() {
        QFETCH(bool, fail);
        Runs<int> runs;
        // With id 1 and a run completed with 41, the future must give 42.
        const auto p = FutureProvider<int>::family<int>(
            [&](Ref&, const int& id) -> QCoro::Task<int> { co_return id + co_await runs.next(); });
        ProviderContainer c;
        std::optional<int> value;
        QString error;
        awaitInto(&c, p(1), &value, &error);
        // The coroutine is now suspended inside future(), so nothing has been written yet.
        QVERIFY(!value);
        if (fail)
            runs[0].fail(std::make_exception_ptr(std::runtime_error("unreachable")));
        else
            runs[0].complete(41);
        QCOMPARE(value, fail ? std::nullopt : std::optional<int>(42));
        QCOMPARE(error, fail ? QStringLiteral("unreachable") : QString());

        // Already settled: no wait.
        std::optional<int> again;
        // The second await finds a settled state and finishes inside the call, without another
        // run.
        if (!fail) {
            awaitInto(&c, p(1), &again, &error);
            QCOMPARE(again, std::optional<int>(42));
        }
    }

    void resultAfterDisposalOrContainerEndIsDropped() {
        Runs<int> runs;
        // The container gets a pointer to this source, so it is declared first and outlives the
        // container.
        ManualTimerSource timers;
        const auto p = FutureProvider<int>([&](Ref&) { return runs.next(); }).autoDispose();
        {
            ProviderContainer c({}, &timers);
            {
                auto sub = c.listen(p, [](const IntState*, const IntState&) {});
            }
            // Disposal is left to the timer source even with no delay, so the node goes only when
            // the timers are advanced.
            timers.advance(std::chrono::milliseconds(0));
            QVERIFY(!c.exists(p));
            runs[0].complete(1); // its node is gone
            QVERIFY(!c.exists(p));
            // Starts run 1, which is still waiting when the container is destroyed at the end of
            // this block.
            c.read(p);
        }
        runs[1].complete(2); // its container is gone
        // Neither late result started another build.
        QCOMPARE(runs.count(), std::size_t(2));
    }
};

KELVANE_TEST_GUILESS_MAIN(TestAsyncProviders)
#include "test_async_providers.moc"
