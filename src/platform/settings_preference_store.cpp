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

// What the file gives back for a value written now: texts, whole numbers and flags as texts, a list
// of one as its text, and an empty list as no value. Held so in memory too, so that a read gives the
// same before and after a restart.
QVariant asReadBack(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QStringList>()) {
        const QStringList list = value.toStringList();
        if (list.isEmpty())
            return QVariant();
        if (list.size() == 1)
            return list.front();
        return list;
    }
    if (value.metaType() == QMetaType::fromType<bool>())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return value.toString();
}

bool isPlainKeyCharacter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
           c == u'-' || c == u'.';
}

bool isHexDigit(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Every other character as %XX or %UXXXX, so a key of any text (a "/" in an id too) reads back whole.
void appendIniKey(QByteArray& out, const QString& key) {
    for (const QChar c : key) {
        const char16_t code = c.unicode();
        if (isPlainKeyCharacter(code))
            out += char(code);
        else if (code <= 0xff)
            out += '%' + QByteArray::number(code, 16).rightJustified(2, '0').toUpper();
        else
            out += "%U" + QByteArray::number(code, 16).rightJustified(4, '0').toUpper();
    }
}

// Always quoted, so that commas, semicolons and spaces stay in the text. A leading "@" is doubled (the
// reader takes "@..." for a kind of value), and a hex digit after a "\x" escape is escaped too, as
// the reader reads hex digits for as long as they come.
void appendIniText(QByteArray& out, const QString& text) {
    QString escaped;
    escaped.reserve(text.size() + 2);
    escaped += u'"';
    if (text.startsWith(u'@'))
        escaped += u'@';
    bool afterHex = false;
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (afterHex && isHexDigit(code)) {
            escaped += QStringLiteral("\\x") + QString::number(code, 16);
            continue;
        }
        afterHex = false;
        switch (code) {
        case u'\\':
            escaped += QStringLiteral("\\\\");
            break;
        case u'"':
            escaped += QStringLiteral("\\\"");
            break;
        case u'\n':
            escaped += QStringLiteral("\\n");
            break;
        case u'\r':
            escaped += QStringLiteral("\\r");
            break;
        case u'\t':
            escaped += QStringLiteral("\\t");
            break;
        default:
            if (code < 0x20 || code == 0x7f) {
                escaped += QStringLiteral("\\x") + QString::number(code, 16);
                afterHex = true;
            } else {
                escaped += c;
            }
        }
    }
    escaped += u'"';
    out += escaped.toUtf8();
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
      m_saves(m_filePath, QStringLiteral("the preferences"), [this] { return writeFile(); }) {
    const QSettings file(m_filePath, QSettings::IniFormat);
    for (const QString& key : file.allKeys())
        m_values.insert(key, file.value(key));
}

SettingsPreferenceStore::~SettingsPreferenceStore() = default;

std::optional<QString> SettingsPreferenceStore::text(const QString& key) const {
    return textOf(m_values.value(key));
}

std::optional<qint64> SettingsPreferenceStore::integer(const QString& key) const {
    const auto asText = textOf(m_values.value(key));
    if (!asText)
        return std::nullopt;
    bool ok = false;
    const qint64 number = asText->trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

std::optional<bool> SettingsPreferenceStore::flag(const QString& key) const {
    const auto asText = textOf(m_values.value(key));
    if (asText == QLatin1String("true"))
        return true;
    if (asText == QLatin1String("false"))
        return false;
    return std::nullopt;
}

std::optional<QStringList> SettingsPreferenceStore::textList(const QString& key) const {
    const auto found = m_values.constFind(key);
    if (found == m_values.constEnd())
        return std::nullopt;
    if (!found->isValid())
        return QStringList(); // how the INI form keeps an empty list
    if (found->metaType() == QMetaType::fromType<QStringList>())
        return found->toStringList();
    if (found->metaType() == QMetaType::fromType<QString>())
        return QStringList{found->toString()};
    return std::nullopt;
}

bool SettingsPreferenceStore::contains(const QString& key) const {
    return m_values.contains(key);
}

QByteArray SettingsPreferenceStore::iniText(const QHash<QString, QVariant>& values) {
    QStringList keys = values.keys();
    keys.sort();
    QByteArray out("[General]\n");
    for (const QString& key : std::as_const(keys)) {
        const QVariant& value = values[key];
        appendIniKey(out, key);
        out += '=';
        if (!value.isValid()) {
            out += "@Invalid()";
        } else if (value.metaType() == QMetaType::fromType<QStringList>()) {
            const QStringList list = value.toStringList();
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (i > 0)
                    out += ", ";
                appendIniText(out, list[i]);
            }
        } else {
            appendIniText(out, value.toString());
        }
        out += '\n';
    }
    return out;
}

FileStepResult SettingsPreferenceStore::writeFile() {
    return replaceWholeFile(m_filePath, iniText(m_values));
}

bool SettingsPreferenceStore::store(const QString& key, QVariant value) {
    m_values.insert(key, asReadBack(value));
    return m_saves.save();
}

bool SettingsPreferenceStore::setText(const QString& key, const QString& value) {
    return store(key, value);
}

bool SettingsPreferenceStore::setInteger(const QString& key, qint64 value) {
    return store(key, QString::number(value));
}

bool SettingsPreferenceStore::setFlag(const QString& key, bool value) {
    return store(key, value);
}

bool SettingsPreferenceStore::setTextList(const QString& key, const QStringList& value) {
    return store(key, value);
}

bool SettingsPreferenceStore::remove(const QString& key) {
    // Nothing to take out of the file unless an earlier change is still waiting for the disk.
    if (m_values.remove(key) == 0 && !m_saves.unsaved())
        return true;
    return m_saves.save();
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

bool SettingsPreferenceStore::journalWritten(const QString& path, const FileStepResult& fault) {
    const std::shared_ptr<StoreHealth> health = storeHealth();
    // Said once while it lasts: a spool that keeps trying would fill the log with it.
    if (fault && !health->failing().contains(path))
        qCWarning(lcPreferences).noquote() << "could not write the journal" << path << "- the"
                                           << fileStepName(fault->step) << "failed:" << fault->reason;
    return health->report(path, fault);
}

bool SettingsPreferenceStore::appendJournal(const QString& key, const QByteArrayList& lines,
                                            Durability durability) {
    const QString path = journalPath(key);
    if (path.isEmpty()) {
        qCWarning(lcPreferences) << "could not write the journal" << key << "- not a plain file name";
        return false;
    }
    return journalWritten(path, appendLines(path, joinedLines(lines), durability));
}

bool SettingsPreferenceStore::replaceJournal(const QString& key, const QByteArrayList& lines) {
    const QString path = journalPath(key);
    if (path.isEmpty()) {
        qCWarning(lcPreferences) << "could not write the journal" << key << "- not a plain file name";
        return false;
    }
    return journalWritten(path, replaceWholeFile(path, joinedLines(lines)));
}
