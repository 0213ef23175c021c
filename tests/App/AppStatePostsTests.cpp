/*
 * Checks what the single-post operations leave behind: the stored row, the loaded row, the
 * embedding, the media folder, the selection and the toasts. The fixture tests put posts in with
 * show, run an operation through state->posts(), wait for its future, and then compare the store
 * with the loaded list, since the two can differ. SQLite triggers make chosen writes fail, so that
 * partial failures can be seen. The last test needs no library: it builds a state on a recording
 * platform and looks at which addresses reach it.
 */
#include "PostOpsFixture.h"

#include "App/PostActions.h"
#include "Platform/ContextualEmbedding.h"

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

class AppStatePosts : public PostOpsFixture {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, since makeOpsState and storeCategories build on it.
        // The design category is stored before any test runs, so posts can be filed under it.
        PostOpsFixture::SetUp();
        makeOpsState();
        storeCategories({designCategory()});
    }

    std::optional<Database::Vector> embeddingOf(const QString& id)
    {
        return onStore([id](Database& db) { return db.embedding(id); });
    }

    // Fills the fields a finished enrichment leaves, so a test can tell a full reset from one that
    // keeps them. Passing std::nullopt as the category gives a post that has a source but no
    // category.
    static Bookmark filed(Bookmark post, const QString& source,
                          std::optional<QString> category = QStringLiteral("design"))
    {
        post.categoryId = std::move(category);
        post.categorySource = source;
        post.aiConfidence = 0.8;
        post.tags = {QStringLiteral("type")};
        post.summary = QStringLiteral("About type.");
        post.ocrText = QStringLiteral("TEXT");
        post.visionLabels = {QStringLiteral("poster")};
        post.decidedBy = QStringLiteral("fm");
        post.status = EnrichmentStatus::done;
        return post;
    }
};

