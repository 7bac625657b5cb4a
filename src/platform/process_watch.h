#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Keeping an eye on a program that runs on its own: started detached, asked after by its process id,
// and ended when it must go. These are the real implementations; callers go through platform.h.

// Starts the program detached (it outlives the till), in the given folder; its process id, or none
// when it could not be started.
std::optional<qint64> systemStartDetachedProcess(const QString& program, const QStringList& arguments,
                                                 const QString& workingFolder);

// Whether a process of that id still runs. One that ended but was not reaped yet counts as ended.
bool systemProcessIsRunning(qint64 processId);

// Ends the process at once, without asking it (SIGKILL, TerminateProcess). False when it could not
// be told to; whether it is gone is for processIsRunning to say.
bool systemKillProcess(qint64 processId);
