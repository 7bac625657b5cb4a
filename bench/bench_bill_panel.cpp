// What a stepper tap costs the bill panel: the cart change, the rows brought up to date and the layout
// settled, on bills of growing length.
// Leaves out: painting (nothing is drawn; scripts/bench-desk measures what reaches the screen).

#include "leaves_out.h"
#include "core/state/provider_container.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "features/pos/bill/bill_panel.h"
#include "features/pos/order/model/cart.h"

#include <QApplication>
#include <QCoreApplication>

#include <benchmark/benchmark.h>

// Two benchmarks change the cart through its notifier while a live BillPanel sits in a shown
// RouteHost. Each first fills the cart with as many distinct dishes as its argument says and
// drains the event queue, all before timing starts. The stepper benchmark times the layout
// requests together with the change, whereas the new-line benchmark times the add call alone. Both
// put the bill back as they go, so its length holds however many passes run.
KELVANE_BENCH_LEAVES_OUT("painting (nothing is drawn; scripts/bench-desk measures what reaches the screen)");

namespace {

MenuItem dish(int n) {
    MenuItem::Fields f;
    f.id = QString::number(n);
    f.name = QStringLiteral("Dish ") + f.id;
    f.price = 4.5 + n;
    return MenuItem(std::move(f));
}

void BM_StepperTap(benchmark::State& state) {
    ProviderContainer container;
    ProviderContainer::Scope scope{container};
    PosSession session;
    session.currency = QStringLiteral("USD");
    container.set(sessionProvider, std::optional<PosSession>(session));
    // Declared after the container and its scope, so the host is destroyed while both still exist.
    RouteHost host;
    host.setScreen(new BillPanel(container));
    host.resize(420, 800);
    host.show();
    CartNotifier& cart = container.notifier(cartProvider);
    for (int i = 0; i < state.range(0); ++i)
        cart.add(dish(i));
    QCoreApplication::processEvents();

    const int middle = int(state.range(0) / 2);
    int step = 1;
    for (auto _ : state) {
        cart.bump(middle, step);
        // Alternating +1 and -1, starting upwards, keeps the quantity from drifting or falling to
        // zero.
        step = -step;
        // Delivers pending layout requests to every receiver and leaves other kinds of posted
        // events in the queue.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
}
BENCHMARK(BM_StepperTap)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_AddNewLine(benchmark::State& state) {
    ProviderContainer container;
    ProviderContainer::Scope scope{container};
    RouteHost host;
    host.setScreen(new BillPanel(container));
    host.resize(420, 800);
    host.show();
    CartNotifier& cart = container.notifier(cartProvider);
    for (int i = 0; i < state.range(0); ++i)
        cart.add(dish(i));
    QCoreApplication::processEvents();

    // The fill used ids 0 to range - 1, so counting on from range gives every pass an unused dish
    // that cannot merge into an existing line.
    int n = int(state.range(0));
    for (auto _ : state) {
        cart.add(dish(n));
        state.PauseTiming();
        cart.remove(cart.lastLineId());
        QCoreApplication::sendPostedEvents();
        state.ResumeTiming();
        ++n;
    }
}
BENCHMARK(BM_AddNewLine)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is constructed, so this has to be set first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
