#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QTemporaryDir;

// The SHA-256 of a file's whole content as lower-case hexadecimal, read as a stream on Qt's thread
// pool so a large download never stalls the event loop. None when the file cannot be read.
QCoro::Task<std::optional<QString>> sha256OfFile(QString path);

// The same, on the calling thread.
std::optional<QString> sha256OfFileNow(const QString& path);

// Whether the file's digest equals the expected one (compared in lower case); false on any failure.
QCoro::Task<bool> fileHashMatches(QString path, QString expected);

// A copy of a file in a fresh folder under the temporary folder that only this user can write, with
// the digest of the bytes written into it. What is then run or unpacked is this copy, so a file
// swapped at the original path after the check is never used. The folder goes with the last holder.
struct PrivateCopy {
    std::shared_ptr<QTemporaryDir> folder;
    QString path;                  // empty when no copy could be made
    std::optional<QString> sha256; // none when the original could not be read or the copy written
};
QCoro::Task<PrivateCopy> privateCopyOf(QString path);
