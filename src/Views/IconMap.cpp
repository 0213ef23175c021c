#include "Views/IconMap.h"

#include "Views/TextCache.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

static void loadIconResources()
{
    Q_INIT_RESOURCE(tallowpin_icons);
}

namespace tallowpin {

namespace {

const QHash<QString, QString>& table()
{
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
        {QStringLiteral("sparkles"), QStringLiteral("auto_awesome")},
        {QStringLiteral("folder"), QStringLiteral("folder_open")},
        {QStringLiteral("square.and.arrow.down"), QStringLiteral("file_download")},
        {QStringLiteral("square.and.arrow.up"), QStringLiteral("ios_share")},
        {QStringLiteral("trash"), QStringLiteral("delete_outline")},
        {QStringLiteral("eye.slash"), QStringLiteral("visibility_off")},
        {QStringLiteral("sparkle.magnifyingglass"), QStringLiteral("manage_search")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("warning_amber")},
        // boards and briefs
        {QStringLiteral("doc.on.doc"), QStringLiteral("content_copy")},
        {QStringLiteral("paintpalette"), QStringLiteral("palette")},
        {QStringLiteral("chevron.up.chevron.down"), QStringLiteral("unfold_more")},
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
    };
    return map;
}

QString loadFamily()
{
    loadIconResources();
    int id = QFontDatabase::addApplicationFont(QStringLiteral(":/tallowpin/fonts/MaterialIcons-Regular.ttf"));
    if (id < 0) {
        // Built without the resource: the installed font file.
        id = QFontDatabase::addApplicationFont(
            QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"));
    }
    const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    return families.isEmpty() ? QStringLiteral("Material Icons") : families.first();
}

} // namespace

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

QStringList IconMap::knownSymbols()
{
    return table().keys();
}

QString IconMap::fontFamily()
{
    static const QString family = loadFamily();
    return family;
}

double IconMap::glyphSide(double points)
{
    // A symbol beside text sits a little larger than the text's own letters.
    return points * 1.25;
}

namespace {

int pixelSizeFor(double points)
{
    return std::max(1, int(std::lround(IconMap::glyphSide(points))));
}

} // namespace

QFont IconMap::font(double points)
{
    QFont font(fontFamily());
    font.setPixelSize(pixelSizeFor(points));
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoFontMerging));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

void IconMap::paintIcon(QPainter& painter, const QRectF& rect, const QString& symbol, double points,
                        const QColor& color)
{
    // Fonts of the icon sizes in use, built once (main thread).
    static QHash<int, QFont> fonts;
    static const bool registered = [] {
        qAddPostRoutine([] { fonts.clear(); });
        return true;
    }();
    Q_UNUSED(registered);
    const int pixels = pixelSizeFor(points);
    auto found = fonts.find(pixels);
    if (found == fonts.end())
        found = fonts.insert(pixels, font(points));
    const quint64 key = (quint64(1) << 62) | quint64(pixels);
    const QString glyph = ligature(symbol);
    const QSizeF size = TextCache::size(key, *found, glyph);
    const QPen pen = painter.pen();
    const QFont previous = painter.font();
    TextCache::draw(painter, rect.center() - QPointF(size.width() / 2, size.height() / 2), key, *found, glyph, color);
    painter.setPen(pen);
    painter.setFont(previous);
}

QIcon IconMap::icon(const QString& symbol, const QColor& color, int pixels)
{
    const QColor ink = color.isValid() ? color : QGuiApplication::palette().color(QPalette::Text);
    const qreal ratio = 2.0;
    QPixmap pixmap(QSize(pixels, pixels) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        paintIcon(painter, QRectF(0, 0, pixels, pixels), symbol, pixels / 1.25, ink);
    }
    return QIcon(pixmap);
}

} // namespace tallowpin
