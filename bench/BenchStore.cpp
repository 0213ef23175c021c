// Store benchmarks: merging batches of incoming posts into libraries of different sizes, reading one
// post, reading the whole library, opening a library (with its full-text alignment check).
// Every figure is also given as posts per second ("posts/s").

#include "Database/Database.h"
#include "Database/UpsertResult.h"
#include "support/LibraryFiles.h"
#include "support/LibraryGenerator.h"
#include "support/RawInsert.h"

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <random>

using namespace tallowpin;
using tallowpin::bench::LibraryFiles;
using tallowpin::bench::LibraryGenerator;
using tallowpin::bench::RawInsert;

namespace {

LibraryFiles* libraries = nullptr;

QString copyOfLibrary(int size)
{
    return libraries->copyOf(size);
}

void removeLibrary(const QString& path)
{
    LibraryFiles::remove(path);
}

void postsPerSecond(benchmark::State& state, qint64 postsPerIteration)
{
    state.counters["posts/s"] =
        benchmark::Counter(double(postsPerIteration), benchmark::Counter::kIsIterationInvariantRate);
}

// New posts: each iteration inserts one batch of posts the library has never seen.
void BM_UpsertNew(benchmark::State& state)
{
    const int batchSize = int(state.range(0));
    const int librarySize = int(state.range(1));
    const QString path = copyOfLibrary(librarySize);
    {
        Database db(path);
        LibraryGenerator generator(2);
        for (auto _ : state) {
            state.PauseTiming();
            const QList<Bookmark> batch = generator.bookmarks(batchSize);
            state.ResumeTiming();
            benchmark::DoNotOptimize(db.upsert(batch));
        }
    }
    postsPerSecond(state, batchSize);
    removeLibrary(path);
}

// The floor the merge is measured against (RawInsert), with the same new posts.
void BM_RawInsertNew(benchmark::State& state)
{
    const int batchSize = int(state.range(0));
    const int librarySize = int(state.range(1));
    const QString path = copyOfLibrary(librarySize);
    {
        Database db(path);
        LibraryGenerator generator(2);
        RawInsert raw(db);
        for (auto _ : state) {
            state.PauseTiming();
            const QList<Bookmark> batch = generator.bookmarks(batchSize);
            state.ResumeTiming();
            raw.insert(batch);
        }
    }
    postsPerSecond(state, batchSize);
    removeLibrary(path);
}

// Known posts: each iteration merges fresh captures of stored posts chosen at random.
void BM_UpsertKnown(benchmark::State& state)
{
    const int batchSize = int(state.range(0));
    const int librarySize = int(state.range(1));
    const QString path = copyOfLibrary(librarySize);
    {
        Database db(path);
        const QStringList ids = db.allIds();
        LibraryGenerator generator(3);
        std::mt19937_64 pick(4);
        for (auto _ : state) {
            state.PauseTiming();
            QList<Bookmark> batch;
            batch.reserve(batchSize);
            for (int i = 0; i < batchSize; ++i)
                batch << generator.recapture(*db.fetchOne(ids[int(pick() % quint64(ids.size()))]));
            state.ResumeTiming();
            benchmark::DoNotOptimize(db.upsert(batch));
        }
    }
    postsPerSecond(state, batchSize);
    removeLibrary(path);
}

void BM_FetchOne(benchmark::State& state)
{
    const int librarySize = int(state.range(0));
    const QString path = copyOfLibrary(librarySize);
    {
        Database db(path);
        const QStringList ids = db.allIds();
        std::mt19937_64 pick(5);
        for (auto _ : state)
            benchmark::DoNotOptimize(db.fetchOne(ids[int(pick() % quint64(ids.size()))]));
    }
    postsPerSecond(state, 1);
    removeLibrary(path);
}

void BM_AllBookmarks(benchmark::State& state)
{
    const int librarySize = int(state.range(0));
    const QString path = copyOfLibrary(librarySize);
    {
        Database db(path);
        for (auto _ : state)
            benchmark::DoNotOptimize(db.allBookmarks());
    }
    postsPerSecond(state, librarySize);
    removeLibrary(path);
}

// Opening an aligned library: the pragmas, the version check and the full-text alignment check.
void BM_Open(benchmark::State& state)
{
    const int librarySize = int(state.range(0));
    const QString path = copyOfLibrary(librarySize);
    for (auto _ : state) {
        Database db(path);
        benchmark::DoNotOptimize(db.handle());
    }
    postsPerSecond(state, librarySize);
    removeLibrary(path);
}

// Rebuilding the full-text index from the posts (what an open does once for a misaligned file).
void BM_RebuildFullText(benchmark::State& state)
{
    const int librarySize = int(state.range(0));
    const QString path = copyOfLibrary(librarySize);
    {
        Database db(path);
        for (auto _ : state)
            db.rebuildFullTextIndex();
    }
    postsPerSecond(state, librarySize);
    removeLibrary(path);
}

}   // namespace

