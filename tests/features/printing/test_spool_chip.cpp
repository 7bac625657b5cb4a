// ctest-label: widget
// The top bar's spool chip and the print queue it opens, as a cashier sees them: which counts the
// pill reads, the rows and their lines, and the held tickets printed or discarded from the dialog,
// where every discard asks first.

#include "features/printing/spool_chip.h"
#include "features/printing/spool_dialog.h"

#include "model/ledger_rig.h"

#include "core/support/async_runner.h"
#include "core/theme/app_theme_scope.h"
#include "core/window/route_host.h"
#include "support/asked_question.h"
#include "support/fake_printer.h"
#include "support/gate.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "support/test_main.h"

using namespace std::chrono_literals;

namespace {

// ESC @ is the ESC/POS command that resets the printer. The length counts 2 bytes for it, 11 for
// the text and 1 for the line feed.
const QByteArray kBytes("\x1b@HELD TICKET\n", 14);

// The id also ends up in the title, so "h1" shows as "KOT h1". The address is loopback, and the
// port decides which fake printer, if any, gets the job.
PrintJob job(const QString& id, quint16 port, bool held, const QDateTime& made = SpoolRig::start()) {
    return PrintJob::make(id, "KOT", "KOT " + id, "Kitchen printer", "127.0.0.1", port,
                          QStringLiteral("Kitchen"), kBytes, made, true, 0, std::nullopt, held);
}

// How wide the glyph painted on a button is: the columns holding a pixel far from the button's
// commonest colour.
int glyphWidth(QWidget* button) {
    // In this format each pixel is opaque, so equal colours give equal keys in the count.
    const QImage image = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    // Zero is not the value of any opaque pixel, so the first lookup gives -1 and the first colour
    // replaces it.
    QRgb background = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(background, -1))
            background = it.key();
    // The bounds start crossed. If no pixel stands out they stay so and the width is 0; marks in
    // columns 12 to 23 give 12.
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Adds up the differences of the three channels, from 0 to 765. On white, a faint edge
            // of 230,230,230 gives 75 and is passed over, while 200,200,200 gives 165 and counts.
            const int d = std::abs(qRed(p) - qRed(background)) + std::abs(qGreen(p) - qGreen(background)) +
                          std::abs(qBlue(p) - qBlue(background));
            if (d > 120) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    return right < left ? 0 : right - left + 1;
}

// Finds hidden labels too, so an empty list means that no such label exists, not merely that none
// can be seen.
QStringList textsOf(QWidget* root, const QString& name) {
    QStringList found;
    for (QLabel* label : root->findChildren<QLabel*>(name))
        found.append(label->text());
    return found;
}

} // namespace

// Fills a till's print queue, puts the chip or the dialog on screen, and compares what they show
// with the queue in memory and with the stored journal. Each test builds m_till first, since c(),
// spool(), openDialog(), queued() and stored() go through it. The restaurant's ledger is faked in
// two parts: the link answers with counts, and an override supplies the ticket list, so one can be
// there without the other. Discards run through a question on a second route, and answer() presses
// a button on whichever route is on top.
class TestSpoolChip : public QObject {
    Q_OBJECT

    std::unique_ptr<LedgerTill> m_till;
    std::unique_ptr<RouteHost> m_host;
    Gate m_listGate; // holds back the ledger list

    ProviderContainer& c() { return *m_till->container; }
    // Adds to the queue and keeps what is there. Despite the name of the call, jobs whose held
    // flag is false go in as waiting ones.
    void spool(const QList<PrintJob>& jobs) { c().notifier(printSpoolProvider).hold(jobs); }

    QWidget* openDialog() {
        m_host = std::make_unique<RouteHost>();
        m_host->resize(1200, 900);
        m_host->setScreen(new QLabel(QStringLiteral("screen")));
        m_host->show();
        // Not awaited, because the test must go on while the dialog is open. The route is expected
        // to be up as soon as this returns.
        runDetached(showSpool(m_host->screen(), c()), QStringLiteral("test"));
        if (m_host->routeCount() != 1)
            return nullptr;
        return m_host->topRoute()->content();
    }

