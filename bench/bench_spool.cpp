// The print spool over the real preference folder: restoring a stored queue of 1,000 tickets of 2 KB
// (as compacted, with a change to every ticket and as many removed ones still in the journal, and
// none held yet, so that the restore holds and stores them all),
// adding one ticket to a queue of 1,000 with the write that must finish before the call returns, the
// one-time move of a queue an older till kept in the preference file, and sending one ticket to a
// printer on loopback with every journal write the send makes (into an empty queue and beside 1,000
// held tickets).
// Leaves out: a cold start (it runs warm: files in the page cache, code and time zone data loaded, the
// folder, the printer and the spool made before the clock starts).

#include "leaves_out.h"
#include "receipt_printer_answer.h"
#include "core/state/timer_source.h"
#include "core/support/app_clock.h"
#include "features/printing/model/print_spool.h"
#include "features/printing/model/spool_store.h"
#include "platform/memory_secure_store.h"
#include "platform/platform.h"
#include "platform/settings_preference_store.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

KELVANE_BENCH_LEAVES_OUT("a cold start (it runs warm: files in the page cache, code and time zone data loaded)");

namespace {

constexpr int kJobs = 1000;

PrintJob ticket(int i) {
    QByteArray bytes(2048, '\0');
    for (int b = 0; b < bytes.size(); ++b)
        bytes[b] = char(32 + (b * 7 + i) % 90);
    PrintJob job = PrintJob::make(QStringLiteral("order:%1:p7").arg(i), QStringLiteral("KOT"),
                                  QStringLiteral("KOT %1").arg(i), QStringLiteral("Kitchen"),
                                  QStringLiteral("127.0.0.1"), 9, QStringLiteral("Kitchen"), bytes,
                                  AppClock::now(), true);
    job.held = true; // nothing is attempted while measuring
    return job;
}

QStringList storedQueue() {
    QStringList texts;
    for (int i = 0; i < kJobs; ++i)
        texts.append(QString::fromUtf8(ticket(i).toStoredText()));
    return texts;
}

QByteArrayList journal(bool withHistory, bool held = true) {
    QByteArrayList lines;
    for (int i = 0; i < kJobs; ++i) {
        if (withHistory) {
            PrintJob gone = ticket(kJobs + i);
            lines.append(gone.toStoredText());
            lines.append(SpoolStore::removalLine(gone.id));
            PrintJob first = ticket(i);
            first.attempts = 0;
            first.held = false;
            lines.append(first.toStoredText());
        }
        PrintJob job = ticket(i);
        job.attempts = withHistory || !held ? 3 : 0;
        job.held = held;
        lines.append(job.toStoredText());
    }
    return lines;
}

struct Folder {
    QTemporaryDir dir;
    QString file() const { return dir.path() + QStringLiteral("/preferences.ini"); }
    Platform platform(std::shared_ptr<PreferenceStore> store) const {
        Platform p;
        const QString path = dir.path();
        p.localAppDataFolder = [path] { return path; };
        p.preferenceStore = std::move(store);
        p.secureStore = std::make_shared<MemorySecureStore>();
        return p;
    }
};

void restore(benchmark::State& state, const std::function<void(SettingsPreferenceStore&)>& seed) {
    Folder folder;
    ManualTimerSource timers;
    for (auto _ : state) {
        state.PauseTiming();
        {
            SettingsPreferenceStore store(folder.file());
            seed(store);
        }
        state.ResumeTiming();
        auto store = std::make_shared<SettingsPreferenceStore>(folder.file());
        auto platform = std::make_unique<ScopedPlatform>(folder.platform(store));
        auto container = std::make_unique<ProviderContainer>(std::vector<Override>{}, &timers);
        container->read(printSpoolProvider);
        while (container->read(printSpoolProvider).jobs.size() < kJobs)
            QCoreApplication::processEvents();
        benchmark::DoNotOptimize(container->read(printSpoolProvider).jobs.size());
        state.PauseTiming();
        container.reset();
        platform.reset();
        state.ResumeTiming();
    }
}

void BM_SpoolRestore1000(benchmark::State& state) {
    const QByteArrayList lines = journal(false);
    restore(state, [&lines](SettingsPreferenceStore& store) {
        (void)store.replaceJournal(PrintSpool::kStoreKey, lines);
    });
}
BENCHMARK(BM_SpoolRestore1000)->Unit(benchmark::kMillisecond);

// Replayed, then rewritten compacted.
void BM_SpoolRestore1000WithHistory(benchmark::State& state) {
    const QByteArrayList lines = journal(true);
    restore(state, [&lines](SettingsPreferenceStore& store) {
        (void)store.replaceJournal(PrintSpool::kStoreKey, lines);
    });
}
BENCHMARK(BM_SpoolRestore1000WithHistory)->Unit(benchmark::kMillisecond);

// The queue of a till whose printer was away: none held yet, so the restore holds them all and stores
// that before it answers.
void BM_SpoolRestore1000Unheld(benchmark::State& state) {
    const QByteArrayList lines = journal(false, false);
    restore(state, [&lines](SettingsPreferenceStore& store) {
        (void)store.replaceJournal(PrintSpool::kStoreKey, lines);
    });
}
BENCHMARK(BM_SpoolRestore1000Unheld)->Unit(benchmark::kMillisecond);

// Once per till: read from the preference file, written to the journal, removed from the file.
void BM_SpoolMoveOlderQueue1000(benchmark::State& state) {
    const QStringList texts = storedQueue();
    restore(state, [&texts](SettingsPreferenceStore& store) {
        QFile::remove(store.journalPath(PrintSpool::kStoreKey));
        (void)store.setTextList(PrintSpool::kStoreKey, texts);
    });
}
BENCHMARK(BM_SpoolMoveOlderQueue1000)->Unit(benchmark::kMillisecond);

void BM_SpoolAddOneTo1000(benchmark::State& state) {
    Folder folder;
    ManualTimerSource timers;
    {
        SettingsPreferenceStore seed(folder.file());
        (void)seed.replaceJournal(PrintSpool::kStoreKey, journal(false));
    }
    auto store = std::make_shared<SettingsPreferenceStore>(folder.file());
    ScopedPlatform platform(folder.platform(store));
    ProviderContainer container({}, &timers);
    container.read(printSpoolProvider);
    while (container.read(printSpoolProvider).jobs.size() < kJobs)
        QCoreApplication::processEvents();
    PrintSpool& spool = container.notifier(printSpoolProvider);
    const PrintJob extra = ticket(kJobs);
    for (auto _ : state) {
        spool.hold({extra});
        state.PauseTiming();
        spool.remove(extra.id);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SpoolAddOneTo1000)->Unit(benchmark::kMillisecond);

// A printer on loopback that reads every ticket to its end.
class ReadingPrinter {
public:
    ReadingPrinter() {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* connection = m_server.nextPendingConnection()) {
                auto answer = std::make_shared<ReceiptPrinterAnswer>();
                QObject::connect(connection, &QTcpSocket::readyRead, [connection, answer] {
                    if (const QByteArray said = answer->after(connection->readAll()); !said.isEmpty())
                        connection->write(said);
                });
                QObject::connect(connection, &QTcpSocket::disconnected, connection, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
};

void sendOne(benchmark::State& state, int beside) {
    Folder folder;
    ManualTimerSource timers;
    if (beside > 0) {
        SettingsPreferenceStore seed(folder.file());
        QByteArrayList lines = journal(false);
        (void)seed.replaceJournal(PrintSpool::kStoreKey, lines.mid(0, beside));
    }
    auto store = std::make_shared<SettingsPreferenceStore>(folder.file());
    ScopedPlatform platform(folder.platform(store));
    ProviderContainer container({}, &timers);
    container.read(printSpoolProvider);
    while (container.read(printSpoolProvider).jobs.size() < beside)
        QCoreApplication::processEvents();
    PrintSpool& spool = container.notifier(printSpoolProvider);
    ReadingPrinter printer;
    PrintJob job = ticket(kJobs + 1);
    job.held = false;
    job.relayable = false;
    job.port = printer.port();
    int sent = 0;
    for (auto _ : state) {
        job.id = QStringLiteral("send:%1").arg(++sent);
        const SendResult result = QCoro::waitFor(spool.send({job}));
        if (result.printed != 1)
            state.SkipWithError("the ticket did not print");
    }
}

void BM_SpoolSendOne(benchmark::State& state) {
    sendOne(state, 0);
}
BENCHMARK(BM_SpoolSendOne)->Unit(benchmark::kMillisecond);

void BM_SpoolSendOneBeside1000(benchmark::State& state) {
    sendOne(state, kJobs);
}
BENCHMARK(BM_SpoolSendOneBeside1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    AppClock::setForTest(QDateTime(QDate(2024, 5, 6), QTime(12, 0)));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
