#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

// Clears what an earlier self-update left in the program folder: the staging folder ".update-staging"
// and the parked files (old program files renamed to end in ".old" or ".old-" and digits) that the
// update noted in the folder's record; no other file. While an update is on trial (its record there
// without the mark of a healthy start) the parked files stay: they are the way back. Started at
// start-up and never awaited; it never fails, and a file that cannot be deleted is skipped and stays
// in the record.
QCoro::Task<> sweepUpdateLeftovers();

// The same over a given program folder. `removeFile` deletes one file and answers whether it went.
QCoro::Task<> sweepUpdateLeftoversIn(QString appRoot,
                                     std::function<bool(const QString& path)> removeFile = {});

// Whether the full path is that of a parked file. Letter case counts.
bool isParkedUpdateFile(const QString& path);
