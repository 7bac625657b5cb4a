/*
 * Keeps the last failed write and a retry for each store name, and reduces the failures to one
 * worst trouble. TrackedSaves::save runs its write function and reports the outcome here; a
 * failure also leaves a retry that calls save again, so a retry that works clears its own entry.
 * The changed signal goes out only when the worst trouble moves, not at every failure.
 */
#include "platform/store_health.h"

#include "platform/platform.h"

#include <QList>
#include <QLoggingCategory>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(lcStores, "kelvane.platform.stores")

} // namespace

void StoreHealth::failed(const QString& store, Kind kind, const FileFault& fault) {
    const StoreTrouble before = trouble();
    // Replaces an earlier failure of the same store, so the latest reason counts.
    m_failing.insert(store, Failure{kind, fault});
    if (trouble() != before)
        emit changed();
}

void StoreHealth::saved(const QString& store) {
    m_retries.remove(store);
    const StoreTrouble before = trouble();
    if (m_failing.remove(store) > 0 && trouble() != before)
        emit changed();
}

bool StoreHealth::report(const QString& store, const FileStepResult& fault) {
    if (fault)
        failed(store, Kind::store, *fault);
    else
        saved(store);
    return !fault;
}

void StoreHealth::setRetry(const QString& store, const void* owner, std::function<void()> retry) {
    m_retries.insert(store, Retry{owner, std::move(retry)});
}

void StoreHealth::forget(const QString& store, const void* owner) {
    const auto found = m_retries.constFind(store);
    // Another owner may have set its own retry under the same store name since; that one and its
    // failure then stay.
    if (found != m_retries.constEnd() && found->owner == owner)
        saved(store);
}

void StoreHealth::retryUnsaved() {
    // A retry that saves takes itself off the list while this runs.
    const QList<Retry> retries = m_retries.values();
    for (const Retry& retry : retries)
        retry.run();
}

StoreTrouble StoreHealth::trouble() const {
    StoreTrouble worst = StoreTrouble::none;
    for (const Failure& failure : m_failing) {
        StoreTrouble one = StoreTrouble::logUnwritable;
        // Asked before the kind, so a log that finds no room counts as diskFull too.
        if (failure.fault.noRoom)
            one = StoreTrouble::diskFull;
        else if (failure.kind == Kind::store)
            one = StoreTrouble::cannotSave;
        // Relies on StoreTrouble being declared from mildest to worst: logUnwritable and
        // cannotSave together give cannotSave.
        worst = std::max(worst, one);
    }
    return worst;
}

QHash<QString, FileFault> StoreHealth::failing() const {
    QHash<QString, FileFault> all;
    for (auto it = m_failing.cbegin(); it != m_failing.cend(); ++it)
        all.insert(it.key(), it->fault);
    return all;
}

TrackedSaves::TrackedSaves(QString store, QString what, std::function<FileStepResult()> write)
    : m_store(std::move(store)), m_what(std::move(what)), m_write(std::move(write)), m_health(storeHealth()) {
}

TrackedSaves::~TrackedSaves() {
    m_health->forget(m_store, this);
}

bool TrackedSaves::save() {
    const FileStepResult fault = m_write();
    if (!fault) {
        if (m_unsaved)
            qCInfo(lcStores).noquote() << "saved" << m_what << "again";
        m_unsaved = false;
        m_health->saved(m_store);
        return true;
    }
    if (!m_unsaved)
        qCWarning(lcStores).noquote() << fault->describe(m_what) << "- kept in memory until it can be";
    m_unsaved = true;
    m_health->failed(m_store, StoreHealth::Kind::store, *fault);
    // The retry captures this object, so the destructor's forget must take it out before the
    // object is gone.
    m_health->setRetry(m_store, this, [this] { save(); });
    return false;
}
