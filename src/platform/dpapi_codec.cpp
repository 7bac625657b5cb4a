/*
 * Turns text into a base64 string sealed by Windows DPAPI and back, handed out as a pair of
 * functions in a SecureFileStore codec. Both directions use the same entropy, so changing it makes
 * values sealed earlier unreadable. A failure gives nullopt, which keeps it apart from an empty
 * text.
 */
#ifdef _WIN32

#include "platform/dpapi_codec.h"

#include <QByteArray>

#include <windows.h>

#include <dpapi.h>

namespace {

// Binds each blob to this program: another program's DPAPI blob of the same user will not open.
const QByteArray kEntropy = QByteArrayLiteral("Kelvane POS secure store v1");

// Borrows the bytes without copying, so the array must outlive the blob; callers therefore keep it
// in a named local.
DATA_BLOB blobOf(const QByteArray& bytes) {
    DATA_BLOB blob;
    blob.cbData = static_cast<DWORD>(bytes.size());
    blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.constData()));
    return blob;
}

// Copies the result out, then wipes and frees the buffer, which DPAPI allocated and the caller
// must release with LocalFree.
QByteArray takeBlob(DATA_BLOB& blob) {
    QByteArray bytes(reinterpret_cast<const char*>(blob.pbData), static_cast<qsizetype>(blob.cbData));
    SecureZeroMemory(blob.pbData, blob.cbData);
    LocalFree(blob.pbData);
    blob.pbData = nullptr;
    return bytes;
}

std::optional<QString> sealValue(const QString& value) {
    const QByteArray plain = value.toUtf8();
    DATA_BLOB in = blobOf(plain);
    DATA_BLOB entropy = blobOf(kEntropy);
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"Kelvane POS", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    return QString::fromLatin1(takeBlob(out).toBase64());
}

std::optional<QString> openValue(const QString& stored) {
    // Stops at a character that is not base64 instead of skipping it, so damaged text is refused
    // before DPAPI sees it.
    const auto decoded =
        QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    DATA_BLOB in = blobOf(*decoded);
    DATA_BLOB entropy = blobOf(kEntropy);
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    const QByteArray plain = takeBlob(out);
    return QString::fromUtf8(plain);
}

} // namespace

SecureFileStore::Codec dpapiCodec() {
    return SecureFileStore::Codec{QStringLiteral("DPAPI file"), sealValue, openValue};
}

#endif
