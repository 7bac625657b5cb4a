#pragma once

#include "platform/processes.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// Starting a program with administrator rights, for an installer that Windows refused to start
// without them (error 740).

// The parameter text for the elevation call: the arguments joined with blanks. Only plain switches
// pass (no blank, tab, quote or line break, none empty); anything else gives none, so no parameter
// text is ever made from something that would need quoting.
std::optional<QString> elevatedParameters(const QStringList& arguments);

// The real implementation; callers go through platform.h (runElevated). On Windows it asks the
// system's own elevation prompt to start the program with the fixed parameters, waits at most
// `timeout` for it to end (one still running then is left running) and gives its exit code; a
// refused prompt gives a result that did not start. Elsewhere nothing can be elevated this way: it never
// starts anything and says so.
QCoro::Task<ProcessResult> systemRunElevated(QString program, QStringList arguments,
                                             std::chrono::milliseconds timeout);
