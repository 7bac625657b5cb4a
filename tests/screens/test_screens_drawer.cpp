// ctest-label: integration
// Pictures of the cash drawer in every look, against the fake restaurant server: the closed drawer and
// its float keypad, an open shift, cash in and out, a transfer, the close by total (short) and by
// notes (over) with its question, past shifts, a shift's day book and a settled bill. Every text shown
// must read against what is painted behind it.
#include "core/api/http_client.h"
#include "core/api/session_store_provider.h"
#include "core/reusable_widget/plain_label.h"
#include "core/state/provider_container.h"
#include "core/support/app_clock.h"
#include "core/support/async_runner.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "features/checkout/amount_keypad.h"
#include "features/drawer/cash_drawer.h"
#include "features/drawer/cash_move_panel.h"
#include "features/drawer/close_drawer_panel.h"
#include "features/drawer/day_book.h"
#include "features/drawer/drawer_history.h"
#include "features/drawer/past_session_panel.h"
#include "features/drawer/transfer_panel.h"
#include "platform/memory_secure_store.h"
#include "screens/server_scene.h"
#include "support/fake_server.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QLabel>
#include <QRegularExpression>

#include "support/test_main.h"

// One long walk through the drawer per look. The steps depend on each other: panels are opened
// from the drawer panel beneath them, and back() has to be called as often as panels were opened
// or the next tap looks for its button under the wrong one.
class TestScreensDrawer : public QObject, screens::ServerScene {
    Q_OBJECT

    QWidget* m_screen = nullptr;

    // Waits for the button, so it can follow straight after a step that opens a panel. A failed
    // check leaves only this helper: the test is marked as failed, but drawer() goes on with its
    // next line.
    void tap(const QString& name) {
        auto* button = waitFor<QAbstractButton>(name);
        QVERIFY2(button, qPrintable(name));
        button->click();
    }
    void back() { screens::closeTop(*m_host); }
    // Unreadable texts are gathered, not failed on at once, so one run yields the pictures of the
    // whole walk together with the full list of findings.
    void shoot(const QString& scene) { m_faint << screens::shoot(m_host.get(), scene); }
    // The colour of the arrow in the cash in or out header.
    ThemeColor arrowRole() {
        // The arrow is a label whose text is the icon's name, so it is found by that text in the
        // topmost route. The first match wins.
        for (PlainLabel* label : m_host->topRoute()->findChildren<PlainLabel*>())
            if (label->text() == QLatin1String("south_west") || label->text() == QLatin1String("north_east"))
                return label->role();
        // With no arrow in the panel an unset colour is returned in place of a theme role, for the
        // caller's comparison to judge.
        return QColor();
    }
    void openShiftOnServer();

private slots:
    void initTestCase() { startServer(); }
    void cleanupTestCase() { QVERIFY(screens::writeIndex(QString::fromLatin1(metaObject()->className()))); }
    // Runs before each data row, not once per slot. drawer() expects a closed drawer at its start,
    // although the row before it has put an open shift on the server.
    void init() { startOver(); }
    void cleanup() { closeEverything(); }

    void drawer_data() { screens::addLooks(); }
    void drawer();
};

// Takes the server's whole drawer record, replaces only "active" and stores it again, so the past
// shifts and whatever else the record holds stay as they were.
void TestScreensDrawer::openShiftOnServer() {
    QJsonObject drawer = m_server.data().value(QLatin1String("drawer")).toObject();
    // These figures decide the closing pictures. The cash expected is 5000 float plus 1200 in less
    // 250 out, which is 5950, and the counts keyed in later are chosen to fall below and above it.
    drawer[QLatin1String("active")] = QJsonObject{{"id", "sh-200"},
                                                  {"accountId", "acc-main-cash"},
                                                  {"accountName", "Main Cash"},
                                                  {"openingFloat", 5000},
                                                  {"openedAt", AppClock::nowUtc().toString(Qt::ISODate)},
                                                  {"cashIn", 1200},
                                                  {"cashOut", 250},
                                                  {"openedByName", "Asha Rai"},
                                                  {"openedShortBy", 40},
                                                  {"entries", QJsonArray()}};
    QVERIFY(m_server.setData(QStringLiteral("drawer"), drawer));
}

