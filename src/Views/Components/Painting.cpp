#include "Views/Components/Painting.h"

#include "Models/Graphemes.h"
#include "Views/Components/CompactFormat.h"
#include "Views/IconMap.h"
#include "Views/TextCache.h"
#include "Views/Theme.h"
#include "Views/ThemeInk.h"
#include "Views/UiFont.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <qdrawutil.h>

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

namespace tallowpin::Paint {

namespace {

// Fonts and their metrics are built once per size; the paint functions run for every visible card.
struct TextStyle {
    QFont font;
    QFontMetricsF metrics;
    quint64 key;
    TextStyle(const QFont& f, quint64 k) : font(f), metrics(f), key(k) {}
    // Laid out once per text and kept (see TextCache), as the drawing is.
    double width(const QString& text) const { return TextCache::size(key, font, text).width(); }
    double height() const { return metrics.height(); }
};

const TextStyle& style(double points, QFont::Weight weight)
{
    // A handful of sizes only; used on the painting (main) thread. Emptied when the application
    // ends, so no font outlives it.
    static std::unordered_map<quint64, std::unique_ptr<TextStyle>> styles;
    static const bool registered = [] {
        qAddPostRoutine([] { styles.clear(); });
        return true;
    }();
    Q_UNUSED(registered);
    const quint64 key = (quint64(std::lround(points * 100)) << 16) | quint64(weight);
    auto found = styles.find(key);
    if (found == styles.end())
        found = styles.emplace(key, std::make_unique<TextStyle>(uiFont(points, weight), key)).first;
    return *found->second;
}

const QColor white(255, 255, 255);

QString elided(const TextStyle& text, const QString& value, double maxWidth)
{
    return TextCache::elided(text.key, text.font, value, maxWidth);
}

// Icon, gap and text in one row, vertically centred; the sizes of a laid-out row.
struct Row {
    double iconSide, gap, textWidth, textHeight;
    double width() const { return iconSide + gap + textWidth; }
    double height() const { return std::max(iconSide, textHeight); }
};

// One line of text at the left of `rect`, centred vertically.
void drawText(QPainter& painter, const QRectF& rect, const TextStyle& text, const QString& value, const QColor& color)
{
    const QPointF topLeft(rect.x(), rect.y() + (rect.height() - text.height()) / 2);
    TextCache::draw(painter, topLeft, text.key, text.font, value, color);
}

// Draws an icon-and-text row starting at `origin` within a line of height `lineHeight`.
void drawRow(QPainter& painter, QPointF origin, double lineHeight, const Row& row, const QString& symbol,
             double iconPoints, const TextStyle& text, const QString& value, const QColor& color)
{
    const double iconTop = origin.y() + (lineHeight - row.iconSide) / 2;
    IconMap::paintIcon(painter, QRectF(origin.x(), iconTop, row.iconSide, row.iconSide), symbol, iconPoints, color);
    const QRectF textRect(origin.x() + row.iconSide + row.gap, origin.y(), row.textWidth + 1, lineHeight);
    drawText(painter, textRect, text, value, color);
}

const TextStyle& badgeText()
{
    return style(10, QFont::DemiBold);
}
constexpr double badgePadH = 7, badgePadV = 3, badgeSpacing = 4, videoGap = 3, videoIconPoints = 8;

QString countText(const Bookmark& bookmark)
{
    return bookmark.media.size() >= 2 ? QStringLiteral("1/") + QString::number(bookmark.media.size()) : QString();
}

QSizeF countBadgeSize(const QString& text)
{
    return {badgeText().width(text) + 2 * badgePadH, badgeText().height() + 2 * badgePadV};
}

QSizeF videoBadgeSize()
{
    const double icon = IconMap::glyphSide(videoIconPoints);
    const double w = icon + videoGap + badgeText().width(QStringLiteral("Video"));
    return {w + 2 * badgePadH, std::max(icon, badgeText().height()) + 2 * badgePadV};
}

const TextStyle& toastText()
{
    return style(12.5, QFont::DemiBold);
}
constexpr double toastPadH = 16, toastPadV = 10, toastGap = 8, toastIconPoints = 12;

}   // namespace

void paintCapsule(QPainter& painter, const QRectF& rect, const QColor& color)
{
    const double r = rect.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(rect, r, r);
}

void paintShadow(QPainter& painter, const QRectF& rect, double radius, const QColor& color, double blur, QPointF offset)
{
    // A few widening rings approximate the blur; cheap enough for every card of a frame.
    const int steps = std::max(1, int(std::ceil(blur / 1.5)));
    QColor ring = color;
    ring.setAlphaF(float(color.alphaF() / steps));
    painter.setPen(Qt::NoPen);
    painter.setBrush(ring);
    const QRectF base = rect.translated(offset);
    for (int i = steps; i >= 1; --i) {
        const double grow = blur * i / steps / 2;
        const QRectF r = base.adjusted(-grow, -grow, grow, grow);
        painter.drawRoundedRect(r, radius + grow, radius + grow);
    }
}

namespace {

// Where a shadow's sprite is placed: the shadow's rectangle in device pixels, split into the whole
// pixel its picture is copied to and the part of a pixel it sits at within the picture.
struct SpritePlace {
    QPoint pixel;        // the picture's top-left corner, in device pixels
    QPointF inPicture;   // the rectangle's top-left corner within the picture, in device pixels
};

// The place within a device pixel is kept to 1/16 of a pixel: shadows at nearby places share a
// picture, a shift that changes no pixel by more than a unit.
constexpr double spriteSteps = 16;

}   // namespace

void paintShadowSprite(QPainter& painter, const QRectF& rect, double radius, const QColor& color, double blur,
                       QPointF offset)
{
    const QTransform device = painter.deviceTransform();
    const qreal ratio = device.m11();
    // Turned, sheared or stretched unevenly, the shadow is drawn as it is; fading too (the rounding of
    // the opacity taken once would add up to more than that of each ring).
    if (device.type() > QTransform::TxScale || ratio <= 0 || device.m22() != ratio || painter.opacity() < 1
        || rect.isEmpty() || !std::isfinite(rect.width() + rect.height() + rect.x() + rect.y())) {
        paintShadow(painter, rect, radius, color, blur, offset);
        return;
    }
    const QRectF shadowed = rect.translated(offset);
    const QPointF at = device.map(shadowed.topLeft());
    // The rings reach blur / 2 beyond the rectangle; a pixel more of room for their smoothing.
    const int margin = int(std::ceil(blur / 2 * ratio)) + 2;
    const auto stepOf = [](double value) {
        return std::round((value - std::floor(value)) * spriteSteps) / spriteSteps;
    };
    const double fx = stepOf(at.x()), fy = stepOf(at.y());
    SpritePlace place{QPoint(int(std::floor(at.x())) - margin, int(std::floor(at.y())) - margin),
                      QPointF(margin + fx, margin + fy)};
    // 1/64 of a point for the sizes, as the rest of the keys.
    const auto q = [](double value) { return qint64(std::llround(value * 64)); };
    struct Key {
        qint64 width, height, radius, blur, ratio, fx, fy;
        QRgb color;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const
        {
            std::size_t h = 1469598103934665603ull;
            for (qint64 v : {k.width, k.height, k.radius, k.blur, k.ratio, k.fx, k.fy, qint64(k.color)})
                h = (h ^ std::size_t(v)) * 1099511628211ull;
            return h;
        }
    };
    static std::unordered_map<Key, QImage, KeyHash> sprites;
    static const bool registered = [] {
        qAddPostRoutine([] { sprites.clear(); });
        return true;
    }();
    Q_UNUSED(registered);
    const Key key{q(rect.width()), q(rect.height()), q(radius), q(blur), q(ratio), q(fx), q(fy), color.rgba()};
    auto found = sprites.find(key);
    if (found == sprites.end()) {
        if (sprites.size() >= 512)
            sprites.clear();   // many sizes went by; start again
        const QSize pixels(int(std::ceil(rect.width() * ratio + place.inPicture.x() + margin)),
                           int(std::ceil(rect.height() * ratio + place.inPicture.y() + margin)));
        QImage sprite(pixels, QImage::Format_ARGB32_Premultiplied);
        sprite.fill(Qt::transparent);
        sprite.setDevicePixelRatio(ratio);
        {
            QPainter p(&sprite);
            p.setRenderHint(QPainter::Antialiasing);
            paintShadow(p, QRectF(place.inPicture / ratio, rect.size()), radius, color, blur, QPointF());
        }
        found = sprites.emplace(key, std::move(sprite)).first;
    }
    // Copied pixel for pixel: a whole device pixel, in the painter's own coordinates.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(device.inverted().map(QPointF(place.pixel)), found->second);
    painter.restore();
}

QMarginsF cardShadowMargins()
{
    return {2, 1, 2, 3};
}

namespace {

// The card drawn once at its smallest size for each look; larger cards stretch its middle rows and
// columns (nine slices), so a frame of cards costs a few image copies instead of blended shapes.
enum CardPart { wholeCard, surfaceOnly, edgeOnly };

void paintCardDirect(QPainter& painter, const QRectF& rect, CardPart part, bool selected);

// How the middle of the slices is drawn: one plain colour (a rectangle fill), nothing at all (fully
// transparent), or stretched like the rest when it is neither.
enum class CardCenter { solid, clear, stretched };

struct CardSlices {
    QPixmap pixmap;    // the smallest card with its shadow
    QMargins border;   // logical pixels taken by the corners
    QMargins source;   // the same in the pixmap's device pixels
    // The middle column of the top and bottom rows and the middle row of the left and right columns,
    // repeated to `stripLength` device pixels, so that a long edge is a few unscaled copies.
    QPixmap top, bottom, left, right;
    CardCenter center = CardCenter::stretched;
    QColor centerColor;
    // Across each strip, in device pixels: how many from its outer end are clear, and how many from
    // its inner end are the middle's plain colour (with a solid middle). Neither needs copying: a clear
    // pixel leaves what is beneath, and the plain ones are filled with the middle.
    struct Across {
        int clear = 0;
        int solid = 0;
    };
    Across topAcross, bottomAcross, leftAcross, rightAcross;
};

// Device pixels of a repeated edge strip: a card edge of usual length takes one or two copies.
constexpr int stripLength = 512;

QPixmap repeatedStrip(const QImage& slice, const QRect& piece, Qt::Orientation along, qreal ratio)
{
    QImage middle = slice.copy(piece);
    middle.setDevicePixelRatio(1);   // copied pixel for pixel
    const QSize size = along == Qt::Horizontal ? QSize(stripLength, piece.height()) : QSize(piece.width(), stripLength);
    QImage strip(size, slice.format());
    strip.fill(Qt::transparent);
    {
        QPainter p(&strip);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        const int step = along == Qt::Horizontal ? piece.width() : piece.height();
        for (int at = 0; at < stripLength; at += step)
            p.drawImage(along == Qt::Horizontal ? QPoint(at, 0) : QPoint(0, at), middle);
    }
    QPixmap pixmap = QPixmap::fromImage(strip);
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

// Of the part of a slice that a strip repeats (`piece`, running `along`), the clear pixels across it
// from its outer end (the first column or row, or with `outerLast` the last) and the pixels of
// `solid` from its inner end (none without `withSolid`), counting only lines across whose every pixel
// is so.
CardSlices::Across acrossOf(const QImage& image, const QRect& piece, Qt::Orientation along, bool outerLast,
                            bool withSolid, QRgb solid)
{
    const int lines = along == Qt::Horizontal ? piece.height() : piece.width();
    const auto every = [&](int fromOuter, QRgb value) {
        const int line = outerLast ? lines - 1 - fromOuter : fromOuter;
        if (along == Qt::Horizontal) {
            const int y = piece.top() + line;
            for (int x = piece.left(); x <= piece.right(); ++x)
                if (image.pixel(x, y) != value)
                    return false;
        } else {
            const int x = piece.left() + line;
            for (int y = piece.top(); y <= piece.bottom(); ++y)
                if (image.pixel(x, y) != value)
                    return false;
        }
        return true;
    };
    CardSlices::Across across;
    while (across.clear < lines && every(across.clear, 0))
        ++across.clear;
    while (withSolid && across.clear + across.solid < lines && every(lines - 1 - across.solid, solid))
        ++across.solid;
    return across;
}

const CardSlices& cardSlices(CardPart part, bool selected, bool dark, qreal ratio)
{
    static std::unordered_map<quint64, CardSlices> slices;
    static const bool registered = [] {
        qAddPostRoutine([] { slices.clear(); });
        return true;
    }();
    Q_UNUSED(registered);
    const quint64 key =
        quint64(part) | quint64(selected) << 2 | quint64(dark) << 3 | quint64(std::lround(ratio * 100)) << 4;
    auto found = slices.find(key);
    if (found != slices.end())
        return found->second;
    const QMarginsF m = cardShadowMargins();
    const double side = 2 * cardRadius + 1;
    const QSizeF logical(side + m.left() + m.right(), side + m.top() + m.bottom());
    QImage image((logical * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        paintCardDirect(p, QRectF(QPointF(m.left(), m.top()), QSizeF(side, side)), part, selected);
    }
    CardSlices made;
    made.pixmap = QPixmap::fromImage(image);
    made.border = QMargins(int(m.left() + cardRadius), int(m.top() + cardRadius), int(m.right() + cardRadius),
                           int(m.bottom() + cardRadius));
    made.source =
        QMargins(int(std::lround(made.border.left() * ratio)), int(std::lround(made.border.top() * ratio)),
                 int(std::lround(made.border.right() * ratio)), int(std::lround(made.border.bottom() * ratio)));
    const QRect middle = image.rect().marginsRemoved(made.source);
    made.top = repeatedStrip(image, QRect(middle.left(), 0, middle.width(), made.source.top()), Qt::Horizontal, ratio);
    made.bottom = repeatedStrip(image, QRect(middle.left(), middle.bottom() + 1, middle.width(), made.source.bottom()),
                                Qt::Horizontal, ratio);
    made.left = repeatedStrip(image, QRect(0, middle.top(), made.source.left(), middle.height()), Qt::Vertical, ratio);
    made.right = repeatedStrip(image, QRect(middle.right() + 1, middle.top(), made.source.right(), middle.height()),
                               Qt::Vertical, ratio);
    // The middle is one colour or nothing when every one of its pixels is the same.
    const QRgb first = image.pixel(middle.topLeft());
    bool uniform = true;
    for (int y = middle.top(); uniform && y <= middle.bottom(); ++y)
        for (int x = middle.left(); uniform && x <= middle.right(); ++x)
            uniform = image.pixel(x, y) == first;
    if (uniform && qAlpha(first) == 255) {
        made.center = CardCenter::solid;
        made.centerColor = QColor::fromRgb(first);
    } else if (uniform && qAlpha(first) == 0) {
        made.center = CardCenter::clear;
    }
    const bool solid = made.center == CardCenter::solid;
    made.topAcross = acrossOf(image, QRect(middle.left(), 0, middle.width(), made.source.top()), Qt::Horizontal, false,
                              solid, first);
    made.bottomAcross = acrossOf(image, QRect(middle.left(), middle.bottom() + 1, middle.width(), made.source.bottom()),
                                 Qt::Horizontal, true, solid, first);
    made.leftAcross =
        acrossOf(image, QRect(0, middle.top(), made.source.left(), middle.height()), Qt::Vertical, false, solid, first);
    made.rightAcross = acrossOf(image, QRect(middle.right() + 1, middle.top(), made.source.right(), middle.height()),
                                Qt::Vertical, true, solid, first);
    return slices.emplace(key, std::move(made)).first->second;
}

// Copies `strip` along `target` (logical pixels) without scaling it; the strip's pixels are the
// device's pixels. Across it, the first `skipStart` and the last `skipEnd` logical pixels (of the
// left or top side, and of the right or bottom one) are left out.
void drawStrip(QPainter& painter, QRect target, const QPixmap& strip, Qt::Orientation along, qreal ratio,
               int skipStart = 0, int skipEnd = 0)
{
    QPoint from(0, 0);
    if (along == Qt::Horizontal) {
        target.adjust(0, skipStart, 0, -skipEnd);
        from.setY(int(skipStart * ratio));
    } else {
        target.adjust(skipStart, 0, -skipEnd, 0);
        from.setX(int(skipStart * ratio));
    }
    if (target.isEmpty())
        return;
    const int length = along == Qt::Horizontal ? target.width() : target.height();
    const int step = int(stripLength / ratio);
    for (int at = 0; at < length; at += step) {
        const int part = std::min(step, length - at);
        const QRect piece = along == Qt::Horizontal ? QRect(target.left() + at, target.top(), part, target.height())
                                                    : QRect(target.left(), target.top() + at, target.width(), part);
        const QSize device = along == Qt::Horizontal ? QSize(int(part * ratio), int(target.height() * ratio))
                                                     : QSize(int(target.width() * ratio), int(part * ratio));
        painter.drawPixmap(piece, strip, QRect(from, device));
    }
}

// Nine slices drawn at the device's own pixels: corners and edges copied unscaled, the middle filled
// as a rectangle (or left alone when it is transparent). Gives the pixels of the stretched slices
// where the card and the painter sit on whole device pixels and the painter does not smooth.
bool paintCardUnscaled(QPainter& painter, const QRect& target, const CardSlices& s, qreal ratio)
{
    const QTransform& world = painter.worldTransform();
    // A smoothing painter blends the stretched slices with their neighbours; those pixels come from
    // the stretched drawing only.
    if (s.center == CardCenter::stretched || ratio != std::round(ratio) || world.type() > QTransform::TxTranslate
        || painter.testRenderHint(QPainter::SmoothPixmapTransform) || world.dx() != std::round(world.dx())
        || world.dy() != std::round(world.dy()))
        return false;
    const QMargins& b = s.border;
    const QMargins& d = s.source;
    const QRect inner = target.marginsRemoved(b);
    const QRect pixmapRect = s.pixmap.rect();
    // Corners.
    painter.drawPixmap(QRect(target.topLeft(), QSize(b.left(), b.top())), s.pixmap, QRect(0, 0, d.left(), d.top()));
    painter.drawPixmap(QRect(inner.right() + 1, target.top(), b.right(), b.top()), s.pixmap,
                       QRect(pixmapRect.width() - d.right(), 0, d.right(), d.top()));
    painter.drawPixmap(QRect(target.left(), inner.bottom() + 1, b.left(), b.bottom()), s.pixmap,
                       QRect(0, pixmapRect.height() - d.bottom(), d.left(), d.bottom()));
    painter.drawPixmap(QRect(inner.right() + 1, inner.bottom() + 1, b.right(), b.bottom()), s.pixmap,
                       QRect(pixmapRect.width() - d.right(), pixmapRect.height() - d.bottom(), d.right(), d.bottom()));
    // Edges: only what is neither clear nor, with a solid middle drawn plainly, of the middle's colour
    // (those pixels are filled with the middle). A pixel copied at less than full opacity, or composed
    // otherwise, is no longer the plain colour.
    const bool sourceOver = painter.compositionMode() == QPainter::CompositionMode_SourceOver;
    const bool fillSolid = sourceOver && s.center == CardCenter::solid && painter.opacity() == 1;
    const auto clear = [&](const CardSlices::Across& across) { return sourceOver ? int(across.clear / ratio) : 0; };
    const auto solid = [&](const CardSlices::Across& across) { return fillSolid ? int(across.solid / ratio) : 0; };
    const int topSolid = solid(s.topAcross), bottomSolid = solid(s.bottomAcross);
    const int leftSolid = solid(s.leftAcross), rightSolid = solid(s.rightAcross);
    drawStrip(painter, QRect(inner.left(), target.top(), inner.width(), b.top()), s.top, Qt::Horizontal, ratio,
              clear(s.topAcross), topSolid);
    drawStrip(painter, QRect(inner.left(), inner.bottom() + 1, inner.width(), b.bottom()), s.bottom, Qt::Horizontal,
              ratio, bottomSolid, clear(s.bottomAcross));
    drawStrip(painter, QRect(target.left(), inner.top(), b.left(), inner.height()), s.left, Qt::Vertical, ratio,
              clear(s.leftAcross), leftSolid);
    drawStrip(painter, QRect(inner.right() + 1, inner.top(), b.right(), inner.height()), s.right, Qt::Vertical, ratio,
              rightSolid, clear(s.rightAcross));
    // Middle, with the plain parts of the edges beside it.
    if (s.center == CardCenter::solid && !inner.isEmpty()) {
        painter.fillRect(inner.adjusted(-leftSolid, 0, rightSolid, 0), s.centerColor);
        if (topSolid > 0)
            painter.fillRect(QRect(inner.left(), inner.top() - topSolid, inner.width(), topSolid), s.centerColor);
        if (bottomSolid > 0)
            painter.fillRect(QRect(inner.left(), inner.bottom() + 1, inner.width(), bottomSolid), s.centerColor);
    }
    return true;
}

void paintCardSliced(QPainter& painter, const QRectF& rect, CardPart part, bool selected, bool unscaled)
{
    const QMarginsF m = cardShadowMargins();
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatio() : 1.0;
    const bool aligned = rect.x() == std::round(rect.x()) && rect.y() == std::round(rect.y())
        && rect.width() == std::round(rect.width()) && rect.height() == std::round(rect.height());
    if (!aligned || rect.width() < 2 * cardRadius + 1 || rect.height() < 2 * cardRadius + 1) {
        paintCardDirect(painter, rect, part, selected);
        return;
    }
    const CardSlices& s = cardSlices(part, selected, Theme::isDark(painter), ratio);
    const QRect target = rect.marginsAdded(m).toAlignedRect();
    if (unscaled && paintCardUnscaled(painter, target, s, ratio))
        return;
    const QDrawBorderPixmap::DrawingHints hints =
        part == edgeOnly ? QDrawBorderPixmap::DrawingHints() : QDrawBorderPixmap::OpaqueCenter;
    qDrawBorderPixmap(&painter, target, s.border, s.pixmap, s.pixmap.rect(), s.source, QTileRules(), hints);
}

void paintCardDirect(QPainter& painter, const QRectF& rect, CardPart part, bool selected)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (part != edgeOnly) {
        paintShadow(painter, rect, cardRadius, QColor::fromRgbF(0, 0, 0, 0.05f), 3, QPointF(0, 1));
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::card().resolve(painter));
        painter.drawRoundedRect(rect, cardRadius, cardRadius);
    }
    if (part != surfaceOnly) {
        const double width = selected ? 2 : 1;
        const QColor edge = selected ? Theme::accent().resolve(painter) : Theme::border().resolve(painter);
        const QRectF inner = rect.adjusted(width / 2, width / 2, -width / 2, -width / 2);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(edge, width));
        painter.drawRoundedRect(inner, cardRadius - width / 2, cardRadius - width / 2);
    }
    painter.restore();
}

}   // namespace

