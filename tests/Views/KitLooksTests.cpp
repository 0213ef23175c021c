#include "ViewsFixture.h"

#include "Desktop/AppearancePalette.h"
#include "Views/Components/Chip.h"
#include "Views/Components/Divider.h"
#include "Views/Components/PrimaryButton.h"
#include "Views/Components/SectionCaption.h"
#include "Views/Components/Spinner.h"
#include "Views/Components/StatLabel.h"
#include "Views/Components/StatusDot.h"
#include "Views/Components/Surface.h"
#include "Views/Components/SymbolButton.h"
#include "Views/IconMap.h"
#include "Views/Theme.h"
#include "Views/ThemeInk.h"
#include "Views/Details/ViewerPanelParts.h"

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
        {"tile",
         SymbolButton::Look::tileFrame(QSizeF(28, 26)),
         Qt::NoFocus,
         Qt::PointingHandCursor,
         {28, 26},
         0.6,
         0.4},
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
        EXPECT_TRUE(near(QColor(regularInk.rgb()), QColor(secondary.rgb()), 8))
            << darkPanel << regularInk.name().toStdString();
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

// The looks a symbol and title take: what a press, a disabled state and the frame's colour source
// do to the fill and to the ink, and who takes the focus and the pointing hand.
TEST_F(KitLooksTest, PrimaryButtonSymbolLooksDimTheirOwnPartsWhenPressedOrDisabled)
{
    struct Case {
        const char* name;
        PrimaryButton::Look look;
        Qt::FocusPolicy focus;
        Qt::CursorShape cursor;
        QSizePolicy::Policy width;
        // The alpha of the fill beside the symbol: normal, pressed, disabled (0: none).
        double fill, pressedFill, disabledFill;
        // The ink's opacity, relative to its normal one, pressed and disabled.
        double pressedInk, disabledInk;
    };
    const double fillAlpha = Theme::buttonFill().resolve(false).alphaF();
    const Case cases[] = {
        {"barCapsule", PrimaryButton::Look::barCapsule(), Qt::NoFocus, Qt::ArrowCursor, QSizePolicy::Fixed, fillAlpha,
         fillAlpha, fillAlpha, 0.7, 1.0},
        {"compactCapsule", PrimaryButton::Look::compactCapsule(), Qt::TabFocus, Qt::PointingHandCursor,
         QSizePolicy::Minimum, fillAlpha, 0.8 * fillAlpha, fillAlpha, 0.8, 1.0},
        {"wide", PrimaryButton::Look::wide(), Qt::StrongFocus, Qt::PointingHandCursor, QSizePolicy::Expanding,
         fillAlpha, 0.85 * fillAlpha, fillAlpha, 1.0, 1.0},
        {"overBar", PrimaryButton::Look::overBar(Qt::white), Qt::NoFocus, Qt::ArrowCursor, QSizePolicy::Fixed, 0, 0.12,
         0, 1.0, 1.0},
        {"inlineText", PrimaryButton::Look::inlineText(Theme::accent(), 11.5, QFont::DemiBold), Qt::TabFocus,
         Qt::PointingHandCursor, QSizePolicy::Fixed, 0, 0, 0, 0.6, 0.4},
    };
    for (const Case& c : cases) {
        PrimaryButton button(QStringLiteral("folder"), QStringLiteral("Board"), c.look);
        button.resize(button.sizeHint());
        EXPECT_EQ(button.focusPolicy(), c.focus) << c.name;
        EXPECT_EQ(button.cursor().shape(), c.cursor) << c.name;
        EXPECT_EQ(button.sizePolicy().horizontalPolicy(), c.width) << c.name;
        // In the padding at the leading edge, clear of the symbol; the ink at its most opaque.
        const QPoint beside(button.height() / 2, 2);
        const auto fillAt = [&] { return drawn(button).pixelColor(beside).alphaF(); };
        const auto inkAt = [&] {
            // The ink alone: without a fill the most opaque pixel is a fully laid one of the glyphs.
            return inkOf(drawn(button)).alphaF();
        };
        EXPECT_NEAR(fillAt(), c.fill, 0.02) << c.name;
        const double ink = inkAt();
        button.setDown(true);
        EXPECT_NEAR(fillAt(), c.pressedFill, 0.02) << c.name;
        if (!c.look.fill) {
            EXPECT_NEAR(inkAt(), std::max(ink * c.pressedInk, c.pressedFill), 0.03) << c.name;
        }
        button.setDown(false);
        button.setEnabled(false);
        EXPECT_NEAR(fillAt(), c.disabledFill, 0.02) << c.name;
        if (!c.look.fill) {
            EXPECT_NEAR(inkAt(), ink * c.disabledInk, 0.03) << c.name;
        }
    }
}

