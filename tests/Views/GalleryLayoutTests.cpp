#include "CardsFixture.h"

#include "Views/Library/GalleryLayout.h"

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
        {700, 2, 323},      {1000, 3, 932.0 / 3}, {1200, 4, 279.5}, {1600, 5, 300.8},
        {3000, 5, 580.8},   {300, 2, 123},        {0, 2, (-40 - 14) / 2.0},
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
        {"short text", post(QStringLiteral("g"), QString(10, QLatin1Char('x'))), 300, 40 + (10 / (300.0 / 7) + 1) * 18 + 10},
        // Narrow columns count at least 20 characters per line.
        {"narrow", post(QStringLiteral("h"), QString(40, QLatin1Char('x'))), 70, 40 + 3 * 18 + 10},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(GalleryLayout::estimatedHeight(c.post, c.width), c.expected, 1e-9) << c.what;
}

TEST_F(GalleryLayoutTest, CharactersAreUserPerceived)
{
    EXPECT_EQ(GalleryLayout::characterCount(QStringLiteral("abc")), 3);
    EXPECT_EQ(GalleryLayout::characterCount(QString::fromUtf8("e\xCC\x81")), 1);                // e + combining acute
    EXPECT_EQ(GalleryLayout::characterCount(QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD")), 1);   // thumbs up, skin tone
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

} // namespace
