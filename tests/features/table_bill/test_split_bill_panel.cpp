// ctest-label: widget
// The split panel and the estimate as a cashier uses them: the cells a tap moves, the totals (a
// complimentary dish free, as on its slip), the confirmation, the slips "BILL k OF n" of the bills
// that hold something and the toast, a missing printer, and the estimate of what is served so far.

#include "features/table_bill/estimate_print.h"
#include "features/table_bill/split_bill_panel.h"

#include "core/reusable_widget/app_toast.h"
#include "core/reusable_widget/side_panel.h"
#include "core/state/provider_container.h"
#include "core/support/app_clock.h"
#include "core/support/async_runner.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "features/printing/model/print_service.h"
#include "features/printing/model/printers.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "support/test_main.h"

#include <cmath>
#include <memory>
#include <stdexcept>

namespace {

struct Slip {
    QStringList lines; // "2 x Momo 640.00 (free)"
    std::optional<QString> label;
    bool estimate = false;
    double subtotal = 0;
    bool taxEnabled = false;
    QStringList printers;
    std::optional<QString> tableName;
    QString kindLabel;
};

class RecordingPrintService : public PrintService {
public:
    QCoro::Task<PrintOutcome> bill(QList<PrintLine> lines, QString, QString kindLabel, CheckoutState state,
                                   std::optional<QString> tableName, BillPrint options) override {
        Slip slip;
        for (const PrintLine& line : lines)
            slip.lines.append(QStringLiteral("%1 x %2 %3%4")
                                  .arg(line.quantity)
                                  .arg(line.name)
                                  .arg(line.amount, 0, 'f', 2)
                                  .arg(line.complimentary ? QStringLiteral(" (free)") : QString()));
        slip.label = options.billLabel;
        slip.estimate = options.estimate;
        slip.subtotal = state.subtotal;
        slip.taxEnabled = state.taxEnabled;
        for (const PosPrinter& printer : options.to)
            slip.printers.append(printer.id);
        slip.tableName = tableName;
        slip.kindLabel = kindLabel;
        slips.append(slip);
        if (failing)
            throw std::runtime_error("printer layer broke");
        const bool none = noPrinterFrom >= 0 && slips.size() > noPrinterFrom;
        co_return none ? PrintOutcome::none() : PrintOutcome{0, 1, false};
    }

    QList<Slip> slips;
    int noPrinterFrom = -1; // slips after this many find no printer
    bool failing = false;
};

SessionItem splitDish(const QString& id, const QString& name, int quantity, double price,
                      const QString& status = QStringLiteral("SERVED"), bool comp = false) {
    SessionItem item;
    item.id = id;
    item.name = name;
    item.quantity = quantity;
    item.price = price;
    item.status = status;
    item.isComplimentary = comp;
    return item;
}

// Served: Momo 3 for 900, Naan 1 for 120, a complimentary Cake 1 for 10; the Rice is not served yet.
TableSession servedTable() {
    SessionOrder order;
    order.id = QStringLiteral("ord-104");
    order.orderNumber = QStringLiteral("104");
    order.items = {splitDish("i1", "Momo", 3, 900), splitDish("i2", "Naan", 1, 120),
                   splitDish("i3", "Cake", 1, 10, "SERVED", true),
                   splitDish("i4", "Rice", 2, 400, "PREPARING")};
    TableSession s;
    s.id = QStringLiteral("ses-t2");
    s.tableId = QStringLiteral("tbl-t2");
    s.name = QStringLiteral("T2");
    s.orders = {order};
    return s;
}

TableSession nothingServed() {
    TableSession s = servedTable();
    s.orders[0].items = {splitDish("i4", "Rice", 2, 400, "PENDING")};
    return s;
}

PosPrinter printer(const QString& id, const QString& area) {
    PosPrinter p;
    p.id = id;
    p.name = id;
    p.ip = QStringLiteral("127.0.0.1");
    p.areaName = area;
    p.areaId = QStringLiteral("pa-") + area;
    return p;
}

} // namespace

