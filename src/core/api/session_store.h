#pragma once

#include "core/support/one_shot.h"
#include "platform/secure_store.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// What a sign-in keeps: the new session and the account it adds to the remembered ones.
struct SignInRecord {
    QString accessToken;
    std::optional<QString> refreshToken;
    std::optional<QJsonObject> staff;
    std::optional<QString> restaurantId;
    QString pinHash;
    QJsonObject ping;
    QString username;
    QString name;
    std::optional<QString> roleKind;
};

// Everything about the signed-in cashier that must survive a restart, and this machine's identity,
// kept in the secure store. A thin layer of named operations: when to write what is the
// authentication service's business. Failures of the store itself reach the caller as
// SecureStoreError.
class SessionStore {
public:
    explicit SessionStore(std::shared_ptr<SecureStore> store);

    static inline const QString kAccessToken = QStringLiteral("pos.accessToken");
    static inline const QString kRefreshToken = QStringLiteral("pos.refreshToken");
    static inline const QString kStaff = QStringLiteral("pos.staff");
    static inline const QString kRestaurantId = QStringLiteral("pos.restaurantId");
    static inline const QString kPinHash = QStringLiteral("pos.pinHash");
    static inline const QString kLastPing = QStringLiteral("pos.lastPing");
    static inline const QString kLastUsername = QStringLiteral("pos.lastUsername");
    static inline const QString kAccounts = QStringLiteral("pos.accounts");
    static inline const QString kDeviceId = QStringLiteral("pos.deviceId");
    static constexpr int kMaxAccounts = 8;

    QCoro::Task<void> save(QString accessToken, std::optional<QString> refreshToken = std::nullopt,
                           std::optional<QJsonObject> staff = std::nullopt,
                           std::optional<QString> restaurantId = std::nullopt);
    QCoro::Task<std::optional<QString>> accessToken();

    QCoro::Task<void> savePinHash(QString digest);
    QCoro::Task<std::optional<QString>> pinHash();

    QCoro::Task<void> savePing(QJsonObject ping);
    // None when missing or not a JSON object.
    QCoro::Task<std::optional<QJsonObject>> lastPing();

    QCoro::Task<void> saveUsername(QString username);
    QCoro::Task<std::optional<QString>> lastUsername();

    // Newest first, at most 8, one per user name (same case).
    QCoro::Task<void> rememberAccount(QString name, std::optional<QString> roleKind, QString username);
    // Objects of the stored list; anything unreadable gives an empty list.
    QCoro::Task<QJsonArray> accounts();
    QCoro::Task<void> forgetAccount(QString username);

    // 32 lower-case hexadecimal characters, made once per machine. Overlapping first reads share
    // one creation, so every caller gets the same id.
    QCoro::Task<QString> deviceId();

    // Ends the session; keeps the device id, the last user name and the remembered accounts.
    QCoro::Task<void> clear();

    // The previous session ended and the new one saved whole, as clear() then save(), savePinHash(),
    // savePing(), saveUsername() and rememberAccount() would, in one change of the store.
    QCoro::Task<void> saveSignIn(SignInRecord record);

    SecureStore& secureStore() const { return *m_store; }

    // A new id from the secure random source (exposed for tests).
    static QString makeDeviceId();

private:
    QCoro::Task<void> writeAccounts(const QJsonArray& list);
    // The stored list with this account first.
    static QJsonArray withAccountFirst(const QJsonArray& stored, const QString& key, const QString& name,
                                       const std::optional<QString>& roleKind);
    QCoro::Task<QString> createDeviceId();

    std::shared_ptr<SecureStore> m_store;
    std::optional<OneShot<QString>> m_creating; // the device id being made now, for overlapping reads
};
