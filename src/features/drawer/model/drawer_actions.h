#pragma once

// Every change to the cash drawer: opening and closing a shift, cash in and out, transfers. Each is
// one POST for the signed-in restaurant; after a success the current drawer and every day book read
// so far load again, and nothing on the till is patched by hand.

#include "core/api/http_client.h"
#include "core/json_read/json_write.h"
#include "core/state/container_handle.h"
#include "core/state/provider.h"
#include "features/drawer/model/active_drawer.h"
#include "features/drawer/model/drawer_records.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

struct PaymentMode;

// Each write completes when the server accepted it. A status outside 2xx below 500 throws its
// ServerRefusal; a 5xx or a failed connection throws the client's HttpFailure. A failure reloads
// nothing.
class DrawerActions : public std::enable_shared_from_this<DrawerActions> {
public:
    DrawerActions(std::shared_ptr<HttpClient> client, ContainerHandle container);
    virtual ~DrawerActions() = default;

    virtual QCoro::Task<void> open(double openingFloat);
    // Notes are sent only when there are some; the note only when it is not blank.
    virtual QCoro::Task<void> close(double countedAmount, QString note, std::optional<NoteCounts> notes);
    // A head's account id; the cash payment mode is looked up and left out when none is found.
    virtual QCoro::Task<void> cashIn(QString accountId, double amount, QString memo,
                                     std::optional<QString> partyId);
    // The account the cash is paid from is looked up and left out when none is found.
    virtual QCoro::Task<void> cashOut(QString accountId, double amount, QString memo,
                                      std::optional<QString> partyId);
    virtual QCoro::Task<void> transfer(QString fromAccountId, QString toAccountId, double amount,
                                       QString memo);

    // The bodies, keys in the order the server reads them.
    static OrderedJson openBody(const QString& restaurantId, double openingFloat);
    static OrderedJson closeBody(const QString& restaurantId, double countedAmount, const QString& note,
                                 const std::optional<NoteCounts>& notes);
    // "paymentModeId" for a cash in, "paymentAccountId" for a cash out.
    static OrderedJson moneyBody(const QString& restaurantId, const QString& accountId, double amount,
                                 const QString& paidWithKey, const std::optional<QString>& paidWith,
                                 const QString& memo, const std::optional<QString>& partyId);
    static OrderedJson transferBody(const QString& restaurantId, const QString& fromAccountId,
                                    const QString& toAccountId, double amount, const QString& memo);

    // The cash mode: named "cash" (trimmed, any case), else keyed "cash", else the default, else the
    // first; none without modes.
    static std::optional<QString> cashModeIdOf(const QList<PaymentMode>& modes);
    // The open shift's account, else the first account named like a counter or cash, else the first.
    static std::optional<QString> drawerAccountIdOf(const std::optional<ActiveDrawer>& shift,
                                                    const QList<CashBankAccount>& accounts);

protected:
    QString _restaurantId() const;
    QCoro::Task<std::optional<QString>> _cashModeId() const;
    QCoro::Task<std::optional<QString>> _drawerAccountId() const;
    QCoro::Task<void> _post(QString path, OrderedJson body);
    void _refresh() const;

private:
    std::shared_ptr<HttpClient> m_client;
    ContainerHandle m_container;
};

extern const Provider<std::shared_ptr<DrawerActions>> drawerActionsProvider;

// True while an open-drawer flow runs (its amount dialog, then the request): a second one is refused
// and the "Open drawer" button shows it.
extern const StateProvider<bool> openDrawerBusyProvider;
