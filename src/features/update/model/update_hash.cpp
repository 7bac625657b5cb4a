#include "features/update/model/update_hash.h"

#include "platform/on_demand_library.h"
#include "platform/platform.h"

#include <QCryptographicHash>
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

// OpenSSL hashes several times faster than QCryptographicHash, but is loaded only when an update is
// hashed, so start-up does not map and bind it. Without it, Qt's own SHA-256 gives the same digest.
struct DigestFunctions {
    decltype(&::EVP_MD_CTX_new) newContext = nullptr;
    decltype(&::EVP_MD_CTX_free) freeContext = nullptr;
    decltype(&::EVP_sha256) sha256 = nullptr;
    decltype(&::EVP_DigestInit_ex) init = nullptr;
    decltype(&::EVP_DigestUpdate) update = nullptr;
    decltype(&::EVP_DigestFinal_ex) finish = nullptr;
};

DigestFunctions evp;

OnDemandLibrary& cryptoLibraryLoader() {
    static OnDemandLibrary library(OnDemand::crypto, [](QLibrary& loaded) {
        using L = OnDemandLibrary;
        return L::take(loaded, "EVP_MD_CTX_new", evp.newContext) &&
               L::take(loaded, "EVP_MD_CTX_free", evp.freeContext) &&
               L::take(loaded, "EVP_sha256", evp.sha256) && L::take(loaded, "EVP_DigestInit_ex", evp.init) &&
               L::take(loaded, "EVP_DigestUpdate", evp.update) &&
               L::take(loaded, "EVP_DigestFinal_ex", evp.finish);
    });
    return library;
}

// One SHA-256 fed chunk by chunk, through OpenSSL when it loads, else through Qt.
class Sha256 {
public:
    Sha256() {
        OnDemandLibrary& library = cryptoLibraryLoader();
        if (!library.ensure()) {
            qWarning("OpenSSL could not be loaded, hashing with Qt: %s", qPrintable(library.errorString()));
            m_qt.emplace(QCryptographicHash::Sha256);
            return;
        }
        m_context = evp.newContext();
        m_ok = m_context && evp.init(m_context, evp.sha256(), nullptr) == 1;
    }
    ~Sha256() {
        if (m_context)
            evp.freeContext(m_context);
    }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    bool add(const char* data, qint64 size) {
        if (m_qt) {
            m_qt->addData(QByteArrayView(data, size));
            return true;
        }
        m_ok = m_ok && evp.update(m_context, data, size_t(size)) == 1;
        return m_ok;
    }
    // Lower-case hexadecimal; none when OpenSSL failed on the way.
    std::optional<QString> result() {
        if (m_qt)
            return QString::fromLatin1(m_qt->result().toHex());
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (!m_ok || evp.finish(m_context, digest, &length) != 1)
            return std::nullopt;
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
    }

private:
    EVP_MD_CTX* m_context = nullptr;
    bool m_ok = false;
    std::optional<QCryptographicHash> m_qt;
};

// Reads `in` to its end, hashing every chunk and writing it to `out` when one is given; none on any
// failure.
std::optional<QString> digestOf(QFile& in, QFile* out) {
    Sha256 digest;
    std::vector<char> chunk(kReadChunk);
    for (;;) {
        const qint64 read = in.read(chunk.data(), kReadChunk);
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            break;
        if (out && out->write(chunk.data(), read) != read)
            return std::nullopt;
        if (!digest.add(chunk.data(), read))
            return std::nullopt;
    }
    if (out && !out->flush())
        return std::nullopt;
    return digest.result();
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
