#include "ViewsFixture.h"

#include "Desktop/AppearancePalette.h"
#include "Views/Components/Chip.h"
#include "Views/Components/Divider.h"
#include "Views/Components/PrimaryButton.h"
#include "Views/Components/SectionCaption.h"
#include "Views/Components/StatLabel.h"
#include "Views/Components/StatusDot.h"
#include "Views/Components/Surface.h"
#include "Views/Components/SymbolButton.h"
#include "Views/Theme.h"
#include "Views/Viewer/ViewerPanelParts.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>

namespace tallowpin {
namespace {

using test::ViewsFixture;

bool near(QColor a, QColor b, int slack = 3)
{
    return std::abs(a.red() - b.red()) <= slack && std::abs(a.green() - b.green()) <= slack
           && std::abs(a.blue() - b.blue()) <= slack && std::abs(a.alpha() - b.alpha()) <= slack;
}

QImage drawn(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image.convertToFormat(QImage::Format_ARGB32);
}

class KitLooksTest : public ViewsFixture {};

// What each look of the symbol button answers: focus, cursor, size and how it dims.
TEST_F(KitLooksTest, EachSymbolButtonLookKeepsItsFocusCursorSizeAndDimming)
{
    struct Case {
        const char* name;
        SymbolButton::Look look;
        Qt::FocusPolicy focus;
        Qt::CursorShape cursor;
        QSize size;
        double pressed, disabled;
    };
    const QSize glyphFrame = SymbolButton(QStringLiteral("xmark"), 15, SymbolButton::Look::sheet()).sizeHint();
    const Case cases[] = {
        {"bar", SymbolButton::Look::bar(QSizeF(20, 20)), Qt::NoFocus, Qt::ArrowCursor, {20, 20}, 0.6, 1.0},
        {"tile", SymbolButton::Look::tileFrame(QSizeF(28, 26)), Qt::NoFocus, Qt::PointingHandCursor, {28, 26}, 0.6, 0.4},
        {"sheet", SymbolButton::Look::sheet(), Qt::TabFocus, Qt::PointingHandCursor, glyphFrame, 1.0, 1.0},
        {"inline", SymbolButton::Look::inlineText(), Qt::TabFocus, Qt::PointingHandCursor, glyphFrame, 0.6, 0.4},
    };
    for (const Case& c : cases) {
        SymbolButton button(QStringLiteral("xmark"), 15, c.look);
        EXPECT_EQ(button.focusPolicy(), c.focus) << c.name;
        EXPECT_EQ(button.cursor().shape(), c.cursor) << c.name;
        EXPECT_EQ(button.sizeHint(), c.size) << c.name;
        EXPECT_DOUBLE_EQ(button.drawnOpacity(), 1.0) << c.name;
        button.setDown(true);
        EXPECT_DOUBLE_EQ(button.drawnOpacity(), c.pressed) << c.name;
        button.setDown(false);
        button.setEnabled(false);
        EXPECT_DOUBLE_EQ(button.drawnOpacity(), c.disabled) << c.name;
    }
}

// The kit's colours come from the palette of the widget that paints: inside a dark panel of a light
// window the tile, the surface and the divider draw dark.
TEST_F(KitLooksTest, KitPiecesDrawInTheAppearanceOfThePanelTheySitIn)
{
    for (const bool darkPanel : {false, true}) {
        QWidget panel;
        panel.setPalette(darkPanel ? AppearancePalette::dark() : AppearancePalette::light());
        auto* tile = new SymbolButton(QString(), 12, SymbolButton::Look::tileFrame(QSizeF(28, 26)), &panel);
        tile->setTile(Theme::pillTrack(), 6);
        auto* surface = new Surface(Theme::cardSecondary(), 8, &panel);
        surface->resize(60, 40);
        auto* rule = new Divider(Qt::Horizontal, &panel);
        rule->resize(40, 1);
        EXPECT_TRUE(near(drawn(*tile).pixelColor(14, 13), Theme::pillTrack().resolve(darkPanel))) << darkPanel;
        EXPECT_TRUE(near(drawn(*surface).pixelColor(30, 20), Theme::cardSecondary().resolve(darkPanel))) << darkPanel;
        EXPECT_TRUE(near(drawn(*rule).pixelColor(20, 0), Theme::border().resolve(darkPanel))) << darkPanel;
    }
}

TEST_F(KitLooksTest, PrimaryButtonLooksDifferInFillPressAndDisabledOpacity)
{
    struct Case {
        const char* name;
        PrimaryButton::Look look;
        bool filled;
        double pressed, disabled;
    };
    const Case cases[] = {
        {"prominent", PrimaryButton::Look::prominent(), true, 1.0, 0.4},
        {"compact", PrimaryButton::Look::compact(), true, 0.8, 0.4},
        {"plain", PrimaryButton::Look::plain(), false, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        PrimaryButton button(QStringLiteral("Create"), c.look);
        button.resize(button.sizeHint());
        // Within the padding at the leading edge, clear of the label.
        const QColor inside = drawn(button).pixelColor(2, button.height() / 2);
        if (c.filled)
            EXPECT_TRUE(near(inside, Theme::buttonFill().resolve(false))) << c.name;
        else
            EXPECT_EQ(inside.alpha(), 0) << c.name;
        QSignalSpy clicks(&button, &QAbstractButton::clicked);
        QTest::mouseClick(&button, Qt::LeftButton);
        EXPECT_EQ(clicks.count(), 1) << c.name;
        button.setDown(true);
        EXPECT_DOUBLE_EQ(button.drawnOpacity(), c.pressed) << c.name;
        button.setDown(false);
        button.setEnabled(false);
        EXPECT_DOUBLE_EQ(button.drawnOpacity(), c.disabled) << c.name;
        QTest::mouseClick(&button, Qt::LeftButton);
        EXPECT_EQ(clicks.count(), 1) << c.name;
    }
}

// Where each divider look draws its one pixel: the indent stays free at the leading end (the right
// in a right-to-left layout), and the short bar rule stands in the middle of its room.
TEST_F(KitLooksTest, DividerLooksDrawTheirRuleWhereTheyShould)
{
    Divider indented(Divider::Look::row(1.0, 10));
    indented.resize(40, 1);
    QImage image = drawn(indented);
    EXPECT_EQ(image.pixelColor(5, 0).alpha(), 0);
    EXPECT_GT(image.pixelColor(20, 0).alpha(), 0);
    indented.setLayoutDirection(Qt::RightToLeft);
    image = drawn(indented);
    EXPECT_GT(image.pixelColor(5, 0).alpha(), 0);
    EXPECT_EQ(image.pixelColor(35, 0).alpha(), 0);

    Divider::Look barLook = Divider::Look::pane(Qt::Vertical);
    barLook.color = QColor(Qt::white);
    barLook.opacity = 0.18;
    barLook.length = 16;
    barLook.margin = 5;
    Divider bar(barLook);
    EXPECT_EQ(bar.size(), QSize(11, 16));
    EXPECT_TRUE(bar.testAttribute(Qt::WA_TransparentForMouseEvents));
    image = drawn(bar);
    for (int x = 0; x < bar.width(); ++x)
        EXPECT_EQ(image.pixelColor(x, 8).alpha() > 0, x == 5) << x;
    EXPECT_NEAR(image.pixelColor(5, 8).alphaF(), 0.18, 0.01);
}

TEST_F(KitLooksTest, SectionCaptionLooksUpperCaseOrKeepTheText)
{
    EXPECT_EQ(SectionCaption(QStringLiteral("Tags"), SectionCaption::Look::details()).text(), QStringLiteral("TAGS"));
    EXPECT_EQ(SectionCaption(QStringLiteral("Library"), SectionCaption::Look::sidebar()).text(),
              QStringLiteral("LIBRARY"));
    EXPECT_EQ(SectionCaption(QStringLiteral("Name"), SectionCaption::Look::sheet()).text(), QStringLiteral("Name"));
    // Outside text is never read as markup.
    EXPECT_EQ(SectionCaption(QStringLiteral("<b>x</b>"), SectionCaption::Look::sheet()).textFormat(), Qt::PlainText);
}

TEST_F(KitLooksTest, StatusDotIsACircleOfItsSideInItsColour)
{
    StatusDot dot(7);
    dot.resize(dot.sizeHint());
    dot.setColor(QColor(QStringLiteral("#10B981")));
    const QImage image = drawn(dot);
    EXPECT_EQ(dot.sizeHint(), QSize(7, 7));
    EXPECT_TRUE(near(image.pixelColor(3, 3), QColor(QStringLiteral("#10B981"))));
    EXPECT_LT(image.pixelColor(0, 0).alpha(), 128);
}

// The most opaque pixel of a drawing, where the ink is fully laid: its colour is the colour drawn.
QColor inkOf(const QImage& image)
{
    QColor ink(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > ink.alpha())
                ink = image.pixelColor(x, y);
    return ink;
}

// Both stat label looks show the compact count; the default one takes the secondary text colour of
// the panel it sits in, the compact one is smaller and keeps the colour it was given in either
// appearance. A longer count widens the label.
TEST_F(KitLooksTest, StatLabelLooksKeepTheirSizeAndColourSource)
{
    const QColor fixed(255, 255, 255, 140);
    const StatLabel::Look compact = StatLabel::Look::compact({fixed, fixed});
    for (const bool darkPanel : {false, true}) {
        QWidget panel;
        panel.setPalette(darkPanel ? AppearancePalette::dark() : AppearancePalette::light());
        auto* regular = new StatLabel(QStringLiteral("heart"), 1500, &panel);
        auto* small = new StatLabel(compact, QStringLiteral("heart"), 1500, &panel);
        for (StatLabel* label : {regular, small}) {
            EXPECT_EQ(label->text(), QStringLiteral("1.5K"));
            label->resize(label->sizeHint());
        }
        EXPECT_LT(small->width(), regular->width());
        EXPECT_LT(small->height(), regular->height());

        const QColor secondary = Theme::textSecondary().resolve(darkPanel);
        const QColor regularInk = inkOf(drawn(*regular));
        EXPECT_TRUE(near(QColor(regularInk.rgb()), QColor(secondary.rgb()), 8)) << darkPanel << regularInk.name().toStdString();
        const QColor smallInk = inkOf(drawn(*small));
        EXPECT_TRUE(near(QColor(smallInk.rgb()), QColor(fixed.rgb()), 8)) << darkPanel << smallInk.name().toStdString();
        EXPECT_LE(smallInk.alpha(), fixed.alpha() + 3) << darkPanel;

        const int narrow = regular->sizeHint().width();
        regular->setStat(QStringLiteral("heart"), 1234567);
        EXPECT_EQ(regular->text(), QStringLiteral("1.2M"));
        regular->setStat(QStringLiteral("heart"), 123456);
        EXPECT_GT(regular->sizeHint().width(), narrow) << regular->text().toStdString();
    }
}

// What each chip look shows and answers, in a light and in a dark panel: its size, where its fill
// comes from (the panel's theme colours, a category's own colour, the viewer's fixed field colour),
// whether a click reaches it, and whether its capsule fills whole pixels.
TEST_F(KitLooksTest, EachChipLookKeepsItsSizeFillAndClicks)
{
    const Category category{QStringLiteral("d"), QStringLiteral("Design"), QStringLiteral("paintbrush"),
                            QStringLiteral("#3B82F6"), false, 0, std::nullopt};
    const QColor blue(QStringLiteral("#3B82F6"));
    const DynamicColor field = ViewerPanelPalette::fieldFill();
    const DynamicColor pill = Theme::pillTrack();
    const DynamicColor own{withOpacity(blue, 0.12), withOpacity(blue, 0.12)};
    struct Case {
        const char* name;
        Chip::Look look;
        QString symbol, text;
        QSizeF painted;
        const DynamicColor* fill;
        bool clicks;
    };
    const Paint::ChipSizes panelSizes = ViewerPanelPalette::chipLook().sizes;
    const Case cases[] = {
        {"tag", Chip::Look::tag(), {}, QStringLiteral("#design"), Paint::tagChipSize(QStringLiteral("design")), &pill,
         false},
        {"clickable tag", Chip::Look::tag(true), {}, QStringLiteral("#design"),
         Paint::tagChipSize(QStringLiteral("design")), &pill, true},
        {"media label", Chip::Look::mediaLabel(), QStringLiteral("eye"), QStringLiteral("Poster"),
         Paint::chipSize(Paint::tagChipSizes, true, QStringLiteral("Poster"), true), &pill, true},
        {"category", Chip::Look::category(), {}, {}, Paint::categoryChipSize(category, false), &own, false},
        {"compact category", Chip::Look::category(true), {}, {}, Paint::categoryChipSize(category, true), &own, false},
        {"viewer panel", ViewerPanelPalette::chipLook(), {}, QStringLiteral("#design"),
         Paint::chipSize(panelSizes, false, QStringLiteral("#design"), true), &field, false},
    };
    for (const bool darkPanel : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (darkPanel ? " in a dark panel" : " in a light panel"));
            QWidget panel;
            panel.setPalette(darkPanel ? AppearancePalette::dark() : AppearancePalette::light());
            auto* chip = new Chip(c.look, c.symbol, c.text, &panel);
            if (c.text.isEmpty())
                chip->setCategory(category);
            EXPECT_EQ(chip->sizeHint(), PaintedWidget::pixelSize(c.painted));
            chip->resize(chip->sizeHint());
            // Within the leading padding, half-way down: the capsule's fill, clear of the content.
            const QImage image = drawn(*chip);
            EXPECT_TRUE(near(image.pixelColor(4, chip->height() / 2), c.fill->resolve(darkPanel)))
                << image.pixelColor(4, chip->height() / 2).name(QColor::HexArgb).toStdString();
            EXPECT_TRUE(near(chip->fillColor(), c.fill->resolve(darkPanel)));
            if (c.look.ownColor) {
                EXPECT_TRUE(near(QColor(inkOf(image).rgb()), blue, 24)) << inkOf(image).name().toStdString();
            }
            // A whole-pixel capsule reaches the chip's last row fully; the painted size may end inside it.
            const QColor lastRow = image.pixelColor(chip->width() / 2, chip->height() - 1);
            if (c.look.wholePixels) {
                EXPECT_TRUE(near(lastRow, c.fill->resolve(darkPanel))) << lastRow.name(QColor::HexArgb).toStdString();
            }
            EXPECT_EQ(chip->cursor().shape(), c.clicks ? Qt::PointingHandCursor : Qt::ArrowCursor);
            QSignalSpy clicks(chip, &Chip::clicked);
            QTest::mouseClick(chip, Qt::LeftButton);
            QTest::mouseClick(chip, Qt::RightButton);
            EXPECT_EQ(clicks.count(), c.clicks ? 1 : 0);
        }
    }
}

// A chip squeezed below its width cuts its text with "…" and keeps its capsule inside its width; a
// chip without a symbol gives the text the symbol's place, a category keeps it for its neutral square.
TEST_F(KitLooksTest, ChipCutsItsTextWhenSqueezedAndKeepsTheSymbolPlaceOnlyWhereItShould)
{
    const Category longName{QStringLiteral("a"), QStringLiteral("Architecture and buildings of the world"),
                            QString(), QStringLiteral("#4F46E5"), false, 0, std::nullopt};
    Chip chip(Chip::Look::category());
    chip.setCategory(longName);
    EXPECT_EQ(chip.sizeHint(), PaintedWidget::pixelSize(Paint::categoryChipSize(longName, false)));
    chip.resize(90, chip.sizeHint().height());
    const QImage image = drawn(chip);
    EXPECT_GT(image.pixelColor(85, chip.height() / 2).alpha(), 0) << "the capsule reaches the squeezed width";
    EXPECT_TRUE(chip.shownText().endsWith(QStringLiteral("…"))) << chip.shownText().toStdString();
    EXPECT_LT(chip.shownText().size(), longName.name.size());

    // At its own size no look cuts its text, though a whole-pixel chip is measured by the text's
    // advance and the drawn text may come out a little wider.
    for (const Chip::Look& look : {Chip::Look::tag(), Chip::Look::mediaLabel(), ViewerPanelPalette::chipLook()}) {
        for (const QString& text : {QStringLiteral("boat"), QStringLiteral("water"), QStringLiteral("#photography"),
                                    QStringLiteral("Ünïcödé 漢字"), QStringLiteral("fi fl ffi"), QStringLiteral("W")}) {
            Chip whole(look, QStringLiteral("eye"), text);
            whole.resize(whole.sizeHint());
            EXPECT_EQ(whole.shownText(), text) << look.wholePixels;
        }
    }

    Chip bare(Chip::Look::tag(), {}, QStringLiteral("#x"));
    Chip withSymbol(Chip::Look::tag(), QStringLiteral("eye"), QStringLiteral("#x"));
    EXPECT_LT(bare.sizeHint().width(), withSymbol.sizeHint().width());
    Chip emptyCategory(Chip::Look::category());
    emptyCategory.setCategory(longName);
    Chip named(Chip::Look::category());
    Category withIcon = longName;
    withIcon.symbol = QStringLiteral("building.2");
    named.setCategory(withIcon);
    EXPECT_EQ(emptyCategory.sizeHint(), named.sizeHint());
    EXPECT_EQ(emptyCategory.accessibleName(), longName.name);
}

} // namespace
} // namespace tallowpin
