// ctest-label: integration
// The Printing section against the fake server: a printer removal and how it ends, and making
// another hub the active one, each ending in its toast.

#include "core/api/http_client.h"
#include "core/api/session_store.h"
#include "core/api/session_store_provider.h"
#include "core/reusable_widget/app_toast.h"
#include "core/socket/pos_socket.h"
#include "core/socket/pos_socket_provider.h"
#include "core/socket/socket_test_kit.h"
#include "core/state/provider.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "features/printing/model/hub_status.h"
#include "features/printing/model/printers.h"
#include "features/settings/drawer/hub_cards.h"
#include "features/settings/drawer/printing_pane.h"
#include "platform/memory_preference_store.h"
#include "platform/memory_secure_store.h"
#include "platform/platform.h"

#include <QAbstractButton>
#include <QLabel>
#include <QtTest>

#include "support/test_main.h"
#include <memory>

using namespace socket_test;

namespace {

// Used where an answer has to travel to the server and back. QTest's own limit for a retry is five
// seconds.
constexpr int kWaitMs = 15000;
// The session and each socket have to name the same restaurant, as the hubs belong to it.
const QString kRestaurant = QStringLiteral("rst-saffron-lane");

// Only the id and the label are set; the other fields keep their defaults because these tests
// don't read them.
HubDevice serverHub(const QString& id, const QString& label) {
    HubDevice h;
    h.id = id;
    h.label = label;
    return h;
}

} // namespace

// One server and one token, made in initTestCase, serve the whole class. Each data row builds a
// fresh till with startTill() and cleanup() ends it, so widgets and container state do not carry
// over, while the server keeps running.
class TestPrintingServer : public QObject, private LiveTillSuite {
    Q_OBJECT

    std::shared_ptr<MemorySecureStore> m_secure;
    std::unique_ptr<RouteHost> m_host;

    // A signed-in manager's till on the server's live socket.
    bool startTill(std::vector<Override> overrides = {}) {
        m_secure = std::make_shared<MemorySecureStore>();
        // The token has to be in the store before the container exists, so that the first request
        // made through it can already be signed in.
        QCoro::waitFor(m_secure->write(SessionStore::kAccessToken, m_token));
        m_platform = tillPlatform(QStringLiteral("TILL-07"), std::make_shared<MemoryPreferenceStore>());
        m_socket = liveSocket(m_token, kRestaurant);
        // Stops before a container is built. Callers check the result, since neither m_container
        // nor m_host can be relied on after a false.
        if (!m_socket)
            return false;
        // The lambda holds its own share of the store, so a later startTill() that replaces
        // m_secure does not change what this container reads.
        overrides.push_back(secureStorageProvider.overrideWith(
            [s = m_secure](Ref&) { return std::shared_ptr<SecureStore>(s); }));
        overrides.push_back(posSocketProvider.overrideWithValue(m_socket));
        m_container = std::make_unique<ProviderContainer>(std::move(overrides));
        PosSession session;
        session.name = QStringLiteral("Asha Rai");
        session.username = QStringLiteral("cashier");
        session.restaurantId = kRestaurant;
        // Without this permission the row would have no Remove button to press.
        session.permissions = QStringList{QStringLiteral("MANAGE_PRINTERS")};
        m_container->set(sessionProvider, std::optional<PosSession>(session));
        m_host = std::make_unique<RouteHost>();
        m_host->resize(1200, 800);
        // The instance is a plain pointer to a host this class owns, so it has to be cleared
        // before the host is destroyed.
        RouteHost::setInstance(m_host.get());
        m_host->show();
        return true;
    }
    QString toast() const { return AppToast::current() ? AppToast::current()->message() : QString(); }
    // Gives null for a closing dialog as well as for no dialog, so a button is pressed only on a
    // question that can still be answered.
    Route* question() const {
        Route* top = m_host->topRoute();
        return top && top->isOpen() && top->objectName() == QLatin1String("confirmAction") ? top : nullptr;
    }

private slots:
    void initTestCase() {
        // The server is started with its printers switched on, because the tests look for
        // prn-kitchen and prn-counter in the list.
        const FakeServer::Options printers{.printers = true, .stateDir = {}, .fixedClock = {}};
        m_token = startSignedIn(m_server, printers);
        QVERIFY(!m_token.isEmpty());
    }

    void init() { answerPrintEvents(m_server); }

    // From the outside in: first nobody can reach the host, then the widgets go, and only then the
    // container and socket they used. A till that does not end properly fails the test.
    void cleanup() {
        RouteHost::setInstance(nullptr);
        m_host.reset();
        QVERIFY(endTill());
    }

