/*
 * Keeps secrets in the desktop keyring by speaking the freedesktop Secret Service protocol over
 * D-Bus. The store's read, write and remove each make a Client on the same bus connection, whose
 * call() turns an error reply into a SecureStoreError. Whatever the keyring wants the user to
 * confirm goes through runPrompt, which waits for the answer. Reading and writing unlock first,
 * then open a session and close it on success and failure alike; removing needs no session.
 */
#ifndef _WIN32

#include "platform/secret_service_store.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QObject>
#include <qcoro/qcorodbus.h>
#include <qcoro/qcorosignal.h>

namespace {

const QString kService = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kCollectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString kItemInterface = QStringLiteral("org.freedesktop.Secret.Item");
const QString kSessionInterface = QStringLiteral("org.freedesktop.Secret.Session");
const QString kPromptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
// The service answers this path where it has no object to name: no prompt is needed, or, in
// write(), no collection has the alias.
const QString kNoPrompt = QStringLiteral("/");
const QString kCompleted = QStringLiteral("Completed");
// A session of this kind negotiates no encryption, so the secret's parameters stay empty and its
// value is the UTF-8 text itself.
const QString kPlainAlgorithm = QStringLiteral("plain");
const QString kDefaultAlias = QStringLiteral("default");
const QString kLabelProperty = QStringLiteral("org.freedesktop.Secret.Item.Label");
const QString kAttributesProperty = QStringLiteral("org.freedesktop.Secret.Item.Attributes");
const QString kLabelPrefix = QStringLiteral("Kelvane POS: ");
const QString kContentType = QStringLiteral("text/plain; charset=utf8");
const QString kNoDefaultKeyring = QStringLiteral("the Secret Service has no default keyring");
const QString kPromptMethod = QStringLiteral("Prompt");
const QString kUnlockMethod = QStringLiteral("Unlock");
const QString kSearchItemsMethod = QStringLiteral("SearchItems");
const QString kOpenSessionMethod = QStringLiteral("OpenSession");
const QString kGetSecretMethod = QStringLiteral("GetSecret");
const QString kReadAliasMethod = QStringLiteral("ReadAlias");
const QString kCreateItemMethod = QStringLiteral("CreateItem");
const QString kDeleteMethod = QStringLiteral("Delete");
const QString kCloseMethod = QStringLiteral("Close");

} // namespace

// The wire form of a secret: (oayays) session, parameters, value, content type.
struct SecretServiceSecret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};
// Lets the struct travel inside a QVariant, which is how write() passes it to CreateItem.
Q_DECLARE_METATYPE(SecretServiceSecret)

QDBusArgument& operator<<(QDBusArgument& argument, const SecretServiceSecret& secret) {
    argument.beginStructure();
    // The order is the wire format; the reading operator must take the fields in the same order.
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SecretServiceSecret& secret) {
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

using SecretAttributes = QMap<QString, QString>;

namespace {

// QtDBus can only marshal these types once they are registered, so the store's constructor calls
// this before a request is made. The static makes later calls free.
void registerTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<SecretServiceSecret>();
        qDBusRegisterMetaType<SecretAttributes>();
        return true;
    }();
    Q_UNUSED(registered);
}

// These attributes identify an item: write() stores them and findItems() searches for them.
// Changing one would leave the items already in a keyring unfound.
SecretAttributes attributesOf(const QString& key) {
    return {{QStringLiteral("xdg:schema"), QStringLiteral("com.kelvane.pos.Secret")},
            {QStringLiteral("application"), QStringLiteral("kelvane-pos")},
            {QStringLiteral("key"), key}};
}

// Keeps the outcome of one prompt's Completed signal, which may come before the call that shows
// the prompt has returned.
class PromptWatcher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // None until the signal has come, then false for a completed prompt and true for a dismissed
    // one.
    std::optional<bool> dismissed;
signals:
    void finished();
public slots:
    void completed(bool wasDismissed, const QDBusVariant&) {
        // Stored before the signal goes out, because the coroutine that waits for finished() reads
        // it on resuming.
        dismissed = wasDismissed;
        emit finished();
    }
};

// The slot as both connect() and disconnect() name it.
const char* const kCompletedSlot = SLOT(completed(bool, QDBusVariant));

const QString kPromptNotFollowed = QStringLiteral("could not follow the keyring prompt");