    // Ids in queue order, from memory. Comparing them with stored() shows whether the journal has
    // kept step, which decides what would be left after a restart.
    QStringList queued() {
        QStringList ids;
        for (const auto& queuedJob : c().read(printSpoolProvider).jobs)
            ids.append(queuedJob->id);
        return ids;
    }
    // Reads the ids out of the journal's raw bytes, independently of the queue object.
    QStringList stored() { return journalIds(m_till->store().journal(PrintSpool::kStoreKey).bytes); }
    // Taps the nth button of that name in the dialog; false when there is none.
    bool tapIn(QWidget* dialog, const QString& name, int nth = 0) {
        const QList<QPushButton*> found = dialog->findChildren<QPushButton*>(name);
        if (nth >= found.size())
            return false;
        // click() does nothing on a disabled button, yet the result is still true: it says that
        // the button exists, not that it acted.
        found[nth]->click();
        return true;
    }
    // The question must already be on top, so tests wait for its text first. A failed check here
    // returns from this helper alone, and the test would carry on.
    void answer(const char* button) {
        auto* pressed = m_host->topRoute()->content()->findChild<QAbstractButton*>(QLatin1String(button));
        QVERIFY2(pressed, button);
        pressed->click();
    }

private slots:
    void cleanup() {
        // Lets a ledger list still held at the gate finish while its container is alive. After
        // that the window goes before the till, because the dialog and the chip refer to the
        // till's container.
        m_listGate.open();
        QCoreApplication::processEvents();
        m_host.reset();
        m_till.reset();
    }

    void thePillReadsTheCounts_data() {
        QTest::addColumn<QList<bool>>("jobs");  // held or not, one per job here
        QTest::addColumn<QList<int>>("ledger"); // unprinted, held, late
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("extra");
        QTest::addColumn<bool>("alert");
        // Late tickets alone do not bring the pill up: with nothing held and nothing waiting it
        // stays hidden.
        QTest::newRow("nothing anywhere, even late") << QList<bool>{} << QList<int>{0, 0, 2} << false << ""
                                                     << "" << false;
        // A held ticket needs a decision, so it raises the alert; tickets that are merely waiting,
        // as in the next row, do not.
        QTest::newRow("one held here") << QList<bool>{true} << QList<int>{0, 0, 0} << true << "1 ticket held"
                                       << "" << true;
        QTest::newRow("two waiting here")
            << QList<bool>{false, false} << QList<int>{0, 0, 0} << true << "2 waiting to print"
            << "" << false;
        // The unprinted count includes the held one, so 3 unprinted with 1 held leaves 2 waiting.
        QTest::newRow("the ledger holds one of three")
            << QList<bool>{} << QList<int>{3, 1, 0} << true << "1 ticket held"
            << "· 2 waiting" << true;
        // Once something is waiting, the late count takes the label and raises the alert, and the
        // waiting count moves to the extra text.
        QTest::newRow("two late, one waiting here")
            << QList<bool>{false} << QList<int>{0, 0, 2} << true << "2 tickets late"
            << "· 1 waiting" << true;
        // Both sources are added up: 1 held here and 1 on the ledger make 2, and 1 waiting here
        // plus 2 - 1 on the ledger make 2 as well.
        QTest::newRow("held here and on the ledger")
            << QList<bool>{true, false} << QList<int>{2, 1, 0} << true << "2 tickets held"
            << "· 2 waiting" << true;
    }
    void thePillReadsTheCounts() {
        QFETCH(QList<bool>, jobs);
        QFETCH(QList<int>, ledger);
        QFETCH(bool, shown);
        QFETCH(QString, label);
        QFETCH(QString, extra);
        QFETCH(bool, alert);
        m_till = std::make_unique<LedgerTill>(QList<PosPrinter>{});
        // Set before the chip exists, so that its first question to the ledger already gets these
        // counts.
        m_till->link->answer =
            QJsonObject{{"unprinted", ledger[0]}, {"held", ledger[1]}, {"late", ledger[2]}};
        QList<PrintJob> queued;
        for (int i = 0; i < jobs.size(); ++i)
            queued.append(job(QStringLiteral("j%1").arg(i), 9100, jobs[i]));
        QWidget bar;
        auto* chip = new SpoolChip(c(), &bar);
        bar.show();
        spool(queued);
        // Waits until the ledger has been asked. Without this, the row that expects no pill could
        // pass on the chip's first, empty state.
        QTRY_COMPARE(m_till->link->asked, 1);
        QTRY_COMPARE(chip->isVisible(), shown);
        if (!shown)
            return;
        QCOMPARE(chip->label(), label);
        QCOMPARE(chip->extra(), extra);
        QCOMPARE(chip->counts().alert, alert);
    }