class TestSplitBillPanel : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<ProviderContainer::Scope> m_scope;
    std::unique_ptr<RouteHost> m_host;
    QLabel* m_screen = nullptr;
    std::shared_ptr<RecordingPrintService> m_print;

    SplitDialog* panel() const {
        // The panel, also under a question opened over it.
        return m_host->findChild<SplitDialog*>();
    }
    QString topName() const { return m_host->topRoute() ? m_host->topRoute()->objectName() : QString(); }
    template <typename W = QAbstractButton> W* find(const QString& name) const {
        return m_host->topRoute() ? m_host->topRoute()->findChild<W*>(name) : nullptr;
    }
    void tap(const QString& name) {
        QAbstractButton* button = nullptr;
        QTRY_VERIFY((button = find(name)) != nullptr);
        QVERIFY2(button->isEnabled(), qPrintable(name));
        button->click();
    }
    QList<int> row(int line) const {
        QList<int> units;
        for (int bill = 1; bill <= panel()->split().billCount(); ++bill)
            units.append(panel()
                             ->findChild<SplitCell*>(QStringLiteral("splitCell_%1_%2").arg(line).arg(bill))
                             ->units());
        return units;
    }
    QString total(int bill) const {
        return panel()->findChild<QLabel*>(QStringLiteral("splitTotal_%1").arg(bill))->text();
    }
    static QString toast() { return AppToast::current() ? AppToast::current()->message() : QString(); }
    QCoro::Task<void> open() { return showSplitBill(m_screen, *m_container, servedTable()); }

private slots:
    void init();
    void cleanup();

    void nothingToSplit();
    void tapsAndTotals();
    void eachBillIsAColumn_data();
    void eachBillIsAColumn();
    void printsTheBillsThatHoldSomething();
    void cancellingTheQuestionKeepsTheSplit();
    void noPrinterStopsTheRun();
    void closedWhileAskingPrintsNothing();
    void aFailingPrintIsReported();
    void estimateOfNothingServed();
    void estimatePrintsServedDishesOnTheTappedArea();
};

void TestSplitBillPanel::init() {
    m_print = std::make_shared<RecordingPrintService>();
    m_container = std::make_unique<ProviderContainer>(std::vector<Override>{
        printServiceProvider.overrideWith([p = m_print](Ref&) { return std::shared_ptr<PrintService>(p); }),
        printersProvider.overrideWithValue(
            QList<PosPrinter>{printer("prn-k", "Kitchen"), printer("prn-c", "Counter")}),
    });
    m_scope = std::make_unique<ProviderContainer::Scope>(*m_container);
    PosSession cashier;
    cashier.name = QStringLiteral("Asha Rai");
    cashier.currency = QStringLiteral("Rs");
    cashier.permissions = {QStringLiteral("MANAGE_CHECKOUT")};
    cashier.taxEnabled = true;
    cashier.taxName = QStringLiteral("VAT");
    cashier.taxPercent = 13;
    m_container->set(sessionProvider, cashier);
    m_host = std::make_unique<RouteHost>();
    m_screen = new QLabel(QStringLiteral("Tables"));
    m_host->resize(1280, 860);
    m_host->setScreen(m_screen);
    m_host->show();
    RouteHost::setInstance(m_host.get());
}

void TestSplitBillPanel::cleanup() {
    AppClock::advance(std::chrono::seconds(10));
    AppToast::dismissIfDue();
    RouteHost::setInstance(nullptr);
    m_host.reset();
    m_scope.reset();
    m_container.reset();
    m_print.reset();
}

void TestSplitBillPanel::nothingToSplit() {
    QCoro::Task<void> showing = showSplitBill(m_screen, *m_container, nothingServed());
    QTRY_COMPARE(topName(), QStringLiteral("nothingToSplitRoute"));
    QCOMPARE(find<QWidget>(QStringLiteral("dialogTitle"))->accessibleName(),
             QStringLiteral("Nothing to split"));
    QCOMPARE(
        find<QWidget>(QStringLiteral("dialogMessage"))->accessibleName(),
        QStringLiteral("Only served dishes go on a bill, and nothing on this table has been served yet."));
    tap(QStringLiteral("nothingToSplitClose"));
    QCoro::waitFor(std::move(showing));
    QVERIFY(!m_host->anyRouteOpen());
    QVERIFY(m_print->slips.isEmpty());
}

