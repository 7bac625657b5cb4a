/*
 * Keeps typed values and journals in hash tables, with a second table of values standing for what
 * is saved. Setters go through store(), which logs the attempt, changes the live values and then
 * saves through m_saves, whose step copies them to the saved table. Journals have no second copy:
 * m_onDisk holds the length that counts as on disk. m_failing stops a write before anything
 * changes, while m_saveFault acts at the save step or, for a journal, before its bytes change.
 */
#include "platform/memory_preference_store.h"

#include "platform/platform.h"

#include <algorithm>

namespace {

// The stored type must match exactly and QVariant converts nothing: a value set with setInteger
// reads as none through text().
template <typename T> std::optional<T> valueOf(const QHash<QString, QVariant>& values, const QString& key) {
    const auto found = values.constFind(key);
    if (found == values.constEnd() || found->metaType() != QMetaType::fromType<T>())
        return std::nullopt;
    return found->value<T>();
}

class MemoryJournalReader final : public JournalReader {
public:
    MemoryJournalReader(QByteArray bytes, std::shared_ptr<QList<qsizetype>> slices)
        : m_bytes(std::move(bytes)), m_slices(std::move(slices)) {}

    qsizetype size() const override { return m_bytes.size(); }
    bool readSome(QByteArray& into, qsizetype bytes) override {
        // Asks for at least one byte and takes at most what is left. A 10-byte journal read 6 at a
        // time gives slices of 6 and 4; a further call gives 0 and still returns true.
        const qsizetype taken = std::min(std::max<qsizetype>(bytes, 1), m_bytes.size() - m_read);
        into.append(QByteArrayView(m_bytes).sliced(m_read, taken));
        m_read += taken;
        m_slices->append(taken);
        // Set by reading only, so a reader over an empty journal is not at its end until readSome
        // has run once.
        m_atEnd = m_read == m_bytes.size();
        return true;
    }
    bool atEnd() const override { return m_atEnd; }

private:
    QByteArray m_bytes; // as it was when opened
    std::shared_ptr<QList<qsizetype>> m_slices;
    qsizetype m_read = 0;
    bool m_atEnd = false;
};

} // namespace

// The address in the name keeps stores alive at the same time apart. The step looks at m_saveFault
// each time it runs, so the first save after the fault is cleared takes in all the changes made
// meanwhile.
MemoryPreferenceStore::MemoryPreferenceStore()
    : m_saves(QStringLiteral("memory preferences %1").arg(quintptr(this), 0, 16),
              QStringLiteral("the preferences"), [this]() -> FileStepResult {
                  if (m_saveFault)
                      return m_saveFault;
                  m_saved = m_values;
                  return std::nullopt;
              }) {}

// Values whose save failed are gone here, but journals carry over whole, unsynced lines included;
// loseWhatIsNotOnDisk() is what cuts those. The new store starts with no fault set and an empty
// write log.
std::unique_ptr<MemoryPreferenceStore> MemoryPreferenceStore::afterRestart() const {
    auto next = std::make_unique<MemoryPreferenceStore>();
    next->m_values = m_saved;
    next->m_saved = m_saved;
    next->m_journals = m_journals;
    next->m_onDisk = m_onDisk;
    return next;
}

bool MemoryPreferenceStore::journalSaved(const QString& key) {
    return storeHealth()->report(QStringLiteral("memory journal %1 %2").arg(quintptr(this), 0, 16).arg(key),
                                 m_saveFault);
}

std::optional<QString> MemoryPreferenceStore::text(const QString& key) const {
    return valueOf<QString>(m_values, key);
}

std::optional<qint64> MemoryPreferenceStore::integer(const QString& key) const {
    return valueOf<qint64>(m_values, key);
}

std::optional<bool> MemoryPreferenceStore::flag(const QString& key) const {
    return valueOf<bool>(m_values, key);
}

std::optional<QStringList> MemoryPreferenceStore::textList(const QString& key) const {
    return valueOf<QStringList>(m_values, key);
}

bool MemoryPreferenceStore::contains(const QString& key) const {
    return m_values.contains(key);
}

