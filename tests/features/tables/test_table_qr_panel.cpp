// ctest-label: integration
// The customer QR panel against the fake restaurant server: one load on opening, a new code only
// after "Issue a new code?", and what hides the print section.

#include "features/tables/table_qr_panel.h"

#include "core/api/session_store_provider.h"
#include "core/reusable_widget/side_panel.h"
#include "core/state/provider_container.h"
#include "core/window/route_host.h"
#include "platform/memory_secure_store.h"
#include "support/fake_server.h"

#include <QApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "support/test_main.h"
#include <memory>

// Opens the QR panel for one table over a real HTTP exchange with the fake server and compares
// what it shows with the requests it made. The server runs for the whole class, while each test
// gets a reset server, a new container, a new login and a new host. A test opens the panel, waits
// for its load to finish, then presses its buttons or those of the question that opens on top. The
// request record is cleared after login, so it holds only what the test itself caused.
class TestTableQrPanel : public QObject {
    Q_OBJECT

private:
    FakeServer m_server;
    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<ProviderContainer::Scope> m_scope;
    std::unique_ptr<RouteHost> m_host;
    QLabel* m_screen = nullptr;

    QStringList qrPosts();
    TableQrPanel* open();
    // Searches the top route only, so while the question is open it finds the question's buttons
    // and not the panel's. Null when no route is open.
    template <typename W = QAbstractButton> W* find(const QString& name) {
        Route* route = m_host->topRoute();
        return route ? route->findChild<W*>(name) : nullptr;
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void opensWithOneLoad();
    void keepingTheCodeSendsNothing();
    void aNewCodeShowsTheNewLink();
    void noUsableLinkHidesPrinting_data();
    void noUsableLinkHidesPrinting();
};

// The QR requests in order, whatever their method, with the 7 characters of "/api/v1" cut off:
// "POST /pos-qr/print/tbl-t2".
QStringList TestTableQrPanel::qrPosts() {
    QStringList out;
    for (const RecordedRequest& request : m_server.requests())
        if (request.path.startsWith(QLatin1String("/api/v1/pos-qr/")))
            out.append(request.method + u' ' + request.path.mid(7));
    return out;
}

TableQrPanel* TestTableQrPanel::open() {
    showTableQr(m_screen, *m_container, "tbl-t2", "Table 2");
    TableQrPanel* panel = nullptr;
    // QTRY_VERIFY returns without a value when it fails, which a function with a result cannot do,
    // so it sits in a lambda. On a time-out the panel stays null and is returned as such.
    [&] { QTRY_VERIFY((panel = find<TableQrPanel>("tableQrPanel")) != nullptr); }();
    return panel;
}

void TestTableQrPanel::initTestCase() {
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.applyToEnvironment();
}

void TestTableQrPanel::init() {
    // The server outlives each test, and some tests change its replies or issue a new code.
    QVERIFY2(m_server.reset(), qPrintable(m_server.errorString()));
    m_container = std::make_unique<ProviderContainer>(std::vector<Override>{
        secureStorageProvider.overrideWithValue(std::make_shared<MemorySecureStore>()),
    });
    m_scope = std::make_unique<ProviderContainer::Scope>(*m_container);
    HttpClient& http = *m_container->read(httpClientProvider);
    const HttpReply login = QCoro::waitFor(http.post(QStringLiteral("/common-auth/staff-login"),
                                                     QJsonObject{{"username", "cashier"}, {"pin", "1234"}}));
    const QString token = login.body[QLatin1String("data")][QLatin1String("accessToken")].toString();
    QVERIFY(!token.isEmpty());
    // The token is stored before the panel opens, because opening it starts the load.
    QCoro::waitFor(m_container->read(sessionStoreProvider)->save(token));
    QVERIFY(m_server.clearRequests());
    m_host = std::make_unique<RouteHost>();
    m_screen = new QLabel(QStringLiteral("Tables"));
    m_host->resize(1400, 900);
    m_host->setScreen(m_screen);
    m_host->show();
    RouteHost::setInstance(m_host.get());
}

void TestTableQrPanel::cleanup() {
    // The shared pointer goes first, then the widgets, and the container they read from last.
    RouteHost::setInstance(nullptr);
    m_host.reset();
    m_scope.reset();
    m_container.reset();
}

void TestTableQrPanel::opensWithOneLoad() {
    TableQrPanel* panel = open();
    // The panel is handed over as soon as it exists, so its load is still under way here. No new
    // code can be asked for until it ends.
    QVERIFY(panel->isLoading());
    QVERIFY(!panel->newCodeButton()->isEnabled());
    QTRY_VERIFY(!panel->isLoading());
    QVERIFY(panel->payload());
    QVERIFY(panel->printSection()->isVisibleTo(panel));
    QCOMPARE(panel->code()->modules().size() > 0, true);
    QVERIFY(panel->newCodeButton()->isEnabled());
    // The whole list is compared, so a second load on opening would fail here.
    QCOMPARE(qrPosts(), QStringList{"POST /pos-qr/print/tbl-t2"});
    // "Done" is the default button and has the keys: Enter closes the panel.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(panel->doneButton()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(m_host->routeCount(), 0);
}

// Answering the question with its cancel button gives the panel its button back and leaves the
// opening load as the only request.
void TestTableQrPanel::keepingTheCodeSendsNothing() {
    TableQrPanel* panel = open();
    QTRY_VERIFY(!panel->isLoading());
    panel->newCodeButton()->click();
    QTRY_VERIFY(find<QAbstractButton>("confirmCancelButton"));
    QVERIFY(!panel->newCodeButton()->isEnabled()); // while the question is open
    find<QAbstractButton>("confirmCancelButton")->click();
    QTRY_VERIFY(panel->newCodeButton()->isEnabled());
    QCOMPARE(qrPosts(), QStringList{"POST /pos-qr/print/tbl-t2"});
}

void TestTableQrPanel::aNewCodeShowsTheNewLink() {
    TableQrPanel* panel = open();
    QTRY_VERIFY(!panel->isLoading());
    // Copies of the link and the drawn code, as the panel replaces both.
    const QString first = panel->payload()->url;
    const QList<QList<bool>> firstCode = panel->code()->modules();
    panel->newCodeButton()->click();
    QTRY_VERIFY(find<QAbstractButton>("confirmButton"));
    find<QAbstractButton>("confirmButton")->click();
    // The payload is tested first because it may be empty while the new code is fetched.
    QTRY_VERIFY(panel->payload() && panel->payload()->url != first);
    QTRY_VERIFY(panel->newCodeButton()->isEnabled());
    // The picture must change along with the link, or guests would scan the old one.
    QVERIFY(panel->code()->modules() != firstCode);
    QCOMPARE(qrPosts(), (QStringList{"POST /pos-qr/print/tbl-t2", "POST /pos-qr/reprint/tbl-t2"}));
}

// A reply of 201 is not enough: an empty link and one with a scheme other than the web's both give
// the panel's own message. A refusal shows the message the server sent.
void TestTableQrPanel::noUsableLinkHidesPrinting_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");

