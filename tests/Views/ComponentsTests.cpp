/*
 * Checks the shared components mostly by what they draw: a widget is sized and grabbed, or a Paint
 * function is run on an image, and chosen pixels are compared with colours resolved from Theme.
 * Layout tests compare sizes with others measured by the same functions, so they need no font
 * widths written down here. Input tests click or press keys and read back the signal, the
 * selection and the capsule. The toast and text tests also draw or ask several times in a set
 * order, because they are after results kept from an earlier call.
 */
#include "ViewsFixture.h"

#include "Models/Category.h"
#include "support/TestRecords.h"
#include "Views/Components/CardBackground.h"
#include "Views/Components/Chip.h"
#include "Views/Components/CategoryPickerMenuItems.h"
#include "Views/Components/MediaBadges.h"
#include "Views/Components/Painting.h"
#include "Views/Components/ToastView.h"
#include "Views/Components/FlowLayout.h"
#include "Views/IconMap.h"
#include "Views/Components/PillPicker.h"
#include "Views/TextCache.h"
#include "Views/Theme.h"
#include "Views/UiFont.h"

#include <QFontDatabase>
#include <QGlyphRun>
#include <QMenu>
#include <QPainter>
#include <QRawFont>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>

namespace tallowpin {
namespace {

using test::ViewsFixture;
using test::cat;

// Colours compared with a little slack for anti-aliasing.
bool near(QColor a, QColor b, int slack = 3)
{
    // Alpha is not compared. With the default slack a channel of 100 matches 97 to 103.
    return std::abs(a.red() - b.red()) <= slack && std::abs(a.green() - b.green()) <= slack
        && std::abs(a.blue() - b.blue()) <= slack;
}

// Source-over blending of one colour on an opaque one: each channel is top × a + bottom × (1 − a),
// and the result is opaque. Black at 12 % over white gives 0.88, or 224 of 255.
QColor over(QColor top, QColor bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

class CardTest : public ViewsFixture {};

TEST_F(CardTest, SelectedCardHasATwoPixelAccentEdgeAndTheSameSize)
{
    CardBackground card;
    card.resize(120, 80);
    const QImage plain = card.grab().toImage();
    card.setSelected(true);
    const QImage selected = card.grab().toImage();
    EXPECT_EQ(plain.size(), selected.size());

    // resolve(false) names the light palette outright, so the expected colours do not hang on the
    // current one.
    const QColor accent = Theme::accent().resolve(false);
    const QColor white = Theme::card().resolve(false);
    // Half-way down, the row crosses the straight sides and stays clear of the rounded corners.
    // Columns 0 and 1 are the two-pixel edge and column 2 is already the card.
    const int y = 40;
    EXPECT_TRUE(near(selected.pixelColor(0, y), accent)) << selected.pixelColor(0, y).name().toStdString();
    EXPECT_TRUE(near(selected.pixelColor(1, y), accent));
    EXPECT_TRUE(near(selected.pixelColor(2, y), white));
    EXPECT_TRUE(near(selected.pixelColor(119, y), accent));
    EXPECT_TRUE(near(selected.pixelColor(60, 1), accent));

    const QColor hairline = over(Theme::border().resolve(false), white);
    EXPECT_TRUE(near(plain.pixelColor(0, y), hairline, 4)) << plain.pixelColor(0, y).name().toStdString();
    EXPECT_TRUE(near(plain.pixelColor(1, y), white));
    EXPECT_FALSE(near(plain.pixelColor(0, y), accent, 40));
}

TEST_F(CardTest, OnAHighDensityScreenTheEdgeStaysTwoPointsWide)
{
    for (bool selected : {false, true}) {
        // 400 × 600 pixels for 200 × 300 points. The card spans 10 to 190 points across, so pixels
        // 20 to 379, and row 300 is its middle.
        QImage image(QSize(200, 300) * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            Paint::paintCardBackground(painter, QRectF(10, 10, 180, 280), selected);
        }
        const QColor accent = Theme::accent().resolve(false);
        // Device pixels 20..23 are the card's first two points on the left, half-way down.
        for (int x = 20; x < 24; ++x)
            EXPECT_EQ(near(image.pixelColor(x, 300), accent), selected) << x;
        EXPECT_TRUE(near(image.pixelColor(24 + (selected ? 0 : 2), 300), Qt::white));
        EXPECT_TRUE(near(image.pixelColor(200, 300), Qt::white));
        // The corner is rounded: the rectangle's own corner pixel is not the card's edge colour.
        EXPECT_FALSE(near(image.pixelColor(20, 20), accent, 40));
    }
}

TEST_F(CardTest, DarkPaletteRepaintsTheSameShownWidgets)
{
    CardBackground card;
    card.resize(120, 80);
    PillPicker picker;
    picker.setOptions({{1, QStringLiteral("All")}, {2, QStringLiteral("Media")}});
    picker.setSelection(1);
    card.show();
    picker.show();
    const QColor lightCard = card.grab().toImage().pixelColor(60, 40);
    // The capsule's place is asked for rather than assumed. The sample is taken 4 in from its left
    // end at mid-height, where the fill is expected and not the label.
    const QRectF capsule = picker.capsuleRect();
    const QPoint inCapsule(int(capsule.left() + 4), int(capsule.center().y()));
    const QColor lightPill = picker.grab().toImage().pixelColor(inCapsule);
    EXPECT_TRUE(near(lightCard, Theme::card().resolve(false)));
    EXPECT_TRUE(near(lightPill, Theme::pillSelected().resolve(false)));

    useDark();
    // Runs the pending events, so that a palette change posted to the widgets has reached them
    // before they are grabbed again.
    QCoreApplication::processEvents();
    EXPECT_TRUE(near(card.grab().toImage().pixelColor(60, 40), Theme::card().resolve(true)));
    EXPECT_TRUE(near(picker.grab().toImage().pixelColor(inCapsule), Theme::pillSelected().resolve(true)));
}

class AvatarTest : public ViewsFixture {};

// The picture fills the circle once, whatever density it was decoded for: a left half red and a right
// half blue stay left and right.
TEST_F(AvatarTest, PictureFillsTheCircleOnceAtEveryDensity)
{
    for (const double density : {1.0, 2.0}) {
        SCOPED_TRACE(density);
        QImage picture(int(40 * density), int(40 * density), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::blue);
        // Painted while the ratio is still 1, so that the rectangle is in raw pixels. With a ratio
        // of 2 set first, its 40 × 80 would be scaled to 80 × 160 and turn the whole picture red.
        QPainter halves(&picture);
        halves.fillRect(QRect(0, 0, picture.width() / 2, picture.height()), Qt::red);
        halves.end();
        picture.setDevicePixelRatio(density);

        QImage canvas(40, 40, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::white);
        QPainter p(&canvas);
        Paint::paintAvatar(p, QRectF(0, 0, 40, 40), picture, QStringLiteral("ada"));
        p.end();
        // Two columns in each half catch a wrong scale: a picture drawn twice as large would still
        // be red at 24, and one repeated at half size would be blue at 16.
        for (const int x : {8, 16})
            EXPECT_TRUE(near(canvas.pixelColor(x, 20), Qt::red, 40))
                << x << " " << canvas.pixelColor(x, 20).name().toStdString();
        for (const int x : {24, 32})
            EXPECT_TRUE(near(canvas.pixelColor(x, 20), Qt::blue, 40))
                << x << " " << canvas.pixelColor(x, 20).name().toStdString();
        // Outside the circle the canvas shows through.
        EXPECT_EQ(canvas.pixelColor(1, 1), QColor(Qt::white));
    }
}

// An avatar painted as a part of a larger paint under a clip (a rectangle around it, as a gallery
// paints a region part by part) shows the pixels it shows painted alone, with a picture or without.
TEST_F(AvatarTest, PaintsTheSamePixelsUnderAClip)
{
    QImage picture(40, 40, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(40, 120, 200));
    for (const QImage& image : {QImage(), picture}) {
        SCOPED_TRACE(image.isNull() ? "no picture" : "a picture");
        const auto painted = [&](bool clipped) {
            QImage canvas(60, 60, QImage::Format_RGB32);
            canvas.fill(QColor(245, 245, 243));
            QPainter p(&canvas);
            // The clip spans 4 to 56 and the avatar 10.5 to 30.5 by 12 to 32, so nothing of the
            // avatar is cut off and no pixel may change.
            if (clipped)
                p.setClipRect(QRect(4, 4, 52, 52));
            // The left edge lies on a half pixel, so a drawing that is shifted or snapped under a
            // clip would show in the edge pixels.
            Paint::paintAvatar(p, QRectF(10.5, 12, 20, 20), image, QStringLiteral("ada"));
            return canvas;
        };
        EXPECT_EQ(painted(true), painted(false));
    }
}

// GoogleTest builds a new object for each test, so each starts with its own picker: three options,
// "all" selected, sized and shown, as clicks need real option rectangles.
class PillPickerTest : public ViewsFixture {
protected:
    void SetUp() override
    {
        ViewsFixture::SetUp();
        picker.setOptions({{QStringLiteral("all"), QStringLiteral("All")},
                           {QStringLiteral("media"), QStringLiteral("Media")},
                           {QStringLiteral("text"), QStringLiteral("Text only")}});
        picker.setSelection(QStringLiteral("all"));
        picker.resize(picker.sizeHint());
        picker.show();
    }
    QPoint centreOf(int index) const { return picker.optionRect(index).center().toPoint(); }

    PillPicker picker;
};

TEST_F(PillPickerTest, AClickSelectsOnceAndTheSelectedOptionChangesNothing)
{
    // Attached after SetUp, so the first setSelection is not among the counted signals.
    QSignalSpy spy(&picker, &PillPicker::activated);
    QTest::mouseClick(&picker, Qt::LeftButton, {}, centreOf(1));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("media"));
    EXPECT_EQ(picker.selection().toString(), QStringLiteral("media"));
    // Motion off: the capsule is already on the new option.
    EXPECT_EQ(picker.capsuleRect(), picker.optionRect(1));

    QTest::mouseClick(&picker, Qt::LeftButton, {}, centreOf(1));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(picker.capsuleRect(), picker.optionRect(1));
    // Between options is no option.
    QTest::mouseClick(&picker, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(PillPickerTest, ArrowKeysMoveTheSelectionWithinTheOptions)
{
    QSignalSpy spy(&picker, &PillPicker::activated);
    // "all" is the first option: Left has nowhere to go, does not wrap round to the last and sends
    // nothing.
    QTest::keyClick(&picker, Qt::Key_Left);
    EXPECT_EQ(spy.count(), 0);
    // Three presses for two steps: "all" to "media", "media" to "text", and the third stops at the
    // end without a signal.
    QTest::keyClick(&picker, Qt::Key_Right);
    QTest::keyClick(&picker, Qt::Key_Right);
    QTest::keyClick(&picker, Qt::Key_Right);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(picker.selection().toString(), QStringLiteral("text"));
    EXPECT_EQ(picker.capsuleRect(), picker.optionRect(2));
}

TEST_F(PillPickerTest, WithMotionTheCapsuleSlidesAndEndsOnTheNewOption)
{
    // Has to be on before the click, since the click is what sets the capsule moving.
    Motion::setEnabled(true);
    QTest::mouseClick(&picker, Qt::LeftButton, {}, centreOf(2));
    // Right after the click the capsule is still on its way. The wait then asks for exact
    // equality, so the slide has to land on the option and not merely near it.
    EXPECT_NE(picker.capsuleRect(), picker.optionRect(2));
    EXPECT_TRUE(test::waitUntil([&] { return picker.capsuleRect() == picker.optionRect(2); }, 3000));
}

class PickerMenuTest : public ViewsFixture {};

TEST_F(PickerMenuTest, NoneSeparatorThenTheIndentedTreeWithOneCheck)
{
    const QString blue = QStringLiteral("#3B82F6");
    // The fourth argument is the parent's id: "r" holds "c", which holds "g", and "o" is a second
    // root.
    const QList<Category> tree{cat(QStringLiteral("r"), QStringLiteral("R&D"), 0, std::nullopt, blue),
                               cat(QStringLiteral("c"), QStringLiteral("Child"), 0, QStringLiteral("r"), blue),
                               cat(QStringLiteral("g"), QStringLiteral("Grand\tchild"), 0, QStringLiteral("c"), blue),
                               cat(QStringLiteral("o"), QStringLiteral("Other"), 1, std::nullopt, blue)};
    QMenu menu;
    QList<std::optional<QString>> chosen;
    CategoryPickerMenuItems::fill(menu, tree, QStringLiteral("c"),
                                  [&](const std::optional<QString>& id) { chosen.append(id); });
    const QList<QAction*> actions = menu.actions();
    ASSERT_EQ(actions.size(), 6);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("None"));
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), QStringLiteral("R&&D"));
    // Each level adds four spaces: depth 1 gives four, depth 2 eight. The tab in "Grand\tchild"
    // becomes a space, since a menu would put what follows a tab in the shortcut column.
    EXPECT_EQ(actions[3]->text(), QStringLiteral("    Child"));
    EXPECT_EQ(actions[4]->text(), QStringLiteral("        Grand child"));
    EXPECT_EQ(actions[5]->text(), QStringLiteral("Other"));
    for (int i = 0; i < actions.size(); ++i)
        EXPECT_EQ(!actions[i]->icon().isNull(), i == 3) << i;

