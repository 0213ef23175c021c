#include "CardsFixture.h"

#include "Views/Library/ColumnStack.h"
#include "Views/Library/GalleryLayout.h"

#include <random>

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

class GalleryLayoutTest : public CardsFixture {};

TEST_F(GalleryLayoutTest, ColumnsAndWidths)
{
    struct Case {
        double width;
        int columns;
        double columnWidth;
    };
    const Case cases[] = {
        {700, 2, 323},    {1000, 3, 932.0 / 3}, {1200, 4, 279.5},         {1600, 5, 300.8},
        {3000, 5, 580.8}, {300, 2, 123},        {0, 2, (-40 - 14) / 2.0},
    };
    for (const Case& c : cases) {
        const double available = GalleryLayout::availableWidth(c.width);
        const int columns = GalleryLayout::columnCount(available);
        EXPECT_EQ(columns, c.columns) << c.width;
        EXPECT_NEAR(GalleryLayout::columnWidth(available, columns), c.columnWidth, 1e-9) << c.width;
    }
}

TEST_F(GalleryLayoutTest, EstimatedHeights)
{
    struct Case {
        const char* what;
        Bookmark post;
        double width;
        double expected;
    };
    const Case cases[] = {
        {"nothing", post(QStringLiteral("a"), QString()), 300, 40},
        {"2000 characters, no media", post(QStringLiteral("b"), QString(2000, QLatin1Char('x'))), 280, 212},
        {"1:1 photo and 100 characters", photoPost(QStringLiteral("c"), 600, 600, QString(100, QLatin1Char('x'))), 300,
         404},
        {"10:1 photo", photoPost(QStringLiteral("d"), 1000, 100, QString()), 300, 150},
        {"photo without size", photoPost(QStringLiteral("e"), 0, 0, QString()), 300, 225 + 40},
        {"tall photo", photoPost(QStringLiteral("f"), 100, 1000, QString()), 300, 480},
        // 10 characters at 300 wide: 10 ÷ 42.857… + 1 lines, not rounded.
        {"short text", post(QStringLiteral("g"), QString(10, QLatin1Char('x'))), 300,
         40 + (10 / (300.0 / 7) + 1) * 18 + 10},
        // Narrow columns count at least 20 characters per line.
        {"narrow", post(QStringLiteral("h"), QString(40, QLatin1Char('x'))), 70, 40 + 3 * 18 + 10},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(GalleryLayout::estimatedHeight(c.post, c.width), c.expected, 1e-9) << c.what;
}

// Each paragraph of the text starts a line of its own: breaks inside the text add a line each and
// are not counted as characters; breaks at either end change nothing; a text without breaks gives
// the estimate above.
TEST_F(GalleryLayoutTest, LineBreaksStartLinesOfTheirOwn)
{
    struct Case {
        const char* what;
        QString text;
        qsizetype characters;
        int paragraphs;
    };
    const Case cases[] = {
        {"no text", QString(), 0, 0},
        {"one paragraph", QStringLiteral("abc def"), 7, 1},
        {"two paragraphs", QStringLiteral("abc\ndef"), 6, 2},
        {"a blank line between", QStringLiteral("abc\n\ndef"), 6, 3},
        {"CR LF is one break", QStringLiteral("abc\r\ndef"), 6, 2},
        {"line and paragraph separators",
         QString(QStringLiteral("a")) + QChar(0x2028) + QStringLiteral("b") + QChar(0x2029) + QStringLiteral("c"), 3,
         3},
        {"breaks at the ends", QStringLiteral("\n\nabc\n"), 3, 1},
        {"only breaks: no text left", QStringLiteral("\n\n"), 0, 0},
    };
    for (const Case& c : cases) {
        const GalleryLayout::CardFacts facts = GalleryLayout::cardFacts(post(QStringLiteral("p"), c.text));
        EXPECT_EQ(facts.characters, c.characters) << c.what;
        EXPECT_EQ(facts.paragraphs, c.paragraphs) << c.what;
    }

    // 2 × 20 characters in a column of 300 (42.857… a line) without media: 40/42.857 + 2 lines.
    const QString twenty(20, QLatin1Char('x'));
    EXPECT_NEAR(GalleryLayout::estimatedHeight(post(QStringLiteral("q"), twenty + QStringLiteral("\n") + twenty), 300),
                40 + (40 / (300.0 / 7) + 2) * 18 + 10, 1e-9);
    // Many short paragraphs still stop at the line limit.
    EXPECT_NEAR(GalleryLayout::estimatedHeight(post(QStringLiteral("r"), QStringLiteral("a\n").repeated(20)), 300),
                40 + 9 * 18 + 10, 1e-9);
}

// The column's running sums answer as a plain walk over its cards would, through appends and
// height changes in any order.
TEST_F(GalleryLayoutTest, ColumnStackAnswersAsAWalkOverItsCards)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<double> height(40, 480);
    ColumnStack stack(14);
    std::vector<double> heights;
    const auto walkTop = [&](std::size_t index) {
        double top = 0;
        for (std::size_t i = 0; i < index; ++i)
            top += heights[i] + 14;
        return top;
    };
    const auto walkFirstEndingBelow = [&](double y) {
        double top = 0;
        for (std::size_t i = 0; i < heights.size(); ++i) {
            if (top + heights[i] > y)
                return i;
            top += heights[i] + 14;
        }
        return heights.size();
    };
    EXPECT_EQ(stack.bottom(), 0);
    EXPECT_EQ(stack.firstEndingBelow(0), 0u);
    for (int round = 0; round < 300; ++round) {
        if (heights.empty() || round % 3 != 0) {
            heights.push_back(std::round(height(random)));
            EXPECT_EQ(stack.append(round, heights.back()), heights.size() - 1);
        } else {
            const std::size_t index = std::size_t(random()) % heights.size();
            heights[index] = std::round(height(random));
            stack.setHeight(index, heights[index]);
        }
        const std::size_t probe = std::size_t(random()) % (heights.size() + 1);
        EXPECT_NEAR(stack.top(probe), walkTop(probe), 1e-6) << round;
        EXPECT_NEAR(stack.bottom(), walkTop(heights.size()) - 14, 1e-6) << round;
        const double y = walkTop(heights.size()) * double(random() % 1000) / 999.0;
        for (double at : {y, walkTop(probe), walkTop(probe) - 14, -1.0}) {
            EXPECT_EQ(stack.firstEndingBelow(at), walkFirstEndingBelow(at)) << round << " at " << at;
        }
    }
    EXPECT_EQ(stack.row(3), 4);   // the rows it was given, in order (round 3 changed a height)
}

