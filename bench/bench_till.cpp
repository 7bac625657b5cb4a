// The till as a cashier feels it, end to end against the fake restaurant server over loopback HTTPS,
// offscreen: Enter on the PIN until the grid of a 20,000-item menu first paints (and the longest stall
// of the UI thread meanwhile), what the process holds with that menu shown, a search keystroke until
// the grid repaints, a cold start until the sign-in screen first paints, and a Send until the order's
// first byte is on the wire.
// Leaves out: exec, library loading and Qt's own start (its "cold start" begins in a running process).
//
// Needs node and tests/server/node_modules (scripts/deps). Times are medians of the repetitions.

#include "leaves_out.h"
#include "app/pos_app.h"
#include "app/root_switch.h"
#include "big_menu.h"
#include "core/api/session_store_provider.h"
#include "core/file_log/file_log.h"
#include "core/state/provider.h"
#include "features/pos/menu/model/menu_provider.h"
#include "features/pos/order/model/cart.h"
#include "features/pos/order/model/charge_request.h"
#include "features/pos/order/model/order_type.h"
#include "features/pos/sell/pos_search_box.h"
#include "platform/memory_secure_store.h"
#include "support/fake_server.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPixmapCache>
#include <QPointer>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <chrono>
#include <functional>
#include <memory>

KELVANE_BENCH_LEAVES_OUT("exec, library loading and Qt's own start (its \"cold start\" begins in a running process)");

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWaitMs = 60000;

FakeServer* g_server = nullptr;

// The server, once, with the big menu as its initial-data reply. The generator's own garbage is
// handed back before any till starts, so it does not count as the till's.
bool serveBigMenu() {
    static bool ready = [] {
        g_server = new FakeServer;
        if (!g_server->start()) {
            qWarning("fake server: %s", qPrintable(g_server->errorString()));
            return false;
        }
        g_server->applyToEnvironment();
        // Too big for a control call's body: handed over in a file.
        static QTemporaryFile file;
        if (!file.open() || file.write(big_menu::generatedReply()) < 0 || !file.flush()) {
            qWarning("cannot write the menu file");
            return false;
        }
        bool ok = false;
        g_server->control("POST", QStringLiteral("/reply-file"),
                          {{"file", file.fileName()}, {"path", "/pos-core/initial-data"}}, &ok);
        if (!ok) {
            qWarning("fake server: %s", qPrintable(g_server->errorString()));
            return false;
        }
        malloc_trim(0);
        return true;
    }();
    return ready;
}

// A loopback TCP relay in front of the fake server, on threads of its own, that notes when the first
// byte from the till arrives after it was armed: what "the request reached the server" means on the
// wire, whatever the UI thread is doing then.
class WireRelay {
public:
    explicit WireRelay(quint16 target) : m_target(target) {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int yes = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 16) != 0)
            return;
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_accepting = std::thread([this] { accept(); });
    }
    ~WireRelay() {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        if (m_accepting.joinable())
            m_accepting.join();
        for (std::thread& pump : m_pumps)
            pump.join();
    }

    quint16 port() const { return m_port; }
    void arm() {
        m_firstByte.store(Clock::time_point::min());
        m_armed = true;
    }
    // Runs the event loop until the first byte since arm() has come; false when none came within
    // kWaitMs. The loop sleeps in its wait as the till's own does and wakes when the byte is seen,
    // so a step of the send that needs the UI thread (Qt hands a request's body over from there)
    // runs at once, as it would in the till, not after a test helper's nap.
    bool waitForFirstByte() {
        QEventLoop loop;
        {
            const std::lock_guard lock(m_wakeMutex);
            m_wake = &loop;
        }
        QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
        if (!firstByte())
            loop.exec();
        {
            const std::lock_guard lock(m_wakeMutex);
            m_wake = nullptr;
        }
        return firstByte().has_value();
    }
    // The first byte since arm(); none yet.
    std::optional<Clock::time_point> firstByte() const {
        const Clock::time_point at = m_firstByte.load();
        return at == Clock::time_point::min() ? std::nullopt : std::optional(at);
    }

