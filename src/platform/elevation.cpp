/*
 * Starts a program through the shell's "runas" verb and reports how it ended. The arguments are
 * first checked and joined into one parameter string, and if one of them fails the check nothing
 * is started. The prompt and the wait then run on a pool thread while the coroutine awaits the
 * finished result. On other systems the same function answers at once with an error text.
 */
#include "platform/elevation.h"

#include <QDir>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#endif

// An empty list gives an empty string, not none, so a program without arguments can still be
// started. {"/S", "/L"} gives "/S /L", while {"/S", "a b"} gives none because of the blank.
std::optional<QString> elevatedParameters(const QStringList& arguments) {
    for (const QString& argument : arguments) {
        if (argument.isEmpty())
            return std::nullopt;
        for (const QChar c : argument)
            if (c.isSpace() || c == u'"' || c == u'\'' || c.category() == QChar::Other_Control)
                return std::nullopt;
    }
    return arguments.join(u' ');
}

#ifdef _WIN32

namespace {

// The prompt and the wait both block the thread that calls them, so they run on the thread pool with
// their inputs by value; the till keeps painting meanwhile.
ProcessResult runElevatedNow(const std::wstring& file, const std::wstring& parameters, DWORD timeoutMs) {
    ProcessResult result;
    // The shell may use COM to carry out the start, so this pool thread needs an apartment of its
    // own for the call.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // NOCLOSEPROCESS gives the handle waited on below. NOASYNC makes the call finish its work
    // before it returns, as this thread runs no message loop afterwards.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"runas";
    info.lpFile = file.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_HIDE;
    const BOOL started = ShellExecuteExW(&info);
    // Read before CoUninitialize, which could overwrite the thread's last error.
    const DWORD startError = started ? 0 : GetLastError();
    if (SUCCEEDED(com))
        CoUninitialize();
    // The shell can report success without a process handle; with nothing to wait for, that counts
    // as not started.
    if (!started || !info.hProcess) {
        result.errorText = startError == ERROR_CANCELLED ? QStringLiteral("the permission prompt was refused")
                                                         : qt_error_string(int(startError));
        return result;
    }
    result.started = true;
    const DWORD waited = WaitForSingleObject(info.hProcess, timeoutMs);
    result.processId = qint64(GetProcessId(info.hProcess));
    if (waited != WAIT_OBJECT_0) {
        // Left to finish: an installer stopped half-way could leave a broken install.
        result.timedOut = true;
        result.errorText = QStringLiteral("still running at the time-out; left running");
        CloseHandle(info.hProcess);
        return result;
    }
    DWORD code = 0;
    if (GetExitCodeProcess(info.hProcess, &code))
        result.exitCode = int(code);
    else
        result.crashed = true;
    CloseHandle(info.hProcess);
    return result;
}

} // namespace

QCoro::Task<ProcessResult> systemRunElevated(QString program, QStringList arguments,
                                             std::chrono::milliseconds timeout) {
    const std::optional<QString> parameters = elevatedParameters(arguments);
    if (!parameters) {
        ProcessResult refused;
        refused.errorText = QStringLiteral("only plain switches are passed to an elevated program");
        co_return refused;
    }
    const std::wstring file = QDir::toNativeSeparators(program).toStdWString();
    const std::wstring text = parameters->toStdWString();
    // A negative time-out becomes 0, which looks at the process once without waiting.
    const DWORD limit = DWORD(std::max<qint64>(0, timeout.count()));
    QFuture<ProcessResult> running =
        QtConcurrent::run([file, text, limit] { return runElevatedNow(file, text, limit); });
    co_return co_await running;
}

#else

QCoro::Task<ProcessResult> systemRunElevated(QString program, QStringList arguments,
                                             std::chrono::milliseconds timeout) {
    Q_UNUSED(program);
    Q_UNUSED(arguments);
    Q_UNUSED(timeout);
    ProcessResult result;
    result.errorText = QStringLiteral("starting a program elevated needs Windows");
    co_return result;
}

#endif
