// ctest-label: widget
// The checkout dialog, its keypads and the payment-complete dialog, driven as a cashier would.

#include "core/reusable_widget/animated_money.h"
#include "core/reusable_widget/clamped_text.h"
#include "core/reusable_widget/key_capture.h"
#include "core/state/provider.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/color_schemes.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "features/checkout/amount_keypad.h"
#include "features/checkout/checkout_dialog.h"
#include "features/checkout/checkout_success.h"
#include "features/checkout/model/checkout_notifier.h"
#include "features/checkout/model/payment_mode.h"
#include "features/customers/model/loyalty_rewards.h"
#include "features/printing/model/print_service.h"
#include "features/printing/model/printers.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTest>

#include "support/network_guard.h"
#include "support/test_main.h"

namespace {

// The id is built from the name, so modes with different names also have different ids.
PaymentMode mode(const QString& name) {
    PaymentMode m;
    m.id = QStringLiteral("pm-") + name;
    m.name = name;
    return m;
}

// Cash and Card come first whatever the count, because the cases click them by name. A count of 5
// adds "Mode 2" to "Mode 4"; a count below 2 still gives the two.
QList<PaymentMode> modes(int count) {
    QList<PaymentMode> list{mode(QStringLiteral("Cash")), mode(QStringLiteral("Card"))};
    for (int i = 2; i < count; ++i)
        list.append(mode(QStringLiteral("Mode ") + QString::number(i)));
    return list;
}

// What the bill printouts were asked for.
class BillRecorder : public PrintService {
public:
    // One call's arguments, held by value so that they can be compared after the dialogs that sent
    // them have closed.
    struct Bill {
        QList<PrintLine> lines;
        QString billNumber;
        QString kindLabel;
        CheckoutState state;
        std::optional<QString> tableName;
        BillPrint options;
    };

    // Notes the call and finishes at once with a fixed outcome, so a print completes without a
    // printer.
    QCoro::Task<PrintOutcome> bill(QList<PrintLine> lines, QString billNumber, QString kindLabel,
                                   CheckoutState state, std::optional<QString> tableName,
                                   BillPrint options) override {
        bills.append(Bill{lines, billNumber, kindLabel, state, tableName, options});
        co_return PrintOutcome{1, 0, false};
    }

    QList<Bill> bills;
};

// Gives the modes and rewards as ready values, so opening the checkout has neither to fetch. With
// a print service it also sets up one enabled printer in one area, which the estimate needs as a
// target; without one the printing providers stay as they are.
std::vector<Override> tillOverrides(int modeCount, std::shared_ptr<PrintService> print) {
    std::vector<Override> overrides{paymentModesProvider.overrideWithValue(modes(modeCount)),
                                    loyaltyRewardsProvider.overrideWithValue(QList<LoyaltyReward>{})};
    if (print) {
        PosPrinter counter;
        counter.id = QStringLiteral("prn-counter");
        counter.isEnabled = true;
        counter.areaId = QStringLiteral("pa-counter");
        counter.areaName = QStringLiteral("Counter");
        overrides.push_back(printServiceProvider.overrideWithValue(print));
        overrides.push_back(printersProvider.overrideWithValue(QList<PosPrinter>{counter}));
    }
    return overrides;
}

// Holds what a checkout needs on screen: the container, a window host and the open dialog's task.
// The order of the members matters, since they are destroyed in reverse: the task and the host go
// first, while the container their widgets read from still exists.
struct CheckoutTill {
    ProviderContainer container;
    ProviderContainer::Scope scope{container};
    RouteHost host;
    CheckoutEstimate estimate;
    // The running checkout, empty until dialog() opens it. It stays pending while the dialog is
    // open and then carries the final state, or nothing.
    std::optional<QCoro::Task<std::optional<CheckoutState>>> open;

