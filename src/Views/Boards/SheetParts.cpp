/*
 * Paints a tool button as a bordered field with a value and a chevron, and lets Return in a
 * sheet's text fields click the sheet's default button. The button's value feeds both its width
 * hint and its painting, so a new value asks for layout and repaint together. The Return handling
 * stands apart: one event filter, owned by the sheet, is put on the fields that exist at the time
 * of the call, so the sheet has to be filled first.
 */
#include "Views/Boards/SheetParts.h"

#include "Views/ThemeStyle.h"

#include "Views/Components/Painting.h"
#include "Views/IconMap.h"
#include "Views/Motion.h"
#include "Views/Theme.h"
#include "Views/UiFont.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>

#include <cmath>

namespace tallowpin {

namespace {

void fillRounded(QPainter& painter, const QRectF& rect, double radius, const QColor& color)
{
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, color);
}

// Watches the text fields of one sheet for Return.
class ReturnPresses : public QObject {
public:
    ReturnPresses(QAbstractButton& button, QObject* parent) : QObject(parent), button_(&button) {}

protected:
    // Returning false leaves the event to the field; returning true ends it here, so a line edit
    // does not emit returnPressed and a text edit inserts no line break.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        const bool lines = qobject_cast<QPlainTextEdit*>(watched) != nullptr;
        // Shift matters only in a field of several lines; in a line edit Shift+Return goes on and
        // presses the button.
        if (lines && key->modifiers().testFlag(Qt::ShiftModifier))
            return false;
        // The number pad's Enter carries KeypadModifier, so that one must be let through. With
        // Ctrl, Alt or Meta the key stays with the field.
        if (key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier))
            return false;
        if (button_ && button_->isEnabled() && !button_->isHidden())
            button_->click();
        // Taken either way: a disabled default leaves the field as it was.
        return true;
    }

private:
    // Guarded because the filter lives as long as the sheet, while the button may be destroyed
    // earlier and then reads as null.
    QPointer<QAbstractButton> button_;
};

}   // namespace

void pressDefaultOnReturn(QWidget& sheet, QAbstractButton& button)
{
    auto* presses = new ReturnPresses(button, &sheet);
    for (QLineEdit* field : sheet.findChildren<QLineEdit*>())
        field->installEventFilter(presses);
    for (QPlainTextEdit* field : sheet.findChildren<QPlainTextEdit*>())
        field->installEventFilter(presses);
}

MenuField::MenuField(QWidget* parent) : QToolButton(parent)
{
    setPopupMode(QToolButton::InstantPopup);
    setFont(uiFont(12.5));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MenuField::setValue(const QString& value)
{
    if (value_ == value)
        return;
    value_ = value;
    setAccessibleName(value);
    updateGeometry();
    update();
}

QSize MenuField::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Insets of 9 on both sides, the text, a gap of 8 and the chevron. Painting takes only 6 for
    // the gap: a text 60 wide gives 86 plus the chevron, of which 62 are left for the text, so it
    // is not elided.
    return PaintedWidget::pixelSize(
        QSizeF(18 + metrics.horizontalAdvance(value_) + 8 + IconMap::glyphSide(9), metrics.height() + 18));
}

QSize MenuField::minimumSizeHint() const
{
    const QFontMetricsF metrics(font());
    // Independent of the value, so a long one cannot keep the layout from narrowing the field; the
    // text is elided instead.
    return PaintedWidget::pixelSize(QSizeF(18 + IconMap::glyphSide(9) + 24, metrics.height() + 18));
}

void MenuField::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRectF area(rect());
    fillRounded(p, area, 8, Theme::cardSecondary().resolve(palette()));
    ThemeStyle::strokeControlEdge(p, area, 8, Theme::controlEdge().resolve(palette()));
    const double chevron = IconMap::glyphSide(9);
    const QRectF inner = area.adjusted(9, 9, -9, -9);
    p.setFont(font());
    p.setPen(Theme::textPrimary().resolve(palette()));
    const QRectF textRect = inner.adjusted(0, 0, -(chevron + 6), 0);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(font()).elidedText(value_, Qt::ElideRight, textRect.width()));
    IconMap::paintIcon(p, QRectF(inner.right() - chevron, inner.center().y() - chevron / 2, chevron, chevron),
                       QStringLiteral("chevron.up.chevron.down"), 9, Theme::textSecondary().resolve(palette()));
}

}   // namespace tallowpin
