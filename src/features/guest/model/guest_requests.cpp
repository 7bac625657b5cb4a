/*
 * Keeps the waiting guest orders and open waiter calls up to date and carries out the staff's
 * decisions on them. GuestList fetches its list in build() and refetches on a poll timer, on sync
 * changes and after actions; a successful action drops its row at once and checks with the server
 * a little later. PendingReviews adds approve(), which also gets the kitchen tickets printed or,
 * when the answer is lost, searches the active KOTs for the order. Coroutines here can outlast the
 * notifier that started them, so a guard or container handle is checked after an await before
 * state is touched.
 */
#include "features/guest/model/guest_requests.h"

#include "core/api/api_constants.h"
#include "core/api/http_client.h"
#include "core/api/network_failure.h"
#include "core/api/sent_moment.h"
#include "core/api/server_refusal.h"
#include "core/json_read/json_read.h"
#include "core/socket/sync_bus.h"
#include "core/state/provider_container.h"
#include "core/state/timer_source.h"
#include "core/support/async_runner.h"
#include "core/support/live_guard.h"
#include "features/auth/model/session_provider.h"
#include "features/printing/model/print_service.h"
#include "features/printing/model/relayed_kot.h"

#include <QJsonArray>

#include <optional>
#include <utility>

namespace {

const QString kReviewsPath = QStringLiteral("/pos-qr/pending-reviews");
// Shown when the answer was lost and the order was not found among the active KOTs either, so
// neither outcome can be claimed.
const QString kApprovalUnknown =
    QStringLiteral("It is not known whether the server approved this order.\n"
                   "If it is still waiting here, approve it again; if not, check the table's KOTs.");
const QString kCallsPath = QStringLiteral("/pos-qr/waiter-calls");

// Empty when nobody is signed in; _fetch() takes that as an empty list and sends no request.
QString restaurantOf(ProviderContainer& container) {
    const std::optional<PosSession>& session = container.read(sessionProvider);
    return session ? session->restaurantId : QString();
}

bool requestValuePresent(const QJsonValue& value) {
    return !value.isUndefined() && !value.isNull();
}

// Gives parseEach a plain function to point at, whichever record type the list holds.
template <class Record> Record readRecord(const QJsonObject& json) {
    return Record::fromJson(json);
}

// Declared without a body, so a list of another record type does not build until it has its own
// specialisation.
template <class Record> QStringView typeName();
template <> QStringView typeName<PendingReviewOrder>() {
    return u"PendingReviewOrder";
}
template <> QStringView typeName<WaiterCall>() {
    return u"WaiterCall";
}

// A guest order's kitchen tickets through the print service: no staff name, marked as a QR order.
QCoro::Task<PrintOutcome> printGuestKot(ContainerHandle container, QList<PrintLine> lines, QString kotNumber,
                                        std::optional<QString> tableName, std::optional<QString> orderNote) {
    if (lines.isEmpty() || !container)
        co_return PrintOutcome::none();
    KotPrint options;
    options.staffName = QString(); // a guest's order carries no staff name
    options.qrOrder = true;
    options.tableName = std::move(tableName);
    options.orderNote = std::move(orderNote);
    // The shared pointer keeps the service alive across both awaits, even if the container goes
    // away in between.
    const std::shared_ptr<PrintService> service = container->read(printServiceProvider);
    QCoro::Task<QList<PrintJob>> making =
        service->kotJobs(std::move(lines), std::move(kotNumber), QStringLiteral("Dine in"), options);
    QList<PrintJob> jobs = co_await std::move(making);
    // Checked again because the container can go away while the jobs are being made; nothing is
    // sent then.
    if (!container || jobs.isEmpty())
        co_return PrintOutcome::none();
    QCoro::Task<PrintOutcome> sending = service->sendJobs(std::move(jobs));
    const PrintOutcome outcome = co_await std::move(sending);
    co_return outcome;
}

// The kitchen tickets of an approved guest order, from the active KOTs when the server lists it there,
// else from the approve reply. Never fails toward anyone: it runs after approve has answered.
QCoro::Task<> printLocally(ContainerHandle container, QJsonObject data) {
    // The reply's data is taken by value, because this runs detached and goes on after approve()
    // has returned.
    const QString orderId = asStr(data.value(u"id"));
    const QString number = asStr(data.value(u"orderNumber"));
    std::optional<RelayedKot> found;
    // Without an id there is nothing to look up, and the tickets are made from the reply alone.
    if (!orderId.isEmpty()) {
        QCoro::Task<std::optional<RelayedKot>> looking = lookupRelayedKot(*container, orderId);
        found = co_await std::move(looking);
        if (!container)
            co_return;
    }
    if (found && !found->lines.isEmpty()) {
        // The number on the KOT wins and the reply's number only fills a gap: an empty one on the
        // KOT and "57" in the reply print as "57".
        found->orderNumber = found->orderNumber.isEmpty() ? number : found->orderNumber;
        QCoro::Task<PrintOutcome> printing = PendingReviews::printKot(container, *found);
        co_await std::move(printing);
        co_return;
    }
    // Here the ticket gets only the dishes and the order number; the table name and order note are
    // left out.
    QCoro::Task<PrintOutcome> printing =
        printGuestKot(container, PendingReviews::_linesOf(data), number, std::nullopt, std::nullopt);
    co_await std::move(printing);
}

// The dishes of a waiting order, to find it again among the active KOTs.
QList<std::pair<QString, int>> dishesOf(const PendingReviewOrder& order) {
    QList<std::pair<QString, int>> dishes;
    for (const PendingReviewItem& item : order.items)
        dishes.append({item.name, item.quantity});
    return dishes;
}

} // namespace

