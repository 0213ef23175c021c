#include "Views/Library/ScaledImageCache.h"

#include "Media/MediaStore.h"
#include "Platform/Delivery.h"
#include "Platform/HeapPages.h"

#include <QThread>
#include <QTimer>
#include <QThreadPool>
#include <QtConcurrent>

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace tallowpin {

namespace {

// Where each pixel of `image` scaled without filtering to cover `pixels` and cropped to its centre
// takes its colour from: the source pixel under its centre. Only for formats whose pixels are
// premultiplied 32-bit colours already (RGB32 is opaque ARGB32), so each one can be copied as it is.
class NearestSampling {
public:
    NearestSampling(const QImage& image, QSize pixels) : image_(image)
    {
        const QImage::Format format = image.format();
        if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied)
            return;
        // The image scaled to cover the box (as Qt::KeepAspectRatioByExpanding sizes it), then its centre.
        const QSize covering = image.size().scaled(pixels, Qt::KeepAspectRatioByExpanding);
        if (covering.isEmpty() || covering.width() < pixels.width() || covering.height() < pixels.height())
            return;
        const qint64 left = (covering.width() - pixels.width()) / 2;
        top_ = (covering.height() - pixels.height()) / 2;
        coveringHeight_ = covering.height();
        const qint64 sourceWidth = image.width();
        columns_.resize(std::size_t(pixels.width()));
        for (int x = 0; x < pixels.width(); ++x)
            columns_[std::size_t(x)] =
                int(std::min(sourceWidth - 1, ((left + x) * 2 + 1) * sourceWidth / (2 * covering.width())));
    }

    bool valid() const { return !columns_.empty(); }

    // Rows `first` to `first + out.height()` of the picture into `out` (as wide as the picture).
    void rows(int first, QImage& out) const
    {
        const qint64 sourceHeight = image_.height();
        const int width = int(columns_.size());
        const int* columns = columns_.data();
        for (int y = 0; y < out.height(); ++y) {
            const qint64 sy =
                std::min(sourceHeight - 1, ((top_ + first + y) * 2 + 1) * sourceHeight / (2 * coveringHeight_));
            const auto* from = reinterpret_cast<const QRgb*>(image_.constScanLine(int(sy)));
            auto* to = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < width; ++x)
                to[x] = from[columns[x]];
        }
    }

private:
    const QImage& image_;
    std::vector<int> columns_;
    qint64 top_ = 0;
    qint64 coveringHeight_ = 1;
};

// Writes `image` scaled without filtering to cover `out` and cropped to its centre into `out`; false
// (and `out` untouched) for a format whose pixels are not premultiplied 32-bit colours.
bool sampleNearest(const QImage& image, QImage& out)
{
    const NearestSampling sampling(image, out.size());
    if (!sampling.valid())
        return false;
    sampling.rows(0, out);
    return true;
}

// The centre of `scaled` (at least `out`'s size) in `out`, as converting it to premultiplied ARGB
// gives it; false for a format that takes the general conversion.
bool copyCentre(const QImage& scaled, QImage& out)
{
    const QImage::Format format = scaled.format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied)
        return false;
    // RGB32 is ARGB32 whose alpha is taken as opaque.
    const QRgb alpha = format == QImage::Format_RGB32 ? 0xff000000u : 0u;
    const int left = (scaled.width() - out.width()) / 2;
    const int top = (scaled.height() - out.height()) / 2;
    for (int y = 0; y < out.height(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(scaled.constScanLine(top + y)) + left;
        auto* to = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            to[x] = from[x] | alpha;
    }
    return true;
}

}   // namespace

// Pixel blocks in size classes a quarter octave apart, so images of nearby sizes (the cards of one
// width, a width a few points on) share them.
class ScaledImageCache::Blocks {
public:
    explicit Blocks(qsizetype budget) : budget_(budget)
    {
        idle_.setSingleShot(true);
        idle_.setInterval(keptBlocksIdle);
        idle_.callOnTimeout([this] { giveBackWhenIdle(); });
    }
    ~Blocks()
    {
        for (auto& [size, blocks] : spare_)
            for (uchar* block : blocks)
                std::free(block);
    }

