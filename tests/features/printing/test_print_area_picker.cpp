// ctest-label: widget
// The print area chooser as a cashier taps it: areas grouped and ordered with "counter" first, the
// grid's rows, one area printing at a time, and a tile marked printed unless nothing could print.

#include "features/printing/print_area_picker.h"

#include "core/state/provider_container.h"
#include "core/window/route_host.h"

#include "support/gate.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "support/test_main.h"
#include <memory>

namespace {

// The id doubles as the name, and the tests tell printers apart by it. The address is the same for
// all of them, since nothing here connects to it.
PosPrinter printer(const QString& id, const QString& area, bool enabled = true) {
    PosPrinter p;
    p.id = id;
    p.name = id;
    p.ip = QStringLiteral("10.0.0.1");
    p.areaName = area;
    p.isEnabled = enabled;
    return p;
}

// Returns the tiles in reading order, top to bottom and then left to right. findChildren() gives
// them in child order, which need not match the screen, so they are sorted by (y, x): a tile at
// (352, 0) comes before one at (0, h + 10). Tests that index the list rely on this.
QList<QWidget*> tilesOf(QWidget* picker) {
    QList<QWidget*> tiles;
    for (QWidget* child :
         picker->findChildren<QWidget*>(QStringLiteral("printAreaTile"), Qt::FindDirectChildrenOnly))
        tiles.append(child);
    std::sort(tiles.begin(), tiles.end(),
              [](QWidget* a, QWidget* b) { return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x()); });
    return tiles;
}

// Joins what each tile says into one string, such as "Counter|1 printer", so that a single
// comparison checks the grouping, the order and the count together.
QStringList described(QWidget* picker) {
    QStringList texts;
    for (QWidget* tile : tilesOf(picker))
        texts.append(tile->property("area").toString() + u'|' + tile->property("line").toString());
    return texts;
}

// A print callback the test answers by hand.
struct Printing {
    Gate gate;
    QList<QStringList> calls; // the printer ids of each call
    // Read after the gate opens, so it can be set at any time before the test lets the print end.
    PrintOutcome answer;

    PrintToArea callback() {
        return [this](QList<PosPrinter> printers) -> QCoro::Task<PrintOutcome> {
            QStringList ids;
            for (const PosPrinter& p : printers)
                ids.append(p.id);
            // Recorded before the wait, so a test can see which printers were asked for while the
            // print is still running.
            calls.append(ids);
            // Closed again on each call. Without this a second print would run straight through
            // the gate that the test opened to end the first.
            gate.closed = true;
            co_await gate;
            co_return answer;
        };
    }
};

} // namespace

Q_DECLARE_METATYPE(QList<PosPrinter>)

class TestPrintAreaPicker : public QObject {
    Q_OBJECT

    std::unique_ptr<ProviderContainer> m_container;
    // Declared after the container so that it is destroyed before it: the picker is built on a
    // reference to the container.
    std::unique_ptr<QWidget> m_picker;

    // Builds a shown picker over a fixed printer list. A test calls it at most once, and cleanup()
    // empties both members before the next row. The default width of 520 is the one the expected
    // grid rectangles are worked out from.
    QWidget* pickerFor(const QList<PosPrinter>& printers, PrintToArea print, int width = 520) {
        m_container = std::make_unique<ProviderContainer>(
            std::vector<Override>{printersProvider.overrideWithValue(printers)});
        m_picker = std::make_unique<PrintAreaPicker>(*m_container, std::move(print));
        m_picker->resize(width, 400);
        m_picker->show();
        return m_picker.get();
    }

private slots:
    void cleanup() {
        // The picker goes first because it was given the container by reference.
        m_picker.reset();
        m_container.reset();
    }

