#pragma once

#include "platform/preference_store.h"

#include <memory>

class QSettings;

// Preferences in an INI file, written through at every change so that a crash loses nothing; each
// journal in a file of its own beside it.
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

private:
    QSettings& forWriting();
    bool commit();

    QString m_filePath;
    std::unique_ptr<QSettings> m_settings;
    bool m_failed = false;
};

// "preferences.ini" in the app's data folder; empty when there is no data folder.
QString preferenceFilePath();
