#include "core/file_log/file_log.h"

#include "core/support/build_info.h"
#include "platform/outside_links.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QPointer>
#include <QSysInfo>
#include <QTimer>

namespace {

struct PendingAppend {
    QString file;
    QString text;
};

struct LogState {
    std::function<QString()> folderResolver;
    std::function<QDateTime()> clock;
    std::function<QString()> hostNameResolver;
    std::optional<QString> file; // resolved once per run; a failed resolve is tried again
    bool bannerWritten = false;
    QList<PendingAppend> pending;
    QPointer<QCoreApplication> drainScheduledOn;

    void drain();
    ~LogState() { drain(); } // lines still queued when the process ends
};

LogState& state() {
    static LogState instance;
    return instance;
}

void appendToFile(const QString& path, const QString& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(text.toUtf8());
    file.flush();
    file.close();
}

void LogState::drain() {
    // Consecutive appends to the same file share one open; the order stays that of the calls.
    while (!pending.isEmpty()) {
        const QString path = pending.front().file;
        QString text;
        qsizetype taken = 0;
        for (; taken < pending.size() && pending[taken].file == path; ++taken)
            text += pending[taken].text;
        pending.remove(0, taken);
        appendToFile(path, text);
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
    if (!QDir().mkpath(folder))
        return std::nullopt;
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
        if (!file)
            return;
        const QString time = timeText(log.clock ? log.clock() : QDateTime::currentDateTime());
        QString text;
        if (!log.bannerWritten) {
            text =
                bannerText(time, log.hostNameResolver ? log.hostNameResolver() : QSysInfo::machineHostName());
            log.bannerWritten = true;
        }
        text += lineText(time, tag, message, job);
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
    log.file.reset();
    log.bannerWritten = false;
}
