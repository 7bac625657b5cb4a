#pragma once

#include "platform/checked_file.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// What this computer cannot save now, the worst first.
enum class StoreTrouble {
    none,
    // Only the log file cannot be written; its last lines are kept in memory.
    logUnwritable,
    // A store cannot be written (a read-only folder, a locked file).
    cannotSave,
    // The disk is full.
    diskFull,
};

// Which stores failed their last write, so that the till can say so once and try again. A store
// that keeps what it could not save in memory leaves a retry here; the till calls retryUnsaved while
// there is trouble, so the changes land once the disk has room again.
class StoreHealth : public QObject {
    Q_OBJECT
public:
    enum class Kind { store, log };

    // The last write of `store` failed: what it holds on disk is its state before that write.
    void failed(const QString& store, Kind kind, const FileFault& fault);
    // The last write of `store` went through.
    void saved(const QString& store);
    // One of the two by the outcome of a write; true when it went through.
    bool report(const QString& store, const FileStepResult& fault);

    // `retry` writes what `owner` holds unsaved; it stays until the store saves or `owner` is forgotten.
    void setRetry(const QString& store, const void* owner, std::function<void()> retry);
    // `owner` is gone, and what it could not save with it: its retry and its failure are dropped.
    void forget(const QString& store, const void* owner);
    void retryUnsaved();

    StoreTrouble trouble() const;
    // The stores that failed their last write, with why.
    QHash<QString, FileFault> failing() const;

signals:
    // trouble() may have changed.
    void changed();

private:
    struct Failure {
        Kind kind = Kind::store;
        FileFault fault;
    };
    struct Retry {
        const void* owner = nullptr;
        std::function<void()> run;
    };
    QHash<QString, Failure> m_failing;
    QHash<QString, Retry> m_retries;
};

// One store's side of it: `write` puts the store's whole state on disk. While that fails the state
// waits in the store's memory, the failure is said once in the log and reported, and a retry is left
// in StoreHealth; the first write that goes through clears it.
class TrackedSaves {
public:
    // `store` names the store in StoreHealth (its file's path); `what` in the log.
    TrackedSaves(QString store, QString what, std::function<FileStepResult()> write);
    ~TrackedSaves();
    TrackedSaves(const TrackedSaves&) = delete;
    TrackedSaves& operator=(const TrackedSaves&) = delete;

    // Writes now; true when it went through.
    bool save();
    bool unsaved() const { return m_unsaved; }

private:
    QString m_store;
    QString m_what;
    std::function<FileStepResult()> m_write;
    std::shared_ptr<StoreHealth> m_health;
    bool m_unsaved = false;
};
