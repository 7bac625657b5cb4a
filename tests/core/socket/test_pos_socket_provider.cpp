// ctest-label: unit
#include "core/socket/pos_socket_provider.h"

#include "core/api/session_store.h"
#include "core/api/session_store_provider.h"
#include "platform/memory_secure_store.h"

#include <QtTest>
#include "support/test_main.h"

namespace {

// Records when the socket's connection stream ends. The end callback captures this, so an Ends
// must stay where it was built and not be copied or moved.
struct Ends {
    bool done = false;
    StreamSubscription subscription;
    explicit Ends(const PosSocket& socket)
        : subscription(socket.connection().listen([](const bool&) {}, [this] { done = true; })) {}
};

} // namespace

class TestPosSocketProvider : public QObject {
    Q_OBJECT

    std::shared_ptr<SessionStore> newStore() {
        return std::make_shared<SessionStore>(std::make_shared<MemorySecureStore>());
    }

private slots:
    void oneSocketForTheRun() {
        auto store = newStore();
        // Held by pointer so the test can destroy it midway, while its own shared_ptr keeps the
        // socket alive for the checks that follow.
        auto container = std::make_unique<ProviderContainer>(
            std::vector<Override>{sessionStoreProvider.overrideWithValue(store)});
        const std::shared_ptr<PosSocket> socket = container->read(posSocketProvider);
        QVERIFY(socket);
        QCOMPARE(container->read(posSocketProvider).get(), socket.get());
        QVERIFY(!socket->socket()); // nothing connects until the sync listener says so

        Ends ends(*socket);
        container.reset();
        QTRY_VERIFY(ends.done);
        // With its container gone the socket no longer connects: connect() finishes with false.
        QVERIFY(!QCoro::waitFor(socket->connect("rst-1")));
    }

    void aNewStoreEndsTheOldSocket() {
        // A factory rather than a fixed value, so invalidating the provider yields a different
        // store.
        ProviderContainer container({sessionStoreProvider.overrideWith(
            [](Ref&) { return std::make_shared<SessionStore>(std::make_shared<MemorySecureStore>()); })});
        const std::shared_ptr<PosSocket> first = container.read(posSocketProvider);
        Ends ends(*first);
        container.invalidate(sessionStoreProvider);
        const std::shared_ptr<PosSocket> second = container.read(posSocketProvider);
        // first is still held, so its address cannot be reused and differing pointers prove a new
        // socket.
        QVERIFY(second.get() != first.get());
        QTRY_VERIFY(ends.done);
    }
};

KELVANE_TEST_GUILESS_MAIN(TestPosSocketProvider)
#include "test_pos_socket_provider.moc"
