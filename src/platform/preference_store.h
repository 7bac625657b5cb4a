#pragma once

#include "platform/checked_file.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// What a journal holds, read whole.
struct JournalRead {
    bool exists = false; // false: nothing was ever written under the key
    bool failed = false; // it exists but could not be read
    QByteArray bytes;
};

// A journal read a slice at a time, so that a long one is not read in one block.
class JournalReader {
public:
    virtual ~JournalReader() = default;
    // Its size when it was opened (it may grow after).
    virtual qsizetype size() const = 0;
    // Up to `bytes` more of it (at least one) appended to `into`; false when the read failed.
    [[nodiscard]] virtual bool readSome(QByteArray& into, qsizetype bytes) = 0;
    // True once a read reached its end.
    virtual bool atEnd() const = 0;
};

struct JournalOpened {
    bool exists = false; // false: nothing was ever written under the key
    bool failed = false; // it exists but could not be opened
    std::unique_ptr<JournalReader> reader;
};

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

    // A journal beside the preferences, named after its key: lines of text that grow at the end, for
    // a value too large to rewrite at every change. A replace is on disk before it answers.
    virtual JournalRead journal(const QString& key) const = 0;
    // The same journal to read in slices; a write under the key must wait until the reader is gone.
    virtual JournalOpened openJournal(const QString& key) const = 0;
    // Each line (without a line break of its own) followed by a line break; the first starts a new
    // line even when the journal ends in a line cut short by a kill.
    [[nodiscard]] virtual bool appendJournal(const QString& key, const QByteArrayList& lines,
                                             Durability durability) = 0;
    // The whole journal at once: after a kill it holds either the old lines or the new ones.
    [[nodiscard]] virtual bool replaceJournal(const QString& key, const QByteArrayList& lines) = 0;
};

// The preference file of this machine in the app's data folder. Without a data folder, a store
// that keeps nothing and reports every write as failed.
std::unique_ptr<PreferenceStore> createPreferenceStore();
