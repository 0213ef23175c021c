/*
 * Drives the inspector's detail panel through real widgets and checks what it displays for the
 * current selection and focus. A test loads posts with show(), builds the panel with makePanel(),
 * then picks a post with focus(). It then reads the result from the panel's state, from the
 * content widget or from named child widgets. The shared state object links the steps: selection,
 * focus and in-place post replacements go in through it, and the panel follows. Note edits travel
 * the other way, from the editor to the store, where SQL reads them back.
 */
#include "InspectorFixture.h"

#include "App/CategoryBoardActions.h"

#include "Views/Components/StatLabel.h"
#include "Views/Details/DetailContentParts.h"
#include "Views/Details/InspectorWidgets.h"
#include "Views/Details/NoteEditor.h"

#include <QAbstractButton>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace tallowpin {
namespace {

using test::InspectorFixture;

class DetailPanelTest : public InspectorFixture {};

TEST_F(DetailPanelTest, ChoosesItsStateFromTheSelection)
{
    show({bare("a"), bare("b")});
    makePanel();
    EXPECT_EQ(panel->shown(), DetailPanel::Shown::empty);

    // One selected id and a focused post: its details, not the notice.
    state->setSelectedIds({QStringLiteral("a")});
    focus(QStringLiteral("a"));
    EXPECT_EQ(panel->shown(), DetailPanel::Shown::details);

    // Two ids: the notice, even with a focused post.
    state->setSelectedIds({QStringLiteral("a"), QStringLiteral("b")});
    // The anchor is set here so that clearing the selection below has one to remove; otherwise the
    // later nullopt check would pass without proving anything.
    state->setSelectionAnchorId(QStringLiteral("a"));
    settle();
    EXPECT_EQ(panel->shown(), DetailPanel::Shown::multiSelection);
    EXPECT_EQ(labelText(QStringLiteral("selectedCount")), QStringLiteral("2 bookmarks selected"));
    render(QStringLiteral("inspector-multi-light"));
    useDark();
    settle();
    render(QStringLiteral("inspector-multi-dark"));
    // The theme outlasts the render, so it goes back to light before the next step, whose first
    // image is again a light one.
    useLight();

    // "Clear selection": the details of the focused post, the focus kept, no anchor.
    find<QAbstractButton>(QStringLiteral("clearSelection"))->click();
    settle();
    EXPECT_EQ(panel->shown(), DetailPanel::Shown::details);
    EXPECT_TRUE(state->selectedIds().isEmpty());
    EXPECT_EQ(state->focusedId(), QStringLiteral("a"));
    EXPECT_EQ(state->selectionAnchorId(), std::nullopt);

    // A focused id whose post is not loaded: the placeholder.
    focus(QStringLiteral("gone"));
    EXPECT_EQ(panel->shown(), DetailPanel::Shown::empty);
    // With no post to show there is no content widget at all, which is why other tests assert that
    // content() is not null before reading from it.
    EXPECT_EQ(content(), nullptr);
    render(QStringLiteral("inspector-empty-light"));
    useDark();
    settle();
    render(QStringLiteral("inspector-empty-dark"));
    useLight();
}

TEST_F(DetailPanelTest, ShowsTheSectionsInOrderAndOnlyThoseWithContent)
{
    Bookmark linksOnly = bare("links", QStringLiteral("https://t.co/abc https://t.co/def"));
    show({bare("plain"), linksOnly});
    makePanel();
    // The sections a post has with no optional data. Category and note appear even when unset, and
    // "divider" is listed twice because both separators count as entries.
    const QStringList bareOrder{"text", "author", "stats", "divider", "category", "note", "divider", "meta"};
    focus(QStringLiteral("plain"));
    ASSERT_NE(content(), nullptr);
    EXPECT_EQ(content()->visibleSections(), bareOrder);
    render(QStringLiteral("inspector-bare-light"));
    useDark();
    settle();
    render(QStringLiteral("inspector-bare-dark"));
    useLight();

    // A text of nothing but trailing short links has no text section.
    focus(QStringLiteral("links"));
    // Only the leading "text" entry goes, so the expected list starts at "author" and the rest
    // keeps its order.
    QStringList noText = bareOrder;
    noText.removeFirst();
    EXPECT_EQ(content()->visibleSections(), noText);

    // Everything present: every section, in the fixed order.
    Bookmark full = withPhoto(bare("full"));
    full.quoted =
        QuotedTweet{QStringLiteral("q"), QStringLiteral("https://x.com/q/status/1"), QStringLiteral("quoted"),
                    Author{std::nullopt, QStringLiteral("Quoter"), QStringLiteral("q"), std::nullopt}, std::nullopt};
    full.tags = {QStringLiteral("design"), QStringLiteral("typography"), QStringLiteral("posters")};
    full.categoryId = Category::defaults().value(0).id;
    full.categorySource = QStringLiteral("ai");
    full.aiConfidence = 0.82;
    full.views = 12873;
    full.likes = 1534;
    full.visionLabels = {QStringLiteral("Poster")};
    full.summary = QStringLiteral("A summary.");
    full.ocrText = QStringLiteral("TEXT");
    full.transcript = QStringLiteral("spoken words");
    storeCategories({Category::defaults().value(0)});
    // The category is stored and the refresh awaited before the post is shown, so the state
    // already knows the id that the post refers to.
    await(state->categoriesAndBoards().refreshCategories());
    show({full});
    // What enrichment adds beyond the ingested fields.
    state->replaceBookmark(state->bookmarks().indexOf(*loaded("full")), full);
    focus(QStringLiteral("full"));
    // Seven sections join the eight of the bare post: media, quoted, tags, vision, summary, ocr
    // and transcript. They slot in between the existing ones, which keep their relative order.
    EXPECT_EQ(content()->visibleSections(),
              (QStringList{"media", "text", "quoted", "author", "stats", "divider", "category", "tags", "vision",
                           "summary", "ocr", "transcript", "note", "divider", "meta"}));
    render(QStringLiteral("inspector-full-light"));
    useDark();
    settle();
    render(QStringLiteral("inspector-full-dark"));
    useLight();
    // The bottom bar stays outside the scrolling column, always shown.
    EXPECT_TRUE(shown(QStringLiteral("bottomBar")));
    EXPECT_FALSE(find<QScrollArea>(QStringLiteral("detailScroll"))
                     ->widget()
                     ->isAncestorOf(find<QWidget>(QStringLiteral("bottomBar"))));
}

// An unfiled post carries the longest caption; with a long author and language every row still fits
// the 330 column, and the caption wraps instead of widening the content.
TEST_F(DetailPanelTest, EveryRowFitsTheColumnAndALongCaptionWraps)
{
    Bookmark unfiled = withPhoto(bare("unfiled"));
    unfiled.decidedBy = QStringLiteral("lowconf");
    unfiled.author.name = QStringLiteral("Someone With A Rather Long Display Name Indeed");
    unfiled.author.handle = QStringLiteral("someone_with_a_long_handle");
    unfiled.lang = QStringLiteral("ja");
    show({unfiled});
    // What enrichment adds beyond the ingested fields.
    state->replaceBookmark(state->bookmarks().indexOf(*loaded("unfiled")), unfiled);
    makePanel();
    focus(QStringLiteral("unfiled"));
    ASSERT_NE(content(), nullptr);
    EXPECT_EQ(labelText(QStringLiteral("captionText")),
              QStringLiteral("AI wasn't confident enough — file it to teach the system"));
    const auto* scroll = find<QScrollArea>(QStringLiteral("detailScroll"));
    ASSERT_NE(scroll, nullptr);
    // Content wider than the viewport would be cut off at the side, so this checks the column as a
    // whole before the loop looks at single widgets.
    EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
    for (const QWidget* widget : scroll->widget()->findChildren<QWidget*>()) {
        // Hidden widgets and those of zero width take no room in the column, so their geometry
        // says nothing about the fit.
        if (!widget->isVisibleTo(panel.get()) || widget->width() == 0)
            continue;
        // A widget's own position is relative to its parent, so it is mapped to the panel to
        // compare nested widgets against one edge.
        const QRect placed(widget->mapTo(panel.get(), QPoint(0, 0)), widget->size());
        // QRect::right() is left + width - 1, so a widget filling the column from x = 0 ends at
        // 329, the largest value allowed.
        EXPECT_LE(placed.right(), 330 - 1)
            << widget->objectName().toStdString() << " " << widget->metaObject()->className();
    }
    // The caption takes more than one line rather than running past the edge.
    const auto* caption = find<QLabel>(QStringLiteral("captionText"));
    // One and a half line heights separates one line from two: with a font height of 16 the bound
    // is 24, which a single line of 16 misses and two lines of 32 pass.
    EXPECT_GT(caption->height(), caption->fontMetrics().height() * 3 / 2);
    render(QStringLiteral("inspector-unfiled-light"));
    useDark();
    settle();
    render(QStringLiteral("inspector-unfiled-dark"));
    useLight();
}

TEST_F(DetailPanelTest, ANewPostStartsAfreshAndAnUpdateInPlaceKeepsTheLocalState)
{
    Bookmark a = bare("a");
    a.note = QStringLiteral("stored note");
    a.ocrText = QString(300, QLatin1Char('x'));
    Bookmark b = bare("b");
    b.ocrText = QString(300, QLatin1Char('y'));
    show({a, b});
    makePanel();
    // The post without a note goes first and has its OCR text expanded, so the switch to "a" shows
    // both that the flag is reset and that the draft is filled.
    focus(QStringLiteral("b"));
    DetailContent* first = content();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->noteDraft(), QString());
    auto* expand = first->findChild<CollapsibleText*>(QStringLiteral("ocr"))->expandButton();
    expand->click();
    EXPECT_TRUE(first->ocrExpanded());

