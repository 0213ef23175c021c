#pragma once

#include "Models/Bookmark.h"
#include "Models/Category.h"
#include "App/Toast.h"

#include <QColor>
#include <QImage>
#include <QMarginsF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <limits>
#include <optional>

class QPainter;

// The look of the shared components as plain paint functions, so that widgets and item delegates
// draw exactly the same thing. Each comes with the function that gives its size. Sizes are in
// logical pixels (the design's points); colours are resolved from Theme while painting.
namespace tallowpin::Paint {

inline constexpr double unbounded = std::numeric_limits<double>::infinity();

// A capsule (rounded to half its height) filled with `color`.
void paintCapsule(QPainter& painter, const QRectF& rect, const QColor& color);
// A soft shadow under a rounded shape: `color` spread over `blur` pixels, shifted by `offset`.
void paintShadow(QPainter& painter, const QRectF& rect, double radius, const QColor& color, double blur,
                 QPointF offset);
// The same shadow drawn from a picture of it made once for its size, colour, device ratio and place
// within a device pixel, for a shadow repeated on many cards of a frame. Composited once instead of
// ring by ring, a pixel may differ from paintShadow()'s by a unit or two of a channel. A fading painter
// (opacity below 1) draws the rings. Main thread only.
void paintShadowSprite(QPainter& painter, const QRectF& rect, double radius, const QColor& color, double blur,
                       QPointF offset);

// ---- card surface ----
inline constexpr double cardRadius = 12;
// Room the card's shadow takes around its rectangle.
QMarginsF cardShadowMargins();
// The card surface: fill, a 2-pixel accent edge when selected or a 1-pixel border, both inside the
// rectangle (so the card's size never changes), and a faint shadow outside it.
void paintCardBackground(QPainter& painter, const QRectF& rect, bool selected);
// The same in two steps, for a card whose content reaches its edges: the shadow and fill before
// the content, the edge over it.
void paintCardSurface(QPainter& painter, const QRectF& rect);
void paintCardEdge(QPainter& painter, const QRectF& rect, bool selected);
// The card's slices stretched by the painter over the whole rectangle: the pixels the functions above
// copy at the device's own pixels, kept to compare them with.
enum class CardLayer { whole, surface, edge };
void paintCardStretched(QPainter& painter, const QRectF& rect, CardLayer layer, bool selected);

// ---- chip ----
// The sizes of a chip: a symbol and one line of text between padding, on a capsule.
struct ChipSizes {
    double symbolPoints = 8;
    double textPoints = 11;
    double padH = 8;
    double padV = 3.5;
    double spacing = 4;   // between the symbol and the text
};
// Tags and labels: "#" and the tag, or a symbol and the label, at 11 points.
inline constexpr ChipSizes tagChipSizes{};
// A category's chip, and its smaller form on cards and rows.
ChipSizes categoryChipSizes(bool compact);
// `text` cut with "…" so that the chip is at most `maxWidth` wide.
QString chipText(const ChipSizes& sizes, bool withSymbol, const QString& text, double maxWidth);
// By the width the text is drawn over, or (`byAdvance`) by its advance, as text widgets measure it.
QSizeF chipSize(const ChipSizes& sizes, bool withSymbol, const QString& text, bool byAdvance = false);
// A capsule filling `rect` in `fill`; the symbol (its place only when given) and the text in `ink`
// from the leading padding, centred across.
void paintChip(QPainter& painter, const QRectF& rect, const ChipSizes& sizes, const std::optional<QString>& symbol,
               const QString& text, const QColor& fill, const QColor& ink);

// A category's chip in its colour. Its name is cut with "…" to fit `maxWidth` when given.
QSizeF categoryChipSize(const Category& category, bool compact, double maxWidth = unbounded);
void paintCategoryChip(QPainter& painter, QPointF topLeft, const Category& category, bool compact,
                       double maxWidth = unbounded);
// A tag's chip: "#" and the tag on the neutral fill.
QSizeF tagChipSize(const QString& tag);
void paintTagChip(QPainter& painter, QPointF topLeft, const QString& tag);

// ---- a symbol with a count ----
// By default the list's and the inspector's sizes; an invalid colour paints the secondary text colour.
struct StatSizes {
    double symbolPoints = 10.5;
    double textPoints = 11.5;
};
QSizeF statLabelSize(const QString& symbol, qint64 value, StatSizes sizes = {});
void paintStatLabel(QPainter& painter, QPointF topLeft, const QString& symbol, qint64 value, StatSizes sizes = {},
                    const QColor& color = QColor());

// ---- media badges ("1/3", "Video") ----
// Empty size when the post shows no badge.
QSizeF mediaBadgesSize(const Bookmark& bookmark);
void paintMediaBadges(QPainter& painter, QPointF topLeft, const Bookmark& bookmark);

// ---- toast capsule ----
QSizeF toastSize(const Toast& toast);
QMarginsF toastShadowMargins();
// `spinnerAngle` (degrees) turns the working notice's arc.
void paintToast(QPainter& painter, QPointF topLeft, const Toast& toast, double spinnerAngle = 0);

// ---- progress arc ----
// A three-quarter arc turned by `angle` degrees, in `color`.
void paintSpinnerArc(QPainter& painter, const QRectF& rect, double angle, const QColor& color);

// ---- thumbnail ----
// `image` drawn into `rect` (stretched, fitted or filled and clipped, by `mode`), or the placeholder
// when it is null: a secondary fill with a faint photo symbol.
void paintThumbnail(QPainter& painter, const QRectF& rect, const QImage& image,
                    Qt::AspectRatioMode mode = Qt::IgnoreAspectRatio);
void paintThumbnailPlaceholder(QPainter& painter, const QRectF& rect);

// ---- avatar ----
// The upper-cased first character of a name; empty for an empty name.
QString avatarInitial(const QString& name);
// The name an avatar takes its initial from: the display name only, so an author without one has
// the bare circle (the handle lends no initial).
QString avatarName(const Author& author);
// A round avatar in `rect` (a square): the image filling the circle, or the initial of `name` on a
// secondary circle; a hairline border inside the edge either way.
void paintAvatar(QPainter& painter, const QRectF& rect, const QImage& image, const QString& name);

}   // namespace tallowpin::Paint