    // The session is set and the host shown before any dialog opens, so that the visibility checks
    // of the helpers mean something and the layouts have a real size.
    explicit CheckoutTill(int modeCount = 2, std::shared_ptr<PrintService> print = nullptr)
        : container(tillOverrides(modeCount, std::move(print))) {
        PosSession session;
        session.restaurantId = QStringLiteral("rst-1");
        container.set(sessionProvider, std::optional<PosSession>(session));
        host.setScreen(new QWidget);
        host.resize(1300, 900);
        host.show();
    }
    CheckoutNotifier& checkout() { return container.notifier(checkoutProvider); }
    // Starts a bill with the figures the cases vary and fixed values for the other arguments. The
    // cases that use the checkout call it before their first dialog().
    void begin(double subtotal, bool tax = false, const QString& taxName = QStringLiteral("Tax"),
               double rate = 0) {
        checkout().begin(subtotal, 0, tax, taxName, rate, false, true, {});
    }
    // Opens the checkout on the first call and returns the content of the top route on every call.
    // While a keypad or the area picker lies above the checkout, that is the upper dialog, so
    // those cases go through the host instead.
    QWidget* dialog() {
        if (!open)
            open.emplace(showCheckout(host.screen(), container, estimate, QStringLiteral("Counter sale"),
                                      QStringLiteral("1 item")));
        return host.topRoute()->content();
    }
    // Finds a tile by the mode it stands for. Hidden ones are passed over, as a tile that is no
    // longer shown may still be among the children. Returns null when none fits, so a caller that
    // clicks the result relies on the mode being there.
    QAbstractButton* tile(const QString& name) {
        for (QAbstractButton* b : dialog()->findChildren<QAbstractButton*>("tenderTile"))
            if (b->property("mode").toString() == name && !b->isHidden())
                return b;
        return nullptr;
    }
    // An empty text means that the finish button is hidden. A button that is shown but disabled
    // still gives its text.
    QString finishText() {
        QAbstractButton* finish = dialog()->findChild<QAbstractButton*>("checkoutFinish");
        return finish->isVisibleTo(dialog()) ? finish->text() : QString();
    }
    // Lists the visible rows as "label=amount" from top to bottom. A row also drops out when the
    // section around it is hidden, which its own hidden flag would not tell.
    QStringList billRows() {
        QStringList rows;
        for (QWidget* row : dialog()->findChildren<QWidget*>("billRow"))
            if (!row->isHidden() && row->parentWidget()->isVisible())
                rows << row->property("label").toString() + u'=' + row->property("amount").toString();
        return rows;
    }
};

} // namespace

// Opens the real dialogs in a window host and works them by clicks and keys, then compares what
// they show with the state in checkoutProvider. Most cases build a CheckoutTill, begin a bill and
// let the first look at dialog() open the checkout. Changes made through the notifier must show up
// in the dialog that is already open. The guard against server hosts lives as long as the test
// object and so covers the cases as a whole.
class TestCheckoutDialog : public QObject {
    Q_OBJECT

    // It talks to no server: what it sends fails at once and never leaves the machine.
    kelvane_test::NoServerHosts m_noServer;

private slots:
    void tileColumnsFollowTheWidth_data();
    void tileColumnsFollowTheWidth();
    void elevenModesShowTwoRows();
    void zeroTotalStillTakesATender();
    void overpaidShowsChange();
    void taxRows_data();
    void taxRows();
    void rewardCoversTheBill();
    void theCustomerRowHoldsTheNameAndThePhone_data();
    void theCustomerRowHoldsTheNameAndThePhone();
    void heldEnterConfirmsOnce();
    void keyboardTypesOnTheKeypad();
    void discountKeepsThreeDecimals();
    void successShowsTheChange();
    void estimateLeavesTheTendersOff();
};

void TestCheckoutDialog::tileColumnsFollowTheWidth_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columns");
    QTest::newRow("379") << 379 << 2;
    QTest::newRow("950") << 950 << 5;
    QTest::newRow("1400") << 1400 << 5;
}

// Resizes the grid itself, not the window, so the column count is tested at exact widths. The
// tiles share what the gaps of 10 leave: at 379 that is (379 − 10) / 2 = 184, the odd pixel being
// dropped, and at 950 it is (950 − 40) / 5 = 182.
void TestCheckoutDialog::tileColumnsFollowTheWidth() {
    QFETCH(int, width);
    QFETCH(int, columns);
    // Five modes, so that the widest layout has a tile for each of its columns.
    CheckoutTill till(5);
    till.begin(100);
    auto* grid = till.dialog()->findChild<TenderGrid*>();
    grid->resize(width, grid->height());
    QCOMPARE(grid->columns(), columns);
    QCOMPARE(till.tile(QStringLiteral("Cash"))->height(), 92);
    QCOMPARE(till.tile(QStringLiteral("Cash"))->width(), (width - (columns - 1) * 10) / columns);
}

