#pragma once

// A program folder in a test: files written and read back, and everything it holds, byte for byte.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTest>

namespace program_folder {

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(bytes);
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every file under the folder, hidden ones too, with its bytes, by relative path; the files named in
// `leaveOut` are looked at on their own.
inline QMap<QString, QByteArray> contentsOf(const QString& folder, const QStringList& leaveOut = {}) {
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!leaveOut.contains(QFileInfo(path).fileName()))
            files.insert(QDir(folder).relativeFilePath(path), readFile(path));
    }
    return files;
}

// A Windows program folder as a swap finds it: the program, a library, a plugin in a folder of its
// own, and a file of the restaurant's that no update brings.
inline void writeInstalledBuild(const QString& app) {
    writeFile(app + "/kelvanetill.exe", "old exe");
    writeFile(app + "/Qt6Core.dll", "old core");
    writeFile(app + "/plugins/platforms/qwindows.dll", "old plugin");
    writeFile(app + "/notes.txt", "kept");
}

} // namespace program_folder
