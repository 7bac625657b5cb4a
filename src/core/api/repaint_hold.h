#pragma once

#include <chrono>
#include <functional>
#include <memory>

class PendingTimer;
class QObject;
class TimerSource;

// Holds back the windows' repaints while a request waits for the network: Qt reads an upload through
// the event loop and sends the request's first bytes only together with its body, so a repaint queued
// by the tap that sent it would otherwise run first and the request would leave a frame late. A held
// repaint runs once the last hold ends, when Qt has written the request, the hold dropped, or its
// bound passed; none is lost.
class RepaintHold {
public:
    // One frame: a request not written by then (a connection still being opened) lets the screen go on.
    static constexpr std::chrono::milliseconds kBound{16};

    explicit RepaintHold(TimerSource& timers, std::chrono::milliseconds bound = kBound);
    ~RepaintHold();
    RepaintHold(const RepaintHold&) = delete;
    RepaintHold& operator=(const RepaintHold&) = delete;

    // Ends this hold; the repaints held run on the next turn of the event loop if no other hold is on.
    void release();
    bool isHeld() const { return m_held; }

    // Whether any hold is on.
    static bool active();
    // Runs `work` at once when no hold is on, else on the turn after the last one ends, ahead of the
    // repaints it held; not at all if `context` goes first.
    static void whenClear(QObject* context, std::function<void()> work);

private:
    bool m_held = true;
    std::unique_ptr<PendingTimer> m_bound;
};