    // What an image of the cache holds: its block, and where the block goes back to.
    // A block goes back only on the cache's thread; let go elsewhere (an image scaled on another
    // thread that was not taken after all), it is freed.
    struct Held {
        std::weak_ptr<Blocks> home;
        uchar* data;
        qsizetype capacity;
        QThread* thread;
    };

    static qsizetype capacityFor(qsizetype bytes)
    {
        const double steps = std::ceil(4 * std::log2(double(std::max<qsizetype>(bytes, 4096))));
        const auto size = qsizetype(std::ceil(std::exp2(steps / 4)));
        return std::max(bytes, (size + 4095) / 4096 * 4096);
    }

    // A block for `bytes`: a kept one of its size class, else a new one (kept blocks of other sizes
    // are let go first as far as the budget asks).
    std::pair<uchar*, qsizetype> take(qsizetype bytes, qsizetype held)
    {
        const qsizetype capacity = capacityFor(bytes);
        // A block of its class, or of one of the next two (at most half as large again).
        for (auto it = spare_.lower_bound(capacity); it != spare_.end() && it->first <= capacity * 3 / 2; ++it) {
            if (it->second.empty())
                continue;
            uchar* block = it->second.back();
            it->second.pop_back();
            spareBytes_ -= it->first;
            taken_ = true;
            return {block, it->first};
        }
        for (auto it = spare_.begin(); it != spare_.end() && held + spareBytes_ + capacity > budget_;) {
            for (uchar* block : it->second) {
                std::free(block);
                spareBytes_ -= it->first;
            }
            it = spare_.erase(it);
        }
        return {static_cast<uchar*>(std::malloc(std::size_t(capacity))), capacity};
    }

    // Keeps a block let go while the images held and the blocks kept stay within the budget.
    void give(uchar* block, qsizetype capacity, qsizetype held)
    {
        if (!keeping_ || held + spareBytes_ + capacity > budget_) {
            std::free(block);
            return;
        }
        spare_[capacity].push_back(block);
        spareBytes_ += capacity;
        if (!idle_.isActive()) {
            taken_ = false;
            idle_.start();
        }
    }

    // The blocks serve the images of a motion (a scroll, a new width), frame after frame; once none
    // has been taken for `keptBlocksIdle`, the motion is over and they go back to the system (the
    // next motion's first images are written into fresh pages, then reuse again). A large block is
    // mapped by itself and goes at once; the pages of small ones are handed back by a trim, on the
    // pool as the thumbnail loader's after a burst.
    void giveBackWhenIdle()
    {
        if (std::exchange(taken_, false)) {
            idle_.start();
            return;
        }
        bool small = false;
        for (auto& [size, blocks] : spare_) {
            small = small || (size < HeapPages::largeBlockBytes && !blocks.empty());
            for (uchar* block : blocks)
                std::free(block);
        }
        spare_.clear();
        spareBytes_ = 0;
        if (small)
            QThreadPool::globalInstance()->start([] { HeapPages::returnFreePages(); });
    }

    static void release(void* info)
    {
        auto* held = static_cast<Held*>(info);
        if (QThread::currentThread() != held->thread)
            std::free(held->data);
        else if (const std::shared_ptr<Blocks> home = held->home.lock())
            home->give(held->data, held->capacity, home->heldBytes ? home->heldBytes() : 0);
        else
            std::free(held->data);
        delete held;
    }

    qsizetype spareBytes() const { return spareBytes_; }
    void stopKeeping() { keeping_ = false; }

    // The bytes the cache's images hold now.
    std::function<qsizetype()> heldBytes;

private:
    qsizetype budget_;
    qsizetype spareBytes_ = 0;
    bool keeping_ = true;
    std::map<qsizetype, std::vector<uchar*>> spare_;
    // Whether a kept block was taken since the idle countdown started.
    bool taken_ = false;
    QTimer idle_;
};

QImage ScaledImageCache::nearestCovering(const QImage& image, QSize pixels)
{
    if (pixels.isEmpty())
        return QImage();
    QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
    return sampleNearest(image, out) ? out : QImage();
}