void paintCardBackground(QPainter& painter, const QRectF& rect, bool selected)
{
    paintCardSliced(painter, rect, wholeCard, selected, true);
}

void paintCardSurface(QPainter& painter, const QRectF& rect)
{
    paintCardSliced(painter, rect, surfaceOnly, false, true);
}

void paintCardEdge(QPainter& painter, const QRectF& rect, bool selected)
{
    paintCardSliced(painter, rect, edgeOnly, selected, true);
}

void paintCardStretched(QPainter& painter, const QRectF& rect, CardLayer layer, bool selected)
{
    const CardPart part = layer == CardLayer::whole ? wholeCard : layer == CardLayer::surface ? surfaceOnly : edgeOnly;
    paintCardSliced(painter, rect, part, selected, false);
}

ChipSizes categoryChipSizes(bool compact)
{
    return compact ? ChipSizes{8, 10, 6, 2.5, 4} : ChipSizes{9, 11, 8, 3.5, 4};
}

namespace {

const TextStyle& chipTextStyle(const ChipSizes& sizes)
{
    return style(sizes.textPoints, QFont::Medium);
}

// The chip's row: the symbol's place (none without one), the gap and the text.
Row chipRow(const ChipSizes& sizes, bool withSymbol, const QString& text)
{
    const TextStyle& style = chipTextStyle(sizes);
    const double symbol = withSymbol ? IconMap::glyphSide(sizes.symbolPoints) : 0;
    return {symbol, withSymbol ? sizes.spacing : 0, style.width(text), style.height()};
}

}   // namespace

