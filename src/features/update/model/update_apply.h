#pragma once

#include <QList>
#include <QPair>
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

// Starts the program (default: the running one) detached, in its own folder, without arguments, and
// gives its process id. Throws UpdateApplyError when it cannot be started.
QCoro::Task<qint64> relaunchApp(std::optional<QString> executable = std::nullopt);

// Checks every entry of a zip (no absolute path, drive letter or ":", no ".." segment, no symbolic
// link, nothing that lands outside `target`) and only then unpacks all of it into `target`. A file
// keeps the permission bits its entry carries from a Unix system (no set-uid or set-gid, masked by the
// umask), so a program stays runnable; other entries get the usual bits. Returns the reason when the
// zip is refused or cannot be read; then nothing was written, or what was written lies inside
// `target` only. Blocking; runs on the thread pool.
std::optional<QString> unpackZipInto(const QString& zipPath, const QString& target);

// What a swap changes in a program folder, planned before the first file moves, enough to put it back
// from any point of it: a file counts as moved when its parked name or its target holds it.
struct AppliedUpdate {
    QString root;
    QStringList placed;                    // the targets of the new files, in order
    QList<QPair<QString, QString>> parked; // (parked file, the path it came from), in order
    QStringList madeFolders;               // folders made for new files, parents first
};

// Swaps the files of the zip into the program folder, parking each old file as ".old" (or ".old-"
// and the time in milliseconds when a parked file of that name is still there: a parked file is
// never deleted here, it may be the only copy of a program that starts). Every parked name is noted
// in the program folder's record first, so the sweep removes only those, and the whole plan goes
// into the trial record (update_trial.h) under the release's build and version, so that a till
// killed half-way still finds the way back. A folder with an earlier update not yet finished or put
// back is refused. The zip is copied where only this user can write and hashed as it is copied; a
// copy that differs from `expectedSha256` is refused (UpdateFileChanged) and only that copy is
// unpacked. On any failure the folder is restored and UpdateApplyError raised.
QCoro::Task<AppliedUpdate> applyZipUpdate(QString zipPath, QString expectedSha256, int build = 0,
                                          QString version = QString());
// The same over a given program folder and program file name.
QCoro::Task<AppliedUpdate> applyZipUpdateIn(QString appRoot, QString programName, QString zipPath,
                                            QString expectedSha256, int build = 0,
                                            QString version = QString());

// Puts the program folder back as it was before the swap, from wherever the swap got to: each new
// file goes (deleted, or when that fails moved aside under a parked name and noted for the sweep)
// and each parked file is renamed back, the last first; the folders made for it are removed when
// empty, the record forgets what came back, and the trial record goes once all is back. Answers
// whether every file went back.
bool undoAppliedUpdate(const AppliedUpdate& applied);

// The full path of `relative` inside the folder, or none when it would lead outside it (absolute, a
// drive letter or ":", a ".." segment).
std::optional<QString> pathInside(const QString& root, const QString& relative);

// Whether anything is at `path`, a dangling link included.
bool pathPresent(const QString& path);

// The record of parked files in a program folder: one path relative to the folder per line.
QString parkedRecordOf(const QString& appRoot);
// The parked files the record names that lie in the folder, as full paths. Lines that name something
// outside the folder or not a parked name are left out.
QStringList recordedParkedFiles(const QString& appRoot);
// Rewrites the record with only the files it names that are still there; removes it when none is.
void pruneParkedRecord(const QString& appRoot);
