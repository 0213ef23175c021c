// Store benchmarks: merging batches of incoming posts into libraries of different sizes, reading one
// post, reading the whole library, opening a library (with its full-text alignment check).
// Every figure is also given as posts per second ("posts/s").

#include "Database/BookmarkWriter.h"
#include "Database/Database.h"
#include "Database/UpsertResult.h"
#include "support/LibraryGenerator.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <map>
#include <random>

using namespace tallowpin;
using tallowpin::bench::LibraryGenerator;

namespace {

QTemporaryDir* workDir = nullptr;

// A library file of `size` enriched posts, built once per size and copied for each benchmark.
const QString& libraryTemplate(int size)
{
    static std::map<int, QString> templates;
    auto found = templates.find(size);
    if (found != templates.end())
        return found->second;
    // TALLOWPIN_BENCH_LIBRARIES names a folder that keeps the built libraries between runs.
    const QString keep = qEnvironmentVariable("TALLOWPIN_BENCH_LIBRARIES");
    const QString name = QStringLiteral("store-library-%1.sqlite").arg(size);
    const QString path = keep.isEmpty() ? workDir->filePath(name) : QDir(keep).filePath(name);
    if (!keep.isEmpty() && QFile::exists(path))
        return templates.emplace(size, path).first->second;
    {
        Database db(path);
        LibraryGenerator(1).fill(db, size);
    }   // closing checkpoints the log into the file
    return templates.emplace(size, path).first->second;
}

QString copyOfLibrary(int size)
{
    static int copies = 0;
    const QString path = workDir->filePath(QStringLiteral("work-%1.sqlite").arg(++copies));
    QFile::copy(libraryTemplate(size), path);
    return path;
}

void removeLibrary(const QString& path)
{
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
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

// The floor the merge is measured against: the same new posts written with plain SQLite into the same
// schema, one transaction per batch, one INSERT per post and one per full-text row, no read first.
void BM_RawInsertNew(benchmark::State& state)
{
    const int batchSize = int(state.range(0));
    const int librarySize = int(state.range(1));
    const QString path = copyOfLibrary(librarySize);
    {
        Database db(path);
        LibraryGenerator generator(2);
        const QString columns = QStringLiteral(
            "id, url, text, lang, created_at, captured_at, author_id, author_name, author_handle, author_avatar, "
            "media_json, links_json, quoted_json, likes, reposts, replies, views, has_image, has_video, has_link, "
            "category_id, ai_confidence, tags_json, summary, ocr_text, note, status, category_source, "
            "translated_text, translated_lang, vision_json, pivot_text");
        Database::Statement insert = db.prepare(QStringLiteral("INSERT INTO bookmark (") + columns
                                                + QStringLiteral(") VALUES (") + QStringLiteral("?, ").repeated(31)
                                                + QStringLiteral("?)"));
        Database::Statement fts = db.prepare(QStringLiteral(
            "INSERT INTO bookmark_fts (rowid, id, text, ocr, author, handle, tags, summary, links) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        for (auto _ : state) {
            state.PauseTiming();
            const QList<Bookmark> batch = generator.bookmarks(batchSize);
            state.ResumeTiming();
            sqlite3_exec(db.handle(), "BEGIN", nullptr, nullptr, nullptr);
            for (const Bookmark& post : batch) {
                Database::bind(insert, BookmarkWriter::rowValues(post));
                db.stepWriteAndReset(insert);
                const Database::FullTextRow row = Database::fullTextRow(post);
                Database::bind(fts, {qint64(sqlite3_last_insert_rowid(db.handle())), row.id, row.text, row.ocr,
                                     row.author, row.handle, row.tags, row.summary, row.links});
                db.stepWriteAndReset(fts);
            }
            sqlite3_exec(db.handle(), "COMMIT", nullptr, nullptr, nullptr);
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

} // namespace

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
    workDir = &dir;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    workDir = nullptr;
    return 0;
}