    // Another post: fresh flags and the draft seeded from its note, with nothing saved by that.
    focus(QStringLiteral("a"));
    ASSERT_NE(content(), nullptr);
    EXPECT_FALSE(content()->ocrExpanded());
    EXPECT_FALSE(content()->showOriginal());
    EXPECT_EQ(content()->noteDraft(), QStringLiteral("stored note"));

    // The user edits, then an enrichment replaces the post in place: flags and draft stay.
    content()->findChild<CollapsibleText*>(QStringLiteral("ocr"))->expandButton()->click();
    auto* editor = find<QPlainTextEdit>(QStringLiteral("noteEditor"));
    // The cursor moves to the end so that the typed "!" extends the stored note to "stored note!"
    // instead of landing in front of it.
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, QStringLiteral("!"));
    settle();
    DetailContent* kept = content();
    // indexOf() finds the row by equality, so it is given the loaded copy as it stands, before the
    // summary is changed.
    const qsizetype row = state->bookmarks().indexOf(*loaded("a"));
    Bookmark enriched = *loaded("a");
    enriched.summary = QStringLiteral("Now analysed.");
    state->replaceBookmark(row, enriched);
    settle();
    // The same pointer means that the content widget was updated, not rebuilt; the flags and the
    // draft live on it.
    EXPECT_EQ(content(), kept);
    EXPECT_TRUE(content()->ocrExpanded());
    EXPECT_EQ(content()->findChild<CollapsibleText*>(QStringLiteral("ocr"))->expandButton()->text(),
              QStringLiteral("Show less"));
    EXPECT_EQ(content()->noteDraft(), QStringLiteral("stored note!"));
    EXPECT_EQ(labelText(QStringLiteral("summaryText")), QStringLiteral("Now analysed."));
}

