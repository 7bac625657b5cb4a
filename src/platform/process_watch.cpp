#include "platform/process_watch.h"

#include <QProcess>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <QFile>

#include <cerrno>
#include <csignal>
#include <sys/types.h>
#endif

std::optional<qint64> systemStartDetachedProcess(const QString& program, const QStringList& arguments,
                                                 const QString& workingFolder) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    qint64 processId = 0;
    if (!process.startDetached(&processId) || processId <= 0)
        return std::nullopt;
    return processId;
}

#ifdef _WIN32

bool systemProcessIsRunning(qint64 processId) {
    if (processId <= 0)
        return false;
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(processId));
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED; // there, but not ours to open
    // Not the exit code: a program may end with 259, which reads as STILL_ACTIVE.
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

bool systemKillProcess(qint64 processId) {
    if (processId <= 0)
        return false;
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, DWORD(processId));
    if (!process)
        return false;
    const bool told = TerminateProcess(process, 1) != 0;
    // Its image stays locked until the system has let it go.
    if (told)
        WaitForSingleObject(process, 5000);
    CloseHandle(process);
    return told;
}

#else

bool systemProcessIsRunning(qint64 processId) {
    if (processId <= 0)
        return false;
    if (::kill(pid_t(processId), 0) != 0)
        return errno == EPERM;
    // A detached program is nobody's child here; should no one reap it, it stays a zombie.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(processId));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end < 0 || end + 2 >= line.size() || line.at(end + 2) != 'Z';
}

bool systemKillProcess(qint64 processId) {
    if (processId <= 0)
        return false;
    return ::kill(pid_t(processId), SIGKILL) == 0 || errno == ESRCH;
}

#endif
