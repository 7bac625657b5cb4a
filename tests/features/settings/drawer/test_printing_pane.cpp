// ctest-label: widget
// The Printing section as cashiers see it: what waits to print, each printer's reachability, the
// buttons a manager gets and another cashier does not, a list that failed to load, the removal
// question, and test slips to fake printers on loopback with the toasts they end in.

#include "core/file_log/file_log.h"
#include "core/reusable_widget/app_toast.h"
#include "core/reusable_widget/dialog_button.h"
#include "core/state/provider.h"
#include "core/state/timer_source.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "features/printing/model/hub_status.h"
#include "features/printing/model/printer_probe.h"
#include "features/printing/model/test_print.h"
#include "features/settings/drawer/printing_pane.h"
#include "platform/platform.h"
#include "platform/store_health.h"
#include "support/escpos_decoder.h"
#include "support/failing_disk.h"
#include "support/fake_printer.h"
#include "support/gate.h"

#include <QClipboard>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include "support/test_main.h"
#include <memory>
#include <stdexcept>

namespace {

// Refuses each hub probe request at once and sends nothing on its stream, so a probe result in
// these tests has to come from a direct connection to a fake printer.
class NoHubLink final : public ProbeLink {
public:
    QCoro::Task<bool> requestProbeViaHub(QString, int, QString, QString) override { co_return false; }
    BroadcastStream<QJsonObject> probeResults() override { return m_results.stream(); }

private:
    // Nothing is put in this channel, so whoever listens to probeResults() hears no answer from a
    // hub.
    BroadcastChannel<QJsonObject> m_results;
};

// The role kind is CASHIER in both cases and only the MANAGE_PRINTERS permission differs, so a
// test that compares the two shows that the buttons follow the permission and not the role.
PosSession cashier(bool manager) {
    PosSession s;
    s.name = QStringLiteral("Asha Rai");
    s.username = QStringLiteral("cashier");
    s.roleKind = QStringLiteral("CASHIER");
    s.restaurantId = QStringLiteral("rst-saffron-lane");
    s.restaurantName = QStringLiteral("Saffron Lane Kitchen");
    if (manager)
        s.permissions = QStringList{QStringLiteral("MANAGE_PRINTERS")};
    return s;
}

// Each printer gets the area Kitchen. A test that needs one without an area clears areaName on the
// returned value.
PosPrinter printerAt(const QString& id, const QString& name, const QString& ip, int port,
                     bool enabled = true) {
    PosPrinter p;
    p.id = id;
    p.name = name;
    p.ip = ip;
    p.port = port;
    p.isEnabled = enabled;
    p.areaName = QStringLiteral("Kitchen");
    return p;
}

// The printer list as a test scripts it: the first load throws `failure`, later ones wait for the
// gate and give `printers`.
struct LoadScript {
    // Has to be set before the first load, because rethrowing a null exception_ptr is undefined
    // behaviour.
    std::exception_ptr failure;
    QList<PosPrinter> printers;
    Gate gate;
    // Counts loads that have started, so one still waiting at the gate is already included.
    int loads = 0;
};

// The script is taken by value as a shared_ptr: the coroutine's frame then keeps it alive while
// the load is suspended at the gate.
QCoro::Task<QList<PosPrinter>> scriptedLoad(std::shared_ptr<LoadScript> script) {
    // The count goes up before the throw or the wait. That lets a test see loads reach 2 while the
    // second answer is still held back.
    if (++script->loads == 1)
        std::rethrow_exception(script->failure);
    co_await script->gate;
    co_return script->printers;
}

// The printer is a by-value parameter, so it lives in the coroutine's frame until the slip has
// gone, whatever the caller does with its own copy.
QCoro::Task<void> realSlip(PosPrinter printer) {
    co_await TestPrint::send(std::move(printer));
}

// Stands for a failure that is not about reaching the printer: no connection is tried at all.
QCoro::Task<void> brokenSlip(PosPrinter) {
    throw std::runtime_error("the socket layer gave up");
    // Never reached, yet needed: a co_return makes this function a coroutine, so the exception is
    // kept in the task and appears where the task is awaited. Without it the throw would leave the
    // call itself.
    co_return;
}

// A slip held until the test opens the gate; `sent` once it went.
struct HeldSlip {
    Gate gate;
    bool sent = false;
};

// Waits at the gate first and only then sends, so the test decides what happens to the pane
// between the button press and the slip.
QCoro::Task<void> heldSlip(std::shared_ptr<HeldSlip> slip, PosPrinter printer) {
    co_await slip->gate;
    co_await TestPrint::send(std::move(printer));
    // Set only after the send has finished without an exception, so waiting for it means the slip
    // is out.
    slip->sent = true;
}

PrinterProbe probe(bool checking, bool reachable, std::optional<int> latency, bool viaHub,
                   std::optional<QString> error) {
    PrinterProbe p;
    p.checking = checking;
    p.reachable = reachable;
    p.latencyMs = latency;
    p.viaHub = viaHub;
    p.error = error;
    return p;
}

} // namespace

