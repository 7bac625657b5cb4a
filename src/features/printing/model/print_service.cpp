#include "features/printing/model/print_service.h"

#include "core/file_log/file_log.h"

namespace {

// Names and numbers only: notes and table names are the cashier's words and stay out of the log.
QString described(const QString& what, const QList<PrintLine>& lines, const QString& number,
                  const QString& kindLabel) {
    return QStringLiteral("%1 not printed, no print service: %2 %3, %4 line(s)")
        .arg(what, kindLabel, number.isEmpty() ? QStringLiteral("without number") : number)
        .arg(lines.size());
}

} // namespace

QCoro::Task<PrintOutcome> LoggingPrintService::kot(QList<PrintLine> lines, std::optional<QString> orderId,
                                                   std::optional<QString>, QString number, QString kindLabel,
                                                   std::optional<QString>) {
    FileLog::write(QStringLiteral("print"),
                   described(QStringLiteral("kitchen ticket"), lines, number, kindLabel),
                   orderId.value_or(QString()));
    co_return PrintOutcome{};
}

QCoro::Task<void> LoggingPrintService::kotStandby(QList<PrintLine> lines, QString orderId,
                                                  std::optional<QString>, QString number, QString kindLabel,
                                                  std::optional<QString>) {
    FileLog::write(QStringLiteral("print"),
                   described(QStringLiteral("stand-by kitchen ticket"), lines, number, kindLabel), orderId);
    co_return;
}

const Provider<std::shared_ptr<PrintService>> printServiceProvider =
    Provider<std::shared_ptr<PrintService>>([](Ref&) {
        return std::shared_ptr<PrintService>(std::make_shared<LoggingPrintService>());
    }).named("printServiceProvider");
