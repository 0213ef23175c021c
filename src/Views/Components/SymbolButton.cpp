/*
 * Draws a single symbol as a button, with its size, colours, focus, cursor and dimming taken from
 * a Look. The Look factories start from the defaults and change only what their kind of button
 * needs. The setters edit the stored Look or the button's state, and paintEvent combines them in
 * order: tile, then symbol colour, dimming and rotation. While busy it stops after the tile and a
 * Spinner child takes the symbol's place.
 */
#include "Views/Components/SymbolButton.h"

#include "Views/Components/PaintedWidget.h"
#include "Views/Components/Spinner.h"
#include "Views/IconMap.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tallowpin {

SymbolButton::Look SymbolButton::Look::bar(QSizeF frame)
{
    Look look;
    look.frame = frame;
    return look;
}

SymbolButton::Look SymbolButton::Look::tileFrame(QSizeF frame)
{
    Look look;
    look.frame = frame;
    look.cursor = Qt::PointingHandCursor;
    look.disabledOpacity = 0.4;
    return look;
}

SymbolButton::Look SymbolButton::Look::sheet()
{
    Look look;
    look.focus = Qt::TabFocus;
    look.cursor = Qt::PointingHandCursor;
    look.pressedOpacity = 1.0;
    return look;
}

SymbolButton::Look SymbolButton::Look::inlineText()
{
    Look look;
    look.focus = Qt::TabFocus;
    look.cursor = Qt::PointingHandCursor;
    look.disabledOpacity = 0.4;
    return look;
}

SymbolButton::Look SymbolButton::Look::cardTile(QSizeF frame, double radius)
{
    Look look;
    look.frame = frame;
    look.color = Theme::textPrimary();
    look.tile = Theme::cardSecondary();
    look.tileRadius = radius;
    look.focus = Qt::StrongFocus;
    look.cursor = Qt::PointingHandCursor;
    look.pressedOpacity = 1.0;
    return look;
}

// paintEvent multiplies the symbol's opacity by the dimming, so `disabled` is divided by `opacity`
// here to come out as given: with opacity 0.8 and disabled 0.4 the factor is 0.5, and 0.8 times
// 0.5 is 0.4 again. `opacity` must therefore not be 0.
SymbolButton::Look SymbolButton::Look::overMedia(double side, double opacity, double disabled, double circle)
{
    Look look;
    look.frame = QSizeF(side, side);
    look.color = DynamicColor{Qt::white, Qt::white};
    look.opacity = opacity;
    if (circle > 0) {
        const QColor tint = withOpacity(Qt::white, circle);
        look.tile = DynamicColor{tint, tint};
        look.tileRadius = -1;
    }
    look.pressedOpacity = 1.0;
    // Dimming scales the symbol's own opacity.
    look.disabledOpacity = disabled / opacity;
    return look;
}

SymbolButton::SymbolButton(const QString& symbol, double points, QSize frame, QWidget* parent)
    : SymbolButton(symbol, points, Look::bar(frame), parent)
{}

