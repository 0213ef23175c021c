/*
 * Checks the small display helpers the views share: colours read from hex text, theme colours in
 * light and dark, shortened numbers, category captions and the wrapping of items into rows. The
 * table tests run a list of inputs with written-out results through one function and add the input
 * or case name to the failure message; as they use EXPECT, one failing case does not hide the
 * rest. One test builds real widgets to see whose palette picks the light or dark value. It
 * switches the application's palette, which the whole process shares, and restores it at the end.
 */
#include "Models/Bookmark.h"
#include "Views/Components/CategoryCaptionText.h"
#include "Views/Components/CompactFormat.h"
#include "Views/Components/FlowLayout.h"
#include "Views/Theme.h"
#include "Desktop/AppearancePalette.h"
#include "Views/Components/ThemedLabel.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tallowpin {
namespace {

// The expected value is 0xRRGGBB without alpha, which the test checks on its own.
struct HexCase {
    const char* text;
    QRgb expected;
};

// The cases add up to these steps: drop outer white space and each "#", skip a "0x", read hex
// digits up to the first other character and keep the low 24 bits. "FF#00#00" thus becomes FF0000,
// and "#F00" is the number 0xF00, so red 0, green 15, blue 0. Text that does not begin with a
// digit gives the grey, while "0xZZ" still yields a zero and so black.
TEST(HexColor, ReadsTheLowTwentyFourBitsOfTheLeadingHexNumber)
{
    const HexCase cases[] = {
        {"#4F46E5", 0x4F46E5},
        {"4F46E5", 0x4F46E5},
        {"#4f46e5", 0x4F46E5},
        {"  #4F46E5\n", 0x4F46E5},
        {"\t4F46E5 ", 0x4F46E5},
        {"0x4F46E5", 0x4F46E5},
        {"0X4F46E5", 0x4F46E5},
        {"", 0x9CA3AF},
        {"#", 0x9CA3AF},
        {"zz4F46E5", 0x9CA3AF},
        {"   ", 0x9CA3AF},
        {"#F00", 0x000F00},       // short forms are not expanded
        {"12 34 56", 0x000012},   // only the first group
        {"FF0000FF", 0x0000FF},   // the low 24 bits
        {"##FF0000", 0xFF0000},   // every "#" goes
        {"FF#00#00", 0xFF0000},
        {"0x", 0x000000},   // the "0" is the number
        {"0xZZ", 0x000000},
        {"4F46E5GG", 0x4F46E5},
        // More than sixteen digits saturate to the largest 64-bit value, whose low bits are white.
        {"12345678901234567890", 0xFFFFFF},
        {"0000000000000000004F46E5", 0x4F46E5},   // leading zeros never overflow
    };
    for (const HexCase& c : cases) {
        const QColor color = hexColor(QString::fromUtf8(c.text));
        // rgb() carries the alpha in its top byte, which the mask removes before comparing.
        EXPECT_EQ(color.rgb() & 0xFFFFFF, c.expected) << c.text;
        // Eight digits do not set a transparency: "FF0000FF" loses its first two and stays opaque.
        EXPECT_EQ(color.alpha(), 255) << c.text;
    }
}

TEST(HexColor, GreyOfUnreadableTextIsTheUnfiledColour)
{
    // 156, 163 and 175 are 0x9C, 0xA3 and 0xAF, the same fallback that the table above expects.
    const QColor grey = hexColor(QStringLiteral("nope"));
    EXPECT_EQ(grey.red(), 156);
    EXPECT_EQ(grey.green(), 163);
    EXPECT_EQ(grey.blue(), 175);
}

// The colour is a reference, so a case reads the very object that the Theme function returns.
struct ThemeCase {
    const char* name;
    const DynamicColor& color;
    // light r, g, b (0-1), alpha; dark r, g, b, alpha
    double light[4];
    double dark[4];
};

TEST(Theme, EachColourHasItsLightAndDarkValue)
{
    const ThemeCase cases[] = {
        {"background", Theme::background(), {0.968, 0.968, 0.960, 1}, {0.105, 0.105, 0.110, 1}},
        {"card", Theme::card(), {1, 1, 1, 1}, {0.160, 0.160, 0.170, 1}},
        {"cardSecondary", Theme::cardSecondary(), {0.955, 0.955, 0.948, 1}, {0.200, 0.200, 0.210, 1}},
        {"border", Theme::border(), {0, 0, 0, 0.07}, {1, 1, 1, 0.09}},
        {"textPrimary", Theme::textPrimary(), {0.100, 0.100, 0.110, 1}, {0.930, 0.930, 0.940, 1}},
        // Darker in light than first drawn, so that secondary text reads at 4.5:1 on every light surface.
        {"textSecondary", Theme::textSecondary(), {0.360, 0.390, 0.440, 1}, {0.620, 0.640, 0.680, 1}},
        {"accent", Theme::accent(), {79 / 255.0, 70 / 255.0, 229 / 255.0, 1}, {79 / 255.0, 70 / 255.0, 229 / 255.0, 1}},
        {"pillSelected", Theme::pillSelected(), {1, 1, 1, 1}, {0.280, 0.280, 0.300, 1}},
        {"pillTrack", Theme::pillTrack(), {0, 0, 0, 0.05}, {1, 1, 1, 0.06}},
        {"hover", Theme::hover(), {0, 0, 0, 0.04}, {1, 1, 1, 0.05}},
        {"buttonFill", Theme::buttonFill(), {0.070, 0.070, 0.080, 1}, {0.950, 0.950, 0.960, 1}},
        {"buttonText", Theme::buttonText(), {1, 1, 1, 1}, {0.080, 0.080, 0.090, 1}},
        {"sidebarSelected", Theme::sidebarSelected(), {0, 0, 0, 0.065}, {1, 1, 1, 0.08}},
        {"controlEdge", Theme::controlEdge(), {0.520, 0.535, 0.565, 1}, {0.530, 0.545, 0.575, 1}},
    };
    for (const ThemeCase& c : cases) {
        for (int dark = 0; dark < 2; ++dark) {
            // The bool picks the value directly, so no palette or widget plays a part in this
            // test.
            const QColor color = c.color.resolve(bool(dark));
            const double* want = dark ? c.dark : c.light;
            // QColor stores a channel in 16 bits, so 0.968 comes back slightly off and needs a
            // tolerance. It is tight enough to notice rounding to 8 bits: 0.968 would turn into
            // 247 / 255 = 0.9686, which is 0.0006 away and fails.
            EXPECT_NEAR(color.redF(), want[0], 0.0005) << c.name << " dark=" << dark;
            EXPECT_NEAR(color.greenF(), want[1], 0.0005) << c.name << " dark=" << dark;
            EXPECT_NEAR(color.blueF(), want[2], 0.0005) << c.name << " dark=" << dark;
            EXPECT_NEAR(color.alphaF(), want[3], 0.0005) << c.name << " dark=" << dark;
        }
    }
    // The same object every time: built once.
    EXPECT_EQ(&Theme::card(), &Theme::card());
}

// Notes the card colour its painter resolves.
class CardProbe : public QWidget {
public:
    using QWidget::QWidget;
    // An invalid colour until the first paint, so a probe that was never painted cannot match a
    // real theme colour.
    QColor painted;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Resolves from the painter rather than from the widget itself, so the test covers the
        // overload that has to work out the palette from what is being painted.
        painted = Theme::card().resolve(painter);
    }
};

