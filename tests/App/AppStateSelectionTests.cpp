/*
 * Checks what clicks and bulk operations do to the selected posts: selecting, reprocessing,
 * filing, deleting and saving their media. Most tests put posts into the library and the loaded
 * list with show, set the selection, await an operation, and then compare the loaded rows, the
 * stored rows and the notices collected in toastLog. The notices read "symbol | text", except in
 * the test that runs without a store. A second fixture adds a local HTTP server and a destination
 * folder for the media tests.
 */
#include "PostOpsFixture.h"

#include "App/PostActions.h"
#include "support/TestHttpServer.h"

#include <QDirIterator>
#include <QSemaphore>

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

class AppStateSelection : public PostOpsFixture {
protected:
    void SetUp() override
    {
        PostOpsFixture::SetUp();
        makeOpsState();
    }

    // The modifiers are read from the platform and not passed to select, so they are held just for
    // this call and released again, or they would leak into the next one. The post must be loaded.
    void click(const QString& id, Qt::KeyboardModifiers modifiers)
    {
        platform.heldModifiers = modifiers;
        state->posts().select(*loaded(id));
        platform.heldModifiers = Qt::NoModifier;
    }

    // Selection, focus and anchor are compared together because a click can change one and leave
    // the others.
    void expectSelection(const QSet<QString>& selected, const std::optional<QString>& focus,
                         const std::optional<QString>& anchor)
    {
        EXPECT_EQ(state->selectedIds(), selected);
        EXPECT_EQ(state->focusedId(), focus);
        EXPECT_EQ(state->selectionAnchorId(), anchor);
    }

    void storePrint(const QString& id, std::vector<float> print)
    {
        onStore([id, print](Database& db) { db.setFeaturePrint(id, print, 0.5f); });
    }

    static QStringList filesBelow(const QString& root)
    {
        QStringList files;
        // Hidden files and subfolders are included so that a stray file anywhere below the root
        // shows up.
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QDir(root).relativeFilePath(it.next()));
        // QDirIterator promises no order, so the list is sorted before it is compared.
        files.sort();
        return files;
    }
};

TEST_F(AppStateSelection, ClicksFollowTheModifierKeys)
{
    // The row order p1 to p6 is what the Shift ranges below are measured on.
    show({post("p1", 1), post("p2", 2), post("p3", 3), post("p4", 4), post("p5", 5), post("p6", 6)});
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;

    // Shift with neither anchor nor focus is a plain click: focus without selecting.
    click("p3", shift);
    expectSelection({}, "p3", "p3");
    // With nothing selected a plain click moves focus and anchor and selects nothing.
    click("p2", Qt::NoModifier);
    expectSelection({}, "p2", "p2");
    click("p5", ctrl);
    expectSelection({"p5"}, "p5", "p5");
    // Shift from the anchor at position 5 to position 2: the four rows, replacing the selection.
    click("p2", shift);
    // Focus and anchor stay at p5, not at the clicked p2, so another Shift click would measure
    // from the same row.
    expectSelection({"p2", "p3", "p4", "p5"}, "p5", "p5");
    // Ctrl+Shift toggles.
    click("p6", ctrl | shift);
    expectSelection({"p2", "p3", "p4", "p5", "p6"}, "p6", "p6");
    click("p6", ctrl | shift);
    // Taking p6 out again leaves focus and anchor on it although it is no longer selected.
    expectSelection({"p2", "p3", "p4", "p5"}, "p6", "p6");
    // A plain click with a selection toggles: off keeps the focus, on takes it.
    click("p3", Qt::NoModifier);
    // The anchor moves to p3 even though that row was just taken out.
    expectSelection({"p2", "p4", "p5"}, "p6", "p3");
    click("p1", Qt::NoModifier);
    expectSelection({"p1", "p2", "p4", "p5"}, "p1", "p1");

    // Shift without an anchor starts at the focus.
    state->setSelectionAnchorId(std::nullopt);
    click("p3", shift);
    // The range p1 to p3 replaces the old selection, so p4 and p5 drop out; the click does not set
    // the missing anchor.
    expectSelection({"p1", "p2", "p3"}, "p1", std::nullopt);

    state->posts().selectAllVisible();
    // Selecting everything leaves focus and anchor alone.
    expectSelection({"p1", "p2", "p3", "p4", "p5", "p6"}, "p1", std::nullopt);
}

