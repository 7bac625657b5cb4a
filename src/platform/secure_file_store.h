#pragma once

#include "platform/checked_file.h"
#include "platform/secure_store.h"
#include "platform/store_health.h"

#include <QHash>

#include <functional>
#include <optional>

// Secrets kept in one JSON file in a folder of their own. The folder is made owner-only (0700) and
// the file owner-only (0600); every change is written atomically and checked, so a crash or a full
// disk mid-write leaves the previous file. A file that cannot be parsed is moved aside (".corrupt")
// and the store starts empty; nothing is overwritten.
//
// A change that cannot be written (a full disk, a folder that cannot be written) is kept in memory:
// reads give it for the rest of the run, the failure goes to the platform's StoreHealth, and every
// later write, and each retry from there, tries to save it again.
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
    SecureFileStore(const SecureFileStore&) = delete;
    SecureFileStore& operator=(const SecureFileStore&) = delete;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
    QCoro::Task<void> apply(SecureChanges changes) override;
    QString kind() const override;

    QString folder() const { return m_folder; }
    QString filePath() const;
    // Whether changes wait in memory for the disk.
    bool hasUnsaved() const { return m_saves.unsaved(); }

private:
    QHash<QString, QString> load(); // key -> stored (sealed) text
    void save(QHash<QString, QString> stored);
    FileStepResult writeFile();
    FileStepResult ensureFolder();
    void setAside(const QString& why);

    QString m_folder;
    Codec m_codec;
    // Everything the file should hold, while it could not be written.
    std::optional<QHash<QString, QString>> m_unsaved;
    TrackedSaves m_saves;
};

// The folder of the secure store under the app's data folder; empty when there is none.
QString secureStoreFolder();