void TestCheckoutDialog::elevenModesShowTwoRows() {
    CheckoutTill till(11);
    till.begin(100);
    auto* grid = till.dialog()->findChild<TenderGrid*>();
    grid->resize(1000, grid->height());
    QCOMPARE(grid->columns(), 5);
    // Two rows of 92 and the gap of 10 between them. The third row is reached by scrolling.
    QCOMPARE(grid->findChild<QScrollArea*>("tenderScroll")->height(), 194);
    int shown = 0;
    for (QAbstractButton* tile : grid->findChildren<QAbstractButton*>("tenderTile"))
        shown += tile->isHidden() ? 0 : 1;
    // The eleventh tile exists and is not hidden, though it lies below the visible height.
    QCOMPARE(shown, 11);
}

// A bill of nothing still has to be settled by a tender. No finish button shows until one is
// picked, and the payment of 0.00 that the click adds is enough to finish.
void TestCheckoutDialog::zeroTotalStillTakesATender() {
    CheckoutTill till;
    till.begin(0);
    QCOMPARE(till.finishText(), QString());
    QTest::mouseClick(till.tile(QStringLiteral("Cash")), Qt::LeftButton);
    QCOMPARE(till.container.read(checkoutProvider).payments.size(), 1);
    QCOMPARE(till.container.read(checkoutProvider).payments.first().amount, 0.0);
    QCOMPARE(till.finishText(), QStringLiteral("Finish checkout"));
}

void TestCheckoutDialog::overpaidShowsChange() {
    CheckoutTill till;
    till.begin(100);
    QTest::mouseClick(till.tile(QStringLiteral("Cash")), Qt::LeftButton);
    // Payments are changed by id, and the id is made when the tile is clicked, so it is read back
    // from the state.
    const QString id = till.container.read(checkoutProvider).payments.first().id;
    // The click had paid the full 100; 105 leaves 5.00 to hand back.
    till.checkout().updatePaymentAmount(id, 105);
    QCOMPARE(till.finishText(), QStringLiteral("Finish · Change 5.00"));
    QCOMPARE(till.dialog()->findChild<QLabel*>("stillLabel")->text(), QStringLiteral("Change"));
    QCOMPARE(till.dialog()->findChild<AnimatedMoney*>("stillAmount")->text(), QStringLiteral("5.00"));
    // Cash is taken now: its tile says so, in the mode's own spelling.
    QVERIFY(!till.tile(QStringLiteral("Cash"))->isEnabled());
    QCOMPARE(till.tile(QStringLiteral("Card"))->toolTip(),
             QStringLiteral(
                 "This bill is fully paid. Remove or edit a payment below to change how it was settled."));
    // The same payment lowered to 40 leaves 60 open. The button now names the missing sum and
    // stays visible, but cannot be pressed.
    till.checkout().updatePaymentAmount(id, 40);
    QCOMPARE(till.finishText(), QStringLiteral("Pay 60.00 more"));
    QVERIFY(!till.dialog()->findChild<QAbstractButton*>("checkoutFinish")->isEnabled());
}

void TestCheckoutDialog::taxRows_data() {
    QTest::addColumn<QString>("taxName");
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("subtotal");
    QTest::addColumn<QStringList>("rows");
    // Blanks and lower case still count as GST, whose 5% is split into two equal rows of 2.5%,
    // 2.50 each on 100.
    QTest::newRow("GST halves") << " gst " << 5.0 << 100.0
                                << QStringList{"Subtotal=100.00", "Taxable amount=100.00", "CGST 2.5%=2.50",
                                               "SGST 2.5%=2.50"};
    QTest::newRow("VAT one row") << "VAT" << 13.0 << 100.0
                                 << QStringList{"Subtotal=100.00", "Taxable amount=100.00", "VAT 13%=13.00"};
    // 5% of 0.09 is 0.0045, which rounds to 0.00. The taxable amount then goes as well as the tax
    // row, leaving the subtotal alone.
    QTest::newRow("a tax that rounds to nothing") << "VAT" << 5.0 << 0.09 << QStringList{"Subtotal=0.09"};
}

