// ctest-label: unit
#include "core/state/provider.h"
#include "core/state/timer_source.h"
#include "core/support/live_guard.h"

#include <QTest>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>
#include "support/test_main.h"

namespace {

// Exercises the synchronous side of the state container: caching, rebuilds, listeners, overrides,
// families, errors, and the handles and guards that tell whether something still stands. The
// providers declared up here are only descriptions; their values live in the container a test
// creates, so tests can share them without affecting each other. A typical test reads or listens
// to get a value built, changes a source through set(), invalidate() or a notifier, and then
// compares values, build counts and listener calls. Providers with a listener are rebuilt inside
// the change, others at their next read.
class CounterNotifier : public Notifier<int> {
public:
    virtual void increment() { setState(state() + 1); }
    void set(int value) { setState(value); }

protected:
    int build() override { return 0; }
};

// Steps by 100 instead of 1, so the result shows which class ran. It derives from CounterNotifier
// because an override must still fit the provider's notifier type.
class FakeCounter final : public CounterNotifier {
public:
    void increment() override { setState(state() + 100); }
};

// One notifier per table; its methods reach other providers through ref().
class TableNotifier final : public Notifier<QString> {
public:
    explicit TableNotifier(const QString& id) : id_(id) {}
    void rename(const QString& name) { setState(name); }
    // Defined further down, because it uses tableProvider, which can only be declared once this
    // class is complete.
    int settle();

protected:
    QString build() override { return QStringLiteral("table ") + id_; }

private:
    QString id_;
};

const auto tableProvider = NotifierProvider<TableNotifier>::family<QString>().named("tableProvider");

// A family argument of the tests' own type. Members are found by their argument, so it has
// equality here and a std::hash below.
struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

// Has no operator== on purpose, so the container cannot tell whether a new value differs from the
// old one.
struct NoEquality {
    int v = 0;
};

// Global descriptions, as features write them.
const auto baseProvider = Provider<int>([](Ref&) { return 1; });
const auto doubledProvider = Provider<int>([](Ref& ref) { return ref.watch(baseProvider) * 2; });
const auto byIdProvider = Provider<int>::family<int>([](Ref&, const int& id) { return id * 10; });
const auto counterProvider = NotifierProvider<CounterNotifier>();

// A notifier whose build depends on another provider, to show what a rebuild replaces (the state)
// and what it keeps (the object).
struct Scaled : Notifier<int> {
    inline static const auto factor = StateProvider<int>([](Ref&) { return 1; });
    void bump() { setState(state() + 1); }

protected:
    int build() override { return ref().watch(factor) * 10; }
};

// Two providers that watch each other. They are declared first so that each builder can name the
// other; nothing is read until a container builds one, so the order of their definitions does not
// matter.
struct Cycle {
    static const Provider<int> a;
    static const Provider<int> b;
};
const Provider<int> Cycle::a = Provider<int>([](Ref& ref) { return ref.watch(Cycle::b) + 1; });
const Provider<int> Cycle::b = Provider<int>([](Ref& ref) { return ref.watch(Cycle::a) + 1; });

using Overrides = std::function<std::vector<Override>()>;

// Changes another provider and then discards this table's own state. The return value is the
// counter after the increment; the table's name goes back to the built one at its next build.
int TableNotifier::settle() {
    ref().notifier(counterProvider).increment();
    ref().invalidate(tableProvider(id_));
    return ref().read(counterProvider);
}

} // namespace

// Test data columns are stored in a QVariant, so the function type must be known to Qt's meta-type
// system. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Overrides)

template <> struct std::hash<Point> {
    // Equal points give equal hashes, as a hash must. Different ones may collide, such as {1, 0}
    // and {0, 31}, both hashed from 31, and are then told apart by operator==. It must come before
    // the first use of Point as a family argument.
    std::size_t operator()(const Point& p) const { return std::hash<int>{}(p.x * 31 + p.y); }
};

