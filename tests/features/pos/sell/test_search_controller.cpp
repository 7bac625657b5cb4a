// ctest-label: widget
// Each mode's search box is published for the shell to type into, and goes with its field.

#include "features/pos/sell/search_controller.h"

#include <QLineEdit>
#include <QTest>

#include <memory>
#include "support/test_main.h"

class TestSearchController : public QObject {
    Q_OBJECT

private slots:
    void onePerMode();
};

void TestSearchController::onePerMode() {
    ProviderContainer c;
    auto field = std::make_unique<QLineEdit>();
    c.set(searchControllerProvider(PosMode::sell), QPointer<QLineEdit>(field.get()));
    QCOMPARE(c.read(searchControllerProvider(PosMode::sell)).data(), field.get());
    QVERIFY(c.read(searchControllerProvider(PosMode::tables)).isNull());
    field.reset(); // the box went: nothing usable is left behind
    QVERIFY(c.read(searchControllerProvider(PosMode::sell)).isNull());
}

KELVANE_TEST_MAIN(TestSearchController)
#include "test_search_controller.moc"
