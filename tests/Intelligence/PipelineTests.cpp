#include "Intelligence/Pipeline.h"
#include "Intelligence/ProcessServices.h"
#include "Database/UpsertResult.h"
#include "Models/Bookmark.h"
#include "Platform/BackgroundPriority.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSet>
#include <QThread>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

using namespace tallowpin;

namespace {

// Stands in for the application state: records every callback and, unless it answers at once, keeps
// the answer until the test finishes it on the main thread.
class StateSide {
public:
    explicit StateSide(bool answerAtOnce = false) : answerAtOnce_(answerAtOnce) {}

    Pipeline::BookmarkUpdated updated()
    {
        return [this](const QString& id, Pipeline::Done done) {
            record(QStringLiteral("updated:") + id, std::move(done));
        };
    }
    Pipeline::Progress progress()
    {
        return [this](int waiting, Pipeline::Done done) {
            record(QStringLiteral("progress:%1").arg(waiting), std::move(done));
        };
    }

    QStringList events() const
    {
        std::lock_guard lock(mutex_);
        return events_;
    }
    int count(const QString& event) const { return int(events().count(event)); }
    // Waits until `event` has happened `times` times.
    bool waitFor(const QString& event, int times = 1) const
    {
        return test::waitUntil([&] { return count(event) >= times; });
    }
    bool calledOffTheMainThread() const { return !onMainThread_; }

    // Finishes every unfinished answer of `event`.
    void release(const QString& event)
    {
        std::lock_guard lock(mutex_);
        auto& open = pending_[event];
        ASSERT_FALSE(open.empty()) << "nothing to release for " << event.toStdString();
        for (const Pipeline::Done& done : open)
            done.finish();
        open.clear();
    }

private:
    void record(const QString& event, Pipeline::Done done)
    {
        std::lock_guard lock(mutex_);
        events_.append(event);
        if (QThread::currentThread() == qApp->thread())
            onMainThread_ = true;
        if (answerAtOnce_)
            done.finish();
        else
            pending_[event].push_back(std::move(done));
    }

    bool answerAtOnce_;
    mutable std::mutex mutex_;
    QStringList events_;
    std::map<QString, std::vector<Pipeline::Done>> pending_;
    bool onMainThread_ = false;
};

// A library in a temporary folder holding the posts of the given ids.
class Library {
public:
    explicit Library(const QStringList& ids = {})
    {
        db = std::make_shared<DatabaseQueue>(
            std::make_unique<Database>(folder.filePath(QStringLiteral("tallowpin.sqlite"))));
        add(ids);
    }
    void add(const QStringList& ids)
    {
        QList<Bookmark> posts;
        for (const QString& id : ids) {
            Bookmark post;
            post.id = id;
            post.url = QStringLiteral("https://x.com/someone/status/") + id;
            post.text = QStringLiteral("Post ") + id;
            post.capturedAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
            posts.append(post);
        }
        db->direct().upsert(posts);
    }
    std::optional<Bookmark> post(const QString& id)
    {
        return db->submit([id](Database& d) { return d.fetchOne(id); }).result();
    }

    // The enrichment steps of the process's services, on a media folder of the library's own.
    Pipeline::Steps steps() const
    {
        Pipeline::Steps steps;
        steps.services = process.services();
        return steps;
    }

    test::TempFolder folder;
    std::shared_ptr<DatabaseQueue> db;
    ProcessServices process{ProcessServices::Options{folder.filePath(QStringLiteral("Media"))}};
};

// Every id the tests enqueue, apart from those named "gone…", which are never stored.
const QStringList storedIds = [] {
    QStringList ids = QStringLiteral("a b c d w1 w2 x y z").split(QLatin1Char(' '));
    for (int i = 0; i < 60; ++i)
        ids.append(QStringLiteral("p%1").arg(i));
    return ids;
}();

// Answers the pipeline the way the application does, on the main thread, with as little delay as the
// main thread can manage: `pump` finishes each answer when it falls due, at once for one callback and a
// few microseconds later for the next ones, so answers land in every moment of a worker's wait.
class MainThreadSide {
public:
    Pipeline::BookmarkUpdated updated()
    {
        return [this](const QString& id, Pipeline::Done done) {
            std::lock_guard lock(mutex_);
            updatedIds_.append(id);
            offMainThread_ = offMainThread_ && QThread::currentThread() != qApp->thread();
            answerLocked(std::move(done));
        };
    }
    Pipeline::Progress progress()
    {
        return [this](int waiting, Pipeline::Done done) {
            std::lock_guard lock(mutex_);
            lastWaiting_ = waiting;
            ++reports_;
            answerLocked(std::move(done));
        };
    }