void TestCheckoutDialog::taxRows() {
    QFETCH(QString, taxName);
    QFETCH(double, rate);
    QFETCH(double, subtotal);
    QFETCH(QStringList, rows);
    CheckoutTill till;
    till.begin(subtotal, true, taxName, rate);
    QCOMPARE(till.billRows(), rows);
}

// A reward worth more than the bill pays it in full without a tender. Two uses of 500 would be
// 1000, of which the bill of 300 takes 300, so the total is 0.00 and never negative.
void TestCheckoutDialog::rewardCoversTheBill() {
    CheckoutTill till;
    till.begin(300);
    PosCustomer customer;
    customer.name = QStringLiteral("Anita");
    customer.loyaltyPoints = 500;
    till.checkout().setCustomer(customer);
    LoyaltyReward reward;
    reward.name = QStringLiteral("Rs 500 off");
    reward.pointCost = 150;
    reward.type = LoyaltyRewardType::FIXED_DISCOUNT;
    reward.discountAmount = 500;
    // Two uses cost 2 × 150 = 300 of the customer's 500 points, the figure shown in the detail
    // line below.
    till.checkout().setReward(reward, 2);
    QCOMPARE(till.dialog()->findChild<AnimatedMoney*>("billTotal")->text(), QStringLiteral("0.00"));
    QCOMPARE(till.finishText(), QStringLiteral("Complete order"));
    QVERIFY(till.dialog()->findChildren<QWidget*>("paymentRow").isEmpty());
    QCOMPARE(till.dialog()->findChild<QLabel*>("billLoyaltyDetail")->text(),
             QStringLiteral("Rs 500 off x2 · 300 points"));
    QWidget* discount = till.dialog()->findChild<QWidget*>("billDiscount");
    // With the bill at zero a discount has nothing to act on, so the row explains itself instead
    // of opening the discount dialog.
    QCOMPARE(discount->property("tappable").toBool(), false);
    QCOMPARE(discount->property("amount").toString(), QStringLiteral("Nothing left to pay"));

    QTest::mouseClick(till.dialog()->findChild<QAbstractButton*>("checkoutFinish"), Qt::LeftButton);
    // The task is moved out of the till here, so nothing after this may wait for it again.
    const std::optional<CheckoutState> paid = QCoro::waitFor(std::move(*till.open));
    QVERIFY(paid);
    QVERIFY(paid->isLoyaltyCovered());
}

void TestCheckoutDialog::theCustomerRowHoldsTheNameAndThePhone_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("cut");
    QTest::newRow("a short name") << "Anita Gurung" << false;
    QTest::newRow("a name wider than the row")
        << "Anita Gurung Shrestha Tamang Bhattarai Karki Thapa Magar Limbu Rai Sherpa Adhikari Pradhan"
        << true;
}

