#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QPointF>
#include <QSizeF>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>

class QPainter;

namespace tallowpin {

// Thumbnails already scaled to the device pixels they are drawn at, so a repaint while scrolling
// copies pixels instead of filtering a large image again. Bounded by the bytes it holds; main thread.
//
// The pixels of an image the cache lets go are kept for the next image of about the same size
// (within the same budget): a fresh block of that size comes from the system untouched, and its
// first write costs a page fault a page, which made up most of a frame that scaled new cards.
class ScaledImageCache {
public:
    explicit ScaledImageCache(qsizetype maxBytes = defaultMaxBytes());
    // The media store's thumbnail budget at the screens' pixel ratio, at most 48 MiB (from a ratio
    // of about 1.4 on): 24 MiB at ratio 1. An image made from a thumbnail the store has let go is not
    // asked for again (the thumbnail decoded anew is another image), so a larger budget would only
    // hold images that are not drawn again.
    static qsizetype defaultMaxBytes();
    ~ScaledImageCache();

    enum Corners { noCorners = 0, topCorners = 1, allCorners = 3 };

    // `image` scaled to fill `size` points at `devicePixelRatio` (cropped to the centre), carrying that
    // ratio, with the chosen corners rounded by `radius` points (transparent outside, antialiased),
    // ready to be drawn at a pixel-aligned point; null for a null image or an empty size. `quick`
    // scales without filtering (for frames that follow each other fast, such as a live resize); a
    // quick request takes the filtered image when that is at hand already.
    QImage filled(const QImage& image, QSizeF size, qreal devicePixelRatio, double radius = 0,
                  Corners corners = noCorners, bool quick = false);

    // Draws at `at` (a pixel-aligned point) what drawing the image filled() gives for a quick frame
    // draws there, without making an image of that size: one held (filtered or quick) is drawn as
    // it is; otherwise the picture is sampled a band of rows at a time into a small buffer that stays
    // in the processor's cache, and drawn band by band. Nothing is held. For frames whose size is
    // gone by the next one (a live resize, a sliding side column). False for a null image or an
    // empty size (nothing drawn).
    bool drawQuick(QPainter& painter, QPointF at, const QImage& image, QSizeF size, qreal devicePixelRatio,
                   double radius = 0, Corners corners = noCorners);

    // Draws into `target` (its top-left a pixel-aligned point) the image held for `image` with these
    // corners at whatever size it was made (the filtered one first, else the quick one), stretched by
    // the painter without filtering when its size is another; false (nothing drawn) when none is
    // held. For frames whose size is gone by the next one: a card keeps showing the picture it has,
    // its corners stretched with it, instead of sampling the source anew each frame.
    bool drawHeld(QPainter& painter, const QRectF& target, const QImage& image, qreal devicePixelRatio,
                  double radius = 0, Corners corners = noCorners);

    // Scales `image` for `size` as filled() does (quick or filtered) on a thread of its own, unless
    // that image is held or on its way already; the cache holds it once it is done, so the card that
    // shows it later takes it at once. For the cards a scroll is heading to. A quick image that comes
    // back after dropQuick() is not held; a filtered one takes the place of the source's quick one.
    // False when nothing was started (held, on its way, or maxPreparing under way).
    static constexpr qsizetype maxPreparing = 24;
    bool prepare(const QImage& image, QSizeF size, qreal devicePixelRatio, double radius = 0,
                 Corners corners = noCorners, bool quick = false);
    // Whether filled() with these arguments would hand out an image held already (a quick request
    // takes a filtered image too).
    bool holds(const QImage& image, QSizeF size, qreal devicePixelRatio, double radius = 0, Corners corners = noCorners,
               bool quick = false) const;
    // Whether an image prepared is still being scaled.
    bool preparing() const { return !preparing_.isEmpty(); }
    // Whether the image prepare() with these arguments scales is still being scaled.
    bool onItsWay(const QImage& image, QSizeF size, qreal devicePixelRatio, double radius = 0,
                  Corners corners = noCorners, bool quick = false) const;
    // Called on this thread each time an image prepared has come back (held or not).
    void setPreparedHandler(std::function<void()> handler) { preparedHandler_ = std::move(handler); }

    // The quick images held at most (about four screens of cards); the oldest go first.
    static constexpr qsizetype maxQuick = 48;

    // Lets go of the quick images (the motion that wanted them has stopped); their pixels serve the
    // filtered images that follow.
    void dropQuick();
    void clear();
    // Kept pixels that no image has taken for this long go back to the system.
    static constexpr std::chrono::milliseconds keptBlocksIdle{500};
    // The bytes of the images held, and of the pixels kept for the next ones.
    qsizetype bytes() const { return qsizetype(images_.totalCost()) * 1024; }
    qsizetype spareBytes() const;

    // `image` scaled without filtering to cover `pixels` and cropped to its centre, each pixel taking
    // the source pixel under its centre, in one pass; null for a format whose pixels are not
    // premultiplied 32-bit colours already (the general scaling serves those).
    static QImage nearestCovering(const QImage& image, QSize pixels);

private:
    class Blocks;
    // A premultiplied image of `pixels`, its pixels from a kept block when one fits.
    QImage blankImage(QSize pixels);
    void hold(const QString& key, const QImage& scaled);
    void holdFiltered(const QString& source, const QString& key, const QImage& scaled);
    void holdQuick(const QString& source, const QString& quickKey, const QImage& scaled);

    std::shared_ptr<Blocks> blocks_;
    // The rows drawQuick() samples into before drawing them.
    QImage band_;
    QCache<QString, QImage> images_;   // cost in KiB
    // The name of each source's quick image, so one of another size replaces it.
    QHash<QString, QString> quickOf_;
    // The name of the filtered image made last of each source (it may have gone since).
    QHash<QString, QString> filteredOf_;
    // The sources of the quick images in the order they were made (some may have gone since).
    std::deque<QString> quickOrder_;
    // The images being prepared, and what brings them back to this thread.
    QSet<QString> preparing_;
    std::unique_ptr<QObject> deliveries_;
    std::function<void()> preparedHandler_;
    // Counts the clear()s, so an image prepared before one is not held after it.
    quint64 generation_ = 0;
    // Counts the dropQuick()s the same way for the quick images.
    quint64 quickGeneration_ = 0;
};

}   // namespace tallowpin
