// The model download over loopback: a 256 MiB body from a fake hub (sizes by HEAD, no digest) and from a
// fake registry (sha256 checked while it streams). Reports the throughput and the longest time the
// main thread's event loop went without a turn, since every step of a download runs on it.
#include "Intelligence/ModelDownloader.h"
#include "Platform/SettingsKeys.h"
#include "Platform/SettingsStore.h"
#include "support/BenchMain.h"
#include "support/TestHttpServer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

using namespace tallowpin;

namespace {

// 268,435,456 bytes; the same constant sizes the body, fills in the registry manifest and gives
// the throughput.
constexpr qint64 bodyBytes = 256ll * 1024 * 1024;

const QByteArray& bigBody()
{
    // Built on the first call and kept until exit, so both benchmarks serve the same bytes and the
    // fill is paid once.
    static const QByteArray bytes = [] {
        QByteArray out(bodyBytes, Qt::Uninitialized);
        // The 64-bit index matters: the last product, 268,435,455 * 31, is about 8.3 billion and
        // would overflow an int. The pattern repeats every 253 bytes, so it does not line up with
        // power-of-two chunks; index 9 gives 279 % 253 = 26.
        for (qint64 i = 0; i < bodyBytes; ++i)
            out[i] = char(i * 31 % 253);
        return out;
    }();
    return bytes;
}

// The prefix and 64 lowercase hex digits, used unchanged both as a layer's digest in the manifest
// and as the last part of its blob path.
QString digestOf(const QByteArray& bytes)
{
    return QStringLiteral("sha256:")
        + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

void download(benchmark::State& state, bool registry)
{
    QTemporaryDir settings;
    QTemporaryDir models;
    // Comes before the first settings write, so that the model name and base address go to the
    // temporary folder.
    SettingsStore::useDirectory(settings.path());
    test::TestHttpServer server;
    const QByteArray projector = "projector";
    if (registry) {
        SettingsKeys::write(SettingsKeys::visionModel, QStringLiteral("bench:1"));
        SettingsKeys::write(SettingsKeys::modelRegistryBase, server.url(QString()));
        // Hashed during setup, so this pass over the body is not part of the measured time.
        const QString model = digestOf(bigBody());
        const QString small = digestOf(projector);
        server.setBody(QStringLiteral("/v2/library/bench/manifests/1"),
                       QStringLiteral(R"({"layers":[{"mediaType":"a.model","digest":"%1","size":%2},)"
                                      R"({"mediaType":"a.projector","digest":"%3","size":%4}]})")
                           .arg(model)
                           .arg(bodyBytes)
                           .arg(small)
                           .arg(projector.size())
                           .toUtf8());
        server.setBody(QStringLiteral("/v2/library/bench/blobs/") + model, bigBody());
        server.setBody(QStringLiteral("/v2/library/bench/blobs/") + small, projector);
    } else {
        SettingsKeys::write(SettingsKeys::visionModel, QStringLiteral("qwen3-vl:4b"));
        SettingsKeys::write(SettingsKeys::modelHubBase, server.url(QString()));
        server.setBody(
            QStringLiteral("/unsloth/Qwen3-VL-4B-Instruct-GGUF/resolve/main/Qwen3-VL-4B-Instruct-Q4_K_M.gguf"),
            bigBody());
        server.setBody(QStringLiteral("/unsloth/Qwen3-VL-4B-Instruct-GGUF/resolve/main/mmproj-F16.gguf"), projector);
    }
    ModelDownloader::Options options;
    options.folder = models.filePath(QStringLiteral("VisionModel"));
    options.policy = FetchPolicy::admittingLoopback();
    options.stopServer = [] {};
    ModelDownloader downloader(options);

    double longestGapMs = 0;
    bool ok = true;
    for (auto _ : state) {
        // Each iteration starts without the files of the one before, which could otherwise spare
        // it the transfer.
        QDir(options.folder).removeRecursively();
        QElapsedTimer turn;
        QTimer ticker;
        // A zero-interval timer fires once per turn of the event loop, so the time between two
        // ticks is the length of a turn: 12,000,000 ns count as 12 ms. The maximum is kept across
        // all iterations.
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestGapMs = std::max(longestGapMs, turn.nsecsElapsed() / 1e6);
            turn.restart();
        });
        ticker.start(0);
        turn.start();
        downloader.start();
        while (downloader.isRunning())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        ticker.stop();
        // One failed iteration keeps this false, whatever the later ones do.
        ok = ok && downloader.phase() == ModelDownloader::Phase::completed();
    }
    if (!ok)
        state.SkipWithError("the download did not complete");
    // With the 9-byte projector, an iteration counts 268,435,465 bytes.
    state.SetBytesProcessed(state.iterations() * (bodyBytes + projector.size()));
    state.counters["longest event-loop gap ms"] = longestGapMs;
}

void BM_DirectDownload(benchmark::State& state)
{
    download(state, false);
}
void BM_RegistryDownloadWithDigest(benchmark::State& state)
{
    download(state, true);
}

BENCHMARK(BM_DirectDownload)
    ->Name("ModelDownloader/256 MiB from the hub")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_RegistryDownloadWithDigest)
    ->Name("ModelDownloader/256 MiB from the registry, sha256 checked")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}   // namespace

int main(int argc, char** argv)
{
    // Has to exist before a benchmark runs, as the timer and the event processing depend on it.
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
