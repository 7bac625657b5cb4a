/*
 * Runs one drawer action, reports the outcome as a toast and answers whether it succeeded. The
 * widget is guarded across the wait: if it is gone by then, the toast is skipped but the result
 * still returned.
 */
#include "features/drawer/run_drawer_action.h"

#include "core/reusable_widget/app_toast.h"
#include "core/support/live_guard.h"

#include <QWidget>

#include <exception>

QCoro::Task<bool> runDrawerAction(QWidget* context, DrawerAction action, QString successText) {
    const LiveGuard<QWidget> screen(context);
    std::exception_ptr failure;
    try {
        QCoro::Task<void> running = action();
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        if (screen)
            AppToast::success(screen.get(), successText);
        co_return true;
    }
    if (screen)
        AppToast::problem(screen.get(), failure);
    co_return false;
}