    // Runs on the main thread until `done` holds or the time runs out; returns whether it held.
    bool pump(const std::function<bool()>& done, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            finishDue();
            QCoreApplication::processEvents();
        }
        return true;
    }

    QStringList updatedIds() const
    {
        std::lock_guard lock(mutex_);
        return updatedIds_;
    }
    int lastWaiting() const
    {
        std::lock_guard lock(mutex_);
        return lastWaiting_;
    }
    int reports() const
    {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    bool calledOffTheMainThread() const
    {
        std::lock_guard lock(mutex_);
        return offMainThread_;
    }

private:
    struct Answer {
        Pipeline::Done done;
        qint64 dueNs;
    };

    void answerLocked(Pipeline::Done done)
    {
        const qint64 delayNs = qint64(answers_++ % 4) * 3000;
        open_.push_back({std::move(done), clock_.nsecsElapsed() + delayNs});
    }

    void finishDue()
    {
        std::vector<Pipeline::Done> due;
        {
            std::lock_guard lock(mutex_);
            const qint64 now = clock_.nsecsElapsed();
            for (auto it = open_.begin(); it != open_.end();) {
                if (it->dueNs <= now) {
                    due.push_back(std::move(it->done));
                    it = open_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (const Pipeline::Done& done : due)
            done.finish();
    }

    mutable std::mutex mutex_;
    QElapsedTimer clock_ = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    std::deque<Answer> open_;
    QStringList updatedIds_;
    bool offMainThread_ = true;
    int answers_ = 0;
    int lastWaiting_ = -1;
    int reports_ = 0;
};

QStringList postIds(int count)
{
    QStringList ids;
    for (int i = 0; i < count; ++i)
        ids.append(QStringLiteral("18%1").arg(i, 17, 10, QLatin1Char('0')));
    return ids;
}

template <typename T>
T get(const QFuture<T>& future)
{
    EXPECT_TRUE(test::waitFor(future));
    return future.result();
}

void settle(const QFuture<void>& future)
{
    EXPECT_TRUE(test::waitFor(future));
}

QStringList ids(const char* list)
{
    return QString::fromLatin1(list).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

}   // namespace

// Both workers are held on posts "w1" and "w2" while a table of enqueues shapes the waiting queue.
TEST(Pipeline, QueueRules)
{
    struct Call {
        const char* ids;
        bool priority;
        bool revising;
        bool notTaken = false;   // through enqueueNotTaken
    };
    struct Case {
        const char* name;
        const char* waiting;   // ordinary enqueue made first
        Call call;
        const char* expected;
        const char* markedRevising;
        const char* notRevising;
    };
    const Case cases[] = {
        {"duplicates in one call are appended once", "", {"a b a", false, false}, "a b", "", "a b"},
        {"ordinary ids go to the end", "x y", {"a b", false, false}, "x y a b", "", ""},
        {"a priority batch goes to the front in reverse order", "x y", {"a b c", true, false}, "c b a x y", "", ""},
        {"a waiting id keeps its place even with priority", "x y", {"y", true, false}, "x y", "", ""},
        {"a waiting id is not marked for revision", "x y", {"x z", false, true}, "x y z", "z", "x y"},
        {"priority and revision together", "x", {"a x", true, true}, "a x", "a", "x"},
        {"an empty call changes nothing", "x y", {"", false, false}, "x y", "", ""},
        {"an id a worker already took is queued again", "x", {"w1", false, false}, "x w1", "", ""},
        {"the posts that still wait, but for those a worker took",
         "x",
         {"w1 a x w2 b", false, false, true},
         "x a b",
         "",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StateSide state;
        Library library(storedIds);
        Pipeline pipeline(library.db, state.updated(), state.progress(), library.steps());
        settle(pipeline.enqueue({QStringLiteral("w1"), QStringLiteral("w2")}));
        ASSERT_TRUE(state.waitFor(QStringLiteral("updated:w1")) && state.waitFor(QStringLiteral("updated:w2")));
        settle(pipeline.enqueue(ids(c.waiting)));
        settle(c.call.notTaken ? pipeline.enqueueNotTaken(ids(c.call.ids))
                               : pipeline.enqueue(ids(c.call.ids), c.call.priority, c.call.revising));

        EXPECT_EQ(get(pipeline.waitingIds()), ids(c.expected));
        for (const QString& id : ids(c.markedRevising))
            EXPECT_TRUE(get(pipeline.isRevising(id))) << id.toStdString();
        for (const QString& id : ids(c.notRevising))
            EXPECT_FALSE(get(pipeline.isRevising(id))) << id.toStdString();
        // Each of the three enqueues reported the backlog once (the held workers report nothing yet),
        // the last one with the final length.
        const QString last = QStringLiteral("progress:%1").arg(ids(c.expected).size());
        ASSERT_TRUE(test::waitUntil([&] { return state.events().filter(QStringLiteral("progress:")).size() == 3; }));
        EXPECT_EQ(state.events().filter(QStringLiteral("progress:")).last(), last);
        EXPECT_EQ(get(pipeline.activeWorkers()), 2);
    }
}

TEST(Pipeline, EveryEnqueueReportsTheBacklogOnce)
{
    StateSide state(/*answerAtOnce=*/true);
    Library library(storedIds);
    Pipeline pipeline(library.db, state.updated(), state.progress(), library.steps());
    settle(pipeline.enqueue({}));
    ASSERT_TRUE(state.waitFor(QStringLiteral("progress:0")));
    settle(pipeline.enqueue({}, true, true));
    ASSERT_TRUE(state.waitFor(QStringLiteral("progress:0"), 2));
    EXPECT_EQ(state.events(), (QStringList{QStringLiteral("progress:0"), QStringLiteral("progress:0")}));
    EXPECT_EQ(get(pipeline.activeWorkers()), 0);
}

TEST(Pipeline, ThreeIdsStartTwoWorkersAndTheFirstToFinishTakesTheThird)
{
    StateSide state;
    Library library(storedIds);
    Pipeline pipeline(library.db, state.updated(), state.progress(), library.steps());
    settle(pipeline.enqueue(ids("a b c")));
    ASSERT_TRUE(state.waitFor(QStringLiteral("updated:a")) && state.waitFor(QStringLiteral("updated:b")));
    EXPECT_EQ(get(pipeline.activeWorkers()), 2);
    EXPECT_EQ(get(pipeline.waitingIds()), ids("c"));

    // The worker on "b" reports the backlog and waits for that too before it takes "c".
    state.release(QStringLiteral("updated:b"));
    ASSERT_TRUE(state.waitFor(QStringLiteral("progress:1")));
    QThread::msleep(30);
    EXPECT_EQ(state.count(QStringLiteral("updated:c")), 0);
    EXPECT_EQ(get(pipeline.waitingIds()), ids("c"));
    state.release(QStringLiteral("progress:1"));
    ASSERT_TRUE(state.waitFor(QStringLiteral("updated:c")));
    EXPECT_EQ(get(pipeline.waitingIds()), QStringList());
    EXPECT_EQ(state.count(QStringLiteral("updated:a")), 1);   // still held

    // Draining with both workers busy: each reports 0 after its post.
    state.release(QStringLiteral("updated:a"));
    ASSERT_TRUE(state.waitFor(QStringLiteral("progress:0")));
    state.release(QStringLiteral("updated:c"));
    ASSERT_TRUE(state.waitFor(QStringLiteral("progress:0"), 2));
    EXPECT_EQ(get(pipeline.activeWorkers()), 2);   // both wait for the state to take the report
    state.release(QStringLiteral("progress:0"));
    EXPECT_TRUE(test::waitUntil([&] { return get(pipeline.activeWorkers()) == 0; }));
    EXPECT_EQ(state.events().filter(QStringLiteral("progress:")), ids("progress:3 progress:1 progress:0 progress:0"));
    EXPECT_TRUE(state.calledOffTheMainThread());
}

TEST(Pipeline, OneIdStartsTwoWorkersAndTheIdleOneEnds)
{
    StateSide state;
    Library library(storedIds);
    Pipeline pipeline(library.db, state.updated(), state.progress(), library.steps());
    settle(pipeline.enqueue(ids("a")));
    ASSERT_TRUE(state.waitFor(QStringLiteral("updated:a")));
    EXPECT_TRUE(test::waitUntil([&] { return get(pipeline.activeWorkers()) == 1; }));

    // Queued again while it is being enriched: it waits, and is enriched once more afterwards.
    settle(pipeline.enqueue(ids("a")));
    ASSERT_TRUE(test::waitUntil([&] { return get(pipeline.activeWorkers()) == 1; }));
    EXPECT_EQ(get(pipeline.waitingIds()), ids("a"));
    EXPECT_EQ(state.count(QStringLiteral("updated:a")), 1);

    state.release(QStringLiteral("updated:a"));
    ASSERT_TRUE(state.waitFor(QStringLiteral("progress:1"), 3));   // two enqueues and the worker
    state.release(QStringLiteral("progress:1"));
    ASSERT_TRUE(state.waitFor(QStringLiteral("updated:a"), 2));
    EXPECT_EQ(get(pipeline.waitingIds()), QStringList());
}

TEST(Pipeline, AMissingPostGetsNoCallbackButTheBacklogIsReported)
{
    StateSide state(/*answerAtOnce=*/true);
    Library library(storedIds);
    Pipeline pipeline(library.db, state.updated(), state.progress(), library.steps());
    settle(pipeline.enqueue(ids("gone1 a gone2")));
    ASSERT_TRUE(state.waitFor(QStringLiteral("updated:a")));
    ASSERT_TRUE(test::waitUntil([&] { return get(pipeline.activeWorkers()) == 0; }));
    const QStringList events = state.events();
    EXPECT_EQ(events.filter(QStringLiteral("updated:")), ids("updated:a"));
    // One report for the enqueue and one after each of the three posts.
    EXPECT_EQ(events.filter(QStringLiteral("progress:")).size(), 4);
    EXPECT_EQ(events.last(), QStringLiteral("progress:0"));
}

TEST(Pipeline, NeverMoreThanTwoPostsAtOnceAndEveryIdOnce)
{
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::mutex seenMutex;
    QStringList seen;
    auto updated = [&](const QString& id, const Pipeline::Done&) {
        const int now = ++running;
        for (int m = most; now > m && !most.compare_exchange_weak(m, now);) {
        }
        // Held long enough for the other worker to finish a whole post meanwhile, also on a busy
        // machine, so that both are seen at once.
        QThread::msleep(20);
        {
            std::lock_guard lock(seenMutex);
            seen.append(id);
        }
        --running;
    };
    Library library(storedIds);
    Pipeline pipeline(
        library.db, updated, [](int, const Pipeline::Done&) {}, library.steps());
    QStringList all;
    for (int i = 0; i < 60; ++i)
        all.append(QStringLiteral("p%1").arg(i));
    // Fed in several calls while the workers run.
    for (int from = 0; from < all.size(); from += 15)
        pipeline.enqueue(all.mid(from, 15));
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard lock(seenMutex);
        return seen.size() == 60;
    }));
    ASSERT_TRUE(test::waitUntil([&] { return get(pipeline.activeWorkers()) == 0; }));
    EXPECT_EQ(most.load(), 2);
    std::lock_guard lock(seenMutex);
    QStringList sorted = seen;
    sorted.sort();
    QStringList expected = all;
    expected.sort();
    EXPECT_EQ(sorted, expected);
}

TEST(Pipeline, EveryEnrichedPostEndsDone)
{
    StateSide state(/*answerAtOnce=*/true);
    Library library(ids("a b"));
    library.db->direct().run("UPDATE bookmark SET status = 'processing' WHERE id = 'b'");
    Pipeline pipeline(library.db, state.updated(), state.progress(), library.steps());
    settle(pipeline.enqueue(ids("a b")));
    ASSERT_TRUE(state.waitFor(QStringLiteral("updated:a")) && state.waitFor(QStringLiteral("updated:b")));
    ASSERT_TRUE(test::waitUntil([&] { return get(pipeline.activeWorkers()) == 0; }));
    EXPECT_EQ(library.post(QStringLiteral("a"))->status, EnrichmentStatus::done);
    EXPECT_EQ(library.post(QStringLiteral("b"))->status, EnrichmentStatus::done);
}

// Enrichment is background work: its steps run below the priority of the thread that queued them,
// which keeps its own.
TEST(Pipeline, StepsRunAtTheBackgroundPriority)
{
    StateSide state(/*answerAtOnce=*/true);
    Library library(ids("a b"));
    Pipeline::Steps steps = library.steps();
    std::mutex mutex;
    std::vector<int> niceness;
    steps.classify = [&](const ClassificationStage::Input&) {
        std::lock_guard lock(mutex);
        niceness.push_back(BackgroundPriority::currentNiceness());
        return ClassificationStage::Values{};
    };
    const int callerNiceness = BackgroundPriority::currentNiceness();
    Pipeline pipeline(library.db, state.updated(), state.progress(), steps);
    settle(pipeline.enqueue(ids("a b")));
    ASSERT_TRUE(state.waitFor(QStringLiteral("updated:a")) && state.waitFor(QStringLiteral("updated:b")));
    std::lock_guard lock(mutex);
    ASSERT_EQ(niceness.size(), 2u);
    for (int value : niceness)
        EXPECT_GE(value, std::max(callerNiceness, BackgroundPriority::niceness));
    EXPECT_EQ(BackgroundPriority::currentNiceness(), callerNiceness);
}

TEST(Pipeline, ClassificationSwitch)
{
    StateSide state(true);
    Library library(storedIds);
    Pipeline pipeline(library.db, state.updated(), state.progress(), library.steps());
    EXPECT_TRUE(get(pipeline.classifyEnabled()));
    settle(pipeline.setClassifyEnabled(false));
    EXPECT_FALSE(get(pipeline.classifyEnabled()));
}

TEST(Pipeline, StopsWhileTheStateHoldsItsCallbacks)
{
    StateSide state;
    {
        Library library(storedIds);
        Pipeline pipeline(library.db, state.updated(), state.progress(), library.steps());
        settle(pipeline.enqueue(ids("a b c d")));
        ASSERT_TRUE(state.waitFor(QStringLiteral("updated:a")) && state.waitFor(QStringLiteral("updated:b")));
    }
    EXPECT_EQ(state.count(QStringLiteral("updated:c")), 0);
}

// Thousands of posts through both workers while the main thread answers every callback,
// half of them in the same moment the worker starts to wait, the other half a little later. Each
// post is reported exactly once, the backlog ends at zero, and both workers end.
TEST(PipelineStress, ThousandsOfPostsAnsweredOnTheMainThread)
{
    constexpr int posts = 4000;
    constexpr int batch = 200;
    const QStringList ids = postIds(posts);
    Library library(ids);

    MainThreadSide side;
    {
        Pipeline pipeline(library.db, side.updated(), side.progress(), library.steps());
        ASSERT_TRUE(test::waitFor(pipeline.setClassifyEnabled(false)));
        // Fed in batches while the workers run, as a large import arrives.
        for (int from = 0; from < posts; from += batch) {
            pipeline.enqueue(ids.mid(from, batch));
            side.pump([] { return false; }, 2);
        }
        ASSERT_TRUE(side.pump([&] { return side.updatedIds().size() >= posts; }, 60000))
            << side.updatedIds().size() << " of " << posts << " posts reported";
        ASSERT_TRUE(side.pump(
            [&] {
                QFuture<int> active = pipeline.activeWorkers();
                active.waitForFinished();
                return active.result() == 0;
            },
            20000));
        EXPECT_EQ(side.lastWaiting(), 0);
        EXPECT_GE(side.reports(), posts);
    }
    QStringList reported = side.updatedIds();
    EXPECT_EQ(reported.size(), posts);
    EXPECT_EQ(QSet<QString>(reported.begin(), reported.end()).size(), posts);
    EXPECT_TRUE(side.calledOffTheMainThread());
}

// The pipeline is destroyed again and again while answers are still on their way to the main
// thread and while workers wait for them.
TEST(PipelineStress, StopsWhileAnswersAreInFlight)
{
    const QStringList ids = postIds(400);
    Library library(ids);
    for (int round = 0; round < 40; ++round) {
        MainThreadSide side;
        {
            Pipeline pipeline(library.db, side.updated(), side.progress(), library.steps());
            pipeline.enqueue(ids);
            side.pump([&] { return side.updatedIds().size() >= 2 + round * 7; }, 5000);
        }
        // Answers still open are finished after the stop; none of them may reach a pipeline that is gone.
        side.pump([] { return false; }, 1);
    }
}
