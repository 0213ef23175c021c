/*
 * Checks how AppState holds its values when it is never started: what it begins with, which writes
 * send a signal, and how the row index, the selection and the toasts follow changes of the loaded
 * list. Each test builds its state with makeState(), attaches spies and then calls setters
 * directly, so no library or endpoint is involved. Since the views depend on the signals, the
 * tests count them exactly, and a write that changes nothing has to stay silent. Several tests are
 * one long sequence in which each step builds on the rows and counts left by the step before.
 */
#include "App/AppStateFixture.h"
#include "App/PostActions.h"

#include <QFile>

#include <functional>

namespace tallowpin {
namespace {

using test::AppStateFixture;
using test::post;

TEST_F(AppStateFixture, AFreshStateHoldsTheInitialValuesAndOpensNothing)
{
    AppStateRoot& s = makeState();

    EXPECT_TRUE(s.bookmarks().isEmpty());
    EXPECT_EQ(s.totalMatching(), 0);
    EXPECT_TRUE(s.categories().isEmpty());
    EXPECT_EQ(s.counts(), SidebarCounts{});
    EXPECT_EQ(s.sidebarSelection(), SidebarSelection::all());
    EXPECT_EQ(s.contentTab(), ContentTab::all);
    EXPECT_EQ(s.sort(), SortOrder::recent);
    EXPECT_EQ(s.viewMode(), ViewMode::gallery);
    EXPECT_EQ(s.searchText(), QString());
    EXPECT_TRUE(s.selectedIds().isEmpty());
    EXPECT_EQ(s.focusedId(), std::nullopt);
    EXPECT_EQ(s.selectionAnchorId(), std::nullopt);
    EXPECT_FALSE(s.showInspector());
    EXPECT_TRUE(s.showSidebar());
    EXPECT_FALSE(s.showCategoryManager());
    EXPECT_FALSE(s.showNewBoardSheet());
    EXPECT_EQ(s.briefBoard(), std::nullopt);
    EXPECT_TRUE(s.boards().isEmpty());
    EXPECT_TRUE(s.boardCounts().isEmpty());
    EXPECT_TRUE(s.toasts().isEmpty());
    EXPECT_EQ(s.searchFocusRequest(), 0);
    EXPECT_EQ(s.viewer(), std::nullopt);
    EXPECT_TRUE(s.collapsedCategoryIds().isEmpty());
    EXPECT_EQ(s.scanProgress(), QString());
    EXPECT_EQ(s.pivotBatch(), std::nullopt);
    EXPECT_FALSE(s.pivotChainRunning());
    EXPECT_FALSE(s.transcriptBackfillRunning());
    EXPECT_TRUE(s.curatingBoardIds().isEmpty());
    EXPECT_FALSE(s.visionCatchupRunning());
    EXPECT_EQ(s.visionCatchupRemaining(), 0);
    EXPECT_TRUE(s.visionCatchupAttempted().isEmpty());
    EXPECT_EQ(s.pipelinePending(), 0);
    EXPECT_FALSE(s.serverRunning());
    EXPECT_EQ(s.serverError(), std::nullopt);
    EXPECT_EQ(s.lastSyncAt(), std::nullopt);
    EXPECT_EQ(AppState::serverPort, 8484);
    EXPECT_EQ(AppState::pageSize, 150);
    EXPECT_EQ(s.db(), nullptr);
    EXPECT_EQ(s.server(), nullptr);
    EXPECT_EQ(s.pipeline(), nullptr);
    EXPECT_EQ(s.timings().searchDebounce, std::chrono::milliseconds(220));

    // The constructor touches neither the desktop nor the preferences.
    EXPECT_TRUE(platform.appliedAppearances.isEmpty());
    // No settings file exists, so building a state has written no preference.
    EXPECT_FALSE(QFile::exists(SettingsStore::filePath()));

    EXPECT_EQ(AppState::availableSounds(), (QStringList{"Pop", "Glass", "Tink", "Ping", "Purr", "Morse", "Submarine"}));
    const auto& languages = AppState::translationLanguages();
    // An assertion that stops the test, because the entries read below would be out of range in a
    // shorter list.
    ASSERT_EQ(languages.size(), 12);
    EXPECT_EQ(languages.first(), (AppState::TranslationLanguage{"tr", QStringLiteral("Türkçe")}));
    EXPECT_EQ(languages[2], (AppState::TranslationLanguage{"ar", QStringLiteral("العربية")}));
    EXPECT_EQ(languages.last(), (AppState::TranslationLanguage{"zh-Hans", QStringLiteral("中文")}));
}

// One observed field: how to write the initial value again, how to change it, and its signal.
struct FieldCase {
    // Names the case in the failure output through SCOPED_TRACE, since the cases share the same
    // checks.
    const char* name;
    std::function<void(AppState&)> writeSame;
    std::function<void(AppState&)> writeOther;
    // The signals in the table take no arguments, so one pointer type fits them all and a single
    // loop can spy on any field.
    void (AppState::*signal)();
    // True for the fields that decide which posts are listed and in what order; their change must
    // also schedule a reload.
    bool reloads;
};

TEST_F(AppStateFixture, AWriteNotifiesOnlyWhenTheValueChanges)
{
    Bookmark one = post(QStringLiteral("1"), 0);
    // Only the sidebar selection, the content tab, the sort order and the search text reload. The
    // view mode changes how the same rows are shown, so it does not.
    const FieldCase cases[] = {
        {"bookmarks", [](AppState& s) { s.setBookmarks({}); }, [&](AppState& s) { s.setBookmarks({one}); },
         &AppState::bookmarksChanged, false},
        {"totalMatching", [](AppState& s) { s.setTotalMatching(0); }, [](AppState& s) { s.setTotalMatching(3); },
         &AppState::totalMatchingChanged, false},
        {"counts", [](AppState& s) { s.setCounts({}); },
         [](AppState& s) {
             s.setCounts({4, 1, {{"design", 3}}});
         },
         &AppState::countsChanged, false},
        {"sidebarSelection", [](AppState& s) { s.setSidebarSelection(SidebarSelection::all()); },
         [](AppState& s) { s.setSidebarSelection(SidebarSelection::category("design")); },
         &AppState::sidebarSelectionChanged, true},
        {"contentTab", [](AppState& s) { s.setContentTab(ContentTab::all); },
         [](AppState& s) { s.setContentTab(ContentTab::videos); }, &AppState::contentTabChanged, true},
        {"sort", [](AppState& s) { s.setSort(SortOrder::recent); }, [](AppState& s) { s.setSort(SortOrder::popular); },
         &AppState::sortChanged, true},
        {"searchText", [](AppState& s) { s.setSearchText(QString()); },
         [](AppState& s) { s.setSearchText(QStringLiteral("x")); }, &AppState::searchTextChanged, true},
        {"viewMode", [](AppState& s) { s.setViewMode(ViewMode::gallery); },
         [](AppState& s) { s.setViewMode(ViewMode::list); }, &AppState::viewModeChanged, false},
        {"selectedIds", [](AppState& s) { s.setSelectedIds({}); }, [](AppState& s) { s.setSelectedIds({"1"}); },
         &AppState::selectedIdsChanged, false},
        {"focusedId", [](AppState& s) { s.setFocusedId(std::nullopt); },
         [](AppState& s) { s.setFocusedId(QStringLiteral("1")); }, &AppState::focusedIdChanged, false},
        {"showInspector", [](AppState& s) { s.setShowInspector(false); }, [](AppState& s) { s.setShowInspector(true); },
         &AppState::showInspectorChanged, false},
        {"showSidebar", [](AppState& s) { s.setShowSidebar(true); }, [](AppState& s) { s.setShowSidebar(false); },
         &AppState::showSidebarChanged, false},
        {"viewer", [](AppState& s) { s.setViewer(std::nullopt); },
         [](AppState& s) {
             s.setViewer(ViewerTarget{"1", 0});
         },
         &AppState::viewerChanged, false},
        {"pivotBatch", [](AppState& s) { s.setPivotBatch(std::nullopt); },
         [](AppState& s) {
             s.setPivotBatch(PivotBatch{"de", {{"1", "Hallo"}}});
         },
         &AppState::pivotBatchChanged, false},
        {"pipelinePending", [](AppState& s) { s.setPipelinePending(0); }, [](AppState& s) { s.setPipelinePending(2); },
         &AppState::pipelinePendingChanged, false},
        {"serverError", [](AppState& s) { s.setServerError(std::nullopt); },
         [](AppState& s) { s.setServerError(QStringLiteral("Port 8484 unavailable: busy")); },
         &AppState::serverErrorChanged, false},
        {"boardCounts", [](AppState& s) { s.setBoardCounts({}); },
         [](AppState& s) {
             s.setBoardCounts({{"b", 2}});
         },
         &AppState::boardCountsChanged, false},
    };

    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state for each case: writeSame relies on the initial value, and a reload
        // scheduled by an earlier case must not be counted here.
        AppStateRoot& s = makeState();
        QSignalSpy changed(&s, c.signal);
        QSignalSpy scheduled(&s, &AppState::reloadTaskChanged);

        // Writes the value the field already has, so neither the field's signal nor a reload may
        // follow.
        c.writeSame(s);
        EXPECT_EQ(changed.count(), 0);
        EXPECT_EQ(scheduled.count(), 0);

        c.writeOther(s);
        EXPECT_EQ(changed.count(), 1);
        // One change schedules one reload, not several, and the fields that do not reload schedule
        // none.
        EXPECT_EQ(scheduled.count(), c.reloads ? 1 : 0);

        c.writeOther(s);   // the same new value again
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(scheduled.count(), c.reloads ? 1 : 0);
    }
}

TEST_F(AppStateFixture, TheListSignalsTellAnItemModelWhatChanged)
{
    AppStateRoot& s = makeState();
    QSignalSpy reset(&s, &AppState::bookmarksReset);
    QSignalSpy appended(&s, &AppState::bookmarksAppended);
    QSignalSpy replaced(&s, &AppState::bookmarkReplaced);
    QSignalSpy changed(&s, &AppState::bookmarksChanged);

    s.setBookmarks({post("a", 0), post("b", 1)});
    EXPECT_EQ(reset.count(), 1);

    s.appendBookmarks({post("c", 2), post("d", 3)});
    ASSERT_EQ(appended.count(), 1);
    // The arguments are the first and the last new row, both included: with two rows loaded, "c"
    // and "d" arrive on rows 2 and 3. The second is not a count, which would be 2.
    EXPECT_EQ(appended.first().at(0).value<qsizetype>(), 2);
    EXPECT_EQ(appended.first().at(1).value<qsizetype>(), 3);
    // An empty page adds no rows, and there is no valid row range to announce for it.
    s.appendBookmarks({});
    EXPECT_EQ(appended.count(), 1);

    Bookmark edited = s.bookmarks()[1];
    edited.note = QStringLiteral("kept");
    s.replaceBookmark(1, edited);
    ASSERT_EQ(replaced.count(), 1);
    EXPECT_EQ(replaced.first().at(0).value<qsizetype>(), 1);
    EXPECT_EQ(s.bookmarks()[1].note, QStringLiteral("kept"));
    s.replaceBookmark(1, edited);   // unchanged
    // Only rows 0 to 3 exist; a row outside the list is ignored without a signal.
    s.replaceBookmark(9, edited);   // no such row
    EXPECT_EQ(replaced.count(), 1);

    EXPECT_EQ(reset.count(), 1);
    // One for the new list, one for the appended page and one for the replaced row. The three
    // calls without effect add nothing.
    EXPECT_EQ(changed.count(), 3);
}

// The row index answers what a scan of the loaded rows would, after every kind of change to them,
// duplicate ids and a row replaced by another post included.
TEST_F(AppStateFixture, TheRowOfAnIdFollowsEveryChangeOfTheList)
{
    AppStateRoot& s = makeState();
    // The plain reference to compare with: the first row that has the id, or -1 when no loaded row
    // has it.
    const auto scanned = [&s](const QString& id) -> qsizetype {
        for (qsizetype row = 0; row < s.bookmarks().size(); ++row)
            if (s.bookmarks()[row].id == id)
                return row;
        return -1;
    };
    const QStringList ids = {"a", "b", "c", "d", "e", "x"};
    const auto expectAsScanned = [&](const char* step) {
        // Each step asks for all ids, including those not loaded, so an entry left over from an
        // earlier list shows up as well.
        for (const QString& id : ids)
            EXPECT_EQ(s.rowOfBookmark(id), scanned(id)) << step << " " << id.toStdString();
    };

    // With "a" on rows 0 and 2, the answer has to be 0, so indexing must not let a later duplicate
    // overwrite the earlier row.
    s.setBookmarks({post("a", 0), post("b", 1), post("a", 2)});
    expectAsScanned("first page with a duplicate");
    s.appendBookmarks({post("c", 3), post("b", 4), post("d", 5)});
    expectAsScanned("page appended");
    // The rows become x, b, a, c, b, d. The entry of "a" cannot simply be dropped: it has to move
    // to row 2.
    s.replaceBookmark(0, post("x", 6));   // the first "a" gives way; the second one is found
    expectAsScanned("first row replaced by another post");
    // "c" keeps row 3 although row 5 now has it too, and "d", which was only on row 5, must be
    // gone.
    s.replaceBookmark(5, post("c", 7));   // an id already loaded earlier keeps its earlier row
    expectAsScanned("last row replaced by an id loaded before");
    // The rows are now x, e, a, c, b, c, so the index must move on from row 1 to the second "b".
    s.replaceBookmark(1, post("e", 8));   // "b" now only at row 4
    expectAsScanned("row replaced by a new id");
    // Only "d" is left, on row 0; every other id has to give -1 again.
    s.setBookmarks({post("d", 9)});
    expectAsScanned("new list");
    s.setBookmarks({});
    expectAsScanned("empty list");
}

// A new list is held as the caller's list is, not copied post by post while it is indexed; a post
// put back unchanged does not copy the list either.
TEST_F(AppStateFixture, ANewListSharesTheCallersPosts)
{
    AppStateRoot& s = makeState();
    const QList<Bookmark> list = {post("a", 0), post("b", 1), post("c", 2)};
    s.setBookmarks(list);
    // isSharedWith() holds only while both lists use the same data block. Any non-const access to
    // the state's list while it is shared would detach it and copy the posts.
    EXPECT_TRUE(s.bookmarks().isSharedWith(list));
    s.replaceBookmark(1, list[1]);
    EXPECT_TRUE(s.bookmarks().isSharedWith(list));
    // Sharing must not come at the price of the index, which still has to be filled for the new
    // list.
    EXPECT_EQ(s.rowOfBookmark(QStringLiteral("c")), 2);
}

// Select all stands for the loaded rows of the moment as a set of their ids would: each id once,
// rows appended later unselected, and the same ids through a row given another post or a new list.
TEST_F(AppStateFixture, SelectAllHoldsTheIdsOfTheLoadedRowsThroughChangesOfTheList)
{
    AppStateRoot& s = makeState();
    // Counts the signals over the whole test; the expected numbers below add up from step to step.
    int told = 0;
    QObject::connect(&s, &AppState::selectedIdsChanged, [&told] { ++told; });
    const QStringList probes = {"a", "b", "c", "d", "x", "e"};
    // Compares the whole set, its size and single ids, because a selection kept as rows answers
    // each of these in its own way and they could disagree.
    const auto expectSelected = [&](const QSet<QString>& expected, const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(s.selectedIds(), expected);
        EXPECT_EQ(s.selectedIds().size(), expected.size());
        for (const QString& id : probes)
            EXPECT_EQ(s.selectedIds().contains(id), expected.contains(id)) << id.toStdString();
    };

    // Four rows but three different ids, so the size of the selection must be 3 while its row
    // range is 4.
    s.setBookmarks({post("a", 0), post("b", 1), post("a", 2), post("c", 3)});
    s.posts().selectAllVisible();
    EXPECT_EQ(told, 1);
    // Kept as the loaded rows, which a view shows as one range.
    EXPECT_EQ(s.selectedIds().firstRows(), 4);
    expectSelected({"a", "b", "c"}, "select all over a duplicate");
    // The same ids given as an explicit set. Equality goes by the ids and not by how they are
    // held, so neither this write nor the next select all may signal.
    s.setSelectedIds({"c", "b", "a"});
    s.posts().selectAllVisible();
    EXPECT_EQ(told, 1) << "the same ids again are no change";

    // "d" lands on row 4, outside the rows selected before, and "b" gets a second row without
    // being counted twice.
    s.appendBookmarks({post("d", 4), post("b", 5)});
    expectSelected({"a", "b", "c"}, "a page appended");
    s.replaceBookmark(1, post("x", 6));   // "b" stays selected, also loaded on row 5; "x" is not
    expectSelected({"a", "b", "c"}, "a selected row given another post");

    s.posts().selectAllVisible();
    // The rows are now a, x, a, c, d, b: the set gains "x" and "d", which is the second change.
    EXPECT_EQ(told, 2);
    expectSelected({"a", "x", "c", "d", "b"}, "select all again");
    // None of the selected ids is loaded any more, yet they stay selected: replacing the list
    // neither clears the selection nor signals a change.
    s.setBookmarks({post("e", 7)});
    expectSelected({"a", "x", "c", "d", "b"}, "a new list");
    EXPECT_EQ(told, 2);

    s.posts().selectAllVisible();
    expectSelected({"e"}, "select all over the new list");
    s.setBookmarks({});
    s.posts().selectAllVisible();
    expectSelected({}, "select all over no rows selects nothing");
    s.setSelectedIds({});
    s.posts().selectAllVisible();
    // The third change selected "e" and the fourth emptied the selection. Clearing it again, by
    // either way, is no change.
    EXPECT_EQ(told, 4);
}

TEST_F(AppStateFixture, SelectedBookmarkIsTheLoadedPostWithTheFocusedId)
{
    AppStateRoot& s = makeState();
    s.setBookmarks({post("a", 0), post("b", 1)});
    // Loaded rows alone are not enough: without a focused id there is no selected post.
    EXPECT_EQ(s.selectedBookmark(), std::nullopt);

    s.setFocusedId(QStringLiteral("b"));
    ASSERT_TRUE(s.selectedBookmark());
    EXPECT_EQ(s.selectedBookmark()->id, QStringLiteral("b"));

    s.setFocusedId(QStringLiteral("elsewhere"));   // a post outside the loaded rows
    EXPECT_EQ(s.selectedBookmark(), std::nullopt);
}

TEST_F(AppStateFixture, ToastsLeaveAfterTheirLifetimeAndAWorkingToastStaysUntilDismissed)
{
    // Read from a default-built Timings and not from the state, so the default is pinned whatever
    // timings the state was given.
    EXPECT_EQ(AppState::Timings{}.toastLifetime, std::chrono::milliseconds(2800));

    AppStateRoot& s = makeState();
    QSignalSpy changed(&s, &AppState::toastsChanged);
    // The id is the only handle for removing this toast, which does not leave by itself.
    const QUuid working = s.showWorkingToast(QStringLiteral("Curating…"));
    s.showToast(QStringLiteral("trash"), QStringLiteral("Deleted 1 bookmark"));
    s.showToast(QStringLiteral("trash"), QStringLiteral("Deleted 1 bookmark"));
    ASSERT_EQ(s.toasts().size(), 3);
    EXPECT_TRUE(s.toasts()[0].spinning);
    EXPECT_EQ(s.toasts()[0].symbol, QStringLiteral("progress"));
    // Toasts with the same text still get ids of their own, so that each can leave without taking
    // the other along.
    EXPECT_NE(s.toasts()[1].id, s.toasts()[2].id);

    // The two ordinary toasts run out while the working one, although shown first, remains.
    ASSERT_TRUE(test::waitUntil([&] { return s.toasts().size() == 1; }));
    EXPECT_EQ(s.toasts()[0].id, working);
    s.dismissToast(working);
    EXPECT_TRUE(s.toasts().isEmpty());
    // Three toasts shown, two expired and one dismissed, each with its own signal.
    EXPECT_EQ(changed.count(), 6);
}

}   // namespace
}   // namespace tallowpin
