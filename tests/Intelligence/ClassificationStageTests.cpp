#include "Intelligence/ClassificationStage.h"
#include "Intelligence/Pipeline.h"
#include "Database/UpsertResult.h"
#include "Models/Bookmark.h"
#include "support/TestRecords.h"
#include "support/PipelineTesting.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace tallowpin;
using tallowpin::test::PostBuilder;

namespace {

// A classifier and an embedding that answer as the test sets them and record what they were asked.
class FakeLearning {
public:
    Classification answer{QStringLiteral("books"), 0.8, {"novel"}, QStringLiteral("A novel."), QStringLiteral("ai"),
                          QStringLiteral("fm")};
    std::optional<Vector> vector = Vector{1.0f, 0.0f};
    // Runs inside the classifier call, on the worker's thread.
    std::function<void()> during;

    ClassificationStage::Services services()
    {
        return {[this](const QString&) {
                    std::lock_guard lock(*mutex_);
                    ++embeddings_;
                    return vector;
                },
                [this](const Bookmark&, const QList<Category>&, const LearningPromptContext& learning) {
                    {
                        std::lock_guard lock(*mutex_);
                        contexts_.append(learning);
                    }
                    if (during)
                        during();
                    return answer;
                }};
    }

    QList<LearningPromptContext> contexts()
    {
        std::lock_guard lock(*mutex_);
        return contexts_;
    }
    int embeddings()
    {
        std::lock_guard lock(*mutex_);
        return embeddings_;
    }

private:
    std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
    QList<LearningPromptContext> contexts_;
    int embeddings_ = 0;
};

// A post by `handle`, captured `minutesAgo` before 14 November 2023, 22:13 UTC.
Bookmark postBy(const QString& id, const QString& handle = QStringLiteral("ann"), int minutesAgo = 0)
{
    return PostBuilder(id)
        .by(handle, handle)
        .text(QStringLiteral("Something worth keeping ") + id)
        .capturedAt(QDateTime::fromSecsSinceEpoch(1700000000 - 60 * minutesAgo, Qt::UTC));
}

// A library with the categories Art, Books and Cooking (in that order) and a pipeline whose
// classification stage is the real one over the fakes.
class Stage : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        db = std::make_shared<DatabaseQueue>(
            std::make_unique<Database>(folder.filePath(QStringLiteral("tallowpin.sqlite"))));
        db->direct().saveCategory(test::cat("art", "Art", 0));
        db->direct().saveCategory(test::cat("books", "Books", 1));
        db->direct().saveCategory(test::cat("cooking", "Cooking", 2));
    }

    void store(const Bookmark& b, const QString& filing = {})
    {
        db->direct().upsert({b});
        if (!filing.isEmpty())
            db->direct().run(filing);
    }

    // A post by `handle` filed by hand into `category`, with `vector` as its embedding.
    void manual(const QString& id, const QString& category, const QString& handle = QStringLiteral("someone"),
                std::optional<Vector> vector = std::nullopt, int minutesAgo = 10)
    {
        Bookmark b = postBy(id, handle, minutesAgo);
        b.text = QStringLiteral("Filed by hand ") + id;
        db->direct().upsert({b});
        db->direct().setCategory(id, category);
        if (vector)
            db->direct().setEmbedding(id, *vector);
    }

    // Enriches `id` through a pipeline and waits for its end; returns whether the mark was still there.
    bool enrich(const QString& id, bool revising = false, bool classifyEnabled = true)
    {
        PipelineSteps steps = test::offlinePipelineSteps();
        steps.classify = {};   // the real stage, over the fakes
        const ClassificationStage::Services services = fake.services();
        steps.embed = services.embed;
        steps.classifier = services.classify;
        Pipeline pipeline(
            db, [](const QString&, Pipeline::Done) {}, [](int, Pipeline::Done) {}, steps);
        EXPECT_TRUE(test::waitFor(pipeline.setClassifyEnabled(classifyEnabled)));
        EXPECT_TRUE(test::waitFor(pipeline.enqueue({id}, false, revising)));
        EXPECT_TRUE(test::waitUntilIdle(pipeline));
        QFuture<bool> marked = pipeline.isRevising(id);
        marked.waitForFinished();
        return marked.result();
    }

    // category|confidence|source|decision|tags|summary|status of the stored post.
    QString filing(const QString& id)
    {
        QString text;
        db->direct().forEachRow(
            QStringLiteral("SELECT COALESCE(category_id, 'NULL') || '|' || COALESCE(ai_confidence, 'NULL') || '|' || "
                           "COALESCE(category_source, 'NULL') || '|' || COALESCE(decided_by, 'NULL') || '|' || "
                           "tags_json || '|' || COALESCE(summary, 'NULL') || '|' || status FROM bookmark WHERE id = ?"),
            {id}, [&](const Database::Statement& row) { text = Database::columnText(row, 0).value_or(QString()); });
        return text;
    }

    // The stage alone, on a post as stored, with `waiting` ids in the queue.
    ClassificationStage::Values stage(const QString& id, bool revising = false, int waiting = 0)
    {
        const Bookmark stored = *db->direct().fetchOne(id);
        return ClassificationStage::run(
            ClassificationStage::Input{*db, stored, revising, true, [waiting] { return waiting; }}, fake.services());
    }

    test::TempFolder folder;
    std::shared_ptr<DatabaseQueue> db;
    FakeLearning fake;
};

}   // namespace