void TestSplitBillPanel::tapsAndTotals() {
    QCoro::Task<void> showing = open();
    QTRY_VERIFY(panel());
    QCOMPARE(panel()->split().lines().size(), 3); // the rice is not served
    QCOMPARE(row(0), (QList<int>{3, 0}));
    QCOMPARE(find(QStringLiteral("splitPrint"))->text(), QStringLiteral("Print 2 bills"));
    // The complimentary cake adds nothing, on screen as on its slip.
    QCOMPARE(total(1), QStringLiteral("Rs 1,020.00"));
    QCOMPARE(total(2), QStringLiteral("Rs 0.00"));

    for (int i = 0; i < 4; ++i)
        tap(QStringLiteral("splitCell_0_2"));
    QCOMPARE(row(0), (QList<int>{0, 3}));
    QCOMPARE(total(1), QStringLiteral("Rs 120.00"));
    QCOMPARE(total(2), QStringLiteral("Rs 900.00"));

    tap(QStringLiteral("splitBills_4"));
    QCOMPARE(find(QStringLiteral("splitPrint"))->text(), QStringLiteral("Print 4 bills"));
    QVERIFY(find(QStringLiteral("splitCell_0_4"))->isVisible());
    QVERIFY(!find(QStringLiteral("splitCell_0_5"))->isVisible());
    tap(QStringLiteral("splitCell_0_4"));
    QCOMPARE(row(0), (QList<int>{0, 2, 0, 1}));
    tap(QStringLiteral("splitBills_2"));
    QCOMPARE(row(0), (QList<int>{1, 2}));
    QCOMPARE(total(1), QStringLiteral("Rs 420.00"));

    tap(QStringLiteral("splitCancel"));
    QCoro::waitFor(std::move(showing));
    QVERIFY(!m_host->anyRouteOpen());
    QVERIFY(m_print->slips.isEmpty());
}

void TestSplitBillPanel::eachBillIsAColumn_data() {
    QTest::addColumn<int>("bills");
    QTest::newRow("2 bills") << 2;
    QTest::newRow("3 bills") << 3;
    QTest::newRow("5 bills") << 5;
}

// "Bill k" heads its column above the first dish, the cells stand under it and its total under the
// last dish, so a cashier reads each bill down one column.
void TestSplitBillPanel::eachBillIsAColumn() {
    QFETCH(int, bills);
    QCoro::Task<void> showing = open();
    QTRY_VERIFY(panel());
    tap(QStringLiteral("splitBills_%1").arg(bills));
    QTest::qWait(0);
    const int lines = int(panel()->split().lines().size());
    const auto box = [this](const QWidget* w) { return QRect(w->mapTo(panel(), QPoint(0, 0)), w->size()); };
    const auto shownHead = [this](int bill) -> QLabel* {
        for (QLabel* label : panel()->findChildren<QLabel*>())
            if (label->isVisible() && label->text() == QStringLiteral("Bill %1").arg(bill))
                return label;
        return nullptr;
    };
    int left = -1;
    for (int bill = 1; bill <= SplitBill::kMaxBills; ++bill) {
        QLabel* head = shownHead(bill);
        const auto* figure = panel()->findChild<QLabel*>(QStringLiteral("splitTotal_%1").arg(bill));
        QVERIFY(figure);
        if (bill > bills) {
            QVERIFY2(!head, qPrintable(QStringLiteral("bill %1 of %2 has a head").arg(bill).arg(bills)));
            QVERIFY(!figure->isVisible());
            continue;
        }
        QVERIFY2(head, qPrintable(QStringLiteral("no head for bill %1").arg(bill)));
        QVERIFY(figure->isVisible());
        const QRect top = box(panel()->findChild<SplitCell*>(QStringLiteral("splitCell_0_%1").arg(bill)));
        const QRect bottom =
            box(panel()->findChild<SplitCell*>(QStringLiteral("splitCell_%1_%2").arg(lines - 1).arg(bill)));
        const QString where = QStringLiteral("bill %1: head %2,%3 cells %4..%5 total %6,%7")
                                  .arg(bill)
                                  .arg(box(head).center().x())
                                  .arg(box(head).bottom())
                                  .arg(top.top())
                                  .arg(bottom.bottom())
                                  .arg(box(figure).center().x())
                                  .arg(box(figure).top());
        QVERIFY2(box(head).bottom() < top.top(), qPrintable(where));
        QVERIFY2(top.top() - box(head).bottom() < 24, qPrintable(where));
        QVERIFY2(std::abs(box(head).center().x() - top.center().x()) <= 1, qPrintable(where));
        QVERIFY2(box(figure).top() > bottom.bottom(), qPrintable(where));
        QVERIFY2(box(figure).top() - bottom.bottom() < 24, qPrintable(where));
        QVERIFY2(std::abs(box(figure).center().x() - bottom.center().x()) <= 1, qPrintable(where));
        QVERIFY2(top.left() > left, qPrintable(where));
        left = top.right();
        QVERIFY(top.height() >= 44);
    }
    tap(QStringLiteral("splitCancel"));
    QCoro::waitFor(std::move(showing));
}