// One UPDATE of the status of a post whose text is `text` MiB, which SQLite writes anew whole (text
// and all) whatever column changes: through the store (its file system over the default one, which
// gathers the log's writes), and as the anchor the same statement on the same file through a plain
// connection on the default file system with the same journal settings and page cache.
void BM_StatusOfALongRow(benchmark::State& state)
{
    const qint64 textBytes = state.range(0) << 20;
    const bool plain = state.range(1) != 0;
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tlp-bench-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("long.sqlite"));
    {
        Bookmark post;
        post.id = QStringLiteral("1900000000000000001");
        post.url = QStringLiteral("https://x.example/a/status/1900000000000000001");
        post.capturedAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        static const char* const words[] = {"design ", "light ", "studio ", "type ", "colour ", "print "};
        QByteArray text;
        text.reserve(textBytes);
        for (int w = 0; text.size() + 8 < textBytes; ++w)
            text += words[w % 6];
        post.text = QString::fromLatin1(text);
        Database db(path);
        db.upsert({post});
    }
    const char* statuses[] = {"processing", "pending"};
    int turn = 0;
    if (plain) {
        sqlite3* raw = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(raw, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA cache_size = -4096", nullptr,
                     nullptr, nullptr);
        for (auto _ : state) {
            const QByteArray sql = QByteArray("UPDATE bookmark SET status = '") + statuses[turn++ % 2]
                + "' WHERE id = '1900000000000000001'";
            if (sqlite3_exec(raw, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
                state.SkipWithError("the update failed");
        }
        sqlite3_close_v2(raw);
    } else {
        Database db(path);
        for (auto _ : state)
            db.updateStatus(QStringLiteral("1900000000000000001"),
                            turn++ % 2 ? EnrichmentStatus::pending : EnrichmentStatus::processing);
    }
}
BENCHMARK(BM_StatusOfALongRow)
    ->ArgNames({"textMiB", "plain"})
    ->Args({64, 0})
    ->Args({64, 1})
    ->Args({256, 0})
    ->Args({256, 1})
    ->Iterations(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_UpsertNew)
    ->ArgNames({"batch", "library"})
    ->ArgsProduct({{200, 1000}, {0, 10000, 100000}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawInsertNew)
    ->ArgNames({"batch", "library"})
    ->ArgsProduct({{200}, {0, 100000}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpsertKnown)
    ->ArgNames({"batch", "library"})
    ->ArgsProduct({{200, 1000}, {10000, 100000}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FetchOne)->ArgNames({"library"})->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AllBookmarks)->ArgNames({"library"})->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open)->ArgNames({"library"})->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildFullText)->ArgNames({"library"})->Arg(100000)->Iterations(2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tlp-bench-XXXXXX"));
    if (!dir.isValid())
        return 1;
    LibraryFiles files(dir.path());
    libraries = &files;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    libraries = nullptr;
    return 0;
}