class TestProviderContainer : public QObject {
    Q_OBJECT

private slots:
    void computedValueIsBuiltOnceAndCached() {
        int builds = 0;
        const auto p = Provider<int>([&](Ref&) { return ++builds; });
        ProviderContainer c;
        // Asking whether a provider exists must not build it; the build count of 1 below depends
        // on that.
        QVERIFY(!c.exists(p));
        QCOMPARE(c.read(p), 1);
        QCOMPARE(c.read(p), 1);
        QCOMPARE(builds, 1);
        QVERIFY(c.exists(p));
        // A copy of the provider object is the same provider.
        const auto copy = p;
        QCOMPARE(c.read(copy), 1);
        QCOMPARE(builds, 1);
    }

    void dependentRebuildsOncePerChange_data() {
        QTest::addColumn<bool>("listenLeft");
        QTest::addColumn<bool>("listenRight");
        QTest::addColumn<bool>("listenBottom");
        QTest::newRow("only the bottom is listened") << false << false << true;
        QTest::newRow("every node is listened") << true << true << true;
        QTest::newRow("only the sides are listened") << true << true << false;
        QTest::newRow("nothing is listened: rebuilt on read") << false << false << false;
    }
    void dependentRebuildsOncePerChange() {
        QFETCH(bool, listenLeft);
        QFETCH(bool, listenRight);
        QFETCH(bool, listenBottom);
        // top -> left, top -> right, (left, right) -> bottom
        int bottomBuilds = 0;
        // With top at 2, left is 12 and right is 200. If bottom were rebuilt after left alone, it
        // would pass through a mixed state and be built three times in all.
        const auto top = StateProvider<int>([](Ref&) { return 1; });
        const auto left = Provider<int>([&](Ref& ref) { return ref.watch(top) + 10; });
        const auto right = Provider<int>([&](Ref& ref) { return ref.watch(top) * 100; });
        const auto bottom = Provider<QString>([&](Ref& ref) {
            ++bottomBuilds;
            return QStringLiteral("%1/%2").arg(ref.watch(left)).arg(ref.watch(right));
        });
        ProviderContainer c;
        QStringList seen;
        std::vector<Subscription> subs;
        // These listeners only make the side nodes count as listened, which changes when they are
        // rebuilt but must not change how often bottom is.
        auto ignore = [](const int*, const int&) {};
        if (listenLeft)
            subs.push_back(c.listen(left, ignore));
        if (listenRight)
            subs.push_back(c.listen(right, ignore));
        if (listenBottom)
            subs.push_back(c.listen(bottom, [&](const QString*, const QString& next) { seen << next; }));
        QCOMPARE(c.read(bottom), QStringLiteral("11/100"));
        // Holds whether the listener or the read above caused the first build; the other one used
        // the cached value.
        QCOMPARE(bottomBuilds, 1);

        c.set(top, 2);
        // In the other rows nobody listens to bottom, so its second build waits for the read that
        // follows.
        if (listenBottom)
            QCOMPARE(bottomBuilds, 2); // rebuilt at once, because it is listened
        QCOMPARE(c.read(bottom), QStringLiteral("12/200"));
        QCOMPARE(bottomBuilds, 2);
        if (listenBottom)
            QCOMPARE(seen, QStringList{QStringLiteral("12/200")}); // never a half-updated "12/100"
    }

    void unchangedValueStopsThePropagation() {
        int parityBuilds = 0;
        int labelBuilds = 0;
        const auto number = StateProvider<int>([](Ref&) { return 1; });
        const auto parity = Provider<int>([&](Ref& ref) {
            ++parityBuilds;
            return ref.watch(number) % 2;
        });
        const auto label = Provider<QString>([&](Ref& ref) {
            ++labelBuilds;
            return ref.watch(parity) ? QStringLiteral("odd") : QStringLiteral("even");
        });
        ProviderContainer c;
        int calls = 0;
        auto sub = c.listen(label, [&](const QString*, const QString&) { ++calls; });
        // 1 and 3 are both odd: parity is rebuilt but gives 1 again, so label is neither rebuilt
        // nor reported.
        c.set(number, 3);
        QCOMPARE(parityBuilds, 2);
        QCOMPARE(labelBuilds, 1);
        QCOMPARE(calls, 0);
        // 4 makes parity 0, a real change, which now runs through to label and its listener.
        c.set(number, 4);
        QCOMPARE(labelBuilds, 2);
        QCOMPARE(calls, 1);
        QCOMPARE(c.read(label), QStringLiteral("even"));
    }

