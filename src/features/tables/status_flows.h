#pragma once

// The two flows that move many items at once: one status for every item of a KOT (its header in the
// session panel), and one for every live item of a table ("Mark all", and the estimate while dishes
// are still with the kitchen). Each asks the status, a reason for a cancellation, then makes one call
// through runFloorAction; each ends quietly when a question is closed or its screen goes.

#include "features/tables/model/table_session.h"

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class ProviderContainer;

QCoro::Task<void> showKotStatusDialog(QWidget* context, ProviderContainer& container, SessionOrder order,
                                      QString tableId);
// `because` replaces the default subtitle. Opens nothing for a cashier who may not manage orders or
// for a table without a live unit.
QCoro::Task<void> showSessionStatusDialog(QWidget* context, ProviderContainer& container,
                                          TableSession session,
                                          std::optional<QString> because = std::nullopt);
