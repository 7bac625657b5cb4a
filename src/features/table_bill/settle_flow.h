#pragma once

// Settling a table: the checkout over the table's bill, the settle request, and the payment-complete
// dialog, one settlement at a time across the till.

#include "features/tables/model/settle_guard.h"
#include "features/tables/model/table_session.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

class ProviderContainer;

// The "Settle" button's handler. Does nothing while another settlement runs.
QCoro::Task<void> checkoutTable(QWidget* context, ProviderContainer& container, TableSession session);

// The flow itself, inside runSettleFlow. A settle request that fails in any way reloads the floor
// plan and the table's session at once: the server may have taken it although its answer was lost,
// and the table must then show as settled rather than invite a second charge.
QCoro::Task<void> _checkoutTable(QWidget* context, ContainerHandle container, TableSession session,
                                 SettlePosting posting);
