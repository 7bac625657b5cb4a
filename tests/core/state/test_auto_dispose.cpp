// ctest-label: unit
#include "core/state/provider.h"

#include "core/state/state_test_helpers.h"

#include <QTest>
#include "support/test_main.h"

using namespace std::chrono_literals;

namespace {

// Makes a provider count as listened without looking at its values.
auto ignoreInt = [](const int*, const int&) {};

} // namespace

// Checks when a container drops state that nobody uses. Time moves only through
// ManualTimerSource::advance(), so hours pass at once and each limit can be tested on both sides.
// The tests ask with exists(), because read() would build a missing provider again and hide its
// disposal.
class TestAutoDispose : public QObject {
    Q_OBJECT

private slots:
    void disposedOnlyAfterTheKeepFor_data() {
        QTest::addColumn<int>("keepForMs");
        QTest::newRow("at once (next turn)") << 0;
        QTest::newRow("a customer search, 30 s") << 30'000;
        QTest::newRow("a table session, 120 s") << 120'000;
    }
    void disposedOnlyAfterTheKeepFor() {
        QFETCH(int, keepForMs);
        const std::chrono::milliseconds keepFor(keepForMs);
        int disposed = 0;
        const auto p = Provider<int>([&](Ref& ref) {
                           ref.onDispose([&] { ++disposed; });
                           return 1;
                       }).keepFor(keepFor);
        ManualTimerSource timers;
        ProviderContainer c({}, &timers);
        {
            auto sub = c.listen(p, ignoreInt);
            timers.advance(keepFor + 1h); // listened: no timer runs
            QVERIFY(c.exists(p));
        }
        // With no keep-for there is no moment before the limit to look at, and keepFor - 1ms would
        // be negative.
        if (keepFor > 0ms) {
            timers.advance(keepFor - 1ms);
            QVERIFY(c.exists(p));
            QCOMPARE(disposed, 0);
        }
        // Completes the keep-for exactly: for 30 s, 29,999 ms have passed and this adds the last
        // one. A 0 ms advance still runs what is due at once.
        timers.advance(keepFor > 0ms ? 1ms : 0ms);
        QVERIFY(!c.exists(p));
        QCOMPARE(disposed, 1);
    }

    void listeningAgainCancelsTheDisposal() {
        int builds = 0;
        const auto p = Provider<int>([&](Ref&) { return ++builds; }).keepFor(120s);
        ManualTimerSource timers;
        ProviderContainer c({}, &timers);
        // The listener leaves immediately, so the 120 s start at time zero.
        c.listen(p, ignoreInt).close();
        timers.advance(100s);
        auto again = c.listen(p, ignoreInt);
        // Far past the 120 s mark of the first countdown, which would have removed the provider
        // had the new listener not cancelled it.
        timers.advance(1h);
        QVERIFY(c.exists(p));
        QCOMPARE(c.read(p), 1); // the kept state, not a new one
        again.close();
        timers.advance(119s); // the full keep-for again, counted from the last listener leaving
        QVERIFY(c.exists(p));
        timers.advance(1s);
        QVERIFY(!c.exists(p));
        // The builder runs again and returns 2, which shows that the old state is really gone.
        QCOMPARE(c.read(p), 2);
    }

    void keepAliveProvidersStay() {
        // With neither autoDispose() nor keepFor(), the state stays however long nobody listens.
        const auto p = StateProvider<int>([](Ref&) { return 0; });
        ManualTimerSource timers;
        ProviderContainer c({}, &timers);
        c.set(p, 4);
        c.listen(p, ignoreInt).close();
        timers.advance(24h);
        QVERIFY(c.exists(p));
        QCOMPARE(c.read(p), 4);
    }

    void aDisposedStateStartsOver() {
        const auto p = StateProvider<int>([](Ref&) { return 0; }).autoDispose();
        ManualTimerSource timers;
        ProviderContainer c({}, &timers);
        // Setting a value creates the state but does not count as listening, so the next turn may
        // dispose it, and the 4 with it.
        c.set(p, 4);
        timers.advance(0ms);
        QVERIFY(!c.exists(p));
        QCOMPARE(c.read(p), 0);
    }

    void watchedProvidersLiveAsLongAsTheirDependents() {
        // On their own, leaf and middle would go at the next turn. Being watched counts as use, so
        // top's 10 s hold the whole chain.
        const auto leaf = StateProvider<int>([](Ref&) { return 1; }).autoDispose();
        const auto middle = Provider<int>([&](Ref& ref) { return ref.watch(leaf) + 1; }).autoDispose();
        const auto top = Provider<int>([&](Ref& ref) { return ref.watch(middle) + 1; }).keepFor(10s);
        ManualTimerSource timers;
        ProviderContainer c({}, &timers);
        {
            auto sub = c.listen(top, ignoreInt);
            timers.advance(1h);
            QVERIFY(c.exists(leaf) && c.exists(middle) && c.exists(top));
        }
        timers.advance(9s);
        QVERIFY(c.exists(leaf) && c.exists(middle) && c.exists(top));
        // A single advance must clear all three: each disposal frees the provider below it.
        timers.advance(1s); // top goes, then what only it watched
        QVERIFY(!c.exists(top) && !c.exists(middle) && !c.exists(leaf));
    }

