#include "CardsFixture.h"

#include "Views/Library/BookmarkRowDelegate.h"
#include "Views/Library/CardGeometry.h"
#include "Views/Library/ShapedText.h"

#include <QImage>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QThread>

#include <algorithm>
#include <functional>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

class CardGeometryTest : public CardsFixture {};

TEST_F(CardGeometryTest, MediaHeightFollowsTheFirstItemWithinItsBounds)
{
    struct Case {
        int width, height;
        double expected;
    };
    const Case cases[] = {
        {1200, 400, 110},                // 100 raised
        {400, 1200, 440},                // 900 lowered
        {600, 600, 300},  {0, 0, 225},   // no size: 4:3
        {800, 0, 225},    {-4, 3, 225},
    };
    for (const Case& c : cases) {
        Bookmark p = photoPost(QStringLiteral("p"), 1, 1);
        p.media[0].width = c.width == 0 ? std::nullopt : std::optional<qint64>(c.width);
        p.media[0].height = c.height == 0 ? std::nullopt : std::optional<qint64>(c.height);
        EXPECT_DOUBLE_EQ(CardGeometry::mediaHeight(p, 300), c.expected) << c.width << "x" << c.height;
    }
    EXPECT_EQ(CardGeometry::mediaHeight(post(QStringLiteral("t")), 300), 0);
    // Only the first item counts.
    Bookmark two = photoPost(QStringLiteral("p"), 600, 600);
    two.media.append(photoPost(QStringLiteral("q"), 400, 1200).media.first());
    EXPECT_DOUBLE_EQ(CardGeometry::mediaHeight(two, 300), 300);
}