// Which posts the machine files, and how the classifier's answer is applied.
TEST_F(Stage, GateAndAnswer)
{
    const QString unfiled =
        QStringLiteral("UPDATE bookmark SET tags_json = '[\"old\"]', summary = 'Old.' WHERE id = 'p'");
    const QString byMachine = QStringLiteral("UPDATE bookmark SET category_id = 'art', category_source = 'ai', "
                                             "ai_confidence = 0.7, decided_by = 'fm', tags_json = '[\"old\"]', "
                                             "summary = 'Old.', status = 'done' WHERE id = 'p'");
    const QString byHand = QStringLiteral("UPDATE bookmark SET category_id = 'art', category_source = 'manual', "
                                          "tags_json = '[\"old\"]', summary = 'Old.' WHERE id = 'p'");
    const QString noSource = QStringLiteral("UPDATE bookmark SET category_id = 'art', category_source = NULL, "
                                            "ai_confidence = 0.7, decided_by = 'fm' WHERE id = 'p'");
    const Classification doubtful{QStringLiteral("books"), 0.45, {"new"}, QStringLiteral("New."), QStringLiteral("ai"),
                                  QStringLiteral("fm")};
    const Classification even{QStringLiteral("books"), 0.5, {}, std::nullopt, QStringLiteral("ai"),
                              QStringLiteral("fm")};
    const Classification sure{QStringLiteral("books"), 0.8, {"new"}, QStringLiteral("New."), QStringLiteral("ai"),
                              QStringLiteral("fm")};
    struct Case {
        const char* name;
        QString filing;
        bool revising;
        bool classifyEnabled;
        Classification answer;
        bool asked;
        QString expected;
    };
    const Case cases[] = {
        {"switch off", unfiled, true, false, sure, false, "NULL|NULL|NULL|NULL|[\"old\"]|Old.|done"},
        {"filed by hand, revising", byHand, true, true, sure, false, "art|NULL|manual|NULL|[\"old\"]|Old.|done"},
        {"filed by the machine, not revising", byMachine, false, true, sure, false,
         "art|0.7|ai|fm|[\"old\"]|Old.|done"},
        {"revising a machine filing with a doubtful answer keeps the filing", byMachine, true, true, doubtful, true,
         "art|0.7|ai|fm|[\"new\"]|New.|done"},
        {"an unfiled post with a doubtful answer stays unfiled", unfiled, false, true, doubtful, true,
         "NULL|0.45|NULL|lowconf|[\"new\"]|New.|done"},
        {"exactly 0.5 files the post and keeps tags and summary", unfiled, false, true, even, true,
         "books|0.5|ai|fm|[\"old\"]|Old.|done"},
        {"revising a post without a source classifies it", noSource, true, true, sure, true,
         "books|0.8|ai|fm|[\"new\"]|New.|done"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store(postBy(QStringLiteral("p")), c.filing);
        fake = {};
        fake.answer = c.answer;
        EXPECT_FALSE(enrich(QStringLiteral("p"), c.revising, c.classifyEnabled)) << "the mark is consumed";
        EXPECT_EQ(filing(QStringLiteral("p")), c.expected);
        EXPECT_EQ(fake.contexts().size(), c.asked ? 1 : 0);
        // A closed gate computes no embedding and stores none.
        if (!c.asked) {
            EXPECT_EQ(fake.embeddings(), 0);
            EXPECT_FALSE(db->direct().embedding(QStringLiteral("p")));
        }
        db->direct().deleteBookmarks({QStringLiteral("p")});
    }
}

// Two manual filings of the author into one category file the post there at once, also when it is
// being revised; the classifier is not asked and tags and summary stay.
TEST_F(Stage, TheAuthorPriorFilesDirectly)
{
    manual(QStringLiteral("m1"), QStringLiteral("art"), QStringLiteral("ann"));
    manual(QStringLiteral("m2"), QStringLiteral("art"), QStringLiteral("Ann"));
    store(postBy(QStringLiteral("p")),
          QStringLiteral("UPDATE bookmark SET tags_json = '[\"old\"]', summary = 'Old.' WHERE id = 'p'"));
    enrich(QStringLiteral("p"));
    EXPECT_EQ(filing(QStringLiteral("p")), "art|0.9|learned|author|[\"old\"]|Old.|done");

    store(postBy(QStringLiteral("q")),
          QStringLiteral("UPDATE bookmark SET category_id = 'books', category_source = 'ai', "
                         "ai_confidence = 0.8, decided_by = 'fm' WHERE id = 'q'"));
    enrich(QStringLiteral("q"), /*revising=*/true);
    EXPECT_EQ(filing(QStringLiteral("q")), "art|0.9|learned|author|[]|NULL|done");
    EXPECT_TRUE(fake.contexts().isEmpty());
}

// The author hint and its fallback, from the author's filings into categories that still exist; of equal
// counts the category listed first wins.
TEST_F(Stage, AuthorHint)
{
    using Hint = LearningPromptContext::AuthorHint;
    const auto context = [&](const QHash<QString, int>& affinity) {
        const QList<Category> categories = db->direct().categories();
        return ClassificationStage::learningContext(
            postBy(QStringLiteral("p")), categories, affinity, std::nullopt, {},
            [] { return std::vector<ManualExample>{}; }, 0);
    };
    struct Case {
        const char* name;
        QHash<QString, int> affinity;
        std::optional<Hint> hint;
        std::optional<QString> fallback;
    };
    const Case cases[] = {
        {"one filing: a hint, no fallback", {{"books", 1}}, Hint{"ann", "books", 1}, std::nullopt},
        {"two and two: the first listed, with a fallback",
         {{"cooking", 2}, {"books", 2}},
         Hint{"ann", "books", 2},
         QStringLiteral("books")},
        {"filings into deleted categories are ignored",
         {{"gone", 5}, {"cooking", 1}},
         Hint{"ann", "cooking", 1},
         std::nullopt},
        {"only deleted categories: no hint", {{"gone", 5}}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LearningPromptContext learning = context(c.affinity);
        EXPECT_EQ(learning.authorHint, c.hint);
        EXPECT_EQ(learning.fallbackCategoryId, c.fallback);
    }

    // Through the store: two filings into Art and two into Books are no prior, so the classifier is asked.
    for (const char* id : {"a1", "a2"})
        manual(QString::fromLatin1(id), QStringLiteral("art"), QStringLiteral("ann"));
    for (const char* id : {"b1", "b2"})
        manual(QString::fromLatin1(id), QStringLiteral("books"), QStringLiteral("ann"));
    store(postBy(QStringLiteral("p")));
    enrich(QStringLiteral("p"));
    ASSERT_EQ(fake.contexts().size(), 1);
    EXPECT_EQ(fake.contexts().first().authorHint, (Hint{"ann", "art", 2}));
    EXPECT_EQ(fake.contexts().first().fallbackCategoryId, QStringLiteral("art"));
}

// The embedding is computed once and stored; the next enrichment reuses it.
TEST_F(Stage, TheEmbeddingIsComputedOnceAndStored)
{
    store(postBy(QStringLiteral("p")));
    enrich(QStringLiteral("p"));
    EXPECT_EQ(fake.embeddings(), 1);
    EXPECT_EQ(db->direct().embedding(QStringLiteral("p")), (Vector{1.0f, 0.0f}));
    db->direct().run(QStringLiteral("UPDATE bookmark SET category_id = NULL, category_source = NULL WHERE id = 'p'"));
    enrich(QStringLiteral("p"));
    EXPECT_EQ(fake.embeddings(), 1);
    EXPECT_EQ(fake.contexts().size(), 2);
}

// A vector the stage makes goes to the enrichment's final write, which stores it with the filing; a
// stored one is used as it is and not handed on to be written again.
TEST_F(Stage, ANewEmbeddingIsHandedToTheFinalWrite)
{
    store(postBy(QStringLiteral("p")));
    const ClassificationStage::Values made = stage(QStringLiteral("p"));
    EXPECT_EQ(made.embedding, (Vector{1.0f, 0.0f}));
    EXPECT_FALSE(db->direct().embedding(QStringLiteral("p")));
    EXPECT_EQ(fake.embeddings(), 1);

    db->direct().setEmbedding(QStringLiteral("p"), Vector{0.0f, 1.0f});
    const ClassificationStage::Values stored = stage(QStringLiteral("p"));
    EXPECT_FALSE(stored.embedding);
    EXPECT_EQ(fake.embeddings(), 1);
    EXPECT_EQ(db->direct().embedding(QStringLiteral("p")), (Vector{0.0f, 1.0f}));

    // Filed from the author's habit, the new vector still goes with the values.
    for (int i = 0; i < 3; ++i)
        manual(QStringLiteral("m%1").arg(i), QStringLiteral("art"), QStringLiteral("bea"), Vector{1.0f, 0.0f}, 10 + i);
    store(postBy(QStringLiteral("q"), QStringLiteral("bea")));
    const ClassificationStage::Values learned = stage(QStringLiteral("q"));
    EXPECT_EQ(learned.decidedBy, QStringLiteral("author"));
    EXPECT_EQ(learned.embedding, (Vector{1.0f, 0.0f}));
}

// Without an embedding there is no vote: up to six recent filings serve as examples.
TEST_F(Stage, WithoutAnEmbeddingRecentFilingsAreTheExamples)
{
    for (int i = 0; i < 8; ++i)
        manual(QStringLiteral("m%1").arg(i), i % 2 ? QStringLiteral("art") : QStringLiteral("books"),
               QStringLiteral("someone"), Vector{1.0f, 0.0f}, 10 + i);
    store(postBy(QStringLiteral("p")));
    fake.vector = std::nullopt;
    const ClassificationStage::Values values = stage(QStringLiteral("p"));
    EXPECT_EQ(values.categoryId, QStringLiteral("books"));
    ASSERT_EQ(fake.contexts().size(), 1);
    const LearningPromptContext learning = fake.contexts().first();
    ASSERT_EQ(learning.examples.size(), 6);
    EXPECT_EQ(learning.examples.first().categoryId, QStringLiteral("books"));   // m0, the newest
    EXPECT_TRUE(learning.examples.first().text.contains(QLatin1String("m0")));
    EXPECT_FALSE(learning.knnTopCategoryId);
    EXPECT_FALSE(db->direct().embedding(QStringLiteral("p")));

    // Recent filings into categories no longer listed are left out.
    const QList<Category> onlyArt{test::cat("art", "Art")};
    const LearningPromptContext filtered = ClassificationStage::learningContext(
        postBy(QStringLiteral("p")), onlyArt, {}, std::nullopt, {},
        [] {
            return std::vector<ManualExample>{{"one", "art"}, {"two", "gone"}, {"three", "art"}};
        },
        0);
    EXPECT_EQ(filtered.examples, (QList<LearningPromptContext::Example>{{"one", "art"}, {"three", "art"}}));
}

// The vote's neighbours are the examples; its winner is named only with a clear margin.
TEST_F(Stage, TheVoteGivesExamplesAndItsWinnerOnlyWithAClearMargin)
{
    struct Case {
        const char* name;
        Vector books;   // the third exemplar's vector; the first two (Art) lie on the post's own
        std::optional<QString> top;
        double similarity;
    };
    const Case cases[] = {
        {"no clear margin", {1.0f, 0.0f}, std::nullopt, 0.0},
        {"a clear margin", {0.0f, 1.0f}, QStringLiteral("art"), 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manual(QStringLiteral("a1"), QStringLiteral("art"), QStringLiteral("someone"), Vector{1.0f, 0.0f}, 10);
        manual(QStringLiteral("a2"), QStringLiteral("art"), QStringLiteral("someone"), Vector{1.0f, 0.0f}, 11);
        manual(QStringLiteral("b1"), QStringLiteral("books"), QStringLiteral("someone"), c.books, 12);
        store(postBy(QStringLiteral("p")));
        fake = {};
        stage(QStringLiteral("p"));
        ASSERT_EQ(fake.contexts().size(), 1);
        const LearningPromptContext learning = fake.contexts().first();
        EXPECT_EQ(learning.examples.size(), 3);
        EXPECT_EQ(learning.knnTopCategoryId, c.top);
        EXPECT_DOUBLE_EQ(learning.knnTopSimilarity, c.similarity);
        db->direct().deleteBookmarks({"a1", "a2", "b1", "p"});
    }
}

// Literal mentions of category names reach the context; the defer flags follow the backlog.
TEST_F(Stage, LexicalHintsAndTheBacklog)
{
    Bookmark p = postBy(QStringLiteral("p"));
    p.text = QStringLiteral("Cooking with books about art");
    store(p);
    for (const int waiting : {49, 50}) {
        SCOPED_TRACE(waiting);
        fake = {};
        stage(QStringLiteral("p"), false, waiting);
        ASSERT_EQ(fake.contexts().size(), 1);
        const LearningPromptContext learning = fake.contexts().first();
        EXPECT_EQ(learning.lexicalHintIds, (QStringList{"art", "books", "cooking"}));
        EXPECT_EQ(learning.deferVisionRefine, waiting >= 50);
        EXPECT_EQ(learning.deferVisionRoot, waiting >= 50);
    }
}

// With no categories at all the post keeps its values and still ends done.
TEST_F(Stage, AnEmptyCategoryTable)
{
    db->direct().run(QStringLiteral("DELETE FROM category"));
    store(postBy(QStringLiteral("p")), QStringLiteral("UPDATE bookmark SET tags_json = '[\"old\"]' WHERE id = 'p'"));
    enrich(QStringLiteral("p"));
    EXPECT_EQ(filing(QStringLiteral("p")), "NULL|NULL|NULL|NULL|[\"old\"]|NULL|done");
    EXPECT_TRUE(fake.contexts().isEmpty());
    EXPECT_EQ(fake.embeddings(), 0);
}

// A category deleted while the classifier works: the post is stored unfiled with the rest of the write.
TEST_F(Stage, ACategoryDeletedWhileThePostIsClassified)
{
    store(postBy(QStringLiteral("p")),
          QStringLiteral("UPDATE bookmark SET ocr_text = 'text in the image' WHERE id = 'p'"));
    fake.during = [&] {
        db->submit([](Database& d) {
              d.run(QStringLiteral("DELETE FROM category WHERE id = 'books'"));
          }).waitForFinished();
    };
    enrich(QStringLiteral("p"));
    EXPECT_EQ(filing(QStringLiteral("p")), "NULL|NULL|NULL|NULL|[\"novel\"]|A novel.|done");
    EXPECT_EQ(db->direct().fetchOne(QStringLiteral("p"))->ocrText, QStringLiteral("text in the image"));
}