// Under the window's style sheet, which once sized the row for one line: the name ran into the
// phone under it and lost its descenders. So again after a change of theme, which polishes anew.
// A long name stays on its one line, cut with an ellipsis, clear of the phone and the remove button.
void TestCheckoutDialog::theCustomerRowHoldsTheNameAndThePhone() {
    QFETCH(QString, name);
    QFETCH(bool, cut);
    CheckoutTill till;
    // Owned by the host through its parent, so it needs no delete and goes with the window.
    auto* scope = new AppThemeScope(&till.host);
    // Applied at once, so that no transition is still running when the sizes are measured.
    scope->setTheme(AppTheme::fromScheme(resolvedScheme("teal", Brightness::light), Brightness::light),
                    AppThemeScope::Change::immediate);
    till.begin(300);
    PosCustomer customer;
    customer.name = name;
    customer.phone = QStringLiteral("98410 22331");
    till.checkout().setCustomer(customer);
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        scope->setTheme(AppTheme::fromScheme(resolvedScheme("teal", brightness), brightness),
                        AppThemeScope::Change::immediate);
        // Lets the polishing and the layout that follow a change of theme finish; before that the
        // geometry could still be the old one.
        QCoreApplication::processEvents();
        // The customer row is built anew, so several may be found. The last one that is not hidden
        // is the one on screen.
        QWidget* row = nullptr;
        for (QWidget* built : till.dialog()->findChildren<QWidget*>("customerPick"))
            row = built->isHidden() ? row : built; // an earlier one waits to be deleted
        QVERIFY(row);
        auto* shown = row->findChild<ClampedText*>("customerName");
        auto* phone = row->findChild<QLabel*>("customerPhone");
        auto* remove = row->findChild<QWidget*>("customerRemove");
        QVERIFY(shown && phone && remove);
        // At least one full line of the font, descenders included.
        QVERIFY2(shown->height() >= QFontMetrics(shown->font()).height(),
                 qPrintable(QString::number(shown->height())));
        QVERIFY2(phone->height() >= phone->sizeHint().height(), qPrintable(QString::number(phone->height())));
        // Compares edges within the row: the name ends above the phone, the phone ends inside the
        // row, and the name stops short of the remove button.
        QVERIFY(shown->geometry().bottom() < phone->geometry().top());
        QVERIFY(phone->geometry().bottom() < row->height());
        QVERIFY(shown->geometry().right() < remove->geometry().left());
        QVERIFY(row->height() >= 52);

        const QStringList lines = shown->shownLines(shown->width());
        QCOMPARE(lines.size(), 1);
        // U+2026 is the ellipsis. It has to end the long name and must not appear after the short
        // one.
        QCOMPARE(lines.first().endsWith(QChar(0x2026)), cut);
        if (!cut)
            QCOMPARE(lines.first(), name);
        QVERIFY(QFontMetrics(shown->font()).horizontalAdvance(lines.first()) <= shown->width());
        // Without its ellipsis the shown text must be the beginning of the name, so the cut is
        // made at the end and not in the middle.
        QVERIFY(name.startsWith(lines.first().chopped(cut ? 1 : 0)));
        // The full name stays available to screen readers even when the shown one is cut.
        QCOMPARE(shown->accessibleName(), name);
    }
}

// Holding Enter on the keypad must confirm the amount once and go no further. The danger is the
// repeats that arrive after the keypad has closed: if the checkout underneath took them, it would
// finish the sale by itself.
void TestCheckoutDialog::heldEnterConfirmsOnce() {
    CheckoutTill till;
    till.begin(100);
    QTest::mouseClick(till.tile(QStringLiteral("Cash")), Qt::LeftButton);
    QAbstractButton* amount = till.dialog()->findChild<QAbstractButton*>("paymentAmount");
    QTest::mouseClick(amount, Qt::LeftButton);
    QTRY_COMPARE(till.host.topRoute()->objectName(), QStringLiteral("amountRoute"));
    // A guarded pointer, because confirming may delete the keypad while the loop below still sends
    // keys. It then turns null and ends the loop.
    QPointer<KeyCapture> keys = till.host.topRoute()->content()->findChild<KeyCapture*>();
    QVERIFY(keys);
    // Six are enough even for "100.00"; a backspace on an empty entry does nothing.
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(keys, Qt::Key_Backspace);
    QTest::keyClicks(keys, QStringLiteral("120"));
    QTest::keyPress(keys, Qt::Key_Return);
    for (int i = 0; i < 5 && keys; ++i) { // the key is held: repeats, and a bounce, follow the first press
        // The first four are marked as auto-repeat. The fifth is not, so it looks like a new
        // press, as from a bouncing key, and must be ignored too.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), i < 4);
        QApplication::sendEvent(keys, &repeat);
    }
    QTRY_COMPARE(till.host.topRoute()->objectName(), QStringLiteral("checkoutRoute"));
    QTRY_COMPARE(till.container.read(checkoutProvider).payments.first().amount, 120.0);
    // The checkout is still waiting for its answer, so none of the extra presses finished it,
    // although 120 covers the bill of 100.
    QVERIFY(till.open && !till.open->isReady());
}

