#include "PostOpsFixture.h"

#include "App/CategoryBoardActions.h"
#include "App/IdleChains.h"
#include "App/PostActions.h"
#include "Database/LogWriteBuffer.h"
#include "support/FullDiskVfs.h"

#include <functional>

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

// The operations of the user's (and the one background write) as they meet a disk that is full.
class AppStateFullDisk : public PostOpsFixture {
protected:
    void SetUp() override
    {
        PostOpsFixture::SetUp();
        makeOpsState();
        storeCategories({designCategory(), cat(QStringLiteral("travel"), QStringLiteral("Travel"))});
        Bookmark filed = post("a", 1, "a chair made of wood");
        filed.categoryId = QStringLiteral("travel");
        filed.categorySource = QStringLiteral("ai");
        filed.aiConfidence = 0.7;
        filed.summary = QStringLiteral("A wooden chair");
        filed.status = EnrichmentStatus::done;
        Bookmark plain = post("b", 2, "typography poster");
        plain.status = EnrichmentStatus::done;
        show({filed, plain});
        putMedia(QStringLiteral("a"));
    }

    // Declared after the state's fixture, so it is the file system of the store opened in SetUp; the
    // state goes in TearDown, before it.
    FullDiskVfs disk{LogWriteBuffer::vfsName()};
};

}   // namespace

// A write the store cannot take for lack of room tells the user so, and changes nothing: not the
// post as stored, not its row in the list, not its media, not the selection.
TEST_F(AppStateFullDisk, AFailedWriteTellsWhyAndLeavesTheRowAsItWas)
{
    struct Case {
        const char* name;
        std::function<QFuture<void>(AppState&)> run;
        // The notice the user sees; empty for work nobody asked for, which shows none.
        QString notice;
    };
    const QList<Case> cases = {
        {"file one post", [](AppState& s) { return s.posts().setCategory("a", QStringLiteral("design")); },
         "exclamationmark.triangle | Filing failed: the disk is full"},
        {"file the selection", [](AppState& s) { return s.posts().setCategoryForSelected(QStringLiteral("design")); },
         "exclamationmark.triangle | Filing failed: the disk is full"},
        {"delete the selection", [](AppState& s) { return s.posts().deleteSelected(); },
         "exclamationmark.triangle | Delete failed: the disk is full"},
        {"reprocess one post", [](AppState& s) { return s.posts().reclassify("a"); },
         "exclamationmark.triangle | Reprocessing failed: the disk is full"},
        {"reprocess the selection", [](AppState& s) { return s.posts().reprocessSelected(); },
         "exclamationmark.triangle | Reprocessing failed: the disk is full"},
        {"reclassify everything", [](AppState& s) { return s.posts().reclassifyAll(); },
         "exclamationmark.triangle | Reclassifying failed: the disk is full"},
        {"store a pivot text", [](AppState& s) { return s.idleChains().completePivot("a", QStringLiteral("a chair")); },
         QString()},
    };

    const QList<Bookmark> rowsBefore = state->bookmarks();
    const std::optional<Bookmark> storedA = stored("a");
    const std::optional<Bookmark> storedB = stored("b");
    ASSERT_TRUE(storedA && storedB);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state->setSelectedIds({"a", "b"});
        state->setFocusedId(QStringLiteral("a"));
        const qsizetype noticesBefore = toastLog.size();

        disk.setFull(true);
        await(c.run(*state));
        disk.setFull(false);

        EXPECT_EQ(toastLog.mid(noticesBefore), c.notice.isEmpty() ? QStringList{} : QStringList{c.notice});
        EXPECT_EQ(state->bookmarks(), rowsBefore);
        EXPECT_EQ(stored("a"), storedA);
        EXPECT_EQ(stored("b"), storedB);
        EXPECT_EQ(state->selectedIds().size(), 2);
        EXPECT_TRUE(hasMediaFolder(QStringLiteral("a")));
    }
    EXPECT_GT(disk.refusedWrites(), 0);

    // With room again, the same write goes through.
    await(state->posts().setCategory("a", QStringLiteral("design")));
    EXPECT_EQ(stored("a")->categoryId, QStringLiteral("design"));
    EXPECT_EQ(toastLog.size(), qsizetype(cases.size() - 1));
}
