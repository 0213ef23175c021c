/*
 * Hosts the video widget of a model's player on a black ground, or paints a short message when
 * nothing can be played. The constructor takes the widget from the player and makes it a child;
 * after that, each change signal of the model runs refresh. Both the child's visibility and the
 * text that paintEvent writes come from unavailableText, so the picture and the message do not
 * show together.
 */
#include "Views/Viewer/PlayerLayerView.h"

#include "Views/Theme.h"
#include "Views/UiFont.h"
#include "Views/Viewer/PlayerModel.h"

#include <QGuiApplication>
#include <QPainter>

namespace tallowpin {

namespace {

// Without a window system there is nothing to draw a video surface on.
bool canShowVideo()
{
    return QGuiApplication::platformName() != QLatin1String("offscreen")
        && QGuiApplication::platformName() != QLatin1String("minimal");
}

}   // namespace

PlayerLayerView::PlayerLayerView(PlayerModel& model, QWidget* parent) : QWidget(parent), model_(&model)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (canShowVideo() && model.player().isAvailable()) {
        video_ = model.player().takeVideoView();
        if (video_) {
            video_->setParent(this);
            video_->setAttribute(Qt::WA_TransparentForMouseEvents);
            video_->setGeometry(rect());
            // Changing a widget's parent hides it, so it has to be shown again explicitly.
            video_->show();
        }
    }
    connect(&model, &PlayerModel::changed, this, &PlayerLayerView::refresh);
    refresh();
}

QString PlayerLayerView::unavailableText() const
{
    if (!model_)
        return {};
    const PlayerBackend& player = model_->player();
    if (!player.isAvailable() || !canShowVideo())
        return QStringLiteral("Video playback is unavailable");
    if (!player.errorText().isEmpty())
        return QStringLiteral("This video cannot be played");
    return {};
}

void PlayerLayerView::refresh()
{
    // A visible child would cover the text that this widget paints beneath it.
    if (video_)
        video_->setVisible(unavailableText().isEmpty());
    update();
}

void PlayerLayerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (video_)
        video_->setGeometry(rect());
}

void PlayerLayerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QString text = unavailableText();
    if (text.isEmpty())
        return;
    painter.setFont(uiFont(12.5, QFont::Medium));
    painter.setPen(withOpacity(Qt::white, 0.7));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, text);
}

}   // namespace tallowpin
