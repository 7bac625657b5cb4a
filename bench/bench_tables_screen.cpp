// The tables screen over a floor of 200 tables: a new floor plan taken in, laid out and painted; and
// one tick of the shared timer that redraws the age of every tile.
// Leaves out: the floor's load from the server and the window system: the floor paints offscreen into an image.

#include "leaves_out.h"
#include "core/state/provider_container.h"
#include "core/support/app_clock.h"
#include "core/theme/app_fonts.h"
#include "features/pos/order/model/floor_plan.h"
#include "features/tables/model/floor_tiles_model.h"
#include "features/tables/model/floor_view.h"
#include "features/tables/tables_screen.h"

#include <QApplication>
#include <QListView>
#include <QPixmap>

#include <benchmark/benchmark.h>

KELVANE_BENCH_LEAVES_OUT("the floor's load from the server and the window system: the floor paints offscreen into an image");

using namespace std::chrono_literals;

namespace {

constexpr int kTables = 200;
const QDateTime kNow(QDate(2026, 3, 2), QTime(12, 0));

// Four areas; most tables busy, changed within the last minute, a few merged in pairs.
FloorPlan bigFloor(int shift, const QDateTime& now = kNow) {
    FloorPlan plan;
    for (int s = 0; s < 4; ++s)
        plan.spaces.append({QStringLiteral("s%1").arg(s), QStringLiteral("Area %1").arg(s)});
    for (int i = 0; i < kTables; ++i) {
        PosTable t;
        t.id = QStringLiteral("t%1").arg(i);
        t.tableName = QStringLiteral("T%1").arg(i + 1);
        t.tableCapacity = 2 + i % 6;
        t.busy = (i + shift) % 5 != 0;
        t.spaceId = QStringLiteral("s%1").arg(i % 4);
        t.pending = i % 4;
        t.served = i % 7;
        t.lastUpdated = now.addSecs(-((i * 7 + shift) % 55) - 1);
        t.orderNumbers = {QString::number(1000 + i)};
        t.itemNames = {QStringLiteral("Momo"), QStringLiteral("Chowmein")};
        if (i % 20 == 0 && i + 1 < kTables)
            t.mergedWith = {{QStringLiteral("t%1").arg(i + 1), QStringLiteral("T%1").arg(i + 2)}};
        plan.tables.append(t);
    }
    return plan;
}

struct Floor {
    AppClock::TestOverride clock{kNow};
    ManualTimerSource timers;
    ProviderContainer container{{floorPlanProvider.overrideWithValue(bigFloor(0))}, &timers};
    ProviderContainer::Scope scope{container};
    TablesScreen screen{container};

    Floor() {
        container.set(floorFilterProvider, FloorFilter::all);
        screen.resize(2400, 1400); // a floor of 10 columns, every tile on screen
        screen.show();
        QCoreApplication::processEvents();
    }
};

// A new plan of 200 tables through the filter and order, into the tiles, laid out and painted.
void BM_FloorLayOutAndPaint(benchmark::State& state) {
    Floor floor;
    const AsyncValue<FloorPlan> plans[] = {AsyncValue<FloorPlan>::data(bigFloor(1)),
                                           AsyncValue<FloorPlan>::data(bigFloor(2))};
    QPixmap target(floor.screen.floor()->size());
    int flip = 0;
    qsizetype tiles = 0;
    for (auto _ : state) {
        const FloorView view = floorViewOf(plans[flip], std::nullopt, FloorFilter::all, QString());
        flip = 1 - flip;
        floor.screen.tiles()->setTables(view.tiles);
        floor.screen.floorView()->doItemsLayout();
        floor.screen.floor()->render(&target);
        tiles = view.tiles.size();
    }
    state.counters["tiles"] = double(tiles);
}
BENCHMARK(BM_FloorLayOutAndPaint)->Unit(benchmark::kMillisecond);

// One tick with every tile busy and under a minute old, so all 200 ages change at once. The plan is
// renewed untimed so each tick finds 200 due. Without the repaint: the model's pass over the tiles and
// the view's invalidation; with it: also the repaint the event loop then delivers.
void floorTick(benchmark::State& state, bool repaint) {
    Floor floor;
    int redrawn = 0;
    QObject::connect(floor.screen.tiles(), &FloorTilesModel::ticked, [&](int rows) { redrawn = rows; });
    int shift = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FloorPlan plan = bigFloor(shift++ % 2, AppClock::now());
        for (PosTable& table : plan.tables)
            table.busy = true; // a free tile shows no age
        const FloorView view =
            floorViewOf(AsyncValue<FloorPlan>::data(plan), std::nullopt, FloorFilter::all, QString());
        floor.screen.tiles()->setTables(view.tiles);
        QCoreApplication::processEvents(); // the new plan painted
        AppClock::advance(1s);
        redrawn = 0;
        state.ResumeTiming();
        floor.timers.advance(1s);
        if (repaint)
            QCoreApplication::processEvents();
        benchmark::DoNotOptimize(redrawn);
    }
    QCoreApplication::processEvents();
    if (redrawn != kTables)
        state.SkipWithError("a tick did not redraw every tile");
    state.counters["tiles"] = double(redrawn);
}
void BM_FloorTick(benchmark::State& state) {
    floorTick(state, false);
}
void BM_FloorTickAndRepaint(benchmark::State& state) {
    floorTick(state, true);
}
BENCHMARK(BM_FloorTick)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorTickAndRepaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppFonts::load();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
