#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// This machine's plain preferences (theme, hub switch, usage counts, print queue ...). Reads give
// none when the key is missing or holds another kind of value. Writes answer whether the value
// reached the store; callers log a failure and keep the value in memory for the run.
class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;

    virtual std::optional<QString> text(const QString& key) const = 0;
    virtual std::optional<qint64> integer(const QString& key) const = 0;
    virtual std::optional<bool> flag(const QString& key) const = 0;
    virtual std::optional<QStringList> textList(const QString& key) const = 0;
    virtual bool contains(const QString& key) const = 0;

    [[nodiscard]] virtual bool setText(const QString& key, const QString& value) = 0;
    [[nodiscard]] virtual bool setInteger(const QString& key, qint64 value) = 0;
    [[nodiscard]] virtual bool setFlag(const QString& key, bool value) = 0;
    [[nodiscard]] virtual bool setTextList(const QString& key, const QStringList& value) = 0;
    [[nodiscard]] virtual bool remove(const QString& key) = 0;
};

// The preference file of this machine in the app's data folder. Without a data folder, a store
// that keeps nothing and reports every write as failed.
std::unique_ptr<PreferenceStore> createPreferenceStore();
