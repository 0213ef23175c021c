/*
 * Runs the whole classification against scripted models and checks which path decides. The
 * language model comes first, in two stages: it picks a root, which vision and the
 * nearest-neighbour hint may overrule, and then a category below that root. If it gives no result,
 * the vision model alone, the author's weak habit and text similarity follow in this order. The
 * code in decidedBy names the winner, and the recorded prompts and log lines show the route taken.
 * Answers are used up in the order they are queued, so each test must queue them in the order the
 * classifier asks.
 */
#include "Intelligence/ClassifierFixture.h"

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

using Availability = LanguageModel::Availability;

class ClassifierModel : public ClassifierTest {};

TEST_F(ClassifierModel, TakesTheFirstPathThatAnswers)
{
    // The model is asked and answers: its root, no vision check needed for a root without children.
    learning.deferVisionRoot = true;
    language->queue(verdict("Development", 0.8, "rust", "A tool."));
    Classification fm = Classifier::classify(post, tree, learning, models);
    EXPECT_EQ(fm.categoryId, "development");
    EXPECT_EQ(fm.decidedBy, "fm");
    EXPECT_EQ(fm.source, "ai");
    EXPECT_EQ(fm.summary, "A tool.");

    // Unavailable: the vision model alone, asked with text only.
    language->setAvailability(Availability::noServer);
    const int callsBefore = int(language->calls().size());
    // deferVisionRoot is still set, but it only holds back the check of the first stage; the path
    // that relies on vision alone asks all the same.
    vision.answers = {pickOf("Humor", 0.7, QString("A cat."))};
    const Classification whole = Classifier::classify(post, tree, learning, models);
    EXPECT_EQ(whole.categoryId, "humor");
    EXPECT_EQ(whole.decidedBy, "vision-full");
    EXPECT_EQ(whole.summary, "A cat.");
    EXPECT_EQ(language->calls().size(), callsBefore) << "an unavailable model is not asked";

    // No vision answer: the author's weak habit, when it names a category that exists.
    learning.fallbackCategoryId = "humor";
    // The single scripted vision answer is used up by now, so vision has nothing to say. A habit
    // gives a fixed 0.6 and counts as "learned", not "ai".
    const Classification weak = Classifier::classify(post, tree, learning, models);
    EXPECT_EQ(weak, (Classification{QString("humor"), 0.6, {}, std::nullopt, "learned", "author-weak"}));

    // A habit that points to a category no longer in the tree is ignored. The similarity fallback
    // gets no vectors from the fixture and ends at "other".
    learning.fallbackCategoryId = "deleted";
    const Classification similar = Classifier::classify(post, tree, learning, models);
    EXPECT_EQ(similar.decidedBy, "none");
    EXPECT_EQ(similar.categoryId, "other");
}

TEST_F(ClassifierModel, AnEmptyCategoryListNeverAsksTheModel)
{
    // With nothing to choose from, neither model is asked, although both could answer. The result
    // is the similarity fallback's default, without a category because there is no "other".
    const Classification result = Classifier::classify(post, {}, learning, models);
    EXPECT_TRUE(language->calls().isEmpty());
    EXPECT_TRUE(vision.questions.isEmpty());
    EXPECT_EQ(result.categoryId, std::nullopt);
    EXPECT_DOUBLE_EQ(result.confidence, 0.15);
    EXPECT_EQ(result.decidedBy, "none");
    EXPECT_EQ(Classifier::classifyWithModel(post, {}, learning, models), std::nullopt);
}

