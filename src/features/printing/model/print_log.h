#pragma once

#include "core/state/provider.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <deque>
#include <optional>

// One thing the printing side did.
struct PrintLogEntry {
    QDateTime at; // local time
    QString tag;
    QString message;
    std::optional<QString> job; // the print job, ledger ticket or hub job concerned

    bool operator==(const PrintLogEntry&) const = default;
};

// The in-memory record of the printing side since the till started, newest first, at most 400
// entries. Every entry also goes to the file log, which keeps it across runs.
class PrintLog : public Notifier<QList<PrintLogEntry>> {
public:
    static constexpr int kMaxEntries = 400;

    void add(const QString& tag, const QString& message, const std::optional<QString>& job = std::nullopt);
    // Empties the in-memory log; the file log keeps every line.
    void clear();
    // One line per entry, newest first, joined by "\n": "HH:mm:ss  <tag padded to 7> <message>",
    // then "  [<job>]" when there is a job.
    QString asText() const;

    static QString stamp(const QDateTime& at);
    static QString line(const PrintLogEntry& entry);

protected:
    QList<PrintLogEntry> build() override;

private:
    std::deque<PrintLogEntry> m_entries; // oldest first
};

extern const NotifierProvider<PrintLog> printLogProvider;

// The printing side's one log call. Never fails toward its caller, not even when the container is
// already gone.
void logPrint(Ref& ref, const QString& tag, const QString& message,
              const std::optional<QString>& job = std::nullopt);
void logPrint(ProviderContainer& container, const QString& tag, const QString& message,
              const std::optional<QString>& job = std::nullopt);
