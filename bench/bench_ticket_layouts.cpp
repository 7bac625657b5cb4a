// Rendering goals: a 50-line kitchen ticket or bill in at most 50 microseconds, a QR slip in at most 2 ms.
// Leaves out: the printer: the ticket is laid out into bytes, never sent.
#include "leaves_out.h"
#include "features/printing/model/ticket_layouts.h"

#include <benchmark/benchmark.h>

// Times the layout of a kitchen ticket, a bill and a QR slip into bytes. The ticket and the bill
// share the same fifty generated lines, so their times can be compared on equal content, and the
// slip is run once per paper width. Lines, session and settings are prepared outside the timed
// loops.
KELVANE_BENCH_LEAVES_OUT("the printer: the ticket is laid out into bytes, never sent");

namespace {

QList<PrintLine> fiftyLines() {
    QList<PrintLine> lines;
    for (int i = 0; i < 50; ++i) {
        PrintLine line;
        line.name = QStringLiteral("Chicken tikka masala, house style %1").arg(i);
        line.quantity = 1 + i % 3;
        // The amount covers the whole line, so the quantity must be set first: a quantity of 3
        // gives 37.5.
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

void BM_Bill50Lines(benchmark::State& state) {
    const QList<PrintLine> lines = fiftyLines();
    PosSession session;
    session.restaurantName = QStringLiteral("Saffron Lane Kitchen");
    session.address = QStringLiteral("14 Mill Road, Riverside");
    session.taxName = QStringLiteral("VAT");
    session.taxPercent = 13;
    CheckoutState checkout;
    // Discount and tax are both on, so the bill has both to work out. 1875 less 10 percent is
    // 1687.5, and 13 percent on top makes about 1906.88, which the 2000 in cash covers.
    checkout.subtotal = 1875;
    checkout.discountValue = 10;
    checkout.isPercentage = true;
    checkout.taxEnabled = true;
    checkout.taxPercent = 13;
    checkout.payments = {PaymentItem{QStringLiteral("1"), QStringLiteral("Cash"), 2000, QString()}};
    const BillSettings settings;
    for (auto _ : state) {
        benchmark::DoNotOptimize(buildBill(
            checkout, lines, QStringLiteral("B-1024"), QStringLiteral("Dine in"), QStringLiteral("T4"),
            QStringLiteral("Asha Rai"), std::nullopt, std::nullopt, false, session, settings));
    }
}
BENCHMARK(BM_Bill50Lines)->Unit(benchmark::kMicrosecond);

void BM_QrSlip(benchmark::State& state) {
    KotSettings settings;
    // The paper width comes from the benchmark's argument, so another width needs only another Arg
    // at the registration.
    settings.paperWidth = int(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(buildQrTicket(QStringLiteral("Spice Route"), settings, QStringLiteral("T4"),
                                               QStringLiteral("https://order.kelvane.example/r/spice-route/t/"
                                                              "8f2c1d9e-4b7a-4c3e-9a61-2f0b5d7e8c13")));
    }
}
// Runs once at width 80 and once at 58. The goal of 2 ms reads as 2000 in this unit.
BENCHMARK(BM_QrSlip)->Arg(80)->Arg(58)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