    void dependenciesFollowTheLastBuild() {
        // A build that stops watching something no longer rebuilds when it changes.
        int builds = 0;
        const auto useA = StateProvider<bool>([](Ref&) { return true; });
        const auto a = StateProvider<int>([](Ref&) { return 1; });
        const auto b = StateProvider<int>([](Ref&) { return 2; });
        const auto chosen = Provider<int>([&](Ref& ref) {
            ++builds;
            // Only the branch taken is watched. After useA turns false, the second build depends
            // on useA and b, and a is forgotten.
            return ref.watch(useA) ? ref.watch(a) : ref.watch(b);
        });
        ProviderContainer c;
        auto sub = c.listen(chosen, [](const int*, const int&) {});
        c.set(useA, false);
        QCOMPARE(c.read(chosen), 2);
        QCOMPARE(builds, 2);
        c.set(a, 50);
        QCOMPARE(builds, 2);
        c.set(b, 60);
        QCOMPARE(builds, 3);
        QCOMPARE(c.read(chosen), 60);
    }

    void listenGivesPreviousAndNext_data() {
        QTest::addColumn<bool>("fireImmediately");
        QTest::newRow("from the next change") << false;
        QTest::newRow("fired at once") << true;
    }
    void listenGivesPreviousAndNext() {
        QFETCH(bool, fireImmediately);
        const auto counter = StateProvider<int>([](Ref&) { return 0; });
        ProviderContainer c;
        QList<QPair<int, int>> calls; // previous (-1 for none), next
        auto sub = c.listen(
            counter,
            [&](const int* previous, const int& next) {
                // The previous value is a null pointer when the listener is fired at once, since
                // there was no earlier state for it; -1 stands for that here.
                calls.append({previous ? *previous : -1, next});
            },
            fireImmediately);
        c.set(counter, 1);
        // The function gets the current value, 1, and its result is set like any other value.
        c.update(counter, [](int v) { return v + 1; });
        c.set(counter, 2); // equal: nobody hears of it
        sub.close();
        // After close() this change must not be heard, so the expected list ends at 2.
        c.set(counter, 3);

        QList<QPair<int, int>> expected{{0, 1}, {1, 2}};
        if (fireImmediately)
            expected.prepend({-1, 0});
        QCOMPARE(calls, expected);
        QVERIFY(!sub.isActive());
    }

    void typeWithoutEqualityAlwaysNotifies() {
        const auto holder = StateProvider<NoEquality>([](Ref&) { return NoEquality{1}; });
        ProviderContainer c;
        int calls = 0;
        auto sub = c.listen(holder, [&](const NoEquality*, const NoEquality&) { ++calls; });
        // The same contents twice, yet both count as changes: without equality, staying silent
        // could lose a real one.
        c.set(holder, NoEquality{1});
        c.set(holder, NoEquality{1});
        QCOMPARE(calls, 2);
    }

    void notifierPublishesWholeStates() {
        ProviderContainer c;
        QList<int> seen;
        auto sub = c.listen(counterProvider, [&](const int*, const int& next) { seen << next; });
        // The reference can be kept across state changes, because publishing a state leaves the
        // notifier object in place.
        CounterNotifier& counter = c.notifier(counterProvider);
        counter.increment();
        counter.increment();
        QCOMPARE(c.read(counterProvider), 2);
        QCOMPARE(seen, (QList<int>{1, 2}));
        QCOMPARE(&c.notifier(counterProvider), &counter);
        QVERIFY(counter.mounted());
    }

    void notifierKeepsItsObjectAcrossRebuilds() {
        // build() runs again when what it watches changes, on the same notifier object.
        const auto scaled = NotifierProvider<Scaled>();
        ProviderContainer c;
        Scaled& before = c.notifier(scaled);
        // The first build gives 1 * 10, and the bump makes it 11. When factor becomes 2 the
        // rebuild gives 20, so the bump is lost although the notifier is the same object.
        before.bump();
        QCOMPARE(c.read(scaled), 11);
        c.set(Scaled::factor, 2);
        QCOMPARE(c.read(scaled), 20);
        QCOMPARE(&c.notifier(scaled), &before);
    }

