/*
 * Settles a shared result and resumes the coroutines waiting on it, either inside settle() or
 * through queued calls on the application's event loop.
 */
#include "core/support/one_shot.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <stdexcept>

namespace one_shot_detail {

namespace {

// The handle is emptied before the resume, so it runs once at most; one already emptied because
// its frame went is skipped.
void resume(const std::shared_ptr<Waiting>& waiting) {
    if (const std::coroutine_handle<> handle = std::exchange(waiting->handle, {}))
        handle.resume();
}

} // namespace

bool SharedState::awaited() const {
    return std::any_of(m_waiting.begin(), m_waiting.end(),
                       [](const std::shared_ptr<Waiting>& waiting) { return bool(waiting->handle); });
}

void SharedState::settle(std::exception_ptr error) {
    m_settled = true;
    m_error = std::move(error);
    // Taken out first, so the loop walks a list that no resumed coroutine can reach.
    const std::vector<std::shared_ptr<Waiting>> waiting = std::exchange(m_waiting, {});
    // Without an application there is no loop to queue on, and even Resume::fromLoop resumes in
    // place.
    QCoreApplication* loop = m_resume == Resume::fromLoop ? QCoreApplication::instance() : nullptr;
    for (const std::shared_ptr<Waiting>& one : waiting) {
        // Each handle is looked at only when its turn comes: resuming one waiter may end another.
        if (loop)
            QMetaObject::invokeMethod(
                loop, [one] { resume(one); }, Qt::QueuedConnection);
        else
            resume(one);
    }
}

std::exception_ptr missingError() {
    return std::make_exception_ptr(std::logic_error("a OneShot failed without an error"));
}

} // namespace one_shot_detail
