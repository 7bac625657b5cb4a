// The kitchen tickets of a 20-line order, from the print call to the last byte handed to two
// loopback printers (socket down, so straight through the spool). The printers run on a thread of
// their own, and the figure is the CPU time of the till's thread alone ("cpu_wall_ms" adds the
// printers' and the kernel's share back as wall time).
// Leaves out: waits (the headline is thread CPU time, so time spent blocked or in the printers never shows).

#include "leaves_out.h"
#include "receipt_printer_answer.h"
#include "core/api/session_store.h"
#include "core/file_log/file_log.h"
#include "core/socket/pos_socket.h"
#include "core/socket/pos_socket_provider.h"
#include "core/state/timer_source.h"
#include "core/support/app_clock.h"
#include "features/auth/model/session_provider.h"
#include "features/printing/model/print_service.h"
#include "features/printing/model/print_spool.h"
#include "features/printing/model/printers.h"
#include "features/printing/model/ticket_settings.h"
#include "platform/memory_preference_store.h"
#include "platform/memory_secure_store.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>

// Kitchen tickets go through the real print service and spool to two TCP servers inside this
// process, one for the kitchen and one for the bar. Provider overrides supply the hub link, the
// printers, the settings and the socket, and the printers must be listening first because the
// overrides take their port numbers. Each pass waits for the print call to finish, reports the CPU
// time used by the calling thread, and checks that both tickets were sent. The log folder resolver
// is global state, set before the loop and cleared after it.
KELVANE_BENCH_LEAVES_OUT("waits (the headline is thread CPU time, so time spent blocked or in the printers never shows)");

namespace {

constexpr int kLines = 20;

// The clock belongs to the calling thread, so only the difference between two readings on the same
// thread means anything. A reading of 2 s and 500,000,000 ns becomes 2.5.
double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// A receipt printer on loopback that reads and drops everything, on its own thread.
class PrinterThread : public QThread {
public:
    // Blocks until run() has stored the port, so port() is valid as soon as the constructor
    // returns.
    PrinterThread() {
        start();
        m_ready.acquire();
    }
    // Ends the event loop and then waits for run() to return, because a QThread must not be
    // destroyed while it is still running.
    ~PrinterThread() override {
        quit();
        wait();
    }
    quint16 port() const { return m_port; }
    qint64 received() const { return m_received.load(); }

protected:
    void run() override {
        // Created inside run() so that the server and its sockets belong to this thread and are
        // served by its event loop.
        QTcpServer server;
        // Port 0 lets the system choose a free port, so both printers can listen at the same time.
        server.listen(QHostAddress::LocalHost, 0);
        m_port = server.serverPort();
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                // One answer object per connection, shared with the read handler, so it lasts
                // across all the reads a ticket may arrive in.
                auto answer = std::make_shared<ReceiptPrinterAnswer>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, answer] {
                    const QByteArray read = socket->readAll();
                    m_received += read.size();
                    if (const QByteArray said = answer->after(read); !said.isEmpty())
                        socket->write(said);
                });
                // Deferred deletion, since the socket is still emitting its own signal here.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // Released only after the port is stored. A connection made before exec() starts waits in
        // the listen queue until the loop picks it up.
        m_ready.release();
        exec();
    }

private:
    QSemaphore m_ready;
    // Written once before the semaphore is released and only read afterwards, so it needs no lock.
    quint16 m_port = 0;
    std::atomic<qint64> m_received{0};
};

// Reports that no hub serves elsewhere and answers a submission at once. All three streams come
// from one channel on which nothing is ever sent, so no hub event reaches the spool.
class NoHubLink final : public SpoolLink {
public:
    bool hubServesElsewhere() override { return false; }
    QCoro::Task<QString> submit(OrderedJson) override { co_return QStringLiteral("none"); }
    BroadcastStream<QJsonObject> printReceived() override { return m_events.stream(); }
    BroadcastStream<QJsonObject> printResult() override { return m_events.stream(); }
    BroadcastStream<QJsonObject> printFallback() override { return m_events.stream(); }
    void announcePrintedHere(const QString&) override {}

private:
    BroadcastChannel<QJsonObject> m_events;
};

PosPrinter printer(const QString& id, quint16 port, const QString& areaId, const QString& areaName) {
    PosPrinter p;
    p.id = id;
    p.name = areaName + QStringLiteral(" printer");
    p.ip = QStringLiteral("127.0.0.1");
    p.port = port;
    p.areaId = areaId;
    p.areaName = areaName;
    return p;
}