    void stateProviderStartsOverWhenInvalidated() {
        const auto counter = StateProvider<int>([](Ref&) { return 7; });
        ProviderContainer c;
        c.set(counter, 9);
        QCOMPARE(c.read(counter), 9);
        // refresh() discards the 9 and returns the newly built value in one step.
        QCOMPARE(c.refresh(counter), 7);
    }

    void overridesReplaceProviders_data() {
        // The rows hold functions, so the overrides are made anew when a row runs.
        QTest::addColumn<Overrides>("overrides");
        QTest::addColumn<int>("doubled");
        QTest::addColumn<int>("member2");
        QTest::addColumn<int>("member3");
        QTest::newRow("none") << Overrides([] { return std::vector<Override>{}; }) << 2 << 20 << 30;
        // doubledProvider is not overridden itself; it watches the replaced base, so it gives 5 *
        // 2 = 10.
        QTest::newRow("a value") << Overrides([] {
            return std::vector<Override>{baseProvider.overrideWithValue(5)};
        }) << 10 << 20 << 30;
        QTest::newRow("a builder") << Overrides([] {
            return std::vector<Override>{baseProvider.overrideWith([](Ref&) { return 7; })};
        }) << 14 << 20 << 30;
        // Member 2 is replaced, while member 3 still goes through the family's builder and gives
        // 30.
        QTest::newRow("one family member")
            << Overrides([] { return std::vector<Override>{byIdProvider(2).overrideWithValue(99)}; }) << 2
            << 99 << 30;
        QTest::newRow("the whole family") << Overrides([] {
            return std::vector<Override>{byIdProvider.overrideWith([](Ref&, const int& id) { return -id; })};
        }) << 2 << -2 << -3;
        // The more specific override wins: member 3 gives 33 and not -3, while member 2 falls
        // under the family override and gives -2.
        QTest::newRow("a member beats its family") << Overrides([] {
            return std::vector<Override>{byIdProvider.overrideWith([](Ref&, const int& id) { return -id; }),
                                         byIdProvider(3).overrideWithValue(33)};
        }) << 2 << -2 << 33;
    }
    void overridesReplaceProviders() {
        QFETCH(Overrides, overrides);
        QFETCH(int, doubled);
        QFETCH(int, member2);
        QFETCH(int, member3);
        ProviderContainer c(overrides());
        QCOMPARE(c.read(doubledProvider), doubled);
        QCOMPARE(c.read(byIdProvider(2)), member2);
        QCOMPARE(c.read(byIdProvider(3)), member3);
        // Overrides belong to their container only.
        ProviderContainer plain;
        QCOMPARE(plain.read(doubledProvider), 2);
    }

    void notifierOverrides() {
        ProviderContainer fake(
            {counterProvider.overrideWith([] { return std::make_shared<FakeCounter>(); })});
        fake.notifier(counterProvider).increment();
        QCOMPARE(fake.read(counterProvider), 100);

        // The value is a starting state for the real notifier, so increment() still works on it
        // and gives 42.
        ProviderContainer preset({counterProvider.overrideWithValue(41)});
        QCOMPARE(preset.read(counterProvider), 41);
        preset.notifier(counterProvider).increment();
        QCOMPARE(preset.read(counterProvider), 42);

        const auto mode = StateProvider<QString>([](Ref&) { return QStringLiteral("sell"); });
        ProviderContainer tables({mode.overrideWithValue(QStringLiteral("tables"))});
        QCOMPARE(tables.read(mode), QStringLiteral("tables"));
        // An overridden state provider can still be changed afterwards.
        tables.set(mode, QStringLiteral("takeaway"));
        QCOMPARE(tables.read(mode), QStringLiteral("takeaway"));
    }

