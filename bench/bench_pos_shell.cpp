// The selling shell's hot paths: the tables badge over a large floor, and a mode switch with all three
// screens alive (it must only flip the shown screen and the tabs, never rebuild a screen).
// Leaves out: building the shell and painting: only the badge's count and the flip of a mode are timed.

#include "leaves_out.h"
#include "core/state/provider.h"
#include "features/drawer/model/active_drawer.h"
#include "features/guest/model/guest_requests.h"
#include "features/lock/model/lock_seams.h"
#include "features/pos/order/model/floor_plan.h"
#include "features/pos/order/model/pos_mode.h"
#include "features/pos/shell/mode_switch.h"
#include "features/pos/shell/pos_shell.h"

#include <QApplication>

#include <benchmark/benchmark.h>

KELVANE_BENCH_LEAVES_OUT("building the shell and painting: only the badge's count and the flip of a mode are timed");

namespace {

FloorPlan floorOf(int tables) {
    FloorPlan plan;
    for (int i = 0; i < tables; ++i) {
        PosTable t;
        t.id = QString::number(i);
        t.busy = i % 3 != 0;
        if (i % 4 == 0 && i + 1 < tables) // pairs pushed together
            t.mergedWith.append({QString::number(i + 1), QString()});
        if (i % 4 == 1)
            t.mergedWith.append({QString::number(i - 1), QString()});
        plan.tables.append(t);
    }
    return plan;
}

void BM_BusyTableGroups(benchmark::State& state) {
    const FloorPlan plan = floorOf(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(countBusyTableGroups(&plan));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BusyTableGroups)->Arg(60)->Arg(600);

void BM_ModeSwitch(benchmark::State& state) {
    ProviderContainer container({
        floorPlanProvider.overrideWithValue(floorOf(60)),
        activeDrawerProvider.overrideWithValue(DrawerNow{}),
        pendingReviewsProvider.overrideWithValue({}),
        openWaiterCallsProvider.overrideWithValue({}),
        lockAfterMinutesProvider.overrideWithValue(5),
    });
    ProviderContainer::Scope scope(container);
    PosShell shell(container);
    shell.resize(1440, 900);
    shell.show();
    QCoreApplication::processEvents();
    const PosMode modes[] = {PosMode::tables, PosMode::takeaway, PosMode::sell};
    int i = 0;
    for (auto _ : state) {
        container.set(posModeProvider, modes[i++ % 3]);
        QCoreApplication::processEvents(); // the layout and paint work the switch causes
    }
}
BENCHMARK(BM_ModeSwitch)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
