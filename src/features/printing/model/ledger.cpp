/*
 * Mirrors the server's print ledger: the counts come over the socket, the ticket lists over HTTP,
 * and two actions post ticket ids back. A summary, pushed or asked for, becomes the state of
 * LedgerSummaryNotifier. The ticket list watches that state, so a change in the counts loads the
 * tickets again. Release and discard share one coroutine and one busy flag, and after posting they
 * ask for a fresh summary.
 */
#include "features/printing/model/ledger.h"

#include "core/api/http_client.h"
#include "core/api/network_failure.h"
#include "core/json_read/json_read.h"
#include "core/json_read/json_write.h"
#include "core/socket/pos_socket.h"
#include "core/socket/pos_socket_provider.h"
#include "core/support/async_runner.h"
#include "core/support/live_guard.h"

#include <QTimer>

#include <cmath>
#include <stdexcept>

namespace {

// A count: missing or null reads as 0; any other value that is not a number, as unreadable.
std::optional<qint64> countOf(const QJsonObject& json, QStringView key) {
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return qint64(0);
    if (!value.isDouble())
        return std::nullopt;
    // The fraction is cut toward zero: 2.9 reads as 2 and -2.9 as -2.
    return qint64(std::trunc(value.toDouble()));
}

// A missing key gives none whatever asStrOrNull makes of it, so callers can keep their defaults.
std::optional<QString> presentText(const QJsonValue& value) {
    std::optional<QString> text = asStrOrNull(value);
    if (value.isUndefined())
        return std::nullopt;
    return text;
}

// Passes each call on to the socket it shares ownership of, so the notifier depends on LedgerLink
// alone.
class SocketLedgerLink final : public LedgerLink {
public:
    explicit SocketLedgerLink(std::shared_ptr<PosSocket> socket) : m_socket(std::move(socket)) {}

    BroadcastStream<bool> connection() override { return m_socket->connection(); }
    BroadcastStream<QJsonObject> tickets() override { return m_socket->tickets(); }
    BroadcastStream<QJsonObject> ticketCancels() override { return m_socket->ticketCancels(); }
    BroadcastStream<QJsonObject> ledgerChanged() override { return m_socket->ledgerChanged(); }

    QCoro::Task<std::optional<QJsonObject>> summary() override {
        // The coroutine holds its own reference, so the socket outlives the wait even if this link
        // is destroyed meanwhile.
        const std::shared_ptr<PosSocket> socket = m_socket;
        auto asking = socket->ledgerSummary();
        std::optional<QJsonObject> answer = co_await std::move(asking);
        co_return answer;
    }