qsizetype ScaledImageCache::defaultMaxBytes()
{
    return qsizetype(std::min(48ll * 1024 * 1024, MediaStore::thumbnailCacheBytesFor(MediaStore::screensPixelRatio())));
}

ScaledImageCache::ScaledImageCache(qsizetype maxBytes)
    : blocks_(std::make_shared<Blocks>(maxBytes)),
      // An eighth of the budget stays for the blocks kept, so blocks of several sizes are at hand.
      images_(qsizetype((maxBytes - maxBytes / 8) / 1024))
{
    blocks_->heldBytes = [this] { return bytes(); };
}

ScaledImageCache::~ScaledImageCache()
{
    // Images still drawn elsewhere free their own pixels once let go.
    deliveries_.reset();   // images still being scaled are not held any more
    blocks_->heldBytes = nullptr;
    blocks_->stopKeeping();
    images_.clear();
}

qsizetype ScaledImageCache::spareBytes() const
{
    return blocks_->spareBytes();
}

void ScaledImageCache::clear()
{
    images_.clear();
    quickOf_.clear();
    filteredOf_.clear();
    quickOrder_.clear();
    preparing_.clear();
    ++generation_;
}

void ScaledImageCache::dropQuick()
{
    for (const QString& key : std::as_const(quickOf_))
        images_.remove(key);
    quickOf_.clear();
    quickOrder_.clear();
    ++quickGeneration_;
}

QImage ScaledImageCache::blankImage(QSize pixels)
{
    const qsizetype bytesPerLine = qsizetype(pixels.width()) * 4;
    const auto [data, capacity] = blocks_->take(bytesPerLine * pixels.height(), bytes());
    if (!data)
        return QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    auto* held = new Blocks::Held{blocks_, data, capacity, QThread::currentThread()};
    return QImage(data, pixels.width(), pixels.height(), bytesPerLine, QImage::Format_ARGB32_Premultiplied,
                  &Blocks::release, held);
}

