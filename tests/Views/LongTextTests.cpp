#include "InspectorFixture.h"

#include "App/PostActions.h"
#include "Views/Library/MenuFactory.h"

#include <QAction>
#include <QMenu>

namespace tallowpin {
namespace {

using test::InspectorFixture;

class LongTextTest : public InspectorFixture {
protected:
    static QAction* item(const QMenu& menu, const QString& title)
    {
        for (QAction* action : menu.actions())
            if (action->text() == title)
                return action;
        return nullptr;
    }

    // A text just over the bound the list cuts at, in words with accents, ending in a marker word and
    // a trailing short link (which the shown and copied texts leave out).
    static QString longText()
    {
        QString text;
        const QString words = QStringLiteral("caf\u00e9 light studio \u65e5\u672c ");
        while (text.toUtf8().size() < Bookmark::cutTextAbove)
            text += words.repeated(4096);
        return text + QStringLiteral("lastword https://t.co/abc");
    }
};

TEST_F(LongTextTest, TheListHoldsALongTextCutWhileTheInspectorAndCopyTextGetItWhole)
{
    const QString text = longText();
    const QString clean = Bookmark::withoutTrailingLinks(text);
    Bookmark post = bare(QStringLiteral("long"), text);
    show({post, bare(QStringLiteral("short"))});

    // The loaded row holds the text's beginning alone, and says so.
    const qsizetype row = state->rowOfBookmark(post.id);
    ASSERT_GE(row, 0);
    const Bookmark loaded = state->bookmarks().at(row);
    EXPECT_TRUE(loaded.textCut);
    EXPECT_LE(loaded.text.toUtf8().size(), Bookmark::cutTextKeeps);
    EXPECT_TRUE(text.startsWith(loaded.text));
    EXPECT_FALSE(state->bookmarks().at(state->rowOfBookmark(QStringLiteral("short"))).textCut);

    // "Copy Text" copies the whole text as stored, without its trailing link.
    const auto menu = MenuFactory::bookmarkMenu(*state, loaded);
    item(*menu, QStringLiteral("Copy Text"))->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return !platform.copiedTexts.isEmpty(); }, 20000));
    EXPECT_EQ(platform.copiedTexts, QStringList{clean});

    // The inspector shows the whole text once it is read, and keeps it through a refresh of the row.
    makePanel();
    state->setSelectedIds({post.id});
    focus(post.id);
    ASSERT_TRUE(content());
    ASSERT_TRUE(test::waitUntil([&] { return !content()->bookmark().textCut; }, 20000));
    EXPECT_EQ(content()->bookmark().text, text);
    EXPECT_EQ(labelText(QStringLiteral("postText")), clean);
    await(state->posts().setNote(post.id, QStringLiteral("a note")));
    settle();
    EXPECT_TRUE(state->bookmarks().at(state->rowOfBookmark(post.id)).textCut);
    EXPECT_EQ(content()->bookmark().note, std::optional<QString>(QStringLiteral("a note")));
    EXPECT_FALSE(content()->bookmark().textCut);
    EXPECT_EQ(labelText(QStringLiteral("postText")), clean);

    // Another post and back: the short one as loaded, the long one whole again.
    focus(QStringLiteral("short"));
    EXPECT_EQ(labelText(QStringLiteral("postText")), QStringLiteral("A plain post about chairs"));
    focus(post.id);
    ASSERT_TRUE(test::waitUntil([&] { return !content()->bookmark().textCut; }, 20000));
    EXPECT_EQ(labelText(QStringLiteral("postText")), clean);

    // A post that is not cut is copied as it is loaded, without a read.
    const auto shortMenu =
        MenuFactory::bookmarkMenu(*state, state->bookmarks().at(state->rowOfBookmark(QStringLiteral("short"))));
    item(*shortMenu, QStringLiteral("Copy Text"))->trigger();
    EXPECT_EQ(platform.copiedTexts, (QStringList{clean, QStringLiteral("A plain post about chairs")}));
}

}   // namespace
}   // namespace tallowpin
