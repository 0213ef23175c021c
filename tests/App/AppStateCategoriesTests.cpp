/*
 * Drives the category actions of the application state against a store and checks what they leave
 * behind. A test builds a state, fills it with a category tree and filed posts, awaits one action,
 * then compares the stored rows, the list in memory, the toasts and, where one is attached, the
 * recording pipeline's queue. The state must exist before the tree, posts and filings are put in,
 * and posts must be stored before they are filed. Signal spies and SQL triggers come after that
 * setup, so that they see only the action under test.
 */
#include "AppStateOperationsFixture.h"

#include "App/CategoryBoardActions.h"

#include <QSemaphore>

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

// Adds nothing to the shared fixture; the subclass gives these tests a suite name of their own.
class AppStateCategoriesTest : public AppStateOperationsFixture {};

}   // namespace

// No id and an id that names no category both give an empty result, so a caller can pass an
// optional id straight through.
TEST_F(AppStateCategoriesTest, LookupsAndCollapsingAnswerFromMemory)
{
    makeOperatingState();
    tree({make(QStringLiteral("a"), 1), make(QStringLiteral("b"), 2, QStringLiteral("a"))});
    EXPECT_EQ(state->category(QStringLiteral("b"))->parentId, QStringLiteral("a"));
    EXPECT_FALSE(state->category(std::nullopt));
    EXPECT_FALSE(state->category(QStringLiteral("missing")));

    // The same call collapses and expands: the first adds the id to the set, the second takes it
    // out again.
    state->categoriesAndBoards().toggleCollapsed(QStringLiteral("a"));
    EXPECT_EQ(state->collapsedCategoryIds(), QSet<QString>{QStringLiteral("a")});
    state->categoriesAndBoards().toggleCollapsed(QStringLiteral("a"));
    EXPECT_TRUE(state->collapsedCategoryIds().isEmpty());
}

// The new sort order is one more than the largest in the whole tree, whatever the parent. An empty
// tree counts as a largest of 0 and gives 1; orders -4 and 40 give 41.
TEST_F(AppStateCategoriesTest, NewCategoriesGoAfterEveryCategoryOfTheTree)
{
    const struct {
        const char* label;
        QList<Category> tree;
        std::optional<QString> parent;
        int expected;
    } cases[] = {
        {"empty tree", {}, std::nullopt, 1},
        {"the defaults", Category::defaults(), std::nullopt, 14},
        {"a child of a parent with small children",
         [] {
             // The only child of "design" has sort order 0. Counting siblings alone would give 1;
             // the expected 14 shows that the whole tree is counted here too.
             QList<Category> list = Category::defaults();
             list.append(Category{QStringLiteral("kid"), QStringLiteral("Kid"), QStringLiteral("folder"),
                                  QStringLiteral("#000000"), false, 0, QStringLiteral("design")});
             return list;
         }(),
         QStringLiteral("design"), 14},
        {"gaps and negatives", {make(QStringLiteral("x"), -4), make(QStringLiteral("y"), 40)}, std::nullopt, 41},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        makeOperatingState();
        tree(c.tree);
        // Attached once the tree is in place, so that reloads during setup are not counted.
        QSignalSpy reloads(state.get(), &AppState::reloaded);
        // The name carries blanks and a line break at its ends. The search for exactly "Posters"
        // below succeeds only if they were trimmed.
        await(state->categoriesAndBoards().addCategory(QStringLiteral("  Posters \n"), QStringLiteral("photo"),
                                                       QStringLiteral("#ABCDEF"), c.parent));
        EXPECT_EQ(reloads.count(), 0);   // the list is not reloaded
        const QList<Category> categories = state->categories();
        ASSERT_EQ(categories.size(), c.tree.size() + 1);
        const auto added = std::find_if(categories.begin(), categories.end(),
                                        [](const Category& x) { return x.name == QStringLiteral("Posters"); });
        // Has to stop the test on failure, because the checks after it dereference the iterator.
        ASSERT_NE(added, categories.end());
        EXPECT_EQ(added->sortOrder, c.expected);
        EXPECT_EQ(added->parentId, c.parent);
        EXPECT_EQ(added->symbol, QStringLiteral("photo"));
        EXPECT_EQ(added->colorHex, QStringLiteral("#ABCDEF"));
        EXPECT_FALSE(added->isDefault);
        // The id must be a UUID in lower case. QUuid::fromString gives a null UUID for text it
        // can't parse, so the null check on the next line rejects any other form.
        EXPECT_EQ(added->id, added->id.toLower());
        EXPECT_FALSE(QUuid::fromString(added->id).isNull());
        state.reset();
    }
}

