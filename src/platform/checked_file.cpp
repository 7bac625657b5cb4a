/*
 * Saves files in two ways, by replacing the whole contents or by adding at the end, and gives back
 * nullopt on success or the first fault met. Both ways take their open, write, flush and rename
 * from the platform's FileSteps, whose default constructor fills in the system functions here. A
 * later step runs only when the one before it succeeded, and the cleanup depends on the way: a
 * replacement drops its side file, an append shortens the file to its old size.
 */
#include "platform/checked_file.h"

#include "platform/platform.h"

#include <QDir>
#include <QFileInfo>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// The code the system gave for the failure, as errno or GetLastError() holds it right after.
int lastSystemError() {
#ifdef _WIN32
    return int(GetLastError());
#else
    return errno;
#endif
}

#if defined(_WIN32) && !defined(ERROR_DISK_QUOTA_EXCEEDED)
// Older MinGW headers lack it; its value is fixed by the system.
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif

bool meansNoRoom(int code) {
#ifdef _WIN32
    return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL || code == ERROR_DISK_QUOTA_EXCEEDED ||
           code == ERROR_FILE_TOO_LARGE;
#else
    return code == ENOSPC || code == EDQUOT || code == EFBIG;
#endif
}

// Takes the code as an argument, so the caller must read it right after the failing call, before
// another call overwrites it. The full-disk flag and the text then both come from that same code.
FileFault faultOf(FileStep step, int code) {
    return FileFault{step, meansNoRoom(code), qt_error_string(code)};
}

FileStepResult systemOpen(QFile& file, QIODevice::OpenMode mode, [[maybe_unused]] int unixPermissions) {
#ifdef _WIN32
    if (!file.open(mode | QIODevice::Unbuffered)) {
        const int code = lastSystemError();
        return FileFault{FileStep::open, meansNoRoom(code), file.errorString()};
    }
    return std::nullopt;
#else
    int flags = O_CLOEXEC;
    // ReadWrite is the ReadOnly and WriteOnly bits together, so both must be present; a plain
    // non-zero test would also match a file opened for reading only.
    if ((mode & QIODevice::ReadWrite) == QIODevice::ReadWrite)
        flags |= O_RDWR;
    else if (mode & QIODevice::WriteOnly)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    // ReadWrite carries the WriteOnly bit too, so an append also makes a missing file, unless
    // ExistingOnly is set.
    if ((mode & QIODevice::WriteOnly) && !(mode & QIODevice::ExistingOnly))
        flags |= O_CREAT;
    // O_EXCL makes the open fail when the name is already taken, so an existing file is never
    // written into.
    if (mode & QIODevice::NewOnly)
        flags |= O_EXCL | O_NOFOLLOW;
    if (mode & QIODevice::Truncate)
        flags |= O_TRUNC;
    if (mode & QIODevice::Append)
        flags |= O_APPEND;
    const int handle =
        ::open(QFile::encodeName(file.fileName()).constData(), flags, mode_t(unixPermissions) & 0777);
    if (handle < 0)
        return faultOf(FileStep::open, lastSystemError());
    // Creating, truncating and refusing an existing name were settled by the system's open, so
    // only the access and append bits are passed on to Qt.
    const QIODevice::OpenMode kept =
        (mode & (QIODevice::ReadWrite | QIODevice::Append)) | QIODevice::Unbuffered;
    // From here on closing the QFile closes the handle as well. When Qt refuses the handle it has
    // not taken it over, so it is closed by hand.
    if (!file.open(handle, kept, QFileDevice::AutoCloseHandle)) {
        ::close(handle);
        return FileFault{FileStep::open, false, file.errorString()};
    }
    return std::nullopt;
#endif
}

FileStepResult systemWrite(QFile& file, QByteArrayView bytes) {
    const char* data = bytes.data();
    qsizetype left = bytes.size();
#ifdef _WIN32
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    if (handle == INVALID_HANDLE_VALUE)
        return faultOf(FileStep::write, ERROR_INVALID_HANDLE);
    while (left > 0) {
        // WriteFile takes a 32-bit count, so large data goes in pieces of at most 1 GiB: 2.5 GiB
        // is sent as 1, 1 and 0.5.
        constexpr qsizetype kMostAtOnce = qsizetype(1) << 30;
        const DWORD chunk = DWORD(left > kMostAtOnce ? kMostAtOnce : left);
        DWORD written = 0;
        if (!WriteFile(handle, data, chunk, &written, nullptr))
            return faultOf(FileStep::write, lastSystemError());
        if (written == 0)
            return faultOf(FileStep::write, ERROR_DISK_FULL);
        data += written;
        left -= written;
    }
#else
    // The system may take only part of the bytes. With 100 to write and 60 taken, the next round
    // starts 60 further on with 40 left.
    while (left > 0) {
        const ssize_t written = ::write(file.handle(), data, size_t(left));
        if (written < 0) {
            // A signal came in before anything was written; the same bytes are tried again.
            if (errno == EINTR)
                continue;
            return faultOf(FileStep::write, lastSystemError());
        }
        // No progress and no error would keep this loop going forever, so it is reported as a full
        // disk.
        if (written == 0)
            return faultOf(FileStep::write, ENOSPC);
        data += written;
        left -= written;
    }
#endif
    return std::nullopt;
}

