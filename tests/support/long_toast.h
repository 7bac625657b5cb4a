#pragma once

// A warning the cashier must be able to read through (a settle in doubt): it outlasts an ordinary
// toast and stays until it is closed or its 8 s are up. Needs a fixed AppClock.

#include "core/reusable_widget/app_toast.h"
#include "core/support/app_clock.h"

#include <QDebug>
#include <QTest>

#include <chrono>

namespace kelvane_test {

// Whether the toast up now says `message` as a closable error that is still up after an ordinary
// toast's time and gone at 8 s; with `pressToClose`, whether a press on it takes it away at once.
// Says what differed on the log.
[[nodiscard]] inline bool staysUntilClosed(const QString& message, bool pressToClose) {
    const auto up = [&message] { return AppToast::current() && AppToast::current()->message() == message; };
    ToastView* toast = AppToast::current();
    if (!up() || toast->type() != ToastType::error || !toast->isClosable()) {
        qWarning().noquote() << "expected a closable error toast:" << message
                             << "\nshown:" << (toast ? toast->message() : QStringLiteral("none"));
        return false;
    }
    if (pressToClose) {
        QTest::mouseClick(toast, Qt::LeftButton, {}, toast->pillGeometry().center() - toast->pos());
        if (AppToast::current()) {
            qWarning() << "a press on the toast did not close it";
            return false;
        }
        return true;
    }
    AppClock::advance(std::chrono::milliseconds(AppToast::kNormalMs + 400));
    AppToast::dismissIfDue();
    if (!up()) {
        qWarning() << "the toast went with an ordinary toast's time";
        return false;
    }
    AppClock::advance(std::chrono::milliseconds(AppToast::kExtendedMs - AppToast::kNormalMs));
    AppToast::dismissIfDue();
    if (up()) {
        qWarning() << "the toast stayed past 8 s";
        return false;
    }
    return true;
}

} // namespace kelvane_test
