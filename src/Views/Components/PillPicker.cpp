/*
 * Draws a row of text options on a capsule track, with a smaller capsule behind the selected one
 * that slides when the selection moves. Clicks and arrow keys go through pick(), which emits
 * activated(); setSelection() and setOptions() change the selection silently. The selection is an
 * index, -1 for none, while capsule_ holds the rectangle being drawn, which lags behind during a
 * slide. Painting, hit testing and the size hint share the same option measurements, so these must
 * change together.
 */
#include "Views/Components/PillPicker.h"

#include "Views/Components/FocusRing.h"
#include "Views/Components/Painting.h"
#include "Views/Motion.h"
#include "Views/Theme.h"
#include "Views/UiFont.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace tallowpin {

namespace {

constexpr double trackPadding = 3;
constexpr double optionGap = 2;
constexpr double labelPadH = 12;
constexpr double labelPadV = 5;
constexpr double titlePoints = 12.5;
constexpr int slideMs = 250;

}   // namespace

PillPicker::PillPicker(QWidget* parent) : PaintedWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Focus comes by Tab only, so a click picks an option without taking the keyboard focus.
    setFocusPolicy(Qt::TabFocus);
    setProperty(FocusRing::radiusProperty, -1.0);
    slide_ = new QVariantAnimation(this);
    slide_->setEasingCurve(QEasingCurve::OutCubic);
    connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        capsule_ = value.toRectF();
        update();
    });
}

void PillPicker::setOptions(const QList<Option>& options)
{
    // Read before the options are replaced, because selection() indexes the old list. The choice
    // survives by value, not by position; if its value is gone, nothing is selected and no signal
    // tells of it.
    const QVariant kept = selection();
    options_ = options;
    selected_ = -1;
    for (int i = 0; i < options_.size(); ++i) {
        if (options_[i].value == kept)
            selected_ = i;
    }
    // A running slide would keep writing rectangles measured for the old options into capsule_.
    slide_->stop();
    capsule_ = selected_ >= 0 ? optionRect(selected_) : QRectF();
    updateGeometry();
    update();
}

QVariant PillPicker::selection() const
{
    return selected_ >= 0 ? options_[selected_].value : QVariant();
}

void PillPicker::setSelection(const QVariant& value)
{
    int index = -1;
    for (int i = 0; i < options_.size(); ++i) {
        if (options_[i].value == value)
            index = i;
    }
    // A value found in no option gives -1 and clears the selection. With equal values the last one
    // wins.
    select(index, isVisible());
}

void PillPicker::select(int index, bool animate)
{
    if (index == selected_)
        return;
    // Taken from the drawn capsule, not the old option's place, so a change in the middle of a
    // slide carries on without a jump.
    const QRectF from = capsule_;
    selected_ = index;
    const QRectF to = index >= 0 ? optionRect(index) : QRectF();
    slide_->stop();
    const int ms = Motion::duration(slideMs);
    if (animate && ms > 0 && !from.isEmpty() && !to.isEmpty()) {
        slide_->setDuration(ms);
        slide_->setStartValue(from);
        slide_->setEndValue(to);
        slide_->start();
    } else {
        capsule_ = to;
    }
    update();
}

void PillPicker::pick(int index)
{
    if (index < 0 || index >= options_.size() || index == selected_)
        return;
    // Selecting comes before the signal, so a slot that calls selection() already gets the new
    // value.
    select(index, true);
    emit activated(options_[index].value);
}

double PillPicker::optionWidth(int index) const
{
    // Measured in the selected weight, so options keep their places when the selection moves.
    const QFontMetricsF metrics(uiFont(titlePoints, QFont::DemiBold));
    return std::ceil(metrics.horizontalAdvance(options_[index].title)) + 2 * labelPadH;
}

QRectF PillPicker::optionRect(int index) const
{
    if (index < 0 || index >= options_.size())
        return {};
    const QFontMetricsF metrics(uiFont(titlePoints, QFont::DemiBold));
    const double height = std::ceil(metrics.height()) + 2 * labelPadV;
    // With two labels 40.3 wide, each option takes 41 + 24 = 65, so the second starts at 3 + 65 +
    // 2 = 70.
    double x = trackPadding;
    for (int i = 0; i < index; ++i)
        x += optionWidth(i) + optionGap;
    return QRectF(x, trackPadding, optionWidth(index), height);
}

int PillPicker::indexAt(QPointF point) const
{
    for (int i = 0; i < options_.size(); ++i) {
        if (optionRect(i).contains(point))
            return i;
    }
    // The gaps and the track's padding belong to no option; pick() ignores the -1.
    return -1;
}

QSize PillPicker::sizeHint() const
{
    const QFontMetricsF metrics(uiFont(titlePoints, QFont::DemiBold));
    double width = 2 * trackPadding;
    for (int i = 0; i < options_.size(); ++i)
        width += optionWidth(i) + (i > 0 ? optionGap : 0);
    const double height = std::ceil(metrics.height()) + 2 * labelPadV + 2 * trackPadding;
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

void PillPicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSize hint = sizeHint();
    Paint::paintCapsule(painter, QRectF(0, 0, hint.width(), hint.height()), Theme::pillTrack().resolve(this));
    if (!capsule_.isEmpty()) {
        Paint::paintShadow(painter, capsule_, capsule_.height() / 2, QColor::fromRgbF(0, 0, 0, 0.08f), 2,
                           QPointF(0, 1));
        Paint::paintCapsule(painter, capsule_, Theme::pillSelected().resolve(this));
    }
    const QFont selectedFont = uiFont(titlePoints, QFont::DemiBold);
    const QFont otherFont = uiFont(titlePoints, QFont::Medium);
    for (int i = 0; i < options_.size(); ++i) {
        const bool on = i == selected_;
        painter.setFont(on ? selectedFont : otherFont);
        painter.setPen(on ? Theme::textPrimary().resolve(this) : Theme::textSecondary().resolve(this));
        painter.drawText(optionRect(i), Qt::AlignCenter | Qt::TextSingleLine, options_[i].title);
    }
}

void PillPicker::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        PaintedWidget::mousePressEvent(event);
        return;
    }
    pick(indexAt(event->position()));
}

void PillPicker::keyPressEvent(QKeyEvent* event)
{
    if (options_.isEmpty()) {
        PaintedWidget::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Left) {
        // With nothing selected, either arrow picks the first option. At an end the clamped index
        // equals the selection, so pick() does nothing.
        pick(std::max(0, selected_ - 1));
    } else if (event->key() == Qt::Key_Right) {
        pick(std::min(int(options_.size()) - 1, selected_ + 1));
    } else {
        PaintedWidget::keyPressEvent(event);
    }
}

void PillPicker::resizeEvent(QResizeEvent* event)
{
    PaintedWidget::resizeEvent(event);
    // During a slide the animation owns capsule_; setting it here would make it jump to the end
    // for a frame.
    if (slide_->state() != QAbstractAnimation::Running)
        capsule_ = selected_ >= 0 ? optionRect(selected_) : QRectF();
}

}   // namespace tallowpin
