/*
 * Checks how the inspector presents what enrichment adds to a post: recognised text, transcript,
 * tags, labels, summary and category. The tests put a post in place through showEnriched(), find
 * widgets by object name, click them or trigger their menu, and read the outcome from the state,
 * the stored row or the platform's record of copied texts. Changes to the category arrive later,
 * so those tests wait for the loaded row before they look at the stored one.
 */
#include "InspectorFixture.h"

#include "App/CategoryBoardActions.h"

#include "Views/Components/Chip.h"
#include "Views/Components/SymbolButton.h"
#include "Views/Details/DetailContentParts.h"
#include "Views/Details/InspectorWidgets.h"

#include <QAbstractButton>
#include <QMenu>
#include <QToolButton>

namespace tallowpin {
namespace {

using test::InspectorFixture;

class DetailPanelAnalysis : public InspectorFixture {
protected:
    // Shows the post with the fields enrichment writes, as the loaded row holds them.
    void showEnriched(const Bookmark& post)
    {
        // The post has to be loaded first, since its place in the list is looked up through the
        // loaded row. Focus comes last, so the panel turns to the post when it already has its
        // enriched fields.
        show({post});
        state->replaceBookmark(state->bookmarks().indexOf(*loaded(post.id)), post);
        // A second call in the same test keeps the existing panel.
        if (!panel)
            makePanel();
        focus(post.id);
    }

    CollapsibleText* collapsible(const QString& name) const { return find<CollapsibleText>(name); }
};

TEST_F(DetailPanelAnalysis, CollapsedTextsShowSixLinesAndCopyEverything)
{
    QStringList lines;
    for (int i = 1; i <= 10; ++i)
        lines.append(QStringLiteral("line %1").arg(i));
    // The ten lines come to 70 characters with their breaks: too many lines to show, yet too
    // little text for an expand button.
    Bookmark post = bare("p");
    post.ocrText = lines.join(QLatin1Char('\n'));
    post.transcript = QStringLiteral("spoken ").repeated(60).trimmed();   // 419 characters
    showEnriched(post);
    settle();

    CollapsibleText* ocr = collapsible(QStringLiteral("ocr"));
    ASSERT_NE(ocr, nullptr);
    EXPECT_EQ(ocr->label()->text().split(QLatin1Char('\n')).size(), 6);
    EXPECT_TRUE(ocr->label()->isTruncated());
    EXPECT_FALSE(ocr->expandButton()->isVisibleTo(panel.get())) << "120 characters offer no button";
    EXPECT_EQ(ocr->copyButton()->toolTip(), QStringLiteral("Copy image text"));
    // Copying must hand over all ten lines, although the label holds six.
    ocr->copyButton()->click();
    EXPECT_EQ(platform.copiedTexts, QStringList{post.ocrText.value()});

    CollapsibleText* transcript = collapsible(QStringLiteral("transcript"));
    transcript->copyButton()->click();
    EXPECT_EQ(platform.copiedTexts.last(), post.transcript.value());
    // Each copy adds one toast, in the order of the clicks.
    ASSERT_EQ(state->toasts().size(), 2);
    EXPECT_EQ(state->toasts()[0].text, QStringLiteral("Image text copied"));
    EXPECT_EQ(state->toasts()[1].text, QStringLiteral("Transcript copied"));
    EXPECT_EQ(state->toasts()[1].symbol, QStringLiteral("doc.on.doc"));

    // A long transcript offers "Show more", which shows everything and turns into "Show less".
    QAbstractButton* expand = transcript->expandButton();
    ASSERT_TRUE(expand->isVisibleTo(panel.get()));
    EXPECT_EQ(expand->text(), QStringLiteral("Show more"));
    expand->click();
    EXPECT_EQ(expand->text(), QStringLiteral("Show less"));
    EXPECT_EQ(transcript->label()->text(), post.transcript.value());
    // The two texts keep separate expanded flags, so opening the transcript leaves the recognised
    // text collapsed.
    EXPECT_TRUE(content()->transcriptExpanded());
    EXPECT_FALSE(content()->ocrExpanded());
    settle();
    // More than seven lines of height shows that the label really grew past its six-line limit.
    // The layout needs the settle() above for that.
    EXPECT_GT(transcript->label()->height(), 7 * transcript->label()->fontMetrics().lineSpacing());
    render(QStringLiteral("inspector-texts-light"));
}

TEST_F(DetailPanelAnalysis, ChipsSearchForTheirTextExactly)
{
    Bookmark post = bare("p");
    post.tags = {QStringLiteral("design"), QStringLiteral("type")};
    post.visionLabels = {QStringLiteral("Poster")};
    showEnriched(post);
    // An earlier search is put in so that the click is seen to replace it, not add to it.
    state->setSearchText(QStringLiteral("earlier search"));
    settle();

    const QList<Chip*> tags = find<QWidget>(QStringLiteral("tags"))->findChildren<Chip*>();
    ASSERT_EQ(tags.size(), 2);
    QTest::mouseClick(tags[0], Qt::LeftButton);
    EXPECT_EQ(state->searchText(), QStringLiteral("design"));
    const QList<Chip*> labels = find<QWidget>(QStringLiteral("vision"))->findChildren<Chip*>();
    ASSERT_EQ(labels.size(), 1);
    QTest::mouseClick(labels[0], Qt::LeftButton);
    EXPECT_EQ(state->searchText(), QStringLiteral("Poster"));
    EXPECT_EQ(state->focusedId(), QStringLiteral("p")) << "the inspector stays";
}

TEST_F(DetailPanelAnalysis, CategoryMenuFilesByHandAndShowsNamesLiterally)
{
    const Category odd{QStringLiteral("odd"),
                       QStringLiteral("Tools & <b>Tricks</b>"),
                       QStringLiteral("folder"),
                       QStringLiteral("#112233"),
                       false,
                       0,
                       std::nullopt};
    storeCategories({odd});
    // The state must know the new category before the menu is filled from it.
    await(state->categoriesAndBoards().refreshCategories());
    Bookmark post = bare("p");
    post.status = EnrichmentStatus::pending;
    showEnriched(post);
    EXPECT_EQ(labelText(QStringLiteral("categoryText")), QStringLiteral("Categorizing…"));
    auto* reprocess = find<SymbolButton>(QStringLiteral("reprocessButton"));
    EXPECT_TRUE(reprocess->isBusy());
    EXPECT_FALSE(reprocess->isEnabled());
    EXPECT_EQ(reprocess->toolTip(), QStringLiteral("Reprocess with AI"));

    auto* menu = find<QMenu>(QStringLiteral("categoryMenu"));
    // The menu is filled when it is about to show. The entry is then found by the id in its data,
    // since its text differs from the category's name.
    emit menu->aboutToShow();
    QAction* chosen = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->data().toString() == QLatin1String("odd"))
            chosen = action;
    }
    ASSERT_NE(chosen, nullptr);
    // A single ampersand in an action's text marks a shortcut letter, so a literal one is written
    // twice. The chip further down shows the name unchanged.
    EXPECT_EQ(chosen->text(), QStringLiteral("Tools && <b>Tricks</b>"));
    chosen->trigger();
    // Filing finishes later, so the test waits for the loaded row to carry the new id.
    ASSERT_TRUE(test::waitUntil([&] { return loaded("p")->categoryId == QStringLiteral("odd"); }));
    settle();
    EXPECT_EQ(stored("p")->categorySource, QStringLiteral("manual"));
    auto* chip = find<QWidget>(QStringLiteral("category"))->findChild<Chip*>();
    ASSERT_NE(chip, nullptr);
    EXPECT_TRUE(chip->isVisibleTo(panel.get()));
    EXPECT_EQ(chip->text(), odd.name);

