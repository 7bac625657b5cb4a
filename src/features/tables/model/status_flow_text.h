#pragma once

// What the two many-item status flows offer and say: one status for every item of a KOT, and one for
// every live item of a table. Plain data, so the rules can be checked without a screen.

#include "features/auth/model/auth_models.h"
#include "features/tables/model/table_session.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace KotStatusText {

// "PREPARING", "READY", "SERVED": a whole ticket never goes back to pending.
QStringList options();
QString title(const SessionOrder& order);
QString subtitle(const SessionOrder& order);
QString cancelTitle(const SessionOrder& order);
QString cancelSubtitle(const SessionOrder& order);
QString done(const SessionOrder& order);

} // namespace KotStatusText

namespace SessionStatusText {

// Whether "Mark all items" opens at all: only for a cashier who may manage orders, and only while
// the table has a live unit.
bool offered(const std::optional<PosSession>& cashier, const TableSession& session);
// "PENDING", "PREPARING", "READY", "SERVED", less the one status every live unit already holds.
QStringList options(const TableSession& session);
// "the shared bill" for a merged table, else its name.
QString wording(const TableSession& session);
// `because` when given, else the count of what moves and of what is not served yet.
QString subtitle(const TableSession& session, const std::optional<QString>& because);
QString cancelTitle(const TableSession& session);
QString cancelSubtitle(const TableSession& session);
QString done(const QString& status);

} // namespace SessionStatusText
