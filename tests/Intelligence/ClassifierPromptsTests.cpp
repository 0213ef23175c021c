/*
 * Pins the wording of the two prompts that ask a model to file a bookmark: stage one chooses a
 * root category, stage two a place inside that root. One small tree, one well-filled post and one
 * learning context feed both golden tests, so the two expected strings show what the same data
 * turns into at either stage. The post part is identical in both and is kept once in fixtureBody,
 * while later tests build sparse posts to reach the cuts and omissions in bodyLines. Prompts are
 * compared as whole strings, so a changed dash, quote mark or blank line fails them.
 */
#include "Intelligence/Classifier.h"
#include "support/TestRecords.h"
#include "Models/CategoryTree.h"

#include <gtest/gtest.h>

using namespace tallowpin;

namespace {

using test::cat;

// Design > UI > Icons, Design > Typography, Development > Web, Other.
const QList<Category> tree{cat("dev", "Development", 1),   cat("design", "Design", 0),
                           cat("ui", "UI", 0, "design"),   cat("typo", "Typography", 1, "design"),
                           cat("icons", "Icons", 0, "ui"), cat("web", "Web", 0, "dev"),
                           cat("other", "Other", 2)};

// Yields the categories without a parent, ordered by the third argument of cat and not by list
// position: Design (0), Development (1), Other (2), although dev is listed first.
QList<Category> roots()
{
    return CategoryTree::children(tree, std::nullopt);
}

MediaItem media(const char* type)
{
    MediaItem item;
    item.type = QString::fromUtf8(type);
    item.url = QStringLiteral("https://pbs.example/1.jpg");
    return item;
}

// Takes the display text first, whereas LinkItem is filled short link first. All three are
// optional strings, so exchanging two of them would still compile and only show up as a wrong link
// in the expected text.
LinkItem link(std::optional<QString> display, std::optional<QString> expanded, std::optional<QString> shortLink = {})
{
    return LinkItem{std::move(shortLink), std::move(expanded), std::move(display)};
}

// Carries several rules of the body at once: the t.co address vanishes from the text, the empty
// transcript yields no block, and the link that has only a short form is skipped. The first link
// has both other forms and is shown by its display text. The post text has to stay short, because
// a long one would drop the screenshot text from the expected body.
Bookmark fixturePost()
{
    Bookmark post;
    post.id = QStringLiteral("1");
    post.author.name = QStringLiteral("Ada Lovelace");
    post.author.handle = QStringLiteral("ada");
    post.text = QStringLiteral("Grid ideas https://t.co/abc123");
    QuotedTweet quoted;
    quoted.text = QStringLiteral("Quoted words");
    post.quoted = quoted;
    post.ocrText = QStringLiteral("Screen text");
    post.transcript = QString();   // fetched, nothing said
    post.visionLabels = {QStringLiteral("screen"), QStringLiteral("laptop")};
    post.links = {link(QStringLiteral("figma.com/file"), QStringLiteral("https://figma.com/file/1")),
                  link({}, {}, QStringLiteral("https://t.co/x")), link({}, QStringLiteral("https://example.com/x"))};
    post.media = {media("photo")};
    return post;
}

// Mixes ids that exist in the tree with "gone", which does not, so both golden tests also prove
// that unresolved ids vanish without leaving an empty entry.
LearningPromptContext fixtureContext()
{
    LearningPromptContext context;
    // Stage one skips the unresolved first entry, prints the next five and leaves out "Seventh",
    // yet stage two for Development does print it. Adding or reordering entries therefore changes
    // more than one expected text.
    context.examples = {{"Deleted one", "gone"}, {"Buttons", "ui"},       {"React hooks", "web"},
                        {"Moodboard", "design"}, {"Serif fonts", "typo"}, {"Glyph set", "icons"},
                        {"Seventh", "dev"}};
    context.authorHint = LearningPromptContext::AuthorHint{"ada", "ui", 3};
    context.lexicalHintIds = {"web", "ui", "typo", "gone"};
    return context;
}

const QString fixtureBody = QStringLiteral(
    "Author: Ada Lovelace (@ada)\n\n"
    "Post text:\nGrid ideas\n\n"
    "Quoted post:\nQuoted words\n\n"
    "Text visible INSIDE the attached screenshot — it describes what the screenshot contains, not necessarily why "
    "the post was saved:\nScreen text\n\n"
    "Objects detected in the image/video — they describe the scene, not the post's topic (a person wearing clothes "
    "is someone on camera, not a fashion product): screen, laptop.\n\n"
    "Links: figma.com/file, https://example.com/x\n\n"
    "The post contains image(s).");

// Counts whole clusters, not code units: 170 copies of e plus a combining accent make a string of
// size 340. The length tests depend on that difference.
QString repeated(const QString& cluster, int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += cluster;
    return s;
}

}   // namespace

