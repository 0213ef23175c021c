/*
 * Checks how boards are created, curated, filled, shown and deleted through the app state,
 * comparing the database, the sidebar selection, the toasts and the board counts. Some tests
 * replace the curator with a recorder that keeps its requests and notes what the state shows in
 * the middle of the operation; others let the state's own curation work on stored embeddings and
 * feature prints. Board operations are asynchronous, so a test awaits each one before looking at
 * its effects.
 */
#include "AppStateOperationsFixture.h"

#include "App/CategoryBoardActions.h"

#include "Intelligence/EmbeddingService.h"
#include "Intelligence/Moodboard.h"
#include "Platform/ContextualEmbedding.h"
#include "Platform/ReadyFuture.h"

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

// Adds a recording curator and direct access to the store. The recorded requests pile up until a
// test clears them, while the two snapshots hold only what the latest curation saw.
class AppStateBoardsTest : public AppStateOperationsFixture {
protected:
    // Services whose curation records every request and answers with `answer`.
    AppState::Services recordCuration(QStringList answer)
    {
        AppState::Services services;
        // The state is looked up when a request arrives, not when the function is made: these
        // services are built first and then handed to makeOperatingState. The answer is captured
        // by value, so it outlives this call.
        services.curator = [this, answer](const AppState::CurationRequest& request) {
            requests.push_back(request);
            // Seen while curation runs: the board is marked busy and the working toast stands.
            curatingWhileCurating = state->curatingBoardIds();
            toastsWhileCurating = toastTexts();
            return readyFuture(answer);
        };
        return services;
    }

    // Reads the database instead of the state's own list, so that what was saved can be told apart
    // from what is shown.
    QList<Board> storedBoards()
    {
        return onStore([](Database& db) { return db.boards(); });
    }

    // In the board's stored order, so comparing with a list checks the order as well as the
    // members.
    QStringList boardItems(const QString& boardId)
    {
        return onStore([boardId](Database& db) {
            return db.queryTexts(
                QStringLiteral("SELECT bookmark_id FROM board_item WHERE board_id = ? ORDER BY sort_order"), {boardId});
        });
    }

    // Writes the vector straight to the store, so a test can choose it without running a model.
    void embed(const QString& id, const std::vector<float>& vector)
    {
        onStore([id, vector](Database& db) { db.setEmbedding(id, vector); });
    }

    // A missing luma is passed on as it is, which lets a test store a print that has no
    // brightness.
    void print(const QString& id, const std::vector<float>& vector, std::optional<float> luma)
    {
        onStore([id, vector, luma](Database& db) { db.setFeaturePrint(id, vector, luma); });
    }

    std::vector<AppState::CurationRequest> requests;
    QSet<QString> curatingWhileCurating;
    QStringList toastsWhileCurating;
};

}   // namespace

TEST_F(AppStateBoardsTest, BlankNamesCreateNothingAndNamesAreTrimmed)
{
    makeOperatingState(recordCuration({}));
    // Spaces, a line break and a tab: nothing is left of this name after trimming, so the
    // operation ends before storing a board, raising a toast or asking the curator.
    await(state->categoriesAndBoards().createBoard(QStringLiteral(" \n\t "), QStringLiteral("warm"), std::nullopt, 8));
    EXPECT_TRUE(storedBoards().isEmpty());
    EXPECT_TRUE(state->toasts().isEmpty());
    EXPECT_TRUE(requests.empty());

    await(state->categoriesAndBoards().createBoard(QStringLiteral("  Warm tones \n"), QStringLiteral("warm"),
                                                   std::nullopt, 8));
    const QList<Board> boards = storedBoards();
    ASSERT_EQ(boards.size(), 1);
    EXPECT_EQ(boards[0].name, QStringLiteral("Warm tones"));
    EXPECT_EQ(boards[0].prompt, QStringLiteral("warm"));
    // The id equals its own lower-case form, so it holds no capital letters.
    EXPECT_EQ(boards[0].id, boards[0].id.toLower());
    // The two snapshots were taken inside the curator, so they show the working toast and the busy
    // mark that are gone again by the time the operation ends.
    EXPECT_EQ(toastsWhileCurating, QStringList{QStringLiteral("Curating Warm tones…")});
    EXPECT_EQ(curatingWhileCurating, QSet<QString>{boards[0].id});
    EXPECT_TRUE(state->curatingBoardIds().isEmpty());
    // The curator answered with an empty list. The board is kept all the same, and the toast says
    // that nothing matched.
    EXPECT_EQ(toastTexts(),
              QStringList{QStringLiteral("Board created (no matches yet)")});   // the working toast is gone
    EXPECT_EQ(state->toasts().front().symbol, QStringLiteral("rectangle.3.group"));
    EXPECT_EQ(state->sidebarSelection(), SidebarSelection::board(boards[0].id));
    EXPECT_EQ(state->currentBoard(), boards[0]);
}

