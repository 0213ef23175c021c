/*
 * Draws gallery cards from back to front: surface, media, text, footer, edge, then the buttons.
 * Measuring and painting both go through cardLayout(), so a row's height agrees with what is drawn
 * in it; the layout's boxes are relative to the card and are moved to its top left corner when
 * used. Scaled pictures come from one cache, which prepareMedia() can fill before a card is
 * painted. That cache and the geometry are mutable, so the const methods here still change them.
 */
#include "Views/Library/BookmarkCardDelegate.h"

#include "App/AppState.h"
#include "Views/Components/Painting.h"
#include "Views/IconMap.h"
#include "Views/Library/BookmarkListModel.h"
#include "Views/Library/CardParts.h"
#include "Views/TextCache.h"
#include "Views/Theme.h"
#include "Views/UiFont.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace tallowpin {

namespace {

// The pixels per point of the target, 2.0 on a double density screen for example. A painter
// without a device counts as 1.0.
double deviceRatio(const QPainter& painter)
{
    return painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
}

// Built on first use and then shared by all cards, which also lets the name's height be measured
// once.
const QFont& nameFont()
{
    static const QFont font = uiFont(11.5, QFont::Medium);
    return font;
}

// The name font's key in TextCache (a number no other font of the cache uses).
constexpr quint64 nameFontKey = 0x4e414d45;

}   // namespace

BookmarkCardDelegate::BookmarkCardDelegate(AppState& state, QObject* parent)
    : QStyledItemDelegate(parent), state_(state)
{}

QString BookmarkCardDelegate::displayName(const Author& author)
{
    return author.name.isEmpty() ? QStringLiteral("@") + author.handle : author.name;
}

// This asks about the whole selection, not about one card: selecting a first bookmark changes the
// answer for all cards at once.
bool BookmarkCardDelegate::circlesShown() const
{
    return !state_.selectedIds().isEmpty();
}

// The same bookmark and width can give another layout once a selection starts or ends, so a layout
// kept across that change would be stale.
CardGeometry::Layout BookmarkCardDelegate::cardLayout(const Bookmark& bookmark, double width) const
{
    return geometry_.layout(bookmark, width, circlesShown());
}

bool BookmarkCardDelegate::showsSpinner(const Bookmark& bookmark) const
{
    return CardParts::showsSpinner(state_, bookmark);
}

// The width must already be set in the option, since the height follows from it. An index of
// another model type gets the base class's size.
QSize BookmarkCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const BookmarkListModel*>(index.model());
    if (!model)
        return QStyledItemDelegate::sizeHint(option, index);
    const double width = option.rect.width();
    // The height is rounded up so the row never cuts the card: a layout 211.2 high gives a row of
    // 212.
    return QSize(int(width), int(std::ceil(cardLayout(model->bookmark(index.row()), width).height)));
}

void BookmarkCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const BookmarkListModel*>(index.model());
    if (!model)
        return;
    const int row = index.row();
    const Bookmark& post = model->bookmark(row);
    // Asked for at the size this post needs at the current width, not at the model's default
    // thumbnail size.
    const QImage thumbnail = model->thumbnail(row, CardGeometry::thumbnailPoints(post, option.rect.width()));
    paintCard(*painter, QRectF(option.rect), post, thumbnail, model->avatar(row, CardGeometry::avatarSize),
              option.state.testFlag(QStyle::State_MouseOver), marks(*model, row));
}

// A focused card outside the selection is marked but not selected, so it gets the edge without the
// check.
BookmarkCardDelegate::Marks BookmarkCardDelegate::marks(const BookmarkListModel& model, int row)
{
    return {model.isMarked(row), model.isSelected(row), model.hasSelection()};
}

// The values the fades end at. A card not hovered while a selection exists gives 0 for the hover
// button and 1 for the circle.
BookmarkCardDelegate::ButtonFade BookmarkCardDelegate::settledFade(bool hovering, const Marks& marks)
{
    return {hovering ? 1.0 : 0.0, hovering || marks.anySelected ? 1.0 : 0.0};
}

// For callers with no fade under way: the buttons are drawn at their final strength.
void BookmarkCardDelegate::paintCard(QPainter& painter, const QRectF& rect, const Bookmark& bookmark,
                                     const QImage& thumbnail, const QImage& avatar, bool hovering,
                                     const Marks& marks) const
{
    paintCard(painter, rect, bookmark, thumbnail, avatar, hovering, marks, settledFade(hovering, marks));
}