TEST_F(ClassifierModel, RetriesOnSmallerVersionsOfThePost)
{
    learning.deferVisionRoot = true;
    // Each kind of extra text carries its own marker, so the prompts show which version of the
    // post was sent. The recognised text goes first, then labels and links together.
    post.ocrText = "SCREENSHOT-TEXT";
    post.visionLabels = {"LABEL-WORD"};
    post.links = {LinkItem{std::nullopt, QString("https://link.example"), QString("link.example")}};

    // The first attempt fails on the recognised text; the second, without it, succeeds.
    language->queue({LanguageModelError::failure("bad output"), verdict("Humor", 0.9)});
    // Calls the model path directly, so a success on the second attempt cannot be confused with an
    // answer from a later path.
    const std::optional<Classification> second = Classifier::classifyWithModel(post, tree, learning, models);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, (Classification{QString("humor"), 0.9, {}, std::nullopt, "ai", "fm"}));
    EXPECT_EQ(logs.linesStartingWith("Tallowpin FM classify failed"),
              QStringList{"Tallowpin FM classify failed (attempt 1): bad output"});
    const QStringList prompts = language->prompts("ModelVerdict");
    ASSERT_EQ(prompts.size(), 2);
    EXPECT_TRUE(prompts[0].contains("SCREENSHOT-TEXT"));
    EXPECT_FALSE(prompts[1].contains("SCREENSHOT-TEXT"));
    EXPECT_TRUE(prompts[1].contains("LABEL-WORD"));

    // Three failures: the third version has no labels or links either, and the vision path follows.
    LogCapture threeLogs;
    language->queue(
        {LanguageModelError::failure("a"), LanguageModelError::failure("b"), LanguageModelError::failure("c")});
    vision.answers = {pickOf("Design", 0.6)};
    const Classification fallback = Classifier::classify(post, tree, learning, models);
    EXPECT_EQ(fallback.decidedBy, "vision-full");
    EXPECT_EQ(threeLogs.linesStartingWith("Tallowpin FM classify failed").size(), 3);
    // The prompts of both halves are kept in one list, two from the first and three from this one;
    // the last is the third attempt.
    const QString third = language->prompts("ModelVerdict").last();
    EXPECT_FALSE(third.contains("LABEL-WORD"));
    EXPECT_FALSE(third.contains("link.example"));
}

TEST_F(ClassifierModel, AnUnavailableModelEndsTheModelPathAtOnce)
{
    // Unlike a plain failure, this error is not retried, since a smaller post cannot help when the
    // server does not respond. It is still logged as attempt 1, and the vision path takes over.
    language->queue(LanguageModelError::unavailable("The model server refused the connection"));
    vision.answers = {pickOf("Humor", 0.7)};
    const Classification result = Classifier::classify(post, tree, learning, models);
    EXPECT_EQ(language->prompts("ModelVerdict").size(), 1);
    EXPECT_EQ(logs.linesStartingWith("Tallowpin FM classify failed"),
              QStringList{"Tallowpin FM classify failed (attempt 1): The model server refused the connection"});
    EXPECT_EQ(result.decidedBy, "vision-full");
}

TEST_F(ClassifierModel, CleansTheFirstStageAnswer)
{
    learning.deferVisionRoot = true;
    const QString longTag(46, u'x');
    // In the "tags" row the blank entry and the 46-character tag are dropped, the others are
    // trimmed and lowercased, and the list stops at five, so "more" is lost. The dropped entries
    // do not count towards the five. Confidence is clamped to the range 0 to 1, and an unknown
    // name keeps its confidence even when it ends at "other" or at no category.
    const struct {
        const char* name;
        QJsonObject answer;
        QList<Category> tree;
        std::optional<QString> categoryId;
        double confidence;
        QStringList tags;
        std::optional<QString> summary;
    } cases[] = {
        {"tags",
         verdict("Humor", 0.5, (" Cats, ,Dogs\n," + longTag + ",MEMES, Fun ,extra,more").toUtf8().constData()),
         tree,
         "humor",
         0.5,
         {"cats", "dogs", "memes", "fun", "extra"},
         std::nullopt},
        {"over 1", verdict("Humor", 1.7), tree, "humor", 1.0, {}, std::nullopt},
        {"below 0", verdict("Humor", -0.2), tree, "humor", 0.0, {}, std::nullopt},
        {"unknown name goes to other", verdict("Cooking", 0.4), tree, "other", 0.4, {}, std::nullopt},
        {"no root and no other",
         verdict("Cooking", 0.4, "food"),
         {cat("humor", "Humor")},
         std::nullopt,
         0.4,
         {"food"},
         std::nullopt},
        {"summary trimmed", verdict("Humor", 0.5, "", "  A cat.\n"), tree, "humor", 0.5, {}, QString("A cat.")},
        {"summary blank", verdict("Humor", 0.5, "", " \n "), tree, "humor", 0.5, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        language->queue(c.answer);
        const std::optional<Classification> result = Classifier::classifyWithModel(post, c.tree, learning, models);
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->categoryId, c.categoryId) << c.name;
        EXPECT_DOUBLE_EQ(result->confidence, c.confidence) << c.name;
        EXPECT_EQ(result->tags, c.tags) << c.name;
        EXPECT_EQ(result->summary, c.summary) << c.name;
        EXPECT_EQ(result->decidedBy, "fm") << c.name;
        EXPECT_EQ(result->source, "ai") << c.name;
    }

    // A runaway summary is cut to 300 user-perceived characters; an emoji with a modifier counts as one.
    QString runaway;
    for (int i = 0; i < 400; ++i)
        runaway += QString::fromUtf8("👍🏽");
    language->queue(verdict("Humor", 0.5, "", runaway.toUtf8().constData()));
    const std::optional<Classification> cut = Classifier::classifyWithModel(post, tree, learning, models);
    ASSERT_TRUE(cut && cut->summary);
    // One thumb with its skin tone is two code points outside the basic plane, so four UTF-16
    // units in a QString. 300 of them are 1200 units of the 1600 built above; a cut at 300 units
    // would leave only 75.
    EXPECT_EQ(*cut->summary, runaway.left(300 * 4));
}

