/*
 * Paints a themed background behind child widgets and can act as one large click target. The
 * setters store a flag or colour and ask for a repaint, and paintEvent then picks one of two
 * shapes. A click takes two events: the press sets pressed_, and the release reads and clears it.
 */
#include "Views/Components/Surface.h"

#include "Views/ThemeStyle.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace tallowpin {

Surface::Surface(const DynamicColor& fill, double radius, QWidget* parent)
    : PaintedWidget(parent), fill_(fill), radius_(radius)
{}

void Surface::setFill(const DynamicColor& fill)
{
    fill_ = fill;
    update();
}

void Surface::setTopLine(bool on)
{
    topLine_ = on;
    update();
}

void Surface::setControlEdge(bool on)
{
    controlEdge_ = on;
    update();
}

void Surface::setClickable(bool on)
{
    clickable_ = on;
    setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void Surface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = fill_.resolve(this);
    // A bar returns early: it has square corners, and neither radius_ nor controlEdge_ has an
    // effect on it.
    if (topLine_) {
        painter.fillRect(rect(), fill);
        painter.fillRect(QRectF(0, 0, width(), 1), Theme::border().resolve(this));
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius_, radius_);
    painter.fillPath(path, fill);
    if (controlEdge_)
        ThemeStyle::strokeControlEdge(painter, QRectF(rect()), radius_, Theme::controlEdge().resolve(this));
}

void Surface::mousePressEvent(QMouseEvent* event)
{
    if (clickable_ && event->button() == Qt::LeftButton) {
        pressed_ = true;
        event->accept();
        return;
    }
    PaintedWidget::mousePressEvent(event);
}

void Surface::mouseReleaseEvent(QMouseEvent* event)
{
    if (clickable_ && pressed_ && event->button() == Qt::LeftButton) {
        pressed_ = false;
        // Releasing outside the surface cancels the click, as on an ordinary button, but still
        // ends the press.
        if (rect().contains(event->position().toPoint()))
            emit clicked();
        event->accept();
        return;
    }
    PaintedWidget::mouseReleaseEvent(event);
}

}   // namespace tallowpin