    actions[0]->trigger();
    actions[4]->trigger();
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen[0], std::nullopt);
    EXPECT_EQ(chosen[1], QStringLiteral("g"));

    // "R&D" is shown with its ampersand, no mnemonic.
    menu.show();
    const QImage shown = menu.grab().toImage();
    EXPECT_FALSE(shown.isNull());
    EXPECT_EQ(CategoryPickerMenuItems::menuTitle(QStringLiteral("R&D")), QStringLiteral("R&&D"));
}

TEST_F(PickerMenuTest, WithoutCurrentNothingIsCheckedAndAnEmptyTreeGivesNoneAndTheSeparator)
{
    QMenu menu;
    CategoryPickerMenuItems::fill(
        menu, {cat(QStringLiteral("a"), QStringLiteral("A"), 0, std::nullopt, QStringLiteral("#3B82F6"))}, std::nullopt,
        [](auto) {});
    for (QAction* action : menu.actions())
        EXPECT_TRUE(action->icon().isNull());

    QMenu empty;
    // The current id is not in the empty tree, and that must not add an entry.
    CategoryPickerMenuItems::fill(empty, QList<Category>{}, QStringLiteral("a"), [](auto) {});
    ASSERT_EQ(empty.actions().size(), 2);
    EXPECT_EQ(empty.actions()[0]->text(), QStringLiteral("None"));
    EXPECT_TRUE(empty.actions()[1]->isSeparator());
}

