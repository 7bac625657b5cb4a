#pragma once

#include "core/state/provider.h"

#include <QSet>
#include <QString>

// The tickets the cashier was offered to print after their answer was lost (offerPrintOnce), by key:
// each is offered, and printed, at most once in the run.
extern const StateProvider<QSet<QString>> printOffersProvider;
