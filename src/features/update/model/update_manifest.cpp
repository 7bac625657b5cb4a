/*
 * Turns the JSON of a release manifest into an UpdateManifest, and an artifact's address and size
 * into a name for the disk and a label for the screen. UpdateManifest::fromJson tests the build
 * first, then puts together the zip and the installer from their own keys or from the shared
 * "url", "sha256" and "size", and reads the other fields once at least one of the two is usable.
 * An absent value becomes an empty text, zero or none, while a build, size or notes of the wrong
 * type throws.
 */
#include "features/update/model/update_manifest.h"

#include "core/json_read/json_read.h"

#include <QJsonArray>

#include <cmath>

namespace {

constexpr qint64 kMiB = 1048576;
constexpr int kMaxFileName = 100;

// A key set to null reads the same as a key left out.
bool absent(const QJsonValue& value) {
    return value.isUndefined() || value.isNull();
}

// The integer part of a number; 0 when absent.
qint64 wholeNumber(const QJsonValue& value, const char* key) {
    if (absent(value))
        return 0;
    if (!value.isDouble())
        throw UpdateManifestError(std::string("the manifest's \"") + key + "\" is not a number");
    return asInt(value);
}

QString textOf(const QJsonValue& value) {
    return absent(value) ? QString() : asStr(value);
}

std::optional<QDateTime> readDate(const QJsonValue& value) {
    if (absent(value))
        return std::nullopt;
    const QString text = asStr(value).trimmed();
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    // Text that reads as no date gives none instead of an error, so a bad date alone does not cost
    // the release.
    if (!at.isValid())
        at = QDateTime::fromString(text, Qt::ISODate);
    if (!at.isValid()) {
        const QDate day = QDate::fromString(text, Qt::ISODate);
        if (day.isValid())
            at = day.startOfDay();
    }
    return at.isValid() ? std::optional<QDateTime>(at) : std::nullopt;
}

} // namespace

std::optional<UpdateArtifact> UpdateArtifact::fromJson(const QJsonValue& hash, const QJsonValue& size,
                                                       const QJsonValue& address) {
    const QUrl url(textOf(address), QUrl::StrictMode);
    const QString digest = textOf(hash).toLower().trimmed();
    // 64 characters is the length of a SHA-256 in hexadecimal. The size is read after this test,
    // so one of the wrong type throws only for an artifact whose address and hash have passed.
    if (!url.isValid() || url.host().isEmpty() || digest.size() != 64)
        return std::nullopt;
    return UpdateArtifact{url, digest, wholeNumber(size, "size")};
}

QString safeUpdateFileName(const QString& lastSegment) {
    QString name;
    name.reserve(lastSegment.size());
    // Cuts characters out instead of replacing them: "my app(1).zip" becomes "myapp1.zip".
    for (const QChar c : lastSegment) {
        const char16_t u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' ||
            u == '_' || u == '-')
            name.append(c);
    }
    // Tested on what the cut has left: "../x" has become "..x" by now, starts with a dot and gives
    // "update".
    if (name.isEmpty() || name.startsWith(u'.') || name.size() > kMaxFileName)
        return QStringLiteral("update");
    return name;
}

QString UpdateArtifact::fileName() const {
    // Segments are split before they are decoded, so an encoded slash or backslash stays inside its
    // segment (and is then cut out).
    QString path = url.path(QUrl::FullyEncoded);
    if (path.startsWith(u'/'))
        path.remove(0, 1);
    if (path.isEmpty())
        return safeUpdateFileName({});
    // For the path "files/a%2Fb.exe" the last segment is "a%2Fb.exe", which decodes to "a/b.exe"
    // and is stored as "ab.exe".
    const QString last = path.section(u'/', -1);
    return safeUpdateFileName(QUrl::fromPercentEncoding(last.toUtf8()));
}

QString UpdateArtifact::sizeLabel() const {
    if (size < 1)
        return {};
    const double mib = double(size) / double(kMiB);
    // The unrounded value picks the form: 9.96 MiB still takes one decimal and reads "10.0 MB",
    // while 10.4 MiB reads "10 MB".
    if (mib >= 10)
        return QString::number(qint64(std::round(mib))) + QStringLiteral(" MB");
    return QString::number(mib, 'f', 1) + QStringLiteral(" MB");
}

std::optional<UpdateManifest> UpdateManifest::fromJson(const QJsonObject& json) {
    const QJsonValue build = json.value(QLatin1String("build"));
    if (absent(build))
        return std::nullopt;
    if (!build.isDouble())
        throw UpdateManifestError("the manifest's \"build\" is not a number");

    auto key = [&json](const char* name) { return json.value(QLatin1String(name)); };
    // Falls back key by key, so a manifest may give "zipUrl" and still leave the hash in "sha256".
    auto either = [&](const char* own, const char* single) {
        const QJsonValue value = key(own);
        return absent(value) ? key(single) : value;
    };
    // The shared keys describe one file, and the end of its address decides which: ".exe" in upper
    // or lower case makes it the installer, anything else the zip. They therefore fill in for one
    // of the two, not for both.
    const bool singleIsInstaller = textOf(key("url")).toLower().endsWith(QLatin1String(".exe"));

    std::optional<UpdateArtifact> zip;
    if (singleIsInstaller)
        zip = UpdateArtifact::fromJson(key("zipSha256"), key("zipSize"), key("zipUrl"));
    else
        zip = UpdateArtifact::fromJson(either("zipSha256", "sha256"), either("zipSize", "size"),
                                       either("zipUrl", "url"));

    auto installerKey = [&](const char* own, const char* single) {
        const QJsonValue value = key(own);
        if (!absent(value))
            return value;
        // Undefined reads as absent in UpdateArtifact::fromJson, so an installer without keys of
        // its own comes out as none when the shared file is the zip.
        return singleIsInstaller ? key(single) : QJsonValue(QJsonValue::Undefined);
    };
    const std::optional<UpdateArtifact> installer =
        UpdateArtifact::fromJson(installerKey("installerSha256", "sha256"),
                                 installerKey("installerSize", "size"), installerKey("installerUrl", "url"));

    // One usable file is enough; which one a machine takes is settled when it downloads.
    if (!zip && !installer)
        return std::nullopt;

    UpdateManifest manifest;
    manifest.build = asInt(build);
    manifest.zip = zip;
    manifest.installer = installer;
    manifest.version = textOf(key("version"));

    const QJsonValue notes = key("notes");
    if (!absent(notes) && !notes.isArray())
        throw UpdateManifestError("the manifest's \"notes\" is not a list");
    for (const QJsonValue line : notes.toArray()) {
        const QString text = (absent(line) ? QString() : asStr(line)).trimmed();
        if (!text.isEmpty())
            manifest.notes << text;
    }

    manifest.publishedAt = readDate(key("publishedAt"));
    manifest.minBuild = wholeNumber(key("minBuild"), "minBuild");
    return manifest;
}
