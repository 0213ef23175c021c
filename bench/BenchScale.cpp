// A large library at work through the running state, the way the application runs it: the endpoint,
// the store thread, the pipeline and the maintenance chains. The pipeline runs either the tests' offline
// steps (nothing downloaded, analysed or filed) or the application's own steps over media already on
// disk (see Enrichment).
//
// - Ingest: a client posts payloads of 200 new posts to the endpoint as fast as they are answered,
//   over one connection at a time or several in flight, into an empty library and into 100k posts;
//   beside it the same posts written with plain SQLite (RawInsert) into a copy of the same library.
// - Ingest with the window: the same, 20,000 posts, with the shipped window built over the state (shown
//   or not), and how busy the main thread and the store thread were meanwhile.
// - Import then idle: 20,000 posts posted into 100k, then the time from the last answer until the
//   store thread has nothing left to do (the pipeline has enriched everything it was given, the
//   counts and the list are read again), and how busy the store thread was meanwhile.
// - Start-up at 100k with 2,000 posts waiting for enrichment, with an aligned and with a misaligned
//   full-text index: the longest the main thread's event loop went without turning (a 10 ms timer),
//   from the open until the start-up and maintenance chains are done; the time until the first page is
//   shown; the resident memory once the pipeline has drained.

#include "App/AppStateRoot.h"
#include "App/IngestSync.h"
#include "App/PostActions.h"
#include "Database/Database.h"
#include "Database/DatabaseQueue.h"
#include "Intelligence/Pipeline.h"
#include "Intelligence/ProcessServices.h"
#include "Media/MediaStore.h"
#include "Media/ThumbnailLoader.h"
#include "Models/ExportBuilder.h"
#include "Platform/HeapPages.h"
#include "Platform/SettingsStore.h"
#include "Sync/SyncServer.h"
#include "Views/Library/BookmarkListView.h"
#include "Views/Library/GalleryView.h"
#include "Views/MainWindow.h"
#include "Views/Sidebar/SidebarRow.h"
#include "support/BenchImages.h"
#include "support/BenchMain.h"
#include "support/LibraryFiles.h"
#include "support/LibraryGenerator.h"
#include "support/LoopbackClient.h"
#include "support/NullPlatform.h"
#include "support/PaintTally.h"
#include "support/PostFootprint.h"
#include "support/PipelineTesting.h"
#include "support/ProcessMemory.h"
#include "support/RawInsert.h"
#include "support/ThreadInstructions.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QEventLoop>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QHBoxLayout>
#include <QListView>
#include <QListWidget>
#include <QMouseEvent>
#include <QScrollBar>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QJsonDocument>
#include <QThreadPool>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace tallowpin;
using namespace tallowpin::bench;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int payloadPosts = 200;

LibraryFiles* libraries = nullptr;
QString workFolder;

double secondsSince(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// How often runUntil() has slept so far (main thread), and the main thread's CPU time those sleeps
// took (entering and leaving a sleep is not free, the more so under load).
long runUntilSleeps = 0;
double runUntilSleepCpuMs = 0;

double threadCpuMs();

// Runs the event loop until `done` holds (checked every few milliseconds) or the time runs out.
bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ++runUntilSleeps;
        const double before = threadCpuMs();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        runUntilSleepCpuMs += threadCpuMs() - before;
    }
    return true;
}

