/*
 * Draws a tool button entirely by hand from a Look, a set of sizes, colours and opacities that the
 * presets build by overriding defaults or another preset. The size hint, the painted label and the
 * spinner's position all come from contentSize() and contentLeft(), so a change to the metrics
 * belongs there. Being busy disables the button and puts a child spinner where the symbol goes.
 * State that alters the metrics has to call updateGeometry() as well as update().
 */
#include "Views/Components/PrimaryButton.h"

#include "Views/Components/FocusRing.h"
#include "Views/Components/PaintedWidget.h"
#include "Views/Components/Spinner.h"
#include "Views/IconMap.h"
#include "Views/UiFont.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tallowpin {

PrimaryButton::Look PrimaryButton::Look::prominent()
{
    return Look{};
}

PrimaryButton::Look PrimaryButton::Look::compact()
{
    Look look;
    look.points = 12;
    look.focus = Qt::TabFocus;
    look.pressedOpacity = 0.8;
    return look;
}

// With neither fill nor border, the constructor gives this look no focus-ring radius; the other
// bare labels work the same way.
PrimaryButton::Look PrimaryButton::Look::plain()
{
    Look look;
    look.points = 12;
    look.weight = QFont::Medium;
    look.padding = QSizeF(6, 7);
    look.fill.reset();
    look.ink = Theme::textSecondary();
    look.disabledOpacity = 1.0;
    return look;
}

PrimaryButton::Look PrimaryButton::Look::barText(double points)
{
    Look look;
    look.points = points;
    look.fill.reset();
    look.focus = Qt::NoFocus;
    look.cursor = Qt::ArrowCursor;
    look.widthPolicy = QSizePolicy::Fixed;
    look.pressedInkOpacity = 0.7;
    look.disabledOpacity = 1.0;
    return look;
}

PrimaryButton::Look PrimaryButton::Look::inlineText(const DynamicColor& ink, double points, QFont::Weight weight)
{
    Look look;
    look.points = points;
    look.weight = weight;
    look.padding = QSizeF(1, 0);
    look.fill.reset();
    look.ink = ink;
    look.focus = Qt::TabFocus;
    look.widthPolicy = QSizePolicy::Fixed;
    look.pressedInkOpacity = 0.6;
    // Disabling dims only the ink here; leaving the default whole-button opacity of 0.4 would dim
    // the label twice.
    look.disabledOpacity = 1.0;
    look.disabledInkOpacity = 0.4;
    return look;
}

PrimaryButton::Look PrimaryButton::Look::wide()
{
    Look look;
    look.symbolPoints = 11;
    look.spacing = 6;
    look.padding = QSizeF(12, 9);
    look.radius = 9;
    look.widthPolicy = QSizePolicy::Expanding;
    look.pressedFillOpacity = 0.85;
    look.disabledOpacity = 1.0;
    return look;
}

// Starts from compact(), so Tab-only focus and the 0.8 pressed opacity carry over; a change there
// shows here too.
PrimaryButton::Look PrimaryButton::Look::compactCapsule()
{
    Look look = compact();
    look.points = 11.5;
    look.symbolPoints = 9.5;
    look.spacing = 4;
    look.padding = QSizeF(10, 5.5);
    look.radius = -1;
    look.align = Align::padding;
    look.disabledOpacity = 1.0;
    return look;
}

// barText() supplies the missing focus, the arrow cursor, the fixed width and the 0.7 pressed ink.
// It also clears the fill, which is why the fill has to be set again here.
PrimaryButton::Look PrimaryButton::Look::barCapsule()
{
    Look look = barText(12);
    look.symbolPoints = 10.5;
    look.padding = QSizeF(11, 6);
    look.fill = Theme::buttonFill();
    look.radius = -1;
    look.wholeTitleWidth = true;
    return look;
}

PrimaryButton::Look PrimaryButton::Look::barPlate()
{
    Look look = barCapsule();
    look.weight = QFont::Medium;
    look.symbolPoints = 10;
    look.padding = QSizeF(10, 6);
    look.radius = 8;
    look.fill = Theme::card();
    look.border = Theme::border();
    look.ink = Theme::textPrimary();
    return look;
}