    // "None" unfiles.
    emit menu->aboutToShow();
    // The menu was filled afresh just above, so the entry is taken from it again; the first one
    // removes the category.
    menu->actions().first()->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return !loaded("p")->categoryId.has_value(); }));
    EXPECT_EQ(stored("p")->categoryId, std::nullopt);
}

TEST_F(DetailPanelAnalysis, CaptionSymbolAndReprocessFollowThePost)
{
    const Category design = Category::defaults().value(0);
    storeCategories({design});
    await(state->categoriesAndBoards().refreshCategories());
    Bookmark post = bare("p");
    post.categoryId = design.id;
    post.categorySource = QStringLiteral("ai");
    post.aiConfidence = 0.8;
    showEnriched(post);
    ASSERT_TRUE(shown(QStringLiteral("captionRow")));
    EXPECT_EQ(find<SymbolView>(QStringLiteral("captionSymbol"))->symbol(), QStringLiteral("sparkles"));
    auto* reprocess = find<SymbolButton>(QStringLiteral("reprocessButton"));
    EXPECT_TRUE(reprocess->isEnabled());
    EXPECT_FALSE(reprocess->isBusy());

    // Filed by hand, then queued again: the hand, and the spinner while it waits.
    post.categorySource = QStringLiteral("manual");
    post.status = EnrichmentStatus::processing;
    // Index 0 is right because this is the only post loaded.
    state->replaceBookmark(0, post);
    settle();
    EXPECT_EQ(find<SymbolView>(QStringLiteral("captionSymbol"))->symbol(), QStringLiteral("hand.point.up.left.fill"));
    EXPECT_TRUE(reprocess->isBusy());
    // The click lands on a button that is busy, so nothing may happen, not even a toast.
    QTest::mouseClick(reprocess, Qt::LeftButton);
    settle();
    EXPECT_TRUE(state->toasts().isEmpty()) << "a waiting post cannot be reprocessed";
}

TEST_F(DetailPanelAnalysis, OutsideTextShowsLiterallyAndHugeTextsStayWhole)
{
    Bookmark post = bare("p", QStringLiteral("<b>x</b> & <i>y</i>"));
    post.summary = QStringLiteral("<img src=x> summary");
    // 9091 repeats of 11 characters make 100001, cut to exactly 100000.
    post.ocrText = QStringLiteral("recognised ").repeated(9091).left(100000);
    showEnriched(post);
    settle();
    EXPECT_EQ(labelText(QStringLiteral("postText")), QStringLiteral("<b>x</b> & <i>y</i>"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("postText"))->textFormat(), Qt::PlainText);
    EXPECT_EQ(labelText(QStringLiteral("summaryText")), QStringLiteral("<img src=x> summary"));

    CollapsibleText* ocr = collapsible(QStringLiteral("ocr"));
    EXPECT_TRUE(ocr->label()->isTruncated());
    // The label receives only the clamped part of the huge text, while the copy below still has
    // the full length.
    EXPECT_LT(ocr->label()->text().size(), 2000);
    EXPECT_TRUE(ocr->expandButton()->isVisibleTo(panel.get()));
    ocr->copyButton()->click();
    EXPECT_EQ(platform.copiedTexts.last().size(), 100000);
}

}   // namespace
}   // namespace tallowpin
