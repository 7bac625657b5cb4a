#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

// Clears what an earlier self-update left in the program folder: the staging folder ".update-staging"
// and every parked file (an old program file renamed to end in ".old" or ".old-" and digits). Started
// at start-up and never awaited; it never fails, and a file that cannot be deleted is skipped.
QCoro::Task<> sweepUpdateLeftovers();

// The same over a given program folder. `removeFile` deletes one file and answers whether it went.
QCoro::Task<> sweepUpdateLeftoversIn(QString appRoot,
                                     std::function<bool(const QString& path)> removeFile = {});

// Whether the full path is that of a parked file. Letter case counts.
bool isParkedUpdateFile(const QString& path);
