/*
 * Provides the drawer's day books, shift history, account and party lists and single past bills,
 * and the reload that follows a drawer write. The providers watch the restaurant and the HTTP
 * client before their first await, then leave the request to a coroutine that holds its own
 * copies. Replies with an object go through drawerGet, while the lists use listReplyData and a
 * reader for their shape. DrawerHistoryFeed stands apart: it is called for one page at a time and
 * reads the restaurant at that moment instead of watching it.
 */
#include "features/drawer/model/drawer_access.h"

#include "core/api/api_constants.h"
#include "core/api/server_refusal.h"
#include "core/json_read/json_read.h"
#include "features/auth/model/session_provider.h"
#include "features/drawer/model/active_drawer.h"

#include <algorithm>

namespace {

// Bumped after every drawer write: each day book watches it, so all of them reload, whichever
// shifts were asked for.
const StateProvider<int> drawerBooksGenerationProvider =
    StateProvider<int>([](Ref&) { return 0; }).named("drawerBooksGenerationProvider");

HttpQuery restaurantQuery(const QString& restaurantId) {
    HttpQuery query;
    query.append({QStringLiteral("restaurantId"), restaurantId});
    return query;
}

// "data" of a list reply; a reply without a body has none. A refusal throws, and so does a body that
// is not an object.
QJsonValue listReplyData(const HttpReply& reply) {
    if (!reply.isSuccess())
        throw ServerRefusal::fromResponse(reply);
    // Undefined is passed on to the list's reader, which decides what a missing list means.
    if (reply.body.isUndefined() && reply.bytes.trimmed().isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    if (!reply.body.isObject())
        throw DrawerReplyError("the drawer reply is not an object");
    // The shape of "data" is not checked here, unlike in drawerReplyData, because some lists come
    // as a bare array and others inside an object.
    return reply.body.toObject().value(QLatin1String("data"));
}

// GETs one of the lists that read their own replies: an empty list without a restaurant.
template <typename T>
QCoro::Task<QList<T>> loadList(std::shared_ptr<HttpClient> client, QString restaurantId, QString path,
                               QList<T> (*read)(const QJsonValue& data)) {
    // Checked before the request is made, so nothing is sent while no restaurant is known.
    if (restaurantId.isEmpty())
        co_return QList<T>{};
    QCoro::Task<HttpReply> sending = client->get(path, restaurantQuery(restaurantId));
    const HttpReply reply = co_await std::move(sending);
    co_return read(listReplyData(reply));
}

QList<CashBankAccount> readCashBank(const QJsonValue& data) {
    // Two shapes are accepted: the array itself, or an object that holds it under "accounts".
    const QJsonValue list = data.isArray() ? data : asMap(data).value(QLatin1String("accounts"));
    return parseEach<CashBankAccount>(list, &CashBankAccount::fromJson, u"CashBankAccount");
}

QList<FinanceAccount> readHeads(const QJsonValue& data) {
    return parseEach<FinanceAccount>(data, &FinanceAccount::fromJson, u"FinanceAccount");
}

QList<FinanceParty> readParties(const QJsonValue& data) {
    QList<FinanceParty> parties = parseEach<FinanceParty>(data, &FinanceParty::fromJson, u"FinanceParty");
    // Names are compared in lower case, so "adam" comes before "Bela" although capitals sort first
    // by code. The sort is stable: "Sam" and "sam" compare equal and keep the server's order. The
    // original spelling is kept for display.
    std::stable_sort(parties.begin(), parties.end(), [](const FinanceParty& a, const FinanceParty& b) {
        return a.name.toLower() < b.name.toLower();
    });
    return parties;
}

QCoro::Task<PastSession> loadPastSession(std::shared_ptr<HttpClient> client, QString restaurantId,
                                         QString sessionId) {
    QCoro::Task<HttpReply> sending =
        client->get(ApiConstants::pastSession(sessionId), restaurantQuery(restaurantId));
    const HttpReply reply = co_await std::move(sending);
    if (!reply.isSuccess())
        throw ServerRefusal::fromResponse(reply);
    const QJsonValue data = asMap(reply.body).value(QLatin1String("data"));
    // A successful status without a bill object is still a failure for the caller. It is thrown as
    // a ServerRefusal with its own wording, so it takes the same route as a refusal from the
    // server and keeps the reply's status.
    if (!data.isObject())
        throw ServerRefusal(RefusalKind::refused, QStringLiteral("That bill could not be opened."),
                            QStringLiteral("The server did not send it back."), reply.status);
    co_return PastSession::fromJson(data.toObject());
}

} // namespace

// Each shift id has its own day book; with no id, "sessionId" is left out of the request and the
// choice of shift is the server's.
const ProviderFamily<FutureProvider<DrawerLedger>, std::optional<QString>> drawerLedgerProvider =
    FutureProvider<DrawerLedger>::family<std::optional<QString>>([](Ref& ref,
                                                                    const std::optional<QString>& shiftId)
                                                                     -> QCoro::Task<DrawerLedger> {
        // The value itself is not used. Watching it is what ties this day book to
        // reloadDrawerFigures, and it has to happen before the await, while the Ref is sure to
        // stand.
        ref.watch(drawerBooksGenerationProvider);
        HttpQuery query;
        if (shiftId)
            query.append({QStringLiteral("sessionId"), *shiftId});
        QCoro::Task<QJsonObject> reading = drawerGet(ref, QStringLiteral("/finance-drawer/ledger"), query);
        const QJsonObject data = co_await std::move(reading);
        co_return DrawerLedger::fromJson(data);
    }).named("drawerLedgerProvider");

// Keeps one list per outcome, with nullopt for all outcomes. It asks for the first page only, up
// to 40 shifts; going further back is done by DrawerHistoryFeed, which has its own page size.
const ProviderFamily<FutureProvider<QList<DrawerShift>>, std::optional<QString>> drawerHistoryProvider =
    FutureProvider<QList<DrawerShift>>::family<std::optional<QString>>(
        [](Ref& ref, const std::optional<QString>& outcome) -> QCoro::Task<QList<DrawerShift>> {
            HttpQuery query;
            query.append({QStringLiteral("page"), QStringLiteral("1")});
            query.append({QStringLiteral("limit"), QStringLiteral("40")});
            if (outcome)
                query.append({QStringLiteral("outcome"), *outcome});
            QCoro::Task<QJsonObject> reading =
                drawerGet(ref, QStringLiteral("/finance-drawer/history"), query);
            const QJsonObject data = co_await std::move(reading);
            co_return parseEach<DrawerShift>(data.value(QLatin1String("items")), &DrawerShift::fromJson,
                                             u"DrawerShift");
        })
        .named("drawerHistoryProvider");

// The lambda is a plain function that does its watching and returns loadList's task, so the Ref is
// not carried across an await.
const FutureProvider<QList<CashBankAccount>> cashBankAccountsProvider =
    FutureProvider<QList<CashBankAccount>>([](Ref& ref) {
        const QString restaurantId = ref.watch(restaurantIdProvider);
        return loadList<CashBankAccount>(ref.watch(httpClientProvider), restaurantId,
                                         QStringLiteral("/finance-account/cash-bank/list"), &readCashBank);
    }).named("cashBankAccountsProvider");

const FutureProvider<QList<FinanceAccount>> financeAccountsProvider =
    FutureProvider<QList<FinanceAccount>>([](Ref& ref) {
        const QString restaurantId = ref.watch(restaurantIdProvider);
        return loadList<FinanceAccount>(ref.watch(httpClientProvider), restaurantId,
                                        QStringLiteral("/finance-account/list"), &readHeads);
    }).named("financeAccountsProvider");

const FutureProvider<QList<FinanceParty>> financePartiesProvider =
    FutureProvider<QList<FinanceParty>>([](Ref& ref) {
        // The restaurant is watched, so a change of restaurant loads the parties again instead of
        // leaving the previous restaurant's list in place.
        const QString restaurantId = ref.watch(restaurantIdProvider);
        return loadList<FinanceParty>(ref.watch(httpClientProvider), restaurantId,
                                      QStringLiteral("/finance-party/list"), &readParties);
    })
        .autoDispose()
        .named("financePartiesProvider");

// Bills are kept per session id, and the id goes into the path while the restaurant goes into the
// query.
const ProviderFamily<FutureProvider<PastSession>, QString> pastSessionProvider =
    FutureProvider<PastSession>::family<QString>([](Ref& ref, const QString& sessionId) {
        const QString restaurantId = ref.watch(restaurantIdProvider);
        return loadPastSession(ref.watch(httpClientProvider), restaurantId, sessionId);
    }).named("pastSessionProvider");

// Call this after a drawer write. The open shift is a single provider and can be invalidated
// directly; the day books are a family, so they are reached through the counter. The counter only
// has to change: going from 4 to 5 is enough to rebuild each day book that watches it.
void reloadDrawerFigures(ProviderContainer& container) {
    container.invalidate(activeDrawerProvider);
    container.update(drawerBooksGenerationProvider, [](int generation) { return generation + 1; });
}

DrawerHistoryFeed::DrawerHistoryFeed(std::shared_ptr<HttpClient> client, ContainerHandle container)
    : m_client(std::move(client)), m_container(std::move(container)) {}

QCoro::Task<DrawerHistoryPage> DrawerHistoryFeed::page(std::optional<QString> outcome, int page) const {
    const std::shared_ptr<HttpClient> client = m_client; // the feed may go while this waits
    // Read before the await as well, so no member is touched once the request is under way. A
    // container that is already gone gives an empty id, and with it an empty page rather than an
    // error.
    const QString restaurantId = m_container ? m_container->read(restaurantIdProvider) : QString();
    if (restaurantId.isEmpty())
        co_return DrawerHistoryPage{};
    HttpQuery query = restaurantQuery(restaurantId);
    query.append({QStringLiteral("page"), QString::number(page)});
    query.append({QStringLiteral("limit"), QStringLiteral("25")});
    if (outcome)
        query.append({QStringLiteral("outcome"), *outcome});
    QCoro::Task<HttpReply> sending = client->get(QStringLiteral("/finance-drawer/history"), query);
    const HttpReply reply = co_await std::move(sending);
    const QJsonValue data = listReplyData(reply);
    DrawerHistoryPage result;
    // A reply without a data object ends the list: no shifts, and hasMore keeps its default.
    if (!data.isObject())
        co_return result;
    const QJsonObject object = data.toObject();
    result.shifts =
        parseEach<DrawerShift>(object.value(QLatin1String("items")), &DrawerShift::fromJson, u"DrawerShift");
    // Only a real JSON true counts. A missing value, 1 or "true" all read as false, so paging
    // stops instead of asking on without end.
    result.hasMore = object.value(QLatin1String("hasMore")) == QJsonValue(true);
    const QJsonValue total = object.value(QLatin1String("total"));
    // Without a total, the shifts read from this page are counted: 12 parsed rows give 12. On a
    // later page that is still the page's own count, not a running sum. A total of another type,
    // such as "40" in quotes, throws.
    if (total.isUndefined() || total.isNull())
        result.total = result.shifts.size();
    else if (total.isDouble())
        result.total = asInt(total);
    else
        throw DrawerReplyError("the history's total is not a number");
    co_return result;
}

// The client is watched, so a new client brings a new feed. The feed gets a handle to the
// container rather than the Ref, because its pages are asked for long after this build has ended.
const Provider<std::shared_ptr<DrawerHistoryFeed>> drawerHistoryFeedProvider =
    Provider<std::shared_ptr<DrawerHistoryFeed>>([](Ref& ref) {
        return std::make_shared<DrawerHistoryFeed>(ref.watch(httpClientProvider), ref.container().handle());
    }).named("drawerHistoryFeedProvider");
