/*
 * Keeps the printing side's recent entries in memory and passes each one to the file log. The
 * deque is the working record, oldest first; after an addition the published state is rebuilt from
 * it in reverse, and asText() reads that state.
 */
#include "features/printing/model/print_log.h"

#include "core/file_log/file_log.h"
#include "core/support/app_clock.h"

#include <QStringList>

QList<PrintLogEntry> PrintLog::build() {
    return {};
}

void PrintLog::add(const QString& tag, const QString& message, const std::optional<QString>& job) {
    FileLog::write(tag, message, job.value_or(QString()));
    m_entries.push_back(PrintLogEntry{AppClock::now(), tag, message, job});
    // Dropping from the front removes the oldest: entry 401 pushes out entry 1.
    while (m_entries.size() > std::size_t(kMaxEntries))
        m_entries.pop_front();
    QList<PrintLogEntry> newestFirst;
    newestFirst.reserve(qsizetype(m_entries.size()));
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it)
        newestFirst.append(*it);
    setState(std::move(newestFirst));
}

void PrintLog::clear() {
    m_entries.clear();
    setState({});
}

QString PrintLog::stamp(const QDateTime& at) {
    return at.toString(QStringLiteral("HH:mm:ss"));
}

QString PrintLog::line(const PrintLogEntry& entry) {
    // A tag longer than 7 characters is kept whole and shifts the message right.
    QString text = stamp(entry.at) + QStringLiteral("  ") + entry.tag.leftJustified(7, QLatin1Char(' ')) +
                   QLatin1Char(' ') + entry.message;
    if (entry.job)
        text += QStringLiteral("  [") + *entry.job + QLatin1Char(']');
    return text;
}

QString PrintLog::asText() const {
    QStringList lines;
    for (const PrintLogEntry& entry : state())
        lines.append(line(entry));
    return lines.join(QLatin1Char('\n'));
}

const NotifierProvider<PrintLog> printLogProvider = NotifierProvider<PrintLog>().named("printLogProvider");

void logPrint(ProviderContainer& container, const QString& tag, const QString& message,
              const std::optional<QString>& job) {
    try {
        container.notifier(printLogProvider).add(tag, message, job);
    } catch (...) {
        // Logging never gets in the way of printing.
    }
}

void logPrint(Ref& ref, const QString& tag, const QString& message, const std::optional<QString>& job) {
    // The call to ref.container() runs outside the other overload's try, so it needs this one.
    try {
        logPrint(ref.container(), tag, message, job);
    } catch (...) {
    }
}