// QTest hands column values around as QVariants, so both optional types are declared as meta-types
// for addColumn and QFETCH.
Q_DECLARE_METATYPE(std::optional<PrinterProbe>)
Q_DECLARE_METATYPE(std::optional<PrintQueue>)

class TestPrintingPane : public QObject {
    Q_OBJECT

    ManualTimerSource m_timers;
    // One reachable printer shared by the tests of this class. Its bytes and connection count
    // carry on from test to test, so a check on them needs a count taken beforehand or a
    // FakePrinter of its own.
    FakePrinter m_printer;
    // Declared after m_timers, whose address it receives, so it is destroyed first even when
    // cleanup() has not reset it.
    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<RouteHost> m_host;
    // Borrowed, not owned: the pane belongs to the host it was set on. It has to be pointed
    // elsewhere or cleared whenever the host's screen changes.
    PrintingPane* m_pane = nullptr;

    // The short form for a list that is simply there. Unless told otherwise the queue has not
    // reported yet and test slips really go to the printer's address.
    PrintingPane* open(QList<PosPrinter> printers, bool manager,
                       AsyncValue<PrintQueue> queue = AsyncValue<PrintQueue>::loading(),
                       TestSlipSender sender = realSlip) {
        return open(printersProvider.overrideWithValue(printers), manager, queue, std::move(sender));
    }
    // Takes an Override in place of a list, so a test can also script how the printers load. Both
    // forms end here, and all panes opened through them get the same hub link and an empty hub
    // status.
    PrintingPane* open(Override printers, bool manager, AsyncValue<PrintQueue> queue, TestSlipSender sender) {
        m_container = std::make_unique<ProviderContainer>(
            std::vector<Override>{
                std::move(printers),
                printQueueProvider.overrideWithValue(queue),
                probeLinkProvider.overrideWith(
                    [](Ref&) { return std::shared_ptr<ProbeLink>(std::make_shared<NoHubLink>()); }),
                hubStatusProvider.overrideWithValue(HubStatus{}),
                testSlipSenderProvider.overrideWithValue(sender),
            },
            &m_timers);
        // The session is set before the pane is built, so the pane already finds the manager's
        // permission when it first decides which buttons to create.
        m_container->set(sessionProvider, std::optional<PosSession>(cashier(manager)));
        m_host = std::make_unique<RouteHost>();
        m_host->resize(1200, 800);
        m_pane = new PrintingPane(*m_container);
        m_host->setScreen(m_pane);
        m_host->show();
        return m_pane;
    }
    // Searches only inside the pane, and needs an open() before it because m_pane is used
    // unchecked. Null means the widget does not exist, which several tests rely on.
    QWidget* find(const char* name) const { return m_pane->findChild<QWidget*>(name); }
    // Rows use the same object names for their buttons, so the search starts at one printer's row.
    // The row has to exist, since its pointer is used directly.
    QAbstractButton* button(const QString& printerId, const char* name) const {
        return m_pane->row(printerId)->findChild<QAbstractButton*>(name);
    }
    // With no toast this gives an empty string, so a comparison fails with a readable difference
    // and a retrying check can keep asking.
    QString toast() const { return AppToast::current() ? AppToast::current()->message() : QString(); }
    QString topRoute() const { return m_host->topRoute() ? m_host->topRoute()->objectName() : QString(); }
    // Several notes in the pane may share an object name. The texts come in the order findChildren
    // gives them, which is why callers after the printer list's note take the last one.
    QStringList texts(const char* name) const {
        QStringList all;
        for (QLabel* label : m_pane->findChildren<QLabel*>(name))
            all.append(label->text());
        return all;
    }

private slots:
    // The host goes first because its widgets still use the container; the other way round they
    // would be left with a dead one. m_pane is cleared last since the host took the pane with it.
    void cleanup() {
        m_host.reset();
        m_container.reset();
        m_pane = nullptr;
    }

