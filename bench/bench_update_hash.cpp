// Verifying a downloaded update: the SHA-256 of a 100 MB file, read as a stream the way the update
// service reads it (on the thread pool, awaited from the event loop). Goal: at least 400 MB/s.
// Leaves out: the download: the file is already on disk and in the page cache.

#include "leaves_out.h"
#include "features/update/model/update_hash.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

KELVANE_BENCH_LEAVES_OUT("the download: the file is already on disk and in the page cache");

namespace {

constexpr qint64 kSize = 100LL * 1000 * 1000;

void BM_Sha256Of100MB(benchmark::State& state) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("update.zip"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the temporary file");
            return;
        }
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qsizetype i = 0; i < block.size(); ++i)
            block[i] = char((i * 131) & 0xff);
        for (qint64 written = 0; written < kSize; written += block.size())
            file.write(block.constData(), std::min<qint64>(block.size(), kSize - written));
    }
    for (auto _ : state) {
        const std::optional<QString> digest = QCoro::waitFor(sha256OfFile(path));
        if (!digest)
            state.SkipWithError("the file could not be hashed");
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}
// Real time: the hashing runs on a pool thread while the caller waits.
BENCHMARK(BM_Sha256Of100MB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