// A part of a window with a dark palette of its own (the media viewer's side panel) draws the
// shared components dark while the application is light, and the other way round.
TEST(Theme, ColoursResolveAgainstThePaletteOfTheWidgetThatPaints)
{
    // Kept for the last line of the test. The checks on the way are EXPECTs, so a failure does not
    // skip the restoring.
    const QPalette saved = QApplication::palette();
    for (const bool appDark : {false, true}) {
        // The application's palette is set before the widgets are made. followsApp sets none of
        // its own and so takes this one, while fixed is given the opposite.
        QApplication::setPalette(appDark ? AppearancePalette::dark() : AppearancePalette::light());
        QWidget followsApp;
        QWidget fixed;
        fixed.setPalette(appDark ? AppearancePalette::light() : AppearancePalette::dark());
        // Neither child sets a palette; each inherits from its parent, and the parent deletes it.
        auto* inFollowing = new QWidget(&followsApp);
        auto* inFixed = new CardProbe(&fixed);
        inFixed->resize(4, 4);
        auto* label = new ThemedLabel(QStringLiteral("Post"), Theme::textPrimary(), &fixed);

        const DynamicColor& card = Theme::card();
        // With appDark false, the child of followsApp resolves to light and the child of fixed to
        // dark; with appDark true it is the other way round.
        EXPECT_EQ(card.resolve(inFollowing), card.resolve(appDark)) << appDark;
        EXPECT_EQ(card.resolve(inFixed), card.resolve(!appDark)) << appDark;
        // Without a widget to ask, the application's palette decides. The cast selects the widget
        // overload.
        EXPECT_EQ(card.resolve(static_cast<const QWidget*>(nullptr)), card.resolve(appDark)) << appDark;
        // The label keeps its colour in its own palette as window text, resolved against its
        // parent's dark or light look and not the application's.
        EXPECT_EQ(label->palette().color(QPalette::WindowText), Theme::textPrimary().resolve(!appDark)) << appDark;

        // grab() renders the widget without a window on screen, which runs the probe's paintEvent
        // and fills in its colour.
        inFixed->grab();
        EXPECT_EQ(inFixed->painted, card.resolve(!appDark)) << appDark;
        // A painter on an image has no widget behind it, so it falls back to the application's
        // palette.
        QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
        {
            QPainter imagePainter(&image);
            EXPECT_EQ(card.resolve(imagePainter), card.resolve(appDark)) << appDark;
        }

        // The fixed part keeps its look through a switch of the application's appearance.
        QApplication::setPalette(appDark ? AppearancePalette::light() : AppearancePalette::dark());
        // Delivers events that the palette change may have posted, so the colours are read once
        // the widgets have caught up.
        QCoreApplication::sendPostedEvents();
        // The application now has the look !appDark, the one fixed had from the start. Both
        // children therefore resolve to the same value, but for different reasons: inFixed because
        // it did not change, inFollowing because it did.
        EXPECT_EQ(card.resolve(inFixed), card.resolve(!appDark)) << appDark;
        EXPECT_EQ(label->palette().color(QPalette::WindowText), Theme::textPrimary().resolve(!appDark)) << appDark;
        EXPECT_EQ(card.resolve(inFollowing), card.resolve(!appDark)) << appDark;
    }
    QApplication::setPalette(saved);
}

