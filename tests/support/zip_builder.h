#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Builds real zip archives for the update tests, names as given (also hostile ones).
struct ZipEntry {
    QString name;
    QByteArray data;
    bool folder = false;  // a folder entry ("name/")
    bool symlink = false; // a Unix symbolic link to `data`
    int mode = 0;         // Unix permission bits of a file made on Unix (0: libzip's own default)
};

// Writes the archive; false (with a warning) when libzip refuses.
bool writeZip(const QString& path, const QList<ZipEntry>& entries);
// The archive's bytes.
QByteArray zipBytes(const QList<ZipEntry>& entries);
