/*
 * Slides a pane in and out by animating the column's own fixed width while the pane keeps its
 * size. Each width step, resize or squeeze ends in place(), which lays out the pane and divider by
 * hand, as there is no layout. shown_ holds the target, not the present state.
 */
#include "Views/Components/SideColumn.h"

#include "Views/Motion.h"
#include "Views/Components/Divider.h"

#include <QVariantAnimation>

#include <algorithm>

namespace tallowpin {

SideColumn::SideColumn(Edge edge, QWidget* pane, int paneWidth, QWidget* parent)
    : QWidget(parent), edge_(edge), pane_(pane), divider_(new Divider(Qt::Vertical, this)), paneWidth_(paneWidth),
      animation_(new QVariantAnimation(this))
{
    pane_->setParent(this);
    pane_->setFixedWidth(paneWidth_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setFixedWidth(fullWidth());
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setCurrentWidth(value.toInt()); });
    connect(animation_, &QVariantAnimation::finished, this, [this] {
        // The column stays visible while it slides out and is hidden only at the end.
        if (!shown_)
            hide();
    });
}

bool SideColumn::isAnimating() const
{
    return animation_->state() == QAbstractAnimation::Running;
}

void SideColumn::setShown(bool shown, bool animated)
{
    if (shown == shown_)
        return;
    shown_ = shown;
    animation_->stop();
    const int target = shown ? fullWidth() : 0;
    const int duration = animated ? Motion::duration(animationMs) : 0;
    if (shown)
        show();
    if (duration == 0) {
        setCurrentWidth(target);
        if (!shown)
            hide();
        return;
    }
    animation_->setDuration(duration);
    // Starts from the present width, so a slide can be reversed midway: with a pane of 240,
    // showing again at width 100 runs from 100 to 241.
    animation_->setStartValue(width());
    animation_->setEndValue(target);
    animation_->start();
}

void SideColumn::setSqueeze(int pixels)
{
    pixels = std::clamp(pixels, 0, paneWidth_);
    if (pixels == squeeze_)
        return;
    squeeze_ = pixels;
    pane_->setFixedWidth(paneWidth());
    // A hidden column must keep its width of 0, so then only its children are placed again.
    if (shown_ && !isAnimating())
        setCurrentWidth(fullWidth());
    else
        place();
}

void SideColumn::setCurrentWidth(int width)
{
    setFixedWidth(width);
    place();
}

void SideColumn::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void SideColumn::place()
{
    // The pane keeps its width and is cut off by the column's edge, so it appears to slide.
    const int h = height();
    if (edge_ == Edge::leading) {
        // With a pane of 240 and a column 100 wide, paneX is 100 - 241 = -141, which puts the
        // divider at 99, the last visible pixel.
        const int paneX = width() - fullWidth();
        pane_->setGeometry(paneX, 0, paneWidth(), h);
        divider_->setGeometry(paneX + paneWidth(), 0, 1, h);
    } else {
        divider_->setGeometry(0, 0, 1, h);
        pane_->setGeometry(1, 0, paneWidth(), h);
    }
}

}   // namespace tallowpin