TEST_F(GalleryLayoutTest, CharactersAreUserPerceived)
{
    EXPECT_EQ(GalleryLayout::characterCount(QStringLiteral("abc")), 3);
    EXPECT_EQ(GalleryLayout::characterCount(QString::fromUtf8("e\xCC\x81")), 1);   // e + combining acute
    EXPECT_EQ(GalleryLayout::characterCount(QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD")),
              1);   // thumbs up, skin tone
    EXPECT_EQ(GalleryLayout::characterCount(QStringLiteral("a\r\nb")), 3);
}

TEST_F(GalleryLayoutTest, DistributionTakesTheShortestColumnLeftmostOnTies)
{
    const Bookmark same = post(QStringLiteral("s"), QString());
    EXPECT_EQ(GalleryLayout::distribute({same}, 3, 300), (QList<QList<int>>{{0}, {}, {}}));
    EXPECT_EQ(GalleryLayout::distribute({same, same, same, same}, 3, 300), (QList<QList<int>>{{0, 3}, {1}, {2}}));

    // A tall first post makes the next ones fill the other column until it is no longer shorter.
    const Bookmark tall = photoPost(QStringLiteral("t"), 100, 1000, QString());   // 480
    const QList<Bookmark> posts{tall, same, same, same, same, same, same, same, same, same};
    const QList<QList<int>> columns = GalleryLayout::distribute(posts, 2, 300);
    // 40 + 14 = 54 per short card: eight fit below 480 + 14 (8 × 54 = 432, 9 × 54 = 486 < 494).
    EXPECT_EQ(columns[0], (QList<int>{0}));
    EXPECT_EQ(columns[1].size(), 9);

    // Continuing a distribution page by page gives the same columns as one pass.
    GalleryLayout::Columns running(2);
    QList<QList<int>> paged(2);
    for (int row = 0; row < posts.size(); ++row)
        paged[running.place(GalleryLayout::estimatedHeight(posts[row], 300))].append(row);
    EXPECT_EQ(paged, columns);
}

}   // namespace

