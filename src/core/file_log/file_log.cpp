#include "core/file_log/file_log.h"

#include "core/support/build_info.h"
#include "platform/checked_file.h"
#include "platform/outside_links.h"
#include "platform/platform.h"
#include "platform/store_health.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QSysInfo>
#include <QTimer>

namespace {

struct PendingAppend {
    QString file;
    QString text;
};

// How many of the last lines are kept in memory, and how many unwritten ones wait for the file.
constexpr qsizetype kKeptLines = 400;

enum class Report { toStoreHealth, quietly };

struct LogState {
    std::function<QString()> folderResolver;
    std::function<QDateTime()> clock;
    std::function<QString()> hostNameResolver;
    std::optional<QString> file; // resolved once per run; a failed resolve is tried again
    bool bannerWritten = false;
    QList<PendingAppend> pending; // in call order; what the file did not take stays at the front
    QPointer<QCoreApplication> drainScheduledOn;
    QStringList recent;             // the last lines, oldest first, whether or not the file took them
    std::optional<QString> failing; // the file or folder whose last write failed

    void drain(Report report = Report::toStoreHealth);
    void keep(const QString& text);
    void failed(const QString& where, const FileFault& fault, Report report);
    void wrote(const QString& where, Report report);
    // The platform goes before this state at the end of the process: nothing is reported then.
    ~LogState() { drain(Report::quietly); } // lines still queued when the process ends
};

LogState& state() {
    static LogState instance;
    return instance;
}

void LogState::keep(const QString& text) {
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts))
        recent.append(line);
    if (recent.size() > kKeptLines)
        recent.remove(0, recent.size() - kKeptLines);
}

void LogState::failed(const QString& where, const FileFault& fault, Report report) {
    const bool first = failing != where;
    failing = where;
    if (report == Report::quietly)
        return;
    if (first)
        qWarning().noquote() << fault.describe(QStringLiteral("the log ") + where)
                             << "- its last lines are kept in memory";
    storeHealth()->failed(where, StoreHealth::Kind::log, fault);
}

void LogState::wrote(const QString& where, Report report) {
    if (failing != where)
        return;
    failing.reset();
    if (report == Report::toStoreHealth)
        storeHealth()->saved(where);
}

void LogState::drain(Report report) {
    // Consecutive appends to the same file share one open; the order stays that of the calls. What the
    // file does not take waits, in order, for the next try, and the later lines with it.
    while (!pending.isEmpty()) {
        const QString path = pending.front().file;
        QString text;
        qsizetype taken = 0;
        for (; taken < pending.size() && pending[taken].file == path; ++taken)
            text += pending[taken].text;
        if (const FileStepResult fault = appendToFile(path, text.toUtf8(), Durability::withTheSystem)) {
            failed(path, *fault, report);
            if (pending.size() > kKeptLines)
                pending.remove(0, pending.size() - kKeptLines);
            return;
        }
        pending.remove(0, taken);
        wrote(path, report);
    }
}

void scheduleDrain(LogState& log) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        log.drain(); // no event loop to wait for
        return;
    }
    if (log.drainScheduledOn == app)
        return;
    log.drainScheduledOn = app;
    QTimer::singleShot(0, app, [] {
        LogState& log = state();
        log.drainScheduledOn = nullptr;
        log.drain();
    });
}

QString defaultFolder() {
    return qEnvironmentVariable("LOCALAPPDATA");
}

std::optional<QString> resolve(LogState& log) {
    if (log.file)
        return log.file;
    const QString base = log.folderResolver ? log.folderResolver() : defaultFolder();
    if (base.isEmpty())
        return std::nullopt;
    const QString folder = QDir(base).filePath(QStringLiteral("Kelvane POS/logs"));
    if (!QDir().mkpath(folder)) {
        log.failed(QDir::toNativeSeparators(folder),
                   FileFault{FileStep::open, false, QStringLiteral("the folder could not be made")},
                   Report::toStoreHealth);
        return std::nullopt;
    }
    if (log.failing == QDir::toNativeSeparators(folder))
        log.wrote(*log.failing, Report::toStoreHealth);
    log.file = QDir::toNativeSeparators(QDir(folder).filePath(QStringLiteral("kelvane-log.txt")));
    return log.file;
}

