#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>

// A swap that could not be done; the program folder was put back before it was raised.
class UpdateApplyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The downloaded file no longer has the digest it was verified with.
class UpdateFileChanged : public UpdateApplyError {
public:
    using UpdateApplyError::UpdateApplyError;
};

// The folder of the running program.
QString appRoot();

// Whether files can be made and deleted in the program folder (through a probe file). Never fails.
bool appRootIsWritable();
bool folderIsWritable(const QString& folder);

// Whether the program runs from a developer's build output ("\build\windows\" in its folder's path,
// in any letter case and with either slash).
bool runningFromBuildFolder();
bool isBuildFolder(const QString& folder);

// The per-user install's executable; none when LOCALAPPDATA is not set. Whether it exists is not
// tested.
std::optional<QString> perUserInstallExe();

// Starts the program (default: the running one) detached, in its own folder, without arguments.
// Throws UpdateApplyError when it cannot be started.
QCoro::Task<> relaunchApp(std::optional<QString> executable = std::nullopt);

// Checks every entry of a zip (no absolute path, drive letter or ":", no ".." segment, no symbolic
// link, nothing that lands outside `target`) and only then unpacks all of it into `target`. Returns
// the reason when the zip is refused or cannot be read; then nothing was written, or what was
// written lies inside `target` only. Blocking; runs on the thread pool.
std::optional<QString> unpackZipInto(const QString& zipPath, const QString& target);

// Swaps the files of the zip into the program folder, parking each old file as ".old" (or ".old-"
// and the time in milliseconds when a left-over ".old" is locked). The zip is hashed again first and
// refused (UpdateFileChanged) when it differs from `expectedSha256`. On any failure the folder is
// restored and UpdateApplyError raised.
QCoro::Task<> applyZipUpdate(QString zipPath, QString expectedSha256);
// The same over a given program folder and program file name.
QCoro::Task<> applyZipUpdateIn(QString appRoot, QString programName, QString zipPath, QString expectedSha256);
