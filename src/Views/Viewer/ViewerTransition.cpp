/*
 * Animates one picture of the viewer over its parent, growing in or shrinking out. The single
 * progress value drives both opacity and scale, and each animation tick updates it and asks for a
 * repaint.
 */
#include "Views/Viewer/ViewerTransition.h"

#include <QPainter>
#include <QVariantAnimation>

namespace tallowpin {

// Progress begins at the end the direction leaves from, so a paint before the first tick already
// shows the right frame.
ViewerTransition::ViewerTransition(QWidget* parent, const QPixmap& picture, const QPixmap& backdrop,
                                   Direction direction)
    : QWidget(parent), picture_(picture), backdrop_(backdrop), direction_(direction),
      progress_(direction == Direction::in ? 0 : 1)
{
    setObjectName(QStringLiteral("viewerTransition"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Nothing is cleared behind the picture, so the parent shows through where it is transparent.
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(parent->rect());
}

ViewerTransition* ViewerTransition::play(QWidget* parent, const QPixmap& picture, const QPixmap& backdrop,
                                         Direction direction, std::function<void()> done)
{
    auto* transition = new ViewerTransition(parent, picture, backdrop, direction);
    transition->animation_ = new QVariantAnimation(transition);
    QVariantAnimation* animation = transition->animation_;
    animation->setDuration(direction == Direction::in ? openMs : closeMs);
    animation->setEasingCurve(direction == Direction::in ? QEasingCurve::OutCubic : QEasingCurve::OutQuad);
    animation->setStartValue(transition->progress_);
    animation->setEndValue(direction == Direction::in ? 1.0 : 0.0);
    connect(animation, &QVariantAnimation::valueChanged, transition, [transition](const QVariant& value) {
        transition->progress_ = value.toDouble();
        transition->update();
    });
    // The callback runs while the transition still exists. Deletion is deferred because this runs
    // inside a signal of the animation, which is the transition's own child.
    connect(animation, &QVariantAnimation::finished, transition, [transition, done = std::move(done)] {
        if (done)
            done();
        transition->deleteLater();
    });
    transition->show();
    transition->raise();
    animation->start();
    return transition;
}

void ViewerTransition::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Painted before the opacity is set, so the backdrop stays solid while the picture fades.
    if (!backdrop_.isNull())
        painter.drawPixmap(rect(), backdrop_);
    painter.setOpacity(progress_);
    const QPointF centre = QRectF(rect()).center();
    // Moving the origin to the centre and back makes the scaling work about the middle. At
    // progress 0 a picture 1000 wide is drawn 965 wide, with 17.5 free on each side.
    painter.translate(centre);
    painter.scale(scale(), scale());
    painter.translate(-centre);
    painter.drawPixmap(rect(), picture_);
}

}   // namespace tallowpin
