// ctest-label: widget
// The printer editor as a manager fills it in: what it starts with (a new printer, a found host, an
// edited printer), which print area it chooses, and when the main button lets a save start. Saving
// against the server is in test_printer_editor_save.

#include "features/printing/printer_editor.h"

#include "core/state/provider_container.h"
#include "core/window/route_host.h"
#include "support/gate.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <qcoro/qcorotimer.h>

#include "support/test_main.h"
#include <memory>

namespace {

// The order matters: Kitchen is first, and the editor falls back to the first area when it has no
// match.
const QList<PrintArea> kAreas{{QStringLiteral("pa-kitchen"), QStringLiteral("Kitchen")},
                              {QStringLiteral("pa-bar"), QStringLiteral("Bar")}};

// The address and port differ from the default port and from the found host used below, so a test
// can tell which source filled a field.
PosPrinter barPrinter(const QString& areaName) {
    PosPrinter printer;
    printer.id = QStringLiteral("prn-bar");
    printer.name = QStringLiteral("Bar printer");
    printer.ip = QStringLiteral("192.168.1.60");
    printer.port = 9101;
    printer.areaName = areaName;
    return printer;
}

// How the print areas provider answers in a test. The data table carries it as an int, and the
// test casts it back.
enum class AreasLoad { ready, loading, failed };

} // namespace

Q_DECLARE_METATYPE(QList<PrintArea>)

class TestPrinterEditor : public QObject {
    Q_OBJECT

    std::unique_ptr<ProviderContainer> m_container;
    // Declared after the container so that the host, and the editor in it, are destroyed first.
    std::unique_ptr<RouteHost> m_host;
    Gate m_neverLoads;

    // Opens the editor in a fresh host and returns its content, or null unless exactly one route
    // is open. Callers check the result themselves, because QVERIFY returns without a value and
    // cannot be used in a function that returns a pointer.
    QWidget* open(QList<PrintArea> areas, std::optional<PosPrinter> printer = std::nullopt,
                  std::optional<FoundPrinter> prefill = std::nullopt, AreasLoad load = AreasLoad::ready) {
        // cleanup() leaves the gate open, so it is closed again before a provider can wait on it.
        m_neverLoads.closed = true;
        m_container = std::make_unique<ProviderContainer>(std::vector<Override>{areasFor(load, areas)});
        m_host = std::make_unique<RouteHost>();
        m_host->resize(1200, 800);
        m_host->setScreen(new QLabel(QStringLiteral("screen")));
        m_host->show();
        showPrinterEditor(m_host->screen(), *m_container, std::move(printer), std::move(prefill));
        if (m_host->routeCount() != 1)
            return nullptr;
        // Gives pending events one turn before the test looks, among them the zero-length timer
        // that the failing load waits on.
        QCoreApplication::processEvents();
        return m_host->topRoute()->content();
    }
    Override areasFor(AreasLoad load, const QList<PrintArea>& areas) {
        switch (load) {
        case AreasLoad::loading:
            // Stays at the gate for the whole test, so the editor sees a load that has neither a
            // value nor an error.
            return printAreasProvider.overrideWith([this](Ref&) -> QCoro::Task<QList<PrintArea>> {
                co_await m_neverLoads;
                co_return QList<PrintArea>{};
            });
        case AreasLoad::failed:
            return printAreasProvider.overrideWith([](Ref&) -> QCoro::Task<QList<PrintArea>> {
                // Waits once before throwing, so the error arrives after the provider has started
                // loading and not during the first read.
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                throw std::runtime_error("no areas");
                co_return QList<PrintArea>{};
            });
        case AreasLoad::ready:
            break;
        }
        return printAreasProvider.overrideWithValue(areas);
    }
    static QLineEdit* field(QWidget* editor, const char* name) { return editor->findChild<QLineEdit*>(name); }
    static QPushButton* save(QWidget* editor) { return editor->findChild<QPushButton*>("printerEditorSave"); }
    // Returns the first chip marked as chosen, or an empty string when there is none.
    static QString chosenArea(QWidget* editor) {
        for (QWidget* chip : editor->findChildren<QWidget*>("printerAreaChip"))
            if (chip->property("chosen").toBool())
                return chip->property("areaName").toString();
        return QString();
    }
    // Taps nothing when no chip has exactly this name, so the caller's check of the chosen area is
    // what shows the miss.
    static void tapArea(QWidget* editor, const QString& name) {
        for (QWidget* chip : editor->findChildren<QWidget*>("printerAreaChip"))
            if (chip->property("areaName").toString() == name)
                QTest::mouseClick(chip, Qt::LeftButton);
    }
    // setText() skips a validator and emits textChanged but not textEdited. Values that could not
    // be typed can therefore reach the fields, and the save button must follow changes made by
    // code as well as by keys.
    static void fill(QWidget* editor, const QString& name, const QString& ip, const QString& port) {
        field(editor, "printerName")->setText(name);
        field(editor, "printerIp")->setText(ip);
        field(editor, "printerPort")->setText(port);
    }

private slots:
    void cleanup() {
        // The host goes before the container because the editor inside it was given the container
        // by reference.
        m_host.reset();
        m_container.reset();
        // A load held for a test ends now that nothing waits on it, so its coroutine is freed.
        m_neverLoads.open();
    }