    void areasAreGroupedAndOrdered_data() {
        QTest::addColumn<QList<PosPrinter>>("printers");
        QTest::addColumn<QStringList>("tiles");
        // Code-unit order puts capitals before small letters, so "Kitchen" (K is 0x4B) comes ahead
        // of "bar" (b is 0x62). A comparison that ignored case would swap them.
        QTest::newRow("Counter first, then code-unit order")
            << QList<PosPrinter>{printer("k", "Kitchen"), printer("b", "bar"), printer("c", "Counter")}
            << QStringList{"Counter|1 printer", "Kitchen|1 printer", "bar|1 printer"};
        // An empty name and one of two spaces fall into the same group, and the disabled printer
        // is not counted: three printers go in, and the tile says 2.
        QTest::newRow("blank areas are Unassigned; disabled printers left out")
            << QList<PosPrinter>{printer("x", ""), printer("y", "  "), printer("z", "", false)}
            << QStringList{"Unassigned|2 printers"};
        // The two spellings of Kitchen differ only in their outer spaces, so they share a tile.
        // "cOUNTER" is moved to the front but keeps its own spelling on the tile.
        QTest::newRow("names are trimmed before grouping; counter in any case")
            << QList<PosPrinter>{printer("k1", " Kitchen"), printer("k2", "Kitchen "),
                                 printer("c", "cOUNTER")}
            << QStringList{"cOUNTER|1 printer", "Kitchen|2 printers"};
    }

    void areasAreGroupedAndOrdered() {
        QFETCH(QList<PosPrinter>, printers);
        QFETCH(QStringList, tiles);
        Printing printing; // outlives the picker's callback
        QWidget* picker = pickerFor(printers, printing.callback());
        QCOMPARE(described(picker), tiles);
        QVERIFY(!picker->findChild<QLabel*>("printAreasEmpty")->isVisible());
    }

    void noEnabledPrinterSaysSo() {
        Printing printing; // outlives the picker's callback
        // A disabled printer is used instead of an empty list, to show that it neither makes a
        // tile nor holds back the message.
        QWidget* picker = pickerFor({printer("z", "Kitchen", false)}, printing.callback());
        QVERIFY(tilesOf(picker).isEmpty());
        auto* empty = picker->findChild<QLabel*>("printAreasEmpty");
        QVERIFY(empty->isVisible());
        QCOMPARE(empty->text(), QStringLiteral("No printer is set up. Add one in Settings > Printing."));
    }

    void theGridHasUpToThreeColumns_data() {
        QTest::addColumn<int>("areas");
        QTest::addColumn<QList<QRect>>("rects");
        // Two gaps of 10 leave 500 of the 520 pixels for three columns, which is 166 each after
        // rounding down, so they start at 0, 176 and 352. The fourth tile keeps that width on its
        // own row, while a single area takes all 520.
        const int h = PrintAreaPicker::kTileHeight;
        QTest::newRow("one area across the width") << 1 << QList<QRect>{{0, 0, 520, h}};
        QTest::newRow("four areas: three, then one")
            << 4 << QList<QRect>{{0, 0, 166, h}, {176, 0, 166, h}, {352, 0, 166, h}, {0, h + 10, 166, h}};
    }

    void theGridHasUpToThreeColumns() {
        QFETCH(int, areas);
        QFETCH(QList<QRect>, rects);
        QList<PosPrinter> printers;
        // The names sort in the order they are made, so tile i belongs to area i.
        for (int i = 0; i < areas; ++i)
            printers.append(printer(QString::number(i), QStringLiteral("Area ") + QString::number(i)));
        Printing printing; // outlives the picker's callback
        QWidget* picker = pickerFor(printers, printing.callback());
        QList<QRect> seen;
        for (QWidget* tile : tilesOf(picker))
            seen.append(tile->geometry());
        QCOMPARE(seen, rects);
    }

    // The mark depends on whether the outcome is the no-printer one, not on the counts: the row
    // with both at zero is still marked as printed.
    void oneAreaPrintsAtATime_data() {
        QTest::addColumn<PrintOutcome>("answer");
        QTest::addColumn<bool>("marked");
        QTest::newRow("queued counts as printed") << PrintOutcome{0, 1, false} << true;
        QTest::newRow("sent") << PrintOutcome{2, 0, false} << true;
        QTest::newRow("nothing sent or queued, yet not the no-printer outcome")
            << PrintOutcome{0, 0, false} << true;
        QTest::newRow("no printer leaves it unmarked") << PrintOutcome::none() << false;
    }

