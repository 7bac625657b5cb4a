// ctest-label: unit
// The current drawer as read from the server's reply: the open shift, the suggested float, and the
// replies that must fail the load instead of looking like a closed drawer.

#include "core/api/http_client.h"
#include "core/api/server_refusal.h"
#include "core/support/app_clock.h"
#include "features/drawer/model/active_drawer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>
#include "support/test_main.h"

namespace {

// Builds a reply by hand, so drawerReplyData can be tested without a server. The body is kept raw
// and also run through decodeJsonBody, so rows such as an empty body or "<html>" test what that
// decoder makes of them.
HttpReply reply(int status, const QByteArray& body) {
    HttpReply r;
    r.status = status;
    r.method = QStringLiteral("GET");
    r.path = QStringLiteral("/finance-drawer/active");
    r.bytes = body;
    r.body = decodeJsonBody(body);
    return r;
}

// Text that does not parse gives an empty object instead of an error, so a typo in a literal shows
// up only as missing fields.
QJsonObject object(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

// The three ways drawerReplyData can end: it returns an object, throws ServerRefusal, or throws
// DrawerReplyError.
enum class Outcome { data, refusal, badReply };

} // namespace

class TestActiveDrawer : public QObject {
    Q_OBJECT

private slots:
    void readsTheOpenShift();
    void noShiftStillReadsTheSuggestion_data();
    void noShiftStillReadsTheSuggestion();
    void suggestedSource_data();
    void suggestedSource();
    void openedUneven_data();
    void openedUneven();
    void replyShapes_data();
    void replyShapes();
    void withoutARestaurantNothingIsAsked();
};

// The opening float is sent as text, "150.5", and must still come out as a number. The JSON has no
// account name, so "Cash" here is the fallback.
void TestActiveDrawer::readsTheOpenShift() {
    const DrawerNow now = DrawerNow::fromData(object(R"({
        "active": {"accountId": "acc1", "openingFloat": "150.5", "openedAt": "2026-03-02T00:07:00Z",
                   "cashIn": 20, "cashOut": 5, "expected": 165.5, "openedByName": "Ines", "openedShortBy": -2},
        "suggestedFloat": 150, "suggestedSource": "carried"})"));
    QVERIFY(now.isOpen());
    const ActiveDrawer& shift = *now.active;
    QCOMPARE(shift.accountId, QStringLiteral("acc1"));
    QCOMPARE(shift.accountName, QStringLiteral("Cash"));
    QCOMPARE(shift.openingFloat, 150.5);
    // The expected time is built in UTC and then converted, so the check holds in whatever time
    // zone the test runs. West of UTC, 00:07 on 2 March falls on 1 March local time.
    QCOMPARE(shift.openedAt, QDateTime(QDate(2026, 3, 2), QTime(0, 7), Qt::UTC).toLocalTime());
    // QDateTime equality compares instants, so a value left in UTC would pass the check above. The
    // time spec needs its own check.
    QCOMPARE(shift.openedAt.timeSpec(), Qt::LocalTime);
    QCOMPARE(shift.expected, 165.5);
    QCOMPARE(shift.openedByName, std::optional<QString>(QStringLiteral("Ines")));
    // The suggestion sits beside "active" in the data, not inside it, and is read even while a
    // shift is open.
    QCOMPARE(now.suggested.amount, 150.0);
    QCOMPARE(now.suggested.source, FloatSource::carried);
}

// The two rows differ twice: "active" is null or left out, and the float is a number or text. Both
// must read as no shift with 80 suggested.
void TestActiveDrawer::noShiftStillReadsTheSuggestion_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("active null") << QByteArray(
        R"({"active": null, "suggestedFloat": 80, "suggestedSource": "today"})");
    QTest::newRow("active absent") << QByteArray(R"({"suggestedFloat": "80", "suggestedSource": "today"})");
}

void TestActiveDrawer::noShiftStillReadsTheSuggestion() {
    QFETCH(QByteArray, data);
    const DrawerNow now = DrawerNow::fromData(QJsonDocument::fromJson(data).object());
    QVERIFY(!now.isOpen());
    QCOMPARE(now.suggested.amount, 80.0);
    QCOMPARE(now.suggested.source, FloatSource::today);
}

void TestActiveDrawer::suggestedSource_data() {
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<FloatSource>("source");
    QTest::newRow("lastClose") << QJsonValue("lastClose") << FloatSource::lastClose;
    // Matching is case sensitive, so "Carried" is not FloatSource::carried.
    QTest::newRow("capital first letter") << QJsonValue("Carried") << FloatSource::none;
    // A number is not taken as an enum index; it reads as none.
    QTest::newRow("a number") << QJsonValue(1) << FloatSource::none;
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << FloatSource::none;
}

