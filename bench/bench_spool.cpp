// The print spool over the real preference file: restoring a stored queue of 1,000 tickets of 2 KB,
// and adding one ticket to a queue of 1,000 with the write that must finish before the call returns.

#include "core/state/timer_source.h"
#include "core/support/app_clock.h"
#include "features/printing/model/print_spool.h"
#include "platform/memory_secure_store.h"
#include "platform/platform.h"
#include "platform/settings_preference_store.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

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

void BM_SpoolRestore1000(benchmark::State& state) {
    Folder folder;
    const QStringList texts = storedQueue();
    ManualTimerSource timers;
    for (auto _ : state) {
        state.PauseTiming();
        {
            SettingsPreferenceStore seed(folder.file());
            (void)seed.setTextList(PrintSpool::kStoreKey, texts);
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
BENCHMARK(BM_SpoolRestore1000)->Unit(benchmark::kMillisecond);

void BM_SpoolAddOneTo1000(benchmark::State& state) {
    Folder folder;
    ManualTimerSource timers;
    {
        SettingsPreferenceStore seed(folder.file());
        (void)seed.setTextList(PrintSpool::kStoreKey, storedQueue());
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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    AppClock::setForTest(QDateTime(QDate(2024, 5, 6), QTime(12, 0)));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