TEST_F(AppStateSelection, VisualSimilarity)
{
    show({post("own", 1), post("a", 2), post("b", 3), post("c", 4), post("d", 5), post("e", 6), post("bare", 7)});
    // A selection set beforehand shows that the two failed searches leave it as it was.
    state->setSelectedIds({"bare"});

    await(state->posts().selectVisuallySimilar(*loaded("bare"), 12));
    EXPECT_EQ(toastLog.last(), QStringLiteral("eye.slash | No visual fingerprint yet"));

    // Now the post has a print but no other post does, so there is nothing to compare it with.
    storePrint("own", {0, 0});
    await(state->posts().selectVisuallySimilar(*loaded("own"), 12));
    EXPECT_EQ(toastLog.last(), QStringLiteral("eye.slash | No similar images found"));
    EXPECT_EQ(state->selectedIds(), (QSet<QString>{"bare"}));

    // Measured from own at (0, 0), the distances are a 5, b 1, c 2 and e 4, so nearest first is b,
    // c, e, a, and this differs from the list order.
    storePrint("a", {5, 0});
    storePrint("b", {1, 0});
    storePrint("c", {0, 2});
    storePrint("d", {3, 0, 1});   // another length: still taken, after all others
    storePrint("e", {4, 0});
    await(state->posts().selectVisuallySimilar(*loaded("own"), 12));
    // The limit of 12 exceeds the five matches. The notice counts the matches only, while the
    // selection also holds own, which makes six ids.
    EXPECT_EQ(toastLog.last(), QStringLiteral("sparkle.magnifyingglass | Selected 5 visually similar"));
    EXPECT_EQ(state->selectedIds(), (QSet<QString>{"own", "a", "b", "c", "d", "e"}));
    EXPECT_EQ(state->focusedId(), QStringLiteral("own"));

    await(state->posts().selectVisuallySimilar(*loaded("own"), 2));
    EXPECT_EQ(toastLog.last(), QStringLiteral("sparkle.magnifyingglass | Selected 2 visually similar"));
    // With a limit of 2 the nearest two, b and c, replace the earlier selection.
    EXPECT_EQ(state->selectedIds(), (QSet<QString>{"own", "b", "c"}));
}

TEST_F(AppStateSelection, ReprocessingTheSelection)
{
    Bookmark manual = post("manual", 1);
    manual.categoryId = QStringLiteral("design");
    // Filed by hand, in contrast to the second post, which the model filed; reprocessing treats
    // the two differently.
    manual.categorySource = QStringLiteral("manual");
    manual.tags = {QStringLiteral("chairs")};
    manual.summary = QStringLiteral("A chair.");
    manual.status = EnrichmentStatus::done;
    Bookmark model = post("model", 2);
    model.categoryId = QStringLiteral("design");
    model.categorySource = QStringLiteral("ai");
    model.status = EnrichmentStatus::done;
    storeCategories({designCategory()});
    show({manual, model});

    state->setSelectedIds({"manual"});
    await(state->posts().reprocessSelected());
    EXPECT_EQ(toastLog.last(), QStringLiteral("sparkles | Reprocessing 1 bookmark"));
    EXPECT_EQ(stored("manual")->categoryId, QStringLiteral("design"));
    EXPECT_EQ(stored("manual")->tags, QStringList{"chairs"});
    EXPECT_EQ(stored("manual")->summary, QStringLiteral("A chair."));
    // Only the status goes back to pending; category, tags and summary of the post filed by hand
    // are kept.
    EXPECT_EQ(stored("manual")->status, EnrichmentStatus::pending);

    state->setSelectedIds({"manual", "model"});
    await(state->posts().reprocessSelected());
    EXPECT_EQ(toastLog.last(), QStringLiteral("sparkles | Reprocessing 2 bookmarks"));
    // A category given by the model is dropped, so that the post can be classified anew.
    EXPECT_EQ(stored("model")->categoryId, std::nullopt);
    EXPECT_EQ(loaded("model")->status, EnrichmentStatus::pending);
    // The selection stays.
    EXPECT_EQ(state->selectedIds(), (QSet<QString>{"manual", "model"}));
}

