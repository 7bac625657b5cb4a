// ctest-label: integration
// Saving a printer from the editor against the fake server: the bodies as sent, the toast of each
// mode, and a refusal or a failure that keeps the dialog open with everything typed.

#include "features/printing/printer_editor.h"

#include "core/api/http_client.h"
#include "core/api/session_store_provider.h"
#include "core/reusable_widget/app_toast.h"
#include "core/state/provider_container.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "platform/memory_secure_store.h"
#include "support/fake_server.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "support/test_main.h"
#include <memory>

namespace {

// init() puts this id into the session, and the body expected of a new printer spells it out again
// as restaurantId, so the two must change together.
const QString kRestaurant = QStringLiteral("rst-saffron-lane");
// The canned replies and printerRequests() match on this exact path.
const QString kPrinterPath = QStringLiteral("/api/v1/admin/restaurant-settings/printer");

} // namespace

// Drives the editor dialog through its widgets and then looks at both ends: what the server
// recorded and what the window shows. One fake server lives for the whole class, while init()
// gives each test a fresh container, a signed-in session and an empty request log. open() puts the
// dialog up in its own window and hands back its content, in which the helpers find widgets by
// object name. Most steps finish in the event loop, so the tests wait for a changed route count or
// error text before they read results.
class TestPrinterEditorSave : public QObject {
    Q_OBJECT

    FakeServer m_server;
    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<RouteHost> m_host;

    // Without a printer the dialog adds one and is expected to send POST; with a printer it edits
    // that one and sends PUT. Failures come back as null because QVERIFY can only return from a
    // void function, so callers must check the result before using it.
    QWidget* open(std::optional<PosPrinter> printer = std::nullopt) {
        m_host = std::make_unique<RouteHost>();
        m_host->resize(1200, 800);
        m_host->setScreen(new QLabel(QStringLiteral("screen")));
        m_host->show();
        showPrinterEditor(m_host->screen(), *m_container, std::move(printer));
        // Checked without waiting: showPrinterEditor() must have put its route up by the time it
        // returns.
        if (m_host->routeCount() != 1)
            return nullptr;
        QWidget* editor = m_host->topRoute()->content();
        // The areas come from the server.
        if (!QTest::qWaitFor(
                [editor] { return !editor->findChildren<QWidget*>("printerAreaChip").isEmpty(); }))
            return nullptr;
        return editor;
    }
    static QLineEdit* field(QWidget* editor, const char* name) { return editor->findChild<QLineEdit*>(name); }
    static QPushButton* save(QWidget* editor) { return editor->findChild<QPushButton*>("printerEditorSave"); }
    // An empty string stands for a hidden label, so comparing with a message proves both its
    // wording and that it can be seen. The label must exist even while there is no error.
    static QString error(QWidget* editor) {
        auto* label = editor->findChild<QLabel*>("printerEditorError");
        return label->isVisible() ? label->text() : QString();
    }
    // Keeps the order of sending, so first() is the oldest save and last() the newest. Loading the
    // areas does not count here, as it uses another path.
    QList<RecordedRequest> printerRequests() {
        QList<RecordedRequest> found;
        for (const RecordedRequest& request : m_server.requests())
            if (request.path == kPrinterPath)
                found.append(request);
        return found;
    }
    // Reads the server's own data and not the app's copy, which shows whether a refused save
    // changed anything there.
    QJsonArray serverPrinters() { return m_server.data().value("printers").toArray(); }

private slots:
    void initTestCase() {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        m_server.applyToEnvironment();
    }

