#pragma once

// The estimate of a table: one slip of every served dish, printed on the print areas the cashier
// taps. Nothing is charged and the table stays open.

#include "features/tables/model/table_session.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

class ProviderContainer;

// Completes once the cashier closes the print area chooser, or at once, with the toast "Nothing has
// been served yet.", when nothing is served.
QCoro::Task<void> printEstimate(QWidget* context, ProviderContainer& container, TableSession session);
