// The cost of what the gallery paints for every visible card, against its 8 ms frame.
#include "Media/MediaStore.h"
#include "Media/ThumbnailLoader.h"
#include "Models/Category.h"
#include "Views/Components/Painting.h"
#include "Views/IconMap.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tallowpin;

// One photo and one video, so paintMediaBadges has both kinds in the post it is given.
Bookmark samplePost()
{
    Bookmark post;
    MediaItem photo, video;
    photo.type = QStringLiteral("photo");
    video.type = QStringLiteral("video");
    post.media = {photo, video};
    return post;
}

// One card's decorations (part 0: all of them), and each alone: 1 background, 2 media badges,
// 3 cached avatar image, 4 compact category chip, 5 two counts with icons, 6 one bare capsule.
void BM_CardDecorations(benchmark::State& state)
{
    // Two pixels per point: the image holds 520 × 640 pixels, and the painter works in 260 × 320
    // points.
    QImage target(QSize(260, 320) * 2, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(2);
    target.fill(Qt::white);
    QPainter painter(&target);
    const Bookmark post = samplePost();
    // value(0) gives a default-made category if the list is empty, where at(0) would fail.
    const Category category = Category::defaults().value(0);
    // 56 pixels at ratio 2 make 28 points, the side of the rectangle passed to paintAvatar below.
    QImage avatar(56, 56, QImage::Format_ARGB32_Premultiplied);
    avatar.fill(Qt::darkCyan);
    avatar.setDevicePixelRatio(2);
    const QRectF card(4, 4, 240, 300);
    const int part = int(state.range(0));
    // Every iteration paints over the last one's pixels; the target is filled once, before the
    // loop, so clearing it is not in the time.
    for (auto _ : state) {
        if (part == 0 || part == 1)
            Paint::paintCardBackground(painter, card, false);
        if (part == 0 || part == 2)
            Paint::paintMediaBadges(painter, QPointF(12, 12), post);
        if (part == 0 || part == 3)
            Paint::paintAvatar(painter, QRectF(16, 200, 28, 28), avatar, QStringLiteral("Ada"));
        if (part == 0 || part == 4)
            Paint::paintCategoryChip(painter, QPointF(16, 240), category, true, 200);
        // Drawn for part 6 alone, so the time of part 0 does not include it.
        if (part == 6)
            Paint::paintCapsule(painter, QRectF(16, 240, 80, 20), QColor(255, 0, 0, 30));
        if (part == 0 || part == 5) {
            Paint::paintStatLabel(painter, QPointF(16, 276), QStringLiteral("heart"), 12873);
            Paint::paintStatLabel(painter, QPointF(90, 276), QStringLiteral("arrow.2.squarepath"), 512);
        }
    }
    benchmark::DoNotOptimize(target.constBits());
}
// Seven runs, parts 0 to 6; a part added to the loop is measured only once this range covers it.
BENCHMARK(BM_CardDecorations)->DenseRange(0, 6)->ArgName("part")->Unit(benchmark::kMicrosecond);

void BM_IconGlyph(benchmark::State& state)
{
    // No pixel ratio is set here, so the icon's 20-point box covers 20 × 20 pixels, unlike the
    // card's doubled scale.
    QImage target(64, 64, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    QPainter painter(&target);
    for (auto _ : state)
        IconMap::paintIcon(painter, QRectF(0, 0, 20, 20), QStringLiteral("sparkles"), 12, Qt::black);
}
BENCHMARK(BM_IconGlyph)->Unit(benchmark::kMicrosecond);

// A thumbnail already decoded: what a card asks on every repaint.
void BM_CachedThumbnailLookup(benchmark::State& state)
{
    // Declared first and so destroyed last: the store and the loader, which work with paths inside
    // it, are gone before the folder is removed.
    QTemporaryDir temp;
    const QString path = temp.filePath(QStringLiteral("photo.jpg"));
    QImage source(1200, 900, QImage::Format_RGB32);
    source.fill(Qt::darkGreen);
    source.save(path, "JPG");
    MediaStore::Options options;
    options.basePath = temp.filePath(QStringLiteral("Media"));
    MediaStore store(options);
    ThumbnailLoader loader(store);
    ThumbnailLoader::Request request{path, QStringLiteral("https://pbs.example/photo.jpg"), 240, true};
    // Asks for the same path and size as the request, ahead of the loop, so that the decoding
    // stays out of the timing. Change 240 in both places together, or the loop asks for a size
    // that was not prepared.
    store.thumbnail(path, 240);
    for (auto _ : state) {
        QImage image = loader.image(request);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_CachedThumbnailLookup)->Unit(benchmark::kMicrosecond);

}   // namespace
