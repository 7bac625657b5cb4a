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
};

// Writes the archive; false (with a warning) when libzip refuses.
bool writeZip(const QString& path, const QList<ZipEntry>& entries);
// The archive's bytes.
QByteArray zipBytes(const QList<ZipEntry>& entries);