// Only false passes. None means that the wait ended without a Completed signal, as at a time-out.
void checkPromptOutcome(std::optional<bool> dismissed) {
    if (!dismissed)
        throw SecureStoreError(QStringLiteral("the keyring prompt was not answered"));
    if (*dismissed)
        throw SecureStoreError(QStringLiteral("the keyring prompt was dismissed"));
}

class Client {
public:
    explicit Client(QDBusConnection bus) : m_bus(std::move(bus)) {}

    // The parameters are taken by value so that the coroutine's frame owns them across the
    // co_await; the error text still needs the method name afterwards. A reply that is returned is
    // never an error message.
    QCoro::Task<QDBusMessage> call(QString path, QString interface, QString method, QVariantList arguments) {
        auto message = QDBusMessage::createMethodCall(kService, path, interface, method);
        message.setArguments(arguments);
        const QDBusMessage reply = co_await qCoro(m_bus.asyncCall(message)).waitForFinished();
        if (reply.type() == QDBusMessage::ErrorMessage)
            throw SecureStoreError(
                QStringLiteral("the Secret Service refused %1: %2").arg(method, reply.errorName()));
        co_return reply;
    }

    QCoro::Task<void> runPrompt(QDBusObjectPath prompt, std::chrono::milliseconds timeout) {
        // An empty path is what a reply without the expected argument turns into; it counts as no
        // prompt.
        if (prompt.path() == kNoPrompt || prompt.path().isEmpty())
            co_return;
        PromptWatcher watcher;
        // Subscribed before the prompt is shown, or a quick answer would be lost.
        if (!m_bus.connect(kService, prompt.path(), kPromptInterface, kCompleted, &watcher, kCompletedSlot))
            throw SecureStoreError(kPromptNotFollowed);
        // Held back so that the disconnect below runs on both paths while the watcher still
        // exists.
        std::exception_ptr failure;
        try {
            QVariantList arguments;
            arguments << QString(); // no parent window
            co_await call(prompt.path(), kPromptInterface, kPromptMethod, arguments);
            // The answer may have arrived while the call was awaited. Waiting then would last the
            // whole time-out, as the signal does not come twice.
            if (!watcher.dismissed)
                co_await qCoro(&watcher, &PromptWatcher::finished, timeout);
        } catch (...) {
            failure = std::current_exception();
        }
        m_bus.disconnect(kService, prompt.path(), kPromptInterface, kCompleted, &watcher, kCompletedSlot);
        if (failure)
            std::rethrow_exception(failure);
        checkPromptOutcome(watcher.dismissed);
    }

    QCoro::Task<void> unlock(QList<QDBusObjectPath> objects, std::chrono::milliseconds timeout) {
        if (objects.isEmpty())
            co_return;
        QVariantList arguments;
        arguments << QVariant::fromValue(objects);
        const auto reply = co_await call(kServicePath, kServiceInterface, kUnlockMethod, arguments);
        // Argument 0 lists what was unlocked at once, argument 1 is the prompt for the rest. A
        // dismissed or unanswered prompt throws, so callers go on only after it is completed.
        co_await runPrompt(reply.arguments().value(1).value<QDBusObjectPath>(), timeout);
    }

    // The items of a key, unlocked (so that their secrets can be read).
    QCoro::Task<QList<QDBusObjectPath>> findItems(QString key, std::chrono::milliseconds timeout) {
        QVariantList arguments;
        arguments << QVariant::fromValue(attributesOf(key));
        const auto reply = co_await call(kServicePath, kServiceInterface, kSearchItemsMethod, arguments);
        // SearchItems answers two lists, the unlocked items and then the locked ones.
        const auto unlocked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().value(0));
        const auto locked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().value(1));
        co_await unlock(locked, timeout);
        // With a unlocked and b and c locked, the result is a, b, c: read() takes a, remove()
        // deletes all three.
        co_return unlocked + locked;
    }

    QCoro::Task<QDBusObjectPath> openSession() {
        QVariantList arguments;
        // The method's second argument has the D-Bus type variant; a bare QString would go out as
        // a string and not match its signature.
        arguments << kPlainAlgorithm << QVariant::fromValue(QDBusVariant(QString()));
        const auto reply = co_await call(kServicePath, kServiceInterface, kOpenSessionMethod, arguments);
        // Argument 0 is the algorithm's output, which a plain session does not use.
        const auto session = reply.arguments().value(1).value<QDBusObjectPath>();
        if (session.path().isEmpty())
            throw SecureStoreError(QStringLiteral("the Secret Service gave no session"));
        co_return session;
    }

    // The reply is not awaited, so a failed close cannot replace the outcome of the read or write
    // before it.
    void closeSession(const QDBusObjectPath& session) {
        m_bus.asyncCall(
            QDBusMessage::createMethodCall(kService, session.path(), kSessionInterface, kCloseMethod));
    }

