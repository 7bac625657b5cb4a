#include "platform/settings_preference_store.h"

#include "platform/memory_preference_store.h"
#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#endif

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

// Written data reaches the disk itself, not only the system's cache, so a power cut keeps it.
bool syncToDisk(QFile& file) {
    if (!file.flush())
        return false;
#ifdef _WIN32
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle) != 0;
#else
    return ::fdatasync(file.handle()) == 0;
#endif
}

// A new or renamed name in a folder survives a power cut only once the folder is synced too (on
// Windows the rename below writes through).
void syncFolder([[maybe_unused]] const QString& folder) {
#ifndef _WIN32
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#endif
}

bool replaceInOneStep(const QString& from, const QString& to) {
#ifdef _WIN32
    const std::wstring source = QDir::toNativeSeparators(from).toStdWString();
    const std::wstring target = QDir::toNativeSeparators(to).toStdWString();
    return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
           0;
#else
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

QByteArray joinedLines(const QByteArrayList& lines) {
    qsizetype size = 0;
    for (const QByteArray& line : lines)
        size += line.size() + 1;
    QByteArray bytes;
    bytes.reserve(size);
    for (const QByteArray& line : lines)
        bytes.append(line).append('\n');
    return bytes;
}

// Reads the journal's file a slice at a time; the file stays open until the reader is gone.
class FileJournalReader final : public JournalReader {
public:
    FileJournalReader(std::unique_ptr<QFile> file, QString path)
        : m_file(std::move(file)), m_path(std::move(path)), m_size(m_file->size()) {}

    qsizetype size() const override { return m_size; }
    bool readSome(QByteArray& into, qsizetype bytes) override {
        const qint64 left = m_file->size() - m_file->pos();
        if (bytes >= left) {
            // The rest at once, however much it grew meanwhile.
            into.append(m_file->readAll());
            m_atEnd = true;
        } else {
            const qsizetype start = into.size();
            into.resize(start + std::max<qsizetype>(bytes, 1));
            const qint64 got = m_file->read(into.data() + start, into.size() - start);
            into.resize(start + std::max<qint64>(got, 0));
            m_atEnd = got == 0;
        }
        if (m_file->error() != QFileDevice::NoError) {
            qCWarning(lcPreferences) << "could not read the journal" << m_path;
            return false;
        }
        return true;
    }
    bool atEnd() const override { return m_atEnd; }

private:
    std::unique_ptr<QFile> m_file;
    QString m_path;
    qsizetype m_size = 0;
    bool m_atEnd = false;
};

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

QString SettingsPreferenceStore::journalPath(const QString& key) const {
    // Keys are the till's own; anything that could leave the folder or hide the file names none.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]*$"));
    if (!plainName.match(key).hasMatch())
        return {};
    return QFileInfo(m_filePath).absolutePath() + QLatin1Char('/') + key + QStringLiteral(".jsonl");
}

JournalRead SettingsPreferenceStore::journal(const QString& key) const {
    const QString path = journalPath(key);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcPreferences) << "could not read the journal" << path;
        return JournalRead{true, true, {}};
    }
    JournalRead read{true, false, file.readAll()};
    if (file.error() != QFileDevice::NoError) {
        qCWarning(lcPreferences) << "could not read the journal" << path;
        return JournalRead{true, true, {}};
    }
    return read;
}

JournalOpened SettingsPreferenceStore::openJournal(const QString& key) const {
    const QString path = journalPath(key);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return {};
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        qCWarning(lcPreferences) << "could not read the journal" << path;
        return JournalOpened{true, true, nullptr};
    }
    return JournalOpened{true, false, std::make_unique<FileJournalReader>(std::move(file), path)};
}

bool SettingsPreferenceStore::appendJournal(const QString& key, const QByteArrayList& lines,
                                            Durability durability) {
    const QString path = journalPath(key);
    const auto failed = [&path] {
        qCWarning(lcPreferences) << "could not write the journal" << path;
        return false;
    };
    if (path.isEmpty())
        return failed();
    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(folder);
    const bool existed = QFileInfo::exists(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return failed();
    const qint64 size = file.size();
    QByteArray bytes;
    if (size > 0) {
        char last = 0;
        if (!file.seek(size - 1) || file.read(&last, 1) != 1)
            return failed();
        if (last != '\n')
            bytes.append('\n'); // the cut line stays a line of its own
    }
    bytes.append(joinedLines(lines));
    const auto handedOver = [&file, durability] {
        return durability == Durability::onDisk ? syncToDisk(file) : file.flush();
    };
    if (!file.seek(size) || file.write(bytes) != bytes.size() || !handedOver()) {
        file.resize(size); // best effort: no half line left for the next append
        return failed();
    }
    file.close();
    if (!existed)
        syncFolder(folder);
    return true;
}

bool SettingsPreferenceStore::replaceJournal(const QString& key, const QByteArrayList& lines) {
    const QString path = journalPath(key);
    const auto failed = [&path] {
        qCWarning(lcPreferences) << "could not write the journal" << path;
        return false;
    };
    if (path.isEmpty())
        return failed();
    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(folder);
    const QString temporary = path + QStringLiteral(".tmp");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return failed();
    const QByteArray bytes = joinedLines(lines);
    const bool written = file.write(bytes) == bytes.size() && syncToDisk(file);
    file.close();
    if (!written || !replaceInOneStep(temporary, path)) {
        QFile::remove(temporary);
        return failed();
    }
    syncFolder(folder);
    return true;
}