    void probeLineSaysWhatTheProbeFound_data() {
        QTest::addColumn<std::optional<PrinterProbe>>("entry");
        QTest::addColumn<QString>("line");
        QTest::newRow("none yet") << std::optional<PrinterProbe>() << "Checking...";
        // Reachable is false here and the line still says it is checking: while a probe runs, its
        // unfinished result must not read as "No answer".
        QTest::newRow("checking") << std::optional(probe(true, false, std::nullopt, false, std::nullopt))
                                  << "Checking...";
        QTest::newRow("direct") << std::optional(probe(false, true, 12, false, std::nullopt))
                                << "Online - 12ms";
        // A printer can be online without a measured time. The line then ends after "Online" and
        // shows no dash or zero.
        QTest::newRow("no latency") << std::optional(probe(false, true, std::nullopt, false, std::nullopt))
                                    << "Online";
        QTest::newRow("through the hub")
            << std::optional(probe(false, true, 30, true, std::nullopt)) << "Online - 30ms via hub";
        // The latency of 5 does not appear in the expected text: for an unreachable printer the
        // reason takes the place of the time, while the hub suffix stays.
        QTest::newRow("hub's reason")
            << std::optional(probe(false, false, 5, true, QString("Refused"))) << "Refused via hub";
        QTest::newRow("nothing found")
            << std::optional(probe(false, false, std::nullopt, false, std::nullopt)) << "No answer";
    }
    // ProbeLine needs neither host nor container, so the wording is tested on the bare widget.
    void probeLineSaysWhatTheProbeFound() {
        QFETCH(std::optional<PrinterProbe>, entry);
        QFETCH(QString, line);
        ProbeLine probeLine;
        probeLine.setProbe(entry);
        QCOMPARE(probeLine.text(), line);
    }

    void queueCardCountsWaitingTickets_data() {
        QTest::addColumn<std::optional<PrintQueue>>("queue");
        QTest::addColumn<QStringList>("lines");
        // No report and an empty report are different answers: without one the card explains
        // itself in two lines, while an empty queue says that everything has printed.
        QTest::newRow("no report") << std::optional<PrintQueue>()
                                   << QStringList{"Nothing waiting.", "Stuck tickets show up here."};
        QTest::newRow("none") << std::optional(PrintQueue{}) << QStringList{"Everything has printed."};
        // The device carries no ticket names, so no line follows "Bar phone - 1". In the next row
        // the two names add a fourth line, joined by a comma.
        QTest::newRow("one") << std::optional(PrintQueue{1, {StuckDevice{"Bar phone", 1, {}}}})
                             << QStringList{"1 ticket is waiting",
                                            "Check the printer has paper and is online.", "Bar phone - 1"};
        QTest::newRow("two") << std::optional(PrintQueue{2, {StuckDevice{"Till 2", 2, {"KOT 14", "Bill 3"}}}})
                             << QStringList{"2 tickets are waiting",
                                            "Check the printer has paper and is online.", "Till 2 - 2",
                                            "KOT 14, Bill 3"};
    }
    // The labels are compared as one list, so an extra line or a changed order fails as well as a
    // wrong word.
    void queueCardCountsWaitingTickets() {
        QFETCH(std::optional<PrintQueue>, queue);
        QFETCH(QStringList, lines);
        QueueCard card;
        card.setQueue(queue);
        QStringList shown;
        // The icon is a label too. Its text is left out because it is not part of the wording.
        for (QLabel* label : card.findChildren<QLabel*>())
            if (label->objectName() != QLatin1String("queueIcon"))
                shown.append(label->text());
        QCOMPARE(shown, lines);
    }

