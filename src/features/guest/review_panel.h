#pragma once

#include "features/guest/model/guest_records.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <memory>

class ProviderContainer;
class QLabel;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;
class BusyButton;

// "1 customer order", "2 waiter calls", "0 customer orders".
QString reviewCount(int count, const QString& word);
// "just now" (also for a time ahead of now), "5 min ago", "23 h ago", "1 d ago".
QString reviewAgo(const QDateTime& then, const QDateTime& now);

// The order cards' shared guard against a tap meant for another card: while an approval runs, and for
// a moment after a card leaves the list (the next one slides under the finger), a tap does nothing.
class OrderTapHold {
public:
    static constexpr qint64 kSettleMs = 600;

    bool held() const;
    void approvalStarted() { ++m_approving; }
    void approvalEnded() { --m_approving; }
    // A card left: taps wait until the list has settled.
    void cardLeft();

private:
    int m_approving = 0;
    qint64 m_settledAtMs = 0; // on the app clock
};

// One guest order: its dishes, its total and, for staff who may manage orders, approve (with or
// without printing) and reject. One action at a time.
class OrderCard : public QWidget {
    Q_OBJECT

public:
    OrderCard(ProviderContainer& container, PendingReviewOrder order, QString currency, bool canManage,
              QWidget* parent = nullptr, std::shared_ptr<OrderTapHold> taps = nullptr);

    const PendingReviewOrder& order() const { return m_order; }
    bool isBusy() const { return m_busy; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> _approve(bool print);
    QCoro::Task<> _reject();
    void _setBusy(bool busy);
    bool tapsHeld() const { return m_taps && m_taps->held(); }

    ProviderContainer& m_container;
    PendingReviewOrder m_order;
    std::shared_ptr<OrderTapHold> m_taps;
    bool m_busy = false;
    BusyButton* m_approvePrint = nullptr;
    QPushButton* m_approveOnly = nullptr;
    QPushButton* m_reject = nullptr;
};

// One waiter call, marked attended by anyone.
class CallCard : public QWidget {
    Q_OBJECT

public:
    CallCard(ProviderContainer& container, WaiterCall call, QWidget* parent = nullptr);

    const WaiterCall& call() const { return m_call; }
    bool isBusy() const { return m_busy; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> _resolve();

    ProviderContainer& m_container;
    WaiterCall m_call;
    bool m_busy = false;
    QPushButton* m_attended = nullptr;
};

// The guest orders to approve and the waiter calls, side by side; cards come and go with the lists.
class ReviewPanel : public QWidget {
    Q_OBJECT

public:
    explicit ReviewPanel(ProviderContainer& container, QWidget* parent = nullptr);

    QString summary() const;
    QList<OrderCard*> orderCards() const;
    QList<CallCard*> callCards() const;

private:
    void _rebuild();

    ProviderContainer& m_container;
    QLabel* m_summary = nullptr;
    QStackedLayout* m_body = nullptr;
    QWidget* m_spinner = nullptr;
    QWidget* m_columns = nullptr;
    QWidget* m_empty = nullptr;
    QVBoxLayout* m_orderList = nullptr;
    QVBoxLayout* m_callList = nullptr;
    QLabel* m_orderCount = nullptr;
    QLabel* m_callCount = nullptr;
    QLabel* m_noOrders = nullptr;
    QLabel* m_noCalls = nullptr;
    QHash<QString, OrderCard*> m_orders;
    std::shared_ptr<OrderTapHold> m_orderTaps = std::make_shared<OrderTapHold>();
    QHash<QString, CallCard*> m_calls;
};

// Slides the review panel in from the right, 70 % of the window wide; completes when it closes.
QCoro::Task<> showReviewPanel(QWidget* context, ProviderContainer& container);
