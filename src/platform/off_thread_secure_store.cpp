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
    // Copied before the wait: the store may be let go while the step runs.
    const std::shared_ptr<Known> known = m_known;
    if (const auto kept = known->values.constFind(key); kept != known->values.cend())
        co_return std::optional<QString>(*kept);
    const quint64 asked = known->changesAsked;
    QFuture<Outcome<std::optional<QString>>> running =
        QtConcurrent::run(&m_thread, [inner = m_inner, key] {
            return QCoro::waitFor(settled(inner->read(key)));
        });
    const Outcome<std::optional<QString>> outcome = co_await running;
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
    if (known->changesAsked == asked)
        known->values.insert(key, outcome.value);
    co_return outcome.value;
}

QCoro::Task<void> OffThreadSecureStore::write(QString key, QString value) {
    const std::shared_ptr<Known> known = m_known;
    known->values.remove(key);
    const quint64 asked = ++known->changesAsked;
    QFuture<Outcome<bool>> running =
        QtConcurrent::run(&m_thread, [inner = m_inner, key, value] {
            return QCoro::waitFor(settled(inner->write(key, value)));
        });
    const Outcome<bool> outcome = co_await running;
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
    if (known->changesAsked == asked)
        known->values.insert(key, value);
}

QCoro::Task<void> OffThreadSecureStore::remove(QString key) {
    const std::shared_ptr<Known> known = m_known;
    known->values.remove(key);
    const quint64 asked = ++known->changesAsked;
    QFuture<Outcome<bool>> running =
        QtConcurrent::run(&m_thread, [inner = m_inner, key] {
            return QCoro::waitFor(settled(inner->remove(key)));
        });
    const Outcome<bool> outcome = co_await running;
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
    if (known->changesAsked == asked)
        known->values.insert(key, std::nullopt);
}

QCoro::Task<void> OffThreadSecureStore::apply(SecureChanges changes) {
    const std::shared_ptr<Known> known = m_known;
    for (const auto& change : changes)
        known->values.remove(change.first);
    const quint64 asked = ++known->changesAsked;
    QFuture<Outcome<bool>> running =
        QtConcurrent::run(&m_thread, [inner = m_inner, changes] {
            return QCoro::waitFor(settled(inner->apply(changes)));
        });
    const Outcome<bool> outcome = co_await running;
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
    if (known->changesAsked == asked) {
        for (const auto& [key, value] : changes)
            known->values.insert(key, value); // in order: a key's last change is what it holds
    }
}