// Covers two ways of adding nothing: a state without a store, and a name that is empty once
// trimmed. In both the returned future still finishes, so a caller can wait on it.
TEST_F(AppStateCategoriesTest, BlankNamesAndNoStoreAddNothing)
{
    makeState();
    await(state->categoriesAndBoards().addCategory(QStringLiteral("Posters"), QStringLiteral("photo"),
                                                   QStringLiteral("#ABCDEF"), std::nullopt));
    EXPECT_TRUE(state->categories().isEmpty());
    // Without a store the count is an ordinary 0 and not a future that never completes.
    auto none = state->categoriesAndBoards().manualExampleCount();
    ASSERT_TRUE(waitFor(none));
    EXPECT_EQ(none.result(), 0);

    makeOperatingState();
    tree({make(QStringLiteral("a"), 1)});
    await(state->categoriesAndBoards().addCategory(QStringLiteral(" \n\t "), QStringLiteral("photo"),
                                                   QStringLiteral("#ABCDEF"), std::nullopt));
    // Counted in the store and not in the loaded list, since a row written without a refresh would
    // go unnoticed there.
    EXPECT_EQ(onStore([](Database& db) { return db.categories(); }).size(), 1);
}

// A category can't move under itself or anything below it, as that would cut a loop off from the
// top level. A refused move leaves the parent as it was and raises no toast; an accepted one
// changes the parent and keeps the sort order.
TEST_F(AppStateCategoriesTest, MovesIntoTheOwnSubtreeAreRefused)
{
    // root > child > grandchild, and a sibling tree.
    const QList<Category> start = {
        make(QStringLiteral("root"), 5), make(QStringLiteral("child"), 6, QStringLiteral("root")),
        make(QStringLiteral("grand"), 7, QStringLiteral("child")), make(QStringLiteral("other"), 8)};
    // For "root" under "grand", the way up from the new parent is grand, child, root: it meets the
    // category being moved, so the move is refused. A parent id that names nothing meets nothing
    // on its way up and is accepted as given.
    const struct {
        const char* id;
        std::optional<QString> under;
        std::optional<QString> parentAfter;
    } cases[] = {
        {"root", QStringLiteral("root"), std::nullopt},    // under itself
        {"root", QStringLiteral("child"), std::nullopt},   // under its child
        {"root", QStringLiteral("grand"), std::nullopt},   // under its grandchild
        {"child", QStringLiteral("grand"), QStringLiteral("root")},
        {"grand", std::nullopt, std::nullopt},   // to the top level
        {"child", QStringLiteral("other"), QStringLiteral("other")},
        {"grand", QStringLiteral("nowhere"), QStringLiteral("nowhere")},   // a parent that names nothing
    };
    makeOperatingState();
    for (const auto& c : cases) {
        const QString id = QString::fromLatin1(c.id);
        SCOPED_TRACE(id.toStdString() + " under " + c.under.value_or(QStringLiteral("top")).toStdString());
        // Puts the starting tree back before each case. Otherwise "grand", moved to the top level
        // by one case, would no longer be below "child" in the next.
        tree(start);
        const int sortOrder = state->category(id)->sortOrder;
        await(state->categoriesAndBoards().moveCategory(id, c.under));
        const std::optional<Category> after = storedCategory(id);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->parentId, c.parentAfter);
        EXPECT_EQ(after->sortOrder, sortOrder);
        EXPECT_EQ(state->category(id)->parentId, c.parentAfter);
    }
    EXPECT_TRUE(state->toasts().isEmpty());
    // Moving an unknown id must not create it, which a save that inserts missing rows would do.
    await(state->categoriesAndBoards().moveCategory(QStringLiteral("unknown"), std::nullopt));
    EXPECT_FALSE(storedCategory(QStringLiteral("unknown")));
}