QString chipText(const ChipSizes& sizes, bool withSymbol, const QString& text, double maxWidth)
{
    const Row empty = chipRow(sizes, withSymbol, QString());
    return elided(chipTextStyle(sizes), text, maxWidth - (2 * sizes.padH + empty.iconSide + empty.gap));
}

QSizeF chipSize(const ChipSizes& sizes, bool withSymbol, const QString& text, bool byAdvance)
{
    Row row = chipRow(sizes, withSymbol, text);
    if (byAdvance)
        row.textWidth = chipTextStyle(sizes).metrics.horizontalAdvance(text);
    return {row.width() + 2 * sizes.padH, row.height() + 2 * sizes.padV};
}

void paintChip(QPainter& painter, const QRectF& rect, const ChipSizes& sizes, const std::optional<QString>& symbol,
               const QString& text, const QColor& fill, const QColor& ink)
{
    const Row row = chipRow(sizes, bool(symbol), text);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paintCapsule(painter, rect, fill);
    const QPointF origin(rect.x() + sizes.padH, rect.y() + (rect.height() - row.height()) / 2);
    if (symbol)
        drawRow(painter, origin, row.height(), row, *symbol, sizes.symbolPoints, chipTextStyle(sizes), text, ink);
    else
        drawText(painter, QRectF(origin.x(), origin.y(), row.textWidth + 1, row.height()), chipTextStyle(sizes), text,
                 ink);
    painter.restore();
}