namespace {

// The names of `image` scaled to `pixels`: the source (the image with its corners, any size) and the
// image itself (the source at that size).
struct Names {
    QString source;
    QString key;
};

Names names(const QImage& image, QSize pixels, qreal devicePixelRatio, double radius, int corners)
{
    Names out;
    out.source = QString::number(image.cacheKey()) + QLatin1Char('r')
        + QString::number(radius * devicePixelRatio, 'f', 1) + QLatin1Char('c') + QString::number(corners);
    out.key = out.source + QLatin1Char('@') + QString::number(pixels.width()) + QLatin1Char('x')
        + QString::number(pixels.height());
    return out;
}

QSize devicePixels(QSizeF size, qreal devicePixelRatio)
{
    return QSize(int(std::ceil(size.width() * devicePixelRatio)), int(std::ceil(size.height() * devicePixelRatio)));
}

// Clears what lies outside the rounded shape of a picture of `pixels` with the chosen corners
// rounded by `r` device pixels, in `band`: rows `first` on of that picture (all of them, or a band).
// A quick picture clears each corner's own small piece (the same quarter circles as the rounded
// shape's) instead of the picture's whole box less the shape, which costs a path subtraction and a
// fill across the whole box.
void clearOutside(QImage& band, int first, QSize pixels, double r, int corners, bool quick)
{
    if (corners == ScaledImageCache::noCorners || r <= 0)
        return;
    const QRectF box(0, 0, pixels.width(), pixels.height());
    QPainterPath outside;
    if (quick) {
        const double w = box.width(), h = box.height(), d = 2 * r;
        outside.moveTo(0, 0);
        outside.lineTo(0, r);
        outside.arcTo(QRectF(0, 0, d, d), 180, -90);
        outside.closeSubpath();
        outside.moveTo(w, 0);
        outside.lineTo(w - r, 0);
        outside.arcTo(QRectF(w - d, 0, d, d), 90, -90);
        outside.closeSubpath();
        if (corners == ScaledImageCache::allCorners) {
            outside.moveTo(0, h);
            outside.lineTo(r, h);
            outside.arcTo(QRectF(0, h - d, d, d), 270, -90);
            outside.closeSubpath();
            outside.moveTo(w, h);
            outside.lineTo(w, h - r);
            outside.arcTo(QRectF(w - d, h - d, d, d), 0, -90);
            outside.closeSubpath();
        }
    } else {
        // The inverse of the shape, in device pixels. With the top corners only, the shape reaches
        // below the box, so its lower corners fall outside.
        QPainterPath shape;
        shape.addRoundedRect(corners == ScaledImageCache::allCorners ? box : box.adjusted(0, 0, 0, 2 * r), r, r);
        outside.addRect(box);
        outside = outside.subtracted(shape);
    }
    QPainter painter(&band);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    painter.translate(0, -first);
    painter.fillPath(outside, Qt::black);
}

// `image` scaled to cover `pixels` (cropped to its centre), with the chosen corners rounded, carrying
// `devicePixelRatio`. `blank` gives a premultiplied image of `pixels` to write into. Touches nothing
// shared, so it runs on any thread.
QImage scaledTo(const QImage& image, QSize pixels, qreal devicePixelRatio, double radius, int corners, bool quick,
                const std::function<QImage()>& blank)
{
    QImage scaled;
    if (quick) {
        scaled = blank();
        if (!sampleNearest(image, scaled))
            scaled = QImage();
    }
    if (scaled.isNull()) {
        const QImage covering = image.scaled(pixels, Qt::KeepAspectRatioByExpanding,
                                             quick ? Qt::FastTransformation : Qt::SmoothTransformation);
        const bool copied = covering.width() >= pixels.width() && covering.height() >= pixels.height()
            && (covering.format() == QImage::Format_RGB32 || covering.format() == QImage::Format_ARGB32_Premultiplied)
            && copyCentre(covering, scaled = blank());
        if (!copied) {
            scaled = covering;
            if (scaled.size() != pixels)
                scaled = scaled.copy((scaled.width() - pixels.width()) / 2, (scaled.height() - pixels.height()) / 2,
                                     pixels.width(), pixels.height());
            scaled = scaled.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        }
    }
    scaled.setDevicePixelRatio(1);   // the mask below is in device pixels
    clearOutside(scaled, 0, pixels, radius * devicePixelRatio, corners, quick);
    scaled.setDevicePixelRatio(devicePixelRatio);
    return scaled;
}

// The threads that scale images ahead of their cards: two, so decoding keeps the rest.
QThreadPool& preparingThreads()
{
    static QThreadPool pool;
    static const bool sized = (pool.setMaxThreadCount(2), true);
    Q_UNUSED(sized);
    return pool;
}

}   // namespace

void ScaledImageCache::hold(const QString& key, const QImage& scaled)
{
    const qsizetype cost = std::max<qsizetype>(1, scaled.sizeInBytes() / 1024);
    images_.insert(key, new QImage(scaled), cost);
}

void ScaledImageCache::holdFiltered(const QString& source, const QString& key, const QImage& scaled)
{
    hold(key, scaled);
    filteredOf_.insert(source, key);
    // Sources whose filtered image the budget let go leave their names behind: those are forgotten
    // now and then.
    if (filteredOf_.size() > 4 * images_.count() + 256) {
        for (auto it = filteredOf_.begin(); it != filteredOf_.end();)
            it = images_.contains(*it) ? std::next(it) : filteredOf_.erase(it);
    }
}