    void managerGetsTheManageButtonsOthersDoNot_data() {
        QTest::addColumn<bool>("manager");
        QTest::newRow("manager") << true;
        QTest::newRow("cashier") << false;
    }
    void managerGetsTheManageButtonsOthersDoNot() {
        QFETCH(bool, manager);
        // The printer is a disabled one, so the test also holds that a disabled printer keeps its
        // Test button for both kinds of user.
        open({printerAt("p1", "Kitchen", m_printer.address(), m_printer.port(), false)}, manager);
        QVERIFY(find("printersCheck"));
        QVERIFY(find("printerTest"));
        // Turning the pointer into a bool checks both directions with one line: present for the
        // manager, absent for the other cashier.
        QCOMPARE(bool(find("printersFind")), manager);
        QCOMPARE(bool(find("printersAdd")), manager);
        QCOMPARE(bool(find("printerEdit")), manager);
        QCOMPARE(bool(find("printerRemove")), manager);
    }

    void anEmptyListHasNoCheckAndTellsWhoMayAdd_data() {
        QTest::addColumn<bool>("manager");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("action");
        QTest::newRow("manager") << true << "Find looks for printers on this network." << true;
        QTest::newRow("cashier") << false << "Add them on the phone app." << false;
    }
    void anEmptyListHasNoCheckAndTellsWhoMayAdd() {
        QFETCH(bool, manager);
        QFETCH(QString, body);
        QFETCH(bool, action);
        open({}, manager);
        QVERIFY(!find("printersCheck"));
        QCOMPARE(texts("noteTitle").last(), QStringLiteral("No printers set up."));
        QCOMPARE(texts("noteBody").last(), body);
        // The search is limited to the printer list, because another part of the pane may have a
        // note with a button of the same name.
        QCOMPARE(bool(m_pane->findChild<QWidget*>("printerList")->findChild<QWidget*>("noteAction")), action);
    }

    void eachPrinterIsProbedOnceWhenItFirstShows() {
        // Refuses connections but still has an address and a port to put in the printer's entry.
        FakePrinter closed;
        closed.refuse();
        open({printerAt("up", "Kitchen", m_printer.address(), m_printer.port()),
              printerAt("down", "Bar", closed.address(), closed.port())},
             false);
        // The measured time varies from run to run, so only the start and the "ms" at the end are
        // compared.
        QTRY_VERIFY(m_pane->row("up")->probeLine()->text().startsWith("Online - "));
        QVERIFY(m_pane->row("up")->probeLine()->text().endsWith("ms"));
        QTRY_COMPARE(m_pane->row("down")->probeLine()->text(), QStringLiteral("No answer"));
        // A pane opened again shows what is known and probes nobody.
        auto* again = new PrintingPane(*m_container);
        // Replacing the screen ends the use of the first pane, so m_pane moves to the new one
        // before the helpers run again.
        m_host->setScreen(again);
        m_pane = again;
        // Checked without a retry on purpose: a pane that started over would show "Checking..." at
        // this moment, and a retry would wait that out and hide it.
        QVERIFY(m_pane->row("up")->probeLine()->text().startsWith("Online - "));
        QCOMPARE(m_pane->row("down")->probeLine()->text(), QStringLiteral("No answer"));
    }

