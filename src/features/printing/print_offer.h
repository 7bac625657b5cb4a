#pragma once

// After a request whose answer was lost turned out to have gone through (a settle, a kitchen order, a
// guest approval), the cashier is told so and offered the ticket that the lost answer kept from
// printing.

#include "core/state/container_handle.h"
#include "features/printing/model/print_service.h"

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>

struct PrintOffer {
    QString key;          // what is offered, e.g. "kot:ord-12": once per key for the run
    QString title;        // the headline
    QString message;      // what happened, ending in the question
    QString printLabel;   // "Print KOT", "Print bill"
    QString printingText; // the toast once it is on its way, e.g. "Printing KOT 12."
    std::function<QCoro::Task<PrintOutcome>()> print;
};

// Asks over the context, or over the window once the context has gone, with the print button and
// "Not now". The question comes at most once per key and its print runs at most once, however often
// the offer is made or "Print" tapped. True when it printed or queued the ticket.
QCoro::Task<bool> offerPrintOnce(QWidget* context, ContainerHandle container, PrintOffer offer);

// What the toast says when nothing could print.
extern const QString kNoPrinterForOffer;