MediaItem media(const char* type)
{
    return test::mediaItem(QString::fromUtf8(type), QStringLiteral("https://pbs.example/") + QString::fromUtf8(type));
}

TEST(MediaBadgesLayout, CountAndVideoBadgesByTheMedia)
{
    // Which badges the media must give: the count from two items on, the video badge for a video
    // or an animated GIF, also when it is the only item.
    struct Case {
        const char* name;
        QList<MediaItem> items;
        bool count;
        bool video;
    };
    const Case cases[] = {
        {"none", {}, false, false},
        {"one photo", {media("photo")}, false, false},
        {"two photos", {media("photo"), media("photo")}, true, false},
        {"photo and video", {media("photo"), media("video")}, true, true},
        {"one GIF", {media("animated_gif")}, false, true},
    };
    // Posts that show one badge each give the widths to add up, so no pixel width is written down.
    // The asserts make sure neither is 0, or the sums below would prove little.
    Bookmark countOnly;
    countOnly.media = {media("photo"), media("photo")};
    Bookmark videoOnly;
    videoOnly.media = {media("video")};
    const double countWidth = Paint::mediaBadgesSize(countOnly).width();
    const double videoWidth = Paint::mediaBadgesSize(videoOnly).width();
    ASSERT_GT(countWidth, 0);
    ASSERT_GT(videoWidth, countWidth);
    for (const Case& c : cases) {
        Bookmark b;
        b.media = c.items;
        // Both badges sit side by side with a gap of 4. The cases with a count have two items, as
        // countOnly has, so the number's width is the same.
        const double expected = (c.count ? countWidth : 0) + (c.video ? videoWidth : 0) + (c.count && c.video ? 4 : 0);
        EXPECT_NEAR(Paint::mediaBadgesSize(b).width(), expected, 0.01) << c.name;
        EXPECT_EQ(MediaBadges(b).sizeHint().isEmpty(), !c.count && !c.video) << c.name;
    }
}