TEST_F(AppStateBoardsTest, APromptOfNoCharactersMakesAPlainBoardThatIsStillSelected)
{
    // The curator would answer with an item, so the empty request list below shows that it was not
    // asked, rather than that it found nothing.
    makeOperatingState(recordCuration({QStringLiteral("x")}));
    // Counts changes to the busy set, which also catches a board marked busy and cleared again
    // before the operation ends.
    QSignalSpy curating(state.get(), &AppState::curatingBoardIdsChanged);
    await(state->categoriesAndBoards().createBoard(QStringLiteral("Plain"), QString(), std::nullopt, 8));
    const QList<Board> boards = storedBoards();
    ASSERT_EQ(boards.size(), 1);
    EXPECT_EQ(boards[0].prompt, std::nullopt);
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(curating.count(), 0);
    EXPECT_TRUE(state->toasts().isEmpty());
    EXPECT_EQ(state->sidebarSelection(), SidebarSelection::board(boards[0].id));
    EXPECT_EQ(state->boards(), boards);

    // No prompt at all, the same.
    await(state->categoriesAndBoards().createBoard(QStringLiteral("Plainer"), std::nullopt, std::nullopt, 8));
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(storedBoards().size(), 2);
}

TEST_F(AppStateBoardsTest, CurationGetsTheLibrarysCandidatesAndThePromptsTerms)
{
    // Answers with one id, which must end up as the board's only item whatever else was a
    // candidate.
    makeOperatingState(recordCuration({QStringLiteral("word")}));
    // Posters lies under design and code stands beside it, so a scope of design should take in
    // posters and leave out code.
    tree({make(QStringLiteral("design"), 1), make(QStringLiteral("posters"), 2, QStringLiteral("design")),
          make(QStringLiteral("code"), 3)});
    // Each post probes one condition: both has the two long terms, word has only minimal, short
    // has only the two-letter terms, textonly has no photo, elsewhere is filed outside the scope,
    // and clip is a video. The number sets the age, with lower numbers newer.
    store({withPhoto(post(QStringLiteral("both"), 1, QStringLiteral("a bright minimal poster"))),
           withPhoto(post(QStringLiteral("word"), 2, QStringLiteral("minimal shapes only"))),
           withPhoto(post(QStringLiteral("short"), 3, QStringLiteral("UI UX kit"))),
           post(QStringLiteral("textonly"), 4, QStringLiteral("bright minimal essay")),
           withPhoto(post(QStringLiteral("elsewhere"), 5, QStringLiteral("bright minimal code"))),
           withVideo(post(QStringLiteral("clip"), 6, QStringLiteral("bright minimal motion")))});
    file(QStringLiteral("both"), QStringLiteral("design"), QStringLiteral("ai"), 0.9);
    file(QStringLiteral("word"), QStringLiteral("posters"), QStringLiteral("ai"), 0.9);
    file(QStringLiteral("short"), QStringLiteral("posters"), QStringLiteral("ai"), 0.9);
    file(QStringLiteral("textonly"), QStringLiteral("design"), QStringLiteral("ai"), 0.9);
    file(QStringLiteral("elsewhere"), QStringLiteral("code"), QStringLiteral("ai"), 0.9);
    file(QStringLiteral("clip"), QStringLiteral("posters"), QStringLiteral("ai"), 0.9);
    // The clip is left out and so has no embedding.
    for (const char* id : {"both", "word", "short", "textonly", "elsewhere"})
        embed(QString::fromLatin1(id), {1, 0});
    // One candidate gets a print with a luma, one a print without, and short gets none. The print
    // on elsewhere must not reach the request, as that post is out of scope.
    print(QStringLiteral("both"), {0.5f, 0.5f}, 0.8f);
    print(QStringLiteral("word"), {0.1f, 0.2f}, std::nullopt);
    print(QStringLiteral("elsewhere"), {0.3f, 0.3f}, 0.2f);

    await(state->categoriesAndBoards().createBoard(QStringLiteral("Minimal"), QStringLiteral("bright, minimal UI/UX "),
                                                   QStringLiteral("design"), 12));
    ASSERT_EQ(requests.size(), 1u);
    const AppState::CurationRequest& request = requests.front();
    EXPECT_EQ(request.prompt, QStringLiteral("bright, minimal UI/UX "));   // as typed
    EXPECT_EQ(request.count, 12);
    // Within the design subtree: image posts with an embedding, newest first.
    QStringList candidates;
    for (const Moodboard::Candidate& c : request.candidates)
        candidates.append(c.id);
    // The posts numbered 1, 2 and 3, in that order. The list is compared unsorted because the
    // order is part of what is promised.
    EXPECT_EQ(candidates, (QStringList{QStringLiteral("both"), QStringLiteral("word"), QStringLiteral("short")}));
    // Prints are sent only for candidates that have one; short stays a candidate without it. Keys
    // are sorted because their order does not matter here.
    EXPECT_EQ(sorted(request.prints.keys()), (QStringList{QStringLiteral("both"), QStringLiteral("word")}));
    EXPECT_EQ(request.lumas.keys(), QStringList{QStringLiteral("both")});
    // bright, minimal, UI and UX are passed on as typed; the store drops the two short ones.
    EXPECT_EQ(
        request.terms,
        (QStringList{QStringLiteral("bright"), QStringLiteral("minimal"), QStringLiteral("UI"), QStringLiteral("UX")}));
    // Posts with bright and minimal together. The clip counts although it is no candidate, so the
    // text search needs no embedding; textonly is left out for want of media and elsewhere by the
    // scope.
    EXPECT_EQ(sorted(request.ftsPhraseIds), (QStringList{QStringLiteral("both"), QStringLiteral("clip")}));
    // Here one of the terms is enough, which adds word. The post called short stays out because
    // its text matches only the two dropped terms.
    EXPECT_EQ(sorted(request.ftsSeedIds),
              (QStringList{QStringLiteral("both"), QStringLiteral("clip"), QStringLiteral("word")}));

    // Creating a board selects it, so the current board is the one just made.
    const Board board = *state->currentBoard();
    EXPECT_EQ(boardItems(board.id), QStringList{QStringLiteral("word")});
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("Curated 1 designs")});
    EXPECT_EQ(state->boardCounts().value(board.id), 1);
    // The list of shown posts reloads on its own after the selection changes, so it is waited for.
    EXPECT_TRUE(waitUntil([&] { return state->bookmarks().size() == 1; }));   // the board is shown

    // A scope that names no category is that id alone; no scope is the whole library.
    requests.clear();
    await(state->categoriesAndBoards().createBoard(QStringLiteral("Nowhere"), QStringLiteral("bright"),
                                                   QStringLiteral("gone"), 8));
    // The curator is still asked, only with nothing to choose from.
    EXPECT_TRUE(requests.front().candidates.empty());
    requests.clear();
    await(state->categoriesAndBoards().createBoard(QStringLiteral("All"), QStringLiteral(" ?! "), std::nullopt, 8));
    // The four are both, word, short and elsewhere. With no scope the code category counts too,
    // while textonly still lacks a photo and clip an embedding.
    EXPECT_EQ(requests.front().candidates.size(), 4u);
    EXPECT_TRUE(requests.front().ftsPhraseIds.isEmpty());   // punctuation only: a prompt without terms
    EXPECT_TRUE(requests.front().ftsSeedIds.isEmpty());
    EXPECT_TRUE(requests.front().terms.isEmpty());
    EXPECT_EQ(state->currentBoard()->prompt, QStringLiteral(" ?! "));
}