QSizeF categoryChipSize(const Category& category, bool compact, double maxWidth)
{
    const ChipSizes sizes = categoryChipSizes(compact);
    return chipSize(sizes, true, chipText(sizes, true, category.name, maxWidth));
}

void paintCategoryChip(QPainter& painter, QPointF topLeft, const Category& category, bool compact, double maxWidth)
{
    const ChipSizes sizes = categoryChipSizes(compact);
    const QString name = chipText(sizes, true, category.name, maxWidth);
    const QColor color = hexColor(category.colorHex);
    paintChip(painter, QRectF(topLeft, chipSize(sizes, true, name)), sizes, category.symbol, name,
              Theme::chipFill(color), Theme::chipInk(color, Theme::isDark(painter)));
}

QSizeF tagChipSize(const QString& tag)
{
    return chipSize(tagChipSizes, false, QLatin1Char('#') + tag);
}

void paintTagChip(QPainter& painter, QPointF topLeft, const QString& tag)
{
    const QString text = QLatin1Char('#') + tag;
    paintChip(painter, QRectF(topLeft, chipSize(tagChipSizes, false, text)), tagChipSizes, std::nullopt, text,
              Theme::pillTrack().resolve(painter), Theme::textSecondary().resolve(painter));
}

QSizeF statLabelSize(const QString&, qint64 value, StatSizes sizes)
{
    const TextStyle& text = style(sizes.textPoints, QFont::Medium);
    const Row row{IconMap::glyphSide(sizes.symbolPoints), 3.5, text.width(compactFormatted(value)), text.height()};
    return {row.width(), row.height()};
}

