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

TileSymbolButton::TileSymbolButton(const QString& symbol, double points, QSizeF tile, QWidget* parent)
    : QToolButton(parent), symbol_(symbol), points_(points), tile_(tile)
{
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    symbolColor_ = [this] { return Theme::textSecondary().resolve(this); };
    setFixedSize(sizeHint());
}

void TileSymbolButton::setSymbol(const QString& symbol)
{
    if (symbol == symbol_)
        return;
    symbol_ = symbol;
    update();
}

void TileSymbolButton::setSymbolColor(Color color)
{
    symbolColor_ = std::move(color);
    update();
}

void TileSymbolButton::setTile(Color color, double radius)
{
    tileColor_ = std::move(color);
    radius_ = radius;
    update();
}

QSize TileSymbolButton::sizeHint() const
{
    return QSize(int(std::ceil(tile_.width())), int(std::ceil(tile_.height())));
}

void TileSymbolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(QPointF(0, 0), tile_);
    if (tileColor_) {
        QPainterPath path;
        path.addRoundedRect(tile, radius_, radius_);
        painter.fillPath(path, tileColor_());
    }
    QColor color = symbolColor_ ? symbolColor_() : Theme::textSecondary().resolve(this);
    if (!isEnabled())
        color = withOpacity(color, 0.4);
    else if (isDown())
        color = withOpacity(color, 0.6);
    IconMap::paintIcon(painter, tile, symbol_, points_, color);
}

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
