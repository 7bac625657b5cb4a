#pragma once

#include "platform/secure_store.h"
#include "platform/store_health.h"

#include <QHash>

// Keeps values in memory for one run; for tests. setFailing(true) makes every operation throw, to test
// how callers take a failing store. failSavesWith(fault) makes it act as the file store on a full
// disk: changes are kept and read back for the run, but what a restart would find (saved()) stays as
// it was, and the failure goes to StoreHealth until a save goes through again.
class MemorySecureStore : public SecureStore {
public:
    MemorySecureStore();

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
    QString kind() const override { return QStringLiteral("memory"); }

    void setFailing(bool failing) { m_failing = failing; }
    // None: saves go through again (with the next write or StoreHealth's retry).
    void failSavesWith(std::optional<FileFault> fault) { m_saveFault = std::move(fault); }
    // What the last save that went through left.
    const QHash<QString, QString>& saved() const { return m_saved; }
    const QHash<QString, QString>& values() const { return m_values; }
    QHash<QString, QString>& values() { return m_values; }

private:
    void throwIfFailing(const QString& key) const;

    QHash<QString, QString> m_values;
    QHash<QString, QString> m_saved;
    bool m_failing = false;
    std::optional<FileFault> m_saveFault;
    TrackedSaves m_saves;
};
