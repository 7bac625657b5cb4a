#pragma once

#include "features/printing/model/printer_scan.h"
#include "features/printing/model/printers.h"

#include <qcoro/qcorotask.h>

#include <optional>

class ProviderContainer;
class QWidget;

// The dialog that adds a network printer (no printer given; a found host fills in its address and
// port) or changes one; it saves through PrinterAdmin and completes when it closes. When both are
// given, the printer's values win.
QCoro::Task<void> showPrinterEditor(QWidget* context, ProviderContainer& container,
                                    std::optional<PosPrinter> printer = std::nullopt,
                                    std::optional<FoundPrinter> prefill = std::nullopt);