// ------------------------------------------------------------------------------------------ GuestList

template <class Record>
GuestList<Record>::GuestList(QString path, QString scope)
    : m_path(std::move(path)), m_scope(std::move(scope)) {}

// Sets up the timer and the listeners before the first fetch, so a change that arrives while it is
// running still causes a refresh.
template <class Record> QCoro::Task<QList<Record>> GuestList<Record>::build() {
    // Marks a new build, so a refresh() begun under an earlier one can see that its list is out of
    // date.
    ++m_builds;
    Ref& ref = this->ref();
    m_reconcile.reset();
    m_poll = ref.timers().start(GuestTiming::poll, [this] { _poll(); });
    ref.onDispose([this] {
        m_poll.reset();
        m_reconcile.reset();
    });
    // Another restaurant, or nobody: nothing of the previous list may stay on screen meanwhile.
    ref.listen(restaurantIdProvider, [this](const QString*, const QString&) {
        this->setState(AsyncValue<QList<Record>>::loading());
        this->ref().invalidateSelf();
    });
    const ContainerHandle container = ref.handle();
    // A change to everything only refetches. A change that names this list's scope also raises the
    // pulse, and changes for other scopes are ignored.
    followSync(ref, [this, container](const SyncChange& change) {
        if (change.everything) {
            _refreshNow();
            return;
        }
        if (!change.scopes.contains(m_scope))
            return;
        _refreshNow();
        // A counter rather than a flag, so two changes in a row are two different values, 0 to 1
        // to 2, and neither goes unnoticed.
        if (container)
            container->update(reviewPulseProvider, [](int pulse) { return pulse + 1; });
    });
    QCoro::Task<QList<Record>> fetching = _fetch();
    QList<Record> list = co_await std::move(fetching);
    co_return list;
}

template <class Record> void GuestList<Record>::_poll() {
    _refreshNow();
    // Starts the next wait without waiting for the fetch, so a slow or failed refresh does not
    // stop the polling.
    m_poll = this->ref().timers().start(GuestTiming::poll, [this] { _poll(); });
}

template <class Record> QCoro::Task<QList<Record>> GuestList<Record>::_fetch() {
    // What the request needs is copied into locals and no member is used after the await, so the
    // fetch can finish even when the notifier is gone. Checking for that is left to the caller.
    const ContainerHandle container = this->ref().container().handle();
    const QString path = m_path;
    const QString restaurantId = restaurantOf(*container);
    if (restaurantId.isEmpty())
        co_return QList<Record>{};
    const std::shared_ptr<HttpClient> client = container->read(httpClientProvider);
    const HttpQuery query{{QStringLiteral("restaurantId"), restaurantId}};
    QCoro::Task<HttpReply> getting = client->get(path, query);
    const HttpReply reply = co_await std::move(getting);
    // Leaves build() as a failure, while refresh() swallows it and keeps the last list.
    if (!reply.isSuccess())
        throw ServerRefusal::fromResponse(reply);
    const QJsonObject body = asMap(reply.body);
    QList<Record> list = parseEach<Record>(body.value(u"data"), &readRecord<Record>, typeName<Record>());
    co_return list;
}