    QCoro::Task<void> report(QString id, QJsonArray printedAreas, QJsonObject failedAreas,
                             std::optional<QString> via, bool done, bool refused) override {
        const std::shared_ptr<PosSocket> socket = m_socket;
        auto reporting = socket->reportTicket(std::move(id), std::move(printedAreas), std::move(failedAreas),
                                              std::move(via), done, refused);
        co_await std::move(reporting);
    }

private:
    std::shared_ptr<PosSocket> m_socket;
};

// Elements that are not objects are skipped, but an object with an unreadable count throws from
// LedgerTicket::fromMap, and that ends the whole load instead of giving a shortened list.
QList<LedgerTicket> ticketsIn(const QJsonObject& data, QStringView key) {
    QList<LedgerTicket> tickets;
    for (const QJsonValue& element : asList(data.value(key))) {
        if (element.isObject())
            tickets.append(LedgerTicket::fromMap(element.toObject()));
    }
    return tickets;
}

QCoro::Task<LedgerTickets> loadTickets(std::shared_ptr<HttpClient> client) {
    auto fetching = client->get(QStringLiteral("/pos-print/tickets"));
    const HttpReply reply = co_await std::move(fetching);
    LedgerTickets tickets;
    // A body without a "data" object yields two empty lists, not an error.
    const QJsonValue data = reply.body.isObject() ? reply.body.toObject().value(u"data") : QJsonValue();
    if (!data.isObject())
        co_return tickets;
    tickets.unprinted = ticketsIn(data.toObject(), u"unprinted");
    tickets.printed = ticketsIn(data.toObject(), u"printed");
    co_return tickets;
}

// Posts the ids, then refreshes the counts. The container reference is used only before the first
// wait; after that the handle tells whether the container still exists. The path and ids are taken
// by value so that they live as long as the coroutine.
QCoro::Task<void> ledgerAction(ProviderContainer& container, QString path, QStringList ids) {
    const ContainerHandle handle = container.handle();
    // The flag is tested and set with no wait in between, so a second call made while one is
    // running returns without posting.
    if (handle->read(ledgerActionBusyProvider))
        co_return;
    handle->set(ledgerActionBusyProvider, true);
    try {
        // Ids "a" and "b" are sent as {"ids":["a","b"]}.
        OrderedJson list = OrderedJson::array();
        for (const QString& id : ids)
            list.append(QJsonValue(id));
        const OrderedJson body = OrderedJson::object().add(u"ids", list);
        const std::shared_ptr<HttpClient> client = handle->read(httpClientProvider);
        auto posting = client->post(path, body);
        co_await std::move(posting);
    } catch (const HttpFailure&) {
        // No connection, a time-out or a 5xx: the counts below show what the server has.
    } catch (...) {
        // Other errors go on to the caller, but the flag is cleared first; left set, it would turn
        // away every later action.
        if (handle)
            handle->set(ledgerActionBusyProvider, false);
        throw;
    }
    if (!handle)
        co_return;
    // The flag is still set during this wait, so no new action starts until the answer has been
    // handled.
    auto refreshing = handle->notifier(ledgerSummaryProvider).refresh();
    co_await std::move(refreshing);
    if (handle)
        handle->set(ledgerActionBusyProvider, false);
}

} // namespace

std::optional<LedgerSummary> LedgerSummary::fromMap(const QJsonObject& json) {
    const std::optional<qint64> unprinted = countOf(json, u"unprinted");
    const std::optional<qint64> held = countOf(json, u"held");
    const std::optional<qint64> late = countOf(json, u"late");
    // One unreadable count rejects the whole summary: {"unprinted":3} gives 3, 0 and 0, while
    // {"unprinted":"3"} gives none.
    if (!unprinted || !held || !late)
        return std::nullopt;
    return LedgerSummary{int(*unprinted), int(*held), int(*late)};
}

QString LedgerTicket::ageText(qint64 ageMs) {
    // Integer division drops the seconds: 59999 ms gives "just now" and 150000 ms gives "2 min".
    const qint64 minutes = ageMs / 60000;
    return minutes > 0 ? QString::number(minutes) + QStringLiteral(" min") : QStringLiteral("just now");
}

QString LedgerTicket::status() const {
    const QString age = ageText(ageMs);
    // The state is looked at before the attempts, so a held ticket with 2 attempts still reads as
    // held. With any other state, 2 attempts and an age of 150000 ms give "Retrying · 2 min".
    if (state == QLatin1String("HELD"))
        return QStringLiteral("Held · waited ") + age;
    if (state == QLatin1String("ASSIGNED"))
        return QStringLiteral("Printing now · ") + age;
    if (attempts != 0)
        return QStringLiteral("Retrying · ") + age;
    return QStringLiteral("Waiting · ") + age;
}

