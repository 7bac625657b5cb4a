// ctest-label: integration
// A table's session loaded from the fake restaurant server: the demo tables read into lines and
// totals, refusals stay errors, each load keeps the session 120 s, and the server's changes reload it.

#include "features/tables/model/table_session.h"

#include "core/api/http_client.h"
#include "core/api/server_refusal.h"
#include "core/api/session_store_provider.h"
#include "core/socket/sync_bus.h"
#include "core/state/timer_source.h"
#include "features/auth/model/session_provider.h"
#include "features/pos/order/model/floor_plan.h"
#include "features/pos/order/model/selected_table.h"
#include "platform/memory_secure_store.h"
#include "support/fake_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "support/test_main.h"
#include <memory>

using namespace std::chrono_literals;

namespace {

// Real time, in milliseconds, because the replies come over HTTP from the fake server. The
// keep-alive clock is separate and moves only through m_timers.
constexpr int kWaitMs = 20000;

using Member = FutureProvider<std::optional<TableSession>>;

// The four facts of an order line that the tests compare. The defaulted == is exact, doubles
// included, so prices in the expected lists must be exactly representable, as 540 is.
struct LineSeen {
    QString name;
    int quantity;
    double price;
    bool complimentary;
    friend bool operator==(const LineSeen&, const LineSeen&) = default;
};

// Flattens an order in the sequence lines() gives. Quantity and price belong to the whole line,
// while the name and the complimentary flag come from its first item, so two Lassi (Sweet) entries
// merged into one line read as x3 540.
QList<LineSeen> linesOf(const SessionOrder& order) {
    QList<LineSeen> seen;
    for (const SessionLine& line : order.lines())
        seen.append(
            {line.first().displayName(), line.quantity(), line.price(), line.first().isComplimentary});
    return seen;
}

// The id must already be percent-encoded, since requestsTo compares the result with the recorded
// path character by character.
QString sessionPath(const QString& encodedId) {
    return QStringLiteral("/api/v1/pos-tables/session/") + encodedId;
}

} // namespace

namespace QTest {
// Qt Test calls this to print the lines that differ when a QCOMPARE fails, for example "Lassi
// (Mango) x1 220 comp". It frees the result with delete[], so the text must be a qstrdup copy; the
// temporary byte array is gone once the statement ends.
template <> char* toString(const LineSeen& line) {
    return qstrdup(QStringLiteral("%1 x%2 %3%4")
                       .arg(line.name)
                       .arg(line.quantity)
                       .arg(line.price)
                       .arg(line.complimentary ? QStringLiteral(" comp") : QString())
                       .toUtf8()
                       .constData());
}
} // namespace QTest

class TestTableSessionLoad : public QObject {
    Q_OBJECT

private:
    // One server serves the whole run and is reset before each test, while the timers and the
    // container are built anew each time.
    FakeServer m_server;
    // Declared before m_container, which is given a raw pointer to it, so that default destruction
    // also removes the container first.
    std::unique_ptr<ManualTimerSource> m_timers;
    std::unique_ptr<ProviderContainer> m_container;

    ProviderContainer& c() { return *m_container; }
    const AsyncValue<std::optional<TableSession>>& settled(const Member& member);
    int requestsTo(const QString& path);

private slots:
    // Qt Test runs initTestCase once, and init and cleanup around each test function and each of
    // its data rows. A slot ending in _data fills the rows for the slot of the same name, so the
    // two must be renamed together.
    void initTestCase();
    void init();
    void cleanup();

    void aMergedTableReadsIntoLinesAndTotals();
    void sessionsMatchTheFloor_data();
    void sessionsMatchTheFloor();
    void aTableWithoutGuestsIsFree();
    void theTableIdIsOneEncodedSegment();
    void replies_data();
    void replies();
    void eachLoadKeepsItFor120Seconds();
    void aWatchedSessionStaysUntilNothingWatches();
    void changesReload_data();
    void changesReload();
};