// The image is decoded at the size the card shows it: covering the media box, in steps of 64, never
// beyond 700 points.
TEST_F(CardGeometryTest, ThumbnailSizeIsTheImageAsTheCardShowsIt)
{
    struct Case {
        const char* what;
        Bookmark post;
        double width;
        double expected;
    };
    const Case cases[] = {
        {"no media", post(QStringLiteral("a")), 300, 0},
        {"4:3 fits the box: 300 × 225", photoPost(QStringLiteral("b"), 800, 600), 300, 320},
        {"1:1 at 339: 339 × 339", photoPost(QStringLiteral("c"), 1000, 1000), 339, 384},
        {"3:4 taller than the box: 300 × 400", photoPost(QStringLiteral("d"), 600, 800), 300, 448},
        {"1:2 cut at 440: shown 300 × 600", photoPost(QStringLiteral("e"), 500, 1000), 300, 640},
        {"1:10 cut at 440: at most 700", photoPost(QStringLiteral("f"), 100, 1000), 300, 700},
        {"10:1 in the 110 box: shown 1100 × 110, at most 700", photoPost(QStringLiteral("g"), 1000, 100), 300, 700},
        {"3:1 in the 110 box: shown 330 × 110", photoPost(QStringLiteral("h"), 900, 300), 300, 384},
        {"no size: 4:3", photoPost(QStringLiteral("i"), 0, 0), 300, 320},
        {"no width", photoPost(QStringLiteral("j"), 800, 600), 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CardGeometry::thumbnailPoints(c.post, c.width), c.expected) << c.what;
}

TEST_F(CardGeometryTest, CardIsMediaTextAndFooterStacked)
{
    CardGeometry geometry;
    const double line = CardGeometry::textLineHeight();
    const QString longText = QString(QStringLiteral("word ")).repeated(400);

    // Text only: up to nine lines.
    const auto textOnly = geometry.layout(post(QStringLiteral("a"), longText), 300);
    EXPECT_EQ(textOnly.textLines, 9);
    EXPECT_TRUE(textOnly.media.isEmpty());
    EXPECT_DOUBLE_EQ(textOnly.text.top(), 10);
    EXPECT_DOUBLE_EQ(textOnly.height, std::ceil(10 + 9 * line + 8 * 2.5 + 40));   // whole points
    // Cut text ends with an ellipsis on its last line.
    EXPECT_TRUE(geometry.text(post(QStringLiteral("a"), longText), 300).lines.last().endsWith(QChar(0x2026)));
    // A text too long to shape at all is cut the same way.
    const QString huge = QString(QStringLiteral("x ")).repeated(50000);
    const CardGeometry::TextBlock hugeBlock = CardGeometry::measure(huge, 276, 9);
    EXPECT_EQ(hugeBlock.lines.size(), 9);
    EXPECT_TRUE(hugeBlock.lines.last().endsWith(QChar(0x2026)));
    // A text that just fits is not cut.
    const CardGeometry::TextBlock fits = CardGeometry::measure(QStringLiteral("one two"), 276, 1);
    EXPECT_EQ(fits.lines, QStringList{QStringLiteral("one two")});

    // Under media: three lines at most.
    const auto withMedia = geometry.layout(photoPost(QStringLiteral("b"), 600, 600, longText), 300);
    EXPECT_EQ(withMedia.textLines, 3);
    EXPECT_EQ(withMedia.media, QRectF(0, 0, 300, 300));
    EXPECT_DOUBLE_EQ(withMedia.height, std::ceil(300 + 10 + 3 * line + 2 * 2.5 + 40));

    // A short text takes one line and is not cut.
    const auto shortText = geometry.text(post(QStringLiteral("c"), QStringLiteral("Hello")), 300);
    EXPECT_EQ(shortText.lines, QStringList{QStringLiteral("Hello")});

    // No text (or only a trailing short link): the footer follows the media directly, or stands alone.
    const auto bare = geometry.layout(photoPost(QStringLiteral("d"), 600, 600, QStringLiteral("https://t.co/x")), 300);
    EXPECT_TRUE(bare.text.isEmpty());
    EXPECT_DOUBLE_EQ(bare.footer.top(), 300);
    EXPECT_DOUBLE_EQ(bare.height, 340);
    EXPECT_DOUBLE_EQ(geometry.layout(post(QStringLiteral("e"), QString()), 300).height, 40);

    // The buttons over the media: the circle at the top leading corner, the hover button trailing.
    EXPECT_DOUBLE_EQ(bare.selectionCircle.left(), 8);
    EXPECT_EQ(bare.hoverButton, QRectF(300 - 8 - 24, 8, 24, 24));
}

TEST_F(CardGeometryTest, MeasuredTextFollowsAChangedPost)
{
    CardGeometry geometry(4);
    Bookmark p = post(QStringLiteral("a"), QStringLiteral("short"));
    EXPECT_EQ(geometry.layout(p, 300).textLines, 1);
    p.text = QString(QStringLiteral("word ")).repeated(100);   // refreshed in place with a longer text
    EXPECT_GT(geometry.layout(p, 300).textLines, 1);
    p.media = photoPost(QStringLiteral("a")).media;   // media now: three lines at most
    EXPECT_EQ(geometry.layout(p, 300).textLines, 3);
    // A narrower column wraps sooner.
    EXPECT_GE(geometry.layout(post(QStringLiteral("n"), QString(QStringLiteral("word ")).repeated(10)), 120).textLines,
              2);
}

// The lines kept for a post are those of its text as it stands: a text refreshed in place to one of
// the same length, or to one that ends in a short link, gives its own lines, and the link is left out
// whether the lines were made a moment ago or are made afresh.
TEST_F(CardGeometryTest, KeptLinesAreThoseOfThePostsTextAsItStands)
{
    CardGeometry geometry(4);
    Bookmark p = post(QStringLiteral("a"), QStringLiteral("first words"));
    ASSERT_EQ(geometry.text(p, 300).lines, QStringList{QStringLiteral("first words")});
    p.text = QStringLiteral("other words");
    EXPECT_EQ(geometry.text(p, 300).lines, QStringList{QStringLiteral("other words")});
    p.text = QStringLiteral("other words https://t.co/abc123");
    EXPECT_EQ(geometry.text(p, 300).lines, QStringList{QStringLiteral("other words")});
    EXPECT_EQ(geometry.text(p, 300).lines, QStringList{QStringLiteral("other words")});
    p.text = QStringLiteral("https://t.co/abc123");
    EXPECT_TRUE(geometry.text(p, 300).lines.isEmpty());
    EXPECT_EQ(geometry.layout(p, 300).textLines, 0);
}

// The post's own line breaks break the card's lines (a blank line between paragraphs included), in the
// height and in the lines drawn alike.
TEST_F(CardGeometryTest, LineBreaksOfThePostBreakTheCardsLines)
{
    const struct {
        const char* label;
        const char* text;
        int maxLines;
        QStringList lines;
    } cases[] = {
        {"paragraphs", "Easy for once.\n\nThe science", 9, {"Easy for once.", "", "The science"}},
        {"one break", "ship it\nReleased v2.0", 9, {"ship it", "Released v2.0"}},
        {"carriage returns", "ship it\r\nReleased v2.0", 9, {"ship it", "Released v2.0"}},
        {"trailing break", "done\n", 9, {"done"}},
        {"cut at a break", "one\ntwo\nthree\nfour", 2, {"one", QStringLiteral("two") + QChar(0x2026)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const CardGeometry::TextBlock block = CardGeometry::measure(QString::fromUtf8(c.text), 276, c.maxLines);
        EXPECT_EQ(block.lines, c.lines);
        const double n = double(c.lines.size());
        EXPECT_DOUBLE_EQ(block.height, n * CardGeometry::textLineHeight() + (n - 1) * CardGeometry::textLineSpacing);
    }
}

// While a selection exists the circle shows at its corner on every card: a card without media starts
// its text (or its footer) below it; a card with media keeps its layout, the circle lying on the media.
TEST_F(CardGeometryTest, CirclesShownPushTheContentOfCardsWithoutMediaBelowTheCircle)
{
    CardGeometry geometry;
    const Bookmark textOnly = post(QStringLiteral("t"), QStringLiteral("Marathon training, week three"));
    const Bookmark bare = post(QStringLiteral("b"), QString());
    const Bookmark photo = photoPost(QStringLiteral("p"), 600, 600, QStringLiteral("Marathon"));
    const auto plain = geometry.layout(textOnly, 300);
    const auto circled = geometry.layout(textOnly, 300, true);
    EXPECT_DOUBLE_EQ(plain.text.top(), 10);
    EXPECT_GE(circled.text.top(), circled.selectionCircle.bottom());
    EXPECT_EQ(circled.selectionCircle, plain.selectionCircle);
    EXPECT_DOUBLE_EQ(circled.height - plain.height,
                     std::ceil(10 + CardGeometry::circleClearance() + plain.text.height() + 40)
                         - std::ceil(10 + plain.text.height() + 40));
    EXPECT_GE(geometry.layout(bare, 300, true).avatar.top(), circled.selectionCircle.bottom());
    EXPECT_EQ(geometry.layout(photo, 300, true).text, geometry.layout(photo, 300).text);
}

}   // namespace

namespace {

QImage drawnBlock(const CardGeometry::TextBlock& block)
{
    QImage image(320, 220, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::black);
    CardGeometry::draw(painter, block, QPointF(12.5, 10.25),
                       CardGeometry::textLineHeight() + CardGeometry::textLineSpacing);
    return image;
}

}   // namespace

// The glyphs kept from the layout draw exactly what drawing each line's string draws, the line cut
// with "…" included; texts with right-to-left characters keep only their strings.
TEST_F(CardGeometryTest, ShapedLinesDrawAsTheirStrings)
{
    struct Case {
        const char* name;
        QString text;
        int maxLines;
        bool shaped;
    };
    const Case cases[] = {
        {"latin, wrapped",
         QStringLiteral("A fairly long line of text AV To ffi fl that wraps around the card width, twice over."), 3,
         true},
        {"cut with an ellipsis", QString(QStringLiteral("word ")).repeated(80), 3, true},
        {"paragraphs", QStringLiteral("First line\nsecond paragraph\r\n\nthird after a gap"), 9, true},
        {"japanese and emoji",
         QStringLiteral("日本語のテキストはここにあります。とても長い文章で、カードの幅で折り返されます 😀 mixed"), 3,
         true},
        {"right to left",
         QStringLiteral("مرحبا بالعالم hello world mixed english words שלום עולם and more text to wrap"), 3, false},
    };
    for (const Case& c : cases) {
        const CardGeometry::TextBlock block =
            CardGeometry::measure(c.text, 276, c.maxLines, CardGeometry::textLineSpacing, true);
        ASSERT_FALSE(block.lines.isEmpty()) << c.name;
        EXPECT_EQ(block.shaped.size() == block.lines.size(), c.shaped) << c.name;
        // The same block without its glyphs is drawn from its strings.
        CardGeometry::TextBlock strings = block;
        strings.shaped.clear();
        EXPECT_EQ(drawnBlock(block), drawnBlock(strings)) << c.name;
        // Measuring with or without the glyphs gives the same lines.
        EXPECT_EQ(CardGeometry::measure(c.text, 276, c.maxLines).lines, block.lines) << c.name;
    }
}

namespace {

// A line's glyphs as drawn: the face, the glyph and its place from the line's origin at the baseline,
// in the order of their places.
struct PlacedGlyph {
    QString face;
    quint32 glyph = 0;
    double x = 0;
    double y = 0;
    bool operator==(const PlacedGlyph&) const = default;
};

[[maybe_unused]] void PrintTo(const PlacedGlyph& glyph, std::ostream* out)
{
    *out << glyph.face.toStdString() << ":" << glyph.glyph << "@" << glyph.x * 64 << "," << glyph.y * 64;
}

std::vector<PlacedGlyph> placed(const CardGeometry::ShapedLine& line)
{
    std::vector<PlacedGlyph> out;
    for (const QGlyphRun& run : line.runs) {
        const QString face = run.rawFont().familyName() + QLatin1Char('/') + run.rawFont().styleName();
        for (qsizetype i = 0; i < run.glyphIndexes().size(); ++i)
            out.push_back({face, run.glyphIndexes()[i], run.positions()[i].x(), run.positions()[i].y() - line.ascent});
    }
    std::sort(out.begin(), out.end(), [](const PlacedGlyph& a, const PlacedGlyph& b) {
        return std::tie(a.x, a.glyph, a.face) < std::tie(b.x, b.glyph, b.face);
    });
    return out;
}

// Posts of words as the library's are, with a break now and then.
QString generatedText(std::uint32_t seed, int length)
{
    static const QStringList words =
        QStringLiteral(
            "the a of and to in is for on with this that design type font poster layout grid colour palette brand "
            "logo identity motion animation render shader light shadow texture material interior chair table lamp "
            "architecture concrete timber house garden city street photo film camera lens portrait landscape "
            "well-known state-of-the-art re-release e-mail 2026 10:30 (draft) \"quoted\" end. why? yes! a/b/c")
            .split(QLatin1Char(' '));
    QString text;
    std::uint32_t state = seed * 2654435761u + 1;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    while (text.size() < length) {
        if (!text.isEmpty())
            text += next() % 25 == 0 ? QStringLiteral("\n")
                : next() % 9 == 0    ? QStringLiteral("  ")
                                     : QStringLiteral(" ");
        text += words[int(next() % std::uint32_t(words.size()))];
    }
    return text;
}

}   // namespace

// A card's text shaped once and broken into lines at each new width shows what the toolkit's own
// layout of the text shows at that width: the same lines, the same last line cut with "…", the same
// glyphs at the same places. Texts it does not follow (right to left, joined emoji, combining
// marks) are not kept, and are laid out by the toolkit.
TEST_F(CardGeometryTest, ATextShapedOnceBreaksAtEveryWidthAsTheToolkitLaysItOut)
{
    // `kept`: the text is shaped once; `mostly`: and most widths are told from it (texts with
    // special spaces or two scripts cut their last line through the toolkit more often, and lines of
    // fallback faces end more often where a glyph's ink is not known exactly).
    struct Case {
        const char* name;
        QString text;
        bool kept;
        bool mostly = true;
    };
    QList<Case> cases = {
        {"plain", QStringLiteral("Marathon training, week three: the long run went well."), true},
        {"long words",
         QStringLiteral("Pneumonoultramicroscopicsilicovolcanoconiosis and Donaudampfschifffahrtsgesellschaftskapitän "
                        "walk into https://example.com/a/very/long/path/that/does/not/end?query=1&other=2"),
         true},
        {"several spaces", QStringLiteral("two  spaces,   three,     five and   leading words   with gaps    "), true},
        {"leading spaces", QStringLiteral("   indented start of a post that wraps over a few lines of the card"), true},
        {"hyphens and slashes",
         QStringLiteral("state-of-the-art well-known re-release a/b/c/d/e/f/g/h/i/j/k and—dashes—between–words"), true},
        {"paragraphs", QStringLiteral("First line\nsecond paragraph that is a little longer\r\n\n\nafter a gap\nlast"),
         true},
        {"no-break spaces",
         QStringLiteral("10\u00a0km in 45\u00a0min, then 5\u00a0km "
                        "more\u202fwith\u00a0no\u00a0break\u00a0between\u00a0these\u00a0words"),
         true, false},
        {"kerning", QStringLiteral("AVAVAV To Ty Yo LT Wa VA P. F, r. f) WAVY TOTAL AWAY Lorem ipsum dolor r/ L/ \\\\"),
         true},
        {"accents", QStringLiteral("Ça été très réussi, déjà vu à Zürich, Øresund, Łódź, Ærø, naïve façade"), true},
        {"cyrillic and greek",
         QStringLiteral("Привет, мир! Это длинный текст. Καλημέρα κόσμε, ένα μεγάλο κείμενο εδώ."), true, false},
        {"japanese",
         QStringLiteral(
             "日本語のテキストはここにあります。とても長い文章で、カードの幅で折り返されます。「引用」もあります。"),
         true, false},
        {"chinese",
         QStringLiteral(
             "这是一个很长的中文句子，用来测试换行是否正确，包括标点符号：逗号、句号。还有数字123和English。"),
         true, false},
        {"emoji", QStringLiteral("Great day 😀 at the beach 🌊🌊 with friends 🎉 and more words after them 🔥"), true},
        {"mixed scripts",
         QStringLiteral("Kyoto 京都 trip: 寺 temples, ramen 🍜 and 抹茶 matcha — Привет from Tokyo 東京"), true, false},
        {"joined emoji",
         QStringLiteral("Family 👨‍👩‍👧 and flags 🇯🇵🇵🇹 and a thumbs up 👍🏽 here"), false},
        {"combining marks", QStringLiteral("e\u0301 combining accents a\u0308 o\u0302 here"), false},
        {"right to left", QStringLiteral("مرحبا بالعالم hello world שלום עולם and more"), false},
        {"tab", QStringLiteral("a\tb tabbed text"), false},
    };
    for (std::uint32_t seed = 0; seed < 24; ++seed)
        cases.append({"generated", generatedText(seed, 60 + int(seed) * 37), true});

    const QFont font = CardGeometry::textFont();
    QList<double> widths;
    for (double width = 24; width <= 420; width += 1)
        widths.append(width);
    for (const double width : {33.3, 100.5, 150.25, 199.99, 276.015625, 276.5})
        widths.append(width);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(c.text.toStdString());
        const std::unique_ptr<ShapedText> kept = ShapedText::make(CardGeometry::keptText(c.text), font);
        ASSERT_EQ(kept != nullptr, c.kept);
        if (!kept)
            continue;
        for (const int maxLines : {3, 9}) {
            int told = 0;
            int whole = 0;   // widths at which the text is laid out whole (not cut short first)
            for (const double width : widths) {
                whole += c.text.size() <= CardGeometry::textRoom(width, maxLines) ? 1 : 0;
                const CardGeometry::TextBlock toolkit =
                    CardGeometry::measure(c.text, width, maxLines, CardGeometry::textLineSpacing, true);
                const std::optional<CardGeometry::TextBlock> shaped =
                    CardGeometry::measure(*kept, c.text.size(), width, maxLines);
                if (!shaped)
                    continue;
                ++told;
                ASSERT_EQ(shaped->lines, toolkit.lines) << "width " << width << ", " << maxLines << " lines";
                EXPECT_EQ(shaped->height, toolkit.height);
                ASSERT_EQ(shaped->shaped.size(), toolkit.shaped.size()) << "width " << width;
                for (qsizetype i = 0; i < toolkit.shaped.size(); ++i)
                    ASSERT_EQ(placed(shaped->shaped[i]), placed(toolkit.shaped[i]))
                        << "width " << width << ", line " << i;
            }
            // Most widths are told from the kept glyphs.
            if (c.mostly) {
                EXPECT_GE(told, whole * 3 / 4) << maxLines << " lines";
            } else if (whole > 0) {
                EXPECT_GT(told, 0) << maxLines << " lines";
            }
        }
    }
}

// Texts laid out ahead on other threads come out as those laid out here: the same lines, the same
// height, the same glyphs at the same places in this thread's face (runs are equal only in the same
// face), for posts with and without media, texts in the font's own face, in fallback faces, right to
// left, and cut short for their length; and a post refreshed after its text was laid out ahead gives
// the lines of its new text.
TEST_F(CardGeometryTest, TextsLaidOutAheadOnOtherThreadsAreThoseLaidOutHere)
{
    QStringList texts = {
        QStringLiteral("Marathon training, week three: the long run went well."),
        QStringLiteral("First line\nsecond paragraph that is a little longer\r\n\n\nafter a gap\nlast"),
        QStringLiteral("AVAVAV To Ty Yo LT Wa VA P. F, r. f) WAVY TOTAL AWAY Lorem ipsum dolor r/ L/ \\\\"),
        QStringLiteral("Ça été très réussi, déjà vu à Zürich, Øresund, Łódź, Ærø, naïve façade"),
        QStringLiteral("Привет, мир! Это длинный текст. Καλημέρα κόσμε, ένα μεγάλο κείμενο εδώ."),
        QStringLiteral("日本語のテキストはここにあります。とても長い文章で、カードの幅で折り返されます。"),
        QStringLiteral("Great day 😀 at the beach 🌊🌊 with friends 🎉 and more words after them 🔥"),
        QStringLiteral("مرحبا بالعالم hello world שלום עולם and more"),
        QStringLiteral("Pneumonoultramicroscopicsilicovolcanoconiosis walks into https://example.com/a/very/long/path"),
    };
    for (std::uint32_t seed = 0; seed < 30; ++seed)
        texts.append(generatedText(seed, 40 + int(seed * seed) * 5));
    QList<Bookmark> posts;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        posts.append(post(QStringLiteral("t%1").arg(i), texts[i]));
        posts.append(photoPost(QStringLiteral("m%1").arg(i), 800, 600, texts[i]));
    }
    std::vector<const Bookmark*> pointers;
    for (const Bookmark& p : posts)
        pointers.push_back(&p);
    for (const double width : {150.0, 233.5, 276.0, 301.25}) {
        SCOPED_TRACE(width);
        CardGeometry ahead;
        CardGeometry here;
        ahead.prepareTexts(pointers, width);
        for (const Bookmark& p : posts) {
            SCOPED_TRACE(p.text.toStdString());
            const CardGeometry::TextBlock& made = ahead.text(p, width);
            const CardGeometry::TextBlock& expected = here.text(p, width);
            ASSERT_EQ(made.lines, expected.lines);
            EXPECT_EQ(made.height, expected.height);
            ASSERT_EQ(made.shaped.size(), expected.shaped.size());
            for (qsizetype i = 0; i < made.shaped.size(); ++i) {
                EXPECT_TRUE(made.shaped[i].runs == expected.shaped[i].runs) << "line " << i;
                EXPECT_EQ(made.shaped[i].ascent, expected.shaped[i].ascent) << "line " << i;
            }
        }
    }
    CardGeometry geometry;
    geometry.prepareTexts(pointers, 276);
    Bookmark refreshed = posts.first();
    refreshed.text = QStringLiteral("other words");
    EXPECT_EQ(geometry.text(refreshed, 276).lines, QStringList{QStringLiteral("other words")});
}

