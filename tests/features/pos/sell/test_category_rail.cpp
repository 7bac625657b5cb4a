// ctest-label: widget
// The category rail as the cashier sees it: its order from the stored counts, choosing entries, and
// the height of an entry.

#include "features/auth/model/session_provider.h"
#include "features/pos/menu/model/menu_provider.h"
#include "features/pos/order/model/category_usage.h"
#include "features/pos/sell/category_rail.h"
#include "platform/memory_preference_store.h"
#include "platform/platform.h"

#include <QAbstractItemModel>
#include <QListView>
#include <QStyleOptionViewItem>
#include <QtTest>

#include <memory>
#include "support/test_main.h"

namespace {

// Preferences in memory for one test.
struct Preferences {
    // Declared before scoped, whose initialiser reads it. The test keeps its own share of the
    // store, so counts can still be written through it once the platform has been put in place.
    std::shared_ptr<MemoryPreferenceStore> store = std::make_shared<MemoryPreferenceStore>();
    // Copies the platform in force and swaps only its preference store, so the other services stay
    // as they were.
    ScopedPlatform scoped{[this] {
        Platform p = platform();
        p.preferenceStore = store;
        return p;
    }()};
};

// The id is the name behind "id-", so category "A" has the id "id-A"; the stored counts and the
// expected choices below rely on that form.
Menu menuOfCategories(const QStringList& names) {
    Menu menu;
    for (const QString& name : names)
        menu.categories.append({QStringLiteral("id-") + name, name});
    return menu;
}

// Member order matters: the preferences come first so that the rail reads the test's store, and
// the rail comes last so that it is destroyed before the container it was built on.
struct Rail {
    Preferences prefs;
    ProviderContainer container;
    ProviderContainer::Scope scope{container};
    std::unique_ptr<CategoryRail> rail;

    explicit Rail(const QStringList& stored = {}, const QStringList& categories = {"A", "B", "C"})
        : container({menuProvider.overrideWithValue(menuOfCategories(categories)),
                     sessionProvider.overrideWithValue(std::nullopt)}) {
        // An entry is a category name, one space and a count. "C 7" is saved as the integer 7
        // under the key of "id-C", while "C many" fails the number conversion and is saved as
        // text, giving the rail a value of the wrong kind. An entry without a space would have no
        // parts[1].
        for (const QString& entry : stored) {
            const QStringList parts = entry.split(QLatin1Char(' '));
            bool number = false;
            const qint64 count = parts[1].toLongLong(&number);
            const QString key = CategoryUsage::_key(QStringLiteral("id-") + parts[0]);
            [[maybe_unused]] const bool saved =
                number ? prefs.store->setInteger(key, count) : prefs.store->setText(key, parts[1]);
        }
        // Built only now, after the counts are in the store, and shown so that its rows have a
        // place to be clicked.
        rail = std::make_unique<CategoryRail>(container);
        rail->resize(160, 600);
        rail->show();
    }

    QStringList labels() const {
        QStringList list;
        for (int row = 0; row < rail->model()->rowCount(); ++row)
            list.append(rail->model()->index(row, 0).data().toString());
        return list;
    }
    // The choice is read from the model's check state, not from the view's selection.
    QStringList selectedLabels() const {
        QStringList list;
        for (int row = 0; row < rail->model()->rowCount(); ++row)
            if (rail->model()->index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked)
                list.append(rail->model()->index(row, 0).data().toString());
        return list;
    }
    // The row is looked up by its current label, so a tap works whatever the order. A failed check
    // here leaves only this helper; the calling test runs on, already marked as failed.
    void tap(const QString& label) {
        const int row = int(labels().indexOf(label));
        QVERIFY2(row >= 0, qPrintable(label));
        const QRect rect = rail->view()->visualRect(rail->model()->index(row, 0));
        QVERIFY(rect.isValid());
        QTest::mouseClick(rail->view()->viewport(), Qt::LeftButton, {}, rect.center());
    }
};

} // namespace

