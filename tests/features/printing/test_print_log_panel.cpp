// ctest-label: widget
// The print log panel: its width, the error colour of failing lines, and Copy and Clear.

#include "features/printing/print_log_panel.h"

#include "core/file_log/file_log.h"

#include "support/test_main.h"
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

// Checks the panel's two static rules from tables, without building a widget, and then drives one
// real panel through a whole round: empty, two lines logged, copied, cleared. The panel and
// logPrint() share nothing but the container, so the rows and buttons have to follow the log
// provider. FileLog's folder resolver points at a temporary folder from before the first test
// until after the last.
class TestPrintLogPanel : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;

private slots:
    void initTestCase() {
        FileLog::setFolderResolver([this] { return m_folder.path(); });
    }
    // The resolver captures this object, so it is replaced before the object goes.
    void cleanupTestCase() { FileLog::setFolderResolver({}); }

    // The usual row is 55% of the window: 1440 gives 792. The same share of 800 would be 440,
    // which is raised to 520, and of 2560 it would be 1408, which is cut to 900.
    void widthIsMostOfTheWindowWithinLimits_data() {
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("width");
        QTest::newRow("narrow") << 800 << 520;
        QTest::newRow("usual") << 1440 << 792;
        QTest::newRow("wide") << 2560 << 900;
    }
    void widthIsMostOfTheWindowWithinLimits() {
        QFETCH(int, window);
        QFETCH(int, width);
        QCOMPARE(PrintLogPanel::widthFor(window), width);
    }

    void failuresAreTold_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("failure");
        QTest::newRow("could not reach") << "could not reach 10.0.0.9:9100" << true;
        QTest::newRow("failed") << "send failed: reset" << true;
        QTest::newRow("declined") << "the hub declined it" << true;
        QTest::newRow("error") << "socket error" << true;
        // This line and the next tell of a fallback to printing here, so they do not count as
        // failures even though the hub did not do the job.
        QTest::newRow("hub went quiet") << "hub went quiet 90s; printing here" << false;
        QTest::newRow("no hub took it") << "no hub took it; printing here" << false;
        QTest::newRow("case counts") << "Could Not reach" << false;
    }
    void failuresAreTold() {
        QFETCH(QString, message);
        QFETCH(bool, failure);
        QCOMPARE(PrintLogPanel::looksLikeAFailure(message), failure);
    }

    void copyAndClear() {
        ProviderContainer container;
        PrintLogPanel panel(container);
        auto* copy = panel.findChild<QPushButton*>("printLogCopy");
        auto* clear = panel.findChild<QToolButton*>("printLogClear");
        QVERIFY(copy && clear);
        QVERIFY(!copy->isEnabled() && !clear->isEnabled());
        // The panel is never shown, so isVisible() would be false for any child. isHidden() tells
        // whether the label itself was hidden.
        QVERIFY(!panel.findChild<QLabel*>("printLogEmpty")->isHidden());

        logPrint(container, "ledger", "could not reach 10.0.0.9:9100", QString("tkt-1"));
        logPrint(container, "spool", "printed");
        QVERIFY(copy->isEnabled() && clear->isEnabled());
        QCOMPARE(panel.findChildren<QLabel*>("printLogMessage").size(), 2);
        // The newest line comes first, so "printed", logged second, is at the top. The copied text
        // has the same order and ends with the older line, its ticket in brackets.
        QCOMPARE(panel.findChildren<QLabel*>("printLogMessage").first()->text(), QString("printed"));

        QTest::mouseClick(copy, Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), container.notifier(printLogProvider).asText());
        QVERIFY(QApplication::clipboard()->text().endsWith("could not reach 10.0.0.9:9100  [tkt-1]"));

        QTest::mouseClick(clear, Qt::LeftButton);
        QVERIFY(container.read(printLogProvider).isEmpty());
        // Looked up right after the click with no wait, so the rows must already be out of the
        // panel's child tree.
        QVERIFY(panel.findChildren<QLabel*>("printLogMessage").isEmpty());
        QVERIFY(!copy->isEnabled());
    }
};

KELVANE_TEST_MAIN(TestPrintLogPanel)
#include "test_print_log_panel.moc"
