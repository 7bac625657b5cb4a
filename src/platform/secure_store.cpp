/*
 * Picks the store for this run and supplies the one-by-one apply() for stores without their own.
 * The choice falls through in order: the Secret Service where it is built in and available, then a
 * file store run through OffThreadSecureStore, and a store that fails every call when there is no
 * folder. The caller therefore gets a store in each case, never null.
 */
#include "platform/secure_store.h"

#include "platform/off_thread_secure_store.h"
#include "platform/secure_file_store.h"

#include <QLoggingCategory>

#ifdef _WIN32
#include "platform/dpapi_codec.h"
#else
#include "platform/secret_service_store.h"
#endif

namespace {

Q_LOGGING_CATEGORY(lcSecureStore, "kelvane.platform.securestore")

// Without a data folder there is nowhere safe to keep anything: every operation fails and the
// caller decides (the session then lives for this run only).
class UnavailableSecureStore : public SecureStore {
public:
    // The co_return after the throw is never reached, but it makes the function a coroutine, so
    // the error is held in the task and surfaces when the caller awaits it, not at the call
    // itself.
    QCoro::Task<std::optional<QString>> read(QString) override {
        throw SecureStoreError(QStringLiteral("there is no folder for the secure store"));
        co_return std::nullopt;
    }
    QCoro::Task<void> write(QString, QString) override {
        throw SecureStoreError(QStringLiteral("there is no folder for the secure store"));
        co_return;
    }
    QCoro::Task<void> remove(QString) override {
        throw SecureStoreError(QStringLiteral("there is no folder for the secure store"));
        co_return;
    }
    QString kind() const override { return QStringLiteral("unavailable"); }
};

} // namespace

// Each change is awaited before the next starts. If the second of three throws, the first stays
// stored and the third is not tried.
QCoro::Task<void> SecureStore::apply(SecureChanges changes) {
    for (const auto& [key, value] : changes) {
        if (value)
            co_await write(key, *value);
        else
            co_await remove(key);
    }
}

std::shared_ptr<SecureStore> createSecureStore() {
#ifndef _WIN32
    // Asked once, at creation: a service that stops later is not replaced by the file store.
    if (secretServiceAvailable()) {
        qCInfo(lcSecureStore) << "secrets are kept by the Secret Service";
        return std::make_shared<SecretServiceStore>();
    }
#endif
    const QString folder = secureStoreFolder();
    if (folder.isEmpty()) {
        qCWarning(lcSecureStore) << "no data folder for this user; nothing can be kept securely";
        return std::make_shared<UnavailableSecureStore>();
    }
#ifdef _WIN32
    return std::make_shared<OffThreadSecureStore>(std::make_shared<SecureFileStore>(folder, dpapiCodec()));
#else
    qCInfo(lcSecureStore) << "no Secret Service answers; secrets are kept in an owner-only file";
    return std::make_shared<OffThreadSecureStore>(
        std::make_shared<SecureFileStore>(folder, SecureFileStore::plainCodec()));
#endif
}
