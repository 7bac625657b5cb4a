#pragma once

// The till's two lists of guest requests: the QR orders waiting for approval and the open waiter
// calls. Each list fetches itself when first read, polls every 60 s, follows the server's "reviews" /
// "waiterCalls" signals (raising the bell's pulse) and every reconnection, and starts over for another
// restaurant. A failed poll or refresh keeps the last list without a word. Actions show their effect
// at once and reconcile with the server 3 s later, or at once after a failure.

#include "core/state/container_handle.h"
#include "core/state/provider.h"
#include "core/support/one_shot.h"
#include "features/guest/model/guest_records.h"
#include "features/printing/model/print_line.h"
#include "features/printing/model/print_service.h"
#include "features/printing/model/relayed_kot.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

class PendingTimer;

// How often the lists are fetched again, and how long after an action the list is reconciled.
struct GuestTiming {
    static constexpr std::chrono::milliseconds poll{60'000};
    static constexpr std::chrono::milliseconds reconcile{3'000};
};

// What the two lists share. Record is PendingReviewOrder or WaiterCall.
template <class Record> class GuestList : public AsyncNotifier<QList<Record>> {
public:
    // Fetches again; never fails. Only a fetched list replaces the state.
    QCoro::Task<> refresh();

protected:
    // `path` is the list's GET path, `scope` the sync scope that names it.
    GuestList(QString path, QString scope);

    QCoro::Task<QList<Record>> build() override;

    // The list for the session's restaurant; empty, and no request, without one. A reply outside 2xx
    // throws its ServerRefusal; the client's own failures pass through.
    QCoro::Task<QList<Record>> _fetch();
    // POSTs an action path with "restaurantId": true on 2xx, after which the record leaves the list
    // and a reconcile follows; false on anything else, after which the list is fetched at once.
    QCoro::Task<bool> _act(QString path, QString id);
    // The same list without the records of that id; nothing while there is no list.
    void _drop(const QString& id);
    void _reconcileSoon();
    void _refreshNow();

private:
    void _poll();

    QString m_path;
    QString m_scope;
    quint64 m_builds = 0; // a fetch begun before a change of restaurant must not land after it
    std::unique_ptr<PendingTimer> m_poll;
    std::unique_ptr<PendingTimer> m_reconcile;
};

class PendingReviews : public GuestList<PendingReviewOrder> {
public:
    PendingReviews();

    // Approves the order, and when `print` is set and the server did not route printing to the print
    // hub, prints its kitchen tickets here (after the result, without waiting). Never fails: a failure
    // comes back as the result's message. A second approve of an order still being approved joins the
    // first: one request, one print, the same result.
    QCoro::Task<ApproveResult> approve(QString orderId, bool print);
    // True when the server rejected the order.
    QCoro::Task<bool> reject(QString orderId);

    // The KOT lines of an approve reply's "orderItems", for when the order is not found among the
    // active KOTs.
    static QList<PrintLine> _linesOf(const QJsonObject& data);
    // Prints the kitchen tickets of an approved guest order through the print service, as an
    // approve does.
    static QCoro::Task<PrintOutcome> printKot(ContainerHandle container, RelayedKot order);

private:
    QCoro::Task<ApproveResult> _approve(QString orderId, bool print);
    // The order as it waits in the list, if it does.
    std::optional<PendingReviewOrder> _waiting(const QString& id) const;

    QHash<QString, OneShot<ApproveResult>> m_approving;
};

class OpenWaiterCalls : public GuestList<WaiterCall> {
public:
    OpenWaiterCalls();

    // True when the server closed the call.
    QCoro::Task<bool> resolve(QString callId);
};

extern const AsyncNotifierProvider<PendingReviews> pendingReviewsProvider;
extern const AsyncNotifierProvider<OpenWaiterCalls> openWaiterCallsProvider;

// Pending orders plus open calls; a list without a value counts 0.
extern const Provider<int> reviewCountProvider;

// Raised by one for every "sync:invalidate" that names "reviews" or "waiterCalls"; the review bell
// rings on every change. Its value means nothing.
extern const StateProvider<int> reviewPulseProvider;
