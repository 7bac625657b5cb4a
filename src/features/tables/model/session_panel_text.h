#pragma once

// What the session panel says and allows for one table's session: its header, the footer's pending
// line and which buttons work. Plain data, so the rules are checked without a screen.

#include "features/auth/model/auth_models.h"
#include "features/tables/model/table_session.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace SessionPanelText {

// The name, or " is free" after it; "This table is free" without one.
QString freeTitle(const QString& tableName);
// The table's name; a merged session adds " +" and how many tables joined it.
QString title(const TableSession& session);
// "4 guests · 2 KOTs · by Asha", each part only when known.
QString subtitle(const TableSession& session);
// "1 item is not served yet." / "3 items are not served yet."; "" when nothing is pending.
QString pending(const TableSession& session);
// "9:07 am", "12:05 am", "12:30 pm".
QString kotTime(const QDateTime& at);

// The KOTs to list: newest first, those without items left out.
QList<SessionOrder> kots(const TableSession& session);

bool showsMarkAll(const std::optional<PosSession>& cashier, const TableSession& session);
bool canEstimate(const TableSession& session);
bool canSettle(const TableSession& session, bool settleBusy);

} // namespace SessionPanelText
