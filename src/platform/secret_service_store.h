#pragma once

#ifndef _WIN32

#include "platform/secure_store.h"

#include <QDBusConnection>

// Secrets in the desktop's keyring through the Secret Service (org.freedesktop.secrets on the
// session bus), in its default collection, one item per key. A locked keyring is unlocked through
// the service's own prompt; a prompt that is dismissed or never answered fails the operation.
class SecretServiceStore : public SecureStore {
public:
    explicit SecretServiceStore(QDBusConnection bus = QDBusConnection::sessionBus());

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
    QString kind() const override { return QStringLiteral("Secret Service"); }

    // How long a keyring prompt may stay open before the operation fails.
    void setPromptTimeout(std::chrono::milliseconds timeout) { m_promptTimeout = timeout; }

private:
    QDBusConnection m_bus;
    std::chrono::milliseconds m_promptTimeout{std::chrono::minutes(2)};
};

// Whether a Secret Service runs, or can be started, on the given bus.
bool secretServiceAvailable(const QDBusConnection& bus = QDBusConnection::sessionBus());

#endif
