/*
 * Drives the classification that asks a vision model, with scripted answers in place of a real
 * one. A test queues replies in vision.answers, calls the classifier, and then reads
 * vision.questions for the image, options and prompt that were sent. Replies are used up in order,
 * one per question, and questions pile up over a whole test, so indexes into them run across
 * several calls. Three entry points are covered: the root pick, the refinement inside a root, and
 * the complete path that chains a root question and a refinement.
 */
#include "Intelligence/ClassifierFixture.h"

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

// Shortens the arguments of visionRefine, which needs both the root and the ids below it; design
// is the root refined throughout.
class ClassifierVision : public ClassifierTest {
protected:
    Category design() const { return category("design"); }
    QStringList designSubtree() const { return CategoryTree::subtreeIds(tree, "design"); }
};

// Answers are queued and an image is present, so an empty result can come only from the switch.
// The question list is checked once at the end and so covers all four calls. The other tests
// depend on the setting being on, since a missing value counts as off.
TEST_F(ClassifierVision, TheSwitchOffAsksNothing)
{
    giveImage();
    SettingsStore::setBoolean("visionEnabled", false);
    vision.answers = {pickOf("Design", 0.9), pickOf("Design", 0.9), pickOf("Design", 0.9)};
    EXPECT_EQ(Classifier::visionRootPick(post, roots(), models), std::nullopt);
    EXPECT_EQ(Classifier::visionRefine(post, design(), designSubtree(), tree, models), std::nullopt);
    EXPECT_EQ(Classifier::classifyWithVisionBackend(post, tree, models), std::nullopt);
    // A missing switch reads as off too.
    SettingsStore::remove("visionEnabled");
    EXPECT_EQ(Classifier::visionRootPick(post, roots(), models), std::nullopt);
    EXPECT_TRUE(vision.questions.isEmpty());
}

// A downloaded photo wins even when a downloaded video precedes it. Without one, the first item
// with a local file is taken whatever its type, and items without a file never count.
TEST_F(ClassifierVision, SendsTheFirstDownloadedPhotoElseAnyDownloadedFile)
{
    const struct {
        const char* name;
        QList<std::pair<QString, std::optional<QString>>> media;   // type, local file
        std::optional<QString> image;
    } cases[] = {
        {"a video's file", {{"video", "/m/v.mp4"}}, "/m/v.mp4"},
        {"the photo before a video", {{"video", "/m/v.mp4"}, {"photo", "/m/p.jpg"}}, "/m/p.jpg"},
        {"a photo not downloaded", {{"photo", std::nullopt}, {"animated_gif", "/m/g.mp4"}}, "/m/g.mp4"},
        {"nothing downloaded", {{"photo", std::nullopt}}, std::nullopt},
        {"no media", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        post.media.clear();
        for (const auto& [type, path] : c.media) {
            MediaItem item;
            item.type = type;
            item.localPath = path;
            post.media << item;
        }
        EXPECT_EQ(Classifier::imagePath(post), c.image) << c.name;
    }

    // The root pick of a video post carries its file.
    post.media = {};
    giveImage("video", "/m/clip.mp4");
    // The name differs in case from the option "Design" and the confidence lies above the range;
    // the answer must still match, with 1.5 clamped to 1.0.
    vision.answers = {pickOf("design", 1.5)};
    const std::optional<Classifier::ModelChoice> root = Classifier::visionRootPick(post, roots(), models);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->category.id, "design");
    EXPECT_DOUBLE_EQ(root->confidence, 1.0);
    ASSERT_EQ(vision.questions.size(), 1);
    EXPECT_EQ(vision.questions[0].image, "/m/clip.mp4");
    EXPECT_EQ(vision.questions[0].options, (QStringList{"Design", "Development", "Humor", "Other"}));
    EXPECT_EQ(vision.questions[0].prompt,
              Classifier::framedPrompt(roots()) + " Describe the image in one sentence, then pick the category.");
}

// The root pick depends on an image and asks nothing without one, leaving its queued answer for
// the refinement that follows. Refinement and the complete path do go on with text alone. They
// quote different amounts of the 700 characters: 400 in the refinement, 600 in the root question
// of the complete path.
TEST_F(ClassifierVision, WithoutALocalFileOnlyTheTextIsAsked)
{
    post.text = QString(700, u'a');
    vision.answers = {pickOf("Typography", 0.4), pickOf("Design", 0.8, QString("A poster.")), std::nullopt};

    EXPECT_EQ(Classifier::visionRootPick(post, roots(), models), std::nullopt);
    EXPECT_TRUE(vision.questions.isEmpty()) << "no image, no root question";

    const std::optional<Classifier::ModelChoice> refined =
        Classifier::visionRefine(post, design(), designSubtree(), tree, models);
    ASSERT_TRUE(refined);
    EXPECT_EQ(refined->category.id, "typography");
    EXPECT_EQ(vision.questions[0].image, std::nullopt);
    EXPECT_EQ(vision.questions[0].options, (QStringList{"General Design", "UI", "Typography", "Icons"}));
    EXPECT_EQ(
        vision.questions[0].prompt,
        "A saved social media post in the \"Design\" category. Post text: \"" + QString(400, u'a')
            + "\". Choose the most specific option for what this post showcases, and describe it in one sentence.");
    EXPECT_EQ(logs.linesStartingWith("Tallowpin vision refine"),
              QStringList{"Tallowpin vision refine → Typography (0.4)"});

    // The whole-vision path: text only; the refinement answers nothing, so the root with the first answer.
    const std::optional<Classification> whole = Classifier::classifyWithVisionBackend(post, tree, models);
    ASSERT_TRUE(whole);
    // The refinement came back empty, so category, confidence and description all stem from the
    // root answer, the second in the queue.
    EXPECT_EQ(*whole, (Classification{QString("design"), 0.8, {}, QString("A poster."), "ai", "vision-full"}));
    // One question from the separate refinement, then a root question and a refinement from the
    // complete path; the root pick added none.
    ASSERT_EQ(vision.questions.size(), 3);
    EXPECT_EQ(vision.questions[1].image, std::nullopt);
    EXPECT_EQ(vision.questions[1].prompt,
              Classifier::framedPrompt(roots()) + " Author: @ann. Post text: \"" + QString(600, u'a')
                  + "\". Describe the post in one sentence and pick the best category.");
}