FileStepResult systemFlush(QFile& file, Durability durability) {
    // The writes went straight to the system; only the disk is left to wait for.
    if (durability == Durability::withTheSystem)
        return std::nullopt;
#ifdef _WIN32
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    if (handle == INVALID_HANDLE_VALUE || !FlushFileBuffers(handle))
        return faultOf(FileStep::flush, lastSystemError());
#else
    // A file system that cannot sync (EINVAL) has nothing more to wait for.
    if (::fdatasync(file.handle()) != 0 && errno != EINVAL)
        return faultOf(FileStep::flush, lastSystemError());
#endif
    return std::nullopt;
}

FileStepResult systemRename(const QString& from, const QString& to) {
#ifdef _WIN32
    const std::wstring source = QDir::toNativeSeparators(from).toStdWString();
    const std::wstring target = QDir::toNativeSeparators(to).toStdWString();
    if (!MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return faultOf(FileStep::rename, lastSystemError());
#else
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return faultOf(FileStep::rename, lastSystemError());
#endif
    return std::nullopt;
}

} // namespace

QString fileStepName(FileStep step) {
    switch (step) {
    case FileStep::open:
        return QStringLiteral("open");
    case FileStep::write:
        return QStringLiteral("write");
    case FileStep::flush:
        return QStringLiteral("flush");
    // Leaves the switch for the return below, which also answers for a value outside the enum.
    case FileStep::rename:
        break;
    }
    return QStringLiteral("rename");
}

QString FileFault::describe(const QString& what) const {
    return QStringLiteral("could not save ") + what + QStringLiteral(": the ") + fileStepName(step) +
           QStringLiteral(" failed (") + reason + u')';
}

FileSteps::FileSteps() : open(systemOpen), write(systemWrite), flush(systemFlush), rename(systemRename) {}

FileStepResult replaceWholeFile(const QString& path, QByteArrayView bytes, int unixPermissions) {
    const FileSteps& steps = platform().fileSteps;
    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(folder);
    // The side file sits in the same folder, hence normally on the same file system, which a
    // rename in one step needs.
    const QString next = path + QStringLiteral(".new");
    // A new file of its own, made with the permissions asked for: one left by a crash goes first.
    QFile::remove(next);
    QFile file(next);
    FileStepResult fault = steps.open(file, QIODevice::WriteOnly | QIODevice::NewOnly, unixPermissions);
    if (fault)
        return fault;
    fault = steps.write(file, bytes);
    if (!fault)
        fault = steps.flush(file, Durability::onDisk);
    // Closed before the rename, because Windows does not normally rename a file that is still
    // open.
    file.close();
    if (!fault)
        fault = steps.rename(next, path);
    if (fault) {
        QFile::remove(next);
        return fault;
    }
    syncFolder(folder);
    return std::nullopt;
}

namespace {

FileStepResult append(const QString& path, QByteArrayView bytes, Durability durability, int unixPermissions,
                      bool asLines) {
    const FileSteps& steps = platform().fileSteps;
    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(folder);
    // Asked before the open, which makes a missing file and would hide that the name is new.
    const bool existed = QFileInfo::exists(path);
    QFile file(path);
    FileStepResult fault = steps.open(file, QIODevice::ReadWrite, unixPermissions);
    if (fault)
        return fault;
    // Serves twice: as the place where the new bytes start and as the length to cut back to after
    // a failure.
    const qint64 size = file.size();
    // Declared out here because `bytes` is only a view and may point into it until the write is
    // done.
    QByteArray ended;
    if (asLines && size > 0) {
        char last = 0;
        if (!file.seek(size - 1) || file.read(&last, 1) != 1)
            return FileFault{FileStep::open, false, file.errorString()};
        // A file holding "a\nb" has size 3 and ends in 'b', so adding "c\n" writes "\nc\n" and
        // gives the lines a, b and c.
        if (last != '\n') {
            // The cut line stays a line of its own.
            ended = QByteArray(1, '\n') + bytes.toByteArray();
            bytes = ended;
        }
    }
    // The file is not opened in append mode, so the position decides where the bytes land, and
    // reading the last byte may have moved it.
    if (!file.seek(size))
        return FileFault{FileStep::write, false, file.errorString()};
    fault = steps.write(file, bytes);
    if (!fault)
        fault = steps.flush(file, durability);
    if (fault) {
        file.resize(size); // no half line left for the next append
        return fault;
    }
    file.close();
    // Only a new file adds a name to the folder; growing an existing one leaves its entry as it
    // was.
    if (!existed)
        syncFolder(folder);
    return std::nullopt;
}

} // namespace

FileStepResult appendToFile(const QString& path, QByteArrayView bytes, Durability durability,
                            int unixPermissions) {
    return append(path, bytes, durability, unixPermissions, false);
}

FileStepResult appendLines(const QString& path, QByteArrayView lines, Durability durability,
                           int unixPermissions) {
    return append(path, lines, durability, unixPermissions, true);
}

void syncFolder([[maybe_unused]] const QString& folder) {
#ifndef _WIN32
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#endif
}