void paintStatLabel(QPainter& painter, QPointF topLeft, const QString& symbol, qint64 value, StatSizes sizes,
                    const QColor& color)
{
    const TextStyle& text = style(sizes.textPoints, QFont::Medium);
    const QString number = compactFormatted(value);
    const Row row{IconMap::glyphSide(sizes.symbolPoints), 3.5, text.width(number), text.height()};
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    drawRow(painter, topLeft, row.height(), row, symbol, sizes.symbolPoints, text, number,
            color.isValid() ? color : Theme::textSecondary().resolve(painter));
    painter.restore();
}

QSizeF mediaBadgesSize(const Bookmark& bookmark)
{
    const QString count = countText(bookmark);
    const bool video = bookmark.hasVideo();
    double width = 0, height = 0;
    if (!count.isEmpty()) {
        const QSizeF s = countBadgeSize(count);
        width += s.width();
        height = std::max(height, s.height());
    }
    if (video) {
        const QSizeF s = videoBadgeSize();
        width += (width > 0 ? badgeSpacing : 0) + s.width();
        height = std::max(height, s.height());
    }
    return {width, height};
}

void paintMediaBadges(QPainter& painter, QPointF topLeft, const Bookmark& bookmark)
{
    const QString count = countText(bookmark);
    const bool video = bookmark.hasVideo();
    if (count.isEmpty() && !video)
        return;
    const double rowHeight = mediaBadgesSize(bookmark).height();
    const QColor fill = QColor::fromRgbF(0, 0, 0, 0.55f);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    double x = topLeft.x();
    if (!count.isEmpty()) {
        const QSizeF s = countBadgeSize(count);
        const QRectF r(x, topLeft.y() + (rowHeight - s.height()) / 2, s.width(), s.height());
        paintCapsule(painter, r, fill);
        drawText(painter, r.adjusted(badgePadH, 0, 0, 0), badgeText(), count, white);
        x += s.width() + badgeSpacing;
    }
    if (video) {
        const QSizeF s = videoBadgeSize();
        const QRectF r(x, topLeft.y() + (rowHeight - s.height()) / 2, s.width(), s.height());
        paintCapsule(painter, r, fill);
        const double icon = IconMap::glyphSide(videoIconPoints);
        const Row row{icon, videoGap, badgeText().width(QStringLiteral("Video")), badgeText().height()};
        drawRow(painter, QPointF(r.x() + badgePadH, r.y() + badgePadV), s.height() - 2 * badgePadV, row,
                QStringLiteral("play.fill"), videoIconPoints, badgeText(), QStringLiteral("Video"), white);
    }
    painter.restore();
}