    void notifierFamilies() {
        ProviderContainer c;
        // Each member has its own notifier and state, so the new name of T1 does not show in T2.
        c.notifier(tableProvider(QStringLiteral("T1"))).rename(QStringLiteral("Patio"));
        QCOMPARE(c.read(tableProvider(QStringLiteral("T1"))), QStringLiteral("Patio"));
        QCOMPARE(c.read(tableProvider(QStringLiteral("T2"))), QStringLiteral("table T2"));
        // Takes the counter from 0 to 1 and returns it. It also invalidates T1, so "Patio" is gone
        // at the read two lines below.
        QCOMPARE(c.notifier(tableProvider(QStringLiteral("T1"))).settle(), 1);
        QCOMPARE(c.read(counterProvider), 1);
        QCOMPARE(c.read(tableProvider(QStringLiteral("T1"))), QStringLiteral("table T1"));

        // The replacement factory gets the member's argument, so one override serves every table:
        // T3 is built with the id "T3!".
        ProviderContainer fake({tableProvider.overrideWith(
            [](const QString& id) { return std::make_shared<TableNotifier>(id + QStringLiteral("!")); })});
        QCOMPARE(fake.read(tableProvider(QStringLiteral("T3"))), QStringLiteral("table T3!"));
    }

    void familyMembersAreKeyedByArgument() {
        // checkFamily uses a new container each time, so the three argument types are tested apart
        // from each other.
        checkFamily<int>(1, 2);
        checkFamily<QString>(QStringLiteral("T1"), QStringLiteral("T2"));
        checkFamily<Point>(Point{1, 2}, Point{2, 1});
    }

