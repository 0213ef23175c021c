#pragma once

#include "Models/Bookmark.h"
#include "Views/Library/ShapedText.h"

#include <QCache>
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QMutex>
#include <QRawFont>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QThreadPool;

namespace tallowpin {

// Where everything of a gallery card lies, from the post and the column width alone: the media box
// on top (its height at the first media item's ratio, clamped), the text block (measured, at most 3
// lines under media and 9 without), the footer, and the hit rectangles of the two buttons drawn over
// the media. Rectangles are relative to the card's top-left corner.
//
// Measured texts are kept for the posts drawn most recently (per post and width); the positions of
// the cards themselves are the gallery's to keep.
class CardGeometry {
public:
    static constexpr double minMediaHeight = 110;
    static constexpr double maxMediaHeight = 440;
    static constexpr double defaultAspectRatio = 4.0 / 3.0;
    static constexpr double textPoints = 12.5;
    static constexpr double textLineSpacing = 2.5;
    static constexpr double textPaddingSide = 12;
    static constexpr double textPaddingTop = 10;
    static constexpr int linesUnderMedia = 3;
    static constexpr int linesWithoutMedia = 9;
    static constexpr double footerPaddingSide = 12;
    static constexpr double footerPaddingVertical = 10;
    static constexpr double footerSpacing = 7;
    static constexpr double avatarSize = 20;
    static constexpr double footerHeight = 2 * footerPaddingVertical + avatarSize;
    static constexpr double buttonInset = 8;
    static constexpr double hoverButtonSide = 24;
    static constexpr double selectionSymbolPoints = 16;

    // The measured text of one card: its lines as drawn (the last one cut with "…" when the text goes
    // on) and the block's height without padding.
    // `shaped`, when not empty, holds each line's glyphs as the layout placed them (their baseline at
    // the line's `ascent`), so drawing a line shapes nothing again; texts with right-to-left
    // characters keep only their lines' strings.
    struct ShapedLine {
        QList<QGlyphRun> runs;
        double ascent = 0;
    };
    // How a line of a text with right-to-left characters is drawn: in the direction of its paragraph
    // (its first strong character tells, as the platform's bidirectional rules have it), from `x`
    // within the block: a right-to-left line ends at the block's right edge.
    struct LineDirection {
        bool rightToLeft = false;
        double x = 0;
        bool operator==(const LineDirection&) const = default;
    };
    struct TextBlock {
        QStringList lines;
        double height = 0;
        QList<ShapedLine> shaped;
        // One for each line when the text has right-to-left characters; empty when it has none (every
        // line reads left to right from the left edge).
        QList<LineDirection> directions;
    };

    struct Layout {
        double width = 0;
        double height = 0;
        QRectF media;   // empty without media
        QRectF text;    // empty without text
        QRectF footer;
        QRectF avatar;
        QRectF selectionCircle;
        QRectF hoverButton;
        int textLines = 0;
    };

    // Texts laid out ahead on other threads for cards the gallery is about to measure (the first
    // and last cards of a page on its way): text() takes one when its post is measured at the width
    // it was laid out at, instead of laying the text out itself, and gets the same lines and glyphs.
    // Shared between the geometry, on the main thread, and the threads that lay out; what it holds is
    // guarded by its lock. No font of another thread crosses over: a thread's fonts and their glyph
    // caches are its own, so the glyphs come as their indexes and positions in the text's font, and
    // text() draws them in the main thread's.
    class TextsAhead {
    public:
        // Lays out the text of `bookmark` for a card `width` wide, on the calling thread, which is not
        // the main thread. A text whose glyphs come from more than the text's own font (a fallback
        // font) is left to the main thread.
        void layOut(const Bookmark& bookmark, double width);
        // How many texts wait to be taken, and whether one of the post's does.
        qsizetype size() const;
        bool holds(const QString& id) const;
        void clear();

        struct Run {
            QList<quint32> glyphs;
            QList<QPointF> positions;
            QGlyphRun::GlyphRunFlags flags;
            QRectF bounds;
        };
        struct Line {
            QList<Run> runs;
            double ascent = 0;
        };
        struct Entry {
            QString source;   // the post's text it was made from (before it was cleaned)
            double textWidth = 0;
            int maxLines = 0;
            QStringList lines;
            double height = 0;
            QList<Line> shaped;
            QList<LineDirection> directions;
        };
        // A text laid out on the calling thread in `font` (a font of that thread's own, whose face
        // is `face`), its glyphs kept as their indexes and positions; nullopt for a text with glyphs
        // of another face.
        static std::optional<Entry> laidOut(const QFont& font, const QRawFont& face, const QString& source,
                                            const QString& text, double textWidth, int maxLines);