PrimaryButton::Look PrimaryButton::Look::overBar(const QColor& ink)
{
    Look look = barText(11.5);
    look.weight = QFont::Medium;
    look.padding = QSizeF(8, 5);
    look.radius = -1;
    // Both halves of the pair are the same colour, so the ink does not follow the appearance.
    look.ink = DynamicColor{ink, ink};
    look.inkOpacity = 0.92;
    look.wholeTitleWidth = true;
    look.align = Align::padding;
    // Undoes the dimming inherited from barText(); the press is shown by the tinted capsule
    // instead.
    look.pressedInkOpacity = 1.0;
    const QColor tint = withOpacity(Qt::white, 0.12);
    look.pressedFill = DynamicColor{tint, tint};
    look.capsuleHitArea = true;
    return look;
}

PrimaryButton::PrimaryButton(const QString& text, const Look& look, QWidget* parent)
    : PrimaryButton(QString(), text, look, parent)
{}

PrimaryButton::PrimaryButton(const QString& text, QWidget* parent) : PrimaryButton(text, Look::prominent(), parent) {}

PrimaryButton::PrimaryButton(const QString& symbol, const QString& text, const Look& look, QWidget* parent)
    : QToolButton(parent), look_(look), symbol_(symbol)
{
    setText(text);
    setFont(uiFont(look.points, look.weight));
    setFocusPolicy(look.focus);
    setSizePolicy(look.widthPolicy, QSizePolicy::Fixed);
    setCursor(look.cursor);
    // The focus ring follows the button's shape.
    if (look.fill || look.border)
        setProperty(FocusRing::radiusProperty, look.radius);
}

void PrimaryButton::setSymbol(const QString& symbol)
{
    if (symbol == symbol_)
        return;
    symbol_ = symbol;
    // Going between no symbol and some symbol changes the width by the symbol's side plus the
    // spacing, so a repaint alone would not do.
    updateGeometry();
    update();
}