    void syncBuildErrorPropagatesAndRetries_data() {
        QTest::addColumn<bool>("standardError");
        QTest::newRow("std::exception") << true;
        QTest::newRow("anything else") << false;
    }
    void syncBuildErrorPropagatesAndRetries() {
        QFETCH(bool, standardError);
        bool failing = true;
        int builds = 0;
        const auto fragile = Provider<int>([&](Ref&) {
            ++builds;
            // Whether the build fails is decided by a flag outside the container, so it can
            // recover without a dependency changing. The next read alone has to try again.
            if (failing) {
                if (standardError)
                    throw std::runtime_error("no menu");
                throw 42;
            }
            return 5;
        });
        // The failure of fragile must pass through this builder to the reader with its type
        // unchanged.
        const auto dependent = Provider<int>([&](Ref& ref) { return ref.watch(fragile) + 1; });
        ProviderContainer c;
        if (standardError)
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, c.read(dependent));
        else
            QVERIFY_THROWS_EXCEPTION(int, c.read(dependent));
        bool listenThrew = false;
        try {
            // Listening builds the provider at once, so a failing build throws here and not at
            // some later change.
            auto sub = c.listen(fragile, [](const int*, const int&) {});
        } catch (...) {
            listenThrew = true;
        }
        QVERIFY(listenThrew);
        failing = false;
        QCOMPARE(c.read(dependent), 6);
        // One build for the failed read, one for the failed listen and one that succeeded: an
        // exception is not cached as a result.
        QCOMPARE(builds, 3);
    }

    void failedRebuildIsReportedNotThrownAtTheChanger() {
        const auto divisor = StateProvider<int>([](Ref&) { return 1; });
        const auto quotient = Provider<int>([&](Ref& ref) {
                                  const int d = ref.watch(divisor);
                                  if (d == 0)
                                      throw std::domain_error("division by zero");
                                  return 100 / d;
                              }).named("quotientProvider");
        ProviderContainer c;
        QStringList reports;
        // The handler gets the name given by named(), which is how a report can be traced to its
        // provider.
        c.setErrorHandler([&](const QString& provider, std::exception_ptr error) {
            reports << provider + QStringLiteral(": ") + describeException(error);
        });
        QList<QPair<int, int>> calls;
        auto sub = c.listen(quotient, [&](const int* previous, const int& next) {
            // Not fired at once, so there is always an earlier value to point to.
            calls.append({*previous, next});
        });

        c.set(divisor, 0); // must not throw here
        QCOMPARE(reports, QStringList{QStringLiteral("quotientProvider: division by zero")});
        // A failed rebuild has no new value, so the listener is not called; the error handler
        // hears of it instead.
        QVERIFY(calls.isEmpty());
        // A reader does get the exception, rather than the outdated 100.
        QVERIFY_THROWS_EXCEPTION(std::domain_error, c.read(quotient));

        c.set(divisor, 4);
        // The failure leaves no gap for the listener: its previous value is 100, the last one
        // built successfully, and the next is 100 / 4 = 25.
        QCOMPARE(calls, (QList<QPair<int, int>>{{100, 25}}));
        QCOMPARE(reports.size(), 1);
    }

    void readNeverCallsListenersBack() {
        // A listened provider whose rebuild failed is built again by a read; its listener hears of it
        // from the event loop, not from inside read() (whose returned reference must stay valid).
        bool broken = false;
        const auto source = StateProvider<int>([](Ref&) { return 0; });
        const auto mirror = Provider<int>([&](Ref& ref) {
            const int v = ref.watch(source);
            if (broken)
                throw std::runtime_error("unreadable");
            return v;
        });
        ProviderContainer c;
        // The failure is expected here, so the report is swallowed.
        c.setErrorHandler([](const QString&, std::exception_ptr) {});
        int calls = 0;
        auto sub = c.listen(mirror, [&](const int*, const int&) { ++calls; });
        broken = true;
        // The rebuild fails, so mirror is left listened to but without a current value.
        c.set(source, 1);
        broken = false;
        // The flag is no dependency, so clearing it set nothing off; it is this read that builds
        // mirror again.
        QCOMPARE(c.read(mirror), 1);
        QCOMPARE(calls, 0);
        // Runs the event loop until the postponed call arrives.
        QTRY_COMPARE(calls, 1);
    }

    void failedDependencyStillRebuildsItsDependents() {
        // top rebuilds for its own reason (trigger) just when middle starts failing; when middle
        // recovers later, top must hear of it although nothing else connects them.
        const auto inputs = StateProvider<std::pair<int, int>>([](Ref&) { return std::pair{1, 0}; });
        // Follows inputs but can also be set directly, which lets the test repair middle later
        // without touching trigger.
        const auto divisor = StateProvider<int>([&](Ref& ref) { return ref.watch(inputs).first; });
        const auto trigger = Provider<int>([&](Ref& ref) { return ref.watch(inputs).second; });
        const auto middle = Provider<int>([&](Ref& ref) {
            const int d = ref.watch(divisor);
            if (d == 0)
                throw std::runtime_error("division by zero");
            return 100 / d;
        });
        // Starts at 0 + 100. In the failing round trigger is already 1 when watching middle
        // throws; that watch must still count as a dependency, or nothing would rebuild this
        // provider later.
        const auto top = Provider<int>([&](Ref& ref) { return ref.watch(trigger) + ref.watch(middle); });
        ProviderContainer c;
        int reports = 0;
        c.setErrorHandler([&](const QString&, std::exception_ptr) { ++reports; });
        QList<int> seen;
        auto sub = c.listen(top, [&](const int*, const int& next) { seen << next; });
        c.set(inputs, std::pair{0, 1});
        // One failure gives one report, although top cannot be built without middle either.
        QCOMPARE(reports, 1);
        c.set(divisor, 4);
        // trigger is 1 and middle is 100 / 4 = 25. The failed round is not heard, so this is the
        // only value seen.
        QCOMPARE(seen, QList<int>{26});
        QCOMPARE(reports, 1);
    }

    void throwingListenerIsReportedAndOthersStillRun() {
        const auto counter = StateProvider<int>([](Ref&) { return 0; });
        ProviderContainer c;
        int reports = 0;
        c.setErrorHandler([&](const QString&, std::exception_ptr) { ++reports; });
        int heard = 0;
        // Registered before the good listener, so its exception would keep that one from running
        // if it were not caught for each listener separately.
        auto bad = c.listen(counter, [](const int*, const int&) { throw std::runtime_error("listener"); });
        auto good = c.listen(counter, [&](const int*, const int&) { ++heard; });
        c.set(counter, 1);
        QCOMPARE(reports, 1);
        QCOMPARE(heard, 1);
        QCOMPARE(c.read(counter), 1);
    }

    void dependencyCycleIsAnError() {
        ProviderContainer c;
        // Without detection the two builders would call each other until the stack ran out. The
        // cycle is read from both ends, the second time after a first attempt has already failed.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, c.read(Cycle::a));
        QVERIFY_THROWS_EXCEPTION(std::logic_error, c.read(Cycle::b));
    }

    void refListenOnDisposeAndInvalidateSelf() {
        const auto source = StateProvider<int>([](Ref&) { return 0; });
        QList<int> heard;
        int disposed = 0;
        Ref* lastRef = nullptr;
        const auto watcher = Provider<int>([&](Ref& ref) {
            // Kept to act on the provider from outside its builder; it refers to the latest build.
            lastRef = &ref;
            // Unlike watch(), this adds no dependency: a change of source calls the function but
            // does not rebuild watcher, so disposed stays 0 below.
            ref.listen(source, [&](const int*, const int& next) { heard << next; });
            ref.onDispose([&] { ++disposed; });
            return 0;
        });
        ProviderContainer c;
        auto sub = c.listen(watcher, [](const int*, const int&) {});
        c.set(source, 1);
        QCOMPARE(heard, QList<int>{1});
        QCOMPARE(disposed, 0);

        // watcher is listened to, so it is rebuilt at once. The clean-up of the old build runs and
        // its listen ends, while the new build registers its own.
        lastRef->invalidateSelf();
        QCOMPARE(disposed, 1);
        c.set(source, 2);
        QCOMPARE(heard, (QList<int>{1, 2})); // the listen of the old build ended with it
    }

    void changesMadeInsideAListenerAreSettled() {
        // A listener that writes another provider: the second change reaches its own listeners, in order.
        const auto first = StateProvider<int>([](Ref&) { return 0; });
        const auto second = StateProvider<int>([](Ref&) { return 0; });
        const auto sum = Provider<int>([&](Ref& ref) { return ref.watch(first) + ref.watch(second); });
        ProviderContainer c;
        QList<int> sums;
        // Writes to the container while it is still telling listeners about first.
        auto follow = c.listen(first, [&](const int*, const int& next) { c.set(second, next * 10); });
        auto total = c.listen(sum, [&](const int*, const int& next) { sums << next; });
        c.set(first, 1);
        QCOMPARE(c.read(second), 10);
        // sum is heard as 1 + 0 and then as 1 + 10. The nested change is neither lost nor merged
        // into the first one.
        QCOMPARE(sums, (QList<int>{1, 11}));
    }

    // A handle from the container lasts as long as the container; one from a Ref as long as its build.
    void handleKnowsWhetherItsContainerStands_data() {
        QTest::addColumn<bool>("fromRef");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("alive");
        QTest::newRow("container's: nothing happens") << false << "none" << true;
        QTest::newRow("container's: the provider rebuilds") << false << "rebuild" << true;
        QTest::newRow("container's: the provider is disposed") << false << "dispose" << true;
        QTest::newRow("container's: the container is destroyed") << false << "destroy" << false;
        QTest::newRow("build's: nothing happens") << true << "none" << true;
        QTest::newRow("build's: the provider rebuilds") << true << "rebuild" << false;
        QTest::newRow("build's: the provider is disposed") << true << "dispose" << false;
        QTest::newRow("build's: the container is destroyed") << true << "destroy" << false;
    }
    void handleKnowsWhetherItsContainerStands() {
        QFETCH(bool, fromRef);
        QFETCH(QString, ending);
        QFETCH(bool, alive);
        const auto input = StateProvider<int>([](Ref&) { return 1; });
        ContainerHandle fromBuild;
        // Watches input so that setting it forces a rebuild, and is auto-disposed so that dropping
        // the listener ends the build without ending the container.
        const auto watcher = Provider<int>([&](Ref& ref) {
                                 fromBuild = ref.handle();
                                 return ref.watch(input);
                             }).autoDispose();
        ManualTimerSource timers;
        // The container and the subscription are held so that the test can end each of them at the
        // moment a row asks for.
        auto c = std::make_unique<ProviderContainer>(std::vector<Override>{}, &timers);
        std::optional<Subscription> listening = c->listen(watcher, [](const int*, const int&) {});
        // Copied before the ending is played out. A rebuild assigns a new handle to fromBuild, and
        // the test is about the one from the first build.
        const ContainerHandle handle = fromRef ? fromBuild : c->handle();
        QVERIFY(handle);

        if (ending == u"rebuild") {
            c->set(input, 2);
        } else if (ending == u"dispose") {
            listening.reset();
            timers.advance(std::chrono::milliseconds(0));
            QVERIFY(!c->exists(watcher));
        } else if (ending == u"destroy") {
            // The subscription goes before its container.
            listening.reset();
            c.reset();
        }

        QCOMPARE(bool(handle), alive);
        if (alive) {
            QCOMPARE(&handle.get(), c.get());
            QCOMPARE(handle->read(input), ending == u"rebuild" ? 2 : 1);
        } else {
            // A handle that reaches nothing throws instead of giving a dangling reference.
            QVERIFY_THROWS_EXCEPTION(std::logic_error, handle.get());
            QVERIFY_THROWS_EXCEPTION(std::logic_error, handle->read(input));
        }
        // Copies say the same; a default handle reaches nothing.
        const ContainerHandle copy = handle;
        QCOMPARE(bool(copy), alive);
        QVERIFY(!ContainerHandle());
        QVERIFY_THROWS_EXCEPTION(std::logic_error, *ContainerHandle());
    }

    void handleIsGoneWhileTheContainerTearsDown() {
        // What the teardown sets off (an onDispose here) must not reach the half-destroyed container.
        std::optional<bool> aliveInTeardown;
        const auto p = Provider<int>([&](Ref& ref) {
            // Takes the container's handle and not the Ref's: the Ref's ends with its build anyway
            // and would prove nothing about the teardown.
            ref.onDispose(
                [&aliveInTeardown, handle = ref.container().handle()] { aliveInTeardown = bool(handle); });
            return 0;
        });
        {
            ProviderContainer c;
            c.read(p);
        }
        QCOMPARE(aliveInTeardown, std::optional<bool>(false));
    }

    void liveGuardCountsAnUnmountedNotifierAsGone() {
        // Held on past its provider, as a running build holds an asynchronous notifier.
        std::shared_ptr<CounterNotifier> held;
        const auto p = NotifierProvider<CounterNotifier>([&held] {
                           // A second owner keeps the notifier object alive after the provider is
                           // disposed, so being unmounted and being destroyed can be told apart.
                           held = std::make_shared<CounterNotifier>();
                           return held;
                       }).autoDispose();
        ManualTimerSource timers;
        ProviderContainer c({}, &timers);
        std::optional<Subscription> listening = c.listen(p, [](const int*, const int&) {});
        const LiveGuard guard(&c.notifier(p));
        QVERIFY(guard);
        listening.reset();
        timers.advance(std::chrono::milliseconds(0));
        QVERIFY(!c.exists(p));
        QVERIFY(!held->mounted());
        // The object still exists, but its provider is gone, so the guard already reports false.
        QVERIFY(!guard);
        // get() follows the object's lifetime only, so it still gives the address here and turns
        // null once the last owner lets go.
        QCOMPARE(guard.get(), held.get());
        held.reset();
        QVERIFY(!guard.get());
    }

