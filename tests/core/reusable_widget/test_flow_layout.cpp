// ctest-label: widget
// Where a flow of fixed-size entries breaks into rows, and that an entry wider than the row keeps a
// row of its own instead of overflowing onto the next one.
#include "core/reusable_widget/flow_layout.h"

#include "support/test_main.h"
#include <QTest>
#include <QWidget>

#include <algorithm>

class TestFlowLayout : public QObject {
    Q_OBJECT

private slots:
    void wrapsAtTheWidth_data();
    void wrapsAtTheWidth();
};

void TestFlowLayout::wrapsAtTheWidth_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<QList<int>>("rows"); // each entry's row
    QTest::addColumn<int>("height");
    // Three entries 100 wide with 10 between them: 320 holds all three.
    QTest::newRow("exact fit") << 320 << QList<int>{0, 0, 0} << 20;
    QTest::newRow("one short") << 319 << QList<int>{0, 0, 1} << 44;
    QTest::newRow("one per row") << 150 << QList<int>{0, 1, 2} << 68;
    QTest::newRow("narrower than an entry") << 60 << QList<int>{0, 1, 2} << 68;
}

void TestFlowLayout::wrapsAtTheWidth() {
    QFETCH(int, width);
    QFETCH(QList<int>, rows);
    QFETCH(int, height);
    QWidget host;
    auto* flow = new FlowLayout(&host, 10, 4);
    QList<QWidget*> entries;
    for (int i = 0; i < 3; ++i) {
        auto* entry = new QWidget(&host);
        entry->setFixedSize(100, 20);
        flow->addWidget(entry);
        entries << entry;
    }
    auto* hidden = new QWidget(&host);
    hidden->setFixedSize(500, 50);
    flow->addWidget(hidden);
    hidden->hide(); // takes no room
    QCOMPARE(flow->heightForWidth(width), height);
    flow->setGeometry(QRect(0, 0, width, height));
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(entries.at(i)->y(), rows.at(i) * 24);
        QVERIFY(entries.at(i)->geometry().right() < std::max(width, 100));
    }
    flow->clear();
    QCOMPARE(flow->count(), 0);
    QVERIFY(host.findChildren<QWidget*>().isEmpty());
}

KELVANE_TEST_MAIN(TestFlowLayout)
#include "test_flow_layout.moc"
