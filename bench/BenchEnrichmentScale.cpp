// Enrichment as the library grows: new posts taken through the pipeline over a library of generated
// enriched posts (of which about one in twenty was filed by hand, each with its sentence vector), with
// the offline steps (no download, no analysis, no transcript) and the real classification stage, whose
// language model is unavailable, so every post is filed from the learning inputs and the similarity
// fallback. What the store then does per post is the enrichment's own work plus the learning reads.
// Beside it, each learning read alone.
//
// Arguments: the library's size. TALLOWPIN_BENCH_WITHOUT_INDEXES drops the named query indexes
// (separated by commas) after the store opens, to measure the reads as they were without them.
//
// Then the same as the application runs it: the running state with the application's own services
// and no model server, over a library with a given number of posts filed by hand, 2,000 new text-only
// posts posted to its endpoint, timed from the first request to the last post enriched, with the
// process's CPU time per post.
#include "App/AppStateRoot.h"
#include "App/IngestSync.h"
#include "App/MaintenanceChains.h"
#include "Database/Database.h"
#include "Database/DatabaseQueue.h"
#include "Database/UpsertResult.h"
#include "Intelligence/EmbeddingService.h"
#include "Intelligence/Pipeline.h"
#include "Intelligence/ProcessServices.h"
#include "Models/ExportBuilder.h"
#include "Platform/SettingsKeys.h"
#include "Platform/SettingsStore.h"
#include "Platform/UnavailableLanguageModel.h"
#include "support/BenchMain.h"
#include "support/LibraryFiles.h"
#include "support/LibraryGenerator.h"
#include "support/LoopbackClient.h"
#include "support/NullPlatform.h"
#include "support/RandomVectors.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QThreadPool>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <sqlite3.h>
#include <sys/resource.h>
#include <time.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS
#endif

using namespace tallowpin;
using namespace tallowpin::bench;

