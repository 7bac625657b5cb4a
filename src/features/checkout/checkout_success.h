#pragma once

#include "features/checkout/model/checkout_state.h"
#include "features/printing/model/print_line.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class ProviderContainer;
class QVariantAnimation;

// "Payment complete": the settled bill's figures, the change to hand back, and the bill printed on
// the print areas the cashier taps. Only "Done" closes it.
class CheckoutSuccessDialog : public QWidget {
    Q_OBJECT

public:
    CheckoutSuccessDialog(ProviderContainer& container, CheckoutState state, QList<PrintLine> lines,
                          QString billNumber, QString kindLabel, std::optional<QString> customerName,
                          std::optional<QString> tableName, QWidget* parent = nullptr);

    // "Table " and the name, else the kind; then "Bill " and the number when there is one.
    static QString _reference(const QString& kindLabel, const QString& billNumber,
                              const std::optional<QString>& tableName);
    // The checkout customer's name, else the name passed, trimmed; "" for none.
    static QString _customer(const CheckoutState& state, const std::optional<QString>& customerName);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVariantAnimation* m_checkIn;
};

// Completes when the dialog closes.
QCoro::Task<void> showCheckoutSuccess(QWidget* context, ProviderContainer& container, CheckoutState state,
                                      QList<PrintLine> lines, QString billNumber, QString kindLabel,
                                      std::optional<QString> customerName = std::nullopt,
                                      std::optional<QString> tableName = std::nullopt);
