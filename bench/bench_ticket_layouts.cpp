// Rendering goals: a 50-line kitchen ticket or bill in at most 50 microseconds, a QR slip in at most 2 ms.
#include "features/printing/ticket_layouts.h"

#include <benchmark/benchmark.h>

namespace {

QList<PrintLine> fiftyLines() {
    QList<PrintLine> lines;
    for (int i = 0; i < 50; ++i) {
        PrintLine line;
        line.name = QStringLiteral("Chicken tikka masala, house style %1").arg(i);
        line.quantity = 1 + i % 3;
        line.amount = 12.5 * line.quantity;
        line.priority = i % 4;
        if (i % 2 == 0)
            line.modifiers = {QStringLiteral("Extra cheese"), QStringLiteral("2x Garlic dip")};
        if (i % 5 == 0)
            line.variant = QStringLiteral("Large");
        if (i % 3 == 0)
            line.note = QStringLiteral("No onion, less oil");
        lines.append(line);
    }
    return lines;
}

void BM_Kot50Lines(benchmark::State& state) {
    const QList<PrintLine> lines = fiftyLines();
    const KotSettings settings;
    for (auto _ : state) {
        benchmark::DoNotOptimize(buildKot(
            QStringLiteral("KITCHEN TICKET"), lines, QStringLiteral("Window table"), QStringLiteral("K-0042"),
            QStringLiteral("Dine in"), false, settings, QStringLiteral("Asha"), QStringLiteral("T4")));
    }
}
BENCHMARK(BM_Kot50Lines)->Unit(benchmark::kMicrosecond);

void BM_QrSlip(benchmark::State& state) {
    KotSettings settings;
    settings.paperWidth = int(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(buildQrTicket(QStringLiteral("Spice Route"), settings, QStringLiteral("T4"),
                                               QStringLiteral("https://order.kelvane.example/r/spice-route/t/"
                                                              "8f2c1d9e-4b7a-4c3e-9a61-2f0b5d7e8c13")));
    }
}
BENCHMARK(BM_QrSlip)->Arg(80)->Arg(58)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