private:
    // Runs the same steps for an argument type: two members must keep separate states, and equal
    // arguments must lead to the same one. Three builds are expected: one for each member, and
    // another for the first after it is invalidated.
    template <class Arg> void checkFamily(Arg one, Arg two) {
        int builds = 0;
        const auto family = StateProvider<QString>::family<Arg>([&](Ref&, const Arg&) {
            ++builds;
            return QStringLiteral("start");
        });
        ProviderContainer c;
        // Setting an unbuilt member builds it first, which is build 1; the read of the second
        // member is build 2.
        c.set(family(one), QStringLiteral("first"));
        QCOMPARE(c.read(family(one)), QStringLiteral("first")); // a new member object, equal argument
        QCOMPARE(c.read(family(two)), QStringLiteral("start"));
        QVERIFY(c.exists(family(one)));
        QCOMPARE(builds, 2);
        // Discards only the first member's state. The second keeps its value without another
        // build, which is why the count ends at 3 and not 4.
        c.invalidate(family(one));
        QCOMPARE(c.read(family(one)), QStringLiteral("start"));
        QCOMPARE(c.read(family(two)), QStringLiteral("start"));
        QCOMPARE(builds, 3);
    }
};

KELVANE_TEST_GUILESS_MAIN(TestProviderContainer)
#include "test_provider_container.moc"