template <class Record> QCoro::Task<> GuestList<Record>::refresh() {
    LiveGuard self(this);
    // If this is 1 at the start and the restaurant changes during the fetch, the new build makes
    // m_builds 2 and the list just fetched for the old restaurant is thrown away.
    const quint64 builds = m_builds;
    std::optional<QList<Record>> list;
    try {
        QCoro::Task<QList<Record>> fetching = _fetch();
        list = co_await std::move(fetching);
    } catch (...) {
        // A failed refresh keeps the last list.
    }
    // The guard has to come first, since m_builds is a member and may be read only while the
    // notifier is alive.
    if (!self || !list || builds != m_builds)
        co_return;
    this->setState(AsyncValue<QList<Record>>::data(std::move(*list)));
}

template <class Record> void GuestList<Record>::_refreshNow() {
    // Timers and sync callbacks cannot await, so the refresh runs detached. It catches failures of
    // the fetch itself.
    runDetached(refresh(), QStringLiteral("guest requests refresh"));
}

template <class Record> void GuestList<Record>::_reconcileSoon() {
    // Storing the new timer replaces one still waiting, so several actions in quick succession
    // lead to one refetch after the last of them.
    m_reconcile = this->ref().timers().start(GuestTiming::reconcile, [this] { _refreshNow(); });
}

// Takes one record out of the shown list without asking the server: dropping b from a, b, c leaves
// a, c. An id that is not there leaves the same records, and with no list loaded nothing happens.
template <class Record> void GuestList<Record>::_drop(const QString& id) {
    const QList<Record>* list = this->state().valueOrNull();
    if (!list)
        return;
    QList<Record> kept;
    for (const Record& record : *list) {
        if (record.id != id)
            kept.append(record);
    }
    this->setState(AsyncValue<QList<Record>>::data(std::move(kept)));
}

// Posts an action on one record and tells whether the server accepted it. A refusal and a network
// failure both come back as false, so the caller gets no exception from the request. The texts are
// taken by value because they are needed after the await.
template <class Record> QCoro::Task<bool> GuestList<Record>::_act(QString path, QString id) {
    LiveGuard self(this);
    bool done = false;
    try {
        const ContainerHandle container = this->ref().container().handle();
        const HttpQuery query{{QStringLiteral("restaurantId"), restaurantOf(*container)}};
        const std::shared_ptr<HttpClient> client = container->read(httpClientProvider);
        QCoro::Task<HttpReply> posting = client->post(path, QJsonValue(QJsonValue::Undefined), query);
        const HttpReply reply = co_await std::move(posting);
        done = reply.isSuccess();
    } catch (...) {
        done = false;
    }
    // The caller still learns the outcome when the notifier is gone; only the list update is
    // skipped.
    if (!self)
        co_return done;
    if (done) {
        // The row disappears at once instead of after a fetch, and the later refetch brings the
        // list back in line with the server.
        _drop(id);
        _reconcileSoon();
    } else {
        // After a failure the refetch shows whether the record is still waiting, for example when
        // the action went through but its answer was lost.
        _refreshNow();
    }
    co_return done;
}

// The template bodies are in this source file, so both lists are instantiated here for the rest of
// the program to link against. Another record type needs its own line.
template class GuestList<PendingReviewOrder>;
template class GuestList<WaiterCall>;

// ------------------------------------------------------------------------------------- PendingReviews

PendingReviews::PendingReviews() : GuestList(kReviewsPath, QStringLiteral("reviews")) {}

// Allows one approval per order at a time. A second call for the same order, such as a double tap,
// waits for the first and gets the same result; the print choice of the first call holds for both.
QCoro::Task<ApproveResult> PendingReviews::approve(QString orderId, bool print) {
    if (m_approving.contains(orderId)) {
        OneShot<ApproveResult> joined = m_approving.value(orderId);
        const ApproveResult result = co_await joined;
        co_return result;
    }
    LiveGuard self(this);
    OneShot<ApproveResult> done;
    // Stored before the first await, so a call made while the request is running already finds it.
    // The copy in the map and the local one share their result.
    m_approving.insert(orderId, done);
    QCoro::Task<ApproveResult> approving = _approve(orderId, print);
    const ApproveResult result = co_await std::move(approving);
    // Removed before the waiting callers are released, so an approval they start in response is a
    // new request. With the notifier gone the map is not touched, but the callers still get their
    // result.
    if (self)
        m_approving.remove(orderId);
    done.fulfil(result);
    co_return result;
}

