#include "platform/settings_preference_store.h"

#include "platform/memory_preference_store.h"
#include "platform/platform.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSettings>

namespace {

Q_LOGGING_CATEGORY(lcPreferences, "kelvane.platform.preferences")

// An INI file keeps no kinds: every value comes back as text, a list of one as that text, and an
// empty list as an invalid value. Reads therefore convert from text.
std::optional<QString> textOf(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QString>())
        return value.toString();
    if (value.metaType() == QMetaType::fromType<QStringList>())
        return std::nullopt;
    if (value.canConvert<QString>() && value.isValid())
        return value.toString();
    return std::nullopt;
}

} // namespace

QString preferenceFilePath() {
    const QString folder = appDataFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/preferences.ini");
}

std::unique_ptr<PreferenceStore> createPreferenceStore() {
    const QString path = preferenceFilePath();
    if (path.isEmpty()) {
        qCWarning(lcPreferences) << "no data folder for this user; preferences are kept for this run only";
        auto store = std::make_unique<MemoryPreferenceStore>();
        store->setFailing(true);
        return store;
    }
    return std::make_unique<SettingsPreferenceStore>(path);
}

SettingsPreferenceStore::SettingsPreferenceStore(QString filePath)
    : m_filePath(std::move(filePath)),
      m_settings(std::make_unique<QSettings>(m_filePath, QSettings::IniFormat)) {}

SettingsPreferenceStore::~SettingsPreferenceStore() = default;

std::optional<QString> SettingsPreferenceStore::text(const QString& key) const {
    return textOf(m_settings->value(key));
}

std::optional<qint64> SettingsPreferenceStore::integer(const QString& key) const {
    const auto asText = textOf(m_settings->value(key));
    if (!asText)
        return std::nullopt;
    bool ok = false;
    const qint64 number = asText->trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

std::optional<bool> SettingsPreferenceStore::flag(const QString& key) const {
    const auto asText = textOf(m_settings->value(key));
    if (asText == QLatin1String("true"))
        return true;
    if (asText == QLatin1String("false"))
        return false;
    return std::nullopt;
}

std::optional<QStringList> SettingsPreferenceStore::textList(const QString& key) const {
    if (!m_settings->contains(key))
        return std::nullopt;
    const QVariant value = m_settings->value(key);
    if (!value.isValid())
        return QStringList(); // how the INI form keeps an empty list
    if (value.metaType() == QMetaType::fromType<QStringList>())
        return value.toStringList();
    if (value.metaType() == QMetaType::fromType<QString>())
        return QStringList{value.toString()};
    return std::nullopt;
}

bool SettingsPreferenceStore::contains(const QString& key) const {
    return m_settings->contains(key);
}

QSettings& SettingsPreferenceStore::forWriting() {
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    // A QSettings keeps an error status for good, also one it met when it was made; after a failure
    // the next write starts afresh so that it can succeed once the file can be written again.
    if (m_failed) {
        m_settings = std::make_unique<QSettings>(m_filePath, QSettings::IniFormat);
        m_failed = false;
    }
    return *m_settings;
}

bool SettingsPreferenceStore::commit() {
    m_settings->sync();
    if (m_settings->status() == QSettings::NoError)
        return true;
    qCWarning(lcPreferences) << "could not write the preference file" << m_filePath;
    m_failed = true;
    return false;
}

bool SettingsPreferenceStore::setText(const QString& key, const QString& value) {
    forWriting().setValue(key, value);
    return commit();
}

bool SettingsPreferenceStore::setInteger(const QString& key, qint64 value) {
    forWriting().setValue(key, value);
    return commit();
}

bool SettingsPreferenceStore::setFlag(const QString& key, bool value) {
    forWriting().setValue(key, value);
    return commit();
}

bool SettingsPreferenceStore::setTextList(const QString& key, const QStringList& value) {
    forWriting().setValue(key, value);
    return commit();
}

bool SettingsPreferenceStore::remove(const QString& key) {
    forWriting().remove(key);
    return commit();
}
