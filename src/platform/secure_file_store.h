#pragma once

#include "platform/secure_store.h"

#include <QHash>

#include <functional>

// Secrets kept in one JSON file in a folder of their own. The folder is made owner-only (0700) and
// the file owner-only (0600); every change is written atomically, so a crash mid-write leaves the
// previous file. A file that cannot be parsed is moved aside (".corrupt") and the store starts
// empty; nothing is overwritten.
//
// The codec seals each value before it is stored and opens it when read: DPAPI on Windows. The
// plain codec stores values as they are, so on Linux the file permissions alone protect them.
class SecureFileStore : public SecureStore {
public:
    struct Codec {
        QString name;
        std::function<std::optional<QString>(const QString& value)> seal;
        std::function<std::optional<QString>(const QString& stored)> open;
    };
    static Codec plainCodec();

    SecureFileStore(QString folder, Codec codec);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
    QString kind() const override;

    QString folder() const { return m_folder; }
    QString filePath() const;

private:
    QHash<QString, QString> load(); // key -> stored (sealed) text
    void save(const QHash<QString, QString>& stored);
    void ensureFolder();
    void setAside(const QString& why);

    QString m_folder;
    Codec m_codec;
};

// The folder of the secure store under the app's data folder; empty when there is none.
QString secureStoreFolder();