LedgerTicket LedgerTicket::fromMap(const QJsonObject& json) {
    LedgerTicket ticket;
    ticket.id = asStr(json.value(u"id"));
    if (const std::optional<QString> label = presentText(json.value(u"label")))
        ticket.label = *label;
    if (const std::optional<QString> state = presentText(json.value(u"status")))
        ticket.state = *state;
    const std::optional<qint64> attempts = countOf(json, u"attempts");
    const std::optional<qint64> ageMs = countOf(json, u"ageMs");
    // Unlike the summary, which returns none, a ticket with an unreadable count throws. A missing
    // count is no error and reads as 0.
    if (!attempts || !ageMs)
        throw std::invalid_argument("a ledger ticket's attempts or age is not a number");
    ticket.attempts = int(*attempts);
    ticket.ageMs = *ageMs;
    const QJsonValue late = json.value(u"late");
    // Only a JSON true marks the ticket as late; a number or a text does not.
    ticket.late = late.isBool() && late.toBool();
    ticket.lastError = presentText(json.value(u"lastError"));
    ticket.createdByName = presentText(json.value(u"createdByName"));
    return ticket;
}

const Provider<std::shared_ptr<LedgerLink>> ledgerLinkProvider =
    Provider<std::shared_ptr<LedgerLink>>([](Ref& ref) {
        // Watching the socket makes a new link when the socket changes, and that in turn rebuilds
        // the summary notifier, which watches this provider.
        return std::shared_ptr<LedgerLink>(std::make_shared<SocketLedgerLink>(ref.watch(posSocketProvider)));
    }).named("ledgerLinkProvider");

LedgerSummary LedgerSummaryNotifier::build() {
    // On a rebuild the subscriptions to the former link end before new ones are made.
    m_changed.cancel();
    m_connection.cancel();
    const std::shared_ptr<LedgerLink> link = ref().watch(ledgerLinkProvider);
    m_changed = link->ledgerChanged().listen([this](const QJsonObject& payload) { take(payload); });
    m_connection = link->connection().listen([this](const bool& up) {
        if (up)
            runDetached(refresh(), QStringLiteral("ledger summary"));
    });
    ref().onDispose([this] {
        m_changed.cancel();
        m_connection.cancel();
    });
    LiveGuard self(this);
    // Runs after build has returned its zero counts, and only if the notifier still exists by
    // then.
    QTimer::singleShot(0, this, [self] {
        if (self)
            runDetached(self->refresh(), QStringLiteral("ledger summary"));
    });
    return LedgerSummary{};
}

// An unreadable payload is dropped and the last good counts stay in place.
void LedgerSummaryNotifier::take(const QJsonObject& payload) {
    if (const std::optional<LedgerSummary> summary = LedgerSummary::fromMap(payload))
        setState(*summary);
}

QCoro::Task<void> LedgerSummaryNotifier::refresh() {
    LiveGuard self(this);
    if (!self)
        co_return;
    const std::shared_ptr<LedgerLink> link = ref().read(ledgerLinkProvider);
    auto asking = link->summary();
    const std::optional<QJsonObject> answer = co_await std::move(asking);
    // No answer also leaves the counts as they were.
    if (self && answer)
        self->take(*answer);
}

const NotifierProvider<LedgerSummaryNotifier> ledgerSummaryProvider =
    NotifierProvider<LedgerSummaryNotifier>().named("ledgerSummaryProvider");

const FutureProvider<LedgerTickets> ledgerTicketsProvider =
    FutureProvider<LedgerTickets>([](Ref& ref) {
        // The value itself is not used; watching it is what triggers the reload. The HTTP client
        // is only read, so a change of client alone does not load the tickets again.
        ref.watch(ledgerSummaryProvider);
        return loadTickets(ref.read(httpClientProvider));
    })
        .autoDispose()
        .named("ledgerTicketsProvider");

const StateProvider<bool> ledgerActionBusyProvider =
    StateProvider<bool>([](Ref&) { return false; }).named("ledgerActionBusyProvider");

QCoro::Task<void> ledgerRelease(ProviderContainer& container, QStringList ids) {
    return ledgerAction(container, QStringLiteral("/pos-print/release"), std::move(ids));
}

QCoro::Task<void> ledgerDiscard(ProviderContainer& container, QStringList ids) {
    return ledgerAction(container, QStringLiteral("/pos-print/discard"), std::move(ids));
}