TEST(FlowLayoutWidget, HeightFollowsWidthAndItemsWrap)
{
    QWidget host;
    auto* flow = new FlowLayout(6, &host);
    QList<Chip*> chips;
    for (const QString& tag : {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}) {
        chips.append(new Chip(Chip::Look::tag(), QString(), QStringLiteral("#") + tag));
        flow->addWidget(chips.last());
    }
    const int chipHeight = chips[0]->sizeHint().height();
    const int oneRow = flow->sizeHint().width();
    EXPECT_EQ(flow->heightForWidth(oneRow), chipHeight);
    // No two chips fit in a width of 1, so each gets its own row: three heights and two gaps of 6.
    EXPECT_EQ(flow->heightForWidth(1), 3 * chipHeight + 2 * 6);
    host.resize(chips[0]->sizeHint().width() + chips[1]->sizeHint().width() + 6, flow->heightForWidth(host.width()));
    flow->setGeometry(QRect(QPoint(0, 0), host.size()));
    // The width takes the first two chips and their gap exactly, so "two" must still fit beside
    // "one" and only "three" wraps, one chip height and a gap further down.
    EXPECT_EQ(chips[1]->geometry().topLeft(), QPoint(chips[0]->sizeHint().width() + 6, 0));
    EXPECT_EQ(chips[2]->geometry().topLeft(), QPoint(0, chipHeight + 6));
}

