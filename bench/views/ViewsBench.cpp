/*
 * Sets up the data and images that the view benchmarks measure against. The constructor builds the
 * media store, the loader over it and the state, then the categories and the photo files. The list
 * of photo paths ties the rest together: posts() points media at those files and warmThumbnails()
 * requests the same paths, so a new set of photos has to be written before either is called.
 * paint() uses none of this and renders whatever widget it is given.
 */
#include "ViewsBench.h"

#include "Platform/HeapPages.h"
#include "support/LibraryGenerator.h"

#include <QCoreApplication>
#include <QPainter>
#include <QThread>
#include <QWidget>

namespace tallowpin::bench {

ViewsScene::ViewsScene(AppState::Services services)
{
    MediaStore::Options options;
    options.basePath = folder_.filePath(QStringLiteral("Media"));
    HeapPages::keepLargeBlocksMapped();   // as the application's process services do at start
    media_ = std::make_unique<MediaStore>(options);
    loader_ = std::make_unique<ThumbnailLoader>(*media_);
    state_ = std::make_unique<AppState>(platform_, AppState::Timings{}, std::move(services));

    QList<Category> categories;
    for (const QString& id : LibraryGenerator::categoryIds()) {
        Category category;
        category.id = id;
        category.name = id.left(1).toUpper() + id.mid(1);
        category.symbol = QStringLiteral("tag");
        category.colorHex = QStringLiteral("#6366F1");
        categories.append(category);
    }
    state_->setCategories(categories);

    writePhotos(6);
}

void ViewsScene::writePhotos(int count)
{
    // From the seventh photo on the sizes repeat, but hue and stripe offset still differ: photo 6
    // is 1200 × 800 like photo 0, with hue 330 and stripes starting at y = 6.
    const QList<QSize> sizes{{1200, 800}, {800, 1200}, {1000, 1000}, {1600, 600}, {900, 1200}, {1280, 720}};
    photos_.clear();
    for (int i = 0; i < count; ++i) {
        QImage image(sizes[i % sizes.size()], QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 55 % 360, 120, 200));
        QPainter painter(&image);
        painter.setPen(QColor::fromHsv(i * 55 % 360, 160, 120));
        for (int y = i % 24; y < image.height(); y += 24)
            painter.drawLine(0, y, image.width(), y + 60);
        painter.end();
        const QString path = folder_.filePath(QStringLiteral("photo%1.jpg").arg(i));
        image.save(path, "JPG", 85);
        photos_.append(path);
    }
}

ViewsScene::~ViewsScene() = default;

QList<Bookmark> ViewsScene::posts(int count, quint64 seed)
{
    LibraryGenerator generator(seed);
    QList<Bookmark> out = generator.enrichedBookmarks(count);
    for (qsizetype i = 0; i < out.size(); ++i) {
        Bookmark& post = out[i];
        post.author.avatar.reset();
        for (MediaItem& item : post.media) {
            item.url.clear();
            // All media of a post share one photo: with six photos, post 8 gets photo 2. The
            // modulo needs at least one photo written.
            item.localPath = photos_[i % photos_.size()];
        }
        // A few are still being enriched: they show the spinner.
        if (i % 17 == 0) {
            post.categoryId.reset();
            post.status = EnrichmentStatus::processing;
        }
    }
    return out;
}

void ViewsScene::warmThumbnails(double maxPixel)
{
    // The returned image is dropped; the call is made for the decode, which the loop below waits
    // out.
    for (const QString& path : photos_)
        loader_->image({path, QString(), maxPixel, true});
    while (loader_->pendingCount() > 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

void ViewsScene::loadByPaging(const QList<Bookmark>& posts)
{
    state_->setBookmarks(posts.mid(0, AppState::pageSize));
    // 400 posts arrive as 150, 150 and 100, since mid() stops at the end of the list.
    for (qsizetype first = AppState::pageSize; first < posts.size(); first += AppState::pageSize)
        state_->appendBookmarks(posts.mid(first, AppState::pageSize));
}

void ViewsScene::paint(QWidget& viewport, QImage& target)
{
    // A frame at least as large is kept (the widget is drawn into its top left): a new frame for every
    // width would measure the first touch of its memory, the same for every view, rather than the view.
    const QSize pixels = viewport.size() * viewport.devicePixelRatioF();
    if (target.width() < pixels.width() || target.height() < pixels.height()
        || target.devicePixelRatio() != viewport.devicePixelRatioF()) {
        // Neither side shrinks: 1440 × 900 followed by 1200 × 1000 gives 1440 × 1000.
        target = QImage(pixels.expandedTo(target.size()), QImage::Format_ARGB32_Premultiplied);
        target.setDevicePixelRatio(viewport.devicePixelRatioF());
    }
    viewport.render(&target);
}

}   // namespace tallowpin::bench