// Starts the load if none has run yet and waits until it ends, in a value or an error. It waits on
// isLoading and not on hasValue because a reloading member still holds its old value, and would
// otherwise be taken as finished too early.
const AsyncValue<std::optional<TableSession>>& TestTableSessionLoad::settled(const Member& member) {
    c().read(member);
    // The QTRY macro leaves by a plain return on failure, which a function returning a reference
    // cannot do, hence the lambda. After a timeout the test is marked failed, but the caller still
    // goes on with the unfinished state.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(!c().read(member).isLoading(), kWaitMs); }();
    return c().read(member);
}

// Counts exact matches among the requests recorded since init cleared the list, whatever their
// method.
int TestTableSessionLoad::requestsTo(const QString& path) {
    int count = 0;
    for (const RecordedRequest& request : m_server.requests())
        count += request.path == path ? 1 : 0;
    return count;
}

void TestTableSessionLoad::initTestCase() {
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    // Has to come before init builds the first container and its HTTP client.
    m_server.applyToEnvironment();
}

void TestTableSessionLoad::init() {
    QVERIFY2(m_server.reset(), qPrintable(m_server.errorString()));
    m_timers = std::make_unique<ManualTimerSource>();
    // Secure storage is replaced by an in-memory store, so the token saved below stays within this
    // test, and the manual timers make the container's time stand still until a test advances it.
    m_container = std::make_unique<ProviderContainer>(
        std::vector<Override>{secureStorageProvider.overrideWithValue(std::make_shared<MemorySecureStore>())},
        m_timers.get());
    HttpClient& client = *c().read(httpClientProvider);
    const HttpReply login = QCoro::waitFor(client.post(
        QStringLiteral("/common-auth/staff-login"), QJsonObject{{"username", "cashier"}, {"pin", "1234"}}));
    const QString token = login.body[QLatin1String("data")][QLatin1String("accessToken")].toString();
    // A refused login or a reply without data.accessToken gives an empty string, which stops the
    // test here instead of failing later as a signed-out load.
    QVERIFY(!token.isEmpty());
    QCoro::waitFor(c().read(sessionStoreProvider)->save(token));
    PosSession session;
    session.username = QStringLiteral("cashier");
    session.restaurantId = QStringLiteral("rst-saffron-lane");
    // Set only after the token is stored, so the signed-in session never exists without its token.
    c().set(sessionProvider, session);
    // The login is dropped from the record, so the test starts with an empty list.
    QVERIFY(m_server.clearRequests());
}

// The container goes first because it was handed a raw pointer to the timers.
void TestTableSessionLoad::cleanup() {
    m_container.reset();
    m_timers.reset();
}

void TestTableSessionLoad::aMergedTableReadsIntoLinesAndTotals() {
    const AsyncValue<std::optional<TableSession>>& state = settled(tableSessionProvider("tbl-t5"));
    QVERIFY2(state.hasValue(), qPrintable(state.errorMessage()));
    QVERIFY(state.value().has_value());
    const TableSession& s = *state.value();
    // settled reads the member several times, yet only the first read may send a request.
    QCOMPARE(requestsTo(sessionPath("tbl-t5")), 1);

    QCOMPARE(s.id, QStringLiteral("ses-t5"));
    QCOMPARE(s.tableId, QStringLiteral("tbl-t5"));
    QCOMPARE(s.name, QStringLiteral("T5"));
    QCOMPARE(s.guestCount, std::optional<int>(8));
    QCOMPARE(s.openedBy, std::optional<QString>("Bikash Lama"));
    QVERIFY(s.isMerged);
    QCOMPARE(s.mergedTables, (QList<MergedTable>{{"T5"}, {"T6"}}));
    QCOMPARE(s.histories.size(), 2);
    QCOMPARE(s.histories[1].itemNames, QStringList{"Thali (Mutton)"});

    // By hand: order 106 (40 min ago) before 101 (55 min ago).
    const QList<SessionOrder> orders = s.ordersNewestFirst();
    QCOMPARE(orders.size(), 2);
    QCOMPARE(orders[0].orderNumber, QStringLiteral("106"));
    QCOMPARE(orders[1].orderNumber, QStringLiteral("101"));
    // 101: the refunded Thali stays beside its twin; Lassi 2 at 360 and 1 at 180 is one line.
    QCOMPARE(linesOf(orders[1]), (QList<LineSeen>{{"Thali (Mutton)", 1, 950, false},
                                                  {"Thali (Mutton)", 1, 950, false},
                                                  {"Lassi (Sweet)", 3, 540, false}}));
    // The refund is recorded on the second Thali alone, which is why the two equal-looking lines
    // are not merged into one x2 line.
    QCOMPARE(orders[1].lines()[1].first().refundedQuantity, 1);
    // The refunded Thali still counts, so the order comes to 2440.
    QCOMPARE(orders[1].total(), 950 + 950 + 540.0);
    // 106: the complimentary Lassi shows its price but bills nothing.
    QCOMPARE(linesOf(orders[0]),
             (QList<LineSeen>{{"Biryani (Veg)", 1, 450, false}, {"Lassi (Mango)", 1, 220, true}}));
    QCOMPARE(orders[0].total(), 450.0);

    // 2440 from order 101 plus 450 from order 106.
    QCOMPARE(s.total(), 2890.0);
    // Units, not lines: 1 + 1 + 3 in order 101 and 1 + 1 in order 106. The refunded and the
    // complimentary item both count here.
    QCOMPARE(s.itemCount(), 7);
    QCOMPARE(s.pendingCount(), 0);
    QCOMPARE(s.statusCounts(), (std::vector<std::pair<QString, int>>{{"SERVED", 7}}));
    // Adds up to 6, not 7: the complimentary Lassi (Mango) is left out, while the refunded Thali
    // stays in.
    const QMap<QString, int> billedCounts{{"itm-thali", 2}, {"itm-lassi", 3}, {"itm-biryani", 1}};
    QCOMPARE(s.itemCounts(), billedCounts);
}

