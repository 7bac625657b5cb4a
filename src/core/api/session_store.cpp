/*
 * Keeps the session, the remembered accounts and the device id as strings under fixed keys of the
 * secure store, JSON values as compact text. The single save methods write key by key, while
 * saveSignIn() gathers its removals and writes into one list for a single apply(). Both ways of
 * adding an account, rememberAccount() and saveSignIn(), build the new list with
 * withAccountFirst(). The only state held outside the store is m_creating, through which
 * overlapping deviceId() calls share one creation.
 */
#include "core/api/session_store.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <exception>

SessionStore::SessionStore(std::shared_ptr<SecureStore> store) : m_store(std::move(store)) {}

QCoro::Task<void> SessionStore::save(QString accessToken, std::optional<QString> refreshToken,
                                     std::optional<QJsonObject> staff, std::optional<QString> restaurantId) {
    co_await m_store->write(kAccessToken, accessToken);
    // An absent optional leaves the stored value alone, so an earlier session's refresh token,
    // staff or restaurant id stays unless clear() ran first.
    if (refreshToken)
        co_await m_store->write(kRefreshToken, *refreshToken);
    if (staff)
        co_await m_store->write(kStaff, QString::fromUtf8(QJsonDocument(*staff).toJson(QJsonDocument::Compact)));
    if (restaurantId)
        co_await m_store->write(kRestaurantId, *restaurantId);
}

QCoro::Task<std::optional<QString>> SessionStore::accessToken() { co_return co_await m_store->read(kAccessToken); }

QCoro::Task<void> SessionStore::savePinHash(QString digest) { co_await m_store->write(kPinHash, digest); }

QCoro::Task<std::optional<QString>> SessionStore::pinHash() { co_return co_await m_store->read(kPinHash); }

QCoro::Task<void> SessionStore::savePing(QJsonObject ping) {
    co_await m_store->write(kLastPing, QString::fromUtf8(QJsonDocument(ping).toJson(QJsonDocument::Compact)));
}

QCoro::Task<std::optional<QJsonObject>> SessionStore::lastPing() {
    const auto text = co_await m_store->read(kLastPing);
    if (!text)
        co_return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
    if (!doc.isObject())
        co_return std::nullopt;
    co_return doc.object();
}

QCoro::Task<void> SessionStore::saveUsername(QString username) {
    co_await m_store->write(kLastUsername, username.trimmed());
}

QCoro::Task<std::optional<QString>> SessionStore::lastUsername() { co_return co_await m_store->read(kLastUsername); }

QCoro::Task<QJsonArray> SessionStore::accounts() {
    const auto text = co_await m_store->read(kAccounts);
    if (!text)
        co_return QJsonArray{};
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
    if (!doc.isArray())
        co_return QJsonArray{};
    const QJsonArray list = doc.array();
    // One entry that is not an object voids the whole list, and the next rememberAccount() then
    // starts a new one.
    for (const auto& entry : list) {
        if (!entry.isObject())
            co_return QJsonArray{};
    }
    co_return list;
}