void TestSplitBillPanel::printsTheBillsThatHoldSomething() {
    QCoro::Task<void> showing = open();
    QTRY_VERIFY(panel());
    tap(QStringLiteral("splitBills_3"));
    tap(QStringLiteral("splitCell_0_3")); // momo 2, 0, 1
    tap(QStringLiteral("splitCell_1_3")); // naan 0, 0, 1
    tap(QStringLiteral("splitPrint"));
    QTRY_COMPARE(topName(), QStringLiteral("confirmAction"));
    QCOMPARE(panel()->findChild<QPushButton*>("splitPrint")->text(), QStringLiteral("Printing..."));
    QVERIFY(!panel()->findChild<QPushButton*>("splitPrint")->isEnabled());
    QVERIFY(!panel()->findChild<SplitCell*>("splitCell_0_1")->isEnabled());
    QCOMPARE(find<QWidget>(QStringLiteral("dialogTitle"))->accessibleName(),
             QStringLiteral("Print 3 bills?"));
    QCOMPARE(
        find<QWidget>(QStringLiteral("dialogMessage"))->accessibleName(),
        QStringLiteral("Bill 1: Rs 600.00  ·  Bill 3: Rs 420.00. 1 empty bill is not printed. Each prints "
                       "as an estimate. Nothing is charged and the table stays open."));
    tap(QStringLiteral("confirmButton"));
    QCoro::waitFor(std::move(showing));

    QCOMPARE(m_print->slips.size(), 2);
    QCOMPARE(m_print->slips[0].label, std::optional<QString>(QStringLiteral("BILL 1 OF 3")));
    QCOMPARE(m_print->slips[0].lines, (QStringList{"2 x Momo 600.00", "1 x Cake 10.00 (free)"}));
    QCOMPARE(m_print->slips[0].subtotal, 600.0);
    QCOMPARE(m_print->slips[1].label, std::optional<QString>(QStringLiteral("BILL 3 OF 3")));
    QCOMPARE(m_print->slips[1].lines, (QStringList{"1 x Momo 300.00", "1 x Naan 120.00"}));
    QCOMPARE(m_print->slips[1].subtotal, 420.0);
    for (const Slip& slip : m_print->slips) {
        QVERIFY(slip.estimate);
        QVERIFY(slip.taxEnabled);
        QVERIFY(slip.printers.isEmpty()); // the bill printers
        QCOMPARE(slip.tableName, std::optional<QString>(QStringLiteral("T2")));
        QCOMPARE(slip.kindLabel, QStringLiteral("Dine in"));
    }
    QCOMPARE(toast(), QStringLiteral("Printed 2 bills."));
    QCOMPARE(AppToast::current()->type(), ToastType::success);
    QVERIFY(!m_host->anyRouteOpen());
}

void TestSplitBillPanel::cancellingTheQuestionKeepsTheSplit() {
    QCoro::Task<void> showing = open();
    QTRY_VERIFY(panel());
    tap(QStringLiteral("splitCell_0_2"));
    tap(QStringLiteral("splitPrint"));
    QTRY_COMPARE(topName(), QStringLiteral("confirmAction"));
    tap(QStringLiteral("confirmCancelButton"));
    QTRY_VERIFY(panel() && panel()->findChild<QPushButton*>("splitPrint")->isEnabled());
    QCOMPARE(panel()->findChild<QPushButton*>("splitPrint")->text(), QStringLiteral("Print 2 bills"));
    QCOMPARE(row(0), (QList<int>{2, 1}));
    QVERIFY(m_print->slips.isEmpty());
    QVERIFY(!showing.isReady());
    tap(QStringLiteral("splitCancel"));
    QCoro::waitFor(std::move(showing));
}