void TestTableSessionLoad::sessionsMatchTheFloor_data() {
    QTest::addColumn<QString>("tableId");
    QTest::newRow("T2") << "tbl-t2";
    QTest::newRow("T5") << "tbl-t5";
    QTest::newRow("R3") << "tbl-r3";
}

// The floor plan and the session come from separate requests and are worked out separately, so the
// figures on a table's tile must equal those computed from its session.
void TestTableSessionLoad::sessionsMatchTheFloor() {
    QFETCH(QString, tableId);
    const FloorPlan plan = QCoro::waitFor(c().future(floorPlanProvider));
    const auto tile = std::find_if(plan.tables.begin(), plan.tables.end(),
                                   [&](const PosTable& t) { return t.id == tableId; });
    // Guards the dereferences of tile below, as find_if returns end() for an unknown id.
    QVERIFY(tile != plan.tables.end());
    QVERIFY(tile->busy);

    const AsyncValue<std::optional<TableSession>>& state = settled(tableSessionProvider(tableId));
    QVERIFY2(state.hasValue() && state.value(), qPrintable(state.errorMessage()));
    const TableSession& s = *state.value();
    QCOMPARE(s.total(), tile->currentTotal);
    QCOMPARE(s.pendingCount(), tile->pending);
    int served = 0;
    for (const auto& [status, units] : s.statusCounts())
        served += status == QLatin1String("SERVED") ? units : 0;
    QCOMPARE(served, tile->served);
    QStringList numbers;
    for (const SessionOrder& order : s.orders)
        numbers << order.orderNumber;
    // The comparison depends on order: s.orders as loaded, not newest first, must follow the
    // tile's own sequence.
    QCOMPARE(numbers, tile->orderNumbers);
}

void TestTableSessionLoad::aTableWithoutGuestsIsFree() {
    const AsyncValue<std::optional<TableSession>>& state = settled(tableSessionProvider("tbl-t1"));
    QVERIFY2(state.hasValue(), qPrintable(state.errorMessage()));
    // Two layers: the load succeeded, so there is a value, and that value is an empty optional,
    // which means a free table.
    QVERIFY(!state.value().has_value());

    // The other half of the merged pair answers the same session, as itself.
    const AsyncValue<std::optional<TableSession>>& partner = settled(tableSessionProvider("tbl-t6"));
    QVERIFY(partner.hasValue() && partner.value());
    QCOMPARE(partner.value()->id, QStringLiteral("ses-t5"));
    QCOMPARE(partner.value()->tableId, QStringLiteral("tbl-t6"));
}

