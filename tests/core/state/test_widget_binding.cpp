// ctest-label: widget
#include "core/state/provider.h"

#include <QLabel>
#include <QPointer>
#include <QTest>

#include <memory>
#include "support/test_main.h"

using namespace std::chrono_literals;

namespace {

const auto greetingProvider = StateProvider<QString>([](Ref&) { return QStringLiteral("Hello"); });

// A widget that shows a provider the way screens do.
class GreetingLabel final : public QLabel {
public:
    // No container is passed to watch here, so a ProviderContainer::Scope must be active before a
    // label is constructed. The counter behind updates must outlive the label.
    explicit GreetingLabel(int* updates) {
        watch(this, greetingProvider, [this, updates](const QString& text) {
            setText(text);
            ++*updates;
        });
    }
};

} // namespace

class TestWidgetBinding : public QObject {
    Q_OBJECT

private slots:
    void watchShowsNowAndOnEveryChange() {
        ProviderContainer c;
        ProviderContainer::Scope scope(c);
        int updates = 0;
        GreetingLabel label(&updates);
        QCOMPARE(label.text(), QStringLiteral("Hello"));
        c.set(greetingProvider, QStringLiteral("Table 4"));
        QCOMPARE(label.text(), QStringLiteral("Table 4"));
        // One update comes from watch delivering "Hello" during construction, the other from the
        // set.
        QCOMPARE(updates, 2);
    }

    void bindingEndsWithItsOwner_data() {
        QTest::addColumn<int>("end"); // 0 delete a QObject, 1 delete a QWidget, 2 delete the binding alone
        QTest::newRow("QObject destroyed") << 0;
        QTest::newRow("QWidget destroyed") << 1;
        QTest::newRow("binding deleted early") << 2;
    }
    void bindingEndsWithItsOwner() {
        QFETCH(int, end);
        const auto counter = StateProvider<int>([](Ref&) { return 0; }).autoDispose();
        // Declared before the container, which holds a pointer to it, so that it is destroyed
        // after the container.
        ManualTimerSource timers;
        ProviderContainer c({}, &timers);
        std::unique_ptr<QObject> owner = end == 1 ? std::make_unique<QWidget>() : std::make_unique<QObject>();
        QList<QPair<int, int>> changes;
        int values = 0;
        watch(c, owner.get(), counter, [&](const int&) { ++values; });
        StateBinding* binding = listenTo(c, owner.get(), counter, [&](const int* previous, const int& next) {
            // Dereferencing previous relies on listenTo staying silent at registration: the first
            // call is the change from 0 to 1, when an earlier value exists.
            changes.append({*previous, next});
        });
        c.set(counter, 1);
        QCOMPARE(changes, (QList<QPair<int, int>>{{0, 1}}));
        // Unlike listenTo, watch also reported the initial 0, so it has counted two values where
        // changes has one entry.
        QCOMPARE(values, 2);

        if (end == 2) {
            // Ends only the listenTo binding; the watch on the same owner stays active.
            delete binding;
        } else {
            owner.reset();
        }
        c.set(counter, 2);
        QCOMPARE(changes.size(), 1);
        // With the owner alive, watch sees 0, 1 and 2; with the owner gone it stops after 0 and 1.
        QCOMPARE(values, end == 2 ? 3 : 2);
        // In the early-delete case the remaining watch still holds the provider, so disposal can't
        // be expected there.
        if (end != 2) {
            // The listens really ended: nothing keeps the provider any more.
            timers.advance(0ms);
            QVERIFY(!c.exists(counter));
        }
    }

    void currentContainerFollowsScopes() {
        QVERIFY(!ProviderContainer::currentOrNull());
        // Outside any scope, current() throws where currentOrNull() returns null.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, ProviderContainer::current());
        ProviderContainer outer;
        ProviderContainer inner;
        {
            ProviderContainer::Scope a(outer);
            {
                ProviderContainer::Scope b(inner);
                QCOMPARE(&ProviderContainer::current(), &inner);
                QObject owner;
                QStringList heard;
                watch(&owner, greetingProvider, [&](const QString& text) { heard << text; });
                listenTo(&owner, greetingProvider, [&](const QString* previous, const QString& next) {
                    heard << *previous + "->" + next;
                });
                inner.set(greetingProvider, QStringLiteral("Hi"));
                // The watch gives "Hello" at once, then "Hi" on the set; listenTo registered
                // second, so its "Hello->Hi" comes last.
                QCOMPARE(heard, (QStringList{"Hello", "Hi", "Hello->Hi"}));
                // Both calls used the innermost container alone, leaving the outer one without
                // this provider.
                QVERIFY(!outer.exists(greetingProvider));
            }
            // Leaving the inner block restores the enclosing scope's container rather than
            // clearing it.
            QCOMPARE(&ProviderContainer::current(), &outer);
        }
        QVERIFY(!ProviderContainer::currentOrNull());
    }
};

KELVANE_TEST_MAIN(TestWidgetBinding)
#include "test_widget_binding.moc"
