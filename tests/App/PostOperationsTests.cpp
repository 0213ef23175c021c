/*
 * Runs the reset of a post's analysis and the deletion of several posts against a real database
 * file, made anew for each test in a temporary folder. The tests write posts, call the operation,
 * then read the rows back, so they check what is stored as well as what is returned.
 */
#include "App/PostOperations.h"
#include "Database/BookmarkFixtures.h"
#include "Database/Database.h"
#include "Database/UpsertResult.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

class PostOperationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        db = std::make_unique<Database>(temp.filePath("tallowpin.sqlite"));
        seedCategory(*db);
    }

    void store(const Bookmark& b) { db->upsert({b}); }

    // Declared before db because members are destroyed in reverse order: the database must close
    // while its folder still exists.
    TempFolder temp;
    std::unique_ptr<Database> db;
};

TEST_F(PostOperationsTest, ResetKeepsAManualFilingAndClearsAnyOther)
{
    Bookmark manual = fullBookmark("m");
    manual.categorySource = QStringLiteral("manual");
    Bookmark model = fullBookmark("a");
    // A manual source without a category is no filing to keep, so this post must get the full
    // reset, like the one that is not manual.
    Bookmark unfiledManual = fullBookmark("u");
    unfiledManual.categorySource = QStringLiteral("manual");
    unfiledManual.categoryId.reset();
    for (const Bookmark& b : {manual, model, unfiledManual})
        store(b);
    db->setEmbedding("a", std::vector<float>{0.6f, 0.8f});

    // Read back from the database, so the comparison below starts from the row as stored, not as
    // built in memory.
    Bookmark before = *db->fetchOne("m");
    ASSERT_EQ(before.categoryId, QStringLiteral("design"));
    EXPECT_EQ(PostOperations::resetAnalysis(*db, "m"), PostOperations::Reset::keptManualFiling);
    before.status = EnrichmentStatus::pending;
    EXPECT_EQ(*db->fetchOne("m"), before);   // only the status changed

    for (const char* id : {"a", "u"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(PostOperations::resetAnalysis(*db, id), PostOperations::Reset::full);
        const Bookmark reset = *db->fetchOne(id);
        EXPECT_EQ(reset.status, EnrichmentStatus::pending);
        EXPECT_EQ(reset.ocrText, std::nullopt);
        EXPECT_EQ(reset.categoryId, std::nullopt);
        EXPECT_EQ(reset.aiConfidence, std::nullopt);
        EXPECT_EQ(reset.categorySource, std::nullopt);
        EXPECT_EQ(reset.summary, std::nullopt);
        EXPECT_EQ(reset.decidedBy, std::nullopt);
        EXPECT_TRUE(reset.tags.isEmpty());
        EXPECT_TRUE(reset.visionLabels.isEmpty());
        // What the reset leaves alone.
        EXPECT_EQ(reset.note, QStringLiteral("my note"));
        EXPECT_EQ(reset.translatedText, QStringLiteral("Beitrag"));
        EXPECT_EQ(reset.pivotText, QStringLiteral("pivot english"));
    }
    // The embedding outlives the full reset of its post.
    EXPECT_EQ(db->embedding("a"), (std::vector<float>{0.6f, 0.8f}));
    // A post that is not stored gets the full reset, which writes nothing.
    EXPECT_EQ(PostOperations::resetAnalysis(*db, "missing"), PostOperations::Reset::full);
}

TEST_F(PostOperationsTest, DeleteInOrderReportsWhatIsReallyGone)
{
    for (const char* id : {"1", "2", "3", "4"})
        store(incomingBookmark(id));
    // An id that was never stored is reported too, since the result names what is absent
    // afterwards.
    EXPECT_EQ(PostOperations::deleteInOrder(*db, {"1", "nope"}), (QStringList{"1", "nope"}));

    // The trigger refuses only "3", yet "4" must stay as well: the run ends at the first failure.
    // "2" came earlier, so its deletion holds and it alone is reported.
    db->execRaw("CREATE TRIGGER refuse BEFORE DELETE ON bookmark WHEN old.id = '3' "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_EQ(PostOperations::deleteInOrder(*db, {"2", "3", "4"}), (QStringList{"2"}));
    EXPECT_FALSE(db->fetchOne("2"));
    EXPECT_TRUE(db->fetchOne("3"));
    EXPECT_TRUE(db->fetchOne("4"));
}

}   // namespace
