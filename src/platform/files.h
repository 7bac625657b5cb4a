#pragma once

#include <QFile>
#include <QString>

// File steps whose behaviour differs on Windows: a running program's files there can be renamed but
// not deleted or replaced. These are the real implementations; callers go through platform.h so that
// tests can make a file act locked.

// The system's temporary folder.
QString systemTempFolder();

// Deletes one file; false when it is still there.
bool systemRemoveFile(const QString& path);

// Renames a file within its volume; false when the target exists or the rename fails.
bool systemRenameFile(const QString& from, const QString& to);

// Renames a file over another of the same volume in one step, replacing it when present.
bool systemReplaceFile(const QString& from, const QString& to);

// The per-user install's executable, "Programs\Kelvane POS\kelvanetill.exe" under the folder that
// LOCALAPPDATA names; empty when that variable is not set or empty.
QString systemPerUserInstallPath();

// Creates a new file (none may be there) and opens `file` on it for writing. On Unix it gets the
// permission bits given (set-uid, set-gid and sticky bits dropped), masked by the process's umask as
// every file creation is; Windows has no such bits and ignores them.
bool openNewFile(QFile& file, const QString& path, int unixPermissions);