namespace {

constexpr int newPosts = 300;

LibraryFiles* libraries = nullptr;

// A copy of the library of `size` posts whose manual filings carry sentence vectors, as filing by hand
// leaves them, opened with the indexes the environment does not drop.
std::unique_ptr<Database> openLibrary(int size, const QString& path)
{
    libraries->copyTo(size, path);
    auto db = std::make_unique<Database>(path);
    const int length = int(EmbeddingService().vector(QStringLiteral("a poster in bold type")).result()->size());
    QRandomGenerator random(7);
    const QStringList manual =
        db->queryTexts(QStringLiteral("SELECT id FROM bookmark WHERE category_source = 'manual'"));
    db->execRaw(QStringLiteral("BEGIN"));
    for (const QString& id : manual)
        db->setEmbedding(id, unitVector(random, length));
    db->execRaw(QStringLiteral("COMMIT"));
    for (const QString& name : qEnvironmentVariable("TALLOWPIN_BENCH_WITHOUT_INDEXES").split(u',', Qt::SkipEmptyParts))
        db->execRaw(QStringLiteral("DROP INDEX IF EXISTS ") + name);
    return db;
}

void BM_EnrichmentAtScale(benchmark::State& state)
{
    const int size = int(state.range(0));
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tlp-bench-XXXXXX"));
    auto db = std::make_shared<DatabaseQueue>(openLibrary(size, folder.filePath(QStringLiteral("library.sqlite"))));
    quint64 seed = 40;
    for (auto _ : state) {
        state.PauseTiming();
        QList<Bookmark> posts = LibraryGenerator(seed++).bookmarks(newPosts);
        QStringList ids;
        for (Bookmark& post : posts) {
            for (MediaItem& item : post.media)
                item.video.reset();
            ids.append(post.id);
        }
        db->submit([posts](Database& d) { d.upsert(posts); }).waitForFinished();

        std::mutex mutex;
        std::condition_variable changed;
        int finished = 0;
        PipelineSteps steps;
        steps.downloadMedia = [](const Bookmark& post) { return post.media; };
        steps.analyze = [](const QList<MediaItem>&, const std::optional<QString>&, VideoFiles&) {
            return VisionAnalyzer::MediaAnalysis{};
        };
        steps.transcribe = [](const QUrl&, const std::optional<QString>&, VideoFiles&) {
            return std::optional<QString>();
        };
        steps.models.language = std::make_shared<UnavailableLanguageModel>(LanguageModel::Availability::noServer);
        steps.models.visionPick = [](const QStringList&, const QString&, const std::optional<QString>&) {
            return std::optional<VisionPick>();
        };
        Pipeline pipeline(
            db,
            [&](const QString&, Pipeline::Done done) {
                {
                    std::lock_guard lock(mutex);
                    ++finished;
                }
                changed.notify_all();
                done.finish();
            },
            [](int, Pipeline::Done done) { done.finish(); }, steps);
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        pipeline.enqueue(ids).waitForFinished();
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return finished == newPosts; });
        state.counters["posts_per_s"] = newPosts / (double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_EnrichmentAtScale)->Arg(24'000)->Arg(385'000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Argument 1: the library's size. Argument 2: which read (0 manual exemplars of 400, 1 recent manual
// examples of 6, 2 the pivot queue of 500, 3 one author's manual filings, 4 manual exemplars of 400
// right after a post was filed by hand, so that they are read from the file, 5 the vision catch-up's
// candidates, every post the language model filed alone with an image or a video).
void BM_LearningReadAtScale(benchmark::State& state)
{
    static std::map<int, std::unique_ptr<Database>> opened;
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tlp-bench-XXXXXX"));
    const int size = int(state.range(0));
    std::unique_ptr<Database>& slot = opened[size];
    if (!slot)
        slot = openLibrary(size, folder.filePath(QStringLiteral("reads-%1.sqlite").arg(size)));
    Database& db = *slot;
    const QString handle = db.queryTexts(QStringLiteral("SELECT author_handle FROM bookmark LIMIT 1")).value(0);
    const QStringList filed =
        db.queryTexts(QStringLiteral("SELECT id || ' ' || category_id FROM bookmark\n"
                                     "WHERE category_source = 'manual' AND category_id IS NOT NULL\n"
                                     "LIMIT 1"));
    const QString filedId = filed.value(0).section(u' ', 0, 0);
    const QString filedCategory = filed.value(0).section(u' ', 1);
    for (auto _ : state) {
        switch (state.range(1)) {
        case 0:
            benchmark::DoNotOptimize(db.manualExemplars(400));
            break;
        case 1:
            benchmark::DoNotOptimize(db.recentManualExamples(6));
            break;
        case 2:
            benchmark::DoNotOptimize(db.bookmarksNeedingPivot(500));
            break;
        case 3:
            benchmark::DoNotOptimize(db.authorAffinity(handle));
            break;
        case 5:
            benchmark::DoNotOptimize(db.visionCatchupIds());
            break;
        default:
            state.PauseTiming();
            db.setCategory(filedId, filedCategory);
            state.ResumeTiming();
            benchmark::DoNotOptimize(db.manualExemplars(400));
            break;
        }
    }
}
BENCHMARK(BM_LearningReadAtScale)
    ->ArgNames({"posts", "read"})
    ->ArgsProduct({{24'000, 385'000}, {0, 1, 2, 3, 4, 5}})
    ->Unit(benchmark::kMillisecond);

using Clock = std::chrono::steady_clock;

// Runs the event loop until `done` holds (checked every few milliseconds) or the time runs out.
bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Tells a profiler started with `perf record --delay=-1 --control=fifo:PATH` to sample only the timed
// span, when TALLOWPIN_BENCH_PERF_CONTROL names that fifo ("enable" or "disable").
void tellProfiler(const char* command)
{
    const QString path = qEnvironmentVariable("TALLOWPIN_BENCH_PERF_CONTROL");
    if (path.isEmpty())
        return;
    QFile control(path);
    if (control.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        control.write(QByteArray(command) + '\n');
}

// The process's CPU time (user and system, every thread), in milliseconds.
double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Each thread's time on a processor and its time waiting in the run queue for one (the kernel's
// schedstat), in milliseconds, summed by thread name; the main thread is "main".
struct ThreadTimes {
    double runMs = 0;
    double queuedMs = 0;
};
std::map<QString, ThreadTimes> threadTimes()
{
    std::map<QString, ThreadTimes> times;
    const QString self = QString::number(QCoreApplication::applicationPid());
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        QFile stat(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
            continue;
        const QString name = tid == self ? QStringLiteral("main") : QString::fromUtf8(comm.readAll()).trimmed();
        const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
        if (fields.size() < 2)
            continue;
        times[name].runMs += fields.at(0).toDouble() / 1e6;
        times[name].queuedMs += fields.at(1).toDouble() / 1e6;
    }
    return times;
}

// The threads that were busy over the span, with their share of it on a processor and waiting for one.
void reportThreadTimes(const std::map<QString, ThreadTimes>& before, const std::map<QString, ThreadTimes>& after,
                       double seconds, const QString& label)
{
    QString line = label + QStringLiteral(" threads (run / run queue, share of %1 s):").arg(seconds, 0, 'f', 2);
    for (const auto& [name, times] : after) {
        const auto was = before.find(name);
        const double run = times.runMs - (was == before.end() ? 0 : was->second.runMs);
        const double queued = times.queuedMs - (was == before.end() ? 0 : was->second.queuedMs);
        if (run < 0.01 * seconds * 1e3 && queued < 0.01 * seconds * 1e3)
            continue;
        line += QStringLiteral(" %1 %2/%3")
                    .arg(name)
                    .arg(run / (seconds * 1e3), 0, 'f', 2)
                    .arg(queued / (seconds * 1e3), 0, 'f', 2);
    }
    fprintf(stderr, "%s\n", qPrintable(line));
}

// The store connection's page cache counters since the last call (each read resets them): pages
// found in the cache, pages read from the file, pages written, and the cache's current size in bytes.
struct PageCacheCounts {
    int hits = 0;
    int misses = 0;
    int writes = 0;
    int usedBytes = 0;
};
PageCacheCounts takePageCacheCounts(Database& db)
{
    PageCacheCounts counts;
    int high = 0;
    sqlite3_db_status(db.handle(), SQLITE_DBSTATUS_CACHE_HIT, &counts.hits, &high, 1);
    sqlite3_db_status(db.handle(), SQLITE_DBSTATUS_CACHE_MISS, &counts.misses, &high, 1);
    sqlite3_db_status(db.handle(), SQLITE_DBSTATUS_CACHE_WRITE, &counts.writes, &high, 1);
    sqlite3_db_status(db.handle(), SQLITE_DBSTATUS_CACHE_USED, &counts.usedBytes, &high, 0);
    return counts;
}

// With TALLOWPIN_BENCH_STATEMENTS set, every statement the store connection finishes over the span,
// by its SQL text: how often, its time from the first step to its end, and the pages read from the
// file meanwhile (the connection's miss count taken at each statement's end, so a statement run
// inside another's steps counts its pages for itself).
struct StatementTimes {
    std::map<std::string, std::tuple<qint64, qint64, qint64>> bySql;   // runs, ns, misses
    sqlite3* connection = nullptr;
    int misses = 0;
};
int traceStatement(unsigned, void* context, void* statement, void* elapsed)
{
    auto* times = static_cast<StatementTimes*>(context);
    int misses = 0;
    int high = 0;
    sqlite3_db_status(times->connection, SQLITE_DBSTATUS_CACHE_MISS, &misses, &high, 0);
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    auto& [runs, ns, read] = times->bySql[sql ? std::string(sql) : std::string("?")];
    ++runs;
    ns += *static_cast<qint64*>(elapsed);
    read += misses - times->misses;
    times->misses = misses;
    return 0;
}
void reportStatementTimes(const StatementTimes& times, int posts, const QString& label)
{
    std::vector<std::pair<std::string, std::tuple<qint64, qint64, qint64>>> rows(times.bySql.begin(),
                                                                                 times.bySql.end());
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return std::get<1>(a.second) > std::get<1>(b.second); });
    fprintf(stderr, "%s statements (runs a post, us a post, pages read a post):\n", qPrintable(label));
    for (size_t i = 0; i < rows.size() && i < 25; ++i) {
        const auto& [runs, ns, read] = rows[i].second;
        std::string sql = rows[i].first.substr(0, 160);
        std::replace(sql.begin(), sql.end(), '\n', ' ');
        fprintf(stderr, "  %6.2f %8.1f %7.2f  %s\n", double(runs) / posts, double(ns) / 1e3 / posts,
                double(read) / posts, sql.c_str());
    }
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The library of `size` posts with exactly `handFiled` of them filed by hand (spread over the library),
// each with the sentence vector of its text as the enrichment leaves it; every other filed post is the
// language model's. Built once per pair beside the generated libraries (kept between runs in the folder
// TALLOWPIN_BENCH_LIBRARIES names); never write to it.
QString handFiledTemplate(int size, int handFiled, const QString& workFolder)
{
    const QString keep = qEnvironmentVariable("TALLOWPIN_BENCH_LIBRARIES");
    const QString path = QDir(keep.isEmpty() ? workFolder : keep)
                             .filePath(QStringLiteral("hand-filed-%1-%2.sqlite").arg(size).arg(handFiled));
    if (QFile::exists(path))
        return path;
    const QString building = path + QStringLiteral(".part");
    libraries->copyTo(size, building);
    {
        Database db(building);
        db.execRaw(QStringLiteral("BEGIN"));
        db.execRaw(QStringLiteral(
            "UPDATE bookmark SET category_source = 'ai', decided_by = 'fm' WHERE category_id IS NOT NULL;"
            "UPDATE bookmark SET transcript = '' WHERE transcript IS NULL"));
        // An even spread: every k-th filed post, from a fixed offset.
        const QStringList filed =
            db.queryTexts(QStringLiteral("SELECT id FROM bookmark WHERE category_id IS NOT NULL ORDER BY rowid"));
        const double step = double(filed.size()) / double(std::max(1, handFiled));
        EmbeddingService embeddings;
        for (int i = 0; i < handFiled && i < filed.size(); ++i) {
            const QString& id = filed.at(qsizetype(double(i) * step));
            db.run(QStringLiteral("UPDATE bookmark SET category_source = 'manual', ai_confidence = NULL WHERE id = ?"),
                   {id});
            if (const std::optional<Bookmark> post = db.fetchOne(id)) {
                if (const std::optional<Database::Vector> vector = embeddings.vector(post->learningText()).result())
                    db.setEmbedding(id, *vector);
            }
        }
        db.execRaw(QStringLiteral("COMMIT"));
    }   // closing checkpoints the log into the file
    LibraryFiles::remove(path);
    QFile::rename(building, path);
    return path;
}

// The requests of 2,000 new text-only posts (no media, no avatar: nothing to fetch or analyse) in
// payloads of 200, as the extension sends them.
QList<QByteArray> textOnlyRequests(quint16 port, int posts, quint64 seed)
{
    LibraryGenerator generator(seed);
    QList<QByteArray> requests;
    for (int sent = 0; sent < posts; sent += 200) {
        QList<Bookmark> batch = generator.bookmarks(std::min(200, posts - sent));
        for (Bookmark& post : batch) {
            post.media.clear();
            post.author.avatar.reset();
            if (post.quoted) {
                post.quoted->media.reset();
                post.quoted->author.avatar.reset();
            }
        }
        const QByteArray body = QJsonDocument(ExportBuilder::payload(batch).toJson()).toJson(QJsonDocument::Compact);
        requests << "POST /ingest HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
                + "\r\n\r\n" + body;
    }
    return requests;
}

// The running state as the application runs it: its own process services (real sentence embedding,
// no model server, so every post is filed from what the user filed by hand and the similarity
// fallback), over a copy of the library of `size` posts with `handFiled` filed by hand. 2,000 new
// text-only posts are posted to the endpoint one payload of 200 after the other; measured from the
// first request until every one of them is enriched. Counters: posts/s, the process's CPU time per
// post (every thread: endpoint, store, pipeline, embedding, main thread), the store thread's.
void BM_StateEnrichmentWithHandFilings(benchmark::State& state)
{
    // TALLOWPIN_BENCH_ENRICHED_POSTS sets another number (for a profile, say).
    const int posts = qEnvironmentVariableIsSet("TALLOWPIN_BENCH_ENRICHED_POSTS")
        ? qEnvironmentVariableIntValue("TALLOWPIN_BENCH_ENRICHED_POSTS")
        : 2'000;
    const int size = int(state.range(0));
    const int handFiled = int(state.range(1));
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tlp-bench-XXXXXX"));
    const QString library = handFiledTemplate(size, handFiled, QDir::tempPath());
    // The library's sentence vectors are those of the current recipe, as the application leaves them.
    SettingsKeys::write(SettingsKeys::embeddingRecipeVersion, qint64(MaintenanceChains::currentEmbeddingRecipe));
    for (auto _ : state) {
        state.PauseTiming();
        QFile::copy(library, folder.filePath(QStringLiteral("tallowpin.sqlite")));
        QFile::setPermissions(folder.filePath(QStringLiteral("tallowpin.sqlite")),
                              QFile::ReadOwner | QFile::WriteOwner);
        {
            ProcessServices process(ProcessServices::Options{folder.filePath(QStringLiteral("media"))});
            NullPlatform platform;
            AppState::Services services;
            services.dataFolder = folder.path();
            services.port = 0;
            services.visionCatchupWait = std::chrono::hours(1);
            services.process = &process.services();
            AppStateRoot app(platform, AppState::Timings{}, std::move(services));
            bool reloaded = false;
            QObject receiver;
            QObject::connect(&app, &AppState::reloaded, &receiver, [&] { reloaded = true; });
            app.start();
            if (!app.db() || !app.server() || !runUntil([&] { return reloaded; }, std::chrono::seconds(120))) {
                state.SkipWithError("the state did not start");
                return;
            }
            DatabaseQueue& store = *app.db();
            const auto storeCpuMs = [&] { return store.submit([](Database&) { return threadCpuMs(); }).result(); };
            // The start-up's chains done: nothing left for the store or the pipeline for half a second.
            std::optional<Clock::time_point> quietSince;
            const auto quiet = [&] {
                if (store.pendingJobs() != 0 || app.pipelinePending() != 0
                    || QThreadPool::globalInstance()->activeThreadCount() != 0) {
                    quietSince.reset();
                    return false;
                }
                QFuture<int> workers = app.pipeline()->activeWorkers();
                workers.waitForFinished();
                if (workers.result() != 0) {
                    quietSince.reset();
                    return false;
                }
                if (!quietSince)
                    quietSince = Clock::now();
                return Clock::now() - *quietSince > std::chrono::milliseconds(500);
            };
            runUntil(quiet, std::chrono::minutes(5));
            const quint16 port = app.ingest().endpointPort();
            const QList<QByteArray> requests = textOnlyRequests(port, posts, 40 + quint64(state.iterations()));
            state.ResumeTiming();

            // Under callgrind the profile holds this span alone.
            CALLGRIND_ZERO_STATS;
            tellProfiler("enable");
            const double cpuBefore = processCpuMs();
            const double storeBefore = storeCpuMs();
            store.submit([](Database& db) { takePageCacheCounts(db); }).waitForFinished();
            StatementTimes statementTimes;
            const bool traceStatements = qEnvironmentVariableIsSet("TALLOWPIN_BENCH_STATEMENTS");
            if (traceStatements)
                store
                    .submit([&statementTimes](Database& db) {
                        statementTimes.connection = db.handle();
                        sqlite3_trace_v2(db.handle(), SQLITE_TRACE_PROFILE, traceStatement, &statementTimes);
                    })
                    .waitForFinished();
            const std::map<QString, ThreadTimes> threadsBefore = threadTimes();
            const auto began = Clock::now();
            std::atomic<bool> sent{false};
            std::atomic<bool> failed{false};
            std::thread client([&] {
                for (const QByteArray& request : requests) {
                    if (!exchange(port, request).startsWith("HTTP/1.1 200"))
                        failed = true;
                }
                sent = true;
            });
            // Every new post enriched: the endpoint answered all, the pipeline is empty and idle, and none
            // of the library's posts waits (the one count read asked only then).
            const auto notDone = [&] {
                return store
                    .submit([](Database& db) {
                        return db.queryTexts(QStringLiteral("SELECT count(*) FROM bookmark WHERE status != 'done'"))
                            .value(0)
                            .toInt();
                    })
                    .result();
            };
            const bool finished = runUntil(
                [&] {
                    if (!sent || app.pipelinePending() != 0)
                        return false;
                    QFuture<int> workers = app.pipeline()->activeWorkers();
                    workers.waitForFinished();
                    return workers.result() == 0 && notDone() == 0;
                },
                std::chrono::minutes(10));
            const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
            const double cpu = processCpuMs() - cpuBefore;
            const double storeCpu = storeCpuMs() - storeBefore;
            const PageCacheCounts pages = store.submit([](Database& db) { return takePageCacheCounts(db); }).result();
            if (traceStatements)
                store.submit([](Database& db) { sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr); })
                    .waitForFinished();
            const std::map<QString, ThreadTimes> threadsAfter = threadTimes();
            CALLGRIND_DUMP_STATS;
            tellProfiler("disable");
            client.join();
            state.PauseTiming();
            if (failed || !finished) {
                state.SkipWithError(failed ? "an ingest was not answered with 200" : "the enrichment did not finish");
                return;
            }
            state.counters["posts_per_s"] = posts / seconds;
            state.counters["cpu_ms_per_post"] = cpu / posts;
            state.counters["store_cpu_ms_per_post"] = storeCpu / posts;
            state.counters["hand_filed"] = handFiled;
            reportThreadTimes(threadsBefore, threadsAfter, seconds, QStringLiteral("%1/%2").arg(size).arg(handFiled));
            fprintf(stderr,
                    "%d/%d store page cache: %.1f hits, %.1f misses, %.1f writes a post; %.1f MiB in use at the end\n",
                    size, handFiled, double(pages.hits) / posts, double(pages.misses) / posts,
                    double(pages.writes) / posts, pages.usedBytes / 1048576.0);
            if (traceStatements)
                reportStatementTimes(statementTimes, posts, QStringLiteral("%1/%2").arg(size).arg(handFiled));
        }
        QThreadPool::globalInstance()->waitForDone();
        LibraryFiles::remove(folder.filePath(QStringLiteral("tallowpin.sqlite")));
        state.ResumeTiming();
    }
}
// Each figure beside its small library's twin: 2 % filed by hand at 10k, 100k and 385k; 10 % at 10k and
// 100k; 20 and 2,000 filed by hand at 10k.
BENCHMARK(BM_StateEnrichmentWithHandFilings)
    ->ArgNames({"posts", "hand"})
    ->Args({10'000, 200})
    ->Args({100'000, 2'000})
    ->Args({385'000, 7'700})
    ->Args({10'000, 1'000})
    ->Args({100'000, 10'000})
    ->Args({10'000, 20})
    ->Args({10'000, 2'000})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}   // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tlp-bench-XXXXXX"));
    if (!dir.isValid())
        return 1;
    LibraryFiles files(dir.path());
    libraries = &files;
    SettingsStore::useDirectory(dir.filePath(QStringLiteral("settings")));
    const int result = runBenchmarks(argc, argv);
    libraries = nullptr;
    return result;
}