// Ending the busy state enables the button whatever it was before, so a caller that wants it
// disabled must do that afterwards. The spinner is made on first use, then kept and only shown or
// hidden.
void PrimaryButton::setBusy(bool busy)
{
    busy_ = busy;
    setEnabled(!busy);
    if (busy && !spinner_) {
        spinner_ = new Spinner(look_.spinnerDiameter, this);
        spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Places the spinner for the present size; if the new hint leads to a resize, resizeEvent()
    // places it again.
    placeSpinner();
    updateGeometry();
    update();
}

// Disabled wins over pressed, so a busy button is drawn at the disabled opacity.
double PrimaryButton::drawnOpacity() const
{
    if (!isEnabled())
        return look_.disabledOpacity;
    return isDown() ? look_.pressedOpacity : 1.0;
}

// The two sides may differ, so turning busy on or off can change the button's width.
double PrimaryButton::symbolSide() const
{
    return busy_ ? look_.spinnerSide : IconMap::glyphSide(look_.symbolPoints);
}

double PrimaryButton::titleWidth() const
{
    const double advance = QFontMetricsF(font()).horizontalAdvance(text());
    // A title 41.3 wide counts as 42 when the look asks for whole widths.
    return look_.wholeTitleWidth ? std::ceil(advance) : advance;
}

// Spacing counts only between a symbol and a title: busy with default sizes and a title 40 wide
// gives 12 + 5 + 40 = 57. With neither, the font's height still counts, so an empty button does
// not collapse to its padding.
QSizeF PrimaryButton::contentSize() const
{
    double width = 0;
    double height = 0;
    if (hasSymbol()) {
        width = height = symbolSide();
        if (!text().isEmpty())
            width += look_.spacing;
    }
    if (!text().isEmpty() || !hasSymbol()) {
        width += titleWidth();
        height = std::max(height, QFontMetricsF(font()).height());
    }
    return {width, height};
}

double PrimaryButton::contentLeft() const
{
    // Takes the content width back out of the hint, so at exactly the hint's width the content
    // starts at the padding. With a hint of 80, padding of 10 and a frame of 100, it starts at
    // (100 - 60) / 2 = 20: the padding plus half of the extra 20.
    if (look_.align == Align::padding)
        return (width() - (sizeHint().width() - 2 * look_.padding.width())) / 2.0;
    return (width() - contentSize().width()) / 2.0;
}

QSize PrimaryButton::sizeHint() const
{
    const QSizeF content = contentSize();
    return PaintedWidget::pixelSize(
        QSizeF(content.width() + 2 * look_.padding.width(), content.height() + 2 * look_.padding.height()));
}

void PrimaryButton::placeSpinner()
{
    if (!spinner_)
        return;
    // Hiding the spinner also stops its animation, through its hideEvent().
    spinner_->setVisible(busy_);
    if (!busy_)
        return;
    const double side = look_.spinnerSide;
    // toAlignedRect() rounds outwards, so a side of 12 in a height of 29 spans 8.5 to 20.5 and
    // becomes 13 pixels high. The arc is centred in its widget and keeps its size.
    spinner_->setGeometry(QRectF(contentLeft(), height() / 2.0 - side / 2, side, side).toAlignedRect());
}

void PrimaryButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // This reaches only what this painter draws; the spinner is a child that paints itself and is
    // not faded.
    if (const double opacity = drawnOpacity(); opacity != 1.0)
        painter.setOpacity(opacity);
    const QRectF frame(rect());
    // A negative radius becomes half the height, 14 for a button 28 high, which makes the ends
    // half circles.
    const double radius = look_.radius < 0 ? frame.height() / 2 : look_.radius;
    const auto fillShape = [&](const QColor& color) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(frame, radius, radius);
    };
    if (look_.fill) {
        QColor fill = look_.fill->resolve(this);
        if (isDown() && look_.pressedFillOpacity != 1.0)
            fill = withOpacity(fill, look_.pressedFillOpacity);
        fillShape(fill);
    }
    if (isDown() && look_.pressedFill)
        fillShape(look_.pressedFill->resolve(this));
    if (look_.border) {
        painter.setPen(QPen(look_.border->resolve(this), 1));
        painter.setBrush(Qt::NoBrush);
        // A one-pixel pen straddles its path, so the path is moved in by half a pixel to keep the
        // line inside the frame. The radius shrinks by the same half to stay parallel to the
        // fill's edge.
        painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    }

    QColor ink = look_.ink.resolve(this);
    if (look_.inkOpacity != 1.0)
        ink = withOpacity(ink, look_.inkOpacity);
    if (busy_ && look_.busyInkOpacity != 1.0)
        ink = withOpacity(ink, look_.busyInkOpacity);
    // Disabled and pressed exclude each other, while the busy step above comes on top: setBusy()
    // disables the button, so a busy label normally takes both the busy and the disabled opacity.
    if (!isEnabled()) {
        if (look_.disabledInkOpacity != 1.0)
            ink = withOpacity(ink, look_.disabledInkOpacity);
    } else if (isDown() && look_.pressedInkOpacity != 1.0) {
        ink = withOpacity(ink, look_.pressedInkOpacity);
    }
    double x = contentLeft();
    const double middle = frame.height() / 2;
    if (hasSymbol()) {
        const double side = symbolSide();
        // While busy the spinner, a child of its own, turns in the symbol's place.
        if (!busy_)
            IconMap::paintIcon(painter, QRectF(x, middle - side / 2, side, side), symbol_, look_.symbolPoints, ink);
        // The spacing is added even without a title, which has no effect because nothing is drawn
        // after it.
        x += side + look_.spacing;
    }
    if (!text().isEmpty()) {
        painter.setFont(font());
        painter.setPen(ink);
        painter.drawText(QRectF(x, 0, frame.width() - x, frame.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
}

bool PrimaryButton::hitButton(const QPoint& pos) const
{
    if (!look_.capsuleHitArea)
        return QToolButton::hitButton(pos);
    // A rectangle with half-circle ends.
    const double r = height() / 2.0;
    // Finds the nearest point on the line between the two end circles' centres. At 80 by 24, r is
    // 12 and x stays within 12 to 68: (2, 2) gives 100 + 100 > 144, a miss, and (2, 12) gives 100,
    // a hit. std::clamp needs ordered bounds, so the button must be at least as wide as it is
    // high.
    const double x = std::clamp(double(pos.x()), r, width() - r);
    const double dx = pos.x() - x;
    const double dy = pos.y() - r;
    return dx * dx + dy * dy <= r * r;
}

void PrimaryButton::resizeEvent(QResizeEvent* event)
{
    QToolButton::resizeEvent(event);
    // contentLeft() and the middle depend on the frame, so the spinner has to move with each
    // resize.
    placeSpinner();
}

void PrimaryButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    // Colours are resolved while painting and none are cached, so a repaint is enough.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        update();
    QToolButton::changeEvent(event);
}

}   // namespace tallowpin
