/*
 * Turns symbol names into glyphs of the Material Icons font. A table maps a symbol to a ligature,
 * a word such as "search" that the font shapes into a single picture; symbols outside the table
 * get a neutral one. Painting takes that word, a font whose pixel size is derived from the given
 * text size, and TextCache, which measures and draws it; icon() runs the same path onto a pixmap.
 * The font file is registered on first need, so an application object must exist by then, and the
 * shared fonts belong to the main thread.
 */
#include "Views/IconMap.h"

#include "Views/TextCache.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

// Stands outside the namespace because Q_INIT_RESOURCE declares the resource's init function where
// it is used; inside tallowpin the declaration would name a function that does not exist, and
// linking would fail.
static void loadIconResources()
{
    Q_INIT_RESOURCE(tallowpin_icons);
}

namespace tallowpin {

namespace {

// Built on the first call and only read afterwards. Lookup needs the exact key: "heart" gives the
// outline favorite_border, "heart.fill" the solid favorite. Several keys may share a glyph, as
// "eye" and "eye.fill" both give visibility, so a ligature does not lead back to one symbol.
const QHash<QString, QString>& table()
{
    // A key entered twice would not be reported: QHash keeps the later entry. Nor is it checked
    // that the font contains a ligature of the given name.
    static const QHash<QString, QString> map{
        // media, selection and navigation
        {QStringLiteral("photo"), QStringLiteral("photo")},
        {QStringLiteral("play.fill"), QStringLiteral("play_arrow")},
        {QStringLiteral("play.circle.fill"), QStringLiteral("play_circle_filled")},
        {QStringLiteral("checkmark"), QStringLiteral("check")},
        {QStringLiteral("checkmark.circle"), QStringLiteral("check_circle_outline")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("check_circle")},
        {QStringLiteral("circle"), QStringLiteral("radio_button_unchecked")},
        {QStringLiteral("arrow.up.right"), QStringLiteral("north_east")},
        {QStringLiteral("heart"), QStringLiteral("favorite_border")},
        {QStringLiteral("arrow.2.squarepath"), QStringLiteral("repeat")},
        {QStringLiteral("link"), QStringLiteral("link")},
        {QStringLiteral("text.viewfinder"), QStringLiteral("document_scanner")},
        {QStringLiteral("sidebar.leading"), QStringLiteral("vertical_split")},
        {QStringLiteral("sidebar.trailing"), QStringLiteral("view_sidebar")},
        {QStringLiteral("wand.and.stars"), QStringLiteral("auto_fix_high")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("search")},
        {QStringLiteral("xmark"), QStringLiteral("close")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("cancel")},
        {QStringLiteral("questionmark.circle"), QStringLiteral("help_outline")},
        {QStringLiteral("arrow.up.arrow.down"), QStringLiteral("swap_vert")},
        {QStringLiteral("square.grid.2x2"), QStringLiteral("grid_view")},
        {QStringLiteral("list.bullet"), QStringLiteral("format_list_bulleted")},
        {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("sync")},
        {QStringLiteral("tray.full.fill"), QStringLiteral("all_inbox")},
        {QStringLiteral("questionmark.folder.fill"), QStringLiteral("folder_off")},
        {QStringLiteral("rectangle.3.group"), QStringLiteral("view_quilt")},
        {QStringLiteral("rectangle.3.group.fill"), QStringLiteral("dashboard")},
        {QStringLiteral("plus"), QStringLiteral("add")},
        {QStringLiteral("chevron.right"), QStringLiteral("chevron_right")},
        // the media viewer and its player
        {QStringLiteral("chevron.left"), QStringLiteral("chevron_left")},
        {QStringLiteral("pause.fill"), QStringLiteral("pause")},
        {QStringLiteral("speaker.slash.fill"), QStringLiteral("volume_off")},
        {QStringLiteral("speaker.wave.1.fill"), QStringLiteral("volume_down")},
        {QStringLiteral("sparkles"), QStringLiteral("auto_awesome")},
        {QStringLiteral("folder"), QStringLiteral("folder_open")},
        {QStringLiteral("square.and.arrow.down"), QStringLiteral("file_download")},
        {QStringLiteral("square.and.arrow.up"), QStringLiteral("ios_share")},
        {QStringLiteral("trash"), QStringLiteral("delete_outline")},
        {QStringLiteral("eye.slash"), QStringLiteral("visibility_off")},
        {QStringLiteral("sparkle.magnifyingglass"), QStringLiteral("manage_search")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("warning_amber")},
        // the post's details
        {QStringLiteral("square.stack.3d.up.fill"), QStringLiteral("layers")},
        {QStringLiteral("square.text.square"), QStringLiteral("article")},
        {QStringLiteral("translate"), QStringLiteral("translate")},
        {QStringLiteral("bubble.right"), QStringLiteral("chat_bubble_outline")},
        {QStringLiteral("eye"), QStringLiteral("visibility")},
        {QStringLiteral("chevron.up.chevron.down"), QStringLiteral("unfold_more")},
        {QStringLiteral("hand.point.up.left.fill"), QStringLiteral("touch_app")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("content_copy")},
        // boards and briefs
        {QStringLiteral("paintpalette"), QStringLiteral("palette")},
        // the default categories
        {QStringLiteral("paintbrush.pointed.fill"), QStringLiteral("brush")},
        {QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("code")},
        {QStringLiteral("briefcase.fill"), QStringLiteral("work")},
        {QStringLiteral("chart.line.uptrend.xyaxis"), QStringLiteral("trending_up")},
        {QStringLiteral("atom"), QStringLiteral("science")},
        {QStringLiteral("heart.fill"), QStringLiteral("favorite")},
        {QStringLiteral("newspaper.fill"), QStringLiteral("newspaper")},
        {QStringLiteral("film.fill"), QStringLiteral("movie")},
        {QStringLiteral("figure.run"), QStringLiteral("directions_run")},
        {QStringLiteral("theatermasks.fill"), QStringLiteral("theater_comedy")},
        {QStringLiteral("book.fill"), QStringLiteral("menu_book")},
        {QStringLiteral("face.smiling"), QStringLiteral("sentiment_satisfied")},
        {QStringLiteral("tray.fill"), QStringLiteral("inbox")},
        // the category editor's icon grid and rows
        {QStringLiteral("paintbrush.fill"), QStringLiteral("format_paint")},
        {QStringLiteral("paintpalette.fill"), QStringLiteral("palette")},
        {QStringLiteral("pencil.tip"), QStringLiteral("edit")},
        {QStringLiteral("ruler.fill"), QStringLiteral("straighten")},
        {QStringLiteral("scissors"), QStringLiteral("content_cut")},
        {QStringLiteral("square.on.square"), QStringLiteral("filter_none")},
        {QStringLiteral("circle.grid.2x2.fill"), QStringLiteral("apps")},
        {QStringLiteral("cube.fill"), QStringLiteral("view_in_ar")},
        {QStringLiteral("scribble.variable"), QStringLiteral("gesture")},
        {QStringLiteral("camera.filters"), QStringLiteral("filter_vintage")},
        {QStringLiteral("eyedropper"), QStringLiteral("colorize")},
        {QStringLiteral("terminal.fill"), QStringLiteral("terminal")},
        {QStringLiteral("curlybraces"), QStringLiteral("data_object")},
        {QStringLiteral("cpu.fill"), QStringLiteral("memory")},
        {QStringLiteral("memorychip.fill"), QStringLiteral("sd_card")},
        {QStringLiteral("server.rack"), QStringLiteral("dns")},
        {QStringLiteral("externaldrive.fill"), QStringLiteral("storage")},
        {QStringLiteral("keyboard.fill"), QStringLiteral("keyboard")},
        {QStringLiteral("desktopcomputer"), QStringLiteral("desktop_windows")},
        {QStringLiteral("laptopcomputer"), QStringLiteral("laptop")},
        {QStringLiteral("iphone"), QStringLiteral("smartphone")},
        {QStringLiteral("ipad"), QStringLiteral("tablet_mac")},
        {QStringLiteral("network"), QStringLiteral("hub")},
        {QStringLiteral("globe"), QStringLiteral("public")},
        {QStringLiteral("antenna.radiowaves.left.and.right"), QStringLiteral("cell_tower")},
        {QStringLiteral("wifi"), QStringLiteral("wifi")},
        {QStringLiteral("bolt.fill"), QStringLiteral("bolt")},
        {QStringLiteral("gearshape.fill"), QStringLiteral("settings")},
        {QStringLiteral("wrench.and.screwdriver.fill"), QStringLiteral("build")},
        {QStringLiteral("hammer.fill"), QStringLiteral("handyman")},
        {QStringLiteral("brain.head.profile"), QStringLiteral("psychology")},
        {QStringLiteral("function"), QStringLiteral("functions")},
        {QStringLiteral("x.squareroot"), QStringLiteral("calculate")},
        {QStringLiteral("testtube.2"), QStringLiteral("biotech")},
        {QStringLiteral("flask.fill"), QStringLiteral("science")},
        {QStringLiteral("syringe.fill"), QStringLiteral("vaccines")},
        {QStringLiteral("pills.fill"), QStringLiteral("medication")},
        {QStringLiteral("stethoscope"), QStringLiteral("medical_services")},
        {QStringLiteral("camera.fill"), QStringLiteral("photo_camera")},
        {QStringLiteral("photo.fill"), QStringLiteral("image")},
        {QStringLiteral("video.fill"), QStringLiteral("videocam")},
        {QStringLiteral("music.note"), QStringLiteral("music_note")},
        {QStringLiteral("mic.fill"), QStringLiteral("mic")},
        {QStringLiteral("headphones"), QStringLiteral("headphones")},
        {QStringLiteral("speaker.wave.2.fill"), QStringLiteral("volume_up")},
        {QStringLiteral("play.rectangle.fill"), QStringLiteral("smart_display")},
        {QStringLiteral("tv.fill"), QStringLiteral("tv")},
        {QStringLiteral("gamecontroller.fill"), QStringLiteral("sports_esports")},
        {QStringLiteral("dice.fill"), QStringLiteral("casino")},
        {QStringLiteral("star.fill"), QStringLiteral("star")},
        {QStringLiteral("flame.fill"), QStringLiteral("local_fire_department")},
        {QStringLiteral("leaf.fill"), QStringLiteral("eco")},
        {QStringLiteral("tree.fill"), QStringLiteral("park")},
        {QStringLiteral("pawprint.fill"), QStringLiteral("pets")},
        {QStringLiteral("fork.knife"), QStringLiteral("restaurant")},
        {QStringLiteral("cup.and.saucer.fill"), QStringLiteral("local_cafe")},
        {QStringLiteral("house.fill"), QStringLiteral("home")},
        {QStringLiteral("building.2.fill"), QStringLiteral("apartment")},
        {QStringLiteral("car.fill"), QStringLiteral("directions_car")},
        {QStringLiteral("airplane"), QStringLiteral("flight")},
        {QStringLiteral("bicycle"), QStringLiteral("pedal_bike")},
        {QStringLiteral("dumbbell.fill"), QStringLiteral("fitness_center")},
        {QStringLiteral("soccerball"), QStringLiteral("sports_soccer")},
        {QStringLiteral("basketball.fill"), QStringLiteral("sports_basketball")},
        {QStringLiteral("football.fill"), QStringLiteral("sports_football")},
        {QStringLiteral("tennisball.fill"), QStringLiteral("sports_tennis")},
        {QStringLiteral("trophy.fill"), QStringLiteral("emoji_events")},
        {QStringLiteral("chart.bar.fill"), QStringLiteral("bar_chart")},
        {QStringLiteral("chart.pie.fill"), QStringLiteral("pie_chart")},
        {QStringLiteral("dollarsign.circle.fill"), QStringLiteral("monetization_on")},
        {QStringLiteral("creditcard.fill"), QStringLiteral("credit_card")},
        {QStringLiteral("banknote.fill"), QStringLiteral("payments")},
        {QStringLiteral("bag.fill"), QStringLiteral("shopping_bag")},
        {QStringLiteral("cart.fill"), QStringLiteral("shopping_cart")},
        {QStringLiteral("gift.fill"), QStringLiteral("card_giftcard")},
        {QStringLiteral("tag.fill"), QStringLiteral("sell")},
        {QStringLiteral("megaphone.fill"), QStringLiteral("campaign")},
        {QStringLiteral("books.vertical.fill"), QStringLiteral("library_books")},
        {QStringLiteral("graduationcap.fill"), QStringLiteral("school")},
        {QStringLiteral("doc.text.fill"), QStringLiteral("description")},
        {QStringLiteral("folder.fill"), QStringLiteral("folder")},
        {QStringLiteral("archivebox.fill"), QStringLiteral("archive")},
        {QStringLiteral("bookmark.fill"), QStringLiteral("bookmark")},
        {QStringLiteral("paperclip"), QStringLiteral("attach_file")},
        {QStringLiteral("lightbulb.fill"), QStringLiteral("lightbulb")},
        {QStringLiteral("crown.fill"), QStringLiteral("workspace_premium")},
        {QStringLiteral("shield.fill"), QStringLiteral("shield")},
        {QStringLiteral("lock.fill"), QStringLiteral("lock")},
        {QStringLiteral("key.fill"), QStringLiteral("vpn_key")},
        {QStringLiteral("bell.fill"), QStringLiteral("notifications")},
        {QStringLiteral("clock.fill"), QStringLiteral("schedule")},
        {QStringLiteral("calendar"), QStringLiteral("calendar_today")},
        {QStringLiteral("map.fill"), QStringLiteral("map")},
        {QStringLiteral("location.fill"), QStringLiteral("near_me")},
        {QStringLiteral("moon.fill"), QStringLiteral("dark_mode")},
        {QStringLiteral("sun.max.fill"), QStringLiteral("light_mode")},
        {QStringLiteral("cloud.fill"), QStringLiteral("cloud")},
        {QStringLiteral("snowflake"), QStringLiteral("ac_unit")},
        {QStringLiteral("drop.fill"), QStringLiteral("water_drop")},
        {QStringLiteral("eye.fill"), QStringLiteral("visibility")},
        {QStringLiteral("hand.thumbsup.fill"), QStringLiteral("thumb_up")},
        {QStringLiteral("bubble.left.fill"), QStringLiteral("chat_bubble")},
        {QStringLiteral("envelope.fill"), QStringLiteral("email")},
        {QStringLiteral("flag.fill"), QStringLiteral("flag")},
        {QStringLiteral("puzzlepiece.fill"), QStringLiteral("extension")},
        {QStringLiteral("bird.fill"), QStringLiteral("flutter_dash")},
        {QStringLiteral("fish.fill"), QStringLiteral("set_meal")},
        {QStringLiteral("folder.fill.badge.plus"), QStringLiteral("create_new_folder")},
        {QStringLiteral("ellipsis"), QStringLiteral("more_horiz")},
        {QStringLiteral("text.alignleft"), QStringLiteral("notes")},
        {QStringLiteral("tray"), QStringLiteral("inbox")},
        // the settings window
        {QStringLiteral("gearshape"), QStringLiteral("settings")},
        {QStringLiteral("number"), QStringLiteral("tag")},
        {QStringLiteral("externaldrive"), QStringLiteral("storage")},
        {QStringLiteral("info.circle"), QStringLiteral("info_outline")},
        {QStringLiteral("play.circle"), QStringLiteral("play_circle_outline")},
    };
    return map;
}

// Tries three sources in turn: the font compiled into the program, an installed file, and finally
// just the name "Material Icons", which leaves Qt to match a font it already knows. Failures are
// silent here; with no such font at all, Qt substitutes another, and an icon may then show as the
// letters of its ligature.
QString loadFamily()
{
    // Has to come before the resource path is opened. The explicit call matters when the resources
    // sit in a static library, where the linker may drop their own start-up registration.
    loadIconResources();
    // addApplicationFont answers -1 when the font cannot be loaded, and 0 is a valid id, hence the
    // tests with < 0 and >= 0.
    int id = QFontDatabase::addApplicationFont(QStringLiteral(":/tallowpin/fonts/MaterialIcons-Regular.ttf"));
    if (id < 0) {
        // Built without the resource: the installed font file.
        id = QFontDatabase::addApplicationFont(
            QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"));
    }
    const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    return families.isEmpty() ? QStringLiteral("Material Icons") : families.first();
}

}   // namespace

// Follows "magnifyingglass" to "search"; a symbol missing from the table, say "no.such.icon",
// comes back as "crop_square". There is a word to draw either way, so a caller that must detect
// the missing case asks isKnown().
QString IconMap::ligature(const QString& symbol)
{
    return table().value(symbol, neutralLigature());
}

bool IconMap::isKnown(const QString& symbol)
{
    return table().contains(symbol);
}

QString IconMap::neutralLigature()
{
    return QStringLiteral("crop_square");
}

// QHash keeps no order, and the order may change from run to run, so a caller that needs a stable
// list has to sort it.
QStringList IconMap::knownSymbols()
{
    return table().keys();
}

// The static runs loadFamily() on the first call alone, so the font is registered once however
// many icons are drawn. QFontDatabase needs a QGuiApplication, so neither this nor font() may be
// called during static initialisation.
QString IconMap::fontFamily()
{
    static const QString family = loadFamily();
    return family;
}

// A size of 12 gives 15, and 11 gives 13.75; rounding is left to pixelSizeFor(). icon() divides by
// the same 1.25 to undo this factor, so the two numbers must change together.
double IconMap::glyphSide(double points)
{
    // A symbol beside text sits a little larger than the text's own letters.
    return points * 1.25;
}

namespace {

// QFont takes a whole pixel size above zero: 11 gives 13.75 and so 14, while 0.2 gives 0.25, which
// rounds to 0 and is raised to 1. Nearby sizes may share a result, as 11 and 11.2 both come to 14.
int pixelSizeFor(double points)
{
    return std::max(1, int(std::lround(IconMap::glyphSide(points))));
}

}   // namespace

QFont IconMap::font(double points)
{
    QFont font(fontFamily());
    font.setPixelSize(pixelSizeFor(points));
    // NoFontMerging keeps Qt from filling a missing glyph from some other font.
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoFontMerging));
    // Without hinting the outlines are not bent to the pixel grid, which could distort small
    // pictures.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// Centres the glyph on the middle of rect, at a size set by points alone: rect neither scales nor
// clips it, so a larger glyph runs over its edges. The caller's pen and font are put back before
// returning.
void IconMap::paintIcon(QPainter& painter, const QRectF& rect, const QString& symbol, double points,
                        const QColor& color)
{
    // Fonts of the icon sizes in use, built once (main thread).
    static QHash<int, QFont> fonts;
    // Runs once, on the first paint, and asks Qt to empty the hash as the application object is
    // destroyed. Otherwise the fonts would live on until static destruction, after the font system
    // they rely on has gone.
    static const bool registered = [] {
        qAddPostRoutine([] { fonts.clear(); });
        return true;
    }();
    Q_UNUSED(registered);
    const int pixels = pixelSizeFor(points);
    // Looked up by pixels, not points, so sizes that round alike reuse one QFont. The iterator
    // holds good to the end because nothing is inserted after this step.
    auto found = fonts.find(pixels);
    if (found == fonts.end())
        found = fonts.insert(pixels, font(points));
    // The key identifies the font to TextCache: the low bits hold the pixel size, and bit 62 sets
    // it apart from any key without that bit. Size 15 gives 0x400000000000000F. Measuring and
    // drawing must pass the same key, since both use the same font.
    const quint64 key = (quint64(1) << 62) | quint64(pixels);
    const QString glyph = ligature(symbol);
    const QSizeF size = TextCache::size(key, *found, glyph);
    const QPen pen = painter.pen();
    const QFont previous = painter.font();
    // Half the measured size is taken off the centre to get the top-left corner: a 15 by 15 glyph
    // in a 20 by 20 rect at the origin starts at (2.5, 2.5).
    TextCache::draw(painter, rect.center() - QPointF(size.width() / 2, size.height() / 2), key, *found, glyph, color);
    painter.setPen(pen);
    painter.setFont(previous);
}

// The colour is painted into the pixmap, so the icon does not follow a later palette change;
// whoever shows it has to ask for a new one.
QIcon IconMap::icon(const QString& symbol, const QColor& color, int pixels)
{
    // An invalid QColor, such as a default-constructed one, selects the application's text colour
    // of this moment.
    const QColor ink = color.isValid() ? color : QGuiApplication::palette().color(QPalette::Text);
    const qreal ratio = 2.0;
    // Two device pixels for each logical one keep the icon sharp on dense screens: a side of 16
    // allocates 32 by 32, and once the ratio is set the painter still works in a 16 by 16 space.
    QPixmap pixmap(QSize(pixels, pixels) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's contents are undefined, so it has to be cleared before drawing.
    pixmap.fill(Qt::transparent);
    {
        // The braces end the painter before the pixmap is copied into the QIcon; a pixmap should
        // not be copied while it is still being painted.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // Dividing by 1.25 cancels glyphSide(), so the font is as tall as the square: 16 becomes
        // 12.8 and then 16 pixels again.
        paintIcon(painter, QRectF(0, 0, pixels, pixels), symbol, pixels / 1.25, ink);
    }
    return QIcon(pixmap);
}

}   // namespace tallowpin
