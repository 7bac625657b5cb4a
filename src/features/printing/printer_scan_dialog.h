#pragma once

#include <qcoro/qcorotask.h>

class ProviderContainer;
class QWidget;

// "Find printers": scans the local network as soon as it shows, lists the hosts as they answer, sends
// a test slip to one or opens the printer editor with its address. Completes when it closes (after
// the editor, when "Add" opened one).
QCoro::Task<void> showPrinterScan(QWidget* context, ProviderContainer& container);
