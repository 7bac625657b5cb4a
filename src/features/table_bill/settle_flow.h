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

// The flow itself, inside runSettleFlow. Its outcome shows over the window when the panel that
// started it has gone. A settle request that fails in any way reloads the floor plan and the table's
// session at once: the server may have taken it although its answer was lost. When such a settle
// (in doubt) finds the table settled, the cashier is told so and offered its bill, once; otherwise
// the doubt stands, and the next settle of the table asks first.
QCoro::Task<void> _checkoutTable(QWidget* context, ContainerHandle container, TableSession session,
                                 SettlePosting posting);