void ScaledImageCache::holdQuick(const QString& source, const QString& quickKey, const QImage& scaled)
{
    // A quick image is good for the frames of one size only: the one of the size before (a width
    // ago) goes, and its pixels serve the new one.
    if (const auto before = quickOf_.constFind(source); before != quickOf_.cend()) {
        images_.remove(*before);
        quickOf_.erase(before);
    }
    hold(quickKey, scaled);
    quickOf_.insert(source, quickKey);
    // The quick images of cards scrolled past go first, so a long scroll keeps taking the same
    // pixels again instead of growing into fresh memory.
    quickOrder_.push_back(source);
    while (quickOf_.size() > maxQuick && !quickOrder_.empty()) {
        const QString oldest = quickOrder_.front();
        quickOrder_.pop_front();
        if (const auto it = quickOf_.constFind(oldest); it != quickOf_.cend() && oldest != source) {
            images_.remove(*it);
            quickOf_.erase(it);
        }
    }
    // Sources whose quick image went another way (by the cache's budget, or replaced) leave their
    // names behind in the order: those are forgotten now and then.
    if (qsizetype(quickOrder_.size()) > 4 * maxQuick) {
        std::deque<QString> kept;
        QSet<QString> seen;
        for (auto it = quickOrder_.rbegin(); it != quickOrder_.rend(); ++it)
            if (quickOf_.contains(*it) && images_.contains(quickOf_.value(*it)) && !seen.contains(*it)) {
                seen.insert(*it);
                kept.push_front(*it);
            }
        quickOrder_.swap(kept);
        for (auto it = quickOf_.begin(); it != quickOf_.end();)
            it = seen.contains(it.key()) ? std::next(it) : (images_.remove(*it), quickOf_.erase(it));
    }
}

bool ScaledImageCache::holds(const QImage& image, QSizeF size, qreal devicePixelRatio, double radius, Corners corners,
                             bool quick) const
{
    const QSize pixels = devicePixels(size, devicePixelRatio);
    if (image.isNull() || pixels.isEmpty())
        return false;
    const QString key = names(image, pixels, devicePixelRatio, radius, int(corners)).key;
    return images_.contains(key) || (quick && images_.contains(key + QLatin1Char('q')));
}

bool ScaledImageCache::onItsWay(const QImage& image, QSizeF size, qreal devicePixelRatio, double radius,
                                Corners corners, bool quick) const
{
    const QSize pixels = devicePixels(size, devicePixelRatio);
    if (image.isNull() || pixels.isEmpty() || preparing_.isEmpty())
        return false;
    const QString key = names(image, pixels, devicePixelRatio, radius, int(corners)).key;
    return preparing_.contains(quick ? key + QLatin1Char('q') : key);
}

QImage ScaledImageCache::filled(const QImage& image, QSizeF size, qreal devicePixelRatio, double radius,
                                Corners corners, bool quick)
{
    const QSize pixels = devicePixels(size, devicePixelRatio);
    if (image.isNull() || pixels.isEmpty())
        return QImage();
    const auto [source, key] = names(image, pixels, devicePixelRatio, radius, int(corners));
    // A filtered image at hand serves a quick frame too.
    if (const QImage* hit = images_.object(key))
        return *hit;
    const QString quickKey = key + QLatin1Char('q');
    if (quick) {
        if (const QImage* hit = images_.object(quickKey))
            return *hit;
    }
    const QImage scaled = scaledTo(image, pixels, devicePixelRatio, radius, int(corners), quick,
                                   [this, pixels] { return blankImage(pixels); });
    if (quick)
        holdQuick(source, quickKey, scaled);
    else
        holdFiltered(source, key, scaled);
    return scaled;
}

bool ScaledImageCache::drawHeld(QPainter& painter, const QRectF& target, const QImage& image, qreal devicePixelRatio,
                                double radius, Corners corners)
{
    const QSize pixels = devicePixels(target.size(), devicePixelRatio);
    if (image.isNull() || pixels.isEmpty())
        return false;
    const QString source = names(image, pixels, devicePixelRatio, radius, int(corners)).source;
    // The filtered image first (the one of the width that stayed), else the quick one.
    const QImage* held = nullptr;
    for (const QHash<QString, QString>* ofSource : {&filteredOf_, &quickOf_}) {
        if (const auto name = ofSource->constFind(source); name != ofSource->cend() && (held = images_.object(*name)))
            break;
    }
    if (!held)
        return false;
    if (held->size() == pixels) {
        painter.drawImage(target.topLeft(), *held);
        return true;
    }
    // Stretched pixel by pixel, as a quick image samples: the size is gone by the next frame.
    const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    if (smooth)
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRectF(target.topLeft(), QSizeF(pixels) / devicePixelRatio), *held);
    if (smooth)
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    return true;
}

