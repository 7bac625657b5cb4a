#pragma once

// The calls the selling screen makes into ticket printing. The printing subsystem supplies the real
// service through printServiceProvider; until it does, the default only notes in the log that no
// kitchen ticket was printed.

#include "core/state/provider.h"
#include "features/printing/model/print_line.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// What a kitchen print reports instead of failing: the print areas that had no printer.
struct PrintOutcome {
    QStringList missingPrinters;
};

class PrintService {
public:
    virtual ~PrintService() = default;

    // The kitchen tickets of the lines, delivered under the order id (or the number without one).
    // `number` is the order or bill number, "" when there is none; `kindLabel` "Dine in", "Takeaway"
    // or "Counter sale".
    virtual QCoro::Task<PrintOutcome> kot(QList<PrintLine> lines, std::optional<QString> orderId,
                                          std::optional<QString> orderNote, QString number, QString kindLabel,
                                          std::optional<QString> tableName) = 0;

    // The same tickets, kept by the spool as stand-by copies while the print hub prints the order.
    virtual QCoro::Task<void> kotStandby(QList<PrintLine> lines, QString orderId,
                                         std::optional<QString> orderNote, QString number, QString kindLabel,
                                         std::optional<QString> tableName) = 0;
};

// Prints nothing; says so under "print".
class LoggingPrintService final : public PrintService {
public:
    QCoro::Task<PrintOutcome> kot(QList<PrintLine> lines, std::optional<QString> orderId,
                                  std::optional<QString> orderNote, QString number, QString kindLabel,
                                  std::optional<QString> tableName) override;
    QCoro::Task<void> kotStandby(QList<PrintLine> lines, QString orderId, std::optional<QString> orderNote,
                                 QString number, QString kindLabel,
                                 std::optional<QString> tableName) override;
};

extern const Provider<std::shared_ptr<PrintService>> printServiceProvider;
