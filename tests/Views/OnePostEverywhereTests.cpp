// A post edited in one view reads the same in every other: the inspector and the media viewer's
// details panel show one post, each edit builds on what the other stored, and the store keeps the last.
#include "Views/Components/Chip.h"
#include "Views/Details/DetailContent.h"
#include "Views/Inspector/DetailPanel.h"
#include "Views/Details/InspectorRules.h"
#include "Views/Viewer/MediaViewer.h"
#include "Views/Viewer/ViewerDetailsPanel.h"
#include "ViewerFixture.h"

#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>

namespace tallowpin::test {
namespace {

enum class Field { note, category };
enum class From { viewer, inspector };
// How the first view is left before the other one is looked at: closed (the viewer by Esc), or
// switched to another post and back.
enum class Leave { close, switchPost };

struct Case {
    const char* name;
    Field field;
    From from;
    Leave leave;
};

class OnePostEverywhereTest : public ViewerFixture {
protected:
    void TearDown() override
    {
        window.reset();
        ViewerFixture::TearDown();
    }

    // The main window's two views of a post: the inspector column beside the list and the viewer over
    // the whole window, shown while it has a target.
    void makeWindow()
    {
        window = std::make_unique<QWidget>();
        window->resize(1200, 800);
        inspector = new DetailPanel(*state, window.get());
        inspector->setGeometry(870, 0, 330, 800);
        viewer = new MediaViewer(*state, window.get());
        viewer->setPlayerFactory(players.factory());
        viewer->setThumbnailLoader(*loader);
        viewer->setGeometry(0, 0, 1200, 800);
        viewer->hide();
        QObject::connect(state.get(), &AppState::viewerChanged, viewer,
                         [this] { viewer->setVisible(state->viewer().has_value()); });
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // The one post "p", with its note, in the inspector.
    void inspectNoted(const QString& note)
    {
        Bookmark p = photoPost(QStringLiteral("p"), 1);
        p.note = note;
        load({p});
        makeWindow();
        state->setFocusedId(QStringLiteral("p"));
        settle();
        ASSERT_NE(inspector->content(), nullptr);
    }

    Bookmark loadedPost(const QString& id) const
    {
        const qsizetype row = state->rowOfBookmark(id);
        return row >= 0 ? state->bookmarks().at(row) : Bookmark();
    }

    void openViewer(const QString& id)
    {
        state->openViewer(loadedPost(id), 0);
        settle();
        ASSERT_TRUE(viewer->isVisible());
        ASSERT_NE(viewer->detailsPanel(), nullptr);
    }

    // The viewer's own Esc, pressed where the user last typed.
    void closeViewer()
    {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : viewer;
        QTest::keyClick(target, Qt::Key_Escape);
        settle();
        ASSERT_FALSE(state->viewer().has_value());
        ASSERT_FALSE(viewer->isVisible());
    }

    DetailContent& inInspector() const { return *inspector->content(); }
    DetailContent& inViewer() const { return viewer->detailsPanel()->content(); }

    // Types at the end of the view's note, as the user does: the editor has the focus.
    static void typeNote(DetailContent& view, const QString& text)
    {
        auto* editor = view.findChild<QPlainTextEdit*>(QStringLiteral("noteEditor"));
        editor->setFocus(Qt::MouseFocusReason);
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, text);
    }

    // Opens the view's category menu and chooses the category; the id the menu ticked as it opened.
    static std::optional<QString> chooseCategory(DetailContent& view, const QString& id)
    {
        auto* menu = view.findChild<QMenu*>(QStringLiteral("categoryMenu"));
        emit menu->aboutToShow();
        std::optional<QString> ticked;
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            if (!action->icon().isNull())
                ticked = action->data().toString();
            if (action->data().toString() == id)
                chosen = action;
        }
        EXPECT_NE(chosen, nullptr) << id.toStdString();
        if (chosen)
            chosen->trigger();
        return ticked;
    }

    static QString chipText(const DetailContent& view)
    {
        const auto* chip = view.findChild<Chip*>(QStringLiteral("categoryChip"));
        return chip && !chip->isHidden() ? chip->text() : QString();
    }

    // Until the store and the loaded row agree with `done`.
    void settleUntil(const std::function<bool()>& done)
    {
        ASSERT_TRUE(waitUntil([&] {
            QCoreApplication::processEvents();
            return done();
        }));
        settle();
    }

    static void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(5);
        }
    }

    std::unique_ptr<QWidget> window;
    DetailPanel* inspector = nullptr;
    MediaViewer* viewer = nullptr;
};

