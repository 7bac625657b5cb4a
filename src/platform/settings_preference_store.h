#pragma once

#include "platform/preference_store.h"
#include "platform/store_health.h"

#include <QHash>
#include <QVariant>

// Preferences in an INI file, read once when the store is made and written through, whole and
// checked, at every change, so that a crash loses nothing and a full disk leaves the previous file;
// each journal in a file of its own beside it. A change the disk did not take stays in memory for
// the run and is saved with the next write, or StoreHealth's retry.
class SettingsPreferenceStore : public PreferenceStore {
public:
    explicit SettingsPreferenceStore(QString filePath);
    ~SettingsPreferenceStore() override;

    std::optional<QString> text(const QString& key) const override;
    std::optional<qint64> integer(const QString& key) const override;
    std::optional<bool> flag(const QString& key) const override;
    std::optional<QStringList> textList(const QString& key) const override;
    bool contains(const QString& key) const override;

    bool setText(const QString& key, const QString& value) override;
    bool setInteger(const QString& key, qint64 value) override;
    bool setFlag(const QString& key, bool value) override;
    bool setTextList(const QString& key, const QStringList& value) override;
    bool remove(const QString& key) override;

    // "<key>.jsonl" beside the preference file.
    JournalRead journal(const QString& key) const override;
    JournalOpened openJournal(const QString& key) const override;
    bool appendJournal(const QString& key, const QByteArrayList& lines, Durability durability) override;
    bool replaceJournal(const QString& key, const QByteArrayList& lines) override;
    // Empty for a key that cannot name a file.
    QString journalPath(const QString& key) const;

    QString filePath() const { return m_filePath; }

    // The file's text for `values` (each as the file reads it back), for the INI reader of QSettings.
    static QByteArray iniText(const QHash<QString, QVariant>& values);

private:
    bool store(const QString& key, QVariant value);
    FileStepResult writeFile();
    bool journalWritten(const QString& path, const FileStepResult& fault);

    QString m_filePath;
    QHash<QString, QVariant> m_values; // as the file reads them back
    TrackedSaves m_saves;
};

// "preferences.ini" in the app's data folder; empty when there is no data folder.
QString preferenceFilePath();