// A symbol before the title widens the button by the symbol and the room beside it, whatever the
// look; a title counted in whole points never makes it narrower.
TEST_F(KitLooksTest, PrimaryButtonSymbolWidensItByTheGlyphAndItsSpacing)
{
    for (const PrimaryButton::Look& look :
         {PrimaryButton::Look::barCapsule(), PrimaryButton::Look::barPlate(), PrimaryButton::Look::compactCapsule(),
          PrimaryButton::Look::wide(), PrimaryButton::Look::overBar(Qt::white)}) {
        const PrimaryButton bare(QStringLiteral("Most liked"), look);
        const PrimaryButton withSymbol(QStringLiteral("arrow.up.arrow.down"), QStringLiteral("Most liked"), look);
        const double added = IconMap::glyphSide(look.symbolPoints) + look.spacing;
        EXPECT_NEAR(withSymbol.sizeHint().width() - bare.sizeHint().width(), added, 1.0) << look.symbolPoints;
        EXPECT_GE(withSymbol.sizeHint().height(), bare.sizeHint().height());
        PrimaryButton::Look whole = look;
        whole.wholeTitleWidth = true;
        EXPECT_GE(PrimaryButton(QStringLiteral("Most liked"), whole).sizeHint().width(), bare.sizeHint().width());
    }
}

// Fill and border come from the palette of the panel the button sits in; the plate draws its
// hairline at the edge and the card colour inside.
TEST_F(KitLooksTest, PrimaryButtonFillAndBorderFollowThePanelsAppearance)
{
    for (const bool darkPanel : {false, true}) {
        QWidget panel;
        panel.setPalette(darkPanel ? AppearancePalette::dark() : AppearancePalette::light());
        auto* capsule = new PrimaryButton(QStringLiteral("wand.and.stars"), QStringLiteral("Design Brief"),
                                          PrimaryButton::Look::barCapsule(), &panel);
        auto* plate = new PrimaryButton(QStringLiteral("arrow.up.arrow.down"), QStringLiteral("Most recent"),
                                        PrimaryButton::Look::barPlate(), &panel);
        for (PrimaryButton* button : {capsule, plate})
            button->resize(button->sizeHint());
        const int middle = capsule->height() / 2;
        EXPECT_TRUE(near(drawn(*capsule).pixelColor(middle, 3), Theme::buttonFill().resolve(darkPanel))) << darkPanel;
        const QImage image = drawn(*plate);
        EXPECT_TRUE(near(image.pixelColor(4, plate->height() / 2), Theme::card().resolve(darkPanel))) << darkPanel;
        const QColor edge = image.pixelColor(plate->width() / 2, 0);
        EXPECT_FALSE(near(edge, Theme::card().resolve(darkPanel), 1)) << darkPanel;
    }
}

// Only the capsule of a bar button takes clicks: its rounded ends leave the frame's corners out.
TEST_F(KitLooksTest, BarButtonTakesClicksOnlyInItsCapsule)
{
    PrimaryButton button(QStringLiteral("trash"), QStringLiteral("Delete"), PrimaryButton::Look::overBar(Qt::red));
    button.resize(button.sizeHint());
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(button.width() - 2, button.height() - 2));
    EXPECT_EQ(clicks.count(), 0);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(button.width() / 2, button.height() / 2));
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(button.height() / 2, 1));
    EXPECT_EQ(clicks.count(), 2);
}

// Busy, both buttons show the one spinner in the symbol's place and take no clicks; done, the
// symbol comes back and clicks count again.
TEST_F(KitLooksTest, BusyButtonsShowTheSpinnerInPlaceOfTheSymbolAndTakeNoClicks)
{
    SymbolButton tile(QStringLiteral("sparkles"), 12, SymbolButton::Look::cardTile(QSizeF(36, 36), 9));
    PrimaryButton wide(QStringLiteral("sparkles"), QStringLiteral("Reprocess with AI"), PrimaryButton::Look::wide());
    wide.resize(240, wide.sizeHint().height());
    const std::vector<QAbstractButton*> buttons{&tile, &wide};
    const auto busy = [](QAbstractButton* button, bool on) {
        if (auto* symbol = qobject_cast<SymbolButton*>(button))
            symbol->setBusy(on);
        else
            static_cast<PrimaryButton*>(button)->setBusy(on);
    };
    for (QAbstractButton* button : buttons) {
        button->show();
        const QImage idle = drawn(*button);
        QSignalSpy clicks(button, &QAbstractButton::clicked);
        busy(button, true);
        auto* spinner = button->findChild<Spinner*>();
        ASSERT_NE(spinner, nullptr);
        EXPECT_TRUE(spinner->isVisible());
        EXPECT_FALSE(button->isEnabled());
        // The spinner's square is where the symbol was.
        EXPECT_LE(std::abs(spinner->geometry().center().y() - button->height() / 2), 1);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(clicks.count(), 0);
        busy(button, false);
        EXPECT_FALSE(spinner->isVisible());
        EXPECT_EQ(drawn(*button), idle);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(clicks.count(), 1);
    }
}