    void aTestSlipPrintsOnceAndTheRowIsProbedAgain() {
        open({printerAt("p1", "Kitchen printer", m_printer.address(), m_printer.port())}, false);
        // The first probe has to be finished before the connections are counted; otherwise it
        // could be counted as one of the two expected later.
        QTRY_VERIFY(m_pane->row("p1")->probeLine()->text().startsWith("Online"));
        const int probesBefore = m_printer.connectionCount();
        // Runs the event loop until the row's whole test has ended, including whatever it does
        // after the slip.
        QCoro::waitFor(m_pane->row("p1")->test());
        // The fake printer may read the bytes a little after the sender is done with them, hence
        // the retry.
        QTRY_VERIFY(m_printer.allBytes().contains("Kitchen printer"));
        QVERIFY(m_printer.connectionCount() >= probesBefore + 2); // the slip and the probe after it
        // No retry here: when test() has ended, the row must already show a result again.
        QVERIFY(m_pane->row("p1")->probeLine()->text().startsWith("Online"));
    }

    void aFailedListSaysWhyAndTryAgainLoadsIt_data() {
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("body");
        // A PrintingRefused carries words meant for the cashier, so they are shown as they are.
        // Other exceptions get a fixed line, and the "connection reset" thrown below must not
        // reach the screen.
        QTest::newRow("refused") << true << "This account may not see the printers.";
        QTest::newRow("offline") << false << "Check you are online.";
    }
    void aFailedListSaysWhyAndTryAgainLoadsIt() {
        QFETCH(bool, refused);
        QFETCH(QString, body);
        auto script = std::make_shared<LoadScript>();
        script->failure = refused ? std::make_exception_ptr(PrintingRefused(body))
                                  : std::make_exception_ptr(std::runtime_error("connection reset"));
        script->printers = {printerAt("p1", "Kitchen printer", m_printer.address(), m_printer.port())};
        // The lambda holds its own share of the script, so it stays valid for as long as the
        // container may call for another load.
        open(printersProvider.overrideWith([script](Ref&) { return scriptedLoad(script); }), true,
             AsyncValue<PrintQueue>::loading(), realSlip);
        QWidget* list = find("printerList");
        QTRY_VERIFY(list->findChild<QWidget*>("paneNote"));
        QCOMPARE(list->findChild<QLabel*>("noteTitle")->text(), QStringLiteral("The printers did not load."));
        QCOMPARE(list->findChild<QLabel*>("noteBody")->text(), body);
        QVERIFY(!find("printersCheck"));
        QVERIFY(find("printersAdd")); // the rest of the pane works

        // Closed only now, which is early enough: the first load throws before it gets to the
        // gate, so this holds the second one alone.
        script->gate.closed = true;
        auto* tryAgain = list->findChild<QAbstractButton*>("noteAction");
        QCOMPARE(tryAgain->text(), QStringLiteral("Try again"));
        tryAgain->click();
        // Reaching 2 proves that the click started a load, while the closed gate keeps its answer
        // from arriving during the next checks.
        QTRY_COMPARE(script->loads, 2);
        // While the new answer is on its way the failure stays, without a spinner in its place.
        QVERIFY(list->findChild<QWidget*>("paneNote"));
        QVERIFY(!list->findChild<QWidget*>("printersLoading"));
        script->gate.open();
        // row() gives null until the list holds that printer, so this waits for the loaded list to
        // be drawn.
        QTRY_VERIFY(m_pane->row("p1"));
        QVERIFY(!list->findChild<QWidget*>("paneNote"));
        QVERIFY(find("printersCheck"));
    }