void TestTableSessionLoad::theTableIdIsOneEncodedSegment() {
    const AsyncValue<std::optional<TableSession>>& state = settled(tableSessionProvider("T 7/é"));
    QVERIFY2(state.hasValue(), qPrintable(state.errorMessage())); // the server knows no such table: 404
    QVERIFY(!state.value());
    // The space becomes %20, the slash %2F and é its two UTF-8 bytes, %C3%A9. An unencoded slash
    // would split the id into two path segments.
    QCOMPARE(requestsTo(sessionPath("T%207%2F%C3%A9")), 1);
}

// Only a 404 or a 2xx without a session may read as free. Every other row must end in an error of
// the given kind.
void TestTableSessionLoad::replies_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("free");
    QTest::addColumn<RefusalKind>("kind"); // when not free

    const QByteArray message = R"({"message": "Not now"})";
    QTest::newRow("2xx without a session")
        << 200 << QByteArray(R"({"data": {}})") << true << RefusalKind::refused;
    QTest::newRow("404") << 404 << message << true << RefusalKind::refused;
    QTest::newRow("401") << 401 << message << false << RefusalKind::signedOut;
    QTest::newRow("400") << 400 << message << false << RefusalKind::refused;
    QTest::newRow("403") << 403 << message << false << RefusalKind::notAllowed;
    QTest::newRow("409") << 409 << message << false << RefusalKind::refused;
    QTest::newRow("429") << 429 << message << false << RefusalKind::tooFast;
    QTest::newRow("503") << 503 << message << false << RefusalKind::serverError;
    // A session that is present but lacks its id and other fields is an error, unlike the empty
    // data of the first row.
    QTest::newRow("unreadable session") << 200 << QByteArray(R"({"data": {"session": {"openedBy": "Asha"}}})")
                                        << false << RefusalKind::refused;
}

void TestTableSessionLoad::replies() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, free);
    QFETCH(RefusalKind, kind);

    // T2 is busy: whatever the reply, it must never read as a busy table's session nor as free by mistake.
    QVERIFY(m_server.setReply(QStringLiteral("GET"), QStringLiteral("/pos-tables/session/tbl-t2"), status,
                              QJsonDocument::fromJson(body).object()));
    // The load starts here, so the reply had to be set beforehand.
    const AsyncValue<std::optional<TableSession>>& state = settled(tableSessionProvider("tbl-t2"));
    if (free) {
        QVERIFY2(state.hasValue(), qPrintable(state.errorMessage()));
        QVERIFY(!state.value());
        return;
    }
    QVERIFY(state.hasError());
    // This is a first load, so there is no earlier session to keep beside the error.
    QVERIFY(!state.hasValue());
    QCOMPARE(ServerRefusal::from(state.error()).kind(), kind);
}

void TestTableSessionLoad::eachLoadKeepsItFor120Seconds() {
    const Member t2 = tableSessionProvider("tbl-t2");
    QVERIFY(settled(t2).hasValue());
    m_timers->advance(119s);
    QVERIFY(c().exists(t2)); // read once, watched by nothing, still kept
    // Exactly 120 s after the load: the limit itself already drops the member.
    m_timers->advance(1s);
    QVERIFY(!c().exists(t2));

    // A reload 60 s in keeps it 120 s from its own start.
    QVERIFY(settled(t2).hasValue());
    // Counting from this second load: the reload starts at 60 s, the older keep-alive ends at 120
    // s, the member is still there at 179 s and gone at 180 s.
    m_timers->advance(60s);
    c().invalidate(t2);
    QVERIFY(settled(t2).hasValue());
    m_timers->advance(60s); // the first load's keep-alive ends
    QVERIFY(c().exists(t2));
    m_timers->advance(59s);
    QVERIFY(c().exists(t2));
    m_timers->advance(1s);
    QVERIFY(!c().exists(t2));
    // The first load, the fresh one after the drop, and the reload.
    QCOMPARE(requestsTo(sessionPath("tbl-t2")), 3);
}

