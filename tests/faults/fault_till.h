#pragma once

// The printing stack of a till for the fault scenarios: the real print service, spool, executor and
// hub printer in a container of their own, over the printers given, on the world's hand-moved
// timers. Several tills share one world (one clock, one set of timers), as a till and its print hub
// do in a restaurant.

#include "fault_rig.h"

#include "core/socket/pos_socket_provider.h"
#include "core/support/async_runner.h"
#include "features/auth/model/session_provider.h"
#include "features/printing/model/hub_printer.h"
#include "features/printing/model/ledger.h"
#include "features/printing/model/print_service.h"
#include "features/printing/model/print_spool.h"
#include "features/printing/model/printer_answers.h"
#include "features/printing/model/ticket_executor.h"
#include "features/printing/model/ticket_settings.h"
#include "platform/memory_preference_store.h"
#include "platform/memory_secure_store.h"
#include "platform/platform.h"

#include "features/printing/model/hub_rig.h"

#include "support/log_capture.h"

#include <QTimer>

#include <algorithm>
#include <functional>
#include <optional>

namespace faults {

// One clock, one set of timers and the short durations for every till of a scenario.
class World {
public:
    World() : m_platform(platformWith(store)), m_clock(QDateTime(QDate(2024, 5, 6), QTime(19, 30))) {}

    // Time moves on the clock and the timers alike, half a second at a time, with the sends on
    // loopback given a moment between the steps.
    void pass(std::chrono::milliseconds total) {
        for (std::chrono::milliseconds gone = 0ms; gone < total; gone += 500ms) {
            const auto step = std::min(500ms, total - gone);
            AppClock::advance(step);
            timers.advance(step);
            QTest::qWait(2);
        }
    }

    ManualTimerSource timers;
    std::shared_ptr<MemoryPreferenceStore> store = std::make_shared<MemoryPreferenceStore>();

private:
    static Platform platformWith(std::shared_ptr<PreferenceStore> store) {
        Platform platform;
        platform.preferenceStore = std::move(store);
        platform.secureStore = std::make_shared<MemorySecureStore>();
        return platform;
    }

    LogCapture m_log;
    PrintDurations::TestOverride m_durations{shortDurations()};
    ScopedPlatform m_platform;
    AppClock::TestOverride m_clock;
};

inline std::shared_ptr<PosSocket> neverConnected() {
    return std::make_shared<PosSocket>(std::make_shared<SessionStore>(std::make_shared<MemorySecureStore>()));
}

class Till {
public:
    // Without a spool link the spool reaches the hub over the socket, as in a till.
    Till(World& world, QList<PosPrinter> printers, std::shared_ptr<SpoolLink> spool,
         std::vector<Override> extra = {}, std::shared_ptr<PosSocket> socket = neverConnected())
        : Till(world.timers, std::move(printers), std::move(spool), std::move(extra), std::move(socket)) {}
    // On timers of its own, as a till in a process of its own is.
    Till(TimerSource& timers, QList<PosPrinter> printers, std::shared_ptr<SpoolLink> spool,
         std::vector<Override> extra = {}, std::shared_ptr<PosSocket> socket = neverConnected())
        : m_socket(std::move(socket)) {
        std::vector<Override> overrides{
            printersProvider.overrideWithValue(std::move(printers)),
            billSettingsProvider.overrideWithValue(BillSettings{}),
            kotSettingsProvider.overrideWithValue(KotSettings{}),
            posSocketProvider.overrideWithValue(m_socket),
        };
        if (spool)
            overrides.push_back(spoolLinkProvider.overrideWithValue(std::move(spool)));
        overrides.insert(overrides.end(), extra.begin(), extra.end());
        container = std::make_unique<ProviderContainer>(std::move(overrides), &timers);
        PosSession session;
        session.name = QStringLiteral("Asha Rai");
        session.username = QStringLiteral("cashier");
        session.restaurantId = QStringLiteral("rst-saffron-lane");
        session.restaurantName = QStringLiteral("Saffron Lane");
        container->set(sessionProvider, session);
    }
    ~Till() { container.reset(); }