TEST_F(AppStateBoardsTest, ABlankPromptMakesAPlainBoardAndAnyVisibleCharacterCurates)
{
    makeOperatingState(recordCuration({}));
    // White space and line breaks alone are no prompt: no curation, no working toast, nothing stored.
    for (const QString& blank : {QStringLiteral("   "), QStringLiteral("\n"), QStringLiteral(" \t\r\n ")}) {
        await(state->categoriesAndBoards().createBoard(QStringLiteral("Blank"), blank, std::nullopt, 8));
        EXPECT_TRUE(requests.empty());
        // The recorder fills this snapshot when it runs, so empty means that no curation has begun
        // so far.
        EXPECT_TRUE(toastsWhileCurating.isEmpty());
        EXPECT_TRUE(state->toasts().isEmpty());
        // Stops the test here if no board is shown, since the next line dereferences it.
        ASSERT_TRUE(state->currentBoard());
        EXPECT_EQ(state->currentBoard()->prompt, std::nullopt);
    }
    // One visible character curates, with the prompt kept as typed.
    await(state->categoriesAndBoards().createBoard(QStringLiteral("Curated"), QStringLiteral(" x "), std::nullopt, 8));
    // The requests were not cleared after the loop, so a count of one also covers the blank
    // prompts.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front().prompt, QStringLiteral(" x "));
    EXPECT_EQ(toastsWhileCurating, QStringList{QStringLiteral("Curating Curated…")});
    EXPECT_EQ(state->currentBoard()->prompt, QStringLiteral(" x "));
}

