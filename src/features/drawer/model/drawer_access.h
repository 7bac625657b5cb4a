#pragma once

// The drawer's reads: the day books, the closed shifts, the accounts, heads and parties, the settled
// bills behind sales, and the paged history feed. Everything is read from the server for the
// signed-in restaurant; nothing is kept on this computer.

#include "core/api/http_client.h"
#include "core/state/container_handle.h"
#include "core/state/provider.h"
#include "features/drawer/model/drawer_records.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// The day book of a shift; none is the shift that is open now ("sessionId" is sent only for an id).
extern const ProviderFamily<FutureProvider<DrawerLedger>, std::optional<QString>> drawerLedgerProvider;

// The first 40 closed shifts, all of them or those of one outcome ("short", "over", "balanced").
extern const ProviderFamily<FutureProvider<QList<DrawerShift>>, std::optional<QString>> drawerHistoryProvider;

// The cash and bank accounts money can be transferred between.
extern const FutureProvider<QList<CashBankAccount>> cashBankAccountsProvider;
// The income and expense heads of a cash movement.
extern const FutureProvider<QList<FinanceAccount>> financeAccountsProvider;
// The customers, staff and suppliers, by name whatever the case; dropped when no screen watches it.
extern const FutureProvider<QList<FinanceParty>> financePartiesProvider;

// The settled bill of a table session. Asked for even while signed out; a reply without the bill is
// the refusal "That bill could not be opened.".
extern const ProviderFamily<FutureProvider<PastSession>, QString> pastSessionProvider;

// Makes the current drawer and every day book read so far load again (watched ones at once).
void reloadDrawerFigures(ProviderContainer& container);

struct DrawerHistoryPage {
    bool hasMore = false;
    QList<DrawerShift> shifts;
    qint64 total = 0;

    bool operator==(const DrawerHistoryPage&) const = default;
};

// Pages of 25 closed shifts for the past shifts list. It keeps no page count: the caller asks for the
// page it wants and drops answers it no longer needs.
class DrawerHistoryFeed {
public:
    DrawerHistoryFeed(std::shared_ptr<HttpClient> client, ContainerHandle container);

    // Without a restaurant, an empty last page and nothing sent. A status outside 2xx throws its
    // ServerRefusal; a body that is not an object, or a "total" that is not a number, DrawerReplyError.
    QCoro::Task<DrawerHistoryPage> page(std::optional<QString> outcome, int page) const;

private:
    std::shared_ptr<HttpClient> m_client;
    ContainerHandle m_container;
};

extern const Provider<std::shared_ptr<DrawerHistoryFeed>> drawerHistoryFeedProvider;
