#pragma once

#include "platform/preference_store.h"

#include <QHash>
#include <QVariant>

// Preferences in memory, for tests. With setFailing(true) every write is refused and changes
// nothing, to test how callers take a failed write.
class MemoryPreferenceStore : public PreferenceStore {
public:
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

    void setFailing(bool failing) { m_failing = failing; }
    // Every write that was attempted, "key=value" in order, refused ones too.
    const QStringList& writes() const { return m_writes; }

private:
    bool store(const QString& key, const QVariant& value);

    QHash<QString, QVariant> m_values;
    QStringList m_writes;
    bool m_failing = false;
};