TEST_F(AppStateBoardsTest, CurationOverTheStoreFillsTheBoardInItsOrder)
{
    // No services are passed, so the state curates with its own instead of the recorder.
    makeOperatingState();
    QList<Bookmark> posts;
    for (int i = 0; i < 12; ++i)
        posts.append(withPhoto(post(QStringLiteral("p%1").arg(i), i, QStringLiteral("poster number %1").arg(i))));
    store(posts);
    for (int i = 0; i < 12; ++i) {
        // The vectors come from the state's own embedding service, made from each post's learning
        // text, rather than being invented for the test.
        auto vector = state->processServices().embeddings->vector(posts[i].learningText());
        ASSERT_TRUE(waitFor(vector, 30000));
        // The future can finish without a vector, so this is checked before the value is
        // dereferenced below.
        ASSERT_TRUE(vector.result().has_value());
        embed(posts[i].id, *vector.result());
        // The first number differs for each post, so no two posts have the same print.
        print(posts[i].id, {float(i), 0.0f}, 0.5f);
    }
    await(state->categoriesAndBoards().createBoard(QStringLiteral("Posters"), QStringLiteral("dark posters"),
                                                   std::nullopt, 8));
    const Board board = *state->currentBoard();
    const QStringList items = boardItems(board.id);
    // Twelve posts qualify and eight were asked for. Which eight are picked is not checked, only
    // that the board is full.
    EXPECT_EQ(items.size(), 8);
    // Putting the items in a set drops repeats, so a size of eight means that each post appears
    // once.
    EXPECT_EQ(QSet<QString>(items.begin(), items.end()).size(), 8);
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("Curated 8 designs")});
    EXPECT_EQ(state->boardCounts().value(board.id), 8);
}

