#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <stdexcept>

// A manifest whose numbers or notes are of the wrong type. The update service takes it as a failed
// check, never as "nothing newer".
class UpdateManifestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One downloadable file of a release.
struct UpdateArtifact {
    QUrl url;        // absolute, with a host
    QString sha256;  // lower-case, 64 characters
    qint64 size = 0; // bytes; 0 when unknown

    // The hash, the size and the address as the manifest gives them (each may be undefined or null).
    // None when the address does not read or has no host, or the hash is not 64 characters long.
    // Throws UpdateManifestError when the size is there but not a number.
    static std::optional<UpdateArtifact> fromJson(const QJsonValue& hash, const QJsonValue& size,
                                                  const QJsonValue& address);

    // The name the download is stored under: the address's last path segment cut down to
    // [A-Za-z0-9._-] and at most 100 characters, never "", "." or ".." nor with a leading dot, else
    // "update". The manifest comes from outside, so this is the only name ever used on disk.
    QString fileName() const;
    // "" below one byte; "5.0 MB" below 10 MiB; "11 MB" from 10 MiB on.
    QString sizeLabel() const;

    bool operator==(const UpdateArtifact&) const = default;
};

// The file name that a last path segment gives on disk (see UpdateArtifact::fileName).
QString safeUpdateFileName(const QString& lastSegment);

// One published release.
struct UpdateManifest {
    QString version;
    qint64 build = 0;
    std::optional<UpdateArtifact> zip;
    std::optional<UpdateArtifact> installer;
    QStringList notes;
    std::optional<QDateTime> publishedAt;
    qint64 minBuild = 0;

    // None when the document names no build or offers no usable file. Throws UpdateManifestError
    // when "build", "minBuild" or a size is not a number, or "notes" is not a list.
    static std::optional<UpdateManifest> fromJson(const QJsonObject& json);

    bool operator==(const UpdateManifest&) const = default;
};
