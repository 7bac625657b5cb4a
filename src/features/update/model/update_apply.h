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

// Starts the program (default: the running one) detached, in its own folder, without arguments.
// Throws UpdateApplyError when it cannot be started.
QCoro::Task<> relaunchApp(std::optional<QString> executable = std::nullopt);

// Checks every entry of a zip (no absolute path, drive letter or ":", no ".." segment, no symbolic
// link, nothing that lands outside `target`) and only then unpacks all of it into `target`. A file
// keeps the permission bits its entry carries from a Unix system (no set-uid or set-gid, masked by the
// umask), so a program stays runnable; other entries get the usual bits. Returns the reason when the
// zip is refused or cannot be read; then nothing was written, or what was written lies inside
// `target` only. Blocking; runs on the thread pool.
std::optional<QString> unpackZipInto(const QString& zipPath, const QString& target);

// What a swap changed in a program folder, enough to put it back.
struct AppliedUpdate {
    QString root;
    QStringList placed;                    // new files moved in, in order
    QList<QPair<QString, QString>> parked; // (parked file, the path it came from), in order
    QStringList madeFolders;               // folders made for new files, parents first
};

// Swaps the files of the zip into the program folder, parking each old file as ".old" (or ".old-"
// and the time in milliseconds when a parked file of that name is still there: a parked file is
// never deleted here, it may be the only copy of a program that starts). Every parked name is noted
// in the program folder's record first, so the sweep at the next start removes only those. The zip
// is copied where only this user can write and hashed as it is copied; a copy that differs from
// `expectedSha256` is refused (UpdateFileChanged) and only that copy is unpacked. On any failure the
// folder is restored and UpdateApplyError raised.
QCoro::Task<AppliedUpdate> applyZipUpdate(QString zipPath, QString expectedSha256);
// The same over a given program folder and program file name.
QCoro::Task<AppliedUpdate> applyZipUpdateIn(QString appRoot, QString programName, QString zipPath,
                                            QString expectedSha256);

// Puts the program folder back as it was before the swap: each new file deleted and each parked file
// renamed back (the last first), the folders made for it removed when empty, and the record forgets
// what came back. Answers whether every file went back.
bool undoAppliedUpdate(const AppliedUpdate& applied);

// The record of parked files in a program folder: one path relative to the folder per line.
QString parkedRecordOf(const QString& appRoot);
// The parked files the record names that lie in the folder, as full paths. Lines that name something
// outside the folder or not a parked name are left out.
QStringList recordedParkedFiles(const QString& appRoot);
// Rewrites the record with only the files it names that are still there; removes it when none is.
void pruneParkedRecord(const QString& appRoot);
