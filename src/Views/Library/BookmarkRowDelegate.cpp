/*
 * Works out how tall a post's row is and paints it: avatar, header, text, counts and marks, and a
 * thumbnail when the post has media. Measuring, hit testing and painting share one set of geometry
 * helpers and one cache of laid-out text, so a row's height, the place of its marks and what is
 * drawn agree only while all three use the same widths and gaps. The estimate alone skips the text
 * layout and goes by the text's length.
 */
#include "Views/Library/BookmarkRowDelegate.h"

#include "App/AppState.h"
#include "Views/Components/Painting.h"
#include "Views/IconMap.h"
#include "Views/Library/BookmarkCardDelegate.h"
#include "Views/Library/BookmarkListModel.h"
#include "Views/Library/CardParts.h"
#include "Views/Theme.h"
#include "Views/UiFont.h"
#include "Views/Components/ViewText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tallowpin {

namespace {

// Gaps between the lines of the text, between the stacked header, text and counts, and between the
// parts of the header.
constexpr double textSpacing = 2;
constexpr double stackSpacing = 4;
constexpr double headerSpacing = 6;

const QFont& nameFont()
{
    // Built on the first call and then kept, as are the heights below that are measured from it.
    static const QFont font = uiFont(13, QFont::DemiBold);
    return font;
}
const QFont& smallFont()
{
    static const QFont font = uiFont(12);
    return font;
}

// The tallest of what the header can hold, so that every row reserves the same header whether or
// not it shows a chip.
double headerHeight()
{
    static const double height = std::max({QFontMetricsF(nameFont()).height(), QFontMetricsF(smallFont()).height(),
                                           Paint::categoryChipSize(Category{}, true).height()});
    return height;
}

// Measured with a count of 0 and used for every row, whatever its counts.
double indicatorHeight()
{
    static const double height =
        std::max(Paint::statLabelSize(QStringLiteral("heart"), 0).height(), IconMap::glyphSide(10));
    return height;
}

// The text at its full number of lines, with one gap fewer than lines: 3 lines would have 2 gaps,
// 4 in all.
double textBlockHeight()
{
    return BookmarkRowDelegate::textLines * CardGeometry::textLineHeight()
        + (BookmarkRowDelegate::textLines - 1) * textSpacing;
}

}   // namespace

BookmarkRowDelegate::BookmarkRowDelegate(AppState& state, QObject* parent)
    : QStyledItemDelegate(parent), state_(state), scaled_(16ll * 1024 * 1024), texts_(1024)
{}

// The height of a row with a full text block and a thumbnail, for when there is no post to
// measure.
double BookmarkRowDelegate::rowHeight()
{
    const double content = headerHeight() + stackSpacing + textBlockHeight() + stackSpacing + indicatorHeight();
    return std::ceil(2 * paddingVertical + std::max({content, thumbnailSide, avatarSize}));
}

// Only the row's left and right edges count here, so callers that know just a width pass a
// rectangle of height 1. A row too narrow for its fixed parts gives 0, not a negative width.
double BookmarkRowDelegate::textWidth(const QRectF& row, bool hasMedia)
{
    const double left = row.left() + inset + padding + avatarSize + 12;
    const double right = hasMedia ? thumbnailRect(row).left() - 12 : row.right() - inset - padding;
    return std::max(0.0, right - left);
}

namespace {

// A row's height from its text block's (0 without text) and whether it shows a thumbnail: the header,
// the text and the counts, beside the avatar and, with media, the thumbnail.
double rowHeightFor(double textHeight, bool hasMedia)
{
    // Without text there is one gap, between header and counts. Text adds its height and a second
    // gap: a block of 40 adds 44. marks() stacks the parts in the same way and has to stay in
    // step.
    double content = headerHeight() + stackSpacing + indicatorHeight();
    if (textHeight > 0)
        content += textHeight + stackSpacing;
    // Rounded up, since sizeHint() cuts the height to an int and a fraction lost there would clip
    // the row.
    return std::ceil(
        2 * BookmarkRowDelegate::paddingVertical
        + std::max({content, hasMedia ? BookmarkRowDelegate::thumbnailSide : 0.0, BookmarkRowDelegate::avatarSize}));
}

// The average advance of a character of the row's text, for the estimate.
constexpr double averageCharacterWidth = 7;

}   // namespace

