/*
 * Turns a table's billable lines into print lines and a bill, then gives the print area chooser a
 * callback that prints them as an estimate. The coroutine stays suspended until the chooser's task
 * ends.
 */
#include "features/table_bill/estimate_print.h"

#include "core/reusable_widget/app_toast.h"
#include "core/state/provider_container.h"
#include "features/auth/model/session_provider.h"
#include "features/printing/model/print_service.h"
#include "features/printing/print_area_picker.h"
#include "features/table_bill/model/table_bill.h"

#include <memory>

QCoro::Task<void> printEstimate(QWidget* context, ProviderContainer& container, TableSession session) {
    const QList<SessionLine> billable = billableLines(session);
    if (billable.isEmpty()) {
        AppToast::show(context, QStringLiteral("Nothing has been served yet."));
        co_return;
    }
    QList<PrintLine> lines;
    for (const SessionLine& line : billable)
        lines.append(_toPrintLine(line));
    // The tax of the restaurant as it stood when the chooser opened.
    const CheckoutState bill = slipBill(lines, container.read(sessionProvider));
    const std::shared_ptr<PrintService> print = container.read(printServiceProvider);
    const std::optional<QString> tableName = session.name;
    // Everything is captured by value, so each call prints the same lines and bill whatever
    // happens to the session meanwhile, and the shared pointer keeps the print service alive as
    // long as the callback.
    PrintToArea printTo = [print, lines, bill, tableName](QList<PosPrinter> printers) {
        // Made anew on each call, since the printers differ with the areas chosen.
        BillPrint options;
        options.estimate = true;
        options.to = std::move(printers);
        return print->bill(lines, QString(), QStringLiteral("Dine in"), bill, tableName, options);
    };
    QCoro::Task<void> choosing = showPrintAreas(context, container, std::move(printTo),
                                                QStringLiteral("What ") + session.name +
                                                    QStringLiteral(" owes so far. Nothing is charged."),
                                                QStringLiteral("Print estimate"));
    co_await std::move(choosing);
}
