#pragma once

#include "core/state/provider.h"
#include "features/printing/model/printer_probe.h"
#include "features/printing/model/printers.h"
#include "features/settings/drawer/pane_parts.h"

#include <optional>

class ProviderContainer;
class QLabel;
class QVBoxLayout;

// A printer's reachability in words: "Checking...", "Online - 12ms", the probe's reason or "No answer",
// and " via hub" when the hub answered for it.
class ProbeLine : public QWidget {
    Q_OBJECT

public:
    explicit ProbeLine(QWidget* parent = nullptr);

    void setProbe(const std::optional<PrinterProbe>& probe);
    // The whole line as read: state, latency and " via hub".
    QString text() const;

private:
    QWidget* m_dot;
    QLabel* m_state;
    QLabel* m_via;
};

// What the server still holds unprinted: a note before the first report, "Everything has printed." for
// none, else the total and each stuck device.
class QueueCard : public QWidget {
    Q_OBJECT

public:
    explicit QueueCard(QWidget* parent = nullptr);
    void setQueue(const std::optional<PrintQueue>& queue);

private:
    QVBoxLayout* m_column;
};

// A printer removal runs somewhere on this till, from the press of "Remove" until it ends; it outlives
// the pane.
extern const StateProvider<bool> printerRemovalBusyProvider;

// One printer: its area icon, name, probe and address, with Test print and, for a manager, Edit and
// Remove.
class PrinterRow : public settings_pane::Card {
    Q_OBJECT

public:
    PrinterRow(ProviderContainer& container, const PosPrinter& printer, bool canManage,
               QWidget* parent = nullptr);

    const PosPrinter& printer() const { return m_printer; }
    ProbeLine* probeLine() const { return m_probe; }

    QCoro::Task<> test();
    // One removal at a time on this till (printerRemovalBusyProvider); a second press meanwhile does
    // nothing.
    QCoro::Task<> remove();

private:
    QCoro::Task<> doRemove();

    ProviderContainer& m_container;
    PosPrinter m_printer;
    ProbeLine* m_probe;
};

// The Printing section: the print hub, the print log, what waits to print and the printers. It
// watches the printing holders only while it is shown.
class PrintingPane : public settings_pane::Pane {
    Q_OBJECT

public:
    explicit PrintingPane(ProviderContainer& container, QWidget* parent = nullptr);

    PrinterRow* row(const QString& printerId) const;

private:
    void showPrinters();

    ProviderContainer& m_container;
    QWidget* m_printersHeader;
    QWidget* m_printers;
    QueueCard* m_queue;
    bool m_canManage = false;
    bool m_showsFailure = false;
};