    void aSecondRemoveWhileTheQuestionIsOpenDoesNothing_data() {
        QTest::addColumn<QString>("second");
        QTest::newRow("the same printer") << "p1";
        QTest::newRow("another printer") << "p2";
    }
    void aSecondRemoveWhileTheQuestionIsOpenDoesNothing() {
        QFETCH(QString, second);
        PosPrinter bar = printerAt("p2", "Bar printer", m_printer.address(), m_printer.port());
        // Without an area the removal question has no name to put in its sentence, which the last
        // part of this test uses.
        bar.areaName.clear();
        open({printerAt("p1", "Kitchen printer", m_printer.address(), m_printer.port()), bar}, true);
        button("p1", "printerRemove")->click();
        QTRY_COMPARE(topRoute(), QStringLiteral("confirmAction"));
        // Kept so that the later check can tell this very dialog from a new one with the same
        // text.
        QWidget* question = m_host->topRoute()->content();
        // The dialog's wording is read through the accessible name, so the test also covers what a
        // screen reader is given.
        QCOMPARE(question->findChild<QWidget*>("dialogTitle")->accessibleName(),
                 QStringLiteral("Remove Kitchen printer?"));
        QCOMPARE(question->findChild<QWidget*>("dialogMessage")->accessibleName(),
                 QStringLiteral("Tickets for Kitchen will stop printing."));
        auto* yes = question->findChild<DialogButton*>("confirmButton");
        QCOMPARE(yes->text(), QStringLiteral("Remove"));
        QCOMPARE(yes->style(), DialogButtonStyle::danger);
        QCOMPARE(question->findChild<DialogButton*>("confirmCancelButton")->text(),
                 QStringLiteral("Keep it"));
        // The flag lives in the container and not in a row, so one open question blocks removal
        // for all rows.
        QVERIFY(m_container->read(printerRemovalBusyProvider));

        button(second, "printerRemove")->click();
        // Lets anything the second press may have queued run first; without this a second dialog
        // could appear after the count was taken.
        QCoreApplication::processEvents();
        // The count rules out a dialog stacked on top, and the next comparison rules out one that
        // replaced the first.
        QCOMPARE(m_host->routeCount(), 1);
        QCOMPARE(m_host->topRoute()->content(), question);

        // "Keep it" ends the removal; the next press asks again, here about a printer without an area.
        question->findChild<QAbstractButton*>("confirmCancelButton")->click();
        QTRY_VERIFY(!m_host->anyRouteOpen());
        // The dialog leaves before the waiting removal has run to its end, so the flag gets a wait
        // of its own. Pressing Remove earlier would be ignored.
        QTRY_VERIFY(!m_container->read(printerRemovalBusyProvider));
        QVERIFY(m_pane->row("p1") && m_pane->row("p2"));
        button("p2", "printerRemove")->click();
        QTRY_COMPARE(topRoute(), QStringLiteral("confirmAction"));
        QCOMPARE(m_host->topRoute()->content()->findChild<QWidget*>("dialogMessage")->accessibleName(),
                 QStringLiteral("Tickets for this area will stop printing."));
    }

    void aTestSlipEndsInAToast_data() {
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<bool>("broken");
        QTest::addColumn<QString>("message");
        QTest::addColumn<ToastType>("type");
        QTest::newRow("sent") << true << false << "Sent to Kitchen printer." << ToastType::success;
        // The %1 stands for the port, which is known only once the fake printer is listening.
        QTest::newRow("not reached") << false << false << "Could not reach 127.0.0.1:%1." << ToastType::error;
        // The printer is reachable in this row, so the general message can only come from the
        // sender's own exception.
        QTest::newRow("any other failure") << true << true << "That did not work." << ToastType::error;
    }
    void aTestSlipEndsInAToast() {
        QFETCH(bool, reachable);
        QFETCH(bool, broken);
        QFETCH(QString, message);
        QFETCH(ToastType, type);
        // A printer of its own, because the shared one may still hold the text of an earlier slip
        // and the last check would then find it.
        FakePrinter printer;
        if (!reachable)
            printer.refuse();
        open({printerAt("p1", "Kitchen printer", printer.address(), printer.port())}, false,
             AsyncValue<PrintQueue>::loading(),
             broken ? TestSlipSender(brokenSlip) : TestSlipSender(realSlip));
        button("p1", "printerTest")->click();
        // Retried because a "Sending..." toast comes first. arg() is called only when there is a
        // place for the port, since Qt warns about an argument with nowhere to go.
        QTRY_COMPARE(toast(), message.contains(QLatin1String("%1")) ? message.arg(printer.port()) : message);
        QCOMPARE(AppToast::current()->type(), type);
        // The slip text must have arrived in the first row only. With the broken sender a
        // reachable printer still gets none.
        QCOMPARE(printer.allBytes().contains("PRINTER TEST"), reachable && !broken);
    }

