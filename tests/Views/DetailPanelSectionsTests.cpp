/*
 * Tests the inspector's rules in two layers. The first group calls plain functions with values
 * built by hand, covering aspect ratios, addresses, counts, captions, dates, text clamping and
 * symbol names, with no panel involved. The second shows posts in a real panel, focuses them,
 * clicks tiles and buttons, and reads the result from the viewer state or the platform's list of
 * opened addresses. There a post must be shown and the panel made before focus() can bring it up.
 */
#include "InspectorFixture.h"

#include "Views/Components/StatLabel.h"
#include "Views/Details/DetailContentParts.h"
#include "Views/Details/InspectorRules.h"
#include "Views/IconMap.h"
#include "Views/Details/InspectorWidgets.h"

#include <QAbstractButton>
#include <QMenu>

namespace tallowpin {
namespace {

using test::InspectorFixture;
namespace Rules = InspectorRules;

// The url argument is only the last part of the address. Two calls with the same arguments give
// equal items.
MediaItem media(const QString& type, const QString& url, std::optional<qint64> width, std::optional<qint64> height)
{
    // Remote addresses on a literal address are never fetched, so no test reaches the network.
    return test::mediaItem(type, QStringLiteral("https://192.0.2.1/") + url, width, height);
}

TEST(InspectorRulesTest, MediaTilesAndTheViewerIndex)
{
    EXPECT_DOUBLE_EQ(Rules::tileAspect(media("photo", "a", 1200, 600)), 2.0);
    // A side that is zero, negative or missing gives no usable ratio, and the tile falls back to
    // 4:3.
    for (const MediaItem& item : {media("photo", "b", 0, 600), media("photo", "c", 1200, std::nullopt),
                                  media("photo", "d", -5, 10), media("photo", "e", std::nullopt, std::nullopt)})
        EXPECT_DOUBLE_EQ(Rules::tileAspect(item), 4.0 / 3.0) << item.url.toStdString();

    EXPECT_TRUE(Rules::hasPlayBadge(media("video", "v", 1, 1)));
    EXPECT_TRUE(Rules::hasPlayBadge(media("animated_gif", "g", 1, 1)));
    EXPECT_FALSE(Rules::hasPlayBadge(media("photo", "p", 1, 1)));

    Bookmark post;
    // The same item stands at places 0 and 2. The lookup goes by value, so either one gives 0, and
    // an item that is not in the post gives no index at all.
    const MediaItem twin = media("photo", "same", 1, 1);
    post.media = {twin, media("video", "v", 1, 1), twin};
    EXPECT_EQ(Rules::viewerIndex(post, twin), 0) << "the first equal item";
    EXPECT_EQ(Rules::viewerIndex(post, post.media[1]), 1);
    EXPECT_EQ(Rules::viewerIndex(post, media("photo", "absent", 1, 1)), std::nullopt);
}

TEST(InspectorRulesTest, ProfileAddressesAndCounts)
{
    EXPECT_EQ(Rules::profileURL(QStringLiteral("someone")), QUrl(QStringLiteral("https://x.com/someone")));
    EXPECT_EQ(Rules::profileURL(QString()), QUrl(QStringLiteral("https://x.com/")));
    // A handle is one path segment, whatever it holds.
    const std::optional<QUrl> odd = Rules::profileURL(QStringLiteral("a/../b?c#d @e"));
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->host(), QStringLiteral("x.com"));
    // The encoded form is compared because a decoded path would hide the difference. The slashes
    // become %2F, so the two dots cannot climb a level, and ? and # become %3F and %23, so they
    // start neither a query nor a fragment.
    EXPECT_EQ(odd->path(QUrl::FullyEncoded), QStringLiteral("/a%2F..%2Fb%3Fc%23d%20%40e"));
    EXPECT_FALSE(odd->hasQuery());
    EXPECT_FALSE(odd->hasFragment());