    void droppedDependencyIsDisposed() {
        const auto useLeaf = StateProvider<bool>([](Ref&) { return true; });
        const auto leaf = Provider<int>([](Ref&) { return 5; }).autoDispose();
        // The dependencies are those of the latest build: leaf is watched while useLeaf is true
        // and no longer once it is false.
        const auto top = Provider<int>([&](Ref& ref) { return ref.watch(useLeaf) ? ref.watch(leaf) : 0; });
        ManualTimerSource timers;
        ProviderContainer c({}, &timers);
        auto sub = c.listen(top, ignoreInt);
        // Gives a wrong disposal the chance to happen: leaf has no listener of its own and is held
        // only by top.
        timers.advance(0ms);
        QVERIFY(c.exists(leaf));
        // top is listened to, so it rebuilds inside this call and lets go of leaf.
        c.set(useLeaf, false);
        timers.advance(0ms);
        QVERIFY(!c.exists(leaf));
    }

    void familyMembersAreDisposedOneByOne() {
        const auto sessions = Provider<QString>::family<QString>([](Ref&, const QString& id) {
                                  return QStringLiteral("session ") + id;
                              }).keepFor(120s);
        ManualTimerSource timers;
        ProviderContainer c({}, &timers);
        auto watched = c.listen(sessions(QStringLiteral("T1")), [](const QString*, const QString&) {});
        // A read builds the member without holding it, so T2's own countdown starts here while T1
        // is held by its listener.
        c.read(sessions(QStringLiteral("T2")));
        timers.advance(120s);
        QVERIFY(c.exists(sessions(QStringLiteral("T1"))));
        QVERIFY(!c.exists(sessions(QStringLiteral("T2"))));
    }

    void keepAliveLinkHoldsUntilClosed() {
        KeepAliveLink link;
        const auto p = Provider<int>([&](Ref& ref) {
                           // The link is carried out of the build, so the test can end the hold
                           // later from outside.
                           link = ref.keepAlive();
                           return 1;
                       }).autoDispose();
        ManualTimerSource timers;
        ProviderContainer c({}, &timers);
        c.read(p);
        timers.advance(1h);
        QVERIFY(c.exists(p));
        QVERIFY(link.isOpen());
        // Closing the link only ends the hold; the disposal itself comes with the next turn of the
        // timers.
        link.close();
        timers.advance(0ms);
        QVERIFY(!c.exists(p));
        QVERIFY(!link.isOpen());
    }

    void keepAliveForCountsFromEachLoad() {
        // Each load keeps its table session for 120 s from its start, watched or not; a reload starts a
        // new 120 s, and the older keep-alive ending does not cut it short.
        Runs<int> runs;
        const auto session = FutureProvider<int>::family<QString>([&](Ref& ref, const QString&) {
                                 ref.keepAliveFor(120s);
                                 return runs.next();
                             }).autoDispose();
        const auto t1 = session(QStringLiteral("T1"));
        ManualTimerSource timers;
        ProviderContainer c({}, &timers);
        c.read(t1);
        runs[0].complete(1);
        timers.advance(60s);
        // Nobody listens, so the reload starts with the read below, still at 60 s. Its hold
        // therefore lasts until 180 s, while the first one ends at 120 s.
        c.invalidate(t1);
        QCOMPARE(c.read(t1).value(), 1); // reloading, with the old session
        QCOMPARE(runs.count(), std::size_t(2));
        timers.advance(60s); // the first load's 120 s are over
        QVERIFY(c.exists(t1));
        // Now at 179 s, one second before the reload's hold ends.
        timers.advance(59s);
        QVERIFY(c.exists(t1));
        timers.advance(1s);
        QVERIFY(!c.exists(t1));
        runs[1].complete(2); // lands nowhere
        QVERIFY(!c.exists(t1));
    }

    void keepAliveForDoesNotOutliveAListener() {
        // Past its keep-alive, the member stays while watched and goes as soon as nothing watches it.
        const auto search = Provider<int>::family<QString>([](Ref& ref, const QString&) {
                                ref.keepAliveFor(30s);
                                return 0;
                            }).autoDispose();
        ManualTimerSource timers;
        ProviderContainer c({}, &timers);
        auto sub = c.listen(search(QStringLiteral("ann")), ignoreInt);
        // The 30 s run out in this hour, and only the listener keeps the member.
        timers.advance(1h);
        QVERIFY(c.exists(search(QStringLiteral("ann"))));
        sub.close();
        // No new 30 s begin when the listener leaves, since the hold counts from the build.
        timers.advance(0ms);
        QVERIFY(!c.exists(search(QStringLiteral("ann"))));
    }
};

KELVANE_TEST_GUILESS_MAIN(TestAutoDispose)
#include "test_auto_dispose.moc"