// Lays the text out through the cache, so painting the row at the same width finds the block
// ready.
double BookmarkRowDelegate::rowHeight(const Bookmark& bookmark, double rowWidth) const
{
    const bool hasMedia = !bookmark.media.isEmpty();
    const CardGeometry::TextBlock& block = text(bookmark, textWidth(QRectF(0, 0, rowWidth, 1), hasMedia));
    return rowHeightFor(block.lines.isEmpty() ? 0 : block.height, hasMedia);
}

// Never measures text, which keeps it cheap enough to run over a whole list. It goes by the raw
// text, while the measured height uses the cleaned one, so the two can differ.
double BookmarkRowDelegate::estimatedRowHeight(const Bookmark& bookmark, double rowWidth)
{
    const bool hasMedia = !bookmark.media.isEmpty();
    if (bookmark.text.isEmpty())
        return rowHeightFor(0, hasMedia);
    // At a text width of 350 a line holds 350 / 7 = 50 characters: 50 characters count as one
    // line, 51 as the full number of lines, with nothing in between. The floor of 20 keeps a very
    // narrow row from giving a line of almost nothing.
    const double perLine = std::max(20.0, textWidth(QRectF(0, 0, rowWidth, 1), hasMedia) / averageCharacterWidth);
    const int lines = double(bookmark.text.size()) > perLine ? textLines : 1;
    return rowHeightFor(lines * CardGeometry::textLineHeight() + (lines - 1) * textSpacing, hasMedia);
}

// Both paintRow() and helpTextAt() take the marks from here, so the help text answers exactly
// where the mark is drawn. A mark the post lacks keeps an empty rectangle, which is not painted
// and contains no point.
BookmarkRowDelegate::Marks BookmarkRowDelegate::marks(const QRectF& row, const Bookmark& bookmark) const
{
    Marks marks;
    const bool hasMedia = !bookmark.media.isEmpty();
    const CardGeometry::TextBlock& block = text(bookmark, textWidth(row, hasMedia));
    double y = row.top() + paddingVertical + headerHeight() + stackSpacing;
    if (!block.lines.isEmpty())
        y += block.height + stackSpacing;
    marks.indicatorTop = y;
    double x = row.left() + inset + padding + avatarSize + 12;
    // The marks follow the two counts, so they shift as the numbers grow wider. paintRow() steps
    // over the first count by the same width and gap of 10.
    x += Paint::statLabelSize(QStringLiteral("heart"), bookmark.likes).width() + 10;
    x += Paint::statLabelSize(QStringLiteral("arrow.2.squarepath"), bookmark.reposts).width() + 10;
    const double glyph = IconMap::glyphSide(10);
    const double markTop = y + (indicatorHeight() - glyph) / 2;
    // Without a link nothing is reserved, and the next mark takes its place.
    if (!bookmark.links.isEmpty()) {
        marks.link = QRectF(x, markTop, glyph, glyph);
        x += glyph + 10;
    }
    if (bookmark.ocrText)
        marks.recognisedText = QRectF(x, markTop, glyph, glyph);
    return marks;
}

QString BookmarkRowDelegate::helpTextAt(const QRectF& row, const Bookmark& bookmark, const QPointF& point) const
{
    if (marks(row, bookmark).recognisedText.contains(point))
        return QStringLiteral("Text extracted from image");
    return QString();
}

bool BookmarkRowDelegate::showsSpinner(const Bookmark& bookmark) const
{
    return CardParts::showsSpinner(state_, bookmark);
}

// Computed whether or not the post has media; callers check that themselves.
QRectF BookmarkRowDelegate::thumbnailRect(const QRectF& row)
{
    return QRectF(row.right() - inset - padding - thumbnailSide, row.top() + paddingVertical, thumbnailSide,
                  thumbnailSide);
}

QString BookmarkRowDelegate::displayName(const Author& author)
{
    return author.name.isEmpty() ? QStringLiteral("Unknown") : author.name;
}

QDateTime BookmarkRowDelegate::shownDate(const Bookmark& bookmark)
{
    return bookmark.createdAt.value_or(bookmark.capturedAt);
}