// The default flag belongs to the stored row and not to the edit: the edit passes false, the name
// is taken over and the flag stays true. Unlike adding, an update reloads the list, exactly once.
TEST_F(AppStateCategoriesTest, UpdatingStoresTheEditAndKeepsTheDefaultFlag)
{
    makeOperatingState();
    tree(Category::defaults());
    Category design = *state->category(QStringLiteral("design"));
    design.name = QStringLiteral("Visual design");
    design.isDefault = false;
    QSignalSpy reloads(state.get(), &AppState::reloaded);
    await(state->categoriesAndBoards().updateCategory(design));
    EXPECT_EQ(reloads.count(), 1);
    EXPECT_EQ(state->category(QStringLiteral("design"))->name, QStringLiteral("Visual design"));
    EXPECT_TRUE(state->category(QStringLiteral("design"))->isDefault);
}

// All edits are built from the same snapshot, so each carries stale values for the fields it
// leaves alone. Writing whole rows would let the last call undo the earlier ones; the test passes
// only if each call changes just its own field.
TEST_F(AppStateCategoriesTest, TwoEditsOfOneRowBeforeTheListComesBackKeepBoth)
{
    makeOperatingState();
    tree(Category::defaults());
    // Both edits start from the row as it showed the category; neither waits for the other's refresh.
    const Category shown = *state->category(QStringLiteral("design"));
    Category icon = shown;
    icon.symbol = QStringLiteral("star.fill");
    // Still carries the old symbol, so storing it whole would undo the icon edit.
    Category colour = shown;
    colour.colorHex = QStringLiteral("#10B981");
    Category moved = shown;
    moved.parentId = QStringLiteral("code");
    // The store is held until all three are asked for, so no list comes back in between (a store that
    // answers before a continuation is attached would otherwise bring it back within the first call).
    QSemaphore held;
    // Goes in ahead of the edits to keep the store busy while they are requested. The job refers
    // to the local semaphore, so it must have finished before the test returns; awaiting it sees
    // to that.
    const QFuture<void> holding = state->db()->submit([&held](Database&) { held.acquire(); });
    QFuture<void> first = state->categoriesAndBoards().updateCategory(icon);
    QFuture<void> second = state->categoriesAndBoards().updateCategory(colour);
    QFuture<void> third = state->categoriesAndBoards().moveCategory(QStringLiteral("design"), QStringLiteral("code"));
    // Must come before the first await: the edits can't finish while the store is held, and
    // waiting for them here would never end.
    held.release();
    await(holding);
    await(first);
    await(second);
    await(third);
    const std::optional<Category> stored = storedCategory(QStringLiteral("design"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->symbol, QStringLiteral("star.fill"));
    EXPECT_EQ(stored->colorHex, QStringLiteral("#10B981"));
    EXPECT_EQ(stored->parentId, QStringLiteral("code"));
    EXPECT_EQ(stored->name, shown.name);
    // Compares the whole category, so the list in memory must have caught up with all the edits
    // and not just the last.
    EXPECT_EQ(*state->category(QStringLiteral("design")), *stored);
}

// Deleting takes the category out of the middle of the tree. Its children go to its own parent, or
// to the top level if it had none; its direct posts lose their filing and become pending; a
// sidebar selection on it falls back to all posts.
TEST_F(AppStateCategoriesTest, DeletingAParentMovesItsChildrenUpAndUnfilesOnlyItsDirectPosts)
{
    const struct {
        const char* label;
        std::optional<QString> grandparent;
        int directPosts;
        // Null stands for no toast at all, expected when no post was unfiled.
        const char* toast;
    } cases[] = {
        {"top level, two posts", std::nullopt, 2, "Reclassifying 2 bookmarks"},
        {"under a grandparent, one post", QStringLiteral("top"), 1, "Reclassifying 1 bookmark"},
        {"no posts", std::nullopt, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        makeOperatingState();
        tree({make(QStringLiteral("top"), 1), make(QStringLiteral("parent"), 2, c.grandparent),
              make(QStringLiteral("kid"), 3, QStringLiteral("parent")),
              make(QStringLiteral("kid2"), 4, QStringLiteral("parent"))});
        // p0 and p1 are the candidates for direct filing, p2 and p3 go to the children. With one
        // direct post, p1 stays unfiled throughout.
        QList<Bookmark> posts;
        for (int i = 0; i < 4; ++i)
            posts.append(post(QStringLiteral("p%1").arg(i), i));
        store(posts);
        QStringList direct;
        // The first direct post is filed by hand and the second by "ai", so the checks below show
        // that a manual filing is no protection when its own category goes.
        for (int i = 0; i < c.directPosts; ++i) {
            file(QStringLiteral("p%1").arg(i), QStringLiteral("parent"),
                 i == 0 ? QStringLiteral("manual") : QStringLiteral("ai"), 0.9);
            direct.append(QStringLiteral("p%1").arg(i));
        }
        file(QStringLiteral("p2"), QStringLiteral("kid"), QStringLiteral("ai"), 0.8);
        file(QStringLiteral("p3"), QStringLiteral("kid2"), QStringLiteral("manual"), std::nullopt);
        // Selects the category about to be deleted; the fallback to all posts could not show
        // otherwise.
        state->setSidebarSelection(SidebarSelection::category(QStringLiteral("parent")));

        await(state->categoriesAndBoards().deleteCategory(QStringLiteral("parent")));

        EXPECT_FALSE(state->category(QStringLiteral("parent")));
        EXPECT_EQ(state->category(QStringLiteral("kid"))->parentId, c.grandparent);
        EXPECT_EQ(state->category(QStringLiteral("kid2"))->parentId, c.grandparent);
        EXPECT_EQ(state->sidebarSelection(), SidebarSelection::all());
        // Category, source and confidence are cleared together, so a post waiting to be classified
        // again keeps no trace of the old filing.
        for (const QString& id : direct) {
            const Bookmark b = *stored(id);
            EXPECT_EQ(b.categoryId, std::nullopt);
            EXPECT_EQ(b.categorySource, std::nullopt);
            EXPECT_EQ(b.aiConfidence, std::nullopt);
            EXPECT_EQ(b.status, EnrichmentStatus::pending);
        }
        // The subcategories keep their own posts, also those filed by hand.
        EXPECT_EQ(stored(QStringLiteral("p2"))->categoryId, QStringLiteral("kid"));
        EXPECT_EQ(stored(QStringLiteral("p3"))->categoryId, QStringLiteral("kid2"));
        EXPECT_EQ(stored(QStringLiteral("p3"))->categorySource, QStringLiteral("manual"));
        if (c.toast) {
            EXPECT_EQ(toastTexts(), QStringList{QString::fromLatin1(c.toast)});
            EXPECT_EQ(state->toasts().front().symbol, QStringLiteral("sparkles"));
        } else {
            EXPECT_TRUE(state->toasts().isEmpty());
        }
        EXPECT_EQ(state->bookmarks().size(), 4);   // reloaded, unfiltered
        state.reset();
    }
}

TEST_F(AppStateCategoriesTest, DeletingQueuesOnlyTheDirectPostsWithoutPriority)
{
    makeOperatingState();
    // Attached before the deletions so that it records what they queue.
    attachRecordingPipeline();
    tree({make(QStringLiteral("parent"), 1), make(QStringLiteral("kid"), 2, QStringLiteral("parent")),
          make(QStringLiteral("empty"), 3)});
    store({post(QStringLiteral("a"), 1), post(QStringLiteral("b"), 2), post(QStringLiteral("c"), 3)});
    file(QStringLiteral("a"), QStringLiteral("parent"), QStringLiteral("ai"), 0.9);
    file(QStringLiteral("b"), QStringLiteral("parent"), QStringLiteral("manual"), std::nullopt);
    file(QStringLiteral("c"), QStringLiteral("kid"), QStringLiteral("ai"), 0.9);

    // Goes first, while the queue is still empty, so that the ids checked later can come only from
    // the second deletion.
    await(state->categoriesAndBoards().deleteCategory(QStringLiteral("empty")));   // nothing to queue
    EXPECT_TRUE(queuedIds().isEmpty());
    EXPECT_TRUE(state->toasts().isEmpty());

    await(state->categoriesAndBoards().deleteCategory(QStringLiteral("parent")));
    // Sorted because the order of the queued posts is not part of what is checked here; "c" is
    // missing because it is filed in the child.
    EXPECT_EQ(sorted(queuedIds()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // Two posts but a single pair of flags: they are queued together in one call, with both flags
    // off.
    EXPECT_EQ(queuedFlags(), (QList<std::pair<bool, bool>>{{false, false}}));
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("Reclassifying 2 bookmarks")});
}

// Unfiling and the toast don't depend on a pipeline; the post is left pending. The selection is on
// another category here and must survive the deletion.
TEST_F(AppStateCategoriesTest, DeletingWithoutAPipelineStillUnfilesAndAnnounces)
{
    makeOperatingState();
    tree({make(QStringLiteral("a"), 1), make(QStringLiteral("b"), 2)});
    store({post(QStringLiteral("p"), 1)});
    file(QStringLiteral("p"), QStringLiteral("a"), QStringLiteral("ai"), 0.7);
    state->setSidebarSelection(SidebarSelection::category(QStringLiteral("b")));
    await(state->categoriesAndBoards().deleteCategory(QStringLiteral("a")));
    EXPECT_EQ(stored(QStringLiteral("p"))->status, EnrichmentStatus::pending);
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("Reclassifying 1 bookmark")});
    EXPECT_EQ(state->sidebarSelection(), SidebarSelection::category(QStringLiteral("b")));
}