QString twoDigits(int number) {
    return QString::number(number).rightJustified(2, u'0');
}

QString timeText(const QDateTime& time) {
    const QDateTime local = time.toLocalTime();
    const QDate date = local.date();
    const QTime clock = local.time();
    return QString::number(date.year()) + u'-' + twoDigits(date.month()) + u'-' + twoDigits(date.day()) +
           u' ' + twoDigits(clock.hour()) + u':' + twoDigits(clock.minute()) + u':' +
           twoDigits(clock.second());
}

QString bannerText(const QString& time, const QString& hostName) {
    return QStringLiteral("\n===== Kelvane POS ") + QString::fromLatin1(kAppVersion) + u'+' +
           QString::number(kAppBuild) + QStringLiteral(" started ") + time + QStringLiteral(" on ") +
           (hostName.isEmpty() ? QStringLiteral("?") : hostName) + QStringLiteral(" =====\n");
}

// One entry is one line: a line break or other control character from outside (a server's text, a
// socket error) is written as an escape, so it cannot start a line that looks like the till's own.
QString oneLine(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (code == u'\n')
            out += QStringLiteral("\\n");
        else if (code == u'\r')
            out += QStringLiteral("\\r");
        else if (code < 0x20 || (code >= 0x7f && code <= 0x9f))
            out += QStringLiteral("\\x") + QString::number(code, 16).rightJustified(2, u'0');
        else
            out += c;
    }
    return out;
}

QString lineText(const QString& time, const QString& tag, const QString& message, const QString& job) {
    QString line = time + QStringLiteral("  ") + oneLine(tag).leftJustified(7) + u' ' + oneLine(message);
    if (!job.isEmpty())
        line += QStringLiteral("  [") + oneLine(job) + u']';
    line += u'\n';
    return line;
}

} // namespace

void FileLog::write(const QString& tag, const QString& message, const QString& job) {
    // Logging must never become the caller's failure, whatever an injected resolver does.
    try {
        LogState& log = state();
        const std::optional<QString> file = resolve(log);
        const QString time = timeText(log.clock ? log.clock() : QDateTime::currentDateTime());
        const QString line = lineText(time, tag, message, job);
        log.keep(line);
        if (!file)
            return;
        QString text;
        if (!log.bannerWritten) {
            text =
                bannerText(time, log.hostNameResolver ? log.hostNameResolver() : QSysInfo::machineHostName());
            log.bannerWritten = true;
        }
        text += line;
        log.pending.append({*file, text});
        scheduleDrain(log);
    } catch (...) {
    }
}

std::optional<QString> FileLog::path() {
    try {
        return resolve(state());
    } catch (...) {
        return std::nullopt;
    }
}

void FileLog::reveal() {
    try {
        const std::optional<QString> file = path();
        if (!file)
            return;
        if (!QFile::exists(*file)) {
            QFile empty(*file);
            if (empty.open(QIODevice::WriteOnly | QIODevice::Append))
                empty.close();
        }
        revealFile(*file); // the path goes as an argument, never into a command line
    } catch (...) {
    }
}

void FileLog::flush() {
    state().drain();
}

bool FileLog::hasPending() {
    return !state().pending.isEmpty();
}

QStringList FileLog::recentLines() {
    return state().recent;
}

bool FileLog::isFailing() {
    return state().failing.has_value();
}

void FileLog::setFolderResolver(std::function<QString()> resolver) {
    LogState& log = state();
    log.folderResolver = std::move(resolver);
    log.file.reset();
}

void FileLog::setClock(std::function<QDateTime()> clock) {
    state().clock = std::move(clock);
}

void FileLog::setHostNameResolver(std::function<QString()> resolver) {
    state().hostNameResolver = std::move(resolver);
}

void FileLog::restartRun() {
    LogState& log = state();
    log.drain();
    log.pending.clear(); // what even the last try could not write
    log.file.reset();
    log.bannerWritten = false;
    log.recent.clear();
    log.failing.reset();
}