// Every id is lifted to its root before it is named. The hints web, ui and typo become
// Development, Design and Design, and Design is printed once; the author hint for ui likewise
// reads “Design”.
TEST(ClassifierPrompts, StageOneGolden)
{
    const QString expected =
        QStringLiteral("Categories:\n- Design\n- Development\n- Other\n\n"
                       "How this user filed similar saved posts before (match their personal preferences):\n"
                       "- \"Buttons\" → Design\n- \"React hooks\" → Development\n- \"Moodboard\" → Design\n"
                       "- \"Serif fonts\" → Design\n- \"Glyph set\" → Design\n\n"
                       "Note: the user previously filed 3 post(s) from @ada under “Design”.\n\n"
                       "The post literally mentions the topic of: Design, Development. Prefer that matching category "
                       "when the content genuinely fits it.\n\n")
        + fixtureBody;
    EXPECT_EQ(Classifier::stage1Prompt(fixturePost(), roots(), tree, fixtureContext()), expected);
}

// Here ids keep their own names, and whatever lies outside the chosen root is dropped, such as
// "React hooks" and the hint web. The author note is absent at this stage. The mentioned names
// come out as Typography, UI, which is alphabetical and follows neither the hint ids nor the
// option list.
TEST(ClassifierPrompts, StageTwoGolden)
{
    const QString expected =
        QStringLiteral("The post belongs to the main category “Design”. Now pick the most specific option inside it "
                       "(indented entries are subcategories of the entry above them):\n"
                       "- Design (nothing more specific fits)\n- UI\n  - Icons\n- Typography\n\n"
                       "How this user filed similar posts within Design:\n"
                       "- \"Buttons\" → UI\n- \"Moodboard\" → Design\n- \"Serif fonts\" → Typography\n"
                       "- \"Glyph set\" → Icons\n\n"
                       "The post literally mentions: Typography, UI. Prefer that option when the content genuinely "
                       "fits it.\n\n")
        + fixtureBody;
    // A position in the literal list above, not in the sorted roots; inserting a category before
    // it would select another one.
    const Category design = tree.at(1);
    EXPECT_EQ(Classifier::stage2Prompt(fixturePost(), design, CategoryTree::subtreeIds(tree, design.id), tree,
                                       fixtureContext()),
              expected);
}

// The only example is 170 accented letters long and is cut to 160 of them, never through the
// middle of a letter and its accent. The author hint and the single lexical hint point at an
// unknown id, so their whole blocks disappear, introductions included. With an empty post the
// prompt ends right after the example, without trailing blank lines.
TEST(ClassifierPrompts, LearningBlocksLeaveOutWhatNamesNothing)
{
    LearningPromptContext context;
    context.examples = {{repeated(QStringLiteral("e\u0301"), 170), "icons"}};
    context.authorHint = LearningPromptContext::AuthorHint{"ada", "gone", 4};
    context.lexicalHintIds = {"gone"};
    const QString prompt = Classifier::stage1Prompt(Bookmark{}, roots(), tree, context);
    EXPECT_EQ(prompt,
              QStringLiteral("Categories:\n- Design\n- Development\n- Other\n\n"
                             "How this user filed similar saved posts before (match their personal "
                             "preferences):\n- \"")
                  + repeated(QStringLiteral("e\u0301"), 160) + QStringLiteral("\" → Design"));

    // Inside Development only its own filings and mentions apply; an empty post adds no body lines.
    const Category dev = tree.at(0);
    EXPECT_EQ(
        Classifier::stage2Prompt(Bookmark{}, dev, CategoryTree::subtreeIds(tree, dev.id), tree, fixtureContext()),
        QStringLiteral("The post belongs to the main category “Development”. Now pick the most specific option "
                       "inside it (indented entries are subcategories of the entry above them):\n"
                       "- Development (nothing more specific fits)\n- Web\n\n"
                       "How this user filed similar posts within Development:\n"
                       "- \"React hooks\" → Web\n- \"Seventh\" → Development\n\n"
                       "The post literally mentions: Web. Prefer that option when the content genuinely fits it."));
}