QSizeF toastSize(const Toast& toast)
{
    const Row row{IconMap::glyphSide(toastIconPoints), toastGap, toastText().width(toast.text), toastText().height()};
    return {row.width() + 2 * toastPadH, row.height() + 2 * toastPadV};
}

QMarginsF toastShadowMargins()
{
    return {12, 8, 12, 16};
}

void paintToast(QPainter& painter, QPointF topLeft, const Toast& toast, double spinnerAngle)
{
    const QSizeF size = toastSize(toast);
    const QRectF rect(topLeft, size);
    const double iconSide = IconMap::glyphSide(toastIconPoints);
    const Row row{iconSide, toastGap, toastText().width(toast.text), toastText().height()};
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paintShadow(painter, rect, size.height() / 2, QColor::fromRgbF(0, 0, 0, 0.25f), 12, QPointF(0, 4));
    paintCapsule(painter, rect, QColor::fromRgbF(0, 0, 0, 0.85f));
    const QPointF origin(rect.x() + toastPadH, rect.y() + toastPadV);
    const double line = row.height();
    if (toast.spinning) {
        const QRectF arc(origin.x(), origin.y() + (line - iconSide) / 2, iconSide, iconSide);
        paintSpinnerArc(painter, arc.adjusted(1.5, 1.5, -1.5, -1.5), spinnerAngle, white);
        drawText(painter, QRectF(origin.x() + iconSide + toastGap, origin.y(), row.textWidth + 1, line), toastText(),
                 toast.text, white);
    } else {
        drawRow(painter, origin, line, row, toast.symbol, toastIconPoints, toastText(), toast.text, white);
    }
    painter.restore();
}