// Even indexes go to the kitchen and odd ones to the bar, ten lines each, which makes two tickets.
// Sizes and notes fall on even indexes only, so the bar's ticket has just the add-ons of indexes 5
// and 15. Index 0 carries everything: size, add-ons and note.
QList<PrintLine> order() {
    QList<PrintLine> lines;
    for (int i = 0; i < kLines; ++i) {
        PrintLine line;
        line.name = QStringLiteral("Dish number %1 with a longer name").arg(i + 1);
        line.quantity = 1 + i % 3;
        line.variant = i % 4 == 0 ? std::optional<QString>(QStringLiteral("Large")) : std::nullopt;
        line.modifiers = i % 5 == 0 ? QStringList{QStringLiteral("Extra cheese"), QStringLiteral("2x Raita")}
                                    : QStringList{};
        line.note = i % 6 == 0 ? std::optional<QString>(QStringLiteral("no onion")) : std::nullopt;
        line.areaIds = {i % 2 == 0 ? QStringLiteral("pa-kitchen") : QStringLiteral("pa-bar")};
        lines.append(line);
    }
    return lines;
}

void BM_PrintKitchenTickets20Lines(benchmark::State& state) {
    // Declared first so that the folder is removed last, after the log has been flushed.
    QTemporaryDir logs;
    FileLog::setFolderResolver([path = logs.path()] { return path; });
    Platform platform;
    platform.preferenceStore = std::make_shared<MemoryPreferenceStore>();
    ScopedPlatform scoped(platform);
    PrinterThread kitchen;
    PrinterThread bar;
    ManualTimerSource timers;
    auto offline =
        std::make_shared<PosSocket>(std::make_shared<SessionStore>(std::make_shared<MemorySecureStore>()));
    ProviderContainer container(
        {spoolLinkProvider.overrideWithValue(std::shared_ptr<SpoolLink>(std::make_shared<NoHubLink>())),
         printersProvider.overrideWithValue(
             QList<PosPrinter>{printer("prn-kitchen", kitchen.port(), "pa-kitchen", "Kitchen"),
                               printer("prn-bar", bar.port(), "pa-bar", "Bar")}),
         billSettingsProvider.overrideWithValue(BillSettings{}),
         kotSettingsProvider.overrideWithValue(KotSettings{}), posSocketProvider.overrideWithValue(offline)},
        &timers);
    PosSession session;
    session.name = QStringLiteral("Asha Rai");
    session.restaurantId = QStringLiteral("rst-1");
    container.set(sessionProvider, session);
    std::shared_ptr<PrintService> print = container.read(printServiceProvider);
    // Read for its effect alone: the spool exists before the first timed pass.
    container.read(printSpoolProvider);
    const QList<PrintLine> lines = order();

    double wall = 0;
    int number = 0;
    for (auto _ : state) {
        // A new number each pass gives ord-1, ord-2 and so on, so no pass repeats an earlier
        // order.
        const QString kot = QString::number(++number);
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuSeconds();
        // waitFor runs an event loop on this thread until the task finishes, so whatever that loop
        // handles counts in the CPU figure too.
        const PrintOutcome outcome =
            QCoro::waitFor(print->kot(lines, QStringLiteral("ord-") + kot, std::nullopt, kot,
                                      QStringLiteral("Dine in"), QStringLiteral("T4")));
        state.SetIterationTime(threadCpuSeconds() - cpuStart);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        // One ticket per area makes two. A queued ticket would mean that a different path was
        // timed, so the run is stopped; SkipWithError does not leave the loop by itself.
        if (outcome.sent != 2 || outcome.queued != 0) {
            state.SkipWithError("the tickets did not reach both printers");
            break;
        }
    }
    // Mean wall time per pass: 0.03 s over 10 passes gives 3 ms. The lower bound of 1 avoids
    // dividing by zero.
    state.counters["cpu_wall_ms"] =
        benchmark::Counter(wall * 1000 / double(std::max<int64_t>(1, state.iterations())));
    FileLog::flush();
    FileLog::setFolderResolver({});
}
// Manual time makes the framework use the seconds given to SetIterationTime, so every completed
// pass has to report them.
BENCHMARK(BM_PrintKitchenTickets20Lines)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Fixes the clock before any ticket is made, so the time of day does not vary between runs.
    AppClock::setForTest(QDateTime(QDate(2024, 5, 6), QTime(12, 0)));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