// A card's text laid out ahead on another thread is taken by the geometry when its post is measured
// at that width, and is the text laid out here: the same lines, height and glyphs, drawn in this
// thread's font, the same pixels. A text with glyphs of a fallback font is left to this thread, and
// one laid out for another width, line count or text is not taken.
TEST_F(CardGeometryTest, ATextLaidOutAheadOnAnotherThreadIsTheTextLaidOutHere)
{
    const double width = 300;
    struct Case {
        const char* name;
        Bookmark post;
        bool laidOut;   // the other thread keeps it for the geometry
    };
    const Case cases[] = {
        {"latin, wrapped",
         post(QStringLiteral("a"),
              QStringLiteral("A fairly long line of text AV To ffi fl that wraps around the card width, twice over.")),
         true},
        {"cut with an ellipsis, under media",
         photoPost(QStringLiteral("b"), 800, 600, QString(QStringLiteral("word ")).repeated(80)), true},
        {"paragraphs", post(QStringLiteral("c"), QStringLiteral("First line\nsecond paragraph\r\n\nthird after a gap")),
         true},
        {"right to left: lines alone",
         post(QStringLiteral("d"),
              QStringLiteral("مرحبا بالعالم hello world mixed english words שלום עולם and more text to wrap")),
         true},
        {"japanese and emoji: a fallback font",
         post(QStringLiteral("e"), QStringLiteral("日本語のテキストはここにあります。とても長い文章で 😀 mixed")),
         false},
    };
    CardGeometry geometry;
    const std::shared_ptr<CardGeometry::TextsAhead> ahead = geometry.textsAhead();
    // The posts as they are when measured: one changed since, one with a photo added (fewer lines).
    Bookmark changed = post(QStringLiteral("f"), QStringLiteral("The text as it was laid out ahead"));
    Bookmark photoAdded = post(QStringLiteral("g"), QString(QStringLiteral("long words ")).repeated(30));
    const Bookmark otherWidth = post(QStringLiteral("h"), QStringLiteral("Laid out for a narrower card"));
    std::unique_ptr<QThread> thread(QThread::create([&] {
        for (const Case& c : cases)
            ahead->layOut(c.post, width);
        ahead->layOut(changed, width);
        ahead->layOut(photoAdded, width);
        ahead->layOut(otherWidth, width - 40);
    }));
    thread->start();
    ASSERT_TRUE(thread->wait(20000));
    changed.text = QStringLiteral("The text as it stands now");
    photoAdded = photoPost(QStringLiteral("g"), 800, 600, photoAdded.text);

    const auto expectSame = [](const CardGeometry::TextBlock& taken, const CardGeometry::TextBlock& here) {
        EXPECT_EQ(taken.lines, here.lines);
        EXPECT_EQ(taken.height, here.height);
        ASSERT_EQ(taken.shaped.size(), here.shaped.size());
        for (qsizetype line = 0; line < here.shaped.size(); ++line) {
            EXPECT_EQ(taken.shaped[line].ascent, here.shaped[line].ascent) << "line " << line;
            ASSERT_EQ(taken.shaped[line].runs.size(), here.shaped[line].runs.size()) << "line " << line;
            for (qsizetype run = 0; run < here.shaped[line].runs.size(); ++run) {
                // Glyphs, places, flags and the font they are drawn in.
                EXPECT_TRUE(taken.shaped[line].runs[run] == here.shaped[line].runs[run]) << "line " << line;
                EXPECT_EQ(taken.shaped[line].runs[run].boundingRect(), here.shaped[line].runs[run].boundingRect());
            }
        }
        EXPECT_EQ(drawnBlock(taken), drawnBlock(here));
    };
    const QRawFont textFont = QRawFont::fromFont(CardGeometry::textFont());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype waiting = ahead->size();
        CardGeometry here;
        const CardGeometry::TextBlock& laidHere = here.text(c.post, width);
        const bool fallback = std::any_of(laidHere.shaped.begin(), laidHere.shaped.end(), [&](const auto& line) {
            return std::any_of(line.runs.begin(), line.runs.end(),
                               [&](const QGlyphRun& run) { return run.rawFont() != textFont; });
        });
        ASSERT_EQ(fallback, !c.laidOut) << "the fonts at hand";
        const CardGeometry::TextBlock taken = geometry.text(c.post, width);
        EXPECT_EQ(ahead->size(), c.laidOut ? waiting - 1 : waiting);
        ASSERT_FALSE(taken.lines.isEmpty());
        expectSame(taken, laidHere);
    }
    for (const Bookmark& post : {changed, photoAdded, otherWidth}) {
        SCOPED_TRACE(post.id.toStdString());
        const qsizetype waiting = ahead->size();
        CardGeometry here;
        expectSame(geometry.text(post, width), here.text(post, width));
        EXPECT_EQ(ahead->size(), waiting) << "taken";
    }
}

