// ctest-label: integration
// The held tickets of the restaurant's print ledger thrown away from the print queue, against the
// fake server: the dialog asks first, naming how many will never print, and only "Discard" reaches
// the server.

#include "features/printing/spool_dialog.h"

#include "model/ledger_rig.h"

#include "core/api/http_client.h"
#include "core/api/session_store_provider.h"
#include "core/support/async_runner.h"
#include "core/window/route_host.h"
#include "platform/memory_secure_store.h"
#include "support/asked_question.h"
#include "support/fake_server.h"

#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "support/test_main.h"

namespace {

// Upper limit for waits that depend on a round trip to the fake server. The waits stop as soon as
// their condition holds, so a passing run does not spend this time.
constexpr int kLedgerWaitMs = 10000;

} // namespace

// Each data row runs against a freshly reset server ledger, a new till container and a new window.
// A test adds its tickets first, then opens the dialog, and judges the outcome from the server's
// side through `statusOf` and `sentTo` as well as from the widgets.
class TestSpoolDialogLedger : public QObject {
    Q_OBJECT

    FakeServer m_server;
    // Declared before `m_host` so that default destruction also takes the window down first: the
    // dialog inside it was handed a reference to this container.
    std::unique_ptr<LedgerTill> m_till;
    std::unique_ptr<RouteHost> m_host;

    // Valid between `init` and `cleanup` only; outside them `m_till` is null.
    ProviderContainer& c() { return *m_till->container; }

    // Puts a ticket straight into the server's ledger, past the till, and returns the id that
    // later requests must name.
    QString add(const QJsonObject& fields) {
        return m_server.control("POST", "/printing/ledger/add", fields)["id"].toString();
    }
    // Asks the server afresh on each call, so it shows what really happened to the ticket and not
    // what the dialog displays. An unknown id gives an empty string, which fails a comparison with
    // a status name.
    QString statusOf(const QString& id) {
        for (const QJsonValue& t : m_server.control("GET", "/printing/state")["ledger"].toArray()) {
            if (t["id"].toString() == id)
                return t["status"].toString();
        }
        return QString();
    }
    // Raw bodies of the recorded requests, in recorded order. `path` comes without the "/api/v1"
    // prefix and must match the rest exactly. The list length doubles as the request count.
    QStringList sentTo(const QString& path) {
        QStringList bodies;
        for (const RecordedRequest& request : m_server.requests()) {
            if (request.path == QLatin1String("/api/v1") + path)
                bodies.append(request.bodyText);
        }
        return bodies;
    }
    QStringList discardsSent() { return sentTo(QStringLiteral("/pos-print/discard")); }

    // The print queue over a plain screen, once its ledger list shows `button`.
    QWidget* openSpool(const QString& button) {
        m_host = std::make_unique<RouteHost>();
        m_host->resize(1200, 900);
        m_host->setScreen(new QLabel(QStringLiteral("screen")));
        m_host->show();
        // Started without waiting for it to finish. The next statement takes the top route at
        // once, so this relies on `showSpool` having pushed its dialog before it first waits.
        runDetached(showSpool(m_host->screen(), c()), QStringLiteral("test"));
        QWidget* dialog = m_host->topRoute()->content();
        // The ledger arrives after the dialog opens, so its buttons appear late. A timeout returns
        // null, which the callers check with QVERIFY, because that macro cannot be used in a
        // function that returns a value.
        if (!QTest::qWaitFor([&] { return dialog->findChild<QPushButton*>(button) != nullptr; },
                             kLedgerWaitMs))
            return nullptr;
        return dialog;
    }
    // "name:enabled" of every button that acts on the restaurant's queue.
    static QStringList ledgerButtons(QWidget* dialog) {
        QStringList states;
        for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
            // `isHidden` is true for a button that was explicitly hidden, so the list holds just
            // the buttons currently on offer.
            if (b->objectName().startsWith(QLatin1String("spoolLedger")) && !b->isHidden())
                states.append(b->objectName() +
                              (b->isEnabled() ? QStringLiteral(":on") : QStringLiteral(":off")));
        }
        // Sorted so that two snapshots compare equal whatever order the children are found in.
        states.sort();
        return states;
    }