void TestActiveDrawer::suggestedSource() {
    QFETCH(QJsonValue, value);
    QFETCH(FloatSource, source);
    QJsonObject data;
    // An undefined value stands for the missing key, so nothing is inserted for that row.
    if (!value.isUndefined())
        data.insert(QStringLiteral("suggestedSource"), value);
    QCOMPARE(SuggestedFloat::fromJson(data).source, source);
}

// The limit is inclusive and ignores the sign: a difference of 0.005 either way still counts as
// even, while -0.0051 is uneven. A null value counts as even too.
void TestActiveDrawer::openedUneven_data() {
    QTest::addColumn<QJsonValue>("shortBy");
    QTest::addColumn<bool>("uneven");
    QTest::newRow("0.005") << QJsonValue(0.005) << false;
    QTest::newRow("-0.005") << QJsonValue(-0.005) << false;
    QTest::newRow("-0.0051") << QJsonValue(-0.0051) << true;
    QTest::newRow("missing") << QJsonValue(QJsonValue::Null) << false;
}

void TestActiveDrawer::openedUneven() {
    QFETCH(QJsonValue, shortBy);
    QFETCH(bool, uneven);
    QCOMPARE(ActiveDrawer::fromJson(QJsonObject{{"openedShortBy", shortBy}}).openedUneven(), uneven);
}

void TestActiveDrawer::replyShapes_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<bool>("open");
    // The opening time cannot be parsed, yet the shift must still count as open.
    QTest::newRow("open shift") << 200 << QByteArray(R"({"data": {"active": {"openedAt": "bad"}}})")
                                << Outcome::data << true;
    // Absent data, null data and an empty 204 are valid answers that mean no open shift. Data of
    // the wrong type, as in the list rows below, is an error instead.
    QTest::newRow("no data") << 200 << QByteArray(R"({"ok": true})") << Outcome::data << false;
    QTest::newRow("data null") << 200 << QByteArray(R"({"data": null})") << Outcome::data << false;
    QTest::newRow("no body") << 204 << QByteArray() << Outcome::data << false;
    QTest::newRow("refused") << 403 << QByteArray(R"({"message": "No drawer for you"})") << Outcome::refusal
                             << false;
    // The status alone makes this a refusal; no message is needed in the body.
    QTest::newRow("signed out") << 401 << QByteArray() << Outcome::refusal << false;
    QTest::newRow("data is a list") << 200 << QByteArray(R"({"data": []})") << Outcome::badReply << false;
    QTest::newRow("body is a list") << 200 << QByteArray(R"([1, 2])") << Outcome::badReply << false;
    QTest::newRow("body is not JSON") << 200 << QByteArray("<html>") << Outcome::badReply << false;
}

void TestActiveDrawer::replyShapes() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(Outcome, outcome);
    QFETCH(bool, open);
    // The "open shift" row compares the opening time with a second reading of the clock. The
    // override must be in place before parsing, or the two readings could differ by milliseconds.
    AppClock::TestOverride clock(QDateTime(QDate(2026, 3, 2), QTime(9, 30)));
    const HttpReply r = reply(status, body);
    switch (outcome) {
    case Outcome::data: {
        // Runs both steps, so what drawerReplyData returns for missing or null data is also shown
        // to parse as a closed drawer.
        const DrawerNow now = DrawerNow::fromData(drawerReplyData(r));
        QCOMPARE(now.isOpen(), open);
        if (open) // an unreadable opening time reads as the time of reading
            QCOMPARE(now.active->openedAt, AppClock::now());
        break;
    }
    case Outcome::refusal:
        QVERIFY_THROWS_EXCEPTION(ServerRefusal, drawerReplyData(r));
        break;
    case Outcome::badReply:
        QVERIFY_THROWS_EXCEPTION(DrawerReplyError, drawerReplyData(r));
        break;
    }
}

// No session is set, so there is no restaurant to ask for, and the provider must finish with a
// default DrawerNow.
void TestActiveDrawer::withoutARestaurantNothingIsAsked() {
    bool clientBuilt = false;
    ProviderContainer c({httpClientProvider.overrideWith([&clientBuilt](Ref&) -> std::shared_ptr<HttpClient> {
        // The flag is set before the throw, so a build attempt is noticed even if the exception
        // were caught on the way and turned into an empty drawer.
        clientBuilt = true;
        throw std::runtime_error("no client in this test");
    })});
    const DrawerNow now = QCoro::waitFor(c.future(activeDrawerProvider));
    QVERIFY(!now.isOpen());
    QCOMPARE(now.suggested, SuggestedFloat{});
    QVERIFY(!clientBuilt);
}

KELVANE_TEST_GUILESS_MAIN(TestActiveDrawer)
#include "test_active_drawer.moc"
