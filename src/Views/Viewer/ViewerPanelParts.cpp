/*
 * Styles and draws the small parts of the viewer's panel: a palette of white at different
 * opacities, a button drawn from a Look value, and a one-line label elided in the middle. The
 * button's size hint is its one measure of the content: painting and spinner placement both take
 * the padding off it and centre what is left. A change of look or text therefore has to move the
 * spinner and tell the layout as well as repaint.
 */
#include "Views/Viewer/ViewerPanelParts.h"

#include "Views/Components/CompactFormat.h"
#include "Views/Components/Painting.h"
#include "Views/Components/SectionCaption.h"
#include "Views/Components/Spinner.h"
#include "Views/Components/SymbolButton.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/IconMap.h"
#include "Views/Theme.h"
#include "Views/UiFont.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>

#include <cmath>

namespace tallowpin {

namespace ViewerPanelPalette {

QColor white(double opacity)
{
    return withOpacity(Qt::white, opacity);
}

QColor field()
{
    return white(0.07);
}

QColor secondary()
{
    return white(0.55);
}

// Both entries are the same white, so the colour is the same whichever of them is used. The static
// local keeps the returned reference valid after the call.
const DynamicColor& fixedWhite()
{
    static const DynamicColor colour{Qt::white, Qt::white};
    return colour;
}

StatLabel::Look statLook()
{
    return StatLabel::Look::compact({secondary(), secondary()});
}

Chip::Look chipLook()
{
    Chip::Look look;
    look.sizes.symbolPoints = 7.5;
    look.sizes.textPoints = 10.5;
    look.fill = fieldFill();
    look.ink = {white(0.75), white(0.75)};
    look.wholePixels = true;
    return look;
}

// Starts from the widget's current palette, so roles not set here keep their colours. Setting a
// role without naming a group writes it to the active, inactive and disabled groups alike, so text
// does not change colour when the window loses focus.
void apply(QWidget& widget)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, QColor(panelBackground));
    palette.setColor(QPalette::Base, QColor(panelBackground));
    palette.setColor(QPalette::WindowText, white(0.88));
    palette.setColor(QPalette::Text, white(0.9));
    palette.setColor(QPalette::PlaceholderText, white(0.3));
    palette.setColor(QPalette::Highlight, QColor(accent));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, QColor(0x2A2A2E));
    palette.setColor(QPalette::ToolTipText, Qt::white);
    widget.setPalette(palette);
}

const DynamicColor& fieldFill()
{
    static const DynamicColor colour{field(), field()};
    return colour;
}

SymbolButton* copyButton(double points, QWidget* parent)
{
    SymbolButton::Look look;
    look.color = fixedWhite();
    look.opacity = 0.55;
    look.pressedOpacity = 0.7;
    return new SymbolButton(QStringLiteral("doc.on.doc"), points, look, parent);
}

ThemedLabel* panelText(const QString& text, double points, QFont::Weight weight, double opacity)
{
    return new ThemedLabel(text, uiFont(points, weight), fixedWhite(), opacity);
}

ThemedLabel* panelTitle(const QString& title)
{
    SectionCaption::Look look;
    look.points = 9;
    auto* caption = new SectionCaption(title, look);
    // Replaces the caption's own colour with the panel's fixed white.
    caption->setColor(fixedWhite(), 0.4);
    return caption;
}

} // namespace ViewerPanelPalette

PanelButton::Look PanelButton::accentLook(double points)
{
    Look look;
    look.font = uiFont(points, QFont::DemiBold);
    look.colour = QColor(ViewerPanelPalette::accent);
    return look;
}

PanelButton::Look PanelButton::openLook()
{
    Look look;
    look.symbol = QStringLiteral("arrow.up.right");
    look.symbolPoints = 9;
    look.font = uiFont(11, QFont::DemiBold);
    look.colour = Qt::black;
    look.fill = ViewerPanelPalette::white(0.92);
    look.padding = QMarginsF(10, 5.5, 10, 5.5);
    look.spacing = 4;
    return look;
}

// Busy trades the symbol for a spinner and dims the label from 0.9 to 0.6. The side padding is
// zero because the button stretches to its full width and centres its content.
PanelButton::Look PanelButton::reprocessLook(bool busy)
{
    Look look;
    look.font = uiFont(11.5, QFont::DemiBold);
    look.colour = ViewerPanelPalette::white(busy ? 0.6 : 0.9);
    look.fill = ViewerPanelPalette::white(0.1);
    look.radius = 8;
    look.padding = QMarginsF(0, 8, 0, 8);
    look.spacing = 6;
    look.fullWidth = true;
    look.spinner = busy;
    look.symbol = busy ? QString() : QStringLiteral("sparkles");
    look.symbolPoints = 10.5;
    return look;
}

PanelButton::PanelButton(const Look& look, QWidget* parent)
    : QAbstractButton(parent), look_(look)
{
    // Neither a click nor the Tab key moves keyboard focus to the button.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(look.fullWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The button has not been laid out yet, so this position is provisional; resizeEvent places
    // the spinner again once there is a real size.
    placeSpinner();
}