void paintSpinnerArc(QPainter& painter, const QRectF& rect, double angle, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double width = std::max(1.5, rect.width() / 8);
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF r = rect.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    // Qt measures arcs counter-clockwise in sixteenths of a degree; the arc turns clockwise.
    painter.drawArc(r, int(std::lround((90 - angle) * 16)), -270 * 16);
    painter.restore();
}

void paintThumbnailPlaceholder(QPainter& painter, const QRectF& rect)
{
    painter.save();
    painter.fillRect(rect, Theme::cardSecondary().resolve(painter));
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = IconMap::glyphSide(18);
    const QRectF icon(rect.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    IconMap::paintIcon(painter, icon, QStringLiteral("photo"), 18,
                       withOpacity(Theme::textSecondary().resolve(painter), 0.5));
    painter.restore();
}

void paintThumbnail(QPainter& painter, const QRectF& rect, const QImage& image, Qt::AspectRatioMode mode)
{
    if (image.isNull()) {
        paintThumbnailPlaceholder(painter, rect);
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF source = image.deviceIndependentSize();
    QRectF target = rect;
    if (mode != Qt::IgnoreAspectRatio && !source.isEmpty()) {
        const QSizeF scaled = source.scaled(rect.size(), mode);
        target = QRectF(rect.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
        if (mode == Qt::KeepAspectRatioByExpanding)
            painter.setClipRect(rect, Qt::IntersectClip);
    }
    painter.drawImage(target, image);
    painter.restore();
}

QString avatarInitial(const QString& name)
{
    return Graphemes::prefix(name, 1).toUpper();
}

QString avatarName(const Author& author)
{
    return author.name;
}

void paintAvatar(QPainter& painter, const QRectF& rect, const QImage& image, const QString& name)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (image.isNull()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::cardSecondary().resolve(painter));
        painter.drawEllipse(rect);
        const QString initial = avatarInitial(name);
        if (!initial.isEmpty()) {
            const TextStyle& text = style(0.42 * rect.width(), QFont::DemiBold);
            const double width = text.width(initial);
            TextCache::draw(painter, rect.center() - QPointF(width / 2, text.height() / 2), text.key, text.font,
                            initial, Theme::textSecondary().resolve(painter));
        }
    } else {
        // The centred square of the image, clipped to the circle. The image is drawn by its pixels, so
        // a picture decoded for a high-density screen fills the circle once instead of tiling it.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF pixels = image.size();
        const double side = std::min(pixels.width(), pixels.height());
        const QRectF source((pixels.width() - side) / 2, (pixels.height() - side) / 2, side, side);
        QPainterPath circle;
        circle.addEllipse(rect);
        painter.save();
        painter.setClipPath(circle, Qt::IntersectClip);
        painter.drawImage(rect, image, source);
        painter.restore();
    }
    // A pen this thin is drawn one way under a clip and another without one (a step apart at its
    // edges): clipped to its own bounds, the ring is the same whether the avatar is painted alone or
    // as a part of a larger paint under a clip of that part.
    painter.setClipRect(rect.toAlignedRect().adjusted(-1, -1, 1, 1), Qt::IntersectClip);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Theme::border().resolve(painter), 0.5));
    painter.drawEllipse(rect.adjusted(0.25, 0.25, -0.25, -0.25));
    painter.restore();
}

}   // namespace tallowpin::Paint