private:
    void accept() {
        while (!m_stop) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(m_target);
            if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            const int one = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            m_pumps.emplace_back([this, client, server] { pump(client, server); });
        }
    }

    void pump(int client, int server) {
        char buffer[64 * 1024];
        pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        while (!m_stop) {
            if (::poll(fds, 2, 100) < 0)
                break;
            bool closed = false;
            for (int i = 0; i < 2 && !closed; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t got = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                if (got <= 0) {
                    closed = true;
                    break;
                }
                if (i == 0 && m_armed.exchange(false)) {
                    m_firstByte.store(Clock::now());
                    const std::lock_guard lock(m_wakeMutex);
                    if (m_wake)
                        QMetaObject::invokeMethod(m_wake, &QEventLoop::quit, Qt::QueuedConnection);
                }
                for (ssize_t sent = 0; sent < got;) {
                    const ssize_t n = ::send(fds[1 - i].fd, buffer + sent, size_t(got - sent), MSG_NOSIGNAL);
                    if (n <= 0) {
                        closed = true;
                        break;
                    }
                    sent += n;
                }
            }
            if (closed)
                break;
        }
        ::close(client);
        ::close(server);
    }

    quint16 m_target;
    quint16 m_port = 0;
    int m_listener = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_armed{false};
    std::atomic<Clock::time_point> m_firstByte{Clock::time_point::min()};
    std::mutex m_wakeMutex;
    QEventLoop* m_wake = nullptr; // the loop waiting for the first byte
    std::thread m_accepting;
    std::vector<std::thread> m_pumps;
};

// Ends a wait on the first paint of a widget that `match` accepts, once that paint is done.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(std::function<bool(QObject*)> match) : m_match(std::move(match)) {
        qApp->installEventFilter(this);
    }
    ~FirstPaint() override { qApp->removeEventFilter(this); }

    // The moment the paint ended; none when it did not come within kWaitMs.
    std::optional<Clock::time_point> wait() {
        if (!m_done) {
            QTimer::singleShot(kWaitMs, &m_loop, &QEventLoop::quit);
            m_loop.exec();
        }
        return m_done;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen && m_match(watched)) {
            m_seen = true;
            // Queued: runs once the paint under way has returned.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_done = Clock::now();
                    m_loop.quit();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<bool(QObject*)> m_match;
    QEventLoop m_loop;
    bool m_seen = false;
    std::optional<Clock::time_point> m_done;
};

// The longest time the event loop did not come round, from a fine timer.
class StallMeter : public QObject {
public:
    StallMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kTickMs);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 gap = m_clock.nsecsElapsed();
            m_clock.restart();
            m_longest = std::max(m_longest, gap);
        });
        m_clock.start();
        m_timer.start();
    }
    double longestStallMs() const { return std::max<double>(0, double(m_longest) / 1e6 - kTickMs); }

private:
    static constexpr int kTickMs = 2;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

bool isGridViewport(QObject* object) {
    auto* view = object->parent() ? qobject_cast<QAbstractItemView*>(object->parent()) : nullptr;
    return view && view->objectName() == QLatin1String("menuGridView") && view->viewport() == object &&
           view->model() && view->model()->rowCount() > 0;
}

// One run of the till as main() starts it (the real window, theme and screens), over a store of its
// own.
struct Till {
    QTemporaryDir logDir;
    std::shared_ptr<MemorySecureStore> secure = std::make_shared<MemorySecureStore>();
    std::unique_ptr<PosApp> app;
    QPointer<RootSwitch> root;

