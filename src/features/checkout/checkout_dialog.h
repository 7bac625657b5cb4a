#pragma once

// The checkout dialog every bill is paid in: the pay side (customer, tender tiles, the tenders added),
// the bill side (the bill's figures, the discount, the estimate print) and the bar that finishes.

#include "features/checkout/checkout_estimate.h"
#include "features/checkout/model/checkout_state.h"
#include "features/checkout/model/payment_mode.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class AnimatedMoney;
class ProviderContainer;
class PlainLabel;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The tiles of the payment modes, 2 to 5 columns by width, at most two rows in view.
class TenderGrid : public QWidget {
    Q_OBJECT

public:
    TenderGrid(ProviderContainer& container, QWidget* parent = nullptr);

    int columns() const { return m_columns; }
    void rebuild();

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutTiles();

    ProviderContainer& m_container;
    QScrollArea* m_scroll;
    QWidget* m_body;
    QList<QWidget*> m_tiles;
    int m_columns = 2;
};

class CheckoutBillSide : public QWidget {
    Q_OBJECT

public:
    CheckoutBillSide(ProviderContainer& container, CheckoutEstimate estimate, QWidget* parent = nullptr);

    QCoro::Task<void> _printEstimate();

private:
    void rebuild(const CheckoutState& state);

    ProviderContainer& m_container;
    CheckoutEstimate m_estimate;
    QVBoxLayout* m_rows;
    QWidget* m_totals;
    QLabel* m_stillLabel;
    AnimatedMoney* m_total;
    AnimatedMoney* m_paid;
    AnimatedMoney* m_still;
};

class CheckoutDialog : public QWidget {
    Q_OBJECT

public:
    CheckoutDialog(ProviderContainer& container, CheckoutEstimate estimate, QString title, QString subtitle,
                   QWidget* parent = nullptr);

    // The bottom bar's label for a state, or none when it shows no button.
    static std::optional<QString> finishLabel(const CheckoutState& state, const QString& currency);
    static bool canFinish(const CheckoutState& state);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildPaySide(const CheckoutState& state);
    void rebuildBar(const CheckoutState& state);
    void finish();
    QCoro::Task<void> editPayment(PaymentItem payment);
    QCoro::Task<void> chooseCustomer();

    ProviderContainer& m_container;
    TenderGrid* m_grid;
    PlainLabel* m_fullyPaid;
    QLabel* m_paymentsLabel;
    QVBoxLayout* m_payments;
    QWidget* m_customerRow;
    QWidget* m_hint;
    QPushButton* m_finish;
    bool m_finished = false;
};

// Opens the checkout over the current checkout state (the caller began it); gives the final state when
// the cashier finishes, or none when the dialog was closed.
QCoro::Task<std::optional<CheckoutState>> showCheckout(QWidget* context, ProviderContainer& container,
                                                       CheckoutEstimate estimate, QString title,
                                                       QString subtitle);
