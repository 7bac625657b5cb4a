// ctest-label: unit
// Broadcast streams of the live socket: delivery from the event loop, in order, only to the listeners
// of the moment, and the end of the stream.
#include "core/socket/broadcast_channel.h"

#include <QtTest>

#include "core/support/async_runner.h"

#include <memory>
#include <stdexcept>
#include "support/test_main.h"

// Checks that add() only queues a value for whoever listens at that moment, and that the event
// loop hands it over later. The QTRY macros run that loop until the expected values are there. To
// show that a listener hears nothing, a test waits for another one that does hear the value, or
// runs the loop itself, and then looks at the silent one. Subscriptions are kept in named
// variables because destroying one cancels it.
class TestBroadcastChannel : public QObject {
    Q_OBJECT

private slots:
    void deliversLaterAndInOrder() {
        BroadcastChannel<int> channel;
        QList<int> seen;
        const StreamSubscription sub = channel.stream().listen([&](const int& v) { seen << v; });
        channel.add(1);
        channel.add(2);
        channel.add(3);
        QVERIFY(seen.isEmpty()); // never from inside add()
        QTRY_COMPARE(seen, (QList<int>{1, 2, 3}));
    }

    void reachesOnlyTheListenersOfTheMoment() {
        BroadcastChannel<int> channel;
        QList<int> early;
        QList<int> late;
        const StreamSubscription a = channel.stream().listen([&](const int& v) { early << v; });
        channel.add(1); // nobody else listens yet, and nothing is kept for later
        const StreamSubscription b = channel.stream().listen([&](const int& v) { late << v; });
        channel.add(2);
        // The later listener is waited for; by then the earlier one is expected to have both
        // values.
        QTRY_COMPARE(late, QList<int>{2});
        QCOMPARE(early, (QList<int>{1, 2}));

        // With no listener at all, 7 is lost and not replayed to the one that comes before 8.
        BroadcastChannel<int> unheard;
        unheard.add(7);
        QList<int> after;
        const StreamSubscription c = unheard.stream().listen([&](const int& v) { after << v; });
        unheard.add(8);
        QTRY_COMPARE(after, QList<int>{8});
    }

    void cancelStopsWhatIsOnItsWay() {
        BroadcastChannel<int> channel;
        QList<int> cancelled;
        QList<int> kept;
        StreamSubscription gone = channel.stream().listen([&](const int& v) { cancelled << v; });
        auto dropped = std::make_unique<StreamSubscription>(
            channel.stream().listen([&](const int& v) { cancelled << v; }));
        const StreamSubscription stays = channel.stream().listen([&](const int& v) { kept << v; });
        channel.add(1);
        // The value is already queued for all three listeners here, so cancelling has to stop a
        // delivery that is under way.
        gone.cancel();
        dropped.reset(); // destroying a subscription cancels it
        QVERIFY(!gone.isActive());
        // Once the remaining listener has the value, the cancelled ones would have had it too.
        QTRY_COMPARE(kept, QList<int>{1});
        QVERIFY(cancelled.isEmpty());
        QCOMPARE(channel.listenerCount(), 1);
    }

    // A listener that throws is caught on our side of the event loop: the others still hear the value,
    // the error reaches the uncaught-error hook, and nothing unwinds through Qt's frames.
    void aThrowingListenerKeepsTheValueFromNoOther() {
        QStringList reported;
        setUncaughtErrorHook(
            [&](const QString& what, const QString& message) { reported << what + ": " + message; });
        BroadcastChannel<int> channel;
        QList<int> other;
        const StreamSubscription first =
            channel.stream().listen([](const int&) { throw std::runtime_error("listener broke"); });
        const StreamSubscription second = channel.stream().listen([&](const int& v) { other << v; });
        channel.add(1);
        channel.add(2);
        QTRY_COMPARE(other, (QList<int>{1, 2}));
        // One report for each value: a listener that throws stays subscribed.
        QCOMPARE(reported,
                 (QStringList{"stream listener: listener broke", "stream listener: listener broke"}));
        // The hook writes to a local list, so it must not outlive the test.
        setUncaughtErrorHook({});
    }

    void listenerMayCancelItselfWhileHearing() {
        BroadcastChannel<int> channel;
        QList<int> self;
        QList<int> other;
        // Declared empty first, so that the callback can name the subscription it is about to be
        // stored in.
        StreamSubscription first;
        first = channel.stream().listen([&](const int& v) {
            self << v;
            first.cancel();
        });
        const StreamSubscription second = channel.stream().listen([&](const int& v) { other << v; });
        channel.add(1);
        channel.add(2);
        QTRY_COMPARE(other, (QList<int>{1, 2}));
        // 2 was already queued when hearing 1 cancelled the subscription, and is still held back.
        QCOMPARE(self, QList<int>{1});
    }

    void closeEndsEveryListenerOnceAfterItsValues() {
        BroadcastChannel<QString> channel;
        QStringList seen;
        int ends = 0;
        // The end goes into the same list as the values, so the list shows their order.
        const StreamSubscription sub =
            channel.stream().listen([&](const QString& v) { seen << v; }, [&] { seen << "end", ++ends; });
        channel.add("a");
        channel.close();
        channel.close();
        channel.add("b"); // after the end: nowhere
        QTRY_COMPARE(ends, 1);
        QCOMPARE(seen, (QStringList{"a", "end"}));
        QVERIFY(channel.isClosed());
        QCOMPARE(channel.listenerCount(), 0);

        bool lateEnd = false;
        const StreamSubscription late =
            channel.stream().listen([](const QString&) {}, [&] { lateEnd = true; });
        // Listening to a closed channel still brings the end, but not from inside listen().
        QVERIFY(!lateEnd);
        QTRY_VERIFY(lateEnd);
        // One more turn of the loop, in which a second end for the first listener would show.
        QCoreApplication::processEvents();
        QCOMPARE(ends, 1);
    }

    void channelGoneBeforeDelivery() {
        QList<int> seen;
        StreamSubscription sub;
        {
            // The channel dies with its value still queued, before the loop has run, while the
            // subscription lives on.
            BroadcastChannel<int> channel;
            sub = channel.stream().listen([&](const int& v) { seen << v; });
            channel.add(1);
        }
        QCoreApplication::processEvents();
        QVERIFY(seen.isEmpty());
        sub.cancel(); // after the channel: harmless
    }
};

KELVANE_TEST_GUILESS_MAIN(TestBroadcastChannel)
#include "test_broadcast_channel.moc"