TEST(CompactFormatted, ThresholdsCompareTheIntegerAndRoundToOneDecimal)
{
    // The unit is chosen from the whole number before rounding: 999950 is below a million, so it
    // is 999.95 thousand and reads "1000.0K", not "1.0M". Rounding to one decimal turns 1049 into
    // 1.0 and 1050 into 1.1. Negative numbers lie under the first threshold and print in full,
    // down to the smallest 64-bit value, which has no positive counterpart.
    const std::pair<qint64, const char*> cases[] = {
        {0, "0"},
        {999, "999"},
        {-5000, "-5000"},
        {1000, "1.0K"},
        {1049, "1.0K"},
        {1050, "1.1K"},
        {9999, "10.0K"},
        {999949, "999.9K"},
        {999950, "1000.0K"},
        {999999, "1000.0K"},
        {1000000, "1.0M"},
        {123456789, "123.5M"},
        {std::numeric_limits<qint64>::min(), "-9223372036854775808"},
    };
    for (const auto& [n, text] : cases)
        EXPECT_EQ(compactFormatted(n), QString::fromUtf8(text)) << n;
}

TEST(CategoryCaption, DecisionLabelsCompareCodesExactly)
{
    // The whole code must match, including its case: "Vision" gets the default label although
    // "vision" has its own. Variants such as "knn-offline" are separate entries and not matched by
    // their beginning. An unknown code and no code at all share the default with "fm", "none" and
    // "lowconf".
    const std::pair<std::optional<QString>, const char*> cases[] = {
        {QStringLiteral("vision"), "Judged from the image"},
        {QStringLiteral("vision-full"), "Judged from the image"},
        {QStringLiteral("fm+vision"), "Text & image models agree"},
        {QStringLiteral("fm+knn"), "Text model, backed by your history"},
        {QStringLiteral("knn"), "Matched your past filings"},
        {QStringLiteral("knn-offline"), "Matched your past filings"},
        {QStringLiteral("author"), "Based on this author's history"},
        {QStringLiteral("author-weak"), "Based on this author's history"},
        {QStringLiteral("semantic"), "Nearest category by meaning"},
        {QStringLiteral("fm"), "Categorized on-device"},
        {QStringLiteral("none"), "Categorized on-device"},
        {QStringLiteral("lowconf"), "Categorized on-device"},
        {QStringLiteral("Vision"), "Categorized on-device"},
        {QStringLiteral("something-new"), "Categorized on-device"},
        {std::nullopt, "Categorized on-device"},
    };
    for (const auto& [code, label] : cases)
        EXPECT_EQ(CategoryCaptionText::decisionLabel(code), QString::fromUtf8(label))
            << code.value_or("(none)").toStdString();
}