// Over media a symbol is white at its opacity, and at the absolute disabled opacity when disabled,
// on a round faint tile; a new look (the details toggle) changes both at once.
TEST_F(KitLooksTest, OverMediaSymbolsKeepTheirOpacitiesAndRoundTile)
{
    struct Case {
        double opacity, disabled, circle;
    };
    // A glyph's fullest pixel over the tile: the symbol's opacity laid over the circle's.
    const auto over = [](double ink, double circle) { return ink + circle * (1 - ink); };
    for (const Case& c : {Case{0.75, 0.2, 0.08}, Case{0.85, 0.2, 0.08}, Case{1.0, 0.2, 0}}) {
        SymbolButton button(QStringLiteral("xmark"), 11.5,
                            SymbolButton::Look::overMedia(28, c.opacity, c.disabled, c.circle));
        EXPECT_EQ(button.size(), QSize(28, 28));
        EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
        QImage image = drawn(button);
        EXPECT_NEAR(inkOf(image).alphaF(), over(c.opacity, c.circle), 0.035) << c.opacity;
        EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0) << c.opacity;
        EXPECT_NEAR(image.pixelColor(14, 1).alphaF(), c.circle, 0.02) << c.opacity;
        button.setDown(true);
        EXPECT_EQ(drawn(button), image) << c.opacity;
        button.setDown(false);
        button.setEnabled(false);
        EXPECT_NEAR(inkOf(drawn(button)).alphaF(), over(c.disabled, c.circle), 0.035) << c.opacity;
    }
    SymbolButton toggle(QStringLiteral("sidebar.trailing"), 11.5, SymbolButton::Look::overMedia(28, 0.75, 0.2, 0.08));
    toggle.setLook(SymbolButton::Look::overMedia(28, 1.0, 0.2, 0.18));
    const QImage image = drawn(toggle);
    EXPECT_NEAR(inkOf(image).alphaF(), 1.0, 0.035);
    EXPECT_NEAR(image.pixelColor(14, 1).alphaF(), 0.18, 0.02);
}

// What each chip look shows and answers, in a light and in a dark panel: its size, where its fill
// comes from (the panel's theme colours, a category's own colour, the viewer's fixed field colour),
// whether a click reaches it, and whether its capsule fills whole pixels.
TEST_F(KitLooksTest, EachChipLookKeepsItsSizeFillAndClicks)
{
    const Category category{QStringLiteral("d"),
                            QStringLiteral("Design"),
                            QStringLiteral("paintbrush"),
                            QStringLiteral("#3B82F6"),
                            false,
                            0,
                            std::nullopt};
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
        {"tag",
         Chip::Look::tag(),
         {},
         QStringLiteral("#design"),
         Paint::tagChipSize(QStringLiteral("design")),
         &pill,
         false},
        {"clickable tag",
         Chip::Look::tag(true),
         {},
         QStringLiteral("#design"),
         Paint::tagChipSize(QStringLiteral("design")),
         &pill,
         true},
        {"media label", Chip::Look::mediaLabel(), QStringLiteral("eye"), QStringLiteral("Poster"),
         Paint::chipSize(Paint::tagChipSizes, true, QStringLiteral("Poster"), true), &pill, true},
        {"category", Chip::Look::category(), {}, {}, Paint::categoryChipSize(category, false), &own, false},
        {"compact category", Chip::Look::category(true), {}, {}, Paint::categoryChipSize(category, true), &own, false},
        {"viewer panel",
         ViewerPanelPalette::chipLook(),
         {},
         QStringLiteral("#design"),
         Paint::chipSize(panelSizes, false, QStringLiteral("#design"), true),
         &field,
         false},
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
                // The category's colour, moved as far as it must be to read on its own fill.
                EXPECT_TRUE(near(QColor(inkOf(image).rgb()), Theme::chipInk(blue, darkPanel), 24))
                    << inkOf(image).name().toStdString();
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
    const Category longName{QStringLiteral("a"),
                            QStringLiteral("Architecture and buildings of the world"),
                            QString(),
                            QStringLiteral("#4F46E5"),
                            false,
                            0,
                            std::nullopt};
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

}   // namespace
}   // namespace tallowpin
