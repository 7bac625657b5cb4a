#pragma once

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

// The store of the session's secrets (tokens, PIN digest, device id), protected per user by the
// system. Every operation throws SecureStoreError when the store itself fails; a missing key is not
// a failure (read gives none, remove does nothing). Messages name keys at most, never values.
class SecureStoreError : public std::runtime_error {
public:
    explicit SecureStoreError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// Changes to several keys taken together, in order: a value is written, none removes the key.
using SecureChanges = QList<std::pair<QString, std::optional<QString>>>;

class SecureStore {
public:
    virtual ~SecureStore() = default;

    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;
    // The changes in order, as one where the store can (a file store writes its file once for all of
    // them, so a sign-in waits for one flush to the disk, not eight); by default one after another.
    virtual QCoro::Task<void> apply(SecureChanges changes);

    // Which protection is in use, for the log ("DPAPI file", "Secret Service", ...).
    virtual QString kind() const = 0;
};

// The store this computer offers: DPAPI-sealed values on Windows; on Linux the Secret Service when
// one answers on the session bus, else an owner-only file (its steps off the UI thread, as a flush to
// the disk can take seconds). A store whose every operation fails when no folder can be found.
std::shared_ptr<SecureStore> createSecureStore();