TEST(ChipLayout, CompactChipIsSmallerAndUnreadableColoursDrawGrey)
{
    Category c = cat(QStringLiteral("x"), QStringLiteral("Design"), 0, std::nullopt, QStringLiteral("#3B82F6"));
    const QSizeF normal = Paint::categoryChipSize(c, false);
    const QSizeF compact = Paint::categoryChipSize(c, true);
    // Padding alone makes the height differ by 2 × (3.5 − 2.5) = 2, so a difference above 2 shows
    // that the content shrinks too.
    EXPECT_LT(compact.width(), normal.width());
    EXPECT_LT(compact.height(), normal.height());
    // Padding 8 × 3.5 against 6 × 2.5 accounts for part of the difference.
    EXPECT_GT(normal.height() - compact.height(), 2.0);

    c.colorHex = QStringLiteral("not a colour");
    const QSizeF size = Paint::categoryChipSize(c, false);
    QImage image(size.toSize() + QSize(2, 2), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        Paint::paintCategoryChip(painter, QPointF(0, 0), c, false);
    }
    // The capsule's fill just right of the icon's left edge: 12 % of the grey over white.
    const QColor fill = image.pixelColor(5, 2);
    // A grey channel of 128, say, comes out as 128 × 0.12 + 255 × 0.88, about 240.
    EXPECT_TRUE(near(fill, over(withOpacity(QColor(Theme::unfiledGrey), 0.12), Qt::white), 2))
        << fill.name().toStdString();
    // The name is drawn in the grey itself: some pixel comes close to it.
    bool inked = false;
    // Only the right half is searched, so that ink of the icon on the left cannot pass for the
    // name. Both loops stop at the first match.
    for (int y = 0; y < image.height() && !inked; ++y)
        for (int x = int(size.width() / 2); x < image.width() && !inked; ++x)
            inked = near(image.pixelColor(x, y), QColor(Theme::unfiledGrey), 24);
    EXPECT_TRUE(inked);
}