    // A finger anywhere on a band 44 high opens the queue; the pill in it keeps its drawn height.
    void aFingerAboveOrBelowThePillOpensTheQueue_data() {
        QTest::addColumn<bool>("above");
        QTest::newRow("above the pill") << true;
        QTest::newRow("below the pill") << false;
    }
    void aFingerAboveOrBelowThePillOpensTheQueue() {
        QFETCH(bool, above);
        m_till = std::make_unique<LedgerTill>(
            QList<PosPrinter>{}, std::vector<Override>{ledgerTicketsProvider.overrideWithValue({})});
        m_host = std::make_unique<RouteHost>();
        m_host->resize(900, 600);
        auto* bar = new QWidget;
        auto* chip = new SpoolChip(c(), bar);
        m_host->setScreen(bar);
        m_host->show();
        spool({job(QStringLiteral("h1"), 9100, true)});
        QTRY_VERIFY(chip->isVisible());
        // The bar has no layout, so the chip has to be given its preferred size by hand.
        chip->resize(chip->sizeHint());
        QVERIFY2(chip->height() >= 44, qPrintable(QString::number(chip->height())));

        // The rows the pill is drawn on: those holding anything but what lies around it.
        const QImage shot = chip->grab().toImage();
        // The corner pixel serves as the colour of the surroundings; this holds as long as the
        // pill does not reach the corner.
        const QRgb around = shot.pixel(0, 0);
        // The first differing row fixes top, and every later one moves bottom down. One such pixel
        // settles a row, hence the break.
        int top = -1, bottom = -1;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixel(x, y) != around) {
                    top = top < 0 ? y : top;
                    bottom = y;
                    break;
                }
        // Rows 4 to 39 would give 36, the most allowed. If nothing was drawn, both bounds stay at
        // -1 and this comes to 1, so it is the check of top below that fails.
        const int drawn = bottom - top + 1;
        QVERIFY2(drawn > 0 && drawn <= 36, qPrintable(QString::number(drawn)));
        // A free row above and below proves that the touch band is taller than the pill.
        QVERIFY(top > 0 && bottom < chip->height() - 1);