QCoro::Task<void> SessionStore::writeAccounts(const QJsonArray& list) {
    co_await m_store->write(kAccounts, QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
}

// Expects key already trimmed. An older entry with the same name is left out and the new one takes
// its place in front; "Ana" and "ana" count as two names. The size check includes the new entry:
// with 8 stored accounts and a ninth name, the first 7 follow it and the last drops out.
QJsonArray SessionStore::withAccountFirst(const QJsonArray& stored, const QString& key, const QString& name,
                                          const std::optional<QString>& roleKind) {
    QJsonObject entry{{QStringLiteral("username"), key}, {QStringLiteral("name"), name}};
    if (roleKind)
        entry.insert(QStringLiteral("roleKind"), *roleKind);
    QJsonArray next{entry};
    for (const auto& value : stored) {
        if (next.size() >= kMaxAccounts)
            break;
        if (value.toObject().value(QStringLiteral("username")).toString() != key)
            next.append(value);
    }
    return next;
}

QCoro::Task<void> SessionStore::rememberAccount(QString name, std::optional<QString> roleKind, QString username) {
    const QString key = username.trimmed();
    if (key.isEmpty())
        co_return;
    const QJsonArray stored = co_await accounts();
    co_await writeAccounts(withAccountFirst(stored, key, name, roleKind));
}

QCoro::Task<void> SessionStore::forgetAccount(QString username) {
    const QString key = username.trimmed();
    const QJsonArray stored = co_await accounts();
    QJsonArray kept;
    for (const auto& value : stored) {
        if (value.toObject().value(QStringLiteral("username")).toString() != key)
            kept.append(value);
    }
    co_await writeAccounts(kept);
}

QString SessionStore::makeDeviceId() {
    static constexpr char kHex[] = "0123456789abcdef";
    QString id;
    id.reserve(32);
    // bounded(16) gives 0 to 15, so the index never reaches the terminating zero of kHex; 32
    // digits make 128 random bits.
    for (int i = 0; i < 32; ++i)
        id.append(QLatin1Char(kHex[QRandomGenerator::system()->bounded(16)]));
    return id;
}

QCoro::Task<QString> SessionStore::createDeviceId() {
    const auto stored = co_await m_store->read(kDeviceId);
    // An empty stored id counts as missing and is replaced.
    if (stored && !stored->isEmpty())
        co_return *stored;
    const QString id = makeDeviceId();
    co_await m_store->write(kDeviceId, id);
    co_return id;
}

QCoro::Task<QString> SessionStore::deviceId() {
    if (m_creating) {
        // Copied before waiting, because the call that is creating the id resets m_creating before
        // it delivers the result.
        const OneShot<QString> creation = *m_creating;
        co_return co_await creation;
    }
    OneShot<QString> made;
    // Set before the first co_await, so that a call arriving while the store is being read finds
    // it and waits.
    m_creating = made;
    QString id;
    std::exception_ptr error;
    try {
        id = co_await createDeviceId();
    } catch (...) {
        error = std::current_exception();
    }
    // Cleared on success and failure alike, before the waiters hear of either. A later call
    // therefore reads the store again, and one failed creation does not stick.
    m_creating.reset();
    if (error) {
        made.fail(error);
        std::rethrow_exception(error);
    }
    made.fulfil(id);
    co_return id;
}

// Keys go one at a time, the PIN hash first; a removal that throws leaves the ones after it
// stored.
QCoro::Task<void> SessionStore::clear() {
    for (const QString& key : {kPinHash, kAccessToken, kRefreshToken, kStaff, kRestaurantId, kLastPing})
        co_await m_store->remove(key);
}

QCoro::Task<void> SessionStore::saveSignIn(SignInRecord record) {
    const auto json = [](const auto& value) {
        return QString::fromUtf8(QJsonDocument(value).toJson(QJsonDocument::Compact));
    };
    // The removals must precede the writes, as this relies on a later change to a key overriding
    // an earlier one. A record without a refresh token then leaves none behind from the previous
    // session.
    SecureChanges changes;
    for (const QString& key : {kPinHash, kAccessToken, kRefreshToken, kStaff, kRestaurantId, kLastPing})
        changes.append({key, std::nullopt});
    changes.append({kAccessToken, record.accessToken});
    if (record.refreshToken)
        changes.append({kRefreshToken, *record.refreshToken});
    if (record.staff)
        changes.append({kStaff, json(*record.staff)});
    if (record.restaurantId)
        changes.append({kRestaurantId, *record.restaurantId});
    changes.append({kPinHash, record.pinHash});
    changes.append({kLastPing, json(record.ping)});
    const QString username = record.username.trimmed();
    // Written even when blank, as saveUsername() would; only the account list needs a name.
    changes.append({kLastUsername, username});
    if (!username.isEmpty()) {
        // Read before apply(), so a failure here throws while the previous session is still
        // untouched.
        const QJsonArray stored = co_await accounts();
        changes.append({kAccounts, json(withAccountFirst(stored, username, record.name, record.roleKind))});
    }
    co_await m_store->apply(std::move(changes));
}
