/*
 * Wraps Qt, Win32 and POSIX file calls so that a failure comes back as false or an empty path.
 * Each step has its own rule for a file that is missing or already there.
 */
#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#endif

QString systemTempFolder() {
    return QDir::tempPath();
}

// A file that was never there counts as removed, so repeating the call succeeds.
bool systemRemoveFile(const QString& path) {
    return QFile::remove(path) || !QFileInfo::exists(path);
}

bool systemRenameFile(const QString& from, const QString& to) {
    // exists() follows links and is false for one whose target is gone, so the link itself is
    // tested too.
    if (QFileInfo::exists(to) || QFileInfo(to).isSymLink())
        return false;
    return QFile::rename(from, to);
}

bool systemReplaceFile(const QString& from, const QString& to) {
#ifdef _WIN32
    const std::wstring source = QDir::toNativeSeparators(from).toStdWString();
    const std::wstring target = QDir::toNativeSeparators(to).toStdWString();
    return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

QString systemPerUserInstallPath() {
    // A value of blanks only is treated as not set.
    const QString base = qEnvironmentVariable("LOCALAPPDATA").trimmed();
    if (base.isEmpty())
        return {};
    // LOCALAPPDATA is a Windows path whichever system reads it.
    return QDir::cleanPath(QString(base).replace(u'\\', u'/')) +
           QStringLiteral("/Programs/Kelvane POS/kelvanetill.exe");
}

bool openNewFile(QFile& file, const QString& path, int unixPermissions) {
    file.setFileName(path);
#ifdef _WIN32
    Q_UNUSED(unixPermissions);
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
#else
    // The kernel applies the umask to the bits given at creation, as for any other new file.
    const mode_t mode = mode_t(unixPermissions) & 0777;
    // O_EXCL makes the call fail when the path exists, and O_CLOEXEC keeps the descriptor out of
    // programs started later.
    const int handle = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (handle < 0)
        return false;
    // Once open, the QFile owns the descriptor and closes it; until then it has to be closed here.
    if (!file.open(handle, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(handle);
        return false;
    }
    return true;
#endif
}
