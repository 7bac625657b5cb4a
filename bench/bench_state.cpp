// Leaves out: the till's own holders and every widget: a made-up graph of holders only.
#include "leaves_out.h"
#include "core/state/provider.h"

#include <benchmark/benchmark.h>

#include <vector>

// Times a provider container holding 10,000 simple integer providers: building them, reading them
// back, and passing changes on to listeners. Most benchmarks share one static list of holders, but
// each makes its own container, so built nodes, values and listeners do not carry over from one to
// the next. The notify benchmarks count listener calls and report an error when the count does not
// match the changes, so a lost notification cannot pass for speed.
KELVANE_BENCH_LEAVES_OUT("the till's own holders and every widget: a made-up graph of holders only");

namespace {

constexpr int providerCount = 10'000;

std::vector<StateProvider<int>> makeHolders() {
    std::vector<StateProvider<int>> holders;
    holders.reserve(providerCount);
    // The index is captured by value, so holder 5,000 starts at 5000 and no two holders start
    // alike.
    for (int i = 0; i < providerCount; ++i)
        holders.emplace_back([i](Ref&) { return i; });
    return holders;
}

const std::vector<StateProvider<int>>& holders() {
    static const auto all = makeHolders();
    return all;
}

const auto byIdProvider = Provider<int>::family<int>([](Ref&, const int& id) { return id * 2; });

// First read of 10,000 providers in a fresh container: node creation and build.
void BM_CreateAll(benchmark::State& state) {
    // The container is made and destroyed inside the loop: each iteration starts without nodes,
    // and the time includes tearing them down.
    for (auto _ : state) {
        ProviderContainer c;
        for (const auto& p : holders())
            benchmark::DoNotOptimize(c.read(p));
    }
    state.SetItemsProcessed(state.iterations() * providerCount);
}
BENCHMARK(BM_CreateAll)->Unit(benchmark::kMillisecond);

// Reading 10,000 built providers.
void BM_ReadAll(benchmark::State& state) {
    ProviderContainer c;
    // This untimed pass builds every node, which leaves only lookups for the timed loop.
    for (const auto& p : holders())
        c.read(p);
    for (auto _ : state) {
        for (const auto& p : holders())
            benchmark::DoNotOptimize(c.read(p));
    }
    state.SetItemsProcessed(state.iterations() * providerCount);
}
BENCHMARK(BM_ReadAll)->Unit(benchmark::kMicrosecond);

// Reading 10,000 built family members, each through a new member object (as widget code does).
void BM_ReadAllFamilyMembers(benchmark::State& state) {
    ProviderContainer c;
    for (int i = 0; i < providerCount; ++i)
        c.read(byIdProvider(i));
    for (auto _ : state) {
        for (int i = 0; i < providerCount; ++i)
            benchmark::DoNotOptimize(c.read(byIdProvider(i)));
    }
    state.SetItemsProcessed(state.iterations() * providerCount);
}
BENCHMARK(BM_ReadAllFamilyMembers)->Unit(benchmark::kMicrosecond);

struct Listened {
    // Members are destroyed in reverse order, so the subscriptions go while their container still
    // exists. Keep the container declared first.
    ProviderContainer container;
    std::vector<Subscription> subscriptions;
    long long calls = 0;

    Listened() {
        subscriptions.reserve(providerCount);
        // The listeners capture this, so a Listened must stay where it was constructed; a copy or
        // move would leave them counting in the old object.
        for (const auto& p : holders())
            subscriptions.push_back(container.listen(p, [this](const int*, const int&) { ++calls; }));
    }
};

// One of 10,000 listened providers changes; its listener runs.
void BM_NotifyOne(benchmark::State& state) {
    Listened l;
    // The chosen holder starts at 5000 and is set to 1, 2, 3 and so on, so each set differs from
    // the value held.
    int value = 0;
    const auto& p = holders()[providerCount / 2];
    for (auto _ : state)
        l.container.set(p, ++value);
    if (l.calls != state.iterations())
        state.SkipWithError("listener calls do not match the changes");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NotifyOne);

// All 10,000 listened providers change, one after the other.
void BM_NotifyAll(benchmark::State& state) {
    Listened l;
    // Starts above every initial value (0 to 9999), so the first round sets 10001 everywhere and
    // each set is a real change. From 0, the first round would set holder 1 to the 1 it already
    // holds.
    int value = providerCount;
    for (auto _ : state) {
        ++value;
        for (const auto& p : holders())
            l.container.set(p, value);
    }
    if (l.calls != state.iterations() * providerCount)
        state.SkipWithError("listener calls do not match the changes");
    state.SetItemsProcessed(state.iterations() * providerCount);
}
BENCHMARK(BM_NotifyAll)->Unit(benchmark::kMillisecond);

// One source watched by 10,000 listened computed providers: one change rebuilds and notifies them all.
void BM_NotifyAllThroughOneSource(benchmark::State& state) {
    const auto source = StateProvider<int>([](Ref&) { return 0; });
    std::vector<Provider<int>> derived;
    derived.reserve(providerCount);
    // Provider i gives the source plus i: when the source goes from 0 to 1, provider 7 goes from 7
    // to 8. The source is captured by reference, so it must outlive these providers.
    for (int i = 0; i < providerCount; ++i)
        derived.emplace_back([&source, i](Ref& ref) { return ref.watch(source) + i; });
    ProviderContainer c;
    long long calls = 0;
    std::vector<Subscription> subscriptions;
    subscriptions.reserve(providerCount);
    for (const auto& p : derived)
        subscriptions.push_back(c.listen(p, [&calls](const int*, const int&) { ++calls; }));
    int value = 0;
    for (auto _ : state)
        c.set(source, ++value);
    // One set must give 10,000 calls, so three iterations must give 30,000.
    if (calls != state.iterations() * providerCount)
        state.SkipWithError("listener calls do not match the changes");
    state.SetItemsProcessed(state.iterations() * providerCount);
}
BENCHMARK(BM_NotifyAllThroughOneSource)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
