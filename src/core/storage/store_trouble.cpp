/*
 * Turns storage trouble into a sentence for the user and keeps retrying while work is unsaved.
 * build() connects to the health object, and follow() starts or drops the retry timer and
 * publishes the trouble. Change signals and the timer both lead back into follow().
 */
#include "core/storage/store_trouble.h"

#include "platform/platform.h"

QString storeTroubleText(StoreTrouble trouble) {
    switch (trouble) {
    case StoreTrouble::none:
        break;
    case StoreTrouble::logUnwritable:
        return QStringLiteral("The till cannot write its log file. Its last lines are kept until it closes.");
    case StoreTrouble::cannotSave:
        return QStringLiteral(
            "The till cannot save its work. Its folder on this computer cannot be written.");
    case StoreTrouble::diskFull:
        return QStringLiteral("This computer's disk is full. The till cannot save its work.");
    }
    // Reached for none, and for a value outside the enum.
    return QString();
}

StoreTrouble StoreTroubleNotifier::build() {
    m_health = storeHealth();
    // From the loop: a store may fail inside another provider's build, where nothing may publish.
    QObject::connect(
        m_health.get(), &StoreHealth::changed, this,
        [this] {
            if (mounted())
                follow(m_health->trouble());
        },
        Qt::QueuedConnection);
    ref().onDispose([this] {
        m_retry.reset();
        if (m_health)
            QObject::disconnect(m_health.get(), nullptr, this, nullptr);
    });
    const StoreTrouble now = m_health->trouble();
    follow(now);
    return now;
}

void StoreTroubleNotifier::follow(StoreTrouble trouble) {
    // The log alone keeps its lines itself and tries again with its next line.
    if (trouble == StoreTrouble::none || trouble == StoreTrouble::logUnwritable) {
        m_retry.reset();
    } else if (!m_retry) {
        // A timer already running is left alone, so repeated change signals do not postpone the
        // retry.
        m_retry = ref().timers().start(kRetryEvery, [this] {
            m_retry.reset();
            m_health->retryUnsaved();
            if (mounted())
                follow(m_health->trouble());
        });
    }
    // On a first build there is no state to replace yet, so build() hands the value over by
    // returning it.
    if (mounted() && currentState())
        setState(trouble);
}

const NotifierProvider<StoreTroubleNotifier> storeTroubleProvider =
    NotifierProvider<StoreTroubleNotifier>().named("storeTroubleProvider");