    void aSlipThatEndsAfterThePaneWentShowsNothing() {
        FakePrinter printer;
        auto slip = std::make_shared<HeldSlip>();
        // Closed before the click, or the slip could be gone before the pane is.
        slip->gate.closed = true;
        open({printerAt("p1", "Kitchen printer", printer.address(), printer.port())}, false,
             AsyncValue<PrintQueue>::loading(),
             [slip](PosPrinter target) { return heldSlip(slip, std::move(target)); });
        button("p1", "printerTest")->click();
        // Compared without a retry: the toast has to be up as soon as the click returns.
        QCOMPARE(toast(), QStringLiteral("Sending a test slip to Kitchen printer..."));
        // Takes the pane off the host while its slip is still waiting, which is the situation
        // under test.
        m_host->setScreen(new QWidget);
        m_pane = nullptr;
        slip->gate.open();
        QTRY_VERIFY(slip->sent);
        // The code after the slip may resume later than `sent` is set. It gets its chance to show
        // a toast here, so that the check below means something.
        QCoreApplication::processEvents();
        QVERIFY(printer.allBytes().contains("PRINTER TEST"));
        // Still the first message: the slip did print, but its result was not announced once the
        // pane had gone.
        QCOMPARE(toast(), QStringLiteral("Sending a test slip to Kitchen printer..."));
    }

    // The file is not there to show: what it lacks goes to the clipboard, for support.
    void aLogFileThatCannotBeWrittenGivesItsLastLines() {
        QTemporaryDir folder;
        // The resolver refers to the local folder, so it is replaced at the end of the test,
        // before the folder goes.
        FileLog::setFolderResolver([&folder] { return folder.path(); });
        FileLog::restartRun();
        // A copy of the current platform with only the file steps, the store health and openUrl
        // changed; the rest works as before.
        Platform readOnly = platform();
        readOnly.storeHealth = std::make_shared<StoreHealth>();
        // Fails the open step, so the log cannot even start its file and the lines have nowhere to
        // go but memory.
        readOnly.fileSteps = kelvane_test::stepsFailingAt(
            FileStep::open, FileFault{FileStep::open, false, QStringLiteral("Read-only file system")});
        bool revealed = false;
        // The assignment is also the return value, so a caller would be told that the folder
        // opened and the test would still notice.
        readOnly.openUrl = [&revealed](const QUrl&) { return revealed = true; };
        ScopedPlatform scoped(readOnly);
        // Has to come before the write. QTest also fails the test if the announced warning does
        // not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not save the log"));
        FileLog::write(QStringLiteral("PRINT"), QStringLiteral("KOT-42 sent to Kitchen"));
        // The write itself returns before the failure is known, so the pane is opened only once
        // the log reports it.
        QTRY_VERIFY(FileLog::isFailing());

        open({}, false);
        auto* logFile = qobject_cast<QAbstractButton*>(find("printLogFile"));
        QVERIFY(logFile);
        logFile->click();
        const QString copied = QApplication::clipboard()->text();
        // Only the end is compared, because what stands before the category in a log line is not
        // fixed by this test.
        QVERIFY2(copied.endsWith(QStringLiteral("PRINT   KOT-42 sent to Kitchen")), qPrintable(copied));
        QCOMPARE(toast(), QStringLiteral("The log file cannot be written. Its last lines are copied."));
        QVERIFY(!revealed);
        // FileLog keeps its state for the whole process, so the run and the resolver are reset for
        // the tests that follow.
        FileLog::restartRun();
        FileLog::setFolderResolver({});
    }
};

// The class with Q_OBJECT is defined in a .cpp, so the moc output has to be included below or its
// meta-object would not link.
KELVANE_TEST_MAIN(TestPrintingPane)
#include "test_printing_pane.moc"