TEST_F(AppStateBoardsTest, SelectionsMakeAndFillBoards)
{
    makeOperatingState();
    store({post(QStringLiteral("a"), 1), post(QStringLiteral("b"), 2), post(QStringLiteral("c"), 3)});
    await(state->reload());

    // An empty selection makes no board, even though the name is usable.
    await(state->categoriesAndBoards().createBoardFromSelection(QStringLiteral("Nothing")));   // no selection
    EXPECT_TRUE(storedBoards().isEmpty());

    state->setSelectedIds({QStringLiteral("a")});
    await(state->categoriesAndBoards().createBoardFromSelection(QStringLiteral(" Picks ")));
    const QList<Board> boards = storedBoards();
    ASSERT_EQ(boards.size(), 1);
    // Unlike createBoard, this path does not trim the name.
    EXPECT_EQ(boards[0].name, QStringLiteral(" Picks "));   // taken as given
    EXPECT_EQ(boardItems(boards[0].id), QStringList{QStringLiteral("a")});
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("Board created with 1 items")});
    // Making a board from a selection leaves the sidebar where it was and keeps the posts
    // selected, whereas createBoard moves to the new board.
    EXPECT_EQ(state->sidebarSelection(), SidebarSelection::all());
    EXPECT_EQ(state->selectedIds(), QSet<QString>{QStringLiteral("a")});
    EXPECT_EQ(state->boardCounts().value(boards[0].id), 1);

    // One of the two is already in the board, so only b is new.
    state->setSelectedIds({QStringLiteral("a"), QStringLiteral("b")});
    await(state->categoriesAndBoards().addSelectionToBoard(boards[0].id));
    EXPECT_EQ(sorted(boardItems(boards[0].id)), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // The toast counts the selected posts, not the new ones: it says 2 though one was added.
    EXPECT_EQ(toastTexts().back(), QStringLiteral("Added 2 to board"));
    await(state->categoriesAndBoards().addSelectionToBoard(boards[0].id));   // already there: nothing new, same report
    EXPECT_EQ(boardItems(boards[0].id).size(), 2);
    EXPECT_EQ(toastTexts().back(), QStringLiteral("Added 2 to board"));
    EXPECT_EQ(state->boardCounts().value(boards[0].id), 2);
}

TEST_F(AppStateBoardsTest, DeletingTheShownBoardFallsBackToAll)
{
    makeOperatingState(recordCuration({}));
    await(state->categoriesAndBoards().createBoard(QStringLiteral("One"), std::nullopt, std::nullopt, 8));
    // Taken now, because creating the second board moves the selection away from this one.
    const QString one = state->currentBoard()->id;
    await(state->categoriesAndBoards().createBoard(QStringLiteral("Two"), std::nullopt, std::nullopt, 8));
    const QString two = state->currentBoard()->id;

    // Only deleting the board on show changes the sidebar; removing another one leaves it on the
    // second board.
    await(state->categoriesAndBoards().deleteBoard(one));   // not shown
    EXPECT_EQ(state->sidebarSelection(), SidebarSelection::board(two));
    EXPECT_EQ(state->boards().size(), 1);

    await(state->categoriesAndBoards().deleteBoard(two));
    EXPECT_EQ(state->sidebarSelection(), SidebarSelection::all());
    EXPECT_TRUE(state->boards().isEmpty());
    EXPECT_TRUE(storedBoards().isEmpty());
}

TEST_F(AppStateBoardsTest, CurrentBoardOnlyWhileTheSidebarShowsALoadedBoard)
{
    makeOperatingState();
    await(state->categoriesAndBoards().createBoard(QStringLiteral("One"), std::nullopt, std::nullopt, 8));
    // A copy, as the current board becomes empty once the sidebar moves on.
    const Board one = *state->currentBoard();
    // The last of these does select a board, but with an id that is not among the loaded ones, so
    // there is still no current board.
    for (const SidebarSelection& other :
         {SidebarSelection::all(), SidebarSelection::uncategorized(),
          SidebarSelection::category(QStringLiteral("design")), SidebarSelection::board(QStringLiteral("unknown"))}) {
        state->setSidebarSelection(other);
        EXPECT_FALSE(state->currentBoard());
    }
    state->setSidebarSelection(SidebarSelection::board(one.id));
    EXPECT_EQ(state->currentBoard(), one);
}