    QTest::newRow("empty url") << 201 << QByteArray(R"({"data":{"url":"","tableName":"T2"}})")
                               << "The server did not return a QR.";
    QTest::newRow("not a web address")
        << 201 << QByteArray(R"({"data":{"url":"intent://x","tableName":"T2"}})")
        << "The server did not return a QR.";
    QTest::newRow("refused") << 403 << QByteArray(R"({"message":"QR ordering is off."})")
                             << "QR ordering is off.";
}

void TestTableQrPanel::noUsableLinkHidesPrinting() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    // Set before the panel opens, since the only load happens on opening.
    QVERIFY(
        m_server.setReply("POST", "/pos-qr/print/tbl-t2", status, QJsonDocument::fromJson(body).object()));
    TableQrPanel* panel = open();
    QTRY_VERIFY(!panel->isLoading());
    QCOMPARE(panel->errorLabel()->text(), text);
    QVERIFY(panel->errorLabel()->isVisibleTo(panel));
    QVERIFY(!panel->printSection()->isVisibleTo(panel));
    QVERIFY(!panel->code()->isVisibleTo(panel));
    // A failed load still leaves the way to ask for a new code.
    QVERIFY(panel->newCodeButton()->isEnabled());
}

KELVANE_TEST_MAIN(TestTableQrPanel)
#include "test_table_qr_panel.moc"