class TestCategoryRail : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls the _data slot first and then runs the slot of the same name once for each
    // row.
    void orderFromStoredCounts_data();
    void orderFromStoredCounts();
    void choosingEntries();
    void entryHeightFollowsWidth();
};

void TestCategoryRail::orderFromStoredCounts_data() {
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("labels");

    // B and C tie at 5 and keep their menu order; A follows with 0.
    QTest::newRow("B 5, C 5, A 0") << QStringList{"B 5", "C 5", "A 0"}
                                   << QStringList{"Quick order", "B", "C", "A"};
    QTest::newRow("no counts") << QStringList{} << QStringList{"Quick order", "A", "B", "C"};
    QTest::newRow("C ahead of B") << QStringList{"B 2", "C 7"} << QStringList{"Quick order", "C", "B", "A"};
    // One unreadable count sets aside the readable ones too: B's 5 would otherwise put it ahead of
    // A.
    QTest::newRow("an unreadable count keeps menu order")
        << QStringList{"B 5", "C many"} << QStringList{"Quick order", "A", "B", "C"};
}

void TestCategoryRail::orderFromStoredCounts() {
    QFETCH(QStringList, stored);
    QFETCH(QStringList, labels);
    Rail r(stored);
    QTRY_COMPARE(r.labels(), labels);
}

void TestCategoryRail::choosingEntries() {
    Rail r({"C 3"});
    QTRY_COMPARE(r.labels(), (QStringList{"Quick order", "C", "A", "B"}));
    QCOMPARE(r.selectedLabels(), QStringList{"Quick order"});
    int changes = 0;
    // The subscription is kept in a local so that it lasts to the end of the test. The choice
    // already held is not reported: the first tap brings the count to 1.
    Subscription counting =
        r.container.listen(selectedCategoryProvider,
                           [&](const std::optional<QString>*, const std::optional<QString>&) { ++changes; });

    r.tap("A");
    QCOMPARE(r.container.read(selectedCategoryProvider), std::optional<QString>("id-A"));
    QCOMPARE(r.selectedLabels(), QStringList{"A"});
    // Tapping the chosen entry again neither clears the choice nor tells the listeners, so the
    // count stays at 1.
    r.tap("A");
    QCOMPARE(changes, 1);

    // Quick order stands for no category, so the provider goes back to an empty optional.
    r.tap("Quick order");
    QCOMPARE(r.container.read(selectedCategoryProvider), std::optional<QString>());
    QCOMPARE(r.selectedLabels(), QStringList{"Quick order"});
    QCOMPARE(changes, 2);

    // Chosen elsewhere (a search clearing it, a restaurant change): the rail follows.
    r.container.set(selectedCategoryProvider, std::optional<QString>("id-C"));
    QCOMPARE(r.selectedLabels(), QStringList{"C"});
}

// An entry is as tall as its label's lines at the width asked: a long name takes three lines at a
// narrow width and one at a wide one, whichever width was asked first.
void TestCategoryRail::entryHeightFollowsWidth() {
    // A single category, found at row 1 because Quick order takes row 0.
    Rail r({}, {QStringLiteral("Starters and small plates to share")});
    const QAbstractItemDelegate* delegate = r.rail->view()->itemDelegate();
    const QModelIndex entry = r.rail->model()->index(1, 0);
    QCOMPARE(entry.data().toString(), QStringLiteral("Starters and small plates to share"));
    const auto heightAt = [&](int width) {
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, width, 10);
        return delegate->sizeHint(option, entry).height();
    };
    // The widths alternate on purpose: a height remembered for one width and handed out for the
    // other would fail one of the repeated checks.
    const int wide = heightAt(600);
    const int narrow = heightAt(90);
    QVERIFY2(narrow > wide, qPrintable(QStringLiteral("%1 at 90 px, %2 at 600 px").arg(narrow).arg(wide)));
    QCOMPARE(heightAt(600), wide);
    QCOMPARE(heightAt(90), narrow);
    QCOMPARE(heightAt(600), wide);
}

KELVANE_TEST_MAIN(TestCategoryRail)
#include "test_category_rail.moc"