bool ScaledImageCache::drawQuick(QPainter& painter, QPointF at, const QImage& image, QSizeF size,
                                 qreal devicePixelRatio, double radius, Corners corners)
{
    const QSize pixels = devicePixels(size, devicePixelRatio);
    if (image.isNull() || pixels.isEmpty())
        return false;
    const NearestSampling sampling(image, pixels);
    if (!sampling.valid() || holds(image, size, devicePixelRatio, radius, corners, true)) {
        painter.drawImage(at, filled(image, size, devicePixelRatio, radius, corners, true));
        return true;
    }
    // Bands of about 64 KiB, the first (and with all corners the last) taking every row a corner touches.
    const int width = pixels.width();
    const double r = radius * devicePixelRatio;
    const int cornerRows = corners == noCorners || radius <= 0 ? 0 : int(std::ceil(r)) + 1;
    const int bandRows = std::max({cornerRows, 1, int((64 * 1024) / (qsizetype(width) * 4))});
    if (band_.width() != width || band_.height() != bandRows)
        band_ = QImage(width, bandRows, QImage::Format_ARGB32_Premultiplied);
    for (int first = 0; first < pixels.height(); first += bandRows) {
        const int rows = std::min(bandRows, pixels.height() - first);
        QImage band(band_.bits(), width, rows, band_.bytesPerLine(), QImage::Format_ARGB32_Premultiplied);
        sampling.rows(first, band);
        if (first < cornerRows || (corners == allCorners && first + rows > pixels.height() - cornerRows))
            clearOutside(band, first, pixels, r, int(corners), true);
        band.setDevicePixelRatio(devicePixelRatio);
        painter.drawImage(QPointF(at.x(), at.y() + first / devicePixelRatio), band);
    }
    return true;
}

bool ScaledImageCache::prepare(const QImage& image, QSizeF size, qreal devicePixelRatio, double radius, Corners corners,
                               bool quick)
{
    const QSize pixels = devicePixels(size, devicePixelRatio);
    if (image.isNull() || pixels.isEmpty())
        return false;
    Names named = names(image, pixels, devicePixelRatio, radius, int(corners));
    const QString quickKey = named.key + QLatin1Char('q');
    const QString& wanted = quick ? quickKey : named.key;
    if (images_.contains(named.key) || (quick && images_.contains(quickKey)) || preparing_.contains(wanted))
        return false;
    // Asked for more than the threads get through, the oldest wishes are likely scrolled past already:
    // the rest waits for a later call.
    if (preparing_.size() >= maxPreparing)
        return false;
    if (!deliveries_)
        deliveries_ = std::make_unique<QObject>();
    preparing_.insert(wanted);
    // The pixels are taken here, from the blocks let go on this thread (a fresh block is first
    // written, and so mapped page by page, on the scaling thread).
    QImage target = blankImage(pixels);
    QFuture<QImage> job = QtConcurrent::run(
        &preparingThreads(),
        [image, target = std::move(target), pixels, devicePixelRatio, radius, corners, quick]() mutable {
            // Handed on, not shared: a shared image would be copied on its first write.
            return scaledTo(image, pixels, devicePixelRatio, radius, int(corners), quick,
                            [&target] { return std::move(target); });
        });
    deliver(job, deliveries_.get(),
            [this, named = std::move(named), quickKey, quick, generation = generation_,
             quickGeneration = quickGeneration_](const QImage& scaled) {
                preparing_.remove(quick ? quickKey : named.key);
                const auto keep = [&] {
                    // Scaled on another thread, it may have been made here meanwhile, or been cleared
                    // away (a quick one by the end of the motion that wanted it).
                    if (generation != generation_ || scaled.isNull() || images_.contains(named.key))
                        return;
                    if (quick) {
                        if (quickGeneration == quickGeneration_ && !images_.contains(quickKey))
                            holdQuick(named.source, quickKey, scaled);
                        return;
                    }
                    // The quick image of the source goes: the filtered one serves its frames now.
                    if (const auto before = quickOf_.constFind(named.source); before != quickOf_.cend()) {
                        images_.remove(*before);
                        quickOf_.erase(before);
                    }
                    holdFiltered(named.source, named.key, scaled);
                };
                keep();
                if (preparedHandler_)
                    preparedHandler_();
            });
    return true;
}

}   // namespace tallowpin