// An empty caption here means that no caption is shown at all, which is different from an empty
// string.
struct CaptionCase {
    const char* name;
    std::optional<QString> categoryId;
    std::optional<QString> source;
    std::optional<double> confidence;
    std::optional<QString> decidedBy;
    EnrichmentStatus status;
    std::optional<QString> caption;
};

// The source is looked at first: "manual" ignores the confidence, "learned" adds it when there is
// one, and other filed posts need one to get a caption at all. Without a category, the single case
// with a caption is "lowconf" on a post whose status is done, which invites the user to file it.
TEST(CategoryCaption, CaptionFollowsSourceConfidenceAndStatus)
{
    const QString cat = QStringLiteral("design");
    // NaN and infinity cannot be shown as a percentage, so they count as no confidence: a learned
    // caption loses its match part, a model caption goes away.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const QString lowconf = QStringLiteral("lowconf");
    const QString invite = QStringLiteral("AI wasn't confident enough — file it to teach the system");
    const QString manual = QStringLiteral("Filed by you — the AI learns from this");
    const auto done = EnrichmentStatus::done;
    // The confidence is clamped to 0 to 1 and then cut to a whole percentage, not rounded: 0.876
    // reads 87. For 0.29 the product with 100 is 28.999999999999996 in a double, hence 28. 1.3 is
    // clamped to 1 and reads 100, and -0.2 reads 0.
    const CaptionCase cases[] = {
        {"manual wins over confidence", cat, QStringLiteral("manual"), 0.4, QStringLiteral("fm+knn"), done, manual},
        {"manual alone", cat, QStringLiteral("manual"), std::nullopt, std::nullopt, done, manual},
        {"learned with confidence", cat, QStringLiteral("learned"), 0.9, std::nullopt, done,
         QStringLiteral("Learned from your corrections · 90% match")},
        {"learned bare", cat, QStringLiteral("learned"), std::nullopt, std::nullopt, done,
         QStringLiteral("Learned from your corrections")},
        {"model fm+knn", cat, QStringLiteral("ai"), 0.82, QStringLiteral("fm+knn"), done,
         QStringLiteral("Text model, backed by your history · 82% confidence")},
        {"model without code", cat, std::nullopt, 0.5, std::nullopt, done,
         QStringLiteral("Categorized on-device · 50% confidence")},
        {"model without confidence", cat, QStringLiteral("ai"), std::nullopt, QStringLiteral("fm"), done, std::nullopt},
        {"truncated 0.876", cat, QStringLiteral("ai"), 0.876, QStringLiteral("fm"), done,
         QStringLiteral("Categorized on-device · 87% confidence")},
        {"truncated 0.999", cat, QStringLiteral("ai"), 0.999, QStringLiteral("fm"), done,
         QStringLiteral("Categorized on-device · 99% confidence")},
        {"0.29 reads 28", cat, QStringLiteral("ai"), 0.29, QStringLiteral("fm"), done,
         QStringLiteral("Categorized on-device · 28% confidence")},
        {"1.0 reads 100", cat, QStringLiteral("ai"), 1.0, QStringLiteral("semantic"), done,
         QStringLiteral("Nearest category by meaning · 100% confidence")},
        {"0.0 reads 0", cat, QStringLiteral("ai"), 0.0, QStringLiteral("fm"), done,
         QStringLiteral("Categorized on-device · 0% confidence")},
        {"0.005 reads 0", cat, QStringLiteral("ai"), 0.005, QStringLiteral("fm"), done,
         QStringLiteral("Categorized on-device · 0% confidence")},
        {"1.3 clamps to 100", cat, QStringLiteral("ai"), 1.3, QStringLiteral("fm"), done,
         QStringLiteral("Categorized on-device · 100% confidence")},
        {"-0.2 clamps to 0", cat, QStringLiteral("learned"), -0.2, std::nullopt, done,
         QStringLiteral("Learned from your corrections · 0% match")},
        {"NaN counts as absent (model)", cat, QStringLiteral("ai"), nan, QStringLiteral("fm"), done, std::nullopt},
        {"NaN counts as absent (learned)", cat, QStringLiteral("learned"), nan, std::nullopt, done,
         QStringLiteral("Learned from your corrections")},
        {"infinity counts as absent", cat, QStringLiteral("ai"), inf, QStringLiteral("fm"), done, std::nullopt},
        {"lowconf done", std::nullopt, std::nullopt, std::nullopt, lowconf, done, invite},
        {"lowconf pending", std::nullopt, std::nullopt, std::nullopt, lowconf, EnrichmentStatus::pending, std::nullopt},
        {"lowconf processing", std::nullopt, std::nullopt, std::nullopt, lowconf, EnrichmentStatus::processing,
         std::nullopt},
        {"lowconf failed", std::nullopt, std::nullopt, std::nullopt, lowconf, EnrichmentStatus::failed, std::nullopt},
        {"uncategorised other code", std::nullopt, std::nullopt, 0.3, QStringLiteral("fm"), done, std::nullopt},
        {"uncategorised no code", std::nullopt, std::nullopt, std::nullopt, std::nullopt, done, std::nullopt},
    };
    for (const CaptionCase& c : cases) {
        // A new bookmark for each case, so no field is carried over from the one before.
        Bookmark b;
        b.categoryId = c.categoryId;
        b.categorySource = c.source;
        b.aiConfidence = c.confidence;
        b.decidedBy = c.decidedBy;
        b.status = c.status;
        EXPECT_EQ(CategoryCaptionText::caption(b), c.caption) << c.name;
    }
}

