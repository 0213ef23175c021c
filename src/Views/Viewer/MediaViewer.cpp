#include "Views/Viewer/MediaViewer.h"

#include "App/AppState.h"
#include "Views/Components/ThumbnailLoader.h"

#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace tallowpin {

namespace {

constexpr QRgb stage = 0x0B0B0D;
constexpr double stagePadding = 40;

// The image request of the item the viewer points at; empty when the post is not loaded.
ThumbnailLoader::Request currentRequest(const AppState& state, double maxPixel)
{
    if (!state.viewer())
        return {};
    const ViewerTarget& target = *state.viewer();
    for (const Bookmark& post : state.bookmarks()) {
        if (post.id != target.bookmarkId)
            continue;
        if (target.mediaIndex < 0 || target.mediaIndex >= post.media.size())
            return {};
        const MediaItem& item = post.media[target.mediaIndex];
        return {item.localPath.value_or(QString()), item.url, maxPixel, true};
    }
    return {};
}

} // namespace

MediaViewer::MediaViewer(AppState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&state_, &AppState::viewerChanged, this, qOverload<>(&QWidget::update));
    connect(&ThumbnailLoader::shared(), &ThumbnailLoader::loaded, this, &MediaViewer::onLoaded);
}

void MediaViewer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(stage));
    const QRectF area = QRectF(rect()).adjusted(stagePadding, stagePadding, -stagePadding, -stagePadding);
    if (area.isEmpty())
        return;
    const QImage image = ThumbnailLoader::shared().image(currentRequest(state_, std::max(area.width(), area.height())));
    if (image.isNull())
        return;
    QSizeF size = image.deviceIndependentSize();
    size.scale(area.size().boundedTo(size), Qt::KeepAspectRatio);
    const QRectF target(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2, size.width(),
                        size.height());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, image);
}

void MediaViewer::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        state_.closeViewer();
        return;
    case Qt::Key_Left:
        state_.viewerStep(-1);
        return;
    case Qt::Key_Right:
        state_.viewerStep(1);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void MediaViewer::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    setFocus(Qt::OtherFocusReason);
}

void MediaViewer::onLoaded(const QString& key)
{
    if (key == ThumbnailLoader::key(currentRequest(state_, 0)))
        update();
}

} // namespace tallowpin