// Returns four entries in a fixed order, name, handle, dot and date, empty where a part is missing
// or does not fit; paintRow() picks the font by position. The small parts are set aside first and
// the name gets the rest. With room 200 and small parts of 60, 8 and 30, 98 + 3 × 6 = 116 is kept
// and the name is cut to 84. If the small parts need all the room, the name is left out.
QStringList BookmarkRowDelegate::headerParts(const QString& name, const QString& handle, const QString& date,
                                             double room)
{
    const QFontMetricsF nameMetrics(nameFont()), smallMetrics(smallFont());
    QStringList small{handle.isEmpty() ? QString() : QStringLiteral("@") + handle, QStringLiteral("·"), date};
    double kept = 0;
    for (const QString& part : small)
        kept += part.isEmpty() ? 0 : headerSpacing + smallMetrics.horizontalAdvance(part);
    QStringList shown;
    const auto fit = [&](const QFontMetricsF& metrics, const QString& part, double width) {
        QString cut = part.isEmpty() || width <= 0 ? QString() : metrics.elidedText(part, Qt::ElideRight, width);
        // A lone ellipsis says nothing, so the part is dropped, unless its whole text is that
        // character.
        if (cut == QStringLiteral("…") && part != cut)
            cut.clear();
        // Appended even when empty, so that later parts keep their positions.
        shown.append(cut);
        if (!cut.isEmpty())
            room -= metrics.horizontalAdvance(cut) + headerSpacing;
    };
    fit(nameMetrics, name, room - kept);
    for (const QString& part : small)
        fit(smallMetrics, part, room);
    return shown;
}

QSize BookmarkRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const BookmarkListModel*>(index.model());
    // A width set on the delegate wins over the one in the option.
    const double width = rowWidth_ > 0 ? rowWidth_ : option.rect.width();
    if (!model || index.row() < 0 || index.row() >= model->rowCount())
        return QSize(int(width), int(rowHeight()));
    return QSize(int(width), int(rowHeight(model->bookmark(index.row()), width)));
}

// The reference points into the cache and may dangle after a later call that inserts another
// block, so use it before asking for another post or width.
const CardGeometry::TextBlock& BookmarkRowDelegate::text(const Bookmark& bookmark, double width) const
{
    // Widths are told apart to one decimal: 300.04 and 300.0 share an entry, 300.0 and 300.1 do
    // not.
    const QString key = bookmark.id + QLatin1Char('#') + QString::number(width, 'f', 1);
    const QString clean = bookmark.cleanText();
    CachedText* hit = texts_.object(key);
    // The key does not carry the text, so a post whose text changed under the same id is caught
    // here and measured again.
    if (!hit || hit->text != clean) {
        hit = new CachedText{clean, CardGeometry::measure(clean, width, textLines, textSpacing)};
        texts_.insert(key, hit);
    }
    return hit->block;
}

void BookmarkRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const BookmarkListModel*>(index.model());
    if (!model)
        return;
    const int row = index.row();
    paintRow(*painter, QRectF(option.rect), model->bookmark(row), model->thumbnail(row, thumbnailPixels),
             model->avatar(row, avatarSize), option.state.testFlag(QStyle::State_Selected),
             option.state.testFlag(QStyle::State_MouseOver));
}