    Bookmark post;
    post.likes = 1200;
    // Views that are unset add no entry, while zero views are a known count and add a fourth one.
    EXPECT_EQ(Rules::stats(post).size(), 3);
    post.views = 0;
    const QList<Rules::Stat> four = Rules::stats(post);
    ASSERT_EQ(four.size(), 4);
    EXPECT_EQ(four[3], (Rules::Stat{QStringLiteral("eye"), 0}));

    EXPECT_EQ(Rules::authorName(Author{}), QStringLiteral("Unknown"));
    EXPECT_EQ(Rules::handleText(QString()), QStringLiteral("@"));
}

TEST(InspectorRulesTest, TheExpandButtonCountsPerceivedCharacters)
{
    // Each of these is one character on screen and several code units.
    for (const QString& unit : {QStringLiteral("e\u0301"), QStringLiteral("\U0001F469\u200D\U0001F4BB"),
                                QStringLiteral("\U0001F1EF\U0001F1F5")}) {
        // The limit counts what a reader sees as one character. The accented letter takes 2 code
        // units, the joined emoji 5 and the flag 4, so 260 of them are 520, 1300 and 1040 units
        // and still offer no button.
        EXPECT_FALSE(Rules::offersExpand(unit.repeated(260))) << unit.toStdString();
        EXPECT_TRUE(Rules::offersExpand(unit.repeated(261))) << unit.toStdString();
    }
    // 260 is the last length without a button, and 261 the first with one.
    EXPECT_FALSE(Rules::offersExpand(QString(260, QLatin1Char('x'))));
    EXPECT_TRUE(Rules::offersExpand(QString(261, QLatin1Char('x'))));
}

TEST(InspectorRulesTest, CategoryDisplayCaptionAndMetaRows)
{
    const Category design{QStringLiteral("design"),
                          QStringLiteral("Design"),
                          QStringLiteral("folder"),
                          QStringLiteral("#112233"),
                          false,
                          0,
                          std::nullopt};
    Bookmark post;
    post.categoryId = QStringLiteral("gone");   // names no loaded category
    for (EnrichmentStatus status :
         {EnrichmentStatus::pending, EnrichmentStatus::processing, EnrichmentStatus::failed}) {
        post.status = status;
        // An unknown category reads as still being worked on for each status in this loop, a
        // failed one included. Only a finished post says that it has no category.
        EXPECT_EQ(Rules::categoryDisplay(post, {design}).text, QStringLiteral("Categorizing…"));
    }
    post.status = EnrichmentStatus::done;
    EXPECT_EQ(Rules::categoryDisplay(post, {design}).text, QStringLiteral("Uncategorized"));
    post.categoryId = QStringLiteral("design");
    // Once the id matches a loaded category, that category is returned.
    EXPECT_EQ(Rules::categoryDisplay(post, {design}).category, design);

    // No source is set yet, and the caption then uses the same symbol as for a category chosen by
    // AI.
    EXPECT_EQ(Rules::captionSymbol(post), QStringLiteral("sparkles"));
    post.categorySource = QStringLiteral("manual");
    EXPECT_EQ(Rules::captionSymbol(post), QStringLiteral("hand.point.up.left.fill"));

    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // Built in local time, so the expected text is the same in whatever time zone the test runs.
    post.capturedAt = QDateTime(QDate(2024, 6, 1), QTime(14, 5), Qt::LocalTime);
    // A post without a creation date or language gets the saved row alone.
    EXPECT_EQ(Rules::metaRows(post, us),
              (QList<Rules::MetaRow>{{QStringLiteral("Saved"), QStringLiteral("Jun 1, 2024, 2:05 PM")}}));
    post.createdAt = QDateTime(QDate(2023, 12, 24), QTime(9, 30), Qt::LocalTime);
    post.lang = QStringLiteral("pt");
    // With all three values set the posted date comes first and the language last. The dates
    // follow the locale passed in, and the language code is put in capitals.
    const QList<Rules::MetaRow> rows = Rules::metaRows(post, QLocale(QLocale::German, QLocale::Germany));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], (Rules::MetaRow{QStringLiteral("Posted"), QStringLiteral("24. Dez. 2023, 09:30")}));
    EXPECT_EQ(rows[2], (Rules::MetaRow{QStringLiteral("Language"), QStringLiteral("PT")}));
}

