#pragma once

#include "platform/secure_store.h"

#include <QHash>

// Keeps values in memory for one run; for tests. setFailing(true) makes every operation throw, to test
// how callers take a failing store.
class MemorySecureStore : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
    QString kind() const override { return QStringLiteral("memory"); }

    void setFailing(bool failing) { m_failing = failing; }
    const QHash<QString, QString>& values() const { return m_values; }
    QHash<QString, QString>& values() { return m_values; }

private:
    void throwIfFailing(const QString& key) const;

    QHash<QString, QString> m_values;
    bool m_failing = false;
};