private slots:
    // Runs once for the whole class. The environment must point at the fake server before `init`
    // builds the first container.
    void initTestCase() {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        m_server.applyToEnvironment();
    }

    // Qt Test calls this before each data row, so no ticket, reply or session carries over from
    // the row before.
    void init() {
        QVERIFY(m_server.reset());
        // The till has no printers of its own, and the session token goes to memory instead of the
        // platform's secure store.
        m_till = std::make_unique<LedgerTill>(QList<PosPrinter>{},
                                              std::vector<Override>{secureStorageProvider.overrideWithValue(
                                                  std::make_shared<MemorySecureStore>())});
        HttpClient& client = *c().read(httpClientProvider);
        const HttpReply reply = QCoro::waitFor(
            client.post("/common-auth/staff-login", QJsonObject{{"username", "cashier"}, {"pin", "1234"}}));
        QCOMPARE(reply.status, 201);
        QCoro::waitFor(c().read(sessionStoreProvider)->save(reply.body["data"]["accessToken"].toString()));
        // Drops the login from the record, so what is counted later starts with the dialog's own
        // traffic.
        QVERIFY(m_server.clearRequests());
    }

    void cleanup() {
        // The window goes first, since its dialog still refers to the container.
        m_host.reset();
        m_till.reset();
    }

    void aLedgerDiscardAsksFirst_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QStringList>("discarded"); // of the held tickets, by the order they were added
        QTest::newRow("Discard all held")
            << "spoolLedgerDiscardAll"
            << "Discard 2 tickets? / They will not print." << QStringList{"first", "second"};
        QTest::newRow("one ticket's Discard")
            << "spoolLedgerRowDiscard"
            << "Discard this ticket? / It will not print." << QStringList{"first"};
    }
    void aLedgerDiscardAsksFirst() {
        QFETCH(QString, button);
        QFETCH(QString, asked);
        QFETCH(QStringList, discarded);
        // A braced list is evaluated left to right, so KOT 7 is added before KOT 8. The hash
        // itself has no fixed order, which is why the expected request is built from `discarded`
        // and not from this.
        const QHash<QString, QString> ids{
            {"first", add({{"label", "KOT 7"}, {"status", "HELD"}, {"ageMs", 720000}})},
            {"second", add({{"label", "KOT 8"}, {"status", "HELD"}, {"ageMs", 720000}})},
        };
        // Not held, so it must be left out of the count: the question says 2 tickets, not 3.
        const QString waiting = add({{"label", "Bill 3"}, {"kind", "BILL"}});
        QWidget* dialog = openSpool(button);
        QVERIFY(dialog);

        // A stray Enter lands on Cancel: nothing reaches the server.
        dialog->findChild<QPushButton*>(button)->click();
        QTRY_COMPARE(askedQuestion(*m_host), asked);
        // The key press goes to whatever has focus, so the test must wait until Cancel has it.
        QTRY_COMPARE(focusedName(), QStringLiteral("confirmCancelButton"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // One route left means the question has closed and the dialog is still open. Checking the
        // requests before this would prove nothing.
        QTRY_COMPARE(m_host->routeCount(), 1);
        QCOMPARE(discardsSent(), QStringList{});
        QCOMPARE(statusOf(ids["first"]), QStringLiteral("HELD"));
        QCOMPARE(statusOf(ids["second"]), QStringLiteral("HELD"));

        // The same dialog is used again, which also shows that cancelling leaves its buttons
        // working.
        dialog->findChild<QPushButton*>(button)->click();
        QTRY_COMPARE(askedQuestion(*m_host), asked);
        m_host->topRoute()->content()->findChild<QAbstractButton*>(QStringLiteral("confirmButton"))->click();
        QStringList sent;
        for (const QString& name : discarded)
            sent.append(QLatin1Char('"') + ids[name] + QLatin1Char('"'));
        // Comparing the whole list checks the number of requests, the ids and their order
        // together. With ids a and b, "Discard all held" must send exactly one body,
        // {"ids":["a","b"]}; a row's button sends {"ids":["a"]}.
        QTRY_COMPARE_WITH_TIMEOUT(discardsSent(), QStringList{"{\"ids\":[" + sent.join(u',') + "]}"},
                                  kLedgerWaitMs);
        // In the single-ticket row this also shows that the second ticket stayed held.
        for (const QString& name : ids.keys())
            QCOMPARE(statusOf(ids[name]),
                     discarded.contains(name) ? QStringLiteral("DISCARDED") : QStringLiteral("HELD"));
        QVERIFY(statusOf(waiting) != QLatin1String("DISCARDED"));
    }

    // The server takes one release or discard at a time: while one runs, a second tap must not be
    // lost without a word, so the buttons are off until it ends, and then act again.
    void aServerActionHoldsTheOthersUntilItEnds_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("path");
        QTest::newRow("Print all held") << "spoolLedgerPrintAll"
                                        << "/pos-print/release";
        QTest::newRow("one ticket's Print") << "spoolLedgerRowPrint"
                                            << "/pos-print/release";
        QTest::newRow("Discard all held, agreed") << "spoolLedgerDiscardAll"
                                                  << "/pos-print/discard";
    }
    void aServerActionHoldsTheOthersUntilItEnds() {
        QFETCH(QString, button);
        QFETCH(QString, path);
        const QString first = add({{"label", "KOT 7"}, {"status", "HELD"}, {"ageMs", 720000}});
        add({{"label", "KOT 8"}, {"status", "HELD"}, {"ageMs", 720000}});
        // The first action's answer comes late; the till sees its request as running meanwhile.
        QVERIFY(m_server.setReply("POST", path, 200, QJsonObject{{"ok", true}}, {}, 600));
        QWidget* dialog = openSpool(button);
        QVERIFY(dialog);
        // Snapshot of the idle state, used twice: as the pattern for the busy state and as the
        // state to return to.
        const QStringList idle = ledgerButtons(dialog);
        QCOMPARE(idle.filter(":off"), QStringList{});

        dialog->findChild<QPushButton*>(button)->click();
        // Discard asks first, so its request starts after the answer; the Print buttons send
        // theirs straight away. Two routes are the dialog and the question on top of it.
        if (button.contains(QLatin1String("Discard"))) {
            QTRY_COMPARE(m_host->routeCount(), 2);
            m_host->topRoute()
                ->content()
                ->findChild<QAbstractButton*>(QStringLiteral("confirmButton"))
                ->click();
        }
        QTRY_VERIFY(c().read(ledgerActionBusyProvider));
        // Built from the idle list, so the same buttons must still be shown, each one switched
        // off. A button that vanished would fail the comparison too.
        QStringList busy = idle;
        busy.replaceInStrings(":on", ":off");
        QCOMPARE(ledgerButtons(dialog), busy);
        // The question must be gone before the tap below, or the route count could not show that
        // the tap opened nothing.
        QTRY_COMPARE(m_host->routeCount(), 1);
        // A tap on a row's Discard meanwhile asks nothing and sends nothing.
        QPushButton* rowDiscard = dialog->findChild<QPushButton*>(QStringLiteral("spoolLedgerRowDiscard"));
        QTest::mouseClick(rowDiscard, Qt::LeftButton);
        QCOMPARE(m_host->routeCount(), 1);

        QTRY_VERIFY_WITH_TIMEOUT(!c().read(ledgerActionBusyProvider), kLedgerWaitMs);
        QCOMPARE(sentTo(path).size(), 1);
        // Counts both endpoints together, so a tap that leaked through to the other one would show
        // up as 2.
        QCOMPARE(sentTo("/pos-print/release").size() + discardsSent().size(), 1);
        QTRY_COMPARE(ledgerButtons(dialog), idle);

        // Once it ended, the next tap acts.
        QVERIFY(m_server.clearReplies());
        QVERIFY(m_server.clearRequests());
        dialog->findChild<QPushButton*>(QStringLiteral("spoolLedgerRowDiscard"))->click();
        QTRY_COMPARE(askedQuestion(*m_host), QStringLiteral("Discard this ticket? / It will not print."));
        m_host->topRoute()->content()->findChild<QAbstractButton*>(QStringLiteral("confirmButton"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(discardsSent(), QStringList{"{\"ids\":[\"" + first + "\"]}"},
                                  kLedgerWaitMs);
        QCOMPARE(statusOf(first), QStringLiteral("DISCARDED"));
    }
};

KELVANE_TEST_MAIN(TestSpoolDialogLedger)
#include "test_spool_dialog_ledger.moc"
