#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <chrono>

// Programs are always started from a program and a list of arguments, never from a command line
// that a shell would read.

struct ProcessResult {
    bool started = false;        // false: the program could not be started (missing, not allowed)
    bool needsElevation = false; // not started because Windows wants administrator rights (error 740)
    bool timedOut = false;       // it still ran when the time-out came; it was left running
    bool crashed = false;        // it ended abnormally; exitCode is then meaningless
    int exitCode = -1;
    qint64 processId = 0; // of the started program, also one left running
    QByteArray standardOutput;
    QByteArray standardError;
    QString errorText; // why it did not start or did not finish, for the log

    bool succeeded() const { return started && !timedOut && !crashed && exitCode == 0; }
};

// These are the real implementations; callers go through platform.h (startDetached, runProcess).
bool systemStartDetached(const QString& program, const QStringList& arguments, const QString& workingFolder);
// Waits at most `timeout` for the program to end. One still running then is left to finish on its
// own (an installer killed half-way could leave a broken install); its output is thrown away.
QCoro::Task<ProcessResult> systemRunProcess(QString program, QStringList arguments,
                                            std::chrono::milliseconds timeout);
QString systemRunningProgramPath();