    Till() {
        FileLog::setFolderResolver([this] { return logDir.path(); });
        PosApp::Options options;
        options.overrides.push_back(secureStorageProvider.overrideWith(
            [s = secure](Ref&) { return std::shared_ptr<SecureStore>(s); }));
        app = std::make_unique<PosApp>(std::move(options));
        app->showBootShape();
        app->build();
        root = app->root();
    }
    ~Till() {
        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    template <class W> W* find(const char* name) const {
        return root ? root->findChild<W*>(QLatin1String(name)) : nullptr;
    }

    // Up to the PIN typed on the sign-in screen; Enter is the caller's.
    QLineEdit* typeCredentials() {
        if (!QTest::qWaitFor(
                [this] {
                    QLineEdit* user = find<QLineEdit>("loginUsername");
                    return user && user->isVisible();
                },
                kWaitMs)) {
            qWarning("no sign-in screen");
            return nullptr;
        }
        app->window()->activateWindow();
        if (!QTest::qWaitForWindowActive(app->window()))
            qWarning("the window is not active");
        QLineEdit* user = find<QLineEdit>("loginUsername");
        QLineEdit* pin = find<QLineEdit>("loginPin");
        if (!pin) {
            qWarning("no PIN field");
            return nullptr;
        }
        QTest::keyClicks(user, QStringLiteral("cashier"));
        QTest::keyClicks(pin, QStringLiteral("1234"));
        return pin;
    }

    // Enter on the PIN until the grid with the menu first paints; the time, or none.
    std::optional<Clock::duration> signInToGrid(double* stallMs = nullptr) {
        QLineEdit* pin = typeCredentials();
        if (!pin)
            return std::nullopt;
        FirstPaint grid(isGridViewport);
        StallMeter stalls;
        const Clock::time_point start = Clock::now();
        QTest::keyClick(pin, Qt::Key_Return);
        const std::optional<Clock::time_point> painted = grid.wait();
        if (stallMs)
            *stallMs = stalls.longestStallMs();
        if (!painted) {
            qWarning("no grid; the root shows screen %d", root ? int(root->currentScreen()) : -1);
            return std::nullopt;
        }
        return *painted - start;
    }

    QLineEdit* sellSearch() const {
        if (!root)
            return nullptr;
        for (PosSearchBox* box : root->findChildren<PosSearchBox*>()) {
            if (box->mode() == PosMode::sell && box->isVisible())
                return box->field();
        }
        return nullptr;
    }
};

double residentMb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toDouble() / 1024;
    }
    return -1;
}

// Registered first: what the process holds with the menu shown, before any other run has grown it.
void BM_MenuShownResident(benchmark::State& state) {
    if (!serveBigMenu()) {
        state.SkipWithError("the fake server did not start");
        return;
    }
    for (auto _ : state) {
        Till till;
        if (!till.signInToGrid()) {
            state.SkipWithError("the grid did not show");
            return;
        }
        QTest::qWait(200); // deferred deletions and the late replies of the start
        state.counters["resident_MB"] = residentMb("VmRSS:");
        state.counters["peak_resident_MB"] = residentMb("VmHWM:");
    }
}
BENCHMARK(BM_MenuShownResident)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PinEnterToGrid(benchmark::State& state) {
    if (!serveBigMenu()) {
        state.SkipWithError("the fake server did not start");
        return;
    }
    double stall = 0;
    for (auto _ : state) {
        Till till;
        const std::optional<Clock::duration> took = till.signInToGrid(&stall);
        if (!took) {
            state.SkipWithError("the grid did not show");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(*took).count());
    }
    state.counters["ui_stall_ms"] = stall;
}
BENCHMARK(BM_PinEnterToGrid)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