// Keys from a real keyboard must follow the same entry rules as the buttons. The second half opens
// the keypad with nothing worth suggesting and confirms it empty.
void TestCheckoutDialog::keyboardTypesOnTheKeypad() {
    CheckoutTill till;
    // The 7 is the sum offered on the quick button and the 12 is the amount the entry starts with.
    // The task is kept in a variable while the dialog is worked, and waited for at the end.
    QCoro::Task<std::optional<double>> asking =
        showAmountKeypad(till.host.screen(), QStringLiteral("Rs"), QStringLiteral("Cash"), 7, 12);
    auto* keypad = qobject_cast<AmountKeypadDialog*>(till.host.topRoute()->content());
    QVERIFY(keypad);
    QCOMPARE(keypad->typed(), QStringLiteral("12"));
    QCOMPARE(keypad->findChild<QLabel*>("amountDisplay")->text(), QStringLiteral("Rs 12.00"));
    QCOMPARE(keypad->findChild<QAbstractButton*>("amountQuick")->text(), QStringLiteral("Exact Rs 7.00"));
    auto* focus = keypad->findChild<KeyCapture*>();
    QVERIFY(focus);
    // Delete clears the whole entry, so the 12 is gone before the new digits.
    QTest::keyClick(focus, Qt::Key_Delete);
    // The comma is taken as the decimal point, and the 6 is refused as a third decimal, which
    // leaves 3.45.
    QTest::keyClicks(focus, QStringLiteral("3,456"));
    QCOMPARE(keypad->typed(), QStringLiteral("3.45"));
    QTest::keyClick(focus, Qt::Key_Backspace);
    QCOMPARE(keypad->typed(), QStringLiteral("3.4"));
    QTest::keyClick(focus, Qt::Key_Escape);
    // Escape gives no value at all, which the caller can tell from a confirmed 0.
    QCOMPARE(QCoro::waitFor(std::move(asking)), std::nullopt);

    // Half a cent is too little for an "Exact" button, so none is built.
    QCoro::Task<std::optional<double>> empty =
        showAmountKeypad(till.host.screen(), QString(), QStringLiteral("Cash"), 0.005, 0);
    keypad = qobject_cast<AmountKeypadDialog*>(till.host.topRoute()->content());
    QVERIFY(!keypad->findChild<QAbstractButton*>("amountQuick"));
    keypad->findChild<QAbstractButton*>("amountConfirm")->click();
    // Confirming an empty entry counts as 0, not as a cancel.
    QCOMPARE(QCoro::waitFor(std::move(empty)), std::optional<double>(0));
}

void TestCheckoutDialog::discountKeepsThreeDecimals() {
    CheckoutTill till;
    till.begin(200);
    QCoro::Task<void> asking = showDiscountDialog(till.host.screen(), till.container);
    auto* dialog = qobject_cast<DiscountDialog*>(till.host.topRoute()->content());
    QVERIFY(dialog);
    QVERIFY(dialog->percent());
    // Nothing has been set on this bill yet, so there is no discount to remove.
    QVERIFY(!dialog->findChild<QAbstractButton*>("discountRemove"));
    // The keys are found by object name, where the decimal key is called "point".
    for (const char* key : {"1", "0", "point", "1", "2", "5"})
        dialog->findChild<QAbstractButton*>(QStringLiteral("padKey_") + QLatin1String(key))->click();
    // The display keeps the third decimal. Cut to 10.12 the discount would be 20.24, while 10.125%
    // of 200 is the 20.25 of the preview.
    QCOMPARE(dialog->findChild<QLabel*>("discountDisplay")->text(), QStringLiteral("10.125"));
    QCOMPARE(dialog->findChild<QLabel*>("discountPreview")->text(),
             QStringLiteral("Takes 20.25 off this bill."));
    dialog->findChild<QAbstractButton*>("discountApply")->click();
    QCoro::waitFor(std::move(asking));
    // The state is read after the dialog's task has ended, so the discount is already applied.
    QCOMPARE(till.container.read(checkoutProvider).discountValue, 10.125);
    QVERIFY(till.container.read(checkoutProvider).isPercentage);
}

