/*
 * Starts the run with no ticket marked as offered.
 */
#include "features/printing/model/print_offers.h"

const StateProvider<QSet<QString>> printOffersProvider =
    StateProvider<QSet<QString>>([](Ref&) { return QSet<QString>(); }).named("printOffersProvider");
