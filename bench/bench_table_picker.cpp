// What the table picker does on every keystroke: filter and order a floor of 500 tables (a
// keystroke should stay well inside one frame), and the body of a 200-line kitchen order.
// Leaves out: the widgets: the list is filtered and ordered, never laid out or painted.

#include "leaves_out.h"
#include "features/checkout/model/checkout_service.h"
#include "features/pos/table_picker/table_picker.h"
#include "features/tables/table_search.h"

#include <benchmark/benchmark.h>

// Times the work behind the table picker and the order body without any widget. A made-up floor
// goes through the picker's filter, once unsearched and once with a search text; a single name
// comparison is timed alone, since ordering repeats it many times. The last benchmark turns a
// 200-line cart into an order body. Inputs are built before each timed loop, so only the calls
// under test are measured.
KELVANE_BENCH_LEAVES_OUT("the widgets: the list is filtered and ordered, never laid out or painted");

namespace {

constexpr int kTables = 500;

// The remainders mix the cases in a fixed pattern, so each run sees the same floor. Table 3 is
// "Patio 3" and free, table 4 is "T 4" and busy.
FloorPlan bigFloor() {
    FloorPlan plan;
    const QDateTime base(QDate(2026, 3, 2), QTime(19, 0));
    for (int i = 0; i < kTables; ++i) {
        PosTable t;
        t.id = QStringLiteral("tbl-%1").arg(i);
        t.tableName =
            QStringLiteral("%1 %2").arg(i % 3 ? QStringLiteral("T") : QStringLiteral("Patio")).arg(i);
        t.busy = i % 4 == 0;
        // Only every second busy table gets a time: table 8 has 19:00:56 (8 * 7 seconds past the
        // base), while table 4 is busy without one.
        if (t.busy && i % 8 == 0)
            t.lastUpdated = base.addSecs(i * 7);
        t.spaceId = QStringLiteral("space-%1").arg(i % 5);
        t.orderNumbers = {QString::number(1000 + i)};
        t.itemNames = {QStringLiteral("Momo"), QStringLiteral("Thukpa"), QStringLiteral("Lassi %1").arg(i)};
        t.customerName = QStringLiteral("Guest %1").arg(i);
        plan.tables.append(t);
    }
    return plan;
}

void BM_PickerAllTables(benchmark::State& state) {
    const FloorPlan plan = bigFloor();
    for (auto _ : state)
        benchmark::DoNotOptimize(table_drawer::tablesShown(plan, std::nullopt, QString()));
}
BENCHMARK(BM_PickerAllTables)->Unit(benchmark::kMicrosecond);

void BM_PickerSearch(benchmark::State& state) {
    const FloorPlan plan = bigFloor();
    // Order numbers run from 1000 to 1499; those containing 104 are 1040 to 1049 and 1104.
    for (auto _ : state)
        benchmark::DoNotOptimize(table_drawer::tablesShown(plan, std::nullopt, QStringLiteral("#104")));
}
BENCHMARK(BM_PickerSearch)->Unit(benchmark::kMicrosecond);

void BM_CompareTableNames(benchmark::State& state) {
    // The names differ in case, number and final letter. Compared character by character, 102
    // would come before 12, because 0 sorts before 2.
    const QString a = QStringLiteral("Patio 12b");
    const QString b = QStringLiteral("patio 102a");
    for (auto _ : state)
        benchmark::DoNotOptimize(compareTableNames(a, b));
}
BENCHMARK(BM_CompareTableNames);

void BM_OrderBody(benchmark::State& state) {
    Cart cart;
    // Every line has a variant and a modifier, and every fifth line a note, so 40 of the 200 carry
    // one. Line ids start at 1: i = 5 gives id 6, modifier mod-5 and a note.
    for (int i = 0; i < 200; ++i) {
        MenuItem::Fields f;
        f.id = QStringLiteral("itm-%1").arg(i);
        f.name = QStringLiteral("Dish %1").arg(i);
        f.price = 100;
        cart.lines.append(CartLine(i + 1, MenuItem(f), MenuVariant{"v", "Large", 150, {}},
                                   {{{QStringLiteral("mod-%1").arg(i % 7), "Extra", 20}, 2}}, 1 + i % 3,
                                   i % 5 ? std::nullopt : std::optional<QString>(QStringLiteral("no onion")),
                                   i % 9));
    }
    OrderTarget target;
    target.type = PosOrderType::dineIn;
    target.tableId = QStringLiteral("tbl-4");
    for (auto _ : state)
        benchmark::DoNotOptimize(CheckoutService::orderBody(cart, target));
}
BENCHMARK(BM_OrderBody)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