// With neither learning data nor post content, the category list stands alone and no separator
// follows it.
TEST(ClassifierPrompts, EmptyPostGivesOnlyTheCategories)
{
    EXPECT_TRUE(Classifier::bodyLines(Bookmark{}).isEmpty());
    EXPECT_EQ(Classifier::stage1Prompt(Bookmark{}, roots(), tree, {}),
              QStringLiteral("Categories:\n- Design\n- Development\n- Other"));
}

// Walks through the limits of the body one at a time, each with a post that has little else set.
// Screenshot text and speech are used only to support a short post: at 60 characters of text both
// are left out, at 59 both appear.
TEST(ClassifierPrompts, BodyLineCases)
{
    const QString ocrHead = QStringLiteral("Text visible INSIDE");
    const QString speechHead = QStringLiteral("Speech transcribed");
    auto hasLineStarting = [](const QStringList& lines, const QString& head) {
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(head); });
    };

    Bookmark post;
    post.ocrText = QString(500, u'o');
    post.transcript = QString(500, u's');
    post.text = QString(60, u'x');
    QStringList lines = Classifier::bodyLines(post);
    EXPECT_FALSE(hasLineStarting(lines, ocrHead));
    EXPECT_FALSE(hasLineStarting(lines, speechHead));

    // 59 user-perceived characters of two code units each still count as a short text.
    post.text = repeated(QStringLiteral("e\u0301"), 59);
    lines = Classifier::bodyLines(post);
    // The post text, the screenshot text and the speech, in that order; the last two are cut from
    // 500 to 400 characters.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.at(1),
              ocrHead
                  + QStringLiteral(" the attached screenshot — it describes what the screenshot "
                                   "contains, not necessarily why the post was saved:\n")
                  + QString(400, u'o'));
    EXPECT_EQ(lines.at(2),
              QStringLiteral("Speech transcribed from the post's video — it reports what is said, not "
                             "necessarily why the post was saved:\n")
                  + QString(400, u's'));

    Bookmark author;
    author.author.handle = QStringLiteral("ada");
    // The empty name still leaves its space, hence two blanks before the handle.
    EXPECT_EQ(Classifier::bodyLines(author), QStringList{QStringLiteral("Author:  (@ada)")});

    Bookmark longText;
    longText.text = QString(1300, u'x');
    longText.quoted = QuotedTweet{};   // a quoted post without text adds nothing
    EXPECT_EQ(Classifier::bodyLines(longText), QStringList{QStringLiteral("Post text:\n") + QString(1200, u'x')});

    Bookmark labelled;
    for (int i = 1; i <= 11; ++i)
        labelled.visionLabels << QStringLiteral("l%1").arg(i);
    ASSERT_EQ(Classifier::bodyLines(labelled).size(), 1);
    EXPECT_TRUE(
        Classifier::bodyLines(labelled).front().endsWith(QStringLiteral(": l1, l2, l3, l4, l5, l6, l7, l8, l9, l10.")));

    Bookmark linked;
    linked.links = {link({}, {}, QStringLiteral("https://t.co/a"))};
    EXPECT_TRUE(Classifier::bodyLines(linked).isEmpty());
    // Four links are shown, and the limit counts usable ones: the short-only link in fourth place
    // uses up no slot, so d.com still gets in and e.com is the one dropped.
    linked.links = {link(QStringLiteral("a.com"), {}), link({}, QStringLiteral("https://b.com")),
                    link(QStringLiteral("c.com"), {}), link({}, {}, QStringLiteral("https://t.co/s")),
                    link(QStringLiteral("d.com"), {}), link(QStringLiteral("e.com"), {})};
    EXPECT_EQ(Classifier::bodyLines(linked), QStringList{QStringLiteral("Links: a.com, https://b.com, c.com, d.com")});

    // One moving item is enough to call the post a video, even with a photo ahead of it, and an
    // animated_gif counts as moving.
    Bookmark mixed;
    mixed.media = {media("photo"), media("animated_gif")};
    EXPECT_EQ(Classifier::bodyLines(mixed), QStringList{QStringLiteral("The post contains a video.")});
}

// The duplicate id is appended after the original, so a lookup that let the last match win would
// return "Second UI".
TEST(ClassifierPrompts, NameOfTheFirstCategoryWithTheId)
{
    QList<Category> list = tree;
    list.append(cat("ui", "Second UI"));
    EXPECT_EQ(Classifier::name(QStringLiteral("ui"), list), QStringLiteral("UI"));
    EXPECT_EQ(Classifier::name(QStringLiteral("gone"), list), std::nullopt);
}