        // Clicks one row in from the chip's upper or lower edge, not on its middle.
        QTest::mouseClick(chip, Qt::LeftButton, {},
                          QPoint(chip->width() / 3, above ? 1 : chip->height() - 2));
        QTRY_COMPARE(m_host->routeCount(), 1);
    }

    void theAgeOfAHeldTicket_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("59 s") << 59 << "just now";
        // 330 seconds: the odd half minute is dropped, not rounded up.
        QTest::newRow("5 min") << 5 * 60 + 30 << "5 min ago";
        // 125 minutes are split into 2 hours and the remaining 5 minutes.
        QTest::newRow("125 min") << 125 * 60 << "2 h 5 min ago";
        // From a day on, only whole days are shown and the extra hour is left out.
        QTest::newRow("25 h") << 25 * 3600 << "1 d ago";
    }
    void theAgeOfAHeldTicket() {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        // A fixed time is passed as now, so the result does not depend on the clock.
        const QDateTime now = SpoolRig::start();
        QCOMPARE(spoolAgo(now.addSecs(-seconds), now), text);
    }

    void theDialogListsHeldThenWaitingJobs() {
        m_till = std::make_unique<LedgerTill>(
            QList<PosPrinter>{}, std::vector<Override>{ledgerTicketsProvider.overrideWithValue({})});
        // Not held, but already passed on to the hub. It counts as waiting, and its line says
        // where it went instead of how often it was tried.
        PrintJob relayed = job("r1", 9100, false);
        relayed.relayed = true;
        relayed.relayedAt = SpoolRig::start();
        // One job of each kind. The held one is dated 7500 seconds back, which its line shows as 2
        // h 5 min.
        spool({job("h1", 9100, true, SpoolRig::start().addSecs(-125 * 60)), job("w1", 9100, false), relayed});
        QWidget* dialog = openDialog();
        QVERIFY(dialog);
        QTRY_COMPARE(textsOf(dialog, "spoolSubtitle"),
                     QStringList{"1 held for you to decide on · 2 waiting for a printer."});
        QCOMPARE(textsOf(dialog, "spoolHeldTitle"), QStringList{"1 ticket held - not printed"});
        QCOMPARE(textsOf(dialog, "spoolWaitingEyebrow"), QStringList{"WAITING FOR A PRINTER · 2"});
        QCOMPARE(
            textsOf(dialog, "spoolJobLine"),
            (QStringList{"Kitchen printer · 2 h 5 min ago",
                         "Kitchen printer (127.0.0.1:9100) · tried 0 times", "Handed to the print hub"}));
        QVERIFY(dialog->findChild<QPushButton*>("spoolTryNow")->isVisibleTo(dialog));

        // Without held jobs there is no label above the waiting ones.
        c().notifier(printSpoolProvider).discardHeld();
        // The notifier is called directly, so no question comes up. The heading must be gone
        // altogether, because textsOf() would still find a hidden one.
        QTRY_COMPARE(textsOf(dialog, "spoolHeldTitle"), QStringList{});
        QCOMPARE(textsOf(dialog, "spoolWaitingEyebrow"), QStringList{});
        QCOMPARE(textsOf(dialog, "spoolSubtitle"),
                 QStringList{"These keep trying on their own. Nothing is lost - they print as soon as the "
                             "printer answers."});
    }

    void printAllPrintsTheHeldTickets() {
        FakePrinter kitchen;
        m_till = std::make_unique<LedgerTill>(
            QList<PosPrinter>{}, std::vector<Override>{ledgerTicketsProvider.overrideWithValue({})});
        // The job is held, so it stays in the queue until the button is pressed, although its
        // printer is ready.
        spool({job("h1", kitchen.port(), true)});
        QWidget* dialog = openDialog();
        QVERIFY(dialog);
        // The button may be built after the dialog has opened, so it is waited for before it is
        // used.
        QTRY_VERIFY(dialog->findChild<QPushButton*>("spoolPrintAll"));
        QPushButton* printAll = dialog->findChild<QPushButton*>("spoolPrintAll");
        QCOMPARE(printAll->text(), QStringLiteral("Print all 1"));
        QTest::mouseClick(printAll, Qt::LeftButton);
        QVERIFY(kitchen.waitForClosed(1));
        QVERIFY(kitchen.allBytes().contains("HELD TICKET"));
        // The job leaves the queue a little after the printer has its bytes, so this needs a wait
        // of its own.
        QTRY_COMPARE(c().read(printSpoolProvider).jobs.size(), 0);
        QTRY_COMPARE(textsOf(dialog, "spoolSubtitle"), QStringList{"Everything has printed."});
        QVERIFY(dialog->findChild<QLabel*>("spoolAllPrinted"));
    }

    // A ticket the till could not read back after it stopped shows what was read of it and why it
    // waits, with nothing to print: "Print all" prints the others and leaves it to be thrown away.
    void aTicketThatCouldNotBeReadBackHasNothingToPrint() {
        FakePrinter kitchen;
        m_till = std::make_unique<LedgerTill>(
            QList<PosPrinter>{}, std::vector<Override>{ledgerTicketsProvider.overrideWithValue({})});
        const QString why = QStringLiteral("It could not be read back after the till stopped.");
        PrintJob torn = job("t1", kitchen.port(), true);
        // No bytes are left to send, and the flag says that this is a failed reading and not an
        // empty ticket.
        torn.bytes.clear();
        torn.unreadable = true;
        torn.lastError = why;
        spool({torn, job("h1", kitchen.port(), true)});
        QWidget* dialog = openDialog();
        QVERIFY(dialog);
        QTRY_COMPARE(textsOf(dialog, "spoolHeldTitle"), QStringList{"2 tickets held - not printed"});
        QCOMPARE(textsOf(dialog, "spoolJobTitle"), (QStringList{"KOT t1", "KOT h1"}));
        QCOMPARE(textsOf(dialog, "spoolJobError"), QStringList{why});
        // Two tickets are held, but only the one with something to print gets a button.
        QCOMPARE(dialog->findChildren<QPushButton*>("spoolJobPrint").size(), 1);
        QPushButton* printAll = dialog->findChild<QPushButton*>("spoolPrintAll");
        // Counts what can be printed, so 1 and not the 2 of the heading.
        QCOMPARE(printAll->text(), QStringLiteral("Print all 1"));
        QTest::mouseClick(printAll, Qt::LeftButton);
        QVERIFY(kitchen.waitForClosed(1));
        QTRY_COMPARE(c().read(printSpoolProvider).jobs.size(), 1);
        QCOMPARE(c().read(printSpoolProvider).jobs.first()->id, QStringLiteral("t1"));
        // A single connection shows that nothing was sent for the unreadable ticket, not even an
        // empty job.
        QCOMPARE(kitchen.connectionCount(), 1);
        QTRY_COMPARE(textsOf(dialog, "spoolHeldTitle"), QStringList{"1 ticket held - not printed"});
        // The button is still in the dialog but hidden, as no printable ticket is left; discarding
        // must stay possible.
        QVERIFY(!dialog->findChild<QPushButton*>("spoolPrintAll")->isVisibleTo(dialog));
        QVERIFY(dialog->findChild<QPushButton*>("spoolDiscardAll")->isVisibleTo(dialog));
    }

    // Under the window's style sheet, whose button padding once left a 36 px icon button 4 px for its
    // glyph, so the close, print and discard marks showed as specks.
    void theIconButtonsShowTheirWholeGlyph() {
        m_till = std::make_unique<LedgerTill>(
            QList<PosPrinter>{}, std::vector<Override>{ledgerTicketsProvider.overrideWithValue({})});
        spool({job("h1", 9100, true)});
        // Built by hand instead of through openDialog(), because the theme has to be set before
        // the dialog is created.
        m_host = std::make_unique<RouteHost>();
        m_host->resize(1200, 900);
        (new AppThemeScope(m_host.get()))
            ->setTheme(AppTheme::fromScheme(resolvedScheme("teal", Brightness::light), Brightness::light),
                       AppThemeScope::Change::immediate);
        m_host->setScreen(new QLabel(QStringLiteral("screen")));
        m_host->show();
        // The buttons are judged by their pixels, so the window must really be on screen before
        // they are grabbed.
        QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
        runDetached(showSpool(m_host->screen(), c()), QStringLiteral("test"));
        QCOMPARE(m_host->routeCount(), 1);
        QWidget* dialog = m_host->topRoute()->content();
        QTRY_VERIFY(dialog->findChild<QPushButton*>("spoolJobPrint"));
        for (const char* name : {"spoolClose", "spoolJobPrint", "spoolJobDiscard"}) {
            auto* button = dialog->findChild<QPushButton*>(QLatin1String(name));
            QVERIFY2(button, name);
            // Wide enough to tell a whole glyph from one squeezed into 4 px.
            QVERIFY2(glyphWidth(button) >= 10, name);
        }
    }

    // Every discard of this machine's tickets asks first, naming how many will never print. A stray
    // Enter and Cancel keep them queued and stored; "Discard" drops exactly the ones it named.
    void aDiscardAsksFirst_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("nth"); // of the buttons of that name, in the order shown
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("Discard everything")
            << "spoolDiscardEverything" << 0 << "Discard 4 tickets? / They will not print." << QStringList{};
        // The waiting job and its copy stay, because this button covers the held tickets alone.
        QTest::newRow("Discard all held")
            << "spoolDiscardAll" << 0 << "Discard 2 tickets? / They will not print."
            << QStringList{"w1", "w1:2"};
        // Counted from 0, so this is the cross of h2, the second ticket shown.
        QTest::newRow("a held ticket's cross")
            << "spoolJobDiscard" << 1 << "Discard this ticket? / It will not print."
            << QStringList{"h1", "w1", "w1:2"};
        // The third cross belongs to w1. Its id also covers the copy "w1:2", so the question must
        // speak of 2 tickets although one cross was pressed.
        QTest::newRow("a cross whose id covers a second copy")
            << "spoolJobDiscard" << 2 << "Discard 2 tickets? / They will not print."
            << QStringList{"h1", "h2"};
    }
    void aDiscardAsksFirst() {
        QFETCH(QString, button);
        QFETCH(int, nth);
        QFETCH(QString, asked);
        QFETCH(QStringList, kept);
        FakePrinter off; // the waiting tickets keep failing, so the queue stands still
        off.refuse();
        m_till = std::make_unique<LedgerTill>(
            QList<PosPrinter>{}, std::vector<Override>{ledgerTicketsProvider.overrideWithValue({})});
        // The held jobs are not sent by themselves, so nothing needs to listen on their port.
        spool({job("h1", 9100, true), job("h2", 9100, true), job("w1", off.port(), false),
               job("w1:2", off.port(), false)});
        const QStringList all{"h1", "h2", "w1", "w1:2"};
        QWidget* dialog = openDialog();
        QVERIFY(dialog);
        QTRY_VERIFY(!dialog->findChildren<QPushButton*>(button).isEmpty());

        QVERIFY(tapIn(dialog, button, nth));
        QTRY_COMPARE(askedQuestion(*m_host), asked);
        // Putting the question must not change the queue by itself.
        QCOMPARE(queued(), all);
        // The keys rest on Cancel.
        QTRY_COMPARE(focusedName(), QStringLiteral("confirmCancelButton"));
        // Sent to the widget that has the focus, as a real key press would be. It therefore
        // answers the question with Cancel.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Back to one route: the question has gone and the queue dialog is still there for the
        // next try.
        QTRY_COMPARE(m_host->routeCount(), 1);
        QCOMPARE(queued(), all);
        QCOMPARE(stored(), all);

        QVERIFY(tapIn(dialog, button, nth));
        QTRY_COMPARE(askedQuestion(*m_host), asked);
        answer("confirmCancelButton");
        QTRY_COMPARE(m_host->routeCount(), 1);
        QCOMPARE(queued(), all);
        QCOMPARE(stored(), all);

        // The two tries before changed nothing, so this one starts from the full queue and meets
        // the same question.
        QVERIFY(tapIn(dialog, button, nth));
        QTRY_COMPARE(askedQuestion(*m_host), asked);
        answer("confirmButton");
        QTRY_COMPARE(queued(), kept);
        // Read without waiting: the journal must already match once the queue in memory does.
        QCOMPARE(stored(), kept);
    }

    // Escape or a tap beside the question throws nothing away: the held tickets stay stored and still
    // print when asked to.
    void aDismissedDiscardLeavesTheTicketsPrintable() {
        FakePrinter kitchen;
        m_till = std::make_unique<LedgerTill>(
            QList<PosPrinter>{}, std::vector<Override>{ledgerTicketsProvider.overrideWithValue({})});
        spool({job("h1", kitchen.port(), true), job("h2", kitchen.port(), true)});
        QWidget* dialog = openDialog();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->findChild<QPushButton*>("spoolDiscardAll"));
        QVERIFY(tapIn(dialog, "spoolDiscardAll"));
        QTRY_COMPARE(askedQuestion(*m_host), QStringLiteral("Discard 2 tickets? / They will not print."));
        // Escape goes to the question's route, so just the question closes and the dialog below
        // stays.
        QTest::keyClick(m_host->topRoute(), Qt::Key_Escape);
        QTRY_COMPARE(m_host->routeCount(), 1);
        QVERIFY(tapIn(dialog, "spoolDiscardAll"));
        QTRY_VERIFY(!askedQuestion(*m_host).isEmpty());
        // A point in the corner of the route, well away from the question in it.
        QTest::mouseClick(m_host->topRoute(), Qt::LeftButton, {}, QPoint(4, 4));
        QTRY_COMPARE(m_host->routeCount(), 1);
        QCOMPARE(queued(), (QStringList{"h1", "h2"}));
        QCOMPARE(stored(), (QStringList{"h1", "h2"}));

        QVERIFY(tapIn(dialog, "spoolPrintAll"));
        // Both tickets must reach the printer whole, which shows that the dismissed questions left
        // their bytes as they were.
        QTRY_COMPARE(kitchen.allBytes().count("HELD TICKET"), 2);
        QTRY_COMPARE(queued(), QStringList{});
    }

    // A ticket that comes while the question is up was not counted in it: it is asked about again
    // rather than thrown away unseen.
    void aTicketArrivingWhileAskedIsAskedAboutToo() {
        m_till = std::make_unique<LedgerTill>(
            QList<PosPrinter>{}, std::vector<Override>{ledgerTicketsProvider.overrideWithValue({})});
        spool({job("h1", 9100, true), job("h2", 9100, true)});
        QWidget* dialog = openDialog();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->findChild<QPushButton*>("spoolDiscardAll"));
        QVERIFY(tapIn(dialog, "spoolDiscardAll"));
        QTRY_COMPARE(askedQuestion(*m_host), QStringLiteral("Discard 2 tickets? / They will not print."));
        // Added while the question still says 2, so the coming answer no longer fits the queue.
        spool({job("h3", 9100, true)});
        // Agreeing to 2 must not discard 3. The press leads to a new question with the right
        // count, and nothing is dropped until that one is confirmed.
        answer("confirmButton");
        QTRY_COMPARE(askedQuestion(*m_host), QStringLiteral("Discard 3 tickets? / They will not print."));
        // The dialog and one question: the first question has closed and not stayed underneath the
        // second.
        QTRY_COMPARE(m_host->routeCount(), 2);
        QCOMPARE(queued(), (QStringList{"h1", "h2", "h3"}));
        QCOMPARE(stored(), (QStringList{"h1", "h2", "h3"}));
        answer("confirmButton");
        QTRY_COMPARE(queued(), QStringList{});
        QCOMPARE(stored(), QStringList{});
    }

    void aLedgerListStillLoadingShowsOnlyTheCheckMark() {
        // Closed before the dialog asks for the list, so the list stays loading for the whole
        // test; cleanup() opens the gate again.
        m_listGate.closed = true;
        // The coroutine gets a plain pointer to the gate, which belongs to the test object and so
        // outlives the container.
        Gate* gate = &m_listGate;
        m_till = std::make_unique<LedgerTill>(QList<PosPrinter>{},
                                              std::vector<Override>{ledgerTicketsProvider.overrideWith(
                                                  [gate](Ref&) -> QCoro::Task<LedgerTickets> {
                                                      co_await *gate;
                                                      co_return LedgerTickets{};
                                                  })});
        // The counts come over the link and are not held back, so the subtitle can already say 3
        // while there are no rows.
        m_till->link->answer = QJsonObject{{"unprinted", 3}, {"held", 0}, {"late", 0}};
        QWidget* dialog = openDialog();
        QVERIFY(dialog);
        QTRY_COMPARE(textsOf(dialog, "spoolSubtitle"), QStringList{"3 on the restaurant's queue."});
        QVERIFY(dialog->findChild<QLabel*>("spoolAllPrinted"));
        QCOMPARE(dialog->findChildren<QWidget*>("spoolLedgerRow").size(), 0);
    }

    void heldLedgerTicketsArePrintedFromTheDialog() {
        LedgerTicket held;
        held.id = "tkt-4";
        held.label = "KOT 9";
        held.state = "HELD";
        // 720000 ms are 12 minutes, shown below as "waited 12 min" and past the ten minutes named
        // in the dialog's text.
        held.ageMs = 720000;
        held.createdByName = "Asha Rai";
        LedgerTicket waiting;
        waiting.id = "tkt-5";
        waiting.label = "Bill 2";
        // One failed attempt with its error makes the row read "Retrying". The age is not set and
        // comes out as "just now".
        waiting.attempts = 1;
        waiting.lastError = "Counter: paper out";
        m_till = std::make_unique<LedgerTill>(QList<PosPrinter>{},
                                              std::vector<Override>{ledgerTicketsProvider.overrideWithValue(
                                                  LedgerTickets{{}, {held, waiting}})});
        // Must agree with the two tickets above: 2 unprinted in total, 1 of them held.
        m_till->link->answer = QJsonObject{{"unprinted", 2}, {"held", 1}, {"late", 0}};
        QWidget* dialog = openDialog();
        QVERIFY(dialog);
        QTRY_COMPARE(textsOf(dialog, "spoolSubtitle"),
                     QStringList{"2 on the restaurant's queue · 1 held for you to decide on."});
        QCOMPARE(textsOf(dialog, "spoolLedgerEyebrow"), QStringList{"ON THE RESTAURANT'S QUEUE · 2"});
        QCOMPARE(
            textsOf(dialog, "spoolLedgerText"),
            QStringList{"1 waited over ten minutes and is held. Print them, or throw them away - nothing "
                        "prints until you say."});
        QCOMPARE(
            textsOf(dialog, "spoolLedgerRowStatus"),
            (QStringList{"Held · waited 12 min · by Asha Rai", "Retrying · just now · Counter: paper out"}));
        // Only the held ticket waits for a decision; the other is retried without one and has no
        // print button.
        QCOMPARE(dialog->findChildren<QPushButton*>("spoolLedgerRowPrint").size(), 1);
        QCOMPARE(dialog->findChild<QPushButton*>("spoolLedgerPrintAll")->text(),
                 QStringLiteral("Print all 1"));
        // This till's own queue is empty, so there is nothing here for that button to discard.
        QVERIFY(!dialog->findChild<QWidget*>("spoolDiscardEverything")->isVisibleTo(dialog));
        QTest::mouseClick(dialog->findChild<QPushButton*>("spoolClose"), Qt::LeftButton);
        QTRY_COMPARE(m_host->routeCount(), 0);
    }
};

KELVANE_TEST_MAIN(TestSpoolChip)
#include "test_spool_chip.moc"
