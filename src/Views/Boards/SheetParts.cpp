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

} // namespace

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
    return PaintedWidget::pixelSize(
        QSizeF(18 + metrics.horizontalAdvance(value_) + 8 + IconMap::glyphSide(9), metrics.height() + 18));
}

QSize MenuField::minimumSizeHint() const
{
    const QFontMetricsF metrics(font());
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

} // namespace tallowpin
