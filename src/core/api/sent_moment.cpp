#include "core/api/sent_moment.h"

#include "core/support/app_clock.h"

namespace {

// A stored skew is kept until it is 30 s off and was measured in whole seconds: a record made this
// much before the moment can still pass as made after it, never the other way round.
constexpr qint64 kStoredSkewSlackMs = 2000;

} // namespace

SentMoment SentMoment::now() {
    QElapsedTimer since;
    since.start();
    return SentMoment(AppClock::nowMs(), since);
}

std::optional<QDateTime> SentMoment::onServerClock(const HttpReply& later,
                                                   const std::optional<ClockSkew>& storedSkew) const {
    if (const std::optional<QDateTime> date = parseHttpDate(QString::fromLatin1(later.header("date")))) {
        // The server's date runs in real time, so what is taken off is real time too.
        return date->addMSecs(-m_since.elapsed());
    }
    if (!storedSkew)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(m_localMs - storedSkew->count() - kStoredSkewSlackMs, Qt::UTC);
}

bool SentMoment::madeSince(const std::optional<QDateTime>& createdAt, const HttpReply& later,
                           const std::optional<ClockSkew>& storedSkew) const {
    if (!createdAt || !createdAt->isValid())
        return false;
    const std::optional<QDateTime> sent = onServerClock(later, storedSkew);
    return sent && createdAt->toMSecsSinceEpoch() >= sent->toMSecsSinceEpoch();
}