    // A machine of its own: its spool keeps its journal in `store`, so a till started again over
    // the same store finds what the one before left.
    void ownStore(std::shared_ptr<PreferenceStore> store) {
        Platform own = platform();
        own.preferenceStore = std::move(store);
        ScopedPlatform scoped(own);
        container->read(printSpoolProvider);
    }

    // Hands the jobs to the print service as the order screen does, without waiting for the answer.
    void hand(QList<PrintJob> jobs) {
        auto service = container->read(printServiceProvider);
        runDetached(handOver(service, std::move(jobs), m_answers), QStringLiteral("fault till"));
    }
    const QList<PrintOutcome>& answers() const { return *m_answers; }
    const QList<std::shared_ptr<PrintJob>>& spooled() { return container->read(printSpoolProvider).jobs; }

    std::unique_ptr<ProviderContainer> container;

private:
    static QCoro::Task<void> handOver(std::shared_ptr<PrintService> service, QList<PrintJob> jobs,
                                      std::shared_ptr<QList<PrintOutcome>> answers) {
        auto sending = service->sendJobs(std::move(jobs));
        const PrintOutcome outcome = co_await std::move(sending);
        answers->append(outcome);
    }

    std::shared_ptr<PosSocket> m_socket;
    std::shared_ptr<QList<PrintOutcome>> m_answers = std::make_shared<QList<PrintOutcome>>();
};

// What a printer does in a scenario: set up before the tickets are handed over, changed once the
// first ten seconds passed, and left to the end.
enum class PrinterFault {
    refuseThenAccept,
    stall,
    resetMidTicket,
    oneThenRefuse,
    silent,
    stallAfterAnswering, // a printer known to answer takes a small ticket into its buffers, never reads
    paperOut,            // it reads the ticket and answers that its paper is out
    ignoresStatus,       // it reads the ticket and never answers the status request
};

struct PrinterScenario {
    PrinterFault fault;
    QString name;
    qsizetype fill = 64;
};

// Twice what the loopback buffers hold for a connection nobody reads (4 MiB sent, 128 KiB received):
// a silent printer keeps the flush waiting past its limit, and the ticket still travels the live link.
inline constexpr qsizetype kSilentFill = 8 * 1024 * 1024;

inline QList<PrinterScenario> printerScenarios() {
    return {
        {PrinterFault::refuseThenAccept, QStringLiteral("printer refuses, then accepts")},
        {PrinterFault::stall, QStringLiteral("printer stalls (never reads)"), kStallingFill},
        {PrinterFault::resetMidTicket, QStringLiteral("printer resets mid-ticket"), 4096},
        {PrinterFault::oneThenRefuse, QStringLiteral("printer accepts one connection, refuses a second")},
        {PrinterFault::silent, QStringLiteral("printer silent beyond every time-out"), kSilentFill},
        {PrinterFault::stallAfterAnswering,
         QStringLiteral("printer stalls (never reads) on a small ticket, after answering before"), 400},
        {PrinterFault::paperOut, QStringLiteral("printer answers that its paper is out")},
        {PrinterFault::ignoresStatus, QStringLiteral("printer never answers the status request")},
    };
}

// The stall scenario moves 32 MiB per ticket; one shows it as well as three.
inline int ticketCountFor(qsizetype fill) {
    return fill >= kStallingFill ? 1 : 3;
}

// What each ticket of a printer scenario ends as when the stack keeps its promise: a copy that went
// out whole prints once; one the printer cut short or never took in full stays unconfirmed and is
// never sent again.
inline QString expectedOf(PrinterFault fault) {
    switch (fault) {
    case PrinterFault::stall:
    case PrinterFault::resetMidTicket:
    case PrinterFault::silent:
        return QStringLiteral("unconfirmed");
    default:
        return QStringLiteral("once");
    }
}

// Whether the till keeps each ticket for the cashier: one its printer did not confirm may be on
// paper, so it waits in the print queue, held, and is never sent again by itself. A silent printer
// takes a ticket that fits its buffers as if it printed it: it never answered before.
inline bool heldOf(PrinterFault fault, qsizetype fill) {
    switch (fault) {
    case PrinterFault::stall:
    case PrinterFault::silent:
        return fill >= kSilentFill;
    case PrinterFault::stallAfterAnswering:
    case PrinterFault::paperOut:
        return true;
    default:
        return false;
    }
}

// The note of a row whose tickets reached their printers whole, but which the till holds.
inline QString noteOf(PrinterFault fault) {
    if (fault == PrinterFault::stallAfterAnswering)
        return QStringLiteral("held in the print queue: the printer took the bytes but never answered");
    if (fault == PrinterFault::paperOut)
        return QStringLiteral("held in the print queue as out of paper");
    return QString();
}

// What the till keeps once the printers settled: nothing waiting to be sent again by itself; what its
// printers did not confirm held for the cashier, with why.
inline bool keptAsExpected(const QList<std::shared_ptr<PrintJob>>& jobs, PrinterFault fault, qsizetype fill,
                           int tickets) {
    const bool allHeld = std::all_of(jobs.begin(), jobs.end(), [](const auto& job) {
        return job->held && job->lastError && !job->lastError->isEmpty();
    });
    // Whether the reset comes before the last byte was flushed is the kernel's race.
    if (fault == PrinterFault::resetMidTicket)
        return allHeld && jobs.size() <= tickets;
    return heldOf(fault, fill) ? allHeld && jobs.size() == tickets : jobs.isEmpty();
}

inline void compareAll(const Tally& tally, const QString& expected) {
    if (expected == QLatin1String("once"))
        QCOMPARE(tally.once, tally.handed);
    else if (expected == QLatin1String("unconfirmed"))
        QCOMPARE(tally.unconfirmed, tally.handed);
    else if (expected == QLatin1String("twice"))
        QCOMPARE(tally.twice, tally.handed);
}

// One row per printer scenario.
inline void addPrinterRows() {
    QTest::addColumn<PrinterFault>("fault");
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<qsizetype>("fill");
    for (const PrinterScenario& s : printerScenarios())
        QTest::newRow(qPrintable(s.name)) << s.fault << s.name << s.fill;
}

inline void beforeHanding(PrinterFault fault, Ticket& t) {
    FakePrinter* printer = t.printer.get();
    switch (fault) {
    case PrinterFault::refuseThenAccept:
        printer->refuse();
        break;
    case PrinterFault::stall:
    case PrinterFault::silent:
        printer->neverRead();
        break;
    case PrinterFault::stallAfterAnswering:
        // It answered a test slip before.
        PrinterAnswers(preferenceStore()).heard(printer->address(), printer->port(), true);
        printer->neverRead();
        break;
    case PrinterFault::paperOut:
        printer->answerStatus(FakePrinter::Status::paperOut);
        break;
    case PrinterFault::ignoresStatus:
        printer->answerStatus(FakePrinter::Status::never);
        break;
    case PrinterFault::resetMidTicket:
        printer->resetAfter(t.bytes.size() / 2);
        break;
    case PrinterFault::oneThenRefuse:
        QObject::connect(printer, &FakePrinter::connectionAccepted, printer, [printer](int index) {
            if (index == 0)
                printer->refuse();
        });
        break;
    }
}

// After the first ten seconds: a printer that refused takes tickets again, and one that reset takes
// the next connection whole, so any second copy shows.
inline void afterAWhile(PrinterFault fault, Ticket& t) {
    if (fault == PrinterFault::refuseThenAccept || fault == PrinterFault::resetMidTicket ||
        fault == PrinterFault::oneThenRefuse)
        t.printer->normal();
}

} // namespace faults