// A post is taken if its source is not "manual" and its confidence is at most 0.5 or missing. So
// 0.5 is taken and 0.5000001 is not, while a manual filing stays even at 0.1.
TEST_F(AppStateCategoriesTest, LowConfidenceTakesAtMostHalfAndNeverManualFilings)
{
    makeOperatingState();
    tree(Category::defaults());
    // The row without a source matters because in SQL a comparison of NULL with 'manual' is
    // neither true nor false, and a plain "not equal" condition would drop it. Four rows are
    // taken: half, low, none and unsourced.
    const struct {
        const char* id;
        std::optional<QString> source;
        std::optional<double> confidence;
        bool taken;
    } cases[] = {
        {"half", QStringLiteral("ai"), 0.5, true},
        {"above", QStringLiteral("ai"), 0.5000001, false},
        {"low", QStringLiteral("learned"), 0.1, true},
        {"none", QStringLiteral("ai"), std::nullopt, true},
        {"unsourced", std::nullopt, 0.2, true},
        {"manualLow", QStringLiteral("manual"), 0.1, false},
        {"manualNone", QStringLiteral("manual"), std::nullopt, false},
    };
    QList<Bookmark> posts;
    int age = 0;
    for (const auto& c : cases)
        posts.append(post(QString::fromLatin1(c.id), age++));
    store(posts);
    QStringList expected;
    for (const auto& c : cases) {
        file(QString::fromLatin1(c.id), QStringLiteral("design"), c.source, c.confidence);
        if (c.taken)
            expected.append(QString::fromLatin1(c.id));
    }

    await(state->categoriesAndBoards().reclassifyLowConfidence());
    for (const auto& c : cases) {
        const Bookmark b = *stored(QString::fromLatin1(c.id));
        // Being taken shows in two ways that must agree: the category is gone and the status is
        // pending. Posts that are not taken keep their category and are not pending.
        EXPECT_EQ(b.categoryId.has_value(), !c.taken) << c.id;
        EXPECT_EQ(b.status == EnrichmentStatus::pending, c.taken) << c.id;
    }
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("Reclassifying 4 low-confidence bookmarks")});
    EXPECT_EQ(toastSymbols(), QStringList{QStringLiteral("sparkles")});
}