TEST_F(ClassifierModel, EveryRequestCarriesTheInstructions)
{
    // With both vision steps deferred, the language model has to answer both stages, which gives
    // exactly two calls to check.
    language->queue({verdict("Design", 0.7), subVerdict("UI", 0.6)});
    learning.deferVisionRoot = true;
    learning.deferVisionRefine = true;
    ASSERT_TRUE(Classifier::classifyWithModel(post, tree, learning, models));
    const QList<FakeLanguageModel::Call> calls = language->calls();
    ASSERT_EQ(calls.size(), 2);
    for (const FakeLanguageModel::Call& call : calls) {
        EXPECT_EQ(call.instructions, Classifier::instructions());
        EXPECT_DOUBLE_EQ(call.temperature, 0.1);
    }
    EXPECT_TRUE(Classifier::instructions().startsWith("You are the organizer of a personal bookmark library."));
    // Spans a paragraph break, so it also checks how the two parts of the text are joined.
    EXPECT_TRUE(
        Classifier::instructions().contains(" the request, copying its name exactly as written.\n\nCategorize by WHY"));
    EXPECT_TRUE(Classifier::instructions().endsWith("weigh them more heavily than generic judgment."));
}

// The vision check of stage 1 against the nearest-neighbour hint. Stage 1 always answers Design (0.7);
// stage 2 is deferred to the model, which answers the root.
TEST_F(ClassifierModel, VisionAndTheHintArbitrateTheRoot)
{
    giveImage();
    learning.deferVisionRefine = true;
    // If vision agrees with the first stage, the root and its 0.7 stand. If they differ, a hint of
    // at least 0.75 decides: it either confirms the first stage's root or brings in its own root
    // with the similarity as confidence. A weaker hint, or one for an unknown category, leaves the
    // decision to vision. Without a usable vision answer there is no dispute, so even a hint of
    // 0.9 changes nothing and no root line is logged.
    const struct {
        const char* name;
        std::optional<VisionPick> vision;
        std::optional<QString> hint;
        double similarity;
        const char* root;
        double confidence;
        const char* code;
        const char* line;   // empty: no root line
    } cases[] = {
        {"same root", pickOf("Design", 0.9), std::nullopt, 0, "design", 0.7, "fm+vision",
         "Tallowpin root [fm+vision]: fm=Design vision=Design → Design"},
        {"hint into the stage-1 root", pickOf("Humor", 0.9), QString("typography"), 0.75, "design", 0.7, "fm+knn",
         "Tallowpin root [fm+knn]: fm=Design vision=Humor → Design"},
        {"hint into a third root", pickOf("Humor", 0.8), QString("development"), 0.9, "development", 0.9, "knn",
         "Tallowpin root [knn]: fm=Design vision=Humor → Development"},
        {"hint into the vision root's child", pickOf("Design", 0.8), QString("icons"), 0.95, "design", 0.95, "knn",
         "Tallowpin root [knn]: fm=Humor vision=Design → Design"},
        {"hint too weak", pickOf("Humor", 0.8), QString("development"), 0.74, "humor", 0.8, "vision",
         "Tallowpin root [vision]: fm=Design vision=Humor → Humor"},
        {"hint names no category", pickOf("Humor", 0.8), QString("gone"), 0.9, "humor", 0.8, "vision",
         "Tallowpin root [vision]: fm=Design vision=Humor → Humor"},
        {"no vision answer", std::nullopt, QString("development"), 0.9, "design", 0.7, "fm", ""},
        {"vision names no root", pickOf("Cooking", 0.9), std::nullopt, 0, "design", 0.7, "fm", ""},
    };
    for (const auto& c : cases) {
        LogCapture caseLogs;
        // A fresh fake for each row: Humor and Development have no children, so the queued second
        // answer stays unused there and would otherwise become the first answer of the next row.
        // The bundle must then be pointed at the new fake.
        language = std::make_shared<FakeLanguageModel>();
        models.language = language;
        // This row needs a first stage that disagrees with vision's Design. It is recognised by
        // its name, so renaming the row means changing this line too. Its hint, Icons, lies two
        // levels down and counts for the root Design.
        const bool humorFirst = std::string_view(c.name) == "hint into the vision root's child";
        language->queue({verdict(humorFirst ? "Humor" : "Design", humorFirst ? 0.4 : 0.7), subVerdict("Design", 0.7)});
        vision.answers = {c.vision};
        learning.knnTopCategoryId = c.hint;
        learning.knnTopSimilarity = c.similarity;

        const LanguageModelResult<Classification> result = Classifier::runStages(post, roots(), tree, learning, models);
        ASSERT_TRUE(result.ok()) << c.name;
        EXPECT_EQ(result.value->decidedBy, c.code) << c.name;
        EXPECT_EQ(CategoryTree::rootId(tree, result.value->categoryId.value_or("")), c.root) << c.name;
        // For Design the second stage answers with 0.7 and replaces the confidence of the
        // arbitration, so the 0.95 of the hinted row would not be found here.
        if (std::string_view(c.root) != "design") {
            // No stage-2 answer moves the confidence for a root without children.
            EXPECT_DOUBLE_EQ(result.value->confidence, c.confidence) << c.name;
        }
        EXPECT_EQ(caseLogs.linesStartingWith("Tallowpin root ["),
                  *c.line ? QStringList{QString::fromUtf8(c.line)} : QStringList{})
            << c.name;
    }
}

