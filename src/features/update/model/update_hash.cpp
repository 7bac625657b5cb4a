#include "features/update/model/update_hash.h"

#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/evp.h>

#include <qcoro/qcorofuture.h>

#include <memory>
#include <vector>

namespace {

// Large reads keep the per-call cost of the file and the digest small next to the hashing itself.
constexpr qint64 kReadChunk = 4 * 1024 * 1024;

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Reads `in` to its end, hashing every chunk and writing it to `out` when one is given; none on any
// failure.
std::optional<QString> digestOf(QFile& in, QFile* out) {
    DigestContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    std::vector<char> chunk(kReadChunk);
    for (;;) {
        const qint64 read = in.read(chunk.data(), kReadChunk);
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            break;
        if (out && out->write(chunk.data(), read) != read)
            return std::nullopt;
        if (EVP_DigestUpdate(context.get(), chunk.data(), size_t(read)) != 1)
            return std::nullopt;
    }
    if (out && !out->flush())
        return std::nullopt;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return std::nullopt;
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

// Streams `source` into the new file `target`, hashing what is written; none on any failure.
std::optional<QString> copyAndHashNow(const QString& source, const QString& target) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    QFile out;
    // Owner only, and runnable: the copy of an installer is started as it is.
    if (!openNewFile(out, target, 0700))
        return std::nullopt;
    return digestOf(in, &out);
}

} // namespace

std::optional<QString> sha256OfFileNow(const QString& path) {
    QFile file(path);
    // Unbuffered: each read lands straight in our chunk, without a copy through Qt's buffer.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    return digestOf(file, nullptr);
}

QCoro::Task<std::optional<QString>> sha256OfFile(QString path) {
    QFuture<std::optional<QString>> future = QtConcurrent::run([path] { return sha256OfFileNow(path); });
    const std::optional<QString> digest = co_await future;
    co_return digest;
}

QCoro::Task<bool> fileHashMatches(QString path, QString expected) {
    QCoro::Task<std::optional<QString>> hashing = sha256OfFile(std::move(path));
    const std::optional<QString> digest = co_await std::move(hashing);
    co_return digest&&* digest == expected.toLower();
}

QCoro::Task<PrivateCopy> privateCopyOf(QString path) {
    PrivateCopy copy;
    const QString temp = tempFolder();
    if (!QDir().mkpath(temp))
        co_return copy;
    // A fresh folder of our own (mode 0700 on Unix, the user's own temporary folder on Windows):
    // nobody else can put another file where the copy lies.
    copy.folder =
        std::make_shared<QTemporaryDir>(QDir(temp).filePath(QStringLiteral("kelvanetill-run-XXXXXX")));
    if (!copy.folder->isValid())
        co_return copy;
    const QString target = copy.folder->filePath(QFileInfo(path).fileName());
    QFuture<std::optional<QString>> copying =
        QtConcurrent::run([path, target] { return copyAndHashNow(path, target); });
    copy.sha256 = co_await copying;
    if (copy.sha256)
        copy.path = target;
    co_return copy;
}