    void aRemovalEndsInItsToast_data() {
        QTest::addColumn<QString>("serverSide");
        QTest::addColumn<QString>("message");
        QTest::addColumn<ToastType>("type");
        QTest::addColumn<bool>("rowGoes");
        QTest::newRow("removed") << ""
                                 << "Removed." << ToastType::success << true;
        // Someone removed it on the phone meanwhile: the server's own words.
        QTest::newRow("refused") << "gone"
                                 << "Printer not found." << ToastType::error << false;
        QTest::newRow("server failure") << "503"
                                        << "That did not work." << ToastType::error << false;
    }
    void aRemovalEndsInItsToast() {
        QFETCH(QString, serverSide);
        QFETCH(QString, message);
        QFETCH(ToastType, type);
        QFETCH(bool, rowGoes);
        QVERIFY(startTill());
        auto* pane = new PrintingPane(*m_container);
        m_host->setScreen(pane);
        // The list comes from the server, so the row takes a while. The server's state is changed
        // only after it is there, which leaves the pane with a printer to remove.
        QTRY_VERIFY_WITH_TIMEOUT(pane->row("prn-kitchen"), kWaitMs);
        if (serverSide == QLatin1String("gone")) {
            // Deletes the printer behind the pane's back with a plain request. The pane still
            // shows it, so its own removal then meets the server's "not found" answer.
            const HttpReply reply = QCoro::waitFor(
                m_container->read(httpClientProvider)
                    ->del("/admin/restaurant-settings/printer", QJsonObject{{"printerId", "prn-kitchen"}}));
            QVERIFY(reply.isSuccess());
        } else if (serverSide == QLatin1String("503")) {
            // Applies to one request on this path, which will be the removal itself.
            QVERIFY(m_server.failNext(QStringLiteral("/admin/restaurant-settings/printer"), 1, 503));
        }
        pane->row("prn-kitchen")->findChild<QAbstractButton*>("printerRemove")->click();
        QTRY_VERIFY(question());
        // The question is looked up again for the click, so no pointer to the dialog has to be
        // kept.
        question()->content()->findChild<QAbstractButton*>("confirmButton")->click();
        QTRY_COMPARE_WITH_TIMEOUT(toast(), message, kWaitMs);
        QCOMPARE(AppToast::current()->type(), type);
        // Checked without a retry: once the result is announced, the next removal must be
        // possible.
        QVERIFY(!m_container->read(printerRemovalBusyProvider));
        // The success toast may come before the list is refreshed, so the row gets time to go. In
        // the failed cases it has to be there at once.
        if (rowGoes)
            QTRY_VERIFY_WITH_TIMEOUT(!pane->row("prn-kitchen"), kWaitMs);
        else
            QVERIFY(pane->row("prn-kitchen"));
        // The neighbouring printer stays whatever the outcome, so the removal touched only the one
        // asked about.
        QVERIFY(pane->row("prn-counter"));
    }

    void makingAnotherHubActiveEndsInItsToast_data() {
        QTest::addColumn<bool>("online");
        QTest::addColumn<QString>("message");
        QTest::addColumn<ToastType>("type");
        QTest::newRow("taken") << true << "Printing now goes to Bar." << ToastType::success;
        QTest::newRow("gone offline")
            << false << "That device did not take it. It may have just gone offline." << ToastType::error;
    }
    void makingAnotherHubActiveEndsInItsToast() {
        QFETCH(bool, online);
        QFETCH(QString, message);
        QFETCH(ToastType, type);
        // The card lists what the till last heard; whether Bar is still there is the server's to say.
        HubStatus heard;
        heard.online = true;
        // Both hubs are listed in both rows of data. Only the server's knowledge of Bar differs,
        // and that decides the outcome.
        heard.hubs = {serverHub("hub-front", "Front till"), serverHub("hub-bar", "Bar")};
        QVERIFY(startTill({hubStatusProvider.overrideWithValue(heard)}));
        // Declared outside the block so that the second connection lives until the end of the
        // test. Closed earlier, it would take Bar offline before the till asks for it.
        std::shared_ptr<PosSocket> bar;
        if (online) {
            bar = liveSocket(m_token, kRestaurant);
            QVERIFY(bar);
            // The id has to match the one in the heard list, because that is how the server finds
            // the device that was chosen.
            QVERIFY(QCoro::waitFor(bar->registerHub(QStringLiteral("hub-bar"), QStringLiteral("10.0.0.9"),
                                                    QStringLiteral("Bar"), QStringLiteral("windows")))
                        .ok);
        }
        auto* card = new HubCard(*m_container);
        m_host->setScreen(card);
        const QList<QWidget*> rows = card->findChildren<QWidget*>("hubRow");
        // Guards the index below: with fewer rows, rows[1] would be out of range.
        QCOMPARE(rows.size(), 2);
        // The rows follow the order of heard.hubs, so the second one is Bar.
        rows[1]->findChild<QAbstractButton*>("hubUse")->click();
        QTRY_COMPARE_WITH_TIMEOUT(toast(), message, kWaitMs);
        QCOMPARE(AppToast::current()->type(), type);
        // Afterwards the list is what the server reports.
        if (online) {
            // Starts at two rows and drops to one: only Bar registered with the server, so Front
            // till disappears from the list.
            QTRY_COMPARE_WITH_TIMEOUT(card->findChildren<QWidget*>("hubRow").size(), 1, kWaitMs);
            QVERIFY(card->findChild<QWidget*>("hubPrinting"));
        } else {
            // With nobody registered the server's list is empty and the note takes the place of
            // both rows.
            QTRY_VERIFY_WITH_TIMEOUT(card->findChild<QLabel*>("noteTitle"), kWaitMs);
            QCOMPARE(card->findChild<QLabel*>("noteTitle")->text(), QStringLiteral("No print hub online."));
        }
    }
};

KELVANE_TEST_MAIN(TestPrintingServer)
#include "test_printing_server.moc"