// Without a width there is no limit and nothing wraps. The positions are the top left corners, in
// the order of the sizes.
struct FlowCase {
    const char* name;
    QList<QSizeF> sizes;
    std::optional<double> width;
    QList<QPointF> positions;
    QSizeF size;
};

TEST(FlowPositions, WrapsLikeText)
{
    // The same spacing goes between neighbours on a row and between rows.
    const double s = 6;
    // In the mixed case the second item starts at 40 + 6 = 46 and ends at 86. The third would run
    // from 92 to 132, past 100, so it starts a new row at 30 + 6 = 36, below the tallest item
    // above it; that row is 20 high, which makes 56. An item ending exactly on the width stays: 47
    // + 6 + 47 = 100.
    const FlowCase cases[] = {
        {"no items", {}, 200.0, {}, {200, 0}},
        {"no items, no width", {}, std::nullopt, {}, {0, 0}},
        {"width 0: a row each", {{40, 20}, {30, 20}, {50, 10}}, 0.0, {{0, 0}, {0, 26}, {0, 52}}, {0, 62}},
        {"oversize item alone on its row",
         {{30, 20}, {300, 20}, {30, 20}},
         100.0,
         {{0, 0}, {0, 26}, {0, 52}},
         {100, 72}},
        {"oversize first item", {{300, 20}, {30, 20}}, 100.0, {{0, 0}, {0, 26}}, {100, 46}},
        {"no width: one row with a trailing spacing", {{40, 20}, {30, 10}}, std::nullopt, {{0, 0}, {46, 0}}, {82, 20}},
        {"mixed heights: rows as tall as their tallest",
         {{40, 10}, {40, 30}, {40, 20}, {40, 5}},
         100.0,
         {{0, 0}, {46, 0}, {0, 36}, {46, 36}},
         {100, 56}},
        {"exact fit stays on the row", {{47, 10}, {47, 10}}, 100.0, {{0, 0}, {53, 0}}, {100, 10}},
    };
    for (const FlowCase& c : cases) {
        const FlowPlacement placement = flowPositions(c.sizes, c.width, s);
        EXPECT_EQ(placement.positions, c.positions) << c.name;
        // A given width is reported back as it is, even when an item is wider: 100 for the item of
        // 300. Without one, the width is the sum of the items with a spacing after each, 40 + 6 +
        // 30 + 6 = 82.
        EXPECT_EQ(placement.size, c.size) << c.name;
    }
}

}   // namespace
}   // namespace tallowpin