// One keystroke into the selling screen's search box until the grid has repainted: typing "chicken",
// then taking it back key by key.
void BM_SearchKeystrokeToPaint(benchmark::State& state) {
    if (!serveBigMenu()) {
        state.SkipWithError("the fake server did not start");
        return;
    }
    Till till;
    if (!till.signInToGrid()) {
        state.SkipWithError("the grid did not show");
        return;
    }
    QLineEdit* field = till.sellSearch();
    if (!field) {
        state.SkipWithError("no search box on the selling screen");
        return;
    }
    QTest::qWait(200);
    const QString word = QStringLiteral("chicken");
    int step = 0;
    for (auto _ : state) {
        const int at = step++ % (2 * int(word.size()));
        FirstPaint grid(isGridViewport);
        const Clock::time_point start = Clock::now();
        if (at < word.size())
            QTest::keyClick(field, word.at(at).toLatin1());
        else
            QTest::keyClick(field, Qt::Key_Backspace);
        const std::optional<Clock::time_point> painted = grid.wait();
        if (!painted) {
            state.SkipWithError("the grid did not repaint");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(*painted - start).count());
    }
}
BENCHMARK(BM_SearchKeystrokeToPaint)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(56)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// From nothing to the sign-in screen's first paint with its picture: the container, the boot steps
// (the server's ping included) and the screen. The picture cache is emptied first, as at a start.
void BM_ColdStartToSignIn(benchmark::State& state) {
    if (!serveBigMenu()) {
        state.SkipWithError("the fake server did not start");
        return;
    }
    for (auto _ : state) {
        QPixmapCache::clear();
        FirstPaint brand([](QObject* o) { return o->objectName() == QLatin1String("loginBrand"); });
        const Clock::time_point start = Clock::now();
        std::optional<Clock::time_point> painted;
        {
            Till till;
            painted = brand.wait();
        }
        if (!painted) {
            state.SkipWithError("the sign-in screen did not paint");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(*painted - start).count());
    }
}
BENCHMARK(BM_ColdStartToSignIn)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// A takeaway order of one plain item: the click on the send button until the order's first byte
// reaches the server, through a relay on the wire. Everything the till would say before it (the
// ping, the menu, the floor plan) has gone by then.
void BM_SendClickToFirstByte(benchmark::State& state) {
    if (!serveBigMenu()) {
        state.SkipWithError("the fake server did not start");
        return;
    }
    WireRelay relay(g_server->httpsPort());
    if (!relay.port()) {
        state.SkipWithError("no relay");
        return;
    }
    const QByteArray direct = qgetenv("KELVANE_API_HOST");
    qputenv("KELVANE_API_HOST", QByteArray("127.0.0.1:") + QByteArray::number(relay.port()));
    {
        Till till;
        if (!till.signInToGrid()) {
            state.SkipWithError("the grid did not show");
            qputenv("KELVANE_API_HOST", direct);
            return;
        }
        auto* send = till.find<QAbstractButton>("billSendButton");
        const std::optional<MenuItem> plain = [&]() -> std::optional<MenuItem> {
            const Menu* menu = till.app->container().read(menuProvider).valueOrNull();
            if (!menu)
                return std::nullopt;
            for (const MenuItem& item : menu->quickMenu) {
                if (!item.needsChoice())
                    return item;
            }
            return std::nullopt;
        }();
        QTest::qWait(300);
        for (auto _ : state) {
            if (!send || !plain) {
                state.SkipWithError("no send button or no plain item");
                break;
            }
            ProviderContainer& c = till.app->container();
            c.notifier(orderTargetProvider).setType(PosOrderType::takeaway);
            c.notifier(cartProvider).add(*plain);
            if (!QTest::qWaitFor([&] { return send->isEnabled() && !c.read(chargeBusyProvider); }, kWaitMs)) {
                state.SkipWithError("the send button stayed off");
                break;
            }
            QTest::qWait(50); // the bill has painted its new line
            relay.arm();
            const Clock::time_point start = Clock::now();
            QTest::mouseClick(send, Qt::LeftButton);
            if (!relay.waitForFirstByte()) {
                state.SkipWithError("the order never left");
                break;
            }
            state.SetIterationTime(std::chrono::duration<double>(*relay.firstByte() - start).count());
            // The send ends (its toast, the kitchen ticket's attempt) before the next one.
            if (!QTest::qWaitFor([&] { return !c.read(chargeBusyProvider); }, kWaitMs)) {
                state.SkipWithError("the send never ended");
                break;
            }
            QTest::qWait(100);
        }
    }
    qputenv("KELVANE_API_HOST", direct);
}
BENCHMARK(BM_SendClickToFirstByte)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The till's settings and log go to a folder of the run, not the user's.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_server;
    return 0;
}
