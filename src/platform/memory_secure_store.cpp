#include "platform/memory_secure_store.h"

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
    co_return;
}

QCoro::Task<void> MemorySecureStore::remove(QString key) {
    throwIfFailing(key);
    m_values.remove(key);
    co_return;
}
