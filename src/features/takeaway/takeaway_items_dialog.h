#pragma once

// The dishes of one takeaway order, cancelled ones included, each a row that changes its status for
// all or part of its quantity, cancels it with a reason, or puts a cancelled dish back on. Cancelling
// the last live dish voids the order. Follows the dish list while it is open.

#include "features/takeaway/model/takeaway_order.h"

#include <QList>
#include <QWidget>
#include <qcoro/qcorotask.h>

class ProviderContainer;
class QLabel;
class QStackedLayout;
class QVBoxLayout;

class TakeawayItemsDialog : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 560;
    static constexpr int kMaxHeight = 620;

    TakeawayItemsDialog(ProviderContainer& container, TakeawayOrder order, QWidget* parent = nullptr);

    const TakeawayOrder& order() const { return m_order; }
    // The dishes shown, in the list's order.
    const QList<TakeawayLine>& dishes() const { return m_dishes; }
    // One row per dish, named "dishRow_" and the dish id.
    QList<QWidget*> rows() const { return m_rows; }
    QLabel* header() const { return m_header; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showLines();
    void change(const TakeawayLine& line);

    ProviderContainer& m_container;
    TakeawayOrder m_order;
    QString m_currency;
    QList<TakeawayLine> m_dishes;
    QLabel* m_header;
    QStackedLayout* m_pages;
    QWidget* m_loading;
    QWidget* m_failed;
    QWidget* m_list;
    QVBoxLayout* m_listRows;
    QList<QWidget*> m_rows;
};

// Opens the dialog; a tap outside closes it. Completes when it closes.
QCoro::Task<void> showTakeawayItems(QWidget* context, ProviderContainer& container, TakeawayOrder order);

// One dish change, from the status question to the toast. Ends quietly when a question is closed or
// the dialog goes.
QCoro::Task<void> _changeTakeawayDish(TakeawayItemsDialog* dialog, ProviderContainer& container,
                                      TakeawayLine line);