void TestCheckoutDialog::successShowsTheChange() {
    CheckoutTill till;
    // Made by hand and passed in directly, so no checkout has to run first. 100 paid on 99.99
    // leaves 0.01, which floating point holds only nearly; the text must still be exactly two
    // decimals.
    CheckoutState state{.subtotal = 99.99};
    state.payments = {PaymentItem{QStringLiteral("1"), QStringLiteral("Cash"), 100, QString()}};
    QCoro::Task<void> showing = showCheckoutSuccess(till.host.screen(), till.container, state, {}, QString(),
                                                    QStringLiteral("Counter sale"));
    QWidget* dialog = till.host.topRoute()->content();
    QCOMPARE(dialog->findChild<QWidget*>("successChange")->property("amount").toString(),
             QStringLiteral("0.01"));
    QStringList rows;
    for (QWidget* row : dialog->findChildren<QWidget*>("successRow"))
        rows << row->property("label").toString() + u'=' + row->property("amount").toString();
    QCOMPARE(rows, (QStringList{"Total=99.99", "Cash=100.00", "Paid=100.00"}));
    // With neither a table nor a bill number, the kind of sale stands alone.
    QCOMPARE(dialog->findChild<QLabel*>("successReference")->text(), QStringLiteral("Counter sale"));
    // A table takes the place of the kind: "Dine in" does not appear once T4 is known.
    QCOMPARE(CheckoutSuccessDialog::_reference(QStringLiteral("Dine in"), QStringLiteral("57"),
                                               QStringLiteral("T4")),
             QStringLiteral("Table T4  ·  Bill 57"));
    QTest::keyClick(dialog, Qt::Key_Escape); // only "Done" closes it
    QVERIFY(till.host.anyRouteOpen());
    dialog->findChild<QAbstractButton*>("successDone")->click();
    QCoro::waitFor(std::move(showing));
}

// An estimate is printed from a checkout that already has a tender. The printed copy must show the
// bill unpaid, and the checkout itself must keep its payment, so the tender may be removed from a
// copy alone.
void TestCheckoutDialog::estimateLeavesTheTendersOff() {
    // Shared with the container, so the recorded bills can be read here after the dialogs have
    // used the service.
    auto print = std::make_shared<BillRecorder>();
    CheckoutTill till(2, print);
    PrintLine dal;
    dal.name = QStringLiteral("Dal Makhani");
    dal.quantity = 2;
    // Filled in before the first tile() call below, since that call opens the checkout with the
    // estimate as it stands then.
    till.estimate.lines = {dal};
    till.estimate.kindLabel = QStringLiteral("Dine in");
    till.estimate.tableName = QStringLiteral("T4");
    till.begin(840);
    // 10% of 840 takes off 84 and leaves 756, the sum the Cash tile then pays in full.
    till.checkout().setDiscount(10, true);
    QTest::mouseClick(till.tile(QStringLiteral("Cash")), Qt::LeftButton);
    QCOMPARE(till.container.read(checkoutProvider).payments.size(), 1);

    QTest::mouseClick(till.dialog()->findChild<QAbstractButton*>("printEstimate"), Qt::LeftButton);
    // Printing asks for the area first; no bill is sent until a tile is picked.
    QTRY_COMPARE(till.host.topRoute()->objectName(), QStringLiteral("printAreasRoute"));
    QWidget* areas = till.host.topRoute()->content();
    QCOMPARE(areas->findChild<QLabel*>("printAreasTitle")->text(), QStringLiteral("Print estimate"));
    QWidget* counter = areas->findChild<QWidget*>("printAreaTile");
    QVERIFY(counter);
    QTest::mouseClick(counter, Qt::LeftButton);
    // Waits for the recorder to be called, as the print may run on after the click returns.
    QTRY_COMPARE(print->bills.size(), 1);

    const BillRecorder::Bill& printed = print->bills.first();
    QVERIFY(printed.options.estimate);
    QVERIFY(printed.state.payments.isEmpty());
    // Still the whole bill to pay, the discount taken off.
    QCOMPARE(printed.state.discountAmount(), 84.0);
    QCOMPARE(printed.state.grandTotal(), 756.0);
    // The tender of 756 does not show in the printed state, and the grand total above still
    // carries the discount.
    QCOMPARE(printed.state.totalPaid(), 0.0);
    QCOMPARE(printed.lines.size(), 1);
    QCOMPARE(printed.lines.first().name, QStringLiteral("Dal Makhani"));
    QCOMPARE(printed.kindLabel, QStringLiteral("Dine in"));
    QCOMPARE(printed.tableName, std::optional<QString>(QStringLiteral("T4")));
    QCOMPARE(printed.options.to.size(), 1);
    // The one printer of the chosen area is the target, passed on with the job.
    QCOMPARE(printed.options.to.first().id, QStringLiteral("prn-counter"));
    // Nothing charged: the checkout keeps its tender.
    QCOMPARE(till.container.read(checkoutProvider).payments.size(), 1);
    QCOMPARE(till.container.read(checkoutProvider).payments.first().amount, 756.0);
}

KELVANE_TEST_MAIN(TestCheckoutDialog)
#include "test_checkout_dialog.moc"
