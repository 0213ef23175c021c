/*
 * Builds a real details panel over the fixture's state and image loader, feeds it posts and checks
 * what its widgets show, what lands in the store and what reaches the fake platform and
 * translator. Tests that go through the store load posts, make the panel, then show a post by
 * copying its current row out of the state, so a change written back appears when the post is
 * shown again. Anything that replaces the state, such as a fake translator, has to come before the
 * panel, which is built on the state of that moment. Stored results are read after the event loop
 * has run.
 */
#include "App/OnOpenTranslation.h"
#include "Views/Components/Chip.h"
#include "Views/Components/SymbolView.h"
#include "Views/Viewer/ViewerDetailsPanel.h"
#include "Views/Details/ViewerPanelParts.h"
#include "ViewerFixture.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

namespace tallowpin::test {
namespace {

class ViewerDetailsPanelTest : public ViewerFixture {
protected:
    // Shows the panel because isVisible() is true only when a widget and its ancestors are shown;
    // on a hidden panel every visibility check would read false. A second call would replace the
    // earlier panel and end references to it.
    ViewerDetailsPanel& makePanel()
    {
        panel = std::make_unique<ViewerDetailsPanel>(*state, *loader);
        panel->resize(320, 900);
        panel->show();
        return *panel;
    }
    // The loaded row of a post, as the viewer hands it over.
    Bookmark loaded(const QString& id) const
    {
        for (const Bookmark& bookmark : state->bookmarks()) {
            if (bookmark.id == id)
                return bookmark;
        }
        // Records the failure without stopping, since the ASSERT macros cannot be used in a
        // function that returns a value. The caller goes on with an empty post.
        ADD_FAILURE() << "not loaded: " << id.toStdString();
        return {};
    }
    void showPost(const QString& id, int mediaIndex = 0)
    {
        const Bookmark bookmark = loaded(id);
        std::optional<MediaItem> item;
        // An index outside the media, negative or too large, is passed on as no item rather than
        // clamped, so a test can show a post without a chosen picture.
        if (mediaIndex >= 0 && mediaIndex < bookmark.media.size())
            item = bookmark.media.at(mediaIndex);
        panel->setContent(bookmark, item);
    }
    // Marks the post as French, to match the languages given to the fake translator, and ends the
    // text with the id, so that a translation can be told apart by post: b reads "Bonjour tout le
    // monde, b".
    static Bookmark french(Bookmark bookmark)
    {
        bookmark.lang = QStringLiteral("fr");
        bookmark.text = QStringLiteral("Bonjour tout le monde, ") + bookmark.id;
        return bookmark;
    }
    void translateInto(const QString& target)
    {
        state->setTranslateEnabled(true);
        state->setTranslateTarget(target);
    }
    // Lets queued answers and the writes they start finish.
    void settle()
    {
        // Twenty rounds with a wait of 5 ms each, so about 100 ms in all. Several rounds are
        // needed because an answer handled in one may start a write that a later one completes.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(5);
        }
    }

