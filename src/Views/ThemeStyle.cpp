/*
 * Fusion paints a control first, and a one-pixel edge in the contrasting edge colour is then
 * stroked over the result, so Fusion's own fills and marks stay. The extra edge is left out where
 * Fusion's focus outline should remain visible. Combo box labels work the other way round: the
 * option is changed before Fusion sees it, to shorten the text.
 */
#include "Views/ThemeStyle.h"

#include "Views/Theme.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>

namespace tallowpin {

namespace {

// Fusion marks a control that has the keyboard focus with an outline of its own; that one stays.
bool showsFocusOutline(const QStyleOption* option)
{
    return option->state.testFlag(QStyle::State_HasFocus);
}

// Resolved against the option's palette rather than the application's, so a control inside a
// widget with a dark palette of its own gets the dark edge. A disabled control's edge has half the
// opacity.
QPen edgePen(const QStyleOption* option)
{
    QColor edge = Theme::controlEdge().resolve(option->palette);
    if (!option->state.testFlag(QStyle::State_Enabled))
        edge = withOpacity(edge, 0.5);
    return QPen(edge, 1);
}

// The rounded frame Fusion draws around fields and boxes, one pixel inside the rectangle.
void strokeFrame(QPainter* painter, const QStyleOption* option, const QRectF& rect)
{
    ThemeStyle::strokeControlEdge(*painter, rect, 2.5, edgePen(option).color());
}

}   // namespace

ThemeStyle::ThemeStyle(QStyle* base) : QProxyStyle(base) {}

void ThemeStyle::install()
{
    if (qobject_cast<ThemeStyle*>(QApplication::style()))
        return;
    // QApplication takes ownership of the new style, and the proxy takes ownership of the Fusion
    // style it wraps, so neither is deleted here.
    QApplication::setStyle(new ThemeStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
}

void ThemeStyle::strokeControlEdge(QPainter& painter, const QRectF& rect, double radius, const QColor& edge)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(edge, 1));
    // A pen is centred on its path, so the path is inset by half its width: in a rectangle from 0
    // to 20 it runs from 0.5 to 19.5 and the line covers 0 to 1 and 19 to 20. The radius shrinks
    // by the same half, 2.5 becoming 2, and stops at 0 for square corners.
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), std::max(0.0, radius - 0.5),
                            std::max(0.0, radius - 0.5));
    painter.restore();
}

void ThemeStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    // Check boxes and radio buttons give up the edge only when the focus is also marked as a
    // keyboard one; one focused by a click keeps it. Frames below test the focus alone.
    const bool focusOutline = showsFocusOutline(option) && option->state.testFlag(State_KeyboardFocusChange);
    switch (element) {
    case PE_IndicatorCheckBox:
        if (focusOutline)
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(edgePen(option));
        painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
        painter->restore();
        return;
    case PE_IndicatorRadioButton: {
        if (focusOutline)
            return;
        // Fusion's circle: centred a pixel right of and below the middle.
        const QRect rect = option->rect;
        const QPointF centre = rect.center() + QPoint(1, 1);
        // An even width counts as one more: 14 gives (14 + 1) / 2 - 1 = 6.5, while 13 gives 13 / 2
        // - 1 = 5.5.
        const double radius = (rect.width() + (rect.width() + 1) % 2) / 2.0 - 1;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(edgePen(option));
        painter->drawEllipse(centre, radius, radius);
        painter->restore();
        return;
    }
    case PE_FrameLineEdit:
        if (!showsFocusOutline(option))
            strokeFrame(painter, option, option->rect);
        return;
    default:
        return;
    }
}

void ThemeStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const
{
    if (element == CE_ComboBoxLabel) {
        if (const auto* box = qstyleoption_cast<const QStyleOptionComboBox*>(option)) {
            // The option is const and belongs to the caller, so the text is shortened in a copy.
            QStyleOptionComboBox cut = *box;
            QRect field = subControlRect(CC_ComboBox, box, SC_ComboBoxEditField, widget);
            // The text gets the edit field less the icon and a gap of 4: a field of 120 with an
            // icon of 16 leaves 100. Text that fits is left whole.
            int room = field.width();
            if (!box->currentIcon.isNull())
                room -= box->iconSize.width() + 4;
            cut.currentText = box->fontMetrics.elidedText(box->currentText, Qt::ElideRight, std::max(0, room));
            QProxyStyle::drawControl(element, &cut, painter, widget);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void ThemeStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                    const QWidget* widget) const
{
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (control != CC_ComboBox && control != CC_SpinBox)
        return;
    // Each cast gives null for the other kind of box, so each frame test applies to its own kind.
    // A box without a frame gets no edge.
    if (const auto* box = qstyleoption_cast<const QStyleOptionComboBox*>(option); box && !box->frame)
        return;
    if (const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option); spin && !spin->frame)
        return;
    if (!showsFocusOutline(option))
        strokeFrame(painter, option, option->rect);
}

}   // namespace tallowpin
