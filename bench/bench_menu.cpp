// A very large menu: 20,000 items in 200 categories with variants and add-ons, read from the reply,
// indexed, searched keystroke by keystroke, and what it holds in memory.
// Leaves out: the network and the hand-over to the UI thread: the reply is in memory, read on this thread.

#include "leaves_out.h"
#include "big_menu.h"
#include "features/pos/menu/model/menu.h"
#include "features/pos/menu/model/menu_provider.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <malloc.h>

KELVANE_BENCH_LEAVES_OUT("the network and the hand-over to the UI thread: the reply is in memory, read on this thread");

namespace {

const QByteArray& reply() {
    static const QByteArray bytes = big_menu::generatedReply();
    return bytes;
}

const Menu& bigMenu() {
    static const Menu menu = Menu::fromEnvelope(QJsonDocument::fromJson(reply()).object());
    return menu;
}

// From the reply's bytes to a menu ready to search: what a load costs the till, JSON decoding
// included. The previous menu is freed outside the timing.
void BM_MenuLoadFromBytes(benchmark::State& state) {
    const QByteArray& bytes = reply();
    for (auto _ : state) {
        Menu menu = Menu::fromEnvelope(QJsonDocument::fromJson(bytes).object());
        benchmark::DoNotOptimize(menu);
        state.PauseTiming();
        menu = Menu();
        state.ResumeTiming();
    }
    state.counters["reply_MB"] = double(bytes.size()) / (1024 * 1024);
}
BENCHMARK(BM_MenuLoadFromBytes)->Unit(benchmark::kMillisecond);

// What the till's worker does with the reply's bytes: the menu read straight from them, ready to
// search.
void BM_MenuFromReplyBytes(benchmark::State& state) {
    const QByteArray& bytes = reply();
    for (auto _ : state) {
        Menu menu = menuFromReplyBytes(200, bytes);
        benchmark::DoNotOptimize(menu);
        state.PauseTiming();
        menu = Menu();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MenuFromReplyBytes)->Unit(benchmark::kMillisecond);

// What stands between the reply and the first grid: the same without the search index, which the
// till builds beside the grid on a low-priority thread.
void BM_MenuFromReplyBytesIndexApart(benchmark::State& state) {
    const QByteArray& bytes = reply();
    for (auto _ : state) {
        Menu menu = menuFromReplyBytes(200, bytes, MenuIndexing::apart);
        benchmark::DoNotOptimize(menu);
        state.PauseTiming();
        menu = Menu();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MenuFromReplyBytesIndexApart)->Unit(benchmark::kMillisecond);

// The menu's own part: reading the decoded reply and building the search index.
void BM_MenuReadAndIndex(benchmark::State& state) {
    const QJsonObject body = QJsonDocument::fromJson(reply()).object();
    for (auto _ : state) {
        Menu menu = Menu::fromEnvelope(body);
        benchmark::DoNotOptimize(menu);
        state.PauseTiming();
        menu = Menu();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MenuReadAndIndex)->Unit(benchmark::kMillisecond);

// Bytes in use on the heap, small blocks and mapped large ones.
size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// What the loaded menu keeps on the heap, once the reply and its decoded document are gone.
void BM_MenuMemory(benchmark::State& state) {
    double held = 0;
    for (auto _ : state) {
        const size_t before = heapInUse();
        Menu menu;
        {
            const QByteArray bytes = big_menu::generatedReply();
            menu = Menu::fromEnvelope(QJsonDocument::fromJson(bytes).object());
        }
        held = double(heapInUse() - before);
        benchmark::DoNotOptimize(menu);
    }
    state.counters["held_MB"] = held / (1024 * 1024);
}
BENCHMARK(BM_MenuMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// One keystroke: the whole visible list for the text typed so far.
void BM_MenuSearchKeystroke(benchmark::State& state, const char* typed) {
    const Menu& menu = bigMenu();
    const QString q = QString::fromUtf8(typed);
    qsizetype found = 0;
    for (auto _ : state)
        found = visibleItems(menu, std::nullopt, q).size();
    state.counters["found"] = double(found);
}
BENCHMARK_CAPTURE(BM_MenuSearchKeystroke, c, "c")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MenuSearchKeystroke, chi, "chi")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MenuSearchKeystroke, chicken, "chicken")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MenuSearchKeystroke, extra, "extra")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MenuSearchKeystroke, extra_chee, "extra chee")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MenuSearchKeystroke, large, "large")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MenuSearchKeystroke, nothing, "zzq")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MenuSearchKeystroke, number, "1234")->Unit(benchmark::kMicrosecond);

// The same keystrokes over 50,000 items: the search must stay linear in the menu's size.
const Menu& biggerMenu() {
    static const Menu menu =
        Menu::fromEnvelope(QJsonDocument::fromJson(big_menu::generatedReply(50000, 500)).object());
    return menu;
}

void BM_MenuSearchKeystroke50k(benchmark::State& state, const char* typed) {
    const Menu& menu = biggerMenu();
    const QString q = QString::fromUtf8(typed);
    qsizetype found = 0;
    for (auto _ : state)
        found = visibleItems(menu, std::nullopt, q).size();
    state.counters["found"] = double(found);
}
BENCHMARK_CAPTURE(BM_MenuSearchKeystroke50k, c, "c")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MenuSearchKeystroke50k, chi, "chi")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MenuSearchKeystroke50k, chicken, "chicken")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MenuSearchKeystroke50k, extra_chee, "extra chee")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MenuSearchKeystroke50k, nothing, "zzq")->Unit(benchmark::kMicrosecond);

void BM_MenuCategory(benchmark::State& state) {
    const Menu& menu = bigMenu();
    const std::optional<QString> category = QStringLiteral("cat-17");
    for (auto _ : state)
        benchmark::DoNotOptimize(visibleItems(menu, category, QString()));
}
BENCHMARK(BM_MenuCategory)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