void PanelButton::setLook(const Look& look)
{
    // Stored first, since the spinner's placement and the size hint below both read it.
    look_ = look;
    setSizePolicy(look.fullWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    placeSpinner();
    updateGeometry();
    update();
}

// The square for the symbol or spinner, at the left end of the centred content. With content 58
// wide in a button 200 wide, it starts at 100 - 29 = 71. paintEvent works out the same start for
// the text, so the two must change together or the spinner drifts from its label.
QRectF PanelButton::symbolBox() const
{
    const QRectF frame = QRectF(rect());
    const QSize content = sizeHint() - QSize(int(look_.padding.left() + look_.padding.right()),
                                             int(look_.padding.top() + look_.padding.bottom()));
    const double side = look_.spinner ? 12 : IconMap::glyphSide(look_.symbolPoints);
    const double x = frame.center().x() - content.width() / 2.0;
    return QRectF(x, frame.center().y() - side / 2, side, side);
}

// Brings the spinner child in line with the look. It is made the first time a look asks for one,
// then hidden and reused rather than deleted.
void PanelButton::placeSpinner()
{
    if (!look_.spinner) {
        if (spinner_)
            spinner_->hide();
        return;
    }
    if (!spinner_) {
        // The small indicator at 0.7 of its size, in a 12-point square.
        spinner_ = new Spinner(9, this);
        // Presses that land on the spinner go through to the button.
        spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Rounded outwards to whole pixels, because child widgets have integer geometry.
    spinner_->setGeometry(symbolBox().toAlignedRect());
    // A child made after its parent is on screen stays hidden until it is shown explicitly.
    spinner_->show();
}

void PanelButton::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    placeSpinner();
}

// Use this rather than setText alone: new text changes the content's width, and a full-width
// button may keep its size, so no resize event would come to centre the spinner again.
void PanelButton::setLabel(const QString& text)
{
    if (text == this->text())
        return;
    setText(text);
    placeSpinner();
    updateGeometry();
    update();
}

// Symbol, spacing and text side by side, plus padding, rounded up to whole pixels. The spacing
// counts only when both a symbol and text are there. A 12-wide spinner, spacing 6 and text 40 wide
// give 58 with no side padding; the height is the taller of the two plus the vertical padding.
QSize PanelButton::sizeHint() const
{
    const QFontMetricsF metrics(look_.font);
    double width = 0;
    double height = 0;
    const bool hasSymbol = look_.spinner || !look_.symbol.isEmpty();
    const double symbolSide = look_.spinner ? 12 : IconMap::glyphSide(look_.symbolPoints);
    if (hasSymbol) {
        width += symbolSide;
        height = symbolSide;
    }
    if (!text().isEmpty()) {
        if (hasSymbol)
            width += look_.spacing;
        width += metrics.horizontalAdvance(text());
        height = std::max(height, metrics.height());
    }
    width += look_.padding.left() + look_.padding.right();
    height += look_.padding.top() + look_.padding.bottom();
    return {int(std::ceil(width)), int(std::ceil(height))};
}

// The same as the hint, so a layout does not squeeze the button below its content.
QSize PanelButton::minimumSizeHint() const
{
    return sizeHint();
}

void PanelButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect());
    // An invalid fill colour means no background at all.
    if (look_.fill.isValid()) {
        // A negative radius asks for fully rounded ends: a button 26 high gets a radius of 13.
        const double radius = look_.radius < 0 ? frame.height() / 2 : look_.radius;
        painter.setPen(Qt::NoPen);
        painter.setBrush(look_.fill);
        painter.drawRoundedRect(frame, radius, radius);
    }
    QColor colour = look_.colour;
    // Pressing changes the opacity of the symbol and text; the fill is already painted by now.
    if (isDown())
        colour = withOpacity(colour, 0.7);

    // The content is centred in the frame.
    const QSize content = sizeHint() - QSize(int(look_.padding.left() + look_.padding.right()),
                                             int(look_.padding.top() + look_.padding.bottom()));
    double x = frame.center().x() - content.width() / 2.0;
    const double mid = frame.center().y();
    const bool hasSymbol = look_.spinner || !look_.symbol.isEmpty();
    if (hasSymbol) {
        const double side = look_.spinner ? 12 : IconMap::glyphSide(look_.symbolPoints);
        const QRectF box(x, mid - side / 2, side, side);
        // The spinner is a child of its own, turning with every other one.
        if (!look_.spinner)
            IconMap::paintIcon(painter, box, look_.symbol, look_.symbolPoints, colour);
        x += side + look_.spacing;
    }
    if (!text().isEmpty()) {
        painter.setFont(look_.font);
        painter.setPen(colour);
        const QFontMetricsF metrics(look_.font);
        // The box runs to the button's right edge instead of ending at the measured width, so
        // rounding does not cut off the last letter.
        const QRectF textBox(x, mid - metrics.height() / 2, frame.right() - x, metrics.height());
        painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
}

MiddleElidedLabel::MiddleElidedLabel(const QFont& font, const QColor& colour, QWidget* parent)
    : QWidget(parent), font_(font), colour_(colour)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MiddleElidedLabel::setText(const QString& text)
{
    if (text_ == text)
        return;
    text_ = text;
    // The full text stays readable here when the painted one is elided. Qt formats tool tips that
    // look like markup, and escaping keeps angle brackets in the text from being read as tags.
    setToolTip(text.toHtmlEscaped());
    update();
}

// Asks for the text's width but at most 240, so a long text does not widen the panel.
QSize MiddleElidedLabel::sizeHint() const
{
    const QFontMetricsF metrics(font_);
    return {int(std::ceil(std::min(metrics.horizontalAdvance(text_), 240.0))), int(std::ceil(metrics.height()))};
}

// Can shrink to 20 wide; the elision takes up the difference.
QSize MiddleElidedLabel::minimumSizeHint() const
{
    return {20, sizeHint().height()};
}

void MiddleElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font_);
    painter.setPen(colour_);
    const QFontMetricsF metrics(font_);
    // Elided at each paint, so the result follows the current width without being stored.
    const QString shown = metrics.elidedText(text_, Qt::ElideMiddle, width());
    painter.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

} // namespace tallowpin