private:
    QDBusConnection m_bus;
};

} // namespace

bool secretServiceAvailable(const QDBusConnection& bus) {
    if (!bus.isConnected())
        return false;
    auto* busInterface = bus.interface();
    if (!busInterface)
        return false;
    // This sees only a service that is running already. One that is merely activatable also
    // counts, because the bus starts it at the first message.
    const QDBusReply<bool> registered = busInterface->isServiceRegistered(kService);
    if (registered.isValid() && registered.value())
        return true;
    const QDBusReply<QStringList> activatable = busInterface->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(kService);
}

SecretServiceStore::SecretServiceStore(QDBusConnection bus) : m_bus(std::move(bus)) {
    registerTypes();
}

// Argument lists are built before each co_await (core/support/COROUTINES.md).

QCoro::Task<std::optional<QString>> SecretServiceStore::read(QString key) {
    Client client(m_bus);
    const auto items = co_await client.findItems(key, m_promptTimeout);
    // A key without an item is an answer, not a failure. Returning here also leaves no session to
    // close.
    if (items.isEmpty())
        co_return std::nullopt;
    const auto session = co_await client.openSession();
    std::optional<QString> value;
    // Keeps the failure until the session has been closed.
    std::exception_ptr failure;
    try {
        QVariantList arguments;
        arguments << QVariant::fromValue(session);
        const auto reply =
            co_await client.call(items.first().path(), kItemInterface, kGetSecretMethod, arguments);
        value = QString::fromUtf8(qdbus_cast<SecretServiceSecret>(reply.arguments().value(0)).value);
    } catch (...) {
        failure = std::current_exception();
    }
    client.closeSession(session);
    if (failure)
        std::rethrow_exception(failure);
    co_return value;
}

QCoro::Task<void> SecretServiceStore::write(QString key, QString value) {
    Client client(m_bus);
    QVariantList aliasArguments;
    aliasArguments << kDefaultAlias;
    const auto alias =
        co_await client.call(kServicePath, kServiceInterface, kReadAliasMethod, aliasArguments);
    const auto collection = alias.arguments().value(0).value<QDBusObjectPath>();
    // Checked before unlocking, since there is no collection to create the item in.
    if (collection.path() == kNoPrompt || collection.path().isEmpty())
        throw SecureStoreError(kNoDefaultKeyring);
    QList<QDBusObjectPath> toUnlock;
    toUnlock << collection;
    // The collection must be unlocked to take a new item. Doing it before the session opens means
    // that a dismissed prompt leaves no session behind.
    co_await client.unlock(toUnlock, m_promptTimeout);

    const auto session = co_await client.openSession();
    std::exception_ptr failure;
    try {
        QVariantMap properties;
        // The label is for people who browse the keyring; lookups use the attributes.
        properties.insert(kLabelProperty, kLabelPrefix + key);
        properties.insert(kAttributesProperty, QVariant::fromValue(attributesOf(key)));
        SecretServiceSecret secret;
        secret.session = session;
        secret.value = value.toUtf8();
        secret.contentType = kContentType;
        QVariantList arguments;
        arguments << properties << QVariant::fromValue(secret) << true; // true: replace the key's item
        const auto reply =
            co_await client.call(collection.path(), kCollectionInterface, kCreateItemMethod, arguments);
        // CreateItem answers the item and then a prompt. The session stays open until that prompt
        // is through.
        co_await client.runPrompt(reply.arguments().value(1).value<QDBusObjectPath>(), m_promptTimeout);
    } catch (...) {
        failure = std::current_exception();
    }
    client.closeSession(session);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> SecretServiceStore::remove(QString key) {
    Client client(m_bus);
    const auto items = co_await client.findItems(key, m_promptTimeout);
    // With no items the loop does nothing, so removing an unknown key succeeds. A failure stops
    // it, and items deleted before that stay deleted.
    for (const auto& item : items) {
        const QVariantList noArguments;
        const auto reply = co_await client.call(item.path(), kItemInterface, kDeleteMethod, noArguments);
        // Delete answers nothing but the prompt, hence argument 0 here and not 1.
        co_await client.runPrompt(reply.arguments().value(0).value<QDBusObjectPath>(), m_promptTimeout);
    }
}

#include "secret_service_store.moc"

#endif
