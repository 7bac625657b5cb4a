#include "platform/off_thread_secure_store.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <exception>

namespace {

// What a step came to on its thread: its value, or what it threw, thrown again where it is awaited.
template <typename T> struct Outcome {
    T value{};
    std::exception_ptr failure;
};

// The step run to its end on this thread. Its failure is caught here: a task that throws never lets
// waitFor return.
QCoro::Task<Outcome<std::optional<QString>>> settled(QCoro::Task<std::optional<QString>> step) {
    Outcome<std::optional<QString>> outcome;
    try {
        outcome.value = co_await std::move(step);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

QCoro::Task<Outcome<bool>> settled(QCoro::Task<void> step) {
    Outcome<bool> outcome;
    try {
        co_await std::move(step);
        outcome.value = true;
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

} // namespace

OffThreadSecureStore::OffThreadSecureStore(std::shared_ptr<SecureStore> inner)
    : m_inner(std::move(inner)) {
    m_thread.setMaxThreadCount(1); // one thread takes the steps in the order they were asked
    m_thread.setObjectName(QStringLiteral("secure store"));
}

// The pool waits for the steps still queued: a store let go still finishes them.
OffThreadSecureStore::~OffThreadSecureStore() = default;

QCoro::Task<std::optional<QString>> OffThreadSecureStore::read(QString key) {
    QFuture<Outcome<std::optional<QString>>> running =
        QtConcurrent::run(&m_thread, [inner = m_inner, key] {
            return QCoro::waitFor(settled(inner->read(key)));
        });
    const Outcome<std::optional<QString>> outcome = co_await running;
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
    co_return outcome.value;
}

QCoro::Task<void> OffThreadSecureStore::write(QString key, QString value) {
    QFuture<Outcome<bool>> running =
        QtConcurrent::run(&m_thread, [inner = m_inner, key, value] {
            return QCoro::waitFor(settled(inner->write(key, value)));
        });
    const Outcome<bool> outcome = co_await running;
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
}

QCoro::Task<void> OffThreadSecureStore::remove(QString key) {
    QFuture<Outcome<bool>> running =
        QtConcurrent::run(&m_thread, [inner = m_inner, key] {
            return QCoro::waitFor(settled(inner->remove(key)));
        });
    const Outcome<bool> outcome = co_await running;
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
}

QCoro::Task<void> OffThreadSecureStore::apply(SecureChanges changes) {
    QFuture<Outcome<bool>> running =
        QtConcurrent::run(&m_thread, [inner = m_inner, changes = std::move(changes)] {
            return QCoro::waitFor(settled(inner->apply(changes)));
        });
    const Outcome<bool> outcome = co_await running;
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
}
