/*
 * Brings exceptions that nobody awaits to one process-wide hook, or to a logged warning while none
 * is set. guarded() and reportCurrentError() turn an exception into text, and both end in
 * reportUncaughtError(), where whatever the hook itself throws is caught and logged.
 */
#include "core/support/async_runner.h"

#include <QDebug>

#include <exception>

namespace {

UncaughtErrorHook& hookSlot() {
    static UncaughtErrorHook hook;
    return hook;
}

void printWarning(const QString& what, const QString& message) {
    qWarning().noquote() << "uncaught error in" << what << ":" << message;
}

} // namespace

void setUncaughtErrorHook(UncaughtErrorHook hook) {
    hookSlot() = std::move(hook);
}

void reportUncaughtError(const QString& what, const QString& message) {
    // Copied so that a hook which replaces itself while running stays alive until it returns.
    const UncaughtErrorHook hook = hookSlot();
    if (!hook) {
        printWarning(what, message);
        return;
    }
    try {
        hook(what, message);
    } catch (...) {
        printWarning(what, message);
        qWarning("the uncaught-error hook failed as well");
    }
}

void reportCurrentError(const char* what) noexcept {
    QString message;
    try {
        // Rethrows the exception being handled, the only way to learn its type here. With none in
        // flight, a bare throw ends the process through std::terminate.
        throw;
    } catch (const std::exception& error) {
        message = QString::fromUtf8(error.what());
    } catch (...) {
        message = QStringLiteral("unknown error");
    }
    reportUncaughtError(QString::fromLatin1(what), message);
}

namespace async_detail {

QCoro::Task<> guarded(QCoro::Task<> task, QString what) {
    try {
        // The task is a by-value parameter, so this coroutine's frame keeps it until it has
        // finished.
        co_await std::move(task);
    } catch (const std::exception& error) {
        reportUncaughtError(what, QString::fromUtf8(error.what()));
    } catch (...) {
        reportUncaughtError(what, QStringLiteral("unknown error"));
    }
}

} // namespace async_detail