TEST_F(AppStateCategoriesTest, LowConfidencePostsAreQueuedNewestFirstWithoutPriority)
{
    makeOperatingState();
    attachRecordingPipeline();
    tree(Category::defaults());
    // The older post is stored first, so the expected order "new", "old" must come from the posts'
    // ages and not from insertion.
    store({post(QStringLiteral("old"), 9), post(QStringLiteral("new"), 1), post(QStringLiteral("sure"), 5)});
    file(QStringLiteral("old"), QStringLiteral("design"), QStringLiteral("ai"), 0.2);
    file(QStringLiteral("new"), QStringLiteral("design"), QStringLiteral("ai"), std::nullopt);
    file(QStringLiteral("sure"), QStringLiteral("design"), QStringLiteral("ai"), 0.9);
    await(state->categoriesAndBoards().reclassifyLowConfidence());
    EXPECT_EQ(queuedIds(), (QStringList{QStringLiteral("new"), QStringLiteral("old")}));
    EXPECT_EQ(queuedFlags(), (QList<std::pair<bool, bool>>{{false, false}}));
}

// One post lies just above the limit at 0.51, the other is low but manual, so neither qualifies.
// The user still gets an answer, with a different symbol, and the list is not reloaded because
// nothing changed.
TEST_F(AppStateCategoriesTest, NoLowConfidencePostsIsSaidSo)
{
    makeOperatingState();
    tree(Category::defaults());
    store({post(QStringLiteral("sure"), 1), post(QStringLiteral("mine"), 2)});
    file(QStringLiteral("sure"), QStringLiteral("design"), QStringLiteral("ai"), 0.51);
    file(QStringLiteral("mine"), QStringLiteral("design"), QStringLiteral("manual"), 0.1);
    QSignalSpy reloads(state.get(), &AppState::reloaded);
    await(state->categoriesAndBoards().reclassifyLowConfidence());
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("No low-confidence bookmarks")});
    EXPECT_EQ(state->toasts().front().symbol, QStringLiteral("checkmark.circle"));
    EXPECT_EQ(reloads.count(), 0);
    EXPECT_EQ(stored(QStringLiteral("sure"))->categoryId, QStringLiteral("design"));
}