    void init() {
        // Brings back the two starting printers that the counts below build on: 3 after a
        // successful add, 2 after a failed one.
        QVERIFY(m_server.reset());
        m_container = std::make_unique<ProviderContainer>(std::vector<Override>{
            secureStorageProvider.overrideWithValue(std::make_shared<MemorySecureStore>()),
        });
        HttpClient& client = *m_container->read(httpClientProvider);
        // A real sign-in is needed, since the token it returns is saved for the calls that follow.
        // If the status is not 201, init() fails and Qt Test does not run the test function.
        const HttpReply reply = QCoro::waitFor(
            client.post("/common-auth/staff-login", QJsonObject{{"username", "cashier"}, {"pin", "1234"}}));
        QCOMPARE(reply.status, 201);
        QCoro::waitFor(
            m_container->read(sessionStoreProvider)->save(reply.body["data"]["accessToken"].toString()));
        PosSession session;
        session.name = "Asha Rai";
        session.restaurantId = kRestaurant;
        m_container->set(sessionProvider, session);
        // Comes last so that the sign-in is not left among the recorded requests.
        QVERIFY(m_server.clearRequests());
    }
    void cleanup() {
        // The window goes first because its dialog was given a reference to the container.
        m_host.reset();
        m_container.reset();
    }

    void aRefusedPrinterThenAGoodOne() {
        QWidget* editor = open();
        QVERIFY(editor);
        // The outer spaces are on purpose: the body must carry the trimmed name, while the field
        // must still show them after the refusal.
        field(editor, "printerName")->setText(QStringLiteral("  Bar printer "));
        field(editor, "printerIp")->setText(QStringLiteral("192.168.1.50"));
        // Above the highest port, 65535. The save button stays enabled and the recorded body
        // carries 70000, so the number does reach the server.
        field(editor, "printerPort")->setText(QStringLiteral("70000"));
        QVERIFY(save(editor)->isEnabled());
        QTest::mouseClick(save(editor), Qt::LeftButton);
        QTRY_COMPARE(error(editor), QStringLiteral("port must be a whole number from 1 to 65535"));
        // Everything typed is kept and the button works again.
        QCOMPARE(m_host->routeCount(), 1);
        QCOMPARE(field(editor, "printerName")->text(), QStringLiteral("  Bar printer "));
        QVERIFY(save(editor)->isEnabled());
        QVERIFY(field(editor, "printerIp")->isEnabled());
        QCOMPARE(printerRequests().size(), 1);
        // Compared as text, so key order and the unquoted port count too. No area was clicked, yet
        // pa-kitchen is sent: the dialog starts with an area chosen.
        QCOMPARE(printerRequests().first().bodyText,
                 QStringLiteral(R"({"name":"Bar printer","ipAddress":"192.168.1.50","port":70000,)"
                                R"("restaurantId":"rst-saffron-lane","printingAreaId":"pa-kitchen"})"));

        // Only the port is corrected; the second save must work from what the same dialog kept.
        field(editor, "printerPort")->setText(QStringLiteral("9100"));
        QTest::mouseClick(save(editor), Qt::LeftButton);
        QTRY_COMPARE(m_host->routeCount(), 0);
        QVERIFY(AppToast::current());
        QCOMPARE(AppToast::current()->message(), QStringLiteral("Printer added."));
        QCOMPARE(printerRequests().last().method, QStringLiteral("POST"));
        QCOMPARE(serverPrinters().size(), 3);
        // The printers are loaded again for every screen.
        const QList<PosPrinter> printers = QCoro::waitFor(m_container->future(printersProvider));
        QCOMPARE(printers.size(), 3);
        QCOMPARE(printers.last().name, QStringLiteral("Bar printer"));
    }

