#pragma once

#include <array>
#include <chrono>
#include <memory>

// Every wait of the printing side in one place: the raw TCP send to a printer and the acknowledgements
// of the print events on the live socket. Tests shorten them with a TestOverride instead of waiting.
struct PrintDurations {
    std::chrono::milliseconds printerConnect{3000};
    std::chrono::milliseconds printerFlush{8000};
    std::chrono::milliseconds printerClose{2000};
    std::chrono::milliseconds printAck{6000};     // every acknowledged print event but one
    std::chrono::milliseconds ticketCreate{8000}; // "print:ticket:create", the ledger's answer

    // A relayed order named only by its id is looked up in the server's active KOTs: the waits before
    // each try, each after the one before (the order may reach that list a moment after the request).
    std::array<std::chrono::milliseconds, 4> relayedLookupWaits{
        {std::chrono::milliseconds(0), std::chrono::milliseconds(250), std::chrono::milliseconds(600),
         std::chrono::milliseconds(1200)}};

    // The print spool.
    std::chrono::milliseconds spoolTick{8000};
    // The wait before attempt n + 1 after n failed sends; the last step repeats without limit.
    std::array<std::chrono::milliseconds, 5> spoolBackoff{
        {std::chrono::milliseconds(1000), std::chrono::milliseconds(2000), std::chrono::milliseconds(4000),
         std::chrono::milliseconds(8000), std::chrono::milliseconds(15000)}};
    std::chrono::milliseconds hubSilence{90000};  // a relayed job prints here after this without outcome
    std::chrono::milliseconds relayHubWait{8000}; // for "print:job:received" or "print:result"
    std::chrono::milliseconds heldAge{600000};    // a restored ticket older than this waits for a person
    std::chrono::milliseconds hubOutcomeMemory{600000}; // how long a hub outcome is remembered

    // The hub printer: the wait for one job's result, the "received" repeat while it prints, the
    // reachability probe's connect.
    std::chrono::milliseconds hubJobBound{60000};
    std::chrono::milliseconds hubReceivedEvery{45000};
    std::chrono::milliseconds hubProbeConnect{2000};

    // Printer set-up: the test slip's own send (its close is bounded here), the reachability probe
    // of a printer and the wait for the hub's answer, and the connect limit of each scan pass.
    std::chrono::milliseconds testSlipConnect{4000};
    std::chrono::milliseconds testSlipFlush{5000};
    std::chrono::milliseconds testSlipClose{2000};
    std::chrono::milliseconds printerProbeConnect{2000};
    std::chrono::milliseconds hubProbeResult{8000};
    std::array<std::chrono::milliseconds, 3> scanPasses{
        {std::chrono::milliseconds(500), std::chrono::milliseconds(900), std::chrono::milliseconds(1300)}};

    static const PrintDurations& current();

    // Sets the durations for one scope, so a failing test cannot leave them changed for the next one.
    class TestOverride {
    public:
        explicit TestOverride(const PrintDurations& durations);
        ~TestOverride();
        TestOverride(const TestOverride&) = delete;
        TestOverride& operator=(const TestOverride&) = delete;

    private:
        std::unique_ptr<PrintDurations> m_previous;
    };
};