void BookmarkRowDelegate::paintRow(QPainter& painter, const QRectF& rect, const Bookmark& bookmark,
                                   const QImage& thumbnail, const QImage& avatar, bool selected, bool hovered) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Only the background, separators and avatar start from this. The geometry helpers take the
    // full rectangle and apply the inset themselves.
    const QRectF inner = rect.adjusted(inset, 0, -inset, 0);
    if (selected || hovered) {
        const QColor fill =
            selected ? withOpacity(Theme::accent().resolve(painter), 0.22) : Theme::hover().resolve(painter);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(inner.adjusted(0, 1, 0, -1), 6, 6);
    }
    // Separators on the top and bottom edges; neighbouring rows draw theirs on the same line.
    painter.setPen(QPen(Theme::border().resolve(painter), 1));
    // A row at 100 that is 80 high draws this line at 180.5, where the next row, starting at 180,
    // draws its top one. The half centres a line of width 1 on one row of pixels.
    painter.drawLine(QPointF(inner.left() + padding, rect.bottom() + 0.5),
                     QPointF(inner.right() - padding, rect.bottom() + 0.5));
    painter.drawLine(QPointF(inner.left() + padding, rect.top() + 0.5),
                     QPointF(inner.right() - padding, rect.top() + 0.5));

    const double top = rect.top() + paddingVertical;
    const QRectF avatarRect(inner.left() + padding, top, avatarSize, avatarSize);
    Paint::paintAvatar(painter, avatarRect, avatar, Paint::avatarName(bookmark.author));

    const bool hasMedia = !bookmark.media.isEmpty();
    const QRectF thumb = thumbnailRect(rect);
    const double left = avatarRect.right() + 12;
    const double width = textWidth(rect, hasMedia);

    // Header: name, handle, "·", date, then the status at the trailing end.
    const double headerMid = top + headerHeight() / 2;
    // Painted before the rest of the header, because its left edge decides how much room the name
    // and date have. It is given 40% of the text width, 120 of 300, and at least 40.
    const double statusLeft = CardParts::paintStatus(painter, state_, bookmark, left + width, headerMid,
                                                     std::max(40.0, width * 0.4), spinnerAngle_);
    double x = left;
    const double limit = statusLeft - 8;
    const QColor secondary = Theme::textSecondary().resolve(painter);
    const QStringList parts = headerParts(displayName(bookmark.author), bookmark.author.handle,
                                          relativeText(shownDate(bookmark), state_.now()), limit - x);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (parts[i].isEmpty())
            continue;
        const QFont& font = i == 0 ? nameFont() : smallFont();
        const QFontMetricsF metrics(font);
        painter.setFont(font);
        painter.setPen(i == 0 ? Theme::textPrimary().resolve(painter) : secondary);
        // A name reads in its own direction where it stands.
        painter.setLayoutDirection(parts[i].isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
        // Text is drawn from its baseline: half the height up from the middle, then the ascent
        // down.
        painter.drawText(QPointF(x, headerMid - metrics.height() / 2 + metrics.ascent()), parts[i]);
        x += metrics.horizontalAdvance(parts[i]) + headerSpacing;
    }

    const Marks marks = this->marks(rect, bookmark);
    // marks() has just looked up this post at this width, so the block comes from the cache.
    const CardGeometry::TextBlock& block = text(bookmark, width);
    if (!block.lines.isEmpty()) {
        const double y = top + headerHeight() + stackSpacing;
        painter.setPen(withOpacity(Theme::textPrimary().resolve(painter), 0.9));
        // The line step has to match the spacing text() measured with, or the lines would run out
        // of the height kept for them.
        CardGeometry::draw(painter, block, QPointF(left, y), CardGeometry::textLineHeight() + textSpacing);
    }

    // Counts and marks.
    x = left;
    const double y = marks.indicatorTop;
    Paint::paintStatLabel(painter, QPointF(x, y), QStringLiteral("heart"), bookmark.likes);
    x += Paint::statLabelSize(QStringLiteral("heart"), bookmark.likes).width() + 10;
    Paint::paintStatLabel(painter, QPointF(x, y), QStringLiteral("arrow.2.squarepath"), bookmark.reposts);
    if (!marks.link.isEmpty())
        IconMap::paintIcon(painter, marks.link, QStringLiteral("link"), 10, secondary);
    if (!marks.recognisedText.isEmpty())
        IconMap::paintIcon(painter, marks.recognisedText, QStringLiteral("text.viewfinder"), 10, secondary);

    if (hasMedia) {
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const QImage scaled = scaled_.filled(thumbnail, thumb.size(), ratio, 8, ScaledImageCache::allCorners);
        // Until there is an image to show, a placeholder is clipped to the same corner radius of
        // 8. The inner save and restore keep that clip off the play icon, which is drawn over
        // either one.
        if (scaled.isNull()) {
            QPainterPath rounded;
            rounded.addRoundedRect(thumb, 8, 8);
            painter.save();
            painter.setClipPath(rounded);
            Paint::paintThumbnailPlaceholder(painter, thumb);
            painter.restore();
        } else {
            painter.drawImage(thumb.topLeft(), scaled);
        }
        if (bookmark.hasVideo()) {
            const double side = IconMap::glyphSide(18);
            IconMap::paintIcon(painter, QRectF(thumb.center() - QPointF(side / 2, side / 2), QSizeF(side, side)),
                               QStringLiteral("play.circle.fill"), 18, withOpacity(Qt::white, 0.9));
        }
    }
    painter.restore();
}

}   // namespace tallowpin