namespace {

// The ink of `image` in the band [top, bottom): its leftmost and rightmost columns, -1 for none.
std::pair<int, int> inkSpan(const QImage& image, int top, int bottom, int left = 0, int right = -1)
{
    right = right < 0 ? image.width() : right;
    int first = -1;
    int last = -1;
    for (int y = std::max(0, top); y < std::min(bottom, image.height()); ++y) {
        for (int x = left; x < right; ++x) {
            if (qGray(image.pixel(x, y)) < 200) {
                first = first < 0 ? x : std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    return {first, last};
}

}   // namespace

// Every paragraph of a card's or a row's text reads in the direction of its first strong character:
// a right-to-left line ends at the block's right edge, a left-to-right one starts at its left edge,
// and a word of the other direction stands where that direction puts it. The lines and the heights
// are those of the text laid out as before; only the order and the alignment follow the text.
TEST_F(CardGeometryTest, EachParagraphTakesItsDirectionFromItsOwnText)
{
    const QString arabic = QStringLiteral("مرحبا بالعالم");
    const QString hebrew = QStringLiteral("שלום עולם");
    struct Case {
        const char* name;
        QString text;
        QList<bool> rightToLeft;   // per line; one value stands for every line of one paragraph
        int lines;                 // how many lines, at least
        QString latinWord;         // a word of the other direction whose place is checked, if any
    };
    const Case cases[] = {
        {"arabic over several lines", (arabic + QLatin1Char(' ')).repeated(11).trimmed(), {true}, 3, {}},
        {"arabic with a latin word at its end", arabic + QStringLiteral(" Hello"), {true}, 1, QStringLiteral("Hello")},
        {"latin with an arabic word", QStringLiteral("Hello ") + arabic, {false}, 1, QStringLiteral("Hello")},
        {"hebrew", hebrew, {true}, 1, {}},
        {"a latin paragraph, then an arabic one", QStringLiteral("Hello world\n") + arabic, {false, true}, 2, {}},
        {"a paragraph of digits reads as the text does", arabic + QStringLiteral("\n2026"), {true, true}, 2, {}},
    };
    const double width = 276;
    const double left = 12;
    const double step = CardGeometry::textLineHeight() + CardGeometry::textLineSpacing;
    const QFontMetricsF metrics(CardGeometry::textFont());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CardGeometry::TextBlock block =
            CardGeometry::measure(c.text, width, 9, CardGeometry::textLineSpacing, true);
        ASSERT_GE(block.lines.size(), c.lines);
        if (c.rightToLeft.size() > 1) {
            ASSERT_EQ(block.lines.size(), c.rightToLeft.size());
        }
        const auto rightToLeft = [&](qsizetype line) {
            return c.rightToLeft.size() == 1 ? c.rightToLeft[0] : c.rightToLeft[line];
        };
        ASSERT_EQ(block.directions.size(), block.lines.size());
        const qsizetype n = block.lines.size();
        EXPECT_DOUBLE_EQ(block.height, n * CardGeometry::textLineHeight() + (n - 1) * CardGeometry::textLineSpacing);
        // Drawn, each line sits at its own edge.
        QImage drawn(320, 220, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::white);
        {
            QPainter painter(&drawn);
            painter.setPen(Qt::black);
            CardGeometry::draw(painter, block, QPointF(left, 0), step);
        }
        for (qsizetype i = 0; i < n; ++i) {
            EXPECT_EQ(block.directions[i].rightToLeft, rightToLeft(i)) << "line " << i;
            const auto [first, last] = inkSpan(drawn, int(i * step), int(i * step + CardGeometry::textLineHeight()));
            ASSERT_GE(first, 0) << "line " << i;
            // A line's trailing space hangs past its last word, at the left end of a right-to-left line.
            const double advance = metrics.horizontalAdvance(block.lines[i].trimmed());
            if (rightToLeft(i)) {
                EXPECT_NEAR(last, left + width, 3) << "line " << i;
                EXPECT_NEAR(first, left + width - advance, 3) << "line " << i;
            } else {
                EXPECT_NEAR(first, left, 3) << "line " << i;
                EXPECT_NEAR(last, left + advance, 3) << "line " << i;
            }
        }
        if (c.latinWord.isEmpty())
            continue;
        // The word of the other direction stands at the line's left end in both cases: last in an
        // Arabic paragraph read from the right, first in a Latin one. It is drawn there as on its own.
        const double lineLeft = left + block.directions[0].x;
        QImage alone(320, 220, QImage::Format_ARGB32_Premultiplied);
        alone.fill(Qt::white);
        {
            QPainter painter(&alone);
            painter.setPen(Qt::black);
            painter.setFont(CardGeometry::textFont());
            painter.drawText(QPointF(lineLeft, metrics.ascent()), c.latinWord);
        }
        const int wordRight = int(std::ceil(lineLeft + metrics.horizontalAdvance(c.latinWord)));
        const int lineHeight = int(CardGeometry::textLineHeight());
        EXPECT_EQ(drawn.copy(0, 0, wordRight, lineHeight), alone.copy(0, 0, wordRight, lineHeight));
    }
}

// A list row's text follows the same rule: a right-to-left text ends at the right edge of the text
// column, a left-to-right one leaves that edge bare.
TEST_F(CardGeometryTest, ARowsTextTakesItsDirectionFromItsOwnText)
{
    BookmarkRowDelegate rows(*state);
    struct Case {
        const char* name;
        QString text;
        bool rightToLeft;
    };
    const Case cases[] = {
        {"arabic", QStringLiteral("مرحبا بالعالم"), true},
        {"arabic with a latin word", QStringLiteral("مرحبا بالعالم Hello"), true},
        {"latin with an arabic word", QStringLiteral("Hello مرحبا بالعالم"), false},
        {"hebrew", QStringLiteral("שלום עולם"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Enriched and not filed: the header's trailing end stays bare.
        Bookmark row = post(QStringLiteral("r"), c.text);
        row.status = EnrichmentStatus::done;
        const QRectF rect(0, 0, 800, rows.rowHeight(row, 800));
        // As tall as the same row of a text of as many lines.
        EXPECT_EQ(rect.height(), rows.rowHeight(post(QStringLiteral("l"), QStringLiteral("Hello world")), 800));
        ASSERT_FALSE(rows.showsSpinner(row));
        QImage drawn(800, int(rect.height()), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::white);
        {
            QPainter painter(&drawn);
            rows.paintRow(painter, rect, row, QImage(), QImage(), false, false);
        }
        const double right = BookmarkRowDelegate::inset + BookmarkRowDelegate::padding + BookmarkRowDelegate::avatarSize
            + 12 + BookmarkRowDelegate::textWidth(rect, false);
        const auto [first, last] = inkSpan(drawn, 2, drawn.height() - 2, int(right) - 60, int(right) + 4);
        if (c.rightToLeft)
            EXPECT_NEAR(last, right, 3);
        else
            EXPECT_EQ(last, -1);
    }
}

// A line drawn on its own keeps what its paragraph tells the characters without a direction of their
// own: a number that begins a line after a Latin word ended the one before stays in the Latin run of
// the Arabic paragraph (".1 of 3" read from the right, not ".of 3 1").
TEST_F(CardGeometryTest, ANumberWrappedAfterALatinWordStaysInItsRun)
{
    const QString arabic = QStringLiteral("مرحبا بالعالم");
    const QFontMetricsF metrics(CardGeometry::textFont());
    // Just too narrow for the number after "Part": it begins the second line.
    const double width = std::ceil(metrics.horizontalAdvance(arabic + QStringLiteral(" Part "))) + 2;
    const CardGeometry::TextBlock block = CardGeometry::measure(arabic + QStringLiteral(" Part 1 of 3."), width, 3);
    ASSERT_EQ(block.lines.size(), 2);
    ASSERT_EQ(block.directions.size(), 2);
    EXPECT_TRUE(block.directions[1].rightToLeft);
    const auto band = [&](const std::function<void(QPainter&)>& paint) {
        QImage image(int(width) + 40, 60, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(Qt::black);
        painter.setFont(CardGeometry::textFont());
        paint(painter);
        painter.end();
        return image.copy(0, int(CardGeometry::textLineHeight() + CardGeometry::textLineSpacing), image.width(),
                          int(CardGeometry::textLineHeight()));
    };
    const double step = CardGeometry::textLineHeight() + CardGeometry::textLineSpacing;
    const QImage drawn = band([&](QPainter& painter) { CardGeometry::draw(painter, block, QPointF(10, 0), step); });
    // As the line reads: the full stop at its left end, then the number and the words in their order.
    const QString reads = QStringLiteral(".1 of 3");
    const QImage expected = band([&](QPainter& painter) {
        painter.setLayoutDirection(Qt::LeftToRight);
        painter.drawText(QPointF(10 + width - metrics.horizontalAdvance(reads), step + metrics.ascent()), reads);
    });
    EXPECT_EQ(inkSpan(drawn, 0, drawn.height()), inkSpan(expected, 0, expected.height()));
    // The first ink from the left is the full stop's, a dot a few pixels wide, not a digit.
    const auto [first, last] = inkSpan(drawn, 0, drawn.height());
    int dot = first;
    while (dot <= last && inkSpan(drawn, 0, drawn.height(), dot, dot + 1).first >= 0)
        ++dot;
    EXPECT_LE(dot - first, 3);
    EXPECT_EQ(drawn, expected);
}
