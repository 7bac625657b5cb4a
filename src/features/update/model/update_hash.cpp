#include "features/update/model/update_hash.h"

#include <QCryptographicHash>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

std::optional<QString> sha256OfFileNow(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file) || file.error() != QFileDevice::NoError)
        return std::nullopt;
    return QString::fromLatin1(hash.result().toHex());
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