SymbolButton::SymbolButton(const QString& symbol, double points, const Look& look, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), points_(points), look_(look)
{
    setFocusPolicy(look.focus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // An empty frame leaves the size to sizeHint, which the fixed size policy makes the layout
    // follow.
    if (!look.frame.isEmpty())
        setFixedSize(sizeHint());
    setCursor(look.cursor);
}

void SymbolButton::setLook(const Look& look)
{
    look_ = look;
    setFocusPolicy(look.focus);
    setCursor(look.cursor);
    if (!look.frame.isEmpty())
        setFixedSize(sizeHint());
    update();
}

void SymbolButton::setSymbol(const QString& symbol)
{
    if (symbol == symbol_)
        return;
    symbol_ = symbol;
    update();
}

void SymbolButton::setColor(const DynamicColor& color, double opacity)
{
    look_.color = color;
    look_.opacity = opacity;
    update();
}

// The opacity goes back to 1 as well, since setColor is called with its default.
void SymbolButton::setFixedColor(const QColor& color)
{
    setColor(DynamicColor{color, color});
}

void SymbolButton::setTile(const std::optional<DynamicColor>& color, double radius)
{
    look_.tile = color;
    look_.tileRadius = radius;
    update();
}

// Busy and enabled are tied together: ending the busy state enables the button, so a caller that
// wants it disabled for another reason has to do that afterwards.
void SymbolButton::setBusy(bool busy)
{
    busy_ = busy;
    setEnabled(!busy);
    // The spinner is made on first use and then kept, hidden between busy periods. Its diameter
    // and geometry are those of the button at that moment.
    if (busy && !spinner_) {
        spinner_ = new Spinner(look_.spinnerDiameter, this);
        spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
        spinner_->setGeometry(rect());
    }
    if (spinner_)
        spinner_->setVisible(busy);
    update();
}

void SymbolButton::setRotation(double degrees)
{
    if (degrees == rotation_)
        return;
    rotation_ = degrees;
    update();
}

double SymbolButton::drawnOpacity() const
{
    // Disabled is tested before pressed, so a button disabled while held down shows the disabled
    // opacity.
    if (!isEnabled())
        return look_.disabledOpacity;
    return isDown() ? look_.pressedOpacity : 1.0;
}

QSize SymbolButton::sizeHint() const
{
    // The widget needs whole pixels, so a frame of 22.5 by 20 gives 23 by 20, while paintEvent
    // still draws in the exact frame.
    if (!look_.frame.isEmpty())
        return QSize(int(std::ceil(look_.frame.width())), int(std::ceil(look_.frame.height())));
    const double side = IconMap::glyphSide(points_) + 4;
    return PaintedWidget::pixelSize(QSizeF(side, side));
}

void SymbolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF area = look_.frame.isEmpty() ? QRectF(rect()) : QRectF(QPointF(0, 0), look_.frame);
    // The circle takes the shorter side as its diameter: a frame of 30 by 20 gets a circle 20
    // across, starting 5 from the left.
    if (look_.tile && look_.tileRadius < 0) {
        const double d = std::min(area.width(), area.height());
        QRectF circle(0, 0, d, d);
        circle.moveCenter(area.center());
        painter.setPen(Qt::NoPen);
        painter.setBrush(look_.tile->resolve(this));
        painter.drawEllipse(circle);
    } else if (look_.tile) {
        QPainterPath path;
        path.addRoundedRect(area, look_.tileRadius, look_.tileRadius);
        painter.fillPath(path, look_.tile->resolve(this));
    }
    // While busy the spinner, a child of its own, turns in the symbol's place.
    if (busy_)
        return;
    QColor ink = withOpacity(look_.color.resolve(this), look_.opacity);
    if (const double dim = drawnOpacity(); dim != 1.0)
        ink = withOpacity(ink, dim);
    // The painter turns about the centre of the frame, not its top left corner. The tile is
    // already drawn by now and stays upright.
    if (rotation_ != 0) {
        painter.translate(area.center());
        painter.rotate(rotation_);
        painter.translate(-area.center());
    }
    IconMap::paintIcon(painter, area, symbol_, points_, ink);
}

// QAbstractButton asks this for mouse presses and releases, so it decides what counts as a click.
// With a round area in a 24 by 20 button the radius is 10 around the centre: a point 11 to the
// left gives 121, more than 100, and misses.
bool SymbolButton::hitButton(const QPoint& pos) const
{
    if (!round_)
        return rect().contains(pos);
    const QPointF d = QPointF(pos) - QRectF(rect()).center();
    const double r = std::min(width(), height()) / 2.0;
    return d.x() * d.x() + d.y() * d.y() <= r * r;
}

void SymbolButton::changeEvent(QEvent* event)
{
    // The colours are resolved while painting, so a repaint is all a new palette needs.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        update();
    QAbstractButton::changeEvent(event);
}

}   // namespace tallowpin