TEST_F(OnePostEverywhereTest, AnEditInOneViewIsWhatTheOtherShowsAndBuildsOn)
{
    const QList<Case> cases{
        {"note, viewer then inspector, viewer closed", Field::note, From::viewer, Leave::close},
        {"note, viewer then inspector, posts switched", Field::note, From::viewer, Leave::switchPost},
        {"note, inspector then viewer, viewer closed", Field::note, From::inspector, Leave::close},
        {"note, inspector then viewer, posts switched", Field::note, From::inspector, Leave::switchPost},
        {"category, viewer then inspector, viewer closed", Field::category, From::viewer, Leave::close},
        {"category, viewer then inspector, posts switched", Field::category, From::viewer, Leave::switchPost},
        {"category, inspector then viewer, viewer closed", Field::category, From::inspector, Leave::close},
        {"category, inspector then viewer, posts switched", Field::category, From::inspector, Leave::switchPost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        makeViewerState();
        tree({make(QStringLiteral("chairs"), 1), make(QStringLiteral("lamps"), 2), make(QStringLiteral("rugs"), 3)});
        Bookmark p = photoPost(QStringLiteral("p"), 1);
        p.status = EnrichmentStatus::done;
        p.note = QStringLiteral("Seen at the fair");
        p.categoryId = QStringLiteral("chairs");
        Bookmark q = photoPost(QStringLiteral("q"), 2);
        q.status = EnrichmentStatus::done;
        load({p, q});
        makeWindow();
        state->setFocusedId(QStringLiteral("p"));
        settle();
        ASSERT_NE(inspector->content(), nullptr);

        const bool note = c.field == Field::note;
        // What each view writes: the first builds on the stored post, the second on the first's edit.
        const QString firstNote = QStringLiteral("Seen at the fair, by the stairs");
        const QString lastNote = firstNote + QStringLiteral("; ask the price");
        const QString firstCategory = QStringLiteral("lamps"), lastCategory = QStringLiteral("rugs");
        auto edit = [&](DetailContent& view, bool first) {
            if (note) {
                typeNote(view, first ? QStringLiteral(", by the stairs") : QStringLiteral("; ask the price"));
            } else {
                // The menu ticks the post's category as it stands when it opens.
                EXPECT_EQ(chooseCategory(view, first ? firstCategory : lastCategory),
                          first ? QStringLiteral("chairs") : firstCategory);
            }
        };
        auto shows = [&](const DetailContent& view, bool first) {
            if (note)
                return view.noteDraft() == (first ? firstNote : lastNote);
            return chipText(view) == (first ? firstCategory : lastCategory).toUpper();
        };
        auto storedIs = [&](bool first) {
            const std::optional<Bookmark> kept = stored(QStringLiteral("p"));
            const Bookmark row = loadedPost(QStringLiteral("p"));
            if (note) {
                const QString want = first ? firstNote : lastNote;
                return kept && kept->note == want && row.note == want;
            }
            const QString want = first ? firstCategory : lastCategory;
            return kept && kept->categoryId == want && row.categoryId == want;
        };
        // Away from the post and back: the focus in the inspector, the viewer's step in the viewer.
        auto switchAndBack = [&](bool inViewerNow) {
            if (inViewerNow) {
                state->viewerStep(1);
                settle();
                ASSERT_EQ(viewer->detailsPanel()->bookmark()->id, QStringLiteral("q"));
                state->viewerStep(-1);
            } else {
                state->setFocusedId(QStringLiteral("q"));
                settle();
                state->setFocusedId(QStringLiteral("p"));
            }
            settle();
        };

        if (c.from == From::viewer) {
            openViewer(QStringLiteral("p"));
            edit(inViewer(), true);
            settleUntil([&] { return storedIs(true); });
            // The inspector behind the viewer follows at once.
            EXPECT_TRUE(shows(inInspector(), true));
            if (c.leave == Leave::switchPost)
                switchAndBack(true);
            EXPECT_TRUE(shows(inViewer(), true));
            closeViewer();
            ASSERT_NE(inspector->content(), nullptr);
            EXPECT_TRUE(shows(inInspector(), true));
            edit(inInspector(), false);
            settleUntil([&] { return storedIs(false); });
            EXPECT_TRUE(shows(inInspector(), false));
        } else {
            edit(inInspector(), true);
            settleUntil([&] { return storedIs(true); });
            if (c.leave == Leave::switchPost)
                switchAndBack(false);
            EXPECT_TRUE(shows(inInspector(), true));
            openViewer(QStringLiteral("p"));
            EXPECT_TRUE(shows(inViewer(), true));
            edit(inViewer(), false);
            settleUntil([&] { return storedIs(false); });
            EXPECT_TRUE(shows(inInspector(), false));
            closeViewer();
            EXPECT_TRUE(shows(inInspector(), false));
        }
        EXPECT_TRUE(storedIs(false));
        window.reset();
    }
}

// A note changed elsewhere while an editor holds the focus: the editor takes it, and what was typed
// since it last took the stored note in stays, laid onto the new note.
TEST_F(OnePostEverywhereTest, AFocusedEditorTakesANoteChangedElsewhereAndKeepsItsTyping)
{
    inspectNoted(QStringLiteral("Seen at the fair"));
    auto* editor = inInspector().findChild<QPlainTextEdit*>(QStringLiteral("noteEditor"));
    typeNote(inInspector(), QStringLiteral(" "));
    ASSERT_TRUE(editor->hasFocus());
    settle();
    // A trailing space is typing the store does not keep (notes are stored trimmed).
    EXPECT_EQ(stored(QStringLiteral("p"))->note, QStringLiteral("Seen at the fair"));

    // Another view writes a new note (the viewer's panel, made for the post while this one is focused).
    ViewerDetailsPanel other(*state, *loader);
    other.setContent(loadedPost(QStringLiteral("p")), std::nullopt);
    other.content().findChild<QPlainTextEdit*>(QStringLiteral("noteEditor"))->setPlainText(QStringLiteral("Bought it"));
    EXPECT_EQ(loadedPost(QStringLiteral("p")).note, QStringLiteral("Bought it"));
    EXPECT_TRUE(editor->hasFocus());
    EXPECT_EQ(inInspector().noteDraft(), QStringLiteral("Bought it "));
    EXPECT_EQ(editor->textCursor().position(), inInspector().noteDraft().size());

    // Typing on builds on the new note.
    QTest::keyClicks(editor, QStringLiteral("in May"));
    settle();
    EXPECT_EQ(stored(QStringLiteral("p"))->note, QStringLiteral("Bought it in May"));
    other.setContent(loadedPost(QStringLiteral("p")), std::nullopt);
    EXPECT_EQ(other.noteDraft(), QStringLiteral("Bought it in May"));
}

// A row read before a note's write landed (a reload, an enriched post) never hands an editor back
// the note the user has typed over.
TEST_F(OnePostEverywhereTest, AReadFromBeforeTheWriteShowsTheNoteAsWritten)
{
    inspectNoted(QStringLiteral("old"));
    // The reload's read is queued before the note's write, so it reads the old note.
    QFuture<void> reload = state->reload();
    typeNote(inInspector(), QStringLiteral(" and new"));
    EXPECT_EQ(loadedPost(QStringLiteral("p")).note, QStringLiteral("old and new"));
    await(reload);
    EXPECT_EQ(loadedPost(QStringLiteral("p")).note, QStringLiteral("old and new"));
    EXPECT_EQ(inInspector().noteDraft(), QStringLiteral("old and new"));
    // An enrichment's re-read queued between the keystrokes' writes does the same.
    QFuture<void> enriched = state->bookmarkWasEnriched(QStringLiteral("p"));
    typeNote(inInspector(), QStringLiteral("!"));
    await(enriched);
    settle();
    EXPECT_EQ(inInspector().noteDraft(), QStringLiteral("old and new!"));
    EXPECT_EQ(stored(QStringLiteral("p"))->note, QStringLiteral("old and new!"));
    EXPECT_EQ(loadedPost(QStringLiteral("p")).note, QStringLiteral("old and new!"));
}

TEST(NoteRebaseTest, TypingSinceTheLastStoredNoteIsLaidOntoTheNewOne)
{
    using InspectorRules::NoteRebase;
    using InspectorRules::rebaseNote;
    struct Row {
        const char* what;
        QString base, draft, stored;
        NoteRebase expected;
    };
    const QList<Row> rows{
        {"the draft already says it (its own echo)", "ab", "abc", "abc", {"abc", false}},
        {"the draft says it but for its spacing", "ab", "abc  ", "abc", {"abc  ", false}},
        {"nothing typed since: the new note", "ab", "ab", "xyz", {"xyz", false}},
        {"nothing typed since, cleared elsewhere", "ab", "ab", "", {"", false}},
        {"typed at the end, changed at the start", "fair", "fair, May", "The fair", {"The fair, May", true}},
        {"typed at the start, changed at the end", "fair", "A fair", "fair!", {"A fair!", true}},
        {"typed where the other typed: after it", "fair", "fair I", "fair you", {"fair you I", true}},
        {"trailing space kept on a new note", "fair", "fair ", "Bought", {"Bought ", false}},
        {"both changed the same words", "red chair", "blue chair", "green chair", {"green chair\nblue", true}},
        {"a deletion beside a change elsewhere", "red chair", "chair", "a red chair", {"a chair", true}},
        {"a deletion over a changed stretch", "red chair", "chair", "green chair", {"green chair", false}},
        {"typed into a note cleared elsewhere", "fair", "fair, May", "", {", May", true}},
        {"typed into an empty note, written elsewhere", "", "mine", "theirs", {"theirsmine", true}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(rebaseNote(row.base, row.draft, row.stored), row.expected)
            << rebaseNote(row.base, row.draft, row.stored).text.toStdString();
    }
    // The cursor keeps its place in the text around the change.
    EXPECT_EQ(InspectorRules::followCursor("fair ", "Bought ", 5), 7);
    EXPECT_EQ(InspectorRules::followCursor("the fair", "the red fair", 2), 2);
    EXPECT_EQ(InspectorRules::followCursor("abc", "aXYc", 2), 3);
}

}   // namespace
}   // namespace tallowpin::test
