#include "Intelligence/Pipeline.h"
#include "Database/UpsertResult.h"
#include "Models/Bookmark.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSet>
#include <QThread>

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

using namespace tallowpin;

namespace {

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

void store(DatabaseQueue& db, const QStringList& ids)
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
    db.direct().upsert(posts);
}

} // namespace

// Thousands of posts through both workers while the main thread answers every callback,
// half of them in the same moment the worker starts to wait, the other half a little later. Each
// post is reported exactly once, the backlog ends at zero, and both workers end.
TEST(PipelineStress, ThousandsOfPostsAnsweredOnTheMainThread)
{
    constexpr int posts = 4000;
    constexpr int batch = 200;
    test::TempFolder folder;
    auto db = std::make_shared<DatabaseQueue>(std::make_unique<Database>(folder.filePath(QStringLiteral("tallowpin.sqlite"))));
    const QStringList ids = postIds(posts);
    store(*db, ids);

    MainThreadSide side;
    {
        Pipeline pipeline(db, side.updated(), side.progress());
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
    test::TempFolder folder;
    auto db = std::make_shared<DatabaseQueue>(std::make_unique<Database>(folder.filePath(QStringLiteral("tallowpin.sqlite"))));
    const QStringList ids = postIds(400);
    store(*db, ids);
    for (int round = 0; round < 40; ++round) {
        MainThreadSide side;
        {
            Pipeline pipeline(db, side.updated(), side.progress());
            pipeline.enqueue(ids);
            side.pump([&] { return side.updatedIds().size() >= 2 + round * 7; }, 5000);
        }
        // Answers still open are finished after the stop; none of them may reach a pipeline that is gone.
        side.pump([] { return false; }, 1);
    }
}