    void anEditedPrinterMovesToTheChosenArea() {
        const QList<PosPrinter> printers = QCoro::waitFor(m_container->future(printersProvider));
        PosPrinter kitchen = printers.first();
        QCOMPARE(kitchen.areaName, QStringLiteral("Kitchen"));
        QWidget* editor = open(kitchen);
        QVERIFY(editor);
        // The chips share one object name, so the areaName property tells them apart. If none
        // matched, nothing would be clicked and the printingAreaId check below would fail.
        for (QWidget* chip : editor->findChildren<QWidget*>("printerAreaChip"))
            if (chip->property("areaName").toString() == QStringLiteral("Counter"))
                QTest::mouseClick(chip, Qt::LeftButton);
        field(editor, "printerName")->setText(QStringLiteral("Pass printer"));
        QTest::mouseClick(save(editor), Qt::LeftButton);
        QTRY_COMPARE(m_host->routeCount(), 0);
        QCOMPARE(AppToast::current()->message(), QStringLiteral("Saved."));
        const RecordedRequest request = printerRequests().last();
        QCOMPARE(request.method, QStringLiteral("PUT"));
        // Unlike a new printer, an edit sends printerId and no restaurantId. The address and port
        // were not touched and must come through unchanged.
        QCOMPARE(request.bodyText,
                 QStringLiteral(R"({"printerId":"prn-kitchen","name":"Pass printer",)"
                                R"("ipAddress":"127.0.0.1","port":%1,"printingAreaId":"pa-counter"})")
                     .arg(kitchen.port));
    }

    // Both replies have an empty body, so there is no server message to show and the dialog falls
    // back to its own text, whichever the status.
    void aFailedCallDoesNotSave_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("server error") << 503 << "That did not save.";
        QTest::newRow("refusal without a message") << 400 << "That did not save.";
    }
    void aFailedCallDoesNotSave() {
        QFETCH(int, status);
        QFETCH(QString, text);
        QVERIFY(m_server.setReply("POST", kPrinterPath, status, QJsonObject{}));
        QWidget* editor = open();
        QVERIFY(editor);
        field(editor, "printerName")->setText(QStringLiteral("Bar printer"));
        field(editor, "printerIp")->setText(QStringLiteral("192.168.1.50"));
        QTest::mouseClick(save(editor), Qt::LeftButton);
        QTRY_COMPARE(error(editor), text);
        QCOMPARE(m_host->routeCount(), 1);
        QCOMPARE(serverPrinters().size(), 2);
    }

    void closedWhileSavingShowsNothing() {
        QVERIFY(m_server.setReply("POST", kPrinterPath, 201, QJsonObject{{"data", QJsonObject{}}}, {}, 300));
        // Loaded before listening starts, so that this first load is not counted as a reload.
        QCoro::waitFor(m_container->future(printersProvider));
        int reloads = 0;
        const Subscription reloading = m_container->listen(
            printersProvider, [&reloads](const AsyncValue<QList<PosPrinter>>*,
                                         const AsyncValue<QList<PosPrinter>>&) { ++reloads; });
        QWidget* editor = open();
        QVERIFY(editor);
        field(editor, "printerName")->setText(QStringLiteral("Bar printer"));
        field(editor, "printerIp")->setText(QStringLiteral("192.168.1.50"));
        QTest::mouseClick(save(editor), Qt::LeftButton);
        // Read straight after the click, without waiting: the buttons must lock before the reply
        // arrives.
        QVERIFY(!save(editor)->isEnabled());
        QVERIFY(!editor->findChild<QPushButton*>("printerEditorCancel")->isEnabled());
        // Cancel is locked during the save, but Escape must still close the dialog.
        QTest::keyClick(m_host->topRoute(), Qt::Key_Escape);
        QTRY_COMPARE(m_host->routeCount(), 0);
        // The save still completes on the server, and reloads the printers.
        QTRY_VERIFY(reloads > 0);
        // One more turn of the event loop gives a late toast the chance to show before its absence
        // is checked.
        QCoreApplication::processEvents();
        // Another toast may be up; just this message would be wrong.
        QVERIFY(!AppToast::current() || AppToast::current()->message() != QStringLiteral("Printer added."));
    }
};

// The moc include below is needed because the Q_OBJECT class is declared in this source file and
// not in a header.
KELVANE_TEST_MAIN(TestPrinterEditorSave)
#include "test_printer_editor_save.moc"