    void anEmptyNewPrinter() {
        QWidget* editor = open(kAreas);
        QVERIFY(editor);
        QCOMPARE(editor->findChild<QLabel*>("printerEditorTitle")->text(), QStringLiteral("Add printer"));
        QCOMPARE(save(editor)->text(), QStringLiteral("Add"));
        QCOMPARE(field(editor, "printerName")->text(), QString());
        QCOMPARE(field(editor, "printerName")->placeholderText(), QStringLiteral("Kitchen printer"));
        QCOMPARE(field(editor, "printerIp")->placeholderText(), QStringLiteral("192.168.1.111"));
        QCOMPARE(field(editor, "printerPort")->text(), QStringLiteral("9100"));
        QCOMPARE(chosenArea(editor), QStringLiteral("Kitchen"));
        // The port and the area are already filled in, so it is the empty name and address that
        // hold the button back. Their placeholders do not count as values.
        QVERIFY(!save(editor)->isEnabled());
        QVERIFY(editor->width() <= 520);
    }

    void aFoundHostFillsInItsAddress() {
        // Port 515 is not the default 9100, so finding it in the field proves that it came from
        // the found host. The name stays empty for the manager to type.
        QWidget* editor = open(kAreas, std::nullopt, FoundPrinter{QStringLiteral("192.168.1.77"), 515});
        QVERIFY(editor);
        QCOMPARE(field(editor, "printerIp")->text(), QStringLiteral("192.168.1.77"));
        QCOMPARE(field(editor, "printerPort")->text(), QStringLiteral("515"));
        QCOMPARE(field(editor, "printerName")->text(), QString());
        QCOMPARE(save(editor)->text(), QStringLiteral("Add"));
    }

    // Both sources are passed at once, and no field may be a mix of the two. Every required value
    // comes from the printer, so it can be saved without an edit.
    void anEditedPrinterWinsOverAFoundHost() {
        QWidget* editor = open(kAreas, barPrinter(QStringLiteral("Bar")),
                               FoundPrinter{QStringLiteral("192.168.1.77"), 515});
        QVERIFY(editor);
        QCOMPARE(editor->findChild<QLabel*>("printerEditorTitle")->text(), QStringLiteral("Edit printer"));
        QCOMPARE(save(editor)->text(), QStringLiteral("Save"));
        QCOMPARE(field(editor, "printerName")->text(), QStringLiteral("Bar printer"));
        QCOMPARE(field(editor, "printerIp")->text(), QStringLiteral("192.168.1.60"));
        QCOMPARE(field(editor, "printerPort")->text(), QStringLiteral("9101"));
        QVERIFY(save(editor)->isEnabled());
    }

    void theInitialArea_data() {
        QTest::addColumn<QString>("areaName");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("matched by name") << "Bar"
                                         << "Bar";
        // An area name that is no longer in the list does not leave the editor without a choice:
        // it takes Kitchen, the first. "bar" ends up there too, since case counts.
        QTest::newRow("no match takes the first") << "Patio"
                                                  << "Kitchen";
        QTest::newRow("names match exactly") << "bar"
                                             << "Kitchen";
    }
    void theInitialArea() {
        QFETCH(QString, areaName);
        QFETCH(QString, chosen);
        QWidget* editor = open(kAreas, barPrinter(areaName));
        QVERIFY(editor);
        QCOMPARE(chosenArea(editor), chosen);
        // In the first row Bar is already chosen, so this also shows that tapping a chosen area
        // keeps it and does not switch it off.
        tapArea(editor, QStringLiteral("Bar"));
        QCOMPARE(chosenArea(editor), QStringLiteral("Bar"));
    }