void BookmarkCardDelegate::paintCard(QPainter& painter, const QRectF& rect, const Bookmark& bookmark,
                                     const QImage& thumbnail, const QImage& avatar, bool hovering, const Marks& marks,
                                     const ButtonFade& fade) const
{
    const CardGeometry::Layout layout = cardLayout(bookmark, rect.width());
    // The given rectangle supplies the position and width; the height comes from the layout, so a
    // row rounded up to 212 still gets a card 211.2 high.
    const QRectF card(rect.topLeft(), QSizeF(rect.width(), layout.height));
    // Taken from `marked`, not `member`, so a card that is focused but not selected has the edge
    // too.
    const bool selected = marks.marked;

    // The steps below change pen, brush and opacity, and the same painter may go on to other
    // cards.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    Paint::paintCardSurface(painter, card);
    if (!layout.media.isEmpty())
        paintMedia(painter, card, layout.media.translated(card.topLeft()), bookmark, thumbnail, hovering);

    if (!layout.text.isEmpty()) {
        const CardGeometry::TextBlock& block = geometry_.text(bookmark, card.width());
        painter.setPen(Theme::textPrimary().resolve(painter));
        CardGeometry::draw(painter, block, card.topLeft() + layout.text.topLeft(),
                           CardGeometry::textLineHeight() + CardGeometry::textLineSpacing);
    }

    paintFooter(painter, card, layout, bookmark, avatar);
    // The edge comes after the media and footer so they cannot cover it, and the buttons after the
    // edge so they lie on top.
    Paint::paintCardEdge(painter, card, selected);
    paintButtons(painter, card, layout, marks, fade);
    painter.restore();
}

