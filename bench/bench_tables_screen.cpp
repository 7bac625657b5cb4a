// The tables screen over a floor of 200 tables: a new floor plan taken in, laid out and painted.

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

using namespace std::chrono_literals;

namespace {

constexpr int kTables = 200;
const QDateTime kNow(QDate(2026, 3, 2), QTime(12, 0));

// Four areas; most tables busy, changed within the last minute, a few merged in pairs.
FloorPlan bigFloor(int shift) {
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
        t.lastUpdated = kNow.addSecs(-((i * 7 + shift) % 55) - 1);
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