// Returns a copy, which stays usable after the list has been refreshed or the order dropped.
std::optional<PendingReviewOrder> PendingReviews::_waiting(const QString& id) const {
    if (const QList<PendingReviewOrder>* list = state().valueOrNull()) {
        for (const PendingReviewOrder& order : *list) {
            if (order.id == id)
                return order;
        }
    }
    return std::nullopt;
}

// Prints from a KOT the server already lists, with the table name and note it carries. It works
// from the container alone, so it needs no live notifier.
QCoro::Task<PrintOutcome> PendingReviews::printKot(ContainerHandle container, RelayedKot order) {
    QCoro::Task<PrintOutcome> printing =
        printGuestKot(container, order.lines, order.orderNumber, order.tableName, order.note);
    const PrintOutcome outcome = co_await std::move(printing);
    co_return outcome;
}

// Sends one approval and sorts out how it ended: accepted, accepted with the answer lost, or
// failed with a message. The first two return ok; only the second fills in `unprinted`.
QCoro::Task<ApproveResult> PendingReviews::_approve(QString orderId, bool print) {
    LiveGuard self(this);
    std::optional<QString> message;
    const ContainerHandle container = ref().container().handle();
    // Copied before the request, because the list can change during the await and the lookup after
    // a lost answer needs the table name and dishes.
    const std::optional<PendingReviewOrder> waiting = _waiting(orderId);
    // Taken before the post, so a KOT made by this approval cannot be earlier than it. An older
    // order with the same dishes at the same table is thereby told apart.
    const SentMoment sent = SentMoment::now();
    bool maybeApproved = false;
    bool answerLost = false; // not a 5xx, which answered that it failed
    try {
        const HttpQuery query{
            {QStringLiteral("restaurantId"), restaurantOf(*container)},
            {QStringLiteral("print"), print ? QStringLiteral("true") : QStringLiteral("false")}};
        const std::shared_ptr<HttpClient> client = container->read(httpClientProvider);
        QCoro::Task<HttpReply> posting = client->post(ApiConstants::approvePendingReview(orderId),
                                                      QJsonValue(QJsonValue::Undefined), query);
        const HttpReply reply = co_await std::move(posting);
        if (!reply.isSuccess())
            throw ServerRefusal::fromResponse(reply);
        // A success reply without a data object still counts as approved, but then there is no
        // order number and nothing to print from.
        std::optional<QJsonObject> data;
        if (reply.body.isObject() && reply.body.toObject().value(u"data").isObject())
            data = reply.body.toObject().value(u"data").toObject();
        if (self) {
            _drop(orderId);
            _reconcileSoon();
        }
        // Only the JSON value true means the hub has it; a text "true" is not the server's flag.
        const QJsonValue routed = data ? data->value(u"printRoutedToHub") : QJsonValue();
        const bool toHub = routed.isBool() && routed.toBool();
        // Prints here only when tickets were asked for and the hub does not have them; printing in
        // both places would give the kitchen two sets. Detached, so the approval is answered
        // without waiting for the printer.
        if (print && data && !toHub && container)
            runDetached(printLocally(container, *data), QStringLiteral("guest order print"));
        ApproveResult result;
        result.ok = true;
        if (data && requestValuePresent(data->value(u"orderNumber")))
            result.orderNumber = asStr(data->value(u"orderNumber"));
        co_return result;
    } catch (const ServerRefusal& refusal) {
        // The server answered and refused, so maybeApproved stays false and no lookup follows.
        message = refusal.detail();
    } catch (const HttpFailure& failure) {
        message = QStringLiteral("Could not reach the server.");
        maybeApproved = mayHaveBeenCarriedOut(failure);
        // A bad status that may still have been carried out sets only maybeApproved: the order is
        // looked for, but if it is not found the first message stays. Other failures that may have
        // been carried out set both, and the message then says the outcome is unknown.
        answerLost = maybeApproved && failure.kind() != HttpFailureKind::badStatus;
    } catch (...) {
        message = QStringLiteral("Something went wrong.");
    }
    // The server may have approved it before its answer was lost: then nothing printed anywhere. Only
    // an order the server made since this approval went out is this approval's.
    if (maybeApproved && print && waiting && container) {
        QCoro::Task<std::optional<RelayedKot>> looking =
            lookupGuestKot(*container, waiting->tableName, dishesOf(*waiting), sent);
        std::optional<RelayedKot> approved = co_await std::move(looking);
        // A KOT without lines does not count as found, since the cashier would have nothing to
        // print from it.
        if (approved && !approved->lines.isEmpty()) {
            if (self) {
                _drop(orderId);
                _reconcileSoon();
            }
            ApproveResult result;
            result.ok = true;
            if (!approved->orderNumber.isEmpty())
                result.orderNumber = approved->orderNumber;
            // Moved last, because the order number is read from it just above. Nothing is printed
            // here: the order is handed back for the cashier to print.
            result.unprinted = std::move(approved);
            co_return result;
        }
        if (answerLost)
            message = kApprovalUnknown;
    }
    // The order's state at the server is in doubt or unchanged, so the list is fetched again at
    // once and the row is not dropped by hand.
    if (self)
        _refreshNow();
    ApproveResult failed;
    failed.message = message;
    co_return failed;
}

