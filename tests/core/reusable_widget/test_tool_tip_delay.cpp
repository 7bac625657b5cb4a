// ctest-label: widget
// unity-build: own unit
// A tool tip on its own delay: nothing before the pointer rests, the tip after it, gone when the
// pointer leaves; the platform's own tip never comes instead.
#include "core/reusable_widget/tool_tip_delay.h"

#include "support/test_main.h"
#include <QEnterEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QTest>
#include <QToolTip>

class TestToolTipDelay : public QObject {
    Q_OBJECT

private slots:
    void showsAfterTheDelayAndHidesOnLeave() {
        QLabel target(QStringLiteral("Excellent"));
        target.setToolTip(QStringLiteral("42 ms"));
        target.resize(120, 30);
        target.show();
        QVERIFY(QTest::qWaitForWindowExposed(&target));
        QCOMPARE(toolTipDelayOf(&target), -1);
        setToolTipDelay(&target, 60);
        QCOMPARE(toolTipDelayOf(&target), 60);

        // The platform's own tip request is taken over.
        QTRY_VERIFY(!QToolTip::isVisible());
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), target.mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(&target, &help);
        QVERIFY(!QToolTip::isVisible());

        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), target.mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(&target, &enter);
        QVERIFY(!QToolTip::isVisible());
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("42 ms"));

        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&target, &leave);
        QTRY_VERIFY(!QToolTip::isVisible());
    }

    void leavingBeforeTheDelayShowsNothing() {
        QTRY_VERIFY(!QToolTip::isVisible());
        QLabel target(QStringLiteral("Good"));
        target.setToolTip(QStringLiteral("150 ms"));
        target.show();
        QVERIFY(QTest::qWaitForWindowExposed(&target));
        setToolTipDelay(&target, 30);
        QTest::qWait(20); // the platform's own enter, if the pointer happens to be there
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), target.mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(&target, &enter);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&target, &leave);
        QTest::qWait(80);
        QVERIFY(!QToolTip::isVisible());
    }
};

KELVANE_TEST_MAIN(TestToolTipDelay)
#include "test_tool_tip_delay.moc"
