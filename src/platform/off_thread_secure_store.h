#pragma once

#include "platform/secure_store.h"

#include <QThreadPool>

#include <memory>

// Another store's steps, run one at a time and in the order asked on a thread of their own. A file
// store flushes each write to the disk, which can take seconds while other programs write a lot:
// off the UI thread the till stays responsive meanwhile, and each step still sees every step before
// it. The store given must finish its steps without an event loop (a file store does).
class OffThreadSecureStore : public SecureStore {
public:
    explicit OffThreadSecureStore(std::shared_ptr<SecureStore> inner);
    ~OffThreadSecureStore() override;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
    QCoro::Task<void> apply(SecureChanges changes) override;
    QString kind() const override { return m_inner->kind(); }

private:
    std::shared_ptr<SecureStore> m_inner;
    QThreadPool m_thread;
};