TEST(ToastLayout, SpinningToastKeepsItsTextAndDrawsNoSymbol)
{
    Toast plain{QUuid::createUuid(), QStringLiteral("trash"), QStringLiteral("Deleted 3 posts"), false};
    Toast working = plain;
    working.spinning = true;
    working.symbol = QStringLiteral("progress");
    // The spinner takes the icon's place, so a toast can start or stop working without changing
    // its size.
    EXPECT_EQ(Paint::toastSize(plain), Paint::toastSize(working));
    ToastView a(plain), b(working);
    a.resize(a.sizeHint());
    b.resize(b.sizeHint());
    const QImage ia = a.grab().toImage(), ib = b.grab().toImage();
    ASSERT_EQ(ia.size(), ib.size());
    // Only the icon area differs.
    const QMarginsF m = Paint::toastShadowMargins();
    // The icon ends at the left shadow margin plus 16 plus the glyph's side; the extra 1 makes up
    // for the fraction that int() cuts off.
    const int iconRight = int(m.left() + 16 + IconMap::glyphSide(12)) + 1;
    int differsLeft = 0, differsRight = 0;
    for (int y = 0; y < ia.height(); ++y)
        for (int x = 0; x < ia.width(); ++x)
            if (ia.pixel(x, y) != ib.pixel(x, y))
                ++(x <= iconRight ? differsLeft : differsRight);
    EXPECT_GT(differsLeft, 0);
    EXPECT_EQ(differsRight, 0);
}