void BookmarkCardDelegate::paintMedia(QPainter& painter, const QRectF& card, const QRectF& media,
                                      const Bookmark& bookmark, const QImage& thumbnail, bool hovering) const
{
    // The media takes the card's rounded corners on top (baked into the scaled image).
    const qreal ratio = deviceRatio(painter);
    // Stays false when no picture could be drawn by either way below, which brings up the
    // placeholder.
    bool drawn = false;
    // Both flags are needed. With quick images alone the picture still comes from filled(), told
    // to use the quick kind.
    if (quickImages_ && widthMoving_) {
        // While the width moves, a card keeps the picture it has, stretched to its new size.
        drawn = scaled_.drawHeld(painter, media, thumbnail, ratio, Paint::cardRadius, ScaledImageCache::topCorners)
            || scaled_.drawQuick(painter, media.topLeft(), thumbnail, media.size(), ratio, Paint::cardRadius,
                                 ScaledImageCache::topCorners);
    } else {
        const QImage scaled = scaled_.filled(thumbnail, media.size(), ratio, Paint::cardRadius,
                                             ScaledImageCache::topCorners, quickImages_);
        drawn = !scaled.isNull();
        if (drawn)
            painter.drawImage(media.topLeft(), scaled);
    }
    // The placeholder has no corners baked in, so it is clipped to where the card's rounded
    // outline and the media box overlap. That rounds the top corners and leaves the edge towards
    // the text or footer straight. Restoring the painter drops the clip before the badges are
    // drawn.
    if (!drawn) {
        QPainterPath rounded;
        rounded.addRoundedRect(card, Paint::cardRadius, Paint::cardRadius);
        QPainterPath box;
        box.addRect(media);
        painter.save();
        painter.setClipPath(rounded.intersected(box));
        Paint::paintThumbnailPlaceholder(painter, media);
        painter.restore();
    }

    const QSizeF badges = Paint::mediaBadgesSize(bookmark);
    // Placed from the bottom up, 8 in from the left and lower edges: with the media ending at 200
    // and badges 20 high, they start at 172.
    if (!badges.isEmpty())
        Paint::paintMediaBadges(painter, QPointF(media.left() + 8, media.bottom() - 8 - badges.height()), bookmark);

    if (bookmark.hasVideo()) {
        const double side = IconMap::glyphSide(30);
        const QRectF play(media.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
        // The shadow is drawn first and 3 smaller on all four sides, so it lies beneath the play
        // symbol.
        Paint::paintShadowSprite(painter, play.adjusted(3, 3, -3, -3), side / 2, QColor(0, 0, 0, 84), 5, QPointF(0, 0));
        IconMap::paintIcon(painter, play, QStringLiteral("play.circle.fill"), 30,
                           hovering ? QColor(Qt::white) : withOpacity(Qt::white, 0.85));
    }
}

void BookmarkCardDelegate::prepareMedia(const Bookmark& bookmark, const QImage& thumbnail, double width,
                                        qreal devicePixelRatio) const
{
    // The size paintMedia() draws it at: the layout's media box.
    const double media = CardGeometry::mediaHeight(bookmark, width);
    // Ratio, radius, corners and quick flag must match those paintMedia() asks with, or the
    // prepared picture would not be the one it looks for. A card without media has height 0 and
    // prepares nothing.
    if (media > 0)
        scaled_.prepare(thumbnail, QSizeF(width, media), devicePixelRatio, Paint::cardRadius,
                        ScaledImageCache::topCorners, quickImages_);
}

// False covers three cases: no media, no thumbnail yet, or a scaled picture already held. In none
// of them is there anything to wait for before painting.
bool BookmarkCardDelegate::scaleMediaAhead(const Bookmark& bookmark, const QImage& thumbnail, double width,
                                           qreal devicePixelRatio) const
{
    const QSizeF size(width, CardGeometry::mediaHeight(bookmark, width));
    if (size.height() <= 0 || thumbnail.isNull()
        || scaled_.holds(thumbnail, size, devicePixelRatio, Paint::cardRadius, ScaledImageCache::topCorners,
                         quickImages_))
        return false;
    prepareMedia(bookmark, thumbnail, width, devicePixelRatio);
    // Asked after preparing rather than assumed, so the answer reflects what the cache is really
    // doing.
    return mediaOnItsWay(bookmark, thumbnail, width, devicePixelRatio);
}

bool BookmarkCardDelegate::mediaOnItsWay(const Bookmark& bookmark, const QImage& thumbnail, double width,
                                         qreal devicePixelRatio) const
{
    const QSizeF size(width, CardGeometry::mediaHeight(bookmark, width));
    // The height is tested first, so a card without media does not reach the cache.
    return size.height() > 0
        && scaled_.onItsWay(thumbnail, size, devicePixelRatio, Paint::cardRadius, ScaledImageCache::topCorners,
                            quickImages_);
}

// The order matters: the status is painted first because its left edge, returned by paintStatus(),
// sets how much width the name may take.
void BookmarkCardDelegate::paintFooter(QPainter& painter, const QRectF& card, const CardGeometry::Layout& layout,
                                       const Bookmark& bookmark, const QImage& avatar) const
{
    const QRectF footer = layout.footer.translated(card.topLeft());
    const QRectF avatarRect = layout.avatar.translated(card.topLeft());
    const QString name = displayName(bookmark.author);
    Paint::paintAvatar(painter, avatarRect, avatar, Paint::avatarName(bookmark.author));
    // Status and name are both centred on the avatar, not on the footer's box.
    const double centreY = avatarRect.center().y();
    const double right = footer.right() - CardGeometry::footerPaddingSide;

    // The status sits at the trailing end; the name takes what is left, past a gap of at least 4.
    const double statusLeft = CardParts::paintStatus(painter, state_, bookmark, right, centreY,
                                                     std::max(40.0, footer.width() * 0.55), spinnerAngle_);

    const double nameLeft = avatarRect.right() + CardGeometry::footerSpacing;
    // The extra spacing is taken off when the status reaches left of the trailing edge. With
    // nameLeft 40, right 200, statusLeft 150 and a spacing of 8, the name gets 150 - 4 - 8 - 40 =
    // 98; with statusLeft at 200 it gets 200 - 4 - 40 = 156.
    const double nameWidth = statusLeft - 4 - (statusLeft < right ? CardGeometry::footerSpacing : 0) - nameLeft;
    // On a very narrow card nothing may be left, and the name is then skipped.
    if (nameWidth > 0) {
        // Laid out and cut once per name and width, as the chips' texts are.
        static const double nameHeight = QFontMetricsF(nameFont()).height();
        // Cutting and drawing must use the same key and font, since the cached text is found by
        // them.
        TextCache::draw(painter, QPointF(nameLeft, centreY - nameHeight / 2), nameFontKey, nameFont(),
                        TextCache::elided(nameFontKey, nameFont(), name, nameWidth),
                        Theme::textSecondary().resolve(painter));
    }
}

void BookmarkCardDelegate::paintButtons(QPainter& painter, const QRectF& card, const CardGeometry::Layout& layout,
                                        const Marks& marks, const ButtonFade& fade) const
{
    // The fades multiply the opacity the painter came with instead of replacing it: a card drawn
    // at 0.5 with a fade of 0.5 shows its button at 0.25.
    const double opacity = painter.opacity();
    if (fade.hoverButton > 0) {
        painter.setOpacity(opacity * fade.hoverButton);
        const QRectF button = layout.hoverButton.translated(card.topLeft());
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 140));
        painter.drawEllipse(button);
        IconMap::paintIcon(painter, button, QStringLiteral("arrow.up.right"), 10.5, Qt::white);
    }
    // The opacity is put back on this way out too, as the hover button may have changed it.
    if (fade.circle <= 0) {
        painter.setOpacity(opacity);
        return;
    }
    // Computed from the incoming opacity again, so the two buttons fade independently.
    painter.setOpacity(opacity * fade.circle);
    const bool member = marks.member;
    const QRectF circle = layout.selectionCircle.translated(card.topLeft());
    // The backing is 1.5 smaller on all four sides, so the symbol drawn over it in the full box
    // covers its rim.
    const QRectF backing = circle.adjusted(1.5, 1.5, -1.5, -1.5);
    Paint::paintShadowSprite(painter, backing, backing.width() / 2, QColor(0, 0, 0, 77), 2, QPointF(0, 0));
    painter.setPen(Qt::NoPen);
    // A selected card has white behind the accent coloured check; the others have translucent
    // black, so the white ring stays readable over a bright picture.
    painter.setBrush(member ? QColor(Qt::white) : QColor(0, 0, 0, 89));
    painter.drawEllipse(backing);
    IconMap::paintIcon(painter, circle, member ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                       CardGeometry::selectionSymbolPoints,
                       member ? Theme::accent().resolve(painter) : QColor(Qt::white));
    painter.setOpacity(opacity);
}

}   // namespace tallowpin
