/*
 * Pulls an image from the loader into the widget: becoming visible and a matching loaded signal
 * both lead to reload().
 */
#include "Views/Components/LoadedImageView.h"

namespace tallowpin {

LoadedImageView::LoadedImageView(ThumbnailLoader& loader, QWidget* parent) : PaintedWidget(parent), loader_(loader)
{
    connect(&loader_, &ThumbnailLoader::loaded, this, [this](const QString& loadedKey) {
        if (loadedKey == key())
            reload();
    });
}

void LoadedImageView::reload()
{
    // A hidden widget requests nothing; showEvent() catches up later.
    if (!isVisible())
        return;
    const QImage found = loader_.image(currentRequest());
    if (!found.isNull()) {
        // Equal cache keys mean the same image data, so imageChanged is not emitted again.
        const bool changed = found.cacheKey() != image_.cacheKey();
        image_ = found;
        update();
        if (changed)
            emit imageChanged();
    }
}

void LoadedImageView::showEvent(QShowEvent* event)
{
    PaintedWidget::showEvent(event);
    reload();
}

}   // namespace tallowpin
