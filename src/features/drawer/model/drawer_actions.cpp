/*
 * Builds the JSON bodies of the drawer's writes and sends them. Each write reads the restaurant
 * id, makes its body with one of the static builders and hands it to _post, which sends it, throws
 * on a refusal and otherwise has the figures load again. Cash in and cash out first wait for a
 * lookup, and a lookup that fails counts as nothing found, so it does not stop the write. The
 * static functions use no members, so bodies and choices depend on their arguments alone. _post
 * calls shared_from_this, so the object must already be owned by a shared_ptr when a write starts.
 */
#include "features/drawer/model/drawer_actions.h"

#include "core/api/server_refusal.h"
#include "features/auth/model/session_provider.h"
#include "features/checkout/model/payment_mode.h"
#include "features/drawer/model/drawer_access.h"

namespace {

// A blank memo leaves the key out instead of sending an empty string; "  tea " goes out as "tea".
void addMemo(OrderedJson& body, const QString& memo) {
    const QString trimmed = memo.trimmed();
    if (!trimmed.isEmpty())
        body.add(u"memo", trimmed);
}

} // namespace

DrawerActions::DrawerActions(std::shared_ptr<HttpClient> client, ContainerHandle container)
    : m_client(std::move(client)), m_container(std::move(container)) {}

OrderedJson DrawerActions::openBody(const QString& restaurantId, double openingFloat) {
    OrderedJson body = OrderedJson::object();
    body.add(u"restaurantId", restaurantId).add(u"openingFloat", openingFloat);
    return body;
}

OrderedJson DrawerActions::closeBody(const QString& restaurantId, double countedAmount, const QString& note,
                                     const std::optional<NoteCounts>& notes) {
    OrderedJson body = OrderedJson::object();
    body.add(u"restaurantId", restaurantId).add(u"countedAmount", countedAmount);
    const QString trimmed = note.trimmed();
    if (!trimmed.isEmpty())
        body.add(u"note", trimmed);
    // An absent list and an empty one are treated alike: no "countedNotes" key at all. Otherwise
    // the note value becomes the key, as text, so 500 counted 3 times and 100 counted twice give
    // {"500": 3, "100": 2}.
    if (notes && !notes->isEmpty()) {
        OrderedJson counted = OrderedJson::object();
        for (const NoteCount& n : *notes)
            counted.add(QString::number(n.note), n.count);
        body.add(u"countedNotes", counted);
    }
    return body;
}

// Shared by cash in and cash out, which differ only in the key that paidWith goes under. The two
// optionals are tested for presence, not content: an absent one drops its key, while one holding
// an empty string is still sent.
OrderedJson DrawerActions::moneyBody(const QString& restaurantId, const QString& accountId, double amount,
                                     const QString& paidWithKey, const std::optional<QString>& paidWith,
                                     const QString& memo, const std::optional<QString>& partyId) {
    OrderedJson body = OrderedJson::object();
    body.add(u"restaurantId", restaurantId).add(u"accountId", accountId).add(u"amount", amount);
    if (paidWith)
        body.add(paidWithKey, *paidWith);
    addMemo(body, memo);
    if (partyId)
        body.add(u"partyId", *partyId);
    return body;
}

OrderedJson DrawerActions::transferBody(const QString& restaurantId, const QString& fromAccountId,
                                        const QString& toAccountId, double amount, const QString& memo) {
    OrderedJson body = OrderedJson::object();
    body.add(u"restaurantId", restaurantId)
        .add(u"fromAccountId", fromAccountId)
        .add(u"toAccountId", toAccountId)
        .add(u"amount", amount);
    addMemo(body, memo);
    return body;
}

// Each rule gets its own pass over the whole list, so a stronger match late in the list beats a
// weaker one early in it. With "Card" (default) first and " Cash " second, the name pass finds the
// second before the default is considered.
std::optional<QString> DrawerActions::cashModeIdOf(const QList<PaymentMode>& modes) {
    if (modes.isEmpty())
        return std::nullopt;
    for (const PaymentMode& mode : modes)
        if (mode.name.trimmed().toLower() == QLatin1String("cash"))
            return mode.id;
    // Unlike the name, the icon key is compared without trimming.
    for (const PaymentMode& mode : modes)
        if (mode.iconKey.toLower() == QLatin1String("cash"))
            return mode.id;
    for (const PaymentMode& mode : modes)
        if (mode.isDefault)
            return mode.id;
    return modes.first().id;
}

// An empty account id on the shift counts as no account and falls through to the list.
std::optional<QString> DrawerActions::drawerAccountIdOf(const std::optional<ActiveDrawer>& shift,
                                                        const QList<CashBankAccount>& accounts) {
    if (shift && !shift->accountId.isEmpty())
        return shift->accountId;
    if (accounts.isEmpty())
        return std::nullopt;
    // Both words are tested in one pass, so neither outranks the other and list order decides:
    // from "Main Bank", "Petty Cash", "Front Counter" the answer is "Petty Cash".
    for (const CashBankAccount& account : accounts) {
        const QString name = account.name.toLower();
        if (name.contains(QLatin1String("counter")) || name.contains(QLatin1String("cash")))
            return account.id;
    }
    return accounts.first().id;
}

// An empty container handle gives an empty id, not an error.
QString DrawerActions::_restaurantId() const {
    return m_container ? m_container->read(restaurantIdProvider) : QString();
}

QCoro::Task<std::optional<QString>> DrawerActions::_cashModeId() const {
    // A copy of the handle lives in the coroutine frame, so the code after the wait does not reach
    // through this object.
    const ContainerHandle container = m_container;
    try {
        if (!container)
            co_return std::nullopt;
        QCoro::Task<QList<PaymentMode>> loading = container->future(paymentModesProvider);
        const QList<PaymentMode> modes = co_await std::move(loading);
        co_return cashModeIdOf(modes);
    } catch (...) {
        // Without the modes the cash in still goes, only without its mode.
        co_return std::nullopt;
    }
}