// Rules are chosen by category name, ignoring case, and the ids d and o play no part. Their order
// is fixed: the Development rule precedes the Design rule although roots() lists Design first. A
// root without a rule of its own, like Humor, adds nothing.
TEST_F(ClassifierVision, ThePromptCarriesTheRulesOfTheRootsPresent)
{
    const QString opening =
        "Look at this image from a post saved into a personal bookmark library. Decide WHY the owner "
        "likely saved it - what it showcases - not just what objects appear.";
    const QString development =
        " A GitHub repository page, README or code documentation is ALWAYS Development - it is a "
        "tool being shared, even when it contains product screenshots.";
    const QString designRule = " A post showing polished visual work - an interface mockup, website, landing page, "
                               "dashboard, typography or logo - belongs in Design even when the product is about "
                               "business, finance, sports or developer tools.";
    const QString other = " Use Other only if nothing fits.";
    EXPECT_EQ(Classifier::framedPrompt({cat("d", "design"), cat("o", "OTHER")}), opening + designRule + other);
    EXPECT_EQ(Classifier::framedPrompt(roots()), opening + development + designRule + other);
    EXPECT_EQ(Classifier::framedPrompt({cat("h", "Humor")}), opening);
}

// "General Design" stands for the root itself, so choosing it means that nothing below fits.
// Matching ignores case. "Humor" lies outside the subtree and plain "Design" is not among the
// options offered, yet both end at design instead of failing. The confidence of -0.3 is raised to
// 0.0 in each case.
TEST_F(ClassifierVision, RefinementAnswersMapIntoTheSubtree)
{
    giveImage();
    const struct {
        const char* answer;
        const char* category;
    } cases[] = {
        {"General Design", "design"}, {"general design", "design"}, {"TYPOGRAPHY", "typography"},
        {"Icons", "icons"},           {"Humor", "design"},          {"Design", "design"},
    };
    for (const auto& c : cases) {
        vision.answers = {pickOf(c.answer, -0.3)};
        const std::optional<Classifier::ModelChoice> refined =
            Classifier::visionRefine(post, design(), designSubtree(), tree, models);
        ASSERT_TRUE(refined) << c.answer;
        EXPECT_EQ(refined->category.id, c.category) << c.answer;
        EXPECT_DOUBLE_EQ(refined->confidence, 0.0) << c.answer;
    }
    EXPECT_TRUE(vision.questions.last().prompt.endsWith(
        "\"Look at this\". Look at the attached image. Choose the most specific option for what this post showcases, "
        "and describe it in one sentence."));
}

// The complete path needs a root before anything else. An unknown name such as "Cooking" falls
// back to the other root if there is one and keeps the confidence of 0.9; otherwise the result is
// empty.
TEST_F(ClassifierVision, WholeVisionNeedsARoot)
{
    giveImage();
    // No root named and no "other" root: nothing, and no refinement is asked.
    const QList<Category> noOther{cat("design", "Design"), cat("ui", "UI", 0, "design"), cat("humor", "Humor", 1)};
    vision.answers = {pickOf("Cooking", 0.9)};
    EXPECT_EQ(Classifier::classifyWithVisionBackend(post, noOther, models), std::nullopt);
    EXPECT_EQ(vision.questions.size(), 1);

    // With an "other" root the unknown answer lands there; a blank description is no summary.
    vision.answers = {pickOf("Cooking", 0.9, QString("  "))};
    const std::optional<Classification> other = Classifier::classifyWithVisionBackend(post, tree, models);
    ASSERT_TRUE(other);
    EXPECT_EQ(*other, (Classification{QString("other"), 0.9, {}, std::nullopt, "ai", "vision-full"}));

    // A root with children is refined inside it.
    vision.answers = {pickOf("Design", 0.9, QString("A mockup.")), pickOf("UI", 0.7)};
    const std::optional<Classification> refined = Classifier::classifyWithVisionBackend(post, tree, models);
    // Category and confidence come from the second answer, 0.7 replacing 0.9, while the summary is
    // kept from the first because the second brought no description.
    EXPECT_EQ(*refined, (Classification{QString("ui"), 0.7, {}, QString("A mockup."), "ai", "vision-full"}));

    EXPECT_EQ(Classifier::classifyWithVisionBackend(post, {}, models), std::nullopt);
}

}   // namespace
