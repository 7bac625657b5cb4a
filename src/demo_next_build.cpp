// The demo's next release (scripts/run --update installs it): the same till under a later build.
// For the update's tests and the demo's failing update, KELVANE_NEXT_FAILS makes it fail as a broken
// release would: "exit" ends it before anything of the till runs (as a missing library does),
// "crash" kills it shortly after its first window painted, "hang" stops it before any window.
#include "core/support/build_info.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#ifndef _WIN32
#include <sys/resource.h>
#endif

extern const char* const kAppVersion = KELVANE_NEXT_VERSION;
extern const int kAppBuild = KELVANE_NEXT_BUILD;

namespace {

QByteArray failMode() {
    return qgetenv("KELVANE_NEXT_FAILS");
}

// Before main, as the loader fails a program whose library is missing (exit code 127).
[[maybe_unused]] const bool kEndedAtOnce = [] {
    if (failMode() == "exit")
        std::_Exit(127);
    return false;
}();

// A crash leaves no core file behind in the program folder.
[[noreturn]] void crashNow() {
#ifndef _WIN32
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
#endif
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
    std::abort();
}

class CrashAfterPaint : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_armed) {
            m_armed = true;
            QTimer::singleShot(std::chrono::milliseconds(300), [] { crashNow(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_armed = false;
};

void failAsAsked() {
    const QByteArray mode = failMode();
    if (mode == "crash") {
        QCoreApplication::instance()->installEventFilter(new CrashAfterPaint);
    } else if (mode == "hang") {
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    }
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(failAsAsked)
