#pragma once

#include "platform/secure_store.h"

#include <QHash>
#include <QThreadPool>

#include <memory>
#include <optional>

// Another store's steps, run one at a time and in the order asked on a thread of their own. A file
// store flushes each write to the disk, which can take seconds while other programs write a lot:
// off the UI thread the till stays responsive meanwhile, and each step still sees every step before
// it. The store given must finish its steps without an event loop (a file store does).
// A value this run has read or written is given again at once, without a turn on the thread: a
// request reads the session's token as it is made, and a tap's order would otherwise wait for the
// thread before it goes out. While a change of a key waits for its turn, that key is read in turn.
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
    // What the steps of this run left in the store, shared with the steps still on their way.
    struct Known {
        QHash<QString, std::optional<QString>> values;
        quint64 changesAsked = 0; // a step finished after a later change was asked keeps nothing
    };

    std::shared_ptr<SecureStore> m_inner;
    std::shared_ptr<Known> m_known = std::make_shared<Known>();
    QThreadPool m_thread;
};
