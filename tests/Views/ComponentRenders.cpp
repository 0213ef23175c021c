/*
 * Paints the shared drawing functions onto one image, puts a grabbed PillPicker beside them, and
 * does so in the light and then the dark palette. componentSheet resolves its colours while it
 * paints, so the palette has to be switched before it is called. The checks ask only that the
 * images exist and, when a folder is named, that the combined picture can be saved; whether it
 * looks right is left to a person.
 */
#include "ViewsFixture.h"

#include "Models/Category.h"
#include "Views/Components/Painting.h"
#include "Views/IconMap.h"
#include "Views/Components/PillPicker.h"
#include "Views/Theme.h"
#include "Views/UiFont.h"

#include <QDir>
#include <QPainter>
#include <QPainterPath>

namespace tallowpin {
namespace {

using test::ViewsFixture;

// Draws every shared component on one sheet, for a person to look at. Written only when
// TALLOWPIN_RENDER_DIR names a folder; otherwise the sheet is drawn and thrown away.
QImage componentSheet()
{
    const qreal ratio = 2;
    // 1520 × 1280 pixels are allocated, but once the ratio is set the positions below are in
    // points of a 760 × 640 sheet.
    QImage sheet(QSize(760, 640) * ratio, QImage::Format_ARGB32_Premultiplied);
    sheet.setDevicePixelRatio(ratio);
    sheet.fill(Theme::background().resolve());
    QPainter p(&sheet);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // Cards: unselected and selected, each with a placeholder, badges, a chip, an avatar and stats.
    Bookmark post;
    MediaItem photo, video;
    photo.type = QStringLiteral("photo");
    video.type = QStringLiteral("video");
    // Three items with a video among them call for both the count badge and the video badge.
    post.media = {photo, video, photo};
    const Category design = Category::defaults().value(0);
    for (int i = 0; i < 2; ++i) {
        // The cards start at x 16 and 252; each is 220 wide, which leaves a gap of 16 between
        // them.
        const QRectF card(16 + i * 236, 16, 220, 260);
        Paint::paintCardSurface(p, card);
        // The clip cuts the thumbnail's square upper corners to the card's rounding. It is dropped
        // again before the edge is painted, so the edge lies on top and is not cut.
        p.save();
        QPainterPath clip;
        clip.addRoundedRect(card, Paint::cardRadius, Paint::cardRadius);
        p.setClipPath(clip);
        Paint::paintThumbnail(p, QRectF(card.x(), card.y(), card.width(), 140), QImage());
        p.restore();
        Paint::paintCardEdge(p, card, i == 1);
        Paint::paintMediaBadges(p, QPointF(card.x() + 8, card.y() + 8), post);
        Paint::paintAvatar(p, QRectF(card.x() + 12, card.y() + 152, 28, 28), QImage(), QStringLiteral("ada lovelace"));
        p.setFont(uiFont(13, QFont::DemiBold));
        p.setPen(Theme::textPrimary().resolve());
        p.drawText(QPointF(card.x() + 48, card.y() + 165), QStringLiteral("Ada Lovelace"));
        p.setFont(uiFont(11.5));
        p.setPen(Theme::textSecondary().resolve());
        p.drawText(QPointF(card.x() + 48, card.y() + 180), QStringLiteral("@ada · 2h"));
        Paint::paintCategoryChip(p, QPointF(card.x() + 12, card.y() + 196), design, i == 1);
        Paint::paintStatLabel(p, QPointF(card.x() + 12, card.y() + 230), QStringLiteral("heart"), 12873);
        Paint::paintStatLabel(p, QPointF(card.x() + 90, card.y() + 230), QStringLiteral("arrow.2.squarepath"), 999);
    }

    // Chips of every default category, normal and compact.
    double x = 500, y = 16;
    for (const Category& c : Category::defaults()) {
        Paint::paintCategoryChip(p, QPointF(x, y), c, false);
        const QSizeF s = Paint::categoryChipSize(c, false);
        Paint::paintCategoryChip(p, QPointF(x + s.width() + 6, y + 2), c, true);
        // After the loop y stands just below the last chip, where the category with the unreadable
        // colour goes.
        y += s.height() + 4;
    }
    Category unreadable = design;
    unreadable.colorHex = QStringLiteral("oops");
    unreadable.name = QStringLiteral("Unreadable colour");
    Paint::paintCategoryChip(p, QPointF(x, y), unreadable, false);

    // Tag chips and the toast capsules.
    x = 16;
    y = 300;
    for (const QString& tag : {QStringLiteral("typography"), QStringLiteral("swiftui"), QStringLiteral("r&d")}) {
        Paint::paintTagChip(p, QPointF(x, y), tag);
        x += Paint::tagChipSize(tag).width() + 6;
    }
    const Toast done{QUuid::createUuid(), QStringLiteral("trash"), QStringLiteral("Deleted 3 posts"), false};
    const Toast working{QUuid::createUuid(), QStringLiteral("progress"), QStringLiteral("Scanning library…"), true};
    Paint::paintToast(p, QPointF(16, 340), done);
    Paint::paintToast(p, QPointF(220, 340), working, 40);

    // Every symbol of the icon map, and the neutral glyph.
    QStringList symbols = IconMap::knownSymbols();
    // Sorted, so that an icon's place does not depend on the order in which the map lists its
    // symbols.
    symbols.sort();
    symbols.append(QStringLiteral("no.such.symbol"));
    x = 16;
    y = 410;
    for (const QString& symbol : symbols) {
        IconMap::paintIcon(p, QRectF(x, y, 22, 22), symbol, 14, Theme::textPrimary().resolve());
        x += 28;
        // Icons start every 28 points from 16, so the last in a row starts at 716 and ends at 738;
        // the next x, 744, wraps. That makes 26 to a row.
        if (x > 740) {
            x = 16;
            y += 28;
        }
    }
    // Prominent button and hover and sidebar fills.
    const QRectF button(16, 560, 120, 30);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::buttonFill().resolve());
    p.drawRoundedRect(button, 8, 8);
    p.setPen(Theme::buttonText().resolve());
    p.setFont(uiFont(12.5, QFont::DemiBold));
    p.drawText(button, Qt::AlignCenter, QStringLiteral("New Board"));
    p.fillRect(QRectF(150, 560, 160, 30), Theme::hover().resolve());
    p.fillRect(QRectF(320, 560, 160, 30), Theme::sidebarSelected().resolve());
    p.setPen(Theme::textPrimary().resolve());
    p.drawText(QRectF(150, 560, 160, 30), Qt::AlignCenter, QStringLiteral("hover"));
    p.drawText(QRectF(320, 560, 160, 30), Qt::AlignCenter, QStringLiteral("sidebar selected"));
    return sheet;
}

class ComponentRenderTest : public ViewsFixture {};

TEST_F(ComponentRenderTest, SheetsInLightAndDark)
{
    const QString folder = qEnvironmentVariable("TALLOWPIN_RENDER_DIR");
    // Light comes first because nothing in this loop turns the dark palette off again.
    for (int dark = 0; dark < 2; ++dark) {
        if (dark)
            useDark();
        const QImage sheet = componentSheet();
        PillPicker picker;
        picker.setOptions({{0, QStringLiteral("All")},
                           {1, QStringLiteral("Media")},
                           {2, QStringLiteral("Text")},
                           {3, QStringLiteral("Links")}});
        picker.setSelection(1);
        // The picker is never shown, so no window or layout gives it a size; it must have one
        // before it is grabbed.
        picker.resize(picker.sizeHint());
        const QImage pill = picker.grab().toImage();
        ASSERT_FALSE(sheet.isNull());
        ASSERT_FALSE(pill.isNull());
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
            QImage withPill = sheet;
            {
                // The painter has to be finished before the image is saved, which the block's end
                // sees to. The pill goes right of the fills, the last of which ends at x 480.
                QPainter p(&withPill);
                p.drawImage(QPointF(500, 555), pill);
            }
            EXPECT_TRUE(withPill.save(folder + QStringLiteral("/components") + suffix));
        }
    }
}

}   // namespace
}   // namespace tallowpin