void TestTableSessionLoad::aWatchedSessionStaysUntilNothingWatches() {
    const Member t2 = tableSessionProvider("tbl-t2");
    // The callback does nothing; holding the subscription is what keeps the member alive.
    Subscription watch = c().listen(t2, [](const auto*, const auto&) {});
    QVERIFY(settled(t2).hasValue());
    m_timers->advance(1h);
    QVERIFY(c().exists(t2));
    watch.close();
    // Runs what is due now without moving the clock. The 120 s ran out long ago, so only the
    // closed subscription was still holding the member.
    m_timers->advance(0ms);
    QVERIFY(!c().exists(t2));
}

// The rows fix the rule: a change with the scope tables, orders or kot reloads the table it names,
// or the selected table if it names none. A reconnect reloads only the selected table.
void TestTableSessionLoad::changesReload_data() {
    QTest::addColumn<QString>("selected"); // "" for none
    QTest::addColumn<QStringList>("scopes");
    QTest::addColumn<QString>("changeTable"); // "" for none
    QTest::addColumn<bool>("everything");
    QTest::addColumn<bool>("reloads");

    const QString me = QStringLiteral("tbl-t2");
    const QString other = QStringLiteral("tbl-r3");
    const QStringList tables{"tables"};
    QTest::newRow("tables for this table") << "" << tables << me << false << true;
    QTest::newRow("orders for this table") << other << QStringList{"orders"} << me << false << true;
    QTest::newRow("kot for this table") << "" << QStringList{"kot"} << me << false << true;
    QTest::newRow("among other scopes") << "" << QStringList{"reviews", "kot"} << me << false << true;
    // A named table outweighs the selection, so selecting this one does not make it reload.
    QTest::newRow("for another table, this one selected") << me << tables << other << false << false;
    QTest::newRow("no table, this one selected") << me << tables << "" << false << true;
    QTest::newRow("no table, another selected") << other << tables << "" << false << false;
    QTest::newRow("no table, none selected") << "" << QStringList{"orders"} << "" << false << false;
    QTest::newRow("reviews for this table") << me << QStringList{"reviews"} << me << false << false;
    QTest::newRow("waiter calls, this one selected")
        << me << QStringList{"waiterCalls"} << "" << false << false;
    QTest::newRow("scopes are exact") << me << QStringList{"TABLES"} << me << false << false;
    // No scopes are needed here, as the everything flag stands in for them.
    QTest::newRow("reconnected, this one selected") << me << QStringList{} << "" << true << true;
    QTest::newRow("reconnected, another selected") << other << QStringList{} << "" << true << false;
    QTest::newRow("reconnected, none selected") << "" << QStringList{} << "" << true << false;
}

void TestTableSessionLoad::changesReload() {
    QFETCH(QString, selected);
    QFETCH(QStringList, scopes);
    QFETCH(QString, changeTable);
    QFETCH(bool, everything);
    QFETCH(bool, reloads);

    const Member t2 = tableSessionProvider("tbl-t2");
    Subscription watch = c().listen(t2, [](const auto*, const auto&) {});
    QVERIFY(settled(t2).hasValue());
    if (!selected.isEmpty())
        c().set(selectedTableProvider, selected);

    SyncChange change;
    change.scopes = scopes;
    // Left unset when no table is meant, rather than set to an empty string.
    if (!changeTable.isEmpty())
        change.tableId = changeTable;
    change.everything = everything;
    c().read(syncBusProvider)->publish(change);

    // Checked straight after publish, with no event loop turn in between, so the reload must begin
    // within the publish call.
    QCOMPARE(c().read(t2).isLoading(), reloads);
    QVERIFY(c().read(t2).hasValue()); // the old session stays on screen meanwhile
    // Waits for a started reload to finish before requests are counted. Without a reload it
    // returns at once and the count stays 1.
    QVERIFY(settled(t2).hasValue());
    QCOMPARE(requestsTo(sessionPath("tbl-t2")), reloads ? 2 : 1);
}

// The moc output is included below because the Q_OBJECT class is defined in this .cpp, and Qt Test
// finds the test slots through that meta-object code.
KELVANE_TEST_GUILESS_MAIN(TestTableSessionLoad)
#include "test_table_session_load.moc"