bool MemoryPreferenceStore::store(const QString& key, const QVariant& value) {
    // Logged ahead of the failing check so that refused attempts show too. A list is joined with
    // bars: "a" and "b" under k give "k=a|b".
    m_writes.append(key + QLatin1Char('=') +
                    (value.metaType() == QMetaType::fromType<QStringList>() ? value.toStringList().join(u'|')
                                                                            : value.toString()));
    if (m_failing)
        return false;
    // Changed before the save, so the new value reads back whatever the save answers.
    m_values.insert(key, value);
    return m_saves.save();
}

bool MemoryPreferenceStore::setText(const QString& key, const QString& value) {
    return store(key, QVariant::fromValue(value));
}

bool MemoryPreferenceStore::setInteger(const QString& key, qint64 value) {
    return store(key, QVariant::fromValue(value));
}

bool MemoryPreferenceStore::setFlag(const QString& key, bool value) {
    return store(key, QVariant::fromValue(value));
}

bool MemoryPreferenceStore::setTextList(const QString& key, const QStringList& value) {
    return store(key, QVariant::fromValue(value));
}

bool MemoryPreferenceStore::remove(const QString& key) {
    m_writes.append(QStringLiteral("remove ") + key);
    if (m_failing)
        return false;
    m_values.remove(key);
    return m_saves.save();
}

JournalRead MemoryPreferenceStore::journal(const QString& key) const {
    const auto found = m_journals.constFind(key);
    if (found == m_journals.constEnd())
        return {};
    return JournalRead{true, false, *found};
}

JournalOpened MemoryPreferenceStore::openJournal(const QString& key) const {
    const auto found = m_journals.constFind(key);
    if (found == m_journals.constEnd())
        return {};
    return JournalOpened{true, false, std::make_unique<MemoryJournalReader>(*found, m_slices)};
}

void MemoryPreferenceStore::putJournal(const QString& key, QByteArray bytes) {
    // The size has to be taken before the next line moves the bytes away.
    m_onDisk.insert(key, bytes.size());
    m_journals.insert(key, std::move(bytes));
}

void MemoryPreferenceStore::loseWhatIsNotOnDisk() {
    // After 20 synced bytes and 15 unsynced ones, 20 are left. A journal with no synced write has
    // no entry and is cut to nothing, though its key stays.
    for (auto it = m_journals.begin(); it != m_journals.end(); ++it)
        it->truncate(m_onDisk.value(it.key(), 0));
}

bool MemoryPreferenceStore::appendJournal(const QString& key, const QByteArrayList& lines,
                                          Durability durability) {
    m_writes.append(QStringLiteral("append %1: %2 line(s)%3")
                        .arg(key)
                        .arg(lines.size())
                        .arg(durability == Durability::onDisk ? QString() : QStringLiteral(", not synced")));
    if (m_failing || !journalSaved(key))
        return false;
    // Creates the journal when the key is new, even if no lines are given.
    QByteArray& bytes = m_journals[key];
    // The bytes may stop in mid-line, as putJournal can leave them. Closing that line first keeps
    // the new one apart: "ab" and then "cd" gives "ab\ncd\n".
    if (!bytes.isEmpty() && !bytes.endsWith('\n'))
        bytes.append('\n');
    for (const QByteArray& line : lines)
        bytes.append(line).append('\n');
    // Records the full length, so a synced append also covers unsynced lines before it.
    if (durability == Durability::onDisk)
        m_onDisk.insert(key, bytes.size());
    return true;
}

bool MemoryPreferenceStore::replaceJournal(const QString& key, const QByteArrayList& lines) {
    m_writes.append(QStringLiteral("replace %1: %2 line(s)").arg(key).arg(lines.size()));
    if (m_failing || !journalSaved(key))
        return false;
    QByteArray bytes;
    for (const QByteArray& line : lines)
        bytes.append(line).append('\n');
    // A replacement counts as on disk at once, whatever the old journal's synced length was.
    m_onDisk.insert(key, bytes.size());
    m_journals.insert(key, bytes);
    return true;
}
