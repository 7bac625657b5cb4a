#include "features/update/model/update_hash.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/evp.h>

#include <qcoro/qcorofuture.h>

#include <memory>
#include <vector>

namespace {

// Large reads keep the per-call cost of the file and the digest small next to the hashing itself.
constexpr qint64 kReadChunk = 4 * 1024 * 1024;

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

} // namespace

std::optional<QString> sha256OfFileNow(const QString& path) {
    QFile file(path);
    // Unbuffered: each read lands straight in our chunk, without a copy through Qt's buffer.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    DigestContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    std::vector<char> chunk(kReadChunk);
    for (;;) {
        const qint64 read = file.read(chunk.data(), kReadChunk);
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            break;
        if (EVP_DigestUpdate(context.get(), chunk.data(), size_t(read)) != 1)
            return std::nullopt;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return std::nullopt;
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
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