// Notices that look alike share a drawing; one that differs in anything drawn is never shown with
// another's: each view draws what a view of it alone draws.
TEST(ToastLayout, AToastNeverShowsTheDrawingOfAnother)
{
    // Each call draws with a new view, so whatever one call leaves for the next is kept outside
    // the views. Without DrawWindowBackground the image keeps the toast's own transparency.
    const auto drawn = [](const Toast& toast) {
        ToastView view(toast);
        view.resize(view.sizeHint());
        QImage image(view.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    // Counts on a palette change sent to any one view dropping the drawings that the views share.
    // sendEvent delivers at once, so the event has been handled when this returns.
    const auto forgetDrawings = [] {
        ToastView any;
        QEvent change(QEvent::ApplicationPaletteChange);
        QCoreApplication::sendEvent(&any, &change);
    };
    const Toast shown{QUuid::createUuid(), QStringLiteral("checkmark.circle.fill"),
                      QStringLiteral("Synced 200 bookmarks"), false};
    struct Case {
        const char* name;
        Toast toast;
    };
    const QList<Case> cases = {
        {"alike, another id", {QUuid::createUuid(), shown.symbol, shown.text, false}},
        {"another symbol", {QUuid::createUuid(), QStringLiteral("trash"), shown.text, false}},
        {"another text of the same length",
         {QUuid::createUuid(), shown.symbol, QStringLiteral("Synced 300 bookmarks"), false}},
        {"another length", {QUuid::createUuid(), shown.symbol, QStringLiteral("Synced 1 bookmark"), false}},
        {"working", {QUuid::createUuid(), QStringLiteral("progress"), shown.text, true}},
        {"lasting", {QUuid::createUuid(), shown.symbol, shown.text, false, true}},
    };
    for (const Case& c : cases) {
        // The reference is drawn with nothing kept. Then the shown toast is drawn first, so that
        // its drawing is the one at hand: if texts were told apart by length alone, "Synced 300
        // bookmarks" would come out as "Synced 200 bookmarks".
        forgetDrawings();
        const QImage alone = drawn(c.toast);
        forgetDrawings();
        drawn(shown);
        EXPECT_EQ(drawn(c.toast), alone) << c.name;
    }
}

// A toast keeps its drawing while it fades: at any opacity it is its full drawing scaled in alpha,
// nothing at all at 0, and a changed toast is drawn anew rather than from the kept drawing.
TEST(ToastLayout, AFadingToastIsItsFullDrawingAtItsOpacity)
{
    const auto drawn = [](ToastView& view) {
        QImage image(view.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    Toast plain{QUuid::createUuid(), QStringLiteral("checkmark.circle.fill"), QStringLiteral("Synced 200 bookmarks"),
                false};
    ToastView view(plain);
    view.resize(view.sizeHint());
    const QImage full = drawn(view);

    for (const double opacity : {0.5, 0.2}) {
        view.setOpacity(opacity);
        const QImage faded = drawn(view);
        int checked = 0;
        for (int y = 0; y < full.height(); ++y)
            for (int x = 0; x < full.width(); ++x) {
                const int alpha = qAlpha(full.pixel(x, y));
                // Faint pixels, such as those of a shadow, are left out; the count below makes
                // sure that solid ones remained to compare.
                if (alpha < 200)
                    continue;
                ++checked;
                // Alpha 255 at opacity 0.5 is 127.5, so 125 to 130 pass.
                EXPECT_NEAR(qAlpha(faded.pixel(x, y)), alpha * opacity, 3) << x << "," << y << " at " << opacity;
            }
        EXPECT_GT(checked, 0);
    }
    view.setOpacity(0);
    const QImage gone = drawn(view);
    for (int y = 0; y < gone.height(); ++y)
        for (int x = 0; x < gone.width(); ++x)
            ASSERT_EQ(qAlpha(gone.pixel(x, y)), 0) << x << "," << y;

    view.setOpacity(1);
    // The same size, another symbol: only a drawing made anew shows it.
    const Toast other{plain.id, QStringLiteral("trash"), plain.text, false};
    view.setToast(other);
    view.resize(view.sizeHint());
    ToastView fresh(other);
    fresh.resize(fresh.sizeHint());
    EXPECT_EQ(drawn(view), drawn(fresh));
}

TEST(IconMapFont, EveryKnownSymbolShapesToOneGlyphOfTheIconFont)
{
    QStringList symbols = IconMap::knownSymbols();
    for (const Category& c : Category::defaults())
        EXPECT_TRUE(IconMap::isKnown(c.symbol)) << c.symbol.toStdString();
    // Names listed by hand, so that a symbol dropped from the map fails here even if no default
    // category uses it.
    const QStringList required{"photo",
                               "play.fill",
                               "play.circle.fill",
                               "checkmark",
                               "checkmark.circle",
                               "checkmark.circle.fill",
                               "circle",
                               "arrow.up.right",
                               "heart",
                               "arrow.2.squarepath",
                               "link",
                               "text.viewfinder",
                               "sidebar.leading",
                               "sidebar.trailing",
                               "wand.and.stars",
                               "magnifyingglass",
                               "xmark",
                               "xmark.circle.fill",
                               "questionmark.circle",
                               "arrow.up.arrow.down",
                               "square.grid.2x2",
                               "list.bullet",
                               "arrow.triangle.2.circlepath",
                               "tray.full.fill",
                               "questionmark.folder.fill",
                               "rectangle.3.group",
                               "rectangle.3.group.fill",
                               "plus",
                               "chevron.right",
                               "sparkles",
                               "folder",
                               "square.and.arrow.down",
                               "square.and.arrow.up",
                               "trash",
                               "eye.slash",
                               "sparkle.magnifyingglass",
                               "exclamationmark.triangle"};
    for (const QString& name : required)
        EXPECT_TRUE(IconMap::isKnown(name)) << name.toStdString();
    // The unknown name goes through the same shaping checks, as its neutral glyph has to be drawn
    // too.
    symbols.append(QStringLiteral("no.such.symbol"));

    const QFont font = IconMap::font(12);
    for (const QString& symbol : symbols) {
        // The icon font must join the whole ligature text into one glyph. createLine is needed
        // between begin and end, as a layout without lines has no glyph runs.
        QTextLayout layout(IconMap::ligature(symbol), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        // A second run could mean that part of the text was taken from another font.
        ASSERT_EQ(runs.size(), 1) << symbol.toStdString();
        EXPECT_EQ(runs[0].glyphIndexes().size(), 1)
            << symbol.toStdString() << " → " << IconMap::ligature(symbol).toStdString();
        EXPECT_EQ(runs[0].rawFont().familyName(), IconMap::fontFamily()) << symbol.toStdString();
        // Glyph index 0 is what a font gives for a character it does not have.
        EXPECT_NE(runs[0].glyphIndexes().value(0), 0u) << symbol.toStdString();
    }
    EXPECT_EQ(IconMap::ligature(QStringLiteral("no.such.symbol")), IconMap::neutralLigature());
    EXPECT_FALSE(IconMap::isKnown(QStringLiteral("no.such.symbol")));
}

// A cut text is the one the font's metrics give for that text and width, asked in turn for a name
// and a width seen before in another pairing (an author renamed, a column narrowed), so a cut kept for
// one never stands in for another; a text that fits, or an unbounded width, keeps the text whole.
TEST(TextCacheCuts, ACutIsTheFontsOwnForThatTextAndWidth)
{
    const QFont font = uiFont(11.5, QFont::Medium);
    // The key stays the same because the font does, so text and width alone have to tell the cuts
    // apart.
    constexpr quint64 key = 0x7e57;
    const QString longName = QStringLiteral("Ada Augusta King, Countess of Lovelace");
    const QString renamed = QStringLiteral("Ada Augusta Byron, later of Lovelace");
    struct Case {
        QString text;
        double width;
    };
    // The order matters: both names are asked for at both widths, the width 80 passes straight
    // from one name to the other, and the first pair comes back after others could have replaced
    // it.
    const Case cases[] = {
        {longName, 120}, {longName, 80},
        {renamed, 80},   {renamed, 120},
        {longName, 120}, {QStringLiteral("Ada"), 120},
        {longName, 0},   {longName, Paint::unbounded},
    };
    const QFontMetricsF metrics(font);
    for (const Case& c : cases) {
        // An unbounded width is not finite, so the metrics are not asked and the text is expected
        // whole.
        const QString expected = std::isfinite(c.width) ? metrics.elidedText(c.text, Qt::ElideRight, c.width) : c.text;
        EXPECT_EQ(TextCache::elided(key, font, c.text, c.width), expected) << c.text.toStdString() << " at " << c.width;
    }
}

TEST(UiFontSize, APointIsOneLogicalPixel)
{
    const QFont font = uiFont(12.5, QFont::DemiBold);
    // A point is 1/72 inch and a logical pixel 1/96, so 12.5 pixels are 12.5 × 72 / 96 = 9.375
    // points.
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 12.5 * 0.75);
    EXPECT_EQ(font.weight(), QFont::DemiBold);
    // QFontInfo tells the family really matched, not the one asked for, so a substituted font
    // shows up here.
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("DejaVu Sans"));
}

}   // namespace
}   // namespace tallowpin