void TestSplitBillPanel::noPrinterStopsTheRun() {
    m_print->noPrinterFrom = 0;
    QCoro::Task<void> showing = open();
    QTRY_VERIFY(panel());
    tap(QStringLiteral("splitCell_0_2"));
    tap(QStringLiteral("splitPrint"));
    tap(QStringLiteral("confirmButton"));
    QCoro::waitFor(std::move(showing));
    QCOMPARE(m_print->slips.size(), 1); // bill 2 is never tried
    QCOMPARE(toast(), QStringLiteral("No printer is set up."));
    QCOMPARE(AppToast::current()->type(), ToastType::error);
    QVERIFY(!m_host->anyRouteOpen());
}

void TestSplitBillPanel::closedWhileAskingPrintsNothing() {
    QCoro::Task<void> showing = open();
    QTRY_VERIFY(panel());
    tap(QStringLiteral("splitPrint"));
    QTRY_COMPARE(topName(), QStringLiteral("confirmAction"));
    QPointer<SplitDialog> split = panel();
    Route::of(split)->dismiss();
    tap(QStringLiteral("confirmButton"));
    QCoro::waitFor(std::move(showing));
    QTRY_VERIFY(!m_host->anyRouteOpen());
    QVERIFY(m_print->slips.isEmpty());
}

void TestSplitBillPanel::aFailingPrintIsReported() {
    QStringList reports;
    setUncaughtErrorHook([&reports](const QString& what, const QString& message) {
        reports.append(what + QStringLiteral(": ") + message);
    });
    m_print->failing = true;
    QCoro::Task<void> showing = open();
    QTRY_VERIFY(panel());
    tap(QStringLiteral("splitPrint"));
    tap(QStringLiteral("confirmButton"));
    QTRY_COMPARE(reports.size(), 1);
    setUncaughtErrorHook({});
    QVERIFY2(reports.first().contains(QStringLiteral("printer layer broke")), qPrintable(reports.first()));
    QCOMPARE(m_print->slips.size(), 1);
    Route::of(panel())->dismiss();
    QCoro::waitFor(std::move(showing));
}

void TestSplitBillPanel::estimateOfNothingServed() {
    QCoro::Task<void> estimating = printEstimate(m_screen, *m_container, nothingServed());
    QVERIFY(estimating.isReady());
    QCoro::waitFor(std::move(estimating));
    QCOMPARE(toast(), QStringLiteral("Nothing has been served yet."));
    QCOMPARE(AppToast::current()->type(), ToastType::info);
    QVERIFY(!m_host->anyRouteOpen());
}

void TestSplitBillPanel::estimatePrintsServedDishesOnTheTappedArea() {
    QCoro::Task<void> estimating = printEstimate(m_screen, *m_container, servedTable());
    QLabel* title = nullptr;
    QTRY_VERIFY((title = find<QLabel>(QStringLiteral("printAreasTitle"))) != nullptr);
    QCOMPARE(title->text(), QStringLiteral("Print estimate"));
    QCOMPARE(find<QLabel>(QStringLiteral("printAreasSubtitle"))->text(),
             QStringLiteral("What T2 owes so far. Nothing is charged."));
    QWidget* kitchen = nullptr;
    QTRY_VERIFY([&] {
        for (QWidget* tile : m_host->topRoute()->findChildren<QWidget*>("printAreaTile"))
            if (tile->property("area").toString() == QLatin1String("Kitchen") && tile->isVisible())
                kitchen = tile;
        return kitchen != nullptr;
    }());
    QTest::mouseClick(kitchen, Qt::LeftButton);
    QTRY_COMPARE(m_print->slips.size(), 1);
    const Slip& slip = m_print->slips.first();
    QCOMPARE(slip.lines, (QStringList{"3 x Momo 900.00", "1 x Naan 120.00", "1 x Cake 10.00 (free)"}));
    QCOMPARE(slip.subtotal, 1020.0);
    QVERIFY(slip.estimate);
    QCOMPARE(slip.label, std::nullopt);
    QCOMPARE(slip.printers, QStringList{"prn-k"});
    QCOMPARE(slip.tableName, std::optional<QString>(QStringLiteral("T2")));
    tap(QStringLiteral("printAreasClose"));
    QCoro::waitFor(std::move(estimating));
    QVERIFY(!m_host->anyRouteOpen());
}

KELVANE_TEST_MAIN(TestSplitBillPanel)
#include "test_split_bill_panel.moc"
