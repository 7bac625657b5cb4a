/*
 * Holds values in one hash and the state of the last successful save in another. Each operation
 * checks the failing switch before it touches the values; changes are then saved through m_saves.
 */
#include "platform/memory_secure_store.h"

MemorySecureStore::MemorySecureStore()
    : m_saves(QStringLiteral("memory secure store %1").arg(quintptr(this), 0, 16),
              QStringLiteral("the secure store"), [this]() -> FileStepResult {
                  if (m_saveFault)
                      return m_saveFault;
                  m_saved = m_values;
                  return std::nullopt;
              }) {}

void MemorySecureStore::throwIfFailing(const QString& key) const {
    if (m_failing)
        throw SecureStoreError(QStringLiteral("the secure store is failing (test switch) for ") + key);
}

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key) {
    throwIfFailing(key);
    const auto found = m_values.constFind(key);
    if (found == m_values.constEnd())
        co_return std::nullopt;
    co_return *found;
}

QCoro::Task<void> MemorySecureStore::write(QString key, QString value) {
    throwIfFailing(key);
    m_values.insert(key, value);
    // The answer is dropped, so a save fault does not reach the caller as an exception, unlike the
    // failing switch.
    m_saves.save();
    co_return;
}

QCoro::Task<void> MemorySecureStore::remove(QString key) {
    throwIfFailing(key);
    // Removing a key that is not there saves nothing.
    if (m_values.remove(key) > 0)
        m_saves.save();
    co_return;
}
