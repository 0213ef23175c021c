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
    if (!isVisible())
        return;
    const QImage found = loader_.image(currentRequest());
    if (!found.isNull()) {
        image_ = found;
        update();
    }
}

void LoadedImageView::showEvent(QShowEvent* event)
{
    PaintedWidget::showEvent(event);
    reload();
}

} // namespace tallowpin
