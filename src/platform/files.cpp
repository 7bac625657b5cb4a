#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdio>
#endif

QString systemTempFolder() {
    return QDir::tempPath();
}

bool systemRemoveFile(const QString& path) {
    return QFile::remove(path) || !QFileInfo::exists(path);
}

bool systemRenameFile(const QString& from, const QString& to) {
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
    const QString base = qEnvironmentVariable("LOCALAPPDATA").trimmed();
    if (base.isEmpty())
        return {};
    // LOCALAPPDATA is a Windows path whichever system reads it.
    return QDir::cleanPath(QString(base).replace(u'\\', u'/')) +
           QStringLiteral("/Programs/Kelvane POS/kelvanetill.exe");
}