TEST_F(DetailPanelTest, NoteEditsSaveTheWholeDraftEveryTimeAndLoadingSavesNothing)
{
    Bookmark withNote = bare("noted");
    withNote.note = QStringLiteral("kept");
    show({bare("p"), withNote});
    makePanel();
    // Every note the store is asked to write, in order.
    sql(QStringLiteral("CREATE TABLE note_log (note TEXT)"));
    sql(QStringLiteral("CREATE TRIGGER log_note AFTER UPDATE OF note ON bookmark "
                       "BEGIN INSERT INTO note_log VALUES (coalesce(NEW.note, '<none>')); END"));
    auto saved = [this] {
        return onStore(
            [](Database& db) { return db.queryTexts(QStringLiteral("SELECT note FROM note_log ORDER BY rowid")); });
    };

    focus(QStringLiteral("noted"));
    settle();
    EXPECT_TRUE(saved().isEmpty()) << "loading a note is not an edit";
    EXPECT_EQ(stored("noted")->note, QStringLiteral("kept"));

    focus(QStringLiteral("p"));
    auto* editor = find<QPlainTextEdit>(QStringLiteral("noteEditor"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->placeholderText(), QStringLiteral("Add a note…"));
    QTest::keyClicks(editor, QStringLiteral("a b c"));
    // Five keystrokes should give five saves. They reach the store asynchronously, so the test
    // waits for the count before comparing the contents.
    ASSERT_TRUE(test::waitUntil([&] { return saved().size() == 5; }));
    // Stored trimmed, drafted as typed.
    EXPECT_EQ(saved(), (QStringList{"a", "a", "a b", "a b", "a b c"}));
    EXPECT_EQ(content()->noteDraft(), QStringLiteral("a b c"));
    EXPECT_EQ(stored("p")->note, QStringLiteral("a b c"));

    // Focused again before any reload: the edited note is there.
    focus(QStringLiteral("noted"));
    focus(QStringLiteral("p"));
    EXPECT_EQ(content()->noteDraft(), QStringLiteral("a b c"));

    // Clearing the editor saves an empty draft, which stores no note.
    editor = find<QPlainTextEdit>(QStringLiteral("noteEditor"));
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Delete);
    // The note must become absent, not an empty string, so has_value() is tested instead of the
    // text.
    ASSERT_TRUE(test::waitUntil([&] { return !stored("p")->note.has_value(); }));
}