// The toast for low-confidence posts says "bookmarks" even for one, unlike the toast after a
// deletion, which has a singular form.
TEST_F(AppStateCategoriesTest, OneLowConfidencePostKeepsThePluralAndManualExamplesAreCounted)
{
    makeOperatingState();
    tree(Category::defaults());
    store({post(QStringLiteral("a"), 1), post(QStringLiteral("b"), 2), post(QStringLiteral("c"), 3)});
    file(QStringLiteral("a"), QStringLiteral("design"), QStringLiteral("ai"), 0.3);
    file(QStringLiteral("b"), QStringLiteral("design"), QStringLiteral("manual"), std::nullopt);
    file(QStringLiteral("c"), std::nullopt, QStringLiteral("manual"), std::nullopt);
    // A manual example needs both a manual source and a category: "b" counts, "a" was filed by
    // "ai" and "c" has no category, which makes 1.
    auto count = state->categoriesAndBoards().manualExampleCount();
    ASSERT_TRUE(waitFor(count));
    EXPECT_EQ(count.result(), 1);

    await(state->categoriesAndBoards().reclassifyLowConfidence());
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("Reclassifying 1 low-confidence bookmarks")});
}

// The delete unfiles the posts, moves the children up and then removes the row. RAISE(ABORT)
// undoes only the failing statement and leaves the transaction open, so the earlier changes
// disappear only if the whole transaction is rolled back.
TEST_F(AppStateCategoriesTest, ADeleteCutOffBetweenItsStatementsLeavesTheTreeAndTheFilingAsBefore)
{
    // A trigger makes one statement of the delete fail after the ones before it have run, as a kill
    // between them would.
    const struct {
        const char* label;
        const char* trigger;
    } cases[] = {
        {"after the posts are unfiled",
         "CREATE TRIGGER cut BEFORE UPDATE OF parent_id ON category BEGIN SELECT RAISE(ABORT, 'cut'); END"},
        {"after the children are moved up",
         "CREATE TRIGGER cut BEFORE DELETE ON category BEGIN SELECT RAISE(ABORT, 'cut'); END"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        makeOperatingState();
        tree({make(QStringLiteral("top"), 1), make(QStringLiteral("parent"), 2, QStringLiteral("top")),
              make(QStringLiteral("kid"), 3, QStringLiteral("parent"))});
        store({post(QStringLiteral("p0"), 0), post(QStringLiteral("p1"), 1)});
        file(QStringLiteral("p0"), QStringLiteral("parent"), QStringLiteral("ai"), 0.9);
        file(QStringLiteral("p1"), QStringLiteral("kid"), QStringLiteral("manual"), std::nullopt);
        // Created after the setup, whose own writes to the category table could otherwise set it
        // off.
        sql(QString::fromLatin1(c.trigger), {});

        await(state->categoriesAndBoards().deleteCategory(QStringLiteral("parent")));

        ASSERT_TRUE(storedCategory(QStringLiteral("parent")));
        EXPECT_EQ(storedCategory(QStringLiteral("parent"))->parentId, QStringLiteral("top"));
        EXPECT_EQ(storedCategory(QStringLiteral("kid"))->parentId, QStringLiteral("parent"));
        // Every part of the filing must be back, including the confidence and the done status,
        // since unfiling had already run in both cases.
        const Bookmark filed = *stored(QStringLiteral("p0"));
        EXPECT_EQ(filed.categoryId, QStringLiteral("parent"));
        EXPECT_EQ(filed.categorySource, QStringLiteral("ai"));
        EXPECT_EQ(filed.aiConfidence, 0.9);
        EXPECT_EQ(filed.status, EnrichmentStatus::done);
        EXPECT_EQ(stored(QStringLiteral("p1"))->categoryId, QStringLiteral("kid"));
        EXPECT_TRUE(state->category(QStringLiteral("parent")));
        EXPECT_TRUE(state->toasts().isEmpty());   // nothing was unfiled, nothing is queued
        state.reset();
    }
}

// The loaded list can lag behind the store, so a check against it could let a cycle through. The
// move must read the stored tree in the same transaction that writes the new parent.
TEST_F(AppStateCategoriesTest, AMoveIsCheckedAgainstTheStoredTreeInItsOwnTransaction)
{
    makeOperatingState();
    tree({make(QStringLiteral("a"), 1), make(QStringLiteral("b"), 2)});
    // The store has b under a already; the loaded list has not seen it.
    onStore([](Database& db) { db.saveCategory(make(QStringLiteral("b"), 2, QStringLiteral("a"))); });
    // Makes sure the list really is out of date; if it already showed b under a, the test would
    // prove nothing.
    ASSERT_FALSE(state->category(QStringLiteral("b"))->parentId);

    // By the loaded list both are at the top level and the move looks fine. In the store b is
    // under a, so the way up from b reaches a and the move is refused.
    await(state->categoriesAndBoards().moveCategory(QStringLiteral("a"), QStringLiteral("b")));
    EXPECT_EQ(storedCategory(QStringLiteral("a"))->parentId, std::nullopt);   // no cycle a > b > a
    EXPECT_EQ(storedCategory(QStringLiteral("b"))->parentId, QStringLiteral("a"));
    // The refused move still brings the list up to date: it now shows b under a.
    EXPECT_EQ(state->category(QStringLiteral("b"))->parentId, QStringLiteral("a"));

    // A rename whose write fails changes nothing and leaves no transaction open behind it.
    sql(QStringLiteral("CREATE TRIGGER cut BEFORE UPDATE ON category BEGIN SELECT RAISE(ABORT, 'cut'); END"), {});
    Category renamed = *state->category(QStringLiteral("a"));
    renamed.name = QStringLiteral("Renamed");
    await(state->categoriesAndBoards().updateCategory(renamed));
    EXPECT_EQ(storedCategory(QStringLiteral("a"))->name, QStringLiteral("A"));
    // A transaction left open would make the next BEGIN on this connection fail, since SQLite
    // doesn't nest them.
    EXPECT_FALSE(onStore([](Database& db) { return db.inTransaction(); }));
}
