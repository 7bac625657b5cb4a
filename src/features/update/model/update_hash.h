#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The SHA-256 of a file's whole content as lower-case hexadecimal, read as a stream on Qt's thread
// pool so a large download never stalls the event loop. None when the file cannot be read.
QCoro::Task<std::optional<QString>> sha256OfFile(QString path);

// The same, on the calling thread.
std::optional<QString> sha256OfFileNow(const QString& path);

// Whether the file's digest equals the expected one (compared in lower case); false on any failure.
QCoro::Task<bool> fileHashMatches(QString path, QString expected);
