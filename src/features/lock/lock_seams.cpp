/*
 * Supplies a PIN check that throws once awaited and a sign-out that does nothing.
 */
#include "features/lock/lock_seams.h"

QCoro::Task<std::function<void()>> noPinCheck(QString) {
    throw std::runtime_error("no PIN check available");
    co_return {};
}

QCoro::Task<void> noSignOut() {
    co_return;
}