// The id is used twice: in the path, and to drop the row once the server has accepted.
QCoro::Task<bool> PendingReviews::reject(QString orderId) {
    QCoro::Task<bool> acting = _act(ApiConstants::rejectPendingReview(orderId), orderId);
    const bool done = co_await std::move(acting);
    co_return done;
}

// Makes print lines from the dishes in an approve reply. Entries that are not objects are skipped,
// and a reply without dishes gives an empty list, for which printGuestKot() prints nothing.
QList<PrintLine> PendingReviews::_linesOf(const QJsonObject& data) {
    QList<PrintLine> lines;
    for (const QJsonValue& value : asList(data.value(u"orderItems"))) {
        if (!value.isObject())
            continue;
        const QJsonObject item = value.toObject();
        PrintLine line;
        const QJsonValue atOrder = item.value(u"itemNameAtOrder");
        const QJsonValue customName = item.value(u"customName");
        // The name stored with the order comes first, then the custom name, then "Item": a null
        // itemNameAtOrder with customName "Soup" prints "Soup". An empty text counts as present
        // and ends the search.
        line.name = requestValuePresent(atOrder)      ? asStr(atOrder)
                    : requestValuePresent(customName) ? asStr(customName)
                                                      : QStringLiteral("Item");
        line.quantity = int(asInt(item.value(u"quantity"), 1));
        line.amount = asDouble(item.value(u"price"));
        line.variant = asStrOrNull(item.value(u"variantNameAtOrder"));
        line.note = asStrOrNull(item.value(u"note"));
        lines.append(line);
    }
    return lines;
}

// ------------------------------------------------------------------------------------ OpenWaiterCalls

OpenWaiterCalls::OpenWaiterCalls() : GuestList(kCallsPath, QStringLiteral("waiterCalls")) {}

// True once the server has accepted it; _act() has then already taken the call off the list, if
// the notifier is still there.
QCoro::Task<bool> OpenWaiterCalls::resolve(QString callId) {
    QCoro::Task<bool> acting = _act(ApiConstants::resolveWaiterCall(callId), callId);
    const bool done = co_await std::move(acting);
    co_return done;
}

// ----------------------------------------------------------------------------------------- Providers

const AsyncNotifierProvider<PendingReviews> pendingReviewsProvider =
    AsyncNotifierProvider<PendingReviews>().named("pendingReviewsProvider");

const AsyncNotifierProvider<OpenWaiterCalls> openWaiterCallsProvider =
    AsyncNotifierProvider<OpenWaiterCalls>().named("openWaiterCallsProvider");

// Counts records, not dishes. A list with no value yet counts as 0, so 3 orders with the calls
// still loading give 3, and 5 once two calls arrive.
const Provider<int> reviewCountProvider =
    Provider<int>([](Ref& ref) {
        const QList<PendingReviewOrder>* orders = ref.watch(pendingReviewsProvider).valueOrNull();
        const QList<WaiterCall>* calls = ref.watch(openWaiterCallsProvider).valueOrNull();
        return int((orders ? orders->size() : 0) + (calls ? calls->size() : 0));
    }).named("reviewCountProvider");

// Raised by both lists, so a listener learns that something changed for guests but not which list
// it was. The number itself carries no meaning beyond being different from the last.
const StateProvider<int> reviewPulseProvider =
    StateProvider<int>([](Ref&) { return 0; }).named("reviewPulseProvider");