TEST_F(AppStateSelection, FilingTheSelectionToastsOnceItIsWritten)
{
    storeCategories({designCategory()});
    Bookmark filedPost = post("a", 1);
    filedPost.categoryId = QStringLiteral("design");
    filedPost.categorySource = QStringLiteral("ai");
    show({filedPost, post("b", 2), post("c", 3)});
    state->setSelectedIds({"a", "b", "c"});

    // The future is kept and not awaited at once, so the log can be looked at while the write is
    // still outstanding.
    const QFuture<void> filing = state->posts().setCategoryForSelected(std::nullopt);
    EXPECT_TRUE(toastLog.isEmpty());   // nothing is written yet
    await(filing);
    // All three count, although b and c had no category to lose.
    EXPECT_EQ(toastLog, (QStringList{"folder | Filed 3 bookmarks"}));
    EXPECT_EQ(stored("a")->categoryId, std::nullopt);
    EXPECT_EQ(stored("a")->categorySource, std::nullopt);
    EXPECT_EQ(state->selectedIds().size(), 3);

    state->setSelectedIds({"b"});
    await(state->posts().setCategoryForSelected(QStringLiteral("design")));
    EXPECT_EQ(toastLog.last(), QStringLiteral("folder | Filed 1 bookmark"));
    // Filing through the selection marks the source as manual.
    EXPECT_EQ(stored("b")->categorySource, QStringLiteral("manual"));
}