// Raw SQL on a closed library file.
void onFile(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// How the pipeline enriches what comes in.
// - offline: the tests' steps; media are not downloaded, analysed or filed.
// - application: the application's own steps and process services (ProcessServices over the scene's
//   media folder), with every media file and avatar of a posted post already in that folder (see
//   placeMedia), so the download step finds them on disk and nothing is fetched; text recognition,
//   image labels, feature prints and the filing run as in the application. The videos carry no
//   address (see ingestRequests), so neither frames nor transcripts are made.
enum class Enrichment { offline, application };

// The running state over a library of `size` generated posts in a folder of its own.
class Scene {
public:
    // `prepare`, when given, is handed the library file and the scene's folder before the state opens them.
    explicit Scene(int size, std::chrono::milliseconds visionCatchupWait = std::chrono::hours(1),
                   Enrichment enrichment = Enrichment::offline,
                   const std::function<void(const QString&, const QString&)>& prepare = {})
        : folder_(QDir(workFolder).filePath(QStringLiteral("scene-%1").arg(++scenes_)))
    {
        QDir().mkpath(folder_);
        if (size > 0) {
            libraries->copyTo(size, libraryPath());
            // As the enrichment leaves them: filed by the language model, every video transcribed (so
            // the transcript backfill has nothing to fetch).
            onFile(libraryPath(),
                   "UPDATE bookmark SET decided_by = 'fm' WHERE category_source = 'ai';"
                   "UPDATE bookmark SET transcript = '' WHERE transcript IS NULL");
        }
        if (prepare)
            prepare(libraryPath(), folder_);
        if (enrichment == Enrichment::application)
            process_ = std::make_unique<ProcessServices>(ProcessServices::Options{folder_ + QStringLiteral("/media")});
        makeState(visionCatchupWait);
    }
    ~Scene()
    {
        state_.reset();
        QThreadPool::globalInstance()->waitForDone();
        QDir(folder_).removeRecursively();
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    QString libraryPath() const { return folder_ + QStringLiteral("/tallowpin.sqlite"); }
    AppStateRoot& state() { return *state_; }
    DatabaseQueue& store() { return *state_->db(); }
    // The media folder of the application's steps; null with the offline ones.
    const MediaStore* media() const { return process_ ? process_->services().media : nullptr; }

    // Starts the state and waits for its first page.
    bool start()
    {
        bool reloaded = false;
        QObject receiver;
        QObject::connect(state_.get(), &AppState::reloaded, &receiver, [&] { reloaded = true; });
        state_->start();
        return state_->db() && state_->server() && runUntil([&] { return reloaded; }, std::chrono::seconds(60));
    }

    // Waits until the start-up and maintenance chains have nothing left to do for half a second.
    bool settle()
    {
        std::optional<Clock::time_point> since;
        return runUntil(
            [&] {
                if (!quiet() || QThreadPool::globalInstance()->activeThreadCount() != 0) {
                    since.reset();
                    return false;
                }
                if (!since)
                    since = Clock::now();
                return Clock::now() - *since > std::chrono::milliseconds(500);
            },
            std::chrono::minutes(5));
    }

    // Nothing left to do for the store thread and the pipeline.
    bool quiet()
    {
        if (store().pendingJobs() != 0 || state_->pipelinePending() != 0)
            return false;
        QFuture<int> workers = state_->pipeline()->activeWorkers();
        workers.waitForFinished();
        return workers.result() == 0 && store().pendingJobs() == 0;
    }

private:
    // Everything the state is handed before it starts: the library folder, a free port, the enrichment
    // steps, the quiet time of the vision catch-up.
    void makeState(std::chrono::milliseconds visionCatchupWait)
    {
        AppState::Services services;
        services.dataFolder = folder_;
        services.port = 0;
        services.visionCatchupWait = visionCatchupWait;
        if (process_)
            services.process = &process_->services();
        else
            services.pipelineSteps = test::sharedOfflinePipelineSteps();
        state_ = std::make_unique<AppStateRoot>(platform_, AppState::Timings{}, std::move(services));
    }

    static inline int scenes_ = 0;
    QString folder_;
    NullPlatform platform_;
    std::unique_ptr<ProcessServices> process_;   // outlives the state
    std::unique_ptr<AppStateRoot> state_;
};

// Puts the files the download step would fetch for `posts` into `media`'s folder: each media item's
// image (a few photo-like JPEGs of 480 × 360, linked rather than copied) and each author's avatar.
void placeMedia(const MediaStore& media, const QList<Bookmark>& posts)
{
    static const QStringList images = [] {
        QStringList paths;
        for (int i = 0; i < 4; ++i) {
            const QString path = QDir(workFolder).filePath(QStringLiteral("photo-%1.jpg").arg(i));
            photoLikeImage(480 + 40 * i, 360 - 30 * i).save(path, "JPEG", 85);
            paths << path;
        }
        return paths;
    }();
    const auto place = [](const QString& source, const QString& destination) {
        QDir().mkpath(QFileInfo(destination).path());
        if (::link(source.toLocal8Bit().constData(), destination.toLocal8Bit().constData()) != 0 && errno != EEXIST)
            QFile::copy(source, destination);
    };
    int turn = 0;
    for (const Bookmark& post : posts) {
        if (post.author.avatar)
            place(images[0],
                  media.localAvatarURL(post.author.handle, MediaStore::largeAvatarURL(*post.author.avatar))
                      .toLocalFile());
        const std::optional<QString> folder = media.postFolderPath(post.id);
        if (!folder)
            continue;
        for (qsizetype i = 0; i < post.media.size(); ++i)
            place(images[turn++ % images.size()],
                  *folder + QLatin1Char('/') + QString::number(i) + QLatin1Char('.')
                      + MediaStore::fileExtension(post.media[i].url));
    }
}

// The requests of `posts` new posts in payloads of 200, as the extension sends them (less the video
// addresses). With `media`, the files of their media and avatars are put into its folder first.
QList<QByteArray> ingestRequests(quint16 port, int posts, quint64 seed, const MediaStore* media = nullptr)
{
    LibraryGenerator generator(seed);
    QList<QByteArray> requests;
    for (int sent = 0; sent < posts; sent += payloadPosts) {
        QList<Bookmark> batch = generator.bookmarks(payloadPosts);
        // Videos without an address: the transcript backfill stores an empty transcript for them
        // and fetches nothing.
        for (Bookmark& post : batch)
            for (MediaItem& item : post.media)
                item.video.reset();
        if (media)
            placeMedia(*media, batch);
        const QByteArray body = QJsonDocument(ExportBuilder::payload(batch).toJson()).toJson(QJsonDocument::Compact);
        requests << "POST /ingest HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
                + "\r\n\r\n" + body;
    }
    return requests;
}

// Posts every request over `connections` clients at once, each sending its next one as soon as its
// last one was answered, while this thread runs the event loop. The seconds from the first byte to
// the last answer; a negative number when an answer was not 200.
double postAll(const QList<QByteArray>& requests, quint16 port, int connections)
{
    std::atomic<int> next{0};
    std::atomic<int> finished{0};
    std::atomic<bool> failed{false};
    const auto began = Clock::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < connections; ++c) {
        clients.emplace_back([&] {
            for (int i; (i = next++) < requests.size();) {
                if (!exchange(port, requests[i]).startsWith("HTTP/1.1 200"))
                    failed = true;
            }
            ++finished;
        });
    }
    runUntil([&] { return finished == connections; }, std::chrono::minutes(10));
    const double seconds = secondsSince(began);
    for (std::thread& client : clients)
        client.join();
    return failed || finished != connections ? -1 : seconds;
}

// Arguments: the library's size, the connections in flight. 10,000 new posts per iteration.
void BM_EndpointIngest(benchmark::State& state)
{
    constexpr int posts = 10'000;
    const int size = int(state.range(0));
    const int connections = int(state.range(1));
    Scene scene(size);
    if (!scene.start() || !scene.settle()) {
        state.SkipWithError("the state did not start");
        return;
    }
    int reloads = 0;
    QObject::connect(&scene.state(), &AppState::reloaded, [&] { ++reloads; });
    quint64 seed = 10;
    std::chrono::nanoseconds busy{0};
    for (auto _ : state) {
        const QList<QByteArray> requests = ingestRequests(scene.state().ingest().endpointPort(), posts, ++seed);
        const auto busyBefore = scene.store().busyTime();
        const double seconds = postAll(requests, scene.state().ingest().endpointPort(), connections);
        busy += scene.store().busyTime() - busyBefore;
        if (seconds < 0) {
            state.SkipWithError("an ingest was not answered with 200");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["posts/s"] = benchmark::Counter(double(posts), benchmark::Counter::kIsIterationInvariantRate);
    // The share of the time the store thread spent in jobs (merges, reloads, enrichment, maintenance).
    state.counters["store_busy"] =
        benchmark::Counter(std::chrono::duration<double>(busy).count(), benchmark::Counter::kAvgIterations);
    state.counters["reloads"] = benchmark::Counter(reloads, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EndpointIngest)
    ->ArgNames({"library", "connections"})
    ->ArgsProduct({{0, 100'000}, {1, 4}})
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The floor beside it: the same number of new posts written with plain SQLite in transactions of 200.
void BM_RawIngest(benchmark::State& state)
{
    constexpr int posts = 10'000;
    const QString path = libraries->copyOf(int(state.range(0)));
    {
        Database db(path);
        RawInsert raw(db);
        LibraryGenerator generator(10);
        for (auto _ : state) {
            state.PauseTiming();
            QList<QList<Bookmark>> batches;
            for (int i = 0; i < posts; i += payloadPosts)
                batches << generator.bookmarks(payloadPosts);
            state.ResumeTiming();
            for (const QList<Bookmark>& batch : batches)
                raw.insert(batch);
        }
    }
    LibraryFiles::remove(path);
    state.counters["posts/s"] = benchmark::Counter(double(posts), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RawIngest)
    ->ArgNames({"library"})
    ->Arg(0)
    ->Arg(100'000)
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// 20,000 posts into 100k over one connection, then the wait until the store thread is idle again.
// The measured time is that wait; the counters also say how much of it the store thread spent in
// jobs, how many counts reads it took, and how long the import itself took.
void BM_ImportThenIdle(benchmark::State& state)
{
    constexpr int posts = 20'000;
    for (auto _ : state) {
        Scene scene(100'000);
        if (!scene.start()) {
            state.SkipWithError("the state did not start");
            return;
        }
        const quint16 port = scene.state().ingest().endpointPort();
        const QList<QByteArray> requests = ingestRequests(port, posts, 20);
        const double import = postAll(requests, port, 1);
        const auto answered = Clock::now();
        const auto busyAtAnswer = scene.store().busyTime();
        const int readsAtAnswer = scene.state().countsReads();
        // Unsaturated: the first quarter second after the last answer in which the store thread
        // worked less than half the time. Idle: nothing to do for 300 ms on end (longer than the
        // counts window), timed from its start.
        std::optional<double> unsaturated;
        auto windowStart = answered;
        auto windowBusy = busyAtAnswer;
        std::optional<Clock::time_point> quietSince;
        const bool idle = runUntil(
            [&] {
                const auto now = Clock::now();
                if (now - windowStart >= std::chrono::milliseconds(250)) {
                    const auto busy = scene.store().busyTime();
                    if (!unsaturated && (busy - windowBusy) * 2 < now - windowStart)
                        unsaturated = std::chrono::duration<double>(windowStart - answered).count();
                    windowStart = now;
                    windowBusy = busy;
                }
                if (!scene.quiet()) {
                    quietSince.reset();
                    return false;
                }
                if (!quietSince)
                    quietSince = now;
                return now - *quietSince > std::chrono::milliseconds(300);
            },
            std::chrono::minutes(5));
        const double wait = std::chrono::duration<double>((quietSince ? *quietSince : Clock::now()) - answered).count();
        state.SetIterationTime(wait);
        state.counters["import_s"] = import;
        state.counters["idle"] = idle ? 1 : 0;
        state.counters["unsaturated_s"] = unsaturated.value_or(-1);
        state.counters["store_busy_s"] = std::chrono::duration<double>(scene.store().busyTime() - busyAtAnswer).count();
        state.counters["counts_reads_after"] = scene.state().countsReads() - readsAtAnswer;
    }
}
BENCHMARK(BM_ImportThenIdle)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The longest gap between the ticks of a 10 ms timer on the main thread.
class StallWatch {
public:
    StallWatch()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void begin()
    {
        last_ = Clock::now();
        timer_.start();
    }
    void end() { timer_.stop(); }
    double longestMs() const { return longest_.count(); }
    int over(double ms) const
    {
        return int(std::count_if(gaps_.begin(), gaps_.end(), [ms](double gap) { return gap > ms; }));
    }

private:
    void tick()
    {
        const auto now = Clock::now();
        const std::chrono::duration<double, std::milli> gap = now - last_;
        gaps_.push_back(gap.count());
        longest_ = std::max(longest_, gap);
        last_ = now;
    }

    QTimer timer_;
    Clock::time_point last_;
    std::chrono::duration<double, std::milli> longest_{0};
    std::vector<double> gaps_;
};

// Paints what the application has marked to be painted, now: the window's pending update requests.
void paintPending()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

// How often the calling thread has given up its core to wait (a lock, a semaphore, a reply, a sleep),
// as the kernel counts it: a figure the machine's load does not move.
long threadWaits()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// The calling thread's system CPU time in milliseconds and its page faults served without a read
// (fresh or given-back pages touched again), as the kernel counts them.
std::pair<double, long> threadSystemMsAndFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return {double(usage.ru_stime.tv_sec) * 1e3 + double(usage.ru_stime.tv_usec) / 1e3, usage.ru_minflt};
}

// The monotonic clock in milliseconds, the one `perf record -k CLOCK_MONOTONIC` stamps its samples with.
double monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// CPU time of the calling thread, in milliseconds.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The state started over `scene` and settled, with the shipped window over it at 1440 × 900 showing
// its gallery; null (the benchmark skipped) when either is missing.
std::unique_ptr<MainWindow> shippedWindow(benchmark::State& state, Scene& scene)
{
    if (!scene.start() || !scene.settle()) {
        state.SkipWithError("the state did not start");
        return nullptr;
    }
    auto window = std::make_unique<MainWindow>(scene.state());
    window->resize(1440, 900);
    window->show();
    if (!window->findChild<GalleryView*>()) {
        state.SkipWithError("no gallery");
        return nullptr;
    }
    runUntil([] { return false; }, std::chrono::seconds(1));
    return window;
}

void withLocalMedia(const QString& library, const QString& folder);

// Scrolling to the end of 100k posts in the shipped window at 1440 × 900, every media item a local
// file (withLocalMedia: nothing is asked of the network): the gallery asks for each page as its last
// cards come into view (the scroll bar is moved to its end again after every page). Per page: the main thread's CPU time from the scroll until the page is in
// the list and painted as the window paints it (what the application marked to be painted, no more),
// and how often the main thread waited meanwhile (locks, the shared pool's tasks, the display server;
// not the benchmark's own sleeps); over the whole run the longest gap of a 10 ms timer on the main
// thread. A page's CPU leaves out what the benchmark's own 1 ms sleeps cost the main thread while it
// waits for the page (reported beside it: under load a sleep costs tens of microseconds, and a page
// that waits long for the store sleeps a hundred times). With TALLOWPIN_BENCH_PAGES naming a file,
// each page's figures go there, one line a page: the page, its CPU, the CPU until it arrived, the CPU
// of the paint after, its wall time, its waits, its system CPU, its page faults, its start and end on
// the monotonic clock (to pick a slow page's samples out of a profile stamped with that clock), the
// CPU of the benchmark's sleeps, the paint events and the images the thumbnail loader delivered.
void BM_WindowPagingToTheEnd(benchmark::State& state)
{
    for (auto _ : state) {
        Scene scene(100'000, std::chrono::hours(1), Enrichment::offline, withLocalMedia);
        std::unique_ptr<MainWindow> window = shippedWindow(state, scene);
        if (!window)
            return;
        auto* gallery = window->findChild<GalleryView*>();
        StallWatch watch;
        watch.begin();
        const auto started = Clock::now();
        std::vector<double> pageCpu;
        std::vector<double> pageWall;
        std::vector<double> untilArrived;
        std::vector<double> repaints;
        // The main thread's waits in each page, less the benchmark's own sleeps while it waits for it.
        std::vector<double> pageWaits;
        std::vector<double> pageSystem;
        std::vector<double> pageFaults;
        std::vector<std::pair<double, double>> pageSpan;
        std::vector<double> pageSleeps;
        std::vector<double> pagePaints;
        std::vector<double> pageImages;
        PaintTally paints;
        long long imagesDelivered = 0;
        const QMetaObject::Connection countImages =
            QObject::connect(scene.state().processServices().thumbnails, &ThumbnailLoader::loaded,
                             [&imagesDelivered] { ++imagesDelivered; });
        bool stuck = false;
        while (scene.state().bookmarks().size() < scene.state().totalMatching()) {
            const qsizetype before = scene.state().bookmarks().size();
            const double cpu = threadCpuMs();
            const long waits = threadWaits() - runUntilSleeps;
            const auto [system, faults] = threadSystemMsAndFaults();
            const double startedAt = monotonicMs();
            const double sleeps = runUntilSleepCpuMs;
            const long long paintsBefore = paints.events();
            const long long imagesBefore = imagesDelivered;
            const auto wall = Clock::now();
            gallery->verticalScrollBar()->setValue(gallery->verticalScrollBar()->maximum());
            if (!runUntil([&] { return scene.state().bookmarks().size() > before; }, std::chrono::seconds(30))) {
                stuck = true;
                break;
            }
            const double arrived = threadCpuMs();
            paintPending();
            const double painted = threadCpuMs();
            const double slept = runUntilSleepCpuMs - sleeps;
            pageCpu.push_back(painted - cpu - slept);
            untilArrived.push_back(arrived - cpu - slept);
            pageSleeps.push_back(slept);
            pagePaints.push_back(double(paints.events() - paintsBefore));
            pageImages.push_back(double(imagesDelivered - imagesBefore));
            repaints.push_back(painted - arrived);
            pageWall.push_back(secondsSince(wall) * 1e3);
            pageWaits.push_back(double(threadWaits() - runUntilSleeps - waits));
            const auto [systemAfter, faultsAfter] = threadSystemMsAndFaults();
            pageSystem.push_back(systemAfter - system);
            pageFaults.push_back(double(faultsAfter - faults));
            pageSpan.emplace_back(startedAt, monotonicMs());
        }
        watch.end();
        QObject::disconnect(countImages);
        paints.print("paging");
        if (const QString out = qEnvironmentVariable("TALLOWPIN_BENCH_PAGES"); !out.isEmpty()) {
            if (FILE* file = fopen(qPrintable(out), "w")) {
                for (std::size_t page = 0; page < pageCpu.size(); ++page)
                    fprintf(file, "%zu %.3f %.3f %.3f %.3f %.0f %.3f %.0f %.3f %.3f %.3f %.0f %.0f\n", page,
                            pageCpu[page], untilArrived[page], repaints[page], pageWall[page], pageWaits[page],
                            pageSystem[page], pageFaults[page], pageSpan[page].first, pageSpan[page].second,
                            pageSleeps[page], pagePaints[page], pageImages[page]);
                fclose(file);
            }
        }
        const double seconds = secondsSince(started);
        state.SetIterationTime(seconds);
        if (stuck || pageCpu.empty()) {
            state.SkipWithError("a page did not arrive");
            return;
        }
        const auto percentile = [](std::vector<double> values, double share) {
            std::sort(values.begin(), values.end());
            return values[std::min(values.size() - 1, std::size_t(share * double(values.size())))];
        };
        const std::size_t quarter = pageCpu.size() / 4;
        state.counters["pages"] = double(pageCpu.size());
        state.counters["loaded"] = double(scene.state().bookmarks().size());
        state.counters["main_cpu_per_page_p50_ms"] = percentile(pageCpu, 0.5);
        state.counters["main_cpu_per_page_max_ms"] = percentile(pageCpu, 1.0);
        state.counters["main_cpu_per_page_p95_ms"] = percentile(pageCpu, 0.95);
        state.counters["pages_over_16ms"] =
            double(std::count_if(pageCpu.begin(), pageCpu.end(), [](double ms) { return ms > 16; }));
        state.counters["main_cpu_last_quarter_p50_ms"] =
            percentile(std::vector<double>(pageCpu.end() - std::ptrdiff_t(quarter), pageCpu.end()), 0.5);
        state.counters["page_wall_p50_ms"] = percentile(pageWall, 0.5);
        state.counters["main_cpu_until_arrived_p50_ms"] = percentile(untilArrived, 0.5);
        state.counters["main_cpu_paint_after_p50_ms"] = percentile(repaints, 0.5);
        state.counters["sleeps_cpu_per_page_p50_ms"] = percentile(pageSleeps, 0.5);
        state.counters["sleeps_cpu_per_page_max_ms"] = percentile(pageSleeps, 1.0);
        state.counters["paints_per_page_p50"] = percentile(pagePaints, 0.5);
        state.counters["main_waits_per_page_p50"] = percentile(pageWaits, 0.5);
        state.counters["main_waits_per_page_p95"] = percentile(pageWaits, 0.95);
        state.counters["longest_stall_ms"] = watch.longestMs();
        state.counters["stalls_over_30ms"] = watch.over(30);
        state.counters["stalls_over_50ms"] = watch.over(50);
    }
}
BENCHMARK(BM_WindowPagingToTheEnd)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// 20,000 new posts through the endpoint into the state with the shipped window at 1440 × 900, as the
// extension sends them (payloads of 200, the next one once the last was answered, over `connections`
// connections). Arguments: the library's size, the connections, 1 when the window is shown (0: built
// but never shown, so nothing is painted), 1 for the application's own enrichment steps over media on
// disk (0: the offline ones; see Enrichment). Besides the rate: the share of the import's wall time the
// main thread and the store thread spent working (CPU time and time in jobs), the store thread's CPU
// time a post, and the longest gap of a 10 ms timer on the main thread. The raw floor is BM_RawIngest
// in the same run.
void BM_WindowEndpointIngest(benchmark::State& state)
{
    constexpr int posts = 20'000;
    const int size = int(state.range(0));
    const int connections = int(state.range(1));
    const bool shown = state.range(2) != 0;
    const Enrichment enrichment = state.range(3) != 0 ? Enrichment::application : Enrichment::offline;
    for (auto _ : state) {
        Scene scene(size, std::chrono::hours(1), enrichment);
        if (!scene.start() || !scene.settle()) {
            state.SkipWithError("the state did not start");
            return;
        }
        MainWindow window(scene.state());
        window.resize(1440, 900);
        if (shown)
            window.show();
        runUntil([] { return false; }, std::chrono::seconds(1));
        const quint16 port = scene.state().ingest().endpointPort();
        const QList<QByteArray> requests = ingestRequests(port, posts, 30, scene.media());
        int reloads = 0;
        QObject receiver;
        QObject::connect(&scene.state(), &AppState::reloaded, &receiver, [&] { ++reloads; });
        // The store thread's CPU time, read on that thread (a figure the machine's load moves little).
        const auto storeCpuMs = [&] { return scene.store().submit([](Database&) { return threadCpuMs(); }).result(); };
        const double storeCpuBefore = storeCpuMs();
        StallWatch watch;
        watch.begin();
        const double cpu = threadCpuMs();
        const auto busyBefore = scene.store().busyTime();
        const double seconds = postAll(requests, port, connections);
        const double mainCpu = threadCpuMs() - cpu;
        const auto storeBusy = scene.store().busyTime() - busyBefore;
        watch.end();
        const double storeCpu = storeCpuMs() - storeCpuBefore;
        if (seconds < 0) {
            state.SkipWithError("an ingest was not answered with 200");
            return;
        }
        state.SetIterationTime(seconds);
        // Once the import is done the list shows every imported post (the enrichment of the application's
        // steps may still be going on; it is not waited for).
        runUntil([&] { return scene.state().totalMatching() >= size + posts; }, std::chrono::minutes(2));
        state.counters["posts/s"] = double(posts) / seconds;
        state.counters["main_busy_share"] = mainCpu / (seconds * 1e3);
        state.counters["store_busy_share"] = std::chrono::duration<double>(storeBusy).count() / seconds;
        state.counters["store_cpu_us_per_post"] = storeCpu * 1e3 / posts;
        state.counters["longest_stall_ms"] = watch.longestMs();
        state.counters["reloads"] = reloads;
        state.counters["total_after"] = scene.state().totalMatching();
    }
}
BENCHMARK(BM_WindowEndpointIngest)
    ->ArgNames({"library", "connections", "shown", "enrichment"})
    ->ArgsProduct({{0, 100'000}, {1}, {1, 0}, {1, 0}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The posts of the library whose enrichment is not done, read on the store's thread.
int postsNotEnriched(DatabaseQueue& store)
{
    return store
        .submit([](Database& db) {
            Database::Statement count =
                db.prepare(QStringLiteral("SELECT count(*) FROM bookmark WHERE status != 'done'"));
            return count.next() ? int(sqlite3_column_int64(count.handle(), 0)) : -1;
        })
        .result();
}

// A smaller import through the endpoint with the window shown and the application's enrichment,
// followed to its end: every imported post enriched. Argument: the posts. Measured: from the first
// byte until no post is left unenriched; the counters also give the import's own time, the
// enrichment's rate once the import was answered, and the posts left unenriched (0 unless the wait
// of ten minutes ran out).
void BM_WindowEndpointIngestEnriched(benchmark::State& state)
{
    const int posts = int(state.range(0));
    for (auto _ : state) {
        Scene scene(0, std::chrono::hours(1), Enrichment::application);
        std::unique_ptr<MainWindow> window = shippedWindow(state, scene);
        if (!window)
            return;
        const quint16 port = scene.state().ingest().endpointPort();
        const QList<QByteArray> requests = ingestRequests(port, posts, 40, scene.media());
        const double mainCpu = threadCpuMs();
        const auto began = Clock::now();
        const double import = postAll(requests, port, 1);
        if (import < 0) {
            state.SkipWithError("an ingest was not answered with 200");
            return;
        }
        const int atAnswer = postsNotEnriched(scene.store());
        int left = atAnswer;
        runUntil(
            [&] {
                left = postsNotEnriched(scene.store());
                return left == 0;
            },
            std::chrono::minutes(10));
        const double seconds = secondsSince(began);
        state.SetIterationTime(seconds);
        state.counters["import_s"] = import;
        state.counters["not_enriched_at_answer"] = atAnswer;
        state.counters["enriched_per_s_after_answer"] = double(atAnswer - left) / std::max(1e-3, seconds - import);
        state.counters["not_enriched_at_end"] = left;
        state.counters["main_busy_share"] = (threadCpuMs() - mainCpu) / (seconds * 1e3);
        state.counters["total_after"] = scene.state().totalMatching();
    }
}
BENCHMARK(BM_WindowEndpointIngestEnriched)
    ->ArgNames({"posts"})
    ->Arg(2'000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Every media item of the library as the media store leaves it once downloaded: a local file, one of
// a thousand distinct photos in the scene's folder (so scrolling far meets images not decoded yet).
void withLocalMedia(const QString& library, const QString& folder)
{
    constexpr int photos = 1000;
    const QString photoFolder = folder + QStringLiteral("/photos");
    QDir().mkpath(photoFolder);
    const QList<QSize> sizes{{1200, 800}, {800, 1200}, {1000, 1000}, {1600, 600}, {900, 1200}, {1280, 720}};
    for (int i = 0; i < photos; ++i) {
        const QSize size = sizes[i % sizes.size()];
        photoLikeImage(size.width(), size.height())
            .save(photoFolder + QStringLiteral("/photo-%1.jpg").arg(i), "JPG", 85);
    }
    const QByteArray sql =
        "UPDATE bookmark SET media_json = (SELECT json_group_array(json(json_set(value, '$.localPath', '"
        + photoFolder.toUtf8() + "/photo-' || ((bookmark.rowid * 7 + key) % " + QByteArray::number(photos)
        + ") || '.jpg'))) FROM json_each(bookmark.media_json)) "
          "WHERE media_json IS NOT NULL AND json_array_length(media_json) > 0";
    onFile(library, sql.constData());
    // The generated avatars' addresses lead nowhere; without them the cards draw the author's initial
    // and nothing is asked of the network.
    onFile(library, "UPDATE bookmark SET author_avatar = NULL");
    // As the enrichment leaves them: every image's feature print and brightness taken, so the
    // feature-print backfill has nothing to read.
    onFile(library,
           "UPDATE bookmark SET feature_print = zeroblob(16), image_luma = 0.5 "
           "WHERE has_image = 1 OR has_video = 1");
}

// Resident memory of the shipped window over 100k posts, each figure meant for a process of its own
// (run one argument per process: --benchmark_filter='BM_WindowMemory/phase:0$' and so on): 0 idle
// after the start (the first page shown), 1 after a few screens scrolled (five pages paged in),
// 2 with all 100k loaded by scrolling to the end.
void BM_WindowMemory(benchmark::State& state)
{
    const int phase = int(state.range(0));
    for (auto _ : state) {
        Scene scene(100'000, std::chrono::hours(1), Enrichment::offline, withLocalMedia);
        std::unique_ptr<MainWindow> window = shippedWindow(state, scene);
        if (!window)
            return;
        auto* gallery = window->findChild<GalleryView*>();
        QScrollBar* bar = gallery->verticalScrollBar();
        const qsizetype wanted = phase == 0 ? 0 : phase == 1 ? 6 * AppState::pageSize : scene.state().totalMatching();
        while (scene.state().bookmarks().size() < wanted) {
            const qsizetype before = scene.state().bookmarks().size();
            // A few screens are scrolled screen by screen; to the end the bar jumps, as a drag would.
            bar->setValue(phase == 1 ? bar->value() + gallery->viewport()->height() : bar->maximum());
            gallery->viewport()->repaint();
            runUntil([&] { return scene.state().bookmarks().size() > before || bar->value() < bar->maximum(); },
                     std::chrono::seconds(30));
            if (scene.state().bookmarks().size() == before && bar->value() >= bar->maximum())
                break;
        }
        runUntil([] { return false; }, std::chrono::seconds(1));
        // For a person to look at: the window as it stands when its memory is read.
        if (const QString folder = qEnvironmentVariable("TALLOWPIN_RENDER_DIR"); !folder.isEmpty())
            window->grab().save(QDir(folder).filePath(QStringLiteral("window-memory-phase-%1.png").arg(phase)));
        state.counters["loaded"] = double(scene.state().bookmarks().size());
        state.counters["resident_MiB"] = residentMiB();
        // Where some of it is: SQLite's own memory (its page cache above all) and the card images'
        // cache (the images it holds, the pixel blocks it keeps for the next ones).
        constexpr double mebibyte = 1024.0 * 1024.0;
        const ScaledImageCache& cards = gallery->cardDelegate()->scaledImages();
        // SQLite keeps no count of its whole heap in this process (see Database), so the figure is the
        // library's connection's own: its page cache, its schema and its prepared statements.
        const int sqliteBytes = scene.store()
                                    .submit([](Database& db) {
                                        int total = 0;
                                        for (int what : {SQLITE_DBSTATUS_CACHE_USED, SQLITE_DBSTATUS_SCHEMA_USED,
                                                         SQLITE_DBSTATUS_STMT_USED}) {
                                            int used = 0;
                                            int highest = 0;
                                            if (sqlite3_db_status(db.handle(), what, &used, &highest, 0) == SQLITE_OK)
                                                total += used;
                                        }
                                        return total;
                                    })
                                    .result();
        state.counters["sqlite_MiB"] = double(sqliteBytes) / mebibyte;
        state.counters["card_images_MiB"] = double(cards.bytes()) / mebibyte;
        state.counters["card_kept_blocks_MiB"] = double(cards.spareBytes()) / mebibyte;
        if (const MediaStore* media = scene.state().processServices().media)
            state.counters["thumbnails_MiB"] = double(media->thumbnailCache().bytes()) / mebibyte;
        // The same window left alone a few seconds more, as a person reading what it shows leaves it.
        runUntil([] { return false; }, std::chrono::seconds(3));
        state.counters["resident_idle_MiB"] = residentMiB();
        state.counters["card_kept_blocks_idle_MiB"] = double(cards.spareBytes()) / mebibyte;
        // After the figure: how long handing the free pages back takes over this heap (each of the
        // allocator's heaps is locked while it is trimmed, so this bounds a wait of another thread),
        // and what the process holds afterwards (the rest is in use).
        QElapsedTimer trim;
        trim.start();
        HeapPages::returnFreePages();
        state.counters["trim_ms"] = double(trim.nsecsElapsed()) / 1e6;
        state.counters["resident_after_trim_MiB"] = residentMiB();
        state.SetIterationTime(1);
    }
}
BENCHMARK(BM_WindowMemory)
    ->ArgName("phase")
    ->DenseRange(0, 2)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The size of a post held in memory as the loaded list holds it, meant for a process of its own
// (--benchmark_filter='BM_PostInMemory/shared:1/'): the resident growth of reading all 100k posts of the
// library from the store, divided by their number. `shared:0` gives every post its own copy of each
// text after reading, as posts were held before repeated texts were shared: the figure to compare.
void BM_PostInMemory(benchmark::State& state)
{
    const bool shared = state.range(0) != 0;
    HeapPages::keepLargeBlocksMapped();   // as the application's process services do at start
    const QString path = libraries->copyOf(100'000);
    for (auto _ : state) {
        Database db(path);
        const double before = residentMiB();
        const double heapBefore = heapInUseBytes();
        const double holesBefore = heapFreeBytes();
        QList<Bookmark> posts = db.allBookmarks();
        // What the read leaves in the heap beside the posts: blocks still in use (the store's own
        // caches) and free holes between the posts' blocks that the allocator keeps.
        state.counters["heap_in_use_B"] =
            (heapInUseBytes() - heapBefore) / double(std::max<qsizetype>(1, posts.size()));
        state.counters["heap_holes_B"] = (heapFreeBytes() - holesBefore) / double(std::max<qsizetype>(1, posts.size()));
        if (!shared) {
            auto own = [](QString& text) { text = QString(text.constData(), text.size()); };
            auto ownOptional = [](OptionalText& text) {
                if (text)
                    text = QString(text->constData(), text->size());
            };
            for (Bookmark& post : posts) {
                ownOptional(post.lang);
                ownOptional(post.author.id);
                own(post.author.name);
                own(post.author.handle);
                ownOptional(post.author.avatar);
                for (MediaItem& item : post.media)
                    own(item.type);
                ownOptional(post.categoryId);
                for (QString& tag : post.tags)
                    own(tag);
                ownOptional(post.categorySource);
                ownOptional(post.translatedLang);
                for (QString& label : post.visionLabels)
                    own(label);
                ownOptional(post.decidedBy);
            }
        }
        const double grown = residentMiB() - before;
        state.counters["posts"] = double(posts.size());
        state.counters["posts_MiB"] = grown;
        state.counters["bytes_per_post"] = grown * 1024 * 1024 / double(std::max<qsizetype>(1, posts.size()));
        state.counters["inline_bytes_per_post"] = double(sizeof(Bookmark));
        // Where the bytes go, from the allocator's own sizes of every block the posts hold.
        const PostFootprint parts = footprintOf(posts);
        const double count = double(std::max<qsizetype>(1, posts.size()));
        state.counters["record_B"] = parts.records / count;
        state.counters["own_texts_B"] = parts.ownTexts / count;
        state.counters["derived_texts_B"] = parts.derivedTexts / count;
        state.counters["lists_B"] = parts.lists / count;
        state.counters["shared_B"] = parts.shared / count;
        state.counters["spare_B"] = parts.spare / count;
        state.counters["blocks"] = double(parts.blocks) / count;
        state.counters["heap_B"] = parts.total() / count;
    }
    LibraryFiles::remove(path);
}
BENCHMARK(BM_PostInMemory)->ArgName("shared")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// A click on a category in the sidebar of the shipped window over 100k posts, every media item a
// local file (withLocalMedia), until the list of that category is painted: the state's reload (the page, the count and the sidebar counts in one visit to
// the store), the new list in the gallery and the window painted as the application marks it (only
// what changed, as the shipped window paints it). Beside it, the same three reads
// timed on the store thread alone, from the file (the store answers the counts of an unchanged
// library from memory; the anchor reads them). Categories are taken in turn, the whole library
// between them.
void BM_SidebarCategorySwitch(benchmark::State& state)
{
    Scene scene(100'000, std::chrono::hours(1), Enrichment::offline, withLocalMedia);
    std::unique_ptr<MainWindow> window = shippedWindow(state, scene);
    if (!window)
        return;
    const QStringList categories = LibraryGenerator::categoryIds();
    std::vector<double> clicks;
    std::vector<double> reads;
    std::vector<double> pageReads;
    std::vector<double> countReads;
    std::vector<double> sidebarReads;
    std::vector<double> keptCounts;
    std::vector<double> untilReloaded;
    std::vector<double> cpuUntilReloaded;
    std::vector<double> cpuPaintAfter;
    std::vector<double> cpuSwitch;
    PaintTally paints;
    int turn = 0;
    for (auto _ : state) {
        const QString id = categories[turn++ % categories.size()];
        for (const SidebarSelection& selection : {SidebarSelection::category(id), SidebarSelection::all()}) {
            bool reloaded = false;
            QObject receiver;
            QObject::connect(&scene.state(), &AppState::reloaded, &receiver, [&] { reloaded = true; });
            const bool toCategory = selection.kind == SidebarSelection::Kind::category;
            if (toCategory)
                paints.clear();
            QElapsedTimer clock;
            clock.start();
            const double cpu = threadCpuMs();
            scene.state().setSidebarSelection(selection);
            if (!runUntil([&] { return reloaded; }, std::chrono::seconds(30))) {
                state.SkipWithError("the list did not reload");
                return;
            }
            const double reloadedMs = double(clock.nsecsElapsed()) / 1e6;
            const double reloadedCpu = threadCpuMs();
            paintPending();
            const double ms = double(clock.nsecsElapsed()) / 1e6;
            if (toCategory) {
                paints.print("switch");
                clicks.push_back(ms);
                untilReloaded.push_back(reloadedMs);
                cpuUntilReloaded.push_back(reloadedCpu - cpu);
                cpuPaintAfter.push_back(threadCpuMs() - reloadedCpu);
                cpuSwitch.push_back(threadCpuMs() - cpu);
                state.SetIterationTime(ms / 1e3);
                const BookmarkQuery query = scene.state().currentQuery(0);
                // Each read's share as well: the page, the count, the sidebar counts, read from the
                // file (not the answers the store keeps from the reload's own reads).
                QFuture<std::array<double, 4>> read = scene.store().submit([query](Database& db) {
                    std::array<double, 4> ms{};
                    // What the reload's counts cost now: kept from the last count while nothing
                    // has been written.
                    QElapsedTimer kept;
                    kept.start();
                    benchmark::DoNotOptimize(db.sidebarCounts());
                    ms[3] = double(kept.nsecsElapsed()) / 1e6;
                    db.forgetKeptReads();
                    QElapsedTimer sql;
                    sql.start();
                    benchmark::DoNotOptimize(db.fetch(query));
                    ms[0] = double(sql.nsecsElapsed()) / 1e6;
                    benchmark::DoNotOptimize(db.count(query));
                    ms[1] = double(sql.nsecsElapsed()) / 1e6 - ms[0];
                    benchmark::DoNotOptimize(db.sidebarCounts());
                    ms[2] = double(sql.nsecsElapsed()) / 1e6 - ms[0] - ms[1];
                    return ms;
                });
                read.waitForFinished();
                const std::array<double, 4> parts = read.result();
                keptCounts.push_back(parts[3]);
                reads.push_back(parts[0] + parts[1] + parts[2]);
                pageReads.push_back(parts[0]);
                countReads.push_back(parts[1]);
                sidebarReads.push_back(parts[2]);
            }
        }
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    state.counters["click_to_painted_min_ms"] = *std::min_element(clicks.begin(), clicks.end());
    state.counters["click_to_painted_median_ms"] = median(clicks);
    state.counters["same_reads_min_ms"] = *std::min_element(reads.begin(), reads.end());
    state.counters["same_reads_median_ms"] = median(reads);
    state.counters["page_read_median_ms"] = median(pageReads);
    state.counters["count_read_median_ms"] = median(countReads);
    state.counters["sidebar_counts_median_ms"] = median(sidebarReads);
    state.counters["sidebar_counts_kept_median_ms"] = median(keptCounts);
    state.counters["click_to_reloaded_median_ms"] = median(untilReloaded);
    state.counters["main_cpu_to_reloaded_median_ms"] = median(cpuUntilReloaded);
    state.counters["main_cpu_paint_after_median_ms"] = median(cpuPaintAfter);
    state.counters["main_cpu_median_ms"] = median(cpuSwitch);
}
BENCHMARK(BM_SidebarCategorySwitch)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- pauses with 100k posts loaded ----

// What one change of the window took: from the change until what it brought is painted (wall time,
// the main thread's CPU time and instructions), and the longest gap of a 10 ms timer on the main
// thread from the change until a second after it (so what the change leaves to later turns counts).
struct Pause {
    double paintedMs = 0;
    double cpuMs = 0;
    double instructions = 0;
    double longestGapMs = 0;
    // The longest gap until a moment after the paint, and the main thread's CPU time and waits (locks,
    // replies, sleeps other than the benchmark's) in the second after it.
    double gapUntilPaintedMs = 0;
    double afterCpuMs = 0;
    double afterWaits = 0;
    // The monotonic clock (monotonicMs) at the change and when it was painted, to slice a profile.
    double startedAtMs = 0;
    double paintedAtMs = 0;
};

Pause measurePause(const std::function<void()>& change, const std::function<bool()>& done)
{
    runUntil([] { return false; }, std::chrono::seconds(1));
    const ThreadInstructions instructions;
    StallWatch watch;
    watch.begin();
    Pause pause;
    const double cpu = threadCpuMs();
    const quint64 counted = instructions.read();
    QElapsedTimer clock;
    pause.startedAtMs = monotonicMs();
    clock.start();
    change();
    runUntil(done, std::chrono::seconds(60));
    paintPending();
    pause.paintedMs = double(clock.nsecsElapsed()) / 1e6;
    pause.paintedAtMs = monotonicMs();
    pause.cpuMs = threadCpuMs() - cpu;
    pause.instructions = double(instructions.read() - counted);
    const double afterCpu = threadCpuMs();
    const long waits = threadWaits() - runUntilSleeps;
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 20)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    pause.gapUntilPaintedMs = watch.longestMs();
    runUntil([] { return false; }, std::chrono::seconds(1));
    watch.end();
    pause.afterCpuMs = threadCpuMs() - afterCpu;
    pause.afterWaits = double(threadWaits() - runUntilSleeps - waits);
    pause.longestGapMs = watch.longestMs();
    return pause;
}

// Every post of the current list loaded, page after page as a scroll to the end asks for them.
bool loadWholeList(AppState& state)
{
    while (state.bookmarks().size() < state.totalMatching()) {
        const qsizetype before = state.bookmarks().size();
        state.loadMoreIfNeeded(state.bookmarks().last());
        if (!runUntil([&] { return state.bookmarks().size() > before; }, std::chrono::seconds(30)))
            return false;
    }
    return true;
}

// The anchor's rows: the post's text, one line each, replaced whole by a reset.
class AnchorRows : public QAbstractListModel {
public:
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(texts_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(texts_.at(index.row())) : QVariant();
    }
    void setRows(QStringList texts)
    {
        beginResetModel();
        texts_ = std::move(texts);
        endResetModel();
    }

private:
    QStringList texts_;
};

void putPause(benchmark::State& state, const std::string& name, const Pause& pause)
{
    state.counters[name + "_painted_ms"] = pause.paintedMs;
    state.counters[name + "_gap_ms"] = pause.longestGapMs;
    state.counters[name + "_cpu_ms"] = pause.cpuMs;
    state.counters[name + "_gap_until_painted_ms"] = pause.gapUntilPaintedMs;
    state.counters[name + "_after_cpu_ms"] = pause.afterCpuMs;
    state.counters[name + "_after_waits"] = pause.afterWaits;
    if (pause.instructions > 0)
        state.counters[name + "_Minstr"] = pause.instructions / 1e6;
}

// The window's changes with 100k posts loaded, in the shipped window over 100k posts at 1440 × 900
// (every media item local), each beside a plain QListView (uniform rows, the posts' texts) doing the
// same in a window of the same size in the same run: the switch from the gallery to the list and back
// (the anchor: a stacked widget turning to its list of 100k rows and back), select all and dropping
// it (the anchor's select all), and a search, a content tab, a category and a sync (200 posts
// through the endpoint) each replacing the 100k rows with a first page, in the gallery and in the
// list, the view deep in the list (the anchor: a reset of its 100k rows to 150, and from 150 to 100k).
// Before each replacement the whole list is loaded again. Per change: until painted (wall, CPU,
// instructions of the main thread) and the longest gap of a 10 ms timer on the main thread.
void BM_WindowPausesAt100k(benchmark::State& state)
{
    for (auto _ : state) {
        Scene scene(100'000, std::chrono::hours(1), Enrichment::offline, withLocalMedia);
        std::unique_ptr<MainWindow> window = shippedWindow(state, scene);
        if (!window)
            return;
        AppState& app = scene.state();
        auto* gallery = window->findChild<GalleryView*>();
        auto* list = window->findChild<BookmarkListView*>();
        if (!list || !loadWholeList(app)) {
            state.SkipWithError("the list did not load");
            return;
        }
        // The anchor, in a window of its own, shown only while it is measured.
        QList<Bookmark> posts = app.bookmarks();
        QStringList texts;
        texts.reserve(posts.size());
        for (const Bookmark& post : posts)
            texts.append(post.text.left(80));
        posts.clear();
        QStackedWidget anchorWindow;
        auto* blank = new QWidget;
        auto* anchorView = new QListView;
        AnchorRows anchorRows;
        anchorRows.setRows(texts);
        anchorView->setUniformItemSizes(true);
        anchorView->setSelectionMode(QAbstractItemView::ExtendedSelection);
        anchorView->setModel(&anchorRows);
        anchorWindow.addWidget(blank);
        anchorWindow.addWidget(anchorView);
        anchorWindow.resize(1440, 900);
        const auto measureAnchor = [&](const std::string& suffix) {
            anchorWindow.setCurrentWidget(blank);
            anchorWindow.show();
            runUntil([] { return false; }, std::chrono::seconds(1));
            const auto now = [] { return true; };
            putPause(state, "anchor_switch_to_list" + suffix,
                     measurePause([&] { anchorWindow.setCurrentWidget(anchorView); }, now));
            putPause(state, "anchor_switch_back" + suffix,
                     measurePause([&] { anchorWindow.setCurrentWidget(blank); }, now));
            anchorWindow.setCurrentWidget(anchorView);
            putPause(state, "anchor_select_all" + suffix, measurePause([&] { anchorView->selectAll(); }, now));
            putPause(state, "anchor_select_none" + suffix, measurePause([&] { anchorView->clearSelection(); }, now));
            anchorView->verticalScrollBar()->setValue(anchorView->verticalScrollBar()->maximum() / 2);
            putPause(state, "anchor_reset_to_150" + suffix,
                     measurePause([&] { anchorRows.setRows(texts.first(150)); }, now));
            putPause(state, "anchor_reset_to_100k" + suffix, measurePause([&] { anchorRows.setRows(texts); }, now));
            anchorWindow.hide();
            runUntil([] { return false; }, std::chrono::seconds(1));
        };
        measureAnchor("");

        window->raise();
        window->activateWindow();
        const auto inMode = [&](ViewMode mode) {
            QWidget* shown = mode == ViewMode::list ? static_cast<QWidget*>(list) : gallery;
            return [shown] { return shown->isVisible(); };
        };
        putPause(state, "switch_to_list",
                 measurePause([&] { app.setViewMode(ViewMode::list); }, inMode(ViewMode::list)));
        putPause(state, "switch_to_gallery",
                 measurePause([&] { app.setViewMode(ViewMode::gallery); }, inMode(ViewMode::gallery)));
        putPause(state, "switch_to_list_again",
                 measurePause([&] { app.setViewMode(ViewMode::list); }, inMode(ViewMode::list)));
        const auto everySelected = [&] { return app.selectedIds().size() == app.bookmarks().size(); };
        const auto noneSelected = [&] { return app.selectedIds().isEmpty(); };
        // Twice in each view: the first selection of the run also builds the bulk bar and the details
        // column's page for a selection.
        for (const std::string turn : {"", "_again"}) {
            putPause(state, "list_select_all" + turn,
                     measurePause([&] { app.posts().selectAllVisible(); }, everySelected));
            putPause(state, "list_select_none" + turn, measurePause([&] { app.setSelectedIds({}); }, noneSelected));
        }
        app.setViewMode(ViewMode::gallery);
        // A perf control fifo (perf record -D -1 --control=fifo:PATH) samples the gallery's select all
        // alone, from a second before it; the spans from the change to painted go to stderr.
        FILE* perfControl = nullptr;
        if (const QString control = qEnvironmentVariable("TALLOWPIN_BENCH_PERF_CONTROL"); !control.isEmpty())
            perfControl = fopen(qPrintable(control), "w");
        for (const std::string turn : {"", "_again"}) {
            if (perfControl)
                fputs("enable\n", perfControl), fflush(perfControl);
            const Pause selectAll = measurePause([&] { app.posts().selectAllVisible(); }, everySelected);
            if (perfControl)
                fputs("disable\n", perfControl), fflush(perfControl);
            if (perfControl)
                fprintf(stderr, "gallery_select_all%s %.3f %.3f\n", turn.c_str(), selectAll.startedAtMs,
                        selectAll.paintedAtMs);
            putPause(state, "gallery_select_all" + turn, selectAll);
            putPause(state, "gallery_select_none" + turn, measurePause([&] { app.setSelectedIds({}); }, noneSelected));
        }
        if (perfControl)
            fclose(perfControl);

        // Replacements of the whole list, deep in it.
        const quint16 port = app.ingest().endpointPort();
        int seed = 90;
        const QString category = LibraryGenerator::categoryIds().first();
        struct Replacement {
            std::string name;
            std::function<void()> change;
            std::function<void()> undo;
        };
        const std::vector<Replacement> replacements = {
            {"search", [&] { app.setSearchText(QStringLiteral("the")); }, [&] { app.setSearchText(QString()); }},
            {"tab", [&] { app.setContentTab(ContentTab::photos); }, [&] { app.setContentTab(ContentTab::all); }},
            {"category", [&] { app.setSidebarSelection(SidebarSelection::category(category)); },
             [&] { app.setSidebarSelection(SidebarSelection::all()); }},
            {"sync",
             [&] {
                 // Posted from another thread, as the extension posts; the reload follows the answer.
                 std::thread([requests = ingestRequests(port, payloadPosts, quint64(seed++), scene.media()), port] {
                     postAll(requests, port, 1);
                 }).detach();
             },
             [] {}},
        };
        for (const ViewMode mode : {ViewMode::gallery, ViewMode::list}) {
            app.setViewMode(mode);
            QAbstractScrollArea* view = mode == ViewMode::list ? static_cast<QAbstractScrollArea*>(list) : gallery;
            const std::string prefix = mode == ViewMode::list ? "list_" : "gallery_";
            for (const Replacement& replacement : replacements) {
                if (!loadWholeList(app)) {
                    state.SkipWithError("the list did not load");
                    return;
                }
                runUntil([] { return false; }, std::chrono::seconds(1));
                view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
                const qsizetype loaded = app.bookmarks().size();
                bool reloaded = false;
                QObject receiver;
                QObject::connect(&app, &AppState::reloaded, &receiver, [&] { reloaded = true; });
                putPause(state, prefix + replacement.name,
                         measurePause(replacement.change, [&] { return reloaded && app.bookmarks().size() < loaded; }));
                reloaded = false;
                replacement.undo();
                runUntil([&] { return reloaded; }, std::chrono::seconds(30));
            }
        }
        app.setViewMode(ViewMode::gallery);
        measureAnchor("_end");
        state.SetIterationTime(1);
    }
}
BENCHMARK(BM_WindowPausesAt100k)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The end of a window's next repaint after `armed()` turns true: the top-level widget's update
// request (every dirty widget painted, the backing store flushed to the screen) is handled inside
// the filter, so the time taken after it is the time the pixels were handed over.
class PaintedAfter : public QObject {
public:
    PaintedAfter(QWidget& window, std::function<bool()> armed) : window_(window), armed_(std::move(armed))
    {
        window_.installEventFilter(this);
    }
    ~PaintedAfter() override { window_.removeEventFilter(this); }
    void reset() { painted_.reset(); }
    std::optional<qint64> paintedAtNs() const { return painted_; }
    // The main thread's CPU time (threadCpuMs) when the awaited repaint ended.
    double paintedCpuMs() const { return paintedCpuMs_; }
    // Every repaint of the window until the one awaited: when it began and ended (ns since the
    // clock's start) and the main thread's CPU time it took (ms).
    struct Repaint {
        qint64 beganNs = 0;
        qint64 endedNs = 0;
        double cpuMs = 0;
    };
    const std::vector<Repaint>& repaints() const { return repaints_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &window_ || event->type() != QEvent::UpdateRequest || painted_)
            return false;
        const bool armed = armed_();
        Repaint repaint{clock_.nsecsElapsed(), 0, threadCpuMs()};
        static_cast<QObject&>(window_).event(event);
        repaint.endedNs = clock_.nsecsElapsed();
        repaint.cpuMs = threadCpuMs() - repaint.cpuMs;
        repaints_.push_back(repaint);
        if (armed) {
            painted_ = repaint.endedNs;
            paintedCpuMs_ = threadCpuMs();
        }
        return true;
    }

public:
    QElapsedTimer clock_;

private:
    QWidget& window_;
    std::function<bool()> armed_;
    std::optional<qint64> painted_;
    double paintedCpuMs_ = 0;
    std::vector<Repaint> repaints_;
};

// Runs the event loop, as the application does (no sleeps of the benchmark's own), until `done`.
// `done` is looked at whenever the loop has nothing left to do and is about to wait, so the
// benchmark neither spins on the main thread nor delays an event.
bool loopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    QEventLoop loop;
    const QMetaObject::Connection idle =
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
            if (done())
                loop.quit();
        });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    QObject::disconnect(idle);
    return done();
}

// A left click (press, then release) at the middle of `widget`, delivered as the window delivers it.
void clickOn(QWidget& widget)
{
    const QPointF local = QRectF(widget.rect()).center();
    const QPointF global = widget.mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &release);
}

// The anchor's window: a sidebar of plain list items beside a QListView of uniform rows; a click on
// an item resets the view's model to that item's rows.
struct AnchorSidebarWindow {
    QWidget window;
    QListWidget* sidebar = nullptr;
    QListView* view = nullptr;
    AnchorRows rows;
    std::vector<QStringList> rowsOfItem;
};

// A click on a category in the sidebar of the shipped window over 100k posts (every media item
// local), from the press until the window's repaint that shows the category's list has been flushed
// to the screen, the event loop running as the application's does (nothing painted or processed by the
// benchmark in between). The row is clicked as the window delivers a click (press, then release,
// to the row widget). Beside it, in the same run and a window of the same size, the anchor: a click
// on an item of a plain QListWidget that resets a QListView of uniform rows to the same number of
// rows (the texts of the category's first page), until its repaint is flushed. Categories are
// taken in turn, the whole library between them (the way back is not measured). Main-thread CPU of
// both beside their wall times.
void BM_SidebarClickInTheWindow(benchmark::State& state)
{
    Scene scene(100'000, std::chrono::hours(1), Enrichment::offline, withLocalMedia);
    std::unique_ptr<MainWindow> window = shippedWindow(state, scene);
    if (!window)
        return;
    AppState& app = scene.state();
    const QStringList categories = LibraryGenerator::categoryIds();
    const auto rowOf = [&](const SidebarSelection& selection) -> SidebarRow* {
        for (SidebarRow* row : window->findChildren<SidebarRow*>()) {
            if (row->spec().selection == selection && row->isVisible())
                return row;
        }
        return nullptr;
    };
    // The anchor's window, its items' rows taken from each category's first page.
    AnchorSidebarWindow anchor;
    auto* layout = new QHBoxLayout(&anchor.window);
    anchor.sidebar = new QListWidget;
    anchor.sidebar->setFixedWidth(220);
    anchor.view = new QListView;
    anchor.view->setUniformItemSizes(true);
    anchor.view->setModel(&anchor.rows);
    layout->addWidget(anchor.sidebar);
    layout->addWidget(anchor.view);
    anchor.window.resize(1440, 900);
    anchor.rows.setRows(QStringList(150, QStringLiteral("(another list)")));

    FILE* clicksOut = nullptr;
    if (const QString out = qEnvironmentVariable("TALLOWPIN_BENCH_CLICKS"); !out.isEmpty())
        clicksOut = fopen(qPrintable(out), "w");
    const auto closeClicks = qScopeGuard([&] {
        if (clicksOut)
            fclose(clicksOut);
    });
    // A perf control fifo (perf record -D -1 --control=fifo:PATH): samples around each click alone
    // (perf follows the fifo late, so from the settling before the press to a moment after the
    // paint); the times written to TALLOWPIN_BENCH_CLICKS slice them.
    FILE* perfControl = nullptr;
    if (const QString control = qEnvironmentVariable("TALLOWPIN_BENCH_PERF_CONTROL"); !control.isEmpty())
        perfControl = fopen(qPrintable(control), "w");
    const auto closeControl = qScopeGuard([&] {
        if (perfControl)
            fclose(perfControl);
    });
    std::vector<double> clicks;
    std::vector<double> clickCpu;
    std::vector<double> anchorClicks;
    std::vector<double> anchorCpu;
    qsizetype rows = 0;
    int turn = 0;
    for (auto _ : state) {
        const QString id = categories[turn++ % categories.size()];
        // The window's click.
        window->raise();
        window->activateWindow();
        SidebarRow* row = rowOf(SidebarSelection::category(id));
        if (!row) {
            state.SkipWithError("no sidebar row for the category");
            return;
        }
        // perf takes its time to follow the control fifo: sampling starts ahead of the click and is
        // sliced by the times written below.
        if (perfControl)
            fputs("enable\n", perfControl), fflush(perfControl);
        loopUntil([] { return false; }, std::chrono::milliseconds(300));
        bool reloaded = false;
        QObject receiver;
        QObject::connect(&app, &AppState::reloaded, &receiver, [&] { reloaded = true; });
        PaintedAfter painted(*window, [&] { return reloaded; });
        qint64 reloadedNs = 0;
        double reloadedCpu = 0;
        QObject::connect(&app, &AppState::reloaded, &receiver, [&] {
            reloadedNs = painted.clock_.nsecsElapsed();
            reloadedCpu = threadCpuMs();
        });
        const double cpu = threadCpuMs();
        const double pressedAt = monotonicMs();
        painted.clock_.start();
        clickOn(*row);
        const qint64 releasedNs = painted.clock_.nsecsElapsed();
        const double releasedCpu = threadCpuMs();
        if (!loopUntil([&] { return painted.paintedAtNs().has_value(); }, std::chrono::seconds(30))) {
            state.SkipWithError("the list was not painted");
            return;
        }
        const double ms = double(*painted.paintedAtNs()) / 1e6;
        // Where the time of each click went, when asked for: the press and release handled, the
        // reload's arrival, and every repaint of the window on the way (ms since the press; CPU ms).
        if (clicksOut) {
            fprintf(clicksOut,
                    "click %d at %.3f released %.2f (cpu %.2f) reloaded %.2f (cpu %.2f) painted %.2f (cpu %.2f)", turn,
                    pressedAt, double(releasedNs) / 1e6, releasedCpu - cpu, double(reloadedNs) / 1e6, reloadedCpu - cpu,
                    ms, painted.paintedCpuMs() - cpu);
            for (const PaintedAfter::Repaint& repaint : painted.repaints())
                fprintf(clicksOut, " | repaint %.2f-%.2f (cpu %.2f)", double(repaint.beganNs) / 1e6,
                        double(repaint.endedNs) / 1e6, repaint.cpuMs);
            fprintf(clicksOut, "\n");
            fflush(clicksOut);
        }
        if (perfControl) {
            loopUntil([] { return false; }, std::chrono::milliseconds(50));
            fputs("disable\n", perfControl), fflush(perfControl);
        }
        rows = app.bookmarks().size();
        clicks.push_back(ms);
        clickCpu.push_back(painted.paintedCpuMs() - cpu);
        state.SetIterationTime(ms / 1e3);

        // The anchor's click to the same number of rows.
        QStringList texts;
        for (const Bookmark& post : app.bookmarks())
            texts.append(post.text.left(80));
        anchor.sidebar->clear();
        anchor.sidebar->addItem(QStringLiteral("All"));
        anchor.sidebar->addItem(id);
        const QMetaObject::Connection pressed =
            QObject::connect(anchor.sidebar, &QListWidget::itemPressed, anchor.sidebar,
                             [&anchor, texts](QListWidgetItem*) { anchor.rows.setRows(texts); });
        anchor.window.show();
        anchor.window.raise();
        loopUntil([] { return false; }, std::chrono::milliseconds(300));
        bool reset = false;
        QObject resetReceiver;
        QObject::connect(&anchor.rows, &QAbstractItemModel::modelReset, &resetReceiver, [&] { reset = true; });
        PaintedAfter anchorPainted(anchor.window, [&] { return reset; });
        QWidget* item = anchor.sidebar->viewport();
        const QRect itemRect = anchor.sidebar->visualItemRect(anchor.sidebar->item(1));
        const double anchorStart = threadCpuMs();
        anchorPainted.clock_.start();
        {
            const QPointF local = QRectF(itemRect).center();
            const QPointF global = item->mapToGlobal(local);
            QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(item, &press);
            QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                                Qt::NoModifier);
            QApplication::sendEvent(item, &release);
        }
        if (!loopUntil([&] { return anchorPainted.paintedAtNs().has_value(); }, std::chrono::seconds(30))) {
            state.SkipWithError("the anchor was not painted");
            return;
        }
        anchorClicks.push_back(double(*anchorPainted.paintedAtNs()) / 1e6);
        anchorCpu.push_back(anchorPainted.paintedCpuMs() - anchorStart);
        QObject::disconnect(pressed);
        anchor.rows.setRows(QStringList(texts.size() > 0 ? texts.size() : 150, QStringLiteral("(another list)")));
        anchor.window.hide();

        // Back to the whole library, not measured.
        window->raise();
        reloaded = false;
        app.setSidebarSelection(SidebarSelection::all());
        loopUntil([&] { return reloaded; }, std::chrono::seconds(30));
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    state.counters["press_to_painted_median_ms"] = median(clicks);
    state.counters["press_to_painted_min_ms"] = *std::min_element(clicks.begin(), clicks.end());
    state.counters["press_to_painted_max_ms"] = *std::max_element(clicks.begin(), clicks.end());
    state.counters["main_cpu_median_ms"] = median(clickCpu);
    state.counters["anchor_press_to_painted_median_ms"] = median(anchorClicks);
    state.counters["anchor_press_to_painted_min_ms"] = *std::min_element(anchorClicks.begin(), anchorClicks.end());
    state.counters["anchor_main_cpu_median_ms"] = median(anchorCpu);
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_SidebarClickInTheWindow)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

// Argument: 1 for a misaligned full-text index. The measured time is the one until the first page.
void BM_StartUp(benchmark::State& state)
{
    const bool misaligned = state.range(0) != 0;
    for (auto _ : state) {
        Scene scene(100'000, std::chrono::milliseconds(500));
        // The newest 2,000 posts wait for enrichment, as after an import the application was closed
        // during.
        onFile(scene.libraryPath(),
               "UPDATE bookmark SET status = 'pending' WHERE rowid IN "
               "(SELECT rowid FROM bookmark ORDER BY rowid DESC LIMIT 2000)");
        if (misaligned)   // full-text rows gone astray, as after a restore of an older file
            onFile(scene.libraryPath(), "DELETE FROM bookmark_fts WHERE rowid % 97 = 0");
        QThreadPool::globalInstance()->waitForDone();
        resetPeakResident();
        const double residentBefore = residentMiB();

        AppState& app = scene.state();
        std::optional<Clock::time_point> firstPage;
        std::optional<Clock::time_point> rebuildShown;
        std::optional<Clock::time_point> rebuildGone;
        std::optional<Clock::time_point> drained;
        QObject receiver;
        QObject::connect(&app, &AppState::reloaded, &receiver, [&] {
            if (!firstPage)
                firstPage = Clock::now();
        });
        QObject::connect(&app, &AppState::toastsChanged, &receiver, [&] {
            bool shown = false;
            for (const Toast& toast : app.toasts())
                shown = shown || toast.text == QStringLiteral("Rebuilding the search index…");
            if (shown && !rebuildShown)
                rebuildShown = Clock::now();
            if (!shown && rebuildShown && !rebuildGone)
                rebuildGone = Clock::now();
        });
        QObject::connect(&app, &AppState::pipelinePendingChanged, &receiver, [&] {
            if (app.pipelinePending() == 0 && !drained)
                drained = Clock::now();
        });

        StallWatch watch;
        watch.begin();
        const auto opened = Clock::now();
        // The open runs inside the event loop, so a long one shows as a gap.
        QTimer::singleShot(0, &app, [&] { app.start(); });
        runUntil([&] { return firstPage.has_value(); }, std::chrono::seconds(60));
        state.SetIterationTime(firstPage ? std::chrono::duration<double>(*firstPage - opened).count() : 600);

        // Done: the index aligned, the waiting posts enriched, the feature-print backfill and the
        // transcript backfill over, and the first batch of the vision catch-up enriched.
        const bool finished = runUntil(
            [&] {
                return (!misaligned || rebuildGone) && drained && !app.visionCatchupAttempted().isEmpty()
                    && !app.transcriptBackfillRunning() && QThreadPool::globalInstance()->activeThreadCount() == 0
                    && scene.quiet();
            },
            std::chrono::minutes(5));
        watch.end();
        const double residentAtEnd = residentMiB();
        state.counters["finished"] = finished ? 1 : 0;
        if (!finished) {   // what was still going on
            state.counters["open_catchup"] = app.visionCatchupAttempted().isEmpty() ? 1 : 0;
            state.counters["open_transcripts"] = app.transcriptBackfillRunning() ? 1 : 0;
            state.counters["open_pool"] = QThreadPool::globalInstance()->activeThreadCount();
            state.counters["open_store"] = scene.store().pendingJobs();
            state.counters["open_pipeline"] = app.pipelinePending();
        }
        state.counters["chains_s"] = secondsSince(opened);
        state.counters["longest_stall_ms"] = watch.longestMs();
        state.counters["stalls_over_50ms"] = watch.over(50);
        state.counters["drain_s"] = drained ? std::chrono::duration<double>(*drained - opened).count() : -1;
        if (misaligned)
            state.counters["rebuild_s"] =
                rebuildGone ? std::chrono::duration<double>(*rebuildGone - *rebuildShown).count() : -1;
        state.counters["resident_before_MiB"] = residentBefore;
        state.counters["resident_after_MiB"] = residentAtEnd;
        state.counters["peak_MiB"] = peakResidentMiB();
    }
}
BENCHMARK(BM_StartUp)
    ->ArgNames({"misaligned"})
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}   // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tlp-bench-XXXXXX"));
    if (!dir.isValid())
        return 1;
    workFolder = dir.path();
    LibraryFiles files(dir.path());
    libraries = &files;
    // The preferences live in the work folder; the library's embedding recipe is current, so no
    // re-embedding runs.
    SettingsStore::useDirectory(dir.filePath(QStringLiteral("settings")));
    SettingsStore::setInteger(QStringLiteral("embeddingRecipeVersion"), 3);
    const int result = runBenchmarks(argc, argv);
    libraries = nullptr;
    return result;
}