// The estimates of a whole library at one width and the columns they place the cards in are, to the
// last bit, those of one card at a time, so the columns of a new width are the distribution's.
TEST(GalleryLayoutBatch, EstimatesAndColumnsOfManyCardsAreThoseOfEachCard)
{
    std::vector<GalleryLayout::CardFacts> facts;
    const double ratios[] = {0.2, 0.75, 4.0 / 3.0, 1.0, 2.72, 9.0};
    for (int media = 0; media < 2; ++media)
        for (double ratio : ratios)
            for (qsizetype characters : {qsizetype(0), qsizetype(1), qsizetype(37), qsizetype(280), qsizetype(4000)})
                for (int paragraphs : {0, 1, 3, 12})
                    facts.push_back({media == 1, media == 1 ? ratio : 0.0, paragraphs ? characters : 0, paragraphs});
    // A ratio of 0 (a media box of no height given), a count past 32 bits, and an odd number of cards
    // in all, so the last card is estimated on its own.
    facts.push_back({true, 0.0, 12, 1});
    facts.push_back({false, 0.0, qsizetype(3'000'000'000), 1});
    facts.push_back({true, 1.5, qsizetype(3'000'000'000), 2});
    GalleryLayout::FactTable table;
    for (const GalleryLayout::CardFacts& f : facts)
        table.append(f);
    ASSERT_EQ(table.size(), facts.size());
    for (std::size_t i = 0; i < facts.size(); ++i) {
        EXPECT_EQ(table.at(i).hasMedia, facts[i].hasMedia) << i;
        EXPECT_EQ(table.at(i).aspectRatio, facts[i].aspectRatio) << i;
        EXPECT_EQ(table.at(i).paragraphs, facts[i].paragraphs) << i;
    }
    for (double width : {1.0, 140.0, 276.0, 338.75, 339.0, 512.5, 1600.0}) {
        std::vector<double> batch;
        GalleryLayout::estimatedHeights(facts, width, batch);
        ASSERT_EQ(batch.size(), facts.size());
        for (std::size_t i = 0; i < facts.size(); ++i)
            EXPECT_EQ(batch[i], GalleryLayout::estimatedHeight(facts[i], width)) << width << " #" << i;
        // Placed all at once, the cards take the columns that placing them one by one gives.
        for (int count : {1, 3, 4, 6}) {
            GalleryLayout::Columns together(count), oneByOne(count);
            std::vector<int> columns;
            together.placeAll(batch, columns);
            ASSERT_EQ(columns.size(), batch.size());
            for (std::size_t i = 0; i < batch.size(); ++i)
                ASSERT_EQ(columns[i], oneByOne.place(batch[i])) << width << " " << count << " #" << i;
            EXPECT_EQ(together.heights(), oneByOne.heights());
        }
    }
}

// Placed all at once, whatever the heights: equal heights that tie several columns at once and again
// later, fractions whose sums meet exactly, a running state carried over, and heights that are not
// finite. Every card takes the column placing it alone gives, in either form of the result.
TEST(GalleryLayoutBatch, ColumnsOfManyCardsFollowTheLeftmostLowestRuleThroughTies)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> fraction(40, 480);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<double> heights;
    };
    std::vector<Case> cases = {{"all equal", std::vector<double>(200, 54)},
                               {"two heights", {}},
                               {"halves that meet", {}},
                               {"at random", {}},
                               {"an infinite one", {40, 40, inf, 40, 40, 40}},
                               {"one no number", {40, 40, nan, 40, 40, 40}},
                               {"empty", {}}};
    for (int i = 0; i < 300; ++i) {
        cases[1].heights.push_back(i % 7 == 0 ? 108 : 54);
        cases[2].heights.push_back(i % 2 == 0 ? 40.5 : 81);
        cases[3].heights.push_back(fraction(random));
    }
    for (const Case& c : cases) {
        for (int count = 1; count <= GalleryLayout::maxColumns + 1; ++count) {
            GalleryLayout::Columns oneByOne(count), wide(count), narrow(count);
            // A state already under way, left uneven.
            for (double first : {120.0, 60.0, 60.0})
                oneByOne.place(first), wide.place(first), narrow.place(first);
            std::vector<int> wideColumns;
            std::vector<std::uint8_t> narrowColumns;
            wide.placeAll(c.heights, wideColumns);
            narrow.placeAll(c.heights, narrowColumns);
            ASSERT_EQ(wideColumns.size(), c.heights.size());
            ASSERT_EQ(narrowColumns.size(), c.heights.size());
            for (std::size_t i = 0; i < c.heights.size(); ++i) {
                const int expected = oneByOne.place(c.heights[i]);
                ASSERT_EQ(wideColumns[i], expected) << c.name << ", " << count << " columns, card " << i;
                ASSERT_EQ(int(narrowColumns[i]), expected) << c.name << ", " << count << " columns, card " << i;
            }
            // The running heights too (a non-number stays one in its column only).
            for (int column = 0; column < count; ++column) {
                const double h = oneByOne.heights()[std::size_t(column)];
                for (const GalleryLayout::Columns* batch : {&wide, &narrow}) {
                    if (std::isnan(h))
                        EXPECT_TRUE(std::isnan(batch->heights()[std::size_t(column)])) << c.name << " " << count;
                    else
                        EXPECT_EQ(batch->heights()[std::size_t(column)], h) << c.name << " " << count;
                }
            }
        }
    }
}