void TestScreensDrawer::drawer() {
    signIn();
    m_screen = openShell();

    // Detached, because the drawer's task lasts as long as the drawer is in use and the walk has
    // to go on meanwhile.
    runDetached(showCashDrawer(m_screen, c()), QStringLiteral("cash drawer"));
    QVERIFY(waitFor(QStringLiteral("drawerClosedCard")));
    // The card can be up before the suggested float has come from the server. Without this wait
    // the picture would differ from run to run.
    QTRY_VERIFY_WITH_TIMEOUT(find<QLabel>(QStringLiteral("suggestedFloat")), screens::kServerWaitMs);
    shoot(QStringLiteral("drawer-closed"));
    QCOMPARE(find(QStringLiteral("openDrawer"))->property("glyph").toString(), QStringLiteral("lock_open"));
    tap(QStringLiteral("openDrawer"));
    QVERIFY(waitFor<AmountKeypadDialog>(QStringLiteral("amountDialog")));
    shoot(QStringLiteral("drawer-open-float"));
    // The first call closes the float keypad and the second the drawer itself. The shift is then
    // put on the server with the drawer shut, and the fresh opening is what shows it.
    back();
    back();

    openShiftOnServer();
    runDetached(showCashDrawer(m_screen, c()), QStringLiteral("cash drawer"));
    QVERIFY(waitFor(QStringLiteral("actionCashIn")));
    QWidget* recent = waitFor(QStringLiteral("recentShifts"));
    QVERIFY(recent);
    QTRY_VERIFY_WITH_TIMEOUT(!recent->findChildren<QWidget*>(QStringLiteral("recentShift")).isEmpty(),
                             screens::kServerWaitMs);
    shoot(QStringLiteral("drawer-shift"));
    // Sampled near the left edge with the drawer already open, so this is the shade with one panel
    // up. It is the baseline for the darker shade expected once a second panel lies on top.
    const QRgb undimmed = m_host->grab().toImage().pixel(4, 450);

    tap(QStringLiteral("actionCashIn"));
    auto* cashIn = waitFor<CashMovePanel>(QStringLiteral("cashMovePanel"));
    QVERIFY(cashIn);
    // Pictured with the heads to choose from, fetched after the panel opens.
    QTRY_VERIFY_WITH_TIMEOUT(
        !cashIn->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^head_"))).isEmpty(),
        screens::kServerWaitMs);
    shoot(QStringLiteral("cash-in"));
    // A panel opened from the drawer panel dims the window once more.
    QVERIFY(qGray(m_host->grab().toImage().pixel(4, 450)) < qGray(undimmed));
    // Compares theme roles and not painted colours, so the same line holds in each look. Cash in
    // carries the success role and cash out, further down, the error role.
    QCOMPARE(arrowRole(), ThemeColor(&AppColorsTheme::success));
    back();

    tap(QStringLiteral("actionCashOut"));
    auto* move = waitFor<CashMovePanel>(QStringLiteral("cashMovePanel"));
    QVERIFY(move);
    // The tap waits for this head to arrive, so it needs no separate wait for the list as the
    // cash-in panel had. The keys then go in digit by digit, making 250.
    tap(QStringLiteral("head_fa-rent"));
    for (const char* key : {"2", "5", "0"})
        move->_key(QString::fromLatin1(key));
    shoot(QStringLiteral("cash-out"));
    QCOMPARE(arrowRole(), ThemeColor(&AppColorsTheme::error));
    back();

    tap(QStringLiteral("actionTransfer"));
    auto* transfer = waitFor<TransferPanel>(QStringLiteral("transferPanel"));
    QVERIFY(transfer);
    // The account paid from is the one the open shift belongs to in openShiftOnServer().
    tap(QStringLiteral("from_acc-main-cash"));
    tap(QStringLiteral("to_acc-bank"));
    for (const char* key : {"1", "5", "0", "0"})
        transfer->_key(QString::fromLatin1(key));
    shoot(QStringLiteral("transfer"));
    back();

    tap(QStringLiteral("actionClose"));
    auto* close = waitFor<CloseDrawerPanel>(QStringLiteral("closeDrawerPanel"));
    QVERIFY(close);
    // Keys in 4000 against the expected 5950, so the drawer is 1950 short.
    for (const char* key : {"4", "0", "0", "0"})
        close->_key(QString::fromLatin1(key));
    shoot(QStringLiteral("close-by-total-short"));
    // Counting switches to notes before any are entered: seven of 1000 and three of 50 make 7150,
    // which is 1200 over the expected 5950.
    close->setByNotes(true);
    close->_set(1000, 7);
    close->_set(50, 3);
    shoot(QStringLiteral("close-by-notes-over"));
    tap(QStringLiteral("countAndClose"));
    QVERIFY(waitFor(QStringLiteral("varianceDialog")));
    shoot(QStringLiteral("close-question"));
    // Closes the question and then the closing panel without confirming either, so the shift stays
    // open and the drawer panel is on top again for the next tap.
    back();
    back();

    tap(QStringLiteral("viewAllShifts"));
    auto* history = waitFor<DrawerHistoryPanel>(QStringLiteral("drawerHistoryPanel"));
    QVERIFY(history);
    QTRY_VERIFY_WITH_TIMEOUT(!history->findChildren<QWidget*>(QStringLiteral("shiftRow")).isEmpty(),
                             screens::kServerWaitMs);
    shoot(QStringLiteral("past-shifts"));
    tap(QStringLiteral("shiftRow"));
    QVERIFY(waitFor<DayBookPanel>(QStringLiteral("dayBookPanel")));
    QTRY_VERIFY_WITH_TIMEOUT(find<QLabel>(QStringLiteral("summaryOutcomeLabel")), screens::kServerWaitMs);
    shoot(QStringLiteral("day-book"));

    // Opened directly by its session id, with the panels before it still open underneath. The id
    // must be one the fake server knows, or the totals waited for below do not arrive.
    runDetached(showPastSession(m_screen, c(), QStringLiteral("ses-past-t3"), QStringLiteral("T3")),
                QStringLiteral("settled bill"));
    QVERIFY(waitFor<PastSessionPanel>(QStringLiteral("pastSessionPanel")));
    QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("pastTotals")), screens::kServerWaitMs);
    shoot(QStringLiteral("settled-bill"));
    QCOMPARE(find(QStringLiteral("printPastBill"))->property("glyph").toString(), QStringLiteral("print"));

    // Judged once at the very end, so an unreadable text in an early panel does not keep the later
    // ones from being pictured.
    QVERIFY2(m_faint.isEmpty(), qPrintable(m_faint.join(u'\n')));
}

KELVANE_TEST_MAIN(TestScreensDrawer)
#include "test_screens_drawer.moc"
