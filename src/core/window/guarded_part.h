#pragma once

#include "core/support/async_runner.h"
#include "core/support/live_guard.h"

#include <QWidget>

#include <functional>
#include <utility>

// Holds one screen part. When building the part throws, or a paint inside it throws later, the part
// is replaced by "Something went wrong here." and the error goes to the log under "error"; the rest
// of the window carries on.
class GuardedPart : public QWidget {
    Q_OBJECT
public:
    // Builds the part at once; the part is created without a parent and taken over.
    explicit GuardedPart(const std::function<QWidget*()>& build, QWidget* parent = nullptr);

    QWidget* part() const { return m_part; }
    bool failed() const { return m_failed; }

    // Called by the application when handling an event for the receiver threw: the nearest part that
    // holds it shows the failure text in its place. False when no part holds the receiver.
    static bool failedInside(QObject* receiver);

private:
    void showFailure();

    QWidget* m_part = nullptr;
    bool m_failed = false;
};

// Runs one of our handlers that Qt calls from its event delivery (a tap, a key, a click). A throw
// would unwind through Qt's frames, which are not built for it and leak what they hold: it stops
// here instead, goes to the error hook labelled `what`, and the part that holds `where` shows its
// failure text, as GuardedApplication::notify does for a handler without this guard.
template <typename F> void runInPart(QObject* where, const char* what, F&& handler) noexcept {
    const LiveGuard alive(where);
    try {
        std::forward<F>(handler)();
    } catch (...) {
        reportCurrentError(what);
        // The handler may have deleted `where`, and the part with it.
        if (alive)
            GuardedPart::failedInside(alive.get());
    }
}

// The grey "Something went wrong here." that stands in for a part that failed.
QWidget* failedPartNotice(QWidget* parent = nullptr);

// The description of the exception in flight, for the log.
QString describeCurrentException();
