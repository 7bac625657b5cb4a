#include "core/support/kept_picture.h"

#include "platform/platform.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace {

constexpr quint32 kMagic = 0x4B505831; // "KPX1"
constexpr qint64 kHeaderBytes = 4 + 16 + 4 * 7;
constexpr int kLargestSide = 16384; // beyond any screen: a header saying more is not believed

// What a kept file says of itself, before its pixels.
struct Header {
    QByteArray source; // MD5 of the original's bytes
    qint32 targetWidth = 0;
    qint32 targetHeight = 0;
    qint32 mode = 0;
    qint32 width = 0;
    qint32 height = 0;
    qint32 format = 0;
    qint32 bytesPerLine = 0;
};

QByteArray sourceDigest(const QString& path) {
    QFile original(path);
    if (!original.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(original.readAll(), QCryptographicHash::Md5);
}

} // namespace

namespace KeptPicture {

QImage decode(const QString& path, QSize target, Qt::AspectRatioMode mode) {
    // The format named and taken as it stands: otherwise Qt loads every image plugin to ask it.
    QImageReader reader(path, QFileInfo(path).suffix().toLatin1());
    reader.setAutoDetectImageFormat(false);
    const QSize full = reader.size();
    if (full.isEmpty() || target.isEmpty())
        return {};
    const QSize wanted = full.scaled(target, mode);
    if (reader.supportsOption(QImageIOHandler::ScaledSize))
        reader.setScaledSize(wanted);
    QImage image = reader.read();
    if (!image.isNull() && image.size() != wanted)
        image = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

QString keptFile(const QString& path, const QString& use) {
    const QString folder = appDataFolder();
    if (folder.isEmpty())
        return {};
    const QString name = QFileInfo(path).fileName() + (use.isEmpty() ? QString() : u'.' + use);
    return folder + QStringLiteral("/cache/") + name + QStringLiteral(".pixels");
}

} // namespace KeptPicture

namespace {

// The copy in `kept`; when `wanted` is given, only one made for that size and mode, told from the
// header before any pixels are read.
KeptPicture::Ahead readKept(const QString& path, const QString& kept, const QSize* wanted,
                            Qt::AspectRatioMode wantedMode) {
    if (kept.isEmpty())
        return {};
    QFile file(kept);
    if (!file.open(QIODevice::ReadOnly) || file.size() < kHeaderBytes)
        return {};
    QDataStream in(file.read(kHeaderBytes));
    in.setByteOrder(QDataStream::LittleEndian);
    quint32 magic = 0;
    Header header;
    header.source.resize(16);
    in >> magic;
    in.readRawData(header.source.data(), 16);
    in >> header.targetWidth >> header.targetHeight >> header.mode >> header.width >> header.height >>
        header.format >> header.bytesPerLine;
    if (in.status() != QDataStream::Ok || magic != kMagic || header.targetWidth <= 0 ||
        header.targetHeight <= 0 || header.mode < Qt::IgnoreAspectRatio ||
        header.mode > Qt::KeepAspectRatioByExpanding || header.width <= 0 || header.height <= 0 ||
        header.width > kLargestSide || header.height > kLargestSide ||
        header.format <= QImage::Format_Invalid || header.format >= QImage::NImageFormats)
        return {};
    if (wanted && (QSize(header.targetWidth, header.targetHeight) != *wanted || header.mode != int(wantedMode)))
        return {}; // made for another size
    if (file.size() != kHeaderBytes + qint64(header.bytesPerLine) * header.height)
        return {}; // cut short, or more than a picture
    // Last, as it reads the original: a copy of other bytes is stale.
    if (header.source != sourceDigest(path))
        return {};
    QImage image(header.width, header.height, QImage::Format(header.format));
    if (image.isNull() || image.bytesPerLine() != header.bytesPerLine)
        return {};
    if (file.read(reinterpret_cast<char*>(image.bits()), image.sizeInBytes()) != image.sizeInBytes())
        return {};
    return {std::move(image), QSize(header.targetWidth, header.targetHeight),
            Qt::AspectRatioMode(header.mode)};
}

} // namespace

namespace KeptPicture {

Ahead readAhead(const QString& path, const QString& kept) {
    return readKept(path, kept, nullptr, Qt::IgnoreAspectRatio);
}

QImage Ahead::at(QSize wanted, Qt::AspectRatioMode wantedMode) const {
    return wanted == target && wantedMode == mode ? image : QImage();
}

QImage read(const QString& path, QSize target, Qt::AspectRatioMode mode, const QString& use) {
    return readKept(path, keptFile(path, use), &target, mode).image;
}

void keep(const QString& path, QSize target, Qt::AspectRatioMode mode, const QImage& image, const QString& use) {
    const QString kept = keptFile(path, use);
    const QByteArray source = sourceDigest(path);
    if (kept.isEmpty() || image.isNull() || source.size() != 16 || !QDir().mkpath(QFileInfo(kept).path()))
        return;
    QByteArray header;
    {
        QDataStream out(&header, QIODevice::WriteOnly);
        out.setByteOrder(QDataStream::LittleEndian);
        out << kMagic;
        out.writeRawData(source.constData(), 16);
        out << qint32(target.width()) << qint32(target.height()) << qint32(mode) << qint32(image.width())
            << qint32(image.height()) << qint32(image.format()) << qint32(image.bytesPerLine());
    }
    // Written aside and put in place in one step: a reader finds the old copy or the new one whole.
    const QString part = kept + QStringLiteral(".part") + QString::number(QCoreApplication::applicationPid());
    QFile file(part);
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(header) == header.size() &&
                   file.write(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()) ==
                       image.sizeInBytes();
    file.close();
    written = written && file.error() == QFileDevice::NoError;
    if (!written || !replaceFile(part, kept))
        removeFile(part);
}

} // namespace KeptPicture