// Asks for the current shift first and loads the accounts only when that shift gives no account
// id. An exception in either step ends in the same empty answer, so a failure to read the shift
// does not fall back to the account list.
QCoro::Task<std::optional<QString>> DrawerActions::_drawerAccountId() const {
    const ContainerHandle container = m_container;
    try {
        if (!container)
            co_return std::nullopt;
        QCoro::Task<DrawerNow> reading = container->future(activeDrawerProvider);
        const DrawerNow now = co_await std::move(reading);
        if (now.active && !now.active->accountId.isEmpty())
            co_return std::optional<QString>(now.active->accountId);
        // Tested again because the handle may have become empty while the shift was being read.
        if (!container)
            co_return std::nullopt;
        QCoro::Task<QList<CashBankAccount>> loading = container->future(cashBankAccountsProvider);
        const QList<CashBankAccount> accounts = co_await std::move(loading);
        // The shift has been ruled out above, so only the choice by name or first place is left.
        co_return drawerAccountIdOf(std::nullopt, accounts);
    } catch (...) {
        // Without the account the cash out still goes, only without it.
        co_return std::nullopt;
    }
}

// The one way out for all the writes. Path and body are taken by value, so they live in this
// coroutine's frame until the reply is in, whatever the caller's own copies do.
QCoro::Task<void> DrawerActions::_post(QString path, OrderedJson body) {
    const std::shared_ptr<DrawerActions> self = shared_from_this(); // kept for the length of the call
    const std::shared_ptr<HttpClient> client = m_client;
    QCoro::Task<HttpReply> sending = client->post(path, body);
    const HttpReply reply = co_await std::move(sending);
    // The throw comes before the refresh, so a refused write leaves the figures as they were read.
    if (!reply.isSuccess())
        throw ServerRefusal::fromResponse(reply);
    self->_refresh();
}

void DrawerActions::_refresh() const {
    if (m_container)
        reloadDrawerFigures(*m_container);
}

// The restaurant id is read before anything is sent, and no member is used after the wait; _post
// holds its own reference to the object.
QCoro::Task<void> DrawerActions::open(double openingFloat) {
    const OrderedJson body = openBody(_restaurantId(), openingFloat);
    QCoro::Task<void> posting = _post(QStringLiteral("/finance-drawer/open"), body);
    co_await std::move(posting);
}

QCoro::Task<void> DrawerActions::close(double countedAmount, QString note, std::optional<NoteCounts> notes) {
    const OrderedJson body = closeBody(_restaurantId(), countedAmount, note, notes);
    QCoro::Task<void> posting = _post(QStringLiteral("/finance-drawer/close"), body);
    co_await std::move(posting);
}

QCoro::Task<void> DrawerActions::cashIn(QString accountId, double amount, QString memo,
                                        std::optional<QString> partyId) {
    // Needed here as well as in _post: the lookup suspends first, and _post is called on the
    // object afterwards. Without it the object could be gone by then if its owner let go during
    // the lookup.
    const std::shared_ptr<DrawerActions> self = shared_from_this();
    // Read before the lookup, so a change of restaurant during the wait does not move the entry to
    // another one.
    const QString restaurantId = _restaurantId();
    QCoro::Task<std::optional<QString>> looking = self->_cashModeId();
    const std::optional<QString> modeId = co_await std::move(looking);
    const OrderedJson body =
        moneyBody(restaurantId, accountId, amount, QStringLiteral("paymentModeId"), modeId, memo, partyId);
    QCoro::Task<void> posting = self->_post(QStringLiteral("/finance-money/income"), body);
    co_await std::move(posting);
}

// Same order as cashIn: hold the object, fix the restaurant, look up, then post. Here the lookup
// finds an account instead of a payment mode, and it goes under "paymentAccountId".
QCoro::Task<void> DrawerActions::cashOut(QString accountId, double amount, QString memo,
                                         std::optional<QString> partyId) {
    const std::shared_ptr<DrawerActions> self = shared_from_this();
    const QString restaurantId = _restaurantId();
    QCoro::Task<std::optional<QString>> looking = self->_drawerAccountId();
    const std::optional<QString> accountPaidFrom = co_await std::move(looking);
    const OrderedJson body = moneyBody(restaurantId, accountId, amount, QStringLiteral("paymentAccountId"),
                                       accountPaidFrom, memo, partyId);
    QCoro::Task<void> posting = self->_post(QStringLiteral("/finance-money/expense"), body);
    co_await std::move(posting);
}

// Nothing is looked up, since the caller names both accounts, so the body is complete before the
// first wait.
QCoro::Task<void> DrawerActions::transfer(QString fromAccountId, QString toAccountId, double amount,
                                          QString memo) {
    const OrderedJson body = transferBody(_restaurantId(), fromAccountId, toAccountId, amount, memo);
    QCoro::Task<void> posting = _post(QStringLiteral("/finance-transfer/create"), body);
    co_await std::move(posting);
}

const Provider<std::shared_ptr<DrawerActions>> drawerActionsProvider =
    Provider<std::shared_ptr<DrawerActions>>([](Ref& ref) {
        // make_shared gives the shared ownership that shared_from_this relies on. The client is
        // watched, so a new client leads to a new DrawerActions, while a write already running
        // keeps the old one until it ends.
        return std::make_shared<DrawerActions>(ref.watch(httpClientProvider), ref.container().handle());
    }).named("drawerActionsProvider");

const StateProvider<bool> openDrawerBusyProvider =
    StateProvider<bool>([](Ref&) { return false; }).named("openDrawerBusyProvider");