    private:
        friend class CardGeometry;
        // The text laid out for the post from `source` at that width and line count, taken out.
        std::optional<Entry> take(const QString& id, const QString& source, double textWidth, int maxLines);
        // Texts not taken (posts scrolled past unseen) make room for newer ones beyond this.
        static constexpr qsizetype maxEntries = 1024;
        mutable QMutex lock_;
        QHash<QString, Entry> entries_;
        std::deque<QString> order_;   // the ids as they were laid out (some taken since)
    };

    explicit CardGeometry(int cachedTexts = 2048);

    // Width over height of a media item when both are known and above 0, otherwise 4:3.
    static double aspectRatio(const MediaItem& item);
    // The media box's height for the post's first media item; 0 for a post without media.
    static double mediaHeight(const Bookmark& bookmark, double columnWidth);
    static int maxTextLines(const Bookmark& bookmark);
    // The longest side, in points, of the post's first image as the card shows it: scaled to cover
    // the media box, rounded up to a step of 64 so nearby widths share one decoded image, and at
    // most `maxThumbnailPoints`; 0 without media.
    static double thumbnailPoints(const Bookmark& bookmark, double columnWidth);
    static constexpr double maxThumbnailPoints = 700;
    static constexpr double thumbnailStep = 64;
    static QFont textFont();
    // One text line's height and the distance from one line's top to the next.
    static double textLineHeight();

    // `circlesShown`: the selection circles show on every card (a selection exists), so a card
    // without media starts its text (or its footer) below the circle instead of under it.
    Layout layout(const Bookmark& bookmark, double width, bool circlesShown = false);
    // How far a card without media moves its content down while the circles show.
    static double circleClearance();
    // The text block of the post at that width (laid out once, then from the cache).
    const TextBlock& text(const Bookmark& bookmark, double width);

    // Lays out ahead, on several threads at once, the texts at `width` of those of `posts` that text()
    // would lay out through the toolkit (a width not met before, a text not kept shaped), so text()
    // then takes them as they are; the same lines and glyphs as laying each out here. A handful
    // (fewer than eight) are left to text(). What an earlier call laid out and text() did not take
    // is let go.
    void prepareTexts(const std::vector<const Bookmark*>& posts, double width);
    // The threads that lay card texts out ahead: a few, so that decoding and scaling images keep the
    // rest. They live as long as the application and never stop in between: a thread's fonts are its
    // own, and go with it. Made by the first geometry, on the main thread, and kept by the application.
    static QThreadPool& textThreads();

    void clear()
    {
        texts_.clear();
        shapes_.clear();
        prepared_.clear();
        ahead_->clear();
    }
    // Where other threads lay out texts for this geometry to take (see TextsAhead).
    const std::shared_ptr<TextsAhead>& textsAhead() const { return ahead_; }

    // Lays out `text` in the card text's font at `width`, keeping at most `maxLines` lines (the last
    // cut with "…" when the text goes on); the height counts `lineSpacing` between lines.
    // `shape` keeps the lines' glyphs for drawing as well (see `TextBlock::shaped`).
    static TextBlock measure(const QString& text, double width, int maxLines, double lineSpacing = textLineSpacing,
                             bool shape = false);
    // The same block from the text shaped once (`kept`, made of keptText() of a text of `textSize`
    // characters), with its glyphs; nullopt where that cannot be told without the toolkit laying the
    // text out (then measure() above does).
    static std::optional<TextBlock> measure(const ShapedText& kept, qsizetype textSize, double width, int maxLines,
                                            double lineSpacing = textLineSpacing);
    // How many characters of a text measure() lays out at most: what the lines shown can hold even in
    // the narrowest glyphs (a longer text is cut short there).
    static qsizetype textRoom(double width, int maxLines);
    // A text as measure() lays it out when it is not cut short: its line breaks made line separators.
    static QString keptText(const QString& text);
    // Draws the block's lines from `topLeft`, one line every `step` points, in the card text's font
    // and the painter's pen, each in its paragraph's direction.
    static void draw(QPainter& painter, const TextBlock& block, QPointF topLeft, double step);

private:
    struct CachedText {
        QString text;   // the post's text the lines were made from (before it was cleaned)
        int maxLines = 0;
        TextBlock block;
    };
    // A text laid out ahead, its glyphs in this thread's font.
    TextBlock drawnHere(TextsAhead::Entry&& ahead);
    QCache<QString, CachedText> texts_;
    // Per post, its text shaped once it is laid out at a second width (until then only noted).
    struct KeptShape {
        QString source;   // the post's text it was made from
        std::unique_ptr<ShapedText> shaped;
        bool tried = false;
    };
    QCache<QString, KeptShape> shapes_;
    // Texts laid out ahead by prepareTexts(), by the same key as texts_, until text() takes them.
    QHash<QString, CachedText> prepared_;
    TextBlock empty_;
    std::shared_ptr<TextsAhead> ahead_ = std::make_shared<TextsAhead>();
    // The text's font as this thread draws it, which the glyphs laid out ahead are drawn in.
    QRawFont drawnFont_;
};

}   // namespace tallowpin