    // Being a member of the derived class, the panel is destroyed before the fixture's destructor
    // resets the state it was built on.
    std::unique_ptr<ViewerDetailsPanel> panel;
};

TEST_F(ViewerDetailsPanelTest, PreviewShowsOnlyAnItemThatExistsWithItsBadge)
{
    Bookmark bookmark = post(QStringLiteral("p"), 1);
    bookmark.media.append(photo(QStringLiteral("/a")));
    bookmark.media.append(clip(QStringLiteral("video"), server.url(QStringLiteral("/v.mp4"))));
    bookmark.media.append(clip(QStringLiteral("animated_gif"), std::nullopt));
    load({bookmark});
    makePanel();
    struct Case {
        int index;
        const char* badge;   // nullptr: no preview
    };
    // Indexes 0 to 2 are the photo, the video and the animated GIF, which is badged MP4 although
    // it has no video address here. Index 3 is one past the end and -1 lies before the start; both
    // reach the panel as no item and must hide the preview that the earlier case left open.
    for (const Case& c : {Case{0, "IMG"}, Case{1, "MP4"}, Case{2, "MP4"}, Case{3, nullptr}, Case{-1, nullptr}}) {
        SCOPED_TRACE(c.index);
        showPost(QStringLiteral("p"), c.index);
        EXPECT_EQ(panel->preview()->isVisible(), c.badge != nullptr);
        if (c.badge) {
            EXPECT_EQ(panel->badgeText(), QString::fromLatin1(c.badge));
            EXPECT_EQ(panel->preview()->height(), 130);
        }
    }
}

TEST_F(ViewerDetailsPanelTest, OutsideTextIsShownLiterally)
{
    Bookmark bookmark = photoPost(QStringLiteral("p"), 1);
    bookmark.text = QStringLiteral("<b>x</b> & <i>y</i>");
    bookmark.author.name = QStringLiteral("<b>Name</b>");
    bookmark.summary = QStringLiteral("<a href='z'>link</a>");
    load({bookmark});
    makePanel();
    showPost(QStringLiteral("p"));
    // QLabel's text() returns the string as it was set, whatever the format, so the comparisons
    // below would pass even if the tags were rendered. The format check is what proves they are
    // not: the default, AutoText, would take these strings for rich text.
    for (QLabel* label : {panel->postText(), panel->authorName()})
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(panel->postText()->text(), QStringLiteral("<b>x</b> & <i>y</i>"));
    EXPECT_EQ(panel->authorName()->text(), QStringLiteral("<b>Name</b>"));
    for (QLabel* label : panel->summarySection()->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

TEST_F(ViewerDetailsPanelTest, SectionsFollowThePost)
{
    Bookmark bare = photoPost(QStringLiteral("bare"), 1);
    bare.text = QStringLiteral("https://t.co/abc");   // nothing left once the trailing link goes
    bare.author.name.clear();
    bare.author.handle.clear();
    bare.createdAt.reset();
    bare.views.reset();
    Bookmark full = photoPost(QStringLiteral("full"), 2);
    full.tags = {QStringLiteral("design"), QStringLiteral("type")};
    full.visionLabels = {QStringLiteral("cat")};
    full.summary = QStringLiteral("A summary");
    // Views and likes share one value, so the first stat reads 1.5K whichever of the two comes
    // first.
    full.views = 1500;
    full.likes = 1500;
    full.createdAt = QDateTime::currentDateTimeUtc().addSecs(-3 * 3600);
    load({bare, full});
    makePanel();

    showPost(QStringLiteral("bare"));
    EXPECT_FALSE(panel->postSection()->isVisible());
    EXPECT_EQ(panel->authorName()->text(), QStringLiteral("Unknown"));
    EXPECT_FALSE(panel->handleLabel()->isVisible());
    EXPECT_FALSE(panel->tagsSection()->isVisible());
    EXPECT_FALSE(panel->visionSection()->isVisible());
    EXPECT_FALSE(panel->summarySection()->isVisible());
    EXPECT_EQ(panel->statLabels().size(), 3);
    EXPECT_EQ(panel->ageLabel(), nullptr);

    showPost(QStringLiteral("full"));
    EXPECT_TRUE(panel->postSection()->isVisible());
    EXPECT_EQ(panel->handleLabel()->text(), QStringLiteral("@someone"));
    EXPECT_TRUE(panel->tagsSection()->isVisible());
    EXPECT_TRUE(panel->visionSection()->isVisible());
    EXPECT_TRUE(panel->summarySection()->isVisible());
    ASSERT_EQ(panel->statLabels().size(), 4);
    EXPECT_EQ(panel->statLabels().first()->text(), QStringLiteral("1.5K"));
    ASSERT_NE(panel->ageLabel(), nullptr);
    EXPECT_EQ(panel->ageLabel()->text(), QStringLiteral("3 hr. ago"));
}

// The panel's tags and labels are its own dark chips: "#" and the tag, the eye and the label, on the
// field colour whatever the appearance, and a click on them searches for nothing.
TEST_F(ViewerDetailsPanelTest, TagAndLabelChipsAreThePanelsOwnAndTakeNoClicks)
{
    Bookmark post = photoPost(QStringLiteral("p"), 1);
    post.tags = {QStringLiteral("film")};
    post.visionLabels = {QStringLiteral("boat")};
    load({post});
    makePanel();
    showPost(QStringLiteral("p"));
    // Set after the post is shown, this text serves as a marker: a chip that searched on a click
    // would replace it, and the last check would see that.
    state->setSearchText(QStringLiteral("earlier"));
    const QList<Chip*> tags = panel->tagsSection()->findChildren<Chip*>();
    const QList<Chip*> labels = panel->visionSection()->findChildren<Chip*>();
    ASSERT_EQ(tags.size(), 1);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(tags[0]->text(), QStringLiteral("#film"));
    EXPECT_EQ(labels[0]->symbol(), QStringLiteral("eye"));
    EXPECT_EQ(labels[0]->text(), QStringLiteral("boat"));
    for (Chip* chip : {tags[0], labels[0]}) {
        EXPECT_EQ(chip->fillColor(), ViewerPanelPalette::field());
        EXPECT_FALSE(chip->look().answersClicks);
        QTest::mouseClick(chip, Qt::LeftButton);
    }
    EXPECT_EQ(state->searchText(), QStringLiteral("earlier"));
}

TEST_F(ViewerDetailsPanelTest, APostWithoutCategoryIsUncategorizedInEveryStatus)
{
    load({photoPost(QStringLiteral("p"), 1)});
    makePanel();
    for (EnrichmentStatus status :
         {EnrichmentStatus::pending, EnrichmentStatus::processing, EnrichmentStatus::done, EnrichmentStatus::failed}) {
        SCOPED_TRACE(int(status));
        // The status changes only in this copy; the loaded row keeps its own, so each round starts
        // from the same post.
        Bookmark bookmark = loaded(QStringLiteral("p"));
        bookmark.status = status;
        panel->setContent(bookmark, bookmark.media.first());
        EXPECT_TRUE(panel->uncategorizedLabel()->isVisible());
        EXPECT_FALSE(panel->categoryChip()->isVisible());
        // Pending and processing count as busy and lock the button; done and failed both allow
        // another run, so a failed post can be tried again.
        const bool busy = status == EnrichmentStatus::pending || status == EnrichmentStatus::processing;
        EXPECT_EQ(panel->reprocessButton()->isEnabled(), !busy);
        EXPECT_EQ(panel->reprocessButton()->text(),
                  busy ? QStringLiteral("Processing…") : QStringLiteral("Reprocess with AI"));
    }
}

TEST_F(ViewerDetailsPanelTest, AFiledPostShowsItsChipAndWhoFiledIt)
{
    load({photoPost(QStringLiteral("p"), 1)});
    tree({make(QStringLiteral("art"), 0)});
    makePanel();
    struct Case {
        const char* source;
        const char* symbol;
    };
    for (const Case& c : {Case{"manual", "hand.point.up.left.fill"}, Case{"learned", "sparkles"}}) {
        SCOPED_TRACE(c.source);
        Bookmark bookmark = loaded(QStringLiteral("p"));
        bookmark.categoryId = QStringLiteral("art");
        bookmark.categorySource = QString::fromLatin1(c.source);
        panel->setContent(bookmark, std::nullopt);
        EXPECT_TRUE(panel->categoryChip()->isVisible());
        EXPECT_EQ(panel->categoryChip()->text(), QStringLiteral("ART"));
        EXPECT_FALSE(panel->uncategorizedLabel()->isVisible());
        EXPECT_TRUE(panel->captionRow()->isVisible());
        EXPECT_EQ(panel->captionSymbol()->symbol(), QString::fromLatin1(c.symbol));
    }
}

TEST_F(ViewerDetailsPanelTest, CopyingAndOpening)
{
    Bookmark bookmark = photoPost(QStringLiteral("p"), 1);
    bookmark.transcript = QStringLiteral("spoken words");
    bookmark.ocrText = QStringLiteral("printed words");
    makePanel();
    // This post is never stored: the panel copies and opens from the value it was handed.
    panel->setContent(bookmark, bookmark.media.first());

    QTest::mouseClick(panel->copyLinkButton(), Qt::LeftButton);
    QTest::mouseClick(panel->transcriptCard().copy, Qt::LeftButton);
    QTest::mouseClick(panel->ocrCard().copy, Qt::LeftButton);
    EXPECT_EQ(platform.copiedTexts,
              (QStringList{QStringLiteral("https://x.com/someone/status/p"), QStringLiteral("spoken words"),
                           QStringLiteral("printed words")}));
    EXPECT_EQ(toastTexts(),
              (QStringList{QStringLiteral("Link copied"), QStringLiteral("Transcript copied"),
                           QStringLiteral("Text in image copied")}));
    EXPECT_EQ(toastSymbols(), QStringList(3, QStringLiteral("doc.on.doc")));

    // "Open" opens the post's own page, not the author's.
    QTest::mouseClick(panel->openButton(), Qt::LeftButton);
    EXPECT_EQ(platform.openedUrls, QList<QUrl>{QUrl(QStringLiteral("https://x.com/someone/status/p"))});
}

TEST_F(ViewerDetailsPanelTest, LongTextsOfferShowMoreAndStepsCollapseThemAgain)
{
    Bookmark a = photoPost(QStringLiteral("a"), 1);
    // The limit lies between these two: 260 characters are shown in full, 261 get the button.
    a.ocrText = QString(260, QLatin1Char('o'));
    a.transcript = QString(261, QLatin1Char('t'));
    Bookmark b = photoPost(QStringLiteral("b"), 2);
    b.ocrText = QString(300, QLatin1Char('o'));
    // 261 code units, but 260 user-perceived characters: an accented letter written as two.
    b.transcript = QString(259, QLatin1Char('t')) + QStringLiteral("e\u0301");
    makePanel();

    panel->setContent(a, a.media.first());
    QCoreApplication::processEvents();   // lays the cards out
    EXPECT_FALSE(panel->ocrCard().more->isVisible());
    ASSERT_TRUE(panel->transcriptCard().more->isVisible());
    EXPECT_EQ(panel->transcriptCard().more->text(), QStringLiteral("Show more"));
    QTest::mouseClick(panel->transcriptCard().more, Qt::LeftButton);
    EXPECT_TRUE(panel->transcriptExpanded());
    EXPECT_EQ(panel->transcriptCard().more->text(), QStringLiteral("Show less"));

    // Another item of the same post keeps the state; another post collapses.
    panel->setContent(a, std::nullopt);
    EXPECT_TRUE(panel->transcriptExpanded());
    // Post b also swaps the roles: its image text of 300 characters gets the button, and its
    // transcript, 260 characters as a reader counts them, does not.
    panel->setContent(b, b.media.first());
    EXPECT_FALSE(panel->transcriptExpanded());
    EXPECT_FALSE(panel->ocrExpanded());
    EXPECT_TRUE(panel->ocrCard().more->isVisible());
    EXPECT_FALSE(panel->transcriptCard().more->isVisible());
}

TEST_F(ViewerDetailsPanelTest, NotesSaveOnEveryEditAndLoadingSavesNothing)
{
    Bookmark a = photoPost(QStringLiteral("a"), 1);
    a.note = QStringLiteral("stored note");
    Bookmark b = photoPost(QStringLiteral("b"), 2);
    load({a, b});
    makePanel();

    showPost(QStringLiteral("a"));
    EXPECT_EQ(panel->noteDraft(), QStringLiteral("stored note"));
    EXPECT_EQ(panel->noteEditor()->toPlainText(), QStringLiteral("stored note"));
    // Replaces the editor's text with an empty one. Were that taken for typing, it could wipe a's
    // note or store an empty one for b, which the checks after settling rule out.
    showPost(QStringLiteral("b"));
    EXPECT_EQ(panel->noteDraft(), QString());
    settle();
    EXPECT_EQ(stored(QStringLiteral("a"))->note, QStringLiteral("stored note"));
    EXPECT_FALSE(stored(QStringLiteral("b"))->note.has_value());
    EXPECT_FALSE(panel->noteEditor()->placeholderText().isEmpty());

    panel->noteEditor()->setFocus();
    // Each key is an edit of its own, so "h" comes on the way to "hi" and the last write has to
    // win.
    QTest::keyClicks(panel->noteEditor(), QStringLiteral("hi"));
    EXPECT_EQ(panel->noteDraft(), QStringLiteral("hi"));
    settle();
    EXPECT_EQ(stored(QStringLiteral("b"))->note, QStringLiteral("hi"));
    // Clearing it clears the stored note.
    QTest::keyClick(panel->noteEditor(), Qt::Key_Backspace);
    QTest::keyClick(panel->noteEditor(), Qt::Key_Backspace);
    settle();
    EXPECT_FALSE(stored(QStringLiteral("b"))->note.has_value());
    EXPECT_TRUE(panel->noteEditor()->toPlainText().isEmpty());

    // An edited note is there after stepping away and back (the loaded row carries it).
    QTest::keyClicks(panel->noteEditor(), QStringLiteral("kept"));
    settle();
    showPost(QStringLiteral("a"));
    showPost(QStringLiteral("b"));
    EXPECT_EQ(panel->noteDraft(), QStringLiteral("kept"));
}

TEST_F(ViewerDetailsPanelTest, EveryNewPostGetsItsOwnTranslationRun)
{
    // Both settings are made on the state that useTranslator then replaces, so the test relies on
    // them carrying over to the new one.
    translateInto(QStringLiteral("tr"));
    std::shared_ptr<FakeTranslator> engine = useTranslator({QStringLiteral("fr")});
    load({french(photoPost(QStringLiteral("a"), 1)), french(photoPost(QStringLiteral("b"), 2))});
    makePanel();

    showPost(QStringLiteral("a"));
    // Read before the event loop is run again, while the translation is still waiting for its
    // answer.
    EXPECT_TRUE(panel->translatingRow()->isVisible());
    settle();
    showPost(QStringLiteral("b"));   // the same languages, another post
    settle();
    EXPECT_EQ(engine->calls.size(), 2);
    EXPECT_EQ(stored(QStringLiteral("a"))->translatedLang, QStringLiteral("tr"));
    EXPECT_EQ(stored(QStringLiteral("b"))->translatedLang, QStringLiteral("tr"));

    // The stored translation shows with its banner.
    showPost(QStringLiteral("b"));
    // Showing b again picks up the row with its translation; the copy handed over earlier had
    // none, and this time nothing is left to run.
    EXPECT_FALSE(panel->translatingRow()->isVisible());
    ASSERT_TRUE(panel->bannerRow()->isVisible());
    EXPECT_EQ(panel->bannerLabel()->text(), QStringLiteral("Translated from FR"));
    // The prefix is the fake engine's mark and says nothing about the target, which is tr here.
    EXPECT_EQ(panel->postText()->text(), QStringLiteral("EN:Bonjour tout le monde, b"));
    QTest::mouseClick(panel->bannerButton(), Qt::LeftButton);
    EXPECT_EQ(panel->bannerLabel()->text(), QStringLiteral("Original"));
    EXPECT_EQ(panel->bannerButton()->text(), QStringLiteral("Show translation"));
    EXPECT_EQ(panel->postText()->text(), QStringLiteral("Bonjour tout le monde, b"));
    // Showing the original is a choice for one post; moving to another goes back to translations.
    showPost(QStringLiteral("a"));
    EXPECT_FALSE(panel->showOriginal());
}

TEST_F(ViewerDetailsPanelTest, SteppingOnKeepsThePreviousPostsOutcome)
{
    translateInto(QStringLiteral("tr"));
    std::shared_ptr<FakeTranslator> engine = useTranslator({QStringLiteral("fr")});
    load({french(photoPost(QStringLiteral("a"), 1)), french(photoPost(QStringLiteral("b"), 2))});
    makePanel();
    showPost(QStringLiteral("a"));
    showPost(QStringLiteral("b"));   // before the engine answered for the first
    settle();
    // The panel has already moved on to b when a's answer arrives, yet the answer must be stored
    // under a. Waiting on a's row allows for an answer that lands after the settling.
    ASSERT_TRUE(test::waitUntil([&] { return stored(QStringLiteral("a"))->translatedLang.has_value(); }));
    EXPECT_EQ(stored(QStringLiteral("a"))->translatedLang, QStringLiteral("tr"));
    EXPECT_EQ(stored(QStringLiteral("b"))->translatedLang, QStringLiteral("tr"));
    // Stepping back to the first post asks nothing again.
    showPost(QStringLiteral("a"));
    settle();
    EXPECT_EQ(engine->calls.size(), 2);
}

TEST_F(ViewerDetailsPanelTest, NoRunAndNoTranslatingRowWhileNoEngineServesThePair)
{
    translateInto(QStringLiteral("tr"));
    // An engine that serves no source language: translation is on and the post is French, but
    // nothing takes French to tr, so neither the row nor a call may appear.
    std::shared_ptr<FakeTranslator> engine = useTranslator({});
    load({french(photoPost(QStringLiteral("a"), 1))});
    makePanel();
    showPost(QStringLiteral("a"));
    settle();
    EXPECT_FALSE(panel->translatingRow()->isVisible());
    EXPECT_TRUE(engine->calls.isEmpty());
    EXPECT_FALSE(stored(QStringLiteral("a"))->translatedLang.has_value());
}

}   // namespace
}   // namespace tallowpin::test
