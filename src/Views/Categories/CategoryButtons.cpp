#include "Views/Categories/CategoryButtons.h"

#include "Views/Components/Hairline.h"
#include "Views/IconMap.h"
#include "Views/Theme.h"
#include "Views/UiFont.h"

#include <QEvent>
#include <QFontMetrics>

#include <QPainter>
#include <QPainterPath>

namespace tallowpin {

SwatchButton::SwatchButton(const QString& colorHex, double diameter, QWidget* parent)
    : QToolButton(parent), colorHex_(colorHex), diameter_(diameter)
{
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void SwatchButton::setColorHex(const QString& colorHex)
{
    if (colorHex == colorHex_)
        return;
    colorHex_ = colorHex;
    update();
}

void SwatchButton::setRinged(bool ringed)
{
    if (ringed == ringed_)
        return;
    ringed_ = ringed;
    update();
}

QSize SwatchButton::sizeHint() const
{
    const int side = int(std::ceil(diameter_));
    return QSize(side, side);
}

void SwatchButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 0, diameter_, diameter_);
    painter.setPen(Qt::NoPen);
    painter.setBrush(hexColor(colorHex_));
    painter.drawEllipse(circle);
    if (ringed_) {
        QPen ring(withOpacity(Qt::white, 0.9), 2);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle.adjusted(1, 1, -1, -1));   // inside the edge
    }
}

} // namespace tallowpin

namespace tallowpin {

FilledButton::FilledButton(const QString& text, QWidget* parent) : QToolButton(parent)
{
    setText(text);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setFont(uiFont(12, QFont::DemiBold));
}

QSize FilledButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()) + 28, metrics.height() + 14);
}

void FilledButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QToolButton::changeEvent(event);
}

void FilledButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? (isDown() ? 0.8 : 1.0) : 0.4);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(path, Theme::buttonFill().resolve(this));
    painter.setPen(Theme::buttonText().resolve(this));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

QWidget* sheetDivider(QWidget* parent)
{
    return new Hairline(0.5, 0, parent);
}

QString menuTitle(const QString& name)
{
    QString escaped = name;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace tallowpin