    void withoutAreasNothingSaves_data() {
        QTest::addColumn<int>("load");
        QTest::newRow("none set up") << int(AreasLoad::ready);
        QTest::newRow("still loading") << int(AreasLoad::loading);
        QTest::newRow("failed to load") << int(AreasLoad::failed);
    }
    void withoutAreasNothingSaves() {
        QFETCH(int, load);
        QWidget* editor = open({}, std::nullopt, std::nullopt, AreasLoad(load));
        QVERIFY(editor);
        // Fills in everything else, so the missing area is the one thing that can keep the button
        // disabled.
        fill(editor, QStringLiteral("Kitchen printer"), QStringLiteral("192.168.1.40"),
             QStringLiteral("9100"));
        auto* none = editor->findChild<QLabel*>("printerNoAreas");
        // The same message stands for all three states, so a load still running or failed reads
        // like an empty list.
        QVERIFY(none->isVisible());
        QCOMPARE(none->text(), QStringLiteral("No print areas set up yet."));
        QVERIFY(editor->findChildren<QWidget*>("printerAreaChip").isEmpty());
        QVERIFY(!save(editor)->isEnabled());
    }

    void whenTheMainButtonIsEnabled_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QList<PrintArea>>("areas");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("complete") << "Kitchen"
                                  << "192.168.1.40"
                                  << "9100" << kAreas << true;
        // Spaces alone do not make a name.
        QTest::newRow("name of spaces") << "   "
                                        << "192.168.1.40"
                                        << "9100" << kAreas << false;
        QTest::newRow("no address") << "Kitchen"
                                    << ""
                                    << "9100" << kAreas << false;
        // The button asks only that the address is not empty and does not look at its form, so
        // three dots are enough to enable it.
        QTest::newRow("address of dots") << "Kitchen"
                                         << "..."
                                         << "9100" << kAreas << true;
        // Port 0 and an empty port both keep the button disabled.
        QTest::newRow("port 0") << "Kitchen"
                                << "192.168.1.40"
                                << "0" << kAreas << false;
        QTest::newRow("no port") << "Kitchen"
                                 << "192.168.1.40"
                                 << "" << kAreas << false;
        // There is no upper limit on the port at this point: 70000 is past the last TCP port,
        // 65535, and the button is still enabled.
        QTest::newRow("port 70000") << "Kitchen"
                                    << "192.168.1.40"
                                    << "70000" << kAreas << true;
        // The area has a name to show but no id, and having an area in the list is not enough
        // without one.
        QTest::newRow("an area without an id")
            << "Kitchen"
            << "192.168.1.40"
            << "9100" << QList<PrintArea>{{QString(), QStringLiteral("Patio")}} << false;
    }
    void whenTheMainButtonIsEnabled() {
        QFETCH(QString, name);
        QFETCH(QString, ip);
        QFETCH(QString, port);
        QFETCH(QList<PrintArea>, areas);
        QFETCH(bool, enabled);
        QWidget* editor = open(areas);
        QVERIFY(editor);
        fill(editor, name, ip, port);
        QCOMPARE(save(editor)->isEnabled(), enabled);
    }

    void theAddressAndPortTakeOnlyTheirCharacters() {
        QWidget* editor = open(kAreas);
        QVERIFY(editor);
        QLineEdit* ip = field(editor, "printerIp");
        QLineEdit* port = field(editor, "printerPort");
        // A new printer starts with 9100 in this field, and the typed digits would be added to it.
        port->clear();
        // Typed key by key, unlike fill(), so that the fields' own limits apply. Each unwanted
        // character is dropped and the rest goes on: the address loses "a", the space and "/", and
        // the port loses "x" and "-", which leaves 9100.
        QTest::keyClicks(ip, QStringLiteral("192.16a8.1 .5/"));
        QTest::keyClicks(port, QStringLiteral("9x1-00"));
        QCOMPARE(ip->text(), QStringLiteral("192.168.1.5"));
        QCOMPARE(port->text(), QStringLiteral("9100"));
    }

    void cancelClosesWithoutSaving() {
        QWidget* editor = open(kAreas);
        QVERIFY(editor);
        QTest::mouseClick(editor->findChild<QPushButton*>("printerEditorCancel"), Qt::LeftButton);
        // Waits for the count to reach 0, since the route may be removed only after the click has
        // returned.
        QTRY_COMPARE(m_host->routeCount(), 0);
    }
};

KELVANE_TEST_MAIN(TestPrinterEditor)
#include "test_printer_editor.moc"
