#pragma once

#include "platform/preference_store.h"
#include "platform/store_health.h"

#include <QHash>
#include <QVariant>

#include <memory>

// Preferences in memory, for tests. With setFailing(true) every write is refused and changes
// nothing, to test how callers take a failed write. failSavesWith(fault) makes it act as the file
// store on a full disk: a value written is kept and read back for the run but not saved (see
// afterRestart), a journal write changes nothing, and each failure goes to StoreHealth until a write
// goes through again.
class MemoryPreferenceStore : public PreferenceStore {
public:
    MemoryPreferenceStore();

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

    JournalRead journal(const QString& key) const override;
    JournalOpened openJournal(const QString& key) const override;
    bool appendJournal(const QString& key, const QByteArrayList& lines, Durability durability) override;
    bool replaceJournal(const QString& key, const QByteArrayList& lines) override;
    // A journal's raw bytes as a kill or an older till may have left them.
    void putJournal(const QString& key, QByteArray bytes);
    // What a power cut leaves: every journal as its last write that was on disk left it.
    void loseWhatIsNotOnDisk();

    void setFailing(bool failing) { m_failing = failing; }
    // None: saves go through again (with the next write or StoreHealth's retry).
    void failSavesWith(std::optional<FileFault> fault) { m_saveFault = std::move(fault); }
    // What the next run would find: the values of the last save that went through, and the journals.
    std::unique_ptr<MemoryPreferenceStore> afterRestart() const;
    // Every write that was attempted, "key=value" in order, refused ones too; a journal write as
    // "append key: N line(s)" (", not synced" when it was left to the system) or
    // "replace key: N line(s)".
    const QStringList& writes() const { return m_writes; }
    // How many bytes each slice read through openJournal's readers gave, in order.
    const QList<qsizetype>& journalSlices() const { return *m_slices; }

private:
    bool store(const QString& key, const QVariant& value);
    bool journalSaved(const QString& key);

    QHash<QString, QVariant> m_values;
    QHash<QString, QVariant> m_saved;
    QHash<QString, QByteArray> m_journals;
    QHash<QString, qsizetype> m_onDisk; // how much of each journal was on disk when a write answered
    QStringList m_writes;
    // Shared with the readers, which may outlive the store.
    std::shared_ptr<QList<qsizetype>> m_slices = std::make_shared<QList<qsizetype>>();
    bool m_failing = false;
    std::optional<FileFault> m_saveFault;
    TrackedSaves m_saves;
};