TEST(InspectorRulesTest, ClampingKeepsWholeLinesAndMarksTheCut)
{
    const QFont font = QApplication::font();
    QStringList lines;
    for (int i = 1; i <= 10; ++i)
        lines.append(QStringLiteral("line %1").arg(i));
    // Ten lines against a limit of six keep the first five unchanged, and the sixth gets the
    // ellipsis that marks the cut.
    const ClampedText ten = clampLines(lines.join(QLatin1Char('\n')), font, 300, 6);
    EXPECT_TRUE(ten.truncated);
    EXPECT_EQ(ten.text, lines.mid(0, 5).join(QLatin1Char('\n')) + QStringLiteral("\nline 6…"));
    // Exactly six lines fit the limit, so the text comes back unchanged and without an ellipsis.
    const ClampedText six = clampLines(lines.mid(0, 6).join(QLatin1Char('\n')), font, 300, 6);
    EXPECT_FALSE(six.truncated);
    EXPECT_EQ(six.text, lines.mid(0, 6).join(QLatin1Char('\n')));

    // A long paragraph is cut inside its sixth line, which ends in the ellipsis within the width.
    const QString longText = QStringLiteral("word ").repeated(20000);
    // The text is one paragraph of 100000 characters without a break. The clamped result puts a
    // line break at each wrap, which is why splitting it gives six lines.
    const ClampedText cut = clampLines(longText, font, 200, 6);
    EXPECT_TRUE(cut.truncated);
    const QStringList shown = cut.text.split(QLatin1Char('\n'));
    ASSERT_EQ(shown.size(), 6);
    EXPECT_TRUE(shown.last().endsWith(QStringLiteral("…")));
    // The extra half pixel allows for fractional glyph widths.
    EXPECT_LE(QFontMetricsF(font).horizontalAdvance(shown.last()), 200.5);
}

TEST(InspectorRulesTest, EverySymbolTheDetailsDrawHasAGlyph)
{
    // Symbols are named by plain strings, so a misspelt name would still compile. A symbol newly
    // used in the details has to be added to this list to be covered.
    for (const char* symbol : {"square.stack.3d.up.fill", "square.text.square", "play.circle.fill", "translate",
                               "arrow.up.right", "heart", "arrow.2.squarepath", "bubble.right", "eye",
                               "chevron.up.chevron.down", "hand.point.up.left.fill", "sparkles", "doc.on.doc"})
        EXPECT_TRUE(IconMap::isKnown(QString::fromLatin1(symbol))) << symbol;
}

class DetailPanelSections : public InspectorFixture {};

TEST_F(DetailPanelSections, TilesOpenTheViewerOnTheirItemAndOnlyMovingMediaCarryTheBadge)
{
    Bookmark post = bare("m");
    // The three items cover a usable ratio, a width of zero and a square.
    post.media = {media("photo", "1", 1200, 600), media("video", "2", 0, 10), media("animated_gif", "3", 100, 100)};
    post.media[0].localPath = folder.filePath(QStringLiteral("missing.jpg"));   // no file: the placeholder
    show({post});
    makePanel();
    focus(QStringLiteral("m"));
    const QList<MediaTile*> tiles = panel->findChildren<MediaTile*>(QStringLiteral("mediaTile"));
    ASSERT_EQ(tiles.size(), 3);
    // The first tile has a ratio of 2, so 298 wide gives 149 high. The second falls back to 4:3,
    // so 300 wide gives 225.
    EXPECT_EQ(tiles[0]->heightForWidth(298), 149);
    EXPECT_EQ(tiles[1]->heightForWidth(300), 225);

    QTest::mouseClick(tiles[2], Qt::LeftButton);
    ASSERT_TRUE(state->viewer());
    // The target holds the post's id and the place of the clicked tile in its media, counted from
    // 0.
    EXPECT_EQ(*state->viewer(), (ViewerTarget{QStringLiteral("m"), 2}));
    QTest::mouseClick(tiles[0], Qt::LeftButton);
    EXPECT_EQ(state->viewer()->mediaIndex, 0) << "a tile without its file still opens the viewer";
    render(QStringLiteral("inspector-media-light"));
}

