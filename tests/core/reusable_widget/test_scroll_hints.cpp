// ctest-label: widget
#include "core/reusable_widget/scroll_hints.h"

#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include "support/test_main.h"

namespace {

// Puts a scroll area under ScrollHints and checks when the hints appear, how they follow growing
// content and where a tap on an arrow ends up. The fixture sets the content height, which gives
// the scroll bar a range of content height minus this viewport, and the tests move the bar or tap
// and then read the hints and the bar's value. Layout and arrow scrolling take time, so those
// results are waited for, while a value set directly on the bar must show in the hints at once.
constexpr int kViewport = 300;

struct Fixture {
    QWidget window;
    QScrollArea* area;
    QWidget* content;
    ScrollHints* hints;

    explicit Fixture(int contentHeight) {
        area = new QScrollArea;
        // Without a frame the viewport gets the full 300 px, which the expected ranges rely on.
        area->setFrameShape(QFrame::NoFrame);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The content is stretched to the viewport but not below its minimum height: 100 becomes
        // 300 with nothing to scroll, and 1000 stays 1000 with a range of 700.
        area->setWidgetResizable(true);
        content = new QWidget;
        content->setMinimumHeight(contentHeight);
        area->setWidget(content);
        hints = new ScrollHints(area, ScrollHints::kDefaultStep, &window);
        hints->setGeometry(0, 0, 240, kViewport);
        window.resize(240, kViewport);
        window.show();
        settle();
    }

    QScrollBar* bar() const { return area->verticalScrollBar(); }

    // Lets the layouts run and the update scheduled after them happen.
    static void settle() {
        // Work done in one pass can post events that are handled in the next.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // A tap where the arrow's button sits, found by the window like a real tap, so a hint that lets
    // taps through is skipped.
    void clickArrow(bool top) {
        // One strip height in from the top or bottom edge, and x = 120 is the middle of the 240 px
        // width.
        const int y = top ? ScrollHints::kStripHeight : kViewport - ScrollHints::kStripHeight;
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, hints->mapTo(&window, QPoint(120, y)));
    }
};

} // namespace

class TestScrollHints : public QObject {
    Q_OBJECT

private slots:
    void hintsFollowTheOffset_data();
    void hintsFollowTheOffset();
    void contentThatGrowsShowsTheBottomHint();
    void arrowScrollsByTheStepWithinTheRange_data();
    void arrowScrollsByTheStepWithinTheRange();
    void hiddenHintLetsTapsThrough();
};

void TestScrollHints::hintsFollowTheOffset_data() {
    QTest::addColumn<int>("contentHeight");
    QTest::addColumn<int>("offset"); // from the top; -n means n short of the end
    QTest::addColumn<bool>("up");
    QTest::addColumn<bool>("down");

    QTest::newRow("fits its viewport") << kViewport << 0 << false << false;
    QTest::newRow("overflows, at the top") << 1000 << 0 << false << true;
    // Up to 2 px from an edge counts as being at it, and the hint appears from 3 px on. The same
    // margin holds at the end.
    QTest::newRow("2 past the top") << 1000 << 2 << false << true;
    QTest::newRow("3 past the top") << 1000 << 3 << true << true;
    QTest::newRow("in the middle") << 1000 << 350 << true << true;
    QTest::newRow("3 short of the end") << 1000 << -3 << true << true;
    QTest::newRow("2 short of the end") << 1000 << -2 << true << false;
    QTest::newRow("at the end") << 1000 << -0 << true << false;
}

void TestScrollHints::hintsFollowTheOffset() {
    QFETCH(int, contentHeight);
    QFETCH(int, offset);
    QFETCH(bool, up);
    QFETCH(bool, down);

    Fixture fixture(contentHeight);
    QCOMPARE(fixture.bar()->maximum(), std::max(0, contentHeight - kViewport));
    // -0 is plain 0 for an int, so the sign cannot tell the end from the top and the row's name
    // has to. With a range of 700, an offset of -3 becomes 697.
    const bool fromEnd = offset < 0 || QByteArray(QTest::currentDataTag()) == "at the end";
    fixture.bar()->setValue(fromEnd ? fixture.bar()->maximum() + offset : offset);
    QCOMPARE(fixture.hints->canScrollUp(), up);
    QCOMPARE(fixture.hints->canScrollDown(), down);
}

void TestScrollHints::contentThatGrowsShowsTheBottomHint() {
    Fixture fixture(100);
    QVERIFY(!fixture.hints->canScrollDown());
    // The spy is attached after the fixture has settled, so it counts only what the growth causes.
    // A single signal means that the hints did not report the same change twice.
    QSignalSpy changed(fixture.hints, &ScrollHints::hintsChanged);
    fixture.content->setMinimumHeight(900);
    QTRY_VERIFY(fixture.hints->canScrollDown());
    QCOMPARE(fixture.bar()->value(), 0);
    QCOMPARE(changed.count(), 1);
}

void TestScrollHints::arrowScrollsByTheStepWithinTheRange_data() {
    QTest::addColumn<int>("start"); // -n means n short of the end
    QTest::addColumn<bool>("top");
    QTest::addColumn<int>("expected"); // -1 for the end

    // The rows follow from a step of 220: 100 + 220 = 320 and 500 - 220 = 280.
    QTest::newRow("down by the step") << 100 << false << 320;
    // The range is 1500 - 300 = 1200, so this starts at 1100. A full step would reach 1320 and has
    // to stop at 1200, just as 50 - 220 stops at 0.
    QTest::newRow("down, 100 before the end: exactly to the end") << -100 << false << -1;
    QTest::newRow("up by the step") << 500 << true << 280;
    QTest::newRow("up, near the top: exactly to the top") << 50 << true << 0;
}

void TestScrollHints::arrowScrollsByTheStepWithinTheRange() {
    QFETCH(int, start);
    QFETCH(bool, top);
    QFETCH(int, expected);

    Fixture fixture(1500);
    QScrollBar* bar = fixture.bar();
    bar->setValue(start < 0 ? bar->maximum() + start : start);
    fixture.clickArrow(top);
    const int target = expected < 0 ? bar->maximum() : expected;
    QTRY_COMPARE(bar->value(), target);
    // And it rests there: the scroll does not carry on past its target.
    QTRY_VERIFY(!fixture.hints->isScrolling());
    QCOMPARE(bar->value(), target);
}

void TestScrollHints::hiddenHintLetsTapsThrough() {
    Fixture fixture(1200);
    // The row covers the spot under the top arrow. It is added after the window was shown, so it
    // stays hidden until show() is called on it.
    auto* row = new QPushButton(QStringLiteral("first row"), fixture.content);
    row->setGeometry(0, 0, 240, 60);
    row->show();
    int rowTaps = 0;
    connect(row, &QPushButton::clicked, row, [&rowTaps] { ++rowTaps; });

    // At the top the top hint is hidden: the first row takes the tap under its arrow.
    QVERIFY(!fixture.hints->canScrollUp());
    fixture.clickArrow(true);
    QCOMPARE(rowTaps, 1);
    QCOMPARE(fixture.bar()->value(), 0);

    // Scrolled, the arrow is there and takes the tap itself.
    fixture.bar()->setValue(10);
    QVERIFY(fixture.hints->canScrollUp());
    fixture.clickArrow(true);
    // From 10 a step up is cut off at 0, and the row's count of 1 shows that this tap did not
    // reach it as well.
    QTRY_COMPARE(fixture.bar()->value(), 0);
    QCOMPARE(rowTaps, 1);
}

KELVANE_TEST_MAIN(TestScrollHints)
#include "test_scroll_hints.moc"