TEST_F(AppStatePosts, FilingByHandGivesAnEmbeddingOnlyWhenNoneIsStored)
{
    show({post("has", 1, "typography poster"), post("none", 2, "a chair made of wood"), post("unfile", 3, "words"),
          post("empty", 4, "more words")});
    // A vector of two numbers is easy to tell from a computed one. If filing computed the
    // embedding again, the comparison with 0.6 and 0.8 below would fail.
    onStore([](Database& db) { db.setEmbedding(QStringLiteral("has"), std::vector<float>{0.6f, 0.8f}); });
    // Two bytes read back as an empty vector, which still counts as an embedding.
    sql(QStringLiteral("UPDATE bookmark SET embedding = x'0102' WHERE id = 'empty'"));

    await(state->posts().setCategory("has", QStringLiteral("design")));
    await(state->posts().setCategory("none", QStringLiteral("design")));
    // A null category takes the filing away: the source becomes null too, not "manual", and no
    // embedding is made.
    await(state->posts().setCategory("unfile", std::nullopt));
    await(state->posts().setCategory("empty", QStringLiteral("design")));

    EXPECT_EQ(embeddingOf("has"), (Database::Vector{0.6f, 0.8f}));
    const std::optional<Database::Vector> computed = embeddingOf("none");
    ASSERT_TRUE(computed);
    // More than two numbers means the vector came from the embedding service and not from the pair
    // written by hand above.
    EXPECT_GT(computed->size(), 2u);
    EXPECT_EQ(embeddingOf("unfile"), std::nullopt);
    // An empty vector is not the same as std::nullopt. The row already counts as having an
    // embedding, so filing leaves it alone.
    EXPECT_EQ(embeddingOf("empty"), Database::Vector{});

    for (const char* id : {"has", "none", "empty"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(stored(id)->categoryId, QStringLiteral("design"));
        EXPECT_EQ(stored(id)->categorySource, QStringLiteral("manual"));
        // The loaded row shows the filing in place.
        EXPECT_EQ(loaded(id)->categoryId, QStringLiteral("design"));
        EXPECT_EQ(loaded(id)->categorySource, QStringLiteral("manual"));
    }
    EXPECT_EQ(stored("unfile")->categoryId, std::nullopt);
    EXPECT_EQ(stored("unfile")->categorySource, std::nullopt);
    EXPECT_EQ(ids(state->bookmarks()), (QStringList{"has", "none", "unfile", "empty"}));
    // Three of the four posts count, since "unfile" ended without a category.
    EXPECT_EQ(state->counts().perCategory.value(QStringLiteral("design")), 3);
    EXPECT_TRUE(toastLog.isEmpty());
}

TEST_F(AppStatePosts, FilingWorksWhileTheEmbeddingIsUnavailable)
{
    // The factory returns a null pointer, so this service has no model to compute a vector with.
    // The filing must be stored all the same, with the embedding left null.
    EmbeddingService unavailable([] { return std::unique_ptr<ContextualEmbedding>(); });
    makeOpsState(&unavailable);
    show({post("p", 1, "a chair made of wood")});

    await(state->posts().setCategory("p", QStringLiteral("design")));

    EXPECT_EQ(stored("p")->categoryId, QStringLiteral("design"));
    EXPECT_EQ(embeddingOf("p"), std::nullopt);
    EXPECT_EQ(loaded("p")->categorySource, QStringLiteral("manual"));
}

TEST_F(AppStatePosts, FilingAsksForThePivotTranslation)
{
    Bookmark foreign = post("de", 1, "Ein Stuhl aus Holz");
    foreign.lang = QStringLiteral("de");
    show({foreign});
    // No batch is offered before the filing, so the one awaited below is a result of it.
    EXPECT_FALSE(state->pivotBatch());

    await(state->posts().setCategory("de", QStringLiteral("design")));
    // The refreshed post starts the chain, which offers the German text for translation.
    ASSERT_TRUE(waitUntil([&] { return state->pivotBatch().has_value(); }, 20000));
    EXPECT_EQ(state->pivotBatch()->language, QStringLiteral("de"));
    ASSERT_EQ(state->pivotBatch()->items.size(), 1);
    EXPECT_EQ(state->pivotBatch()->items[0].id, QStringLiteral("de"));
}

TEST_F(AppStatePosts, NotesAreTrimmedAndTranslationsShowAtOnce)
{
    show({post("p", 1)});
    await(state->posts().setNote("p", QStringLiteral("  keep this \n")));
    EXPECT_EQ(stored("p")->note, QStringLiteral("keep this"));
    // The loaded row shows the stored note at once, trimmed; a blank note clears it there too.
    EXPECT_EQ(loaded("p")->note, QStringLiteral("keep this"));
    // A note of nothing but white space is stored as null, not as an empty string.
    await(state->posts().setNote("p", QStringLiteral(" \n\t ")));
    EXPECT_EQ(stored("p")->note, std::nullopt);
    EXPECT_EQ(loaded("p")->note, std::nullopt);

    // A translation whose store write fails still shows in the loaded row.
    sql(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF translated_text ON bookmark "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // Each report of a replaced row adds the text and language shown at that moment, which makes
    // the order of the two changes visible.
    QList<std::pair<std::optional<QString>, std::optional<QString>>> rowChanges;
    QObject::connect(state.get(), &AppState::bookmarkReplaced, state.get(), [&](qsizetype row) {
        const Bookmark& shown = state->bookmarks().at(row);
        rowChanges.append({shown.translatedText, shown.translatedLang});
    });
    // The trigger aborts the update of translated_text, so the stored text stays null while the
    // loaded row keeps the translation. The failure raises no toast.
    await(state->posts().saveTranslation("p", QStringLiteral("Ein Beitrag"), QStringLiteral("de")));
    // The text first, then its language.
    EXPECT_EQ(
        rowChanges,
        (QList<std::pair<std::optional<QString>, std::optional<QString>>>{
            {QStringLiteral("Ein Beitrag"), std::nullopt}, {QStringLiteral("Ein Beitrag"), QStringLiteral("de")}}));
    EXPECT_EQ(loaded("p")->translatedText, QStringLiteral("Ein Beitrag"));
    EXPECT_EQ(loaded("p")->translatedLang, QStringLiteral("de"));
    EXPECT_EQ(stored("p")->translatedText, std::nullopt);
    EXPECT_TRUE(toastLog.isEmpty());
}

TEST_F(AppStatePosts, DeletingTellsTheCountAsked)
{
    show({post("1", 1), post("2", 2), post("3", 3)});
    for (const char* id : {"1", "2", "3"})
        putMedia(id);
    state->setSelectedIds({"1", "2"});
    // The selection shrinks before the reload replaces the list.
    QStringList listWhenSelectionChanged;
    // The list is copied at the moment the selection changes. After the first deletion it still
    // holds "1", although the selection has already dropped it.
    QObject::connect(state.get(), &AppState::selectedIdsChanged, state.get(),
                     [&] { listWhenSelectionChanged = ids(state->bookmarks()); });

    await(state->posts().deleteBookmarks({"1"}));
    EXPECT_EQ(toastLog, (QStringList{"trash | Deleted 1 bookmark"}));
    EXPECT_EQ(listWhenSelectionChanged, (QStringList{"1", "2", "3"}));
    EXPECT_EQ(state->selectedIds(), (QSet<QString>{"2"}));
    EXPECT_FALSE(hasMediaFolder("1"));
    EXPECT_TRUE(hasMediaFolder("2"));

    // The toast counts the ids asked for, not the rows removed: one of these two was never stored,
    // yet it says 2.
    await(state->posts().deleteBookmarks({"2", "never-stored"}));
    EXPECT_EQ(toastLog.last(), QStringLiteral("trash | Deleted 2 bookmarks"));
    EXPECT_TRUE(state->selectedIds().isEmpty());
    EXPECT_FALSE(hasMediaFolder("2"));
    EXPECT_TRUE(hasMediaFolder("3"));
    EXPECT_EQ(ids(state->bookmarks()), (QStringList{"3"}));

    // Nothing to delete: nothing happens.
    await(state->posts().deleteBookmarks({}));
    // Still the two toasts from before, so an empty request adds none.
    EXPECT_EQ(toastLog.size(), 2);
}

TEST_F(AppStatePosts, ADeletionFailingPartWayKeepsTheMediaOfPostsStillStored)
{
    show({post("a", 1), post("b", 2), post("c", 3)});
    for (const char* id : {"a", "b", "c"})
        putMedia(id);
    // Only "b" is refused. "c" stays as well, although the trigger would let it go: after the
    // failure the rest of the request is not deleted, which gives 1 of 3.
    sql(QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON bookmark WHEN old.id = 'b' "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    state->setSelectedIds({"a", "b", "c"});

    await(state->posts().deleteBookmarks({"a", "b", "c"}));

    EXPECT_FALSE(hasMediaFolder("a"));
    EXPECT_TRUE(hasMediaFolder("b"));
    EXPECT_TRUE(hasMediaFolder("c"));
    EXPECT_EQ(ids(state->bookmarks()), (QStringList{"b", "c"}));
    // The notice tells the posts that went from those that did not, which stay selected.
    EXPECT_EQ(toastLog, (QStringList{"exclamationmark.triangle | Deleted 1 of 3 bookmarks; the rest failed"}));
    EXPECT_EQ(state->selectedIds(), (QSet<QString>{"b", "c"}));
}

TEST_F(AppStatePosts, ReprocessingKeepsAFilingByHand)
{
    // The three cases are a filing by hand, a filing by the model, and a post marked "manual" with
    // no category. Only the first is kept. The third has no category to protect, so it is reset
    // like the model's.
    show({filed(post("manual", 1), "manual"), filed(post("model", 2), "ai"),
          filed(post("cleared", 3), "manual", std::nullopt)});

    await(state->posts().reclassify("manual"));
    EXPECT_EQ(toastLog.last(), QStringLiteral("sparkles | Refreshing analysis (your category is kept)"));
    const Bookmark kept = *stored("manual");
    EXPECT_EQ(kept.status, EnrichmentStatus::pending);
    EXPECT_EQ(kept.categoryId, QStringLiteral("design"));
    EXPECT_EQ(kept.tags, QStringList{"type"});
    EXPECT_EQ(kept.summary, QStringLiteral("About type."));
    EXPECT_EQ(kept.ocrText, QStringLiteral("TEXT"));
    EXPECT_EQ(loaded("manual")->status, EnrichmentStatus::pending);

    for (const char* id : {"model", "cleared"}) {
        SCOPED_TRACE(id);
        await(state->posts().reclassify(id));
        EXPECT_EQ(toastLog.last(), QStringLiteral("sparkles | Reprocessing bookmark"));
        // Read again after the reset: besides the category, the results of the earlier enrichment
        // are gone.
        const Bookmark reset = *stored(id);
        EXPECT_EQ(reset.status, EnrichmentStatus::pending);
        EXPECT_EQ(reset.categoryId, std::nullopt);
        EXPECT_EQ(reset.ocrText, std::nullopt);
        EXPECT_TRUE(reset.visionLabels.isEmpty());
        EXPECT_EQ(reset.decidedBy, std::nullopt);
        // The loaded row is refreshed in place.
        EXPECT_EQ(loaded(id)->ocrText, std::nullopt);
    }
    // One toast for each of the three calls.
    EXPECT_EQ(toastLog.size(), 3);
}

TEST_F(AppStatePosts, ReclassifyingTheLibraryKeepsThePluralForOne)
{
    // An empty library still gets its toast, with a count of 0.
    await(state->posts().reclassifyAll());
    EXPECT_EQ(toastLog, (QStringList{"sparkles | Reclassifying 0 bookmarks"}));

    show({filed(post("p", 1), "ai")});
    await(state->posts().reclassifyAll());
    EXPECT_EQ(toastLog.last(), QStringLiteral("sparkles | Reclassifying 1 bookmarks"));
    EXPECT_EQ(stored("p")->categoryId, std::nullopt);
    EXPECT_EQ(stored("p")->status, EnrichmentStatus::pending);
    EXPECT_EQ(loaded("p")->status, EnrichmentStatus::pending);
}

TEST_F(AppStatePosts, WithoutAStoreNothingHappens)
{
    // This replaces the state from SetUp with one that has no store. The futures are finished on
    // return, so nothing is awaited, and even reclassifyAll, which reports 0 for an empty library,
    // shows no toast.
    makeState();
    EXPECT_TRUE(state->posts().deleteBookmarks({"x"}).isFinished());
    EXPECT_TRUE(state->posts().reclassify("x").isFinished());
    EXPECT_TRUE(state->posts().reclassifyAll().isFinished());
    EXPECT_TRUE(state->posts().setCategory("x", QStringLiteral("design")).isFinished());
    EXPECT_TRUE(state->toasts().isEmpty());
}

// Records every address handed to the desktop, whatever its scheme.
class RecordingPlatform : public FakePlatform {
public:
    bool openUrl(const QUrl& url) override
    {
        // Recorded before the call is passed on, so an address counts as asked for whatever the
        // base class answers.
        asked.append(url);
        return FakePlatform::openUrl(url);
    }
    QList<QUrl> asked;
};

TEST(AppStateLinks, OnlyWebAddressesAreOpened)
{
    // Declared before the state that is built on it, so it is destroyed after it.
    RecordingPlatform desktop;
    AppState state(desktop);
    Bookmark post;
    const struct {
        const char* url;
        bool opens;
    } cases[] = {
        {"https://x.com/someone/status/1", true},
        {"HTTP://x.com/someone/status/2", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"ftp://x.com/file", false},
        {"https:///no-host", false},
        {"not a url", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Emptied for each case, so the count below is 1 or 0 for this address alone.
        desktop.asked.clear();
        post.url = QString::fromLatin1(c.url);
        state.posts().openInX(post);
        EXPECT_EQ(desktop.asked.size(), c.opens ? 1 : 0);
        // webURL must give the same answer as openInX, so both follow one rule.
        EXPECT_EQ(PostActions::webURL(post.url).has_value(), c.opens);
    }
}

}   // namespace
