/*
 * Keeps secrets as one JSON object in a single file, each value sealed through a codec. An
 * operation loads the whole map, works on its own copy and, if something changed, hands that copy
 * to save(), which puts it in m_unsaved and has m_saves call writeFile() back. While a save is
 * pending, load() answers from m_unsaved instead of the file.
 */
#include "platform/secure_file_store.h"

#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcSecureFile, "kelvane.platform.securestore")

constexpr auto kFileName = "secure-store.json";
constexpr int kFormat = 1;

constexpr QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOwnerFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

} // namespace

// Tested for empty before the suffix goes on, or a missing data folder would turn into "/secure"
// at the root of the file system.
QString secureStoreFolder() {
    const QString appData = appDataFolder();
    return appData.isEmpty() ? QString() : appData + QStringLiteral("/secure");
}

// Both functions hand the text back unchanged and never give none, so the sealing and unsealing
// failures handled below cannot arise with this codec.
SecureFileStore::Codec SecureFileStore::plainCodec() {
    return Codec{QStringLiteral("owner-only file"),
                 [](const QString& value) -> std::optional<QString> { return value; },
                 [](const QString& stored) -> std::optional<QString> { return stored; }};
}

// m_saves is built from filePath(), which reads m_folder, so m_folder has to stay declared before
// it in the class. The callback holds this, so the object must stay where it is.
SecureFileStore::SecureFileStore(QString folder, Codec codec)
    : m_folder(QDir::cleanPath(folder)), m_codec(std::move(codec)),
      m_saves(filePath(), QStringLiteral("the secure store"), [this] { return writeFile(); }) {}

QString SecureFileStore::kind() const {
    return m_codec.name;
}

QString SecureFileStore::filePath() const {
    return m_folder + QLatin1Char('/') + QLatin1String(kFileName);
}

void SecureFileStore::setAside(const QString& why) {
    const QString path = filePath();
    QString aside = path + QStringLiteral(".corrupt");
    // Takes the first free name: with .corrupt and .corrupt.1 present the file becomes .corrupt.2,
    // so earlier copies survive.
    for (int n = 1; QFileInfo::exists(aside); ++n)
        aside = path + QStringLiteral(".corrupt.%1").arg(n);
    // Throwing stops the caller here; going on with an empty map would let the next save replace
    // the file still in place.
    if (!QFile::rename(path, aside))
        throw SecureStoreError(QStringLiteral("the secure store file is unreadable (%1) and could not be "
                                              "moved aside; it was left untouched")
                                   .arg(why));
    QFile::setPermissions(aside, kOwnerFile);
    qCWarning(lcSecureFile).noquote() << "the secure store file was unreadable (" + why + "); it was kept as"
                                      << QFileInfo(aside).fileName() << "and the store starts empty";
}

QHash<QString, QString> SecureFileStore::load() {
    if (m_saves.unsaved())
        return *m_unsaved; // newer than the file
    QHash<QString, QString> stored;
    QFile file(filePath());
    if (!file.exists())
        return stored;
    // Not treated as an empty store: a write() would then save its own key alone over all the
    // others.
    if (!file.open(QIODevice::ReadOnly))
        throw SecureStoreError(QStringLiteral("could not open the secure store file: ") + file.errorString());
    const QByteArray bytes = file.readAll();
    // Closed first because setAside() may rename the file, which Windows refuses while it is held
    // open.
    file.close();

    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        setAside(QStringLiteral("not a JSON object"));
        return stored;
    }
    const QJsonValue values = document.object().value(QStringLiteral("values"));
    if (!values.isObject()) {
        setAside(QStringLiteral("no values"));
        return stored;
    }
    const QJsonObject object = values.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // One bad value rejects the whole file: with "a" as text and "b" as a number, even "a" is
        // left out of the result and remains only in the file set aside.
        if (!it.value().isString()) {
            setAside(QStringLiteral("a value that is not text"));
            return {};
        }
        stored.insert(it.key(), it.value().toString());
    }
    return stored;
}

FileStepResult SecureFileStore::ensureFolder() {
    QDir folder(m_folder);
    if (!folder.exists()) {
        // Parent folders get default permissions; only the last one is made owner-only. If this
        // step fails, the mkdir below fails too and reports it.
        QDir().mkpath(QFileInfo(m_folder).absolutePath());
        // Made owner-only from the start, not tightened after the fact.
        if (!QDir().mkdir(m_folder, kOwnerFolder) && !folder.exists())
            return FileFault{FileStep::open, false, QStringLiteral("the folder could not be made")};
    }
    // Also tightens a folder that was made by hand or by an older build. Secrets go into no other.
    if (!QFile::setPermissions(m_folder, kOwnerFolder))
        return FileFault{FileStep::open, false, QStringLiteral("the folder could not be made owner-only")};
    return std::nullopt;
}

FileStepResult SecureFileStore::writeFile() {
    if (FileStepResult fault = ensureFolder())
        return fault;
    QJsonObject values;
    for (auto it = m_unsaved->begin(); it != m_unsaved->end(); ++it)
        values.insert(it.key(), it.value());
    const QJsonObject root{{QStringLiteral("format"), kFormat}, {QStringLiteral("values"), values}};
    // Owner-only from its creation, before anything is in it.
    return replaceWholeFile(filePath(), QJsonDocument(root).toJson(QJsonDocument::Indented), 0600);
}

void SecureFileStore::save(QHash<QString, QString> stored) {
    // Until the file holds it, the change lives on in memory and is saved with the next write.
    m_unsaved = std::move(stored);
    // The outcome is not passed on, so write(), remove() and apply() finish normally even when the
    // disk refuses the change.
    m_saves.save();
}

QCoro::Task<std::optional<QString>> SecureFileStore::read(QString key) {
    const auto stored = load();
    const auto found = stored.constFind(key);
    if (found == stored.constEnd())
        co_return std::nullopt;
    auto value = m_codec.open(*found);
    // The caller gets none here just as for a missing key; only the log tells the two apart.
    if (!value) {
        // Left in the file as it is: another user's or machine's seal, not ours to destroy.
        qCWarning(lcSecureFile).noquote() << "could not unseal the stored value of" << key;
    }
    co_return value;
}

QCoro::Task<void> SecureFileStore::write(QString key, QString value) {
    auto stored = load();
    auto sealed = m_codec.seal(value);
    if (!sealed)
        throw SecureStoreError(QStringLiteral("could not seal the value of ") + key);
    stored.insert(key, *sealed);
    save(stored);
    co_return;
}

QCoro::Task<void> SecureFileStore::remove(QString key) {
    auto stored = load();
    if (stored.remove(key) == 0)
        co_return;
    save(stored);
}

QCoro::Task<void> SecureFileStore::apply(SecureChanges changes) {
    auto stored = load();
    bool changed = false;
    for (const auto& [key, value] : changes) {
        if (!value) {
            // remove() must stand left of the ||: once changed is true, the reverse order would
            // skip the call and leave the key stored.
            changed = stored.remove(key) > 0 || changed;
            continue;
        }
        auto sealed = m_codec.seal(*value);
        // A value that cannot be sealed fails the whole change: nothing of it is stored.
        if (!sealed)
            throw SecureStoreError(QStringLiteral("could not seal the value of ") + key);
        stored.insert(key, *sealed);
        changed = true;
    }
    if (changed)
        save(stored);
    co_return;
}
