#pragma once

// The till's one diagnostic record: a plain UTF-8 file under the folder LOCALAPPDATA names,
// "Kelvane POS/logs/kelvane-log.txt", appended to by every subsystem with a short tag and never
// rotated. Only tags, messages and print-job ids go in: never a request body, a PIN or a token.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class FileLog {
public:
    FileLog() = delete;

    // Takes the time and builds the line now; the append follows on the event loop, strictly in call
    // order. Never fails to its caller: without a log folder the line is only kept in memory; when the
    // disk refuses it, that is said once (StoreHealth, and a warning), and the line waits with the ones
    // after it (the last 400) for the next append that goes through. `job` is the print job's id, shown
    // in square brackets at the end of the line.
    static void write(const QString& tag, const QString& message, const QString& job = {});
    static void write(const QString& tag, const char* message, const QString& job = {}) {
        write(tag, QString::fromUtf8(message), job);
    }
    // Raw bytes are what replies and request bodies come as; they do not belong in the log.
    static void write(const QString& tag, const QByteArray& message, const QString& job = {}) = delete;

    // The full path of the log file, or none when there is no log folder.
    static std::optional<QString> path();

    // "Show the log": the file manager opens on the log file (made empty first when nothing has been
    // logged yet). Does nothing without a log folder; never fails.
    static void reveal();

    // Writes every pending append now. Also done when the process ends.
    static void flush();
    // Lines that wait for the file: not tried yet, or refused by it.
    static bool hasPending();
    // The last 400 lines of this run, oldest first, each without its line break, whether or not the
    // file took them: what support can still be shown when the file cannot be written.
    static QStringList recentLines();
    // The last append, or the making of the log folder, failed.
    static bool isFailing();

    // The folder the logs live under (LOCALAPPDATA by default; empty means none). Setting it forgets
    // the file resolved so far; an empty function restores the default.
    static void setFolderResolver(std::function<QString()> resolver);
    // The time stamped on each line (the local time by default).
    static void setClock(std::function<QDateTime()> clock);
    // The host name in the banner (this computer's by default; empty shows "?").
    static void setHostNameResolver(std::function<QString()> resolver);

    // Starts over as if the till had just started: pending appends are written, the file is resolved
    // again and the next line brings a banner.
    static void restartRun();
};