TEST_F(ClassifierModel, KnnConfidenceIsCappedAndStageTwoRunsInTheNewRoot)
{
    giveImage();
    learning.deferVisionRefine = true;
    learning.knnTopCategoryId = "ui";
    learning.knnTopSimilarity = 1.3;
    // All three voices differ: the model says Humor, vision says Development and the hint leads to
    // Design. Typography lies only below Design, so the result shows that the second stage ran in
    // the hint's root.
    language->queue({verdict("Humor", 0.4), subVerdict("Typography", 0.8)});
    vision.answers = {pickOf("Development", 0.9)};

    const LanguageModelResult<Classification> result = Classifier::runStages(post, roots(), tree, learning, models);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value->decidedBy, "knn");
    EXPECT_EQ(result.value->categoryId, "typography");
    EXPECT_DOUBLE_EQ(result.value->confidence, 0.8);
    ASSERT_EQ(language->prompts("SubVerdict").size(), 1);

    // Without a stage-2 answer the capped hint stands.
    language->queue({verdict("Humor", 0.4), LanguageModelError::failure("no")});
    vision.answers = {pickOf("Development", 0.9)};
    const LanguageModelResult<Classification> capped = Classifier::runStages(post, roots(), tree, learning, models);
    // The hint only settles the root: its own category, UI, is not used when the second stage
    // fails. The similarity of 1.3 is limited to 1.0.
    EXPECT_EQ(capped.value->categoryId, "design");
    EXPECT_DOUBLE_EQ(capped.value->confidence, 1.0);
}