TEST_F(AppStateSelection, FilingTheSelectionIsOneVisitAndOneTransaction)
{
    storeCategories({designCategory()});
    Bookmark filedPost = post("a", 1, "a chair made of wood");
    filedPost.categoryId = QStringLiteral("design");
    filedPost.categorySource = QStringLiteral("ai");
    // Gives the rollback a value to restore that differs from an empty one.
    filedPost.aiConfidence = 0.7;
    show({filedPost, post("b", 2, "typography poster"), post("c", 3, "more words")});

    // Cut off at the third post, as a kill mid-way would: the first two are filed back as they were.
    sql(QStringLiteral("CREATE TRIGGER cut BEFORE UPDATE OF category_id ON bookmark WHEN NEW.id = 'c' "
                       "BEGIN SELECT RAISE(ABORT, 'cut'); END"));
    state->setSelectedIds({"a", "b", "c"});
    await(state->posts().setCategoryForSelected(std::nullopt));
    EXPECT_EQ(toastLog, QStringList{"exclamationmark.triangle | Filing failed"});
    EXPECT_EQ(stored("a")->categoryId, QStringLiteral("design"));
    EXPECT_EQ(stored("a")->categorySource, QStringLiteral("ai"));
    EXPECT_EQ(stored("a")->aiConfidence, 0.7);
    EXPECT_EQ(stored("b")->categoryId, std::nullopt);
    EXPECT_EQ(stored("c")->categoryId, std::nullopt);
    // The loaded row must agree with the store after the failure and not show a change that was
    // undone.
    EXPECT_EQ(loaded("a")->categoryId, QStringLiteral("design"));
    // A transaction left open would take in the jobs that follow.
    EXPECT_FALSE(onStore([](Database& db) { return db.inTransaction(); }));
    // Without this the second half could not file c either.
    sql(QStringLiteral("DROP TRIGGER cut"));

    // The whole selection goes to the store as one job; the notice counts the posts written, so a
    // selected post deleted meanwhile is not counted.
    state->setSelectedIds({"a", "b", "c", "gone"});
    // Blocks the store on its first job, so that the jobs queued behind it can be counted.
    QSemaphore held;
    // The job holds a reference to the semaphore, so it has to finish before this test returns;
    // awaiting it below sees to that.
    const QFuture<void> holding = state->db()->submit([&held](Database&) { held.acquire(); });
    const QFuture<void> filing = state->posts().setCategoryForSelected(QStringLiteral("design"));
    // The blocking job plus one for the whole filing; one job per post would give more than 2.
    EXPECT_EQ(state->db()->pendingJobs(), 2);
    // Must come before the awaits, as the filing cannot start until the blocking job ends.
    held.release();
    await(holding);
    await(filing);
    EXPECT_EQ(toastLog.last(), QStringLiteral("folder | Filed 3 bookmarks"));
    for (const char* id : {"a", "b", "c"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(stored(id)->categoryId, QStringLiteral("design"));
        EXPECT_EQ(stored(id)->categorySource, QStringLiteral("manual"));
        // A confidence belongs to a choice of the model, so filing by hand clears it.
        EXPECT_EQ(stored(id)->aiConfidence, std::nullopt);
        // The loaded rows show it in place, and each filed post now teaches the classifier.
        EXPECT_EQ(loaded(id)->categorySource, QStringLiteral("manual"));
        // The vector is written some time after the filing has finished, so it is polled for.
        EXPECT_TRUE(
            waitUntil([&] { return onStore([id](Database& db) { return db.embedding(id); }).has_value(); }, 20000));
    }
    // The category count catches up later too, and reaches 3 because a, b and c are all in design
    // now.
    EXPECT_TRUE(waitUntil([&] { return state->counts().perCategory.value(QStringLiteral("design")) == 3; }, 20000));
}

TEST_F(AppStateSelection, DeletingTheSelectionOrTheFocus)
{
    show({post("a", 1), post("b", 2), post("c", 3)});
    // Neither a selection nor a focus: nothing is deleted and no notice appears.
    await(state->posts().deleteSelected());
    EXPECT_TRUE(toastLog.isEmpty());

    state->setFocusedId(QStringLiteral("b"));
    // With an empty selection the focused post is the one deleted.
    await(state->posts().deleteSelected());
    EXPECT_EQ(toastLog.last(), QStringLiteral("trash | Deleted 1 bookmark"));
    EXPECT_EQ(ids(state->bookmarks()), (QStringList{"a", "c"}));

    state->setSelectedIds({"a", "c"});
    await(state->posts().deleteSelected());
    EXPECT_EQ(toastLog.last(), QStringLiteral("trash | Deleted 2 bookmarks"));
    EXPECT_TRUE(state->bookmarks().isEmpty());
}

TEST_F(AppStateSelection, WithoutAStoreOnlyTheSelectionAndItsNoticesWork)
{
    // Replaces the state made in SetUp by one without a store.
    makeState();
    // The new state needs its own connection to the log. This one records the text alone, so the
    // notice below has no symbol in front.
    QObject::connect(state.get(), &AppState::toastsChanged, state.get(), [this] {
        if (!state->toasts().isEmpty())
            toastLog.append(state->toasts().last().text);
    });
    // Set directly, as there is no store to load the posts from.
    state->setBookmarks({post("a", 1), post("b", 2)});
    state->setSelectedIds({"a", "b"});
    state->setFocusedId(QStringLiteral("a"));

    // These three return futures that are already finished, so nothing has to be awaited.
    EXPECT_TRUE(state->posts().reprocessSelected().isFinished());
    EXPECT_TRUE(state->posts().selectVisuallySimilar(state->bookmarks().at(0), 12).isFinished());
    EXPECT_TRUE(state->posts().deleteSelected().isFinished());
    EXPECT_TRUE(toastLog.isEmpty());

    // Filing tells what was asked although nothing can be stored.
    await(state->posts().setCategoryForSelected(QStringLiteral("design")));
    EXPECT_EQ(toastLog, QStringList{"Filed 2 bookmarks"});
    // Neither the deletion nor the filing took anything out of the selection.
    EXPECT_EQ(state->selectedIds(), (QSet<QString>{"a", "b"}));
}

class AppStateMediaSaving : public AppStateSelection {
protected:
    void SetUp() override
    {
        AppStateSelection::SetUp();
        // A fatal failure here keeps the test body from running without a server.
        ASSERT_TRUE(server.isListening());
        // Lies inside the test's own folder, so a file written beside it rather than in it can
        // still be found.
        chosen = folder.filePath(QStringLiteral("Chosen"));
        ASSERT_TRUE(QDir().mkpath(chosen));
    }

    // Takes the post by value and returns the copy with one photo per path, in the given order;
    // that order gives the number in the file name.
    Bookmark withServerPhotos(Bookmark bookmark, const QStringList& paths)
    {
        for (const QString& path : paths)
            bookmark.media.append(
                MediaItem{QStringLiteral("photo"), server.url(path), std::nullopt, 10, 10, std::nullopt, std::nullopt});
        return bookmark;
    }

    void save()
    {
        // The answer is queued before the call because the panel asks for it during the download;
        // with none queued it counts as cancelled.
        platform.chooseFolderAnswers.push_back(chosen);
        await(state->posts().downloadSelectedMedia());
    }

    TestHttpServer server;
    QString chosen;
};

TEST_F(AppStateMediaSaving, SavesIntoTheChosenFolderAndSkipsWhatIsThere)
{
    // The bodies sit under the address with its query, since that is what the download requests
    // for a media address without one.
    server.setBody(QStringLiteral("/a.jpg?name=large"), "a");
    server.setBody(QStringLiteral("/b.png?name=large"), "b");
    // An error reply with a body: it has to count as failed and its text must not end up in a
    // file.
    server.setBody(QStringLiteral("/c.jpg?name=large"), "<html>error</html>", 404);
    Bookmark unsafe = withServerPhotos(post("p2", 2), {"/c.jpg"});
    // The handle becomes part of the file name, so its separator would otherwise lead out of the
    // folder.
    unsafe.author.handle = QStringLiteral("../up");
    show({withServerPhotos(post("p1", 1), {"/a.jpg", "/b.png"}), unsafe, post("p3", 3)});
    // One id has no loaded post and p3 has no media; both count in the panel's question but add
    // neither a saved nor a failed file.
    state->setSelectedIds({"p1", "p2", "p3", "not-loaded"});

    save();
    ASSERT_EQ(platform.chooseFolderRequests.size(), 1);
    EXPECT_EQ(platform.chooseFolderRequests[0].message, QStringLiteral("Choose a folder for the media of 4 bookmarks"));
    EXPECT_EQ(platform.chooseFolderRequests[0].prompt, QStringLiteral("Save Here"));
    EXPECT_TRUE(platform.chooseFolderRequests[0].canCreateFolders);
    EXPECT_EQ(toastLog,
              (QStringList{QString::fromUtf8("square.and.arrow.down | Downloading media\u2026"),
                           QString::fromUtf8("square.and.arrow.down | Saved 2 files \u00b7 1 failed")}));
    // A name is made of handle, post id, position in the media list and the extension of the
    // address.
    EXPECT_EQ(filesBelow(chosen), (QStringList{"someone-p1-0.jpg", "someone-p1-1.png"}));

    // The failed item is tried again; the saved ones are not fetched again.
    server.setBody(QStringLiteral("/c.jpg?name=large"), "c");
    // Clears the count of the first run, so only the requests of the second are seen.
    server.resetCounters();
    save();
    // Files already there count as saved: two from before and one fetched now.
    EXPECT_EQ(toastLog.last(), QStringLiteral("square.and.arrow.down | Saved 3 files"));
    EXPECT_EQ(server.totalRequests(), 1);
    // The unsafe handle stays inside the chosen folder.
    EXPECT_EQ(filesBelow(chosen), (QStringList{"_._up-p2-0.jpg", "someone-p1-0.jpg", "someone-p1-1.png"}));
    // Looks through the parent folder too, where the file would lie had the handle been used as it
    // is.
    EXPECT_EQ(filesBelow(folder.path()).filter(QStringLiteral("up-p2")), (QStringList{"Chosen/_._up-p2-0.jpg"}));

    server.resetCounters();
    save();
    EXPECT_EQ(toastLog.last(), QStringLiteral("square.and.arrow.down | Saved 3 files"));
    EXPECT_EQ(server.totalRequests(), 0);
    // Saving keeps the selection.
    EXPECT_EQ(state->selectedIds().size(), 4);
}

TEST_F(AppStateMediaSaving, CancellingOrNothingToSave)
{
    show({post("p1", 1)});
    await(state->posts().downloadSelectedMedia());
    // With nothing selected the panel does not even open.
    EXPECT_TRUE(platform.chooseFolderRequests.isEmpty());

    state->setSelectedIds({"p1"});
    await(state->posts().downloadSelectedMedia());   // the panel answers as cancelled
    EXPECT_EQ(platform.chooseFolderRequests.size(), 1);
    // Cancelling ends without any notice, not even the one about the start.
    EXPECT_TRUE(toastLog.isEmpty());

    // A post without media still goes through the whole run and reports 0 files.
    save();
    EXPECT_EQ(toastLog,
              (QStringList{QString::fromUtf8("square.and.arrow.down | Downloading media\u2026"),
                           QStringLiteral("square.and.arrow.down | Saved 0 files")}));
}

}   // namespace