    void oneAreaPrintsAtATime() {
        QFETCH(PrintOutcome, answer);
        QFETCH(bool, marked);
        Printing printing;
        printing.answer = answer;
        // The two Kitchen printers are kept apart in the list to show that one tap hands both to a
        // single call, in list order. Counter sorts first, so Kitchen is tiles[1].
        QWidget* picker =
            pickerFor({printer("k1", "Kitchen"), printer("c", "Counter"), printer("k2", "Kitchen")},
                      printing.callback());
        QList<QWidget*> tiles = tilesOf(picker);
        QCOMPARE(tiles.size(), 2);

        QTest::mouseClick(tiles[1], Qt::LeftButton);
        // Checked with no wait: the tap runs the print up to the closed gate before mouseClick()
        // returns.
        QCOMPARE(printing.calls, (QList<QStringList>{{"k1", "k2"}}));
        QCOMPARE(tiles[1]->property("line").toString(), QStringLiteral("Printing..."));
        QVERIFY(tiles[1]->property("busy").toBool());

        // While Kitchen prints, neither tile can be tapped.
        QTest::mouseClick(tiles[0], Qt::LeftButton);
        QTest::mouseClick(tiles[1], Qt::LeftButton);
        QCOMPARE(printing.calls.size(), 1);

        // Opening the gate has to carry the waiting print to its end at once, because the checks
        // below follow without running the event loop.
        printing.gate.open();
        QCOMPARE(tiles[1]->property("busy").toBool(), false);
        // With no printer the tile goes back to its count, "2 printers", as if it had not been
        // tapped.
        QCOMPARE(tiles[1]->property("printed").toBool(), marked);
        QCOMPARE(tiles[1]->property("line").toString(),
                 marked ? QStringLiteral("Printed - tap again") : QStringLiteral("2 printers"));
        QCOMPARE(tiles[0]->property("printed").toBool(), false);

        // A printed area prints again.
        QTest::mouseClick(tiles[1], Qt::LeftButton);
        QCOMPARE(printing.calls.size(), 2);
        // The second call closed the gate again, so it is opened once more to let that print end
        // before the test's locals go.
        printing.gate.open();
    }

    void aPickerClosedWhilePrintingIsLeftAlone() {
        Printing printing;
        printing.answer = PrintOutcome{1, 0, false};
        QWidget* picker = pickerFor({printer("c", "Counter")}, printing.callback());
        QTest::mouseClick(tilesOf(picker).first(), Qt::LeftButton);
        // Destroys the picker while its print waits at the gate, so the print's coroutine resumes
        // with no picker behind it. The test passes by getting through that, with no second call
        // made.
        m_picker.reset();
        printing.gate.open(); // the print ends after the picker: nothing is touched
        QCOMPARE(printing.calls.size(), 1);
    }

    void theDialogShowsTitleAndClosesOnClose() {
        m_container = std::make_unique<ProviderContainer>(std::vector<Override>{
            printersProvider.overrideWithValue(QList<PosPrinter>{printer("c", "Counter")})});
        RouteHost host;
        host.resize(1200, 800);
        host.setScreen(new QLabel(QStringLiteral("screen")));
        host.show();
        Printing printing;
        auto done = std::make_shared<bool>(false);
        // Captures nothing and takes its values as parameters, which are kept in the coroutine
        // frame. Captures would stay in the lambda object instead.
        auto run = [](QCoro::Task<void> task, std::shared_ptr<bool> out) -> QCoro::Task<void> {
            co_await std::move(task);
            *out = true;
        };
        QCoro::Task<void> showing =
            showPrintAreas(host.screen(), *m_container, printing.callback(),
                           QStringLiteral("Nothing is charged."), QStringLiteral("Print estimate"));
        run(std::move(showing), done);
        // The dialog is already open here, since the task ran up to its first wait when
        // showPrintAreas() was called.
        QCOMPARE(host.routeCount(), 1);
        QWidget* dialog = host.topRoute()->content();
        QCOMPARE(dialog->findChild<QLabel*>("printAreasTitle")->text(), QStringLiteral("Print estimate"));
        QCOMPARE(dialog->findChild<QLabel*>("printAreasSubtitle")->text(),
                 QStringLiteral("Nothing is charged."));
        QVERIFY(dialog->width() <= 560);
        QCOMPARE(described(dialog->findChild<QWidget*>("printAreaPicker")), QStringList{"Counter|1 printer"});
        QTest::mouseClick(dialog->findChild<QPushButton*>("printAreasClose"), Qt::LeftButton);
        // The task's end and the route's removal are waited for separately, so the test does not
        // depend on which comes first.
        QTRY_VERIFY(*done);
        QTRY_COMPARE(host.routeCount(), 0);
    }
};

KELVANE_TEST_MAIN(TestPrintAreaPicker)
#include "test_print_area_picker.moc"
