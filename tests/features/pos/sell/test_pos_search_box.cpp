// ctest-label: widget
// The search box of a mode: it reports every edit, clears with its button, and publishes its field
// for the shell only while it is on screen.

#include "core/state/provider.h"
#include "features/pos/sell/pos_search_box.h"
#include "features/pos/sell/search_controller.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include "support/test_main.h"

namespace {

struct Screen {
    ProviderContainer container;
    QWidget window;
    QStringList changes;
    QPushButton* elsewhere;

    Screen() {
        new QVBoxLayout(&window);
        elsewhere = new QPushButton(QStringLiteral("Elsewhere"), &window);
        window.layout()->addWidget(elsewhere);
        window.resize(600, 300);
    }

    PosSearchBox* addBox(PosMode mode) {
        auto* box = new PosSearchBox(
            container, mode, QStringLiteral("Search the menu"),
            [this](const QString& text) { changes << text; }, &window);
        window.layout()->addWidget(box);
        return box;
    }
    bool showActive() {
        window.show();
        QApplication::setActiveWindow(&window);
        return QTest::qWaitForWindowActive(&window);
    }
    QLineEdit* published(PosMode mode) { return container.read(searchControllerProvider(mode)).data(); }
    QWidget* publishedFocus(PosMode mode) { return container.read(searchFieldFocusProvider(mode)).data(); }
};

} // namespace

class TestPosSearchBox : public QObject {
    Q_OBJECT

private slots:
    void typingAndClearingReportTheText();
    void publishesOnceOnScreenForItsModeOnly();
    void aLaterBoxTakesOverAndTheEarlierOneLeavesItAlone();
    void aBoxHiddenBeforeItsFirstFramePublishesNothing();
};

void TestPosSearchBox::typingAndClearingReportTheText() {
    Screen s;
    PosSearchBox* box = s.addBox(PosMode::sell);
    QVERIFY(s.showActive());
    QCOMPARE(box->field()->placeholderText(), QStringLiteral("Search the menu"));
    box->field()->setFocus();
    QTest::keyClicks(box->field(), QStringLiteral("  la"));
    QCOMPARE(s.changes, (QStringList{" ", "  ", "  l", "  la"})); // as typed, not trimmed
    auto* clear = box->field()->findChild<QToolButton*>();
    QVERIFY(clear);
    QTRY_VERIFY(clear->isVisible());
    QTest::mouseClick(clear, Qt::LeftButton);
    QCOMPARE(box->field()->text(), QString());
    QCOMPARE(s.changes.last(), QString());
}

void TestPosSearchBox::publishesOnceOnScreenForItsModeOnly() {
    Screen s;
    PosSearchBox* box = s.addBox(PosMode::tables);
    QVERIFY(!s.published(PosMode::tables)); // not before it is on screen
    QVERIFY(s.showActive());
    QTRY_COMPARE(s.published(PosMode::tables), box->field());
    QCOMPARE(s.publishedFocus(PosMode::tables), box->field());
    QVERIFY(!s.published(PosMode::sell));
    QVERIFY(!s.publishedFocus(PosMode::takeaway));
    delete box;
    QVERIFY(!s.published(PosMode::tables));
    QVERIFY(!s.publishedFocus(PosMode::tables));
}

void TestPosSearchBox::aLaterBoxTakesOverAndTheEarlierOneLeavesItAlone() {
    Screen s;
    PosSearchBox* first = s.addBox(PosMode::sell);
    QVERIFY(s.showActive());
    QTRY_COMPARE(s.published(PosMode::sell), first->field());
    PosSearchBox* second = s.addBox(PosMode::sell);
    second->show();
    QTRY_COMPARE(s.published(PosMode::sell), second->field());
    QCOMPARE(s.publishedFocus(PosMode::sell), second->field());
    delete first;
    QCOMPARE(s.published(PosMode::sell), second->field());
    QCOMPARE(s.publishedFocus(PosMode::sell), second->field());
}

void TestPosSearchBox::aBoxHiddenBeforeItsFirstFramePublishesNothing() {
    Screen s;
    PosSearchBox* box = s.addBox(PosMode::sell);
    s.window.show();
    box->hide(); // gone again before the deferred publish runs
    QCoreApplication::processEvents();
    QVERIFY(!s.published(PosMode::sell));
    QVERIFY(!s.publishedFocus(PosMode::sell));
}

KELVANE_TEST_MAIN(TestPosSearchBox)
#include "test_pos_search_box.moc"