TEST_F(ClassifierModel, DeferredVisionAsksNoVisionModel)
{
    giveImage();
    learning.deferVisionRoot = true;
    learning.deferVisionRefine = true;
    language->queue({verdict("Design", 0.7), subVerdict("UI", 0.6)});
    // One answer for each of the two vision steps. Both name Humor, so they are there to be taken
    // if a step asked in spite of the deferral.
    vision.answers = {pickOf("Humor", 0.9), pickOf("Humor", 0.9)};
    const LanguageModelResult<Classification> result = Classifier::runStages(post, roots(), tree, learning, models);
    EXPECT_TRUE(vision.questions.isEmpty());
    EXPECT_EQ(result.value->categoryId, "ui");
    EXPECT_EQ(result.value->decidedBy, "fm");
}

TEST_F(ClassifierModel, StageTwoPicksInsideTheRoot)
{
    learning.deferVisionRoot = true;
    // Vision is asked first, and when it answers, the language model gets no second request.
    // "General Design" stands for the root itself, and a pick may lie at any depth, as Icons does;
    // its 1.4 is limited to 1.0. When the second stage fails, the first stage's root and its 0.7
    // remain.
    const struct {
        const char* name;
        std::optional<VisionPick> refine;
        std::optional<FakeLanguageModel::Answer> stage2;   // nothing: no stage-2 request expected
        const char* category;
        double confidence;
    } cases[] = {
        {"the refinement wins", pickOf("Typography", 0.66), std::nullopt, "typography", 0.66},
        {"General Design is the root", pickOf("General Design", 0.5), std::nullopt, "design", 0.5},
        {"general design is the root too", pickOf("general design", 0.5), std::nullopt, "design", 0.5},
        {"a subcategory in another case", pickOf("icons", 1.4), std::nullopt, "icons", 1.0},
        {"the model's subcategory", std::nullopt, subVerdict("UI", 0.55), "ui", 0.55},
        {"the root's option line", std::nullopt, subVerdict("Design (nothing more specific fits)", 0.5), "design", 0.5},
        {"a stage-2 error keeps the root", std::nullopt, LanguageModelError::failure("broken"), "design", 0.7},
    };
    for (const auto& c : cases) {
        LogCapture caseLogs;
        // The same fake serves all rows and keeps its calls, so a row can only be judged by how
        // many requests it added.
        const qsizetype subBefore = language->prompts("SubVerdict").size();
        language->queue(verdict("Design", 0.7));
        if (c.stage2)
            language->queue(*c.stage2);
        vision.answers = {c.refine};
        const LanguageModelResult<Classification> result = Classifier::runStages(post, roots(), tree, learning, models);
        ASSERT_TRUE(result.ok()) << c.name;
        EXPECT_EQ(result.value->categoryId, c.category) << c.name;
        EXPECT_DOUBLE_EQ(result.value->confidence, c.confidence) << c.name;
        // The code stays "fm" even when vision chose the subcategory: it tells who decided the
        // root.
        EXPECT_EQ(result.value->decidedBy, "fm") << c.name;
        EXPECT_EQ(language->prompts("SubVerdict").size() - subBefore, c.stage2 ? 1 : 0) << c.name;
        const bool fails = c.stage2 && std::holds_alternative<LanguageModelError>(*c.stage2);
        EXPECT_EQ(caseLogs.linesStartingWith("Tallowpin FM stage2 failed: "),
                  fails ? QStringList{"Tallowpin FM stage2 failed: broken"} : QStringList{})
            << c.name;
    }

    // A root without children: neither a refinement nor a stage-2 request.
    vision.questions.clear();
    language->queue(verdict("Humor", 0.7));
    const LanguageModelResult<Classification> flat = Classifier::runStages(post, roots(), tree, learning, models);
    EXPECT_EQ(flat.value->categoryId, "humor");
    EXPECT_TRUE(vision.questions.isEmpty());
}

}   // namespace