TEST_F(AppStateBoardsTest, WithoutAStoreNothingHappens)
{
    // Uses makeState in place of makeOperatingState, which leaves the state without a store.
    makeState(lastingToasts());
    // With a post selected, the selection operations below cannot end early merely because nothing
    // is selected.
    state->setSelectedIds({QStringLiteral("a")});
    await(state->categoriesAndBoards().createBoard(QStringLiteral("One"), QStringLiteral("x"), std::nullopt, 8));
    await(state->categoriesAndBoards().createBoardFromSelection(QStringLiteral("One")));
    await(state->categoriesAndBoards().addSelectionToBoard(QStringLiteral("b")));
    await(state->categoriesAndBoards().deleteBoard(QStringLiteral("b")));
    EXPECT_TRUE(state->toasts().isEmpty());
    EXPECT_TRUE(state->curatingBoardIds().isEmpty());
}

TEST_F(AppStateBoardsTest, NamesAndPromptsAreKeptAsPlainData)
{
    makeOperatingState(recordCuration({}));
    // The name holds a quote, SQL text and path separators, and the prompt holds quotes and
    // full-text search operators. Both must come back unchanged, which they do only if they are
    // passed as values and not as part of a statement.
    const QString name = QStringLiteral("x'); DROP TABLE board; -- ../../etc");
    const QString prompt = QStringLiteral("\" OR 1=1 -- NEAR(a b) *");
    await(state->categoriesAndBoards().createBoard(name, prompt, std::nullopt, 8));
    // A second board can be stored only if the board table is still there after the first. It has
    // no prompt, so the number of requests stays at one.
    await(state->categoriesAndBoards().createBoard(QStringLiteral("second"), std::nullopt, std::nullopt, 8));
    const QList<Board> boards = storedBoards();
    ASSERT_EQ(boards.size(), 2);
    // Found by its name, so the test does not depend on the order in which boards are returned.
    const auto stored = std::find_if(boards.begin(), boards.end(), [&](const Board& b) { return b.name == name; });
    ASSERT_NE(stored, boards.end());
    EXPECT_EQ(stored->prompt, prompt);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front().prompt, prompt);
    EXPECT_TRUE(toastsWhileCurating.contains(QStringLiteral("Curating ") + name + QStringLiteral("…")));
    // A folder made from the name is one harmless path component.
    const QString folderName = Moodboard::briefFolderName(name);
    // No slash and not the parent folder, so joining the name to a folder stays directly inside
    // that folder.
    EXPECT_FALSE(folderName.contains(QLatin1Char('/')));
    EXPECT_NE(folderName, QStringLiteral(".."));
    EXPECT_TRUE(folderName.endsWith(QStringLiteral("-brief")));
}

TEST_F(AppStateBoardsTest, WithoutAnEmbeddingModelTheNewestImagePostsFillTheBoard)
{
    // The factory returns null, so this service has no model to make a vector from the prompt.
    EmbeddingService none([] { return std::unique_ptr<ContextualEmbedding>(); });
    makeOperatingState(withEmbeddings(&none));
    QList<Bookmark> posts;
    for (int i = 0; i < 10; ++i)
        posts.append(withPhoto(post(QStringLiteral("p%1").arg(i), i, QStringLiteral("poster %1").arg(i))));
    store(posts);
    for (int i = 0; i < 10; ++i) {
        // All the stored vectors are equal, so they give no ground for preferring one post to
        // another.
        embed(posts[i].id, {1.0f, 0.0f});
        print(posts[i].id, {float(i), 0.0f}, 0.9f);
    }
    await(
        state->categoriesAndBoards().createBoard(QStringLiteral("Newest"), QStringLiteral("poster"), std::nullopt, 8));
    const Board board = *state->currentBoard();
    // Ten posts qualify and eight are wanted: p0 to p7 in order of age, newest first, leaving out
    // p8 and p9.
    QStringList newest;
    for (int i = 0; i < 8; ++i)
        newest.append(QStringLiteral("p%1").arg(i));
    EXPECT_EQ(boardItems(board.id), newest);
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("Curated 8 designs")});
    // The state belongs to the fixture and would otherwise outlive the local embedding service.
    state.reset();   // before the embeddings it was given
}
