// Cart operations on a bill of 200 lines, through the provider as the screens call them.
// Leaves out: the widgets: the bill panel neither lays out nor paints.

#include "leaves_out.h"
#include "features/pos/order/model/cart.h"

#include <benchmark/benchmark.h>

// Every benchmark builds its own Bill before the loop, so filling the cart is not timed. The ones
// that add, bump or split undo their change within the same pass, and the undo counts in the
// figure; the priority one walks through the lines instead. The two that only read take the Cart
// reference once and hand their results to DoNotOptimize, so that the calls are not removed.
KELVANE_BENCH_LEAVES_OUT("the widgets: the bill panel neither lays out nor paints");

namespace {

constexpr int kLines = 200;

MenuItem dish(int i) {
    MenuItem::Fields f;
    f.id = QStringLiteral("itm-%1").arg(i);
    f.name = QStringLiteral("Dish %1").arg(i);
    f.price = 100 + i;
    // Exempts items 0, 10, 20 and so on: 20 of the 200 lines.
    f.isTaxExempt = i % 10 == 0;
    return MenuItem(std::move(f));
}

// The first id runs from mod-0 to mod-6 and the second from mod-10 to mod-14, so the two add-ons
// of a line never share an id. For i = 9 they are mod-2 with a count of 2 and mod-14 with a count
// of 1.
QList<CartModifier> addOns(int i) {
    return {{{QStringLiteral("mod-%1").arg(i % 7), "Extra", 20}, 1 + i % 2},
            {{QStringLiteral("mod-%1").arg(i % 5 + 10), "Sauce", 10}, 1}};
}

// A bill of 200 distinct lines; line ids 1 to 200, the first added at the bottom.
struct Bill {
    ProviderContainer container;
    QList<MenuItem> items;

    Bill() {
        for (int i = 0; i < kLines; ++i) {
            items.append(dish(i));
            cart().add(items.last(), MenuVariant{"v", "Large", 150, {}}, addOns(i));
        }
    }
    CartNotifier& cart() { return container.notifier(cartProvider); }
};

// Merges into the bottom line: the search for an equal line walks the whole bill.
void BM_CartAddMerging(benchmark::State& state) {
    Bill bill;
    for (auto _ : state) {
        // Item, variant and add-ons must all repeat what the constructor used for i = 0; a
        // difference in one of them would start a new line.
        bill.cart().add(bill.items.first(), MenuVariant{"v", "Large", 150, {}}, addOns(0));
        bill.cart().bump(1, -1);
    }
}
BENCHMARK(BM_CartAddMerging)->Unit(benchmark::kMicrosecond);

void BM_CartAddNewLineAndRemove(benchmark::State& state) {
    Bill bill;
    // The bill holds itm-0 to itm-199, so itm-9999 matches none of them and always gets its own
    // line.
    const MenuItem extra = dish(9999);
    for (auto _ : state) {
        bill.cart().add(extra);
        bill.cart().remove(bill.cart().lastLineId());
    }
}
BENCHMARK(BM_CartAddNewLineAndRemove)->Unit(benchmark::kMicrosecond);

void BM_CartBump(benchmark::State& state) {
    Bill bill;
    for (auto _ : state) {
        // Up before down: the line goes from 1 to 2 and back, never through zero.
        bill.cart().bump(1, +1);
        bill.cart().bump(1, -1);
    }
}
BENCHMARK(BM_CartBump)->Unit(benchmark::kMicrosecond);

void BM_CartSplitWithNote(benchmark::State& state) {
    Bill bill;
    // Gives the line enough units to split 2 off. Removing the split line takes those units with
    // it, so each pass ends by setting 5 again.
    bill.cart().setQuantity(1, 5);
    for (auto _ : state) {
        bill.cart().splitWithNote(1, 2, "no onion");
        bill.cart().remove(bill.cart().lastLineId());
        bill.cart().setQuantity(1, 5);
    }
}
BENCHMARK(BM_CartSplitWithNote)->Unit(benchmark::kMicrosecond);

void BM_CartSetPriority(benchmark::State& state) {
    Bill bill;
    int line = 0;
    for (auto _ : state)
        bill.cart().setPriority(1 + (line++ % kLines), 1);
}
BENCHMARK(BM_CartSetPriority)->Unit(benchmark::kMicrosecond);

void BM_CartSums(benchmark::State& state) {
    Bill bill;
    const Cart& cart = bill.container.read(cartProvider);
    for (auto _ : state) {
        benchmark::DoNotOptimize(cart.subtotal());
        benchmark::DoNotOptimize(cart.exemptSubtotal());
        benchmark::DoNotOptimize(cart.count());
    }
}
BENCHMARK(BM_CartSums)->Unit(benchmark::kMicrosecond);

void BM_CartItemCounts(benchmark::State& state) {
    Bill bill;
    const Cart& cart = bill.container.read(cartProvider);
    for (auto _ : state)
        benchmark::DoNotOptimize(cart.itemCounts());
}
BENCHMARK(BM_CartItemCounts)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
