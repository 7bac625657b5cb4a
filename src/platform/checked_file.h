#pragma once

#include <QByteArrayView>
#include <QFile>
#include <QString>

#include <functional>
#include <optional>

// Every file the till keeps is written through here, and every step is checked: a store never takes
// a write for done when the disk refused part of it, and never puts a short file in place of a good
// one.

// How far a journal write gets before it answers: onto the disk, so that it survives a power cut,
// or only into the system's hands, so that it survives the till's own crash or kill and reaches the
// disk a few seconds later. The second costs no wait for the disk.
enum class Durability { onDisk, withTheSystem };

// The steps of a file write, in their order.
enum class FileStep { open, write, flush, rename };
QString fileStepName(FileStep step);

// Why a step failed.
struct FileFault {
    FileStep step = FileStep::write;
    // The disk, or this user's share of it, is full (or the file may grow no further).
    bool noRoom = false;
    // The system's words.
    QString reason;

    // "could not save <what>: the <step> failed (<reason>)", for the log.
    QString describe(const QString& what) const;
};

using FileStepResult = std::optional<FileFault>;

// The steps as the system does them. They sit in the platform bundle, so that a test can make one
// fail as a full disk or a read-only folder would.
struct FileSteps {
    // Opens `file` (named already) with `mode`; a new file gets `unixPermissions` (masked by the
    // umask; ignored on Windows). Writes go straight to the system, without a buffer of Qt's.
    std::function<FileStepResult(QFile& file, QIODevice::OpenMode mode, int unixPermissions)> open;
    // All of `bytes` at the file's position; a part written before a failure stays in the file.
    std::function<FileStepResult(QFile& file, QByteArrayView bytes)> write;
    // Onto the disk, or (withTheSystem) nothing more than the write already did.
    std::function<FileStepResult(QFile& file, Durability durability)> flush;
    // Renames `from` over `to` in one step, replacing it.
    std::function<FileStepResult(const QString& from, const QString& to)> rename;

    FileSteps();
};

// Writes `bytes` as the whole new contents of `path`: into a new file beside it, onto the disk, then
// renamed over `path` in one step (its folder is made when missing). Whichever step fails, `path`
// keeps what it held and the new file is removed.
FileStepResult replaceWholeFile(const QString& path, QByteArrayView bytes, int unixPermissions = 0666);

// Adds `bytes` at the end of `path` (made when missing). When a step fails the file is cut back to
// its size before, as far as the system lets it.
FileStepResult appendToFile(const QString& path, QByteArrayView bytes, Durability durability,
                            int unixPermissions = 0666);
// The same for whole lines: a last line a kill left without its end is ended first, so that the
// first new line is not glued to it.
FileStepResult appendLines(const QString& path, QByteArrayView lines, Durability durability,
                           int unixPermissions = 0666);

// A new or renamed name in a folder survives a power cut only once the folder is synced too (on
// Windows the rename writes through). Best effort.
void syncFolder(const QString& folder);
