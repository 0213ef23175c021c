#include "Database/DatabaseQueue.h"
#include "Database/LogWriteBuffer.h"
#include "Database/UpsertResult.h"
#include "Intelligence/Pipeline.h"
#include "support/FullDiskVfs.h"
#include "support/PipelineTesting.h"
#include "support/TestRecords.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTest>

#include <mutex>

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

// The posts' statuses as stored, in the order of `ids`.
QStringList statuses(DatabaseQueue& db, const QStringList& ids)
{
    return db
        .submit([ids](Database& d) {
            QStringList out;
            for (const QString& id : ids) {
                const std::optional<Bookmark> post = d.fetchOne(id);
                out << (post ? toString(post->status) : QStringLiteral("gone"));
            }
            return out;
        })
        .result();
}

}   // namespace

// A disk that runs full while posts wait: the pipeline takes one post per worker, finds no room, puts
// them back and waits; once the disk has room again every post ends done, with no restart.
TEST(PipelineStorage, AFullDiskPausesThePipelineUntilAWriteGoesThrough)
{
    TempFolder folder;
    ASSERT_TRUE(folder.isValid());
    FullDiskVfs disk(LogWriteBuffer::vfsName());
    auto db = std::make_shared<DatabaseQueue>(std::make_unique<Database>(folder.filePath("tallowpin.sqlite")));
    QStringList ids;
    QList<Bookmark> posts;
    for (int i = 1; i <= 6; ++i) {
        ids.append(QString::number(1790000000000000000LL + i));
        posts.append(PostBuilder(ids.last()).by("ann", "Ann").text("A post"));
    }
    db->direct().upsert(posts);

    std::mutex mutex;
    QStringList updated;
    PipelineSteps steps = offlinePipelineSteps();
    steps.storageProbeInterval = std::chrono::milliseconds(50);
    Pipeline pipeline(
        db,
        [&](const QString& id, Pipeline::Done done) {
            {
                std::lock_guard lock(mutex);
                updated.append(id);
            }
            done.finish();
        },
        [](int, Pipeline::Done done) { done.finish(); }, steps);

    disk.setFull(true);
    ASSERT_TRUE(waitFor(pipeline.enqueue(ids)));
    ASSERT_TRUE(waitUntil([&] { return disk.refusedWrites() >= 3; }));
    QTest::qWait(300);   // several probe intervals: every probe is refused

    // Nothing was skipped: every post still waits, none was reported, none is done.
    QStringList waiting = pipeline.waitingIds().result();
    std::sort(waiting.begin(), waiting.end());
    EXPECT_EQ(waiting, ids);
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(updated.isEmpty());
    }
    EXPECT_FALSE(statuses(*db, ids).contains("done"));

    disk.setFull(false);
    ASSERT_TRUE(waitUntil([&] { return pipeline.waitingCount().result() == 0; }));
    ASSERT_TRUE(waitUntilIdle(pipeline));
    EXPECT_EQ(statuses(*db, ids), QStringList(ids.size(), "done"));
    std::lock_guard lock(mutex);
    QStringList reported = updated;
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(reported, ids) << "each post is reported once, when it is done";
}