TEST_F(DetailPanelTest, TheNoteEditorGrowsToSixLinesThenScrolls)
{
    show({bare("p")});
    makePanel();
    focus(QStringLiteral("p"));
    // find() looks the editor up by its Qt base class; the cast is needed to reach visibleLines(),
    // which belongs to NoteEditor.
    auto* editor = static_cast<NoteEditor*>(find<QPlainTextEdit>(QStringLiteral("noteEditor")));
    const int oneLine = editor->height();
    EXPECT_EQ(editor->visibleLines(), 1);
    auto type = [editor](const QStringList& lines) {
        for (const QString& line : lines) {
            // Return comes before each line, so the text must already hold a first line: "1"
            // followed by "2" and "3" makes three lines, with no empty one at the end.
            QTest::keyClick(editor, Qt::Key_Return);
            QTest::keyClicks(editor, line);
        }
    };
    QTest::keyClicks(editor, QStringLiteral("1"));
    type({"2", "3"});
    settle();
    EXPECT_EQ(editor->visibleLines(), 3);
    EXPECT_GT(editor->height(), oneLine);
    type({"4", "5", "6", "7", "8", "9"});
    settle();
    // Nine lines have been typed by now, but the visible count stops at six.
    EXPECT_EQ(editor->visibleLines(), 6);
    const int six = editor->height();
    type({"10"});
    settle();
    EXPECT_EQ(editor->height(), six);
    // A maximum above zero means there is text beyond the visible part, so the lines past the
    // sixth can still be reached.
    EXPECT_GT(editor->verticalScrollBar()->maximum(), 0);
}

}   // namespace
}   // namespace tallowpin

namespace tallowpin {
namespace {

class DetailPanelScrolling : public test::InspectorFixture {};

TEST_F(DetailPanelScrolling, TheWheelScrollsBehindHiddenBarsAndAnotherPostStartsAtTheTop)
{
    Bookmark tall = bare("tall", QStringLiteral("A long post. ").repeated(200));
    show({tall, bare("short")});
    makePanel(500);
    focus(QStringLiteral("tall"));
    auto* scroll = find<QScrollArea>(QStringLiteral("detailScroll"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    // The bar is hidden but must still have a range; without one the wheel event below could not
    // move anything.
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0);

    QWidget* viewport = scroll->viewport();
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    // The angle delta is in eighths of a degree, so -240 is 30 degrees, or two notches of a common
    // mouse wheel, towards the end of the text. The pixel delta is left null.
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // sendEvent() delivers the event before it returns, so the new scroll value can be read at
    // once.
    QApplication::sendEvent(viewport, &wheel);
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);

    focus(QStringLiteral("short"));
    // The scroll area found for the tall post is still the one in use, so its earlier offset must
    // not carry over to the next post.
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
}

}   // namespace
}   // namespace tallowpin