TEST_F(DetailPanelSections, AuthorAndQuotedPostOpenOnlyWebAddresses)
{
    struct Case {
        const char* url;
        bool opens;
    };
    const QList<Case> cases{{"https://x.com/q/status/1", true},
                            {"file:///etc/passwd", false},
                            {"javascript:alert(1)", false},
                            {"not a url", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // The distance from the start of the list gives each case its own id, from q0 to q3. This
        // works only because the loop takes each case by reference.
        Bookmark post = bare(QStringLiteral("q%1").arg(&c - cases.data()));
        post.author = Author{std::nullopt, QString(), QString(), std::nullopt};
        post.quoted =
            QuotedTweet{QStringLiteral("q"), QString::fromLatin1(c.url), QStringLiteral("<b>quoted</b>"),
                        Author{std::nullopt, QStringLiteral("Quoter"), QString(), std::nullopt}, std::nullopt};
        show({post});
        // The panel from the first case is kept for the others, which also shows that it takes on
        // each new post.
        if (!panel)
            makePanel();
        focus(post.id);
        EXPECT_EQ(labelText(QStringLiteral("authorName")), QStringLiteral("Unknown"));
        // The post's own author hides an empty handle, while the quoted post still shows a bare @
        // sign.
        EXPECT_FALSE(shown(QStringLiteral("authorHandle")));
        EXPECT_EQ(labelText(QStringLiteral("quotedHandle")), QStringLiteral("@"));
        EXPECT_EQ(labelText(QStringLiteral("quotedText")), QStringLiteral("<b>quoted</b>"));

        // The record of opened addresses grows with every click, so it is emptied before each one
        // to count that click alone.
        platform.openedUrls.clear();
        QTest::mouseClick(find<QWidget>(QStringLiteral("quoted")), Qt::LeftButton);
        EXPECT_EQ(platform.openedUrls.size(), c.opens ? 1 : 0);
        // The empty handle: the site's root page.
        platform.openedUrls.clear();
        find<QAbstractButton>(QStringLiteral("profileButton"))->click();
        EXPECT_EQ(platform.openedUrls, (QList<QUrl>{QUrl(QStringLiteral("https://x.com/"))}));
    }
}

TEST_F(DetailPanelSections, CountsAndTheBannerWithoutALanguage)
{
    Bookmark post = bare("p");
    // The post has a translation but no language of its own, which the banner shows as a question
    // mark.
    post.translatedText = QStringLiteral("Çeviri");
    post.translatedLang = QStringLiteral("tr");
    post.views = 0;
    show({post});
    // The switch and the target language are set before the panel is made and match the stored
    // translation, so the banner has something to show.
    state->setTranslateEnabled(true);
    state->setTranslateTarget(QStringLiteral("tr"));
    makePanel();
    focus(QStringLiteral("p"));
    EXPECT_EQ(labelText(QStringLiteral("bannerLabel")), QStringLiteral("Translated from ?"));
    EXPECT_EQ(find<QWidget>(QStringLiteral("stats"))->findChildren<StatLabel*>().size(), 4);

    // The switch off: neither banner nor row, whatever is stored.
    state->setTranslateEnabled(false);
    // Focus goes to an id that no shown post has and then back, so the panel takes up the post
    // again with the switch off.
    focus(QStringLiteral("elsewhere"));
    focus(QStringLiteral("p"));
    EXPECT_FALSE(shown(QStringLiteral("translationBanner")));
    EXPECT_FALSE(shown(QStringLiteral("translatingRow")));
    // With translation off the original text is shown, although the translated one is still
    // stored.
    EXPECT_EQ(labelText(QStringLiteral("postText")), QStringLiteral("A plain post about chairs"));
}

}   // namespace
}   // namespace tallowpin
