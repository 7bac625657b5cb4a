#pragma once

#include <chrono>
#include <memory>

// Every wait of the printing side in one place: the raw TCP send to a printer and the acknowledgements
// of the print events on the live socket. Tests shorten them with a TestOverride instead of waiting.
struct PrintDurations {
    std::chrono::milliseconds printerConnect{3000};
    std::chrono::milliseconds printerFlush{8000};
    std::chrono::milliseconds printerClose{2000};
    std::chrono::milliseconds printAck{6000};     // every acknowledged print event but one
    std::chrono::milliseconds ticketCreate{8000}; // "print:ticket:create"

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
